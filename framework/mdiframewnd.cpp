/*
 * Drives the main window: it routes command ids from menus, bars and shortcuts along a chain of
 * targets, and keeps menus, bars and title in step with the active child window. SendCommand asks
 * QueryCommand whether a command is enabled, runs it on the first target with a handler and
 * requests an idle pass; the same query greys and checks the items. User input seen by the event
 * filter also leads through RequestIdle to OnIdle. The active child comes from the area or,
 * failing that, from the end of m_activationOrder. Document templates must be registered before
 * LoadFrame, which builds their menus.
 */
#include "mdiframewnd.h"

#include "../platform/stringtable.h"
#include "../res/commands.h"
#include "../res/menus.h"
#include "../res/resource.h"
#include "app.h"
#include "doctemplate.h"
#include "document.h"
#include "errors.h"
#include "mdigeometry.h"
#include "msgbox.h"
#include "recentfiles.h"
#include "selectwindowdlg.h"
#include "minidockframe.h"
#include "toolbar.h"
#include "view.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDataStream>
#include <QDialog>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProxyStyle>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QStyleOptionTitleBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <algorithm>

namespace {

// Property that marks the actions added at run time, so that a rebuild deletes these and leaves
// the items of the menu resource alone.
constexpr const char* kDynamicItem = "imagoraDynamicItem";

// Gives 0 for a null action or one without data, such as a separator or a window-list entry; the
// update loops skip 0.
UINT ActionId(const QAction* action)
{
    return action ? action->data().toUInt() : 0;
}

// The program's style: the desktop's, except that a greyed menu item can be
// highlighted, and shows the highlight bar with its greyed text, so that
// its status-bar prompt belongs to a visible item as for any other; and
// that the buttons of message boxes and dialogs are plain, without the
// toolkit's generic pictures.
class CFrameworkStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_Menu_AllowActiveAndDisabled)
            return 1;
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element == CE_MenuItem && item && (item->state & State_Selected) && !(item->state & State_Enabled)
            && item->menuItemType != QStyleOptionMenuItem::Separator) {
            // Drawn as a highlighted item whose text keeps the greyed colour.
            QStyleOptionMenuItem shown(*item);
            // The copy claims to be enabled so that the base style paints the highlight. The text
            // roles all get the disabled colour, since styles differ in the role they take an
            // item's text from.
            shown.state |= State_Enabled;
            const QColor grey = item->palette.color(QPalette::Disabled, QPalette::WindowText);
            shown.palette.setColor(QPalette::HighlightedText, grey);
            shown.palette.setColor(QPalette::ButtonText, grey);
            shown.palette.setColor(QPalette::WindowText, grey);
            shown.palette.setColor(QPalette::Text, grey);
            shown.palette.setCurrentColorGroup(QPalette::Active);
            QProxyStyle::drawControl(element, &shown, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

void InstallFrameworkStyle()
{
    // The test keeps a second frame from wrapping the style twice. The new style is built from the
    // old one's name, not its object, because setStyle may delete the old object.
    if (!dynamic_cast<CFrameworkStyle*>(QApplication::style()))
        QApplication::setStyle(new CFrameworkStyle(QApplication::style()->name()));
}

// Property holding the strings a menu's list was last built from. Before the first fill it is
// invalid, which differs from an empty list, so the first fill always runs.
constexpr const char* kListShown = "imagoraListShown";

} // namespace

// Splits a command's string at its first newline into status-bar prompt and tooltip: "Opens a
// file\nOpen" gives "Opens a file" and "Open". Without a newline the tooltip is empty.
std::pair<QString, QString> CommandStrings(UINT id)
{
    const QString text = QString::fromStdString(LoadStringText(id));
    const int newline = text.indexOf('\n');
    if (newline < 0)
        return {text, QString()};
    return {text.left(newline), text.mid(newline + 1)};
}

CMDIFrameWnd::CMDIFrameWnd()
{
    // A maximised child window never draws a caption of its own: its
    // buttons sit on the menu bar, also while the menu bar is hidden (full
    // screen), so that they are there again when it comes back.
    setAttribute(Qt::WA_CanHostQMdiSubWindowTitleBar);
    m_pMdiArea = new QMdiArea(this);
    m_pMdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pMdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Closing or leaving a window goes back to the one active before it.
    m_pMdiArea->setActivationOrder(QMdiArea::ActivationHistoryOrder);
    setCentralWidget(m_pMdiArea);
    setAcceptDrops(true);
    QObject::connect(m_pMdiArea, &QMdiArea::subWindowActivated, this,
                     [this](QMdiSubWindow* window) { OnSubWindowActivated(window); });

    auto hasChild = [this](CCmdUI* ui) { ui->Enable(MDIGetActive() != nullptr); };
    MapCommand(ID_WINDOW_NEW, [this] { OnWindowNew(); });
    MapUpdate(ID_WINDOW_NEW, hasChild);
    MapCommand(ID_WINDOW_CASCADE, [this] { OnWindowCascade(); });
    MapUpdate(ID_WINDOW_CASCADE, hasChild);
    MapCommand(ID_WINDOW_TILE_HORZ, [this] { m_pMdiArea->tileSubWindows(); });
    MapUpdate(ID_WINDOW_TILE_HORZ, hasChild);
    MapCommand(ID_WINDOW_TILE_VERT, [this] { m_pMdiArea->tileSubWindows(); });
    MapUpdate(ID_WINDOW_TILE_VERT, hasChild);
    // isHidden tells whether the bar itself was hidden; isVisible would also be false while the
    // whole frame is off the screen, and the toggle would then go wrong.
    MapCommand(ID_VIEW_TOOLBAR, [this] {
        if (m_pToolBar)
            m_pToolBar->setVisible(m_pToolBar->isHidden());
    });
    MapUpdate(ID_VIEW_TOOLBAR, [this](CCmdUI* ui) {
        ui->Enable(m_pToolBar != nullptr);
        ui->SetCheck(m_pToolBar && !m_pToolBar->isHidden());
    });
    MapCommand(ID_VIEW_STATUS_BAR, [this] { statusBar()->setVisible(statusBar()->isHidden()); });
    MapUpdate(ID_VIEW_STATUS_BAR, [this](CCmdUI* ui) {
        ui->Enable(true);
        ui->SetCheck(!statusBar()->isHidden());
    });
}

CMDIFrameWnd::~CMDIFrameWnd()
{
    // The child windows go with the widgets below; the area must not report
    // their activation to a frame that is half gone.
    QObject::disconnect(m_pMdiArea, nullptr, this, nullptr);
    // These are the title connections made in AddChildFrame.
    for (QMdiSubWindow* window : m_pMdiArea->subWindowList())
        QObject::disconnect(window, nullptr, this, nullptr);
    ReleaseMainWindow();
}

// Clears the two global pointers only where they still name this frame, so that destroying it does
// not unregister another main window.
void CMDIFrameWnd::ReleaseMainWindow()
{
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == this)
        app->m_pMainWnd = nullptr;
    if (GetAppMainWindow() == this)
        SetAppMainWindow(nullptr);
}

