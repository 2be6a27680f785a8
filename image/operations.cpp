/*
 * Ties each menu command to the CDibImage call that carries it out, in a constant table whose rows
 * also hold the command name, the parameter description, the undo and failure text ids and the
 * depth rule. The small builders at the top fill in the parameter part of a row. A caller finds a
 * row by command id or walks the span, asks OperationApplies whether the image suits it, gathers
 * any value the parameter describes, and hands both to RunOperation. The table is never modified,
 * so pointers and spans into it stay valid while the program runs.
 */
#include "operations.h"

#include "neighbourhood.h"

#include "../res/commands.h"
#include "../res/resource.h"

namespace {

using Family = EOperationFamily;
using Depth = EDepthRule;
using Args = const COperationArgs&;

// For operations that take no argument: every member keeps the default COperationParameter gives
// it, and the row's lambda ignores its Args.
constexpr COperationParameter NoValue()
{
    return {};
}

// A whole number from the one-value dialog (caption, label, opening 100).
constexpr COperationParameter Percent(int min, int max, ERangeCheck check, UINT caption, UINT label)
{
    // Members not assigned below keep their defaults, here nFixed; the other builders rely on the
    // same rule.
    COperationParameter parameter;
    parameter.kind = EParameter::Integer;
    // The operation's own range, kept apart from the dialog's range below. For noise it is 1 to
    // 100, so a typed 250 passes the dialog but lies above fMax; check says who tests the value
    // against the range.
    parameter.fMin = min;
    parameter.fMax = max;
    parameter.check = check;
    parameter.pszValueName = "P";
    parameter.nCaptionId = caption;
    parameter.nLabelId = label;
    // Has to lie inside the range of every row built here: 100 is within contrast's 0 to 500 and
    // is the very top of noise's 1 to 100.
    parameter.fDefault = 100;
    // The one-value dialog takes every percentage up to 500.
    parameter.fDialogMin = 0;
    parameter.fDialogMax = 500;
    return parameter;
}

// A real number from 0 to 10, opening at 1. Nothing is set for check, so it stays at its default.
constexpr COperationParameter Gamma()
{
    COperationParameter parameter;
    parameter.kind = EParameter::Real;
    // Chained so that the dialog and the operation share the same limits, unlike Percent, where
    // they can differ.
    parameter.fMin = parameter.fDialogMin = 0.0;
    parameter.fMax = parameter.fDialogMax = 10.0;
    parameter.pszValueName = "G";
    parameter.nCaptionId = IDS_GAMMA_CAPTION;
    parameter.nLabelId = IDS_GAMMA_LABEL;
    parameter.fDefault = 1.0;
    return parameter;
}

// A value settled by the choice of menu row instead of being typed. It travels in nFixed, which
// RunOperation copies into the arguments.
constexpr COperationParameter Fixed(EParameter kind, int value, const char* name)
{
    COperationParameter parameter;
    parameter.kind = kind;
    parameter.nFixed = value;
    parameter.pszValueName = name;
    return parameter;
}

// The number reaches the filter through a.nValue: the prewitt row with MaskKind(3) ends in
// PrewittFilter(3). Numbering restarts at 0 in each family, so a kind means something only
// together with its row's filter.
constexpr COperationParameter MaskKind(int kind)
{
    return Fixed(EParameter::MaskKind, kind, "K");
}

// The mean and median lambdas ignore their arguments and call a method made for one size. Changing
// the number alone would leave the filter as it was, so the size and the method in a row must
// change together.
constexpr COperationParameter WindowSize(int size)
{
    return Fixed(EParameter::WindowSize, size, "N");
}

// The argument is a filter passed by pointer in pFilter, not a number. With a null pointer the
// kernel row returns 0 and leaves the image untouched.
constexpr COperationParameter KernelFile()
{
    COperationParameter parameter;
    parameter.kind = EParameter::KernelFile;
    parameter.pszValueName = "FILE";
    return parameter;
}

// One row per menu command. Contrast takes 0 to 500 wherever it is typed;
// noise takes what the dialog lets through (0 to 500) and refuses itself
// what lies outside 1 to 100.
constexpr COperation OPERATIONS[] = {
    {"negate", NoValue(), Family::Negate, ID_IMAGE_NEGATIVE, IDS_UNDO_NEGATE, IDS_FAIL_NEGATE, Depth::TwentyFourBit,
     [](CDibImage& i, Args) { return i.Negate(); }},
    {"greyscale", NoValue(), Family::Greyscale, ID_IMAGE_GREYSCALE, IDS_UNDO_GREYSCALE, IDS_FAIL_GREYSCALE,
     Depth::TwentyFourBit, [](CDibImage& i, Args) { return i.ConvertToGreyscale(); }},
    {"contrast", Percent(0, 500, ERangeCheck::OnEntry, IDS_CONTRAST_CAPTION, IDS_CONTRAST_LABEL), Family::Contrast,
     ID_IMAGE_CONTRAST, IDS_UNDO_CONTRAST, IDS_FAIL_CONTRAST, Depth::TwentyFourBit,
     [](CDibImage& i, Args a) { return i.AdjustContrast(a.nValue); }},
    {"gamma", Gamma(), Family::Gamma, ID_IMAGE_GAMMA, IDS_UNDO_GAMMA, IDS_FAIL_GAMMA, Depth::TwentyFourBit,
     [](CDibImage& i, Args a) { return i.GammaCorrect(a.fValue); }},
    {"noise", Percent(1, 100, ERangeCheck::ByOperation, IDS_NOISE_CAPTION, IDS_NOISE_LABEL), Family::Noise,
     ID_FILTER_NOISE, IDS_UNDO_NOISE, IDS_FAIL_NOISE, Depth::TwentyFourBit,
     [](CDibImage& i, Args a) { return i.AddNoise(a.nValue); }},
    {"convert24", NoValue(), Family::Convert24, ID_IMAGE_CONVERT24, IDS_UNDO_CONVERT24, IDS_FAIL_CONVERT24,
     Depth::IndexedUncompressed, [](CDibImage& i, Args) { return i.ConvertTo24Bit(); }},

    {"sharpen", MaskKind(0), Family::Sharpen, ID_SHARPEN_BALANCED0, IDS_UNDO_FILTER, IDS_FAIL_FILTER,
     Depth::TwentyFourBit, [](CDibImage& i, Args a) { return i.Sharpen(a.nValue); }},
    {"sharpen", MaskKind(1), Family::Sharpen, ID_SHARPEN_BALANCED1, IDS_UNDO_FILTER, IDS_FAIL_FILTER,
     Depth::TwentyFourBit, [](CDibImage& i, Args a) { return i.Sharpen(a.nValue); }},
    {"sharpen", MaskKind(2), Family::Sharpen, ID_SHARPEN_UNBALANCED, IDS_UNDO_FILTER, IDS_FAIL_FILTER,
     Depth::TwentyFourBit, [](CDibImage& i, Args a) { return i.Sharpen(a.nValue); }},
    {"sobel", MaskKind(0), Family::Sobel, ID_SOBEL_HORIZONTAL, IDS_UNDO_FILTER, IDS_FAIL_FILTER, Depth::TwentyFourBit,
     [](CDibImage& i, Args a) { return i.SobelFilter(a.nValue); }},
    {"sobel", MaskKind(1), Family::Sobel, ID_SOBEL_VERTICAL, IDS_UNDO_FILTER, IDS_FAIL_FILTER, Depth::TwentyFourBit,
     [](CDibImage& i, Args a) { return i.SobelFilter(a.nValue); }},
    {"roberts", MaskKind(0), Family::Roberts, ID_ROBERTS_135, IDS_UNDO_FILTER, IDS_FAIL_FILTER, Depth::TwentyFourBit,
     [](CDibImage& i, Args a) { return i.RobertsFilter(a.nValue); }},
    {"roberts", MaskKind(1), Family::Roberts, ID_ROBERTS_45, IDS_UNDO_FILTER, IDS_FAIL_FILTER, Depth::TwentyFourBit,
     [](CDibImage& i, Args a) { return i.RobertsFilter(a.nValue); }},
    {"prewitt", MaskKind(0), Family::Prewitt, ID_PREWITT_NORTH, IDS_UNDO_FILTER, IDS_FAIL_FILTER, Depth::TwentyFourBit,
     [](CDibImage& i, Args a) { return i.PrewittFilter(a.nValue); }},
    {"prewitt", MaskKind(1), Family::Prewitt, ID_PREWITT_NORTHEAST, IDS_UNDO_FILTER, IDS_FAIL_FILTER,
     Depth::TwentyFourBit, [](CDibImage& i, Args a) { return i.PrewittFilter(a.nValue); }},
    {"prewitt", MaskKind(2), Family::Prewitt, ID_PREWITT_EAST, IDS_UNDO_FILTER, IDS_FAIL_FILTER, Depth::TwentyFourBit,
     [](CDibImage& i, Args a) { return i.PrewittFilter(a.nValue); }},
    {"prewitt", MaskKind(3), Family::Prewitt, ID_PREWITT_SOUTHEAST, IDS_UNDO_FILTER, IDS_FAIL_FILTER,
     Depth::TwentyFourBit, [](CDibImage& i, Args a) { return i.PrewittFilter(a.nValue); }},
    {"prewitt", MaskKind(4), Family::Prewitt, ID_PREWITT_SOUTH, IDS_UNDO_FILTER, IDS_FAIL_FILTER, Depth::TwentyFourBit,
     [](CDibImage& i, Args a) { return i.PrewittFilter(a.nValue); }},
    {"prewitt", MaskKind(5), Family::Prewitt, ID_PREWITT_SOUTHWEST, IDS_UNDO_FILTER, IDS_FAIL_FILTER,
     Depth::TwentyFourBit, [](CDibImage& i, Args a) { return i.PrewittFilter(a.nValue); }},
    {"prewitt", MaskKind(6), Family::Prewitt, ID_PREWITT_WEST, IDS_UNDO_FILTER, IDS_FAIL_FILTER, Depth::TwentyFourBit,
     [](CDibImage& i, Args a) { return i.PrewittFilter(a.nValue); }},
    {"prewitt", MaskKind(7), Family::Prewitt, ID_PREWITT_NORTHWEST, IDS_UNDO_FILTER, IDS_FAIL_FILTER,
     Depth::TwentyFourBit, [](CDibImage& i, Args a) { return i.PrewittFilter(a.nValue); }},

    {"mean", WindowSize(3), Family::Mean, ID_MEAN_3X3, IDS_UNDO_FILTER, IDS_FAIL_FILTER, Depth::TwentyFourBit,
     [](CDibImage& i, Args) { return i.MeanFilter3x3(); }},
    {"mean", WindowSize(5), Family::Mean, ID_MEAN_5X5, IDS_UNDO_FILTER, IDS_FAIL_FILTER, Depth::TwentyFourBit,
     [](CDibImage& i, Args) { return i.MeanFilter5x5(); }},
    {"mean", WindowSize(7), Family::Mean, ID_MEAN_7X7, IDS_UNDO_FILTER, IDS_FAIL_FILTER, Depth::TwentyFourBit,
     [](CDibImage& i, Args) { return i.MeanFilter7x7(); }},
    {"median", WindowSize(3), Family::Median, ID_MEDIAN_3X3, IDS_UNDO_FILTER, IDS_FAIL_MEDIAN, Depth::TwentyFourBit,
     [](CDibImage& i, Args) { return i.MedianFilter3x3(); }},
    {"median", WindowSize(5), Family::Median, ID_MEDIAN_5X5, IDS_UNDO_FILTER, IDS_FAIL_MEDIAN, Depth::TwentyFourBit,
     [](CDibImage& i, Args) { return i.MedianFilter5x5(); }},
    {"median", WindowSize(7), Family::Median, ID_MEDIAN_7X7, IDS_UNDO_FILTER, IDS_FAIL_MEDIAN, Depth::TwentyFourBit,
     [](CDibImage& i, Args) { return i.MedianFilter7x7(); }},

    {"kernel", KernelFile(), Family::Kernel, ID_FILTER_USER_DEFINED, IDS_UNDO_FILTER, IDS_FAIL_FILTER,
     Depth::TwentyFourBit, [](CDibImage& i, Args a) { return a.pFilter ? i.ApplyNeighbourhoodFilter(*a.pFilter) : 0; }},
};

} // namespace

