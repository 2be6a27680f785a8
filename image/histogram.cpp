// Counting the red, green and blue values of the selected pixels.
#include "dibimage.h"
#include "opframe.h"

#include <algorithm>
#include <mutex>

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
    // The counts are 32-bit, as the caller's arrays are. Runs of rows are
    // counted on the worker threads, each into tables of its own that are
    // added up at the end; sums do not depend on the order.
    std::uint32_t counts[3][256] = {};
    std::mutex merge;
    const bool complete = WalkSelectedRuns(*this, bounds, bits, [&](auto&& forEachSpan) {
        // Two tables per channel, used in turn, keep neighbouring pixels of
        // equal value from waiting on one another's increments.
        std::uint32_t local[2][3][256] = {};
        forEachSpan([&local](const BYTE* pixels, std::int64_t count) {
            std::int64_t i = 0;
            for (; i + 2 <= count; i += 2, pixels += 6) {
                const unsigned b0 = pixels[0], g0 = pixels[1], r0 = pixels[2];
                const unsigned b1 = pixels[3], g1 = pixels[4], r1 = pixels[5];
                ++local[0][0][r0];
                ++local[1][0][r1];
                ++local[0][1][g0];
                ++local[1][1][g1];
                ++local[0][2][b0];
                ++local[1][2][b1];
            }
            for (; i < count; ++i, pixels += 3) {
                ++local[0][0][pixels[2]];
                ++local[0][1][pixels[1]];
                ++local[0][2][pixels[0]];
            }
        });
        std::lock_guard<std::mutex> lock(merge);
        for (int k = 0; k < 2; ++k)
            for (int channel = 0; channel < 3; ++channel)
                for (int v = 0; v < 256; ++v)
                    counts[channel][v] += local[k][channel][v];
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
