#include "mainframe.h"

#include "../app/pictavodoc.h"
#include "../framework/msgbox.h"
#include "../framework/view.h"
#include "../platform/stringtable.h"
#include "../res/commands.h"
#include "../res/pictures.h"
#include "../res/resource.h"
#include "lockkeys.h"
#include "pictavoview.h"
#include "resourceimages.h"
#include "viewgeometry.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QCoreApplication>
#include <QDockWidget>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <algorithm>

namespace {

constexpr UINT kIndicators[] = {ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL};

// The settings section of the bar state.
constexpr const char* kSettingsSection = "Settings";

QString LoadText(UINT id)
{
    return QString::fromStdString(LoadStringText(id));
}

// A bar of command buttons that docks at any edge or floats, with the
// pictures of its commands.
void MakeDockable(QToolBar* bar)
{
    bar->setAllowedAreas(Qt::AllToolBarAreas);
    bar->setMovable(true);
    bar->setFloatable(true);
    bar->setIconSize(QSize(kButtonWidth, kButtonHeight));
    for (QAction* action : bar->actions())
        if (const UINT id = action->data().toUInt(); id != 0)
            action->setIcon(LoadButtonIcon(id));
}

} // namespace

CMainFrame::CMainFrame()
{
    const std::pair<UINT, int> tools[] = {{ID_TOOL_MAGNIFY, TOOL_MAGNIFY},
                                          {ID_TOOL_RECT_SELECTION, TOOL_RECT_SELECTION},
                                          {ID_TOOL_SELECT_COLOR, TOOL_SELECT_COLOR}};
    for (const auto& [id, mode] : tools) {
        const int tool = mode;
        MapCommand(id, [this, tool] { SetToolMode(tool); });
        MapUpdate(id, [this, tool](CCmdUI* ui) {
            ui->Enable(true);
            ui->SetCheck(m_nToolMode == tool);
        });
    }
    for (UINT id :
         {ID_VIEW_HISTOGRAM, ID_VIEW_TOOL_PALETTE, ID_VIEW_COLOR_PALETTE, ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR}) {
        MapCommand(id, [this, id] { OnBarCheck(id); });
        MapUpdate(id, [this, id](CCmdUI* ui) {
            ui->Enable(GetControlBar(id) != nullptr);
            ui->SetCheck(IsControlBarShown(id));
        });
    }
    MapCommand(ID_VIEW_FULL_SCREEN, [this] { OnViewFullScreen(); });
    MapCommand(ID_SCREEN_CAPTURE, [this] { OnScreenCapture(); });
    MapCommand(ID_WINDOW_TILE_HORZ, [this] { OnTileWindows(true); });
    MapCommand(ID_WINDOW_TILE_VERT, [this] { OnTileWindows(false); });
}

CMainFrame::~CMainFrame()
{
    // Views destroyed with the windows below no longer reach this frame and
    // its bars.
    ReleaseMainWindow();
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

// ---- The bars ----

int CMainFrame::OnCreate()
{
    // The framework's frame makes the status bar's message pane.
    if (CMDIFrameWnd::OnCreate() != 0)
        return -1;

    m_wndToolBar = CreateToolBar(GetToolBarButtons(IDR_TOOLBAR), IDS_TOOLBAR);
    if (!m_wndToolBar)
        return -1;
    MakeDockable(m_wndToolBar);

    m_wndToolPalette = AddCommandBar(GetToolBarButtons(IDR_TOOLPALETTE), IDS_TOOLS);
    m_wndToolPalette->setObjectName(QStringLiteral("toolPalette"));
    MakeDockable(m_wndToolPalette);
    for (QAction* action : m_wndToolPalette->actions())
        action->setCheckable(!action->isSeparator());

    m_wndStatusBar = statusBar();
    if (!m_wndStatusBar)
        return -1;
    for (int i = 0; i < 3; ++i) {
        const QString text = LoadText(kIndicators[i]);
        auto* pane = new QLabel(m_wndStatusBar);
        pane->setObjectName(text);
        pane->setAlignment(Qt::AlignCenter);
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(text) + 12);
        m_wndStatusBar->addPermanentWidget(pane);
        m_indicators[i] = pane;
    }

    // The dialog bars float from the frame's first showing, placed by the
    // main window's rectangle, so the frame takes its place now, in the
    // middle of the screen. The histogram bar never docks; the colour
    // palette bar docks at the left or right edge only.
    if (QScreen* screen = QGuiApplication::primaryScreen(); screen && !testAttribute(Qt::WA_Moved))
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    m_wndHistogramBar.Create();
    m_pHistogramDock = CreateDialogBar(&m_wndHistogramBar, IDS_HISTOGRAM, Qt::NoDockWidgetArea, Qt::TopDockWidgetArea);
    m_pHistogramDock->setObjectName(QStringLiteral("histogramDock"));
    m_wndColorPaletteBar.Create();
    m_pColorPaletteDock = CreateDialogBar(&m_wndColorPaletteBar, IDS_COLORS,
                                          Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea, Qt::LeftDockWidgetArea);
    m_pColorPaletteDock->setObjectName(QStringLiteral("colorPaletteDock"));
    return 0;
}

