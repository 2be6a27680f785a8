// The stages of the median filters' vector forms, for any window size N,
// written with Highway: included by median3.cpp, median5.cpp and
// median7.cpp inside their pass over the instruction sets, so that each
// window size compiles on its own (median.cpp says how the stages work).
#if defined(IMAGORA_IMAGE_MEDIANSTAGES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef IMAGORA_IMAGE_MEDIANSTAGES_INL_H_
#undef IMAGORA_IMAGE_MEDIANSTAGES_INL_H_
#else
#define IMAGORA_IMAGE_MEDIANSTAGES_INL_H_
#endif

#include "mediankeys.h"
#include "mediannetwork.h"

#include <hwy/highway.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

HWY_BEFORE_NAMESPACE();
namespace median::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// The keys' lanes: unsigned 16 bits, except on SSSE3, which compares no
// unsigned 16-bit lanes (Highway takes two steps for each minimum and
// maximum there, and the filters took three to six times their AVX2 time):
// signed lanes, each key with its top bit flipped as it is loaded from a
// key row, which keeps the keys' order and leaves their places alone.
#if HWY_TARGET == HWY_SSSE3
using KeyLane = std::int16_t;
constexpr unsigned kKeyFlip = 0x8000;
#else
using KeyLane = std::uint16_t;
constexpr unsigned kKeyFlip = 0;
#endif
using Keys = hn::ScalableTag<KeyLane>;
using KeyVector = hn::Vec<Keys>;

HWY_INLINE KeyVector LoadKeys(const std::uint16_t* from)
{
    return hn::LoadU(Keys(), reinterpret_cast<const KeyLane*>(from));
}

HWY_INLINE void StoreKeys(KeyVector keys, std::uint16_t* to)
{
    hn::StoreU(keys, Keys(), reinterpret_cast<KeyLane*>(to));
}

// A lane of value bits (place bits, or the flip of the top bit).
HWY_INLINE KeyVector KeyBits(unsigned bits)
{
    return hn::Set(Keys(), KeyLane(std::uint16_t(bits)));
}

template <const CNetwork& Network, std::size_t Index>
HWY_INLINE void RunComparator(KeyVector* v)
{
    constexpr CComparator c = Network.comparators[Index];
    const KeyVector low = hn::Min(v[c.a], v[c.b]);
    if constexpr ((c.keep & 2) != 0)
        v[c.b] = hn::Max(v[c.a], v[c.b]);
    v[c.a] = low;
}

template <const CNetwork& Network, std::size_t Begin, std::size_t... I>
HWY_INLINE void RunComparators(KeyVector* v, std::index_sequence<I...>)
{
    (RunComparator<Network, Begin + I>(v), ...);
}

// The comparators from Begin on, unrolled in chunks of 64 (compilers limit
// the length of one expansion).
template <const CNetwork& Network, std::size_t Begin = 0>
HWY_INLINE void RunNetwork(KeyVector* v)
{
    constexpr std::size_t count = std::size_t(Network.count);
    if constexpr (Begin < count) {
        constexpr std::size_t chunk = count - Begin < 64 ? count - Begin : 64;
        RunComparators<Network, Begin>(v, std::make_index_sequence<chunk>{});
        RunNetwork<Network, Begin + chunk>(v);
    }
}

// Loads count sorted keys from the stage rows at from (one row per rank),
// raised by the column tag, into the registers of group `group`.
template <int N>
HWY_INLINE void LoadGroup(KeyVector* v, int group, int run, const std::uint16_t* from, int count, unsigned tag)
{
    const KeyVector raise = KeyBits(tag << kColumnShift);
    for (int k = 0; k < count; ++k)
        v[group * run + k] = hn::Or(LoadKeys(from + k * StageStride(N)), raise);
}

