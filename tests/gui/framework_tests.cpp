// Saving (the three file dialogs, failures, file errors), printing, the
// painter device, the screen capture and the command line.
#include "apptest.h"

#include "../../app/picturefilters.h"
#include "../../framework/errors.h"
#include "../../framework/qtdc.h"
#include "../../image/capture.h"
#include "../../platform/file.h"
#include "../../platform/window.h"
#include "../../ui/pictavoapp.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include <cerrno>
#include <stdexcept>

namespace {

// A file that does not open gives the same empty array as an empty file, so comparing contents
// before and after proves something only for a file known to hold bytes.
QByteArray ReadAll(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Write failures for one scope.
struct CDiskFull {
    // The failure is set through CFile itself and not on one object, so it reaches files that a
    // command opens deep inside the program. The destructor's -1 ends it, also when a failed
    // ASSERT leaves the scope early.
    explicit CDiskFull(CFileException::Cause cause = CFileException::diskFull) { CFile::InjectWriteFailure(0, cause); }
    ~CDiskFull() { CFile::InjectWriteFailure(-1); }
};

// A desktop of a fixed picture, or of none.
class CFakeDesktop : public CWnd {
public:
    // With gives false the desktop still reports its size but refuses the grab, which leads a
    // capture into its failure path.
    CFakeDesktop(int width, int height, bool gives)
        : m_nWidth(width)
        , m_nHeight(height)
        , m_bGives(gives)
    {
    }
    RECT GetWindowRect() const override { return RECT{0, 0, m_nWidth, m_nHeight}; }
    bool GrabBitmap(const RECT& rect, CDeviceBitmap& bitmap) override
    {
        // The rectangle is noted before the refusal, so a test can see what was asked for either
        // way.
        m_lastRect = rect;
        if (!m_bGives)
            return false;
        bitmap.nWidth = rect.right - rect.left;
        bitmap.nHeight = rect.bottom - rect.top;
        bitmap.nBitsPerPixel = 32;
        bitmap.pixels.resize(std::size_t(bitmap.nWidth * bitmap.nHeight));
        // Each pixel tells its own position: x is the red byte, y the green one, blue is 0x33.
        // Pixel (4, 2) becomes 0xFF040233. Width and height must not pass 256, or x would run into
        // the top byte and y into red. Rows follow each other from the top without padding.
        for (int y = 0; y < bitmap.nHeight; ++y)
            for (int x = 0; x < bitmap.nWidth; ++x)
                bitmap.pixels[std::size_t(y * bitmap.nWidth + x)] =
                    0xFF000000u | std::uint32_t(x) << 16 | std::uint32_t(y) << 8 | 0x33u;
        return true;
    }
    RECT m_lastRect{};

private:
    int m_nWidth, m_nHeight;
    bool m_bGives;
};

// Installs a desktop for one scope.
struct CDesktopScope {
    // The initializer reads the old desktop before the body replaces it, so nested scopes unwind
    // correctly. The new desktop is not owned here: declare it before the scope, so that it
    // outlives it.
    explicit CDesktopScope(CWnd* desktop)
        : m_pPrevious(GetDesktopWindow())
    {
        SetDesktopWindow(desktop);
    }
    ~CDesktopScope() { SetDesktopWindow(m_pPrevious); }
    CWnd* m_pPrevious;
};

} // namespace

// SetUp starts the program without arguments, so tests of this fixture begin with a running frame.
// Tests that need a command line use AppTest and call Start themselves.
class SaveTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        ASSERT_TRUE(Start());
    }
    // Gives a document that has a path and unsaved changes: a 3 x 2 picture is opened and then
    // inverted. The check is an EXPECT because an ASSERT cannot stand in a function that returns a
    // value.
    CPictavoDoc* OpenModified(const char* name)
    {
        CPictavoDoc* document = OpenThroughDialog(WriteUniformBmp(name, 3, 2, 0x00203040));
        EXPECT_TRUE(Send(ID_IMAGE_NEGATIVE));
        // The open dialog has been recorded too. Dropping it lets the tests count save dialogs
        // from zero.
        m_files.requests.clear();
        return document;
    }
};

