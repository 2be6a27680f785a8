// The application: start-up, opening files, menus and routing, Close All,
// exit, the recent-file list and the settings, the command line, dropping
// files.
#include "apptest.h"

#include "../../framework/recentfiles.h"

#include <QAction>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMenuBar>
#include <QMimeData>
#include <QShortcut>
#include <QUrl>

namespace {

// Collects the top-level titles in bar order with their ampersands, so a comparison with a list
// also checks the order of the menus and their mnemonic letters.
QStringList MenuTitles(QMenuBar* bar)
{
    QStringList titles;
    for (QAction* action : bar->actions())
        titles << action->text();
    return titles;
}

} // namespace

TEST_F(AppTest, StartsWithoutDocumentShowingMenu128AndTheTitle)
{
    // Frame() reaches the window through m_app->m_pMainWnd, so a failed start has to end the test
    // here, before anything below dereferences it.
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Documents().empty());
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Lumetra - by Tovan"));
    EXPECT_EQ(MenuTitles(Frame()->GetMenu()), (QStringList{"&File", "&View", "&Help"}));
    // Commands of documents have no handler without a document: greyed.
    EXPECT_FALSE(Query(ID_WINDOW_CLOSE_ALL).m_bEnabled);
    EXPECT_FALSE(Query(ID_CHANNEL_COMBINING).m_bEnabled);
    EXPECT_FALSE(Query(ID_IMAGE_NEGATIVE).m_bEnabled);
    EXPECT_TRUE(Query(ID_FILE_OPEN).m_bEnabled);
    // Query above asks the command routing; this asks the menu itself. Without a document the
    // command is not merely greyed, its entry is absent from the bar shown.
    EXPECT_EQ(Frame()->FindMenuAction(ID_WINDOW_CLOSE_ALL), nullptr);

    // The recent-file placeholder stays greyed while the list is empty.
    QAction* recent = Frame()->FindMenuAction(ID_FILE_MRU_FIRST);
    ASSERT_NE(recent, nullptr);
    // UpdateMenu takes the menu that holds the entry, reached as the action's parent. The text and
    // the enabled state are read only after this update, as a user would see them on opening the
    // menu.
    Frame()->UpdateMenu(qobject_cast<QMenu*>(recent->parent()));
    EXPECT_EQ(recent->text(), QStringLiteral("Recent File"));
    EXPECT_FALSE(recent->isEnabled());

    // Exactly six keys: Ctrl+Z and Ctrl+A are names in the Edit menu only.
    QStringList keys;
    // findChildren descends through the whole widget tree, so a shortcut created on a nested child
    // would be found too and would make the list too long.
    for (QShortcut* shortcut : Frame()->findChildren<QShortcut*>())
        keys << shortcut->key().toString();
    // The order in which the shortcuts were created is of no interest; sorting leaves only the set
    // of keys to compare.
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"Ctrl+C", "Ctrl+O", "Ctrl+P", "Ctrl+S", "Ctrl+Shift+S", "Ctrl+V"}));
}

TEST_F(AppTest, OpenShowsThePictureInOneWindowWithMenu129)
{
    // Width and height differ, so the width check further down would notice swapped dimensions.
    const std::string path = WriteUniformBmp("photo.bmp", 5, 4, 0x00102030);
    ASSERT_TRUE(Start());
    CPictavoDoc* document = OpenThroughDialog(path);
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(m_files.requests.size(), 1u);
    const CFileDialogRequest& request = m_files.requests.front();
    EXPECT_TRUE(request.bOpen);
    // Every picture first, then bitmaps and one type per form, then all files.
    ASSERT_EQ(request.filters.size(), 10u);
    EXPECT_EQ(request.filters[0].first, "All Pictures");
    // Only the start of the pattern list is pinned down, by a substring search; more patterns may
    // follow it.
    EXPECT_NE(request.filters[0].second.find("*.bmp;*.dib;*.png;*.jpg"), std::string::npos);
    EXPECT_EQ(request.filters[1], (std::pair<std::string, std::string>{"Bitmap Files (*.bmp;*.dib)", "*.bmp;*.dib"}));
    EXPECT_EQ(request.filters.back(), (std::pair<std::string, std::string>{"All Files (*.*)", "*.*"}));

    EXPECT_EQ(document->GetTitle(), "photo.bmp");
    EXPECT_EQ(document->GetPathName(), path);
    EXPECT_FALSE(document->IsModified());
    EXPECT_EQ(document->m_image.GetWidth(), 5);
    EXPECT_EQ(Frame()->GetChildFrames().size(), 1u);
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Lumetra - by Tovan - photo.bmp"));
    // Seven titles replace the three of the empty application: the menu bar follows the active
    // window.
    EXPECT_EQ(MenuTitles(Frame()->GetMenu()),
              (QStringList{"&File", "&Edit", "&View", "&Image", "F&ilters", "&Window", "&Help"}));
    ASSERT_EQ(m_app->GetRecentFileList()->GetCount(), 1);
    EXPECT_EQ((*m_app->GetRecentFileList())[0], path);
    EXPECT_TRUE(m_boxes.texts.empty());
}

