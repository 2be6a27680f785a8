// How the program's windows look and behave in a running program: the image
// windows' sizes and places, the main title, the program's icon everywhere,
// Escape that closes a menu or dialog, greyed items and separators of the
// menus, menus that are current while closed, the right-click menu over the
// bars, the file dialogs, documents that cannot be made, and printing from
// the command line; and the geometry behind the window places.
#include "../../app/aboutdlg.h"
#include "../../app/intvaluedlg.h"
#include "../../framework/mdigeometry.h"
#include "../../framework/printsetupdlg.h"
#include "../../framework/selectwindowdlg.h"
#include "../../res/dialogs.h"
#include "../../ui/resourceimages.h"
#include "../../ui/viewgeometry.h"
#include "apptest.h"

#include <algorithm>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <functional>

#include <ostream>

namespace {

// Runs events until ready holds or the time is up; whether it holds.
bool WaitUntil(const std::function<bool()>& ready, int milliseconds = 5000)
{
    // The condition is tested before the clock, so one that already holds returns true without
    // running an event. The limit is checked between passes, and a slow event handler can overrun
    // it.
    QElapsedTimer clock;
    clock.start();
    while (!ready()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The short sleep keeps the wait from taking a whole processor while no events arrive.
        QThread::msleep(5);
    }
    return true;
}

// Helpers shared by the tests below, on top of the fixture that starts the program, sends it
// commands and answers its message boxes.
class WindowsTest : public AppTest {
protected:
    // Starts the program and opens photo.bmp, the name that the title tests expect. It returns
    // null if the start fails, so callers assert the result before they touch the frame. Tests
    // that use it do not call Start() themselves.
    CPictavoDoc* OpenPicture(int width, int height)
    {
        if (!Start())
            return nullptr;
        CPictavoDoc* document = OpenThroughDialog(WriteUniformBmp("photo.bmp", width, height, 0x00202020));
        Pump();
        return document;
    }
    // The viewport's own rectangle starts at (0, 0), the same origin the child windows' geometry
    // is measured from, so the two can be compared directly.
    QRect Area() const { return Frame()->GetMdiArea()->viewport()->rect(); }
    // The title has to include its ampersand, as in "F&ilters", since the raw action text is
    // compared. Without a match the result is null.
    QMenu* TopMenu(const QString& title) const
    {
        for (QAction* action : Frame()->GetMenu()->actions())
            if (action->text() == title)
                return action->menu();
        return nullptr;
    }
    // Images compare equal only in the same size and format, so each icon is brought to 32 x 32
    // ARGB before a test compares it.
    static QImage IconImage(const QIcon& icon)
    {
        return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    }
    // The press goes straight to the target, whichever widget has the focus, and is handled before
    // the call returns. A press the target does not accept still travels on to its parents, which
    // is what the Escape test depends on.
    static void Escape(QWidget* target)
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
        QApplication::sendEvent(target, &press);
    }
};

TEST_F(WindowsTest, ANewImageWindowTakesThreeQuartersOfTheAreaWhateverThePicture)
{
    // Without floating bars over the area (those come below).
    ASSERT_TRUE(Start());
    // Both bars are shown at the start, and these two commands switch them off.
    ASSERT_TRUE(Send(ID_VIEW_HISTOGRAM));
    ASSERT_TRUE(Send(ID_VIEW_COLOR_PALETTE));
    ASSERT_NE(OpenThroughDialog(WriteUniformBmp("photo.bmp", 64, 48, 0x00202020)), nullptr);
    Pump();
    CMDIChildWnd* first = Frame()->MDIGetActive();
    const QRect area = Area();
    // The multiplication comes first and the division drops the remainder: an area 801 wide gives
    // 2403 / 4 = 600. The expected value must be worked out in the same order.
    EXPECT_EQ(first->geometry(), QRect(0, 0, area.width() * 3 / 4, area.height() * 3 / 4));
    // Its picture sits at the top-left of the white view.
    EXPECT_EQ(ActiveView()->GetScrollPosition(), QPoint(0, 0));

    // The next ones cascade from it, all inside the area: a split makes three.
    ASSERT_TRUE(Send(ID_CHANNEL_SPLITTING));
    Pump();
    const std::vector<CMDIChildWnd*> windows = Frame()->GetChildFrames();
    // The opened picture and the three channel windows of the split.
    ASSERT_EQ(windows.size(), 4u);
    const int step = Frame()->GetCascadeStep();
    // Each window is compared with the one before it, so the loop starts at the second. It relies
    // on the list being in the order of opening.
    for (std::size_t i = 1; i < windows.size(); ++i) {
        EXPECT_TRUE(area.contains(windows[i]->geometry())) << i;
        EXPECT_EQ(windows[i]->size(), first->size()) << i;
        EXPECT_EQ(windows[i]->pos(), windows[i - 1]->pos() + QPoint(step, step)) << i;
    }
    // Cascade and Tile keep every window inside the area.
    for (UINT id : {ID_WINDOW_CASCADE, ID_WINDOW_TILE_HORZ, ID_WINDOW_TILE_VERT}) {
        // These commands set sizes and places anew, so the area is checked again after each one.
        ASSERT_TRUE(Send(id));
        Pump();
        for (CMDIChildWnd* window : Frame()->GetChildFrames())
            EXPECT_TRUE(area.contains(window->geometry())) << id;
    }
}

