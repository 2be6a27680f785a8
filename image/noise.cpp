// Noise: a random share of the selected pixels is shifted by one random
// amount per pixel, the three channels alike, wrapping modulo 256.
#include "noise.h"

#include "dibimage.h"
#include "opframe.h"

#include "../res/resource.h"

namespace {

std::uint32_t g_noiseState = 1;

} // namespace

std::uint32_t GetNoiseState()
{
    return g_noiseState;
}

void SetNoiseState(std::uint32_t state)
{
    g_noiseState = state;
}

int DrawNoiseValue()
{
    return NextNoiseValue(g_noiseState);
}

int CDibImage::AddNoise(int percent)
{
    if (percent < 1 || percent > 100 || !m_hDib)
        return 0;
    return RunOperationFrame(*this, IDS_UNDO_NOISE, [this, percent](const CSelectionBounds& bounds) {
        // A point is picked when its first draw lies below the threshold.
        const int threshold = (percent * 32767) / 100;
        const bool writable = HasPixels24(*this);
        CGlobalLock lock(writable ? m_hDib : nullptr);
        BYTE* bits = lock ? GetDibBits(lock.Bytes()) : nullptr;
        const std::int64_t right = std::int64_t(bounds.left) + bounds.width;
        const std::int64_t bottom = std::int64_t(bounds.top) + bounds.height;
        // The draws are sequential: each point of the bounding rectangle
        // draws once, and each picked point of the selection draws again,
        // in walk order, so the walk stays on this thread.
        std::uint32_t state = GetNoiseState();
        bool failed = false;
        for (std::int64_t y = bounds.top; y < bottom && !failed; ++y) {
            const bool rowInside = bits && y >= 0 && y < m_nHeight;
            BYTE* row = rowInside ? PictureRow(*this, bits, y) : nullptr;
            for (std::int64_t x = bounds.left; x < right; ++x) {
                if (NextNoiseValue(state) >= threshold)
                    continue;
                // Every point of the bounds lies inside the rectangular selection.
                const int offset = (NextNoiseValue(state) * 256) / 32767 - 128;
                if (!row || x < 0 || x >= m_nWidth) {
                    failed = true;
                    break;
                }
                BYTE* pixel = row + x * 3;
                pixel[0] = BYTE(pixel[0] + offset);
                pixel[1] = BYTE(pixel[1] + offset);
                pixel[2] = BYTE(pixel[2] + offset);
            }
        }
        SetNoiseState(state);
        return !failed;
    });
}
