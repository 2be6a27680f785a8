// imagora-cli as scripts use it: exit statuses and messages of each failure
// class, pipelines with undo and redo, split and combine, noise across
// processes, thread counts, and the output of the reporting commands.
#include "formats/picturefile.h"
#include "image/alphaplane.h"
#include "image/dibimage.h"
#include "image/operations.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

// Runs the built program as a child process and judges it by exit status, captured output and the
// files it leaves. A fixture gives each test its own temporary folder with a 24-bit and an 8-bit
// picture, and its run helpers start the program, wait for it and read back both output streams.
// Result pictures are loaded through the image class and compared pixel by pixel, or compared as
// raw bytes. The expected statuses are 0 for success, 1 for a failed command, 2 for usage, 3 for
// loading and 4 for saving. The child inherits this process's environment through the variable
// declared here.
extern char** environ;

namespace {

const std::string SUITE = std::string(IMAGORA_TESTDATA) + "/bmpsuite/";
const std::string WRITERS = std::string(IMAGORA_TESTDATA) + "/writers/";
const std::string FORMS = std::string(IMAGORA_TESTDATA) + "/forms/";

// The outcome of one child process. The status stays -1 if the process could not be started, which
// matches none of the expected exit statuses.
struct CRun {
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as empty text, so comparing the contents before and after a
// run also works for an output that does not exist.
std::string ReadFile(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// stat follows symbolic links, so a link whose target is missing counts as not existing.
bool Exists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// Packs red into the low byte, so Rgb(1, 2, 3) is 0x030201. The masks let the pattern lambdas pass
// values beyond 255, which wrap around.
constexpr DWORD Rgb(int red, int green, int blue)
{
    return DWORD(red & 0xFF) | DWORD(green & 0xFF) << 8 | DWORD(blue & 0xFF) << 16;
}

// A picture read back from a file: size, depth and every pixel value.
struct CPicture {
    int width = 0;
    int height = 0;
    int bits = 0;
    std::vector<DWORD> pixels;
    // The comparison covers the depth as well as the pixels, so pictures of equal colours but
    // different depth are unequal.
    bool operator==(const CPicture&) const = default;
};

// Gives a 0 x 0 picture without pixels when loading fails. Two failed loads would compare equal,
// which is why the tests assert the exit status before comparing. Pixel (x, y) is at index y *
// width + x.
CPicture ReadPicture(const std::string& path)
{
    CPicture picture;
    CDibImage image;
    if (!image.Load(path))
        return picture;
    picture.width = image.GetWidth();
    picture.height = image.GetHeight();
    picture.bits = image.GetBitsPerPixel();
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            // No 24-bit colour has this value, so a pixel that ReadPixel leaves unset stands out
            // in a comparison.
            DWORD value = 0xFFFFFFFF;
            image.ReadPixel(x, y, &value);
            picture.pixels.push_back(value);
        }
    return picture;
}

// Owns the temporary folder that relative names are resolved in. Tests inherit the two input
// pictures and the helpers that run the program.
class Cli : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable string; the
        // result is the folder's real name.
        std::string pattern = testing::TempDir() + "/imagora-cli-XXXXXX";
        // A fatal failure in SetUp keeps the test body from running, so no test works without its
        // folder.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_strDir = pattern;
        // The three channels follow different formulas, so a swapped channel or a shifted row
        // shows. At (0, 0) the colour is (0, 255, 0), and no channel exceeds 255 before it is
        // packed.
        Write24("in.bmp", 9, 7, [](int x, int y) { return Rgb(x * 29 + y * 3, 255 - y * 31, (x * y * 13) & 255); });
        WriteIndexed("in8.bmp");
    }

    void TearDown() override
    {
        // The unmount comes before the folder is removed, because a mount point cannot be deleted.
        // MNT_DETACH detaches it even while something still has a file open there.
        if (!m_mounted.empty())
            ::umount2(m_mounted.c_str(), MNT_DETACH);
        // With an error code the removal does not throw, so a leftover file does not turn a passed
        // test into a failed one.
        std::error_code error;
        std::filesystem::remove_all(m_strDir, error);
    }

    std::string Path(const std::string& name) const { return m_strDir + "/" + name; }