TEST_F(WindowsTest, NewAndCascadedWindowsKeepTheirCaptionButtonsClearOfTheBars)
{
    // The bars at their first places over the area; six windows.
    ASSERT_NE(OpenPicture(64, 48), nullptr);
    ASSERT_TRUE(Send(ID_CHANNEL_SPLITTING));
    ASSERT_TRUE(Send(ID_WINDOW_NEW));
    ASSERT_TRUE(Send(ID_WINDOW_NEW));
    Pump();
    // One picture, three channels from the split and two further windows make six.
    ASSERT_EQ(Frame()->GetChildFrames().size(), 6u);
    // ASSERT in a lambda leaves the lambda and not the test, so the lambda has to return nothing,
    // and a failure here still lets the cascade part run.
    const auto expectClear = [this](const char* when) {
        const CChildArea area = Frame()->GetChildArea(nullptr);
        // With no bar over the area the inner loop would have nothing to compare and the test
        // would pass without testing anything.
        ASSERT_FALSE(area.bars.empty()) << "no bar over the area";
        for (CMDIChildWnd* window : Frame()->GetChildFrames()) {
            const QRect place = window->geometry();
            // The buttons' rectangle is computed from the window's outer geometry, with the same
            // function that the geometry tests at the end use.
            const CChildRect rect = CaptionButtons({place.x(), place.y(), place.width(), place.height()}, area);
            const QRect buttons(rect.x, rect.y, rect.cx, rect.cy);
            EXPECT_TRUE(Area().contains(place)) << when;
            for (const CChildRect& bar : area.bars)
                EXPECT_FALSE(buttons.intersects(QRect(bar.x, bar.y, bar.cx, bar.cy)))
                    << when << ": " << window->windowTitle().toStdString();
        }
    };
    expectClear("opened");
    ASSERT_TRUE(Send(ID_WINDOW_CASCADE));
    Pump();
    expectClear("cascaded");
}

TEST_F(WindowsTest, AWindowOpenedWhileAnotherIsMaximisedIsRestoredToANewWindowsPlace)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Send(ID_VIEW_HISTOGRAM));
    ASSERT_TRUE(Send(ID_VIEW_COLOR_PALETTE));
    ASSERT_NE(OpenThroughDialog(WriteUniformBmp("a.bmp", 64, 48, 0x00202020)), nullptr);
    CMDIChildWnd* first = Frame()->MDIGetActive();
    // The second picture is opened with this window maximised, and the new one is expected to come
    // up maximised as well.
    first->showMaximized();
    ASSERT_NE(OpenThroughDialog(WriteUniformBmp("b.bmp", 64, 48, 0x00404040)), nullptr);
    Pump();
    CMDIChildWnd* second = Frame()->MDIGetActive();
    ASSERT_NE(second, first);
    EXPECT_TRUE(second->isMaximized());
    second->showNormal();
    Pump();
    const int step = Frame()->GetCascadeStep();
    // The restored place is one cascade step from the corner at the usual three quarters. It must
    // not be the maximised size or the first window's place.
    EXPECT_EQ(second->geometry(), QRect(step, step, Area().width() * 3 / 4, Area().height() * 3 / 4));
}

TEST_F(WindowsTest, ClosingAMaximisedWindowKeepsTheNextOneMaximised)
{
    ASSERT_NE(OpenPicture(16, 16), nullptr);
    ASSERT_NE(OpenThroughDialog(WriteUniformBmp("b.bmp", 16, 16, 0x00404040)), nullptr);
    CMDIChildWnd* second = Frame()->MDIGetActive();
    second->showMaximized();
    Pump();
    ASSERT_TRUE(Send(ID_FILE_CLOSE));
    FlushDeletes();
    // The first window was opened at normal size and becomes active when the second closes. It has
    // to take over the maximised state, and with it the brackets in the main title.
    CMDIChildWnd* first = Frame()->MDIGetActive();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isMaximized());
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Lumetra - by Tovan - [photo.bmp]"));
}

TEST_F(WindowsTest, ExitCancelledAtTheQuestionLeavesEveryWindowAsItWas)
{
    ASSERT_NE(OpenPicture(16, 16), nullptr);
    // Changing both pictures gives the program something to ask about on exit; unmodified
    // documents would close without a question.
    ASSERT_TRUE(Send(ID_IMAGE_NEGATIVE));
    ASSERT_NE(OpenThroughDialog(WriteUniformBmp("b.bmp", 16, 16, 0x00404040)), nullptr);
    ASSERT_TRUE(Send(ID_IMAGE_NEGATIVE));
    Frame()->MDIGetActive()->showMaximized();
    Frame()->show();
    Pump();
    // normalGeometry is the place a window returns to when restored. Recording it with the state
    // shows damage that a maximised window's current geometry would hide.
    std::vector<std::pair<bool, QRect>> before;
    for (CMDIChildWnd* window : Frame()->GetChildFrames())
        before.emplace_back(window->isMaximized(), window->normalGeometry());
    m_boxes.answers = {IDCANCEL};
    ASSERT_TRUE(Send(ID_APP_EXIT));
    Pump();
    // Two documents are modified but one question is asked: Cancel at the first ends the whole
    // exit.
    ASSERT_EQ(m_boxes.texts.size(), 1u);
    std::vector<std::pair<bool, QRect>> after;
    for (CMDIChildWnd* window : Frame()->GetChildFrames())
        after.emplace_back(window->isMaximized(), window->normalGeometry());
    EXPECT_EQ(after, before);
}