// Rows come in table order, and a name can occur more than once: "prewitt" has eight rows, told
// apart by nFixed.
std::span<const COperation> Operations()
{
    return OPERATIONS;
}

// Returns a pointer into the table, which the caller must not free, or null when no row has the
// command. The first match wins, so command ids have to be unique among the rows.
const COperation* FindOperationByCommand(UINT commandId)
{
    for (const COperation& operation : OPERATIONS)
        if (operation.nCommandId == commandId)
            return &operation;
    return nullptr;
}

// Takes args by value, so the change below stays out of the caller's copy. Neither depth nor range
// is tested here; the result is whatever the row's call returns.
int RunOperation(const COperation& operation, CDibImage& image, COperationArgs args)
{
    // A fixed row overrides any number the caller supplied, so callers may leave nValue unset for
    // such rows.
    if (HasFixedArgument(operation.parameter.kind))
        args.nValue = operation.parameter.nFixed;
    return operation.run(image, args);
}

// Tests only the image's depth against the row's rule, not the argument.
bool OperationApplies(const COperation& operation, const CDibImage& image)
{
    // Without a default label, a compiler can warn when a new depth rule has no case here.
    switch (operation.depth) {
    case EDepthRule::TwentyFourBit: return image.Is24Bit();
    case EDepthRule::IndexedUncompressed: return !image.Is24Bit() && image.CanAccessPixels();
    case EDepthRule::Any: return true;
    }
    // Reached only by a depth value outside the cases above, which then counts as not applicable.
    return false;
}