// Stage 1: the sorted keys of the columns first .. first + count - 1 (count
// rounded up to whole vectors), rank k to stage row k.
template <int N>
HWY_INLINE void ColumnStage(const std::uint16_t* const* keyRows, std::int64_t first, std::int64_t count,
                            std::uint16_t* stage)
{
    const Keys d;
    const std::int64_t lanes = std::int64_t(hn::Lanes(d));
    constexpr const CNetwork& network = kColumnNetwork<N>;
    // The rows' keys from the first column on, held here: the stores may
    // alias any pointer held in memory.
    const std::uint16_t* from[N];
    for (int r = 0; r < N; ++r)
        from[r] = keyRows[r] + first;
    for (std::int64_t j = 0; j < count; j += lanes) {
        KeyVector v[64];
        // The row in the place bits, which the keys of a key row leave
        // zero, and the flip of the top bit: both by one XOR.
        for (int r = 0; r < N; ++r)
            v[r] = hn::Xor(LoadKeys(from[r] + j), KeyBits(unsigned(r) | kKeyFlip));
        RunNetwork<network>(v);
        for (int k = 0; k < N; ++k)
            StoreKeys(v[network.outputs[k]], stage + k * StageStride(N) + j);
    }
}

// Stage 2: columns j and j + 1 of the sorted columns merged, for j < count.
template <int N>
HWY_INLINE void PairStage(const std::uint16_t* columns, std::int64_t count, std::uint16_t* pairs)
{
    const Keys d;
    const std::int64_t lanes = std::int64_t(hn::Lanes(d));
    constexpr const CNetwork& network = kPairNetwork<N>;
    for (std::int64_t j = 0; j < count; j += lanes) {
        KeyVector v[64];
        LoadGroup<N>(v, 0, network.run, columns + j, N, 0);
        LoadGroup<N>(v, 1, network.run, columns + j + 1, N, 1);
        RunNetwork<network>(v);
        for (int k = 0; k < 2 * N; ++k)
            StoreKeys(v[network.outputs[k]], pairs + k * StageStride(N) + j);
    }
}

HWY_INLINE KeyVector Median3(KeyVector a, KeyVector b, KeyVector c)
{
    return hn::Max(hn::Min(a, b), hn::Min(hn::Max(a, b), c));
}

// Stage 3: the key of rank Rank of the windows whose first columns are the
// columns 0 .. count - 1 of the stage rows. For the median of three whole
// sorted columns a shorter rule serves: the middle of the largest of their
// minima, the middle of their middles and the smallest of their maxima.
template <int N, int Rank>
HWY_INLINE void PixelStage(const std::uint16_t* columns, const std::uint16_t* pairs, std::int64_t count,
                           std::uint16_t* winners)
{
    const Keys d;
    const std::int64_t lanes = std::int64_t(hn::Lanes(d));
    constexpr const CNetwork& network = kPixelNetwork<N, Rank>;
    const int run = network.run;
    for (std::int64_t i = 0; i < count; i += lanes) {
        KeyVector v[64];
        if constexpr (N == 3) {
            for (int c = 0; c < 3; ++c)
                LoadGroup<N>(v, c, run, columns + i + c, 3, unsigned(c));
        } else {
            for (int g = 0; g < (N - 1) / 2; ++g)
                LoadGroup<N>(v, g, run, pairs + i + 2 * g, 2 * N, unsigned(2 * g));
            LoadGroup<N>(v, (N - 1) / 2, run, columns + i + N - 1, N, unsigned(N - 1));
        }
        if constexpr (N == 3 && Rank == kCentreRank<3>) {
            const KeyVector low = hn::Max(hn::Max(v[0], v[run]), v[2 * run]);
            const KeyVector middle = Median3(v[1], v[run + 1], v[2 * run + 1]);
            const KeyVector high = hn::Min(hn::Min(v[2], v[run + 2]), v[2 * run + 2]);
            StoreKeys(Median3(low, middle, high), winners + i);
        } else {
            RunNetwork<network>(v);
            StoreKeys(v[network.outputs[0]], winners + i);
        }
    }
}

