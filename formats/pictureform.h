// The picture forms the program reads and writes besides BMP: their names,
// file-name extensions and first bytes. One table says each once; the file
// dialogs, the command line and the readers all ask it.
#pragma once

#include "../platform/wintypes.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>

enum class EPictureForm { Bmp, Png, Jpeg, Tiff, WebP, Gif, Heif, Avif };

struct CPictureFormInfo {
    EPictureForm form;
    const char* pszName;       // short name in messages: "PNG"
    const char* pszFilterName; // file-dialog type: "PNG Files (*.png)"
    const char* pszPatterns;   // its patterns: "*.png"
    const char* pszExtensions; // the extensions it is saved and recognised under, ';' between: ".png"
    const char* pszMimeType;
    bool bWritable;   // Imagora saves in this form
    bool bKeepsAlpha; // a save writes the alpha plane back
    bool bAsksQuality;
};

// Every form, BMP first, then in the order the dialogs list them.
std::span<const CPictureFormInfo> PictureForms();
const CPictureFormInfo& FormInfo(EPictureForm form);

// The form whose extension the file name of path ends in (any letter case);
// nothing for a name without one of the readable extensions.
std::optional<EPictureForm> FormOfExtension(const std::string& path);
// True when path ends in the extension of any readable form.
bool HasPictureExtension(const std::string& path);

// The form the first bytes of a file show; nothing when no reader knows
// them. head holds at most the first 32 bytes.
std::optional<EPictureForm> SniffForm(const BYTE* head, std::size_t size);
inline constexpr std::size_t SNIFF_BYTES = 32;

// path with its extension (if any) replaced by the first one of form.
std::string WithExtensionOf(const std::string& path, EPictureForm form);