QDockWidget* CMainFrame::CreateDialogBar(QWidget* bar, UINT captionId, Qt::DockWidgetAreas areas,
                                         Qt::DockWidgetArea first)
{
    auto* dock = new QDockWidget(LoadText(captionId), this);
    dock->setWidget(bar);
    dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable
                      | QDockWidget::DockWidgetFloatable);
    dock->setAllowedAreas(areas);
    addDockWidget(first, dock);
    if (areas == Qt::NoDockWidgetArea) {
        // A drag of a bar that may not float on its own ends by putting it
        // back at the place in the frame it was first added to; a bar
        // without a docking place floats again where it was dropped, the
        // cursor where it held the caption.
        QObject::connect(dock, &QDockWidget::topLevelChanged, dock, [this, dock](bool floating) {
            if (floating)
                return;
            const QPoint place = QCursor::pos() - m_ptDialogBarGrab;
            QTimer::singleShot(0, dock, [dock, place] {
                dock->setFloating(true);
                dock->move(place);
            });
        });
    }
    return dock;
}

void CMainFrame::setVisible(bool visible)
{
    if (!visible || m_bBarsFloated) {
        CMDIFrameWnd::setVisible(visible);
        return;
    }
    const std::vector<QDockWidget*> shown = FloatDialogBars();
    CMDIFrameWnd::setVisible(true);
    RestoreBars(shown);
}

void CMainFrame::RestoreBars(const std::vector<QDockWidget*>& shown)
{
    // Where the user left the bars in the last run, as far as that is still
    // on the screen. The state is restored once the frame is on the screen,
    // so that every floating bar it shows comes after the frame, and once.
    std::vector<std::pair<QDockWidget*, QPoint>> firstPlaces;
    for (QDockWidget* dock : {m_pHistogramDock, m_pColorPaletteDock})
        if (dock)
            firstPlaces.emplace_back(dock, dock->pos());
    if (LoadBarState(kSettingsSection)) {
        // A floating bar whose place is off the screen goes back to its
        // first place. The histogram bar floats whatever the state says.
        for (const auto& [dock, place] : firstPlaces) {
            const bool restored = dock->isFloating();
            if (dock == m_pHistogramDock && !restored)
                dock->setFloating(true);
            if ((!restored || !FitsOnScreen(dock->frameGeometry())) && dock->isFloating())
                dock->move(place);
        }
    } else {
        for (QDockWidget* dock : shown)
            dock->show();
    }
    // The places given now are the ones the bars keep once on the screen,
    // whatever the window manager makes of them as they first map.
    m_barPlaces.clear();
    for (QWidget* bar : GetFloatingBars())
        m_barPlaces.emplace_back(bar, bar->pos());
}

