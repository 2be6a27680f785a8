// The median filters: one template over the window size N, and the
// comparison of their samples.
#include "neighbourhood.h"

#include "pixels.h"
#include "simd.h"

#include <algorithm>
#include <cstring>
#include <utility>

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

// ---- The median's row path ----
//
// The stable sort by channel sum orders the samples by sum and, among equal
// sums, by visiting order (column by column, rows top to bottom within a
// column). Each sample therefore gets a unique 16-bit key: its sum above the
// bits of its place in the visiting order, N c + r. The result is the sample
// whose key has rank n / 2, and its place comes back in the key's low bits.
//
// Inside the picture (the whole window present) a selection network finds
// that key for 16 pixels at once: Batcher's odd-even merge sort on the next
// power of two wires, without the comparators of the unused wires and of
// everything that does not lead to the middle wire. Near the edges fewer
// samples exist, and the pixels are done one by one.

struct CComparator {
    std::uint8_t a, b; // the minimum goes to wire a, the maximum to b
    std::uint8_t keep; // 1: only the minimum is used later, 2: only the maximum, 3: both
};

template <int Inputs>
struct CNetwork {
    static constexpr int kWires = Inputs <= 16 ? 16 : Inputs <= 32 ? 32 : 64;
    CComparator comparators[1024] = {};
    int count = 0;
};

template <int Inputs>
constexpr CNetwork<Inputs> MedianNetwork()
{
    constexpr int wires = CNetwork<Inputs>::kWires;
    CComparator all[1024] = {};
    int total = 0;
    for (int p = 1; p < wires; p <<= 1)
        for (int k = p; k >= 1; k >>= 1)
            for (int j = k % p; j <= wires - 1 - k; j += 2 * k)
                for (int i = 0; i <= std::min(k - 1, wires - j - k - 1); ++i)
                    if ((i + j) / (2 * p) == (i + j + k) / (2 * p) && i + j + k < Inputs)
                        all[total++] = {std::uint8_t(i + j), std::uint8_t(i + j + k), 3};
    // Backwards from the middle wire: a comparator stays when one of its
    // outputs is used later; its inputs are then both used.
    bool used[64] = {};
    used[Inputs / 2] = true;
    CComparator kept[1024] = {};
    int count = 0;
    for (int i = total - 1; i >= 0; --i) {
        const CComparator c = all[i];
        if (!used[c.a] && !used[c.b])
            continue;
        kept[count++] = {c.a, c.b, std::uint8_t((used[c.a] ? 1 : 0) | (used[c.b] ? 2 : 0))};
        used[c.a] = used[c.b] = true;
    }
    CNetwork<Inputs> network;
    network.count = count;
    for (int i = 0; i < count; ++i)
        network.comparators[i] = kept[count - 1 - i];
    return network;
}

template <int Inputs>
inline constexpr CNetwork<Inputs> kMedianNetwork = MedianNetwork<Inputs>();

template <int Inputs, std::size_t Index>
IMAGORA_ALWAYS_INLINE void RunComparator(simd::U16x16 (&v)[Inputs])
{
    constexpr CComparator c = kMedianNetwork<Inputs>.comparators[Index];
    const simd::U16x16 low = simd::Min(v[c.a], v[c.b]);
    if constexpr ((c.keep & 2) != 0)
        v[c.b] = simd::Max(v[c.a], v[c.b]);
    v[c.a] = low;
}

template <int Inputs, std::size_t Begin, std::size_t... I>
IMAGORA_ALWAYS_INLINE void RunComparators(simd::U16x16 (&v)[Inputs], std::index_sequence<I...>)
{
    (RunComparator<Inputs, Begin + I>(v), ...);
}

// The comparators from Begin on, unrolled in chunks of 64 (compilers limit
// the length of one expansion).
template <int Inputs, std::size_t Begin = 0>
IMAGORA_ALWAYS_INLINE void RunNetwork(simd::U16x16 (&v)[Inputs])
{
    constexpr std::size_t count = std::size_t(kMedianNetwork<Inputs>.count);
    if constexpr (Begin < count) {
        constexpr std::size_t chunk = count - Begin < 64 ? count - Begin : 64;
        RunComparators<Inputs, Begin>(v, std::make_index_sequence<chunk>{});
        RunNetwork<Inputs, Begin + chunk>(v);
    }
}

