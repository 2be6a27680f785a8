/*
 * Builds the histogram bar's controls and paints its axes and colour graphs. Create places a title
 * and three check boxes, and a click on a box stores its state in a flag and asks for a repaint.
 * Each paint fetches the active view's document, hands its histogram figures and the three flags
 * to LayoutHistogram, and draws the points that come back. The bar keeps no figures of its own, so
 * a change of document or picture shows only at the next repaint.
 */
#include "histogrambar.h"

#include "../app/pictavodoc.h"
#include "../framework/dialogunits.h"
#include "pictavoview.h"

#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QPolygon>

namespace {

// Template 211 in dialog units of "MS Sans Serif" 8: the client area and
// the controls (the template's hidden frame plays no part and is left out).
constexpr int kBarWidth = 186;
constexpr int kBarHeight = 107;
constexpr int kFontPoints = 8;

// The place and size are in dialog units; ToPixels turns them into pixels for the bar's font.
struct CBarControl {
    int nId;
    const char* pszText;
    int x, y, cx, cy;
};
constexpr CBarControl kTitle{IDC_HISTOGRAM_TITLE, "", 7, 3, 172, 8};
constexpr CBarControl kCheckBoxes[] = {
    {IDC_SHOW_RED, "Red", 35, 94, 29, 10},
    {IDC_SHOW_GREEN, "Green", 71, 94, 35, 10},
    {IDC_SHOW_BLUE, "Blue", 114, 94, 30, 10},
};

// Converts the far corner rather than the size, and takes the size as the difference of the
// converted edges.
QRect ToPixels(const CDialogBaseUnits& units, int x, int y, int cx, int cy)
{
    RECT rect{x, y, x + cx, y + cy};
    MapDialogUnits(units, rect);
    return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

// The colour has red in its lowest byte, the reverse of Qt's order: 0x000000FF is pure red.
QColor ToQColor(DWORD colour)
{
    return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

// A solid cosmetic pen one pixel wide whose lines leave out their end point.
QPen LinePen(const QColor& colour)
{
    QPen pen(colour, 0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setCosmetic(true);
    return pen;
}

} // namespace

CHistogramBar::CHistogramBar()
{
    setObjectName(QStringLiteral("histogramBar"));
}

void CHistogramBar::Create()
{
    // The font comes first, because the dialog units of everything below are measured from it.
    setFont(DialogFont(kFontPoints));
    const CDialogBaseUnits units = DialogBaseUnits(font());
    setFixedSize(ToPixels(units, 0, 0, kBarWidth, kBarHeight).size());

    auto* title = new QLabel(this);
    title->setObjectName(QString::number(kTitle.nId));
    title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    title->setGeometry(ToPixels(units, kTitle.x, kTitle.y, kTitle.cx, kTitle.cy));

    // These two arrays and kCheckBoxes share one index, so all three must stay in the order red,
    // green, blue.
    QCheckBox** boxes[] = {&m_pRed, &m_pGreen, &m_pBlue};
    void (CHistogramBar::*handlers[])() = {&CHistogramBar::OnCheckRed, &CHistogramBar::OnCheckGreen,
                                           &CHistogramBar::OnCheckBlue};
    for (int i = 0; i < 3; ++i) {
        const CBarControl& control = kCheckBoxes[i];
        auto* box = new QCheckBox(QString::fromUtf8(control.pszText), this);
        box->setObjectName(QString::number(control.nId));
        box->setGeometry(ToPixels(units, control.x, control.y, control.cx, control.cy));
        // clicked is sent for a user's click and not for setChecked, so this runs no handler and
        // leaves the flags as they are.
        box->setChecked(true);
        auto handler = handlers[i];
        // The handler is captured by value, as the variable ends with each turn of the loop.
        // Giving this as the context ends the connection when the bar is destroyed.
        QObject::connect(box, &QCheckBox::clicked, this, [this, handler] { (this->*handler)(); });
        *boxes[i] = box;
    }
}

QCheckBox* CHistogramBar::GetCheckBox(int id) const
{
    switch (id) {
    case IDC_SHOW_RED: return m_pRed;
    case IDC_SHOW_GREEN: return m_pGreen;
    case IDC_SHOW_BLUE: return m_pBlue;
    default: return nullptr;
    }
}

void CHistogramBar::OnCheckRed()
{
    // A box that does not exist yet counts as not ticked. Layout reads the flag at the repaint
    // that update asks for.
    m_bShowRed = m_pRed && m_pRed->isChecked() ? 1 : 0;
    update();
}

void CHistogramBar::OnCheckGreen()
{
    m_bShowGreen = m_pGreen && m_pGreen->isChecked() ? 1 : 0;
    update();
}

void CHistogramBar::OnCheckBlue()
{
    m_bShowBlue = m_pBlue && m_pBlue->isChecked() ? 1 : 0;
    update();
}

// Null when no image view is active; Layout handles that case.
const CPictavoDoc* CHistogramBar::GetActiveDocument()
{
    CPictavoView* view = GetActivePictavoView();
    return view ? view->GetDocument() : nullptr;
}

CHistogramDrawing CHistogramBar::Layout() const
{
    const CPictavoDoc* document = GetActiveDocument();
    // Without a document the layout is still asked for, with no figures, so LayoutHistogram alone
    // decides what an empty bar shows.
    if (!document)
        return LayoutHistogram(height(), m_bShowRed, m_bShowGreen, m_bShowBlue, nullptr);
    const CHistogramFigures figures{document->m_histRed, document->m_histGreen, document->m_histBlue,
                                    document->m_maxRed,  document->m_maxGreen,  document->m_maxBlue,
                                    document->m_maxAll};
    return LayoutHistogram(height(), m_bShowRed, m_bShowGreen, m_bShowBlue, &figures);
}

void CHistogramBar::paintEvent(QPaintEvent*)
{
    const CHistogramDrawing drawing = Layout();
    // Without axes nothing at all is painted, the graphs included.
    if (!drawing.bAxes)
        return;
    QPainter painter(this);
    // Keeps the one-pixel lines sharp and in their exact colours.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(LinePen(Qt::black));
    QPolygon axis;
    for (const POINT& point : drawing.axis)
        axis << QPoint(point.x, point.y);
    painter.drawPolyline(axis);
    // Drawn after the axes and in the layout's order, so where lines cross the later graph covers
    // the earlier one.
    for (const CHistogramGraph& graph : drawing.graphs) {
        QPolygon line;
        line.reserve(int(graph.points.size()));
        for (const POINT& point : graph.points)
            line << QPoint(point.x, point.y);
        painter.setPen(LinePen(ToQColor(graph.colour)));
        painter.drawPolyline(line);
    }
}
