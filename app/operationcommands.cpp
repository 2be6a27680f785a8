/*
 * Ties menu command ids to rows of the core's operation table. COMMANDS holds for each command the
 * step word, a fixed argument where one word has several rows, and the texts of the dialog that
 * asks for a value. OperationOf goes from a command to its row, and the two FindOperationCommand
 * overloads go from a menu id or a row back to the command. The table is constant and there is no
 * other state here, so the calls can come in any order and pointers into the table stay valid.
 */
#include "operationcommands.h"

#include "../res/commands.h"
#include "../res/resource.h"

namespace {

// The designated names must follow the member order of COperationCommand, as C++ requires. Members
// left out keep their defaults: no caption or label id, 0 for nFixed and no dialog range. A word
// that stands in several entries, such as rotate with 90, -90 and 180, needs a different nFixed in
// each, since the word alone cannot tell its rows apart.
constexpr COperationCommand COMMANDS[] = {
    {.pszStep = "negate", .nCommandId = ID_IMAGE_NEGATIVE},
    {.pszStep = "greyscale", .nCommandId = ID_IMAGE_GREYSCALE},
    {.pszStep = "contrast",
     .nCommandId = ID_IMAGE_CONTRAST,
     .nCaptionId = IDS_CONTRAST_CAPTION,
     .nLabelId = IDS_CONTRAST_LABEL},
    {.pszStep = "gamma", .nCommandId = ID_IMAGE_GAMMA, .nCaptionId = IDS_GAMMA_CAPTION, .nLabelId = IDS_GAMMA_LABEL},
    {.pszStep = "brightness",
     .nCommandId = ID_ADJUST_BRIGHTNESS,
     .nCaptionId = IDS_BRIGHTNESS_CAPTION,
     .nLabelId = IDS_BRIGHTNESS_LABEL},
    {.pszStep = "red", .nCommandId = ID_ADJUST_RED, .nCaptionId = IDS_RED_CAPTION, .nLabelId = IDS_RED_LABEL},
    {.pszStep = "green", .nCommandId = ID_ADJUST_GREEN, .nCaptionId = IDS_GREEN_CAPTION, .nLabelId = IDS_GREEN_LABEL},
    {.pszStep = "blue", .nCommandId = ID_ADJUST_BLUE, .nCaptionId = IDS_BLUE_CAPTION, .nLabelId = IDS_BLUE_LABEL},
    {.pszStep = "shadow",
     .nCommandId = ID_ADJUST_SHADOW,
     .nCaptionId = IDS_SHADOW_CAPTION,
     .nLabelId = IDS_SHADOW_LABEL},
    {.pszStep = "midtone",
     .nCommandId = ID_ADJUST_MIDTONE,
     .nCaptionId = IDS_MIDTONE_CAPTION,
     .nLabelId = IDS_MIDTONE_LABEL},
    {.pszStep = "highlight",
     .nCommandId = ID_ADJUST_HIGHLIGHT,
     .nCaptionId = IDS_HIGHLIGHT_CAPTION,
     .nLabelId = IDS_HIGHLIGHT_LABEL},
    {.pszStep = "hue", .nCommandId = ID_ADJUST_HUE, .nCaptionId = IDS_HUE_CAPTION, .nLabelId = IDS_HUE_LABEL},
    {.pszStep = "saturation",
     .nCommandId = ID_ADJUST_SATURATION,
     .nCaptionId = IDS_SATURATION_CAPTION,
     .nLabelId = IDS_SATURATION_LABEL},
    {.pszStep = "hsl",
     .nCommandId = ID_ADJUST_HSL,
     .nCaptionId = IDS_HSL_CAPTION,
     .nValueLabelIds = {IDS_HSL_HUE_LABEL, IDS_HSL_SATURATION_LABEL, IDS_HSL_LUMINOSITY_LABEL}},
    {.pszStep = "fill", .nCommandId = ID_IMAGE_SET_COLOR, .nCaptionId = IDS_SET_COLOR_CAPTION, .bChoosesColour = true},
    {.pszStep = "convert24", .nCommandId = ID_IMAGE_CONVERT24},
    {.pszStep = "flip", .nCommandId = ID_IMAGE_FLIP},
    {.pszStep = "mirror", .nCommandId = ID_IMAGE_MIRROR},
    {.pszStep = "rotate", .nFixed = 90, .nCommandId = ID_ROTATE_CLOCKWISE},
    {.pszStep = "rotate", .nFixed = -90, .nCommandId = ID_ROTATE_ANTICLOCKWISE},
    {.pszStep = "rotate", .nFixed = 180, .nCommandId = ID_ROTATE_HALF},
    {.pszStep = "crop", .nCommandId = ID_IMAGE_CROP},
    // Paste takes the clipboard's picture (the document reads it).
    {.pszStep = "paste", .nCommandId = ID_EDIT_PASTE},
    // The noise dialog takes every percentage up to 500, as the contrast
    // dialog does; noise itself refuses what lies outside 1 to 100, with
    // its failure text and the picture unchanged.
    {.pszStep = "noise",
     .nCommandId = ID_FILTER_NOISE,
     .nCaptionId = IDS_NOISE_CAPTION,
     .nLabelId = IDS_NOISE_LABEL,
     .dialogRange = CValueRange{0, 500}},
    {.pszStep = "mean", .nFixed = 3, .nCommandId = ID_MEAN_3X3},
    {.pszStep = "mean", .nFixed = 5, .nCommandId = ID_MEAN_5X5},
    {.pszStep = "mean", .nFixed = 7, .nCommandId = ID_MEAN_7X7},
    {.pszStep = "median", .nFixed = 3, .nCommandId = ID_MEDIAN_3X3},
    {.pszStep = "median", .nFixed = 5, .nCommandId = ID_MEDIAN_5X5},
    {.pszStep = "median", .nFixed = 7, .nCommandId = ID_MEDIAN_7X7},
    {.pszStep = "sharpen", .nFixed = 0, .nCommandId = ID_SHARPEN_BALANCED0},
    {.pszStep = "sharpen", .nFixed = 1, .nCommandId = ID_SHARPEN_BALANCED1},
    {.pszStep = "sharpen", .nFixed = 2, .nCommandId = ID_SHARPEN_UNBALANCED},
    {.pszStep = "prewitt", .nFixed = 0, .nCommandId = ID_PREWITT_NORTH},
    {.pszStep = "prewitt", .nFixed = 1, .nCommandId = ID_PREWITT_NORTHEAST},
    {.pszStep = "prewitt", .nFixed = 2, .nCommandId = ID_PREWITT_EAST},
    {.pszStep = "prewitt", .nFixed = 3, .nCommandId = ID_PREWITT_SOUTHEAST},
    {.pszStep = "prewitt", .nFixed = 4, .nCommandId = ID_PREWITT_SOUTH},
    {.pszStep = "prewitt", .nFixed = 5, .nCommandId = ID_PREWITT_SOUTHWEST},
    {.pszStep = "prewitt", .nFixed = 6, .nCommandId = ID_PREWITT_WEST},
    {.pszStep = "prewitt", .nFixed = 7, .nCommandId = ID_PREWITT_NORTHWEST},
    {.pszStep = "sobel", .nFixed = 0, .nCommandId = ID_SOBEL_HORIZONTAL},
    {.pszStep = "sobel", .nFixed = 1, .nCommandId = ID_SOBEL_VERTICAL},
    {.pszStep = "roberts", .nFixed = 0, .nCommandId = ID_ROBERTS_135},
    {.pszStep = "roberts", .nFixed = 1, .nCommandId = ID_ROBERTS_45},
    {.pszStep = "kernel", .nCommandId = ID_FILTER_USER_DEFINED},
};

} // namespace