BOOL CMDIFrameWnd::LoadFrame(UINT resourceId)
{
    // Set first: it is the fallback of OnUpdateFrameMenu, and changeEvent leaves the title alone
    // while it is 0.
    m_nResourceId = resourceId;
    m_strTitle = LoadStringText(resourceId);
    InstallFrameworkStyle();
    // The frame's own menu, and the menu of each document template for the
    // time one of its documents' windows is active.
    BuildMenuBar(resourceId);
    // Templates may share a resource id. BuildMenuBar appends to the list it finds, so a second
    // call for the same id would double the popups.
    if (CWinApp* app = AfxGetApp())
        for (const CDocTemplate* documentTemplate : app->GetDocTemplates())
            if (!m_menus.count(documentTemplate->GetResourceId()))
                BuildMenuBar(documentTemplate->GetResourceId());
    for (const CAccelerator& accelerator : GetAcceleratorTable()) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(accelerator.pszKey)), this);
        shortcut->setContext(Qt::WindowShortcut);
        const UINT id = accelerator.nID;
        QObject::connect(shortcut, &QShortcut::activated, this, [this, id] { SendCommand(id); });
    }
    SetAppMainWindow(this);
    // A first size of three quarters of the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        resize(screen->availableGeometry().size() * 3 / 4);
    // A result other than 0 gives up here, before a menu is put on the bar and before the event
    // filter is installed.
    if (OnCreate() != 0)
        return FALSE;
    OnUpdateFrameMenu();
    OnUpdateFrameTitle();
    // Input anywhere in the program ends in one idle pass.
    QCoreApplication::instance()->installEventFilter(this);
    RequestIdle();
    return TRUE;
}

int CMDIFrameWnd::OnCreate()
{
    statusBar()->showMessage(QString::fromStdString(LoadStringText(IDS_READY)));
    return 0;
}

// An id of 0 stands for a separator. Other buttons carry their id as action data, by which
// UpdateToolBars finds their state, and send it through SendCommand when clicked.
QToolBar* CMDIFrameWnd::AddCommandBar(std::span<const UINT> buttons, UINT captionId)
{
    auto* bar = new CToolBar(QString::fromStdString(LoadStringText(captionId)), this);
    addToolBar(bar);
    for (UINT id : buttons) {
        if (id == 0) {
            bar->addSeparator();
            continue;
        }
        const auto [prompt, tooltip] = CommandStrings(id);
        QAction* action = bar->addAction(tooltip);
        action->setData(id);
        action->setToolTip(tooltip);
        action->setStatusTip(prompt);
        QObject::connect(action, &QAction::triggered, this, [this, id] { SendCommand(id); });
    }
    return bar;
}

QToolBar* CMDIFrameWnd::CreateToolBar(std::span<const UINT> buttons, UINT captionId)
{
    m_pToolBar = AddCommandBar(buttons, captionId);
    // The saved bar state finds the bar by this name; with another name, a stored layout would no
    // longer apply to it.
    m_pToolBar->setObjectName(QStringLiteral("toolbar"));
    return m_pToolBar;
}

// Call once per resource id. The popups belong to the frame, not to the menu bar, so they outlive
// menuBar()->clear() and can be shown again when a window of their kind becomes active.
void CMDIFrameWnd::BuildMenuBar(UINT resourceId)
{
    std::vector<QMenu*>& popups = m_menus[resourceId];
    for (const CMenuItem& item : GetMenuResource(resourceId))
        popups.push_back(BuildMenu(new QMenu(QString::fromUtf8(item.pszText), this), item));
}