    // Builds a picture through the image class and saves it in the test folder. A failed ASSERT
    // here returns from this helper only; the calling test goes on, marked as failed.
    void Write24(const std::string& name, int width, int height, const std::function<DWORD(int, int)>& colour)
    {
        CDibImage image;
        ASSERT_TRUE(image.CreateBlank(width, height, 24));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const DWORD value = colour(x, y);
                ASSERT_TRUE(image.WritePixel(x, y, &value));
            }
        ASSERT_TRUE(image.Save(Path(name)));
    }

    // A 4 x 3 8-bit picture with a four-colour table.
    void WriteIndexed(const std::string& name)
    {
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        header.biWidth = 4;
        header.biHeight = 3;
        header.biPlanes = 1;
        header.biBitCount = 8;
        header.biClrUsed = 4;
        // RGBQUAD stores blue, green, red and a reserved byte, so the entries are black, red,
        // green and blue.
        const RGBQUAD table[4] = {{0, 0, 0, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};
        // One block holds the header, the table and the pixels back to back. A row of four 8-bit
        // pixels is exactly 4 bytes, so it needs no padding to the 4-byte boundary that DIB rows
        // have.
        HDIB dib = GlobalAlloc(sizeof header + sizeof table + 4 * 3);
        {
            // The inner block ends the lock before the handle is given to the image.
            CGlobalLock lock(dib);
            std::memcpy(lock.Bytes(), &header, sizeof header);
            std::memcpy(lock.Bytes() + sizeof header, table, sizeof table);
            BYTE* bits = lock.Bytes() + sizeof header + sizeof table;
            // The indexes run 0, 1, 2, 3 and repeat, so all four colours are used; the colour
            // count of this picture relies on that.
            for (int i = 0; i < 12; ++i)
                bits[i] = BYTE(i % 4);
        }
        CDibImage image;
        ASSERT_TRUE(image.Attach(dib));
        ASSERT_TRUE(image.Save(Path(name)));
    }

    void WriteBytes(const std::string& name, const std::string& bytes)
    {
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }

    // Runs the program with args; stdout and stderr are captured in files.
    CRun Run(const std::vector<std::string>& args) const { return RunTo(Path(".stdout"), args); }

    // Runs the program with args and standard output going to outPath;
    // a shell command in front (such as "ulimit -v N") sets its limits.
    CRun RunTo(const std::string& outPath, const std::vector<std::string>& args, const std::string& limits = {}) const
    {
        const std::string errPath = Path(".stderr");
        // With a limit, a shell runs it first and then replaces itself with the program through
        // exec, so the process waited for is the program itself. The word after the script becomes
        // $0 and the others become "$@", whose quotes keep paths with spaces whole.
        std::vector<std::string> words = {IMAGORA_CLI};
        if (!limits.empty())
            words = {"/bin/sh", "-c", limits + " && exec \"$0\" \"$@\"", IMAGORA_CLI};
        words.insert(words.end(), args.begin(), args.end());
        // argv points into the strings of words, so words must not change from here until the
        // process has been spawned.
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        // posix_spawn finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // These actions take place in the child: descriptors 1 and 2 are opened on the files,
        // emptied first so that no text of an earlier run remains.
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        CRun run;
        // posix_spawn returns 0 on success. Otherwise there is no child to wait for and the status
        // keeps its -1.
        if (posix_spawn(&pid, words[0].c_str(), &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            // A child ended by a signal gets 128 plus the signal number, as shells report it: an
            // abort, signal 6, gives 134. A crash therefore cannot pass for one of the exit
            // statuses 0 to 4.
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        // Reading /dev/full yields zero bytes without end, so it must not be read back.
        run.out = outPath == "/dev/full" ? std::string() : ReadFile(outPath);
        run.err = ReadFile(errPath);
        return run;
    }

    // Puts the paths before the steps and captures both streams through Run, so a step list can be
    // written as it would be typed.
    CRun Apply(const std::string& input, const std::string& output, const std::vector<std::string>& steps) const
    {
        std::vector<std::string> args = {"apply", input, output};
        args.insert(args.end(), steps.begin(), steps.end());
        return Run(args);
    }

    std::string m_strDir;
    // Empty unless a test mounted something; TearDown unmounts the path found here.
    std::string m_mounted; // a small file system mounted for a test
};

// ---- Failure classes ----

TEST_F(Cli, UsageErrorNamesTheProblemThenTheUsage)
{
    const CRun run = Apply(Path("in.bmp"), Path("out.bmp"), {"negate", "gamma=nan"});
    EXPECT_EQ(run.status, 2);
    const std::string firstLine = run.err.substr(0, run.err.find('\n'));
    EXPECT_NE(firstLine.find("gamma=nan"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("usage:", firstLine.size()), std::string::npos);
    EXPECT_NE(run.err.find("imagora-cli apply [--threads N] [--quality Q] INPUT OUTPUT STEP..."), std::string::npos);
    EXPECT_FALSE(Exists(Path("out.bmp")));

    EXPECT_EQ(Run({}).status, 2);
    EXPECT_EQ(Run({"frobnicate"}).status, 2);
}

// One pipeline that parses but fails while running, with the exact line expected on standard
// error.
struct StepFailureCase {
    const char* name;
    const char* input; // a file of the fixture folder, or of the BMP suite when it has a slash
    std::vector<std::string> steps;
    const char* message;
};

// Test ids and failure messages show the row by its name.
void PrintTo(const StepFailureCase& row, std::ostream* out)
{
    *out << row.name;
}

// Joins the folder fixture with row parameters; the load and save failure suites below are built
// the same way.
class CliStepFailure : public Cli, public testing::WithParamInterface<StepFailureCase> {};

TEST_P(CliStepFailure, ExitsOneWithTheFailureTextAndWritesNothing)
{
    const StepFailureCase& c = GetParam();
    // A slash in the row's name selects the BMP suite, and a plain name selects the test folder.
    const std::string input = std::strchr(c.input, '/') ? SUITE + c.input : Path(c.input);
    // An existing output stays as it was.
    WriteBytes("out.bmp", "previous contents");
    const CRun run = Apply(input, Path("out.bmp"), c.steps);
    EXPECT_EQ(run.status, 1);
    // Compares the whole text, so an additional line such as a reason or the usage would fail the
    // row.
    EXPECT_EQ(run.err, std::string(c.message) + "\n");
    EXPECT_EQ(ReadFile(Path("out.bmp")), "previous contents");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CliStepFailure,
    testing::Values(
        StepFailureCase{"negate_8_bit", "in8.bmp", {"negate"}, "Failed to negate the image"},
        StepFailureCase{"greyscale_8_bit", "in8.bmp", {"greyscale"}, "Failed to convert the image to greyscale"},
        StepFailureCase{"contrast_8_bit", "in8.bmp", {"contrast=120"}, "Failed to adjust contrast"},
        StepFailureCase{"gamma_8_bit", "in8.bmp", {"gamma=2"}, "Failed to adjust gamma correction"},
        StepFailureCase{"noise_8_bit", "in8.bmp", {"noise=40"}, "Failed to add noise"},
        StepFailureCase{"sharpen_8_bit", "in8.bmp", {"sharpen=0"}, "Failed to filter the image"},
        StepFailureCase{"prewitt_8_bit", "in8.bmp", {"prewitt=3"}, "Failed to filter the image"},
        StepFailureCase{"mean_8_bit", "in8.bmp", {"mean=5"}, "Failed to filter the image"},
        StepFailureCase{"median_8_bit", "in8.bmp", {"median=3"}, "Failed to do median filter"},
        StepFailureCase{"convert24_rle", "g/pal8rle.bmp", {"convert24"}, "Failed to convert to 24 bit"},
        StepFailureCase{"paste_into_8_bit",
                        "in8.bmp",
                        {"paste=" + std::string(SUITE) + "g/rgb24.bmp"},
                        "Failed to paste the picture"},
        StepFailureCase{"undo_without_history", "in.bmp", {"undo"}, "Failed to undo changes"},
        StepFailureCase{"undo_with_levels_zero", "in.bmp", {"levels=0", "negate", "undo"}, "Failed to undo changes"},
        StepFailureCase{"redo_without_history", "in.bmp", {"negate", "redo"}, "Failed to redo changes"},
        StepFailureCase{
            "failure_after_good_steps", "in.bmp", {"negate", "convert24", "redo"}, "Failed to redo changes"}),
    [](const testing::TestParamInfo<StepFailureCase>& row) { return std::string(row.param.name); });

// A division factor of 0 could divide no sum: the kernel file is refused
// with that reason before any picture is read.
TEST_F(Cli, KernelWithDivisionFactorZeroIsAUsageErrorThatSaysSo)
{
    std::string text;
    for (int i = 0; i < 49; ++i)
        text += i == 24 ? "1 " : "0 ";
    WriteBytes("zero.kernel", text + "0 0\n");
    const CRun run = Apply(Path("in.bmp"), Path("out.bmp"), {"kernel=" + Path("zero.kernel")});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
              "imagora-cli: the kernel file '" + Path("zero.kernel")
                  + "' gives the division factor 0, by which no sum can be divided");
    EXPECT_FALSE(Exists(Path("out.bmp")));
}

// A kernel file that is a FIFO is refused at once as a usage error.
// Rendering a picture whose 24-bit result no BMP file could hold fails at
// once, before memory is spent on it: a 2 MB RLE8 file claiming 46340 x 46340
// pixels (6.4 GB of result).
TEST_F(Cli, RenderWhoseResultCannotExistFailsAtOnce)
{
    BITMAPFILEHEADER file{0x4D42, 0, 0, 0, 54 + 1024};
    BITMAPINFOHEADER info{40, 46340, 46340, 1, 8, BI_RLE8, 0, 0, 0, 256, 0};
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
    bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
    bytes.append(1024, '\x40');
    for (int row = 0; row < 46340; ++row)
        bytes.append({char(255), char(1 + row % 200), 0, 0});
    bytes.append({0, 1});
    bytes.resize((2 << 20) + 4096, '\0');
    WriteBytes("claim.bmp", bytes);
    const CRun run = Apply(Path("claim.bmp"), Path("out.bmp"), {"render"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Command failed.\nthe picture as 24 bits (46340 x 46340 pixels, 6442186840 bytes) would not fit "
                       "in a BMP file, which holds at most 4 GiB\n");
    EXPECT_FALSE(Exists(Path("out.bmp")));
}

TEST_F(Cli, KernelFifoIsAUsageError)
{
    // No process writes to this FIFO, so a program that opened it in the ordinary way would wait
    // and the test would hang.
    ASSERT_EQ(::mkfifo(Path("k.fifo").c_str(), 0600), 0);
    const CRun run = Apply(Path("in.bmp"), Path("out.bmp"), {"kernel=" + Path("k.fifo")});
    // The kernel file is read while the command line is parsed, so a bad one counts as a usage
    // error, unlike a kernel that fails as a filter.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("is not a regular file"), std::string::npos) << run.err;
    EXPECT_FALSE(Exists(Path("out.bmp")));
}

// One input that no command can load. With empty bytes nothing is written, so the name refers to a
// suite file or to a file that does not exist.
struct LoadFailureCase {
    const char* name;
    const char* file;
    std::string bytes; // written to file first unless empty
};

// Test ids and failure messages show the row by its name.
void PrintTo(const LoadFailureCase& row, std::ostream* out)
{
    *out << row.name;
}

class CliLoadFailure : public Cli, public testing::WithParamInterface<LoadFailureCase> {};

TEST_P(CliLoadFailure, ExitsThreeForEveryCommand)
{
    const LoadFailureCase& c = GetParam();
    if (!c.bytes.empty())
        WriteBytes(c.file, c.bytes);
    const std::string input = std::strchr(c.file, '/') ? SUITE + c.file : Path(c.file);
    // In combine the bad file is the second source, between two good ones, so a first source that
    // loads does not hide the failure.
    const std::vector<std::vector<std::string>> commands = {
        {"apply", input, Path("out.bmp"), "negate"},
        {"info", input},
        {"histogram", input},
        {"split", input, Path("r.bmp"), Path("g.bmp"), Path("b.bmp")},
        {"combine", Path("in.bmp"), input, Path("in.bmp"), Path("out.bmp")},
    };
    for (const auto& args : commands) {
        const CRun run = Run(args);
        EXPECT_EQ(run.status, 3) << args[0];
        EXPECT_EQ(run.err, "Failed to open document.\n") << args[0];
        // Nothing may reach standard output before the input has loaded, or a script could take
        // partial output for a result.
        EXPECT_TRUE(run.out.empty()) << args[0];
    }
    EXPECT_FALSE(Exists(Path("out.bmp")));
    EXPECT_FALSE(Exists(Path("r.bmp")));
}

std::string HostileHeader()
{
    // Claims 60000 x 60000 pixels of 24 bits and holds a few bytes of them.
    BITMAPFILEHEADER file{0x4D42, 70, 0, 0, 54};
    // A row would take 180000 bytes and the picture 10800000000, while 16 bytes follow the
    // headers. The file size field says 70, which is 54 + 16 and agrees with the real length, so
    // only the dimensions are false.
    BITMAPINFOHEADER info{40, 60000, 60000, 1, 24, 0, 0, 0, 0, 0, 0};
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
    bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
    return bytes + std::string(16, '\x7F');
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, CliLoadFailure,
    testing::Values(LoadFailureCase{"missing_file", "missing.bmp", ""},
                    LoadFailureCase{"thirteen_bytes", "short.bmp", "BM45678901234"},
                    LoadFailureCase{"swapped_signature", "swapped.bmp", "MB" + std::string(60, '\0')},
                    LoadFailureCase{"hostile_dimensions", "hostile.bmp", HostileHeader()},
                    LoadFailureCase{"bad_rle_stream", "b/badrle.bmp", ""},
                    LoadFailureCase{"other_extension", "picture.txt", ""}),
    [](const testing::TestParamInfo<LoadFailureCase>& row) { return std::string(row.param.name); });

TEST_F(Cli, OtherExtensionIsRefusedEvenWithBmpContents)
{
    // The contents stay those of a picture that loads under its old name, so the extension alone
    // causes the refusal.
    std::rename(Path("in.bmp").c_str(), Path("in.txt").c_str());
    EXPECT_EQ(Run({"info", Path("in.txt")}).status, 3);
}

// Declared ahead because the row type holds a function taking the fixture, while the fixture names
// the row type as its parameter.
class CliSaveFailure;

struct SaveFailureCase {
    const char* name;
    // Prepares the fixture folder and gives the output name; empty skips.
    std::function<std::string(CliSaveFailure&)> prepare;
    const char* reason; // the second line, with %s for the output; null: none
};

void PrintTo(const SaveFailureCase& row, std::ostream* out)
{
    *out << row.name;
}

// The using lines make protected members of the base public here, because the lambdas in the rows
// are not members and could not call them otherwise.
class CliSaveFailure : public Cli, public testing::WithParamInterface<SaveFailureCase> {
public:
    using Cli::m_mounted;
    using Cli::Path;
    using Cli::WriteBytes;
};

// The program's text, then the system's reason with the user's file as the
// message boxes give it; nothing is written.
TEST_P(CliSaveFailure, ExitsFourWithTheReasonAndLeavesNothing)
{
    const SaveFailureCase& row = GetParam();
    const std::string output = row.prepare(*this);
    if (output.empty())
        GTEST_SKIP() << "needs root";
    // A device is not read: /dev/full gives zeros without end.
    const bool device = output.rfind("/dev/", 0) == 0;
    const std::string before = device ? std::string() : ReadFile(output);
    const CRun run = Apply(Path("in.bmp"), output, {"negate"});
    EXPECT_EQ(run.status, 4);
    std::string expected = "Failed to save document.\n";
    if (row.reason) {
        std::string reason = row.reason;
        reason.replace(reason.find("%s"), 2, output);
        if (const auto folder = reason.find("%d"); folder != std::string::npos)
            reason.replace(folder, 2, std::filesystem::path(m_strDir).lexically_normal().string());
        expected += reason + "\n";
    }
    EXPECT_EQ(run.err, expected);
    if (!device) {
        EXPECT_EQ(ReadFile(output), before);
    }
    EXPECT_FALSE(Exists(Path("notes.txt")));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, CliSaveFailure,
    testing::Values(
        SaveFailureCase{"missing_folder", [](CliSaveFailure& cli) { return cli.Path("missing/out.bmp"); },
                        "No such file or directory while accessing %s."},
        SaveFailureCase{
            "other_extension", [](CliSaveFailure& cli) { return cli.Path("out.txt"); },
            "%s has the extension .txt; pictures are saved as .bmp, .dib, .png, .jpg, .jpeg, .tif, .tiff or "
            ".webp files."},
        SaveFailureCase{
            "no_extension", [](CliSaveFailure& cli) { return cli.Path("out"); },
            "%s has no extension; pictures are saved as .bmp, .dib, .png, .jpg, .jpeg, .tif, .tiff or .webp files."},
        SaveFailureCase{
            "full_device_without_extension", [](CliSaveFailure&) { return std::string("/dev/full"); },
            "%s has no extension; pictures are saved as .bmp, .dib, .png, .jpg, .jpeg, .tif, .tiff or .webp files."},
        SaveFailureCase{"read_only_file",
                        [](CliSaveFailure& cli) {
                            cli.WriteBytes("old.bmp", "old picture");
                            ::chmod(cli.Path("old.bmp").c_str(), 0444);
                            return cli.Path("old.bmp");
                        },
                        "Permission denied while accessing %s."},
        SaveFailureCase{"folder_in_place_of_the_file",
                        [](CliSaveFailure& cli) {
                            std::filesystem::create_directory(cli.Path("folder.bmp"));
                            return cli.Path("folder.bmp");
                        },
                        "Is a directory while accessing %s."},
        SaveFailureCase{"name_too_long", [](CliSaveFailure& cli) { return cli.Path(std::string(300, 'n') + ".bmp"); },
                        "File name too long while accessing %s."},
        SaveFailureCase{"link_to_a_file_of_another_kind",
                        [](CliSaveFailure& cli) {
                            std::filesystem::create_symlink("notes.txt", cli.Path("x.bmp"));
                            return cli.Path("x.bmp");
                        },
                        "%s is a link to %d/notes.txt, which is not a .bmp or .dib file."},
        SaveFailureCase{"link_from_a_picture_name_to_another_kind",
                        [](CliSaveFailure& cli) {
                            std::filesystem::create_symlink("notes.txt", cli.Path("x.png"));
                            return cli.Path("x.png");
                        },
                        "%s is a link to %d/notes.txt, which is not a picture file by its name."},
        SaveFailureCase{"form_only_read", [](CliSaveFailure& cli) { return cli.Path("out.gif"); },
                        "%s: Imagora reads GIF files but does not write them."},
        SaveFailureCase{"disk_full",
                        [](CliSaveFailure& cli) {
                            // A tmpfs of 16 KiB with no room left.
                            const std::string disk = cli.Path("disk");
                            std::filesystem::create_directory(disk);
                            if (::geteuid() != 0 || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") != 0)
                                return std::string();
                            cli.m_mounted = disk;
                            // Filled to the last page.
                            cli.WriteBytes("disk/filler", std::string(16 * 1024, 'f'));
                            return disk + "/out.bmp";
                        },
                        "Disk full while accessing %s."}),
    [](const testing::TestParamInfo<SaveFailureCase>& row) { return std::string(row.param.name); });

TEST_F(Cli, CombineToAnUnsavableOutputExitsFour)
{
    const CRun combine = Run({"combine", Path("in.bmp"), Path("in.bmp"), Path("in.bmp"), Path("out.txt")});
    EXPECT_EQ(combine.status, 4);
    EXPECT_EQ(combine.err, "Failed to save document.\n" + Path("out.txt")
                               + " has the extension .txt; pictures are saved as .bmp, .dib, .png, .jpg, .jpeg, .tif, "
                                 ".tiff or .webp files.\n");
}

// The longest names the system allows save, as they load: the new file has
// no name of its own until a short one just before the rename.
TEST_F(Cli, NamesUpTo255BytesSave)
{
    // The lengths include the extension: 241 is 237 letters and .bmp. At 255 the name is at the
    // limit, so a temporary name made by adding a suffix to it could not be created.
    for (std::size_t length : {241u, 255u}) {
        const std::string name = std::string(length - 4, 'n') + ".bmp";
        const CRun run = Apply(Path("in.bmp"), Path(name), {"negate"});
        EXPECT_EQ(run.status, 0) << length << ": " << run.err;
        EXPECT_EQ(Run({"info", Path(name)}).out, "9 7 24 0\n") << length;
    }
}

// Output that cannot be written is a failure with a reason, not silence.
TEST_F(Cli, OutputThatCannotBeWrittenExitsOneWithTheReason)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"histogram", Path("in.bmp")},
          std::vector<std::string>{"count-colors", Path("in.bmp")}, std::vector<std::string>{"info", Path("in.bmp")}}) {
        // Writes to /dev/full fail with "no space left on device", which makes a full disk
        // available without root.
        const CRun run = RunTo("/dev/full", args);
        EXPECT_EQ(run.status, 1) << args[0];
        // The message names the file that standard output was sent to, although no argument
        // mentions it.
        EXPECT_EQ(run.err, "Disk full while accessing /dev/full.\n") << args[0];
    }
}

