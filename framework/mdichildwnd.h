// The child window of the multiple-document frame: the window around one
// view, titled after the view's document.
#pragma once

#include "cmdtarget.h"

#include <QMdiSubWindow>

class CDocument;
class CView;

class CMDIChildWnd : public QMdiSubWindow, public CCmdTarget {
public:
    CMDIChildWnd();
    ~CMDIChildWnd() override;

    CView* GetActiveView() const { return m_pView; }
    CDocument* GetActiveDocument() const;
    // The framework puts the view in the frame.
    void SetView(CView* view);
    // Title: the document's title, with ":n" when it has several windows.
    void OnUpdateFrameTitle();
    // Detaches the view from its document, takes the window off the screen
    // and deletes it once control is back in the event loop. The document
    // closes when this was its last window.
    void DestroyWindow();
    bool IsDestroyed() const { return m_bDestroyed; }

    // The first time the window shows, the main frame gives it its place,
    // before anything maximises it: the place it is restored to.
    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Takes the place the main frame gives a new window, once; onScreen:
    // the window is on the screen (else only when the frame is).
    void Place(bool onScreen);

    CView* m_pView = nullptr;
    bool m_bDestroyed = false;
    bool m_bPlaced = false;
};
