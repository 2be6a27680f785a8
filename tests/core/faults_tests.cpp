// Saving when the world says no: a disk that fills up during the write, a
// read-only file or file system, a missing folder, a folder where the file
// should be, a name the system or the program refuses. Each time the file
// that was there before stays byte for byte as it was, no temporary file is
// left behind and the image keeps its picture.
//
// Operations when memory or threads run out: every allocation of one
// operation of each family made to fail in turn, at one and several
// threads, and the pool denied its threads.
//
// Run as root, the full disk and the read-only file system are real: a small
// tmpfs mounted inside the test's own folder. Otherwise the full disk is the
// file stream's injected write failure and the read-only file system is
// skipped.
#include "heapfaults.h"
#include "image/dibimage.h"
#include "image/neighbourhood.h"
#include "image/noise.h"
#include "image/operations.h"
#include "image/parallel.h"
#include "imagefixtures.h"
#include "platform/file.h"
#include "platform/globalmem.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <random>
#include <thread>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A folder of the test's own, with a small tmpfs mounted at "disk" on demand.
class CFaultFolder {
public:
    CFaultFolder()
    {
        std::string pattern = (fs::path(testing::TempDir()) / "faults-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~CFaultFolder()
    {
        if (m_bMounted)
            ::umount2(Disk().c_str(), MNT_DETACH);
        std::error_code ignored;
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_path, ignored);
    }
    CFaultFolder(const CFaultFolder&) = delete;
    CFaultFolder& operator=(const CFaultFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string Disk() const { return m_path + "/disk"; }

    // Mounts a tmpfs of the given size at Disk(); false when the system does
    // not let this process mount (not root, or no such right in a container).
    bool MountDisk(std::uint64_t bytes)
    {
        if (::geteuid() != 0)
            return false;
        fs::create_directory(Disk());
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        m_bMounted = ::mount("tmpfs", Disk().c_str(), "tmpfs", 0, options.c_str()) == 0;
        return m_bMounted;
    }
    bool RemountDiskReadOnly()
    {
        return m_bMounted && ::mount("tmpfs", Disk().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

    // Every file and folder below the folder with its bytes, to compare the
    // state before and after a save.
    std::vector<std::pair<std::string, std::string>> Snapshot() const
    {
        std::vector<std::pair<std::string, std::string>> entries;
        for (const auto& entry : fs::recursive_directory_iterator(m_path)) {
            std::string bytes = entry.is_directory() ? "<folder>" : ReadAll(entry.path());
            entries.emplace_back(fs::relative(entry.path(), m_path).string(), std::move(bytes));
        }
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    static std::string ReadAll(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteAll(const std::string& file, const std::string& bytes)
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }

private:
    std::string m_path;
    bool m_bMounted = false;
};

// Turns an injected write failure on for one scope.
class CInjectedFailure {
public:
    explicit CInjectedFailure(std::int64_t afterBytes) { CFile::InjectWriteFailure(afterBytes); }
    ~CInjectedFailure() { CFile::InjectWriteFailure(-1); }
    CInjectedFailure(const CInjectedFailure&) = delete;
    CInjectedFailure& operator=(const CInjectedFailure&) = delete;
};

// The bytes of an earlier picture that a failed save must leave alone.
const std::string OLD_FILE = [] {
    std::string bytes = "BM";
    for (int i = 0; i < 20000; ++i)
        bytes += char('a' + i % 26);
    return bytes;
}();

// The picture to save: 160 x 160 at 24 bits, 76854 bytes as a file, more
// than the small disk can hold.
constexpr int PICTURE_SIDE = 160;
constexpr std::uint64_t SMALL_DISK = 64 * 1024;

enum class EOutcome {
    refused,   // Save gives 0 without touching any file
    fileError, // Save passes a CFileException naming the target on
};

struct FaultCase {
    const char* name;
    // Prepares the folder and gives the path to save to; an empty path
    // skips the case (with the reason in skip).
    std::function<std::string(CFaultFolder&, std::string& skip)> prepare;
    EOutcome outcome;
    // The file error's cause, or the reason a refusal gives (none when the
    // program itself refuses).
    CFileException::Cause cause;
    bool injectFailure; // when the real fault cannot be made
    // The string-table id of the program's own reason for a refusal (0: the
    // system's error alone).
    unsigned reasonId = 0;
};

void PrintTo(const FaultCase& row, std::ostream* out)
{
    *out << row.name;
}

std::string OldFileIn(const std::string& folder, const char* name)
{
    const std::string path = folder + "/" + name;
    CFaultFolder::WriteAll(path, OLD_FILE);
    return path;
}

// A folder of the test's (standing for root's) with victim.bmp in it, a
// shared sticky folder, and in it another user's link to the first folder:
// the path through that link to name.
std::string ThroughAnotherUsersFolderLink(CFaultFolder& folder, std::string& skip, const char* name)
{
    if (::geteuid() != 0) {
        skip = "making another user's link needs root";
        return std::string();
    }
    fs::create_directory(folder.Path() + "/private");
    OldFileIn(folder.Path() + "/private", "victim.bmp");
    fs::create_directory(folder.Path() + "/shared");
    ::chmod((folder.Path() + "/shared").c_str(), 01777);
    const std::string link = folder.Path() + "/shared/dirlink";
    fs::create_symlink(folder.Path() + "/private", link);
    ::lchown(link.c_str(), 65534, 65534);
    return link + "/" + name;
}

const FaultCase FAULT_CASES[] = {
    {"disk_fills_up_during_the_write",
     [](CFaultFolder& folder, std::string&) {
         if (folder.MountDisk(SMALL_DISK))
             return OldFileIn(folder.Disk(), "picture.bmp");
         return OldFileIn(folder.Path(), "picture.bmp");
     },
     EOutcome::fileError, CFileException::diskFull, true},
    {"read_only_file",
     [](CFaultFolder& folder, std::string&) {
         const std::string path = OldFileIn(folder.Path(), "picture.bmp");
         ::chmod(path.c_str(), 0444);
         return path;
     },
     EOutcome::refused, CFileException::accessDenied, false},
    {"read_only_file_system",
     [](CFaultFolder& folder, std::string& skip) {
         if (!folder.MountDisk(SMALL_DISK)) {
             skip = "mounting a file system needs root";
             return std::string();
         }
         const std::string path = OldFileIn(folder.Disk(), "picture.bmp");
         if (!folder.RemountDiskReadOnly()) {
             skip = "the tmpfs cannot be made read-only";
             return std::string();
         }
         return path;
     },
     EOutcome::refused, CFileException::accessDenied, false},
    {"missing_folder",
     [](CFaultFolder& folder, std::string&) {
         OldFileIn(folder.Path(), "picture.bmp");
         return folder.Path() + "/missing/picture.bmp";
     },
     EOutcome::refused, CFileException::fileNotFound, false},
    {"folder_in_place_of_the_file",
     [](CFaultFolder& folder, std::string&) {
         const std::string path = folder.Path() + "/picture.bmp";
         fs::create_directory(path);
         OldFileIn(path, "inside.bmp");
         return path;
     },
     EOutcome::refused, CFileException::accessDenied, false},
    {"extension_the_program_refuses",
     [](CFaultFolder& folder, std::string&) { return OldFileIn(folder.Path(), "picture.png"); }, EOutcome::refused,
     CFileException::none, false, IDS_SAVE_OTHER_EXTENSION},
    {"no_extension", [](CFaultFolder& folder, std::string&) { return OldFileIn(folder.Path(), "picture"); },
     EOutcome::refused, CFileException::none, false, IDS_SAVE_NO_EXTENSION},
    {"name_the_system_refuses",
     [](CFaultFolder& folder, std::string&) {
         OldFileIn(folder.Path(), "picture.bmp");
         return folder.Path() + "/" + std::string(300, 'n') + ".bmp";
     },
     EOutcome::refused, CFileException::badPath, false},
    {"link_to_a_file_of_another_kind",
     [](CFaultFolder& folder, std::string&) {
         const std::string path = folder.Path() + "/picture.bmp";
         fs::create_symlink("notes.txt", path);
         return path;
     },
     EOutcome::refused, CFileException::accessDenied, false, IDS_SAVE_LINK_TO_OTHER_KIND},
    {"another_users_link_in_a_shared_sticky_folder",
     [](CFaultFolder& folder, std::string& skip) {
         if (::geteuid() != 0) {
             skip = "making another user's link needs root";
             return std::string();
         }
         OldFileIn(folder.Path(), "victim.bmp");
         fs::create_directory(folder.Path() + "/shared");
         ::chmod((folder.Path() + "/shared").c_str(), 01777);
         const std::string link = folder.Path() + "/shared/picture.bmp";
         fs::create_symlink(folder.Path() + "/victim.bmp", link);
         ::lchown(link.c_str(), 65534, 65534);
         return link;
     },
     EOutcome::refused, CFileException::accessDenied, false, IDS_FILE_LINK_NOT_FOLLOWED},
    // The rule holds for every link on the way, not only the last: another
    // user's link to a folder, lying in a shared sticky folder, is not
    // passed, whether the file behind it exists or is to be made.
    {"another_users_folder_link_on_the_way_to_a_file",
     [](CFaultFolder& folder, std::string& skip) { return ThroughAnotherUsersFolderLink(folder, skip, "victim.bmp"); },
     EOutcome::refused, CFileException::accessDenied, false, IDS_FILE_LINK_NOT_FOLLOWED},
    {"another_users_folder_link_on_the_way_to_a_new_file",
     [](CFaultFolder& folder, std::string& skip) { return ThroughAnotherUsersFolderLink(folder, skip, "new.bmp"); },
     EOutcome::refused, CFileException::accessDenied, false, IDS_FILE_LINK_NOT_FOLLOWED},
};

class SaveFault : public testing::TestWithParam<FaultCase> {};

TEST_P(SaveFault, LeavesTheOldFileAndThePictureAsTheyWere)
{
    const FaultCase& row = GetParam();
    CFaultFolder folder;
    std::string skip;
    const std::string target = row.prepare(folder, skip);
    if (target.empty())
        GTEST_SKIP() << skip;
    const bool realDisk = target.rfind(folder.Disk(), 0) == 0;

    CDibImage image;
    ASSERT_TRUE(
        fixtures::Make24(image, PICTURE_SIDE, PICTURE_SIDE, [](int x, int y) { return fixtures::Rgb(x, y, x ^ y); }));
    const auto before = folder.Snapshot();

    bool threw = false;
    BOOL saved = FALSE;
    CFileException refusal(CFileException::genericException, 0, "");
    {
        // Without a real small disk, the stream fails as a full one would,
        // part-way through the picture.
        CInjectedFailure failure(row.injectFailure && !realDisk ? 30000 : -1);
        try {
            saved = image.Save(target, &refusal);
            EXPECT_EQ(refusal.m_cause, row.cause) << "the reason of the refusal";
            EXPECT_EQ(refusal.m_nReasonId, row.reasonId) << FileErrorText(refusal);
            EXPECT_EQ(refusal.m_strFileName, target);
        } catch (const CFileException& error) {
            threw = true;
            EXPECT_EQ(error.m_cause, row.cause) << error.what();
            EXPECT_EQ(error.m_strFileName, target) << "the user's file, not the temporary one";
        }
    }

    EXPECT_FALSE(saved);
    EXPECT_EQ(threw, row.outcome == EOutcome::fileError);
    EXPECT_EQ(folder.Snapshot(), before) << "the old file changed or a temporary file was left";
    EXPECT_EQ(GlobalLockCount(image.GetDibHandle()), 0);
    DWORD pixel = 0;
    ASSERT_TRUE(image.ReadPixel(PICTURE_SIDE - 1, 7, &pixel));
    EXPECT_EQ(pixel, fixtures::Rgb(PICTURE_SIDE - 1, 7, (PICTURE_SIDE - 1) ^ 7));
}

INSTANTIATE_TEST_SUITE_P(Faults, SaveFault, testing::ValuesIn(FAULT_CASES),
                         [](const testing::TestParamInfo<FaultCase>& row) { return std::string(row.param.name); });

// Once the disk has room again, the same image saves over the old file.
TEST(SaveFaultRecovery, SaveSucceedsOnceTheDiskHasRoom)
{
    CFaultFolder folder;
    const bool realDisk = folder.MountDisk(SMALL_DISK);
    const std::string target = OldFileIn(realDisk ? folder.Disk() : folder.Path(), "picture.bmp");
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, PICTURE_SIDE, PICTURE_SIDE, fixtures::Rgb(1, 2, 3)));
    {
        CInjectedFailure failure(realDisk ? -1 : 30000);
        EXPECT_THROW(image.Save(target), CFileException);
    }
    // A picture that fits beside the old file (the temporary file and the
    // old one exist together until the rename).
    CDibImage smaller;
    ASSERT_TRUE(fixtures::Make24(smaller, 60, 60, fixtures::Rgb(1, 2, 3)));
    ASSERT_TRUE(smaller.Save(target));
    CDibImage loaded;
    ASSERT_TRUE(loaded.Load(target));
    EXPECT_EQ(loaded.GetWidth(), 60);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(target).parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"picture.bmp"});
}

// Runs body where folder permissions apply: as the user 65534 in a child
// process when the test runs as root, in this process otherwise. Gives
// body's result (0 to 99), or -1 when it could not run.
int AsUnprivilegedUser(const std::function<int()>& body)
{
    if (::geteuid() != 0)
        return body();
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) >= 100)
        return -1;
    return WEXITSTATUS(status);
}

