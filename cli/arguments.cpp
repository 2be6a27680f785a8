/*
 * Turns the words after the program name into a CParseResult, and builds the usage text.
 * ParseCommandLine picks a row of COMMAND_RULES, sorts the remaining words into options and
 * operands, and hands the operands behind the file names to ParseStep. ParseStep looks a step up
 * first among the table's operations, then among the command line's own steps. The step parsers
 * report by message, where an empty string means success; ParseCommandLine wraps the first message
 * it gets with Failure and stops. The usage text takes its step lists from the same tables, so
 * help and parsing follow the same rows.
 */
#include "arguments.h"

#include "image/operations.h"
#include "steps.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A kernel file is a few hundred bytes; one past this size is not one. It is
// read whole, so that nothing at its end goes unseen.
constexpr std::uint64_t MAX_KERNEL_FILE_BYTES = 1 << 20;
// Messages append this after "; ", which is why it starts in lower case and has no full stop.
constexpr const char* KERNEL_FORM =
    "it must hold exactly 51 integers: 49 cells row by row, the division factor, the bias";

// Both the check of --threads and its message use this limit, so they cannot drift apart.
constexpr int MAX_THREADS = 1024;

// Help and version have no row, because ParseCommandLine answers them before it searches the
// table.
struct CCommandRule {
    const char* pszName;
    ECommand command;
    // The exact number for every command but apply, for which it is the least number.
    std::size_t nPaths; // file arguments; apply takes steps after them
};

// The Run functions in commands.cpp index line.paths without checking its size, so each count here
// must cover the highest index used there. RunSplit and RunCombine, for example, read up to
// paths[3] and need 4.
constexpr CCommandRule COMMAND_RULES[] = {
    {"apply", ECommand::Apply, 2},
    {"split", ECommand::Split, 4},
    {"combine", ECommand::Combine, 4},
    {"histogram", ECommand::Histogram, 1},
    {"count-colors", ECommand::CountColors, 1},
    {"info", ECommand::Info, 1},
};

// Leaves bOk at its default of false and line at its defaults. The default command is Help, so a
// caller has to look at bOk before it looks at line.
CParseResult Failure(std::string message)
{
    CParseResult result;
    result.strError = std::move(message);
    return result;
}

// Takes exactly four integers and checks neither their order nor their range, so a rectangle with
// left greater than right passes. Both --select and the rectangle steps come through here.
std::optional<RECT> ParseRectangle(const std::string& text)
{
    LONG values[4];
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        // The last number runs to the end of the text instead of to a comma. For "1,2,3,4,5" the
        // fourth piece is therefore "4,5", which ParseInteger refuses, so surplus numbers fail
        // just as missing ones do.
        const std::size_t comma = i < 3 ? text.find(',', start) : text.size();
        if (comma == std::string::npos)
            return std::nullopt;
        const std::optional<int> value = ParseInteger(text.substr(start, comma - start));
        if (!value)
            return std::nullopt;
        values[i] = *value;
        start = comma + 1;
    }
    return RECT{values[0], values[1], values[2], values[3]};
}

