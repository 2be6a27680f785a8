// Every text of every dialog template and of the two dialog bars fits its
// control, measured with the font the control draws in: static texts in
// their rectangle (wrapping where they may), button, check-box and group-box
// labels in the part of the control the style gives them, and the caption
// in the dialog's width. Run for the desktop's font and for two other
// families; ctest runs this suite again at a scale factor of 2.
#include "../../app/intvaluesdlg.h"
#include "../../app/operationcommands.h"
#include "../../framework/dialog.h"
#include "../../platform/stringtable.h"
#include "../../res/dialogs.h"
#include "../../ui/colorpalettebar.h"
#include "../../ui/histogrambar.h"
#include "../../ui/pictavoapp.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

QString Shown(QString text)
{
    // A single '&' marks the mnemonic and is not drawn.
    return text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove('&').replace('\x01', '&');
}

// What of the controls of window does not fit, one line per control.
std::vector<std::string> TextsThatDoNotFit(const QWidget& window)
{
    std::vector<std::string> faults;
    const auto fault = [&faults](const QString& text, int need, int have) {
        faults.push_back('"' + text.toStdString() + "\" needs " + std::to_string(need) + " has "
                         + std::to_string(have));
    };
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (label->text().isEmpty())
            continue;
        const QString text =
            label->textFormat() == Qt::PlainText && !label->buddy() ? label->text() : Shown(label->text());
        const QRect room = label->contentsRect();
        const QFontMetrics metrics(label->font());
        const QRect needed =
            metrics.boundingRect(QRect(0, 0, room.width(), 1 << 20),
                                 (label->wordWrap() ? Qt::TextWordWrap : 0) | int(Qt::AlignLeft | Qt::AlignTop), text);
        // The last line needs the font's height, the others its spacing.
        const int lines = std::max(1, (needed.height() + metrics.lineSpacing() / 2) / metrics.lineSpacing());
        const int height = (lines - 1) * metrics.lineSpacing() + metrics.height();
        if (needed.width() > room.width())
            fault(text, needed.width(), room.width());
        else if (height > room.height())
            fault(text + " (" + QString::number(lines) + " lines)", height, room.height());
    }
    for (const QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->text().isEmpty())
            continue;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const int room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
        const int need = button->fontMetrics().horizontalAdvance(Shown(button->text()));
        if (need > room)
            fault(button->text(), need, room);
    }
    for (const QCheckBox* box : window.findChildren<QCheckBox*>()) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const int room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
        const int need = box->fontMetrics().horizontalAdvance(Shown(box->text()));
        if (need > room)
            fault(box->text(), need, room);
    }
    for (const QRadioButton* radio : window.findChildren<QRadioButton*>()) {
        QStyleOptionButton option;
        option.initFrom(radio);
        option.text = radio->text();
        const int room = radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio).width();
        const int need = radio->fontMetrics().horizontalAdvance(Shown(radio->text()));
        if (need > room)
            fault(radio->text(), need, room);
    }
    for (const QGroupBox* group : window.findChildren<QGroupBox*>()) {
        if (group->title().isEmpty())
            continue;
        const int need = group->fontMetrics().horizontalAdvance(Shown(group->title()));
        if (need > group->width())
            fault(group->title(), need, group->width());
    }
    return faults;
}

// The caption in the desktop's bold title font, with room for the icon and
// the close button.
void ExpectCaptionFits(const CDialog& dialog)
{
    QFont title = QApplication::font();
    title.setBold(true);
    const int bar = dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &dialog);
    EXPECT_GE(dialog.width(), QFontMetrics(title).horizontalAdvance(dialog.windowTitle()) + 3 * bar)
        << dialog.windowTitle().toStdString();
}

std::string Describe(const std::vector<std::string>& faults)
{
    std::string text;
    for (const std::string& line : faults)
        text += "\n  " + line;
    return text;
}

// The value dialogs as the program shows them: the template of a command's
// value and its caption and labels from the string table.
struct ValueDialog {
    UINT nTemplate;
    UINT nCaption;
    UINT nLabels[CIntValuesDlg::FIELDS];
};