// ---- Pipelines ----

TEST_F(Cli, UndoAndRedoStepTheHistory)
{
    ASSERT_EQ(Apply(Path("in.bmp"), Path("negated.bmp"), {"negate"}).status, 0);
    ASSERT_EQ(Apply(Path("in.bmp"), Path("undone.bmp"), {"negate", "undo"}).status, 0);
    ASSERT_EQ(Apply(Path("in.bmp"), Path("redone.bmp"), {"negate", "undo", "redo"}).status, 0);
    const CPicture input = ReadPicture(Path("in.bmp"));
    const CPicture negated = ReadPicture(Path("negated.bmp"));
    // 9 x 7 pixels. The check also catches a failed load before pixels[0] is read.
    ASSERT_EQ(input.pixels.size(), 63u);
    // The complement sets the unused top byte as well, so the mask brings it back to 24 bits:
    // 0x00FF00 becomes 0xFF00FF.
    EXPECT_EQ(negated.pixels[0], ~input.pixels[0] & 0xFFFFFF);
    EXPECT_EQ(ReadPicture(Path("undone.bmp")), input);
    EXPECT_EQ(ReadPicture(Path("redone.bmp")), negated);

    // Four levels by default: the fifth undo in a row fails.
    EXPECT_EQ(Apply(Path("in.bmp"), Path("x.bmp"),
                    {"negate", "negate", "negate", "negate", "negate", "undo", "undo", "undo", "undo"})
                  .status,
              0);
    // Of five negates only the last four can be undone. Four undos lead back to the picture after
    // the first negate, and the fifth finds no earlier state.
    EXPECT_EQ(Apply(Path("in.bmp"), Path("x.bmp"),
                    {"negate", "negate", "negate", "negate", "negate", "undo", "undo", "undo", "undo", "undo"})
                  .status,
              1);
}