// Reads a whole kernel file into text; an empty message means success. A
// FIFO or device is refused without waiting on it, as is a file past
// MAX_KERNEL_FILE_BYTES.
std::string ReadKernelFile(const std::string& path, std::string& text)
{
    const std::string name = "the kernel file '" + path + "'";
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so that the file type
    // check below gets its turn.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "cannot read " + name + ": " + std::strerror(errno);
    // Closes the descriptor on every return below. The strerror text is already built by then, so
    // the close cannot disturb errno for the message.
    struct CClose {
        int fd;
        ~CClose() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return "cannot read " + name + ": " + std::strerror(errno);
    if (!S_ISREG(info.st_mode))
        return name + " is not a regular file";
    // The type check comes first because st_size is a meaningful length only for a regular file. A
    // file of exactly 1048576 bytes still passes.
    if (std::uint64_t(info.st_size) > MAX_KERNEL_FILE_BYTES)
        return name + " is larger than 1 MiB; " + KERNEL_FORM;
    text.assign(std::size_t(info.st_size), '\0');
    std::size_t done = 0;
    // A read may deliver less than was asked for, so the loop goes on from done until the size
    // seen by fstat is reached. A read interrupted by a signal is simply repeated.
    while (done < text.size()) {
        const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return "cannot read " + name + ": " + std::strerror(errno);
        // The file became shorter after fstat; without this exit the loop would never end.
        if (got == 0)
            break;
        done += std::size_t(got);
    }
    // Drops the zero bytes that were reserved but not filled, which would otherwise count as part
    // of the last word.
    text.resize(done);
    return {};
}

// A number of a range as the help and the messages write it.
std::string RangeNumber(double value)
{
    // The value must fit in a long long, or the cast is undefined. A value that survives the round
    // trip is written without decimals: 10.0 becomes "10", while 0.5 becomes "0.500000".
    const long long whole = (long long)(value);
    return double(whole) == value ? std::to_string(whole) : std::to_string(value);
}

// "3, 5 or 7": the fixed arguments of the rows of step word name.
std::string FixedChoices(const std::string& name)
{
    // The values keep the order of the table rows; nothing is sorted and no duplicate is dropped.
    std::vector<int> values;
    for (const COperation& operation : Operations())
        if (name == operation.pszStep)
            values.push_back(operation.parameter.nFixed);
    std::string text;
    // The test for the first value comes before the test for the last, so a single value gets no
    // "or" in front of it.
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i == 0 ? "" : i + 1 == values.size() ? " or " : ", ") + std::to_string(values[i]);
    return text;
}

// The smallest and largest fixed argument of the rows of step word name.
std::pair<int, int> FixedRange(const std::string& name)
{
    // Starts out reversed so that the first matching row sets both ends. Without a matching row
    // the reversed pair comes back, so name has to be the step word of a table row.
    std::pair<int, int> range{INT32_MAX, INT32_MIN};
    for (const COperation& operation : Operations())
        if (name == operation.pszStep)
            range = {std::min(range.first, operation.parameter.nFixed),
                     std::max(range.second, operation.parameter.nFixed)};
    return range;
}

// The names of a row's values ("H", "S", "L" of "H,S,L").
std::vector<std::string> ValueNames(const COperationParameter& parameter)
{
    std::vector<std::string> names;
    std::string name;
    for (const char* c = parameter.ValueName(); *c; ++c) {
        if (*c == ',') {
            names.push_back(name);
            name.clear();
        } else {
            name += *c;
        }
    }
    // No comma follows the last name, so the loop leaves it behind in name.
    names.push_back(name);
    // Makes the number of names equal nValues whatever the name text holds, because ValueRanges
    // indexes the names up to nValues. Missing names become empty and surplus ones are dropped.
    names.resize(std::size_t(parameter.nValues));
    return names;
}

// "H from -180 to 180, S from -100 to 100 and L from -100 to 100".
std::string ValueRanges(const COperationParameter& parameter)
{
    const std::vector<std::string> names = ValueNames(parameter);
    std::string text;
    for (int i = 0; i < parameter.nValues; ++i)
        text += std::string(i == 0                       ? ""
                            : i + 1 == parameter.nValues ? " and "
                                                         : ", ")
                + names[std::size_t(i)] + " from " + std::to_string(parameter.values[i].nMin) + " to "
                + std::to_string(parameter.values[i].nMax);
    return text;
}

// The integers of text separated by commas, or nothing when it holds
// anything else.
std::optional<std::vector<int>> ParseIntegerList(const std::string& text)
{
    std::vector<int> numbers;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // For the last number comma is npos, and substr cuts the oversized length at the end of
        // the text. An empty piece is refused, so "1,,2", "1,2," and the empty text all give
        // nothing.
        const std::optional<int> number = ParseInteger(text.substr(start, comma - start));
        if (!number)
            return std::nullopt;
        numbers.push_back(*number);
        if (comma == std::string::npos)
            return numbers;
        start = comma + 1;
    }
}