TEST_F(WindowsTest, TheMainTitleNamesTheActiveWindowMaximisedInBrackets)
{
    ASSERT_NE(OpenPicture(8, 8), nullptr);
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Lumetra - by Tovan - photo.bmp"));
    Frame()->MDIGetActive()->showMaximized();
    Pump();
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Lumetra - by Tovan - [photo.bmp]"));
    Frame()->MDIGetActive()->showNormal();
    Pump();
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Lumetra - by Tovan - photo.bmp"));

    // A second window of the picture: its own title in both states.
    CMDIChildWnd* first = Frame()->MDIGetActive();
    // A second window on the same document numbers both: the new one becomes photo.bmp:2 and the
    // first, until now without a number, photo.bmp:1.
    ASSERT_TRUE(Send(ID_WINDOW_NEW));
    Pump();
    CMDIChildWnd* second = Frame()->MDIGetActive();
    ASSERT_NE(second, first);
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Lumetra - by Tovan - photo.bmp:2"));
    second->showMaximized();
    Pump();
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Lumetra - by Tovan - [photo.bmp:2]"));
    // Activating the other window carries the maximised state over, so the brackets stay and the
    // number changes.
    Frame()->MDIActivate(first);
    Pump();
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Lumetra - by Tovan - [photo.bmp:1]"));
}

TEST_F(WindowsTest, TheWindowMenuListsNineWindowsWithTheirDigitsThenMoreWindows)
{
    ASSERT_NE(OpenPicture(8, 8), nullptr);
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE(Send(ID_WINDOW_NEW));
    Pump();
    ASSERT_EQ(Frame()->GetChildFrames().size(), 12u);
    QMenu* menu = TopMenu(QStringLiteral("&Window"));
    ASSERT_NE(menu, nullptr);
    // The menu is not opened here, so it is brought up to date by hand before its actions are
    // read.
    Frame()->UpdateMenu(menu);
    QStringList listed;
    QAction* more = nullptr;
    for (QAction* action : menu->actions()) {
        // An ampersand followed by a digit marks a window entry. The length is checked first
        // because at(1) needs a second character.
        if (action->text().size() > 1 && action->text().at(0) == '&' && action->text().at(1).isDigit())
            listed << action->text();
        else if (action->text() == QStringLiteral("&More Windows..."))
            more = action;
    }
    // One digit each, the active (twelfth) window in the ninth place.
    const QStringList expected{"&1 photo.bmp:1", "&2 photo.bmp:2", "&3 photo.bmp:3", "&4 photo.bmp:4", "&5 photo.bmp:5",
                               "&6 photo.bmp:6", "&7 photo.bmp:7", "&8 photo.bmp:8", "&9 photo.bmp:12"};
    EXPECT_EQ(listed, expected);
    ASSERT_NE(more, nullptr) << "no More Windows...";
    EXPECT_EQ(menu->actions().back(), more);

    // It lists every window and brings the chosen one to the front.
    QStringList offered;
    // The hook acts as the user when a modal dialog would start, so nothing waits for input. It
    // gets whichever dialog comes up and cancels those it does not know.
    CDialog::SetModalHook([&offered](CDialog& dialog) {
        auto* select = dynamic_cast<CSelectWindowDlg*>(&dialog);
        if (!select)
            return IDCANCEL;
        for (int i = 0; i < select->GetList()->count(); ++i)
            offered << select->GetList()->item(i)->text();
        // Rows count from 0, so row 11 is the twelfth window, the active one. Choosing row 10 must
        // bring photo.bmp:11 to the front.
        EXPECT_EQ(select->GetList()->currentRow(), 11);
        select->GetList()->setCurrentRow(10);
        return dialog.ClickOK() ? IDOK : IDCANCEL;
    });
    more->trigger();
    // The hook holds a reference to a local list and has to be removed before this function
    // returns.
    CDialog::SetModalHook(nullptr);
    EXPECT_EQ(offered.size(), 12);
    EXPECT_EQ(Frame()->MDIGetActive()->windowTitle(), QStringLiteral("photo.bmp:11"));
}

TEST_F(WindowsTest, DuplicateImageOpensAsTheNextCascadedWindowNeverOnTheOriginal)
{
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Send(ID_VIEW_HISTOGRAM));
    ASSERT_TRUE(Send(ID_VIEW_COLOR_PALETTE));
    ASSERT_NE(OpenThroughDialog(WriteUniformBmp("photo.bmp", 8, 8, 0x00202020)), nullptr);
    CMDIChildWnd* original = Frame()->MDIGetActive();
    const int step = Frame()->GetCascadeStep();
    ASSERT_TRUE(Send(ID_WINDOW_NEW));
    // Opened straight after the original, the new window is one step right and down of it.
    EXPECT_EQ(Frame()->MDIGetActive()->pos(), original->pos() + QPoint(step, step));
    // Windows until the cascade starts again at the corner, where the
    // original is; the one in front is duplicated there each time.
    for (int i = 0; i < 12; ++i) {
        // On passes 2, 5, 8 and 11 the original is brought to the front, so it is the one being
        // duplicated at different points of the cascade, including after it has wrapped round to
        // the corner.
        if (i % 3 == 2)
            Frame()->MDIActivate(original);
        // The window in front has to be noted before the command, since the new window becomes the
        // active one.
        const CMDIChildWnd* front = Frame()->MDIGetActive();
        ASSERT_TRUE(Send(ID_WINDOW_NEW));
        Pump();
        EXPECT_NE(Frame()->MDIGetActive()->pos(), front->pos()) << "on top of the window duplicated, " << i;
    }
}

