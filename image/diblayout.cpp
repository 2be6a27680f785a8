#include "diblayout.h"

#include "dibimage.h"
#include "rle.h"

#include <algorithm>

namespace {

struct CForm {
    DWORD compression;
    int bits;
};

// Compression and depth must match as a pair: BI_RLE8 with 4 bits is refused although each value
// occurs here.
constexpr CForm SUPPORTED_FORMS[] = {
    {BI_RGB, 1},  {BI_RGB, 4},  {BI_RGB, 8},  {BI_RGB, 16},       {BI_RGB, 24},
    {BI_RGB, 32}, {BI_RLE8, 8}, {BI_RLE4, 4}, {BI_BITFIELDS, 16}, {BI_BITFIELDS, 32},
};

} // namespace

std::uint64_t ColorTableEntries(int bitsPerPixel, DWORD clrUsed)
{
    if (clrUsed != 0)
        return clrUsed;
    switch (bitsPerPixel) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

WORD GetDibColorCount(const BYTE* header)
{
    if (ReadDword(header) == sizeof(BITMAPINFOHEADER)) {
        BITMAPINFOHEADER info;
        std::memcpy(&info, header, sizeof info);
        return WORD(ColorTableEntries(info.biBitCount, info.biClrUsed));
    }
    BITMAPCOREHEADER core;
    std::memcpy(&core, header, sizeof core);
    return WORD(ColorTableEntries(core.bcBitCount, 0));
}

std::uint64_t DibStride(std::int64_t width, int bitsPerPixel)
{
    if (width <= 0 || bitsPerPixel <= 0)
        return 0;
    return (std::uint64_t(width) * std::uint64_t(bitsPerPixel) + 31) / 32 * 4;
}

bool IsSupportedForm(DWORD compression, int bits)
{
    return std::any_of(std::begin(SUPPORTED_FORMS), std::end(SUPPORTED_FORMS),
                       [&](const CForm& form) { return form.compression == compression && form.bits == bits; });
}

bool ParseDibLayout(const BYTE* block, std::uint64_t size, CDibLayout& layout)
{
    layout = CDibLayout{};
    if (size < sizeof(DWORD))
        return false;
    const DWORD headerSize = ReadDword(block);
    layout.bInfo = headerSize == sizeof(BITMAPINFOHEADER);
    if (size < (layout.bInfo ? sizeof(BITMAPINFOHEADER) : sizeof(BITMAPCOREHEADER)))
        return false;
    // The table and the rows begin where the size field says the header
    // ends. A size below the core header's own 12 bytes would lay them over
    // its fields, and writing a pixel would then rewrite the size, width and
    // depth that every later look at the block reads (a size field grown to
    // billions puts the rows gigabytes past the block).
    if (!layout.bInfo && headerSize < sizeof(BITMAPCOREHEADER))
        return false;
    BITMAPINFOHEADER header{};
    if (layout.bInfo) {
        std::memcpy(&header, block, sizeof header);
        if (header.biClrUsed > MAX_TABLE_ENTRIES)
            return false;
    } else {
        BITMAPCOREHEADER core;
        std::memcpy(&core, block, sizeof core);
        header.biWidth = core.bcWidth;
        header.biHeight = core.bcHeight;
        header.biBitCount = core.bcBitCount;
    }
    layout.nCompression = header.biCompression;
    layout.nBits = header.biBitCount;
    // The same offsets GetDibBits uses: header, the masks of a bit-field
    // picture, the colour table, then the rows.
    const std::uint64_t maskBytes = header.biCompression == BI_BITFIELDS && layout.bInfo ? 3 * sizeof(DWORD) : 0;
    layout.nTableOffset = std::uint64_t(headerSize) + maskBytes;
    layout.nTableCount = GetDibColorCount(block);
    layout.nEntryBytes = layout.bInfo ? sizeof(RGBQUAD) : sizeof(RGBTRIPLE);
    layout.nPixelOffset = layout.nTableOffset + GetDibColorTableBytes(block);
    if (layout.nPixelOffset > size)
        return false;
    if (header.biWidth < 0)
        return false;
    layout.nWidth = header.biWidth;
    layout.bTopDown = header.biHeight < 0;
    const std::uint64_t rows = std::uint64_t(layout.bTopDown ? -std::int64_t(header.biHeight) : header.biHeight);
    layout.nRows = LONG(std::min<std::uint64_t>(rows, 0x7FFFFFFF));
    layout.nPixelBytes = size - layout.nPixelOffset;

    if (header.biCompression == BI_BITFIELDS && layout.bInfo) {
        for (int channel = 0; channel < 3; ++channel)
            layout.masks[channel] = ReadDword(block + sizeof(BITMAPINFOHEADER) + 4 * channel);
    } else if (layout.nBits == 16) {
        layout.masks[0] = 0x7C00;
        layout.masks[1] = 0x03E0;
        layout.masks[2] = 0x001F;
    } else if (layout.nBits == 32) {
        layout.masks[0] = 0x00FF0000;
        layout.masks[1] = 0x0000FF00;
        layout.masks[2] = 0x000000FF;
    }

    if (layout.bInfo && layout.IsRle()) {
        // The stream itself is checked where it is decoded.
        if (header.biSizeImage != 0)
            layout.nPixelBytes = std::min<std::uint64_t>(header.biSizeImage, layout.nPixelBytes);
        return layout.nWidth == 0 || header.biHeight <= 0
               || IsPlausibleRleSize(layout.nWidth, header.biHeight, layout.nPixelBytes);
    }
    layout.nStride = DibStride(layout.nWidth, layout.nBits);
    if (layout.nStride > 0x7FFFFFFF)
        return false;
    return layout.nStride == 0 || rows <= layout.nPixelBytes / layout.nStride;
}
