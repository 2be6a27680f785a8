/*
 * Keeps the picture operations as rows of one constant table and runs them. A caller finds a row
 * by its step word, or by step word and fixed argument, and passes it to RunOperation, which tests
 * the arguments against the row's parameter and then calls the row's function. That function takes
 * the undo text's id from the row and hands the work to a selection or picture routine. The
 * CDibImage methods at the end are thin entries into the same table, so the program's steps and
 * the class's methods share masks, texts and code. A result of 0 is what a missing row or a
 * refused argument gives.
 */
#include "operations.h"

#include "neighbourhood.h"
#include "opframe.h"
#include "selectionops.h"

#include "../res/resource.h"

namespace {

using Args = const COperationArgs&;
using Row = const COperation&;

// A window filter over the selection.
template <class Filter>
int FilterWindow(CDibImage& image, Row row, Args)
{
    // A new filter is built for each run, so nothing a filter gathers in one run can reach the
    // next. The table stores instantiations of this template as plain function pointers, which is
    // why the unused Args parameter has to stay in the signature.
    Filter filter;
    return FilterSelection(image, row.nUndoId, filter);
}

// Shared by the rows that carry a 3x3 mask. The weights come from the row and not from the
// arguments, so a new mask operation needs only a new row with its own nFixed.
int ApplyRowMask(CDibImage& image, Row row, Args)
{
    return MaskSelection(image, row.nUndoId, row.mask);
}

// One row per operation; several rows of one step word differ by their
// fixed argument. The masks are written as they act on the picture: rows
// y - 1, y, y + 1 from top to bottom, each with the weights of columns
// x - 1, x, x + 1.
constexpr COperation OPERATIONS[] = {
    {.pszStep = "negate",
     .nUndoId = IDS_UNDO_NEGATE,
     .nFailureId = IDS_FAIL_NEGATE,
     .call = [](CDibImage& i, Row r, Args) { return NegateSelection(i, r.nUndoId); }},
    {.pszStep = "greyscale",
     .nUndoId = IDS_UNDO_GREYSCALE,
     .nFailureId = IDS_FAIL_GREYSCALE,
     .call = [](CDibImage& i, Row r, Args) { return GreySelection(i, r.nUndoId); }},
    {.pszStep = "contrast",
     .parameter = {.kind = EParameter::Integer, .fMin = 0, .fMax = 500, .fInitial = 100, .pszName = "P"},
     .nUndoId = IDS_UNDO_CONTRAST,
     .nFailureId = IDS_FAIL_CONTRAST,
     .call = [](CDibImage& i, Row r, Args a) { return ContrastSelection(i, r.nUndoId, a.nValue); }},
    {.pszStep = "gamma",
     .parameter = {.kind = EParameter::Real, .fMin = 0, .fMax = 10, .fInitial = 1, .pszName = "G"},
     .nUndoId = IDS_UNDO_GAMMA,
     .nFailureId = IDS_FAIL_GAMMA,
     .call = [](CDibImage& i, Row r, Args a) { return GammaSelection(i, r.nUndoId, a.fValue); }},
    {.pszStep = "brightness",
     .parameter = {.kind = EParameter::Integer, .fMin = -255, .fMax = 255, .fInitial = 0, .pszName = "N"},
     .nUndoId = IDS_UNDO_BRIGHTNESS,
     .nFailureId = IDS_FAIL_BRIGHTNESS,
     .call = [](CDibImage& i, Row r,
                Args a) { return ShiftChannelsSelection(i, r.nUndoId, a.nValue, a.nValue, a.nValue); }},
    {.pszStep = "red",
     .parameter = {.kind = EParameter::Integer, .fMin = -255, .fMax = 255, .fInitial = 0, .pszName = "N"},
     .nUndoId = IDS_UNDO_RED,
     .nFailureId = IDS_FAIL_RED,
     .call = [](CDibImage& i, Row r, Args a) { return ShiftChannelsSelection(i, r.nUndoId, a.nValue, 0, 0); }},
    {.pszStep = "green",
     .parameter = {.kind = EParameter::Integer, .fMin = -255, .fMax = 255, .fInitial = 0, .pszName = "N"},
     .nUndoId = IDS_UNDO_GREEN,
     .nFailureId = IDS_FAIL_GREEN,
     .call = [](CDibImage& i, Row r, Args a) { return ShiftChannelsSelection(i, r.nUndoId, 0, a.nValue, 0); }},
    {.pszStep = "blue",
     .parameter = {.kind = EParameter::Integer, .fMin = -255, .fMax = 255, .fInitial = 0, .pszName = "N"},
     .nUndoId = IDS_UNDO_BLUE,
     .nFailureId = IDS_FAIL_BLUE,
     .call = [](CDibImage& i, Row r, Args a) { return ShiftChannelsSelection(i, r.nUndoId, 0, 0, a.nValue); }},
    {.pszStep = "shadow",
     .parameter = {.kind = EParameter::Integer, .fMin = -100, .fMax = 100, .fInitial = 0, .pszName = "A"},
     .nUndoId = IDS_UNDO_SHADOW,
     .nFailureId = IDS_FAIL_SHADOW,
     .call = [](CDibImage& i, Row r, Args a) { return ToneSelection(i, r.nUndoId, ETone::Shadow, a.nValue); }},
    {.pszStep = "midtone",
     .parameter = {.kind = EParameter::Integer, .fMin = -100, .fMax = 100, .fInitial = 0, .pszName = "A"},
     .nUndoId = IDS_UNDO_MIDTONE,
     .nFailureId = IDS_FAIL_MIDTONE,
     .call = [](CDibImage& i, Row r, Args a) { return ToneSelection(i, r.nUndoId, ETone::Midtone, a.nValue); }},
    {.pszStep = "highlight",
     .parameter = {.kind = EParameter::Integer, .fMin = -100, .fMax = 100, .fInitial = 0, .pszName = "A"},
     .nUndoId = IDS_UNDO_HIGHLIGHT,
     .nFailureId = IDS_FAIL_HIGHLIGHT,
     .call = [](CDibImage& i, Row r, Args a) { return ToneSelection(i, r.nUndoId, ETone::Highlight, a.nValue); }},
    {.pszStep = "saturation",
     .parameter = {.kind = EParameter::Integer, .fMin = -100, .fMax = 100, .fInitial = 0, .pszName = "S"},
     .nUndoId = IDS_UNDO_SATURATION,
     .nFailureId = IDS_FAIL_SATURATION,
     .call = [](CDibImage& i, Row r, Args a) { return HslSelection(i, r.nUndoId, 0, a.nValue, 0); }},
    {.pszStep = "hue",
     .parameter = {.kind = EParameter::Integer, .fMin = -180, .fMax = 180, .fInitial = 0, .pszName = "H"},
     .nUndoId = IDS_UNDO_HUE,
     .nFailureId = IDS_FAIL_HUE,
     .call = [](CDibImage& i, Row r, Args a) { return HslSelection(i, r.nUndoId, a.nValue, 0, 0); }},
    {.pszStep = "hsl",
     .parameter = {.kind = EParameter::Integers,
                   .pszName = "H,S,L",
                   .nValues = 3,
                   .values = {{-180, 180, 0}, {-100, 100, 0}, {-100, 100, 0}}},
     .nUndoId = IDS_UNDO_HSL,
     .nFailureId = IDS_FAIL_HSL,
     .call = [](CDibImage& i, Row r,
                Args a) { return HslSelection(i, r.nUndoId, a.values[0], a.values[1], a.values[2]); }},
    {.pszStep = "fill",
     .parameter = {.kind = EParameter::Integers,
                   .pszName = "R,G,B",
                   .nValues = 3,
                   .values = {{0, 255, 0}, {0, 255, 0}, {0, 255, 0}}},
     .nUndoId = IDS_UNDO_SET_COLOR,
     .nFailureId = IDS_FAIL_SET_COLOR,
     .call = [](CDibImage& i, Row r,
                Args a) { return FillSelection(i, r.nUndoId, a.values[0], a.values[1], a.values[2]); }},
    {.pszStep = "noise",
     .parameter = {.kind = EParameter::Integer, .fMin = 1, .fMax = 100, .fInitial = 100, .pszName = "P"},
     .nUndoId = IDS_UNDO_NOISE,
     .nFailureId = IDS_FAIL_NOISE,
     .call = [](CDibImage& i, Row r, Args a) { return NoiseSelection(i, r.nUndoId, a.nValue); }},
    {.pszStep = "convert24",
     .nUndoId = IDS_UNDO_CONVERT24,
     .nFailureId = IDS_FAIL_CONVERT24,
     .depth = EDepthRule::IndexedUncompressed,
     .call = [](CDibImage& i, Row r, Args) { return ConvertSelectionTo24Bit(i, r.nUndoId); }},

    {.pszStep = "flip",
     .nUndoId = IDS_UNDO_FLIP,
     .nFailureId = IDS_FAIL_FLIP,
     .call = [](CDibImage& i, Row r, Args) { return FlipSelection(i, r.nUndoId); }},
    {.pszStep = "mirror",
     .nUndoId = IDS_UNDO_MIRROR,
     .nFailureId = IDS_FAIL_MIRROR,
     .call = [](CDibImage& i, Row r, Args) { return MirrorSelection(i, r.nUndoId); }},
    {.pszStep = "rotate", // clockwise
     .parameter = {.kind = EParameter::Choice, .nFixed = 90, .pszName = "D"},
     .nUndoId = IDS_UNDO_ROTATE,
     .nFailureId = IDS_FAIL_ROTATE,
     .call = [](CDibImage& i, Row r, Args a) { return RotatePicture(i, r.nUndoId, a.nValue); }},
    {.pszStep = "rotate", // anticlockwise
     .parameter = {.kind = EParameter::Choice, .nFixed = -90, .pszName = "D"},
     .nUndoId = IDS_UNDO_ROTATE,
     .nFailureId = IDS_FAIL_ROTATE,
     .call = [](CDibImage& i, Row r, Args a) { return RotatePicture(i, r.nUndoId, a.nValue); }},
    {.pszStep = "rotate",
     .parameter = {.kind = EParameter::Choice, .nFixed = 180, .pszName = "D"},
     .nUndoId = IDS_UNDO_ROTATE,
     .nFailureId = IDS_FAIL_ROTATE,
     .call = [](CDibImage& i, Row r, Args a) { return RotatePicture(i, r.nUndoId, a.nValue); }},
    {.pszStep = "crop",
     .nUndoId = IDS_UNDO_CROP,
     .nFailureId = IDS_FAIL_CROP,
     .call = [](CDibImage& i, Row r, Args) { return CropToSelection(i, r.nUndoId); }},
    {.pszStep = "paste",
     .parameter = {.kind = EParameter::Picture},
     .nUndoId = IDS_UNDO_PASTE,
     .nFailureId = IDS_FAIL_PASTE,
     .call = [](CDibImage& i, Row r, Args a) { return PasteSelection(i, r.nUndoId, *a.pPicture); }},

    {.pszStep = "sharpen",
     .parameter = {.kind = EParameter::Mask, .nFixed = 0},
     .nUndoId = IDS_UNDO_FILTER,
     .nFailureId = IDS_FAIL_FILTER,
     .mask = {{-1, -1, -1}, {-1, 9, -1}, {-1, -1, -1}},
     .call = ApplyRowMask},
    {.pszStep = "sharpen",
     .parameter = {.kind = EParameter::Mask, .nFixed = 1},
     .nUndoId = IDS_UNDO_FILTER,
     .nFailureId = IDS_FAIL_FILTER,
     .mask = {{0, -1, 0}, {-1, 5, -1}, {0, -1, 0}},
     .call = ApplyRowMask},
    {.pszStep = "sharpen",
     .parameter = {.kind = EParameter::Mask, .nFixed = 2},
     .nUndoId = IDS_UNDO_FILTER,
     .nFailureId = IDS_FAIL_FILTER,
     .mask = {{0, -1, 0}, {-1, 6, -1}, {0, -1, 0}},
     .call = ApplyRowMask},
    {.pszStep = "sobel",
     .parameter = {.kind = EParameter::Mask, .nFixed = 0},
     .nUndoId = IDS_UNDO_FILTER,
     .nFailureId = IDS_FAIL_FILTER,
     .mask = {{-1, -2, -1}, {0, 0, 0}, {1, 2, 1}},
     .call = ApplyRowMask},
    {.pszStep = "sobel",
     .parameter = {.kind = EParameter::Mask, .nFixed = 1},
     .nUndoId = IDS_UNDO_FILTER,
     .nFailureId = IDS_FAIL_FILTER,
     .mask = {{-1, 0, 1}, {-2, 0, 2}, {-1, 0, 1}},
     .call = ApplyRowMask},
    {.pszStep = "roberts",
     .parameter = {.kind = EParameter::Mask, .nFixed = 0},
     .nUndoId = IDS_UNDO_FILTER,
     .nFailureId = IDS_FAIL_FILTER,
     .mask = {{1, 0, 0}, {0, -1, 0}, {0, 0, 0}},
     .call = ApplyRowMask},
    {.pszStep = "roberts",
     .parameter = {.kind = EParameter::Mask, .nFixed = 1},
     .nUndoId = IDS_UNDO_FILTER,
     .nFailureId = IDS_FAIL_FILTER,
     .mask = {{0, -1, 0}, {1, 0, 0}, {0, 0, 0}},
     .call = ApplyRowMask},
    {.pszStep = "prewitt", // North
     .parameter = {.kind = EParameter::Mask, .nFixed = 0},
     .nUndoId = IDS_UNDO_FILTER,
     .nFailureId = IDS_FAIL_FILTER,
     .mask = {{1, 1, -1}, {1, -2, -1}, {1, 1, -1}},
     .call = ApplyRowMask},
    {.pszStep = "prewitt", // Northeast
     .parameter = {.kind = EParameter::Mask, .nFixed = 1},
     .nUndoId = IDS_UNDO_FILTER,
     .nFailureId = IDS_FAIL_FILTER,
     .mask = {{1, -1, -1}, {1, -2, -1}, {1, 1, 1}},
     .call = ApplyRowMask},
    {.pszStep = "prewitt", // East
     .parameter = {.kind = EParameter::Mask, .nFixed = 2},
     .nUndoId = IDS_UNDO_FILTER,
     .nFailureId = IDS_FAIL_FILTER,
     .mask = {{-1, -1, -1}, {1, -2, 1}, {1, 1, 1}},
     .call = ApplyRowMask},
    {.pszStep = "prewitt", // Southeast
     .parameter = {.kind = EParameter::Mask, .nFixed = 3},
     .nUndoId = IDS_UNDO_FILTER,
     .nFailureId = IDS_FAIL_FILTER,
     .mask = {{-1, -1, 1}, {-1, -2, 1}, {1, 1, 1}},
     .call = ApplyRowMask},
    {.pszStep = "prewitt", // South
     .parameter = {.kind = EParameter::Mask, .nFixed = 4},
     .nUndoId = IDS_UNDO_FILTER,
     .nFailureId = IDS_FAIL_FILTER,
     .mask = {{-1, 1, 1}, {-1, -2, 1}, {-1, 1, 1}},
     .call = ApplyRowMask},
    {.pszStep = "prewitt", // Southwest
     .parameter = {.kind = EParameter::Mask, .nFixed = 5},
     .nUndoId = IDS_UNDO_FILTER,
     .nFailureId = IDS_FAIL_FILTER,
     .mask = {{1, 1, 1}, {-1, -2, 1}, {-1, -1, 1}},
     .call = ApplyRowMask},
    {.pszStep = "prewitt", // West
     .parameter = {.kind = EParameter::Mask, .nFixed = 6},
     .nUndoId = IDS_UNDO_FILTER,
     .nFailureId = IDS_FAIL_FILTER,
     .mask = {{1, 1, 1}, {1, -2, 1}, {-1, -1, -1}},
     .call = ApplyRowMask},
    {.pszStep = "prewitt", // Northwest
     .parameter = {.kind = EParameter::Mask, .nFixed = 7},
     .nUndoId = IDS_UNDO_FILTER,
     .nFailureId = IDS_FAIL_FILTER,
     .mask = {{1, 1, 1}, {1, -2, -1}, {1, -1, -1}},
     .call = ApplyRowMask},

    {.pszStep = "mean",
     .parameter = {.kind = EParameter::WindowSize, .nFixed = 3},
     .nUndoId = IDS_UNDO_FILTER,
     .nFailureId = IDS_FAIL_FILTER,
     .call = FilterWindow<CMeanFilter3x3>},
    {.pszStep = "mean",
     .parameter = {.kind = EParameter::WindowSize, .nFixed = 5},
     .nUndoId = IDS_UNDO_FILTER,
     .nFailureId = IDS_FAIL_FILTER,
     .call = FilterWindow<CMeanFilter5x5>},
    {.pszStep = "mean",
     .parameter = {.kind = EParameter::WindowSize, .nFixed = 7},
     .nUndoId = IDS_UNDO_FILTER,
     .nFailureId = IDS_FAIL_FILTER,
     .call = FilterWindow<CMeanFilter7x7>},
    {.pszStep = "median",
     .parameter = {.kind = EParameter::WindowSize, .nFixed = 3},
     .nUndoId = IDS_UNDO_FILTER,
     .nFailureId = IDS_FAIL_MEDIAN,
     .call = FilterWindow<CMedianFilter3x3>},
    {.pszStep = "median",
     .parameter = {.kind = EParameter::WindowSize, .nFixed = 5},
     .nUndoId = IDS_UNDO_FILTER,
     .nFailureId = IDS_FAIL_MEDIAN,
     .call = FilterWindow<CMedianFilter5x5>},
    {.pszStep = "median",
     .parameter = {.kind = EParameter::WindowSize, .nFixed = 7},
     .nUndoId = IDS_UNDO_FILTER,
     .nFailureId = IDS_FAIL_MEDIAN,
     .call = FilterWindow<CMedianFilter7x7>},

    {.pszStep = "kernel",
     .parameter = {.kind = EParameter::Kernel},
     .nUndoId = IDS_UNDO_FILTER,
     .nFailureId = IDS_FAIL_FILTER,
     .call = [](CDibImage& i, Row r, Args a) { return a.pFilter ? FilterSelection(i, r.nUndoId, *a.pFilter) : 0; }},
};

// A mask method of the image: the row of kind, or, for a kind the table
// does not list, the identity mask under the family's undo text, which
// still takes its snapshot and rewrites the selection unchanged.
int RunMaskFamily(CDibImage& image, std::string_view step, int kind)
{
    // The kind is matched against nFixed. Sharpen(2) finds the row with centre weight 6 and runs
    // it, while Sharpen(3) finds none and goes on to the identity mask below.
    if (const COperation* row = FindOperation(step, kind))
        return RunOperation(*row, image);
    // The centre weight 1 takes the pixel itself and the zeros drop its eight neighbours.
    static constexpr int kIdentity[3][3] = {{0, 0, 0}, {0, 1, 0}, {0, 0, 0}};
    // Any row of the family serves here, since only its undo text is used. MaskSelection is called
    // directly because running the row would apply that row's own mask instead of the identity.
    const COperation* family = FindOperation(step);
    return family ? MaskSelection(image, family->nUndoId, kIdentity) : 0;
}

// The checked way from an image method to its row: RunOperation tests the arguments before the
// row's function is called. A null row gives 0, so a step word that is changed in the table but
// not in the method that looks it up still compiles, and the method then does nothing and returns
// 0.
int RunRow(CDibImage& image, const COperation* row, COperationArgs args = {})
{
    return row ? RunOperation(*row, image, args) : 0;
}

// The row's call with the value as it is: for the methods that apply any
// value (every contrast factor, every exponent), where the row's range is
// what the program lets a user type.
int CallRow(CDibImage& image, const COperation* row, const COperationArgs& args)
{
    // Going past RunOperation leaves out all of its work: no range test, no test for a missing
    // picture and no copying of nFixed into nValue. A row used this way must therefore have a
    // function that copes with whatever arguments its method passes.
    return row ? row->call(image, *row, args) : 0;
}

} // namespace

