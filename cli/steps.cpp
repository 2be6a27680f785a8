/*
 * Carries out one parsed step at a time on a CDibImage and answers 0 or the string-table id of a
 * failure text. RunStep sends a table operation to RunOperationStep, which rebuilds its arguments
 * from the step, and the command line's own words to the run function in STEPS.
 * FindCommandLineStep hands out pointers into that constant table, so they stay valid for the
 * whole run.
 */
#include "steps.h"

#include "formats/pastepicture.h"
#include "image/neighbourhood.h"
#include "image/operations.h"
#include "res/resource.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace {

constexpr UINT SUCCEEDED = 0;

// The calls on the image give nonzero for success and a step gives 0, so the sense is reversed
// here: 1 becomes 0, and 0 becomes failureId.
UINT Check(int result, UINT failureId)
{
    return result ? SUCCEEDED : failureId;
}

// Runs a step of the operation table; a picture it takes is read from its
// file first (a file that cannot be read fails the step, with the reason).
UINT RunOperationStep(CDibImage& image, const CStep& step, std::string* reason)
{
    const COperation& operation = *step.pOperation;
    int cells[49];
    std::copy_n(step.kernel.begin(), 49, cells);
    CKernel7x7 kernel = CKernel7x7::FromGrid(cells, step.kernel[49], step.kernel[50]);
    COperationArgs args{.nValue = step.nValue,
                        .fValue = step.fValue,
                        .pFilter = operation.parameter.kind == EParameter::Kernel ? &kernel : nullptr};
    static_assert(std::tuple_size_v<decltype(step.values)> == MAX_VALUES);
    std::copy(step.values.begin(), step.values.end(), args.values.begin());
    // Declared outside the branch because args keeps only its address, which must still be good
    // when RunOperation runs.
    CDibImage picture;
    if (operation.parameter.kind == EParameter::Picture) {
        if (!LoadPastePicture(step.strPicture, picture, reason))
            return operation.nFailureId;
        args.pPicture = &picture;
    }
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

// Swapping has to come before limiting. On a 100 x 80 picture the band 120,10,-5,50 first becomes
// -5,10,120,50 and then 0,10,100,50; limited unswapped, it would keep left 120 and right -5 and
// select nothing.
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

std::string RenderFailureReason(const CDibImage& image)
{
    // Counted in 64 bits, since 40000 x 40000 pixels need 40 + 120000 * 40000 = 4800000040 bytes,
    // more than 32 bits hold. A negative height counts as 0, as the unsigned conversion would make
    // it huge.
    const std::uint64_t bytes = sizeof(BITMAPINFOHEADER)
                                + DibStride(image.GetWidth(), 24) * std::uint64_t(std::max<LONG>(image.GetHeight(), 0));
    if (bytes > MAX_DIB_BYTES)
        return "the picture as 24 bits (" + std::to_string(image.GetWidth()) + " x " + std::to_string(image.GetHeight())
               + " pixels, " + std::to_string(bytes) + " bytes) would not fit in a BMP file, which holds at most 4 GiB";
    // Reached by elimination: whatever else made the rendering fail is reported as lack of memory.
    return "not enough memory for the picture as 24 bits";
}

UINT RunStep(CDibImage& image, const CStep& step, std::string* reason)
{
    if (step.pOperation)
        return RunOperationStep(image, step, reason);
    if (step.pOwn)
        return step.pOwn->run(image, step, reason);
    // A step that names neither kind of work fails instead of passing for done.
    return IDP_COMMAND_FAILURE;
}