TEST_F(Cli, SelectionIsClippedAndLimitsTheSteps)
{
    const CPicture input = ReadPicture(Path("in.bmp"));
    // Inverted and reaching beyond the picture: the band (0, 0)-(3, 2).
    ASSERT_EQ(Apply(Path("in.bmp"), Path("out.bmp"), {"select=3,2,-5,-5", "negate"}).status, 0);
    const CPicture output = ReadPicture(Path("out.bmp"));
    for (int y = 0; y < input.height; ++y)
        for (int x = 0; x < input.width; ++x) {
            const DWORD before = input.pixels[std::size_t(y * input.width + x)];
            const DWORD after = output.pixels[std::size_t(y * input.width + x)];
            // Right and bottom are exclusive, so columns 0 to 2 and rows 0 to 1 are negated and
            // all other pixels must be unchanged.
            EXPECT_EQ(after, x < 3 && y < 2 ? ~before & 0xFFFFFF : before) << x << "," << y;
        }
    // A band wholly beside the picture selects nothing; select-all restores the whole.
    ASSERT_EQ(Apply(Path("in.bmp"), Path("beside.bmp"), {"select=20,1,30,4", "negate", "median=3"}).status, 0);
    // On a width of 9 the band 20 to 30 clips to 20 to 9 and is empty. Both steps still succeed,
    // but change nothing; they do not fall back to the whole picture.
    EXPECT_EQ(ReadPicture(Path("beside.bmp")), input);
    ASSERT_EQ(Apply(Path("in.bmp"), Path("all.bmp"), {"select=1,1,2,2", "select-all", "negate"}).status, 0);
    ASSERT_EQ(Apply(Path("in.bmp"), Path("plain.bmp"), {"negate"}).status, 0);
    EXPECT_EQ(ReadPicture(Path("all.bmp")), ReadPicture(Path("plain.bmp")));
}

