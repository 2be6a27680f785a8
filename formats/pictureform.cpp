/*
 * Holds the table of picture forms and answers from it which form a name's extension means, what
 * is known of a form and what extension a new name gets. Names and contents are judged apart:
 * LoadPicture uses the extension to decide whether to open a file, and the first bytes to tell
 * which form it really has. The functions work on constant data and keep no state between calls.
 */
#include "pictureform.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// FormInfo indexes this table by the form's value, so the rows must stand in the order of
// EPictureForm. The extensions in the fifth column must be in lower case, as ListHas compares them
// exactly, and the first of them is what WithExtensionOf appends.
constexpr CPictureFormInfo FORMS[] = {
    {EPictureForm::Bmp, "BMP", "Bitmap Files (*.bmp;*.dib)", "*.bmp;*.dib", ".bmp;.dib", "image/bmp", true, false,
     false},
    {EPictureForm::Png, "PNG", "PNG Files (*.png)", "*.png", ".png", "image/png", true, true, false},
    {EPictureForm::Jpeg, "JPEG", "JPEG Files (*.jpg;*.jpeg)", "*.jpg;*.jpeg;*.jpe", ".jpg;.jpeg;.jpe", "image/jpeg",
     true, false, true},
    {EPictureForm::Tiff, "TIFF", "TIFF Files (*.tif;*.tiff)", "*.tif;*.tiff", ".tif;.tiff", "image/tiff", true, true,
     false},
    {EPictureForm::WebP, "WebP", "WebP Files (*.webp)", "*.webp", ".webp", "image/webp", true, true, true},
    {EPictureForm::Gif, "GIF", "GIF Files (*.gif)", "*.gif", ".gif", "image/gif", false, false, false},
    {EPictureForm::Heif, "HEIF", "HEIF Files (*.heic;*.heif)", "*.heic;*.heif", ".heic;.heif", "image/heif", false,
     false, false},
    {EPictureForm::Avif, "AVIF", "AVIF Files (*.avif)", "*.avif", ".avif", "image/avif", false, false, false},
};

std::string LowerExtension(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return {};
    std::string extension = name.substr(dot);
    // tolower is defined only for EOF and the values of unsigned char, so bytes above 127 go
    // through that type first.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

bool ListHas(const char* list, const std::string& extension)
{
    const std::size_t length = std::strlen(list);
    std::size_t start = 0;
    // Whole items are compared, so .jp does not match .jpg. In .tif;.tiff the items span 0 to 4
    // and 5 to 10; start then becomes 11, past the length of 10, and the loop ends.
    while (start <= length) {
        std::size_t end = start;
        while (end < length && list[end] != ';')
            ++end;
        if (extension.size() == end - start && extension.compare(0, extension.size(), list + start, end - start) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

bool Starts(const BYTE* head, std::size_t size, std::size_t at, const char* magic)
{
    const std::size_t length = std::strlen(magic);
    // The size test comes first, so a head that is too short is no match and is not read past its
    // end. magic is measured with strlen, which is why SniffForm tests zero bytes by hand.
    return size >= at + length && std::memcmp(head + at, magic, length) == 0;
}

} // namespace

std::span<const CPictureFormInfo> PictureForms()
{
    return FORMS;
}

const CPictureFormInfo& FormInfo(EPictureForm form)
{
    return FORMS[std::size_t(form)];
}

std::optional<EPictureForm> FormOfExtension(const std::string& path)
{
    const std::string extension = LowerExtension(path);
    if (extension.empty())
        return std::nullopt;
    for (const CPictureFormInfo& info : FORMS)
        if (ListHas(info.pszExtensions, extension))
            return info.form;
    return std::nullopt;
}

bool HasPictureExtension(const std::string& path)
{
    return FormOfExtension(path).has_value();
}

std::optional<EPictureForm> SniffForm(const BYTE* head, std::size_t size)
{
    if (Starts(head, size, 0, "\x89PNG\r\n\x1a\n"))
        return EPictureForm::Png;
    if (size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return EPictureForm::Jpeg;
    if (Starts(head, size, 0, "II*") && size >= 4 && head[3] == 0)
        return EPictureForm::Tiff;
    if (Starts(head, size, 0, "MM") && size >= 4 && head[2] == 0 && head[3] == 42)
        return EPictureForm::Tiff;
    // Bytes 4 to 7 hold the RIFF size and are passed over; other RIFF files, such as WAV, do not
    // match.
    if (Starts(head, size, 0, "RIFF") && Starts(head, size, 8, "WEBP"))
        return EPictureForm::WebP;
    if (Starts(head, size, 0, "GIF87a") || Starts(head, size, 0, "GIF89a"))
        return EPictureForm::Gif;
    // An ISO base-media file: its first box is "ftyp", whose major brand (or
    // one of the compatible brands that follow) names the picture kind.
    if (Starts(head, size, 4, "ftyp") && size >= 12) {
        static constexpr const char* AVIF_BRANDS[] = {"avif", "avis"};
        static constexpr const char* HEIF_BRANDS[] = {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"};
        // The brands within the sniffed bytes are searched for AVIF before any is tried for HEIF,
        // as an AVIF file may also carry the general brand mif1. With mif1 at 8 and avif at 16,
        // the answer is Avif.
        for (std::size_t at = 8; at + 4 <= std::min<std::size_t>(size, SNIFF_BYTES); at += 4) {
            if (at == 12)
                continue; // the minor version
            for (const char* brand : AVIF_BRANDS)
                if (Starts(head, size, at, brand))
                    return EPictureForm::Avif;
        }
        for (std::size_t at = 8; at + 4 <= std::min<std::size_t>(size, SNIFF_BYTES); at += 4) {
            if (at == 12)
                continue;
            for (const char* brand : HEIF_BRANDS)
                if (Starts(head, size, at, brand))
                    return EPictureForm::Heif;
        }
    }
    if (Starts(head, size, 0, "BM"))
        return EPictureForm::Bmp;
    // No known signature; LoadPicture still offers such a file to the BMP reader.
    return std::nullopt;
}

std::string WithExtensionOf(const std::string& path, EPictureForm form)
{
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // A dot in a folder's name is left alone: my.pics/scan becomes my.pics/scan.png for PNG, and
    // scan.tar.gz becomes scan.tar.jpg for JPEG.
    std::string stem =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
    const char* list = FormInfo(form).pszExtensions;
    const char* end = std::strchr(list, ';');
    return stem + (end ? std::string(list, std::size_t(end - list)) : std::string(list));
}
