// The reversal has a plain form and a vector form written with Highway,
// which compiles this file once per instruction set (vectorforms.h). The
// plain forms sit in the first section, compiled once.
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
    std::uint8_t held[3];
    std::memcpy(held, a, 3);
    std::memcpy(a, b, 3);
    std::memcpy(b, held, 3);
}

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
// target rows it fills) stay in the first-level cache.
constexpr std::int64_t kTile = 32;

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

#if !IMAGORA_EMULATED_TARGET
// Blocks of 4 x 4 pixels in 16-byte vectors: four pixels of four source
// rows, each widened to four bytes, the 4 x 4 matrix transposed, and each
// row narrowed again to the four pixels of a target row. A load or store
// whose 16 bytes would pass the source's end or the target row's last
// pixel moves its 12 bytes through a copy.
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
    const std::int64_t columns = turn.targetColumns;
    const std::int64_t fullColumns = columns / 4 * 4;
    // The four source pixels of target row y from column x on; clockwise
    // source rows R - 1 - x - i, anticlockwise source row x + i, read as
    // they lie and put in target order.
    auto load = [&](const std::uint8_t* at) {
        if (at + 16 <= turn.sourceEnd)
            return hn::LoadU(d, at);
        alignas(16) std::uint8_t piece[16] = {};
        std::memcpy(piece, at, 12);
        return hn::Load(d, piece);
    };
    for (std::int64_t rowTile = firstRow; rowTile < lastRow; rowTile += kTile) {
        const std::int64_t rowEnd = std::min(rowTile + kTile, lastRow);
        const std::int64_t fullRowEnd = rowTile + (rowEnd - rowTile) / 4 * 4;
        for (std::int64_t columnTile = 0; columnTile < fullColumns; columnTile += kTile) {
            const std::int64_t columnEnd = std::min(columnTile + kTile, fullColumns);
            for (std::int64_t y = rowTile; y < fullRowEnd; y += 4)
                for (std::int64_t x = columnTile; x < columnEnd; x += 4) {
                    // Source row of target column x + i, and the first of
                    // the four source columns of target rows y .. y + 3.
                    hn::Vec<decltype(dq)> s[4];
                    for (int i = 0; i < 4; ++i) {
                        const std::uint8_t* row = turn.clockwise ? turn.source + (columns - 1 - x - i) * turn.sourceStep
                                                                 : turn.source + (x + i) * turn.sourceStep;
                        const std::int64_t column = turn.clockwise ? y : turn.targetRows - 4 - y;
                        s[i] = hn::BitCast(dq, hn::TableLookupBytesOr0(load(row + 3 * column), widen));
                    }
                    // s[i] holds the pixels of target column x + i for the
                    // target rows y .. y + 3 (anticlockwise: y + 3 .. y).
                    const auto ab0 = hn::InterleaveLower(dq, s[0], s[1]), cd0 = hn::InterleaveLower(dq, s[2], s[3]);
                    const auto ab1 = hn::InterleaveUpper(dq, s[0], s[1]), cd1 = hn::InterleaveUpper(dq, s[2], s[3]);
                    hn::Vec<decltype(dq)> t[4] = {
                        hn::BitCast(dq, hn::InterleaveLower(dw, hn::BitCast(dw, ab0), hn::BitCast(dw, cd0))),
                        hn::BitCast(dq, hn::InterleaveUpper(dw, hn::BitCast(dw, ab0), hn::BitCast(dw, cd0))),
                        hn::BitCast(dq, hn::InterleaveLower(dw, hn::BitCast(dw, ab1), hn::BitCast(dw, cd1))),
                        hn::BitCast(dq, hn::InterleaveUpper(dw, hn::BitCast(dw, ab1), hn::BitCast(dw, cd1)))};
                    // A 16-byte store must end within the row's pixels.
                    const bool last = 3 * x + 16 > 3 * columns;
                    for (int j = 0; j < 4; ++j) {
                        const auto pixels =
                            hn::TableLookupBytesOr0(hn::BitCast(d, t[turn.clockwise ? j : 3 - j]), narrow);
                        std::uint8_t* target = turn.target + (y + j) * turn.targetStep + 3 * x;
                        if (!last) {
                            hn::StoreU(pixels, d, target);
                        } else {
                            alignas(16) std::uint8_t piece[16];
                            hn::Store(pixels, d, piece);
                            std::memcpy(target, piece, 12);
                        }
                    }
                }
        }
        // The columns past the last whole group of four, and the rows
        // past the last whole group of four.
        for (std::int64_t y = rowTile; y < rowEnd; ++y) {
            const std::int64_t from = y < fullRowEnd ? fullColumns : 0;
            std::uint8_t* target = turn.target + y * turn.targetStep + 3 * from;
            const std::uint8_t* source = SourceOf(turn, from, y);
            const std::int64_t step = turn.clockwise ? -turn.sourceStep : turn.sourceStep;
            for (std::int64_t x = from; x < columns; ++x, target += 3, source += step)
                std::memcpy(target, source, 3);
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
