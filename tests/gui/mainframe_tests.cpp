// The main frame and the program's vocabulary: full-screen mode, the bars
// and where they dock, the tool-bar buttons with their prompts and
// tooltips, the status bar, the menus' texts and which items are enabled
// for 24-bit, 8-bit and compressed pictures, and tiling.
#include "../../app/operationcommands.h"
#include "../../framework/minidockframe.h"
#include "../../framework/toolbar.h"
#include "../../platform/stringtable.h"
#include "../../res/menus.h"
#include "apptest.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <ostream>

namespace {

class MainFrameTest : public AppTest {
protected:
    // Starts the program and opens one picture. Null means that the start or the opening failed; a
    // function that returns a value cannot use ASSERT, so the tests check the result themselves.
    // The events are pumped so that the windows have settled before anything is measured.
    CPictavoDoc* OpenPicture(const std::string& path)
    {
        if (!Start())
            return nullptr;
        CPictavoDoc* document = OpenThroughDialog(path);
        Pump();
        return document;
    }
    // The picture has 24 bits per pixel, the depth at which the image and filter commands are
    // enabled.
    CPictavoDoc* OpenTrueColour() { return OpenPicture(WriteUniformBmp("picture.bmp", 16, 8, 0x00336699)); }
    bool Shown(UINT id) const { return Frame()->IsControlBarShown(id); }
};

// Every item of a menu bar as "Popup>Item" with its text, and the command
// ids of the items in the same order.
void ListMenu(QMenu* menu, const QString& path, QStringList& texts, std::vector<UINT>& ids)
{
    // Walks the menu depth first. A submenu adds no entry of its own but lends its text to the
    // path of its items, as in "&Image>C&hannels>&Splitting". Hidden plain items are left out.
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            texts << path + QStringLiteral("-");
            // Both lists grow together, so entry i of one belongs to entry i of the other. A
            // separator has no command and takes the id 0 to keep them in step.
            ids.push_back(0);
        } else if (action->menu()) {
            ListMenu(action->menu(), path + action->text() + QStringLiteral(">"), texts, ids);
        } else if (action->isVisible()) {
            texts << path + action->text();
            // An action without a number in its data also gives 0 and would then be passed over
            // like a separator by the test of the enabled items.
            ids.push_back(action->data().toUInt());
        }
    }
}

// Each top-level action must have a menu, since it is walked without a check for null. The
// caller's vector is replaced, not added to, and may be left out when only the texts matter.
QStringList MenuTexts(QMenuBar* bar, std::vector<UINT>* ids = nullptr)
{
    QStringList texts;
    std::vector<UINT> found;
    for (QAction* top : bar->actions())
        ListMenu(top->menu(), top->text() + QStringLiteral(">"), texts, found);
    if (ids)
        *ids = found;
    return texts;
}

} // namespace

// ---- Full-screen mode ----

TEST_F(MainFrameTest, FullScreenOnAndOffRestoresCaptionMenuAndTheBarsThatWereShown)
{
    ASSERT_NE(OpenTrueColour(), nullptr);
    ASSERT_TRUE(Send(ID_VIEW_COLOR_PALETTE)); // hidden before the mode begins
    ASSERT_FALSE(Shown(ID_VIEW_COLOR_PALETTE));
    Frame()->showMaximized();
    CMDIChildWnd* child = Frame()->MDIGetActive();
    const QMenuBar* bar = Frame()->menuBar();

    ASSERT_TRUE(Send(ID_VIEW_FULL_SCREEN));
    EXPECT_EQ(Frame()->m_bFullScreen, 1);
    // The window manager's full-screen state: no caption, no border.
    EXPECT_TRUE(Frame()->isFullScreen());
    EXPECT_TRUE(Frame()->menuBar()->isHidden());
    EXPECT_TRUE(child->isMaximized());
    for (UINT id :
         {ID_VIEW_HISTOGRAM, ID_VIEW_COLOR_PALETTE, ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, ID_VIEW_TOOL_PALETTE})
        EXPECT_FALSE(Shown(id)) << id;
    EXPECT_EQ(Frame()->m_bHistogramBarShown, 1);
    EXPECT_EQ(Frame()->m_bColorPaletteBarShown, 0);

    ASSERT_TRUE(Send(ID_VIEW_FULL_SCREEN));
    EXPECT_EQ(Frame()->m_bFullScreen, 0);
    EXPECT_FALSE(Frame()->isFullScreen());
    EXPECT_FALSE(Frame()->menuBar()->isHidden());
    EXPECT_EQ(Frame()->menuBar(), bar);  // the same bar, with its menus, comes back
    EXPECT_TRUE(Frame()->isMaximized()); // maximised again, as it was
    EXPECT_TRUE(child->isMaximized());   // the image window stays maximised
    for (UINT id : {ID_VIEW_HISTOGRAM, ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, ID_VIEW_TOOL_PALETTE})
        EXPECT_TRUE(Shown(id)) << id;
    EXPECT_FALSE(Shown(ID_VIEW_COLOR_PALETTE));
    EXPECT_EQ(Frame()->GetMenu()->actions().size(), 7);
}

