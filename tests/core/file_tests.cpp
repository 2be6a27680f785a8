// The file stream stand-in and the safe file writer.
#include "platform/file.h"

#include <gtest/gtest.h>

#include "tempdir.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <csignal>
#include <sys/stat.h>
#include <sys/file.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using fixtures::TempDir;

// The stream is a temporary, so it is flushed and closed by the end of the statement. The text is
// on the file system before the next call opens the path.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A file that cannot be opened reads as an empty string, so comparing the result with non-empty
// text also proves that the file exists.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

unsigned PermissionsOf(const std::string& path)
{
    // Zeroed first, so a failed stat gives 0, a mode none of the tests expects. stat follows
    // symbolic links. The mask drops the file type bits and keeps the set-id and sticky bits along
    // with the permissions.
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Limits an injected write failure to a scope. The injection is set through a static of CFile and
// not on one file, so without the reset it would go on failing the writes of later tests. Passing
// -1 turns it off.
class WriteFailure {
public:
    WriteFailure(std::int64_t afterBytes, CFileException::Cause cause) { CFile::InjectWriteFailure(afterBytes, cause); }
    ~WriteFailure() { CFile::InjectWriteFailure(-1); }
};

// Sets the umask for a scope. The mask belongs to the whole process, and reading it means setting
// it, so the old value is taken from the call that installs the new one.
class Umask {
public:
    explicit Umask(mode_t mask)
        : m_old(::umask(mask))
    {
    }
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

// ---- CFile ----

TEST(File, WriteThenReadBackWithLengthAndPosition)
{
    TempDir dir;
    const std::string path = dir.File("data");
    {
        // Never closed explicitly: the second half of the test opens the same path again and
        // relies on the destructor having released the file with all 11 bytes in it.
        CFile file;
        ASSERT_TRUE(file.Open(path, CFile::modeCreate | CFile::modeWrite));
        file.Write("hello world", 11);
        EXPECT_EQ(file.GetLength(), 11u);
        EXPECT_EQ(file.GetPosition(), 11u);
    } // closed by destruction
    CFile file;
    ASSERT_TRUE(file.Open(path, CFile::modeRead | CFile::shareDenyWrite));
    char buffer[32] = {};
    EXPECT_EQ(file.Read(buffer, 5), 5u);
    EXPECT_EQ(file.GetPosition(), 5u);
    // 11 bytes less the 5 already read leave 6, although 32 are asked for. The read after that, at
    // the end of the file, gives 0 and does not throw.
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 6u) << "a short read gives the count read";
    EXPECT_EQ(std::string(buffer, 6), " world");
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    // Reading a closed file also counts as 0 bytes and raises nothing.
    EXPECT_EQ(file.Read(buffer, 1), 0u);
}

TEST(File, CreateTruncatesAndPlainWriteDoesNot)
{
    TempDir dir;
    const std::string path = dir.File("data");
    WriteText(path, "0123456789");
    {
        CFile file;
        // Without modeCreate the contents stay and writing starts at offset 0: "ab" covers "01"
        // and the other eight digits remain. With modeCreate, further down, the same kind of write
        // leaves only its own two bytes.
        ASSERT_TRUE(file.Open(path, CFile::modeWrite));
        file.Write("ab", 2);
    }
    EXPECT_EQ(ReadText(path), "ab23456789");
    {
        CFile file;
        ASSERT_TRUE(file.Open(path, CFile::modeCreate | CFile::modeWrite));
        file.Write("xy", 2);
    }
    EXPECT_EQ(ReadText(path), "xy");
}

// One way for Open to fail, with the cause it must report.
struct OpenFailureCase {
    const char* name;
    const char* relativePath; // inside the test directory; "" for the directory itself
    unsigned flags;
    CFileException::Cause cause;
};

// Test ids and failures name the row, not its bytes.
void PrintTo(const OpenFailureCase& row, std::ostream* out)
{
    *out << row.name;
}

class FileOpenFailure : public testing::TestWithParam<OpenFailureCase> {};

// Open reports failure by returning false and filling in the exception object it was handed; it
// does not throw here.
TEST_P(FileOpenFailure, ReportsCauseAndName)
{
    const OpenFailureCase& c = GetParam();
    TempDir dir;
    // Gives the "plain/inner" row a path that uses a regular file as a folder, which has to be
    // told apart from a file that is merely missing.
    WriteText(dir.File("plain"), "x");
    // An empty relative path becomes ".", which names the test directory itself.
    const std::string path = *c.relativePath ? dir.File(c.relativePath) : dir.File(".");
    CFile file;
    // Starts as "none" with an empty name, so the checks below pass only if Open has filled in
    // both.
    CFileException error(CFileException::none, 0, "");
    EXPECT_FALSE(file.Open(path, c.flags, &error));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(error.m_cause, c.cause);
    EXPECT_EQ(error.m_strFileName, path);
}

// The generator takes the test ids from the row names, which therefore have to be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Paths, FileOpenFailure,
    testing::ValuesIn(std::vector<OpenFailureCase>{
        {"missing_file", "missing", CFile::modeRead, CFileException::fileNotFound},
        {"write_without_create_needs_the_file", "missing", CFile::modeWrite, CFileException::fileNotFound},
        {"through_a_file", "plain/inner", CFile::modeRead, CFileException::badPath},
        {"directory", "", CFile::modeRead, CFileException::accessDenied},
    }),
    [](const testing::TestParamInfo<OpenFailureCase>& row) { return std::string(row.param.name); });