// The largest power of two P with P + n - 1 <= lanes: a vector of pixels
// takes the samples of its window columns from lanes / P vectors of a row,
// each moved by a lookup within the vector; 0 when none fits.
constexpr std::int64_t PartLanes(std::int64_t lanes, int n)
{
    std::int64_t part = lanes;
    while (part > 0 && part + n - 1 > lanes)
        part /= 2;
    return part;
}

// Stores the packed samples of a vector's pixels (three bytes each at the
// front of four a pixel) to the valid pixels at `to`: as a whole vector
// where its last bytes land inside the row (at end or before), for the next
// store or the edge pixels to overwrite; otherwise through a copy.
template <class D8>
HWY_INLINE void StorePacked(D8 d8, hn::Vec<D8> packed, BYTE* to, std::int64_t valid, const BYTE* end)
{
    if (to + hn::Lanes(d8) <= end) {
        hn::StoreU(packed, d8, to);
        return;
    }
    alignas(64) BYTE buffer[HWY_MAX_BYTES];
    hn::Store(packed, d8, buffer);
    std::memcpy(to, buffer, std::size_t(3 * valid));
}

// Stage 4 works on vectors of 32-bit pixels (blue, green, red, 0).
using Pixels = hn::ScalableTag<std::uint32_t>;
using PixelBytes = hn::Repartition<std::uint8_t, Pixels>;
using PixelKeys = hn::Rebind<std::uint16_t, Pixels>;

// Packs a vector of 32-bit samples into their three bytes each at the
// vector's front: per 16-byte block the three bytes of each of its four
// samples, then the blocks' twelve bytes side by side.
struct CSamplePacker {
    using Order = decltype(hn::SetTableIndices(Pixels(), static_cast<const std::int32_t*>(nullptr)));
    hn::Vec<PixelBytes> pack;
    Order blocks;

    HWY_INLINE hn::Vec<PixelBytes> operator()(hn::Vec<Pixels> samples) const
    {
        const Pixels d32;
        const PixelBytes d8;
        return hn::BitCast(
            d8, hn::TableLookupLanes(hn::BitCast(d32, hn::TableLookupBytes(hn::BitCast(d8, samples), pack)), blocks));
    }
};

HWY_INLINE CSamplePacker MakeSamplePacker()
{
    const Pixels d32;
    const std::int64_t lanes = std::int64_t(hn::Lanes(d32));
    alignas(16) static constexpr std::uint8_t kPack[16] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 15, 15, 15};
    alignas(64) std::int32_t order[16];
    for (std::int64_t k = 0; k < lanes; ++k)
        order[k] = std::int32_t(4 * k < 3 * lanes ? k / 3 * 4 + k % 3 : k);
    return {hn::LoadDup128(PixelBytes(), kPack), hn::SetTableIndices(d32, order)};
}

// The row r and column c of the winners' places, as 32-bit lanes.
HWY_INLINE void LoadPlaces(const std::uint16_t* winners, hn::Vec<Pixels>& row, hn::Vec<Pixels>& column)
{
    const Pixels d32;
    const auto key = hn::PromoteTo(d32, hn::LoadU(PixelKeys(), winners));
    const auto placeMask = hn::Set(d32, kRowMask);
    row = hn::And(key, placeMask);
    column = hn::And(hn::ShiftRight<kColumnShift>(key), placeMask);
}

