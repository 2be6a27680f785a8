/*
 * Base behaviour of a document's window: telling the document when the window goes, redrawing,
 * printing, previewing and scrolling a larger content. Paper and preview share one path: a
 * CPrintInfo is prepared first, then PrintTo pages through OnPrint, which by default calls the
 * same OnDraw that paints the screen. The scroll bars hold the scroll position and no copy of it
 * is kept, so painting, wheel and page moves all read and write the bars. Their ranges depend on
 * both content and window size and are recomputed when either changes.
 */
#include "view.h"

#include "../res/commands.h"
#include "../res/resource.h"
#include "app.h"
#include "document.h"
#include "errors.h"
#include "mdiframewnd.h"
#include "msgbox.h"
#include "printdialogs.h"
#include "qtdc.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

CView::CView()
{
    MapCommand(ID_FILE_PRINT, [this] { OnFilePrint(false); });
    MapCommand(ID_FILE_PRINT_DIRECT, [this] { OnFilePrint(true); });
    MapCommand(ID_FILE_PRINT_PREVIEW, [this] { OnFilePrintPreview(); });
}

CView::~CView()
{
    // The derived parts are already destroyed here, so a virtual call back into this view would
    // reach CView's versions.
    if (m_pDocument)
        m_pDocument->RemoveView(this);
}

CMDIChildWnd* CView::GetParentFrame() const
{
    // The search starts at the parent and goes outward, so the nearest enclosing child frame wins;
    // a view outside one gets null.
    for (QWidget* widget = parentWidget(); widget; widget = widget->parentWidget())
        if (auto* frame = dynamic_cast<CMDIChildWnd*>(widget))
            return frame;
    return nullptr;
}

void CView::OnInitialUpdate()
{
    OnUpdate(nullptr, 0);
}

void CView::OnUpdate(CView*, long)
{
    // Sender and hint are ignored and the whole window is redrawn; an override can use them to
    // redraw less.
    viewport()->update();
}

void CView::OnActivateView(bool, CView*, CView*) {}

BOOL CView::OnPreparePrinting(CPrintInfo* info)
{
    return DoPreparePrinting(info);
}

BOOL CView::DoPreparePrinting(CPrintInfo* info)
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return FALSE;
    info->m_pPrinter = app->GetPrinter();
    if (info->m_bDirect || info->m_bPreview)
        return TRUE;
    // The dialog offers pages 1 to m_nMaxPage, so an override of OnPreparePrinting must call
    // SetMaxPage before it comes here.
    info->m_pPrinter->setFromTo(1, info->m_nMaxPage);
    return RunPrintDialog(*info->m_pPrinter, CPrintDialogKind::Print) ? TRUE : FALSE;
}

void CView::OnPrint(CDC* dc, CPrintInfo*)
{
    OnDraw(dc);
}

BOOL CView::PrintTo(QPrinter& printer, CPrintInfo& info)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return FALSE;
    // Measured on each run, since the preview can ask for its pages again after the paper or
    // orientation has changed.
    info.m_rectDraw = RECT{0, 0, printer.width(), printer.height()};
    CQtPainterDC dc(painter, info.m_rectDraw);
    OnBeginPrinting(&dc, &info);
    // The limit is read on every turn, so OnBeginPrinting can still set the page count. Beginning
    // the painter has opened page 1, so three pages need newPage only twice, before pages 2 and 3.
    for (info.m_nCurPage = 1; info.m_nCurPage <= info.m_nMaxPage; ++info.m_nCurPage) {
        if (info.m_nCurPage > 1)
            printer.newPage();
        OnPrint(&dc, &info);
    }
    OnEndPrinting(&dc, &info);
    return painter.end() ? TRUE : FALSE;
}

void CView::OnFilePrint(bool direct)
{
    CPrintInfo info;
    info.m_bDirect = direct;
    CWinApp* app = AfxGetApp();
    // Cleared before the preparation, so a cancelled job does not keep the failure mark of an
    // earlier one.
    if (app)
        app->m_bPrintFailed = false;
    if (!OnPreparePrinting(&info) || !info.m_pPrinter)
        return;
    if (!PrintTo(*info.m_pPrinter, info)) {
        if (app)
            app->m_bPrintFailed = true;
        AppMessageBox(IDP_COMMAND_FAILURE, MB_OK | MB_ICONEXCLAMATION);
    }
}

void CView::OnFilePrintPreview()
{
    CPrintInfo info;
    info.m_bPreview = true;
    if (!OnPreparePrinting(&info) || !info.m_pPrinter)
        return;
    QPrintPreviewDialog preview(info.m_pPrinter, GetAppMainWindow());
    // The signal comes whenever the preview needs its pages, so PrintTo may run several times with
    // the same info, which must outlive the dialog.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested,
                     [this, &info](QPrinter* printer) { RunReportingErrors([&] { PrintTo(*printer, info); }); });
    // One or two pages side by side, as the last preview showed them (the
    // "PreviewPages" setting); the choice made here is kept for the next.
    CWinApp* app = AfxGetApp();
    QPrintPreviewWidget* pages = preview.findChild<QPrintPreviewWidget*>();
    if (pages && app)
        pages->setViewMode(app->m_nNumPreviewPages == 2 ? QPrintPreviewWidget::FacingPagesView
                                                        : QPrintPreviewWidget::SinglePageView);
    preview.exec();
    // Any mode other than facing pages, the overview of all pages included, is kept as 1.
    if (pages && app)
        app->m_nNumPreviewPages = pages->viewMode() == QPrintPreviewWidget::FacingPagesView ? 2 : 1;
}