TEST_F(WindowsTest, TheWindowsNameTheProgramsDesktopEntry)
{
    // Desktops match the program's windows to its menu entry by this name.
    ASSERT_TRUE(Start());
    // desktopFileName has no suffix, so it is added to get the file that must exist in the
    // packaging folder.
    const QString entry = QGuiApplication::desktopFileName() + QStringLiteral(".desktop");
    EXPECT_TRUE(QFile::exists(QStringLiteral(IMAGORA_TESTDATA "/../../packaging/") + entry)) << entry.toStdString();
}

TEST_F(WindowsTest, EveryWindowCarriesTheProgramsIcon)
{
    ASSERT_NE(OpenPicture(8, 8), nullptr);
    // The loaded program icon is the reference for every comparison below.
    const QImage icon = IconImage(LoadAppIcon());
    EXPECT_EQ(IconImage(Frame()->MDIGetActive()->windowIcon()), icon);
    EXPECT_EQ(IconImage(Frame()->windowIcon()), icon);
    // The dialog is built but not shown; its icon, labels and window flags can be read without
    // that.
    CAboutDlg about;
    EXPECT_EQ(IconImage(about.windowIcon()), icon);
    // The About box's icon control shows it too.
    bool shown = false;
    // Labels that hold text have no pixmap and are passed over. If no label has a picture, the
    // flag stays false and the test fails.
    for (const QLabel* label : about.findChildren<QLabel*>())
        if (!label->pixmap().isNull())
            shown = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32) == icon;
    EXPECT_TRUE(shown);
    // No minimise or maximise box on a dialog.
    EXPECT_FALSE(about.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
}

TEST_F(WindowsTest, EscapeThatClosesAMenuOrADialogGoesNoFurther)
{
    ASSERT_NE(OpenPicture(8, 8), nullptr);
    ActiveView()->setFocus();
    QMenu* menu = TopMenu(QStringLiteral("&View"));
    ASSERT_NE(menu, nullptr);
    // popup returns at once, whereas exec would wait in a loop of its own until the menu closes.
    menu->popup(QPoint(10, 10));
    Pump();
    Escape(menu);
    Pump();
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(Frame()->m_bFullScreen, 0) << "the menu's Escape reached the view";

    // A value dialog closed with Escape.
    CDialog::SetModalHook([](CDialog& dialog) {
        // Escape is sent from inside the hook, while the dialog is the modal one. If it does not
        // end the dialog, the hook answers IDOK, and a change to the picture would then appear in
        // the undo check below.
        Escape(&dialog);
        return dialog.IsEnded() ? dialog.GetResult() : IDOK;
    });
    ASSERT_TRUE(Send(ID_IMAGE_CONTRAST));
    CDialog::SetModalHook(nullptr);
    Pump();
    EXPECT_EQ(Frame()->m_bFullScreen, 0) << "the dialog's Escape reached the view";
    EXPECT_FALSE(ActiveDoc()->m_image.CanUndo());

    // The next Escape in the picture switches full screen.
    Escape(ActiveView());
    Pump();
    // This shows that Escape in the view really does switch full screen. Without it the two zeros
    // above would prove nothing.
    EXPECT_EQ(Frame()->m_bFullScreen, 1);
}

TEST_F(WindowsTest, AGreyedItemCanBeHighlightedAndShowsItsPrompt)
{
    ASSERT_TRUE(Start());
    QMenu* file = TopMenu(QStringLiteral("&File"));
    ASSERT_NE(file, nullptr);
    // Opened from the menu bar, as a user opens it.
    Frame()->GetMenu()->setActiveAction(file->menuAction());
    Pump();
    // No file has been opened yet, so the first recent file entry has nothing to open and is
    // greyed.
    QAction* recent = Frame()->FindMenuAction(ID_FILE_MRU_FIRST);
    ASSERT_NE(recent, nullptr);
    ASSERT_FALSE(recent->isEnabled());
    file->setActiveAction(recent);
    Pump();
    EXPECT_EQ(file->activeAction(), recent);
    // The prompt in the status bar has to follow the highlight even though the item cannot be
    // chosen.
    EXPECT_EQ(Frame()->statusBar()->currentMessage(), QStringLiteral("Open this document"));
    // The highlight bar is drawn under it, as under any other item.
    const QImage shown = file->grab().toImage().convertToFormat(QImage::Format_RGB32).scaled(file->size());
    const QRect row = file->actionGeometry(recent);
    const QRgb highlight = file->palette().color(QPalette::Active, QPalette::Highlight).rgb();
    // Pixels of the highlight colour are counted along the middle of the row. The text covers some
    // of them, so more than half of the width is enough.
    int lit = 0;
    for (int x = row.left(); x <= row.right(); ++x)
        lit += shown.pixel(x, row.center().y()) == highlight ? 1 : 0;
    EXPECT_GT(lit, row.width() / 2) << "no highlight bar";
    file->hide();
}