// Stage 4 by lookups within vectors, where a vector of pixels takes the
// samples of its window columns from at most two vectors of each window
// row's 32-bit pixels (Part: PartLanes of the vector's lanes); a tree of
// selections on the bits of r then takes the winning row.
template <int N, std::int64_t Part>
HWY_INLINE void CopyByLookups(const std::uint32_t* const* planeRows, const std::uint16_t* winners, std::int64_t first,
                              std::int64_t count, BYTE* dest, const BYTE* end)
{
    constexpr int half = (N - 1) / 2;
    const Pixels d32;
    const std::int64_t lanes = std::int64_t(hn::Lanes(d32));
    // Whole vectors of a row serve N - 1 pixels fewer than they hold, and
    // save the second lookup of each row where that is more than P.
    constexpr bool whole = std::int64_t(hn::MaxLanes(Pixels())) - (N - 1) > Part;
    const CSamplePacker pack = MakeSamplePacker();
    const auto lane = hn::Iota(d32, 0);
    // The rows' pixels from the window's first column on (the stores to
    // dest may alias any pointer held in memory).
    const std::uint32_t* from[N];
    for (int r = 0; r < N; ++r)
        from[r] = planeRows[r] + first - half;
    // Lane k of a vector of pixels takes column c of its window from lane
    // k + c of a row's vector at the vector's first window column (whole),
    // or from lane k mod P + c of one of lanes / P vectors.
    const auto within = hn::And(lane, hn::Set(d32, std::uint32_t((whole ? lanes : Part) - 1)));
    const auto wrap = hn::Set(d32, std::uint32_t(lanes - 1));
    const auto secondPart = hn::TestBit(lane, hn::Set(d32, std::uint32_t(Part)));
    const std::int64_t step = whole ? lanes - (N - 1) : lanes;
    for (std::int64_t i = 0; i < count; i += step) {
        hn::Vec<Pixels> row, column;
        LoadPlaces(winners + i, row, column);
        const auto index = hn::IndicesFromVec(d32, hn::And(hn::Add(within, column), wrap));
        hn::Vec<Pixels> samples[N];
        // (Unrolled, so that the samples stay in registers.)
#pragma GCC unroll 8
        for (int r = 0; r < N; ++r) {
            samples[r] = hn::TableLookupLanes(hn::LoadU(d32, from[r] + i), index);
            if (!whole && lanes > Part)
                samples[r] = hn::IfThenElse(secondPart, hn::TableLookupLanes(hn::LoadU(d32, from[r] + i + Part), index),
                                            samples[r]);
        }
        // The winning row: bit 0 of r picks within pairs, bit 1 within
        // fours, bit 2 between them.
#pragma GCC unroll 3
        for (int bit = 1; bit < N; bit *= 2) {
            const auto set = hn::TestBit(row, hn::Set(d32, std::uint32_t(bit)));
#pragma GCC unroll 4
            for (int r = 0; r + bit < N; r += 2 * bit)
                samples[r] = hn::IfThenElse(set, samples[r + bit], samples[r]);
        }
        StorePacked(PixelBytes(), pack(samples[0]), dest + 3 * (first + i), std::min(step, count - i), end);
    }
}