// The Linux device /dev/full fails each write with ENOSPC, so a real system error takes the whole
// way through Write. The throw has to come from Write itself; an error kept back until Close would
// reach the FAIL line.
TEST(File, FullDeviceThrowsDiskFullNamingTheFile)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    CFile file;
    ASSERT_TRUE(file.Open("/dev/full", CFile::modeWrite));
    try {
        file.Write("x", 1);
        FAIL() << "writing to a full device must throw";
    } catch (const CFileException& error) {
        EXPECT_EQ(error.m_cause, CFileException::diskFull);
        EXPECT_EQ(error.m_lOsError, ENOSPC);
        EXPECT_EQ(error.m_strFileName, "/dev/full");
        EXPECT_NE(std::string(error.what()).find("/dev/full"), std::string::npos);
    }
}

TEST(File, InjectedFailureWritesTheAllowedBytesThenThrowsUnderTheReportedName)
{
    TempDir dir;
    const std::string path = dir.File("data");
    CFile file;
    ASSERT_TRUE(file.Open(path, CFile::modeCreate | CFile::modeWrite));
    // From here on errors carry this name in place of the path the file was opened with.
    file.SetReportedName("picture.bmp");
    // Four bytes may still be written. Of the eight in the next call "abcd" reaches the file and
    // then the throw follows, which is why the length at the end is 4.
    WriteFailure failure(4, CFileException::hardIO);
    try {
        file.Write("abcdefgh", 8);
        FAIL() << "the injected failure must throw";
    } catch (const CFileException& error) {
        EXPECT_EQ(error.m_cause, CFileException::hardIO);
        EXPECT_EQ(error.m_strFileName, "picture.bmp");
    }
    // The allowance is used up by now, so this write adds nothing.
    EXPECT_THROW(file.Write("i", 1), CFileException) << "the failure lasts until turned off";
    EXPECT_EQ(file.GetLength(), 4u);
}

// An errno value and the cause it must be turned into.
struct ErrnoCase {
    const char* name;
    int error;
    CFileException::Cause cause;
};

// Test ids and failures name the row, not its bytes.
void PrintTo(const ErrnoCase& row, std::ostream* out)
{
    *out << row.name;
}

class FileErrnoCause : public testing::TestWithParam<ErrnoCase> {};

TEST_P(FileErrnoCause, MapsToCause)
{
    // The mapping is a static function of the error number, so no file has to be made to fail.
    // Numbers without a cause of their own, such as EXDEV, end as genericException.
    EXPECT_EQ(CFileException::CauseFromErrno(GetParam().error), GetParam().cause);
}

