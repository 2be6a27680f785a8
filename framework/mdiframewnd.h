// The main window of the multiple-document frame: the MDI area with the
// child windows, menus, accelerators, tool bar and status bar. It routes
// every command through the active view, its document, the child frame,
// itself and the application.
#pragma once

#include "cmdtarget.h"
#include "mdichildwnd.h"
#include "mdigeometry.h"

#include <QMainWindow>
#include <QPointer>

#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

class CDocument;
class CView;
class QAction;
class QDialog;
class QMdiArea;
class QMenu;
class QToolBar;
struct CMenuItem;

// The status-bar prompt and the tooltip of command id, from its string
// "prompt\ntooltip" (no tooltip when the string has no line break).
std::pair<QString, QString> CommandStrings(UINT id);

class CMDIFrameWnd : public QMainWindow, public CCmdTarget {
public:
    CMDIFrameWnd();
    ~CMDIFrameWnd() override;

    // Builds menu resourceId (and the menus of the application's document
    // templates), the accelerators and the title string resourceId, then
    // OnCreate; FALSE when OnCreate fails.
    BOOL LoadFrame(UINT resourceId);
    // Shows "Ready" in the status bar; a derived frame adds its bars.
    virtual int OnCreate();

    // A tool bar at the top of the frame with a button for each command of
    // buttons (0 puts a separator): the command's string gives the button
    // its tooltip and status-bar prompt (CommandStrings), and a click runs
    // the command through the chain. String captionId names the bar when it
    // floats. The buttons have no pictures; the caller gives them theirs.
    QToolBar* AddCommandBar(std::span<const UINT> buttons, UINT captionId);
    // The same for the frame's tool bar, the one that command 59392 (View >
    // Toolbar) shows and hides.
    QToolBar* CreateToolBar(std::span<const UINT> buttons, UINT captionId);

    QMdiArea* GetMdiArea() const { return m_pMdiArea; }
    // The active child window (or the last one activated when none has the
    // focus); null without child windows.
    CMDIChildWnd* MDIGetActive() const;
    CView* GetActiveView() const;
    CDocument* GetActiveDocument() const;
    void MDIActivate(CMDIChildWnd* child);
    std::vector<CMDIChildWnd*> GetChildFrames() const;
    void AddChildFrame(CMDIChildWnd* child, bool show);
    void RemoveChildFrame(CMDIChildWnd* child);
    // Gives a new child window the default size (three quarters of the
    // area) one step below and right of the child placed before it, inside
    // the area, with its caption buttons clear of the floating bars
    // (NextChildRect). A maximised child keeps its state.
    void PlaceNewChild(CMDIChildWnd* child);
    // Window > Cascade: the child windows (the active one last, on top) of
    // the default size, a step apart, inside the area, by the same rules.
    void OnWindowCascade();
    // The area as the placement of child windows sees it now: its size, the
    // cascade step, the caption buttons' strip, the floating bars over it
    // and the places of the windows other than placed.
    CChildArea GetChildArea(const CMDIChildWnd* placed) const;
    // The step of a cascade: the height of a child's caption and frame.
    int GetCascadeStep() const;

    // Runs command id through the chain: active view, its document, the
    // child frame, this frame, the application. A disabled command is not
    // run. Anything the handler throws is reported. True when it ran.
    bool SendCommand(UINT id);
    // The enabled, checked and text state of id as its update handlers say;
    // disabled when no target of the chain handles it.
    CCmdUI QueryCommand(UINT id);
    std::vector<CCmdTarget*> GetCommandChain() const;

    // Main title, adding the active window's title: "Lumetra - by Tovan -
    // photo.bmp" ("photo.bmp:2" for a second window of it), in brackets
    // while that window is maximised: "Lumetra - by Tovan - [photo.bmp]".
    void OnUpdateFrameTitle();
    // Shows the menu of the active document's template while a document
    // window is active, else the frame's own menu (LoadFrame's).
    void OnUpdateFrameMenu();
    // The menu of the current state, for tests and the idle update.
    QMenuBar* GetMenu() const;
    // Runs the update handlers of the items of menu (and fills its recent
    // files and window list where they changed).
    void UpdateMenu(QMenu* menu);
    // The same for every closed menu and sub-menu of the menu bar, so that
    // texts and states read right before a menu opens (screen readers and
    // global menus read them).
    void UpdateClosedMenus();
    // Runs the update handlers of the buttons of every shown tool bar.
    void UpdateToolBars();
    // A document told its views of a change (CDocument::UpdateAllViews,
    // with its hint); the frame hears it after them, for the bars that show
    // a document. The base does nothing.
    virtual void OnDocumentUpdate(CDocument* document, long hint);
    // Idle processing, once the events of a burst of input (or of a
    // command) are handled: the tool-bar states here; derived frames add
    // their bars. Nothing runs while no input arrives.
    virtual void OnIdle();
    // Asks for one OnIdle after the events now queued.
    void RequestIdle();
    // The bar CreateToolBar made, or null.
    QToolBar* GetToolBar() const { return m_pToolBar; }
    // The action of id in the current menu, or null.
    QAction* FindMenuAction(UINT id) const;

    // The bars' state: where each docked bar is and where each floating one
    // stands, and which are shown. Written to entry "BarState" of section
    // in the settings when the frame closes, read back at start-up; a bar
    // whose floating place is no longer on a screen stays at its first
    // place. SetBarState and LoadBarState give whether a state was
    // restored (false for none or one of another form).
    virtual QByteArray GetBarState() const;
    bool SetBarState(const QByteArray& state);
    void SaveBarState(const std::string& section) const;
    bool LoadBarState(const std::string& section);
    // Whether rect lies wholly inside the available area of one screen.
    static bool FitsOnScreen(const QRect& rect);

protected:
    // From here on this frame is not the application's main window:
    // AfxGetMainWnd gives null, so that the windows destroyed with the frame
    // no longer reach it. The destructor does it; a derived frame whose
    // members those windows use does it first thing in its own.
    void ReleaseMainWindow();

    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    void OnWindowNew();

private:
    QMenu* BuildMenu(QMenu* menu, const CMenuItem& popup);
    void BuildMenuBar(UINT resourceId);
    void FillRecentFiles(QMenu* menu);
    // The window list: the first nine windows (the active one always among
    // them) with the mnemonics 1 to 9, then "More Windows..." when there
    // are more.
    void FillWindowList(QMenu* menu);
    // "More Windows...": the list of every window to choose one from.
    void OnMoreWindows();
    void OnSubWindowActivated(QMdiSubWindow* window);
    // A dialog the window manager minimised comes back, with this frame.
    void RestoreMinimisedDialog(QDialog* dialog);

    UINT m_nResourceId = 0;
    QMdiArea* m_pMdiArea = nullptr;
    QToolBar* m_pToolBar = nullptr;
    bool m_bIdlePending = false;
    std::map<UINT, std::vector<QMenu*>> m_menus; // top-level popups of each menu, by resource id
    UINT m_nShownMenu = 0;
    std::vector<CMDIChildWnd*> m_activationOrder;
    QPointer<CMDIChildWnd> m_pLastPlaced; // the child placed last, while it lives
    std::string m_strTitle;
    bool m_bSettingTitle = false;
};
