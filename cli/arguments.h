// The command line of imagora-cli: commands, options and apply steps, parsed
// and range-checked before any file is touched.
#pragma once

#include "platform/wintypes.h"

struct COperation;
struct CCommandLineStep;

#include <array>
#include <optional>
#include <string>
#include <vector>

enum class ECommand { Help, Version, Apply, Split, Combine, Histogram, CountColors, Info };

// The 49 kernel cells row by row as the dialog grid shows them, then the
// division factor, then the bias.
using CKernelValues = std::array<int, 51>;

// One step of apply: a row of the operation table, or one of the command
// line's own steps (steps.h), with its value.
struct CStep {
    const COperation* pOperation = nullptr;
    const CCommandLineStep* pOwn = nullptr;
    // An integer value (contrast percent, noise percent), the row's fixed
    // argument (mask index, window size) or the undo levels
    int nValue = 0;
    float fValue = 1.0f; // a real value (gamma)
    // select: the rectangle as typed, before normalising and clipping
    RECT rect{};
    CKernelValues kernel{};
    // A row of several values: the values in the order of its ranges
    std::array<int, 3> values{};
    // A picture row: the file that holds the picture
    std::string strPicture;
    std::string strText; // the argument as given
};

struct CCommandLine {
    ECommand command = ECommand::Help;
    // --threads: 0 means one worker per core
    int nThreads = 0;
    // --quality of JPEG and WebP outputs, 1 to 100
    int nQuality = 90;
    // --select of histogram and count-colors
    std::optional<RECT> select;
    // The file arguments in the order the command's usage names them.
    std::vector<std::string> paths;
    std::vector<CStep> steps;
};

struct CParseResult {
    bool bOk = false;
    CCommandLine line;
    std::string strError; // one line naming what is wrong
};

// Parses the arguments after the program name. Kernel files are read here,
// so a bad kernel is a usage error like any other bad value.
CParseResult ParseCommandLine(const std::vector<std::string>& args);

// The 51 whitespace-separated integers of a kernel file, or nothing when the
// text holds anything else or another number of values; problem, when given,
// then says which ("holds 52 numbers", "holds '1.5', which is not an
// integer").
std::optional<CKernelValues> ParseKernelText(const std::string& text, std::string* problem = nullptr);

// text, or its first bytes (never part of a UTF-8 character) and "..." when
// it is longer than bytes.
std::string Shortened(const std::string& text, std::size_t bytes);

// A decimal 32-bit integer with an optional sign and nothing else.
std::optional<int> ParseInteger(const std::string& text);

// The usage text printed after a usage error and for --help.
std::string UsageText();
