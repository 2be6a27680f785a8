// The point operations: each selected pixel changes from its own colour.
#include "selectionops.h"

#include "adjustkernels.h"
#include "hslkernels.h"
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

// n / d to the nearest integer, a half going away from zero (d > 0).
constexpr std::int64_t RoundedQuotient(std::int64_t n, std::int64_t d)
{
    return n >= 0 ? (2 * n + d) / (2 * d) : -((-2 * n + d) / (2 * d));
}

// The weight of channel c in a tone's range, times 65025: (255 - c)^2 for
// the shadows, 4 c (255 - c) for the middle tones, c^2 for the highlights,
// each 65025 (or 65024, for the middle tones) at its peak and 0 at the
// other end.
constexpr std::int64_t ToneWeight(ETone tone, int c)
{
    switch (tone) {
    case ETone::Shadow: return std::int64_t(255 - c) * (255 - c);
    case ETone::Midtone: return 4 * std::int64_t(c) * (255 - c);
    case ETone::Highlight: return std::int64_t(c) * c;
    }
    return 0;
}

// c + amount x weight / 102000, rounded half away from zero and clipped:
// at its peak a tone moves by amount x 0.6375, 64 levels at 100.
CChannelTable ToneTable(ETone tone, int amount)
{
    CChannelTable table{};
    for (int c = 0; c < 256; ++c)
        table.m_value[c] = BYTE(ClampChannel(c + RoundedQuotient(amount * ToneWeight(tone, c), 102000)));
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

int ShiftChannelsSelection(CDibImage& image, UINT undoId, int red, int green, int blue)
{
    // The bytes of a pixel are blue, green, red.
    const int amounts[3] = {blue, green, red};
    return RunRowOperation(image, undoId, [&amounts](BYTE* pixels, std::int64_t count) {
        adjustkernels::AddToChannels(pixels, count, amounts);
    });
}

int ToneSelection(CDibImage& image, UINT undoId, ETone tone, int amount)
{
    return RunChannelTable(image, undoId, ToneTable(tone, amount));
}

int FillSelection(CDibImage& image, UINT undoId, int red, int green, int blue)
{
    const BYTE bgr[3] = {BYTE(blue), BYTE(green), BYTE(red)};
    return RunRowOperation(image, undoId,
                           [&bgr](BYTE* pixels, std::int64_t count) { adjustkernels::FillPixels(pixels, count, bgr); });
}

int HslSelection(CDibImage& image, UINT undoId, int hue, int saturation, int luminosity)
{
    const hslkernels::CHslChange change{.nHue = hue, .nSaturation = saturation, .nLuminosity = luminosity};
    return RunRowOperation(image, undoId, [&change](BYTE* pixels, std::int64_t count) {
        hslkernels::ChangePixels(pixels, count, change);
    });
}