// A folder the user cannot write, holding a file the user can: the file is
// written in place when its disk has room for the whole new file, and is
// left alone when it has not.
TEST(SaveInPlace, WritableFileInAFolderTheUserCannotWrite)
{
    CFaultFolder folder;
    const bool root = ::geteuid() == 0;
    ::chmod(folder.Path().c_str(), 0755); // the other user passes through it
    struct {
        const char* name;
        bool smallDisk; // a disk without room for the new file beside the old one's blocks
    } rows[] = {{"room_enough", false}, {"no_room", true}};
    for (const auto& row : rows) {
        std::string place = folder.Path() + "/" + row.name;
        if (row.smallDisk) {
            if (!folder.MountDisk(SMALL_DISK))
                continue; // a disk of our own needs root
            place = folder.Disk();
        } else {
            fs::create_directory(place);
        }
        const std::string target = OldFileIn(place, "picture.bmp");
        if (root)
            ::chown(target.c_str(), 65534, 65534);
        ::chmod(target.c_str(), 0644);
        ::chmod(place.c_str(), 0555);
        const int result = AsUnprivilegedUser([&target] {
            CDibImage image;
            if (!fixtures::Make24(image, PICTURE_SIDE, PICTURE_SIDE, fixtures::Rgb(9, 8, 7)))
                return 90;
            CFileException refusal(CFileException::none, 0, "");
            if (image.Save(target, &refusal))
                return 1;
            return refusal.m_cause == CFileException::diskFull ? 2 : 3;
        });
        ::chmod(place.c_str(), 0755);
        ASSERT_NE(result, -1) << row.name;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(place))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"picture.bmp"}) << row.name;
        if (row.smallDisk) {
            EXPECT_EQ(result, 2) << "refused for a full disk";
            EXPECT_EQ(CFaultFolder::ReadAll(target), OLD_FILE);
        } else {
            EXPECT_EQ(result, 1) << "written in place";
            CDibImage saved;
            ASSERT_TRUE(saved.Load(target));
            EXPECT_EQ(fixtures::PixelAt(saved, 5, 6), fixtures::Rgb(9, 8, 7));
        }
    }
}