INSTANTIATE_TEST_SUITE_P(Errors, FileErrnoCause,
                         testing::ValuesIn(std::vector<ErrnoCase>{
                             {"no_space", ENOSPC, CFileException::diskFull},
                             {"quota", EDQUOT, CFileException::diskFull},
                             {"access", EACCES, CFileException::accessDenied},
                             {"read_only_fs", EROFS, CFileException::accessDenied},
                             {"missing", ENOENT, CFileException::fileNotFound},
                             {"io", EIO, CFileException::hardIO},
                             {"file_too_large_is_not_a_full_disk", EFBIG, CFileException::genericException},
                             {"other", EXDEV, CFileException::genericException},
                         }),
                         [](const testing::TestParamInfo<ErrnoCase>& row) { return std::string(row.param.name); });

// ---- CSafeFileWriter ----

TEST(SafeFileWriter, CommitReplacesTheFileAndKeepsItsPermissions)
{
    TempDir dir;
    const std::string path = dir.File("target");
    WriteText(path, "old contents");
    // Set with chmod because the mode of a newly created file passes through the umask. 0604 is
    // not what the usual masks produce, so finding it after the commit shows that it was carried
    // over from the old file.
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    CSafeFileWriter writer;
    ASSERT_TRUE(writer.Open(path));
    writer.File().Write("new", 3);
    EXPECT_EQ(ReadText(path), "old contents") << "nothing replaced before Commit";
    writer.Commit();
    EXPECT_EQ(ReadText(path), "new");
    EXPECT_EQ(PermissionsOf(path), 0604u);
    // The target being the only entry shows that the commit left no temporary file beside it.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"target"});
}

TEST(SafeFileWriter, NewFileGetsDefaultPermissionsLessUmask)
{
    TempDir dir;
    // In force over both Open and Commit, whichever of them settles the mode: 0666 without the
    // bits of 027 gives 0640.
    const Umask mask(027);
    CSafeFileWriter writer;
    ASSERT_TRUE(writer.Open(dir.File("new")));
    writer.File().Write("x", 1);
    writer.Commit();
    EXPECT_EQ(PermissionsOf(dir.File("new")), 0640u);
}

// Two ways of not committing: a writer destroyed after Finish, over an existing target, and one
// given up with Abandon, whose target did not exist and must not appear.
TEST(SafeFileWriter, WithoutCommitNothingChangesAndNothingIsLeft)
{
    TempDir dir;
    const std::string path = dir.File("target");
    WriteText(path, "old");
    {
        CSafeFileWriter writer;
        ASSERT_TRUE(writer.Open(path));
        writer.File().Write("partial", 7);
        // Finish completes the new file but does not put it in place; the destructor then discards
        // it.
        writer.Finish();
    }
    EXPECT_EQ(ReadText(path), "old");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"target"});
    {
        CSafeFileWriter writer;
        ASSERT_TRUE(writer.Open(dir.File("fresh")));
        writer.Abandon();
    }
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"target"});
}

TEST(SafeFileWriter, WriteErrorsNameTheTarget)
{
    TempDir dir;
    const std::string path = dir.File("target");
    CSafeFileWriter writer;
    ASSERT_TRUE(writer.Open(path));
    // With no bytes allowed the first write fails. The bytes go to a new file and not to the
    // target, yet the error has to name the path the caller knows.
    WriteFailure failure(0, CFileException::diskFull);
    try {
        writer.File().Write("x", 1);
        FAIL();
    } catch (const CFileException& error) {
        EXPECT_EQ(error.m_strFileName, path);
    }
}

// Putting a new file in place of an old one takes write permission on the folder, not on the old
// file, so a read-only target has to be refused by Open itself. One writer serves all three
// attempts: a failed Open leaves it usable for the next.
TEST(SafeFileWriter, RefusesTargetsThatCannotBeWritten)
{
    TempDir dir;
    const std::string readOnly = dir.File("read-only");
    WriteText(readOnly, "keep");
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    fs::create_directory(dir.File("folder"));

    CSafeFileWriter writer;
    EXPECT_FALSE(writer.Open(readOnly));
    EXPECT_FALSE(writer.Open(dir.File("folder")));
    EXPECT_FALSE(writer.Open(dir.File("no-such-folder/file")));
    EXPECT_EQ(ReadText(readOnly), "keep");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"folder", "read-only"}));
}

