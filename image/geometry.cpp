// The operations that move pixels: flip and mirror of the selection's
// rectangle, the quarter and half turns of the whole picture, and the crop
// to the selection. Each moves the alpha plane with the pixels; what it
// needs (the turned or cut picture, the new plane, the new selection) is
// made before the undo snapshot, so a lack of memory fails with nothing
// changed.
#include "selectionops.h"

#include "alphaplane.h"
#include "geometrykernels.h"
#include "opframe.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

namespace {

// True when the selection's bounds hold pixels and lie wholly inside the
// picture; a selection reaching past the picture makes these operations
// fail (rolled back) with nothing changed.
bool Inside(const CDibImage& image, const CSelectionBounds& bounds)
{
    return !bounds.IsEmpty() && !RowWalkExtent(bounds, image.GetWidth(), image.GetHeight()).m_bReachesOutside;
}

// The alpha plane made by make from the image's, ready to hand over; true
// when the image has none (plane stays null) or it was made.
template <class Make>
bool PrepareAlpha(const CDibImage& image, std::shared_ptr<const CAlphaPlane>& plane, Make&& make)
{
    const CAlphaPlane* alpha = image.GetAlpha();
    return !alpha || MakeSharedPlane(make(*alpha), plane);
}

// Runs rows(first, last) over [0, count) on the worker threads; false
// when some rows did not run, which fails the walk (rolled back).
template <class Rows>
bool RowsInParallel(std::int64_t count, std::int64_t width, Rows&& rows)
{
    return ParallelRanges(
        0, int(count), [&](int first, int last) { rows(first, last); }, width);
}

// The selection rect turned with the picture (width x height before the
// turn): the same pixels stay selected. A selection may lie anywhere, far
// outside the picture too, so the sides are worked out in 64 bits and held
// to the range of a side.
RECT TurnedRect(const RECT& rect, LONG width, LONG height, int degrees)
{
    const auto side = [](std::int64_t value) {
        return LONG(
            std::clamp<std::int64_t>(value, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
    };
    const std::int64_t w = width, h = height;
    switch (degrees) {
    case 90: return RECT{side(h - rect.bottom), rect.left, side(h - rect.top), rect.right};
    case -90: return RECT{rect.top, side(w - rect.right), rect.bottom, side(w - rect.left)};
    default: return RECT{side(w - rect.right), side(h - rect.bottom), side(w - rect.left), side(h - rect.top)};
    }
}

// The picture takes over working's block and the given selection and
// alpha plane.
void TakeOver(CDibImage& image, CDibImage& working, CImageSelection* selection,
              std::shared_ptr<const CAlphaPlane> alpha)
{
    HDIB dib = working.Detach();
    image.AttachWithSelection(dib, selection);
    image.SetAlpha(std::move(alpha));
}

} // namespace

int FlipSelection(CDibImage& image, UINT undoId)
{
    std::shared_ptr<const CAlphaPlane> alpha;
    const auto prepare = [&](const CSelectionBounds& bounds) {
        return !Inside(image, bounds)
               || PrepareAlpha(image, alpha, [&](const CAlphaPlane& plane) { return plane.FlippedIn(bounds); });
    };
    return RunOperationFrame(image, undoId, prepare, [&](const CSelectionBounds& bounds) {
        if (bounds.IsEmpty())
            return true;
        if (!HasPixels24(image) || !Inside(image, bounds))
            return false;
        CGlobalLock lock(image.GetDibHandle());
        BYTE* bits = GetDibBits(lock.Bytes());
        const std::size_t bytes = std::size_t(bounds.width) * 3;
        const std::int64_t left = std::int64_t(bounds.left) * 3;
        const bool ran = RowsInParallel(bounds.height / 2, bounds.width, [&](std::int64_t first, std::int64_t last) {
            for (std::int64_t k = first; k < last; ++k) {
                BYTE* top = PictureRow(image, bits, bounds.top + k) + left;
                BYTE* bottom = PictureRow(image, bits, bounds.Bottom() - 1 - k) + left;
                geometrykernels::SwapBytes(top, bottom, std::int64_t(bytes));
            }
        });
        if (!ran)
            return false;
        image.SetAlpha(std::move(alpha));
        return true;
    });
}

int MirrorSelection(CDibImage& image, UINT undoId)
{
    std::shared_ptr<const CAlphaPlane> alpha;
    const auto prepare = [&](const CSelectionBounds& bounds) {
        return !Inside(image, bounds)
               || PrepareAlpha(image, alpha, [&](const CAlphaPlane& plane) { return plane.MirroredIn(bounds); });
    };
    return RunOperationFrame(image, undoId, prepare, [&](const CSelectionBounds& bounds) {
        if (bounds.IsEmpty())
            return true;
        if (!HasPixels24(image) || !Inside(image, bounds))
            return false;
        CGlobalLock lock(image.GetDibHandle());
        BYTE* bits = GetDibBits(lock.Bytes());
        const std::int64_t left = std::int64_t(bounds.left) * 3;
        const bool ran = RowsInParallel(bounds.height, bounds.width, [&](std::int64_t first, std::int64_t last) {
            for (std::int64_t y = first; y < last; ++y) {
                BYTE* row = PictureRow(image, bits, bounds.top + y) + left;
                geometrykernels::SwapReversed(row, row, bounds.width);
            }
        });
        if (!ran)
            return false;
        image.SetAlpha(std::move(alpha));
        return true;
    });
}

int RotatePicture(CDibImage& image, UINT undoId, int degrees)
{
    if (degrees != 90 && degrees != -90 && degrees != 180)
        return 0;
    const LONG width = image.GetWidth(), height = image.GetHeight();
    const bool quarter = degrees != 180;
    CDibImage working;
    CImageSelection* selection = nullptr;
    std::shared_ptr<const CAlphaPlane> alpha;
    // The selection object is handed to the picture at the end; until then
    // it is this call's to free.
    std::unique_ptr<CImageSelection> owned;
    const auto prepare = [&](const CSelectionBounds&) {
        if (!HasPixels24(image))
            return true; // the walk fails, rolled back
        if (quarter && !working.CreateBlank(height, width, 24, false))
            return false;
        RECT rect{0, 0, width, height};
        if (image.GetSelection())
            image.GetSelection()->GetRect(&rect);
        owned.reset(new (std::nothrow) CImageSelection(TurnedRect(rect, width, height, degrees)));
        selection = owned.get();
        const int orientation = degrees == 90 ? 6 : degrees == -90 ? 8 : 3;
        return selection
               && PrepareAlpha(image, alpha, [&](const CAlphaPlane& plane) { return plane.Oriented(orientation); });
    };
    return RunOperationFrame(image, undoId, prepare, [&](const CSelectionBounds&) {
        if (!HasPixels24(image) || !selection)
            return false;
        bool ran = false;
        {
            CGlobalLock lock(image.GetDibHandle());
            BYTE* bits = GetDibBits(lock.Bytes());
            if (!quarter) {
                // A half turn in place: each row trades places with its
                // opposite, both turned end to end. A picture no pixel wide
                // has nothing to trade, however many rows it claims.
                ran = width == 0
                      || RowsInParallel(
                          (std::int64_t(height) + 1) / 2, width, [&](std::int64_t first, std::int64_t last) {
                              for (std::int64_t y = first; y < last; ++y)
                                  geometrykernels::SwapReversed(PictureRow(image, bits, y),
                                                                PictureRow(image, bits, height - 1 - y), width);
                          });
            } else {
                CGlobalLock target(working.GetDibHandle());
                BYTE* targetBits = GetDibBits(target.Bytes());
                // Row y of a picture lies at its block row height - 1 - y.
                const geometrykernels::CQuarterTurn turn{
                    .source = PictureRow(image, bits, 0),
                    .sourceEnd = bits + std::size_t(image.GetStride()) * std::size_t(height),
                    .sourceStep = -std::int64_t(image.GetStride()),
                    .target = PictureRow(working, targetBits, 0),
                    .targetStep = -std::int64_t(working.GetStride()),
                    .targetColumns = height,
                    .targetRows = width,
                    .clockwise = degrees == 90,
                };
                // The rows' padding bytes are written too, as a fresh
                // block's are.
                const std::size_t padding = std::size_t(working.GetStride()) - std::size_t(height) * 3;
                ran = RowsInParallel(width, height, [&](std::int64_t first, std::int64_t last) {
                    geometrykernels::TurnRows(turn, first, last);
                    for (std::int64_t y = first; y < last && padding > 0; ++y)
                        std::memset(PictureRow(working, targetBits, y) + std::size_t(height) * 3, 0, padding);
                });
            }
        }
        if (!ran)
            return false;
        if (quarter) {
            TakeOver(image, working, owned.release(), std::move(alpha));
        } else {
            image.SetSelection(owned.release());
            image.SetAlpha(std::move(alpha));
        }
        return true;
    });
}

int CropToSelection(CDibImage& image, UINT undoId)
{
    CDibImage working;
    std::shared_ptr<const CAlphaPlane> alpha;
    const auto prepare = [&](const CSelectionBounds& bounds) {
        // A picture of no pixels would be no crop at all: refused at once.
        if (bounds.IsEmpty())
            return false;
        // A selection that reaches outside fails the walk (rolled back)
        // before a picture of its size is made.
        if (!Inside(image, bounds))
            return true;
        return working.CreateBlank(bounds.width, bounds.height, 24)
               && PrepareAlpha(image, alpha, [&](const CAlphaPlane& plane) { return plane.Cropped(bounds); });
    };
    return RunOperationFrame(image, undoId, prepare, [&](const CSelectionBounds& bounds) {
        if (!HasPixels24(image) || !Inside(image, bounds))
            return false;
        bool ran = false;
        {
            CGlobalLock source(image.GetDibHandle());
            CGlobalLock target(working.GetDibHandle());
            const BYTE* sourceBits = GetDibBits(source.Bytes());
            BYTE* targetBits = GetDibBits(target.Bytes());
            const std::size_t bytes = std::size_t(bounds.width) * 3;
            ran = RowsInParallel(bounds.height, bounds.width, [&](std::int64_t first, std::int64_t last) {
                for (std::int64_t y = first; y < last; ++y)
                    std::memcpy(PictureRow(working, targetBits, y),
                                PictureRow(image, sourceBits, bounds.top + y) + std::size_t(bounds.left) * 3, bytes);
            });
        }
        if (!ran)
            return false;
        // The cropped picture is selected whole (the working picture's
        // selection).
        CImageSelection* selection = nullptr;
        HDIB dib = working.Detach(&selection);
        image.AttachWithSelection(dib, selection);
        image.SetAlpha(std::move(alpha));
        return true;
    });
}
