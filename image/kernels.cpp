#include "neighbourhood.h"

#include "pixels.h"
#include "simd.h"

#include <algorithm>
#include <cstring>

#include <cstdlib>
#include <limits>

namespace {

// The built-in masks as they act on the image: rows y - 1, y, y + 1 from top
// to bottom, each with the weights of columns x - 1, x, x + 1.
constexpr CBuiltInMask kBuiltInMasks[] = {
    {EMaskFamily::Sharpen, 0, "Balanced 0", {{-1, -1, -1}, {-1, 9, -1}, {-1, -1, -1}}},
    {EMaskFamily::Sharpen, 1, "Balanced 1", {{0, -1, 0}, {-1, 5, -1}, {0, -1, 0}}},
    {EMaskFamily::Sharpen, 2, "Unbalanced", {{0, -1, 0}, {-1, 6, -1}, {0, -1, 0}}},
    {EMaskFamily::Sobel, 0, "Horizontal", {{-1, -2, -1}, {0, 0, 0}, {1, 2, 1}}},
    {EMaskFamily::Sobel, 1, "Vertical", {{-1, 0, 1}, {-2, 0, 2}, {-1, 0, 1}}},
    {EMaskFamily::Roberts, 0, "135\u00BA", {{1, 0, 0}, {0, -1, 0}, {0, 0, 0}}},
    {EMaskFamily::Roberts, 1, "45\u00BA", {{0, -1, 0}, {1, 0, 0}, {0, 0, 0}}},
    {EMaskFamily::Prewitt, 0, "North", {{1, 1, -1}, {1, -2, -1}, {1, 1, -1}}},
    {EMaskFamily::Prewitt, 1, "Northeast", {{1, -1, -1}, {1, -2, -1}, {1, 1, 1}}},
    {EMaskFamily::Prewitt, 2, "East", {{-1, -1, -1}, {1, -2, 1}, {1, 1, 1}}},
    {EMaskFamily::Prewitt, 3, "Southeast", {{-1, -1, 1}, {-1, -2, 1}, {1, 1, 1}}},
    {EMaskFamily::Prewitt, 4, "South", {{-1, 1, 1}, {-1, -2, 1}, {-1, 1, 1}}},
    {EMaskFamily::Prewitt, 5, "Southwest", {{1, 1, 1}, {-1, -2, 1}, {-1, -1, 1}}},
    {EMaskFamily::Prewitt, 6, "West", {{1, 1, 1}, {1, -2, 1}, {-1, -1, -1}}},
    {EMaskFamily::Prewitt, 7, "Northwest", {{1, 1, 1}, {1, -2, -1}, {1, -1, -1}}},
};

// One non-zero coefficient of a kernel row pass: the source row it reads
// (moved to the column offset of its tap) and its weight. The channels of a
// row are its bytes, and a neighbour one column over is three bytes away,
// so the three channels are summed alike as one run of bytes.
struct CTap {
    const BYTE* pBytes;
    int nCoef;
};

// The sums fit 16 bits: taps of weight +1 come first, then taps of weight
// -1, then the rest. Each 16 output bytes are summed in one vector;
// v = sum / divisor + bias, clipped. The quotient truncates toward zero: in
// single precision it is exact for these sums, whose quotients lie at least
// 1 / |divisor| from the next integer unless they are integers.
IMAGORA_VECTOR_CLONES void ConvolveBytes16(const CTap* taps, int plusOnes, int minusOnes, int count, int divisor,
                                           int bias, bool narrowBias, std::int64_t bytes, BYTE* dest)
{
    using namespace simd;
    const I16x16 zero = {};
    auto sumAt = [&](std::int64_t j) {
        I16x16 sum = zero;
        int t = 0;
        for (; t < plusOnes; ++t)
            sum += LoadWidened(taps[t].pBytes + j);
        for (; t < plusOnes + minusOnes; ++t)
            sum -= LoadWidened(taps[t].pBytes + j);
        for (; t < count; ++t)
            sum += LoadWidened(taps[t].pBytes + j) * std::int16_t(taps[t].nCoef);
        return sum;
    };
    using I16x8 = std::int16_t __attribute__((vector_size(16)));
    using F32x8 = float __attribute__((vector_size(32)));
    const bool divide = divisor != 1;
    auto finishHalf = [&](I16x8 part) {
        I32x8 value = __builtin_convertvector(part, I32x8);
        if (divide)
            value = __builtin_convertvector(__builtin_convertvector(value, F32x8) / float(divisor), I32x8);
        value += bias;
        const I32x8 zero32 = {};
        return __builtin_convertvector(Max(Min(value, zero32 + 255), zero32), I16x8);
    };
    auto finish = [&](I16x16 sum) {
        const I16x8 low = finishHalf(__builtin_shufflevector(sum, sum, 0, 1, 2, 3, 4, 5, 6, 7));
        const I16x8 high = finishHalf(__builtin_shufflevector(sum, sum, 8, 9, 10, 11, 12, 13, 14, 15));
        const I16x16 both = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        return __builtin_convertvector(both, U8x16);
    };
    auto finish16 = [&](I16x16 sum) { return ClipToBytes(sum + std::int16_t(bias)); };
    std::int64_t j = 0;
    if (narrowBias) {
        // 32 bytes at a time: each 16-byte lane of a load is widened to two
        // vectors of 16-bit lanes by interleaving with zeros within the lane,
        // which packing back within the lane undoes, so the bytes keep their
        // order without crossing lanes.
        const U8x32 zeroBytes = {};
        const I16x16 top = zero + 255;
        auto low = [&](const BYTE* from) {
            const U8x32 v = Load<U8x32>(from);
            return reinterpret_cast<I16x16>(__builtin_shufflevector(v, zeroBytes, 0, 32, 1, 33, 2, 34, 3, 35, 4, 36, 5,
                                                                    37, 6, 38, 7, 39, 16, 48, 17, 49, 18, 50, 19, 51,
                                                                    20, 52, 21, 53, 22, 54, 23, 55));
        };
        auto high = [&](const BYTE* from) {
            const U8x32 v = Load<U8x32>(from);
            return reinterpret_cast<I16x16>(__builtin_shufflevector(v, zeroBytes, 8, 40, 9, 41, 10, 42, 11, 43, 12, 44,
                                                                    13, 45, 14, 46, 15, 47, 24, 56, 25, 57, 26, 58, 27,
                                                                    59, 28, 60, 29, 61, 30, 62, 31, 63));
        };
        for (; j + 32 <= bytes; j += 32) {
            I16x16 sumLow = zero, sumHigh = zero;
            int t = 0;
            for (; t < plusOnes; ++t) {
                sumLow += low(taps[t].pBytes + j);
                sumHigh += high(taps[t].pBytes + j);
            }
            for (; t < plusOnes + minusOnes; ++t) {
                sumLow -= low(taps[t].pBytes + j);
                sumHigh -= high(taps[t].pBytes + j);
            }
            for (; t < count; ++t) {
                const std::int16_t coef = std::int16_t(taps[t].nCoef);
                sumLow += low(taps[t].pBytes + j) * coef;
                sumHigh += high(taps[t].pBytes + j) * coef;
            }
            sumLow = Max(Min(sumLow + std::int16_t(bias), top), zero);
            sumHigh = Max(Min(sumHigh + std::int16_t(bias), top), zero);
            const U8x32 lowBytes = reinterpret_cast<U8x32>(sumLow);
            const U8x32 highBytes = reinterpret_cast<U8x32>(sumHigh);
            Store(dest + j,
                  __builtin_shufflevector(lowBytes, highBytes, 0, 2, 4, 6, 8, 10, 12, 14, 32, 34, 36, 38, 40, 42, 44,
                                          46, 16, 18, 20, 22, 24, 26, 28, 30, 48, 50, 52, 54, 56, 58, 60, 62));
        }
        for (; j + 16 <= bytes; j += 16)
            Store(dest + j, finish16(sumAt(j)));
        if (j < bytes) {
            const U8x16 last = finish16(sumAt(j));
            std::memcpy(dest + j, &last, std::size_t(bytes - j));
        }
    } else {
        for (; j + 16 <= bytes; j += 16)
            Store(dest + j, finish(sumAt(j)));
        if (j < bytes) {
            const U8x16 last = finish(sumAt(j));
            std::memcpy(dest + j, &last, std::size_t(bytes - j));
        }
    }
}

// Wide sums, one byte at a time, in Sum (32 or 64 bits).
template <typename Sum>
void ConvolveBytesWide(const CTap* taps, int count, int divisor, int bias, std::int64_t bytes, BYTE* dest)
{
    for (std::int64_t j = 0; j < bytes; ++j) {
        Sum sum = 0;
        for (int t = 0; t < count; ++t)
            sum += Sum(taps[t].nCoef) * taps[t].pBytes[j];
        dest[j] = FinishChannel(sum, divisor, bias);
    }
}

} // namespace

