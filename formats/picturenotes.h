// What opening a picture changed or left out: the things a BMP-shaped
// picture cannot hold (further frames, metadata) and the conversions made to
// fit it (colour profile, orientation, channel depth). Told to the user when
// the file opens and again before a save would write the picture without
// them.
#pragma once

#include <string>
#include <vector>

struct CPictureNotes {
    // Left out: each a text of the string table with its argument.
    int nFurtherFrames = 0;            // frames or pages after the first
    std::vector<std::string> metadata; // "EXIF", "XMP", "IPTC", "text", "comment", ...
    // Converted.
    std::string strProfile;     // the ICC profile's description, when converted to sRGB
    int nOrientation = 1;       // the EXIF orientation applied (1: none)
    bool bDeepChannels = false; // channels of more than 8 bits rounded to 8
    bool bCmyk = false;         // CMYK turned into RGB
    bool bHasAlpha = false;     // an alpha plane is kept beside the picture

    // Adds a metadata kind once.
    void AddMetadata(const std::string& kind);
    bool HasDropped() const { return nFurtherFrames > 0 || !metadata.empty(); }
    bool IsEmpty() const;
};

// One line for each thing dropped and each conversion, in the program's
// words (from the string table).
std::vector<std::string> DescribeOpenNotes(const CPictureNotes& notes);
// The things a save in a form loses: what was dropped at opening, and the
// alpha plane when the form cannot hold it (alphaLost).
std::vector<std::string> DescribeSaveLosses(const CPictureNotes& notes, bool alphaLost);
// The lines joined with "; ".
std::string JoinNotes(const std::vector<std::string>& lines);