// Parses the value of a step of the operation table whose first row is
// first; an empty message means success.
std::string ParseOperationStep(const std::string& argument, const COperation& first, bool hasValue,
                               const std::string& value, CStep& step)
{
    const std::string name = first.pszStep;
    const COperationParameter& parameter = first.parameter;
    // Set before the value is known. The kinds with fixed arguments replace it below with the row
    // that matches the value. After an error the step may be half filled, and ParseCommandLine
    // drops it.
    step.pOperation = &first;
    if (parameter.kind == EParameter::None)
        return hasValue ? "step '" + name + "' takes no value" : std::string();
    // Treats "name" and "name=" alike, so the cases below can rely on a value that is not empty.
    if (!hasValue || value.empty())
        return "step '" + name + "' needs a value: " + name + "=...";

    switch (parameter.kind) {
    case EParameter::Integer: {
        const std::optional<int> number = ParseInteger(value);
        if (!number || !parameter.Accepts(*number))
            return "bad value in '" + argument + "': expected an integer from " + RangeNumber(parameter.fMin) + " to "
                   + RangeNumber(parameter.fMax);
        step.nValue = *number;
        return {};
    }
    case EParameter::Integers: {
        const std::optional<std::vector<int>> numbers = ParseIntegerList(value);
        std::array<int, MAX_VALUES> values{};
        // The count has to match before anything is copied, since the typed list can be longer
        // than the array. With nValues 3, both "1,2" and "1,2,3,4" leave fits false and the copy
        // does not run.
        bool fits = numbers && int(numbers->size()) == parameter.nValues;
        for (std::size_t i = 0; fits && i < numbers->size(); ++i)
            values[i] = (*numbers)[i];
        if (!fits || !parameter.AcceptsValues(values))
            return "bad value in '" + argument + "': expected " + parameter.ValueName() + " with "
                   + ValueRanges(parameter);
        // Places past nValues hold 0, because the local array starts out zeroed.
        std::copy_n(values.begin(), step.values.size(), step.values.begin());
        return {};
    }
    // Only the name is stored; unlike a kernel file, the picture is not opened here.
    case EParameter::Picture: step.strPicture = value; return {};
    case EParameter::Mask:
    case EParameter::WindowSize:
    case EParameter::Choice: {
        // The row of the step word whose fixed argument is the value.
        const std::optional<int> number = ParseInteger(value);
        // The value chooses the row instead of being checked against a range. With rows for 3, 5
        // and 7, the value 5 makes pOperation the row for 5, and 4 finds no row and falls through
        // to the messages.
        if (const COperation* row = number ? FindOperation(name, *number) : nullptr) {
            step.pOperation = row;
            step.nValue = *number;
            return {};
        }
        if (parameter.kind == EParameter::WindowSize)
            return "bad value in '" + argument + "': the window size is " + FixedChoices(name);
        if (parameter.kind == EParameter::Choice)
            return "bad value in '" + argument + "': expected " + FixedChoices(name);
        const auto [low, high] = FixedRange(name);
        return "bad value in '" + argument + "': expected an integer from " + std::to_string(low) + " to "
               + std::to_string(high);
    }
    case EParameter::Real: {
        double number = 0;
        const char* begin = value.data();
        const char* end = begin + value.size();
        // from_chars reads a decimal point whatever the locale is. It stops at the first character
        // it cannot use, so stop must equal end, or "1.5x" would pass as 1.5.
        const auto [stop, error] = std::from_chars(begin, end, number);
        if (error != std::errc() || stop != end || !parameter.Accepts(number))
            return "bad value in '" + argument + "': expected a number from " + RangeNumber(parameter.fMin) + " to "
                   + RangeNumber(parameter.fMax);
        // The range was checked on the double; only the stored value is rounded to float.
        step.fValue = float(number);
        return {};
    }
    case EParameter::Kernel: {
        std::string text;
        if (std::string problem = ReadKernelFile(value, text); !problem.empty())
            return problem;
        std::string problem;
        const std::optional<CKernelValues> kernel = ParseKernelText(text, &problem);
        // The problem text starts with a verb and follows the file name, as in "the kernel file
        // 'k.txt' holds 52 numbers; it must hold exactly 51 integers".
        if (!kernel)
            return "the kernel file '" + value + "' " + problem + "; " + KERNEL_FORM;
        // Every sum is divided by it.
        if ((*kernel)[49] == 0)
            return "the kernel file '" + value + "' gives the division factor 0, by which no sum can be divided";
        step.kernel = *kernel;
        return {};
    }
    // Has already returned above the switch. With every kind named and no default, a compiler can
    // point out a new kind that has no case.
    case EParameter::None: break;
    }
    return {};
}

