#include "neighbourhood.h"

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

// v = sum / divisor (truncating toward zero) + bias, all in 64 bits, then
// clipped to 255 first and to 0 second.
inline BYTE FinishChannel(std::int64_t sum, int divisor, int bias)
{
    std::int64_t value = (divisor == 1 ? sum : sum / divisor) + bias;
    if (value >= 255)
        value = 255;
    if (value <= 0)
        value = 0;
    return BYTE(value);
}

inline DWORD PackColour(BYTE red, BYTE green, BYTE blue)
{
    return DWORD(red) | (DWORD(green) << 8) | (DWORD(blue) << 16);
}

// One non-zero coefficient of a kernel row pass: the source row it reads
// (already known to exist), its column offset and its weight.
struct CTap {
    const BYTE* pRow;
    int nOffset;
    int nCoef;
};

// Accumulates in Sum, which the caller picks wide enough for the taps.
template <typename Sum>
void ConvolveTaps(const CTap* taps, int count, int half, int width, int divisor, int bias, int xBegin, int xEnd,
                  BYTE* dest)
{
    for (int x = xBegin; x < xEnd; ++x, dest += 3) {
        Sum blue = 0, green = 0, red = 0;
        if (x - half >= 0 && x + half < width) {
            for (int t = 0; t < count; ++t) {
                const BYTE* sample = taps[t].pRow + 3 * (x + taps[t].nOffset);
                const Sum coef = taps[t].nCoef;
                blue += coef * sample[0];
                green += coef * sample[1];
                red += coef * sample[2];
            }
        } else {
            // Near the left and right edges each sample is tested on its own.
            for (int t = 0; t < count; ++t) {
                const int column = x + taps[t].nOffset;
                if (column < 0 || column >= width)
                    continue;
                const BYTE* sample = taps[t].pRow + 3 * column;
                const Sum coef = taps[t].nCoef;
                blue += coef * sample[0];
                green += coef * sample[1];
                red += coef * sample[2];
            }
        }
        dest[0] = FinishChannel(blue, divisor, bias);
        dest[1] = FinishChannel(green, divisor, bias);
        dest[2] = FinishChannel(red, divisor, bias);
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

DWORD ConvolvePixel(const int* coef, int size, int divisor, int bias, const CDibImage& work, BYTE* pixels, int x,
                    int y)
{
    const int half = size / 2;
    std::int64_t red = 0, green = 0, blue = 0;
    const bool readable = work.Is24Bit();
    for (int c = 0; c < size; ++c) {
        for (int r = 0; r < size; ++r) {
            const int column = x - half + c;
            const int row = y - half + r;
            if (column < 0 || column >= work.GetWidth() || row < 0 || row >= work.GetHeight())
                continue;
            DWORD sample;
            if (!readable || !work.ReadPixel(column, row, &sample, pixels))
                continue;
            const std::int64_t weight = coef[size * c + r];
            red += weight * std::int64_t(sample & 0xFF);
            green += weight * std::int64_t((sample >> 8) & 0xFF);
            blue += weight * std::int64_t((sample >> 16) & 0xFF);
        }
    }
    return PackColour(FinishChannel(red, divisor, bias), FinishChannel(green, divisor, bias),
                      FinishChannel(blue, divisor, bias));
}

void ConvolveRow(const int* coef, int size, int divisor, int bias, const CPixelRows& source, int y, int xBegin,
                 int xEnd, BYTE* dest)
{
    const int half = size / 2;
    CTap taps[49];
    int count = 0;
    std::int64_t weightSum = 0;
    // Zero weights and rows outside the source add nothing: leave them out.
    for (int c = 0; c < size; ++c) {
        for (int r = 0; r < size; ++r) {
            const int weight = coef[size * c + r];
            const int row = y - half + r;
            if (weight == 0 || row < 0 || row >= source.nHeight)
                continue;
            taps[count++] = CTap{source.Row(row), c - half, weight};
            weightSum += std::abs(std::int64_t(weight));
        }
    }
    // 32-bit sums give the same results wherever they cannot overflow.
    if (weightSum * 255 <= std::numeric_limits<std::int32_t>::max())
        ConvolveTaps<std::int32_t>(taps, count, half, source.nWidth, divisor, bias, xBegin, xEnd, dest);
    else
        ConvolveTaps<std::int64_t>(taps, count, half, source.nWidth, divisor, bias, xBegin, xEnd, dest);
}

// ---- CKernel3x3 ----

CKernel3x3::CKernel3x3() : m_nCoef{0, 0, 0, 0, 1, 0, 0, 0, 0}, m_nDivisor(1), m_nBias(0)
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

void CKernel3x3::FilterRow(const CPixelRows& source, int y, int xBegin, int xEnd, BYTE* dest) const
{
    ConvolveRow(m_nCoef, 3, m_nDivisor, m_nBias, source, y, xBegin, xEnd, dest);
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
