#include "colorpalettebar.h"

#include "../framework/dialogunits.h"
#include "pictavoview.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>

namespace {

// Template 3100 in dialog units. It names "MS Serif" 7; the bar uses the
// dialog font of the other templates, which reads at the desktop's sizes.
constexpr int kBarWidth = 47;
constexpr int kBarHeight = 90;
constexpr int kFontPoints = 8;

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
// The fields reach to the inside of the group box (the template's 14 units
// hold three digits, not the four of a photo's coordinates).
constexpr int kValueX = 20, kValueWidth = 21;
constexpr int kRowHeight = 8;

QRect ToPixels(const CDialogBaseUnits& units, int x, int y, int cx, int cy)
{
    RECT rect{x, y, x + cx, y + cy};
    MapDialogUnits(units, rect);
    return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

} // namespace

// The swatch control: its etched frame, and inside it, 2 pixels in, the
// colour of the last refresh. It paints the colour itself, above the group
// box, so that nothing drawn over the bar tints it.
class CColourSwatch : public QFrame {
public:
    explicit CColourSwatch(QWidget* parent)
        : QFrame(parent)
    {
        setFrameStyle(QFrame::Box | QFrame::Sunken);
    }
    void SetColour(COLORREF colour)
    {
        m_colour = colour;
        update();
    }
    // The filled part, in the swatch's own pixels.
    QRect FillRect() const
    {
        const RECT fill = SwatchFillRect(RECT{0, 0, width(), height()});
        return QRect(fill.left, fill.top, fill.right - fill.left, fill.bottom - fill.top);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            QPainter painter(this);
            painter.fillRect(FillRect(),
                             QColor(int(m_colour & 0xFF), int((m_colour >> 8) & 0xFF), int((m_colour >> 16) & 0xFF)));
        }
        QFrame::paintEvent(event);
    }

private:
    COLORREF m_colour = 0x00FFFFFF;
};

CColorPaletteBar::CColorPaletteBar()
{
    setObjectName(QStringLiteral("colorPaletteBar"));
}

void CColorPaletteBar::Create()
{
    setFont(DialogFont(kFontPoints));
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
    m_pSwatch = new CColourSwatch(this);
    m_pSwatch->setObjectName(QString::number(IDC_SWATCH));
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
    return m_pSwatch ? m_pSwatch->FillRect().translated(m_pSwatch->pos()) : QRect();
}

void CColorPaletteBar::OnIdleUpdatePixelInfo()
{
    COLORREF colour = 0;
    int x = 0;
    int y = 0;
    CPictavoView* view = GetActivePictavoView();
    const bool valid = view && view->GetPixelUnderCursor(colour, x, y);
    const CReadout readout = FormatReadout(valid, colour, x, y);
    if (readout.swatch != m_swatch && m_pSwatch) {
        m_swatch = readout.swatch;
        m_pSwatch->SetColour(m_swatch);
    }
    for (int i = 0; i < 6; ++i)
        if (m_fields[i])
            m_fields[i]->setText(QString::fromStdString(readout.texts[std::size_t(i)]));
}