TEST_F(AppTest, OpeningAnOpenFileActivatesItAndKeepsItsChanges)
{
    const std::string first = WriteUniformBmp("first.bmp", 3, 3, 0x000000FF);
    const std::string second = WriteUniformBmp("second.bmp", 3, 3, 0x0000FF00);
    ASSERT_TRUE(Start());
    CPictavoDoc* document = OpenThroughDialog(first);
    // The change makes the first document distinguishable from its file. If the file were read
    // again later, both the modified flag and the inverted pixel would be lost.
    ASSERT_TRUE(Send(ID_IMAGE_NEGATIVE));
    ASSERT_TRUE(document->IsModified());
    OpenThroughDialog(second);
    // The second picture has to be in front here, otherwise the later check that the first one
    // became active would pass without anything having happened.
    ASSERT_NE(ActiveDoc(), document);

    // The same file under a roundabout name and in quotes.
    const std::string roundabout = "\"" + Path("sub/../first.bmp") + "\"";
    // This test creates no folder "sub", so the ".." has to be resolved in the text of the name,
    // and the quotes stripped, before the path is compared with those of the open documents.
    EXPECT_EQ(m_app->OpenDocumentFile(roundabout), document);
    EXPECT_EQ(ActiveDoc(), document);
    // Still two documents: the request was answered by the existing one instead of a third being
    // made.
    EXPECT_EQ(Documents().size(), 2u);
    EXPECT_TRUE(document->IsModified());
    // In 0x00BBGGRR the file holds red, 0x000000FF, and its negative is 0x00FFFF00. Finding the
    // negative proves that the picture in memory survived the second open.
    EXPECT_EQ(Pixel(document->m_image, 0, 0), 0x00FFFF00u);
}

TEST_F(AppTest, AFileThatDoesNotLoadLeavesNoWindowAndNoRecentEntry)
{
    const std::string text = Path("notes.txt");
    QFile file(QString::fromStdString(text));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    // QFile buffers what is written, so the file is closed before the copy is taken; the copy
    // might otherwise be empty.
    file.close();
    // The same bytes under a bitmap's name: one case has an extension that is no picture's, the
    // other a fitting extension with contents that do not match.
    const std::string broken = Path("broken.bmp");
    QFile::copy(QString::fromStdString(text), QString::fromStdString(broken));

    ASSERT_TRUE(Start());
    for (const std::string& path : {text, broken}) {
        // Cleared for each file, so that the comparison below demands exactly one message for this
        // file and not a sum over both.
        m_boxes.texts.clear();
        // OpenThroughDialog returns the active document, which is null only if the failed open
        // left nothing active.
        EXPECT_EQ(OpenThroughDialog(path), nullptr);
        EXPECT_EQ(m_boxes.texts, std::vector<std::string>{"Failed to open document."}) << path;
    }
    // Objects released with deleteLater disappear only when their deferred-delete events run. They
    // are run here so that a window on its way out is not counted.
    FlushDeletes();
    EXPECT_TRUE(Documents().empty());
    EXPECT_TRUE(Frame()->GetChildFrames().empty());
    EXPECT_EQ(m_app->GetRecentFileList()->GetCount(), 0);
    EXPECT_EQ(MenuTitles(Frame()->GetMenu()).size(), 3);
}

