// The mean filters: one template over the window size N. The row form has a
// plain form and a vector form written with Highway, which compiles this file
// once per instruction set (vectorforms.h); the plain form sits in the first
// section, compiled once.
#ifndef IMAGORA_MEAN_PLAIN
#define IMAGORA_MEAN_PLAIN

#include "neighbourhood.h"

#include "pixels.h"
#include "vectorforms.h"

#include <algorithm>
#include <cstring>

namespace mean {

// The values of one row's slot in the scratch of the vector form (a whole
// number of the widest vectors).
inline std::int64_t SlotValues(LONG width)
{
    return (std::int64_t(width) * 3 + 63) / 64 * 64;
}

// The plain form's column sums of one row, with room for the window's reach
// on either side, or the vector form's N + 1 slots.
inline CRowScratchSize ScratchSize(int size, LONG width)
{
    const std::int64_t plain = std::int64_t(width) * 3 + 2 * 3 * (size / 2);
    const std::int64_t vector = (size + 1) * SlotValues(width);
    return {std::size_t(std::max(plain, vector)), 0};
}

// The mean of each channel over N x N: the column sums over the N window
// rows (rows outside the source are zero rows and add nothing) into
// columns, then the sums of N neighbouring column sums, a pixel (three
// bytes) apart, divided by N x N. columns has room for the window's reach
// on either side.
template <int N>
void MeanPlain(const BYTE* const* rows, std::uint16_t* columns, std::int64_t bytes, BYTE* dest)
{
    constexpr int half = (N - 1) / 2;
    for (std::int64_t j = -3 * half; j < 0; ++j)
        columns[j] = 0;
    for (std::int64_t j = bytes; j < bytes + 3 * half; ++j)
        columns[j] = 0;
    for (std::int64_t j = 0; j < bytes; ++j) {
        unsigned sum = 0;
        for (int r = 0; r < N; ++r)
            sum += rows[r][j];
        columns[j] = std::uint16_t(sum);
    }
    for (std::int64_t j = 0; j < bytes; ++j) {
        unsigned sum = 0;
        for (int c = -half; c <= half; ++c)
            sum += columns[j + 3 * c];
        dest[j] = BYTE(sum / (N * N));
    }
}

} // namespace mean

#endif // IMAGORA_MEAN_PLAIN

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/mean.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/cache_control.h>
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace mean::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using Words = hn::ScalableTag<std::uint16_t>;
using Bytes = hn::Repartition<std::uint8_t, Words>;
using VWords = hn::Vec<Words>;

using VBytes = hn::Vec<Bytes>;

// The row sums of the window's N columns, a pixel (three bytes) apart, for
// the vector of bytes at row + at: the even bytes' sums in even, the odd
// bytes' in odd. A vector of bytes read as 16-bit lanes holds an even byte
// in the low and an odd byte in the high half of each lane; the lanes'
// (wrapping) sum less 256 x the sum of the high bytes is the even bytes'
// sum, which lies far within 16 bits.
template <int N>
HWY_INLINE void RowSums(const BYTE* row, std::int64_t at, VWords& even, VWords& odd)
{
    constexpr int half = (N - 1) / 2;
    const Bytes d;
    const Words dw;
    VWords lanes = hn::Zero(dw);
    odd = hn::Zero(dw);
    for (int c = -half; c <= half; ++c) {
        const VWords x = hn::BitCast(dw, hn::LoadU(d, row + at + 3 * c));
        lanes = hn::Add(lanes, x);
        odd = hn::Add(odd, hn::ShiftRight<8>(x));
    }
    even = hn::Sub(lanes, hn::ShiftLeft<8>(odd));
}

// Divides the window sums by N x N and stores the bytes at dest + at, at
// most count of them.
template <int N>
HWY_INLINE void StoreMeans(VWords even, VWords odd, std::int64_t count, BYTE* dest)
{
    constexpr CDivision16 division = ExactDivision16(N * N);
    const Bytes d;
    const Words dw;
    const VWords multiplier = hn::Set(dw, division.nMultiplier);
    even = hn::ShiftRight<division.nShift>(hn::MulHigh(even, multiplier));
    odd = hn::ShiftRight<division.nShift>(hn::MulHigh(odd, multiplier));
    const VBytes means = hn::BitCast(d, hn::Or(even, hn::ShiftLeft<8>(odd)));
    if (count >= std::int64_t(hn::Lanes(d))) {
        hn::StoreU(means, d, dest);
        return;
    }
    alignas(64) BYTE last[HWY_MAX_BYTES];
    hn::Store(means, d, last);
    std::memcpy(dest, last, std::size_t(count));
}