TEST_F(WindowsTest, SeparatorsStandWhereTheMenusPutThem)
{
    ASSERT_NE(OpenPicture(8, 8), nullptr);
    for (const char* title : {"&View", "&Image", "F&ilters", "&Window"}) {
        QMenu* menu = TopMenu(QString::fromLatin1(title));
        ASSERT_NE(menu, nullptr) << title;
        menu->popup(QPoint(10, 10));
        Pump();
        const QList<QAction*> actions = menu->actions();
        // The Window menu begins with one (its window list follows), the
        // View and Filters menus end with one, and in the Image menu the
        // adjustments and the geometry follow its last one.
        QAction* edge = QString::fromLatin1(title) == "&Window" ? actions.front() : actions.back();
        if (QString::fromLatin1(title) == "&Image") {
            // Searching from the back finds the last separator of the menu, wherever the items
            // around it stand.
            const auto last =
                std::find_if(actions.rbegin(), actions.rend(), [](QAction* a) { return a->isSeparator(); });
            ASSERT_NE(last, actions.rend());
            edge = *last;
            EXPECT_EQ(actions[actions.indexOf(edge) + 1]->text(), QStringLiteral("A&djust"));
        }
        ASSERT_TRUE(edge->isSeparator()) << title;
        // A QMenu gives no space to separators at its start or end, or to doubled ones, unless
        // told to keep them. A height of 0 would mean the separator exists as an action but is not
        // drawn.
        EXPECT_GT(menu->actionGeometry(edge).height(), 0) << title;
        menu->hide();
    }
}

TEST_F(WindowsTest, MenuItemsAreCurrentWhileTheMenuIsClosed)
{
    ASSERT_NE(OpenPicture(8, 8), nullptr);
    ASSERT_TRUE(Send(ID_IMAGE_NEGATIVE));
    Pump();
    // No menu has been opened since the command ran, so the action's state and text must have been
    // updated without that.
    QAction* undo = Frame()->FindMenuAction(ID_EDIT_UNDO);
    ASSERT_NE(undo, nullptr);
    EXPECT_TRUE(undo->isEnabled());
    // The tab separates the item's text from its shortcut column. The middle part names the step
    // that would be undone.
    EXPECT_EQ(undo->text(), QStringLiteral("&Undo Negate\tCtrl+Z"));
    EXPECT_FALSE(Frame()->FindMenuAction(ID_EDIT_REDO)->isEnabled());
}

TEST_F(WindowsTest, TheRightClickMenuOverTheBarsRunsTheViewCommands)
{
    ASSERT_TRUE(Start());
    // createPopupMenu hands the menu over to its caller, so the pointer here deletes it.
    std::unique_ptr<QMenu> menu(Frame()->createPopupMenu());
    ASSERT_NE(menu, nullptr);
    QAction* histogram = nullptr;
    for (QAction* action : menu->actions()) {
        // Each action carries its command id as data. Its check mark must agree with what the
        // command itself reports.
        const CCmdUI state = Query(action->data().toUInt());
        EXPECT_EQ(action->isChecked(), state.m_nCheck != 0) << action->text().toStdString();
        if (action->data().toUInt() == ID_VIEW_HISTOGRAM)
            histogram = action;
    }
    ASSERT_NE(histogram, nullptr);
    EXPECT_EQ(histogram->text(), QStringLiteral("&Histogram"));
    histogram->trigger();
    // The bar was shown at the start, so one trigger hides it, and the command's check mark has to
    // go with it.
    EXPECT_FALSE(Frame()->IsControlBarShown(ID_VIEW_HISTOGRAM));
    EXPECT_EQ(Query(ID_VIEW_HISTOGRAM).m_nCheck, 0);
}