TEST_F(AppTest, RecentFilesAreStoredAtExitAndAFailingEntryLeavesTheList)
{
    // kept is opened first and lost second, which makes lost the newest entry: File1 in the
    // settings and the first command in the menu.
    const std::string kept = WriteUniformBmp("kept.bmp", 2, 2, 0);
    const std::string lost = WriteUniformBmp("a-name-long-enough-to-be-shortened.bmp", 2, 2, 0);
    ASSERT_TRUE(Start());
    m_app->OpenDocumentFile(kept);
    m_app->OpenDocumentFile(lost);
    // A value set by hand, to be found again in the settings file and in the second application
    // object.
    m_app->m_nNumPreviewPages = 2;
    m_app->ExitInstance();
    // Start builds the new application before its assignment destroys the old one. Without this
    // reset two application objects would exist at the same time.
    m_app.reset();
    FlushDeletes();
    {
        // An independent reader of what ExitInstance wrote. The block ends its life before the
        // second start reads the same settings.
        QSettings settings(QStringLiteral("Lumetra"), QStringLiteral("Imagora"));
        EXPECT_EQ(settings.value("Recent File List/File1").toString().toStdString(), lost);
        EXPECT_EQ(settings.value("Recent File List/File2").toString().toStdString(), kept);
        EXPECT_EQ(settings.value("Settings/PreviewPages").toInt(), 2);
    }

    // The file goes while no application is running. The count of two after the start shows that
    // the list is loaded without checking that its files still exist.
    QFile::remove(QString::fromStdString(lost));
    ASSERT_TRUE(Start());
    ASSERT_EQ(m_app->GetRecentFileList()->GetCount(), 2);
    EXPECT_EQ(m_app->m_nNumPreviewPages, 2);
    EXPECT_LE(m_app->GetRecentFileList()->GetDisplayName(1).size(), 30u);

    // The File menu lists both, newest first.
    QAction* entry = Frame()->FindMenuAction(ID_FILE_MRU_FIRST);
    ASSERT_NE(entry, nullptr);
    Frame()->UpdateMenu(qobject_cast<QMenu*>(entry->parent()));
    // Looked up afresh, because an update of the menu may replace its entries, and a pointer taken
    // before it must not be relied on.
    entry = Frame()->FindMenuAction(ID_FILE_MRU_FIRST);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->text().startsWith(QStringLiteral("&1 ")));
    EXPECT_TRUE(entry->isEnabled());

    // The command counts as handled although the file cannot be opened, hence true. The failure
    // shows in the message box and in the entry leaving the list.
    EXPECT_TRUE(Send(ID_FILE_MRU_FIRST));
    EXPECT_EQ(m_boxes.Last(), "Failed to open document.");
    ASSERT_EQ(m_app->GetRecentFileList()->GetCount(), 1);
    EXPECT_EQ((*m_app->GetRecentFileList())[0], kept);
    // The same command now means another file: with lost gone, kept has moved up to the first
    // place.
    EXPECT_TRUE(Send(ID_FILE_MRU_FIRST));
    ASSERT_NE(ActiveDoc(), nullptr);
    EXPECT_EQ(ActiveDoc()->GetPathName(), kept);
}

// One row of the table: name becomes the suffix of the test's name, path is the input, and shown
// the exact text expected at a limit of 30 characters.
struct AbbreviateCase {
    const char* name;
    const char* path;
    const char* shown;
};
// GoogleTest finds this overload by the type of the argument and prints the row's name in a
// failure instead of its raw bytes.
void PrintTo(const AbbreviateCase& row, std::ostream* out)
{
    *out << row.name;
}

class AbbreviatePathTest : public ::testing::TestWithParam<AbbreviateCase> {};

TEST_P(AbbreviatePathTest, ShortensToThirtyCharacters)
{
    const AbbreviateCase& row = GetParam();
    const std::string shown = AbbreviatePath(row.path, 30);
    EXPECT_EQ(shown, row.shown);
    // The rule behind the table: the result fits into 30 characters, or it is the bare file name,
    // which is not cut even when it is longer.
    EXPECT_TRUE(shown.size() <= 30 || shown == QFileInfo(row.path).fileName().toStdString());
}