std::span<const CBuiltInMask> BuiltInMasks()
{
    return kBuiltInMasks;
}

const CBuiltInMask* FindBuiltInMask(EMaskFamily family, int kind)
{
    for (const CBuiltInMask& mask : kBuiltInMasks)
        if (mask.family == family && mask.kind == kind)
            return &mask;
    return nullptr;
}

DWORD ConvolvePixel(const int* coef, int size, int divisor, int bias, const CDibImage& work, BYTE* pixels, int x, int y)
{
    const int half = size / 2;
    std::int64_t red = 0, green = 0, blue = 0;
    for (int c = 0; c < size; ++c) {
        for (int r = 0; r < size; ++r) {
            DWORD sample;
            if (!ReadWindowSample(work, pixels, x - half + c, y - half + r, sample))
                continue;
            const std::int64_t weight = coef[size * c + r];
            red += weight * RedOf(sample);
            green += weight * GreenOf(sample);
            blue += weight * BlueOf(sample);
        }
    }
    return PackColour(FinishChannel(red, divisor, bias), FinishChannel(green, divisor, bias),
                      FinishChannel(blue, divisor, bias));
}

void ConvolveRow(const int* coef, int size, int divisor, int bias, const CPixelRows& source, int y, BYTE* dest)
{
    const int half = size / 2;
    CTap taps[49];
    int plusOnes = 0, minusOnes = 0, count = 0;
    std::int64_t weightSum = 0;
    // Zero weights and rows outside the source add nothing: leave them out.
    // Columns outside the source read as zeros from the row padding.
    auto add = [&](int weight) {
        for (int c = 0; c < size; ++c)
            for (int r = 0; r < size; ++r) {
                const int w = coef[size * c + r];
                const bool match = weight == 0 ? (w != 0 && w != 1 && w != -1) : w == weight;
                if (!match || !source.HasRow(y - half + r))
                    continue;
                taps[count++] = CTap{source.Row(y - half + r) + 3 * (c - half), w};
                weightSum += std::abs(std::int64_t(w));
            }
    };
    add(1);
    plusOnes = count;
    add(-1);
    minusOnes = count - plusOnes;
    add(0);
    const std::int64_t bytes = std::int64_t(source.nWidth) * 3;
    const std::int64_t biasReach = std::abs(std::int64_t(bias));
    if (weightSum * 255 <= 32767) {
        // Quotients of sums this small are 0 for larger divisors, and the
        // bias then decides alone; clamping it keeps the sums in range.
        if (std::abs(std::int64_t(divisor)) > 32767) {
            std::memset(dest, int(FinishChannel(0, 1, bias)), std::size_t(bytes));
            return;
        }
        const int clampedBias = int(std::clamp<std::int64_t>(bias, -70000, 70000));
        const bool narrowBias = divisor == 1 && weightSum * 255 + biasReach <= 32767;
        ConvolveBytes16(taps, plusOnes, minusOnes, count, divisor, clampedBias, narrowBias, bytes, dest);
    } else if (weightSum * 255 <= std::numeric_limits<std::int32_t>::max()) {
        ConvolveBytesWide<std::int32_t>(taps, count, divisor, bias, bytes, dest);
    } else {
        ConvolveBytesWide<std::int64_t>(taps, count, divisor, bias, bytes, dest);
    }
}