// The name to show for the operation's argument. A name given in the row wins, as "H,S,L" does for
// hsl; otherwise the kind decides, so the sharpen rows give "K", the mean rows "N" and paste
// "FILE". The fallback texts are string literals, so the caller must not free them.
const char* COperationParameter::ValueName() const
{
    if (pszName)
        return pszName;
    switch (kind) {
    case EParameter::Mask: return "K";
    case EParameter::WindowSize: return "N";
    case EParameter::Kernel:
    case EParameter::Picture: return "FILE";
    default: return "V";
    }
}

// Tests the values of a several-number argument one by one against their own ranges, both ends
// included. For hsl, {-180, 100, 0} passes, and {0, 0, 101} is refused because the third range
// ends at 100.
bool COperationParameter::AcceptsValues(const std::array<int, MAX_VALUES>& given) const
{
    // Only the first nValues entries count; what stands behind them in the array is ignored. The
    // second limit keeps the index inside the array even if a row states a larger nValues.
    for (int i = 0; i < nValues && i < MAX_VALUES; ++i)
        if (given[std::size_t(i)] < values[i].nMin || given[std::size_t(i)] > values[i].nMax)
            return false;
    // Also reached when nValues is 0, so a parameter with no values accepts anything.
    return true;
}

// A view of the static table in its written order. Nothing is copied, and the span and pointers to
// its rows stay good for the whole run of the program.
std::span<const COperation> Operations()
{
    return OPERATIONS;
}

