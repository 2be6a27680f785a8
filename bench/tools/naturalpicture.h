// The picture the benchmarks time on, made in code: a smooth two-way colour
// gradient with soft waves and a fine grain on top, so that filters, counts
// and histograms see values like a photograph's.
#pragma once

#include "image/dibimage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace benchpicture {

// Makes image a width x height 24-bit picture of the natural kind; false
// without memory for it.
inline bool FillNatural(CDibImage& image, int width, int height)
{
    if (!image.CreateBlank(width, height, 24))
        return false;
    CGlobalLock lock(image.GetDibHandle());
    BYTE* bits = GetDibBits(lock.Bytes());
    std::uint32_t grain = 12345;
    for (int y = 0; y < height; ++y) {
        BYTE* row = bits + std::size_t(height - 1 - y) * std::size_t(image.GetStride());
        for (int x = 0; x < width; ++x) {
            grain = grain * 1664525u + 1013904223u;
            const int noise = int(grain >> 28) - 8;
            const double wave = 24.0 * std::sin(x * 0.013) * std::cos(y * 0.017);
            const int red = int(40 + 170.0 * x / width + wave) + noise;
            const int green = int(60 + 150.0 * y / height - wave) + noise;
            const int blue = int(200 - 120.0 * (x + y) / (width + height) + wave / 2) + noise;
            row[3 * x] = BYTE(std::clamp(blue, 0, 255));
            row[3 * x + 1] = BYTE(std::clamp(green, 0, 255));
            row[3 * x + 2] = BYTE(std::clamp(red, 0, 255));
        }
    }
    return true;
}

} // namespace benchpicture
