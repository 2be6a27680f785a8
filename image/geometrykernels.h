// Row kernels of the geometry: runs of bytes traded, pixels in reverse
// order, and a block of a picture turned a quarter. The last two work on
// 24-bit pixels (three bytes each) and have vector forms beside their
// plain forms (they give the same bytes); the quarter turn works in tiles
// that stay in the caches.
#pragma once

#include <cstdint>

namespace geometrykernels {

// The count bytes at first and those at second trade places; the runs
// must not overlap.
void SwapBytes(std::uint8_t* first, std::uint8_t* second, std::int64_t count);

// Afterwards first holds the count pixels that second held, in reverse
// order, and second those of first, reversed. With first == second the
// run is reversed in place; otherwise the runs must not overlap.
void SwapReversed(std::uint8_t* first, std::uint8_t* second, std::int64_t count);

// Turns a picture a quarter: target pixel (x, y) of the targetColumns x
// targetRows target becomes the source pixel (y, R - 1 - x) (clockwise,
// with R = targetColumns the source's rows) or (C - 1 - y, x)
// (anticlockwise, with C = targetRows the source's columns), for target
// rows [firstRow, lastRow). Rows are given as the address of row 0 and the
// distance in bytes to the next row (which may be negative); sourceEnd is
// the end of the source's bytes, which nothing reads past. Only the
// target's pixels are written (not the padding after a row's last pixel).
// The vector form moves blocks of 4 x 4 pixels.
struct CQuarterTurn {
    const std::uint8_t* source;
    const std::uint8_t* sourceEnd;
    std::int64_t sourceStep;
    std::uint8_t* target;
    std::int64_t targetStep;
    std::int64_t targetColumns;
    std::int64_t targetRows;
    bool clockwise;
};
void TurnRows(const CQuarterTurn& turn, std::int64_t firstRow, std::int64_t lastRow);

} // namespace geometrykernels