// Returns the first row with this step word, so the order of rows matters where a word has
// several: "rotate" gives the row for 90. The comparison is exact and case-sensitive, and an
// unknown word gives null, which callers have to test.
const COperation* FindOperation(std::string_view step)
{
    for (const COperation& operation : OPERATIONS)
        if (step == operation.pszStep)
            return &operation;
    return nullptr;
}

// Tells apart rows that share a step word, so each pair of word and nFixed should occur once; of
// two equal pairs only the first would be found. "mean" with 5 gives the 5x5 row and "mean" with 4
// gives null. The number is compared as it stands: "rotate" with 270 does not find the row for
// -90.
const COperation* FindOperation(std::string_view step, int fixed)
{
    // The parameter's kind is not looked at, so nFixed is compared even for a row whose argument
    // is not a fixed one.
    for (const COperation& operation : OPERATIONS)
        if (step == operation.pszStep && operation.parameter.nFixed == fixed)
            return &operation;
    return nullptr;
}

// The arguments are taken by value because nValue may be replaced below, and the caller's copy
// must stay as it was. Each test reads only the member that belongs to the row's kind, and a
// refusal returns 0 before the row's function has seen the image.
int RunOperation(const COperation& operation, CDibImage& image, COperationArgs args)
{
    const COperationParameter& parameter = operation.parameter;
    // Out-of-range numbers are refused, not clamped: brightness 300 lies above the row's 255, so
    // the picture is left alone.
    if (parameter.kind == EParameter::Integer && !parameter.Accepts(args.nValue))
        return 0;
    if (parameter.kind == EParameter::Real && !parameter.Accepts(args.fValue))
        return 0;
    if (parameter.kind == EParameter::Integers && !parameter.AcceptsValues(args.values))
        return 0;
    // The paste row's function dereferences pPicture without a test of its own, so this one has to
    // come first. The kernel row needs no such line, since its function tests pFilter itself.
    if (parameter.kind == EParameter::Picture && !args.pPicture)
        return 0;

    // For a kind with a fixed argument the row decides, whatever nValue the caller passed. The
    // rotate functions read nValue and not nFixed, so they depend on this copy to get their angle.
    if (HasFixedArgument(parameter.kind))
        args.nValue = parameter.nFixed;
    return operation.call(image, operation, args);
}

