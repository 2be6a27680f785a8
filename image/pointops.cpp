// The point operations: each selected pixel changes from its own colour.
#include "dibimage.h"
#include "opframe.h"
#include "rowkernels.h"

#include "../res/resource.h"

#include <cmath>
#include <new>
#include <optional>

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

int CDibImage::Negate()
{
    // 255 - c for every channel of every selected pixel: the bytes of a row
    // are its channels.
    return RunRowOperation(*this, IDS_UNDO_NEGATE,
                           [](BYTE* pixels, std::int64_t count) { rowkernels::InvertBytes(pixels, count * 3); });
}

int CDibImage::ConvertToGreyscale()
{
    return RunRowOperation(*this, IDS_UNDO_GREYSCALE,
                           [](BYTE* pixels, std::int64_t count) { rowkernels::GreyPixels(pixels, count); });
}

int CDibImage::AdjustContrast(int percent)
{
    const CChannelTable table = ContrastTable(percent);
    return RunRowOperation(*this, IDS_UNDO_CONTRAST, [&table, percent](BYTE* pixels, std::int64_t count) {
        rowkernels::ScaleBytesAbout128(pixels, count * 3, percent, table.m_value);
    });
}

int CDibImage::GammaCorrect(float gamma)
{
    if (!GetDibHandle())
        return 0;
    // The map's tables are made before anything changes; without memory for
    // them the call fails as it stands.
    std::optional<rowkernels::CByteMap> map;
    try {
        map.emplace(GammaTable(double(gamma)).m_value);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return RunRowOperation(*this, IDS_UNDO_GAMMA,
                           [&map](BYTE* pixels, std::int64_t count) { map->Apply(pixels, count * 3); });
}