TEST_F(WindowsTest, PrintingFromTheCommandLineShowsNoWindow)
{
    const std::string path = WriteUniformBmp("print.bmp", 4, 4, 0x00102030);
    // With -p the start is expected to return false: the file is printed and there is no program
    // left to run in a window.
    EXPECT_FALSE(Start({QStringLiteral("-p"), QString::fromStdString(path)}));
    Pump();
    // Top-level widgets include hidden ones, so each is checked for being visible; its class and
    // title are printed if it is.
    for (const QWidget* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(window->isVisible())
            << window->metaObject()->className() << " " << window->windowTitle().toStdString();
}

TEST_F(WindowsTest, ADocumentThatCannotBeMadeIsReportedAndItsRecentEntryStays)
{
    ASSERT_NE(OpenPicture(4, 4), nullptr);
    // The path is read while the document is still open, because it is needed again after the
    // close.
    const std::string path = ActiveDoc()->GetPathName();
    ASSERT_TRUE(Send(ID_FILE_CLOSE));
    FlushDeletes();
    ASSERT_EQ(m_app->GetRecentFileList()->GetCount(), 1);

    // While this hook returns true, making a document fails although the file itself is good. It
    // applies to the whole program and is therefore removed again below.
    CDocTemplate::SetCreateFailureHook([] { return true; });
    EXPECT_EQ(OpenThroughDialog(path), nullptr);
    EXPECT_EQ(m_boxes.Last(), "Failed to create empty document.");
    // The first report is cleared, so the comparison below proves that the recent file entry
    // raises exactly one of its own.
    m_boxes.texts.clear();
    ASSERT_TRUE(Send(ID_FILE_MRU_FIRST));
    CDocTemplate::SetCreateFailureHook(nullptr);
    EXPECT_EQ(m_boxes.texts, std::vector<std::string>{"Failed to create empty document."});
    EXPECT_EQ(m_app->GetRecentFileList()->GetCount(), 1) << "a good file stays in the list";
    // The file opens from it once windows can be made again.
    ASSERT_TRUE(Send(ID_FILE_MRU_FIRST));
    // The same entry now opens the file, which shows that the failed tries left nothing behind
    // that blocks it.
    EXPECT_EQ(Documents().size(), 1u);
}

TEST_F(WindowsTest, TheFileDialogsShowTheProgramsTypesAtAReadableSizeAndKeepNothingOfTheirOwn)
{
    ASSERT_TRUE(Start());
    CFileDialogRequest request;
    request.bOpen = false;
    request.filters = {{"Bitmap files (*.bmp)", "*.bmp"}, {"All Files (*.*)", "*.*"}};
    request.strInitialName = Path("photo.bmp");
    // The file in which the toolkit would store its dialog settings, if it were allowed to.
    const QString toolkitFile = QDir(SettingsFolder()).filePath(QStringLiteral("QtProject.conf"));
    {
        // Declared before the dialog, the scope is destroyed after it, and so still covers
        // whatever the dialog writes when it is destroyed.
        CToolkitSettingsScope scope;
        QFileDialog dialog(Frame());
        // A native dialog has no Qt widgets inside, and the searches by object name below would
        // find nothing.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        PrepareFileDialog(dialog, request, QString());
        auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        ASSERT_EQ(types->count(), 2);
        EXPECT_EQ(types->itemText(0), QStringLiteral("Bitmap files (*.bmp)"));
        EXPECT_EQ(types->itemText(1), QStringLiteral("All Files (*.*)"));
        dialog.show();
        Pump();
        auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(list, nullptr);
        // Column 0 holds the names and has a limit of its own below. Each of the others must be at
        // least as wide as its heading.
        for (int column = 1; column < list->header()->count(); ++column) {
            const QString label = list->model()->headerData(column, Qt::Horizontal).toString();
            EXPECT_GE(list->header()->sectionSize(column), list->fontMetrics().horizontalAdvance(label))
                << label.toStdString();
        }
        EXPECT_GE(list->header()->sectionSize(0), 200) << "room for the names";
        dialog.hide();
    }
    // Checked after the block, when the dialog and the scope are both gone, since settings may be
    // written as late as that.
    EXPECT_FALSE(QFile::exists(toolkitFile)) << "the toolkit kept its own settings";
    // The settings go where they went before.
    EXPECT_EQ(
        QFileInfo(QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("QtProject")).fileName())
            .absolutePath(),
        QFileInfo(toolkitFile).absolutePath());
}

TEST_F(WindowsTest, TheOpenDialogSaysOpenAndStartsInTheFolderLastUsed)
{
    ASSERT_TRUE(Start());
    const QString folder = QString::fromStdString(Path("pictures"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The folder is stored as a setting before the command runs, and the dialog has to pick it up
    // from there.
    m_app->OpenSettings()->setValue(QStringLiteral("Settings/LastFolder"), folder);
    // The toolkit's own dialog this time, closed as soon as it shows.
    SetFileDialogHook(nullptr);
    QString title;
    QString shown;
    // Opening the dialog blocks until it is closed, so the timer is set before the command is
    // sent. It fires in the dialog's own event loop, reads what is shown and rejects the dialog,
    // which lets Send return.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        shown = dialog->directory().absolutePath();
        dialog->reject();
    });
    ASSERT_TRUE(Send(ID_FILE_OPEN));
    // The hook was taken away above to let the real dialog appear; the fixture's own file answers
    // are installed again here.
    m_files.Install();
    EXPECT_EQ(title, QStringLiteral("Open"));
    EXPECT_EQ(shown, folder);
    // A rejected dialog opens no document.
    EXPECT_TRUE(Documents().empty());
}

TEST_F(WindowsTest, AMinimisedDialogComesBackAtOnce)
{
    ASSERT_TRUE(Start());
    Frame()->show();
    bool minimised = false;
    bool back = false;
    // DoModal blocks, so this too is queued beforehand and runs while the dialog is up.
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        // As the window manager minimises it, whatever its buttons say.
        dialog->setWindowState(dialog->windowState() | Qt::WindowMinimized);
        minimised = dialog->isMinimized();
        // Waits inside the modal loop for at most the default five seconds; the dialog's return
        // depends on events being handled meanwhile.
        back = WaitUntil([dialog] { return !dialog->isMinimized() && dialog->isVisible(); });
        // Closing the dialog ends DoModal, whether it came back or not, so a failure does not hang
        // the run.
        dialog->close();
    });
    CAboutDlg about;
    about.DoModal();
    // Shows that the dialog really was minimised for a moment; otherwise coming back would hold
    // trivially.
    EXPECT_TRUE(minimised);
    EXPECT_TRUE(back) << "the dialog stayed minimised";
    EXPECT_FALSE(Frame()->isMinimized());
}

