// The reversal has a plain form and a vector form written with Highway,
// which compiles this file once per instruction set (vectorforms.h). The
// plain forms, and the kernels of one form, sit in the first section,
// compiled once.
#ifndef IMAGORA_GEOMETRYKERNELS_PLAIN
#define IMAGORA_GEOMETRYKERNELS_PLAIN

#include "geometrykernels.h"
#include "vectorforms.h"

#include <algorithm>
#include <cstring>

namespace geometrykernels {

namespace {

void SwapPixels(std::uint8_t* a, std::uint8_t* b)
{
    std::uint8_t held[16384];
    std::memcpy(held, a, 3);
    std::memcpy(a, b, 3);
    std::memcpy(b, held, 3);
}

} // namespace

void SwapBytes(std::uint8_t* first, std::uint8_t* second, std::int64_t count)
{
    // Through a piece on the stack, whose copies are the library's vector
    // loops: a byte-wise swap of the rows of 4000 x 3000 pixels took 5.9 ms
    // on one thread, pieces of 1 KiB 2.8 ms, of 4 KiB 2.5, and pieces that
    // hold a whole row (16 KiB: up to 5461 pixels) 2.0: the library copies
    // large pieces faster than many small ones.
    std::uint8_t held[16384];
    for (std::int64_t done = 0; done < count; done += std::int64_t(sizeof held)) {
        const std::size_t bytes = std::size_t(std::min<std::int64_t>(count - done, std::int64_t(sizeof held)));
        std::memcpy(held, first + done, bytes);
        std::memcpy(first + done, second + done, bytes);
        std::memcpy(second + done, held, bytes);
    }
}

namespace {

// Pixels [from, count - from) of both runs.
void SwapReversedPlain(std::uint8_t* first, std::uint8_t* second, std::int64_t count, std::int64_t from)
{
    if (first == second) {
        for (std::int64_t i = from, j = count - 1 - from; i < j; ++i, --j)
            SwapPixels(first + 3 * i, first + 3 * j);
        return;
    }
    for (std::int64_t i = from; i < count - from; ++i) {
        // Pixel i of each run and pixel count - 1 - i of the other trade
        // places; each pair once.
        const std::int64_t j = count - 1 - i;
        if (i < j) {
            std::uint8_t a[3], b[3];
            std::memcpy(a, first + 3 * i, 3);
            std::memcpy(b, first + 3 * j, 3);
            std::memcpy(first + 3 * i, second + 3 * j, 3);
            std::memcpy(first + 3 * j, second + 3 * i, 3);
            std::memcpy(second + 3 * j, a, 3);
            std::memcpy(second + 3 * i, b, 3);
        } else if (i == j) {
            SwapPixels(first + 3 * i, second + 3 * i);
        }
    }
}

// Tiles of this many pixels a side: the source rows of a tile (and the
// target rows it fills) stay in the first-level cache. 64 took 11.4 ms for
// a quarter turn of 4000 x 3000 pixels on one thread, 32 took 15 and 16
// took 17.
constexpr std::int64_t kTile = 256;

// The source pixel of target pixel (x, y).
const std::uint8_t* SourceOf(const CQuarterTurn& turn, std::int64_t x, std::int64_t y)
{
    return turn.clockwise ? turn.source + (turn.targetColumns - 1 - x) * turn.sourceStep + 3 * y
                          : turn.source + x * turn.sourceStep + 3 * (turn.targetRows - 1 - y);
}

void TurnRowsPlain(const CQuarterTurn& turn, std::int64_t firstRow, std::int64_t lastRow)
{
    for (std::int64_t rowTile = firstRow; rowTile < lastRow; rowTile += kTile) {
        const std::int64_t rowEnd = std::min(rowTile + kTile, lastRow);
        for (std::int64_t columnTile = 0; columnTile < turn.targetColumns; columnTile += kTile) {
            const std::int64_t columnEnd = std::min(columnTile + kTile, turn.targetColumns);
            for (std::int64_t y = rowTile; y < rowEnd; ++y) {
                // Clockwise the target row is source column y from the
                // bottom up; anticlockwise source column C - 1 - y from the
                // top down.
                std::uint8_t* target = turn.target + y * turn.targetStep + 3 * columnTile;
                const std::uint8_t* source = SourceOf(turn, columnTile, y);
                const std::int64_t step = turn.clockwise ? -turn.sourceStep : turn.sourceStep;
                for (std::int64_t x = columnTile; x < columnEnd; ++x, target += 3, source += step)
                    std::memcpy(target, source, 3);
            }
        }
    }
}

} // namespace

} // namespace geometrykernels