// The user of a writable file in a folder that another user owns, and that
// user swaps the file for a link to the first user's notes at the moment
// the save has checked it: the save writes the file it checked, or nothing,
// and never the notes. The saver runs in a child process (as the user 65534
// when the test runs as root, the folder then being root's); the parent
// does the swap when the child's hook tells it to.
TEST(SaveRace, FileSwappedForALinkDuringAnInPlaceSaveIsNotFollowed)
{
    CFaultFolder folder;
    const bool root = ::geteuid() == 0;
    ::chmod(folder.Path().c_str(), 0755);
    const std::string home = folder.Path() + "/home", place = folder.Path() + "/place";
    fs::create_directory(home);
    fs::create_directory(place);
    const std::string notes = home + "/notes.txt";
    CFaultFolder::WriteAll(notes, "my notes");
    const std::string target = OldFileIn(place, "picture.bmp");
    ::chmod(target.c_str(), 0666);
    if (root) {
        ::chown(home.c_str(), 65534, 65534);
        ::chown(notes.c_str(), 65534, 65534);
    }
    ::chmod(place.c_str(), root ? 0755 : 0555);

    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(100);
        static int s_toParent, s_fromParent;
        s_toParent = toParent[1];
        s_fromParent = toChild[0];
        CSafeFileWriter::SetStepHook([](CSafeFileWriter::EStep step, const std::string&) {
            char byte = 0;
            if (step == CSafeFileWriter::EStep::checked && ::write(s_toParent, "s", 1) == 1)
                (void)!::read(s_fromParent, &byte, 1);
        });
        CDibImage image;
        if (!fixtures::Make24(image, PICTURE_SIDE, PICTURE_SIDE, fixtures::Rgb(9, 8, 7)))
            ::_exit(90);
        ::_exit(image.Save(target) ? 1 : 2);
    }
    char byte = 0;
    ASSERT_EQ(::read(toParent[0], &byte, 1), 1) << "the save reached its checked moment";
    ::chmod(place.c_str(), 0755);
    fs::create_symlink(notes, place + "/swap");
    fs::rename(place + "/swap", target);
    ::chmod(place.c_str(), root ? 0755 : 0555);
    ASSERT_EQ(::write(toChild[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
        ::close(fd);
    ::chmod(place.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 90) << status;
    EXPECT_TRUE(CFaultFolder::ReadAll(notes) == "my notes") << "the save followed the swapped-in link";
    EXPECT_TRUE(fs::is_symlink(target));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(place))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"picture.bmp"});
}