// Full screen and back with the image window maximised or not and the bars
// shown or hidden: the window comes back as it was, a maximised one with
// its minimise, restore and close buttons on the menu bar and filling the
// area below it.
struct FullScreenCase {
    const char* name;
    // This concerns the image window inside the frame, not the frame itself.
    bool bMaximised;
    // When false, four bars are hidden before the mode begins; the status bar is not among them.
    bool bBarsShown;
};
void PrintTo(const FullScreenCase& row, std::ostream* out)
{
    *out << row.name;
}
// The fixture already has the library's Test class as a base, so only the parameter part is added
// here.
class FullScreenTest : public MainFrameTest, public ::testing::WithParamInterface<FullScreenCase> {};

TEST_P(FullScreenTest, TheWindowComesBackWhole)
{
    ASSERT_NE(OpenTrueColour(), nullptr);
    CMDIChildWnd* child = Frame()->MDIGetActive();
    // The commands toggle, and the bars are visible after the start, so sending each of them once
    // hides it.
    if (!GetParam().bBarsShown) {
        for (UINT id : {ID_VIEW_HISTOGRAM, ID_VIEW_COLOR_PALETTE, ID_VIEW_TOOLBAR, ID_VIEW_TOOL_PALETTE})
            ASSERT_TRUE(Send(id));
    }
    if (GetParam().bMaximised)
        child->showMaximized();
    Pump();
    // At this stage the menu bar is certain to carry the window buttons only if the image window
    // is maximised, so the check is made for those rows alone.
    const QWidget* buttons = Frame()->menuBar()->cornerWidget(Qt::TopRightCorner);
    if (GetParam().bMaximised) {
        ASSERT_NE(buttons, nullptr);
        EXPECT_TRUE(buttons->isVisible());
    }

    ASSERT_TRUE(Send(ID_VIEW_FULL_SCREEN));
    Pump();
    // Entering the mode maximises the image window even in the rows where it began restored, which
    // is why the checks after leaving are the same for all four rows.
    EXPECT_TRUE(child->isMaximized());
    // Nothing but the picture: the window fills the whole frame.
    EXPECT_EQ(child->geometry(), Frame()->GetMdiArea()->viewport()->rect());
    // The view starts at the very top of its window, so no title strip takes space from the
    // picture.
    EXPECT_EQ(child->GetActiveView()->geometry().top(), 0) << "no caption above the picture";
    ASSERT_TRUE(Send(ID_VIEW_FULL_SCREEN));
    Pump();

    EXPECT_TRUE(child->isMaximized()); // it stays maximised
    EXPECT_EQ(child->geometry(), Frame()->GetMdiArea()->viewport()->rect()) << "no band above the window";
    // The corner widget is looked up again, because the earlier pointer may be null or belong to a
    // widget that has since been replaced. From here on it is required in every row, as the window
    // stays maximised.
    buttons = Frame()->menuBar()->cornerWidget(Qt::TopRightCorner);
    ASSERT_NE(buttons, nullptr) << "the window's buttons are gone";
    EXPECT_TRUE(buttons->isVisible());
    // The minimise, restore and close buttons, drawn by the toolkit: a
    // corner of the menu bar three buttons wide.
    EXPECT_GE(buttons->width(), 3 * buttons->height() / 2);
    EXPECT_TRUE(Frame()->menuBar()->rect().contains(buttons->geometry()));
    EXPECT_EQ(child->GetActiveView()->geometry().top(), 0);
    // Bars that were hidden before the mode must not appear on leaving it, and those that were
    // visible must return.
    for (UINT id : {ID_VIEW_HISTOGRAM, ID_VIEW_TOOLBAR, ID_VIEW_TOOL_PALETTE})
        EXPECT_EQ(Shown(id), GetParam().bBarsShown) << id;
}

constexpr FullScreenCase kFullScreenCases[] = {
    {"MaximisedWithBars", true, true},
    {"MaximisedWithoutBars", true, false},
    {"RestoredWithBars", false, true},
    {"RestoredWithoutBars", false, false},
};
INSTANTIATE_TEST_SUITE_P(MainFrame, FullScreenTest, ::testing::ValuesIn(kFullScreenCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(MainFrameTest, EscapeInAnImageWindowTogglesFullScreenModeEitherWay)
{
    ASSERT_NE(OpenTrueColour(), nullptr);
    CPictavoView* view = ActiveView();
    for (int expected : {1, 0}) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
        QApplication::sendEvent(view, &escape);
        EXPECT_EQ(Frame()->m_bFullScreen, 1 - expected); // posted, not yet run
        Pump();
        EXPECT_EQ(Frame()->m_bFullScreen, expected);
    }
    // Without an image window the command still toggles the frame, which
    // comes back restored as it was.
    ASSERT_TRUE(Start());
    const QRect restored = Frame()->geometry();
    ASSERT_TRUE(Send(ID_VIEW_FULL_SCREEN));
    EXPECT_TRUE(Frame()->isFullScreen());
    ASSERT_TRUE(Send(ID_VIEW_FULL_SCREEN));
    EXPECT_FALSE(Frame()->isFullScreen());
    EXPECT_FALSE(Frame()->isMaximized());
    EXPECT_EQ(Frame()->geometry(), restored);
}

// ---- The bars ----

// The floating bars come on the screen once, after the frame: a window
// manager then knows the frame they belong to when they come, and keeps
// them above it. Hidden and shown again at once, a bar could race with the
// window manager's handling of its first showing and stay off the screen.
TEST_F(MainFrameTest, FloatingBarsAreShownOnceAfterTheFrame)
{
    struct CShowings : QObject {
        QStringList list;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            const bool show = event->type() == QEvent::Show;
            if (!show && event->type() != QEvent::Hide)
                return false;
            if (auto* dock = qobject_cast<QDockWidget*>(watched))
                list << (show ? QStringLiteral("show ") : QStringLiteral("hide ")) + dock->windowTitle();
            else if (dynamic_cast<CMainFrame*>(watched))
                list << (show ? QStringLiteral("show frame") : QStringLiteral("hide frame"));
            return false;
        }
    } showings;
    qApp->installEventFilter(&showings);
    const BOOL started = Start();
    Pump();
    qApp->removeEventFilter(&showings);
    ASSERT_TRUE(started);
    EXPECT_EQ(showings.list.join(QStringLiteral(", ")).toStdString(), "show frame, show Histogram, show Colors");
}

