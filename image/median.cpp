// The median filters: one template over the window size N, the comparison
// of their samples, and the row kernel in a plain form and a vector form
// written with Highway, which compiles this file once per instruction set
// (vectorforms.h). The plain form sits in the first section, compiled once.
//
// ---- Keys ----
//
// The stable sort by channel sum orders the samples by sum and, among equal
// sums, by visiting order: column by column, rows top to bottom within a
// column. Each sample therefore gets a unique 16-bit key: its sum above its
// column c and row r in the window, sum << 6 | c << 3 | r. The result is
// the sample whose key has rank n / 2, and its place comes back in the key's
// low bits.
//
// Shifting a window one column to the right lowers the column of every
// sample the two windows share by one, which keeps the order among them. So
// work done on a group of columns serves every window that contains the
// group, wherever it lies in the window: its keys are stored with the
// group's own column numbers and raised by the group's place in the window
// when a window uses them (an OR, as the bits never carry).
//
// ---- The vector form ----
//
// Inside the picture (the whole window present) the vector form works on
// 8 to 32 pixels at once, in stages over a chunk of a row:
// 1. the N keys of each column are sorted (column stage);
// 2. for N = 5 and 7, each two neighbouring sorted columns are merged into
//    one sorted list of 2 N (pair stage);
// 3. each window selects its median from its sorted groups: N = 3 from its
//    three columns, N = 5 from two pairs and a column, N = 7 from three
//    pairs and a column (pixel stage).
// Each stage is a comparator network: Batcher's odd-even merge sort over
// groups of sorted wires, with the comparators that only move the unused
// wires (which hold "greater than everything") folded away, and those
// whose outputs do not lead to the wanted ranks left out. Every column is
// sorted once for N pixels, every pair merged once for up to three.
// 4. the winning samples are fetched by their places with gathers.
// Near the edges fewer samples exist, and the pixels are done one by one
// by the plain form.
//
// The files: mediankeys.h (keys, stand-ins, the rows' layout),
// mediannetwork.h (the comparator networks, made at compile time),
// medianstages-inl.h (the stages in Highway), median3.cpp, median5.cpp and
// median7.cpp (the vector form of each window size), and this one: the
// filters, the row engine's entry, the plain form and the preparation of
// each row for the vector forms.
#ifndef IMAGORA_MEDIAN_PLAIN
#define IMAGORA_MEDIAN_PLAIN

#include "mediankeys.h"
#include "neighbourhood.h"
#include "pixels.h"
#include "vectorforms.h"

#include <algorithm>
#include <cstdint>

