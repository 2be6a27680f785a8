// Converting index pictures to 24 bits.
#include "alphaplane.h"
#include "opframe.h"
#include "selectionops.h"

#include <memory>
#include <utility>

namespace {

// Writes the colours of count index pixels, starting at column first of
// source, as 24-bit pixels to target.
template <int Bits>
void ExpandRow(const BYTE* source, std::int64_t first, std::int64_t count, const DWORD* colours, BYTE* target)
{
    for (std::int64_t i = 0; i < count; ++i)
        StorePixel24(target + 3 * i, colours[IndexAt<Bits>(source, first + i)]);
}

struct CFreePaletteEntries {
    void operator()(LOGPALETTE* record) const { FreePaletteEntries(record); }
};

} // namespace

int ConvertSelectionTo24Bit(CDibImage& image, UINT undoId)
{
    if (!image.m_hDib)
        return 0;
    // A 24-bit picture needs no conversion, whether or not it has a palette.
    if (image.Is24Bit())
        return 1;
    if (!image.m_hPalette)
        return 0;
    std::unique_ptr<LOGPALETTE, CFreePaletteEntries> entries(CopyPaletteEntries(image.m_hPalette));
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
    std::shared_ptr<const CAlphaPlane> cutAlpha;
    const auto prepare = [&](const CSelectionBounds& bounds) {
        if (!working.CreateBlank(bounds.width, bounds.height, 24))
            return false;
        // The alpha plane is cut with the picture (a selection reaching
        // past the picture fails below, and has no plane cut for it).
        const CAlphaPlane* alpha = image.GetAlpha();
        if (!alpha || bounds.IsEmpty() || RowWalkExtent(bounds, image.m_nWidth, image.m_nHeight).m_bReachesOutside)
            return true;
        return MakeSharedPlane(alpha->Cropped(bounds), cutAlpha);
    };
    return RunOperationFrame(image, undoId, prepare, [&](const CSelectionBounds& bounds) {
        // Every point is read from this picture and written to the working
        // picture on its own, and the walk fails exactly when the bounds
        // hold a point that cannot be read (a depth without pixel access or
        // a point outside the picture). That is decided before anything is
        // written, and the working picture is filled row by row: the same
        // result as a walk of columns outer, rows inner.
        if (!bounds.IsEmpty()) {
            const CWalkExtent extent = RowWalkExtent(bounds, image.m_nWidth, image.m_nHeight);
            if (extent.m_bReachesOutside || !image.CanAccessPixels())
                return false;
        }
        const int bitsPerPixel = image.m_nBitsPerPixel;
        if (!bounds.IsEmpty() && bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8)
            return false;
        if (!bounds.IsEmpty()) {
            CGlobalLock sourceLock(image.m_hDib);
            CGlobalLock targetLock(working.m_hDib);
            const BYTE* sourceBits = GetDibBits(sourceLock.Bytes());
            BYTE* targetBits = GetDibBits(targetLock.Bytes());
            ParallelRanges(
                0, bounds.height,
                [&](int first, int last) {
                    for (int y = first; y < last; ++y) {
                        const BYTE* from = PictureRow(image, sourceBits, std::int64_t(bounds.top) + y);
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
        CImageSelection* selection = nullptr;
        HDIB dib = working.Detach(&selection);
        image.AttachWithSelection(dib, selection);
        image.SetAlpha(std::move(cutAlpha));
        return true;
    });
}
