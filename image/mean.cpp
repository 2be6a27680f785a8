// The mean filters: one template over the window size N.
#include "neighbourhood.h"

#include "pixels.h"
#include "simd.h"

#include <cstring>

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

// floor(x / d) as (x * multiplier) >> shift for every x up to limit.
struct CDivision {
    std::uint32_t nMultiplier;
    int nShift;
};

constexpr CDivision FindDivision(std::uint32_t divisor, std::uint32_t limit)
{
    for (int shift = 16; shift < 32; ++shift) {
        const std::uint64_t multiplier = ((std::uint64_t(1) << shift) + divisor - 1) / divisor;
        if (multiplier * limit >= (std::uint64_t(1) << 32))
            break;
        bool exact = true;
        for (std::uint32_t x = 0; x <= limit && exact; ++x)
            exact = std::uint32_t((x * multiplier) >> shift) == x / divisor;
        if (exact)
            return {std::uint32_t(multiplier), shift};
    }
    return {0, 0};
}

// The mean of each channel over N x N: the column sums over the N window
// rows (rows outside the source are zero rows and add nothing), then the
// sums of N neighbouring column sums, a pixel (three bytes) apart, divided
// by N x N. All sums fit 16 bits.
template <int N>
IMAGORA_ALWAYS_INLINE void MeanBytes(const BYTE* const* rows, std::uint16_t* columns, std::int64_t bytes, BYTE* dest)
{
    using namespace simd;
    constexpr int half = (N - 1) / 2;
    constexpr CDivision division = FindDivision(N * N, N * N * 255);
    static_assert(division.nMultiplier != 0);
    // Column sums, with half pixels of zero sums on either side.
    const std::int64_t pad = 3 * half;
    for (std::int64_t j = -pad; j < 0; ++j)
        columns[j] = 0;
    for (std::int64_t j = bytes; j < bytes + pad + 16; ++j)
        columns[j] = 0;
    std::int64_t j = 0;
    for (; j + 16 <= bytes; j += 16) {
        I16x16 sum = LoadWidened(rows[0] + j);
        for (int r = 1; r < N; ++r)
            sum += LoadWidened(rows[r] + j);
        Store(columns + j, sum);
    }
    for (; j < bytes; ++j) {
        unsigned sum = 0;
        for (int r = 0; r < N; ++r)
            sum += rows[r][j];
        columns[j] = std::uint16_t(sum);
    }
    using U32x16 = std::uint32_t __attribute__((vector_size(64)));
    auto meanAt = [&](std::int64_t at) {
        U16x16 sum = Load<U16x16>(columns + at - pad);
        for (int c = 1; c < N; ++c)
            sum += Load<U16x16>(columns + at - pad + 3 * c);
        const U32x16 wide = (__builtin_convertvector(sum, U32x16) * division.nMultiplier) >> division.nShift;
        // Narrowed in two steps, which compilers turn into packing instructions.
        return __builtin_convertvector(__builtin_convertvector(wide, U16x16), U8x16);
    };
    j = 0;
    for (; j + 16 <= bytes; j += 16)
        Store(dest + j, meanAt(j));
    if (j < bytes) {
        const U8x16 last = meanAt(j);
        std::memcpy(dest + j, &last, std::size_t(bytes - j));
    }
}

IMAGORA_VECTOR_CLONES void Mean3Bytes(const BYTE* const* rows, std::uint16_t* columns, std::int64_t bytes, BYTE* dest)
{
    MeanBytes<3>(rows, columns, bytes, dest);
}
IMAGORA_VECTOR_CLONES void Mean5Bytes(const BYTE* const* rows, std::uint16_t* columns, std::int64_t bytes, BYTE* dest)
{
    MeanBytes<5>(rows, columns, bytes, dest);
}
IMAGORA_VECTOR_CLONES void Mean7Bytes(const BYTE* const* rows, std::uint16_t* columns, std::int64_t bytes, BYTE* dest)
{
    MeanBytes<7>(rows, columns, bytes, dest);
}

// The column sums of one row, with room for the window's reach on either
// side and a vector's overrun.
CRowScratchSize MeanScratchSize(int half, LONG width)
{
    return {std::size_t(std::int64_t(width) * 3 + 2 * 3 * half + 32), 0};
}

template <int N>
void MeanRow(const CPixelRows& source, int y, BYTE* dest, CRowScratch& scratch)
{
    constexpr int half = (N - 1) / 2;
    const BYTE* rows[N];
    for (int r = 0; r < N; ++r)
        rows[r] = source.Row(y - half + r);
    const std::int64_t bytes = std::int64_t(source.nWidth) * 3;
    // The engine reserved MeanScratchSize of scratch for rows of this width.
    std::uint16_t* columns = scratch.pValues + 3 * half;
    if constexpr (N == 3)
        Mean3Bytes(rows, columns, bytes, dest);
    else if constexpr (N == 5)
        Mean5Bytes(rows, columns, bytes, dest);
    else
        Mean7Bytes(rows, columns, bytes, dest);
}

} // namespace

template <int N>
DWORD CMeanFilter<N>::FilterPixel(const CDibImage& work, BYTE* pixels, int x, int y)
{
    return MeanPixel<N>(work, pixels, x, y);
}

template <int N>
void CMeanFilter<N>::FilterRow(const CPixelRows& source, int y, BYTE* dest, CRowScratch& scratch) const
{
    MeanRow<N>(source, y, dest, scratch);
}

template <int N>
CRowScratchSize CMeanFilter<N>::RowScratchSize(LONG width) const
{
    return MeanScratchSize((N - 1) / 2, width);
}

template class CMeanFilter<3>;
template class CMeanFilter<5>;
template class CMeanFilter<7>;

int CDibImage::MeanFilter3x3()
{
    CMeanFilter3x3 filter;
    return ApplyNeighbourhoodFilter(filter);
}

int CDibImage::MeanFilter5x5()
{
    CMeanFilter5x5 filter;
    return ApplyNeighbourhoodFilter(filter);
}

int CDibImage::MeanFilter7x7()
{
    CMeanFilter7x7 filter;
    return ApplyNeighbourhoodFilter(filter);
}
