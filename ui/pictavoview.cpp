#include "pictavoview.h"

#include "../app/pictavodoc.h"
#include "../framework/app.h"
#include "../framework/frames.h"
#include "../framework/qtdc.h"
#include "../res/commands.h"
#include "mainframe.h"
#include "viewgeometry.h"

#include <QMdiArea>
#include <QPainter>
#include <QPen>
#include <QTimer>

namespace {
// Rows per transfer when printing: bounds the buffer of a page-sized picture.
constexpr int kPrintBandRows = 256;
} // namespace

CPictavoView::CPictavoView()
{
    MapCommand(ID_EDIT_SELECT_ALL, [this] { OnEditSelectAll(); });
}

CPictavoDoc* CPictavoView::GetDocument() const
{
    return dynamic_cast<CPictavoDoc*>(CView::GetDocument());
}

QSize CPictavoView::DisplayedSize() const
{
    const CPictavoDoc* document = GetDocument();
    if (!document)
        return {};
    const CViewSize size = ::DisplayedSize(document->m_image.GetWidth(), document->m_image.GetHeight(),
                                           m_bZoomIn != 0, m_nZoomInFactor, m_nZoomOutFactor);
    return {size.cx, size.cy};
}

void CPictavoView::OnInitialUpdate()
{
    CScrollView::OnInitialUpdate();
    const CPictavoDoc* document = GetDocument();
    if (!document)
        return;
    SetScrollSizes(QSize(document->m_image.GetWidth(), document->m_image.GetHeight()));
    updateGeometry();
}

QSize CPictavoView::sizeHint() const
{
    // The window starts around the picture, as far as the main window allows.
    const CPictavoDoc* document = GetDocument();
    QSize area(800, 600);
    if (CMDIChildWnd* frame = GetParentFrame(); frame && frame->mdiArea())
        area = frame->mdiArea()->viewport()->size() * 9 / 10;
    if (!document)
        return CScrollView::sizeHint();
    const CViewSize size = InitialViewSize({document->m_image.GetWidth(), document->m_image.GetHeight()},
                                           2 * frameWidth(), {area.width(), area.height()});
    return {size.cx, size.cy};
}

void CPictavoView::showEvent(QShowEvent* event)
{
    CScrollView::showEvent(event);
    if (m_bSized)
        return;
    m_bSized = true;
    // Once the frame is laid out, grow it by what the viewport still lacks
    // of the picture, as far as the hint allows.
    QTimer::singleShot(0, this, [this] {
        CMDIChildWnd* frame = GetParentFrame();
        if (!frame)
            return;
        const QSize limit = sizeHint() - QSize(2 * frameWidth(), 2 * frameWidth());
        const QSize lacking = (GetTotalSize().boundedTo(limit) - viewport()->size()).expandedTo(QSize(0, 0));
        if (lacking != QSize(0, 0))
            frame->resize(frame->size() + lacking);
    });
}

void CPictavoView::OnUpdate(CView*, long)
{
    SetScrollSizes(DisplayedSize());
    viewport()->update();
}

void CPictavoView::OnDraw(CDC* dc)
{
    CPictavoDoc* document = GetDocument();
    if (!document)
        return;
    const QSize size = DisplayedSize();
    RECT dest{0, 0, size.width(), size.height()};
    document->m_image.Draw(dc, &dest);

    auto* painterDC = dynamic_cast<CQtPainterDC*>(dc);
    CImageSelection* selection = document->m_image.GetSelection();
    if (!painterDC || !selection)
        return;
    // The selection's dotted frame, one pixel outside the selected pixels.
    RECT rect;
    selection->GetRect(&rect);
    QPainter& painter = painterDC->Painter();
    painter.save();
    QPen pen(Qt::black, 1, Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(QPoint(rect.left - 1, rect.top - 1), QPoint(rect.right, rect.bottom)));
    painter.restore();
}

void CPictavoView::OnActivateView(bool activate, CView* activated, CView* deactivated)
{
    CScrollView::OnActivateView(activate, activated, deactivated);
    if (activate)
        if (auto* main = dynamic_cast<CMainFrame*>(AfxGetMainWnd()))
            main->InvalidateHistogramBar();
}

BOOL CPictavoView::OnPreparePrinting(CPrintInfo* info)
{
    info->SetMaxPage(1);
    return DoPreparePrinting(info);
}

void CPictavoView::OnPrint(CDC* dc, CPrintInfo* info)
{
    CPictavoDoc* document = GetDocument();
    if (!document)
        return;
    const RECT page = info->m_rectDraw;
    if (auto* painterDC = dynamic_cast<CQtPainterDC*>(dc)) {
        painterDC->DrawInBands(page, kPrintBandRows, [&](CDC& band) {
            RECT dest = page;
            document->m_image.Draw(&band, &dest);
        });
        return;
    }
    RECT dest = page;
    document->m_image.Draw(dc, &dest);
}

void CPictavoView::OnEditSelectAll()
{
    CPictavoDoc* document = GetDocument();
    if (!document)
        return;
    CWaitCursor wait;
    document->m_image.SetSelection(
        new CImageSelection(RECT{0, 0, document->m_image.GetWidth(), document->m_image.GetHeight()}));
    document->UpdateHistogram();
    viewport()->update();
}