// Keys of the 16 pixels x .. x + 15 of the row whose window rows have the
// key rows keyRows (sum << shift, one entry per column), through the
// network; stores the 16 winning keys.
template <int N>
IMAGORA_ALWAYS_INLINE void MedianKeys16(const std::uint16_t* const* keyRows, std::int64_t x, std::uint16_t* out)
{
    using namespace simd;
    constexpr int half = (N - 1) / 2;
    U16x16 v[N * N];
    for (int c = 0; c < N; ++c)
        for (int r = 0; r < N; ++r)
            v[N * c + r] = Load<U16x16>(keyRows[r] + x - half + c) | std::uint16_t(N * c + r);
    RunNetwork<N * N>(v);
    Store(out, v[N * N / 2]);
}

IMAGORA_VECTOR_CLONES void Median3Keys(const std::uint16_t* const* keyRows, std::int64_t first, std::int64_t last,
                                       std::uint16_t* out)
{
    for (std::int64_t x = first; x < last; x += 16)
        MedianKeys16<3>(keyRows, x, out + x);
}
IMAGORA_VECTOR_CLONES void Median5Keys(const std::uint16_t* const* keyRows, std::int64_t first, std::int64_t last,
                                       std::uint16_t* out)
{
    for (std::int64_t x = first; x < last; x += 16)
        MedianKeys16<5>(keyRows, x, out + x);
}
IMAGORA_VECTOR_CLONES void Median7Keys(const std::uint16_t* const* keyRows, std::int64_t first, std::int64_t last,
                                       std::uint16_t* out)
{
    for (std::int64_t x = first; x < last; x += 16)
        MedianKeys16<7>(keyRows, x, out + x);
}

constexpr int KeyShift(int n)
{
    return n == 3 ? 4 : n == 5 ? 5 : 6;
}

// Sum << shift of every pixel of a row, for the keys: first the sums of
// every three neighbouring bytes (whole vectors; the row's padding is read
// past its end), then those that start a pixel.
IMAGORA_VECTOR_CLONES void KeyRow(const BYTE* row, std::int64_t width, int shift, std::uint16_t* keys,
                                  std::uint16_t* sums)
{
    using namespace simd;
    const std::int64_t bytes = 3 * width;
    for (std::int64_t j = 0; j < bytes; j += 16)
        Store(sums + j, LoadWidened(row + j) + LoadWidened(row + j + 1) + LoadWidened(row + j + 2));
    for (std::int64_t x = 0; x < width; ++x)
        keys[x] = std::uint16_t(sums[3 * x] << shift);
}

// Copies the winning sample of each pixel first .. last - 1 to dest.
template <int N, int Shift>
void CopyWinners(const BYTE* const (&rows)[N], const std::uint16_t* __restrict winners, std::int64_t first,
                 std::int64_t last, BYTE* __restrict dest)
{
    constexpr int half = (N - 1) / 2;
    // Byte offset of each place from the pixel's own column, and its row.
    std::int64_t offset[64];
    const BYTE* row[64];
    for (int c = 0; c < N; ++c)
        for (int r = 0; r < N; ++r) {
            offset[N * c + r] = 3 * (c - half);
            row[N * c + r] = rows[r];
        }
    for (std::int64_t x = first; x < last; ++x) {
        const unsigned place = winners[x] & ((1u << Shift) - 1);
        const BYTE* sample = row[place] + 3 * x + offset[place];
        const BYTE blue = sample[0], green = sample[1], red = sample[2];
        dest[3 * x] = blue;
        dest[3 * x + 1] = green;
        dest[3 * x + 2] = red;
    }
}

// N key rows (a ring tagged by picture row) and one row of winning keys,
// each with room for a 16-pixel vector on either side, and the ring's tags.
template <int N>
CRowScratchSize MedianScratchSize(LONG width)
{
    const std::int64_t stride = std::int64_t(width) + 64;
    return {std::size_t(stride * (N + 1) + 3 * std::int64_t(width) + 32), std::size_t(N)};
}

