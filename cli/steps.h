// The apply steps of imagora-cli, each one call on the image.
#pragma once

#include "arguments.h"
#include "formats/render24.h"
#include "image/dibimage.h"

#include <span>
#include <string>
#include <string_view>

// The value a step of the command line's own takes.
enum class EStepValue { None, Integer, Rectangle };

// A step of the command line's own, beside the operations of the table: its
// word, its value and that value's range, and what it does.
struct CCommandLineStep {
    const char* pszName = nullptr;
    EStepValue value = EStepValue::None;
    const char* pszValueName = ""; // in the help: "levels=N", "select=L,T,R,B"
    int nMin = 0;                  // Integer: the values it takes
    int nMax = 0;
    // True for the steps that need the undo history (undo, redo): without
    // one of them, the operations of a line record no snapshots.
    bool bUsesHistory = false;
    // Runs the step on image; 0 on success, otherwise the string-table id
    // of the text that reports the failure, with reason (when given), where
    // the step can tell one, saying why.
    UINT (*run)(CDibImage& image, const CStep& step, std::string* reason) = nullptr;
};

// The command line's own steps, in the order of the help.
std::span<const CCommandLineStep> CommandLineSteps();
// The own step called name, or null.
const CCommandLineStep* FindCommandLineStep(std::string_view name);

// Runs step on image; 0 on success, otherwise the string-table id of the
// text that reports the failure, with reason (when given), where the step
// can tell one, saying why.
UINT RunStep(CDibImage& image, const CStep& step, std::string* reason = nullptr);

// The selection a rectangle gives on a picture of width x height, as the view
// makes it from a dragged band at scale 1: normalised so that left <= right
// and top <= bottom, then each edge limited to the picture. A band wholly
// beside the picture keeps an edge past its opposite one and selects nothing.
RECT ClipSelection(const RECT& band, LONG width, LONG height);

// Why RenderTo24Bit could not render image: a result larger than a BMP file
// can hold, or no memory for it.
std::string RenderFailureReason(const CDibImage& image);
