#include "pictavoview.h"

#include "../app/pictavodoc.h"
#include "../framework/app.h"
#include "../framework/mdiframewnd.h"
#include "../framework/qtdc.h"
#include "../res/commands.h"
#include "../res/pictures.h"
#include "mainframe.h"
#include "resourceimages.h"
#include "viewgeometry.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QTimer>
#include <QWheelEvent>

#include <utility>

namespace {

// Rows per transfer when printing: bounds the buffer of a page-sized picture.
constexpr int kPrintBandRows = 256;

int g_nBeeps = 0;

POINT ToPoint(QPoint point)
{
    return POINT{point.x(), point.y()};
}

// The main frame, which holds the mouse tool and the bars, as the framework
// knows it: the application's main window, or null.
CMainFrame* MainFrame()
{
    return dynamic_cast<CMainFrame*>(AfxGetMainWnd());
}

// The mouse tool the main frame holds (Rectangle Selection without one).
int ToolMode()
{
    const CMainFrame* main = MainFrame();
    return main ? main->m_nToolMode : TOOL_RECT_SELECTION;
}

} // namespace

CPictavoView* GetActivePictavoView()
{
    CMDIFrameWnd* main = AfxGetMainWnd();
    return main ? dynamic_cast<CPictavoView*>(main->GetActiveView()) : nullptr;
}

CPictavoView::CPictavoView()
    : m_hCursorMagnify(LoadToolCursor(IDC_MAGNIFY))
    , m_hCursorSelectColor(LoadToolCursor(IDC_SELECT_COLOR))
    , m_hCursorSelectRect(LoadToolCursor(IDC_SELECT_RECT))
{
    MapCommand(ID_EDIT_SELECT_ALL, [this] { OnEditSelectAll(); });
    MapCommand(ID_VIEW_NORMAL, [this] { OnViewNormal(); });
    MapUpdate(ID_VIEW_NORMAL, [this](CCmdUI* ui) {
        ui->Enable(true);
        ui->SetCheck(IsZoomNormalChecked(GetZoom()));
    });
    MapCommandRange(ID_VIEW_ZOOM_IN_FIRST, ID_VIEW_ZOOM_IN_LAST, [this](UINT id) { OnViewZoomIn(id); });
    MapCommandRange(ID_VIEW_ZOOM_OUT_FIRST, ID_VIEW_ZOOM_OUT_LAST, [this](UINT id) { OnViewZoomOut(id); });
    auto updateZoom = [this](CCmdUI* ui) {
        ui->Enable(true);
        ui->SetCheck(IsZoomCommandChecked(GetZoom(), ui->m_nID));
    };
    MapUpdateRange(ID_VIEW_ZOOM_IN_FIRST, ID_VIEW_ZOOM_IN_LAST, updateZoom);
    MapUpdateRange(ID_VIEW_ZOOM_OUT_FIRST, ID_VIEW_ZOOM_OUT_LAST, updateZoom);

    // Mouse moves reach the idle refresh of the colour palette bar.
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    m_pBand = new QRubberBand(QRubberBand::Rectangle, viewport());
    m_pBand->hide();
    UpdateToolCursor();
}

CPictavoView::~CPictavoView()
{
    // The histogram bar stops showing this view's document.
    if (CMainFrame* main = MainFrame())
        main->InvalidateHistogramBar();
}

CPictavoDoc* CPictavoView::GetDocument() const
{
    return dynamic_cast<CPictavoDoc*>(CView::GetDocument());
}

CViewMapping CPictavoView::GetMapping() const
{
    const CPictavoDoc* document = GetDocument();
    const QPoint scroll = GetScrollPosition();
    return CViewMapping(GetZoom(), document ? document->m_image.GetWidth() : 0,
                        document ? document->m_image.GetHeight() : 0, ToPoint(scroll));
}

QSize CPictavoView::DisplayedSize() const
{
    const CViewSize size = GetMapping().GetDisplayedSize();
    return {size.cx, size.cy};
}

// ---- Zoom ----

void CPictavoView::ApplyZoom(UINT id)
{
    CViewZoom zoom = GetZoom();
    if (!ApplyZoomCommand(zoom, id))
        return;
    m_bZoomIn = zoom.bZoomIn;
    m_nZoomInFactor = zoom.nZoomInFactor;
    m_nZoomOutFactor = zoom.nZoomOutFactor;
    // The clicked point plays no part: the scroll position is only clamped
    // to the new range.
    SetScrollSizes(DisplayedSize());
    viewport()->update();
}

void CPictavoView::OnViewNormal()
{
    ApplyZoom(ID_VIEW_NORMAL);
}