std::vector<QDockWidget*> CMainFrame::FloatDialogBars()
{
    m_bBarsFloated = true;
    // The frame's own window first, so that the floating bars become its
    // tool windows and stay above it.
    winId();
    // The bars' windows come on the screen after the frame's, so that a
    // window manager knows the frame when they come and keeps them above
    // it. (A bar mapped before the frame is stacked as a window of its own,
    // and hiding and showing it again once the frame is there races with
    // the window manager, which may leave it unmapped.) Hidden, a docked
    // bar turns into a window that is not shown yet.
    std::vector<QDockWidget*> shown;
    for (QDockWidget* dock : {m_pHistogramDock, m_pColorPaletteDock}) {
        if (!dock)
            continue;
        if (!dock->isHidden())
            shown.push_back(dock);
        dock->hide();
        dock->setFloating(true);
        // Its window made now, not shown, so that its frame counts in its
        // place.
        dock->winId();
        dock->adjustSize();
    }
    // The histogram bar docks nowhere: it shows no button that would try.
    if (m_pHistogramDock)
        m_pHistogramDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    if (!m_pHistogramDock || !m_pColorPaletteDock)
        return shown;
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 16, 1 << 16);
    const QRect window = frameGeometry();
    const QSize histogram = m_pHistogramDock->frameGeometry().size();
    const QSize colours = m_pColorPaletteDock->frameGeometry().size();
    const CBarPlaces places = PlaceFloatingBars(
        {window.x(), window.y(), window.width(), window.height()}, histogram.width(), histogram.height(),
        colours.width(), colours.height(), {available.x(), available.y(), available.width(), available.height()});
    m_pHistogramDock->move(places.histogram.x, places.histogram.y);
    m_pColorPaletteDock->move(places.colours.x, places.colours.y);
    return shown;
}

QByteArray CMainFrame::GetBarState() const
{
    // In full screen every bar is hidden for the time being.
    return m_bFullScreen ? m_barStateBeforeFullScreen : CMDIFrameWnd::GetBarState();
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    CMDIFrameWnd::closeEvent(event);
    if (event->isAccepted() && m_bBarsFloated)
        SaveBarState(kSettingsSection);
}

QMenu* CMainFrame::createPopupMenu()
{
    auto* menu = new QMenu(this);
    for (UINT id :
         {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, ID_VIEW_HISTOGRAM, ID_VIEW_TOOL_PALETTE, ID_VIEW_COLOR_PALETTE}) {
        const QAction* item = FindMenuAction(id);
        QAction* action = menu->addAction(item ? item->text() : LoadText(id));
        action->setData(id);
        action->setStatusTip(CommandStrings(id).first);
        QObject::connect(action, &QAction::triggered, this, [this, id] { SendCommand(id); });
    }
    UpdateMenu(menu);
    return menu;
}

void CMainFrame::showEvent(QShowEvent* event)
{
    CMDIFrameWnd::showEvent(event);
    if (m_bBarsPlaced)
        return;
    m_bBarsPlaced = true;
    QTimer::singleShot(0, this, [this] { PlaceDialogBars(); });
}

std::vector<QWidget*> CMainFrame::GetFloatingBars() const
{
    std::vector<QWidget*> bars;
    for (QWidget* widget : findChildren<QWidget*>())
        if (widget->isWindow() && widget->windowType() == Qt::Tool)
            bars.push_back(widget);
    return bars;
}

void CMainFrame::PlaceDialogBars()
{
    for (const auto& [bar, place] : m_barPlaces) {
        // Floating bars stay above the frame, as its own tool windows.
        if (!bar || !bar->isWindow())
            continue;
        if (bar->windowHandle() && windowHandle())
            bar->windowHandle()->setTransientParent(windowHandle());
        if (!bar->isHidden())
            bar->raise();
        bar->move(place);
    }
    // A window manager that has yet to place a bar it maps puts it where it
    // likes: its first move of each bar from now on is taken back.
    m_bBarPlacesArmed = true;
}

void CMainFrame::TakeBackFirstMove(QObject* watched)
{
    const auto entry = std::find_if(m_barPlaces.begin(), m_barPlaces.end(),
                                    [watched](const auto& barPlace) { return barPlace.first == watched; });
    if (entry == m_barPlaces.end())
        return;
    const QPointer<QWidget> bar = entry->first;
    const QPoint place = entry->second;
    m_barPlaces.erase(entry);
    if (bar && bar->isWindow() && bar->pos() != place)
        bar->move(place);
}

QWidget* CMainFrame::GetControlBar(UINT id) const
{
    switch (id) {
    case ID_VIEW_TOOLBAR: return m_wndToolBar;
    case ID_VIEW_STATUS_BAR: return m_wndStatusBar;
    case ID_VIEW_HISTOGRAM: return m_pHistogramDock;
    case ID_VIEW_TOOL_PALETTE: return m_wndToolPalette;
    case ID_VIEW_COLOR_PALETTE: return m_pColorPaletteDock;
    default: return nullptr;
    }
}

bool CMainFrame::IsControlBarShown(UINT id) const
{
    const QWidget* bar = GetControlBar(id);
    return bar && !bar->isHidden();
}