// A rename onto the link's own path would replace the link with a regular file. The writer has to
// work on the file the link leads to, and create that file when it does not exist yet.
TEST(SafeFileWriter, FollowsSymbolicLinksAlsoDanglingOnes)
{
    TempDir dir;
    fs::create_directory(dir.File("sub"));
    WriteText(dir.File("sub/real"), "old");
    // Both link texts are relative, so they resolve from the folder that holds the link and not
    // from the current directory.
    fs::create_symlink("sub/real", dir.File("link"));
    fs::create_symlink("sub/later", dir.File("dangling"));
    for (const char* name : {"link", "dangling"}) {
        CSafeFileWriter writer;
        ASSERT_TRUE(writer.Open(dir.File(name))) << name;
        writer.File().Write("new", 3);
        writer.Commit();
        EXPECT_TRUE(fs::is_symlink(dir.File(name))) << name;
        EXPECT_EQ(ReadText(dir.File(name)), "new") << name;
    }
    EXPECT_EQ(ReadText(dir.File("sub/later")), "new");
    // Neither a temporary file nor "later" may turn up beside the links; the new file belongs in
    // "sub".
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"dangling", "link", "sub"}));
}

// The new file has no name while it is written: an interruption of any
// kind leaves nothing in the folder. Without unnamed files it has a short
// name of its own, whatever the target's.
TEST(SafeFileWriter, NewFileIsUnnamedUntilCommitOrShortlyNamed)
{
    TempDir dir;
    // 254 bytes, one short of the usual limit of 255 for a file name. A temporary name made by
    // adding to the target's name would not fit.
    const std::string target = dir.File(std::string(250, 't') + ".bmp");
    WriteText(target, "old");
    {
        CSafeFileWriter writer;
        ASSERT_TRUE(writer.Open(target));
        writer.File().Write("new", 3);
        writer.Finish();
        EXPECT_EQ(dir.Entries().size(), 1u) << "an unnamed file shows in no folder";
        writer.Commit();
    }
    EXPECT_EQ(ReadText(target), "new");
    // The switch is static and holds for the whole process, so it is set back once the named case
    // is done.
    CSafeFileWriter::UseNamedTemporaryFiles(true);
    {
        CSafeFileWriter writer;
        ASSERT_TRUE(writer.Open(target));
        writer.File().Write("newer", 5);
        const std::vector<std::string> names = dir.Entries();
        // The target and the temporary file. The loop below finds the latter as the name that is
        // not the target's.
        ASSERT_EQ(names.size(), 2u);
        for (const std::string& name : names) {
            if (name != fs::path(target).filename()) {
                EXPECT_LE(name.size(), 24u) << name;
            }
        }
        writer.Commit();
    }
    CSafeFileWriter::UseNamedTemporaryFiles(false);
    EXPECT_EQ(ReadText(target), "newer");
    EXPECT_EQ(dir.Entries().size(), 1u);
}

// Ended by TERM, INT or HUP while writing under a temporary name, the
// process takes the temporary file with it.
TEST(SafeFileWriter, TemporaryFileGoesWithTheProcessOnTermIntAndHup)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        TempDir dir;
        WriteText(dir.File("target"), "old");
        // The signal has to end a whole process, so each round uses a child and the parent looks
        // at what is left in the folder.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child leaves only by a signal or by _exit, which runs no destructors: neither
            // its copy of TempDir nor the writer can tidy up, so a clean folder is the work of the
            // signal handling. Exit code 3 means that Open failed, 4 that the signal did not end
            // the process.
            CSafeFileWriter::UseNamedTemporaryFiles(true);
            CSafeFileWriter writer;
            if (!writer.Open(dir.File("target")))
                ::_exit(3);
            writer.File().Write("partial", 7);
            ::raise(signal);
            ::_exit(4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The process must still die of the signal, so that its parent sees the true reason; a
        // handler that cleaned up and then exited normally would fail here.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << ": " << status;
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"target"}) << signal;
        EXPECT_EQ(ReadText(dir.File("target")), "old");
    }
}