// Fills menu from the resource, calling itself for nested popups, and returns the same menu so
// that the call can be nested in addMenu. A submenu is owned by its parent menu.
QMenu* CMDIFrameWnd::BuildMenu(QMenu* menu, const CMenuItem& popup)
{
    for (const CMenuItem& item : popup.items) {
        switch (item.nKind) {
        case CMenuItem::Separator: menu->addSeparator(); break;
        case CMenuItem::Popup: menu->addMenu(BuildMenu(new QMenu(QString::fromUtf8(item.pszText), menu), item)); break;
        case CMenuItem::Command: {
            QAction* action = menu->addAction(QString::fromUtf8(item.pszText));
            const UINT id = item.nID;
            action->setData(id);
            action->setStatusTip(CommandStrings(id).first);
            QObject::connect(action, &QAction::triggered, this, [this, id] { SendCommand(id); });
            break;
        }
        }
    }
    // Separators stand where the menu puts them, first and last ones too.
    menu->setSeparatorsCollapsible(false);
    QObject::connect(menu, &QMenu::aboutToShow, this, [this, menu] { UpdateMenu(menu); });
    return menu;
}

void CMDIFrameWnd::UpdateMenu(QMenu* menu)
{
    const QList<QAction*> actions = menu->actions();
    for (QAction* action : actions) {
        const UINT id = ActionId(action);
        // The first recent file carries this same id; the missing dynamic mark tells the
        // resource's placeholder from it.
        if (id == ID_FILE_MRU_FIRST && !action->property(kDynamicItem).toBool()) {
            FillRecentFiles(menu);
            break;
        }
    }
    // The window list ends the menu of the window arrangement commands.
    if (std::any_of(actions.begin(), actions.end(), [](QAction* a) { return ActionId(a) == ID_WINDOW_CASCADE; }))
        FillWindowList(menu);
    // Covers the entries just filled in as well. Those of the window list have no id and keep the
    // check mark FillWindowList gave them. Check mark and text are touched only when a target set
    // them, the enabled state every time.
    for (QAction* action : menu->actions()) {
        const UINT id = ActionId(action);
        if (id == 0 || action->menu())
            continue;
        const CCmdUI state = QueryCommand(id);
        action->setEnabled(state.m_bEnabled);
        if (state.m_bCheckChanged) {
            action->setCheckable(true);
            action->setChecked(state.m_nCheck != 0);
        }
        if (state.m_bTextChanged)
            action->setText(QString::fromStdString(state.m_strText));
    }
}

// Walks the menus with a stack instead of recursion. Submenus are collected before their parent is
// updated, and those of an open menu are visited too.
void CMDIFrameWnd::UpdateClosedMenus()
{
    std::vector<QMenu*> pending;
    for (QAction* top : menuBar()->actions())
        if (top->menu())
            pending.push_back(top->menu());
    while (!pending.empty()) {
        QMenu* menu = pending.back();
        pending.pop_back();
        for (QAction* action : menu->actions())
            if (action->menu())
                pending.push_back(action->menu());
        // An open menu was brought up to date when it opened.
        if (!menu->isVisible())
            UpdateMenu(menu);
    }
}

// The resource's placeholder item marks the place of the list. It is shown while the list is empty
// and hidden otherwise, with the entries inserted before it: two files give "&1 ..." and "&2 ..."
// with the ids ID_FILE_MRU_FIRST and the one after it. The list must not outgrow the ids up to
// ID_FILE_MRU_LAST.
void CMDIFrameWnd::FillRecentFiles(QMenu* menu)
{
    CWinApp* app = AfxGetApp();
    CRecentFileList* list = app ? app->GetRecentFileList() : nullptr;
    QStringList names;
    for (int i = 0; list && i < list->GetCount(); ++i)
        names << QString::fromStdString(list->GetDisplayName(i));
    // Rebuilt only when the list changed.
    if (menu->property(kListShown).isValid() && menu->property(kListShown).toStringList() == names)
        return;
    menu->setProperty(kListShown, names);
    QAction* placeholder = nullptr;
    // actions() returns a copy of the list, so deleting actions inside the loop does not disturb
    // it.
    for (QAction* action : menu->actions()) {
        if (action->property(kDynamicItem).toBool() && ActionId(action) >= ID_FILE_MRU_FIRST
            && ActionId(action) <= ID_FILE_MRU_LAST)
            delete action;
        else if (ActionId(action) == ID_FILE_MRU_FIRST)
            placeholder = action;
    }
    if (!placeholder)
        return;
    const int count = int(names.size());
    placeholder->setVisible(count == 0);
    for (int i = 0; i < count; ++i) {
        const UINT id = ID_FILE_MRU_FIRST + UINT(i);
        auto* action =
            new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QString::fromStdString(list->GetDisplayName(i))), menu);
        action->setData(id);
        action->setProperty(kDynamicItem, true);
        action->setStatusTip(CommandStrings(id).first);
        QObject::connect(action, &QAction::triggered, this, [this, id] { SendCommand(id); });
        menu->insertAction(placeholder, action);
    }
}