void CMainFrame::ShowControlBar(UINT id, bool show)
{
    if (QWidget* bar = GetControlBar(id))
        bar->setVisible(show);
}

void CMainFrame::OnBarCheck(UINT id)
{
    ShowControlBar(id, !IsControlBarShown(id));
}

QLabel* CMainFrame::GetIndicator(UINT id) const
{
    for (int i = 0; i < 3; ++i)
        if (kIndicators[i] == id)
            return m_indicators[i];
    return nullptr;
}

void CMainFrame::InvalidateHistogramBar()
{
    m_wndHistogramBar.update();
}

void CMainFrame::OnDocumentUpdate(CDocument*, long hint)
{
    if (hint == CPictavoDoc::HINT_HISTOGRAM)
        InvalidateHistogramBar();
}

void CMainFrame::InvalidateColorPaletteBar()
{
    m_wndColorPaletteBar.update();
}

// ---- Idle time ----

void CMainFrame::OnIdle()
{
    CMDIFrameWnd::OnIdle();
    if (m_pColorPaletteDock && !m_pColorPaletteDock->isHidden())
        m_wndColorPaletteBar.OnIdleUpdatePixelInfo();
    if (m_bLockKeysDirty) {
        m_bLockKeysDirty = false;
        UpdateLockIndicators();
    }
}

void CMainFrame::UpdateLockIndicators()
{
    if (!m_wndStatusBar || m_wndStatusBar->isHidden())
        return;
    const CLockKeys keys = QueryLockKeys();
    const bool on[] = {keys.bCaps, keys.bNum, keys.bScroll};
    // A pane shows its name while the key is on; where the system does not
    // tell, the pane stays empty.
    for (int i = 0; i < 3; ++i)
        if (m_indicators[i])
            m_indicators[i]->setText(keys.bKnown && on[i] ? LoadText(kIndicators[i]) : QString());
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::WindowActivate: m_bLockKeysDirty = true; break;
    case QEvent::MouseButtonDblClick:
        // The histogram bar has no edge to dock at: a double click on its
        // caption leaves it where it is.
        if (watched == m_pHistogramDock)
            return true;
        break;
    case QEvent::Move:
        if (m_bBarPlacesArmed)
            TakeBackFirstMove(watched);
        break;
    case QEvent::MouseButtonPress:
        if (watched == m_pHistogramDock)
            m_ptDialogBarGrab = static_cast<QMouseEvent*>(event)->position().toPoint();
        // The user takes over the bars: their moves are the user's.
        m_barPlaces.clear();
        m_bBarPlacesArmed = false;
        [[fallthrough]];
    case QEvent::Hide:
        // A click raises the frame, and so may closing one of its menus;
        // its floating bars come along.
        if (auto* widget = qobject_cast<QWidget*>(watched);
            widget
            && (event->type() == QEvent::MouseButtonPress ? widget->window() == this
                                                          : qobject_cast<QMenu*>(widget) != nullptr))
            QTimer::singleShot(0, this, [this] { RaiseFloatingBars(); });
        break;
    default: break;
    }
    return CMDIFrameWnd::eventFilter(watched, event);
}

void CMainFrame::changeEvent(QEvent* event)
{
    CMDIFrameWnd::changeEvent(event);
    // Coming to the front, the frame lets the active view realise its
    // palette in the foreground.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        OnQueryNewPalette();
        // The floating bars belong to the frame: they come to the front
        // with it rather than vanish behind it.
        QTimer::singleShot(0, this, [this] { RaiseFloatingBars(); });
    }
}

void CMainFrame::RaiseFloatingBars()
{
    for (QWidget* bar : GetFloatingBars())
        if (!bar->isHidden())
            bar->raise();
}

// ---- Tools ----

void CMainFrame::SetToolMode(int mode)
{
    m_nToolMode = mode;
    // CPictavoView has no meta-object of its own, so findChildren would also
    // return every other scroll area; dynamic_cast picks the views.
    for (QAbstractScrollArea* area : findChildren<QAbstractScrollArea*>())
        if (auto* view = dynamic_cast<CPictavoView*>(area))
            view->UpdateToolCursor();
}

// ---- Full-screen mode ----

