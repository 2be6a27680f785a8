// A tool bar of the main frame: docked at an edge of the frame, or floating
// as a small tool window of the frame (CMiniDockFrameWnd) with a caption of
// its own, the bar's title and a close box, and nothing a window manager
// could maximise, minimise or shrink below its buttons.
#pragma once

#include <QPointer>
#include <QToolBar>

class CMiniDockFrameWnd;
class QMainWindow;

class CToolBar : public QToolBar {
public:
    CToolBar(const QString& title, QMainWindow* frame);
    ~CToolBar() override;

    // Whether the bar floats in its small frame.
    bool IsFloating() const;
    // Floats the bar with its small frame's top-left corner at place (screen
    // coordinates).
    void Float(QPoint place);
    // Docks the bar at area; with no area given, back where it was docked
    // last (in its line, before the bar that followed it there).
    void Dock(Qt::ToolBarArea area = Qt::NoToolBarArea);
    // Where the bar was docked last.
    Qt::ToolBarArea GetLastDockArea() const { return m_lastArea; }
    CMiniDockFrameWnd* GetMiniFrame() const;

    // Shown and hidden with its small frame while it floats.
    void setVisible(bool visible) override;

protected:
    bool event(QEvent* event) override;

private:
    // Notes where the docked bar is: its area and the bar after it.
    void NoteDockedPlace();
    // Takes back the prompt of a button that is no longer under the mouse.
    void ClearPrompt();

    QMainWindow* m_pFrame;
    QPointer<CMiniDockFrameWnd> m_pMiniFrame; // while floating, or about to
    Qt::ToolBarArea m_lastArea = Qt::TopToolBarArea;
    QPointer<QToolBar> m_pLastFollower;
    bool m_bFloatPending = false;
};
