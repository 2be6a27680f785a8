// Run-length decoding of RLE8 and RLE4 pixel data.
#pragma once

#include "../platform/wintypes.h"

#include <cstdint>

// Decodes an RLE8 (compression 1) or RLE4 (compression 2) stream of size
// bytes into width x height colour-table indices, one byte per pixel, rows
// bottom-up as the stream stores them: out[y * width + x] with out row 0 the
// bottom row. out may be null to check a stream without decoding it.
//
// Pixels the stream skips (delta and end-of-line codes) or never reaches stay
// as out holds them, so callers pass a zero-filled buffer. A stream that ends
// without an end-of-bitmap code ends the picture there: the pixels decoded so
// far are kept and the result is true; a code cut off by the end of the data
// contributes the pixels it still carries. Moving the position past the row
// end or the top of the picture is harmless by itself.
//
// Returns false, with out partly written, only when the stream would write a
// pixel outside the picture (a run past the end of a row or above the top
// row), for a width or height below 1, or for another compression value.
// Nothing outside out[0 .. width x height) is ever written and nothing
// outside data[0 .. size) is read.
bool DecodeRle(const BYTE* data, std::uint64_t size, DWORD compression, LONG width, LONG height, BYTE* out);

// True when an RLE stream of streamBytes bytes can plausibly hold a picture
// of width x height pixels: at most 1024 pixels per stream byte, or 2^24
// pixels, whichever is more. Real encoders stay far below; the bound keeps a
// few bytes from claiming a picture of gigabytes, which decoding would have
// to allocate.
bool IsPlausibleRleSize(LONG width, LONG height, std::uint64_t streamBytes);
