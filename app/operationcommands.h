// The menu commands of the operation table: the command that runs each row
// and the dialog that asks for its value. The core's table
// (image/operations.h) knows the step words, the values and their ranges,
// the undo and failure texts and the calls; this table adds what only the
// program with windows has. The menu items themselves are in the menu
// resource (res/menus.cpp), under the same command ids.
#pragma once

#include "../image/operations.h"

#include <optional>
#include <span>

struct CValueRange {
    double fMin = 0;
    double fMax = 0;
};

struct COperationCommand {
    const char* pszStep = nullptr;
    int nFixed = 0; // Mask, WindowSize rows: which row of the step word
    UINT nCommandId = 0;
    // Integer, Real: the value dialog's caption and label.
    UINT nCaptionId = 0;
    UINT nLabelId = 0;
    // A dialog wider than the row's range, where the design asks for one:
    // the dialog lets these values through and the operation refuses those
    // outside the row's range with its failure text.
    std::optional<CValueRange> dialogRange{};
    // Integers: the labels of the fields of the several-values dialog, in
    // the order of the row's values; or, for a colour, the colour dialog
    // (captioned nCaptionId) in its place.
    UINT nValueLabelIds[MAX_VALUES] = {};
    bool bChoosesColour = false;
};

// Every operation command, in menu order.
std::span<const COperationCommand> OperationCommands();

// The row of the operation table that command runs, or null when the table
// has no such row.
const COperation* OperationOf(const COperationCommand& command);
// The command of menu command id, or null.
const COperationCommand* FindOperationCommand(UINT id);
// The command that runs row, or null.
const COperationCommand* FindOperationCommand(const COperation& row);

// The values the dialog of command accepts: its stated dialog range, or the
// row's own.
CValueRange DialogRange(const COperationCommand& command, const COperation& row);