// paste=FILE lays the file's picture (an index one drawn as 24 bits) at the
// selection's corner, cut at the picture's edges; a file that is no picture
// fails the step with the reason.
TEST_F(Cli, PasteLaysTheFilesPictureAtTheSelectionsCorner)
{
    const CPicture input = ReadPicture(Path("in.bmp"));
    ASSERT_EQ(Apply(Path("in.bmp"), Path("out.bmp"), {"select=7,5,8,6", "paste=" + Path("in8.bmp")}).status, 0);
    const CPicture output = ReadPicture(Path("out.bmp"));
    ASSERT_EQ(output.width, input.width);
    // in8.bmp's columns are black, red, green and blue: 2 x 2 of them land.
    for (int y = 0; y < input.height; ++y)
        for (int x = 0; x < input.width; ++x) {
            const DWORD before = input.pixels[std::size_t(y * input.width + x)];
            const DWORD expected = x < 7 || y < 5 ? before : x == 7 ? Rgb(0, 0, 0) : Rgb(255, 0, 0);
            EXPECT_EQ(output.pixels[std::size_t(y * input.width + x)], expected) << x << "," << y;
        }

    WriteBytes("out.bmp", "previous contents");
    WriteBytes("nothing.png", "no picture");
    const CRun run = Apply(Path("in.bmp"), Path("out.bmp"), {"paste=" + Path("nothing.png")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("Failed to paste the picture", 0), 0u) << run.err;
    EXPECT_GT(run.err.size(), std::string("Failed to paste the picture\n").size()) << "with the reason";
    EXPECT_EQ(ReadFile(Path("out.bmp")), "previous contents");
}

TEST_F(Cli, RenderGivesWhatTheScreenShowsAs24Bits)
{
    // The RLE picture renders to the same 24-bit picture as its plain sibling converts to.
    ASSERT_EQ(Apply(SUITE + "g/pal8rle.bmp", Path("rendered.bmp"), {"render"}).status, 0);
    ASSERT_EQ(Apply(SUITE + "g/pal8.bmp", Path("converted.bmp"), {"convert24"}).status, 0);
    const CPicture rendered = ReadPicture(Path("rendered.bmp"));
    EXPECT_EQ(rendered.bits, 24);
    // The comparison includes size and depth, so the uncompressed sibling must convert to exactly
    // the same 24-bit picture.
    EXPECT_EQ(rendered, ReadPicture(Path("converted.bmp")));
    // A 24-bit picture renders to itself, and steps run on the result.
    ASSERT_EQ(Apply(Path("in.bmp"), Path("same.bmp"), {"render"}).status, 0);
    EXPECT_EQ(ReadPicture(Path("same.bmp")), ReadPicture(Path("in.bmp")));
    // Greyscale is refused on the 8-bit picture elsewhere; here it runs on a 16-bit source because
    // render has already made it 24-bit.
    EXPECT_EQ(Apply(SUITE + "g/rgb16-565.bmp", Path("grey.bmp"), {"render", "greyscale"}).status, 0);
}

TEST_F(Cli, SplitAndCombineRoundTripIsTheIdentity)
{
    ASSERT_EQ(Run({"split", Path("in.bmp"), Path("r.bmp"), Path("g.bmp"), Path("b.bmp")}).status, 0);
    const CPicture input = ReadPicture(Path("in.bmp"));
    const CPicture red = ReadPicture(Path("r.bmp"));
    ASSERT_EQ(red.pixels.size(), input.pixels.size());
    const DWORD r = input.pixels[5] & 0xFF;
    // The red file is a grey picture that repeats the red value in all three channels. Pixel 5 of
    // the first row has red 145, so it must read 0x919191.
    EXPECT_EQ(red.pixels[5], r | r << 8 | r << 16);
    ASSERT_EQ(Run({"combine", Path("r.bmp"), Path("g.bmp"), Path("b.bmp"), Path("out.bmp")}).status, 0);
    EXPECT_EQ(ReadPicture(Path("out.bmp")), input);
}

TEST_F(Cli, SplitWritesAllThreeOrNone)
{
    WriteBytes("r.bmp", "old red");
    // Red and green could be saved, but the folder for blue is missing. The old red file shows
    // that the targets are not replaced until all three can be.
    CRun run = Run({"split", Path("in.bmp"), Path("r.bmp"), Path("g.bmp"), Path("missing/b.bmp")});
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.err,
              "Failed to save document.\nNo such file or directory while accessing " + Path("missing/b.bmp") + ".\n");
    EXPECT_EQ(ReadFile(Path("r.bmp")), "old red");
    EXPECT_FALSE(Exists(Path("g.bmp")));

    run = Run({"split", Path("in8.bmp"), Path("r.bmp"), Path("g.bmp"), Path("b.bmp")});
    // An 8-bit source fails in the split itself, before any saving, hence status 1 and not 4.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Failed to split the channels\n");
    EXPECT_EQ(ReadFile(Path("r.bmp")), "old red");
    EXPECT_FALSE(Exists(Path("b.bmp")));
}

TEST_F(Cli, CombineRefusesMismatchedSources)
{
    Write24("wide.bmp", 10, 7, [](int, int) { return Rgb(1, 2, 3); });
    // The first odd picture is one column wider and has the right depth; the second is 8-bit and
    // also smaller.
    for (const std::string& odd : {Path("wide.bmp"), Path("in8.bmp")}) {
        const CRun run = Run({"combine", Path("in.bmp"), Path("in.bmp"), odd, Path("out.bmp")});
        EXPECT_EQ(run.status, 1) << odd;
        EXPECT_EQ(run.err,
                  "Failed to combine the images. Please ensure that the 3 images are the same size and are 24 bit\n");
        EXPECT_FALSE(Exists(Path("out.bmp")));
    }
}

