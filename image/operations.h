// The table of the pixel-changing operations: what each is called on the
// command line, which command runs it, what it records and reports, the
// value it takes and the pictures it applies to, and its call into
// CDibImage. The document's commands and enable rules, the command line's
// steps and help, the fuzz target and the benchmarks all read this table,
// so an operation is listed here once and nowhere else.
#pragma once

#include "dibimage.h"

#include <span>

// The families of operations, one per command-line step word.
enum class EOperationFamily {
    Negate,
    Greyscale,
    Contrast,
    Gamma,
    Noise,
    Convert24,
    Sharpen,
    Sobel,
    Roberts,
    Prewitt,
    Mean,
    Median,
    Kernel,
};

// The value an operation takes.
enum class EParameter {
    None,       // nothing
    Integer,    // a whole number asked for in the one-value dialog
    Real,       // a real number asked for in the real-number dialog
    MaskKind,   // a fixed mask index: the row always passes nFixed
    WindowSize, // a fixed window size: the row always passes nFixed
    KernelFile, // a 7x7 kernel with divisor and bias, typed in its dialog or read from a file
};

// Where a value outside [fMin, fMax] is refused.
enum class ERangeCheck {
    OnEntry,     // where it is typed: the dialog, the command-line parser
    ByOperation, // by the operation itself, which fails with its failure text
};

struct COperationParameter {
    EParameter kind = EParameter::None;
    // MaskKind, WindowSize: the argument of this row.
    int nFixed = 0;
    // Integer, Real: the values the operation applies and the help shows,
    // and where values outside them are refused.
    double fMin = 0;
    double fMax = 0;
    ERangeCheck check = ERangeCheck::OnEntry;
    // The name of the value in the help text ("P" of "contrast=P").
    const char* pszValueName = "";
    // Integer, Real: the dialog that asks for the value: caption, label,
    // opening value and the range it accepts.
    UINT nCaptionId = 0;
    UINT nLabelId = 0;
    double fDefault = 0;
    double fDialogMin = 0;
    double fDialogMax = 0;
};

// The pictures an operation applies to; its command is enabled for them.
enum class EDepthRule {
    TwentyFourBit,       // 24-bit pictures
    IndexedUncompressed, // uncompressed pictures of 1, 4 or 8 bits (the conversion to 24 bits)
    Any,
};

// What the caller hands an operation: the typed value, or the kernel.
struct COperationArgs {
    int nValue = 0;                  // Integer, and the row's own MaskKind or WindowSize
    float fValue = 0;                // Real
    CPixelFilter* pFilter = nullptr; // KernelFile: the CKernel7x7 to apply
};

struct COperation {
    const char* pszStep; // the command-line step word
    COperationParameter parameter;
    EOperationFamily family;
    UINT nCommandId; // the menu command
    UINT nUndoId;    // the name the operation records in the undo history
    UINT nFailureId; // the text that reports its failure
    EDepthRule depth;
    int (*run)(CDibImage& image, const COperationArgs& args);
};

// Every operation, in the order of the command line's help: point
// operations, noise and the conversion, the masks, the windows, the kernel.
std::span<const COperation> Operations();

// The operation of a menu command, or null.
const COperation* FindOperationByCommand(UINT commandId);

// Runs operation on image with args; a row with a fixed argument passes its
// own. Returns the operation's result (1 success, 0 failure).
int RunOperation(const COperation& operation, CDibImage& image, COperationArgs args = {});

// True when operation applies to image's picture (its command is enabled).
bool OperationApplies(const COperation& operation, const CDibImage& image);

// True for the parameter kinds whose rows each pass a fixed argument.
constexpr bool HasFixedArgument(EParameter kind)
{
    return kind == EParameter::MaskKind || kind == EParameter::WindowSize;
}