template <int N>
void MedianRow(const CPixelRows& source, int y, BYTE* dest, CRowScratch& scratch)
{
    constexpr int half = (N - 1) / 2;
    constexpr int shift = KeyShift(N);
    const std::int64_t width = source.nWidth;
    // The engine reserved MedianScratchSize of scratch for rows of this width.
    const std::int64_t stride = width + 64;
    if (scratch.nTag < 0) {
        std::fill_n(scratch.pValues, MedianScratchSize<N>(width).nValues, std::uint16_t(0));
        std::fill_n(scratch.pTags, N, std::int64_t(-1) - source.nHeight - N);
        scratch.nTag = 0;
    }
    const std::uint16_t* keyRows[N];
    for (int r = 0; r < N; ++r) {
        const int row = y - half + r;
        const int slot = ((row % N) + N) % N;
        std::uint16_t* keys = scratch.pValues + stride * slot + 32;
        if (scratch.pTags[std::size_t(slot)] != row) {
            if (source.HasRow(row))
                KeyRow(source.Row(row), width, shift, keys, scratch.pValues + stride * (N + 1));
            scratch.pTags[std::size_t(slot)] = row;
        }
        keyRows[r] = keys;
    }
    std::uint16_t* winners = scratch.pValues + stride * N + 32;

    // The window rows, and for each place in the visiting order the row it
    // lies in and its byte offset from the window's first column.
    const BYTE* windowRows[N];
    for (int r = 0; r < N; ++r)
        windowRows[r] = source.Row(y - half + r);
    auto copyWinner = [&windowRows, dest](std::int64_t x, unsigned key) {
        const unsigned place = key & ((1u << shift) - 1);
        const unsigned c = place / N, r = place % N;
        const BYTE* sample = windowRows[r] + 3 * (x - half + std::int64_t(c));
        const BYTE blue = sample[0], green = sample[1], red = sample[2];
        BYTE* to = dest + 3 * x;
        to[0] = blue;
        to[1] = green;
        to[2] = red;
    };
    // One pixel from the samples that exist.
    auto single = [&](std::int64_t x) {
        std::uint16_t keys[N * N];
        int n = 0;
        for (int c = 0; c < N; ++c) {
            const std::int64_t column = x - half + c;
            if (column < 0 || column >= width)
                continue;
            for (int r = 0; r < N; ++r)
                if (source.HasRow(y - half + r))
                    keys[n++] = std::uint16_t(keyRows[r][column] | (N * c + r));
        }
        std::nth_element(keys, keys + n / 2, keys + n);
        copyWinner(x, keys[n / 2]);
    };

    const bool fullRows = y - half >= 0 && y + half < source.nHeight;
    std::int64_t first = half, last = width - half; // pixels whose window lies inside
    if (!fullRows || last - first < 16) {
        for (std::int64_t x = 0; x < width; ++x)
            single(x);
        return;
    }
    // Whole vectors of 16; the last one is moved back to end at the last
    // inner pixel, recomputing a few pixels with the same results.
    const std::int64_t vectors = (last - first + 15) / 16;
    const std::int64_t end = first + vectors * 16;
    if constexpr (N == 3)
        Median3Keys(keyRows, first, end - 16, winners);
    else if constexpr (N == 5)
        Median5Keys(keyRows, first, end - 16, winners);
    else
        Median7Keys(keyRows, first, end - 16, winners);
    // The last vector is written straight into winners: a pointer to a
    // local buffer moved back by last - 16 would point outside it.
    if constexpr (N == 3)
        Median3Keys(keyRows, last - 16, last, winners);
    else if constexpr (N == 5)
        Median5Keys(keyRows, last - 16, last, winners);
    else
        Median7Keys(keyRows, last - 16, last, winners);
    for (std::int64_t x = 0; x < first; ++x)
        single(x);
    CopyWinners<N, shift>(windowRows, winners, first, last, dest);
    for (std::int64_t x = last; x < width; ++x)
        single(x);
}

} // namespace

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
    return MedianPixel<N>(m_nSamples, work, pixels, x, y);
}

template <int N>
void CMedianFilter<N>::FilterRow(const CPixelRows& source, int y, BYTE* dest, CRowScratch& scratch) const
{
    MedianRow<N>(source, y, dest, scratch);
}

template <int N>
CRowScratchSize CMedianFilter<N>::RowScratchSize(LONG width) const
{
    return MedianScratchSize<N>(width);
}

template class CMedianFilter<3>;
template class CMedianFilter<5>;
template class CMedianFilter<7>;

int CDibImage::MedianFilter3x3()
{
    CMedianFilter3x3 filter;
    return ApplyNeighbourhoodFilter(filter);
}

int CDibImage::MedianFilter5x5()
{
    CMedianFilter5x5 filter;
    return ApplyNeighbourhoodFilter(filter);
}

int CDibImage::MedianFilter7x7()
{
    CMedianFilter7x7 filter;
    return ApplyNeighbourhoodFilter(filter);
}