void CMainFrame::OnViewFullScreen()
{
    if (!m_bFullScreen) {
        m_bHistogramBarShown = IsControlBarShown(ID_VIEW_HISTOGRAM);
        m_bColorPaletteBarShown = IsControlBarShown(ID_VIEW_COLOR_PALETTE);
        m_bToolBarShown = IsControlBarShown(ID_VIEW_TOOLBAR);
        m_bStatusBarShown = IsControlBarShown(ID_VIEW_STATUS_BAR);
        m_bToolPaletteShown = IsControlBarShown(ID_VIEW_TOOL_PALETTE);
        // The menu stays alive, held here while it is off the frame.
        m_menuSaved = menuBar();
        m_bFrameWasMaximised = isMaximized();
        m_barStateBeforeFullScreen = CMDIFrameWnd::GetBarState();
        // The frame asks the window manager for its full-screen state: no
        // caption and no border, over the whole screen, in the same native
        // window. The window manager keeps the frame's state of before and
        // gives it back when the state ends, whenever it gets to the
        // requests; a frame that re-created its window without a border
        // and covered the screen by itself raced the window manager's late
        // answers, which then held it over the screen or off its place.
        m_menuSaved->hide();
        showFullScreen();
        for (UINT id :
             {ID_VIEW_HISTOGRAM, ID_VIEW_COLOR_PALETTE, ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, ID_VIEW_TOOL_PALETTE})
            ShowControlBar(id, false);
        if (CMDIChildWnd* child = MDIGetActive())
            child->showMaximized();
        m_bFullScreen = 1;
        return;
    }
    // The frame's state of before: maximised again, or restored at its
    // place, which the window manager kept.
    if (m_bFrameWasMaximised)
        showMaximized();
    else
        showNormal();
    if (m_menuSaved)
        m_menuSaved->show();
    m_menuSaved = nullptr;
    ShowControlBar(ID_VIEW_HISTOGRAM, m_bHistogramBarShown);
    ShowControlBar(ID_VIEW_COLOR_PALETTE, m_bColorPaletteBarShown);
    ShowControlBar(ID_VIEW_TOOLBAR, m_bToolBarShown);
    ShowControlBar(ID_VIEW_STATUS_BAR, m_bStatusBarShown);
    ShowControlBar(ID_VIEW_TOOL_PALETTE, m_bToolPaletteShown);
    m_bFullScreen = 0;
}

// ---- Palettes ----

void CMainFrame::OnPaletteChanged(CView*)
{
    CMDIChildWnd* child = MDIGetActive();
    auto* active = child ? dynamic_cast<CPictavoView*>(child->GetActiveView()) : nullptr;
    if (!active)
        return;
    for (QAbstractScrollArea* area : findChildren<QAbstractScrollArea*>())
        if (auto* view = dynamic_cast<CPictavoView*>(area))
            view->OnRealizePalette(active->GetSafeHwnd(), 0);
}

BOOL CMainFrame::OnQueryNewPalette()
{
    CMDIChildWnd* child = MDIGetActive();
    if (!child)
        return FALSE;
    if (auto* view = dynamic_cast<CPictavoView*>(child->GetActiveView()))
        view->OnRealizePalette(view->GetSafeHwnd(), 0);
    return TRUE;
}

// ---- Windows ----

void CMainFrame::OnTileWindows(bool horizontal)
{
    std::vector<CMDIChildWnd*> windows;
    for (CMDIChildWnd* child : GetChildFrames())
        if (!child->isHidden() && !child->isMinimized())
            windows.push_back(child);
    const QSize area = GetMdiArea()->viewport()->size();
    const std::vector<CTileRect> places = TileRects(int(windows.size()), area.width(), area.height(), horizontal);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        windows[i]->showNormal();
        windows[i]->setGeometry(places[i].x, places[i].y, places[i].cx, places[i].cy);
    }
}

// ---- Screen capture ----

void CMainFrame::OnScreenCapture()
{
    // The desktop is taken once the new document's window is there, so the
    // picture shows that window too.
    bool made = false;
    const CPictavoDoc* document = CPictavoDoc::OpenDocumentWithPicture([&made](CDibImage& image) {
        made = true;
        const HDIB blank = image.GetDibHandle();
        image.CaptureWindow(GetDesktopWindow());
        // The platform gave no picture: no untitled black page that claims
        // to be a capture.
        return image.GetDibHandle() != blank;
    });
    if (!document)
        AppMessageBox(made ? IDP_COMMAND_FAILURE : IDP_FAILED_TO_CREATE_DOC);
}