TEST_F(MainFrameTest, BarsFloatOrDockWhereAllowedWithTheirCaptions)
{
    ASSERT_TRUE(Start());
    QDockWidget* histogram = Frame()->GetHistogramDock();
    QDockWidget* colours = Frame()->GetColorPaletteDock();
    ASSERT_NE(histogram, nullptr);
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(histogram->windowTitle(), QStringLiteral("Histogram"));
    EXPECT_EQ(colours->windowTitle(), QStringLiteral("Colors"));
    EXPECT_TRUE(histogram->isFloating());
    EXPECT_TRUE(colours->isFloating());
    EXPECT_EQ(histogram->allowedAreas(), Qt::NoDockWidgetArea);
    EXPECT_EQ(colours->allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    // Placed by the frame's rectangle (the frame may settle by a few pixels
    // once shown), on the screen and apart.
    const QRect window = Frame()->frameGeometry();
    const QRect screen = Frame()->screen()->availableGeometry();
    EXPECT_NEAR(histogram->y(), window.y() + 90, 8);
    EXPECT_NEAR(colours->y(), window.y() + 90, 8);
    EXPECT_NEAR(colours->x(), std::min(window.x() + window.width() - 50, screen.right() + 1 - colours->width()), 8);
    EXPECT_TRUE(screen.contains(histogram->frameGeometry())) << "histogram bar off the screen";
    EXPECT_TRUE(screen.contains(colours->frameGeometry())) << "colour palette bar off the screen";
    EXPECT_FALSE(histogram->frameGeometry().intersects(colours->frameGeometry()));
    // The histogram bar docks nowhere and so offers no dock button.
    EXPECT_FALSE(histogram->features() & QDockWidget::DockWidgetFloatable);
    if (auto* button = histogram->findChild<QAbstractButton*>(QStringLiteral("qt_dockwidget_floatbutton"))) {
        EXPECT_FALSE(button->isVisible());
    }

    // Docked back by a drag that ends over the frame, the histogram bar
    // floats again; a double click on its caption leaves it as it is.
    histogram->setFloating(false);
    Pump();
    EXPECT_TRUE(histogram->isFloating());
    const QPoint place = histogram->pos();
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(20, 8), QPointF(histogram->mapToGlobal(QPoint(20, 8))),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(histogram, &twice);
    Pump();
    EXPECT_TRUE(histogram->isFloating());
    EXPECT_EQ(histogram->pos(), place);

    EXPECT_EQ(Frame()->m_wndToolBar->windowTitle(), QStringLiteral("Toolbar"));
    EXPECT_EQ(Frame()->m_wndToolPalette->windowTitle(), QStringLiteral("Tools"));
    for (QToolBar* bar : {Frame()->m_wndToolBar, Frame()->m_wndToolPalette}) {
        EXPECT_EQ(bar->allowedAreas(), Qt::AllToolBarAreas);
        EXPECT_TRUE(bar->isFloatable());
        EXPECT_TRUE(bar->isMovable());
    }
}

// A mouse event at local point at of widget.
void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons held = Qt::LeftButton)
{
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

TEST_F(MainFrameTest, AFloatingToolBarIsAToolWindowOfItsButtonsThatDocksBackOnADoubleClick)
{
    ASSERT_TRUE(Start());
    auto* bar = dynamic_cast<CToolBar*>(Frame()->m_wndToolBar);
    ASSERT_NE(bar, nullptr);
    const QPoint docked = bar->pos();
    ASSERT_LT(docked.x(), Frame()->m_wndToolPalette->x()) << "the tool bar comes first in its line";
    bar->Float(Frame()->mapToGlobal(QPoint(120, 160)));
    Pump();
    ASSERT_TRUE(bar->IsFloating());
    QPointer<CMiniDockFrameWnd> frame = bar->GetMiniFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->isVisible());
    // A tool window of the frame with a caption of its own: nothing for a
    // window manager to maximise, minimise or resize.
    EXPECT_EQ(frame->windowType(), Qt::Tool);
    EXPECT_TRUE(frame->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(frame->parentWidget(), Frame());
    EXPECT_EQ(frame->minimumSize(), frame->maximumSize());
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Toolbar"));
    // Every button shows, in the frame below the caption.
    for (QAction* action : bar->actions()) {
        QWidget* button = bar->widgetForAction(action);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisible()) << action->toolTip().toStdString();
        const QRect place(button->mapTo(frame, QPoint(0, 0)), button->size());
        EXPECT_TRUE(frame->rect().contains(place)) << action->toolTip().toStdString();
        EXPECT_GE(place.top(), frame->GetCaptionRect().bottom());
    }
    // The status bar says "Ready", and shows the prompts of its buttons.
    EXPECT_EQ(Frame()->statusBar()->currentMessage(), QStringLiteral("Ready"));
    QStatusTipEvent tip(QStringLiteral("Open an existing image"));
    QApplication::sendEvent(bar->widgetForAction(bar->actions().front()), &tip);
    EXPECT_EQ(Frame()->statusBar()->currentMessage(), QStringLiteral("Open an existing image"));
    // The close box hides it as View > Toolbar does; the command shows it
    // again where it was.
    frame->GetCloseButton()->click();
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(Query(ID_VIEW_TOOLBAR).m_nCheck, 0);
    ASSERT_TRUE(Send(ID_VIEW_TOOLBAR));
    EXPECT_TRUE(frame->isVisible());

    // A double click on the caption docks it back where it was.
    SendMouse(frame, QEvent::MouseButtonDblClick, frame->GetCaptionRect().center());
    Pump();
    EXPECT_FALSE(bar->IsFloating());
    EXPECT_TRUE(!frame || !frame->isVisible());
    EXPECT_EQ(Frame()->toolBarArea(bar), Qt::TopToolBarArea);
    EXPECT_EQ(bar->pos(), docked);
    EXPECT_TRUE(bar->isMovable());

    // Its caption drags it, and dropped at an edge of the frame it docks
    // there.
    bar->Float(Frame()->mapToGlobal(QPoint(120, 160)));
    Pump();
    frame = bar->GetMiniFrame();
    ASSERT_NE(frame, nullptr);
    const QPoint grab = frame->GetCaptionRect().center();
    SendMouse(frame, QEvent::MouseButtonPress, grab);
    const QWidget* area = Frame()->GetMdiArea();
    const QPoint edge = area->mapToGlobal(QPoint(2, area->height() / 2));
    QMouseEvent move(QEvent::MouseMove, QPointF(frame->mapFromGlobal(edge)), QPointF(edge), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame, &move);
    EXPECT_EQ(frame->pos(), edge - grab) << "the caption moves the bar";
    QMouseEvent drop(QEvent::MouseButtonRelease, QPointF(frame->mapFromGlobal(edge)), QPointF(edge), Qt::LeftButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(frame, &drop);
    Pump();
    EXPECT_FALSE(bar->IsFloating());
    EXPECT_EQ(Frame()->toolBarArea(bar), Qt::LeftToolBarArea);
    EXPECT_EQ(Frame()->statusBar()->currentMessage(), QStringLiteral("Ready"));
}

TEST_F(MainFrameTest, TheBarsComeBackInTheNextRunWhereTheyStillFitTheScreen)
{
    ASSERT_TRUE(Start());
    const QPoint histogramFirst = Frame()->GetHistogramDock()->pos();
    const QRect screen = Frame()->screen()->availableGeometry();
    const QPoint histogram = screen.topLeft() + QPoint(30, 40);
    const QPoint toolBar = screen.topLeft() + QPoint(60, 300);
    Frame()->GetHistogramDock()->move(histogram);
    dynamic_cast<CToolBar*>(Frame()->m_wndToolBar)->Float(toolBar);
    ASSERT_TRUE(Send(ID_VIEW_COLOR_PALETTE));
    ASSERT_TRUE(Send(ID_APP_EXIT));
    m_app.reset();
    FlushDeletes();

    ASSERT_TRUE(Start());
    EXPECT_EQ(Frame()->GetHistogramDock()->pos(), histogram);
    EXPECT_TRUE(Frame()->GetHistogramDock()->isFloating());
    auto* bar = dynamic_cast<CToolBar*>(Frame()->m_wndToolBar);
    ASSERT_TRUE(bar->IsFloating());
    EXPECT_EQ(bar->GetMiniFrame()->pos(), toolBar);
    EXPECT_FALSE(Shown(ID_VIEW_COLOR_PALETTE));
    EXPECT_TRUE(Shown(ID_VIEW_TOOL_PALETTE));

    // A place that is no longer on the screen: the bar takes its first one.
    Frame()->GetHistogramDock()->move(screen.bottomRight() + QPoint(500, 500));
    ASSERT_TRUE(Send(ID_APP_EXIT));
    m_app.reset();
    FlushDeletes();
    ASSERT_TRUE(Start());
    EXPECT_EQ(Frame()->GetHistogramDock()->pos(), histogramFirst);
}

TEST_F(MainFrameTest, ViewMenuCommandsShowAndHideTheBarsWithCheckMarks)
{
    ASSERT_TRUE(Start());
    for (UINT id :
         {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, ID_VIEW_HISTOGRAM, ID_VIEW_TOOL_PALETTE, ID_VIEW_COLOR_PALETTE}) {
        // Each bar is hidden and then shown again, so every round ends as it began. The check mark
        // is queried beside the visibility because the two could otherwise drift apart unnoticed.
        EXPECT_EQ(Query(id).m_nCheck, 1) << id;
        ASSERT_TRUE(Send(id));
        EXPECT_FALSE(Shown(id)) << id;
        EXPECT_EQ(Query(id).m_nCheck, 0) << id;
        ASSERT_TRUE(Send(id));
        EXPECT_TRUE(Shown(id)) << id;
    }
}

struct ButtonCase {
    // An id of 0 stands for a separator, and the two texts are then not looked at.
    UINT nID;
    const char* pszTooltip;
    const char* pszPrompt;
};

TEST_F(MainFrameTest, ButtonsCarryTheirPicturesTooltipsAndPrompts)
{
    ASSERT_TRUE(Start());
    // The order matters: the rows are compared with the bar's actions by position, separators
    // included.
    const ButtonCase toolBar[] = {
        {ID_FILE_OPEN, "Open", "Open an existing image"},
        {ID_FILE_SAVE, "Save", "Save the active image"},
        {ID_FILE_PRINT, "Print", "Print the active image"},
        {0, "", ""},
        {ID_EDIT_UNDO, "Undo", "Undo the last action"},
        {ID_EDIT_REDO, "Redo", "Redo the previously undone action"},
        {0, "", ""},
        {ID_VIEW_TOOL_PALETTE, "Toggle Tool Palette", "Show or hide the tool palette"},
        {ID_VIEW_COLOR_PALETTE, "Toggle Color Palette", "Show or hide the color palette"},
        {ID_VIEW_HISTOGRAM, "Toggle Histogram Window", "Show or hide the histogram window"},
        {0, "", ""},
        {ID_APP_ABOUT, "About", "Display program information, version number and copyright"},
    };
    const ButtonCase toolPalette[] = {
        {ID_TOOL_MAGNIFY, "Magnify", "Changes the magnification for the current image"},
        {ID_TOOL_RECT_SELECTION, "Rectangle Selection", "Selects a rectangle position of the image"},
    };
    // The spans let one loop handle tables of different length, 12 and 2 rows. They only refer to
    // the arrays above, which must outlive them.
    const std::pair<QToolBar*, std::span<const ButtonCase>> bars[] = {{Frame()->m_wndToolBar, toolBar},
                                                                      {Frame()->m_wndToolPalette, toolPalette}};
    for (const auto& [bar, buttons] : bars) {
        const QList<QAction*> actions = bar->actions();
        // The counts are compared with ASSERT because the loop indexes the actions by the rows of
        // the table.
        ASSERT_EQ(actions.size(), qsizetype(buttons.size()));
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            QAction* action = actions[qsizetype(i)];
            if (buttons[i].nID == 0) {
                EXPECT_TRUE(action->isSeparator()) << i;
                continue;
            }
            EXPECT_EQ(action->data().toUInt(), buttons[i].nID);
            EXPECT_EQ(action->toolTip().toStdString(), buttons[i].pszTooltip);
            EXPECT_EQ(action->statusTip().toStdString(), buttons[i].pszPrompt);
            EXPECT_FALSE(action->icon().isNull()) << buttons[i].nID;
            // If the icon had no sizes, value(0) would give an invalid size, so the check fails
            // instead of reading past the end of the list.
            EXPECT_EQ(action->icon().availableSizes().value(0), QSize(16, 15));
        }
    }

    // Resting on a button shows its prompt; leaving it, "Ready" again.
    QStatusBar* status = Frame()->statusBar();
    EXPECT_EQ(status->currentMessage(), QStringLiteral("Ready"));
    // The tip event is sent straight to the frame, as the toolkit does when the mouse rests on a
    // button, so no mouse movement is needed.
    QStatusTipEvent rest(QStringLiteral("Undo the last action"));
    QApplication::sendEvent(Frame(), &rest);
    EXPECT_EQ(status->currentMessage(), QStringLiteral("Undo the last action"));
    // An empty tip means that the mouse has left. The braces are needed: with round brackets this
    // line would declare a function and not an event.
    QStatusTipEvent leave{QString()};
    QApplication::sendEvent(Frame(), &leave);
    // The tip appears at once, but the idle message is looked for only after the events have been
    // handled.
    Pump();
    EXPECT_EQ(status->currentMessage(), QStringLiteral("Ready"));

    // The key panes, in order after the message pane.
    for (UINT id : {ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL})
        ASSERT_NE(Frame()->GetIndicator(id), nullptr);
    EXPECT_EQ(Frame()->GetIndicator(ID_INDICATOR_NUM)->objectName(), QStringLiteral("NUM"));
}