TEST_F(WindowsTest, MessageBoxButtonsArePlain)
{
    // Meant for a desktop whose theme gives buttons the toolkit's pictures
    // (the X11 run); offscreen there are none to take away.
    ASSERT_TRUE(Start());
    // The style is asked first, as it decides whether button boxes get icons; the buttons of a
    // real box are checked after it.
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons), 0);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Imagora"), QStringLiteral("Save changes to a.bmp?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, Frame());
    for (QAbstractButton* button : box.buttons())
        EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
}

TEST_F(WindowsTest, PrintSetupOffersTheSystemsPrintersAndSetsThePaper)
{
    ASSERT_TRUE(Start());
    SetPrintDialogHook(nullptr);
    // Whatever shows instead of the set-up dialog is closed, not waited for.
    QTimer guard;
    // Runs every two seconds, also inside the event loop of a modal dialog. If a dialog other than
    // the expected one waits for input, it is rejected and the test fails instead of hanging.
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            other->reject();
    });
    guard.start(2000);
    QStringList offered;
    QString where;
    CDialog::SetModalHook([&](CDialog& dialog) {
        auto* setup = dynamic_cast<CPrintSetupDlg*>(&dialog);
        if (!setup)
            return IDCANCEL;
        where = dialog.windowTitle();
        // The entries are noted before one is chosen, and compared with the system's list after
        // the dialog has closed.
        QComboBox* printers = setup->m_comboPrinter.GetCtrl();
        for (int i = 0; i < printers->count(); ++i)
            offered << printers->itemText(i);
        // The last entry is the PDF file, so the choice works on a machine without printers as
        // well.
        printers->setCurrentIndex(printers->count() - 1);
        QComboBox* sizes = setup->m_comboSize.GetCtrl();
        // The size is looked up by the name Qt itself gives to Letter, so the test does not depend
        // on how that name is worded.
        sizes->setCurrentIndex(sizes->findText(QPageSize(QPageSize::Letter).name()));
        // Portrait is cleared as well as landscape set, so exactly one of the two is checked when
        // OK reads them.
        dialog.CheckDlgButton(IDC_PORTRAIT, 0);
        dialog.CheckDlgButton(IDC_LANDSCAPE, 1);
        return dialog.ClickOK() ? IDOK : IDCANCEL;
    });
    ASSERT_TRUE(Send(ID_FILE_PRINT_SETUP));
    CDialog::SetModalHook(nullptr);
    // The dialog hook removed above is replaced by one that accepts at once, without showing
    // anything.
    SetPrintDialogHook([](QPrinter&, CPrintDialogKind) { return true; });
    EXPECT_EQ(where, QStringLiteral("Print Setup"));
    // The system's printers, then the PDF file, which is chosen here.
    QStringList expected;
    for (const QPrinterInfo& printer : QPrinterInfo::availablePrinters())
        expected << printer.printerName();
    // One more than the system's printers, for the PDF file. With no printers installed the list
    // still has that single entry.
    ASSERT_EQ(offered.size(), expected.size() + 1);
    for (const QString& name : expected)
        EXPECT_TRUE(offered.contains(name)) << name.toStdString();
    EXPECT_EQ(offered.back(), QStringLiteral("Print to File (PDF)"));
    // The paper is read from the program's printer, not from the dialog, so this shows that OK
    // passed the choices on.
    QPrinter* printer = m_app->GetPrinter();
    EXPECT_EQ(printer->pageLayout().pageSize().id(), QPageSize::Letter);
    EXPECT_EQ(printer->pageLayout().orientation(), QPageLayout::Landscape);
}

// ---- Geometry without windows ----

struct BarPlaceCase {
    const char* name;
    CTileRect main;
    // The bars have to end up within this rectangle, even where the main window reaches beyond it.
    CTileRect screen;
    CTileRect histogram; // expected places
    CTileRect colours;
};
void PrintTo(const BarPlaceCase& row, std::ostream* out)
{
    *out << row.name;
}
class BarPlaceTest : public testing::TestWithParam<BarPlaceCase> {};

// Bars of 280 x 170 (histogram) and 80 x 150 (colours).
constexpr BarPlaceCase kBarPlaces[] = {
    {"AtTheirPlacesWhenThereIsRoom",
     {100, 100, 1000, 700},
     {0, 0, 1600, 1000},
     {760, 190, 280, 170},
     {1050, 190, 80, 150}},
    {"PulledInFromTheRightEdgeAndApart",
     {600, 100, 1000, 700},
     {0, 0, 1600, 1000},
     {1240, 190, 280, 170},
     {1520, 190, 80, 150}},
    {"HistogramBelowWhenNoRoomLeft", {0, 0, 300, 200}, {0, 0, 360, 600}, {0, 240, 280, 170}, {250, 90, 80, 150}},
    {"PulledDownOntoTheScreen", {100, -200, 1000, 700}, {0, 0, 1600, 1000}, {760, 0, 280, 170}, {1050, 0, 80, 150}},
};

