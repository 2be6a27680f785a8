// The point operations: each selected pixel changes from its own colour.
#include "selectionops.h"

#include "opframe.h"
#include "rowkernels.h"

#include <cmath>

namespace {

// 255 x (c / 255)^gamma to the nearest integer, a half going up, for every
// channel c. The quotient is clipped before it becomes an integer, so very
// large, infinite and undefined results give 255, 255 and 0.
CChannelTable GammaTable(double gamma)
{
    // 0.00392156862745098 is the double nearest to 1 / 255.
    const double divisor = std::pow(255.0, gamma) * 0.00392156862745098;
    CChannelTable table{};
    for (int c = 0; c < 256; ++c) {
        const double q = std::pow(double(c), gamma) / divisor + 0.5;
        if (q >= 255.0)
            table.m_value[c] = 255;
        else if (q > 0.0)
            table.m_value[c] = BYTE(ClampChannel(std::int64_t(q)));
        else
            table.m_value[c] = 0; // zero, negative or NaN
    }
    return table;
}

// Scales each channel about 128 by percent / 100, truncating toward zero.
// The product is formed in 64 bits so that no factor overflows it.
CChannelTable ContrastTable(int percent)
{
    CChannelTable table{};
    for (int c = 0; c < 256; ++c) {
        const std::int64_t scaled = (std::int64_t(c - 128) * percent) / 100;
        table.m_value[c] = BYTE(ClampChannel(scaled + 128));
    }
    return table;
}

} // namespace

int NegateSelection(CDibImage& image, UINT undoId)
{
    // 255 - c for every channel of every selected pixel: the bytes of a row
    // are its channels.
    return RunRowOperation(image, undoId,
                           [](BYTE* pixels, std::int64_t count) { rowkernels::InvertBytes(pixels, count * 3); });
}

int GreySelection(CDibImage& image, UINT undoId)
{
    return RunRowOperation(image, undoId,
                           [](BYTE* pixels, std::int64_t count) { rowkernels::GreyPixels(pixels, count); });
}

int ContrastSelection(CDibImage& image, UINT undoId, int percent)
{
    const CChannelTable table = ContrastTable(percent);
    return RunRowOperation(image, undoId, [&table, percent](BYTE* pixels, std::int64_t count) {
        rowkernels::ScaleBytesAbout128(pixels, count * 3, percent, table.m_value);
    });
}

int GammaSelection(CDibImage& image, UINT undoId, float gamma)
{
    if (!image.GetDibHandle())
        return 0;
    return RunChannelTable(image, undoId, GammaTable(double(gamma)));
}
