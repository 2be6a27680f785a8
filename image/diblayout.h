// Where the parts of a packed DIB lie, read and checked once: the one table
// of the picture forms the program draws and reads, and the one parser of a
// block's header that the image object and drawing rely on. Every check a
// hostile block must pass lives here.
#pragma once

#include "../platform/wintypes.h"

#include <cstdint>
#include <cstring>

// A little-endian 32-bit field at bytes (unaligned).
inline DWORD ReadDword(const BYTE* bytes)
{
    DWORD value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Colour-table sizes are 16-bit byte counts, so no table may hold more.
inline constexpr std::uint64_t MAX_TABLE_ENTRIES = 0xFFFF / sizeof(RGBQUAD);

// Colour-table entries of a picture of bitsPerPixel whose header gives
// clrUsed: clrUsed when not 0, else 2, 16 or 256 by depth, and none above 8
// bits. The file reader judges the count before a block exists; the block
// helpers below read it from a block's header.
std::uint64_t ColorTableEntries(int bitsPerPixel, DWORD clrUsed);
// Colour-table entries of a block (the header is its locked start): biClrUsed
// (as a 16-bit value) when not 0, else by depth; the core form has no
// biClrUsed.
WORD GetDibColorCount(const BYTE* header);
// Bytes per pixel row for a width and depth: rows are padded to 4 bytes.
std::uint64_t DibStride(std::int64_t width, int bitsPerPixel);

// True for a compression and depth the program reads from files and draws:
// uncompressed 1, 4, 8, 16, 24 and 32 bits, RLE8, RLE4, and bit fields of
// 16 and 32 bits.
bool IsSupportedForm(DWORD compression, int bits);

// The layout of a packed block (a 40-byte information header or, for any
// other size field, the 12-byte core header), every offset checked against
// the block's size.
struct CDibLayout {
    bool bInfo = false;
    LONG nWidth = 0;
    LONG nRows = 0;        // the height's magnitude (at most 0x7FFFFFFF)
    bool bTopDown = false; // a negative height: rows stored top row first
    int nBits = 0;
    DWORD nCompression = BI_RGB;
    std::uint64_t nTableOffset = 0; // behind the header and the masks of a bit-field picture
    UINT nTableCount = 0;
    UINT nEntryBytes = sizeof(RGBQUAD);
    std::uint64_t nPixelOffset = 0;
    std::uint64_t nPixelBytes = 0; // the bytes behind the table: rows, or the RLE stream (at most biSizeImage)
    std::uint64_t nStride = 0;
    DWORD masks[3] = {}; // red, green, blue of 16- and 32-bit pixels
    bool IsRle() const { return nCompression == BI_RLE8 || nCompression == BI_RLE4; }
};

// Reads the layout of the size bytes of block; false when the block does
// not hold what its header declares: the header itself (whose size field
// may not be below the 12 bytes of the core header, which would put the
// table and rows over its fields), the masks of a bit-field picture, the
// colour table and, for a picture that is not run-length encoded, every
// pixel row (an RLE stream must not be one that a few bytes merely claim to
// fill a large picture with). A negative width describes no picture. The
// form itself is not judged here (see IsSupportedForm): a block of another
// form holds its bytes all the same.
bool ParseDibLayout(const BYTE* block, std::uint64_t size, CDibLayout& layout);
