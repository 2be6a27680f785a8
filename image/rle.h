// Run-length decoding of RLE8 and RLE4 pixel data.
#pragma once

#include "../platform/wintypes.h"

#include <cstdint>

// Decodes an RLE8 (compression 1) or RLE4 (compression 2) stream of size
// bytes into width x height colour-table indices, one byte per pixel, rows
// bottom-up as the stream stores them (out row 0 is the bottom row). Pixels
// the stream skips or never reaches stay as out holds them (callers pass a
// zero-filled buffer). Returns false, with out partly written, when the
// stream would write past the end of a row or past the top of the picture, or
// when a run or escape is cut off by the end of the data.
bool DecodeRle(const BYTE* data, std::uint64_t size, DWORD compression, LONG width, LONG height, BYTE* out);