// Tells whether an operation suits the image's pixel format. RunOperation does not ask this, so a
// caller that wants the answer must call it separately. In the table only convert24 states a depth
// rule; the other rows take the member's default.
bool OperationApplies(const COperation& operation, const CDibImage& image)
{
    switch (operation.depth) {
    case EDepthRule::TwentyFourBit: return image.Is24Bit();
    // Both halves are needed: an image can be other than 24-bit and still not give access to its
    // pixels, and then the operation does not apply.
    case EDepthRule::IndexedUncompressed: return !image.Is24Bit() && image.CanAccessPixels();
    case EDepthRule::Any: return true;
    }
    // Reached only if depth holds none of the listed rules. With no default case in the switch, a
    // compiler can warn when a new rule is added but not handled here.
    return false;
}

// ---- The image's operation methods: each runs its row ----

int CDibImage::Negate()
{
    return RunRow(*this, FindOperation("negate"));
}

int CDibImage::ConvertToGreyscale()
{
    return RunRow(*this, FindOperation("greyscale"));
}

// Takes CallRow so that the row's 0 to 500 does not bind callers in code: 600 is passed on to
// ContrastSelection, while RunOperation would refuse it.
int CDibImage::AdjustContrast(int percent)
{
    return CallRow(*this, FindOperation("contrast"), {.nValue = percent});
}

