// BMP files: a 14-byte file header followed by a packed DIB.
#pragma once

#include "dibimage.h"
#include "../platform/file.h"

#include <cstdint>
#include <string>

// The file-name extensions Load and Save accept, in any letter case.
inline constexpr const char* BMP_EXTENSION = ".bmp";
inline constexpr const char* DIB_EXTENSION = ".dib";

// The placement hint (GlobalAlloc's page offset) for picture blocks: a BMP
// file holds the block behind its 14-byte file header, and with each byte of
// the block at the same offset within its memory page as within the file,
// the system copies between them about twice as fast when saving and
// loading (a copy whose target runs a few bytes ahead of its source within
// the page stalls on false store-to-load dependencies).
inline constexpr std::uint64_t BMP_BLOCK_PAGE_OFFSET = sizeof(BITMAPFILEHEADER);

// True when the extension of path (its file name's last dot and what
// follows) is ".bmp" or ".dib" in any letter case.
bool HasBmpExtension(const std::string& path);

// Whether a picture may be saved under path as its name goes (its
// extension); when not, refusal (if given) holds the path and the reason
// (cause none: the program refuses, not the system).
bool AcceptsSaveName(const std::string& path, CFileException* refusal = nullptr);

// The safe writer's options for saving dib as a BMP file: the file's size,
// a link followed only to a file with a BMP name, and the "BM" signature.
CSafeWriteOptions BmpWriteOptions(HDIB dib);

// Reads a BMP file from the current position of file into a new packed DIB
// block owned by the caller; null when the data is not a BMP picture this
// program can hold. Headers of 12 (core form, kept as it is), 40, 52, 56, 108
// and 124 bytes are read (the 16- and 64-byte OS/2 forms are refused); all
// but the core form come back as a 40-byte information header, rows
// bottom-up (an RLE stream stored top-down is rewritten bottom-up), the three
// colour masks of a bit-field picture directly behind the header, and the
// pixel rows directly behind the colour table. Every size the header claims
// is checked against the file before anything is allocated, and only the
// bytes the picture needs are read: an RLE stream up to the longest its
// picture can need (or its stored size when smaller), refused when the end of
// the file cuts it short before its last row. An uncompressed picture whose
// last row lacks only padding bytes gets them as zeros. An RLE picture's
// biSizeImage is set to the stream bytes the block holds. Never reads or
// writes outside the block.
HDIB ReadBmpFile(CFile& file);

// Reads a packed DIB without the 14-byte file header (the clipboard's
// layout, which some programs write to ".dib" files) from the current
// position of file, as ReadBmpFile reads what follows the file header: the
// colour table and the pixel rows follow the header directly.
HDIB ReadPackedDibFile(CFile& file);

// What a file holds, as Load would read it.
struct CBmpFileInfo {
    LONG nWidth = 0;
    LONG nHeight = 0; // of a top-down file too, positive
    int nBitsPerPixel = 0;
    DWORD nCompression = BI_RGB; // 0 for the core form
};

// Reads what Load would make of the file at path from its headers alone
// (and, for an RLE picture, its stream, which decides whether it loads);
// false where Load fails.
bool ReadBmpFileInfo(const std::string& path, CBmpFileInfo& info);

// Writes dib to file as a BMP file with the 40-byte information header (a
// 12-byte core header is widened to it, the colour-table entries to four
// bytes); non-zero on success, 0 (nothing written) for a null handle, a
// header of another form, or a header whose pixel data does not fit its
// block or a BMP file. Stores the computed pixel-data size into the block's
// biSizeImage for uncompressed pictures of the information form. A write
// error passes on to the caller as CFileException.
BOOL WriteBmpFile(HDIB dib, CFile& file);

// The bytes WriteBmpFile writes for dib; 0 when it would refuse it.
std::uint64_t BmpFileBytes(HDIB dib);