// A folder that keeps its entries (append-only) lets a file be made and
// named but not renamed or removed: a new picture gets its name at once,
// and an existing one is written in place, so no hidden copy is left.
TEST(SaveAppendOnly, SavesWithoutLeavingATemporaryFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a folder append-only needs root";
    CFaultFolder folder;
    const std::string place = folder.Path() + "/log";
    fs::create_directory(place);
    const std::string existing = OldFileIn(place, "old.bmp");
    const int fd = ::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0
        || (flags |= FS_APPEND_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags)) != 0) {
        ::close(fd);
        GTEST_SKIP() << "the file system has no append-only folders";
    }
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, PICTURE_SIDE, PICTURE_SIDE, fixtures::Rgb(3, 4, 5)));
    for (int round = 0; round < 2; ++round) {
        CFileException refusal(CFileException::none, 0, "");
        EXPECT_TRUE(image.Save(existing, &refusal)) << FileErrorText(refusal);
        EXPECT_TRUE(image.Save(place + "/new" + std::to_string(round) + ".bmp", &refusal)) << FileErrorText(refusal);
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(place))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    flags &= ~FS_APPEND_FL;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
    EXPECT_EQ(names, (std::vector<std::string>{"new0.bmp", "new1.bmp", "old.bmp"}));
    CDibImage loaded;
    ASSERT_TRUE(loaded.Load(existing));
    EXPECT_EQ(fixtures::PixelAt(loaded, 5, 6), fixtures::Rgb(3, 4, 5));
}

// Another user saving a file that is writable for all, in a folder writable
// for all: the new file is the saver's (only root may give it away), with
// the old permission bits, and keeps the old group when the saver belongs
// to it; a set-user-id bit does not pass to the new owner.
TEST(SaveOwnership, AnotherUsersFileKeepsItsBitsAndTheGroupTheSaverBelongsTo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of other users need root";
    constexpr uid_t owner = 4242, saver = 4545;
    constexpr gid_t group = 4343, saversOwn = 4444;
    struct {
        mode_t before, after;
    } rows[] = {{0666, 0666}, {02666, 02666}, {04666, 0666}};
    for (const auto& row : rows) {
        CFaultFolder folder;
        ::chmod(folder.Path().c_str(), 0777);
        const std::string target = OldFileIn(folder.Path(), "picture.bmp");
        ::chown(target.c_str(), owner, group);
        ::chmod(target.c_str(), row.before);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const gid_t groups[] = {group};
            if (::setgroups(1, groups) != 0 || ::setgid(saversOwn) != 0 || ::setuid(saver) != 0)
                ::_exit(100);
            CDibImage image;
            ::_exit(fixtures::Make24(image, 8, 8, fixtures::Rgb(1, 2, 3)) && image.Save(target) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        struct stat info {};
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, saver) << std::oct << row.before;
        EXPECT_EQ(info.st_gid, group) << std::oct << row.before;
        EXPECT_EQ(info.st_mode & 07777, row.after) << std::oct << row.before;
    }
}

// ---- Killed in the middle of a save ----

struct KillCase {
    const char* name;
    int signal;
    bool named;      // temporary files with names, as without unnamed files
    int rounds;      // kills by default; IMAGORA_KILL_ROUNDS sets them all
    bool leavesNone; // whether no temporary file may be left at all
};

void PrintTo(const KillCase& row, std::ostream* out)
{
    *out << row.name;
}

class KilledSave : public testing::TestWithParam<KillCase> {};