void CPictavoView::OnViewZoomIn(UINT id)
{
    ApplyZoom(id);
}

void CPictavoView::OnViewZoomOut(UINT id)
{
    ApplyZoom(id);
}

// ---- Updates and drawing ----

void CPictavoView::OnInitialUpdate()
{
    CScrollView::OnInitialUpdate();
    const CPictavoDoc* document = GetDocument();
    if (!document)
        return;
    SetScrollSizes(QSize(document->m_image.GetWidth(), document->m_image.GetHeight()));
}

void CPictavoView::OnUpdate(CView*, long hint)
{
    // New counts change nothing that a view shows.
    if (hint == CPictavoDoc::HINT_HISTOGRAM)
        return;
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
    // The dotted frame one pixel outside the selected pixels, in view
    // positions (the painter is already moved by the scroll position); only
    // the dots of the area being drawn.
    RECT image;
    selection->GetRect(&image);
    const RECT frame =
        CViewMapping(GetZoom(), document->m_image.GetWidth(), document->m_image.GetHeight()).ImageToView(image);
    // Black dots with white ones between them, so that the frame shows on
    // dark pictures as on light ones.
    const RECT clip = dc->GetClipBox();
    const std::vector<POINT> black = SelectionFrameDots(frame, clip);
    const std::vector<POINT> white = SelectionFrameDots(frame, clip, true);
    QPainter& painter = painterDC->Painter();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Each dot fills one logical pixel, however many device pixels that is
    // (four at scale 2).
    painter.setPen(Qt::NoPen);
    for (const auto& [dots, colour] : {std::pair{&black, Qt::black}, std::pair{&white, Qt::white}}) {
        if (dots->empty())
            continue;
        QList<QRect> pixels;
        pixels.reserve(qsizetype(dots->size()));
        for (const POINT& dot : *dots)
            pixels.append(QRect(dot.x, dot.y, 1, 1));
        painter.setBrush(colour);
        painter.drawRects(pixels);
    }
    painter.restore();
}

void CPictavoView::OnActivateView(bool activate, CView* activated, CView* deactivated)
{
    CScrollView::OnActivateView(activate, activated, deactivated);
    if (!activate)
        return;
    if (CMainFrame* main = MainFrame())
        main->InvalidateHistogramBar();
    OnRealizePalette(GetSafeHwnd(), 0);
}

// ---- Palette ----

LRESULT CPictavoView::OnRealizePalette(WPARAM wParam, LPARAM)
{
    CPictavoDoc* document = GetDocument();
    if (!document || !document->m_image.GetDibHandle())
        return 0;
    // The palette is the image's, borrowed for the call. Without one,
    // selecting fails and nothing is realised.
    HPALETTE palette = document->m_image.GetPaletteHandle();
    if (!palette)
        return 0;
    CPaletteDC dc;
    const HPALETTE previous = dc.SelectPalette(palette, wParam != GetSafeHwnd());
    const bool changed = dc.RealizePalette() > 0;
    dc.SelectPalette(previous, true);
    if (changed) {
        document->UpdateAllViews(nullptr);
        // The screen's palette changed: every view maps itself onto it.
        if (CMainFrame* main = MainFrame())
            main->OnPaletteChanged(this);
    }
    return 0;
}

// ---- Mouse tools ----

void CPictavoView::UpdateToolCursor()
{
    switch (ToolMode()) {
    case TOOL_MAGNIFY: setCursor(m_hCursorMagnify); break;
    case TOOL_RECT_SELECTION: setCursor(m_hCursorSelectRect); break;
    case TOOL_SELECT_COLOR: setCursor(m_hCursorSelectColor); break;
    default: unsetCursor(); break;
    }
}

void CPictavoView::RunToolClick(bool left)
{
    const int mode = ToolMode();
    if (mode == TOOL_MAGNIFY) {
        const UINT id = left ? ZoomStepUpCommand(GetZoom()) : ZoomStepDownCommand(GetZoom());
        if (id != 0)
            ApplyZoom(id);
        return;
    }
    if (mode == TOOL_SELECT_COLOR) {
        COLORREF colour = 0;
        int x = 0;
        int y = 0;
        // The bar fills itself again at the next idle moment.
        if (GetPixelUnderCursor(colour, x, y))
            if (CMainFrame* main = MainFrame())
                main->InvalidateColorPaletteBar();
    }
}

void CPictavoView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (m_bTracking) {
        // Another button during a drag cancels it.
        if (event->button() != Qt::LeftButton)
            EndBand(false);
        return;
    }
    const int mode = ToolMode();
    if (event->button() == Qt::LeftButton) {
        if (mode == TOOL_RECT_SELECTION)
            BeginBand(event->position().toPoint());
        else
            RunToolClick(true);
    } else if (event->button() == Qt::RightButton) {
        RunToolClick(false);
    }
}