int LineScrollStep(int extent)
{
    return std::max(1, extent / 10);
}

int PageScrollStep(int extent)
{
    // The line step left out stays visible as overlap: a 600 pixel window moves by 540. For an
    // extent of 1 the difference is 0 and the result is raised to 1.
    return std::max(1, extent - LineScrollStep(extent));
}

CScrollView::CScrollView()
{
    QObject::connect(horizontalScrollBar(), &QScrollBar::actionTriggered, viewport(),
                     [this](int action) { OnBarAction(horizontalScrollBar(), action); });
    QObject::connect(verticalScrollBar(), &QScrollBar::actionTriggered, viewport(),
                     [this](int action) { OnBarAction(verticalScrollBar(), action); });
}

void CScrollView::OnBarAction(QScrollBar* bar, int action)
{
    // The bar's own page step is the window's extent, which sizes its
    // thumb; a page move is a step less. The value is still the one before
    // the action.
    const int page = PageScrollStep(bar->orientation() == Qt::Horizontal ? viewport()->width() : viewport()->height());
    // Qt has already proposed a position for the action and adopts the slider position once the
    // signal returns, so setting it here replaces the proposal. Other actions keep Qt's own move.
    if (action == QAbstractSlider::SliderPageStepAdd)
        bar->setSliderPosition(std::min(bar->maximum(), bar->value() + page));
    else if (action == QAbstractSlider::SliderPageStepSub)
        bar->setSliderPosition(std::max(bar->minimum(), bar->value() - page));
}

void CScrollView::wheelEvent(QWheelEvent* event)
{
    // Accepted even when the bars are at their ends, so the wheel does not go on to scroll a
    // parent.
    event->accept();
    QPoint move;
    if (!event->pixelDelta().isNull()) {
        move = -event->pixelDelta();
    } else {
        // A notch is 120 eighths of a degree.
        constexpr int kNotch = 120;
        const QPoint turn = event->angleDelta();
        m_wheelRest +=
            QPoint(turn.x() * LineScrollStep(viewport()->width()), turn.y() * LineScrollStep(viewport()->height()));
        // Dividing a QPoint rounds to the nearest pixel, so the rest may change sign. With a step
        // of 50, three turns of 16 move 7, 6 and 7 pixels, leaving rests of -40, 40 and 0:
        // together the 20 pixels that 48/120 of a step make.
        move = -m_wheelRest / kNotch;
        m_wheelRest += move * kNotch;
    }
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + move.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() + move.y());
}

void CScrollView::SetScrollSizes(QSize total)
{
    m_totalSize = QSize(std::max(total.width(), 0), std::max(total.height(), 0));
    UpdateBars();
    viewport()->update();
}

QPoint CScrollView::GetScrollPosition() const
{
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void CScrollView::ScrollToPosition(QPoint position)
{
    horizontalScrollBar()->setValue(position.x());
    verticalScrollBar()->setValue(position.y());
}

void CScrollView::UpdateBars()
{
    const QSize window = viewport()->size();
    QScrollBar* horizontal = horizontalScrollBar();
    QScrollBar* vertical = verticalScrollBar();
    // Content of 1000 in a window of 600 gives 0 to 400; content that fits gives an empty range,
    // which pins the position at 0. Setting the range also pulls a position beyond it back in.
    horizontal->setRange(0, std::max(0, m_totalSize.width() - window.width()));
    vertical->setRange(0, std::max(0, m_totalSize.height() - window.height()));
    // The thumb is as long against its track as the window against the
    // scrollable size (the bar's page step); a page move is the window less
    // a line step (OnBarAction).
    horizontal->setPageStep(std::max(1, window.width()));
    vertical->setPageStep(std::max(1, window.height()));
    horizontal->setSingleStep(LineScrollStep(window.width()));
    vertical->setSingleStep(LineScrollStep(window.height()));
}

void CScrollView::resizeEvent(QResizeEvent* event)
{
    CView::resizeEvent(event);
    UpdateBars();
}

void CScrollView::scrollContentsBy(int, int)
{
    // The offsets are not needed: paintEvent reads the new position from the bars and draws
    // everything again.
    viewport()->update();
}

void CScrollView::FillOutsideRect(QPainter& painter, const QRect& exposed)
{
    const QPoint scroll = GetScrollPosition();
    // In window coordinates, so this must run before paintEvent moves the painter's origin.
    const QRect content(-scroll, m_totalSize);
    const QRegion outside = QRegion(exposed) - QRegion(content);
    for (const QRect& part : outside)
        painter.fillRect(part, Qt::white);
}

void CScrollView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QRect exposed = event->rect();
    FillOutsideRect(painter, exposed);
    const QPoint scroll = GetScrollPosition();
    painter.translate(-scroll);
    // The clip box is the exposed area in logical (scrolled) coordinates.
    const QRect logical = exposed.translated(scroll);
    // QRect's right and bottom are the last pixels inside, RECT's lie one past them: 100 pixels
    // exposed at scroll 30 run from 30 to 129 and become 30 to 130.
    CQtPainterDC dc(painter, RECT{logical.left(), logical.top(), logical.right() + 1, logical.bottom() + 1});
    // A message box from inside a paint event would paint again; a drawing
    // that fails simply leaves the area as it is.
    try {
        OnDraw(&dc);
    } catch (...) {
    }
}
