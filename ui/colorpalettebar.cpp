#include "colorpalettebar.h"

#include "../framework/dialog.h"
#include "pictavoview.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>

namespace {

// Template 3100 in dialog units of "MS Serif" 7.
constexpr int kBarWidth = 47;
constexpr int kBarHeight = 90;

struct CBarField {
    const char* pszLabel;
    int nId;
    int y;
};
// In the order of the read-out's texts: R, G, B, I, X, Y.
constexpr CBarField kFields[] = {
    {"R", IDC_VALUE_RED, 10},       {"G", IDC_VALUE_GREEN, 18}, {"B", IDC_VALUE_BLUE, 26},
    {"I", IDC_VALUE_INTENSITY, 34}, {"X", IDC_VALUE_X, 42},     {"Y", IDC_VALUE_Y, 51},
};
constexpr int kLabelX = 11, kLabelWidth = 8;
constexpr int kValueX = 20, kValueWidth = 14;
constexpr int kRowHeight = 8;

QRect ToPixels(const CDialogBaseUnits& units, int x, int y, int cx, int cy)
{
    RECT rect{x, y, x + cx, y + cy};
    MapDialogUnits(units, rect);
    return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

} // namespace

CColorPaletteBar::CColorPaletteBar()
{
    setObjectName(QStringLiteral("colorPaletteBar"));
}

void CColorPaletteBar::Create()
{
    setFont(QFont(QStringLiteral("MS Serif"), 7));
    const CDialogBaseUnits units = DialogBaseUnits(font());
    setFixedSize(ToPixels(units, 0, 0, kBarWidth, kBarHeight).size());

    auto* group = new QGroupBox(this);
    group->setGeometry(ToPixels(units, 4, 4, 39, 80));
    for (int i = 0; i < 6; ++i) {
        const CBarField& field = kFields[i];
        auto* label = new QLabel(QString::fromUtf8(field.pszLabel), this);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setGeometry(ToPixels(units, kLabelX, field.y, kLabelWidth, kRowHeight));
        auto* value = new QLabel(QStringLiteral("..."), this);
        value->setObjectName(QString::number(field.nId));
        value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        value->setGeometry(ToPixels(units, kValueX, field.y, kValueWidth, kRowHeight));
        m_fields[i] = value;
    }
    m_pSwatch = new QFrame(this);
    m_pSwatch->setObjectName(QString::number(IDC_SWATCH));
    m_pSwatch->setFrameStyle(QFrame::Box | QFrame::Sunken); // an etched frame
    m_pSwatch->setGeometry(ToPixels(units, 9, 60, 29, 20));
}

QLabel* CColorPaletteBar::GetField(int id) const
{
    for (int i = 0; i < 6; ++i)
        if (kFields[i].nId == id)
            return m_fields[i];
    return nullptr;
}

QString CColorPaletteBar::GetFieldText(int id) const
{
    QLabel* field = GetField(id);
    return field ? field->text() : QString();
}

QRect CColorPaletteBar::GetSwatchFillRect() const
{
    if (!m_pSwatch)
        return {};
    const QRect frame = m_pSwatch->geometry();
    const RECT fill =
        SwatchFillRect(RECT{frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()});
    return QRect(fill.left, fill.top, fill.right - fill.left, fill.bottom - fill.top);
}

void CColorPaletteBar::OnIdleUpdatePixelInfo()
{
    COLORREF colour = 0;
    int x = 0;
    int y = 0;
    CPictavoView* view = GetActivePictavoView();
    const bool valid = view && view->GetPixelUnderCursor(colour, x, y);
    const CReadout readout = FormatReadout(valid, colour, x, y);
    if (readout.swatch != m_swatch) {
        m_swatch = readout.swatch;
        update(GetSwatchFillRect());
    }
    for (int i = 0; i < 6; ++i)
        if (m_fields[i])
            m_fields[i]->setText(QString::fromStdString(readout.texts[std::size_t(i)]));
}

void CColorPaletteBar::paintEvent(QPaintEvent*)
{
    // The swatch keeps the colour of the last refresh; its etched frame is
    // the child control drawn over it.
    QPainter painter(this);
    painter.fillRect(GetSwatchFillRect(),
                     QColor(int(m_swatch & 0xFF), int((m_swatch >> 8) & 0xFF), int((m_swatch >> 16) & 0xFF)));
}
