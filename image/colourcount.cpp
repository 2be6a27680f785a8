// Counting the distinct pixel values of the selection.
#include "dibimage.h"
#include "opframe.h"

#include <atomic>
#include <cstdlib>
#include <memory>

namespace {

// The part of the bounds that lies inside a width x height picture.
struct CClippedBounds {
    std::int64_t left, top, right, bottom;
    bool IsEmpty() const { return left >= right || top >= bottom; }
};

CClippedBounds ClipToPicture(const CSelectionBounds& bounds, std::int64_t width, std::int64_t height)
{
    return {std::max<std::int64_t>(bounds.left, 0), std::max<std::int64_t>(bounds.top, 0),
            std::min<std::int64_t>(std::int64_t(bounds.left) + bounds.width, width),
            std::min<std::int64_t>(std::int64_t(bounds.top) + bounds.height, height)};
}

} // namespace

int CDibImage::CountColors() const
{
    if (!m_hDib || !m_pSelection || !CanAccessPixels())
        return 0;
    RECT rect;
    m_pSelection->GetRect(&rect);
    // Points outside the picture cannot be read and are left out.
    const CClippedBounds area = ClipToPicture(BoundsOf(rect), m_nWidth, m_nHeight);
    if (area.IsEmpty())
        return 0;
    CGlobalLock lock(m_hDib);
    if (!lock)
        return 0;
    const BYTE* bits = GetDibBits(lock.Bytes());
    int count = 0;
    if (Is24Bit()) {
        // One bit for each of the 2^24 colours: 2 MB, whatever the picture's size.
        constexpr std::size_t kWords = (std::size_t(1) << 24) / 64;
        std::unique_ptr<std::uint64_t, decltype(&std::free)> seen(
            static_cast<std::uint64_t*>(std::calloc(kWords, sizeof(std::uint64_t))), &std::free);
        if (!seen)
            return 0;
        std::uint64_t* words = seen.get();
        const std::int64_t columns = area.right - area.left;
        if (GetWorkerThreads() == 1 || columns * (area.bottom - area.top) < (std::int64_t(1) << 18)) {
            for (std::int64_t y = area.top; y < area.bottom; ++y) {
                const BYTE* row = PictureRow(*this, bits, y);
                for (std::int64_t x = area.left; x < area.right; ++x) {
                    const DWORD colour = LoadPixel24(row + 3 * x);
                    const std::uint64_t bit = std::uint64_t(1) << (colour % 64);
                    std::uint64_t& word = words[colour / 64];
                    count += (word & bit) == 0;
                    word |= bit;
                }
            }
            return count;
        }
        // Rows on the worker threads, one shared set: a colour counts for
        // the thread whose atomic or sets its bit, so each counts once.
        std::atomic<int> total{0};
        ParallelRanges(
            int(area.top), int(area.bottom),
            [&](int first, int last) {
                int found = 0;
                for (std::int64_t y = first; y < last; ++y) {
                    const BYTE* row = PictureRow(*this, bits, y);
                    for (std::int64_t x = area.left; x < area.right; ++x) {
                        const DWORD colour = LoadPixel24(row + 3 * x);
                        const std::uint64_t bit = std::uint64_t(1) << (colour % 64);
                        std::atomic_ref<std::uint64_t> word(words[colour / 64]);
                        if ((word.load(std::memory_order_relaxed) & bit) != 0)
                            continue;
                        found += (word.fetch_or(bit, std::memory_order_relaxed) & bit) == 0;
                    }
                }
                total += found;
            },
            columns);
        return total.load();
    }
    bool seen[256] = {};
    for (std::int64_t y = area.top; y < area.bottom; ++y) {
        const BYTE* row = PictureRow(*this, bits, y);
        for (std::int64_t x = area.left; x < area.right; ++x) {
            unsigned index;
            switch (m_nBitsPerPixel) {
            case 1: index = IndexAt<1>(row, x); break;
            case 4: index = IndexAt<4>(row, x); break;
            default: index = IndexAt<8>(row, x); break;
            }
            count += !seen[index];
            seen[index] = true;
        }
    }
    return count;
}