// A save ended by a signal at a random moment leaves the old file or the
// complete new one, never a mix, and no partial file. The new file has no
// name until just before its rename: a kill -9 during the rename can leave
// it whole under its temporary name, which a save into the folder removes
// once it is a minute old. A named temporary file goes with the process on TERM, INT and
// HUP.
TEST_P(KilledSave, LeavesTheOldFileOrTheNewOneAndNothingElse)
{
    const KillCase& row = GetParam();
    int rounds = row.rounds;
    if (const char* wanted = std::getenv("IMAGORA_KILL_ROUNDS"))
        rounds = std::max(1, std::atoi(wanted));
    CFaultFolder folder;
    const std::string target = folder.Path() + "/picture.bmp";
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 1500, 1000, [](int x, int y) { return fixtures::Rgb(x, y, x ^ y); }));
    ASSERT_TRUE(image.Save(target));
    const std::string newBytes = CFaultFolder::ReadAll(target);
    std::remove(target.c_str());

    // How long a save takes here, so that the kills fall within it.
    const auto runSave = [&] {
        CFaultFolder::WriteAll(target, OLD_FILE);
        const pid_t child = ::fork();
        if (child == 0) {
            CSafeFileWriter::UseNamedTemporaryFiles(row.named);
            ::_exit(image.Save(target) ? 0 : 1);
        }
        return child;
    };
    const auto start = std::chrono::steady_clock::now();
    const pid_t timed = runSave();
    int status = 0;
    ASSERT_EQ(::waitpid(timed, &status, 0), timed);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_EQ(CFaultFolder::ReadAll(target), newBytes);

    std::mt19937 random(20261224);
    std::uniform_int_distribution<std::int64_t> moment(0, span.count() * 6 / 5);
    int oldKept = 0, newWritten = 0;
    const auto others = [&] {
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(folder.Path()))
            if (entry.path() != target)
                names.push_back(entry.path());
        return names;
    };
    for (int round = 0; round < rounds; ++round) {
        const pid_t child = runSave();
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ::kill(child, row.signal);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const std::string bytes = CFaultFolder::ReadAll(target);
        ASSERT_TRUE(bytes == OLD_FILE || bytes == newBytes) << "round " << round << ": " << bytes.size() << " bytes";
        (bytes == OLD_FILE ? oldKept : newWritten) += 1;
        for (const fs::path& left : others()) {
            EXPECT_FALSE(row.leavesNone) << left << " left in round " << round;
            EXPECT_EQ(CFaultFolder::ReadAll(left), newBytes) << "a partial file was left in round " << round;
        }
    }
    RecordProperty("old_kept", oldKept);
    RecordProperty("new_written", newWritten);
    RecordProperty("left_before_the_next_save", int(others().size()));
    // What killed saves left waits a minute, in case it belongs to a writer
    // that is only starting; then the next save removes it.
    for (const fs::path& left : others()) {
        const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 120, 0}};
        ::utimensat(AT_FDCWD, left.c_str(), times, 0);
    }
    ASSERT_TRUE(image.Save(target));
    EXPECT_TRUE(others().empty()) << "the next save removes what killed ones left";
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledSave,
                         testing::Values(KillCase{"kill", SIGKILL, false, 24, false},
                                         KillCase{"term_named", SIGTERM, true, 8, true},
                                         KillCase{"int_named", SIGINT, true, 8, true},
                                         KillCase{"hup_named", SIGHUP, true, 8, true}),
                         [](const testing::TestParamInfo<KillCase>& row) { return std::string(row.param.name); });

} // namespace

// ---- Headers that claim far more than the file holds ----

