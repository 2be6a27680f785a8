// Counting the red, green and blue values of the selected pixels.
#include "dibimage.h"
#include "opframe.h"

#include <algorithm>

int CDibImage::ComputeHistogram(int* red, int redCount, int* green, int greenCount, int* blue, int blueCount) const
{
    if (!m_hDib)
        return 0;
    // A missing array counts as one of no entries.
    if (!red)
        redCount = 0;
    if (!green)
        greenCount = 0;
    if (!blue)
        blueCount = 0;
    std::fill(red, red + std::max(redCount, 0), 0);
    std::fill(green, green + std::max(greenCount, 0), 0);
    std::fill(blue, blue + std::max(blueCount, 0), 0);
    if (!m_pSelection)
        return 0;

    RECT rect;
    m_pSelection->GetRect(&rect);
    const CSelectionBounds bounds = BoundsOf(rect);
    CGlobalLock lock(m_hDib);
    if (!lock)
        return 0;
    BYTE* bits = GetDibBits(lock.Bytes());
    // Counts go to tables of all 256 values first, so the pixel loop needs
    // no bound test; the caller's shorter arrays get their part afterwards.
    // The counts are 32-bit, as the caller's arrays are.
    std::uint32_t counts[3][256] = {};
    const bool complete = WalkSelectedRows(*this, bounds, bits, false, [&counts](BYTE* pixels, std::int64_t count) {
        for (BYTE* end = pixels + count * 3; pixels != end; pixels += 3) {
            ++counts[0][pixels[2]];
            ++counts[1][pixels[1]];
            ++counts[2][pixels[0]];
        }
    });
    for (int v = 0; v < 256; ++v) {
        if (v < redCount)
            red[v] = int(counts[0][v]);
        if (v < greenCount)
            green[v] = int(counts[1][v]);
        if (v < blueCount)
            blue[v] = int(counts[2][v]);
    }
    return complete ? 1 : 0;
}