std::vector<ValueDialog> ValueDialogs()
{
    std::vector<ValueDialog> dialogs;
    for (const COperationCommand& command : OperationCommands()) {
        const COperation* row = OperationOf(command);
        if (!row || !command.nCaptionId || command.bChoosesColour)
            continue;
        const EParameter kind = row->parameter.kind;
        if (kind == EParameter::Integer || kind == EParameter::Real)
            dialogs.push_back(
                {kind == EParameter::Integer ? IDD_INTVALUE : IDD_FLOATVALUE, command.nCaptionId, {command.nLabelId}});
        else if (kind == EParameter::Integers)
            dialogs.push_back({IDD_INTVALUES,
                               command.nCaptionId,
                               {command.nValueLabelIds[0], command.nValueLabelIds[1], command.nValueLabelIds[2]}});
    }
    return dialogs;
}

struct FontCase {
    const char* name;
    const char* pszFamily; // null: the desktop's own
};
void PrintTo(const FontCase& row, std::ostream* out)
{
    *out << row.name;
}

class TextFitTest : public testing::TestWithParam<FontCase> {
protected:
    void SetUp() override
    {
        m_saved = QApplication::font();
        if (GetParam().pszFamily) {
            QFont font(QString::fromLatin1(GetParam().pszFamily));
            font.setPointSizeF(m_saved.pointSizeF());
            QApplication::setFont(font);
        }
    }
    void TearDown() override { QApplication::setFont(m_saved); }

    QFont m_saved;
};

TEST_P(TextFitTest, EveryTemplateTextFitsItsControl)
{
    for (UINT id : {IDD_ABOUTBOX, IDD_USERFILTER, IDD_COMBINE, IDD_IMAGEINFO, IDD_PRINTSETUP}) {
        CDialog dialog(id);
        // Sample values where the program fills them in.
        dialog.SetDlgItemText(IDC_INFO_WIDTH, "12000");
        dialog.SetDlgItemText(IDC_INFO_HEIGHT, "12000");
        dialog.SetDlgItemText(IDC_INFO_BITS, "24");
        const std::vector<std::string> faults = TextsThatDoNotFit(dialog);
        EXPECT_TRUE(faults.empty()) << "template " << id << Describe(faults);
        ExpectCaptionFits(dialog);
    }
    const std::vector<ValueDialog> dialogs = ValueDialogs();
    EXPECT_GE(dialogs.size(), 3u);
    for (const ValueDialog& value : dialogs) {
        CDialog dialog(value.nTemplate);
        dialog.SetWindowText(LoadStringText(value.nCaption));
        if (value.nTemplate == IDD_INTVALUES)
            for (int i = 0; i < CIntValuesDlg::FIELDS; ++i)
                dialog.SetDlgItemText(IDC_VALUES_LABEL + i, LoadStringText(value.nLabels[i]));
        else
            dialog.SetDlgItemText(IDC_VALUE_LABEL, LoadStringText(value.nLabels[0]));
        const std::vector<std::string> faults = TextsThatDoNotFit(dialog);
        EXPECT_TRUE(faults.empty()) << "template " << value.nTemplate << Describe(faults);
        ExpectCaptionFits(dialog);
    }
}

TEST_P(TextFitTest, TheBarsTextsFitAndTheColoursShowFourDigits)
{
    CHistogramBar histogram;
    histogram.Create();
    std::vector<std::string> faults = TextsThatDoNotFit(histogram);
    EXPECT_TRUE(faults.empty()) << "histogram bar" << Describe(faults);

    CColorPaletteBar colours;
    colours.Create();
    for (int id : {IDC_VALUE_RED, IDC_VALUE_GREEN, IDC_VALUE_BLUE, IDC_VALUE_INTENSITY, IDC_VALUE_X, IDC_VALUE_Y})
        colours.GetField(id)->setText(QStringLiteral("8888"));
    faults = TextsThatDoNotFit(colours);
    EXPECT_TRUE(faults.empty()) << "colour palette bar" << Describe(faults);
    // Drawn in the dialogs' font, not a smaller one.
    EXPECT_EQ(colours.font().pointSize(), histogram.font().pointSize());
}

constexpr FontCase kFonts[] = {
    {"DesktopFont", nullptr},
    {"DejaVuSans", "DejaVu Sans"},
    {"LiberationSans", "Liberation Sans"},
};
INSTANTIATE_TEST_SUITE_P(Fonts, TextFitTest, testing::ValuesIn(kFonts),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
