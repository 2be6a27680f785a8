// The small frame a floating tool bar lives in: a frameless tool window of
// the main frame that never takes the keyboard, with a caption of its own
// (the bar's title and a close box) drawn as a floating dock widget's, and
// the bar below it at the size of its buttons. Dragging the caption moves it, and docks the bar when it
// is dropped on an edge of the main frame; a double click on the caption
// docks the bar back where it was docked last.
#pragma once

#include <QWidget>

class CToolBar;
class QToolButton;

class CMiniDockFrameWnd : public QWidget {
public:
    CMiniDockFrameWnd(CToolBar* bar, QWidget* owner);

    // Takes the bar in below the caption and fits the frame around it.
    void Adopt();
    // Where the bar's top-left corner lies in the frame.
    QPoint GetBarOffset() const;
    QRect GetCaptionRect() const;
    QToolButton* GetCloseButton() const { return m_pClose; }
    // The edge of the main frame at screen position global where a dropped
    // bar docks, or none.
    Qt::ToolBarArea DockAreaAt(QPoint global) const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int FrameWidth() const;
    int CaptionHeight() const;
    void Fit();

    CToolBar* m_pBar;
    QToolButton* m_pClose;
    bool m_bDragging = false;
    QPoint m_ptGrab; // the cursor's place in the frame when the drag began
};
