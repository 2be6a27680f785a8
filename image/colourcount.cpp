// Counting the distinct pixel values of the selection. A 24-bit picture's
// colours are marked in sets of one bit per colour, one set for each run of
// rows, and the union of the sets is counted. Two steps have a plain form
// and a vector form written with Highway, which compiles this file once per
// instruction set (vectorforms.h): the colours of a row, each run of equal
// neighbours once, and the count of the union. The plain forms sit in the
// first section, compiled once.
#ifndef IMAGORA_COLOURCOUNT_PLAIN
#define IMAGORA_COLOURCOUNT_PLAIN

#include "dibimage.h"
#include "opframe.h"
#include "vectorforms.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

namespace colourcount {

// A colour as a number below 2^24: its bytes as they lie in the row (blue,
// green, red), from the lowest bits up. Any one-to-one numbering serves to
// tell colours apart.
inline std::uint32_t KeyAt(const BYTE* pixel)
{
    return std::uint32_t(pixel[0]) | (std::uint32_t(pixel[1]) << 8) | (std::uint32_t(pixel[2]) << 16);
}

// Writes to keys the key of the first of count pixels and of every pixel
// whose colour differs from the one before it; gives the number written.
// keys has room for count keys and a vector more.
// from is where the plain form starts: the pixels before it have been done.
inline std::int64_t RunKeysPlain(const BYTE* pixels, std::int64_t from, std::int64_t count, std::uint32_t* keys,
                                 std::int64_t written)
{
    for (std::int64_t x = from; x < count; ++x) {
        const std::uint32_t key = KeyAt(pixels + 3 * x);
        if (x == 0 || key != KeyAt(pixels + 3 * (x - 1)))
            keys[written++] = key;
    }
    return written;
}

// The number of colours in the union of count sets of 2^24 bits, counted
// over the 64-bit words [begin, end).
inline std::uint64_t UnionCountPlain(const std::uint64_t* const* sets, int count, std::int64_t begin, std::int64_t end)
{
    std::uint64_t total = 0;
    for (std::int64_t w = begin; w < end; ++w) {
        std::uint64_t word = 0;
        for (int k = 0; k < count; ++k)
            word |= sets[k][w];
        total += std::uint64_t(std::popcount(word));
    }
    return total;
}

// The compression of a vector of eight or four 32-bit keys by a mask of
// lanes, as a table lookup: for each mask, the lanes it keeps, first to
// last, then the others. Highway's own compression on these vectors keeps
// its table in a local constant, which GCC 12 copies to the stack at every
// call (1 KiB a call for eight lanes, which made the vector form slower than
// the plain one); these tables are made once.
struct CLaneCompression {
    // Eight lanes: the lane indices for a permutation of lanes.
    alignas(32) std::uint32_t m_lanes[256][8];
    // Four lanes: the byte indices for a lookup of bytes.
    alignas(16) std::uint8_t m_bytes[16][16];
    constexpr CLaneCompression()
        : m_lanes()
        , m_bytes()
    {
        for (unsigned keep = 0; keep < 256; ++keep) {
            int next = 0;
            for (int pass = 0; pass < 2; ++pass)
                for (int lane = 0; lane < 8; ++lane)
                    if (((keep >> lane) & 1) == (pass == 0 ? 1u : 0u))
                        m_lanes[keep][next++] = std::uint32_t(lane);
        }
        for (unsigned keep = 0; keep < 16; ++keep)
            for (int lane = 0; lane < 4; ++lane)
                for (int byte = 0; byte < 4; ++byte)
                    m_bytes[keep][4 * lane + byte] = std::uint8_t(4 * m_lanes[keep][lane] + std::uint32_t(byte));
    }
};
inline constexpr CLaneCompression kLaneCompression;

} // namespace colourcount

#endif // IMAGORA_COLOURCOUNT_PLAIN

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/colourcount.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace colourcount::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using Bytes = hn::ScalableTag<std::uint8_t>;
using Dwords = hn::Repartition<std::uint32_t, Bytes>;
using Qwords = hn::Repartition<std::uint64_t, Bytes>;

// For each lane of 32 bits, the four bytes of the vector its pixel's three
// bytes lie in: lane i takes pixel i, bytes 3i .. 3i + 2. First the 32-bit
// words are moved so that the 128-bit block k holds words 3k .. 3k + 3,
// which hold its four pixels; then the bytes within each block, the fourth
// of each lane zero.
alignas(64) constexpr std::uint32_t kWordOfBlock[16] = {0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 12};
alignas(16) constexpr std::uint8_t kByteOfLane[16] = {0, 1, 2, 0x80, 3, 4, 5, 0x80, 6, 7, 8, 0x80, 9, 10, 11, 0x80};