TEST_F(SaveTest, SaveOfAnUntitledDocumentOffersEveryWrittenFormAsSaveAsDoes)
{
    OpenModified("photo.bmp");
    ASSERT_TRUE(Send(ID_CHANNEL_SPLITTING));
    CPictavoDoc* red = dynamic_cast<CPictavoDoc*>(Documents()[1]);
    // The save command goes to the active document, so the red channel, second in the list after
    // the photo, has to be brought to the front first.
    Frame()->MDIActivate(red->GetViews().front()->GetParentFrame());
    ASSERT_EQ(ActiveDoc(), red);

    // The answer has no extension. Filter 0 is the bitmap type, so the file is written as
    // "red.bmp".
    m_files.answers = {Path("red")};
    ASSERT_TRUE(Send(ID_FILE_SAVE));
    ASSERT_EQ(m_files.requests.size(), 1u);
    // This refers into the recorded list, so no further dialog may be shown while it is in use.
    const CFileDialogRequest& request = m_files.requests.front();
    EXPECT_FALSE(request.bOpen);
    EXPECT_EQ(request.strTitle, "Save As");
    EXPECT_EQ(request.strInitialName, "photo.bmp.bmp");
    // SaveFilters needs this list as its second argument; its contents are not checked here.
    std::vector<EPictureForm> forms;
    EXPECT_EQ(request.filters, SaveFilters(forms)) << "the file types of Save As";
    ASSERT_EQ(request.filters.size(), 5u);
    EXPECT_EQ(request.nFilterIndex, 0);
    EXPECT_TRUE(request.bOverwritePrompt);
    EXPECT_TRUE(request.bPathMustExist);

    EXPECT_EQ(red->GetPathName(), Path("red.bmp"));
    EXPECT_EQ(red->GetTitle(), "red.bmp");
    EXPECT_FALSE(red->IsModified());
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(Path("red.bmp"))));
    EXPECT_EQ((*m_app->GetRecentFileList())[0], Path("red.bmp"));
}

TEST_F(SaveTest, SaveDialogRefusesAMissingFolderAndAsksBeforeReplacing)
{
    CPictavoDoc* document = OpenModified("photo.bmp");
    ASSERT_TRUE(Send(ID_CHANNEL_SPLITTING));
    const std::string existing = WriteUniformBmp("taken.bmp", 1, 1, 0);
    const QByteArray before = ReadAll(existing);
    (void)document;

    // One answer for each round of the dialog: the missing folder brings a message and a second
    // dialog, the existing file a question answered No and a third dialog, and nullopt cancels
    // that one. Hence three requests but two boxes.
    m_files.answers = {Path("missing/red.bmp"), existing, std::nullopt};
    m_boxes.texts.clear();
    m_boxes.answers = {IDOK, IDNO};
    // Send is true although nothing gets saved, so it says nothing about the outcome. The checks
    // below do that.
    ASSERT_TRUE(Send(ID_FILE_SAVE));
    ASSERT_EQ(m_boxes.texts.size(), 2u);
    EXPECT_NE(m_boxes.texts[0].find("The folder does not exist."), std::string::npos);
    EXPECT_EQ(m_boxes.texts[1], existing + " already exists.\nDo you want to replace it?");
    EXPECT_EQ(m_files.requests.size(), 3u);
    EXPECT_EQ(ReadAll(existing), before);
    EXPECT_TRUE(ActiveDoc()->IsModified());
    EXPECT_TRUE(ActiveDoc()->GetPathName().empty());
}

