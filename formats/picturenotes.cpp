/*
 * Turns the record of what opening a picture dropped or converted into lines for the user. The
 * open and save lists both take the dropped items from AddDropped, so their wording agrees;
 * conversions are listed only for opening.
 */
#include "picturenotes.h"

#include "../platform/stringtable.h"
#include "../res/resource.h"

#include <algorithm>

void CPictureNotes::AddMetadata(const std::string& kind)
{
    // Kinds stay in the order first added, which is the order the message lists them in.
    if (std::find(metadata.begin(), metadata.end(), kind) == metadata.end())
        metadata.push_back(kind);
}

bool CPictureNotes::IsEmpty() const
{
    // bHasAlpha is not tested: a kept alpha plane is no loss, and DescribeOpenNotes has no line
    // for it either.
    return !HasDropped() && strProfile.empty() && nOrientation == 1 && !bDeepChannels && !bCmyk;
}

namespace {

void AddDropped(const CPictureNotes& notes, std::vector<std::string>& lines)
{
    if (notes.nFurtherFrames > 0)
        lines.push_back(FormatString(LoadStringText(IDS_NOTE_FRAMES), std::to_string(notes.nFurtherFrames)));
    if (!notes.metadata.empty()) {
        std::string kinds;
        // Three kinds give "EXIF, XMP and text". Testing i == 0 first keeps " and " away from a
        // single kind, which is also the last.
        for (std::size_t i = 0; i < notes.metadata.size(); ++i)
            kinds += (i == 0 ? "" : i + 1 == notes.metadata.size() ? " and " : ", ") + notes.metadata[i];
        lines.push_back(FormatString(LoadStringText(IDS_NOTE_METADATA), kinds));
    }
}

} // namespace

std::vector<std::string> DescribeOpenNotes(const CPictureNotes& notes)
{
    std::vector<std::string> lines;
    AddDropped(notes, lines);
    if (!notes.strProfile.empty())
        lines.push_back(FormatString(LoadStringText(IDS_NOTE_PROFILE), notes.strProfile));
    if (notes.nOrientation != 1)
        lines.push_back(FormatString(LoadStringText(IDS_NOTE_ORIENTATION), std::to_string(notes.nOrientation)));
    if (notes.bDeepChannels)
        lines.push_back(LoadStringText(IDS_NOTE_DEPTH));
    if (notes.bCmyk)
        lines.push_back(LoadStringText(IDS_NOTE_CMYK));
    return lines;
}

std::vector<std::string> DescribeSaveLosses(const CPictureNotes& notes, bool alphaLost)
{
    std::vector<std::string> lines;
    // The caller decides this; notes.bHasAlpha is not consulted here.
    if (alphaLost)
        lines.push_back(LoadStringText(IDS_NOTE_ALPHA));
    AddDropped(notes, lines);
    return lines;
}

std::string JoinNotes(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "; ") + line;
    return text;
}
