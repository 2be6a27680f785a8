// Pasting a picture into the selection's corner.
#include "paste.h"

#include "alphaplane.h"
#include "opframe.h"
#include "selectionops.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

// Cuts a pasted picture to the target's edges, blends it in row by row and swaps in an updated
// alpha plane. PasteSelection gives RunOperationFrame two callbacks that share one plane pointer:
// the first fills it with a copy, the second has PastePicture write to it and then attaches it to
// the image. PastePicture gets the cut rectangle from PlacePaste and runs PasteRow for its rows on
// worker threads. Each row writes only its own target pixels and alpha bytes, so the rows need no
// order among themselves.
CPastePlacement PlacePaste(LONG targetWidth, LONG targetHeight, LONG sourceWidth, LONG sourceHeight, LONG left,
                           LONG top)
{
    // In 64 bits: a corner far out plus a wide picture must not wrap.
    const std::int64_t x0 = std::max<std::int64_t>(left, 0);
    const std::int64_t y0 = std::max<std::int64_t>(top, 0);
    // A negative source size counts as 0. For example, a picture 50 wide at left = -20 on a target
    // 100 wide gives x0 = 0 and x1 = 30, hence sourceLeft 20 and width 30.
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t(left) + std::max<LONG>(sourceWidth, 0), targetWidth);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t(top) + std::max<LONG>(sourceHeight, 0), targetHeight);
    CPastePlacement placement;
    // Must come before the narrowing below: once x1 > x0 holds, -left is less than sourceWidth, so
    // each difference fits a LONG.
    if (x1 <= x0 || y1 <= y0)
        return placement;
    placement.sourceLeft = LONG(x0 - left);
    placement.sourceTop = LONG(y0 - top);
    placement.targetLeft = LONG(x0);
    placement.targetTop = LONG(y0);
    placement.width = LONG(x1 - x0);
    placement.height = LONG(y1 - y0);
    return placement;
}

void PasteRow(const BYTE* source, const BYTE* sourceAlpha, BYTE* target, BYTE* targetAlpha, std::int64_t count)
{
    if (!sourceAlpha) {
        std::memcpy(target, source, std::size_t(count) * 3);
        if (targetAlpha)
            std::memset(targetAlpha, 255, std::size_t(count));
        return;
    }
    for (std::int64_t i = 0; i < count; ++i) {
        const unsigned a = sourceAlpha[i];
        // Besides leaving the target alone, this keeps d from being 0 below when the target pixel
        // is fully transparent too.
        if (a == 0)
            continue;
        BYTE* pixel = target + 3 * i;
        const BYTE* pasted = source + 3 * i;
        if (a == 255) {
            std::memcpy(pixel, pasted, 3);
            if (targetAlpha)
                targetAlpha[i] = 255;
            continue;
        }
        // With a = 128, b = 255, s = 200 and t = 100: w = 32385, d = 65025, the channel becomes
        // 150 and alpha stays 255. With b = 0, w is 0, so the pasted colour and its alpha go in
        // unchanged. The sums stay below 2^24, well within unsigned.
        const unsigned b = targetAlpha ? targetAlpha[i] : 255u;
        const unsigned w = b * (255 - a);
        const unsigned d = 255 * a + w;
        for (int c = 0; c < 3; ++c)
            pixel[c] = BYTE((255 * a * pasted[c] + w * pixel[c] + d / 2) / d);
        if (targetAlpha)
            targetAlpha[i] = BYTE((d + 127) / 255);
    }
}

bool PastePicture(CDibImage& target, CAlphaPlane* targetAlpha, const CDibImage& picture, LONG left, LONG top)
{
    if (!HasPixels24(target) || !HasPixels24(picture))
        return false;
    // The plane is addressed with the target's rows and columns, so its size must match exactly.
    if (targetAlpha && (targetAlpha->GetWidth() != target.GetWidth() || targetAlpha->GetHeight() != target.GetHeight()))
        return false;
    const CPastePlacement placement =
        PlacePaste(target.GetWidth(), target.GetHeight(), picture.GetWidth(), picture.GetHeight(), left, top);
    if (placement.IsEmpty())
        return true;
    const CAlphaPlane* sourceAlpha = picture.GetAlpha();
    CGlobalLock targetLock(target.GetDibHandle());
    CGlobalLock sourceLock(picture.GetDibHandle());
    if (!targetLock || !sourceLock)
        return false;
    BYTE* targetBits = GetDibBits(targetLock.Bytes());
    const BYTE* sourceBits = GetDibBits(sourceLock.Bytes());
    // The locks above outlive this call, which returns only when the workers are done with the
    // pointers.
    return ParallelRanges(
        0, placement.height,
        [&](int first, int last) {
            for (int row = first; row < last; ++row) {
                const LONG sy = placement.sourceTop + row;
                const LONG ty = placement.targetTop + row;
                PasteRow(PictureRow(picture, sourceBits, sy) + std::int64_t(placement.sourceLeft) * 3,
                         sourceAlpha ? sourceAlpha->Row(sy) + placement.sourceLeft : nullptr,
                         PictureRow(target, targetBits, ty) + std::int64_t(placement.targetLeft) * 3,
                         targetAlpha ? targetAlpha->Row(ty) + placement.targetLeft : nullptr, placement.width);
            }
        },
        placement.width);
}

int PasteSelection(CDibImage& image, UINT undoId, const CDibImage& picture)
{
    if (!image.GetDibHandle() || !HasPixels24(picture))
        return 0;
    // A target with a plane gets the pasted pixels' transparency in a copy
    // of it (opaque where an opaque picture lands), made first, so the walk
    // allocates nothing and a lack of memory changes nothing.
    std::shared_ptr<CAlphaPlane> plane;
    // Without a plane this succeeds and leaves the pointer null, which PasteRow later takes as an
    // opaque target.
    const auto prepare = [&](const CSelectionBounds&) {
        if (!image.GetAlpha())
            return true;
        try {
            plane = std::make_shared<CAlphaPlane>(*image.GetAlpha());
        } catch (const std::bad_alloc&) {
            return false;
        }
        return !plane->IsEmpty();
    };
    return RunOperationFrame(image, undoId, prepare, [&](const CSelectionBounds& bounds) {
        // The selection's corner must lie in the picture, as every point an
        // operation walks must; the pasted picture is then cut at the
        // picture's edges.
        if (bounds.left < 0 || bounds.top < 0 || bounds.left >= image.GetWidth() || bounds.top >= image.GetHeight())
            return false;
        if (!PastePicture(image, plane.get(), picture, bounds.left, bounds.top))
            return false;
        // Attached only after the paste succeeded; on failure the image keeps its old plane.
        if (plane)
            image.SetAlpha(std::shared_ptr<const CAlphaPlane>(std::move(plane)));
        return true;
    });
}