// Stage 4 by gathers of four bytes per sample (the byte after a pixel is
// always readable: the next pixel or the row's padding), at 32-bit offsets
// from the first window row; rows further apart than that are copied one
// by one.
template <int N>
HWY_INLINE void CopyByGathers(const BYTE* const* windowRows, const std::uint16_t* winners, std::int64_t first,
                              std::int64_t count, BYTE* dest, const BYTE* end)
{
    constexpr int half = (N - 1) / 2;
    const Pixels d32;
    const std::int64_t lanes = std::int64_t(hn::Lanes(d32));
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(windowRows[0]);
    const std::int64_t reach = 3 * (first + count) + 64;
    alignas(64) std::int32_t rowOffsets[2 * HWY_MAX_BYTES / 4] = {};
    bool near = true;
    for (int r = 0; r < N; ++r) {
        const std::int64_t offset = std::int64_t(reinterpret_cast<std::uintptr_t>(windowRows[r]) - base);
        near = near && offset > -0x7FFFFFFF + reach && offset < 0x7FFFFFFF - reach;
        rowOffsets[r] = std::int32_t(offset);
    }
    if (!near) {
        for (std::int64_t i = 0; i < count; ++i)
            CopyWinner<N>(windowRows, first + i, winners[i], dest);
        return;
    }
    const CSamplePacker pack = MakeSamplePacker();
    const auto lane = hn::Iota(d32, 0);
    const auto* from = reinterpret_cast<const std::uint32_t*>(windowRows[0]);
    const auto three = hn::Set(d32, 3);
    const auto table = hn::Load(d32, reinterpret_cast<const std::uint32_t*>(rowOffsets));
    const auto upperTable = hn::Load(d32, reinterpret_cast<const std::uint32_t*>(rowOffsets) + lanes);
    for (std::int64_t i = 0; i < count; i += lanes) {
        hn::Vec<Pixels> row, column;
        LoadPlaces(winners + i, row, column);
        // The row's offset, from the table of eight (two vectors of four
        // lanes where a vector holds fewer than eight: the second table is
        // the vector after the first).
        auto rowOffset =
            hn::TableLookupLanes(table, hn::IndicesFromVec(d32, hn::And(row, hn::Set(d32, std::uint32_t(lanes - 1)))));
        if (lanes < 8) {
            const auto upper =
                hn::TableLookupLanes(upperTable, hn::IndicesFromVec(d32, hn::And(row, hn::Set(d32, 3u))));
            rowOffset = hn::IfThenElse(hn::TestBit(row, hn::Set(d32, 4u)), upper, rowOffset);
        }
        const auto x = hn::Add(hn::Add(column, lane), hn::Set(d32, std::uint32_t(first + i - half)));
        const auto offset = hn::Add(rowOffset, hn::Mul(x, three));
        const auto samples = hn::GatherOffset(d32, from, hn::BitCast(hn::RebindToSigned<Pixels>(), offset));
        StorePacked(PixelBytes(), pack(samples), dest + 3 * (first + i), std::min(lanes, count - i), end);
    }
}

// Stage 4 for the 3x3 window by selection: every sample of the window is
// loaded as it lies (a window column is a row's vector at the column's
// offset), and blends on the bits of the winner's place choose: bits 0 and
// 1 of c within each row, then bits 0 and 1 of r. No lookups: on vectors
// of four pixels they cost more than the nine loads (SSE4 13.4 against
// 14.9 ms for the picture; on AVX2 the lookups are quicker, 7.1 against
// 7.5).
HWY_INLINE void CopyBySelection(const std::uint32_t* const* planeRows, const std::uint16_t* winners, std::int64_t first,
                                std::int64_t count, BYTE* dest, const BYTE* end)
{
    const Pixels d32;
    const hn::RebindToSigned<Pixels> di32;
    const std::int64_t lanes = std::int64_t(hn::Lanes(d32));
    const CSamplePacker pack = MakeSamplePacker();
    const std::uint32_t* from[3];
    for (int r = 0; r < 3; ++r)
        from[r] = planeRows[r] + first - 1;
    // one where the bit moved to the top of the lane is set. (SSSE3 blends
    // by whole lanes and needs the bit spread over the lane first.)
    auto choose = [&](hn::Vec<Pixels> bit, hn::Vec<Pixels> one, hn::Vec<Pixels> zero) HWY_ATTR {
#if HWY_TARGET == HWY_SSSE3
        return hn::IfThenElse(hn::RebindMask(d32, hn::Lt(hn::BitCast(di32, bit), hn::Zero(di32))), one, zero);
#else
        return hn::BitCast(
            d32, hn::IfNegativeThenElse(hn::BitCast(di32, bit), hn::BitCast(di32, one), hn::BitCast(di32, zero)));
#endif
    };
    for (std::int64_t i = 0; i < count; i += lanes) {
        const auto key = hn::PromoteTo(d32, hn::LoadU(PixelKeys(), winners + i));
        const auto row0 = hn::ShiftLeft<31>(key), row1 = hn::ShiftLeft<30>(key);
        const auto column0 = hn::ShiftLeft<31 - kColumnShift>(key);
        const auto column1 = hn::ShiftLeft<30 - kColumnShift>(key);
        hn::Vec<Pixels> samples[3];
#pragma GCC unroll 3
        for (int r = 0; r < 3; ++r) {
            const auto left = hn::LoadU(d32, from[r] + i), centre = hn::LoadU(d32, from[r] + i + 1);
            samples[r] = choose(column1, hn::LoadU(d32, from[r] + i + 2), choose(column0, centre, left));
        }
        const auto winner = choose(row1, samples[2], choose(row0, samples[1], samples[0]));
        StorePacked(PixelBytes(), pack(winner), dest + 3 * (first + i), std::min(lanes, count - i), end);
    }
}