// Where the vector form fetches the picture row of its next call itself
// (CPixelRows::pAhead), a line at a time as its sums go along the row:
// asked for at once before the call, the fetches wait for one another
// (mean 7x7 at one thread on AVX2: 0.85 of the time, 3x3 0.66). On
// AVX-512 the engine's fetch at once is faster (1.08 times as long
// fetched along).
constexpr bool kFetchAlong = HWY_TARGET > HWY_AVX3;

bool FetchesAlong()
{
    return kFetchAlong;
}

// The vector form sums each window row across (RowSums), keeps those sums of
// the last N rows in sums (slot r % N for row r), and their total in
// windows; going up the picture, a row's window takes the sums of its new
// top row in place of those of the row below its window. continued says
// that sums and windows hold the rows of this row's window but the top one,
// which the row before left behind. Each vector of bytes has its even sums
// and then its odd ones at the same offset of a slot as its bytes in the
// row; a slot holds slotValues values.
template <int N>
void MeanRowVector(const CPixelRows& source, int y, std::uint16_t* sums, std::int64_t slotValues, bool continued,
                   BYTE* dest)
{
    constexpr int half = (N - 1) / 2;
    const Words dw;
    const std::int64_t step = std::int64_t(hn::Lanes(Bytes()));
    const std::int64_t bytes = std::int64_t(source.nWidth) * 3;
    std::uint16_t* windows = sums + N * slotValues;
    auto slot = [&](int row) { return sums + ((row % N + N) % N) * slotValues; };
    if (!continued) {
        // A run's first call fetches its next call's row at once.
        for (std::int64_t j = 0; source.pAhead && j < bytes; j += 64)
            hwy::Prefetch(source.pAhead + j);
        for (std::int64_t j = 0; j < bytes; j += step) {
            VWords even = hn::Zero(dw), odd = hn::Zero(dw);
            for (int r = y - half; r <= y + half; ++r) {
                VWords rowEven, rowOdd;
                RowSums<N>(source.Row(r), j, rowEven, rowOdd);
                hn::StoreU(rowEven, dw, slot(r) + j);
                hn::StoreU(rowOdd, dw, slot(r) + j + step / 2);
                even = hn::Add(even, rowEven);
                odd = hn::Add(odd, rowOdd);
            }
            hn::StoreU(even, dw, windows + j);
            hn::StoreU(odd, dw, windows + j + step / 2);
            StoreMeans<N>(even, odd, bytes - j, dest + j);
        }
        return;
    }
    // The top row's slot holds the sums of the row below the window.
    const BYTE* top = source.Row(y - half);
    std::uint16_t* topSlot = slot(y - half);
    const BYTE* ahead = source.pAhead;
    const auto fetch = [ahead](std::int64_t j) {
        if constexpr (kFetchAlong)
            if (ahead && j % 64 == 0)
                hwy::Prefetch(ahead + j);
    };
    const auto update = [&](const BYTE* from, std::int64_t at, std::int64_t j) HWY_ATTR {
        VWords rowEven, rowOdd;
        RowSums<N>(from, at, rowEven, rowOdd);
        const VWords even = hn::Add(hn::Sub(hn::LoadU(dw, windows + j), hn::LoadU(dw, topSlot + j)), rowEven);
        const VWords odd =
            hn::Add(hn::Sub(hn::LoadU(dw, windows + j + step / 2), hn::LoadU(dw, topSlot + j + step / 2)), rowOdd);
        hn::StoreU(rowEven, dw, topSlot + j);
        hn::StoreU(rowOdd, dw, topSlot + j + step / 2);
        hn::StoreU(even, dw, windows + j);
        hn::StoreU(odd, dw, windows + j + step / 2);
        StoreMeans<N>(even, odd, bytes - j, dest + j);
    };
    if (!source.IsBare(y - half)) {
        for (std::int64_t j = 0; j < bytes; j += step) {
            fetch(j);
            update(top, j, j);
        }
        return;
    }
    // A bare row has no frame of zeros: the vectors whose loads reach past
    // either end read a framed copy of the bytes they reach.
    constexpr std::int64_t reach = 3 * half;
    alignas(64) BYTE framed[HWY_MAX_BYTES + 2 * reach];
    const auto edge = [&](std::int64_t j) HWY_ATTR {
        const std::int64_t from = std::max<std::int64_t>(0, j - reach);
        const std::int64_t to = std::min(bytes, j + step + reach);
        std::memset(framed, 0, sizeof(framed));
        std::memcpy(framed + (from - j + reach), top + from, std::size_t(to - from));
        fetch(j);
        update(framed, reach, j);
    };
    std::int64_t j = 0;
    for (; j < bytes && j < reach; j += step)
        edge(j);
    for (; j + step + reach <= bytes; j += step) {
        fetch(j);
        update(top, j, j);
    }
    for (; j < bytes; j += step)
        edge(j);
}