TEST_F(MainFrameTest, ToolButtonsShowTheCurrentToolAtIdleTime)
{
    ASSERT_TRUE(Start());
    // The buttons are taken by position: the magnifier first, the selection second.
    QAction* magnify = Frame()->m_wndToolPalette->actions().value(0);
    QAction* select = Frame()->m_wndToolPalette->actions().value(1);
    // The pressed state is not set by the command but refreshed at idle time, so each change of
    // tool is followed by Pump before the buttons are read.
    Pump();
    EXPECT_FALSE(magnify->isChecked());
    EXPECT_TRUE(select->isChecked());
    // Triggering the action goes the way of a click. The button that was pressed before must come
    // up, though nothing has been done to it directly.
    magnify->trigger();
    Pump();
    EXPECT_EQ(Frame()->m_nToolMode, TOOL_MAGNIFY);
    EXPECT_TRUE(magnify->isChecked());
    EXPECT_FALSE(select->isChecked());
    // Select Color has no button; the palette then shows neither pressed.
    ASSERT_TRUE(Send(ID_TOOL_SELECT_COLOR));
    Pump();
    EXPECT_FALSE(magnify->isChecked());
    EXPECT_FALSE(select->isChecked());
}

// ---- Menus ----

// Every command's entry: the status-bar prompt, then the tooltip of its
// button where it has one; commands without an entry show an empty pane.
TEST(CommandStrings, HoldEveryPromptAndTooltip)
{
    const std::pair<UINT, const char*> entries[] = {
        {57601, "Open an existing image\nOpen"},
        {57602, "Close the active image\nClose"},
        {57603, "Save the active image\nSave"},
        {57604, "Save the active image under a new name or in another format\nSave As"},
        {57606, "Change the printer and printing options\nPrint Setup"},
        {57607, "Print the active image\nPrint"},
        {57608, ""},
        {57609, "Display full pages\nPrint Preview"},
        {57665, "Quit the application; prompts to save documents\nExit"},
        {57643, "Undo the last action\nUndo"},
        {57644, "Redo the previously undone action\nRedo"},
        {32946, "Select the entire image"},
        {57648, "Open another window for the active image\nNew Window"},
        {59392, "Show or hide the toolbar\nToggle ToolBar"},
        {59393, "Show or hide the status bar\nToggle StatusBar"},
        {32822, "Show or hide the histogram window\nToggle Histogram Window"},
        {32940, "Show or hide the tool palette\nToggle Tool Palette"},
        {32942, "Show or hide the color palette\nToggle Color Palette"},
        {33242, "Shows the current images properties"},
        {33315, "Split an image into its red, green and blue components"},
        {33316, "Combine 3 grayscale images into one truecolor image"},
        {32807, "Reverses the color/brightness of the image"},
        {32814, "Remove the color information from the image"},
        {32817, "Adjust the contrast of the image"},
        {32830, "Adjust the gamma correction of the image"},
        {32855, "Increase the number of colors to 16 million (24 bit)"},
        {32851, "Add noise to the image"},
        {33008, "Apply a user defined filter to the image"},
        {57650, "Arrange windows so they overlap\nCascade Windows"},
        {57651, "Arrange windows as non-overlapping tiles\nTile Windows"},
        {57652, "Arrange windows as non-overlapping tiles\nTile Windows"},
        {32772, "Close all the images on screen"},
        {57664, "Display program information, version number and copyright\nAbout"},
        {10001, "Changes the magnification for the current image\nMagnify"},
        {10003, "Selects a rectangle position of the image\nRectangle Selection"},
        {10007, "Adopts a color from the image for drawing\nSelect Color"},
        {32813, "View the current image full screen\nFull Screen"},
        {32856, "Screen capture the deskop window."},
        {32770, "View the image normally with no zoom factor\nNormal Viewing"},
        {32836, "Count the number of unique colors used"},

    };
    for (const auto& [id, text] : entries)
        EXPECT_EQ(LoadStringText(id), text) << id;
    for (UINT id = ID_FILE_MRU_FIRST; id <= ID_FILE_MRU_LAST; ++id)
        EXPECT_EQ(LoadStringText(id), "Open this document") << id;
    for (UINT id = ID_VIEW_ZOOM_IN_FIRST; id <= ID_VIEW_ZOOM_IN_LAST; ++id) {
        const int factor = int(id - 32772);
        EXPECT_EQ(LoadStringText(id), "Zoom in x" + std::to_string(factor) + " (Increase the apparent size by "
                                          + std::to_string(factor) + ")");
    }
    for (UINT id = ID_VIEW_ZOOM_OUT_FIRST; id <= ID_VIEW_ZOOM_OUT_LAST; ++id) {
        const int factor = int(id - 32787);
        EXPECT_EQ(LoadStringText(id), "Zoom out x" + std::to_string(factor) + " (Decrease the apparent size by "
                                          + std::to_string(factor) + ")");
    }
    EXPECT_EQ(LoadStringText(ID_UNDO_LEVEL_FIRST), "Disallow undo for this image");
    EXPECT_EQ(LoadStringText(ID_UNDO_LEVEL_FIRST + 1), "Allow 1 level of undo for this image");
    EXPECT_EQ(LoadStringText(ID_UNDO_LEVEL_LAST), "Allow 4 levels of undo for this image");
    for (UINT id :
         {ID_MEAN_3X3, ID_MEDIAN_7X7, ID_SHARPEN_UNBALANCED, ID_PREWITT_WEST, ID_SOBEL_VERTICAL, ID_ROBERTS_45})
        EXPECT_EQ(LoadStringText(id), "") << id;
    EXPECT_EQ(LoadStringText(57345), "Ready");
    EXPECT_EQ(LoadStringText(59137), "CAP");
    EXPECT_EQ(LoadStringText(59138), "NUM");
    EXPECT_EQ(LoadStringText(59139), "SCRL");
}