#endif // IMAGORA_MEDIAN_PLAIN

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/median.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace median::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// The keys of a row's pixels 0 .. width - 1 and the pixels as 32-bit
// values. Each vector's bytes come from a load of as many bytes at the
// vector's first pixel, which reaches a quarter of a vector past its last
// pixel (the row's padding has room).
void PrepareRowVector(const BYTE* row, std::int64_t width, std::uint16_t* keys, std::uint32_t* plane)
{
    const hn::ScalableTag<std::uint32_t> d32;
    const hn::RebindToSigned<decltype(d32)> di32;
    const hn::Rebind<std::uint16_t, decltype(d32)> d16;
    const hn::Repartition<std::uint8_t, decltype(d32)> d8;
    const std::int64_t lanes = std::int64_t(hn::Lanes(d32));
    static_assert(HWY_MAX_BYTES / 4 <= ROW_PAD, "a load reaches a quarter vector past the row");
    // Lanes 3k .. 3k + 3 to block k, then in each block the three bytes of
    // each pixel and a zero.
    alignas(64) std::int32_t spread[16];
    for (std::int64_t k = 0; k < lanes; ++k)
        spread[k] = std::int32_t(3 * (k / 4) + k % 4);
    const auto blocks = hn::SetTableIndices(d32, spread);
    alignas(16) static constexpr std::uint8_t kWiden[16] = {0, 1, 2, 0x80, 3, 4,  5,  0x80,
                                                            6, 7, 8, 0x80, 9, 10, 11, 0x80};
    const auto widen = hn::LoadDup128(d8, kWiden);
    const auto byteMask = hn::Set(d32, 0xFFu);
    const auto one = hn::Set(d32, 1u);
    std::int64_t x = 0;
    for (; x + lanes <= width; x += lanes) {
        const auto bytes = hn::BitCast(d8, hn::TableLookupLanes(hn::BitCast(d32, hn::LoadU(d8, row + 3 * x)), blocks));
        const auto pixels = hn::BitCast(d32, hn::TableLookupBytesOr0(bytes, widen));
        hn::StoreU(pixels, d32, plane + x);
        const auto sum = hn::Add(hn::Add(hn::And(pixels, byteMask), hn::And(hn::ShiftRight<8>(pixels), byteMask)),
                                 hn::Add(hn::ShiftRight<16>(pixels), one));
        hn::StoreU(hn::DemoteTo(d16, hn::BitCast(di32, hn::ShiftLeft<kPlaceBits>(sum))), d16, keys + x);
    }
    for (; x < width; ++x) {
        const BYTE* pixel = row + 3 * x;
        plane[x] = std::uint32_t(pixel[0]) | std::uint32_t(pixel[1]) << 8 | std::uint32_t(pixel[2]) << 16;
        keys[x] = Key(pixel[0] + pixel[1] + pixel[2]);
    }
}

} // namespace median::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace median {

HWY_EXPORT(PrepareRowVector);

