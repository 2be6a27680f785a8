#include "steps.h"

#include "image/dibdraw.h"
#include "image/neighbourhood.h"
#include "image/operations.h"
#include "image/pixels.h"
#include "platform/devicecontext.h"
#include "res/resource.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace {

constexpr UINT SUCCEEDED = 0;

UINT Check(int result, UINT failureId)
{
    return result ? SUCCEEDED : failureId;
}

// Runs a step of the operation table.
UINT RunOperationStep(CDibImage& image, const CStep& step)
{
    const COperation& operation = *step.pOperation;
    int cells[49];
    std::copy_n(step.kernel.begin(), 49, cells);
    CKernel7x7 kernel = CKernel7x7::FromGrid(cells, step.kernel[49], step.kernel[50]);
    const COperationArgs args{.nValue = step.nValue,
                              .fValue = step.fValue,
                              .pFilter = operation.parameter.kind == EParameter::Kernel ? &kernel : nullptr};
    return Check(RunOperation(operation, image, args), operation.nFailureId);
}

UINT Select(CDibImage& image, const RECT& rect)
{
    image.SetSelection(new CImageSelection(rect));
    return SUCCEEDED;
}

constexpr int MAX_UNDO_LEVELS = 4;

constexpr CCommandLineStep STEPS[] = {
    {.pszName = "select",
     .value = EStepValue::Rectangle,
     .pszValueName = "L,T,R,B",
     .run = [](CDibImage& i, const CStep& s,
               std::string*) { return Select(i, ClipSelection(s.rect, i.GetWidth(), i.GetHeight())); }},
    {.pszName = "select-all",
     .run =
         [](CDibImage& i, const CStep&, std::string*) {
             return Select(i, RECT{0, 0, i.GetWidth(), i.GetHeight()});
         }},
    {.pszName = "levels",
     .value = EStepValue::Integer,
     .pszValueName = "N",
     .nMin = 0,
     .nMax = MAX_UNDO_LEVELS,
     .run =
         [](CDibImage& i, const CStep& s, std::string*) {
             i.SetUndoLevels(s.nValue);
             return SUCCEEDED;
         }},
    {.pszName = "undo",
     .bUsesHistory = true,
     .run = [](CDibImage& i, const CStep&, std::string*) { return Check(i.Undo(), IDS_FAIL_UNDO); }},
    {.pszName = "redo",
     .bUsesHistory = true,
     .run = [](CDibImage& i, const CStep&, std::string*) { return Check(i.Redo(), IDS_FAIL_REDO); }},
    {.pszName = "render",
     .run =
         [](CDibImage& i, const CStep&, std::string* reason) {
             if (RenderTo24Bit(i))
                 return SUCCEEDED;
             if (reason)
                 *reason = RenderFailureReason(i);
             return IDP_COMMAND_FAILURE;
         }},
};

} // namespace

std::span<const CCommandLineStep> CommandLineSteps()
{
    return STEPS;
}

const CCommandLineStep* FindCommandLineStep(std::string_view name)
{
    for (const CCommandLineStep& step : STEPS)
        if (name == step.pszName)
            return &step;
    return nullptr;
}

RECT ClipSelection(const RECT& band, LONG width, LONG height)
{
    RECT rect = band;
    if (rect.left > rect.right)
        std::swap(rect.left, rect.right);
    if (rect.top > rect.bottom)
        std::swap(rect.top, rect.bottom);
    rect.left = std::max<LONG>(rect.left, 0);
    rect.top = std::max<LONG>(rect.top, 0);
    rect.right = std::min<LONG>(rect.right, width);
    rect.bottom = std::min<LONG>(rect.bottom, height);
    return rect;
}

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
    return image.AttachWithSelection(rendered.Detach(), selection);
}

std::string RenderFailureReason(const CDibImage& image)
{
    const std::uint64_t bytes = sizeof(BITMAPINFOHEADER)
                                + DibStride(image.GetWidth(), 24) * std::uint64_t(std::max<LONG>(image.GetHeight(), 0));
    if (bytes > MAX_DIB_BYTES)
        return "the picture as 24 bits (" + std::to_string(image.GetWidth()) + " x " + std::to_string(image.GetHeight())
               + " pixels, " + std::to_string(bytes) + " bytes) would not fit in a BMP file, which holds at most 4 GiB";
    return "not enough memory for the picture as 24 bits";
}

UINT RunStep(CDibImage& image, const CStep& step, std::string* reason)
{
    if (step.pOperation)
        return RunOperationStep(image, step);
    if (step.pOwn)
        return step.pOwn->run(image, step, reason);
    return IDP_COMMAND_FAILURE;
}