TEST_F(Cli, NoiseStartsAtStateOnePerProcessAndContinuesAcrossSteps)
{
    // Mid-grey leaves room for the offsets: 100 + 79 = 179 and 100 - 6 = 94 stay within 0 to 255.
    // The three channels of a pixel receive the same offset, so the result is still grey.
    Write24("grey.bmp", 3, 1, [](int, int) { return Rgb(100, 100, 100); });
    ASSERT_EQ(Apply(Path("grey.bmp"), Path("once.bmp"), {"noise=100"}).status, 0);
    // The first draws give the offsets +16, +79 and -6.
    EXPECT_EQ(ReadPicture(Path("once.bmp")).pixels,
              (std::vector<DWORD>{Rgb(116, 116, 116), Rgb(179, 179, 179), Rgb(94, 94, 94)}));
    ASSERT_EQ(Apply(Path("grey.bmp"), Path("again.bmp"), {"noise=100"}).status, 0);
    EXPECT_EQ(ReadFile(Path("again.bmp")), ReadFile(Path("once.bmp")));

    // Two steps in one run continue the sequence; a second run starts over.
    ASSERT_EQ(Apply(Path("grey.bmp"), Path("twice.bmp"), {"noise=100", "noise=100"}).status, 0);
    // once.bmp already holds the first noise, so both second steps start from the same pixels and
    // differ only in the state of the generator.
    ASSERT_EQ(Apply(Path("once.bmp"), Path("restarted.bmp"), {"noise=100"}).status, 0);
    EXPECT_NE(ReadPicture(Path("twice.bmp")), ReadPicture(Path("restarted.bmp")));
}

// Compares whole files from one and from eight threads. The steps include neighbourhood filters, a
// selection and noise, where a result could come to depend on how the rows are shared out.
TEST_F(Cli, ThreadCountNeverChangesTheResult)
{
    // 97 and 83 are primes, so neither rows nor columns divide evenly among eight threads. A row
    // of 291 bytes also needs one byte of padding.
    Write24("big.bmp", 97, 83, [](int x, int y) { return Rgb(x * 7 ^ y, (x + y * 3) * 5, x * y); });
    const std::vector<std::string> steps = {"median=5", "mean=3",    "sharpen=1",    "select=10,5,80,70", "prewitt=2",
                                            "noise=30", "gamma=0.7", "contrast=140", "median=7",          "greyscale"};
    std::vector<std::string> one = {"apply", "--threads", "1", Path("big.bmp"), Path("one.bmp")};
    std::vector<std::string> eight = {"apply", "--threads=8", Path("big.bmp"), Path("eight.bmp")};
    one.insert(one.end(), steps.begin(), steps.end());
    eight.insert(eight.end(), steps.begin(), steps.end());
    ASSERT_EQ(Run(one).status, 0);
    ASSERT_EQ(Run(eight).status, 0);
    EXPECT_EQ(ReadFile(Path("one.bmp")), ReadFile(Path("eight.bmp")));
}

// With too little address space for its worker threads' stacks, the
// program runs on the threads it could make, down to one, with the same
// result. (The sanitizers need far more address space than the limit; the
// picture-form libraries take about 20 MB of it before the program starts.)
TEST_F(Cli, RunsWithTheThreadsTheSystemLetsItMake)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space";
#endif
    // Set by scripts/arm64-test.sh: qemu-user alone needs more than the limit.
    if (std::getenv("IMAGORA_UNDER_EMULATOR"))
        GTEST_SKIP() << "the emulator needs more address space";
    Write24("wide.bmp", 1200, 900, [](int x, int y) { return Rgb(x ^ y, x * 3 + y, y * 7); });
    const std::vector<std::string> steps = {"mean=3", "median=3", "noise=40", "negate"};
    std::vector<std::string> free = {"apply", "--threads=15", Path("wide.bmp"), Path("free.bmp")};
    std::vector<std::string> limited = {"apply", "--threads=15", Path("wide.bmp"), Path("limited.bmp")};
    free.insert(free.end(), steps.begin(), steps.end());
    limited.insert(limited.end(), steps.begin(), steps.end());
    ASSERT_EQ(Run(free).status, 0);
    const CRun run = RunTo(Path(".stdout"), limited, "ulimit -v 60000");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(ReadFile(Path("limited.bmp")) == ReadFile(Path("free.bmp")));
}

// ---- Reporting commands ----

TEST_F(Cli, HistogramPrints256LinesOfCounts)
{
    const CRun run = Run({"histogram", Path("in.bmp")});
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    const CPicture input = ReadPicture(Path("in.bmp"));
    long sums[3] = {};
    int value = 0, red = 0, green = 0, blue = 0, count = 0;
    // The loop ends at the first line that does not give four numbers, so malformed output shows
    // up as a count below 256.
    while (lines >> value >> red >> green >> blue) {
        EXPECT_EQ(value, count);
        sums[0] += red;
        sums[1] += green;
        sums[2] += blue;
        ++count;
    }
    EXPECT_EQ(count, 256);
    // Reading with >> treats line breaks like spaces; counting the newlines shows that each value
    // has a line of its own.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 256);
    // A pixel adds one to each channel, so each column sums to the 63 pixels of the picture.
    for (long sum : sums)
        EXPECT_EQ(sum, long(input.pixels.size()));
    // The top-left pixel alone: each channel counted once, at its own value.
    const CRun one = Run({"histogram", "--select", "0,0,1,1", Path("in.bmp")});
    const DWORD pixel = input.pixels[0];
    std::istringstream selected(one.out);
    std::string line;
    for (int v = 0; std::getline(selected, line); ++v)
        EXPECT_EQ(line, std::to_string(v) + " " + std::to_string(int((pixel & 0xFF) == DWORD(v))) + " "
                            + std::to_string(int((pixel >> 8 & 0xFF) == DWORD(v))) + " "
                            + std::to_string(int((pixel >> 16 & 0xFF) == DWORD(v))));
}