// Links are followed as the protected-links rule lets a file be opened for
// writing: in a sticky folder writable by all, only links of the user or
// of the folder's owner.
TEST(SafeFileWriter, LinksInASharedStickyFolderAreFollowedOnlyWhenTheirOwnerIsTrusted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making another user's link needs root";
    constexpr uid_t other = 65534;
    TempDir dir;
    fs::create_directory(dir.File("shared"));
    // Sticky and writable by all, the combination the rule applies to. Set with chmod since the
    // umask would cut bits from the mode at creation.
    ASSERT_EQ(::chmod(dir.File("shared").c_str(), 01777), 0);
    WriteText(dir.File("victim"), "precious");
    // The process runs as user 0. In the first row the link belongs to neither that user nor the
    // folder's owner and is refused. In the second it is the user's own, in the third its owner
    // also owns the folder.
    struct {
        const char* name;
        uid_t linkOwner;
        uid_t folderOwner;
        bool followed;
    } rows[] = {
        {"another_users_link", other, 0, false},
        {"own_link", 0, 0, true},
        {"link_of_the_folders_owner", other, other, true},
    };
    for (const auto& row : rows) {
        // Written anew for each row, since a followed link leaves "new" in the file.
        WriteText(dir.File("victim"), "precious");
        const std::string link = dir.File(std::string("shared/") + row.name);
        fs::create_symlink(dir.File("victim"), link);
        // lchown changes the owner of the link itself; chown would follow it and change the victim
        // instead.
        ASSERT_EQ(::lchown(link.c_str(), row.linkOwner, row.linkOwner), 0);
        ASSERT_EQ(::chown(dir.File("shared").c_str(), row.folderOwner, row.folderOwner), 0);
        CSafeFileWriter writer;
        CFileException error(CFileException::none, 0, "");
        const bool opened = writer.Open(link, {}, &error);
        EXPECT_EQ(opened, row.followed) << row.name;
        if (opened) {
            writer.File().Write("new", 3);
            writer.Commit();
        } else {
            // A refused link is reported as a permission error under the link's path, not under
            // that of the file it points to.
            EXPECT_EQ(error.m_lOsError, EACCES) << row.name;
            EXPECT_EQ(error.m_strFileName, link) << row.name;
        }
        EXPECT_EQ(ReadText(dir.File("victim")), row.followed ? "new" : "precious") << row.name;
        EXPECT_TRUE(fs::is_symlink(link)) << row.name;
    }
}

// A commit removes what killed writers left, and only that: a file under
// one of the few temporary names writers use, of the user, unlocked, a
// minute old and starting with the signature. A file of another kind under
// such a name, one made just now, a locked one, and names outside the set
// (which are never looked at, so the cost does not grow with the folder)
// stay.
TEST(SafeFileWriter, CommitRemovesOnlyStaleTemporaryFilesOfItsOwn)
{
    TempDir dir;
    const auto make = [&](const std::string& name, const std::string& text, bool old) {
        WriteText(dir.File(name), text);
        if (old) {
            // The first entry is the access time, left alone; the second is the modification time,
            // set 120 seconds back and so well past the minute a leftover must have aged.
            const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 120, 0}};
            ::utimensat(AT_FDCWD, dir.File(name).c_str(), times, 0);
        }
    };
    // The first two files meet every condition and go. Each of the other four misses just one: the
    // signature, the age, the lock, and the name.
    make(".imagora-0.tmp", "BM a picture a killed writer linked", true);
    make(".imagora-1.part", "BM a picture a killed writer wrote", true);
    make(".imagora-2.tmp", "notes of the user", true);
    make(".imagora-3.tmp", "BM written a moment ago", false);
    make(".imagora-4.part", "BM of a writer that is alive", true);
    make(".imagora-123456.tmp", "BM under a name no writer takes first", true);
    const int locked = ::open(dir.File(".imagora-4.part").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(locked, 0);
    // A flock lock belongs to the open file description, so it also stands against a second open
    // in the same process, and this test can play the living writer itself. Closing the descriptor
    // would release it, so that waits until after the commit.
    ASSERT_EQ(::flock(locked, LOCK_EX), 0);

    CSafeWriteOptions options;
    // Only files that start with these bytes count as a writer's own; "notes of the user" does
    // not.
    options.strSignature = "BM";
    CSafeFileWriter writer;
    ASSERT_TRUE(writer.Open(dir.File("target"), options));
    writer.File().Write("BM new", 6);
    writer.Commit();
    ::close(locked);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{".imagora-123456.tmp", ".imagora-2.tmp", ".imagora-3.tmp",
                                                       ".imagora-4.part", "target"}));
}