void CMDIFrameWnd::FillWindowList(QMenu* menu)
{
    // As many as have a digit of their own; the active window takes the
    // last of those places when it comes later.
    constexpr std::size_t kListed = 9;
    const std::vector<CMDIChildWnd*> children = GetChildFrames();
    CMDIChildWnd* active = MDIGetActive();
    std::vector<CMDIChildWnd*> listed(children.begin(), children.begin() + std::min(children.size(), kListed));
    // Reached only when more than nine windows exist, so listed is not empty. With 12 windows and
    // the 11th active, the list holds the first eight and the 11th.
    if (active && std::find(listed.begin(), listed.end(), active) == listed.end())
        listed.back() = active;
    const bool more = children.size() > kListed;
    QStringList shown;
    // The star makes a mere change of the active window count as a change of the list, and the
    // "+12" below does the same for the number of windows beyond the nine listed.
    for (CMDIChildWnd* child : listed)
        shown << (child == active ? QStringLiteral("*") : QString()) + child->windowTitle();
    if (more)
        shown << QStringLiteral("+%1").arg(children.size());
    // Rebuilt only when the windows or their titles changed.
    if (menu->property(kListShown).isValid() && menu->property(kListShown).toStringList() == shown)
        return;
    menu->setProperty(kListShown, shown);
    for (QAction* action : menu->actions())
        if (action->property(kDynamicItem).toBool())
            delete action;
    if (children.empty())
        return;
    QAction* separator = menu->addSeparator();
    separator->setProperty(kDynamicItem, true);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        // The window may be deleted while its entry is still in the menu; the guarded pointer then
        // turns null and the click does nothing.
        QPointer<CMDIChildWnd> child = listed[i];
        QAction* action = menu->addAction(QStringLiteral("&%1 %2").arg(int(i) + 1).arg(child->windowTitle()));
        action->setProperty(kDynamicItem, true);
        action->setCheckable(true);
        action->setChecked(child == active);
        QObject::connect(action, &QAction::triggered, this, [this, child] {
            if (child)
                MDIActivate(child);
        });
    }
    if (more) {
        QAction* action = menu->addAction(QString::fromStdString(LoadStringText(IDS_MORE_WINDOWS)));
        action->setProperty(kDynamicItem, true);
        QObject::connect(action, &QAction::triggered, this, [this] { OnMoreWindows(); });
    }
}

void CMDIFrameWnd::OnMoreWindows()
{
    const std::vector<CMDIChildWnd*> children = GetChildFrames();
    std::vector<std::string> titles;
    int current = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
        titles.push_back(children[i]->windowTitle().toStdString());
        if (children[i] == MDIGetActive())
            current = int(i);
    }
    // The modal dialog runs an event loop in which windows can go away, so they are held by
    // guarded pointers. Titles and windows share one order, which makes the selected index valid
    // for both.
    std::vector<QPointer<CMDIChildWnd>> windows(children.begin(), children.end());
    CSelectWindowDlg dialog(titles, current);
    if (dialog.DoModal() != IDOK || dialog.m_nSelected < 0 || std::size_t(dialog.m_nSelected) >= windows.size())
        return;
    if (CMDIChildWnd* chosen = windows[std::size_t(dialog.m_nSelected)])
        MDIActivate(chosen);
}

void CMDIFrameWnd::UpdateToolBars()
{
    for (QToolBar* bar : findChildren<QToolBar*>()) {
        // A hidden bar is skipped to save work; the idle pass that follows its being shown brings
        // it up to date.
        if (bar->isHidden())
            continue;
        for (QAction* action : bar->actions()) {
            const UINT id = ActionId(action);
            if (id == 0)
                continue;
            const CCmdUI state = QueryCommand(id);
            action->setEnabled(state.m_bEnabled);
            if (state.m_bCheckChanged) {
                action->setCheckable(true);
                action->setChecked(state.m_nCheck != 0);
            }
        }
    }
}

void CMDIFrameWnd::OnDocumentUpdate(CDocument*, long) {}

void CMDIFrameWnd::OnIdle()
{
    UpdateToolBars();
    UpdateClosedMenus();
}

void CMDIFrameWnd::RequestIdle()
{
    if (m_bIdlePending)
        return;
    m_bIdlePending = true;
    // A zero timer runs once the events already queued are handled, so a
    // burst of mouse moves costs one pass.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the pass, so that a request made during OnIdle schedules another one
        // instead of being lost.
        m_bIdlePending = false;
        OnIdle();
    });
}

// Installed on the application, so it sees the events of other objects too. It only takes note of
// them: the result is the base class's, and no event is swallowed here.
bool CMDIFrameWnd::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::Drop: RequestIdle(); break;
    case QEvent::WindowStateChange:
        // A window manager may minimise a dialog whatever its buttons ask
        // for, and with it the window it belongs to, leaving nothing on the
        // screen to bring the program back by: a dialog is never minimised,
        // it comes back at once with its owner.
        if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow() && dialog->isMinimized())
            QTimer::singleShot(0, dialog, [this, dialog] { RestoreMinimisedDialog(dialog); });
        break;
    default: break;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Runs from a zero timer, after the state change is over. The frame is restored first, as the
// dialog belongs to it. A dialog closed in the meantime, neither visible nor minimised, stays
// closed. Removing just the minimised bit keeps a maximised window maximised.
void CMDIFrameWnd::RestoreMinimisedDialog(QDialog* dialog)
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    if (!dialog->isVisible() && !dialog->isMinimized())
        return;
    dialog->setWindowState(dialog->windowState() & ~Qt::WindowMinimized);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

QMenuBar* CMDIFrameWnd::GetMenu() const
{
    return menuBar();
}