// The items of a menu resource as ListMenu gives them for the built menu.
void ListResource(std::span<const CMenuItem> items, const QString& path, QStringList& texts, std::vector<UINT>& ids)
{
    for (const CMenuItem& item : items) {
        const QString text = QString::fromUtf8(item.pszText ? item.pszText : "");
        switch (item.nKind) {
        case CMenuItem::Separator:
            texts << path + QStringLiteral("-");
            ids.push_back(0);
            break;
        case CMenuItem::Popup: ListResource(item.items, path + text + QStringLiteral(">"), texts, ids); break;
        case CMenuItem::Command:
            texts << path + text;
            ids.push_back(item.nID);
            break;
        }
    }
}

// The menus hold exactly the items of their resources, in order, with their
// commands; a few items the design fixes are pinned where they stand.
TEST_F(MainFrameTest, MenusHoldExactlyTheItemsOfTheirResources)
{
    const auto expectResource = [this](UINT resource) {
        QStringList texts;
        std::vector<UINT> ids;
        for (const CMenuItem& popup : GetMenuResource(resource))
            ListResource(popup.items, QString::fromUtf8(popup.pszText) + QStringLiteral(">"), texts, ids);
        std::vector<UINT> shownIds;
        const QStringList shown = MenuTexts(Frame()->GetMenu(), &shownIds);
        EXPECT_EQ(shown, texts) << "menu " << resource;
        EXPECT_EQ(shownIds, ids) << "menu " << resource;
        return shown;
    };
    ASSERT_TRUE(Start());
    const QStringList menu128 = expectResource(IDR_MAINFRAME);
    ASSERT_EQ(menu128.size(), 14);
    EXPECT_EQ(menu128.front(), QStringLiteral("&File>&Open...\tCtrl+O"));
    EXPECT_EQ(menu128[9], QStringLiteral("&View>&Histogram"));
    EXPECT_EQ(menu128.back(), QStringLiteral("&Help>&About RVN..."));

    ASSERT_NE(OpenThroughDialog(WriteUniformBmp("a.bmp", 4, 4, 0)), nullptr);
    const QStringList menu129 = expectResource(IDR_IMAGETYPE);
    const QString degree = QString::fromUtf8("\u00BA");
    for (const QString& pinned :
         {QStringLiteral("&File>Save &As...\tCtrl+Shift+S"), QStringLiteral("&Edit>&Undo\tCtrl+Z"),
          QStringLiteral("&Edit>Duplicate Image"), QStringLiteral("&View>&Histogram Window"),
          QStringLiteral("&Image>C&hannels>&Combining..."), QStringLiteral("&Image>&Negative Image"),
          QStringLiteral("&Image>&Contrast..."),
          QStringLiteral("&Image>&Increase Color Depth>1&6 Million Colors (24 bit)"),
          QStringLiteral("F&ilters>Add &Noise..."), QStringLiteral("F&ilters>Median>7x7"),
          QStringLiteral("F&ilters>Prewitt>Northwest"), "F&ilters>Roberts>45" + degree,
          QStringLiteral("F&ilters>&User Defined Filter..."), QStringLiteral("&Window>Close &All")})
        EXPECT_TRUE(menu129.contains(pinned)) << pinned.toStdString();
    // The Prewitt menu lists Northwest before West, the Roberts menu 45
    // before 135.
    EXPECT_EQ(menu129.indexOf("F&ilters>Prewitt>Northwest") + 1, menu129.indexOf("F&ilters>Prewitt>West"));
    EXPECT_EQ(menu129.indexOf("F&ilters>Roberts>45" + degree) + 1, menu129.indexOf("F&ilters>Roberts>135" + degree));
    EXPECT_EQ(menu129.back(), QStringLiteral("&Help>&About RVN..."));
    EXPECT_EQ(Frame()->GetMenu()->actions().size(), 7);

    // The Window menu lists the open windows once it is shown.
    QMenu* window = Frame()->GetMenu()->actions().value(5)->menu();
    Frame()->UpdateMenu(window);
    EXPECT_EQ(window->actions().last()->text(), QStringLiteral("&1 a.bmp"));
    EXPECT_TRUE(window->actions().last()->isChecked());
}

