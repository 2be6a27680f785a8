// The main window of the multiple-document frame: the MDI area with the
// child windows, menus, accelerators, tool bar and status bar. It routes
// every command through the active view, its document, the child frame,
// itself and the application.
#pragma once

#include "cmdtarget.h"
#include "mdichildwnd.h"

#include <QMainWindow>
#include <QPointer>

#include <map>
#include <string>
#include <vector>

class CDocument;
class CView;
class QAction;
class QMdiArea;
class QMenu;
class QToolBar;
struct CMenuItem;

class CMDIFrameWnd : public QMainWindow, public CCmdTarget {
public:
    CMDIFrameWnd();
    ~CMDIFrameWnd() override;

    // Builds menu resourceId, its accelerators and the title string, then
    // OnCreate; FALSE when OnCreate fails.
    BOOL LoadFrame(UINT resourceId);
    virtual int OnCreate();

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
    // the area. A maximised child keeps its state.
    void PlaceNewChild(CMDIChildWnd* child);
    // Window > Cascade: the child windows (the active one last, on top) of
    // the default size, a step apart, inside the area.
    void OnWindowCascade();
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

    // Main title, adding the active document's title: "Lumetra - by Tovan
    // - photo.bmp", or the active window's title in brackets while that
    // window is maximised: "Lumetra - by Tovan - [photo.bmp]".
    void OnUpdateFrameTitle();
    // Shows menu 129 while a child is active, else menu 128.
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
    // Idle processing, once the events of a burst of input (or of a
    // command) are handled: the tool-bar states here; derived frames add
    // their bars. Nothing runs while no input arrives.
    virtual void OnIdle();
    // Asks for one OnIdle after the events now queued.
    void RequestIdle();
    QToolBar* GetToolBar() const { return m_pToolBar; }
    // The action of id in the current menu, or null.
    QAction* FindMenuAction(UINT id) const;

protected:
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
    void FillWindowList(QMenu* menu);
    void OnSubWindowActivated(QMdiSubWindow* window);

    UINT m_nResourceId = 0;
    QMdiArea* m_pMdiArea = nullptr;
    QToolBar* m_pToolBar = nullptr;
    bool m_bIdlePending = false;
    std::map<UINT, std::vector<QMenu*>> m_menus; // top-level popups of 128 and 129
    UINT m_nShownMenu = 0;
    std::vector<CMDIChildWnd*> m_activationOrder;
    QPointer<CMDIChildWnd> m_pLastPlaced; // the child placed last, while it lives
    std::string m_strTitle;
    bool m_bSettingTitle = false;
};