// Searches the menus now on the bar and gives null when none has the id. Hidden items are passed
// over, so ID_FILE_MRU_FIRST finds the first recent file and not the hidden placeholder. The stack
// starts with the bar's last menu, which matters when an id occurs twice.
QAction* CMDIFrameWnd::FindMenuAction(UINT id) const
{
    std::vector<QMenu*> pending;
    for (QAction* top : menuBar()->actions())
        if (top->menu())
            pending.push_back(top->menu());
    while (!pending.empty()) {
        QMenu* menu = pending.back();
        pending.pop_back();
        for (QAction* action : menu->actions()) {
            if (action->menu())
                pending.push_back(action->menu());
            else if (ActionId(action) == id && action->isVisible())
                return action;
        }
    }
    return nullptr;
}

// The order decides who answers a command first: view, document, child window, frame, application.
// Without an active child only the last two remain. The chain holds plain pointers, so build it
// anew for each use rather than keeping it.
std::vector<CCmdTarget*> CMDIFrameWnd::GetCommandChain() const
{
    std::vector<CCmdTarget*> chain;
    if (CMDIChildWnd* child = MDIGetActive()) {
        if (CView* view = child->GetActiveView()) {
            chain.push_back(view);
            if (CDocument* document = view->GetDocument())
                chain.push_back(document);
        }
        chain.push_back(child);
    }
    chain.push_back(const_cast<CMDIFrameWnd*>(this));
    if (CWinApp* app = AfxGetApp())
        chain.push_back(app);
    return chain;
}

// The first target whose UpdateCommand returns true settles the state. If nobody set the enabled
// flag, having a handler anywhere in the chain is enough: a command handled by the document alone
// is enabled while a document window is active and greyed otherwise.
CCmdUI CMDIFrameWnd::QueryCommand(UINT id)
{
    CCmdUI state(id);
    const std::vector<CCmdTarget*> chain = GetCommandChain();
    for (CCmdTarget* target : chain)
        if (target->UpdateCommand(state))
            break;
    if (!state.m_bEnableChanged)
        state.m_bEnabled =
            std::any_of(chain.begin(), chain.end(), [id](CCmdTarget* target) { return target->HasCommandHandler(id); });
    return state;
}

bool CMDIFrameWnd::SendCommand(UINT id)
{
    // A command whose item is greyed is not run, even from a key.
    if (!QueryCommand(id).m_bEnabled)
        return false;
    // Only the first target with a handler runs. The command may delete windows and documents, its
    // own target included, so the loop returns without touching the chain again. The result is
    // true even when the command threw, since the error has been shown by then.
    for (CCmdTarget* target : GetCommandChain()) {
        if (!target->HasCommandHandler(id))
            continue;
        RunReportingErrors([target, id] { target->ExecuteCommand(id); });
        OnUpdateFrameMenu();
        OnUpdateFrameTitle();
        RequestIdle();
        return true;
    }
    return false;
}

// The area may have no current window, or one already marked destroyed and waiting for its
// deletion; then the most recently activated child counts. Null means that no child has been
// activated or all are gone.
CMDIChildWnd* CMDIFrameWnd::MDIGetActive() const
{
    if (auto* current = dynamic_cast<CMDIChildWnd*>(m_pMdiArea->currentSubWindow()))
        if (!current->IsDestroyed())
            return current;
    return m_activationOrder.empty() ? nullptr : m_activationOrder.back();
}

CView* CMDIFrameWnd::GetActiveView() const
{
    CMDIChildWnd* child = MDIGetActive();
    return child ? child->GetActiveView() : nullptr;
}

CDocument* CMDIFrameWnd::GetActiveDocument() const
{
    CView* view = GetActiveView();
    return view ? view->GetDocument() : nullptr;
}

void CMDIFrameWnd::MDIActivate(CMDIChildWnd* child)
{
    if (!child || child->IsDestroyed())
        return;
    if (child->isHidden())
        child->show();
    m_pMdiArea->setActiveSubWindow(child);
    // Called directly because the area may not signal, for instance when the child is already its
    // active window. If it did signal, the second call finds the child last in m_activationOrder
    // and just refreshes menu and title.
    OnSubWindowActivated(child);
}

std::vector<CMDIChildWnd*> CMDIFrameWnd::GetChildFrames() const
{
    std::vector<CMDIChildWnd*> children;
    // Creation order keeps the numbers of the window list steady while the user switches between
    // windows.
    for (QMdiSubWindow* window : m_pMdiArea->subWindowList(QMdiArea::CreationOrder))
        if (auto* child = dynamic_cast<CMDIChildWnd*>(window); child && !child->IsDestroyed())
            children.push_back(child);
    return children;
}

// With show false the child stays hidden, so the caller can finish its view first; it gets its
// place when it is shown.
void CMDIFrameWnd::AddChildFrame(CMDIChildWnd* child, bool show)
{
    m_pMdiArea->addSubWindow(child);
    // A window maximised or restored changes the main title's form.
    QObject::connect(child, &QMdiSubWindow::windowStateChanged, this, [this] { OnUpdateFrameTitle(); });
    if (show)
        child->show();
}

// One caption plus one frame: 24 and 4 pixels give a step of 28.
int CMDIFrameWnd::GetCascadeStep() const
{
    const int caption = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, m_pMdiArea);
    const int frame = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, m_pMdiArea);
    return caption + frame;
}