TEST_F(SaveTest, SaveAsProposesThePathAndAppendsTheChosenType)
{
    CPictavoDoc* document = OpenModified("photo.bmp");
    const std::string path = document->GetPathName();
    m_files.answers = {Path("copy")};
    ASSERT_TRUE(Send(ID_FILE_SAVE_AS));
    ASSERT_EQ(m_files.requests.size(), 1u);
    // A document that already has a path proposes the whole path, not just its title.
    EXPECT_EQ(m_files.requests[0].strInitialName, path);
    EXPECT_EQ(m_files.requests[0].strDefaultExt, "");
    // The written forms, BMP first and chosen.
    ASSERT_EQ(m_files.requests[0].filters.size(), 5u);
    EXPECT_EQ(m_files.requests[0].filters[0].first, "Bitmap Files (*.bmp;*.dib)");
    EXPECT_EQ(m_files.requests[0].nFilterIndex, 0);
    // "copy" has no picture extension: it gets the chosen type's.
    EXPECT_FALSE(document->IsModified());
    EXPECT_EQ(document->GetPathName(), Path("copy.bmp"));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("copy"))));

    // The extension .dib belongs to the bitmap type as well, so the name is kept as typed and does
    // not become "copy.dib.bmp".
    m_files.answers = {Path("copy.dib")};
    ASSERT_TRUE(Send(ID_FILE_SAVE_AS));
    EXPECT_EQ(document->GetTitle(), "copy.dib");
    EXPECT_FALSE(document->IsModified());
}

struct FileErrorCase {
    // Also becomes the last part of the test's name, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    UINT nCommand; // 57603, 57604, or 57602 (saving on close)
};
// GoogleTest finds this by argument type and prints the name in its messages instead of the raw
// bytes of the struct.
void PrintTo(const FileErrorCase& row, std::ostream* out)
{
    *out << row.name;
}

// SaveTest already derives from the GoogleTest base class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring that base in twice.
class FileErrorTest : public SaveTest, public ::testing::WithParamInterface<FileErrorCase> {};

TEST_P(FileErrorTest, DiskFullShowsTheStopBoxAndKeepsFileAndDocument)
{
    CPictavoDoc* document = OpenModified("photo.bmp");
    const std::string path = document->GetPathName();
    const QByteArray before = ReadAll(path);
    // Save As shows its dialog before it writes, while Save and Close write straight to the known
    // path. This decides both the prepared answer and the number of dialogs expected below.
    const bool asksFirst = GetParam().nCommand == ID_FILE_SAVE_AS;
    if (asksFirst)
        m_files.answers = {path};
    m_boxes.texts.clear();
    m_boxes.answers = {IDYES, IDYES}; // save on close; replace the file
    {
        // Only the command runs with the full disk; the failure is lifted before the checks.
        CDiskFull full;
        ASSERT_TRUE(Send(GetParam().nCommand));
    }
    ASSERT_FALSE(m_boxes.texts.empty());
    EXPECT_EQ(m_boxes.Last(), "Failed to save document.\nDisk full while accessing " + path + ".");
    EXPECT_EQ(m_boxes.types.back(), MB_OK | MB_ICONSTOP);
    // Then the save dialog, from the name that failed (cancelled here).
    ASSERT_EQ(m_files.requests.size(), asksFirst ? 2u : 1u);
    EXPECT_EQ(m_files.requests.back().strInitialName, path);
    EXPECT_EQ(ReadAll(path), before);
    // For Close this shows that the cancelled save also stopped the closing. It has to be an
    // ASSERT, since the next lines use the document pointer, which would dangle if the document
    // were gone.
    ASSERT_EQ(Documents().size(), 1u);
    EXPECT_TRUE(document->IsModified());
    EXPECT_EQ(document->GetPathName(), path);
}