// The lanes of keys where keep is set, moved to the front; the other lanes
// follow in any order.
HWY_INLINE hn::Vec<Dwords> CompressKeys(hn::Vec<Dwords> keys, hn::Mask<Dwords> keep)
{
    const Dwords du;
    if constexpr (hn::MaxLanes(du) == 8 || hn::MaxLanes(du) == 4) {
        std::uint8_t bits[8];
        hn::StoreMaskBits(du, keep, bits);
        if constexpr (hn::MaxLanes(du) == 8)
            return hn::TableLookupLanes(keys, hn::SetTableIndices(du, kLaneCompression.m_lanes[bits[0]]));
        else
            return hn::TableLookupBytes(keys, hn::BitCast(du, hn::Load(Bytes(), kLaneCompression.m_bytes[bits[0]])));
    } else {
        return hn::Compress(keys, keep);
    }
}

// The keys of the pixels at pixels, one a lane; reads a whole vector of bytes.
template <class Indices>
HWY_INLINE hn::Vec<Dwords> KeysAt(const BYTE* pixels, Indices words, hn::Vec<Bytes> bytesOfLanes)
{
    const Bytes d;
    const Dwords du;
    const auto moved = hn::TableLookupLanes(hn::BitCast(du, hn::LoadU(d, pixels)), words);
    return hn::BitCast(du, hn::TableLookupBytesOr0(hn::BitCast(d, moved), bytesOfLanes));
}

std::int64_t RunKeysVector(const BYTE* pixels, std::int64_t count, std::uint32_t* keys)
{
    const Bytes d;
    const Dwords du;
    const std::int64_t lanes = std::int64_t(hn::Lanes(du));
    const std::int64_t span = std::int64_t(hn::Lanes(d));
    const auto words = hn::SetTableIndices(du, kWordOfBlock);
    const auto bytesOfLanes = hn::LoadDup128(d, kByteOfLane);
    std::int64_t written = 0;
    if (count > 0)
        keys[written++] = KeyAt(pixels);
    std::int64_t x = 1;
    // Every load stays within the row's pixels.
    for (; x + lanes <= count && 3 * x + span <= 3 * count; x += lanes) {
        const auto current = KeysAt(pixels + 3 * x, words, bytesOfLanes);
        const auto before = KeysAt(pixels + 3 * (x - 1), words, bytesOfLanes);
        // Compressed in a register and stored whole (the compressing store
        // to memory is slow on some processors); keys has room for it.
        const auto differs = hn::Ne(current, before);
        hn::StoreU(CompressKeys(current, differs), du, keys + written);
        written += std::int64_t(hn::CountTrue(du, differs));
    }
    return RunKeysPlain(pixels, x, count, keys, written);
}

std::uint64_t UnionCountVector(const std::uint64_t* const* sets, int count, std::int64_t begin, std::int64_t end)
{
    const Qwords dq;
    const std::int64_t lanes = std::int64_t(hn::Lanes(dq));
    auto total = hn::Zero(dq);
    std::int64_t w = begin;
    for (; w + lanes <= end; w += lanes) {
        auto word = hn::LoadU(dq, sets[0] + w);
        for (int k = 1; k < count; ++k)
            word = hn::Or(word, hn::LoadU(dq, sets[k] + w));
        total = hn::Add(total, hn::PopulationCount(word));
    }
    return hn::GetLane(hn::SumOfLanes(dq, total)) + UnionCountPlain(sets, count, w, end);
}

} // namespace colourcount::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace colourcount {

HWY_EXPORT(RunKeysVector);
HWY_EXPORT(UnionCountVector);