TEST_F(MainFrameTest, FilterItemsOtherThanNoiseAndUserDefinedHaveNoPrompt)
{
    ASSERT_NE(OpenTrueColour(), nullptr);
    QAction* mean = Frame()->FindMenuAction(ID_MEAN_3X3);
    // The action must exist before its prompt is read, so that an empty prompt means a missing
    // text and not a missing item.
    ASSERT_NE(mean, nullptr);
    EXPECT_TRUE(mean->statusTip().isEmpty());
    EXPECT_TRUE(Frame()->FindMenuAction(ID_ROBERTS_45)->statusTip().isEmpty());
    // These two filters do have prompts, which shows that the empty ones above are not a matter of
    // the whole menu.
    EXPECT_EQ(Frame()->FindMenuAction(ID_FILTER_NOISE)->statusTip(), QStringLiteral("Add noise to the image"));
    EXPECT_EQ(Frame()->FindMenuAction(ID_FILTER_USER_DEFINED)->statusTip(),
              QStringLiteral("Apply a user defined filter to the image"));
    EXPECT_EQ(Frame()->FindMenuAction(ID_EDIT_SELECT_ALL)->statusTip(), QStringLiteral("Select the entire image"));
    EXPECT_EQ(Frame()->FindMenuAction(ID_WINDOW_NEW)->statusTip(),
              QStringLiteral("Open another window for the active image"));
}