namespace {

struct ClaimCase {
    const char* name;
    DWORD headerSize;
    LONG width;
    LONG height;
    WORD bits;
    DWORD compression;
};

void PrintTo(const ClaimCase& row, std::ostream* out)
{
    *out << row.name;
}

// A 60-byte file: file header, a header of the given form, and the few
// bytes that follow.
std::string ClaimFile(const ClaimCase& row)
{
    std::string bytes(60, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    const DWORD fileSize = 60, offBits = 54;
    std::memcpy(&bytes[2], &fileSize, 4);
    std::memcpy(&bytes[10], &offBits, 4);
    std::memcpy(&bytes[14], &row.headerSize, 4);
    if (row.headerSize == sizeof(BITMAPCOREHEADER)) {
        const WORD width = WORD(row.width), height = WORD(row.height), planes = 1;
        std::memcpy(&bytes[18], &width, 2);
        std::memcpy(&bytes[20], &height, 2);
        std::memcpy(&bytes[22], &planes, 2);
        std::memcpy(&bytes[24], &row.bits, 2);
    } else {
        const WORD planes = 1;
        std::memcpy(&bytes[18], &row.width, 4);
        std::memcpy(&bytes[22], &row.height, 4);
        std::memcpy(&bytes[26], &planes, 2);
        std::memcpy(&bytes[28], &row.bits, 2);
        std::memcpy(&bytes[30], &row.compression, 4);
    }
    return bytes;
}

class HugeClaim : public testing::TestWithParam<ClaimCase> {};

// The reader checks every size the header claims against the file before
// it allocates: the allocation that is made to fail stays unused.
TEST_P(HugeClaim, IsRefusedWithoutAllocatingAnything)
{
    CFaultFolder folder;
    const std::string path = folder.Path() + "/claim.bmp";
    CFaultFolder::WriteAll(path, ClaimFile(GetParam()));
    const std::int64_t blocks = GlobalLiveBlocks();

    CDibImage image;
    GlobalFailAllocations(0, 1);
    const BOOL loaded = image.Load(path);
    const int unused = GlobalPendingFailures();
    GlobalFailAllocations(0, 0);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(image.GetDibHandle(), nullptr);
    EXPECT_EQ(unused, 1) << "the reader allocated a block";
    EXPECT_EQ(GlobalLiveBlocks(), blocks);
}

INSTANTIATE_TEST_SUITE_P(SixtyBytes, HugeClaim,
                         testing::Values(ClaimCase{"rgb24_100000_by_100000", 40, 100000, 100000, 24, BI_RGB},
                                         ClaimCase{"rgb24_top_down_100000_by_100000", 40, 100000, -100000, 24, BI_RGB},
                                         ClaimCase{"rgb24_1_5_gigabytes", 40, 30000, 17000, 24, BI_RGB},
                                         ClaimCase{"rle8_100000_by_100000", 40, 100000, 100000, 8, BI_RLE8},
                                         ClaimCase{"rle4_100000_by_100000", 40, 100000, 100000, 4, BI_RLE4},
                                         ClaimCase{"bitfields32_100000_by_100000", 40, 100000, 100000, 32,
                                                   BI_BITFIELDS},
                                         ClaimCase{"v5_header_100000_by_100000", 124, 100000, 100000, 24, BI_RGB},
                                         ClaimCase{"core_65535_by_65535", 12, 65535, 65535, 24, BI_RGB},
                                         ClaimCase{"width_times_stride_wraps_32_bits", 40, 0x40000000, 4, 32, BI_RGB}),
                         [](const testing::TestParamInfo<ClaimCase>& row) { return std::string(row.param.name); });

} // namespace

// ---- Out of memory and out of threads ----

namespace {

// What a failed operation must leave as it was: the picture's bytes and
// selection, the history's very entries, and the noise generator.
struct CImageState {
    std::vector<BYTE> bytes;
    std::vector<LONG> selection;
    std::vector<const CUndoItem*> undo;
    std::vector<const CUndoItem*> redo;
    std::uint32_t noise = 0;
    std::vector<int> alpha;
    bool operator==(const CImageState&) const = default;
};

CImageState StateOf(const CDibImage& image)
{
    CImageState state;
    if (image.GetDibHandle()) {
        CGlobalLock lock(image.GetDibHandle());
        state.bytes.assign(lock.Bytes(), lock.Bytes() + GlobalSize(image.GetDibHandle()));
    }
    if (const CImageSelection* selection = image.GetSelection())
        state.selection = {selection->m_rect.left, selection->m_rect.top, selection->m_rect.right,
                           selection->m_rect.bottom};
    state.undo.assign(image.m_undoList.begin(), image.m_undoList.end());
    state.redo.assign(image.m_redoList.begin(), image.m_redoList.end());
    state.noise = GetNoiseState();
    state.alpha = fixtures::AllAlpha(image);
    return state;
}

std::vector<std::string> Descriptions(const std::vector<CUndoItem*>& list)
{
    std::vector<std::string> names;
    for (const CUndoItem* item : list)
        names.push_back(item->GetDescription());
    return names;
}

// A filter that offers no row path, so the engine filters pixel by pixel
// from a working copy of the selection.
class CPixelByPixelFilter : public CPixelFilter {
public:
    DWORD FilterPixel(const CDibImage& work, BYTE* pixels, int x, int y) override
    {
        DWORD value = 0;
        work.ReadPixel(x, y, &value, pixels);
        return value ^ 0x00FF00;
    }
};

struct MemoryCase {
    const char* name;
    int width, height, bits; // the picture the operation runs on
    std::function<int(CDibImage&)> run;
    bool alpha = false; // whether the picture has an alpha plane
};

void PrintTo(const MemoryCase& row, std::ostream* out)
{
    *out << row.name;
}

// The rotation row of the given degrees.
int RunRotation(CDibImage& image, int degrees)
{
    for (const COperation& row : Operations())
        if (std::string(row.pszStep) == "rotate" && row.parameter.nFixed == degrees)
            return RunOperation(row, image, {.nValue = degrees});
    return -1;
}

// Sizes large enough that several threads take part.
constexpr std::ptrdiff_t WALKING_FAMILIES = 14;
const MemoryCase MEMORY_CASES[] = {
    {"negate", 640, 480, 24, [](CDibImage& image) { return image.Negate(); }},
    {"gamma", 640, 480, 24, [](CDibImage& image) { return image.GammaCorrect(0.5f); }},
    {"brightness", 640, 480, 24,
     [](CDibImage& image) { return RunOperation(*FindOperation("brightness"), image, {.nValue = 40}); }},
    {"hsl", 640, 480, 24,
     [](CDibImage& image) {
         return RunOperation(*FindOperation("hsl"), image, {.values = {40, -30, 20}});
     }},
    {"sharpen", 160, 120, 24, [](CDibImage& image) { return image.Sharpen(0); }},
    {"mean_5x5", 160, 120, 24, [](CDibImage& image) { return image.MeanFilter5x5(); }},
    {"median_7x7", 160, 120, 24, [](CDibImage& image) { return image.MedianFilter7x7(); }},
    {"kernel_7x7", 160, 120, 24,
     [](CDibImage& image) {
         std::array<int, 49> cells{};
         cells.fill(1);
         CKernel7x7 kernel = CKernel7x7::FromGrid(cells, 49, 3);
         return image.ApplyNeighbourhoodFilter(kernel);
     }},
    {"filter_pixel_by_pixel", 60, 40, 24,
     [](CDibImage& image) {
         CPixelByPixelFilter filter;
         return image.ApplyNeighbourhoodFilter(filter);
     }},
    {"noise", 400, 340, 24, [](CDibImage& image) { return image.AddNoise(60); }},
    {"convert24", 640, 480, 8, [](CDibImage& image) { return image.ConvertTo24Bit(); }},
    {"flip", 640, 480, 24, [](CDibImage& image) { return RunOperation(*FindOperation("flip"), image, {}); }, true},
    {"mirror", 640, 480, 24, [](CDibImage& image) { return RunOperation(*FindOperation("mirror"), image, {}); }, true},
    {"crop", 640, 480, 24, [](CDibImage& image) { return RunOperation(*FindOperation("crop"), image, {}); }, true},
    // The rows above walk the selection and fail where it reaches past the
    // picture (WALKING_FAMILIES counts them); those below take whole
    // pictures.
    {"split", 640, 480, 24,
     [](CDibImage& image) {
         CDibImage red, green, blue;
         return image.SplitChannels(red, green, blue);
     }},
    {"combine", 640, 480, 24,
     [](CDibImage& image) {
         CDibImage combined;
         return combined.CombineChannels(image, image, image);
     }},
    {"rotate_clockwise", 640, 480, 24, [](CDibImage& image) { return RunRotation(image, 90); }, true},
    {"rotate_half", 640, 480, 24, [](CDibImage& image) { return RunRotation(image, 180); }, true},
    {"undo", 640, 480, 24, [](CDibImage& image) { return image.Undo(); }},
    {"redo", 640, 480, 24, [](CDibImage& image) { return image.Redo(); }},
    // Paste fails only for a corner outside the picture, so it is no walking
    // family; its picture (with transparency) is made once, outside the
    // faults.
    {"paste", 640, 480, 24,
     [](CDibImage& image) {
         static const CDibImage* const picture = [] {
             auto* made = new CDibImage;
             fixtures::Make24(*made, 700, 300, [](int x, int y) { return fixtures::Rgb(x, y, x ^ y); });
             fixtures::GiveAlpha(*made, [](int x, int y) { return (x + y) % 256; });
             return made;
         }();
         return RunOperation(*FindOperation("paste"), image, {.pPicture = picture});
     }},
};

// The picture of a case with a history to keep: two operations, one undone.
void MakeCasePicture(CDibImage& image, const MemoryCase& row)
{
    const auto colour = [](int x, int y) { return fixtures::Rgb(x * 7, y * 5, (x * y) ^ 0x5A); };
    if (row.bits == 24) {
        ASSERT_TRUE(fixtures::Make24(image, row.width, row.height, colour));
        fixtures::Select(image, 3, 2, row.width - 5, row.height - 1);
        if (row.alpha) {
            ASSERT_TRUE(fixtures::GiveAlpha(image, [](int x, int y) { return (x + 2 * y) & 0xFF; }));
        }
    } else {
        std::vector<RGBQUAD> table;
        for (int i = 0; i < 256; ++i)
            table.push_back(fixtures::Entry(i, 255 - i, i / 2));
        ASSERT_TRUE(fixtures::MakeIndexed(image, row.width, row.height, 8, table,
                                          [](int x, int y) { return DWORD((x + 3 * y) & 0xFF); }));
    }
    image.PushUndo("first");
    image.PushUndo("second");
    image.PushUndo("third");
    ASSERT_TRUE(image.Undo());
    SetNoiseState(7);
}

class OutOfMemory : public testing::TestWithParam<std::tuple<MemoryCase, int>> {
protected:
    void TearDown() override
    {
        GlobalFailAllocations(0, 0);
        SetWorkerThreads(0);
    }
};

// Each allocation of the operation fails in turn: the operation gives 0 and
// leaves picture, history and generator exactly as they were, and frees all
// it took; once past its last allocation it succeeds as without the hook.
TEST_P(OutOfMemory, EveryAllocationInTurnFailsWithNothingChanged)
{
    const auto& [row, threads] = GetParam();
    SetWorkerThreads(threads);
    CDibImage clean;
    MakeCasePicture(clean, row);
    ASSERT_EQ(row.run(clean), 1) << "without the hook";
    const CImageState succeeded = StateOf(clean);
    const std::vector<std::string> undoNames = Descriptions(clean.m_undoList);
    const std::vector<std::string> redoNames = Descriptions(clean.m_redoList);

    int failures = 0;
    for (int skip = 0; skip < 1000; ++skip) {
        CDibImage image;
        MakeCasePicture(image, row);
        const CImageState before = StateOf(image);
        const std::int64_t blocks = GlobalLiveBlocks();
        int result;
        {
            fixtures::CHeapFaults heap;
            GlobalFailAllocations(skip, 1);
            result = row.run(image);
        }
        const bool failed = GlobalPendingFailures() == 0;
        GlobalFailAllocations(0, 0);
        if (!failed) {
            EXPECT_EQ(result, 1) << "allocation " << skip << " of " << skip;
            const CImageState after = StateOf(image);
            EXPECT_EQ(after.bytes, succeeded.bytes);
            EXPECT_EQ(after.noise, succeeded.noise);
            EXPECT_EQ(Descriptions(image.m_undoList), undoNames);
            EXPECT_EQ(Descriptions(image.m_redoList), redoNames);
            break;
        }
        ++failures;
        EXPECT_EQ(result, 0) << "allocation " << skip << " failed";
        EXPECT_TRUE(StateOf(image) == before) << "allocation " << skip << " failed and something changed";
        EXPECT_EQ(GlobalLiveBlocks(), blocks) << "allocation " << skip << " failed and a block was kept";
        EXPECT_EQ(GlobalLockCount(image.GetDibHandle()), 0);
    }
    EXPECT_GT(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(Families, OutOfMemory,
                         testing::Combine(testing::ValuesIn(MEMORY_CASES), testing::Values(1, 4)),
                         [](const testing::TestParamInfo<std::tuple<MemoryCase, int>>& row) {
                             return std::string(std::get<0>(row.param).name) + "_threads_"
                                    + std::to_string(std::get<1>(row.param));
                         });

// The colour count without memory for its working sets fails, never giving
// a count it did not make; with memory for fewer sets than threads it
// counts with fewer, and the count is the same.
TEST(CountOutOfMemory, FailsOrCountsRightWithFewerSets)
{
    CDibImage image;
    // Large enough for a set of its own for each of 8 threads.
    ASSERT_TRUE(fixtures::Make24(image, 2400, 2400, [](int x, int y) { return DWORD(y * 2400 + x); }));
    SetWorkerThreads(8);
    const int expected = image.CountColors();
    ASSERT_EQ(expected, 2400 * 2400);
    GlobalFailAllocations(0, 1000);
    EXPECT_EQ(image.CountColors(), CDibImage::COUNT_FAILED);
    GlobalFailAllocations(0, 2);
    EXPECT_EQ(image.CountColors(), expected);
    GlobalFailAllocations(0, 0);
    SetWorkerThreads(0);
    CDibImage empty;
    EXPECT_EQ(empty.CountColors(), 0) << "no picture, no colours";
}

// One operation of each family on a selection reaching past the picture's
// right edge, so the walk fails, after earlier operations whose entries
// must stay where they are: whichever allocation fails (the snapshot's
// among them), the operation gives 0 with the picture and the undo list
// untouched. Only a snapshot that was recorded is rolled back, onto the
// redo list (unless memory for keeping the failed state there runs out
// too); an earlier entry never is.
class RollBack : public testing::TestWithParam<MemoryCase> {
protected:
    void TearDown() override { GlobalFailAllocations(0, 0); }
};

TEST_P(RollBack, OnlyARecordedSnapshotIsRolledBack)
{
    const MemoryCase& row = GetParam();
    bool rolledBack = false;
    for (int skip = 0; skip < 200 && !rolledBack; ++skip) {
        CDibImage image;
        MakeCasePicture(image, row);
        image.SetSelection(new CImageSelection(RECT{2, 1, row.width + 3, row.height - 1}));
        const CImageState before = StateOf(image);
        int result;
        {
            fixtures::CHeapFaults heap;
            GlobalFailAllocations(skip, 1);
            result = row.run(image);
        }
        rolledBack = GlobalPendingFailures() != 0;
        GlobalFailAllocations(0, 0);
        const CImageState after = StateOf(image);
        EXPECT_EQ(result, 0) << "allocation " << skip;
        EXPECT_EQ(after.bytes, before.bytes) << "allocation " << skip;
        EXPECT_EQ(after.selection, before.selection) << "allocation " << skip;
        EXPECT_EQ(after.undo, before.undo) << "allocation " << skip;
        ASSERT_GE(after.redo.size(), before.redo.size()) << "allocation " << skip;
        EXPECT_LE(after.redo.size(), before.redo.size() + 1) << "allocation " << skip;
        EXPECT_TRUE(std::equal(before.redo.begin(), before.redo.end(), after.redo.begin())) << "allocation " << skip;
        // Without a failed allocation the operation's own snapshot went
        // onto the redo list.
        if (rolledBack) {
            EXPECT_EQ(after.redo.size(), before.redo.size() + 1);
        }
    }
    EXPECT_TRUE(rolledBack);
}

// The families whose walk can reach past the picture (the channel and
// history cases of the table take whole pictures).
INSTANTIATE_TEST_SUITE_P(Families, RollBack,
                         testing::ValuesIn(std::begin(MEMORY_CASES), std::begin(MEMORY_CASES) + WALKING_FAMILIES),
                         [](const testing::TestParamInfo<MemoryCase>& row) { return std::string(row.param.name); });

class OutOfThreads : public testing::TestWithParam<MemoryCase> {
protected:
    void TearDown() override
    {
        LimitWorkerThreadCreation(-1);
        SetWorkerThreads(0);
    }
};

// The pool runs with the threads the system lets it make, down to the
// calling thread alone, and the results are those of one thread.
TEST_P(OutOfThreads, RunsWithTheThreadsItHasAndGivesTheSameResult)
{
    const MemoryCase& row = GetParam();
    SetWorkerThreads(1);
    CDibImage alone;
    MakeCasePicture(alone, row);
    ASSERT_EQ(row.run(alone), 1);
    for (int created : {0, 2}) {
        SetWorkerThreads(6);
        LimitWorkerThreadCreation(created);
        CDibImage image;
        MakeCasePicture(image, row);
        EXPECT_EQ(row.run(image), 1) << created << " threads";
        EXPECT_TRUE(fixtures::SameBlock(image, alone)) << created << " threads";
        EXPECT_EQ(GetNoiseState(), StateOf(alone).noise) << created << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(Families, OutOfThreads, testing::ValuesIn(MEMORY_CASES),
                         [](const testing::TestParamInfo<MemoryCase>& row) { return std::string(row.param.name); });

// The filter engine keeps working rows for each run of rows it hands out,
// but never more runs than the selection's own size pays for: a thousand
// threads cost no more memory than a few.
TEST(WorkingMemory, FilterNeedsNoMoreThanThePictureWhateverTheThreadCount)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 300, 200, [](int x, int y) { return fixtures::Rgb(x, y, x + y); }));
    image.SetUndoLevels(0);
    const std::uint64_t picture = GlobalSize(image.GetDibHandle());
    for (int threads : {1, 15, 300, 1024}) {
        SetWorkerThreads(threads);
        GlobalTakeLargestRequest();
        ASSERT_EQ(image.MedianFilter7x7(), 1);
        EXPECT_LE(GlobalTakeLargestRequest(), picture) << threads << " threads";
    }
    SetWorkerThreads(0);
}

// A body that throws, on a worker or on the calling thread, never takes the
// process down: the range reports the failure once every piece is settled.
TEST(ThreadPool, ExceptionInABodyIsReportedAndNeverEscapes)
{
    SetWorkerThreads(4);
    for (int thrower : {0, 1000, 3999}) {
        std::atomic<int> ran{0};
        const bool complete = ParallelRanges(
            0, 4000,
            [&](int first, int last) {
                if (thrower >= first && thrower < last)
                    throw std::bad_alloc();
                ran += last - first;
            },
            1 << 12);
        EXPECT_FALSE(complete) << thrower;
        EXPECT_LT(ran.load(), 4000) << thrower;
    }
    std::atomic<int> ran{0};
    EXPECT_TRUE(ParallelRanges(
        0, 4000, [&](int first, int last) { ran += last - first; }, 1 << 12));
    EXPECT_EQ(ran.load(), 4000);
    SetWorkerThreads(0);
}

} // namespace
