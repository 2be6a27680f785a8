// The image view: the document's picture in a scrolling window at one of 31
// zoom steps, the dotted frame of the selection, and the mouse tools
// (Magnify, Rectangle Selection, Select Color) of the main frame.
#pragma once

#include "../framework/view.h"
#include "readout.h"
#include "systempalette.h"
#include "viewmapping.h"

#include <QCursor>
#include <QPoint>

class CPictavoDoc;
class QRubberBand;

class CPictavoView : public CScrollView {
public:
    CPictavoView();
    ~CPictavoView() override;

    CPictavoDoc* GetDocument() const;

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, long hint) override;
    void OnDraw(CDC* dc) override;
    void OnActivateView(bool activate, CView* activated, CView* deactivated) override;
    BOOL OnPreparePrinting(CPrintInfo* info) override;
    // The whole picture stretched over the printable area, in bands.
    void OnPrint(CDC* dc, CPrintInfo* info) override;

    // Zoom commands: Normal Viewing (32770), x2..x16 (32774..32788),
    // 1/2..1/16 (32789..32803). Each sets the scrollable size to the new
    // displayed size and redraws.
    void OnViewNormal();
    void OnViewZoomIn(UINT id);
    void OnViewZoomOut(UINT id);
    void OnEditSelectAll();

    // The colour shown under the cursor and the image pixel there; FALSE
    // when the cursor is not over the picture in this view's window.
    BOOL GetPixelUnderCursor(COLORREF& color, int& x, int& y);
    // The same for a position in the window (the viewport's pixels).
    BOOL GetPixelAt(QPoint window, COLORREF& color, int& x, int& y);

    // Realises the image's palette: in the foreground when wParam names this
    // view, else in the background; redraws the document's views when the
    // screen's entries changed. Returns 0.
    LRESULT OnRealizePalette(WPARAM wParam, LPARAM lParam);
    WPARAM GetSafeHwnd() const { return reinterpret_cast<WPARAM>(this); }

    CViewZoom GetZoom() const { return CViewZoom{m_bZoomIn, m_nZoomInFactor, m_nZoomOutFactor}; }
    // The mapping of this view at this moment (zoom, picture, scroll).
    CViewMapping GetMapping() const;
    // Sets the cursor of the main frame's current tool.
    void UpdateToolCursor();
    bool IsTrackingBand() const { return m_bTracking; }

    // Times a band ended in a beep (cancelled or empty), for tests.
    static int BeepsGiven();

    int m_bZoomIn = 1;
    int m_nZoomInFactor = 1;
    int m_nZoomOutFactor = 1;
    QCursor m_hCursorMagnify;
    QCursor m_hCursorSelectColor;
    QCursor m_hCursorSelectRect;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // A quick second click is a click like any other.
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Ctrl with the wheel: one zoom step in or out per notch, as the
    // Magnify tool's left and right clicks.
    void wheelEvent(QWheelEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ApplyZoom(UINT id);
    void RunToolClick(bool left);
    void BeginBand(QPoint start);
    void EndBand(bool accepted);
    QSize DisplayedSize() const;

    bool m_bTracking = false;
    int m_nWheelDelta = 0; // wheel turn not yet a whole notch
    QPoint m_ptBandStart;
    QPoint m_ptBandEnd;
    QRubberBand* m_pBand = nullptr;
};

// The active image window's view: the main window's active child frame's
// view, or null.
CPictavoView* GetActivePictavoView();