struct EnableCase {
    const char* name;
    const char* pszFile;        // in the test data, or null for a 24-bit picture made here
    std::vector<UINT> disabled; // every other item of menu 129 is enabled
};
void PrintTo(const EnableCase& row, std::ostream* out)
{
    *out << row.name;
}

// The commands that run on 24-bit pictures only: those of the operation
// table's rows for 24-bit pictures, and the channel split. Two are pinned
// here, so that a table that lost its depth rules shows too.
std::vector<UINT> TwentyFourBitOnly()
{
    std::vector<UINT> ids{ID_CHANNEL_SPLITTING};
    for (const COperationCommand& command : OperationCommands())
        if (const COperation* row = OperationOf(command); row && row->depth == EDepthRule::TwentyFourBit)
            ids.push_back(command.nCommandId);
    return ids;
}

TEST(MenuEnableRules, TheTwentyFourBitCommandsComeFromTheTable)
{
    const std::vector<UINT> ids = TwentyFourBitOnly();
    for (UINT pinned : {ID_IMAGE_NEGATIVE, ID_FILTER_USER_DEFINED})
        EXPECT_NE(std::find(ids.begin(), ids.end(), pinned), ids.end()) << pinned;
    EXPECT_EQ(std::find(ids.begin(), ids.end(), ID_IMAGE_CONVERT24), ids.end());
}