namespace {

constexpr std::int64_t kSetWords = (std::int64_t(1) << 24) / 64;
constexpr std::int64_t kSetBytes = kSetWords * 8;
// More sets than this do not count faster.
constexpr std::int64_t kMaxSets = 64;
// The words of the sets counted at a time.
constexpr std::int64_t kCountPiece = 4096;

std::int64_t RunKeys(const BYTE* pixels, std::int64_t count, std::uint32_t* keys)
{
    if (vectorforms::Active(vectorforms::EKernel::ColourKeys))
        return HWY_DYNAMIC_DISPATCH(RunKeysVector)(pixels, count, keys);
    return RunKeysPlain(pixels, 0, count, keys, 0);
}

std::uint64_t UnionCount(const std::uint64_t* const* sets, int count, std::int64_t begin, std::int64_t end)
{
    if (vectorforms::Active(vectorforms::EKernel::ColourUnion))
        return HWY_DYNAMIC_DISPATCH(UnionCountVector)(sets, count, begin, end);
    return UnionCountPlain(sets, count, begin, end);
}

// The part of the bounds that lies inside a width x height picture.
struct CClippedBounds {
    std::int64_t left, top, right, bottom;
    bool IsEmpty() const { return left >= right || top >= bottom; }
};

CClippedBounds ClipToPicture(const CSelectionBounds& bounds, std::int64_t width, std::int64_t height)
{
    return {std::max<std::int64_t>(bounds.left, 0), std::max<std::int64_t>(bounds.top, 0),
            std::min<std::int64_t>(std::int64_t(bounds.left) + bounds.width, width),
            std::min<std::int64_t>(std::int64_t(bounds.top) + bounds.height, height)};
}

// Frees a block when the scope ends.
struct CFreeOnExit {
    HGLOBAL hBlock;
    ~CFreeOnExit() { GlobalFree(hBlock); }
};

// The distinct colours of the area of a 24-bit picture, or COUNT_FAILED
// when memory runs out. The rows are cut into runs, as many as there are
// workers but never more sets than the area has bytes, and each run marks
// its colours in a set of its own; the count does not depend on the runs,
// so when memory for the sets of all runs is short, fewer runs count.
int CountColours24(const CDibImage& image, const BYTE* bits, const CClippedBounds& area)
{
    const std::int64_t columns = area.right - area.left;
    const std::int64_t rows = area.bottom - area.top;
    int runs = int(std::max<std::int64_t>(
        1, std::min<std::int64_t>({GetWorkerThreads(), rows, columns * rows * 3 / kSetBytes, kMaxSets})));
    const std::int64_t keyBytes = (columns * 4 + 63) / 64 * 64 + HWY_MAX_BYTES;
    const auto reserve = [&](int count) {
        return GlobalAllocUninitialised(std::uint64_t(count) * std::uint64_t(kSetBytes + keyBytes));
    };
    HGLOBAL block = reserve(runs);
    while (!block && runs > 1)
        block = reserve(runs /= 2);
    const CFreeOnExit memory{block};
    CGlobalLock lock(memory.hBlock);
    if (!lock)
        return CDibImage::COUNT_FAILED;
    std::uint64_t* sets[kMaxSets];
    for (int run = 0; run < runs; ++run)
        sets[run] = reinterpret_cast<std::uint64_t*>(lock.Bytes() + std::int64_t(run) * kSetBytes);
    BYTE* keyMemory = lock.Bytes() + std::int64_t(runs) * kSetBytes;
    const bool marked = ParallelRanges(
        0, runs,
        [&](int first, int last) {
            for (int run = first; run < last; ++run) {
                std::uint64_t* words = sets[run];
                std::memset(words, 0, std::size_t(kSetBytes));
                auto* keys = reinterpret_cast<std::uint32_t*>(keyMemory + std::int64_t(run) * keyBytes);
                const std::int64_t begin = area.top + rows * run / runs;
                const std::int64_t end = area.top + rows * (run + 1) / runs;
                for (std::int64_t y = begin; y < end; ++y) {
                    const std::int64_t found = RunKeys(PictureRow(image, bits, y) + 3 * area.left, columns, keys);
                    for (std::int64_t i = 0; i < found; ++i)
                        words[keys[i] >> 6] |= std::uint64_t(1) << (keys[i] & 63);
                }
            }
        },
        kSetBytes);
    std::atomic<std::uint64_t> total{0};
    const bool counted = ParallelRanges(
        0, int(kSetWords / kCountPiece),
        [&](int first, int last) {
            total += UnionCount(sets, runs, std::int64_t(first) * kCountPiece, std::int64_t(last) * kCountPiece);
        },
        kCountPiece * runs);
    return marked && counted ? int(total.load()) : CDibImage::COUNT_FAILED;
}

} // namespace

} // namespace colourcount

int CDibImage::CountColors() const
{
    if (!m_hDib)
        return 0;
    // Without pixel access every pixel would be left out, and the count
    // would claim a picture of no colours.
    if (!m_pSelection || !CanAccessPixels())
        return COUNT_FAILED;
    RECT rect;
    m_pSelection->GetRect(&rect);
    // Points outside the picture cannot be read and are left out.
    const colourcount::CClippedBounds area = colourcount::ClipToPicture(BoundsOf(rect), m_nWidth, m_nHeight);
    if (area.IsEmpty())
        return 0;
    CGlobalLock lock(m_hDib);
    if (!lock)
        return COUNT_FAILED;
    const BYTE* bits = GetDibBits(lock.Bytes());
    if (Is24Bit())
        return colourcount::CountColours24(*this, bits, area);
    bool seen[256] = {};
    int count = 0;
    for (std::int64_t y = area.top; y < area.bottom; ++y) {
        const BYTE* row = PictureRow(*this, bits, y);
        for (std::int64_t x = area.left; x < area.right; ++x) {
            unsigned index;
            switch (m_nBitsPerPixel) {
            case 1: index = IndexAt<1>(row, x); break;
            case 4: index = IndexAt<4>(row, x); break;
            default: index = IndexAt<8>(row, x); break;
            }
            count += !seen[index];
            seen[index] = true;
        }
    }
    return count;
}

#endif // HWY_ONCE