void MeanVector(int size, const CPixelRows& source, int y, std::uint16_t* sums, std::int64_t slotValues, bool continued,
                BYTE* dest)
{
    if (size == 3)
        return MeanRowVector<3>(source, y, sums, slotValues, continued, dest);
    if (size == 5)
        return MeanRowVector<5>(source, y, sums, slotValues, continued, dest);
    return MeanRowVector<7>(source, y, sums, slotValues, continued, dest);
}

} // namespace mean::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace mean {

HWY_EXPORT(MeanVector);
HWY_EXPORT(FetchesAlong);

// Whether the vector form on the chosen instruction set fetches the row of
// its next call itself.
bool FetchesAhead()
{
    return HWY_DYNAMIC_DISPATCH(FetchesAlong)();
}

namespace {

template <int N>
DWORD MeanPixel(const CDibImage& work, BYTE* pixels, int x, int y)
{
    constexpr int half = (N - 1) / 2;
    int red = 0, green = 0, blue = 0;
    for (int row = y + half; row >= y - half; --row) {
        for (int column = x - half; column <= x + half; ++column) {
            DWORD sample;
            if (!ReadWindowSample(work, pixels, column, row, sample))
                continue;
            red += RedOf(sample);
            green += GreenOf(sample);
            blue += BlueOf(sample);
        }
    }
    return PackColour(red / (N * N), green / (N * N), blue / (N * N));
}

// The vector form keeps its sums in the scratch for the next row of the
// walk: scratch.nTag is the row they were left for, or -1.
template <int N>
void MeanRow(const CPixelRows& source, int y, BYTE* dest, CRowScratch& scratch)
{
    constexpr int half = (N - 1) / 2;
    const std::int64_t bytes = std::int64_t(source.nWidth) * 3;
    // The engine reserved ScratchSize of scratch for rows of this width.
    // Bare rows are given only to the vector form, which reads new rows
    // alone.
    if (source.HasBareRows() || vectorforms::Active(vectorforms::EKernel::Mean)) {
        HWY_DYNAMIC_DISPATCH(MeanVector)
        (N, source, y, scratch.pValues, SlotValues(source.nWidth), scratch.nTag == y, dest);
        scratch.nTag = y - 1;
        return;
    }
    const BYTE* rows[N];
    for (int r = 0; r < N; ++r)
        rows[r] = source.Row(y - half + r);
    scratch.nTag = -1;
    MeanPlain<N>(rows, scratch.pValues + 3 * half, bytes, dest);
}

} // namespace

} // namespace mean

template <int N>
DWORD CMeanFilter<N>::FilterPixel(const CDibImage& work, BYTE* pixels, int x, int y)
{
    return mean::MeanPixel<N>(work, pixels, x, y);
}

template <int N>
void CMeanFilter<N>::FilterRow(const CPixelRows& source, int y, BYTE* dest, CRowScratch& scratch) const
{
    mean::MeanRow<N>(source, y, dest, scratch);
}

template <int N>
CRowScratchSize CMeanFilter<N>::RowScratchSize(LONG width) const
{
    return mean::ScratchSize(N, width);
}

template <int N>
bool CMeanFilter<N>::ReadsNewRowsOnly() const
{
    return vectorforms::Active(vectorforms::EKernel::Mean);
}

template <int N>
bool CMeanFilter<N>::FetchesAhead() const
{
    return mean::FetchesAhead();
}

template class CMeanFilter<3>;
template class CMeanFilter<5>;
template class CMeanFilter<7>;

#endif // HWY_ONCE
