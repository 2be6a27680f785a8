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
    std::uint8_t held[3];
    std::memcpy(held, a, 3);
    std::memcpy(a, b, 3);
    std::memcpy(b, held, 3);
}

} // namespace

void SwapBytes(std::uint8_t* first, std::uint8_t* second, std::int64_t count)
{
    // Through a piece on the stack, whose copies are the library's vector
    // loops (a byte-wise swap took four times as long as a copy).
    std::uint8_t held[1024];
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
constexpr std::int64_t kTile = 64;

// The source pixel of target pixel (x, y).
const std::uint8_t* SourceOf(const CQuarterTurn& turn, std::int64_t x, std::int64_t y)
{
    return turn.clockwise ? turn.source + (turn.targetColumns - 1 - x) * turn.sourceStep + 3 * y
                          : turn.source + x * turn.sourceStep + 3 * (turn.targetRows - 1 - y);
}

} // namespace

// One form only: a vector form that moved blocks of 4 x 4 pixels through a
// transpose took half as long again as these tiles, whose loads and stores
// of three bytes the processor overlaps well.
void TurnRows(const CQuarterTurn& turn, std::int64_t firstRow, std::int64_t lastRow)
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

} // namespace geometrykernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace geometrykernels {

HWY_EXPORT(SwapReversedVector);

void SwapReversed(std::uint8_t* first, std::uint8_t* second, std::int64_t count)
{
    if (vectorforms::Active())
        return HWY_DYNAMIC_DISPATCH(SwapReversedVector)(first, second, count);
    SwapReversedPlain(first, second, count, 0);
}

} // namespace geometrykernels
#endif