#endif // IMAGORA_GEOMETRYKERNELS_PLAIN

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/geometrykernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace geometrykernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using Bytes = hn::ScalableTag<std::uint8_t>;
using Quads = hn::Repartition<std::uint32_t, Bytes>;
using V = hn::Vec<Bytes>;

// The byte order within each group of four, for the byte lookups (which
// work within each 16-byte block).
struct CQuadReversal {
    std::uint8_t m_index[HWY_MAX_BYTES];
    constexpr CQuadReversal()
        : m_index()
    {
        for (int i = 0; i < HWY_MAX_BYTES; ++i)
            m_index[i] = std::uint8_t((i % 16 & ~3) + 3 - (i & 3));
    }
};
alignas(64) constexpr CQuadReversal kQuadReversal;

// The bytes of v in reverse order: each group of four turned, then the
// groups (Highway reverses lanes of four bytes, not single bytes).
HWY_INLINE V ReverseBytes(V v)
{
    const Bytes d;
    const Quads dq;
    const V turned = hn::TableLookupBytes(v, hn::Load(d, kQuadReversal.m_index));
    return hn::BitCast(d, hn::Reverse(dq, hn::BitCast(dq, turned)));
}

// As many pixels as a vector has bytes at a time, taken apart into their
// channels, each turned end to end, from both ends of the runs inwards.
void SwapReversedVector(std::uint8_t* first, std::uint8_t* second, std::int64_t count)
{
    const Bytes d;
    const std::int64_t lanes = std::int64_t(hn::Lanes(d));
    auto reversed = [&](const std::uint8_t* at, V& b, V& g, V& r) {
        hn::LoadInterleaved3(d, at, b, g, r);
        b = ReverseBytes(b);
        g = ReverseBytes(g);
        r = ReverseBytes(r);
    };
    std::int64_t i = 0;
    // The pieces at both ends of a run must not meet.
    for (; 2 * (i + lanes) <= count; i += lanes) {
        std::uint8_t* frontA = first + 3 * i;
        std::uint8_t* backA = first + 3 * (count - i - lanes);
        std::uint8_t* frontB = second + 3 * i;
        std::uint8_t* backB = second + 3 * (count - i - lanes);
        V fb, fg, fr, bb, bg, br;
        if (first == second) {
            reversed(frontA, fb, fg, fr);
            reversed(backA, bb, bg, br);
            hn::StoreInterleaved3(bb, bg, br, d, frontA);
            hn::StoreInterleaved3(fb, fg, fr, d, backA);
        } else {
            V gb, gg, gr, hb, hg, hr;
            reversed(frontA, fb, fg, fr);
            reversed(backA, bb, bg, br);
            reversed(frontB, gb, gg, gr);
            reversed(backB, hb, hg, hr);
            hn::StoreInterleaved3(hb, hg, hr, d, frontA);
            hn::StoreInterleaved3(gb, gg, gr, d, backA);
            hn::StoreInterleaved3(bb, bg, br, d, frontB);
            hn::StoreInterleaved3(fb, fg, fr, d, backB);
        }
    }
    SwapReversedPlain(first, second, count, i);
}