std::span<const COperationCommand> OperationCommands()
{
    return COMMANDS;
}

// Takes two lookups, because nFixed cannot say by itself whether it counts: 0 is a real choice for
// sharpen but merely the default for negate. The first lookup, by word, shows the kind of
// parameter; for a kind with a fixed argument the second finds the exact row, so mean with 5 gives
// the row for 5. An unknown word gives null.
const COperation* OperationOf(const COperationCommand& command)
{
    const COperation* first = FindOperation(command.pszStep);
    if (first && HasFixedArgument(first->parameter.kind))
        return FindOperation(command.pszStep, command.nFixed);
    return first;
}

const COperationCommand* FindOperationCommand(UINT id)
{
    // Ids must be unique in COMMANDS, since the first match wins.
    for (const COperationCommand& command : COMMANDS)
        if (command.nCommandId == id)
            return &command;
    return nullptr;
}

const COperationCommand* FindOperationCommand(const COperation& row)
{
    // Compares addresses, so row has to be the table's own element; a copy with equal contents
    // finds nothing.
    for (const COperationCommand& command : COMMANDS)
        if (OperationOf(command) == &row)
            return &command;
    return nullptr;
}

// For noise this gives the stated 0 to 500, wider than what the operation takes; for a command
// without dialogRange, such as contrast, it gives the row's limits.
CValueRange DialogRange(const COperationCommand& command, const COperation& row)
{
    return command.dialogRange.value_or(CValueRange{row.parameter.fMin, row.parameter.fMax});
}
