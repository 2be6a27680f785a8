// The table of the pixel-changing operations: what each is called on the
// command line, the value it takes and the one range of that value, the
// name it records in the undo history and the text that reports its
// failure, the pictures it applies to, and its call. The document's
// commands and enable rules (through app/'s table of menu commands), the
// command line's steps and help, the fuzz target and the benchmarks all read
// this table, so an operation is listed here once and nowhere else in the
// core.
#pragma once

#include "dibimage.h"

#include <array>
#include <span>
#include <string_view>

// The value an operation takes.
enum class EParameter {
    None,       // nothing
    Integer,    // a whole number within the row's range
    Real,       // a real number within the row's range
    Mask,       // nothing: the row applies its own 3x3 mask; the step names the row by nFixed
    WindowSize, // nothing: the row's window is nFixed wide; the step names the row by it
    Kernel,     // a 7x7 kernel with divisor and bias, typed in its dialog or read from a file
    Integers,   // several whole numbers ("hsl=H,S,L"), each within its own range
    Choice,     // nothing: the row's own value is nFixed; the step names the row by it ("rotate=90")
    Picture,    // a picture: the clipboard's in the program, a file's on the command line
};

// The most values a row of several values takes.
inline constexpr int MAX_VALUES = 3;

// One value of a row of several values: the values it takes and the one the
// dialog opens with.
struct COperationValue {
    int nMin = 0;
    int nMax = 0;
    int nInitial = 0;
};

struct COperationParameter {
    EParameter kind = EParameter::None;
    // Mask, WindowSize: the row's own argument, the value of its step
    // ("sobel=1", "median=5").
    int nFixed = 0;
    // Integer, Real: the one range of the value. The command line refuses a
    // value outside it as a usage error, the dialog refuses it (unless its
    // row in app/'s table states a wider dialog), and RunOperation refuses
    // it as the operation's failure.
    double fMin = 0;
    double fMax = 0;
    // Integer, Real: the value the dialog opens with.
    double fInitial = 0;
    // The value's name in the help text ("P" of "contrast=P", "H,S,L" of
    // "hsl=H,S,L"); rows of the other kinds have a name by their kind ("K",
    // "N", "FILE").
    const char* pszName = nullptr;
    // Integers: how many values the row takes, in the order of its step,
    // and the one range of each. The command line refuses a value outside
    // its range as a usage error, the dialog refuses it, and RunOperation
    // refuses it as the operation's failure.
    int nValues = 0;
    COperationValue values[MAX_VALUES] = {};

    // True when value lies within [fMin, fMax] (false for not-a-number).
    bool Accepts(double value) const { return value >= fMin && value <= fMax; }
    // True when each of the row's values lies within its range.
    bool AcceptsValues(const std::array<int, MAX_VALUES>& given) const;
    // The name of the value in the help text.
    const char* ValueName() const;
};

// The pictures an operation applies to; its command is enabled for them.
enum class EDepthRule {
    TwentyFourBit,       // 24-bit pictures
    IndexedUncompressed, // uncompressed pictures of 1, 4 or 8 bits (the conversion to 24 bits)
    Any,
};

// What the caller hands an operation: the typed value, or the kernel.
struct COperationArgs {
    int nValue = 0;                  // Integer, and the row's own Mask, WindowSize or Choice argument
    float fValue = 0;                // Real
    CPixelFilter* pFilter = nullptr; // Kernel: the CKernel7x7 to apply
    // Integers: the values in the order of the row's ranges.
    std::array<int, MAX_VALUES> values{};
    // Picture: the 24-bit picture to paste, with its alpha plane if it has
    // one.
    const CDibImage* pPicture = nullptr;
};

struct COperation;

// The call of a row: runs the operation on image, recording row.nUndoId in
// the history; 1 on success, 0 on failure.
using OperationCall = int (*)(CDibImage& image, const COperation& row, const COperationArgs& args);

struct COperation {
    const char* pszStep = nullptr; // the command-line step word
    COperationParameter parameter{};
    UINT nUndoId = 0;    // the name the operation records in the undo history
    UINT nFailureId = 0; // the text that reports its failure
    EDepthRule depth = EDepthRule::TwentyFourBit;
    // Mask rows: the mask as it acts on the picture, rows y - 1 to y + 1
    // from top to bottom, each with the weights of columns x - 1 to x + 1.
    int mask[3][3] = {};
    OperationCall call = nullptr;
};

// Every operation, in the order of the command line's help: point
// operations, noise and the conversion, the geometry and paste, the masks,
// the windows, the kernel.
std::span<const COperation> Operations();

// The first row of step word step, or null.
const COperation* FindOperation(std::string_view step);
// The row of step word step whose fixed argument (mask index, window size,
// choice) is fixed, or null.
const COperation* FindOperation(std::string_view step, int fixed);

// Runs operation on image with args: a value outside the row's range (or
// ranges), and a Picture row without a picture, are refused (0, nothing
// changed, nothing recorded); a row with a fixed argument passes its own. Returns the operation's result (1 success, 0
// failure).
int RunOperation(const COperation& operation, CDibImage& image, COperationArgs args = {});

// True when operation applies to image's picture (its command is enabled).
bool OperationApplies(const COperation& operation, const CDibImage& image);

// True for the parameter kinds whose rows each pass a fixed argument.
constexpr bool HasFixedArgument(EParameter kind)
{
    return kind == EParameter::Mask || kind == EParameter::WindowSize || kind == EParameter::Choice;
}
