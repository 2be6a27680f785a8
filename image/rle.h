// Run-length decoding of RLE8 and RLE4 pixel data.
#pragma once

#include "functionref.h"

#include "../platform/wintypes.h"

#include <cstdint>

// How a stream ended.
enum class ERleEnd {
    endOfBitmap, // at its end-of-bitmap code
    complete,    // at the end of the data, after its last row was filled
    cutShort,    // at the end of the data, before its last row was filled
    invalid,     // at a pixel outside the picture (a run past the end of a
                 // row's padding or above the top row), or for a width or
                 // height below 1 or another compression value
};

// Decodes an RLE8 (compression 1) or RLE4 (compression 2) stream of size
// bytes into width x height colour-table indices, one byte per pixel, rows
// bottom-up as the stream stores them: out[y * width + x] with out row 0 the
// bottom row. out may be null to check a stream without decoding it.
//
// Pixels that fall into a row's padding (past the width, before the width
// rounded up to whole 4-byte units of stored pixels) are dropped, as every
// reader drops them: encoders end rows with a run that covers the padding.
// Pixels the stream skips (delta and end-of-line codes) or never reaches stay
// as out holds them, so callers pass a zero-filled buffer. A code cut off by
// the end of the data contributes the pixels it still carries. Moving the
// position past the row end or the top of the picture is harmless by itself.
// For invalid, out is partly written. Nothing outside out[0 .. width x
// height) is ever written and nothing outside data[0 .. size) is read.
ERleEnd DecodeRle(const BYTE* data, std::uint64_t size, DWORD compression, LONG width, LONG height, BYTE* out);

// Decodes the same stream a row at a time: rowDone(y, indices) is called for
// the stored rows y = 0, 1, ... in turn with the row's width indices, pixels
// the stream skips or never reaches (also after an invalid code) zero, until
// every row was handed over or rowDone returns false (the result is then
// complete). row is a buffer of width bytes that the indices go into.
ERleEnd DecodeRleRows(const BYTE* data, std::uint64_t size, DWORD compression, LONG width, LONG height, BYTE* row,
                      CFunctionRef<bool(LONG, const BYTE*)> rowDone);

// The stream of a top-down RLE picture (its first stored row the top row)
// rewritten bottom-up, the order the format gives RLE streams: the same codes
// row by row, the rows in the other order with end-of-line and delta codes
// between them, then the end-of-bitmap code. Pixels decode the same (the
// skipped ones skipped all the same), so nothing is decoded and encoded
// again. Gives the bytes of the new stream and writes them to out when out is
// not null (out has room for them). Meant for a stream DecodeRle accepts
// (endOfBitmap or complete); 0 for another compression or size.
std::uint64_t TurnRleRows(const BYTE* data, std::uint64_t size, DWORD compression, LONG width, LONG height, BYTE* out);

// The longest stream a picture of width x height needs: a code of its own for
// every pixel of its rows and their padding and an end-of-line code for every
// row, then the end-of-bitmap code. Bytes beyond it hold nothing a reader
// needs.
std::uint64_t MaxRleStreamBytes(LONG width, LONG height);

// True when an RLE stream of streamBytes bytes can plausibly hold a picture
// of width x height pixels: at most 1024 pixels per stream byte, or 2^24
// pixels, whichever is more. Real encoders stay far below; the bound keeps a
// few bytes from claiming a picture of gigabytes, which decoding would have
// to allocate.
bool IsPlausibleRleSize(LONG width, LONG height, std::uint64_t streamBytes);