// Gathers what NextChildRect and CascadeRects need, in coordinates of the area's viewport. The
// child to be placed is left out of the windows; null leaves none out.
CChildArea CMDIFrameWnd::GetChildArea(const CMDIChildWnd* placed) const
{
    CChildArea area;
    const QWidget* viewport = m_pMdiArea->viewport();
    area.nWidth = viewport->width();
    area.nHeight = viewport->height();
    area.nStep = GetCascadeStep();
    // The caption buttons as the style lays them out on a child's caption,
    // with the frame to their right and above them.
    const int frame = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, m_pMdiArea);
    const int caption = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, m_pMdiArea);
    QStyleOptionTitleBar bar;
    // The width of 1000 is arbitrary, as only the distance from the right edge counts: a minimise
    // button starting at 928 gives 1000 - 928 = 72 for the buttons. If the style gives no valid
    // rectangle, three squares of the caption's height are assumed.
    bar.rect = QRect(0, 0, 1000, caption);
    bar.titleBarFlags = Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                        | Qt::WindowCloseButtonHint;
    bar.subControls = QStyle::SC_All;
    const QRect minimise = style()->subControlRect(QStyle::CC_TitleBar, &bar, QStyle::SC_TitleBarMinButton, nullptr);
    const int buttons = minimise.isValid() ? bar.rect.right() + 1 - minimise.left() : 3 * caption;
    area.nButtonsWidth = buttons + frame;
    area.nButtonsHeight = caption + frame;
    // Floating bars (tool windows of this frame) over the area.
    const QPoint origin = viewport->mapToGlobal(QPoint(0, 0));
    for (QWidget* widget : findChildren<QWidget*>()) {
        if (!widget->isWindow() || !widget->isVisible() || widget->windowType() != Qt::Tool)
            continue;
        // From screen to viewport coordinates: with the viewport at (100, 150), a bar at (130,
        // 170) lands at (30, 20).
        const QRect place = widget->frameGeometry().translated(-origin);
        area.bars.push_back({place.x(), place.y(), place.width(), place.height()});
    }
    const CMDIChildWnd* front = MDIGetActive();
    for (CMDIChildWnd* child : GetChildFrames())
        if (child != placed && !child->isHidden() && !child->isMinimized()) {
            // Taken before the push, so the size is the index the window is about to get. If the
            // active window is left out, nFront keeps its initial value.
            if (child == front)
                area.nFront = int(area.windows.size());
            // A maximised window counts with the place it will be restored to; its present
            // geometry would cover the whole area.
            const QRect place = child->isMaximized() ? child->normalGeometry() : child->geometry();
            area.windows.push_back({place.x(), place.y(), place.width(), place.height()});
        }
    return area;
}

// Called by a child the first time it shows. The rectangle follows the one placed last, if that
// window still exists and is another one; otherwise NextChildRect gets null. A child already
// maximised or minimised is left as it is.
void CMDIFrameWnd::PlaceNewChild(CMDIChildWnd* child)
{
    if (!child || child->isMaximized() || child->isMinimized())
        return;
    CChildRect previous;
    const bool hasPrevious = m_pLastPlaced && m_pLastPlaced != child && !m_pLastPlaced->IsDestroyed();
    if (hasPrevious) {
        const QRect place = m_pLastPlaced->isMaximized() || m_pLastPlaced->isMinimized()
                                ? m_pLastPlaced->normalGeometry()
                                : m_pLastPlaced->geometry();
        previous = {place.x(), place.y(), place.width(), place.height()};
    }
    const CChildRect rect = NextChildRect(hasPrevious ? &previous : nullptr, GetChildArea(child));
    child->setGeometry(rect.x, rect.y, rect.cx, rect.cy);
    m_pLastPlaced = child;
}

void CMDIFrameWnd::OnWindowCascade()
{
    // The active window comes last, on top of the others.
    std::vector<CMDIChildWnd*> windows;
    CMDIChildWnd* active = MDIGetActive();
    for (CMDIChildWnd* child : GetChildFrames())
        if (!child->isHidden() && !child->isMinimized() && child != active)
            windows.push_back(child);
    if (active && !active->isHidden() && !active->isMinimized())
        windows.push_back(active);
    const std::vector<CChildRect> places = CascadeRects(int(windows.size()), GetChildArea(nullptr));
    for (std::size_t i = 0; i < windows.size(); ++i) {
        // Back to normal first, since the rectangle is meant for a window that is neither
        // maximised nor minimised. Raising them in list order leaves the active window on top.
        windows[i]->showNormal();
        windows[i]->setGeometry(places[i].x, places[i].y, places[i].cx, places[i].cy);
        windows[i]->raise();
    }
    // The next new window then continues from the end of the cascade.
    if (!windows.empty())
        m_pLastPlaced = windows.back();
    if (active)
        MDIActivate(active);
}