// Counts of zero would pass for an empty selection: a picture that is not
// 24-bit is a failure with its reason.
TEST_F(Cli, HistogramOfAnIndexPictureFailsWithTheReason)
{
    const CRun run = Run({"histogram", Path("in8.bmp")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Command failed.\nthe histogram counts only 24-bit pictures\n");
    EXPECT_TRUE(run.out.empty());
    // A selection beside the picture is empty, and its counts are zero.
    const CRun beside = Run({"histogram", "--select", "20,20,30,30", Path("in.bmp")});
    EXPECT_EQ(beside.status, 0) << beside.err;
    EXPECT_EQ(std::count(beside.out.begin(), beside.out.end(), '\n'), 256);
    EXPECT_EQ(beside.out.substr(0, 8), "0 0 0 0\n");
}

TEST_F(Cli, CountColorsPrintsTheCountAlone)
{
    Write24("three.bmp", 2, 2, [](int x, int y) {
        return x == 1 && y == 0 ? Rgb(255, 0, 0) : y == 1 && x == 1 ? Rgb(0, 255, 0) : 0;
    });
    EXPECT_EQ(Run({"count-colors", Path("three.bmp")}).out, "3\n");
    EXPECT_EQ(Run({"count-colors", "--select", "0,0,1,2", Path("three.bmp")}).out, "1\n");
    EXPECT_EQ(Run({"count-colors", Path("in8.bmp")}).out, "4\n");

    for (const char* file : {"g/pal8rle.bmp", "g/rgb16.bmp", "g/rgb32.bmp"}) {
        const CRun run = Run({"count-colors", SUITE + file});
        EXPECT_EQ(run.status, 1) << file;
        EXPECT_EQ(run.err, "Command failed.\ncolours are counted only in uncompressed pictures of 1, 4, 8 or 24 bits\n")
            << file;
        EXPECT_TRUE(run.out.empty()) << file;
    }
}

// Without memory for its working sets the count fails with the reason; it
// never prints a count it did not make (a 24-bit picture has at least one
// colour, so 0 would be a wrong answer). With memory for fewer sets than
// threads, it counts with fewer.
TEST_F(Cli, CountColorsWithoutMemoryFailsRatherThanPrintAWrongCount)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space";
#endif
    if (std::getenv("IMAGORA_UNDER_EMULATOR"))
        GTEST_SKIP() << "the emulator needs more address space";
    // 1500 x 1000 pixels, each of its own colour.
    Write24("many.bmp", 1500, 1000, [](int x, int y) {
        const int key = y * 1500 + x;
        return Rgb(key & 255, key >> 8, key >> 16);
    });
    const CRun free = Run({"count-colors", Path("many.bmp")});
    ASSERT_EQ(free.status, 0) << free.err;
    ASSERT_EQ(free.out, "1500000\n");
    // The limits start below what the program and its codec libraries take
    // to start (about 35 MB of address space).
    int counted = 0, failed = 0;
    for (int megabytes = 30; megabytes <= 66; megabytes += 3) {
        const CRun run =
            RunTo(Path(".stdout"), {"count-colors", Path("many.bmp")}, "ulimit -v " + std::to_string(megabytes * 1024));
        if (run.status == 0) {
            EXPECT_EQ(run.out, free.out) << megabytes << " MB";
            ++counted;
        } else if (run.status == 1) {
            EXPECT_EQ(run.err, "Command failed.\nnot enough memory for the count\n") << megabytes << " MB";
            EXPECT_TRUE(run.out.empty()) << megabytes << " MB";
            ++failed;
        }
    }
    EXPECT_GT(counted, 0);
}

TEST_F(Cli, InfoPrintsSizeDepthAndCompression)
{
    EXPECT_EQ(Run({"info", Path("in.bmp")}).out, "9 7 24 0\n");
    EXPECT_EQ(Run({"info", SUITE + "g/pal8rle.bmp"}).out, "127 64 8 1\n");
    EXPECT_EQ(Run({"info", SUITE + "g/pal4rle.bmp"}).out, "127 64 4 2\n");
    EXPECT_EQ(Run({"info", SUITE + "g/rgb16-565.bmp"}).out, "127 64 16 3\n");
    EXPECT_EQ(Run({"info", SUITE + "b/rletopdown.bmp"}).out, "127 64 8 1\n");
    EXPECT_EQ(Run({"info", SUITE + "q/rgba32h56.bmp"}).out, "127 64 32 3\n");
    EXPECT_EQ(Run({"info", SUITE + "g/pal8os2.bmp"}).out, "127 64 8 0\n");
    EXPECT_EQ(Run({"info", WRITERS + "pillow-p-7x5.dib"}).out, "7 5 8 0\n");
    const CRun broken = Run({"info", SUITE + "b/badrle.bmp"});
    EXPECT_EQ(broken.status, 3);
    EXPECT_EQ(broken.err, "Failed to open document.\n");
}

// Pictures with the OS/2 core header were refused by Save; they are written
// in the 40-byte form now, and read back as the same picture.
TEST_F(Cli, CoreHeaderPictureSavesInTheFortyByteForm)
{
    for (const std::string& input : {SUITE + "g/pal8os2.bmp", WRITERS + "netpbm-os2-24-7x5.bmp"}) {
        const CRun run = Apply(input, Path("out.bmp"), {});
        ASSERT_EQ(run.status, 0) << input << ": " << run.err;
        EXPECT_EQ(ReadFile(Path("out.bmp")).substr(14, 4), std::string("\x28\0\0\0", 4)) << input;
        EXPECT_EQ(ReadPicture(Path("out.bmp")), ReadPicture(input)) << input;
    }
}

TEST_F(Cli, HelpAndVersionGoToStandardOutput)
{
    const CRun help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("imagora-cli split [--quality Q] INPUT RED GREEN BLUE"), std::string::npos);
    const CRun version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("imagora-cli ", 0), 0u);
    EXPECT_EQ(version.out.back(), '\n');
    EXPECT_GT(version.out.size(), std::string("imagora-cli \n").size());
}

// The colour of pixel (x, y) of a picture of 8 or 24 bits, 0x00BBGGRR.
DWORD ColourAt(const CDibImage& image, LONG x, LONG y)
{
    DWORD value = 0;
    image.ReadPixel(x, y, &value);
    if (image.GetBitsPerPixel() != 8)
        return value;
    CGlobalLock lock(image.GetDibHandle());
    const RGBQUAD colour = reinterpret_cast<const RGBQUAD*>(lock.Bytes() + sizeof(BITMAPINFOHEADER))[value & 0xFF];
    return DWORD(colour.rgbRed) | DWORD(colour.rgbGreen) << 8 | DWORD(colour.rgbBlue) << 16;
}