// Like AdjustContrast, not held to the row's range: an exponent of 12 is passed on although the
// row ends at 10.
int CDibImage::GammaCorrect(float gamma)
{
    return CallRow(*this, FindOperation("gamma"), {.fValue = gamma});
}

int CDibImage::AddNoise(int percent)
{
    // Noise takes 1 to 100 only: the row's range refuses the rest.
    return RunRow(*this, FindOperation("noise"), {.nValue = percent});
}

int CDibImage::ConvertTo24Bit()
{
    return RunRow(*this, FindOperation("convert24"));
}

// Kinds 0, 1 and 2 have rows, with centre weights 9, 5 and 6. The weights of the first two add up
// to 1 (9 - 8 and 5 - 4), those of the third to 2 (6 - 4).
int CDibImage::Sharpen(int kind)
{
    return RunMaskFamily(*this, "sharpen", kind);
}

// Kind 0 weighs the row below against the row above, and kind 1 the column to the right against
// the column to the left. Each mask adds up to 0, so equal pixels cancel out.
int CDibImage::SobelFilter(int kind)
{
    return RunMaskFamily(*this, "sobel", kind);
}

// Kind 0 takes the pixel itself from its upper left neighbour, and kind 1 takes the pixel above
// from the one on the left.
int CDibImage::RobertsFilter(int kind)
{
    return RunMaskFamily(*this, "roberts", kind);
}