void CPictavoView::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}

void CPictavoView::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        m_nWheelDelta = 0;
        CScrollView::wheelEvent(event);
        return;
    }
    event->accept();
    // A notch is 120; finer wheels add up to one. The picture point under
    // the cursor stays under it.
    constexpr int kNotch = 120;
    const QPoint cursor = event->position().toPoint();
    m_nWheelDelta += event->angleDelta().y();
    while (m_nWheelDelta >= kNotch || m_nWheelDelta <= -kNotch) {
        const bool in = m_nWheelDelta > 0;
        m_nWheelDelta += in ? -kNotch : kNotch;
        const UINT id = in ? ZoomStepUpCommand(GetZoom()) : ZoomStepDownCommand(GetZoom());
        if (id == 0)
            continue;
        const CViewZoom before = GetZoom();
        const POINT scroll = ToPoint(GetScrollPosition());
        ApplyZoom(id);
        const POINT kept = ScrollForZoomAbout(before, GetZoom(), ToPoint(cursor), scroll);
        ScrollToPosition(QPoint(kept.x, kept.y));
    }
}

void CPictavoView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_bTracking) {
        CScrollView::mouseMoveEvent(event);
        return;
    }
    m_ptBandEnd = event->position().toPoint();
    m_pBand->setGeometry(QRect(m_ptBandStart, m_ptBandEnd).normalized());
    m_pBand->show();
}

void CPictavoView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_bTracking || event->button() != Qt::LeftButton) {
        CScrollView::mouseReleaseEvent(event);
        return;
    }
    m_ptBandEnd = event->position().toPoint();
    // A band that ends where it began is no band.
    EndBand(m_ptBandEnd != m_ptBandStart);
}

void CPictavoView::BeginBand(QPoint start)
{
    viewport()->update();
    m_bTracking = true;
    m_ptBandStart = start;
    m_ptBandEnd = start;
    m_pBand->setGeometry(QRect(start, start));
}

void CPictavoView::EndBand(bool accepted)
{
    m_bTracking = false;
    m_pBand->hide();
    CPictavoDoc* document = GetDocument();
    if (!accepted) {
        ++g_nBeeps;
        QApplication::beep();
    } else if (document) {
        CWaitCursor wait;
        const RECT selection = GetMapping().BandToSelection(ToPoint(m_ptBandStart), ToPoint(m_ptBandEnd));
        document->m_image.SetSelection(new CImageSelection(selection));
        document->UpdateHistogram();
    }
    viewport()->update();
    if (accepted && document)
        for (CView* view : document->GetViews())
            if (view != this)
                view->viewport()->update();
}

int CPictavoView::BeepsGiven()
{
    return g_nBeeps;
}

void CPictavoView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (m_bTracking) {
            EndBand(false);
            return;
        }
        // Posted, as the Escape character posts the full-screen command to
        // the main window, which toggles the mode either way.
        if (CMDIFrameWnd* main = AfxGetMainWnd())
            QMetaObject::invokeMethod(
                main, [main] { main->SendCommand(ID_VIEW_FULL_SCREEN); }, Qt::QueuedConnection);
    }
    CScrollView::keyPressEvent(event);
}

// ---- Select All and the read-out ----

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

BOOL CPictavoView::GetPixelUnderCursor(COLORREF& color, int& x, int& y)
{
    return GetPixelAt(viewport()->mapFromGlobal(QCursor::pos()), color, x, y);
}

BOOL CPictavoView::GetPixelAt(QPoint window, COLORREF& color, int& x, int& y)
{
    if (!GetDocument() || !viewport()->rect().contains(window))
        return FALSE;
    const CViewMapping mapping = GetMapping();
    const POINT view = mapping.WindowToView(ToPoint(window));
    if (!mapping.IsOverImage(view))
        return FALSE;
    // The colour the window shows there: the drawing of that one pixel, at
    // the current zoom and with the selection frame.
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(Qt::white);
    {
        QPainter painter(&pixel);
        painter.translate(-view.x, -view.y);
        CQtPainterDC dc(painter, RECT{view.x, view.y, view.x + 1, view.y + 1});
        OnDraw(&dc);
    }
    const QRgb shown = pixel.pixel(0, 0);
    color = COLORREF(qRed(shown)) | COLORREF(qGreen(shown)) << 8 | COLORREF(qBlue(shown)) << 16;
    const POINT image = mapping.ViewToImage(view);
    x = image.x;
    y = image.y;
    return TRUE;
}

// ---- Printing ----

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