// Every readable form in, every written form out: the output is in the
// form its name ends in and holds the picture the steps made (the negative
// of the input, exactly for the lossless forms), with a warning line for
// what opening converted or left out and for a transparency the output's
// form cannot hold.
TEST_F(Cli, ApplyReadsEveryFormAndWritesEachWrittenForm)
{
    struct CInput {
        const char* file;
        const char* warning; // the start of the warning line's text; empty: none
    };
    const CInput inputs[] = {
        {"rgb.png", ""},
        {"rgba.png", ""},
        {"grey.jpg", ""},
        {"orientation6.jpg", "the EXIF metadata is not kept; turned upright by its EXIF orientation 6"},
        {"rgb.tif", ""},
        {"rgb.webp", ""},
        {"palette.gif", ""},
        {"animated.gif", "2 further frames or pages are not kept (only the first is)"},
        {"rgb.heic", ""},
        {"rgb.avif", ""},
    };
    const char* outputs[] = {"out.png", "out.jpg", "out.tif", "out.webp", "out.bmp"};
    for (const CInput& input : inputs) {
        CDibImage source;
        CPictureExtras sourceExtras;
        ASSERT_TRUE(LoadPicture(FORMS + input.file, source, sourceExtras)) << input.file;
        const bool alpha = sourceExtras.alpha.HasTransparency();
        for (const char* output : outputs) {
            SCOPED_TRACE(std::string(input.file) + " to " + output);
            const std::vector<std::string> steps = source.GetBitsPerPixel() == 24
                                                       ? std::vector<std::string>{"negate"}
                                                       : std::vector<std::string>{"convert24", "negate"};
            const CRun run = Apply(FORMS + input.file, Path(output), steps);
            ASSERT_EQ(run.status, 0) << run.err;
            std::string expected;
            if (*input.warning)
                expected += "imagora-cli: warning: " + FORMS + input.file + ": " + input.warning + "\n";
            const EPictureForm form = *FormOfExtension(output);
            if (alpha && !FormInfo(form).bKeepsAlpha)
                expected +=
                    "imagora-cli: warning: " + Path(output) + ": the transparency (alpha channel) is not kept\n";
            EXPECT_EQ(run.err, expected);

            CDibImage written;
            CPictureExtras extras;
            ASSERT_TRUE(LoadPicture(Path(output), written, extras));
            EXPECT_EQ(extras.form, form);
            ASSERT_EQ(written.GetWidth(), source.GetWidth());
            ASSERT_EQ(written.GetHeight(), source.GetHeight());
            EXPECT_EQ(!extras.alpha.IsEmpty(), alpha && FormInfo(form).bKeepsAlpha);
            // The lossy forms give the channels back within a margin on
            // average (the fixtures are tiny pictures of strong colours, which
            // lose most to subsampling), the lossless ones exactly.
            const bool lossy = form == EPictureForm::Jpeg || form == EPictureForm::WebP;
            long long error = 0, samples = 0;
            for (LONG y = 0; y < source.GetHeight(); ++y)
                for (LONG x = 0; x < source.GetWidth(); ++x) {
                    // A lossy WebP, as every WebP writer by default, keeps no
                    // colour under fully transparent pixels.
                    if (lossy && !sourceExtras.alpha.IsEmpty() && sourceExtras.alpha.Row(y)[x] == 0)
                        continue;
                    const DWORD before = ColourAt(source, x, y), after = ColourAt(written, x, y);
                    for (int shift : {0, 8, 16}) {
                        const int negated = 255 - int(before >> shift & 0xFF);
                        const int difference = std::abs(int(after >> shift & 0xFF) - negated);
                        if (!lossy) {
                            ASSERT_EQ(difference, 0) << "at " << x << "," << y;
                        }
                        error += difference;
                        ++samples;
                    }
                }
            EXPECT_LE(error, samples * 24);
        }
    }
}

// The moves of pixels carry the transparency into the output: a PNG with
// alpha, turned, flipped, mirrored or cut by the command line, holds the
// pixels and the alpha the core gives for the same rows.
TEST_F(Cli, TurnsFlipsAndCropCarryTheTransparencyIntoTheOutput)
{
    struct CStep {
        const char* word;
        int degrees;
    };
    struct CCase {
        std::vector<CStep> steps;
        RECT selection; // a select= step before them; empty: none
    };
    const CCase cases[] = {
        {{{"rotate", 90}}, {}},
        {{{"rotate", -90}, {"flip", 0}}, {}},
        {{{"rotate", 180}, {"mirror", 0}}, {}},
        {{{"crop", 0}}, {1, 1, 4, 3}},
        {{{"mirror", 0}, {"flip", 0}}, {0, 1, 3, 3}},
    };
    for (const CCase& row : cases) {
        CDibImage expected;
        CPictureExtras extras;
        ASSERT_TRUE(LoadPicture(FORMS + "rgba.png", expected, extras));
        ASSERT_TRUE(extras.alpha.HasTransparency());
        ASSERT_TRUE(expected.SetAlpha(std::move(extras.alpha)));
        std::vector<std::string> words;
        if (row.selection.right > row.selection.left) {
            expected.SetSelection(new CImageSelection(row.selection));
            words.push_back("select=" + std::to_string(row.selection.left) + "," + std::to_string(row.selection.top)
                            + "," + std::to_string(row.selection.right) + "," + std::to_string(row.selection.bottom));
        }
        for (const CStep& step : row.steps) {
            const bool turn = std::string(step.word) == "rotate";
            words.push_back(turn ? "rotate=" + std::to_string(step.degrees) : step.word);
            for (const COperation& operation : Operations()) {
                if (std::string(operation.pszStep) == step.word
                    && (!turn || operation.parameter.nFixed == step.degrees)) {
                    ASSERT_EQ(RunOperation(operation, expected, {.nValue = step.degrees}), 1) << words.back();
                }
            }
        }
        std::string trace;
        for (const std::string& word : words)
            trace += word + " ";
        SCOPED_TRACE(trace);
        const CRun run = Apply(FORMS + "rgba.png", Path("out.png"), words);
        ASSERT_EQ(run.status, 0) << run.err;
        CDibImage written;
        CPictureExtras writtenExtras;
        ASSERT_TRUE(LoadPicture(Path("out.png"), written, writtenExtras));
        ASSERT_EQ(written.GetWidth(), expected.GetWidth());
        ASSERT_EQ(written.GetHeight(), expected.GetHeight());
        ASSERT_NE(expected.GetAlpha(), nullptr);
        ASSERT_FALSE(writtenExtras.alpha.IsEmpty());
        for (LONG y = 0; y < written.GetHeight(); ++y)
            for (LONG x = 0; x < written.GetWidth(); ++x) {
                EXPECT_EQ(ColourAt(written, x, y), ColourAt(expected, x, y)) << "at " << x << "," << y;
                EXPECT_EQ(writtenExtras.alpha.Row(y)[x], expected.GetAlpha()->Row(y)[x]) << "at " << x << "," << y;
            }
    }
}

// --quality sets the JPEG and WebP quality; the other commands write every
// form too.
TEST_F(Cli, QualityAndTheOtherCommandsTakeEveryForm)
{
    Write24("photo.bmp", 64, 48, [](int x, int y) { return Rgb((x * 37) ^ (y * 11), x * 4, (x * y) & 255); });
    for (const char* output : {"low.jpg", "low.webp"}) {
        const std::string high = std::string("high") + std::strchr(output, '.');
        ASSERT_EQ(Run({"apply", "--quality", "20", Path("photo.bmp"), Path(output), "negate"}).status, 0);
        ASSERT_EQ(Run({"apply", "--quality", "95", Path("photo.bmp"), Path(high), "negate"}).status, 0);
        EXPECT_LT(std::filesystem::file_size(Path(output)), std::filesystem::file_size(Path(high))) << output;
    }
    const CRun split = Run({"split", Path("photo.bmp"), Path("r.png"), Path("g.tif"), Path("b.dib")});
    ASSERT_EQ(split.status, 0) << split.err;
    const CRun combine = Run({"combine", Path("r.png"), Path("g.tif"), Path("b.dib"), Path("back.png")});
    ASSERT_EQ(combine.status, 0) << combine.err;
    CDibImage original, back;
    CPictureExtras extras;
    ASSERT_TRUE(LoadPicture(Path("photo.bmp"), original, extras));
    ASSERT_TRUE(LoadPicture(Path("back.png"), back, extras));
    EXPECT_EQ(extras.form, EPictureForm::Png);
    DWORD a = 0, b = 0;
    original.ReadPixel(5, 7, &a);
    back.ReadPixel(5, 7, &b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(Run({"info", FORMS + "rgb.png"}).out, "5 3 24 0\n");
    EXPECT_EQ(Run({"count-colors", FORMS + "palette.gif"}).out, "15\n");
}

} // namespace
