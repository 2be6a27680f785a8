// Views: the window that shows a document, the scrolling view, and printing
// of a view's content.
#pragma once

#include "cmdtarget.h"

#include <QAbstractScrollArea>
#include <QSize>

class CDC;
class CDocument;
class CMDIChildWnd;
class QPrinter;
class QScrollBar;

// What a print job knows: direct printing (no dialog), the page range and
// the area of the page to draw into, in the printer's device pixels.
struct CPrintInfo {
    bool m_bDirect = false;
    bool m_bPreview = false;
    int m_nMaxPage = 1;
    int m_nCurPage = 1;
    RECT m_rectDraw;
    QPrinter* m_pPrinter = nullptr;
    void SetMaxPage(int pages) { m_nMaxPage = pages; }
};

class CView : public QAbstractScrollArea, public CCmdTarget {
public:
    CView();
    ~CView() override;

    CDocument* GetDocument() const { return m_pDocument; }
    // The framework attaches and detaches the view.
    void SetDocument(CDocument* document) { m_pDocument = document; }
    CMDIChildWnd* GetParentFrame() const;

    virtual void OnInitialUpdate();
    virtual void OnUpdate(CView* sender, long hint);
    virtual void OnDraw(CDC* dc) = 0;
    virtual void OnActivateView(bool activate, CView* activated, CView* deactivated);

    // Printing: prepare (page count and the dialog), then begin, one
    // OnPrint per page, end.
    virtual BOOL OnPreparePrinting(CPrintInfo* info);
    // Shows the print dialog, or for direct printing takes the default (or
    // command-line) printer; FALSE when the user cancels.
    BOOL DoPreparePrinting(CPrintInfo* info);
    virtual void OnBeginPrinting(CDC*, CPrintInfo*) {}
    virtual void OnPrint(CDC* dc, CPrintInfo* info);
    virtual void OnEndPrinting(CDC*, CPrintInfo*) {}

    // Runs the print job into printer (the pages of OnPrint); FALSE when the
    // printer cannot be opened.
    BOOL PrintTo(QPrinter& printer, CPrintInfo& info);

protected:
    void OnFilePrint(bool direct);
    void OnFilePrintPreview();

private:
    CDocument* m_pDocument = nullptr;
};

// The steps of a scrolling view whose window is extent pixels long that
// way: an arrow key, a click on a bar's arrow or a wheel notch moves a
// tenth of the window; a page (Page Up and Down, a click in a bar's
// trough) the window less one such step. Both are at least 1, and both are
// screen pixels whatever the view shows.
int LineScrollStep(int extent);
int PageScrollStep(int extent);

// A view whose content is larger than the window: scroll bars over a
// logical area of a given size, drawn with the origin moved by the scroll
// position.
class CScrollView : public CView {
public:
    CScrollView();

    // Sets the scrollable size; the steps follow the window
    // (LineScrollStep, PageScrollStep). The scroll position is clamped to
    // the new range. The thumbs show how much of the size the window holds.
    void SetScrollSizes(QSize total);
    QSize GetTotalSize() const { return m_totalSize; }
    QPoint GetScrollPosition() const;
    void ScrollToPosition(QPoint position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    // The wheel scrolls a line step a notch (a finer wheel its share of
    // one; a touchpad by the pixels it gives).
    void wheelEvent(QWheelEvent* event) override;
    // Fills the part of the window outside the logical area (white).
    virtual void FillOutsideRect(QPainter& painter, const QRect& exposed);

private:
    void UpdateBars();
    // A click in a trough, or Page Up and Down, moves by the page step.
    void OnBarAction(QScrollBar* bar, int action);
    QSize m_totalSize{0, 0};
    QPoint m_wheelRest; // wheel turn not yet a whole step, in eighths of a degree times the step
};
