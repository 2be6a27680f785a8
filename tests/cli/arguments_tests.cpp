// The command-line parser of imagora-cli and the selection clipping of its
// select step, in process.
#include "cli/arguments.h"
#include "cli/steps.h"
#include "image/operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Writes count integers, seven to a line, that run from -3 to 3 and start over: number 0 is -3,
// number 6 is 3 and number 49 is -3 again. Tabs, spaces and newlines are mixed so that the parser
// meets each as a separator. A separator also follows the last number, so extra starts a new word.
std::string KernelText(int count, const std::string& extra = {})
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::to_string(i % 7 - 3) + (i % 7 == 6 ? "\n" : "\t ");
    return text + extra;
}

// A kernel file in the test's temporary folder.
std::string WriteKernelFile(const std::string& name, const std::string& text)
{
    const std::string path = testing::TempDir() + "/" + name;
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before a test reads it. Binary mode keeps the bytes as given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The step word a parsed step runs, with the fixed argument of a mask or
// window row ("sobel=1").
std::string StepName(const CStep& step)
{
    // The command line's own steps carry their name in pOwn, the picture operations theirs in
    // pOperation, so both have to be looked at.
    if (step.pOwn)
        return step.pOwn->pszName;
    // A step with neither pointer gets a name that matches no expected one, so the comparison
    // fails with a readable text instead of a null dereference.
    if (!step.pOperation)
        return "(none)";
    std::string name = step.pOperation->pszStep;
    // Several rows of the operation table can share one step word and differ only in their fixed
    // argument. Adding it shows that the parser picked the right row, not just the right word.
    if (HasFixedArgument(step.pOperation->parameter.kind)) {
        name += '=';
        name += std::to_string(step.pOperation->parameter.nFixed);
    }
    return name;
}

TEST(CliArguments, ApplyLineParsesEveryStepInOrder)
{
    // The 49 cells come from KernelText; the 2 and -7 after them are numbers 49 and 50, the
    // divisor and the bias.
    const std::string kernel = WriteKernelFile("identity.kernel", KernelText(49) + "2 -7\n");
    const CParseResult parsed =
        ParseCommandLine({"apply",           "--threads",    "3",         "in.bmp",   "out.bmp",   "negate",
                          "greyscale",       "contrast=150", "gamma=0.5", "noise=40", "convert24", "sharpen=2",
                          "sobel=1",         "roberts=0",    "prewitt=7", "mean=5",   "median=7",  "kernel=" + kernel,
                          "select=5,-2,1,9", "select-all",   "levels=0",  "undo",     "redo",      "render"});
    // Stops the test here on a refusal, because the checks below read fields that only a
    // successful parse fills in.
    ASSERT_TRUE(parsed.bOk) << parsed.strError;
    const CCommandLine& line = parsed.line;
    EXPECT_EQ(line.command, ECommand::Apply);
    EXPECT_EQ(line.nThreads, 3);
    EXPECT_EQ(line.paths, (std::vector<std::string>{"in.bmp", "out.bmp"}));

    const std::vector<std::string> names = {"negate",    "greyscale", "contrast", "gamma",     "noise",
                                            "convert24", "sharpen=2", "sobel=1",  "roberts=0", "prewitt=7",
                                            "mean=5",    "median=7",  "kernel",   "select",    "select-all",
                                            "levels",    "undo",      "redo",     "render"};
    std::vector<std::string> parsedNames;
    for (const CStep& step : line.steps)
        parsedNames.push_back(StepName(step));
    EXPECT_EQ(parsedNames, names);
    // An assertion and not an expectation: the indexing below would run past the end if steps were
    // missing.
    ASSERT_EQ(line.steps.size(), names.size());
    // The indices count the steps as typed, from negate at 0: contrast is 2, gamma 3, noise 4,
    // prewitt 9, median 11, kernel 12, select 13 and levels 15. A step inserted into the line
    // above shifts those after it.
    EXPECT_EQ(line.steps[2].nValue, 150);
    EXPECT_FLOAT_EQ(line.steps[3].fValue, 0.5f);
    EXPECT_EQ(line.steps[4].nValue, 40);
    // The argument is in nValue too, even for steps whose row already has it as a fixed argument.
    EXPECT_EQ(line.steps[9].nValue, 7);
    EXPECT_EQ(line.steps[11].nValue, 7);
    EXPECT_EQ(line.steps[12].kernel[0], -3);
    EXPECT_EQ(line.steps[12].kernel[49], 2);
    EXPECT_EQ(line.steps[12].kernel[50], -7);
    // The rectangle comes back as typed, with its left edge right of its right edge and a negative
    // top. The parser does not put it in order; ClipSelection does that once a picture's size is
    // known.
    EXPECT_EQ(line.steps[13].rect, (RECT{5, -2, 1, 9}));
    EXPECT_EQ(line.steps[15].nValue, 0);
}

TEST(CliArguments, OtherCommandsTakeTheirFilesAndOptions)
{
    // Gives the option its value after an equals sign, while the test above passes the value of
    // --threads as a separate word.
    CParseResult parsed = ParseCommandLine({"histogram", "--select=1,2,3,4", "a.bmp"});
    ASSERT_TRUE(parsed.bOk) << parsed.strError;
    EXPECT_EQ(parsed.line.command, ECommand::Histogram);
    // Has to hold before the next line, which dereferences the optional.
    ASSERT_TRUE(parsed.line.select.has_value());
    EXPECT_EQ(*parsed.line.select, (RECT{1, 2, 3, 4}));

    // One input and three outputs make four file names.
    parsed = ParseCommandLine({"split", "in.bmp", "r.bmp", "g.bmp", "b.bmp"});
    ASSERT_TRUE(parsed.bOk);
    EXPECT_EQ(parsed.line.paths.size(), 4u);
    EXPECT_TRUE(ParseCommandLine({"--version"}).bOk);
    EXPECT_EQ(ParseCommandLine({"--help"}).line.command, ECommand::Help);
}

struct RefusedCase {
    // Also becomes part of the test's id, so it must be unique within the table and hold only
    // letters, digits and underscores.
    const char* name;
    std::vector<std::string> args;
    const char* fragment; // part of the one-line message
};

// Test ids and failure messages show the row by its name.
void PrintTo(const RefusedCase& row, std::ostream* out)
{
    *out << row.name;
}

class CliArgumentsRefused : public testing::TestWithParam<RefusedCase> {};

// Checks three things for each row: the line is refused, the message contains the fragment, and it
// has no line break. Only a fragment is compared, so the rest of the wording can change without
// touching the table.
TEST_P(CliArgumentsRefused, NamesWhatIsWrong)
{
    const RefusedCase& c = GetParam();
    const CParseResult parsed = ParseCommandLine(c.args);
    EXPECT_FALSE(parsed.bOk);
    EXPECT_NE(parsed.strError.find(c.fragment), std::string::npos) << parsed.strError;
    EXPECT_EQ(parsed.strError.find('\n'), std::string::npos);
}

const std::vector<std::string> APPLY = {"apply", "in.bmp", "out.bmp"};

// Copies the common start and appends the steps after the file names: Apply({"blur=3"}) gives
// apply, in.bmp, out.bmp, blur=3.
std::vector<std::string> Apply(std::initializer_list<std::string> steps)
{
    std::vector<std::string> args = APPLY;
    args.insert(args.end(), steps);
    return args;
}

// Some rows guard less obvious cases. NaN compares false with both ends of a range, so a check for
// "below or above" alone would let gamma=nan through. 99999999999 is a well-formed number that
// does not fit a 32-bit int. 270 is refused although it is the same turn as -90, because only the
// listed angles are accepted.
INSTANTIATE_TEST_SUITE_P(
    Usage, CliArgumentsRefused,
    testing::Values(RefusedCase{"no_command", {}, "no command"},
                    RefusedCase{"unknown_command", {"blur", "a.bmp"}, "unknown command 'blur'"},
                    RefusedCase{"unknown_step", Apply({"blur=3"}), "unknown step 'blur=3'"},
                    RefusedCase{"missing_output", {"apply", "in.bmp"}, "needs 2 file names"},
                    RefusedCase{"extra_file", {"info", "a.bmp", "b.bmp"}, "unexpected argument 'b.bmp'"},
                    RefusedCase{"value_on_plain_step", Apply({"negate=1"}), "takes no value"},
                    RefusedCase{"missing_value", Apply({"contrast="}), "needs a value"},
                    RefusedCase{"gamma_not_a_number", Apply({"gamma=abc"}), "gamma=abc"},
                    RefusedCase{"gamma_nan", Apply({"gamma=nan"}), "gamma=nan"},
                    RefusedCase{"gamma_above_ten", Apply({"gamma=10.5"}), "from 0 to 10"},
                    RefusedCase{"gamma_negative", Apply({"gamma=-0.1"}), "from 0 to 10"},
                    RefusedCase{"contrast_above_500", Apply({"contrast=501"}), "from 0 to 500"},
                    RefusedCase{"contrast_fraction", Apply({"contrast=1.5"}), "contrast=1.5"},
                    RefusedCase{"noise_not_integer", Apply({"noise=ten"}), "noise=ten"},
                    RefusedCase{"noise_beyond_int", Apply({"noise=99999999999"}), "noise=99999999999"},
                    RefusedCase{"levels_five", Apply({"levels=5"}), "from 0 to 4"},
                    RefusedCase{"mean_four", Apply({"mean=4"}), "3, 5 or 7"},
                    RefusedCase{"median_nine", Apply({"median=9"}), "3, 5 or 7"},
                    RefusedCase{"sharpen_three", Apply({"sharpen=3"}), "from 0 to 2"},
                    RefusedCase{"sobel_two", Apply({"sobel=2"}), "from 0 to 1"},
                    RefusedCase{"prewitt_nine", Apply({"prewitt=9"}), "from 0 to 7"},
                    RefusedCase{"rotate_between_its_angles", Apply({"rotate=45"}), "expected 90, -90 or 180"},
                    RefusedCase{"rotate_zero", Apply({"rotate=0"}), "expected 90, -90 or 180"},
                    RefusedCase{"rotate_270", Apply({"rotate=270"}), "expected 90, -90 or 180"},
                    RefusedCase{"rotate_without_angle", Apply({"rotate"}), "rotate"},
                    RefusedCase{"value_on_flip", Apply({"flip=1"}), "takes no value"},
                    RefusedCase{"hsl_two_values", Apply({"hsl=10,20"}), "hsl=10,20"},
                    RefusedCase{"fill_above_255", Apply({"fill=0,256,0"}), "fill=0,256,0"},
                    RefusedCase{"select_non_integer", Apply({"select=1,2,x,4"}), "four integers"},
                    RefusedCase{"select_three_values", Apply({"select=1,2,3"}), "four integers"},
                    RefusedCase{"kernel_missing_file", Apply({"kernel=/nonexistent/k.txt"}), "cannot read"},
                    RefusedCase{"threads_negative", {"apply", "--threads", "-1", "in.bmp", "out.bmp"}, "--threads"},
                    RefusedCase{"threads_without_value", {"apply", "in.bmp", "out.bmp", "--threads"}, "--threads"},
                    RefusedCase{"select_option_on_apply",
                                {"apply", "--select", "1,2,3,4", "in.bmp", "out.bmp"},
                                "unknown option '--select'"}),
    [](const testing::TestParamInfo<RefusedCase>& row) { return std::string(row.param.name); });

// ---- The edges of every range ----

// Each range's two ends, which must be accepted, and the values just beyond
// them, which must be refused as usage errors that name the range: for the
// value of each step of the design (the operations' and the command line's
// own) and for --threads, stated here so that a range changed in a table
// shows too.
struct RangeEdge {
    const char* name; // the step word, or the option
    const char* low;
    const char* high;
    // The values are text because they go into the command line as they stand, including fractions
    // such as -0.001.
    const char* belowLow;
    const char* aboveHigh;
    const char* range; // how the refusal states the range
};

void PrintTo(const RangeEdge& row, std::ostream* out)
{
    *out << row.name;
}

// The window steps take only 3, 5 and 7, so their outer values are the next odd sizes, 1 and 9. An
// even size between the ends is covered by mean_four above.
const RangeEdge kRangeEdges[] = {
    {"contrast", "0", "500", "-1", "501", "from 0 to 500"},
    {"gamma", "0", "10", "-0.001", "10.001", "from 0 to 10"},
    {"noise", "1", "100", "0", "101", "from 1 to 100"},
    {"sharpen", "0", "2", "-1", "3", "from 0 to 2"},
    {"sobel", "0", "1", "-1", "2", "from 0 to 1"},
    {"roberts", "0", "1", "-1", "2", "from 0 to 1"},
    {"prewitt", "0", "7", "-1", "8", "from 0 to 7"},
    {"mean", "3", "7", "1", "9", "3, 5 or 7"},
    {"median", "3", "7", "1", "9", "3, 5 or 7"},
    {"levels", "0", "4", "-1", "5", "from 0 to 4"},
    {"--threads", "0", "1024", "-1", "1025", "from 0 to 1024"},
};

// The command line with one value for the row's step or option.
std::vector<std::string> LineWith(const RangeEdge& row, const std::string& value)
{
    // Comparing through std::string compares the characters; == on two char pointers would compare
    // addresses.
    if (std::string(row.name) == "--threads")
        return {"apply", "--threads", value, "in.bmp", "out.bmp", "negate"};
    return Apply({std::string(row.name) + "=" + value});
}

class CliRangeEdges : public testing::TestWithParam<RangeEdge> {};

// Runs four command lines for each row. The two refusals must also state the range, so a line
// refused for some other reason does not pass.
TEST_P(CliRangeEdges, EndsAreAcceptedAndTheValuesBeyondRefused)
{
    const RangeEdge& row = GetParam();
    for (const char* value : {row.low, row.high}) {
        const CParseResult parsed = ParseCommandLine(LineWith(row, value));
        EXPECT_TRUE(parsed.bOk) << row.name << " " << value << ": " << parsed.strError;
    }
    for (const char* value : {row.belowLow, row.aboveHigh}) {
        const CParseResult parsed = ParseCommandLine(LineWith(row, value));
        EXPECT_FALSE(parsed.bOk) << row.name << " " << value;
        EXPECT_NE(parsed.strError.find(row.range), std::string::npos) << parsed.strError;
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, CliRangeEdges, testing::ValuesIn(kRangeEdges),
                         [](const testing::TestParamInfo<RangeEdge>& row) {
                             // A test id may not contain a dash, so the two leading ones of an
                             // option are skipped: --threads becomes threads.
                             return std::string(row.param.name[0] == '-' ? row.param.name + 2 : row.param.name);
                         });

// The same for every step of the operation table, from its row: the two ends
// of an integer or real range are accepted and the values beyond refused,
// each of several values too, every fixed argument of a mask, window or
// choice step is accepted and the ones beside its smallest and largest
// refused. A new operation is checked here
// without a row of its own above.
TEST(CliRangeEdges, EveryRowOfTheTableTakesItsEnds)
{
    for (const COperation& operation : Operations()) {
        const COperationParameter& parameter = operation.parameter;
        const std::string step = std::string(operation.pszStep) + "=";
        // Declared inside the loop so that each operation starts with empty lists.
        std::vector<std::string> accepted, refused;
        switch (parameter.kind) {
        case EParameter::Integer:
            // The limits are stored as reals; without the cast, to_string would write 500 as
            // 500.000000, which is not an integer's notation.
            accepted = {std::to_string(int(parameter.fMin)), std::to_string(int(parameter.fMax))};
            refused = {std::to_string(int(parameter.fMin) - 1), std::to_string(int(parameter.fMax) + 1)};
            break;
        case EParameter::Real: {
            // A stream writes 10.001 in its short form, with at most six significant digits. A
            // limit of 1000 would be too large for this: 1000.001 would come out as 1000, the
            // accepted end itself.
            const auto text = [](double value) {
                std::ostringstream out;
                out << value;
                return out.str();
            };
            accepted = {text(parameter.fMin), text(parameter.fMax)};
            refused = {text(parameter.fMin - 0.001), text(parameter.fMax + 0.001)};
            break;
        }
        case EParameter::Integers: {
            // Every value at each end of its range, the others in the middle
            // of theirs; one beyond an end refused.
            const auto list = [&](int which, int value) {
                // Builds a comma-separated list in which only position which gets value and the
                // others get the middle of their range. With three ranges of 0 to 255, list(1,
                // 256) gives 127,256,127. A which of -1 matches no position, so the list is all
                // middles.
                std::string text;
                for (int i = 0; i < parameter.nValues; ++i) {
                    const COperationValue& range = parameter.values[i];
                    text += (i == 0 ? "" : ",") + std::to_string(i == which ? value : (range.nMin + range.nMax) / 2);
                }
                return text;
            };
            for (int i = 0; i < parameter.nValues; ++i) {
                const COperationValue& range = parameter.values[i];
                accepted.push_back(list(i, range.nMin));
                accepted.push_back(list(i, range.nMax));
                // Only one value lies outside its range, so a refusal can come from that value
                // alone and each position is shown to be checked.
                refused.push_back(list(i, range.nMin - 1));
                refused.push_back(list(i, range.nMax + 1));
            }
            refused.push_back(list(-1, 0) + ",0"); // one value too many
            // Cuts the list at its last comma, which leaves one value too few: 127,127,127 becomes
            // 127,127. This relies on at least two values, since without a comma nothing would be
            // cut.
            refused.push_back(list(-1, 0).substr(0, list(-1, 0).rfind(',')));
            break;
        }
        case EParameter::Mask:
        case EParameter::WindowSize:
        case EParameter::Choice: {
            accepted = {std::to_string(parameter.nFixed)};
            // Each row of these kinds holds a single argument, so the step's range has to be
            // gathered from all rows with the same step word. Rows fixed at 3, 5 and 7 give low 3
            // and high 7, and so 2 and 8 as the values to refuse.
            int low = parameter.nFixed, high = parameter.nFixed;
            for (const COperation& other : Operations())
                if (std::string(other.pszStep) == operation.pszStep) {
                    low = std::min(low, other.parameter.nFixed);
                    high = std::max(high, other.parameter.nFixed);
                }
            refused = {std::to_string(low - 1), std::to_string(high + 1)};
            break;
        }
        // These kinds have no numeric range to try. The continue belongs to the loop over the
        // operations, so it skips the checks below as well.
        case EParameter::None:
        case EParameter::Kernel:
        case EParameter::Picture: continue;
        }
        for (const std::string& value : accepted) {
            const CParseResult parsed = ParseCommandLine(Apply({step + value}));
            EXPECT_TRUE(parsed.bOk) << step << value << ": " << parsed.strError;
        }
        for (const std::string& value : refused)
            EXPECT_FALSE(ParseCommandLine(Apply({step + value})).bOk) << step << value;
    }
}

struct KernelCase {
    // Serves both as the test's id and as the name of the kernel file, so two rows with the same
    // name would write the same file.
    const char* name;
    std::string text;
    const char* problem; // what the refusal says; null: accepted
};

// Test ids and failure messages show the row by its name.
void PrintTo(const KernelCase& row, std::ostream* out)
{
    *out << row.name;
}

class CliKernelText : public testing::TestWithParam<KernelCase> {};

// Puts each text through ParseKernelText directly and then through a file named on the command
// line; both must decide alike. The message from the second way has to name the particular problem
// and also the general rule of 51 integers.
TEST_P(CliKernelText, NeedsExactly51Integers)
{
    const KernelCase& c = GetParam();
    std::string problem;
    EXPECT_EQ(ParseKernelText(c.text, &problem).has_value(), c.problem == nullptr);
    // The same decision through a file on the command line, saying what is
    // wrong.
    const std::string path = WriteKernelFile(std::string(c.name) + ".kernel", c.text);
    const CParseResult parsed = ParseCommandLine(Apply({"kernel=" + path}));
    EXPECT_EQ(parsed.bOk, c.problem == nullptr);
    if (c.problem) {
        EXPECT_NE(parsed.strError.find(c.problem), std::string::npos) << parsed.strError;
        EXPECT_NE(parsed.strError.find("exactly 51 integers"), std::string::npos) << parsed.strError;
    }
}

// The rows with a bad word put it after 50 good integers, so the count comes to 51 and only the
// word itself can be the cause. 3000000000 is such a word because it exceeds 2147483647. In the
// last row a cut at 20 bytes would split the two-byte character, so the message keeps just the 19
// letters before it.
INSTANTIATE_TEST_SUITE_P(
    Files, CliKernelText,
    testing::Values(KernelCase{"fifty_one", KernelText(51), nullptr},
                    KernelCase{"signs_and_blank_lines", "\n\n+1 " + KernelText(50, "\n\n"), nullptr},
                    KernelCase{"fifty", KernelText(50), "holds 50 numbers"},
                    KernelCase{"fifty_two", KernelText(52), "holds 52 numbers"},
                    KernelCase{"a_fraction", KernelText(50, " 1.5"), "holds '1.5', which is not an integer"},
                    KernelCase{"a_word", KernelText(50, " one"), "holds 'one', which is not an integer"},
                    KernelCase{"beyond_int", KernelText(50, " 3000000000"), "'3000000000', which is not an integer"},
                    KernelCase{"empty", "", "holds 0 numbers"},
                    // 19 letters and a two-byte character across the cut at 20 bytes.
                    KernelCase{"long_word_cut_before_a_character", KernelText(50, " abcdefghijklmnopqrs\xC3\xA9tude"),
                               "holds 'abcdefghijklmnopqrs...', which is not an integer"}),
    [](const testing::TestParamInfo<KernelCase>& row) { return std::string(row.param.name); });

// A kernel file is read whole, so its last numbers count however far they
// lie; only regular files of at most 1 MiB are read, and a FIFO or a folder
// is refused without waiting on it.
TEST(CliArguments, KernelFileIsReadWholeAndOnlyWhenRegular)
{
    // The 70 KiB of blanks put the last number beyond the first 65536 bytes. A reader that stopped
    // after one 64 KiB block would find 50 numbers and refuse the file.
    const std::string far = WriteKernelFile("far.kernel", KernelText(50) + std::string(70 * 1024, ' ') + "100\n");
    const CParseResult parsed = ParseCommandLine(Apply({"kernel=" + far}));
    ASSERT_TRUE(parsed.bOk) << parsed.strError;
    EXPECT_EQ(parsed.line.steps[0].kernel[50], 100) << "the bias past 64 KiB";

    // The 1048576 blanks alone make 1 MiB, and the numbers take the file over it. It holds the
    // right 51 integers, so its size is the only ground for refusing it.
    const std::string huge = WriteKernelFile("huge.kernel", KernelText(51) + std::string(1 << 20, ' '));
    const std::string fifo = testing::TempDir() + "/kernel.fifo";
    // Removes what an interrupted run may have left, since mkfifo fails when the name exists.
    std::remove(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a parser
    // that opened it plainly would hang the test rather than fail it. Only the first row spells
    // out the pair type; the others take it from there.
    for (const auto& [path, problem] : {std::pair<std::string, const char*>{huge, "larger than 1 MiB"},
                                        {fifo, "is not a regular file"},
                                        {testing::TempDir(), "is not a regular file"}}) {
        const CParseResult refused = ParseCommandLine(Apply({"kernel=" + path}));
        EXPECT_FALSE(refused.bOk) << path;
        EXPECT_NE(refused.strError.find(problem), std::string::npos) << refused.strError;
    }
    // Reached even after a failed check, because the loop uses expectations, which do not leave
    // the test.
    std::remove(fifo.c_str());
}

// The view's rubber-band rule at scale 1 on a 10 x 8 picture.
struct ClipCase {
    const char* name;
    RECT band;
    RECT selection;
};

// Test ids and failure messages show the row by its name.
void PrintTo(const ClipCase& row, std::ostream* out)
{
    *out << row.name;
}

class CliSelectClip : public testing::TestWithParam<ClipCase> {};

TEST_P(CliSelectClip, NormalisesThenClipsEachEdge)
{
    // The picture is 10 wide and 8 high, so the largest selection is {0, 0, 10, 8}.
    EXPECT_EQ(ClipSelection(GetParam().band, 10, 8), GetParam().selection);
}

// Left and top are only raised to 0, right and bottom only lowered to the picture's size. A band
// wholly to the right, {12, 2, 15, 4}, therefore keeps its left at 12 while its right drops to 10,
// and a right below the left means nothing is selected. The band above ends the same way, with top
// 0 and bottom -3. The inverted bands show that the edges are swapped before clipping.
INSTANTIATE_TEST_SUITE_P(Bands, CliSelectClip,
                         testing::Values(ClipCase{"inside", {2, 1, 5, 3}, {2, 1, 5, 3}},
                                         ClipCase{"inverted", {5, 3, 2, 1}, {2, 1, 5, 3}},
                                         ClipCase{"beyond_every_edge", {-4, -2, 30, 20}, {0, 0, 10, 8}},
                                         ClipCase{"inverted_beyond", {30, 20, -4, -2}, {0, 0, 10, 8}},
                                         ClipCase{"wholly_right_selects_nothing", {12, 2, 15, 4}, {12, 2, 10, 4}},
                                         ClipCase{"wholly_above_selects_nothing", {1, -9, 4, -3}, {1, 0, 4, -3}}),
                         [](const testing::TestParamInfo<ClipCase>& row) { return std::string(row.param.name); });

} // namespace