TEST_P(BarPlaceTest, OnTheScreenAndApart)
{
    const BarPlaceCase& row = GetParam();
    // With the main window's right edge at 1100, the histogram starts 340 and the colours 50 to
    // the left of it, both 90 below its top. With the edge at 1600 the colours would end at 1630,
    // so they move to 1520 and the histogram to 1520 - 280 = 1240. With the edge at 300 the
    // histogram is held at 0 and would overlap the colours at 250, so it goes below them, at 90 +
    // 150 = 240.
    const CBarPlaces places = PlaceFloatingBars(row.main, 280, 170, 80, 150, row.screen);
    EXPECT_EQ(places.histogram, row.histogram);
    EXPECT_EQ(places.colours, row.colours);
}
INSTANTIATE_TEST_SUITE_P(Bars, BarPlaceTest, testing::ValuesIn(kBarPlaces),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ChildPlaces, NewWindowsCascadeInsideTheAreaAndStartAgainAtTheCorner)
{
    // An area of 800 x 600 with a cascade step of 30 and caption buttons of 60 x 24, without bars
    // or other windows.
    CChildArea area{800, 600, 30, 60, 24, {}, {}};
    EXPECT_EQ(DefaultChildSize(800, 600), (CChildRect{0, 0, 600, 450}));
    const CChildRect size = DefaultChildSize(800, 600);
    // Without a previous window the new one goes to the corner at the default size, 800 x 3 / 4 =
    // 600 by 600 x 3 / 4 = 450.
    EXPECT_EQ(NextChildRect(nullptr, area), (CChildRect{0, 0, 600, 450}));
    const CChildRect second{30, 30, 600, 450};
    EXPECT_EQ(NextChildRect(&size, area), second);
    // 600 + 6 x 30 > 800: the seventh would reach past the right edge.
    const std::vector<CChildRect> cascade = CascadeRects(8, area);
    ASSERT_EQ(cascade.size(), 8u);
    // The sixth window still fits: it ends at 150 + 600 = 750 across and at 150 + 450 = 600 down,
    // exactly on the bottom edge.
    EXPECT_EQ(cascade[5], (CChildRect{150, 150, 600, 450}));
    EXPECT_EQ(cascade[6], (CChildRect{0, 0, 600, 450}));
    EXPECT_EQ(cascade[7], second);
    for (const CChildRect& place : cascade) {
        EXPECT_LE(place.x + place.cx, 800);
        EXPECT_LE(place.y + place.cy, 600);
    }
}

// A new window after one at the corner of a 1200 x 700 area (cascade step
// 28, caption buttons 60 x 24), under bars and beside other windows.
struct ChildPlaceCase {
    const char* name;
    std::vector<CChildRect> bars;
    std::vector<CChildRect> windows;
    CChildRect expected;
    // Rows that leave this out get true. The row whose bar fills the whole area sets it to false,
    // because no place there can be clear.
    bool bClear = true; // the buttons end up clear of every bar
};
void PrintTo(const ChildPlaceCase& row, std::ostream* out)
{
    *out << row.name;
}
class ChildPlaceTest : public testing::TestWithParam<ChildPlaceCase> {};

TEST_P(ChildPlaceTest, KeepsTheCaptionButtonsClear)
{
    const ChildPlaceCase& row = GetParam();
    const CChildArea area{1200, 700, 28, 60, 24, row.bars, row.windows};
    // The previous window at the corner has the default size for this area: 1200 x 3 / 4 = 900 by
    // 700 x 3 / 4 = 525.
    const CChildRect corner{0, 0, 900, 525};
    const CChildRect place = NextChildRect(&corner, area);
    EXPECT_EQ(place, row.expected);
    for (const CChildRect& bar : row.bars) {
        if (!row.bClear)
            break;
        // Besides the exact place, the buttons' rectangle is tested against each bar. The
        // comparisons are strict, so buttons that merely touch a bar's edge do not count as under
        // it.
        const CChildRect buttons = CaptionButtons(place, area);
        EXPECT_FALSE(buttons.x < bar.x + bar.cx && bar.x < buttons.x + buttons.cx && buttons.y < bar.y + bar.cy
                     && bar.y < buttons.y + buttons.cy)
            << "under a bar";
    }
}

// A plain step puts the window at 28 with its right edge at 928, short of a bar at 940. A bar at
// 800 makes it narrower, ending at 28 + 765 = 793. A bar at 300 would leave too narrow a window,
// so it goes back to the corner at full size, with its buttons above the bar's top at 40. If
// another window already stands at (28, 28), one more step gives (56, 56).
const ChildPlaceCase kChildPlaces[] = {
    {"NextStepWithoutBars", {}, {}, {28, 28, 900, 525}},
    {"BarBesideTheButtonsLeavesTheWindowWhole", {{940, 40, 260, 200}}, {}, {28, 28, 900, 525}},
    {"EndsLeftOfABarOverItsButtons", {{800, 40, 300, 200}}, {}, {28, 28, 765, 525}},
    {"StartsAgainWhereTheBarWouldLeaveTooLittle", {{300, 40, 900, 100}}, {}, {0, 0, 900, 525}},
    {"PassesOverTheCornerOfAnotherWindow", {}, {{28, 28, 900, 525}}, {56, 56, 900, 525}},
    {"NothingClearTakesThePlainStep", {{0, 0, 1200, 700}}, {}, {28, 28, 900, 525}, false},
};
INSTANTIATE_TEST_SUITE_P(Windows, ChildPlaceTest, testing::ValuesIn(kChildPlaces),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