// Parses one step argument; an empty message means success.
std::string ParseStep(const std::string& argument, CStep& step)
{
    // Only the first "=" separates, so a value may contain more of them: "name=a=b" gives the
    // value "a=b". Without any "=", substr takes the whole argument as the name.
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const bool hasValue = equals != std::string::npos;
    const std::string value = hasValue ? argument.substr(equals + 1) : std::string();
    step.strText = argument;
    // The operation table has precedence: an own step with the same word as a table row would
    // never be reached.
    if (const COperation* first = FindOperation(name))
        return ParseOperationStep(argument, *first, hasValue, value, step);

    const CCommandLineStep* own = FindCommandLineStep(name);
    if (!own)
        return "unknown step '" + argument + "'";
    // On success exactly one of pOperation and pOwn is set. RunApply tests pOwn for null before it
    // asks whether a step uses the undo history.
    step.pOwn = own;
    if (own->value == EStepValue::None)
        return hasValue ? "step '" + name + "' takes no value" : std::string();
    if (!hasValue || value.empty())
        return "step '" + name + "' needs a value: " + name + "=...";

    switch (own->value) {
    case EStepValue::Integer: {
        const std::optional<int> number = ParseInteger(value);
        // Both ends of the range are allowed values.
        if (!number || *number < own->nMin || *number > own->nMax)
            return "bad value in '" + argument + "': expected an integer from " + std::to_string(own->nMin) + " to "
                   + std::to_string(own->nMax);
        step.nValue = *number;
        return {};
    }
    case EStepValue::Rectangle: {
        const std::optional<RECT> rect = ParseRectangle(value);
        if (!rect)
            return "bad value in '" + argument + "': expected four integers L,T,R,B";
        step.rect = *rect;
        return {};
    }
    case EStepValue::None: break;
    }
    return {};
}

// Takes the value of option name from args[index] ("--name=value") or
// args[index + 1] ("--name value"); index moves past what was used.
std::optional<std::string> OptionValue(const std::vector<std::string>& args, std::size_t& index,
                                       const std::string& name)
{
    const std::string& argument = args[index];
    // Compares with the "=" included, so "--threads=4" gives "4". "--threads=" gives an empty
    // text, which the caller's number parser then refuses.
    if (argument.size() > name.size() && argument.compare(0, name.size() + 1, name + "=") == 0)
        return argument.substr(name.size() + 1);
    if (index + 1 >= args.size())
        return std::nullopt;
    // Leaves index on the value itself; the caller's loop increment then steps over it, so the
    // value is not taken for an operand as well.
    ++index;
    return args[index];
}

} // namespace

