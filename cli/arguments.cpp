#include "arguments.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A kernel file is a few hundred bytes; one past this size is not one. It is
// read whole, so that nothing at its end goes unseen.
constexpr std::uint64_t MAX_KERNEL_FILE_BYTES = 1 << 20;
constexpr const char* KERNEL_FORM =
    "it must hold exactly 51 integers: 49 cells row by row, the division factor, the bias";

// Parameter ranges of the program's dialogs.
constexpr int MAX_CONTRAST = 500;
constexpr double MAX_GAMMA = 10.0;
constexpr int MAX_UNDO_LEVELS = 4;
constexpr int MAX_THREADS = 1024;

// Steps with a value, the value's kind and the range it must lie in.
enum class EValue { None, Integer, Gamma, WindowSize, Rectangle, File };

struct CStepRule {
    const char* pszName;
    EStepKind kind;
    EValue value;
    int nMin;
    int nMax;
};

constexpr CStepRule STEP_RULES[] = {
    {"negate", EStepKind::Negate, EValue::None, 0, 0},
    {"greyscale", EStepKind::Greyscale, EValue::None, 0, 0},
    {"convert24", EStepKind::Convert24, EValue::None, 0, 0},
    {"select-all", EStepKind::SelectAll, EValue::None, 0, 0},
    {"undo", EStepKind::Undo, EValue::None, 0, 0},
    {"redo", EStepKind::Redo, EValue::None, 0, 0},
    {"render", EStepKind::Render, EValue::None, 0, 0},
    {"contrast", EStepKind::Contrast, EValue::Integer, 0, MAX_CONTRAST},
    // AddNoise itself refuses percentages outside 1 to 100.
    {"noise", EStepKind::Noise, EValue::Integer, INT32_MIN, INT32_MAX},
    {"sharpen", EStepKind::Sharpen, EValue::Integer, 0, 2},
    {"sobel", EStepKind::Sobel, EValue::Integer, 0, 1},
    {"roberts", EStepKind::Roberts, EValue::Integer, 0, 1},
    {"prewitt", EStepKind::Prewitt, EValue::Integer, 0, 7},
    {"levels", EStepKind::Levels, EValue::Integer, 0, MAX_UNDO_LEVELS},
    {"mean", EStepKind::Mean, EValue::WindowSize, 3, 7},
    {"median", EStepKind::Median, EValue::WindowSize, 3, 7},
    {"gamma", EStepKind::Gamma, EValue::Gamma, 0, 0},
    {"select", EStepKind::Select, EValue::Rectangle, 0, 0},
    {"kernel", EStepKind::Kernel, EValue::File, 0, 0},
};

struct CCommandRule {
    const char* pszName;
    ECommand command;
    std::size_t nPaths; // file arguments; apply takes steps after them
};

constexpr CCommandRule COMMAND_RULES[] = {
    {"apply", ECommand::Apply, 2},
    {"split", ECommand::Split, 4},
    {"combine", ECommand::Combine, 4},
    {"histogram", ECommand::Histogram, 1},
    {"count-colors", ECommand::CountColors, 1},
    {"info", ECommand::Info, 1},
};

CParseResult Failure(std::string message)
{
    CParseResult result;
    result.strError = std::move(message);
    return result;
}