// ---- CKernel3x3 ----

CKernel3x3::CKernel3x3()
    : m_nCoef{0, 0, 0, 0, 1, 0, 0, 0, 0}
    , m_nDivisor(1)
    , m_nBias(0)
{
}

CKernel3x3 CKernel3x3::FromRows(const int (&rows)[3][3])
{
    CKernel3x3 kernel;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            kernel.m_nCoef[3 * c + r] = rows[r][c];
    return kernel;
}

DWORD CKernel3x3::FilterPixel(const CDibImage& work, BYTE* pixels, int x, int y)
{
    return ConvolvePixel(m_nCoef, 3, m_nDivisor, m_nBias, work, pixels, x, y);
}

void CKernel3x3::FilterRow(const CPixelRows& source, int y, BYTE* dest, CRowScratch&) const
{
    ConvolveRow(m_nCoef, 3, m_nDivisor, m_nBias, source, y, dest);
}

// ---- The built-in masks as image operations ----

namespace {

// A kind the table does not list leaves the kernel at the identity.
int ApplyBuiltInMask(CDibImage& image, EMaskFamily family, int kind)
{
    CKernel3x3 kernel;
    if (const CBuiltInMask* mask = FindBuiltInMask(family, kind))
        kernel = CKernel3x3::FromRows(mask->rows);
    return image.ApplyNeighbourhoodFilter(kernel);
}

} // namespace

int CDibImage::Sharpen(int kind)
{
    return ApplyBuiltInMask(*this, EMaskFamily::Sharpen, kind);
}

int CDibImage::SobelFilter(int kind)
{
    return ApplyBuiltInMask(*this, EMaskFamily::Sobel, kind);
}

int CDibImage::RobertsFilter(int kind)
{
    return ApplyBuiltInMask(*this, EMaskFamily::Roberts, kind);
}

int CDibImage::PrewittFilter(int kind)
{
    return ApplyBuiltInMask(*this, EMaskFamily::Prewitt, kind);
}