// Stage 4: copies the samples that the keys name to pixels first .. first +
// count - 1 of dest, a row of width pixels: for the 3x3 window on vectors
// of four pixels by selection, otherwise by lookups where lanes / P is at
// most 2, or else by gathers.
template <int N>
HWY_INLINE void CopyStage(const BYTE* const* windowRows, const std::uint32_t* const* planeRows,
                          const std::uint16_t* winners, std::int64_t first, std::int64_t count, std::int64_t width,
                          BYTE* dest)
{
    constexpr std::int64_t kMaxLanes = std::int64_t(hn::MaxLanes(Pixels()));
    constexpr std::int64_t part = PartLanes(kMaxLanes, N);
    if constexpr (N == 3 && kMaxLanes <= 4)
        CopyBySelection(planeRows, winners, first, count, dest, dest + 3 * width);
    else if constexpr (part > 0 && kMaxLanes / part <= 2)
        CopyByLookups<N, part>(planeRows, winners, first, count, dest, dest + 3 * width);
    else
        CopyByGathers<N>(windowRows, winners, first, count, dest, dest + 3 * width);
}

// The pixels of a row from the keys and 32-bit pixels of its window rows,
// of which `missing` are outside the picture and stand in by keys below or
// above all: every pixel when none is missing, else the pixels half ..
// width - half - 1, whose window columns lie inside the picture.
template <int N>
HWY_INLINE void MedianInner(const std::uint16_t* const* keyRows, const BYTE* const* windowRows,
                            const std::uint32_t* const* planeRows, std::int64_t width, int missing,
                            std::uint16_t* stage, BYTE* dest)
{
    constexpr int half = (N - 1) / 2;
    const bool lower = missing % 2 != 0;
    const std::int64_t begin = missing == 0 ? 0 : half, end = missing == 0 ? width : width - half;
    const std::int64_t lanes = std::int64_t(hn::Lanes(Keys()));
    static_assert(HWY_MAX_BYTES / 2 <= 32, "the stage rows have room for 32 lanes past a chunk");
    std::uint16_t* columns = stage;
    std::uint16_t* pairs = stage + N * StageStride(N);
    std::uint16_t* winners = stage + (StageRows(N) - 1) * StageStride(N);
    for (std::int64_t first = begin; first < end; first += Chunk(N)) {
        const std::int64_t count = std::min(Chunk(N), end - first);
        const std::int64_t pixels = (count + lanes - 1) / lanes * lanes;
        // The pixel stage reads columns up to pixels + N - 1 and pairs up to
        // pixels + N - 3; the pair stage columns up to one past its count.
        ColumnStage<N>(keyRows, first - half, pixels + (N == 3 ? 1 : 2) * lanes, columns);
        if constexpr (N != 3)
            PairStage<N>(columns, pixels + lanes, pairs);
        if (lower)
            PixelStage<N, kLowerRank<N>>(columns, pairs, pixels, winners);
        else
            PixelStage<N, kCentreRank<N>>(columns, pairs, pixels, winners);
        CopyStage<N>(windowRows, planeRows, winners, first, count, width, dest);
    }
}

} // namespace median::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // IMAGORA_IMAGE_MEDIANSTAGES_INL_H_