// Kinds 0 to 7 have rows. In each mask five weights of 1 stand against three of -1 and a centre of
// -2, which adds up to 0. From kind to kind the three negative weights move one place round the
// edge: the right column for 0, the top row for 2, the left column for 4 and the bottom row for 6.
int CDibImage::PrewittFilter(int kind)
{
    return RunMaskFamily(*this, "prewitt", kind);
}

// The 3 is only the key that picks the row; the window's real size comes from the filter class
// named in that row. The two must be kept in step, as nothing else ties them together. The same
// holds for the other mean and median methods.
int CDibImage::MeanFilter3x3()
{
    return RunRow(*this, FindOperation("mean", 3));
}

int CDibImage::MeanFilter5x5()
{
    return RunRow(*this, FindOperation("mean", 5));
}

int CDibImage::MeanFilter7x7()
{
    return RunRow(*this, FindOperation("mean", 7));
}

// The median rows share the undo text of the other filters but have a failure text of their own,
// IDS_FAIL_MEDIAN.
int CDibImage::MedianFilter3x3()
{
    return RunRow(*this, FindOperation("median", 3));
}

int CDibImage::MedianFilter5x5()
{
    return RunRow(*this, FindOperation("median", 5));
}

int CDibImage::MedianFilter7x7()
{
    return RunRow(*this, FindOperation("median", 7));
}

// Runs a filter object that the caller owns, unlike the mean and median rows, which build their
// own. The pointer comes from a reference, so the kernel row's answer of 0 for a null filter does
// not arise on this path.
int CDibImage::ApplyNeighbourhoodFilter(CPixelFilter& filter)
{
    // Every neighbourhood filter records "Filter", the kernel's row's text.
    return CallRow(*this, FindOperation("kernel"), {.pFilter = &filter});
}