namespace {

template <int N>
DWORD MedianPixel(DWORD (&samples)[N * N], const CDibImage& work, BYTE* pixels, int x, int y)
{
    constexpr int half = (N - 1) / 2;
    std::fill(std::begin(samples), std::end(samples), DWORD(0));
    int count = 0;
    for (int column = x - half; column <= x + half; ++column) {
        for (int row = y - half; row <= y + half; ++row) {
            DWORD sample;
            if (ReadWindowSample(work, pixels, column, row, sample))
                samples[count++] = sample;
        }
    }
    // Equal sums keep their visiting order.
    std::stable_sort(samples, samples + count, [](DWORD a, DWORD b) { return ChannelSum(a) < ChannelSum(b); });
    return samples[count / 2];
}

// A ring of N key rows tagged by picture row and two rows of stand-in keys,
// the ring's rows as 32-bit pixels, then the stage rows of the vector form,
// and the ring's tags.
template <int N>
CRowScratchSize MedianScratchSize(LONG width)
{
    return {std::size_t((N + 2) * KeyStride(width) + 2 * N * PlaneStride(width) + StageRows(N) * StageStride(N)),
            std::size_t(N)};
}

template <int N>
void MedianRow(const CPixelRows& source, int y, BYTE* dest, CRowScratch& scratch)
{
    constexpr int half = (N - 1) / 2;
    const std::int64_t width = source.nWidth;
    const bool vector = vectorforms::Active(vectorforms::EKernel::Median);
    // The engine reserved MedianScratchSize of scratch for rows of this
    // width: the key rows (a ring of N, then one below and one above all),
    // then the 32-bit pixels (whose start is 64-byte aligned, as the
    // scratch's start is) and the stage rows.
    const std::int64_t stride = KeyStride(width);
    std::uint16_t* belowAll = scratch.pValues + stride * N + kKeyLead;
    std::uint16_t* aboveAll = belowAll + stride;
    std::uint32_t* planes = reinterpret_cast<std::uint32_t*>(scratch.pValues + (N + 2) * stride);
    const std::int64_t planeStride = PlaneStride(width);
    if (scratch.nTag < 0) {
        std::fill_n(scratch.pValues, N * stride, std::uint16_t(0));
        std::fill_n(belowAll - kKeyLead, stride, kBelowAll);
        std::fill_n(aboveAll - kKeyLead, stride, kAboveAll);
        std::fill_n(scratch.pTags, N, std::int64_t(-1) - source.nHeight - N);
        scratch.nTag = 0;
    }
    const std::uint16_t* keyRows[N];
    const std::uint32_t* planeRows[N];
    const BYTE* windowRows[N];
    int missing = 0;
    for (int r = 0; r < N; ++r) {
        const int row = y - half + r;
        const int slot = ((row % N) + N) % N;
        std::uint16_t* keys = scratch.pValues + stride * slot + kKeyLead;
        std::uint32_t* plane = planes + planeStride * slot + kPlaneLead;
        if (scratch.pTags[std::size_t(slot)] != row) {
            if (source.HasRow(row)) {
                if (vector)
                    HWY_DYNAMIC_DISPATCH(PrepareRowVector)(source.Row(row), width, keys, plane);
                else
                    KeyRowPlain(source.Row(row), width, keys);
                for (int d = 1; d <= half; ++d)
                    keys[-d] = keys[width - 1 + d] = EdgeStandIn<N>(d, row);
            }
            scratch.pTags[std::size_t(slot)] = row;
        }
        keyRows[r] = keys;
        planeRows[r] = plane;
        windowRows[r] = source.Row(row);
        missing += source.HasRow(row) ? 0 : 1;
    }

    // One pixel from the samples that exist: the key of rank n / 2.
    auto single = [&](std::int64_t x) {
        std::uint16_t keys[N * N];
        int n = 0;
        for (int c = 0; c < N; ++c) {
            const std::int64_t column = x - half + c;
            if (column < 0 || column >= width)
                continue;
            for (int r = 0; r < N; ++r)
                if (source.HasRow(y - half + r))
                    keys[n++] = std::uint16_t(keyRows[r][column] | Place(c, r));
        }
        std::nth_element(keys, keys + n / 2, keys + n);
        CopyWinner<N>(windowRows, x, keys[n / 2], dest);
    };

    if (!vector || width <= 2 * half) {
        for (std::int64_t x = 0; x < width; ++x)
            single(x);
        return;
    }
    // Rows missing at the edges stand in by keys, half of them (rounded
    // down) below all, and by the 32-bit pixels of the centre row.
    for (int r = 0, below = missing / 2; r < N; ++r) {
        if (source.HasRow(y - half + r))
            continue;
        keyRows[r] = below-- > 0 ? belowAll : aboveAll;
        planeRows[r] = planeRows[half];
    }
    std::uint16_t* stage = reinterpret_cast<std::uint16_t*>(planes + N * planeStride);
    if constexpr (N == 3)
        Median3Vector(keyRows, windowRows, planeRows, width, missing, stage, dest);
    else if constexpr (N == 5)
        Median5Vector(keyRows, windowRows, planeRows, width, missing, stage, dest);
    else
        Median7Vector(keyRows, windowRows, planeRows, width, missing, stage, dest);
    for (std::int64_t x = 0; x < half && missing > 0; ++x) {
        single(x);
        single(width - 1 - x);
    }
}

} // namespace
} // namespace median

int CompareChannelSum(const void* a, const void* b)
{
    const DWORD first = *static_cast<const DWORD*>(a);
    const DWORD second = *static_cast<const DWORD*>(b);
    if (first == second)
        return 0;
    return ChannelSum(first) <= ChannelSum(second) ? -1 : 1;
}

template <int N>
DWORD CMedianFilter<N>::FilterPixel(const CDibImage& work, BYTE* pixels, int x, int y)
{
    return median::MedianPixel<N>(m_nSamples, work, pixels, x, y);
}

template <int N>
void CMedianFilter<N>::FilterRow(const CPixelRows& source, int y, BYTE* dest, CRowScratch& scratch) const
{
    median::MedianRow<N>(source, y, dest, scratch);
}

template <int N>
CRowScratchSize CMedianFilter<N>::RowScratchSize(LONG width) const
{
    return median::MedianScratchSize<N>(width);
}

template class CMedianFilter<3>;
template class CMedianFilter<5>;
template class CMedianFilter<7>;
#endif