// The files that the renames of a CommitAll replace stay open until the
// last rename is done: the file system frees them after the renames, not
// inside them, so the renames follow one another closely.
TEST(SafeFileWriter, CommitAllHoldsTheReplacedFilesUntilTheLastRename)
{
    TempDir dir;
    // Static so that the hook can reach it without a capture, and cleared because its contents
    // would outlast a repeated run of the test.
    static std::vector<int> heldAtRename;
    heldAtRename.clear();
    // The replaced files this process still holds: descriptors of files that
    // have no name any more.
    CSafeFileWriter::SetStepHook([](CSafeFileWriter::EStep step, const std::string&) {
        if (step != CSafeFileWriter::EStep::renamed)
            return;
        int held = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            // Linux adds " (deleted)" to the link text of a descriptor whose file has lost its
            // name. The part "/old" keeps out other nameless files, such as new ones written
            // unnamed. An entry that can no longer be read gives an empty string and is not
            // counted.
            const std::string target = fs::read_symlink(entry.path(), error).string();
            held += target.size() > 10 && target.ends_with(" (deleted)") && target.find("/old") != std::string::npos;
        }
        heldAtRename.push_back(held);
    });
    CSafeFileWriter writers[3];
    CSafeFileWriter* all[3];
    for (int i = 0; i < 3; ++i) {
        const std::string path = dir.File("old" + std::to_string(i));
        WriteText(path, std::string(100000, 'o'));
        ASSERT_TRUE(writers[i].Open(path));
        writers[i].File().Write("new", 3);
        all[i] = &writers[i];
    }
    CSafeFileWriter::CommitAll(all, 3);
    CSafeFileWriter::SetStepHook(nullptr);
    // One more replaced file is held after each rename. Releasing each file right after its own
    // rename would keep the count from rising.
    EXPECT_EQ(heldAtRename, (std::vector<int>{1, 2, 3}));
    int heldAfter = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // Counts every nameless file here, whatever its path, so the new files must have been
        // closed as well. The writers themselves still exist: the release comes from CommitAll and
        // not from their destructors.
        heldAfter += fs::read_symlink(entry.path(), error).string().ends_with(" (deleted)");
    }
    EXPECT_EQ(heldAfter, 0) << "released once the renames are done";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ReadText(dir.File("old" + std::to_string(i))), "new") << i;
}

// Writers committed together are all synced before the first is put in
// place: when one cannot be finished, none replaces its target.
TEST(SafeFileWriter, CommitAllReplacesNothingUnlessEveryFileIsComplete)
{
    TempDir dir;
    CSafeFileWriter writers[3];
    CSafeFileWriter* all[3];
    for (int i = 0; i < 3; ++i) {
        const std::string path = dir.File("part" + std::to_string(i));
        WriteText(path, "old");
        ASSERT_TRUE(writers[i].Open(path));
        writers[i].File().Write("new", 3);
        all[i] = &writers[i];
    }
    // The last writer is the one spoiled: committing them one after another would already have
    // replaced part0 and part1 before the failure showed.
    writers[2].Abandon();
    EXPECT_THROW(CSafeFileWriter::CommitAll(all, 3), CFileException);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ReadText(dir.File("part" + std::to_string(i))), "old") << i;

    // The same writers are opened again after the failed CommitAll, and the pointers in "all"
    // still refer to them. This shows that the failure leaves the writers fit for use.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(writers[i].Open(dir.File("part" + std::to_string(i))));
        writers[i].File().Write("new", 3);
    }
    CSafeFileWriter::CommitAll(all, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ReadText(dir.File("part" + std::to_string(i))), "new") << i;
    // Neither the failed round nor the successful one leaves a temporary file behind.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"part0", "part1", "part2"}));
}

} // namespace