// Accepts the text only when from_chars uses all of it. "+7" gives 7, while "12a", " 7", the empty
// text and 2147483648, which is past the 32-bit range, give nothing.
std::optional<int> ParseInteger(const std::string& text)
{
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes a minus sign but no plus sign; "%d" takes both.
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-')
        ++first;
    int value = 0;
    // "+-7" and a lone "+" arrive here with their plus sign still in place, and from_chars refuses
    // them. Skipping the sign in "+-7" would let it through as -7.
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || first == last)
        return std::nullopt;
    return value;
}

// The limit counts the bytes kept from text; the three dots come on top of it.
std::string Shortened(const std::string& text, std::size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    // Cut in front of a UTF-8 character, never inside one.
    std::size_t cut = bytes;
    // Continuation bytes have the bit form 10xxxxxx. For the bytes 61 62 C3 A9 and a limit of 3,
    // text[3] is the continuation byte A9, so cut moves back to 2 and the result is "ab...".
    // Reading text[cut] is valid because the text is longer than bytes here.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut) + "...";
}

// Reads to the end even after a bad word or the 51st value, so that the message can give the full
// count. A word that is no integer takes precedence over a wrong count in the message.
std::optional<CKernelValues> ParseKernelText(const std::string& text, std::string* problem)
{
    CKernelValues values{};
    std::size_t count = 0;
    std::size_t position = 0;
    std::string bad;
    const auto isBlank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (true) {
        while (position < text.size() && isBlank(text[position]))
            ++position;
        if (position == text.size())
            break;
        std::size_t end = position;
        while (end < text.size() && !isBlank(text[end]))
            ++end;
        const std::string word = text.substr(position, end - position);
        const std::optional<int> value = ParseInteger(word);
        // Keeps only the first bad word. A word has at least one character, so its shortened form
        // is never empty and bad.empty() can serve as the sign that all went well.
        if (!value && bad.empty())
            bad = Shortened(word, 20);
        // Values past the 51st are counted but not stored; the bound keeps the write inside the
        // array.
        if (value && count < values.size())
            values[count] = *value;
        ++count;
        position = end;
    }
    if (bad.empty() && count == values.size())
        return values;
    if (problem)
        *problem = !bad.empty() ? "holds '" + bad + "', which is not an integer"
                                : "holds " + std::to_string(count) + (count == 1 ? " number" : " numbers");
    return std::nullopt;
}

