// Converting index pictures to 24 bits, and counting the distinct pixel
// values of the selection.
#include "dibimage.h"
#include "opframe.h"

#include "../res/resource.h"

#include <atomic>
#include <cstdlib>
#include <memory>

namespace {

// Colour-table index of pixel x in a row of 1, 4 or 8 bits per pixel.
template <int Bits>
inline unsigned IndexAt(const BYTE* row, std::int64_t x)
{
    if constexpr (Bits == 1)
        return (row[x / 8] >> (7 - x % 8)) & 1u;
    else if constexpr (Bits == 4)
        return x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0Fu;
    else
        return row[x];
}

// Writes the colours of count index pixels, starting at column first of
// source, as 24-bit pixels to target.
template <int Bits>
void ExpandRow(const BYTE* source, std::int64_t first, std::int64_t count, const DWORD* colours, BYTE* target)
{
    for (std::int64_t i = 0; i < count; ++i)
        StorePixel24(target + 3 * i, colours[IndexAt<Bits>(source, first + i)]);
}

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

struct CFreePaletteEntries {
    void operator()(LOGPALETTE* record) const { FreePaletteEntries(record); }
};

} // namespace

int CDibImage::ConvertTo24Bit()
{
    if (!m_hDib)
        return 0;
    // A 24-bit picture needs no conversion, whether or not it has a palette.
    if (Is24Bit())
        return 1;
    if (!m_hPalette)
        return 0;
    std::unique_ptr<LOGPALETTE, CFreePaletteEntries> entries(CopyPaletteEntries(m_hPalette));
    if (!entries)
        return 0;
    // Index i stands for palette entry i; an index beyond the palette (a
    // colour table shorter than the depth allows) gets black.
    DWORD colours[256] = {};
    for (int i = 0; i < entries->palNumEntries && i < 256; ++i) {
        const PALETTEENTRY& entry = entries->palPalEntry[i];
        colours[i] = PackColour(entry.peRed, entry.peGreen, entry.peBlue);
    }

    // The working picture is made before the snapshot: without memory for
    // it the call fails with nothing changed.
    CDibImage working;
    const auto prepare = [&working](const CSelectionBounds& bounds) {
        return working.CreateBlank(bounds.width, bounds.height, 24) != FALSE;
    };
    return RunOperationFrame(*this, IDS_UNDO_CONVERT24, prepare, [&](const CSelectionBounds& bounds) {
        // Every point is read from this picture and written to the working
        // picture on its own, and the walk fails exactly when the bounds
        // hold a point that cannot be read (a depth without pixel access or
        // a point outside the picture). That is decided before anything is
        // written, and the working picture is filled row by row: the same
        // result as a walk of columns outer, rows inner.
        if (!bounds.IsEmpty()) {
            const CWalkExtent extent = RowWalkExtent(bounds, m_nWidth, m_nHeight);
            if (extent.m_bReachesOutside || !CanAccessPixels())
                return false;
        }
        const int bitsPerPixel = m_nBitsPerPixel;
        if (!bounds.IsEmpty() && bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8)
            return false;
        if (!bounds.IsEmpty()) {
            CGlobalLock sourceLock(m_hDib);
            CGlobalLock targetLock(working.m_hDib);
            const BYTE* sourceBits = GetDibBits(sourceLock.Bytes());
            BYTE* targetBits = GetDibBits(targetLock.Bytes());
            ParallelRanges(
                0, bounds.height,
                [&](int first, int last) {
                    for (int y = first; y < last; ++y) {
                        const BYTE* from = PictureRow(*this, sourceBits, std::int64_t(bounds.top) + y);
                        BYTE* to = PictureRow(working, targetBits, y);
                        switch (bitsPerPixel) {
                        case 1: ExpandRow<1>(from, bounds.left, bounds.width, colours, to); break;
                        case 4: ExpandRow<4>(from, bounds.left, bounds.width, colours, to); break;
                        default: ExpandRow<8>(from, bounds.left, bounds.width, colours, to); break;
                        }
                    }
                },
                bounds.width);
        }
        // The picture takes over the working block: its size becomes that
        // of the bounds, its selection the whole picture (made with the
        // working picture), its palette is rebuilt.
        AttachWithSelection(working.m_hDib, working.m_pSelection);
        working.m_hDib = nullptr;
        working.m_pSelection = nullptr;
        return true;
    });
}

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