std::optional<RECT> ParseRectangle(const std::string& text)
{
    LONG values[4];
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "cannot read " + name + ": " + std::strerror(errno);
    struct CClose {
        int fd;
        ~CClose() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return "cannot read " + name + ": " + std::strerror(errno);
    if (!S_ISREG(info.st_mode))
        return name + " is not a regular file";
    if (std::uint64_t(info.st_size) > MAX_KERNEL_FILE_BYTES)
        return name + " is larger than 1 MiB; " + KERNEL_FORM;
    text.assign(std::size_t(info.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return "cannot read " + name + ": " + std::strerror(errno);
        if (got == 0)
            break;
        done += std::size_t(got);
    }
    text.resize(done);
    return {};
}

// Parses one step argument; an empty message means success.
std::string ParseStep(const std::string& argument, CStep& step)
{
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const bool hasValue = equals != std::string::npos;
    const std::string value = hasValue ? argument.substr(equals + 1) : std::string();

    const CStepRule* rule = nullptr;
    for (const CStepRule& candidate : STEP_RULES)
        if (name == candidate.pszName)
            rule = &candidate;
    if (!rule)
        return "unknown step '" + argument + "'";
    step.kind = rule->kind;
    step.strText = argument;
    if (rule->value == EValue::None)
        return hasValue ? "step '" + name + "' takes no value" : std::string();
    if (!hasValue || value.empty())
        return "step '" + name + "' needs a value: " + name + "=...";

    switch (rule->value) {
    case EValue::Integer:
    case EValue::WindowSize: {
        const std::optional<int> number = ParseInteger(value);
        const bool windowOk = rule->value != EValue::WindowSize || (number && *number % 2 == 1);
        if (!number || *number < rule->nMin || *number > rule->nMax || !windowOk) {
            if (rule->value == EValue::WindowSize)
                return "bad value in '" + argument + "': the window size is 3, 5 or 7";
            return "bad value in '" + argument + "': expected an integer from " + std::to_string(rule->nMin) + " to "
                   + std::to_string(rule->nMax);
        }
        step.nValue = *number;
        return {};
    }
    case EValue::Gamma: {
        double gamma = 0;
        const char* first = value.data();
        const char* last = first + value.size();
        const auto [end, error] = std::from_chars(first, last, gamma);
        // The comparison is false for not-a-number.
        if (error != std::errc() || end != last || !(gamma >= 0.0 && gamma <= MAX_GAMMA))
            return "bad value in '" + argument + "': expected a number from 0 to 10";
        step.fGamma = float(gamma);
        return {};
    }
    case EValue::Rectangle: {
        const std::optional<RECT> rect = ParseRectangle(value);
        if (!rect)
            return "bad value in '" + argument + "': expected four integers L,T,R,B";
        step.rect = *rect;
        return {};
    }
    case EValue::File: {
        std::string text;
        if (std::string problem = ReadKernelFile(value, text); !problem.empty())
            return problem;
        std::string problem;
        const std::optional<CKernelValues> kernel = ParseKernelText(text, &problem);
        if (!kernel)
            return "the kernel file '" + value + "' " + problem + "; " + KERNEL_FORM;
        step.kernel = *kernel;
        return {};
    }
    case EValue::None: break;
    }
    return {};
}

// Takes the value of option name from args[index] ("--name=value") or
// args[index + 1] ("--name value"); index moves past what was used.
std::optional<std::string> OptionValue(const std::vector<std::string>& args, std::size_t& index,
                                       const std::string& name)
{
    const std::string& argument = args[index];
    if (argument.size() > name.size() && argument.compare(0, name.size() + 1, name + "=") == 0)
        return argument.substr(name.size() + 1);
    if (index + 1 >= args.size())
        return std::nullopt;
    ++index;
    return args[index];
}

} // namespace

std::optional<int> ParseInteger(const std::string& text)
{
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes a minus sign but no plus sign; "%d" takes both.
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-')
        ++first;
    int value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || first == last)
        return std::nullopt;
    return value;
}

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
        if (!value && bad.empty())
            bad = word.size() > 20 ? word.substr(0, 20) + "..." : word;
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

    const CCommandRule* rule = nullptr;
    for (const CCommandRule& candidate : COMMAND_RULES)
        if (word == candidate.pszName)
            rule = &candidate;
    if (!rule)
        return Failure("unknown command '" + word + "'");

    CParseResult result;
    CCommandLine& line = result.line;
    line.command = rule->command;
    const bool takesThreads = rule->command == ECommand::Apply;
    const bool takesSelect = rule->command == ECommand::Histogram || rule->command == ECommand::CountColors;

    std::vector<std::string> operands;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& argument = args[i];
        if (takesThreads && argument.rfind("--threads", 0) == 0) {
            const std::optional<std::string> value = OptionValue(args, i, "--threads");
            const std::optional<int> threads = value ? ParseInteger(*value) : std::nullopt;
            if (!threads || *threads < 0 || *threads > MAX_THREADS)
                return Failure("--threads needs a whole number from 0 to " + std::to_string(MAX_THREADS));
            line.nThreads = *threads;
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

    if (operands.size() < rule->nPaths)
        return Failure(word + " needs " + std::to_string(rule->nPaths) + " file names, "
                       + std::to_string(operands.size()) + " given");
    if (rule->command != ECommand::Apply && operands.size() > rule->nPaths)
        return Failure("unexpected argument '" + operands[rule->nPaths] + "' for " + word);
    line.paths.assign(operands.begin(), operands.begin() + std::ptrdiff_t(rule->nPaths));

    for (std::size_t i = rule->nPaths; i < operands.size(); ++i) {
        CStep step;
        const std::string error = ParseStep(operands[i], step);
        if (!error.empty())
            return Failure(error);
        line.steps.push_back(std::move(step));
    }
    result.bOk = true;
    return result;
}

std::string UsageText()
{
    return "usage:\n"
           "  imagora-cli apply [--threads N] INPUT OUTPUT STEP...\n"
           "  imagora-cli split INPUT RED GREEN BLUE\n"
           "  imagora-cli combine RED GREEN BLUE OUTPUT\n"
           "  imagora-cli histogram [--select L,T,R,B] INPUT\n"
           "  imagora-cli count-colors [--select L,T,R,B] INPUT\n"
           "  imagora-cli info INPUT\n"
           "  imagora-cli --help | --version\n"
           "steps (run in order on one image):\n"
           "  negate | greyscale | contrast=P (0..500) | gamma=G (0..10) | noise=P (1..100) | convert24\n"
           "  sharpen=K (0..2) | sobel=K (0..1) | roberts=K (0..1) | prewitt=K (0..7)\n"
           "  mean=N | median=N (N is 3, 5 or 7)\n"
           "  kernel=FILE (49 cells row by row, division factor, bias: 51 integers)\n"
           "  select=L,T,R,B | select-all | levels=N (0..4) | undo | redo | render\n"
           "exit status: 0 done, 1 a step failed, 2 usage error, 3 input not loaded, 4 output not saved\n";
}