void CMDIFrameWnd::RemoveChildFrame(CMDIChildWnd* child)
{
    // The window active before this one comes to the front, chosen before
    // the area, losing this one, activates one of its own choice.
    const bool active = MDIGetActive() == child;
    const bool maximised = child->isMaximized();
    m_activationOrder.erase(std::remove(m_activationOrder.begin(), m_activationOrder.end(), child),
                            m_activationOrder.end());
    // With A, B, C in activation order, closing the active C brings B forward; closing A leaves C
    // in front and next is null.
    CMDIChildWnd* next = active && !m_activationOrder.empty() ? m_activationOrder.back() : nullptr;
    // Takes the window out of the area without deleting it; DestroyWindow has that done later by
    // deleteLater.
    m_pMdiArea->removeSubWindow(child);
    if (next) {
        MDIActivate(next);
        // The window that comes to the front takes the maximised place of
        // the one that closed, as the others were shown.
        if (maximised && !next->isMaximized())
            next->showMaximized();
    }
    OnUpdateFrameMenu();
    OnUpdateFrameTitle();
}

// Reached from the area's signal and from MDIActivate. The child moves to the end of
// m_activationOrder: A, B, C becomes B, C, A when A is activated. On a real change the old view
// hears of it before the new one. A null window, when the area has no active one, leaves the order
// alone and just refreshes menu and title.
void CMDIFrameWnd::OnSubWindowActivated(QMdiSubWindow* window)
{
    auto* child = dynamic_cast<CMDIChildWnd*>(window);
    if (child && !child->IsDestroyed()) {
        CMDIChildWnd* previous = m_activationOrder.empty() ? nullptr : m_activationOrder.back();
        m_activationOrder.erase(std::remove(m_activationOrder.begin(), m_activationOrder.end(), child),
                                m_activationOrder.end());
        m_activationOrder.push_back(child);
        if (previous != child) {
            CView* deactivated = previous ? previous->GetActiveView() : nullptr;
            CView* activated = child->GetActiveView();
            if (deactivated)
                deactivated->OnActivateView(false, activated, deactivated);
            if (activated)
                activated->OnActivateView(true, activated, deactivated);
        }
    }
    OnUpdateFrameMenu();
    OnUpdateFrameTitle();
}

void CMDIFrameWnd::OnUpdateFrameMenu()
{
    // A document's window shows its template's menu, the frame alone its own.
    const CDocument* document = MDIGetActive() ? GetActiveDocument() : nullptr;
    const CDocTemplate* documentTemplate = document ? document->GetDocTemplate() : nullptr;
    const UINT wanted = documentTemplate ? documentTemplate->GetResourceId() : m_nResourceId;
    // Most calls change nothing, and rebuilding the menu bar each time would be wasted work. An id
    // without a menu in m_menus would leave the bar empty, so the menus must have been built
    // before.
    if (wanted == m_nShownMenu)
        return;
    m_nShownMenu = wanted;
    menuBar()->clear();
    for (QMenu* popup : m_menus[wanted])
        menuBar()->addMenu(popup);
}

// With "App" as the frame's title, a normal window gives "App - pic.bmp:2" and a maximised one
// "App - [pic.bmp:2]". Without an active child, or with an untitled one, the frame's title stands
// alone.
void CMDIFrameWnd::OnUpdateFrameTitle()
{
    // The active window's own title (":2" for a second window of its
    // document), in brackets while it is maximised.
    QString title = QString::fromStdString(m_strTitle);
    CMDIChildWnd* child = MDIGetActive();
    if (child && !child->windowTitle().isEmpty()) {
        if (child->isMaximized())
            title += QStringLiteral(" - [") + child->windowTitle() + QStringLiteral("]");
        else
            title += QStringLiteral(" - ") + child->windowTitle();
    }
    // Tells changeEvent that this title change is the frame's own; without the flag each update
    // would schedule another.
    m_bSettingTitle = true;
    setWindowTitle(title);
    m_bSettingTitle = false;
}

bool CMDIFrameWnd::event(QEvent* event)
{
    if (event->type() == QEvent::StatusTip) {
        // An item without a prompt empties the pane; once no menu is open
        // and no prompt shows, the pane says "Ready" again.
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        statusBar()->showMessage(tip);
        // Moving from one item to the next can send an empty tip just before the new one. The zero
        // timer looks again after that, so "Ready" does not flash up in between.
        if (tip.isEmpty())
            QTimer::singleShot(0, this, [this] {
                if (!QApplication::activePopupWidget() && statusBar()->currentMessage().isEmpty())
                    statusBar()->showMessage(QString::fromStdString(LoadStringText(IDS_READY)));
            });
        return true;
    }
    return QMainWindow::event(event);
}

void CMDIFrameWnd::changeEvent(QEvent* event)
{
    // The base class handles the change first. The title is then rewritten from a timer, once
    // whoever changed it has finished.
    QMainWindow::changeEvent(event);
    // A maximised child window writes its own form of the title; ours wins.
    if (event->type() == QEvent::WindowTitleChange && !m_bSettingTitle && m_nResourceId != 0)
        QTimer::singleShot(0, this, [this] { OnUpdateFrameTitle(); });
}

namespace {

// The form of the bar state: its version, the toolkit's state of the bars
// in the frame, then each tool bar of ours by name with its floating place.
constexpr quint32 kBarStateVersion = 1;

} // namespace