// "/home/.../holiday/beach.bmp" has 27 characters; keeping "ann" as well would make 31, one too
// many. ".../a-very-long-file-name.bmp" has 29, with no room for "/home". The last name alone has
// 44 characters and is shown whole.
INSTANTIATE_TEST_SUITE_P(
    Paths, AbbreviatePathTest,
    ::testing::Values(AbbreviateCase{"ShortPathUnchanged", "/home/ann/a.bmp", "/home/ann/a.bmp"},
                      AbbreviateCase{"MiddleFoldersGo", "/home/ann/pictures/holiday/beach.bmp",
                                     "/home/.../holiday/beach.bmp"},
                      AbbreviateCase{"OnlyTheNameFits", "/home/ann/pictures/a-very-long-file-name.bmp",
                                     ".../a-very-long-file-name.bmp"},
                      AbbreviateCase{"LongNameShownWhole", "/x/y/an-extremely-long-file-name-of-a-picture.bmp",
                                     "an-extremely-long-file-name-of-a-picture.bmp"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(AppTest, CloseAllStopsAtTheCancelOfTheSecondQuestion)
{
    ASSERT_TRUE(Start());
    // Kept to compare identities afterwards. The first pointer is stale once its document has
    // closed, so only entries 1 and 2 are used from then on.
    std::vector<CPictavoDoc*> documents;
    for (const char* name : {"one.bmp", "two.bmp", "three.bmp"}) {
        documents.push_back(OpenThroughDialog(WriteUniformBmp(name, 2, 2, 0x00808080)));
        ASSERT_TRUE(Send(ID_IMAGE_NEGATIVE));
    }
    m_boxes.texts.clear();
    // No discards the changes of one.bmp and closes it; Cancel at two.bmp ends the whole command,
    // so three.bmp is not even asked about.
    m_boxes.answers = {IDNO, IDCANCEL};
    EXPECT_TRUE(Send(ID_WINDOW_CLOSE_ALL));
    EXPECT_EQ(m_boxes.texts, (std::vector<std::string>{"Save changes to one.bmp?", "Save changes to two.bmp?"}));
    // types is not cleared as texts is, so a length of exactly two also shows that no box appeared
    // while the pictures were opened and inverted.
    EXPECT_EQ(m_boxes.types, (std::vector<UINT>(2, MB_YESNOCANCEL | MB_ICONEXCLAMATION)));
    const std::vector<CDocument*> open = Documents();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0], documents[1]);
    EXPECT_EQ(open[1], documents[2]);
    EXPECT_TRUE(documents[1]->IsModified());
}

TEST_F(AppTest, ExitAsksAboutEveryModifiedDocument)
{
    ASSERT_TRUE(Start());
    for (const char* name : {"one.bmp", "two.bmp"}) {
        OpenThroughDialog(WriteUniformBmp(name, 2, 2, 0x00808080));
        ASSERT_TRUE(Send(ID_IMAGE_NEGATIVE));
    }
    // An unmodified document among the others: it must stay out of the questions, yet be closed by
    // the exit.
    OpenThroughDialog(WriteUniformBmp("clean.bmp", 2, 2, 0));

    // Cancel at the second question stops the exit.
    m_boxes.texts.clear();
    // Unlike Close All, the exit puts its questions before closing anything. After No and Cancel
    // all three documents are still open, one.bmp included.
    m_boxes.answers = {IDNO, IDCANCEL};
    EXPECT_TRUE(Send(ID_APP_EXIT));
    EXPECT_EQ(m_boxes.texts.size(), 2u);
    EXPECT_EQ(Documents().size(), 3u);
    EXPECT_TRUE(Frame()->isVisible());

    m_boxes.texts.clear();
    // The No given before the cancelled exit is not remembered; both questions come again.
    m_boxes.answers = {IDNO, IDNO};
    EXPECT_TRUE(Send(ID_APP_EXIT));
    EXPECT_EQ(m_boxes.texts, (std::vector<std::string>{"Save changes to one.bmp?", "Save changes to two.bmp?"}));
    EXPECT_TRUE(Documents().empty());
    EXPECT_FALSE(Frame()->isVisible());
}

TEST_F(AppTest, ClosingTheLastWindowAsksAndCancelKeepsIt)
{
    ASSERT_TRUE(Start());
    CPictavoDoc* document = OpenThroughDialog(WriteUniformBmp("one.bmp", 2, 2, 0x00808080));
    ASSERT_TRUE(Send(ID_IMAGE_NEGATIVE));
    // A second window on the same document gives it two views. Its title carries a number only
    // while there is more than one, so the remaining window is plain "one.bmp" again.
    ASSERT_TRUE(Send(ID_WINDOW_NEW));
    ASSERT_EQ(document->GetViews().size(), 2u);
    EXPECT_EQ(Frame()->MDIGetActive()->windowTitle(), QStringLiteral("one.bmp:2"));

    // The first of two windows closes without a question.
    m_boxes.texts.clear();
    Frame()->GetChildFrames().front()->close();
    EXPECT_TRUE(m_boxes.texts.empty());
    ASSERT_EQ(document->GetViews().size(), 1u);
    EXPECT_EQ(Frame()->MDIGetActive()->windowTitle(), QStringLiteral("one.bmp"));

    // The last window now decides over the document, so closing it asks. Cancel must leave window
    // and document in place, which lets the same close be repeated below with No.
    m_boxes.answers = {IDCANCEL};
    Frame()->GetChildFrames().front()->close();
    EXPECT_EQ(m_boxes.Last(), "Save changes to one.bmp?");
    EXPECT_EQ(Documents().size(), 1u);

    m_boxes.answers = {IDNO};
    Frame()->GetChildFrames().front()->close();
    EXPECT_TRUE(Documents().empty());
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Lumetra - by Tovan"));
}

TEST_F(AppTest, DroppedFilesAreOpened)
{
    const std::string first = WriteUniformBmp("first.bmp", 2, 2, 0);
    const std::string second = WriteUniformBmp("second.bmp", 2, 2, 0);
    ASSERT_TRUE(Start());
    QMimeData data;
    data.setUrls(
        {QUrl::fromLocalFile(QString::fromStdString(first)), QUrl::fromLocalFile(QString::fromStdString(second))});
    // The event only points to the mime data, which therefore has to outlive it. The call goes
    // through QObject because event() is public there but protected in QWidget.
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Straight to the window's handler, as the platform's drop delivers it.
    static_cast<QObject*>(Frame())->event(&drop);
    ASSERT_EQ(Documents().size(), 2u);
    // The documents appear in the order of the dropped URLs.
    EXPECT_EQ(Documents()[1]->GetPathName(), second);
}