// The checks run from left to right and the first failure ends the parse. bOk becomes true only
// where nothing is left to refuse.
CParseResult ParseCommandLine(const std::vector<std::string>& args)
{
    if (args.empty())
        return Failure("no command given");
    const std::string& word = args[0];
    if (word == "--help" || word == "-h" || word == "help") {
        CParseResult result;
        result.bOk = args.size() == 1;
        if (!result.bOk)
            return Failure("--help takes no arguments");
        result.line.command = ECommand::Help;
        return result;
    }
    if (word == "--version") {
        if (args.size() != 1)
            return Failure("--version takes no arguments");
        CParseResult result;
        result.bOk = true;
        result.line.command = ECommand::Version;
        return result;
    }

    // Stays null when no name matches exactly; abbreviations and other letter case are not
    // accepted.
    const CCommandRule* rule = nullptr;
    for (const CCommandRule& candidate : COMMAND_RULES)
        if (word == candidate.pszName)
            rule = &candidate;
    if (!rule)
        return Failure("unknown command '" + word + "'");

    CParseResult result;
    // Refers to the line inside result, so filling it fills what is returned.
    CCommandLine& line = result.line;
    line.command = rule->command;
    // An option the command does not take skips its branch below and ends in the "unknown option"
    // failure, instead of being silently ignored.
    const bool takesThreads = rule->command == ECommand::Apply;
    const bool takesSelect = rule->command == ECommand::Histogram || rule->command == ECommand::CountColors;
    const bool takesQuality =
        rule->command == ECommand::Apply || rule->command == ECommand::Split || rule->command == ECommand::Combine;

    // Options may stand anywhere after the command, even between two steps; the operands keep
    // their order among themselves. A word that begins with "--" is never an operand, but one with
    // a single dash is.
    std::vector<std::string> operands;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& argument = args[i];
        if (takesThreads && argument.rfind("--threads", 0) == 0) {
            // May move i on to the next argument. When an option is given twice, the later value
            // replaces the earlier one.
            const std::optional<std::string> value = OptionValue(args, i, "--threads");
            // A missing value and one that is no integer both become an empty optional, so a
            // single message covers them.
            const std::optional<int> threads = value ? ParseInteger(*value) : std::nullopt;
            if (!threads || *threads < 0 || *threads > MAX_THREADS)
                return Failure("--threads needs a whole number from 0 to " + std::to_string(MAX_THREADS));
            line.nThreads = *threads;
        } else if (takesQuality && argument.rfind("--quality", 0) == 0) {
            const std::optional<std::string> value = OptionValue(args, i, "--quality");
            const std::optional<int> quality = value ? ParseInteger(*value) : std::nullopt;
            if (!quality || *quality < 1 || *quality > 100)
                return Failure("--quality needs a whole number from 1 to 100");
            line.nQuality = *quality;
        } else if (takesSelect && argument.rfind("--select", 0) == 0) {
            const std::optional<std::string> value = OptionValue(args, i, "--select");
            const std::optional<RECT> rect = value ? ParseRectangle(*value) : std::nullopt;
            if (!rect)
                return Failure("--select needs four integers L,T,R,B");
            line.select = rect;
        } else if (argument.size() > 1 && argument[0] == '-' && argument[1] == '-') {
            return Failure("unknown option '" + argument + "' for " + word);
        } else {
            operands.push_back(argument);
        }
    }

    // Has to come before the paths are copied, since the copy takes nPaths operands without
    // looking at how many there are.
    if (operands.size() < rule->nPaths)
        return Failure(word + " needs " + std::to_string(rule->nPaths) + " file names, "
                       + std::to_string(operands.size()) + " given");
    if (rule->command != ECommand::Apply && operands.size() > rule->nPaths)
        return Failure("unexpected argument '" + operands[rule->nPaths] + "' for " + word);
    line.paths.assign(operands.begin(), operands.begin() + std::ptrdiff_t(rule->nPaths));

    // Only apply can still have operands here; for the other commands the loop does not run.
    for (std::size_t i = rule->nPaths; i < operands.size(); ++i) {
        // A new step for each argument, so that no value or pointer of the previous step carries
        // over.
        CStep step;
        const std::string error = ParseStep(operands[i], step);
        if (!error.empty())
            return Failure(error);
        line.steps.push_back(std::move(step));
    }
    result.bOk = true;
    return result;
}

