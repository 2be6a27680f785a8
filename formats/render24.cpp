#include "render24.h"

#include "../image/alphaplane.h"
#include "../image/dibdraw.h"
#include "../image/pixels.h"
#include "../platform/devicecontext.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

BOOL RenderTo24Bit(CDibImage& image)
{
    const LONG width = image.GetWidth();
    const LONG height = image.GetHeight();
    if (!image.GetDibHandle() || width <= 0 || height <= 0)
        return FALSE;
    // The result is made first, and refused before anything is allocated
    // when no BMP file could hold it. The picture is then drawn into it a
    // strip of rows at a time, through a raster of at most STRIP_PIXELS: the
    // result and one strip are all the memory a picture of any size takes.
    constexpr std::int64_t STRIP_PIXELS = std::int64_t(16) << 20;
    CDibImage rendered;
    if (!rendered.CreateBlank(width, height, 24))
        return FALSE;
    try {
        const LONG stripRows = LONG(std::clamp<std::int64_t>(STRIP_PIXELS / width, 1, height));
        CRasterDC raster(width, stripRows, DEVICE_OPAQUE_BLACK);
        CGlobalLock lock(rendered.GetDibHandle());
        if (!lock)
            return FALSE;
        BYTE* bits = GetDibBits(lock.Bytes());
        for (LONG top = 0; top < height; top += stripRows) {
            const LONG rows = std::min<LONG>(stripRows, height - top);
            // The whole picture at scale 1, moved up so that row top is the
            // strip's first row; the strip shows rows top .. top + rows - 1.
            raster.SetClipBox(RECT{0, 0, width, rows});
            const RECT dest{0, -top, width, height - top};
            if (image.Draw(&raster, &dest) == 0)
                return FALSE;
            const std::uint32_t* source = raster.Pixels().data();
            for (LONG r = 0; r < rows; ++r) {
                // Row y of the picture is block row height - 1 - y.
                BYTE* row = bits + std::size_t(height - 1 - (top + r)) * std::size_t(rendered.GetStride());
                const std::uint32_t* line = source + std::size_t(r) * std::size_t(width);
                for (LONG x = 0; x < width; ++x)
                    StoreDevicePixel24(row + std::size_t(3) * std::size_t(x), line[x]);
            }
        }
    } catch (const std::bad_alloc&) {
        return FALSE;
    } catch (const std::length_error&) {
        return FALSE;
    }
    // The picture keeps its size, so the selection stays valid; the history
    // is kept and nothing is recorded in it. The rendered block moves in.
    CImageSelection* selection = image.GetSelection() ? image.GetSelection()->Clone() : nullptr;
    if (!selection)
        return FALSE;
    // So does the alpha plane: the picture's transparency is not drawn.
    std::shared_ptr<const CAlphaPlane> alpha = image.ShareAlpha();
    if (!image.AttachWithSelection(rendered.Detach(), selection))
        return FALSE;
    image.SetAlpha(std::move(alpha));
    return TRUE;
}