// Writes the fields in exactly the order SetBarState reads them. A change to either side needs a
// new kBarStateVersion, so that older stored states are refused instead of misread.
QByteArray CMDIFrameWnd::GetBarState() const
{
    QByteArray state;
    QDataStream out(&state, QIODevice::WriteOnly);
    out << kBarStateVersion << saveState();
    const QList<CToolBar*> bars = findChildren<CToolBar*>();
    out << qint32(bars.size());
    for (const CToolBar* bar : bars) {
        // A docked bar writes an empty point, which keeps its record in the same form as a
        // floating one's.
        const QPoint place = bar->IsFloating() ? bar->GetMiniFrame()->pos() : QPoint();
        out << bar->objectName() << bar->IsFloating() << place << !bar->isHidden();
    }
    // The floating dialog bars' places once more, as the screen has them:
    // the toolkit's own record of them comes back off by the frame a window
    // manager may have given them for a moment.
    const QList<QDockWidget*> docks = findChildren<QDockWidget*>();
    out << qint32(docks.size());
    for (const QDockWidget* dock : docks)
        out << dock->objectName() << dock->isFloating() << dock->pos();
    return state;
}

// Returns false when the header cannot be read, the version differs or the toolkit refuses its
// part. The version is tested before restoreState, so a foreign state moves nothing. A record cut
// short later on ends the reading, but what was applied until then stays and the result is true.
bool CMDIFrameWnd::SetBarState(const QByteArray& state)
{
    QDataStream in(state);
    quint32 version = 0;
    QByteArray frameState;
    qint32 count = 0;
    in >> version >> frameState >> count;
    if (in.status() != QDataStream::Ok || version != kBarStateVersion || !restoreState(frameState))
        return false;
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString name;
        bool floating = false;
        QPoint place;
        bool shown = true;
        in >> name >> floating >> place >> shown;
        auto* bar = findChild<CToolBar*>(name);
        if (in.status() != QDataStream::Ok)
            break;
        // The whole record has been read by now, so skipping a bar the program does not have
        // leaves the stream at the next one.
        if (!bar)
            continue;
        // A floating place is used only if the bar would lie wholly on a screen that is connected
        // now; otherwise it stays where restoreState put it.
        const QSize size = bar->sizeHint();
        if (floating && FitsOnScreen(QRect(place, size)))
            bar->Float(place);
        bar->setVisible(shown);
    }
    qint32 docks = 0;
    in >> docks;
    for (qint32 i = 0; i < docks && in.status() == QDataStream::Ok; ++i) {
        QString name;
        bool floating = false;
        QPoint place;
        in >> name >> floating >> place;
        auto* dock = findChild<QDockWidget*>(name);
        // Moves a dock only when it floated at saving time and restoreState has left it floating;
        // a docked one belongs to the layout.
        if (in.status() == QDataStream::Ok && dock && floating && dock->isFloating())
            dock->move(place);
    }
    return true;
}

void CMDIFrameWnd::SaveBarState(const std::string& section) const
{
    if (CWinApp* app = AfxGetApp())
        app->OpenSettings()->setValue(QString::fromStdString(section) + QStringLiteral("/BarState"), GetBarState());
}

bool CMDIFrameWnd::LoadBarState(const std::string& section)
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return false;
    const QVariant state = app->OpenSettings()->value(QString::fromStdString(section) + QStringLiteral("/BarState"));
    return state.isValid() && SetBarState(state.toByteArray());
}

// One screen has to hold the whole rectangle. On a screen 1920 wide, a bar 200 wide at x = 1900
// does not fit, and one that straddles two screens is refused as well.
bool CMDIFrameWnd::FitsOnScreen(const QRect& rect)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(),
                       [&rect](const QScreen* screen) { return screen->availableGeometry().contains(rect); });
}

// Refuses first and accepts at the end, so that each early way out keeps the frame open. Questions
// for all documents come before any is closed: Cancel leaves every document open. Both flags are
// needed, because mayClose is still true when something threw.
void CMDIFrameWnd::closeEvent(QCloseEvent* event)
{
    event->ignore();
    CWinApp* app = AfxGetApp();
    bool mayClose = true;
    const bool ran = RunReportingErrors([&] {
        if (app && !app->SaveAllModified()) {
            mayClose = false;
            return;
        }
        if (app)
            app->CloseAllDocuments();
    });
    if (ran && mayClose)
        event->accept();
}

void CMDIFrameWnd::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepts on the mere presence of addresses; dropEvent then opens those that name local files
    // and passes over the others.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMDIFrameWnd::dropEvent(QDropEvent* event)
{
    CWinApp* app = AfxGetApp();
    if (!app || !event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    activateWindow();
    // Each file has its own error guard, so one that fails is reported and the rest still open.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            RunReportingErrors([&] { app->OpenDocumentFile(url.toLocalFile().toStdString()); });
}

// Opens a second window on the active document through its template. The new view gets its initial
// update before the frame is shown, so that it does not appear unprepared.
void CMDIFrameWnd::OnWindowNew()
{
    CDocument* document = GetActiveDocument();
    if (!document || !document->GetDocTemplate())
        return;
    CMDIChildWnd* frame = document->GetDocTemplate()->CreateNewFrame(document);
    if (!frame) {
        AppMessageBox(IDP_FAILED_TO_CREATE_DOC, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (CView* view = frame->GetActiveView())
        view->OnInitialUpdate();
    frame->show();
    MDIActivate(frame);
    // The number of windows changes the titles of the older ones too: "pic.bmp" becomes
    // "pic.bmp:1" when "pic.bmp:2" opens.
    for (CView* view : document->GetViews())
        if (CMDIChildWnd* other = view->GetParentFrame())
            other->OnUpdateFrameTitle();
}