// The last argument builds the test names, for example
// SavePaths/FileErrorTest.DiskFullShowsTheStopBoxAndKeepsFileAndDocument/Close.
INSTANTIATE_TEST_SUITE_P(SavePaths, FileErrorTest,
                         ::testing::Values(FileErrorCase{"Save", ID_FILE_SAVE},
                                           FileErrorCase{"SaveAs", ID_FILE_SAVE_AS},
                                           FileErrorCase{"Close", ID_FILE_CLOSE}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(FileErrorText, NamesTheFileAndTheReason)
{
    EXPECT_EQ(FileErrorText(CFileException(CFileException::diskFull, ENOSPC, "/pics/a.bmp")),
              "Disk full while accessing /pics/a.bmp.");
    EXPECT_EQ(FileErrorText(CFileException(CFileException::accessDenied, EACCES, "/pics/a.bmp")),
              "Permission denied while accessing /pics/a.bmp.");
    EXPECT_EQ(FileErrorText(CFileException(CFileException::genericException, 0, "/pics/a.bmp")),
              "An unexpected file error occurred while accessing /pics/a.bmp.");
}

TEST_F(SaveTest, PrintingWritesOnePageAndCancelPrintsNothing)
{
    OpenModified("photo.bmp");
    const QString pdf = QString::fromStdString(Path("printed.pdf"));
    // A hook that returns false stands for a cancelled dialog.
    SetPrintDialogHook([](QPrinter&, CPrintDialogKind) { return false; });
    ASSERT_TRUE(Send(ID_FILE_PRINT));
    EXPECT_FALSE(QFileInfo::exists(pdf));

    bool asked = false;
    // This hook stays installed for the direct print further down, where asked staying false
    // proves that no dialog came up.
    SetPrintDialogHook([&](QPrinter&, CPrintDialogKind kind) {
        asked = kind == CPrintDialogKind::Print;
        return true;
    });
    ASSERT_TRUE(Send(ID_FILE_PRINT));
    EXPECT_TRUE(asked);
    // QFileInfo gives size 0 for a missing file, so this covers existence as well.
    EXPECT_GT(QFileInfo(pdf).size(), 0);
    EXPECT_TRUE(m_boxes.texts.empty());

    // Without this the output of the first print would satisfy the last check.
    QFile::remove(pdf);
    asked = false;
    ASSERT_TRUE(Send(ID_FILE_PRINT_DIRECT));
    EXPECT_FALSE(asked);
    EXPECT_GT(QFileInfo(pdf).size(), 0);
}

TEST(PainterDC, PaintsOnlyTheExposedPartOfAHugeZoom)
{
    CDibImage image;
    ASSERT_TRUE(image.CreateBlank(4000, 3000, 24));
    // The patch covers what the exposed part can show: 1000 / 16 = 62 up to 1199 / 16 = 74 across
    // and 1099 / 16 = 68 down, all within 60 to 79 and 60 to 69.
    for (int y = 60; y < 70; ++y)
        for (int x = 60; x < 80; ++x) {
            // Red is the lowest byte here and blue the third, the reverse of QImage's order. Pixel
            // (62, 62) is written as 0x00553E3E and read back from the target as 0xFF3E3E55.
            const DWORD colour = DWORD(x) | DWORD(y) << 8 | 0x55u << 16;
            image.WritePixel(x, y, &colour);
        }
    QImage target(200, 100, QImage::Format_RGB32);
    target.fill(Qt::white);
    {
        QPainter painter(&target);
        // Moves window point (1000, 1000) to the target's corner, so the exposed rectangle of 200
        // x 100 falls exactly on the image.
        painter.translate(-1000, -1000);
        CQtPainterDC dc(painter, RECT{1000, 1000, 1200, 1100});
        // The whole picture at 16 times its size, 64000 x 48000 pixels, of which the target holds
        // a tiny part.
        RECT dest{0, 0, 4000 * 16, 3000 * 16};
        EXPECT_NE(image.Draw(&dc, &dest), 0);
    }
    // Window pixel (1000 + dx, 1000 + dy) shows picture pixel ((1000 + dx) / 16, ...).
    EXPECT_EQ(target.pixel(0, 0), 0xFF3E3E55u);    // picture (62, 62): red 62, green 62, blue 0x55
    EXPECT_EQ(target.pixel(199, 99), 0xFF4A4455u); // picture (74, 68)
}

TEST(Capture, TrueColourGrabBecomesA24BitPictureAndPaletteDisplaysGive8Bits)
{
    CFakeDesktop desktop(5, 3, true);
    CDibImage image;
    image.CaptureWindow(&desktop);
    EXPECT_EQ(desktop.m_lastRect, (RECT{0, 0, 5, 3}));
    ASSERT_EQ(image.GetBitsPerPixel(), 24);
    EXPECT_EQ(image.GetWidth(), 5);
    EXPECT_EQ(image.GetHeight(), 3);
    DWORD value = 0;
    ASSERT_TRUE(image.ReadPixel(4, 2, &value));
    // The grabbed 0xFF040233 loses its top byte and has red and blue exchanged. Row 2 is still row
    // 2, so the picture is not upside down.
    EXPECT_EQ(value, 0x00330204u); // red 4, green 2, blue 0x33
    EXPECT_FALSE(image.CanUndo());

    SetPaletteDisplay(true);
    HDIB dib = CaptureWindowDib(&desktop);
    // Switched back before the ASSERT: a failure there leaves the test at once, and the setting
    // would stay on for later tests.
    SetPaletteDisplay(false);
    ASSERT_NE(dib, nullptr);
    CDibImage palette;
    palette.Attach(dib);
    EXPECT_EQ(palette.GetBitsPerPixel(), 8);
    EXPECT_EQ(palette.CountColors() >= 1, true);

    CFakeDesktop none(5, 3, false);
    // A refused grab leaves the earlier picture in place instead of emptying it.
    image.CaptureWindow(&none);
    EXPECT_EQ(image.GetWidth(), 5);
    EXPECT_EQ(CaptureWindowDib(nullptr), nullptr);
    EXPECT_EQ(ConvertBitmapToDib(nullptr, nullptr), nullptr);
}

TEST_F(SaveTest, ScreenCaptureMakesAModifiedDocumentOrFailsWithoutOne)
{
    CFakeDesktop desktop(64, 48, true);
    {
        CDesktopScope scope(&desktop);
        ASSERT_TRUE(Send(ID_SCREEN_CAPTURE));
    }
    ASSERT_EQ(Documents().size(), 1u);
    CPictavoDoc* capture = ActiveDoc();
    EXPECT_EQ(capture->GetTitle(), "Image1");
    EXPECT_TRUE(capture->IsModified());
    EXPECT_EQ(capture->m_image.GetWidth(), 64);
    // Red equals x, so each of the 64 values occurs in all 48 rows. Green equals y and occurs 64
    // times, and blue 0x33 fills all 3072 pixels, which makes it the overall maximum.
    EXPECT_EQ(capture->m_maxRed, 48);      // each red value occurs once per row
    EXPECT_EQ(capture->m_maxAll, 64 * 48); // one blue value everywhere

    CFakeDesktop refusing(64, 48, false);
    {
        CDesktopScope scope(&refusing);
        // The command counts as handled although the grab fails. The one document counted below is
        // that of the first capture.
        ASSERT_TRUE(Send(ID_SCREEN_CAPTURE));
    }
    EXPECT_EQ(m_boxes.Last(), "Command failed.");
    EXPECT_EQ(Documents().size(), 1u);
}

// ---- The command line ----

struct CommandLineCase {
    const char* name;
    // The arguments without the program's name; an empty list therefore means a plain start.
    QStringList arguments;
    CCommandLineInfo::ShellCommand command;
    const char* file;
    const char* printer;
};
void PrintTo(const CommandLineCase& row, std::ostream* out)
{
    *out << row.name;
}

class CommandLineParseTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineParseTest, ParsesTheForms)
{
    const CommandLineCase& row = GetParam();
    // A bare application object is enough for parsing: no window, no document and no running
    // program.
    CWinApp app;
    app.SetCommandLine(row.arguments);
    CCommandLineInfo info;
    app.ParseCommandLine(info);
    EXPECT_EQ(info.m_nShellCommand, row.command);
    EXPECT_EQ(info.m_strFileName, row.file);
    EXPECT_EQ(info.m_strPrinterName, row.printer);
}

// A leading slash marks a path and not an option, as "/pics/a.bmp" shows; options begin with a
// dash, and their case does not matter. After -pt come file, printer, driver and port, of which
// the first two are checked.
INSTANTIATE_TEST_SUITE_P(
    Forms, CommandLineParseTest,
    ::testing::Values(CommandLineCase{"Nothing", {}, CCommandLineInfo::FileNew, "", ""},
                      CommandLineCase{
                          "AbsolutePathIsAFile", {"/pics/a.bmp"}, CCommandLineInfo::FileOpen, "/pics/a.bmp", ""},
                      CommandLineCase{"Print", {"-p", "/pics/a.bmp"}, CCommandLineInfo::FilePrint, "/pics/a.bmp", ""},
                      CommandLineCase{"PrintTo",
                                      {"-pt", "/pics/a.bmp", "Office", "driver", "port"},
                                      CCommandLineInfo::FilePrintTo,
                                      "/pics/a.bmp",
                                      "Office"},
                      CommandLineCase{"Unregister", {"-Unregister"}, CCommandLineInfo::AppUnregister, "", ""},
                      CommandLineCase{"UnregserverAnyCase", {"-UNREGSERVER"}, CCommandLineInfo::AppUnregister, "", ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(AppTest, CommandLineFileIsOpenedAndABadOneEndsTheProgram)
{
    const std::string path = WriteUniformBmp("start.bmp", 2, 2, 0);
    ASSERT_TRUE(Start({QString::fromStdString(path)}));
    ASSERT_EQ(Documents().size(), 1u);
    EXPECT_EQ(Documents()[0]->GetPathName(), path);
    EXPECT_TRUE(Frame()->isVisible());
    // The first program has to be gone, with its pending deletions, before a second one starts in
    // the same process.
    m_app.reset();
    FlushDeletes();

    // This file was never written, so opening it fails and Start returns false.
    EXPECT_FALSE(Start({QString::fromStdString(Path("start.png"))}));
    EXPECT_EQ(m_boxes.Last(), "Failed to open document.");
    FlushDeletes();
    EXPECT_TRUE(Documents().empty());
}

TEST_F(AppTest, PrintOptionPrintsWithoutDialogAndEnds)
{
    const std::string path = WriteUniformBmp("print.bmp", 2, 2, 0x000000FF);
    bool asked = false;
    // Assigns and returns true at once: a dialog shown by mistake would be accepted, and asked
    // would give it away.
    SetPrintDialogHook([&](QPrinter&, CPrintDialogKind) { return asked = true; });
    EXPECT_FALSE(Start({"-p", QString::fromStdString(path)}));
    EXPECT_FALSE(asked);
    EXPECT_FALSE(Frame()->isVisible());
    EXPECT_GT(QFileInfo(QString::fromStdString(Path("printed.pdf"))).size(), 0);
    EXPECT_TRUE(m_boxes.texts.empty());
    // Start returns false after a successful print as well as after a failed one, so the exit code
    // is what tells them apart.
    EXPECT_EQ(m_app->GetEndedRunExitCode(), 0);
}

TEST_F(AppTest, PrintOptionThatCannotPrintEndsWithAFailure)
{
    // A printer that cannot be opened (a file in a missing folder), then a
    // file that does not open: the program ends either way, with status 1.
    const std::string path = WriteUniformBmp("print.bmp", 2, 2, 0x000000FF);
    CWinApp::SetPrintToFileForTests(Path("missing/printed.pdf"));
    EXPECT_FALSE(Start({"-p", QString::fromStdString(path)}));
    EXPECT_EQ(m_boxes.Last(), "Command failed.");
    EXPECT_EQ(m_app->GetEndedRunExitCode(), 1);
    m_app.reset();
    FlushDeletes();
    // Printing can work again from here, so the second failure can come only from the absent file.
    CWinApp::SetPrintToFileForTests(Path("printed.pdf"));
    EXPECT_FALSE(Start({"-p", QString::fromStdString(Path("absent.bmp"))}));
    EXPECT_EQ(m_boxes.Last(), "Failed to open document.");
    EXPECT_EQ(m_app->GetEndedRunExitCode(), 1);
}

TEST_F(AppTest, UnregisterRemovesTheSettingsAndSaysSo)
{
    const std::string path = WriteUniformBmp("kept.bmp", 2, 2, 0);
    ASSERT_TRUE(Start({QString::fromStdString(path)}));
    // Leaves the settings on disk, which gives the unregister run something to remove; the ASSERT
    // on the file below makes sure of that.
    m_app->ExitInstance();
    m_app.reset();
    FlushDeletes();
    const QString file = QSettings(QStringLiteral("Lumetra"), QStringLiteral("Imagora")).fileName();
    ASSERT_TRUE(QFileInfo::exists(file));

    EXPECT_FALSE(Start({"-Unregister"}));
    EXPECT_EQ(m_boxes.Last(), "System registry entries have been removed and the INI file (if any) was deleted.");
    EXPECT_EQ(m_app->GetEndedRunExitCode(), 0);
    // Leaving the program must not write the settings back after their removal, so the file is
    // looked for after this call.
    m_app->ExitInstance();
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(file).absolutePath()));
}

TEST_F(AppTest, WhatAHandlerThrowsBecomesAMessageAndTheProgramGoesOn)
{
    ASSERT_TRUE(Start());
    // An exception of an unknown kind gives the general message without its own text "broken". A
    // file error keeps its text and gets the stop icon.
    RunReportingErrors([] { throw std::runtime_error("broken"); });
    RunReportingErrors([] { throw CFileException(CFileException::diskFull, ENOSPC, "/pics/a.bmp"); });
    EXPECT_EQ(m_boxes.texts, (std::vector<std::string>{"Command failed.", "Disk full while accessing /pics/a.bmp."}));
    EXPECT_EQ(m_boxes.types, (std::vector<UINT>{MB_OK | MB_ICONEXCLAMATION, MB_OK | MB_ICONSTOP}));
}

TEST_F(AppTest, CommandsThatNeedANewDocumentSayWhenTheTemplateCannotMakeOne)
{
    ASSERT_TRUE(Start());
    // The desktop gives its picture, so the failure can come only from the template, and its
    // message differs from the "Command failed." of a refused grab.
    CFakeDesktop desktop(8, 8, true);
    CDesktopScope scope(&desktop);
    CDocTemplate::SetCreateFailureHook([] { return true; });
    ASSERT_TRUE(Send(ID_SCREEN_CAPTURE));
    EXPECT_EQ(m_boxes.Last(), "Failed to create empty document.");
    EXPECT_TRUE(Documents().empty());
}

TEST_F(AppTest, ScreenCaptureOnThisPlatformEitherGivesTheScreenOrNoDocument)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Send(ID_SCREEN_CAPTURE));
    // The real desktop is used here, and whether it can be grabbed depends on the platform. Both
    // outcomes pass, but a refusal must be reported and leave no document.
    if (Documents().empty()) {
        EXPECT_EQ(m_boxes.Last(), "Command failed.");
        return;
    }
    const RECT screen = GetDesktopWindow()->GetWindowRect();
    EXPECT_EQ(ActiveDoc()->m_image.GetWidth(), screen.right - screen.left);
    // The capture is stored with 24 bits whatever depth the screen has.
    EXPECT_EQ(ActiveDoc()->m_image.GetBitsPerPixel(), 24);
}