namespace {

// The width the help's lists of steps wrap at.
constexpr std::size_t HELP_WIDTH = 100;

// The help's lines of the operation table's steps: the point operations,
// noise, the conversion, the geometry and paste (wrapped); the masks with
// their kinds; the windows; the kernel.
std::string OperationUsage()
{
    // Each group becomes its own line or block of the help; only simple is wrapped, the others are
    // joined on one line however long they get.
    std::string simple, masks, windows, kernel, windowChoices;
    auto add = [](std::string& line, const std::string& entry) { line += (line.empty() ? "" : " | ") + entry; };
    auto addWrapped = [](std::string& lines, const std::string& entry) {
        // The start of the line being filled, since the width applies to the last line and not to
        // the whole text.
        const std::size_t lineStart = lines.rfind('\n') == std::string::npos ? 0 : lines.rfind('\n') + 1;
        if (lines.empty())
            lines = entry;
        else if (lines.size() - lineStart + 3 + entry.size() > HELP_WIDTH - 2)
            lines += "\n  " + entry;
        else
            lines += " | " + entry;
    };
    // Rows that share a step word are listed once. Only neighbouring rows are compared, so the
    // rows of one word have to stand together in the table.
    const COperation* previous = nullptr;
    for (const COperation& operation : Operations()) {
        const COperationParameter& parameter = operation.parameter;
        const std::string step = operation.pszStep;
        const bool repeated = previous && step == previous->pszStep;
        previous = &operation;
        if (repeated)
            continue;
        const std::string named = step + "=" + parameter.ValueName();
        switch (parameter.kind) {
        case EParameter::None: addWrapped(simple, step); break;
        case EParameter::Integer:
        case EParameter::Real:
            addWrapped(simple, named + " (" + RangeNumber(parameter.fMin) + ".." + RangeNumber(parameter.fMax) + ")");
            break;
        case EParameter::Integers: {
            std::string ranges;
            for (int i = 0; i < parameter.nValues; ++i)
                ranges += (i == 0 ? "" : ", ") + std::to_string(parameter.values[i].nMin) + ".."
                          + std::to_string(parameter.values[i].nMax);
            addWrapped(simple, named + " (" + ranges + ")");
            break;
        }
        case EParameter::Choice: addWrapped(simple, named + " (" + FixedChoices(step) + ")"); break;
        case EParameter::Picture: addWrapped(simple, named + " (a picture)"); break;
        case EParameter::Mask: {
            // Spans all rows of the word, not just this one, because the rows that follow are
            // skipped as repeats.
            const auto [low, high] = FixedRange(step);
            add(masks, named + " (" + std::to_string(low) + ".." + std::to_string(high) + ")");
            break;
        }
        case EParameter::WindowSize:
            add(windows, named);
            // Assigned, not appended, so the sizes are printed once, behind the last window step.
            windowChoices = " (" + std::string(parameter.ValueName()) + " is " + FixedChoices(step) + ")";
            break;
        case EParameter::Kernel:
            add(kernel, named + " (49 cells row by row, division factor, bias: 51 integers)");
            break;
        }
    }
    // The first line of simple gets its indent only here. That is why the wrapping stops two
    // characters short of HELP_WIDTH.
    return "  " + simple + "\n  " + masks + "\n  " + windows + windowChoices + "\n  " + kernel + "\n";
}

// The help's line of the command line's own steps.
std::string OwnStepUsage()
{
    std::string line;
    for (const CCommandLineStep& step : CommandLineSteps()) {
        // An empty line marks the first step, which gets the indent; every later one gets the
        // separator.
        line += line.empty() ? "  " : " | ";
        line += step.pszName;
        if (step.value != EStepValue::None)
            line += std::string("=") + step.pszValueName;
        if (step.value == EStepValue::Integer)
            line += " (" + std::to_string(step.nMin) + ".." + std::to_string(step.nMax) + ")";
    }
    return line + "\n";
}

} // namespace

// The step lists follow the tables, but the commands, options and quality figures are fixed text.
// A change to COMMAND_RULES, to the 1 to 100 check or to the default in CCommandLine has to be
// repeated here.
std::string UsageText()
{
    return "usage:\n"
           "  imagora-cli apply [--threads N] [--quality Q] INPUT OUTPUT STEP...\n"
           "  imagora-cli split [--quality Q] INPUT RED GREEN BLUE\n"
           "  imagora-cli combine [--quality Q] RED GREEN BLUE OUTPUT\n"
           "  imagora-cli histogram [--select L,T,R,B] INPUT\n"
           "  imagora-cli count-colors [--select L,T,R,B] INPUT\n"
           "  imagora-cli info INPUT\n"
           "  imagora-cli --help | --version\n"
           "steps (run in order on one image):\n"
           + OperationUsage() + OwnStepUsage()
           + "exit status: 0 done, 1 a step failed, 2 usage error, 3 input not loaded, 4 output not saved\n"
             "files: BMP, PNG, JPEG, TIFF and WebP are read and written (the output's extension picks the form;\n"
             "  --quality 1..100 for JPEG and WebP, default 90), GIF, HEIC and AVIF are read\n";
}