// The vector form's tiles: 128 target rows (source columns) by 512 target
// columns (source rows). On one thread a quarter turn of 4000 x 3000 pixels
// took 5.4 ms so, 6.2 in square tiles of 256, 7.3 of 128 and 9.3 of 32.
constexpr std::int64_t kRowTile = 128, kColumnTile = 512;
#if !IMAGORA_EMULATED_TARGET
// Blocks of 4 x 4 pixels in 16-byte vectors: four pixels of four source
// rows, each widened to four bytes, the 4 x 4 matrix transposed, and each
// row narrowed again to the four pixels of a target row. Half as long
// again as the plain form while it read the call's fields through the
// reference in its inner loop (after every store, since a store through
// a byte pointer may change anything); 5.4 ms against the plain form's
// 11.4 with them in locals.
void TurnRowsVector(const CQuarterTurn& turn, std::int64_t firstRow, std::int64_t lastRow)
{
    const hn::CappedTag<std::uint8_t, 16> d;
    const hn::CappedTag<std::uint32_t, 4> dq;
    const hn::CappedTag<std::uint64_t, 2> dw;
    if (hn::Lanes(d) < 16) {
        TurnRowsPlain(turn, firstRow, lastRow);
        return;
    }
    alignas(16) static constexpr std::uint8_t kWiden[16] = {0, 1, 2, 0x80, 3, 4,  5,  0x80,
                                                            6, 7, 8, 0x80, 9, 10, 11, 0x80};
    alignas(16) static constexpr std::uint8_t kNarrow[16] = {0,  1,  2,  4,  5,    6,    8,    9,
                                                             10, 12, 13, 14, 0x80, 0x80, 0x80, 0x80};
    const auto widen = hn::Load(d, kWiden), narrow = hn::Load(d, kNarrow);
    // The fields in locals: stores through byte pointers could change
    // them as far as the compiler knows.
    const std::uint8_t* const source = turn.source;
    const std::uint8_t* const sourceEnd = turn.sourceEnd;
    const std::int64_t sourceStep = turn.sourceStep;
    std::uint8_t* const targetBase = turn.target;
    const std::int64_t targetStep = turn.targetStep;
    const std::int64_t columns = turn.targetColumns;
    const std::int64_t rows = turn.targetRows;
    const bool clockwise = turn.clockwise;
    // Blocks whose 16-byte loads and stores stay within the source and
    // the target rows' pixels; the rest go pixel by pixel.
    const std::int64_t fullColumns = columns < 6 ? 0 : (columns - 2) / 4 * 4;
    // Clockwise, target column x is source row C - 1 - x read at source
    // column y; anticlockwise source row x read at column R - 1 - y (four
    // columns from R - 4 - y, the rows in reverse).
    const std::uint8_t* const firstSource = clockwise ? source + (columns - 1) * sourceStep : source;
    const std::int64_t nextSource = clockwise ? -sourceStep : sourceStep;
    for (std::int64_t rowTile = firstRow; rowTile < lastRow; rowTile += kRowTile) {
        const std::int64_t rowEnd = std::min(rowTile + kRowTile, lastRow);
        const std::int64_t fullRowEnd = rowTile + (rowEnd - rowTile) / 4 * 4;
        for (std::int64_t columnTile = 0; columnTile < fullColumns; columnTile += kColumnTile) {
            const std::int64_t columnEnd = std::min(columnTile + kColumnTile, fullColumns);
            for (std::int64_t y = rowTile; y < fullRowEnd; y += 4) {
                const std::int64_t column = clockwise ? y : rows - 4 - y;
                const std::uint8_t* at = firstSource + columnTile * nextSource + 3 * column;
                std::uint8_t* target = targetBase + y * targetStep + 3 * columnTile;
                for (std::int64_t x = columnTile; x < columnEnd; x += 4, at += 4 * nextSource, target += 12) {
                    if (at + 3 * nextSource + 16 > sourceEnd || at + 16 > sourceEnd) {
                        // The last source row: its pixels pixel by pixel.
                        for (int j = 0; j < 4; ++j)
                            for (int i = 0; i < 4; ++i)
                                std::memcpy(target + j * targetStep + 3 * i,
                                            at + i * nextSource + 3 * (clockwise ? j : 3 - j), 3);
                        continue;
                    }
                    const auto s0 = hn::BitCast(dq, hn::TableLookupBytesOr0(hn::LoadU(d, at), widen));
                    const auto s1 = hn::BitCast(dq, hn::TableLookupBytesOr0(hn::LoadU(d, at + nextSource), widen));
                    const auto s2 = hn::BitCast(dq, hn::TableLookupBytesOr0(hn::LoadU(d, at + 2 * nextSource), widen));
                    const auto s3 = hn::BitCast(dq, hn::TableLookupBytesOr0(hn::LoadU(d, at + 3 * nextSource), widen));
                    const auto ab0 = hn::BitCast(dw, hn::InterleaveLower(dq, s0, s1));
                    const auto cd0 = hn::BitCast(dw, hn::InterleaveLower(dq, s2, s3));
                    const auto ab1 = hn::BitCast(dw, hn::InterleaveUpper(dq, s0, s1));
                    const auto cd1 = hn::BitCast(dw, hn::InterleaveUpper(dq, s2, s3));
                    const auto t0 = hn::TableLookupBytesOr0(hn::BitCast(d, hn::InterleaveLower(dw, ab0, cd0)), narrow);
                    const auto t1 = hn::TableLookupBytesOr0(hn::BitCast(d, hn::InterleaveUpper(dw, ab0, cd0)), narrow);
                    const auto t2 = hn::TableLookupBytesOr0(hn::BitCast(d, hn::InterleaveLower(dw, ab1, cd1)), narrow);
                    const auto t3 = hn::TableLookupBytesOr0(hn::BitCast(d, hn::InterleaveUpper(dw, ab1, cd1)), narrow);
                    hn::StoreU(clockwise ? t0 : t3, d, target);
                    hn::StoreU(clockwise ? t1 : t2, d, target + targetStep);
                    hn::StoreU(clockwise ? t2 : t1, d, target + 2 * targetStep);
                    hn::StoreU(clockwise ? t3 : t0, d, target + 3 * targetStep);
                }
            }
        }
        // The columns past the last whole block, and the rows past the
        // last whole group of four.
        for (std::int64_t y = rowTile; y < rowEnd; ++y) {
            const std::int64_t from = y < fullRowEnd ? fullColumns : 0;
            std::uint8_t* target = targetBase + y * targetStep + 3 * from;
            const std::uint8_t* pixel = SourceOf(turn, from, y);
            const std::int64_t step = clockwise ? -sourceStep : sourceStep;
            for (std::int64_t x = from; x < columns; ++x, target += 3, pixel += step)
                std::memcpy(target, pixel, 3);
        }
    }
}
#else
void TurnRowsVector(const CQuarterTurn& turn, std::int64_t firstRow, std::int64_t lastRow)
{
    TurnRowsPlain(turn, firstRow, lastRow);
}
#endif

} // namespace geometrykernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace geometrykernels {

HWY_EXPORT(SwapReversedVector);
HWY_EXPORT(TurnRowsVector);

void TurnRows(const CQuarterTurn& turn, std::int64_t firstRow, std::int64_t lastRow)
{
    if (vectorforms::Active())
        return HWY_DYNAMIC_DISPATCH(TurnRowsVector)(turn, firstRow, lastRow);
    TurnRowsPlain(turn, firstRow, lastRow);
}

void SwapReversed(std::uint8_t* first, std::uint8_t* second, std::int64_t count)
{
    if (vectorforms::Active())
        return HWY_DYNAMIC_DISPATCH(SwapReversedVector)(first, second, count);
    SwapReversedPlain(first, second, count, 0);
}

} // namespace geometrykernels
#endif
