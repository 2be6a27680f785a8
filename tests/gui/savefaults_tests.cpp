// Saving from the program when the save cannot succeed: a disk that fills up
// during the write, a read-only file or file system, a missing folder, a
// name the program refuses. The program shows the reason, the
// document stays modified with its path and title, and the file that was
// there before is byte for byte unchanged, with no temporary file beside it.
//
// Run as root, the full disk and the read-only file system are a small tmpfs
// mounted in the test's folder; otherwise the full disk is the file stream's
// injected write failure and the read-only file system is skipped.
#include "apptest.h"

#include "../../platform/file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 120 x 110 pixels at 24 bits: 39654 bytes as a file, so the file and its
// replacement do not fit together on the small disk.
constexpr int SIDE_X = 120;
constexpr int SIDE_Y = 110;
constexpr unsigned long SMALL_DISK = 64 * 1024;

QByteArray ReadAll(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList Entries(const std::string& folder)
{
    return QDir(QString::fromStdString(folder))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

struct CInjectedFailure {
    explicit CInjectedFailure(bool on)
        : m_bOn(on)
    {
        if (on)
            CFile::InjectWriteFailure(20000);
    }
    ~CInjectedFailure()
    {
        if (m_bOn)
            CFile::InjectWriteFailure(-1);
    }
    bool m_bOn;
};

} // namespace

class SaveFaultTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        ASSERT_TRUE(Start());
    }
    void TearDown() override
    {
        AppTest::TearDown();
        if (m_bMounted)
            ::umount2(Disk().c_str(), MNT_DETACH);
    }

    std::string Disk() const { return Path("disk"); }
    bool MountDisk()
    {
        if (::geteuid() != 0)
            return false;
        QDir().mkpath(QString::fromStdString(Disk()));
        m_bMounted = ::mount("tmpfs", Disk().c_str(), "tmpfs", 0, ("size=" + std::to_string(SMALL_DISK)).c_str()) == 0;
        return m_bMounted;
    }
    bool RemountReadOnly()
    {
        return m_bMounted && ::mount("tmpfs", Disk().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

    std::string Folder() const { return m_dir.path().toStdString(); }

    // Writes a picture to path, opens it and changes it, so it has something
    // to save.
    CPictavoDoc* OpenModified(const std::string& path)
    {
        CDibImage image;
        EXPECT_TRUE(image.CreateBlank(SIDE_X, SIDE_Y, 24));
        for (int y = 0; y < SIDE_Y; ++y)
            for (int x = 0; x < SIDE_X; ++x) {
                const DWORD value = DWORD(x * y) & 0xFFFFFFu;
                image.WritePixel(x, y, &value);
            }
        EXPECT_TRUE(image.Save(path));
        CPictavoDoc* document = OpenThroughDialog(path);
        EXPECT_NE(document, nullptr);
        EXPECT_TRUE(Send(ID_IMAGE_NEGATIVE));
        m_boxes.texts.clear();
        m_boxes.types.clear();
        m_files.requests.clear();
        return document;
    }

    // After a failed save: the message, the save dialog again from the name
    // that failed (cancelled here), the document as it was, the old file
    // untouched and nothing new in its folder.
    void ExpectNothingLost(CPictavoDoc* document, const std::string& path, const std::string& title,
                           const std::string& target, const QByteArray& before, const QStringList& entries,
                           const std::string& message, UINT icon, const std::string& failed = {})
    {
        ASSERT_FALSE(m_boxes.texts.empty());
        EXPECT_EQ(m_boxes.Last(), message);
        EXPECT_EQ(m_boxes.types.back() & 0xF0, icon);
        ASSERT_FALSE(m_files.requests.empty());
        EXPECT_EQ(m_files.requests.back().strInitialName, failed.empty() ? target : failed) << "no other name offered";
        ASSERT_EQ(Documents().size(), 1u) << "the document stays open";
        EXPECT_TRUE(document->IsModified());
        EXPECT_EQ(document->GetPathName(), path);
        EXPECT_EQ(document->GetTitle(), title);
        EXPECT_EQ(ReadAll(target), before);
        EXPECT_EQ(Entries(QFileInfo(QString::fromStdString(target)).path().toStdString()), entries)
            << "no temporary file is left";
    }

    bool m_bMounted = false;
};

// Save, Save As onto the same file and saving on close, each onto a disk that
// fills up during the write: the stop box with the disk-full text.
struct DiskFullCase {
    const char* name;
    UINT nCommand;
    std::deque<int> answers; // message boxes: save on close, replace the file
    bool bAsksFirst;         // the save dialog comes before the save
};
void PrintTo(const DiskFullCase& row, std::ostream* out)
{
    *out << row.name;
}

class SaveFaultDiskFull : public SaveFaultTest, public ::testing::WithParamInterface<DiskFullCase> {};

TEST_P(SaveFaultDiskFull, ShowsDiskFullAndKeepsFileAndDocument)
{
    const bool realDisk = MountDisk();
    const std::string folder = realDisk ? Disk() : Folder();
    CPictavoDoc* document = OpenModified(folder + "/photo.bmp");
    const std::string path = document->GetPathName();
    const QByteArray before = ReadAll(path);
    const QStringList entries = Entries(folder);
    if (GetParam().bAsksFirst)
        m_files.answers = {path};
    m_boxes.answers = GetParam().answers;
    {
        CInjectedFailure failure(!realDisk);
        ASSERT_TRUE(Send(GetParam().nCommand));
    }
    ExpectNothingLost(document, path, "photo.bmp", path, before, entries,
                      "Failed to save document.\nDisk full while accessing " + path + ".", MB_ICONSTOP);
}

INSTANTIATE_TEST_SUITE_P(Commands, SaveFaultDiskFull,
                         ::testing::Values(DiskFullCase{"Save", ID_FILE_SAVE, {}, false},
                                           DiskFullCase{"SaveAs", ID_FILE_SAVE_AS, {IDYES}, true},
                                           DiskFullCase{"SaveOnClose", ID_FILE_CLOSE, {IDYES}, false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(SaveFaultTest, SaveAsOntoAReadOnlyFileFailsAndLeavesIt)
{
    CPictavoDoc* document = OpenModified(Path("photo.bmp"));
    const std::string path = document->GetPathName();
    const std::string locked = WriteUniformBmp("locked.bmp", 2, 2, 0x00112233);
    ::chmod(locked.c_str(), 0444);
    const QByteArray before = ReadAll(locked);
    const QStringList entries = Entries(Folder());
    m_files.answers = {locked};
    m_boxes.answers = {IDYES}; // replace it
    ASSERT_TRUE(Send(ID_FILE_SAVE_AS));
    ExpectNothingLost(document, path, "photo.bmp", locked, before, entries,
                      "Failed to save document.\nPermission denied while accessing " + locked + ".", MB_ICONSTOP);
}

TEST_F(SaveFaultTest, SaveOfAFileMadeReadOnlyAsksForANameAndFailsOnTheSameOne)
{
    CPictavoDoc* document = OpenModified(Path("photo.bmp"));
    const std::string path = document->GetPathName();
    ::chmod(path.c_str(), 0444);
    const QByteArray before = ReadAll(path);
    const QStringList entries = Entries(Folder());
    m_files.answers = {path};
    m_boxes.answers = {IDYES};
    ASSERT_TRUE(Send(ID_FILE_SAVE));
    ASSERT_EQ(m_files.requests.size(), 2u) << "a read-only file is not saved over without asking";
    ExpectNothingLost(document, path, "photo.bmp", path, before, entries,
                      "Failed to save document.\nPermission denied while accessing " + path + ".", MB_ICONSTOP);
}

TEST_F(SaveFaultTest, SaveOnAReadOnlyFileSystemFails)
{
    if (!MountDisk())
        GTEST_SKIP() << "mounting a file system needs root";
    CPictavoDoc* document = OpenModified(Disk() + "/photo.bmp");
    const std::string path = document->GetPathName();
    ASSERT_TRUE(RemountReadOnly());
    const QByteArray before = ReadAll(path);
    const QStringList entries = Entries(Disk());
    m_files.answers = {path};
    m_boxes.answers = {IDYES};
    ASSERT_TRUE(Send(ID_FILE_SAVE));
    ExpectNothingLost(document, path, "photo.bmp", path, before, entries,
                      "Failed to save document.\nRead-only file system while accessing " + path + ".", MB_ICONSTOP);
}

TEST_F(SaveFaultTest, ASaveTheFolderRefusesSaysWhyAndTakesAnotherName)
{
    // A writable file in a folder the user may not write in: read-only to
    // its owner; as root, whom permissions do not stop, a read-only file
    // system with the file itself mounted writable over its place.
    const bool root = ::geteuid() == 0;
    if (root && !MountDisk())
        GTEST_SKIP() << "no file system of its own to make read-only";
    const std::string folder = root ? Disk() : Path("locked");
    QDir().mkpath(QString::fromStdString(folder));
    CPictavoDoc* document = OpenModified(folder + "/photo.bmp");
    const std::string path = document->GetPathName();
    const QByteArray before = ReadAll(path);
    if (root) {
        const std::string writable = Path("writable.bmp");
        ASSERT_TRUE(QFile::copy(QString::fromStdString(path), QString::fromStdString(writable)));
        ASSERT_TRUE(RemountReadOnly());
        ASSERT_EQ(::mount(writable.c_str(), path.c_str(), nullptr, MS_BIND, nullptr), 0);
    } else {
        ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    }

    const std::string elsewhere = Path("elsewhere.bmp");
    m_files.answers = {elsewhere};
    ASSERT_TRUE(Send(ID_FILE_SAVE));
    ::chmod(folder.c_str(), 0755);
    ASSERT_EQ(m_boxes.texts.size(), 1u);
    EXPECT_EQ(m_boxes.texts[0], "Failed to save document.\n"
                                    + std::string(root ? "Read-only file system" : "Permission denied")
                                    + " while accessing " + path + ".");
    // After OK, the save dialog from the file that failed; the picture goes
    // under the name chosen there.
    ASSERT_EQ(m_files.requests.size(), 1u);
    EXPECT_EQ(m_files.requests[0].strInitialName, path);
    EXPECT_EQ(m_files.requests[0].strTitle, "Save As");
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(document->GetPathName(), elsewhere);
    EXPECT_FALSE(document->IsModified());
    CDibImage saved;
    ASSERT_TRUE(saved.Load(elsewhere));
    EXPECT_EQ(Pixel(saved, 5, 7), Pixel(document->m_image, 5, 7));
}

TEST_F(SaveFaultTest, SaveAsIntoAMissingFolderOrUnderARefusedNameFails)
{
    CPictavoDoc* document = OpenModified(Path("photo.bmp"));
    const std::string path = document->GetPathName();
    const QStringList entries = Entries(Folder());
    const QByteArray before = ReadAll(path);

    // The dialog refuses a missing folder and comes back with the name.
    const std::string missing = Path("missing/photo.bmp");
    m_files.answers = {missing};
    ASSERT_TRUE(Send(ID_FILE_SAVE_AS));
    ExpectNothingLost(document, path, "photo.bmp", path, before, entries,
                      missing + "\nThe folder does not exist.\nCheck the path and try again.", MB_ICONEXCLAMATION,
                      missing);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("missing"))));

    // An existing file of a type the program does not write stays as it is:
    // the picture goes beside it, under the chosen type's extension.
    QFile other(QString::fromStdString(Path("photo.txt")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("not a bitmap");
    other.close();
    m_files.answers = {Path("photo.txt")};
    m_boxes.answers = {IDYES};
    ASSERT_TRUE(Send(ID_FILE_SAVE_AS));
    EXPECT_EQ(ReadAll(Path("photo.txt")), QByteArray("not a bitmap"));
    EXPECT_EQ(document->GetPathName(), Path("photo.txt.bmp"));
}