// The list is taken by value, so the shared constant stays as it is and each row gets its own
// extended copy.
std::vector<UINT> With(std::vector<UINT> ids, std::initializer_list<UINT> more)
{
    ids.insert(ids.end(), more);
    return ids;
}

class MenuEnableTest : public MainFrameTest, public ::testing::WithParamInterface<EnableCase> {};

TEST_P(MenuEnableTest, GreysExactlyTheItemsThatCannotRun)
{
    const EnableCase& row = GetParam();
    // A row without a file gets a 24-bit picture written on the spot. The other rows read theirs
    // from the test data, because the picture writer used here is for the 24-bit case.
    const std::string path = row.pszFile ? std::string(IMAGORA_TESTDATA) + "/bmpsuite/" + row.pszFile
                                         : WriteUniformBmp("true.bmp", 6, 5, 0x00102030);
    ASSERT_NE(OpenPicture(path), nullptr);
    std::vector<UINT> ids;
    // The texts serve only to name the item in a failure message; they can be indexed like the ids
    // because the two lists run in step.
    const QStringList texts = MenuTexts(Frame()->GetMenu(), &ids);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const UINT id = ids[i];
        // Separators, which carry the id 0, have no state to ask for.
        if (id == 0)
            continue;
        // The check works both ways: an item on the list must be grey, and an item that is not on
        // it must be enabled. A new menu item that is greyed for one of these pictures therefore
        // has to be added to its row.
        const bool disabled = std::find(row.disabled.begin(), row.disabled.end(), id) != row.disabled.end();
        EXPECT_EQ(Query(id).m_bEnabled, !disabled) << texts[qsizetype(i)].toStdString();
    }
    // Commands on no menu answer when routed.
    EXPECT_TRUE(Query(ID_FILE_SAVE_AS).m_bEnabled);
    EXPECT_TRUE(Query(ID_SCREEN_CAPTURE).m_bEnabled);
    EXPECT_TRUE(Query(ID_VIEW_FULL_SCREEN).m_bEnabled);
    EXPECT_TRUE(Query(ID_TOOL_SELECT_COLOR).m_bEnabled);
    EXPECT_TRUE(Query(ID_UNDO_LEVEL_FIRST).m_bEnabled);
    EXPECT_TRUE(Query(ID_VIEW_ZOOM_OUT_LAST).m_bEnabled);
    // Counting colours is possible for the 24-bit and the plain 8-bit picture but not for the
    // compressed one. The null test comes first because a std::string must not be built from a
    // null pointer.
    EXPECT_EQ(Query(ID_IMAGE_COUNT_COLORS).m_bEnabled,
              row.pszFile == nullptr || std::string(row.pszFile) == "g/pal8.bmp");
}

const EnableCase kEnableCases[] = {
    // A 24-bit picture: everything but the conversion; no undo or redo step
    // yet, and no picture on the clipboard to paste.
    {"TrueColour", nullptr, {ID_IMAGE_CONVERT24, ID_EDIT_UNDO, ID_EDIT_REDO, ID_EDIT_PASTE, ID_EDIT_PASTE_NEW}},
    {"EightBit", "g/pal8.bmp", With(TwentyFourBitOnly(), {ID_EDIT_UNDO, ID_EDIT_REDO, ID_EDIT_PASTE_NEW})},
    {"Rle", "g/pal8rle.bmp",
     With(TwentyFourBitOnly(), {ID_EDIT_UNDO, ID_EDIT_REDO, ID_IMAGE_CONVERT24, ID_EDIT_PASTE_NEW})},
};
INSTANTIATE_TEST_SUITE_P(Menu129, MenuEnableTest, testing::ValuesIn(kEnableCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Windows ----

TEST_F(MainFrameTest, TilingPutsWideWindowsAboveEachOtherOrTallOnesSideBySide)
{
    ASSERT_NE(OpenTrueColour(), nullptr);
    // The second window shows the same document, so two windows can be arranged without another
    // file.
    ASSERT_TRUE(Send(ID_WINDOW_NEW));
    const std::vector<CMDIChildWnd*> windows = Frame()->GetChildFrames();
    ASSERT_EQ(windows.size(), 2u);
    // The windows are measured against the viewport, which is the space inside the MDI area that
    // they can really fill.
    const QSize area = Frame()->GetMdiArea()->viewport()->size();
    ASSERT_TRUE(Send(ID_WINDOW_TILE_HORZ));
    EXPECT_EQ(windows[0]->width(), area.width());
    // The second window begins exactly where the first one ends, so the tiles leave no gap and do
    // not overlap. The list is expected to hold the upper window first, and after the next command
    // the left one.
    EXPECT_EQ(windows[1]->y(), windows[0]->height());
    ASSERT_TRUE(Send(ID_WINDOW_TILE_VERT));
    EXPECT_EQ(windows[0]->height(), area.height());
    EXPECT_EQ(windows[1]->x(), windows[0]->width());
    // For cascading only the acceptance of the command is tested, not the resulting positions.
    ASSERT_TRUE(Send(ID_WINDOW_CASCADE));
}
