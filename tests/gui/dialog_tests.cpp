// Dialog machinery and the program's dialogs, run headless: data exchange
// and validation through the modal hook, message texts through the message
// box hook, geometry from the dialog font.
#include "../../app/aboutdlg.h"
#include "../../app/combinedlg.h"
#include "../../app/floatvaluedlg.h"
#include "../../app/imageinfodlg.h"
#include "../../app/intvaluedlg.h"
#include "../../app/intvaluesdlg.h"
#include "../../app/userfilterdlg.h"
#include "../../framework/ddx.h"
#include "../../framework/dialog.h"
#include "../../framework/msgbox.h"
#include "../../framework/printsetupdlg.h"
#include "../../framework/updownctrl.h"
#include "../../res/dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The test binary may bring its own application object; otherwise one is
// made here, headless.
void EnsureApplication()
{
    // Qt allows one application object in a process, so an existing one is used as it is.
    if (QApplication::instance())
        return;
    // A platform chosen from outside is respected. The variable has to be set before QApplication
    // is constructed, since the platform plugin is loaded there.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv for its whole life, so they are static and
    // not locals of this function.
    static int argc = 1;
    static char name[] = "dialog_tests";
    static char* argv[] = {name, nullptr};
    // Left alive to the end: destroying it among the exit handlers would
    // run after Qt's own globals are gone.
    static QApplication* application = new QApplication(argc, argv);
    (void)application;
}

// Runs dlg modally with body in place of the user; returns DoModal's result.
int RunModal(CDialog& dlg, const std::function<int(CDialog&)>& body)
{
    // With the hook set, DoModal calls body in place of its event loop, so a test can act on a
    // live dialog without waiting for input.
    CDialog::SetModalHook(body);
    const int result = dlg.DoModal();
    // The hook is global and body usually refers to locals of the test. It is removed at once, so
    // that a later DoModal neither calls into dead locals nor skips its real loop.
    CDialog::SetModalHook(nullptr);
    return result;
}

// Null when the dialog has no such control or when the control is not a line edit.
QLineEdit* Field(const CDialog& dlg, int id)
{
    return qobject_cast<QLineEdit*>(dlg.GetDlgItem(id));
}

// What one press of OK did: whether it closed, and the messages shown.
struct OkOutcome {
    bool bClosed = false;
    std::vector<std::string> messages;
    bool bFocusOnField = false; // the refused field holds the focus
    bool bTextSelected = false; // with its whole text selected
};

// Types text into field id and presses OK once, inside a modal run.
OkOutcome TypeAndPressOk(CDialog& dlg, int id, const std::string& text)
{
    OkOutcome outcome;
    RunModal(dlg, [&](CDialog& running) {
        // Takes the message boxes for as long as it lives; without it a refusal would open a real
        // box that nobody answers.
        CMessageBoxRecorder recorder;
        running.SetDlgItemText(id, text);
        outcome.bClosed = running.ClickOK();
        for (const auto& entry : recorder.m_entries) {
            outcome.messages.push_back(entry.strText);
            EXPECT_EQ(entry.nType, MB_OK | MB_ICONEXCLAMATION);
        }
        // Focus and selection are read inside the run, while the dialog is still in the state in
        // which the press of OK left it.
        QLineEdit* field = Field(running, id);
        outcome.bFocusOnField = running.focusWidget() == field;
        // An empty field passes trivially, as its selection and its text are both empty. For the
        // cases with an empty text only the focus says something.
        outcome.bTextSelected = field && field->selectedText() == field->text();
        // A refused OK leaves the dialog running, so the run is ended with IDCANCEL here. The
        // value it was asked for then stays unread.
        return outcome.bClosed ? IDOK : IDCANCEL;
    });
    return outcome;
}

// SetUp runs before the body of a test, so the application object exists before the first widget
// is constructed.
class DialogTest : public testing::Test {
protected:
    void SetUp() override { EnsureApplication(); }
};

// ---- Integer field ----

const std::string kEnterInteger = "Please enter an integer.";
// The bounds are those a newly made CIntValueDlg brings along. The table tests set none of their
// own, so a change of these defaults has to be followed here.
const std::string kIntRange = "Please enter an integer between 0 and 500.";

// An accepted text closes the dialog without a message; a refused one shows
// exactly message once and leaves the dialog open with the field focused and
// its text selected.
void ExpectClosedOrRefused(const OkOutcome& outcome, bool accepted, const std::string& message)
{
    if (accepted) {
        EXPECT_TRUE(outcome.bClosed);
        EXPECT_TRUE(outcome.messages.empty());
        return;
    }
    EXPECT_FALSE(outcome.bClosed);
    // Asserted, because the next line takes the first element. Exactly one message also means that
    // a refused field is not reported by two checks in turn.
    ASSERT_EQ(outcome.messages.size(), 1u);
    EXPECT_EQ(outcome.messages[0], message);
    EXPECT_TRUE(outcome.bFocusOnField);
    EXPECT_TRUE(outcome.bTextSelected);
}

// One row: the text typed, and either the value read or the message shown.
struct IntCase {
    const char* name;
    std::string text;
    // Empty for a text that must be refused; then message is the one expected. For accepted texts
    // message is not looked at.
    std::optional<int> accepted; // value on success
    std::string message;         // message on refusal
};

void PrintTo(const IntCase& row, std::ostream* out)
{
    *out << row.name;
}

// Joins the fixture that provides the application object with GoogleTest's parameter, which a
// plain TestWithParam base would not do.
class IntFieldTest : public DialogTest, public testing::WithParamInterface<IntCase> {};

TEST_P(IntFieldTest, ReadsOrRefusesAndStaysOpen)
{
    const IntCase& row = GetParam();
    CIntValueDlg dlg;
    const OkOutcome outcome = TypeAndPressOk(dlg, IDC_VALUE, row.text);
    ExpectClosedOrRefused(outcome, row.accepted.has_value(), row.message);
    // The member is checked only after an accepted OK, since a refusal has no new value to
    // compare.
    if (row.accepted) {
        EXPECT_EQ(dlg.m_nValue, *row.accepted);
    }
}

// The message tells how far a text got. "-5" is read as a number and fails the range, while "12a"
// and "-0" are not taken as integers at all. In the last row the 7 and 30 blanks fill 31
// characters, so the x is the 32nd and is dropped, which leaves a plain 7.
const IntCase kIntCases[] = {
    {"BlanksAround", " 12 ", 12, {}},
    {"TabsAround", "\t500\t", 500, {}},
    {"PlusSign", "+7", 7, {}},
    {"Zero", "0", 0, {}},
    {"NegativeIsReadThenOutOfRange", "-5", std::nullopt, kIntRange},
    {"AboveMaximum", "501", std::nullopt, kIntRange},
    {"OverflowClampsThenOutOfRange", "99999999999", std::nullopt, kIntRange},
    {"Fraction", "1.5", std::nullopt, kEnterInteger},
    {"Empty", "", std::nullopt, kEnterInteger},
    {"OnlyBlanks", "   ", std::nullopt, kEnterInteger},
    {"TrailingLetter", "12a", std::nullopt, kEnterInteger},
    {"Hexadecimal", "0x10", std::nullopt, kEnterInteger},
    {"InnerBlank", "1 2", std::nullopt, kEnterInteger},
    {"SignOnly", "-", std::nullopt, kEnterInteger},
    {"SignedZeroIsRefused", "-0", std::nullopt, kEnterInteger},
    {"CharactersPast31Ignored", "7" + std::string(30, ' ') + "x", 7, {}},
};
INSTANTIATE_TEST_SUITE_P(Dialog, IntFieldTest, testing::ValuesIn(kIntCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Parsing alone, without a dialog, so no application object is needed. Values beyond the limits
// stick to the nearest limit instead of wrapping round to a plausible number.
TEST(DialogIntParse, ClampsToThe32BitLimits)
{
    EXPECT_EQ(ParseDialogInt("2147483647"), 2147483647);
    EXPECT_EQ(ParseDialogInt("2147483648"), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so the lowest value cannot
    // be written as one negated int literal.
    EXPECT_EQ(ParseDialogInt("-2147483648"), -2147483647 - 1);
    EXPECT_EQ(ParseDialogInt("-99999999999999999999999"), -2147483647 - 1);
}

TEST_F(DialogTest, IntDialogOpensWithCallerTextsAndRangeMessageUsesBounds)
{
    CIntValueDlg dlg;
    dlg.m_strCaption = "% Contrast";
    dlg.m_strLabel = "% Noise";
    RunModal(dlg, [](CDialog& running) {
        EXPECT_EQ(running.GetWindowText(), "% Contrast");
        EXPECT_EQ(running.GetDlgItemText(IDC_VALUE_LABEL), "% Noise");
        // 100 is the opening value of a new dialog; the test sets only the two texts.
        EXPECT_EQ(running.GetDlgItemText(IDC_VALUE), "100");
        EXPECT_EQ(running.focusWidget(), Field(running, IDC_VALUE));
        return IDCANCEL;
    });

    // A dialog of its own with other bounds. The 8 lies just above the upper one, and the message
    // has to name -3 and 7, so it is built from the members and is not a fixed text.
    CIntValueDlg bounded;
    bounded.m_nMin = -3;
    bounded.m_nMax = 7;
    const OkOutcome outcome = TypeAndPressOk(bounded, IDC_VALUE, "8");
    ASSERT_EQ(outcome.messages.size(), 1u);
    EXPECT_EQ(outcome.messages[0], "Please enter an integer between -3 and 7.");
}

// The several-values dialog: each field with its label, opening value and
// range; a value beyond its own field's range is refused with that range,
// and the field holds the focus.
TEST_F(DialogTest, ValuesDialogChecksEachFieldAgainstItsOwnRange)
{
    // Sets up one dialog the same way for each of the three runs, so that none starts with what an
    // earlier run left in its members.
    auto make = [](CIntValuesDlg& dlg) {
        dlg.m_strCaption = "Hue / Saturation / Luminosity";
        const char* labels[] = {"Hue (degrees)", "Saturation", "Luminosity"};
        for (int i = 0; i < CIntValuesDlg::FIELDS; ++i) {
            dlg.m_strLabel[i] = labels[i];
            // The fields open with -1, 0 and 1, three different values, so fields mixed up during
            // the exchange would be noticed.
            dlg.m_nValue[i] = i - 1;
            // Only the first field has the wider range of -180 to 180; the other two end at -100
            // and 100.
            dlg.m_nMin[i] = i == 0 ? -180 : -100;
            dlg.m_nMax[i] = i == 0 ? 180 : 100;
        }
    };
    CIntValuesDlg shown;
    make(shown);
    RunModal(shown, [](CDialog& running) {
        EXPECT_EQ(running.GetWindowText(), "Hue / Saturation / Luminosity");
        // The labels and the fields are numbered consecutively, so base + 2 is the third of each.
        EXPECT_EQ(running.GetDlgItemText(IDC_VALUES_LABEL + 2), "Luminosity");
        EXPECT_EQ(running.GetDlgItemText(IDC_VALUES_FIELD), "-1");
        EXPECT_EQ(running.GetDlgItemText(IDC_VALUES_FIELD + 2), "1");
        return IDCANCEL;
    });

    CIntValuesDlg refused;
    make(refused);
    // 101 would do for the first field but is beyond the second one's 100, so the refusal shows
    // that each field is held to its own limits.
    const OkOutcome outcome = TypeAndPressOk(refused, IDC_VALUES_FIELD + 1, "101");
    EXPECT_FALSE(outcome.bClosed);
    ASSERT_EQ(outcome.messages.size(), 1u);
    EXPECT_EQ(outcome.messages[0], "Please enter an integer between -100 and 100.");
    EXPECT_TRUE(outcome.bFocusOnField);

    CIntValuesDlg accepted;
    make(accepted);
    // The lower bound itself is allowed. The two fields not typed into come back with their
    // opening values, as OK reads all three.
    EXPECT_TRUE(TypeAndPressOk(accepted, IDC_VALUES_FIELD, "-180").bClosed);
    EXPECT_EQ(accepted.m_nValue[0], -180);
    EXPECT_EQ(accepted.m_nValue[1], 0);
    EXPECT_EQ(accepted.m_nValue[2], 1);
}

TEST_F(DialogTest, SpinStepsFromTheTypedValueWithinTheRange)
{
    CIntValueDlg dlg;
    RunModal(dlg, [&](CDialog& running) {
        QLineEdit* field = Field(running, IDC_VALUE);
        CUpDownCtrl* upDown = dlg.m_spin.GetCtrl();
        EXPECT_NE(upDown, nullptr);
        // GoogleTest's ASSERT macros return without a value and cannot be used in a lambda that
        // returns int, so the null case is left by hand.
        if (!upDown)
            return IDCANCEL;
        // The key goes to the text field and not to the arrows, yet it has to step the value: 100
        // becomes 101.
        QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
        QApplication::sendEvent(field, &up);
        EXPECT_EQ(field->text(), "101");
        // The text is changed behind the control's back. The first step has to start from 499 and
        // gives 500; the second finds the maximum reached and changes nothing.
        field->setText("499");
        upDown->Step(1);
        upDown->Step(1);
        EXPECT_EQ(field->text(), "500");
        field->setText("not a number"); // the last position stands
        // With no number to read, the step counts from the last position, 500, and writes 499 over
        // the unreadable text.
        upDown->Step(-1);
        EXPECT_EQ(field->text(), "499");
        return IDCANCEL;
    });
}

// The typed 42 reaches the control but not the member: m_nValue is filled on OK only and keeps its
// 100.
TEST_F(DialogTest, CancelReadsNothingBack)
{
    CIntValueDlg dlg;
    const int result = RunModal(dlg, [](CDialog& running) {
        running.SetDlgItemText(IDC_VALUE, "42");
        EXPECT_TRUE(running.ClickCancel());
        return running.GetResult();
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(dlg.m_nValue, 100);
}

// ---- Real-number field ----

const std::string kEnterNumber = "Please enter a number.";
// Matches the default bounds of a new CFloatValueDlg, which the table tests leave as they are.
const std::string kFloatRange = "Please enter a number between 0 and 10.";

struct FloatCase {
    const char* name;
    const char* text;
    // Empty for a text that must be refused, in which case message holds the expected text.
    std::optional<float> accepted;
    std::string message;
};

void PrintTo(const FloatCase& row, std::ostream* out)
{
    *out << row.name;
}

class FloatFieldTest : public DialogTest, public testing::WithParamInterface<FloatCase> {};

TEST_P(FloatFieldTest, ReadsOrRefusesAndStaysOpen)
{
    const FloatCase& row = GetParam();
    CFloatValueDlg dlg;
    const OkOutcome outcome = TypeAndPressOk(dlg, IDC_VALUE, row.text);
    ExpectClosedOrRefused(outcome, row.accepted.has_value(), row.message);
    if (row.accepted) {
        // Compares with a tolerance of a few units in the last place, as the typed decimal and the
        // literal in the table may be rounded differently.
        EXPECT_FLOAT_EQ(dlg.m_fValue, *row.accepted);
    }
}

// "1e999" is a well-formed number too large for a double; it becomes infinite and fails the range,
// whereas the word "inf" is not taken as a number at all. The decimal separator is the point
// alone, so "0,5" is refused and not cut to 0.
const FloatCase kFloatCases[] = {
    {"Fraction", "1.5", 1.5f, {}},
    {"BlanksAround", " 2 ", 2.0f, {}},
    {"Half", "0.5", 0.5f, {}},
    {"Maximum", "10", 10.0f, {}},
    {"LeadingPoint", ".5", 0.5f, {}},
    {"ExponentIsDecimal", "1e1", 10.0f, {}},
    {"ZeroWithPoint", "0.0", 0.0f, {}},
    {"AboveMaximum", "10.5", std::nullopt, kFloatRange},
    {"NegativeBelowMinimum", "-1", std::nullopt, kFloatRange},
    {"ExponentAboveMaximum", "1e2", std::nullopt, kFloatRange},
    {"BeyondDoubleIsInfiniteAndOutOfRange", "1e999", std::nullopt, kFloatRange},
    {"NotANumber", "nan", std::nullopt, kEnterNumber},
    {"Infinity", "inf", std::nullopt, kEnterNumber},
    {"HexadecimalFloat", "0x1p3", std::nullopt, kEnterNumber},
    {"Empty", "", std::nullopt, kEnterNumber},
    {"Letters", "abc", std::nullopt, kEnterNumber},
    {"ExponentWithoutDigits", "1e", std::nullopt, kEnterNumber},
    {"DecimalComma", "0,5", std::nullopt, kEnterNumber},
    {"SignedZeroIsRefused", "-0", std::nullopt, kEnterNumber},
};
INSTANTIATE_TEST_SUITE_P(Dialog, FloatFieldTest, testing::ValuesIn(kFloatCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(DialogTest, FloatDialogShowsSixDigitsAndFormatsBounds)
{
    CFloatValueDlg dlg;
    dlg.m_strCaption = "Adjust Gamma Correction";
    dlg.m_strLabel = "Correction";
    RunModal(dlg, [](CDialog& running) {
        EXPECT_EQ(running.GetWindowText(), "Adjust Gamma Correction");
        EXPECT_EQ(running.GetDlgItemText(IDC_VALUE_LABEL), "Correction");
        EXPECT_EQ(running.GetDlgItemText(IDC_VALUE), "1");
        return IDCANCEL;
    });

    CFloatValueDlg third;
    // A third has no finite decimal form; the field shows it with six significant digits.
    third.m_fValue = 1.0f / 3.0f;
    RunModal(third, [](CDialog& running) {
        EXPECT_EQ(running.GetDlgItemText(IDC_VALUE), "0.333333");
        return IDCANCEL;
    });

    CFloatValueDlg bounded;
    bounded.m_fMin = 0.25f;
    // The same six digits apply to the bounds in the message: 1234567 needs seven, so it appears
    // as 1.23457e+06, while 0.25 stays as it is.
    bounded.m_fMax = 1234567.0f;
    const OkOutcome outcome = TypeAndPressOk(bounded, IDC_VALUE, "0.1");
    ASSERT_EQ(outcome.messages.size(), 1u);
    EXPECT_EQ(outcome.messages[0], "Please enter a number between 0.25 and 1.23457e+06.");
}

// ---- User defined filter ----

TEST_F(DialogTest, UserFilterOpensWithTheIdentity)
{
    CUserFilterDlg dlg;
    RunModal(dlg, [](CDialog& running) {
        // The 49 cells are numbered row by row from 111. The centre, row 3 and column 3 counted
        // from 0, is 111 + 7 * 3 + 3 = 135, and a kernel with 1 there and 0 elsewhere leaves a
        // picture unchanged.
        for (int id = IDC_FILTER_FIRST; id <= IDC_FILTER_LAST; ++id)
            EXPECT_EQ(running.GetDlgItemText(id), id == 135 ? "1" : "0") << "cell " << id;
        EXPECT_EQ(running.GetDlgItemText(IDC_FILTER_DIVISOR), "1");
        EXPECT_EQ(running.GetDlgItemText(IDC_FILTER_BIAS), "0");
        EXPECT_EQ(running.GetWindowText(), "User Defined Filter");
        return IDCANCEL;
    });
}

TEST_F(DialogTest, UserFilterCellsMapRowByRowOntoColumnMajorElements)
{
    CUserFilterDlg dlg;
    const int result = RunModal(dlg, [](CDialog& running) {
        // Each cell is given its own id as its value, so the element it ends up in tells which
        // cell it was read from.
        for (int id = IDC_FILTER_FIRST; id <= IDC_FILTER_LAST; ++id)
            running.SetDlgItemText(id, std::to_string(id));
        running.SetDlgItemText(IDC_FILTER_DIVISOR, "0"); // no range check, 0 included
        running.SetDlgItemText(IDC_FILTER_BIAS, " -10 ");
        // Records any message, so that an unexpected refusal fails the check below instead of
        // opening a box.
        CMessageBoxRecorder recorder;
        const bool closed = running.ClickOK();
        EXPECT_TRUE(recorder.m_entries.empty());
        return closed ? IDOK : IDCANCEL;
    });
    ASSERT_EQ(result, IDOK);
    // The dialog counts along the rows, the kernel down the columns. Cell 118 is row 1, column 0
    // and lands in element 7 * 0 + 1 = 1; cell 112 is row 0, column 1 and lands in element 7.
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c)
            EXPECT_EQ(dlg.m_kernel.m_nCoef[7 * c + r], 111 + 7 * r + c) << "row " << r << " column " << c;
    EXPECT_EQ(dlg.m_kernel.m_nCoef[1], 118); // second row, first column
    EXPECT_EQ(dlg.m_kernel.m_nDivisor, 0);
    EXPECT_EQ(dlg.m_kernel.m_nBias, -10);
}

// Several fields may be filled with bad texts at once; focusedId then shows which of them the
// check reached first.
struct FilterRefusalCase {
    const char* name;
    std::vector<std::pair<int, const char*>> texts;
    int focusedId; // the first refused field in exchange order
};

void PrintTo(const FilterRefusalCase& row, std::ostream* out)
{
    *out << row.name;
}

class UserFilterRefusalTest : public DialogTest, public testing::WithParamInterface<FilterRefusalCase> {};

TEST_P(UserFilterRefusalTest, FirstRefusedFieldStopsOk)
{
    const FilterRefusalCase& row = GetParam();
    CUserFilterDlg dlg;
    RunModal(dlg, [&](CDialog& running) {
        // The cells not named in the row keep their valid opening texts, so only the listed ones
        // can be refused.
        for (const auto& [id, text] : row.texts)
            running.SetDlgItemText(id, text);
        CMessageBoxRecorder recorder;
        EXPECT_FALSE(running.ClickOK());
        // One message even if several fields are bad: the exchange ends at the first refusal and
        // does not go on to the others.
        EXPECT_EQ(recorder.m_entries.size(), 1u);
        EXPECT_EQ(recorder.LastText(), kEnterInteger);
        EXPECT_EQ(running.focusWidget(), running.GetDlgItem(row.focusedId));
        return IDCANCEL;
    });
}

// The last two rows fix the order of the exchange: cells first, then the bias, then the divisor.
// With both bias and divisor wrong, the focus goes to the bias.
const FilterRefusalCase kFilterRefusals[] = {
    {"FractionInCell", {{118, "1.5"}}, 118},
    {"EmptyCell", {{140, ""}}, 140},
    {"EmptyDivisor", {{IDC_FILTER_DIVISOR, ""}}, IDC_FILTER_DIVISOR},
    {"LastCellBeforeBias", {{IDC_FILTER_BIAS, "x"}, {159, "x"}}, 159},
    {"BiasBeforeDivisor", {{IDC_FILTER_DIVISOR, "x"}, {IDC_FILTER_BIAS, "x"}}, IDC_FILTER_BIAS},
};
INSTANTIATE_TEST_SUITE_P(Dialog, UserFilterRefusalTest, testing::ValuesIn(kFilterRefusals),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Information, About and Channel Combining ----

TEST_F(DialogTest, ImageInfoShowsSizeDepthAndPath)
{
    CImageInfoDlg dlg(640, 480, 24, "/home/user/My Pictures/a b.bmp");
    RunModal(dlg, [](CDialog& running) {
        EXPECT_EQ(running.GetWindowText(), "Image Information");
        EXPECT_EQ(running.GetDlgItemText(IDC_INFO_WIDTH), "640");
        EXPECT_EQ(running.GetDlgItemText(IDC_INFO_HEIGHT), "480");
        EXPECT_EQ(running.GetDlgItemText(IDC_INFO_BITS), "24");
        EXPECT_EQ(running.GetDlgItemText(IDC_INFO_FILENAME), "/home/user/My Pictures/a b.bmp");
        return running.ClickOK() ? IDOK : IDCANCEL;
    });

    // An empty path must leave the field empty and not show some substitute.
    CImageInfoDlg split(3, 2, 24, "");
    RunModal(split, [](CDialog& running) {
        EXPECT_EQ(running.GetDlgItemText(IDC_INFO_FILENAME), "");
        return IDCANCEL;
    });
}

TEST_F(DialogTest, AboutBoxHoldsItsTexts)
{
    CAboutDlg dlg;
    std::vector<std::string> labels;
    // Labels without text are passed over. The rest are compared as a list, so their order counts
    // and an additional text would fail.
    for (const QLabel* label : dlg.findChildren<QLabel*>())
        if (!label->text().isEmpty())
            labels.push_back(label->text().toStdString());
    EXPECT_EQ(dlg.GetWindowText(), "About Lumetra");
    // The literal is split after \xB5 because the e that follows is a hexadecimal digit and would
    // be read as part of the escape.
    EXPECT_EQ(labels, (std::vector<std::string>{"Lumetra 1.0", "O Programa realiza diversas opera\xC3\xA7\xC3\xB5"
                                                               "es de processamento de imagem. "}));
    EXPECT_EQ(dlg.GetDlgItemText(IDOK), "OK");
    EXPECT_EQ(RunModal(dlg, [](CDialog& running) { return running.ClickOK() ? IDOK : IDCANCEL; }), IDOK);
}

TEST_F(DialogTest, CombineListsEveryTitleAndReturnsTheChosenSources)
{
    int images[3]; // stand-ins: the dialog only hands the pointers back
    std::vector<CDibImage*> pointers;
    for (int& image : images)
        pointers.push_back(reinterpret_cast<CDibImage*>(&image));
    // Two titles are equal on purpose: a choice returned by title could not tell the second
    // picture from the third, so the result has to rest on the position in the list.
    CCombineDlg dlg({"Image1", "Image2", "Image2"}, pointers);
    const int result = RunModal(dlg, [&](CDialog& running) {
        EXPECT_EQ(running.GetWindowText(), "Channel Combining");
        for (int id : {IDC_COMBINE_RED, IDC_COMBINE_GREEN, IDC_COMBINE_BLUE}) {
            auto* combo = qobject_cast<QComboBox*>(running.GetDlgItem(id));
            EXPECT_NE(combo, nullptr);
            // Left by hand for the same reason as elsewhere: an ASSERT cannot return the int this
            // lambda owes.
            if (!combo)
                return IDCANCEL;
            EXPECT_FALSE(combo->isEditable());
            EXPECT_EQ(combo->count(), 3);
            EXPECT_EQ(combo->currentIndex(), 0);
            EXPECT_EQ(combo->itemText(2), "Image2");
        }
        // Three different positions, with blue left at its opening 0, so that mixed-up channels
        // would show in the indices as well as in the pointers.
        qobject_cast<QComboBox*>(running.GetDlgItem(IDC_COMBINE_RED))->setCurrentIndex(2);
        qobject_cast<QComboBox*>(running.GetDlgItem(IDC_COMBINE_GREEN))->setCurrentIndex(1);
        return running.ClickOK() ? IDOK : IDCANCEL;
    });
    ASSERT_EQ(result, IDOK);
    EXPECT_EQ(dlg.m_nRed, 2);
    EXPECT_EQ(dlg.m_nGreen, 1);
    EXPECT_EQ(dlg.m_nBlue, 0);
    EXPECT_EQ(dlg.m_pRed, pointers[2]);
    EXPECT_EQ(dlg.m_pGreen, pointers[1]);
    EXPECT_EQ(dlg.m_pBlue, pointers[0]);
}

TEST_F(DialogTest, CombineWithTitlesOnlyAndWithNoneToChoose)
{
    // Titles without pictures: the indices are still returned, and the pointers stay null because
    // there is nothing to look them up in.
    CCombineDlg single({"Image1"});
    EXPECT_EQ(RunModal(single, [](CDialog& running) { return running.ClickOK() ? IDOK : IDCANCEL; }), IDOK);
    EXPECT_EQ(single.m_nRed, 0);
    EXPECT_EQ(single.m_nBlue, 0);
    EXPECT_EQ(single.m_pRed, nullptr);

    // With nothing to choose OK does not close the dialog, so the body answers IDCANCEL, and the
    // index remains -1, no choice.
    CCombineDlg empty({});
    EXPECT_EQ(RunModal(empty, [](CDialog& running) { return running.ClickOK() ? IDOK : IDCANCEL; }), IDCANCEL);
    EXPECT_EQ(empty.m_nRed, -1);
}

// ---- Geometry ----

// Dialog units to pixels, written independently of the framework.
QRect ExpectedRect(const QFont& font, int x, int y, int cx, int cy)
{
    const QFontMetrics metrics(font);
    // A horizontal unit is a quarter of the average letter, unrounded.
    const int letters = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The 52 letters give the average width, and a quarter of it is one horizontal unit. It stays
    // a double, since rounding it here would multiply the error by every coordinate.
    const double width = double(letters) / 52.0 / 4.0;
    // A vertical unit is an eighth of the font's height.
    const double height = double(metrics.height()) / 8.0;
    const auto h = [&](int units) { return int(std::lround(units * width)); };
    const auto v = [&](int units) { return int(std::lround(units * height)); };
    // The edges are rounded and the size follows from them. At 1.5 pixels a unit, x 7 with width
    // 21 has its edges at 11 and 42 and is 31 pixels wide, while 21 units alone would round to 32.
    // The -1 is there because a QRect made from two points includes the second.
    return QRect(QPoint(h(x), v(y)), QPoint(h(x + cx) - 1, v(y + cy) - 1));
}

TEST_F(DialogTest, ControlsSitAtTheirDialogUnitsInThePixelsOfTheFont)
{
    CUserFilterDlg dlg;
    // Expected values are computed from the dialog's own font, so the test holds on systems with
    // different fonts.
    const QFont font = dlg.font();
    EXPECT_EQ(dlg.size(), ExpectedRect(font, 0, 0, 174, 177).size());
    EXPECT_EQ(dlg.GetDlgItem(111)->geometry(), ExpectedRect(font, 7, 24, 21, 12));
    // Only the position of the last cell is compared here; the sizes of the cells are compared
    // with one another in the loop below.
    EXPECT_EQ(dlg.GetDlgItem(159)->pos(), ExpectedRect(font, 145, 107, 21, 12).topLeft());
    EXPECT_EQ(dlg.GetDlgItem(IDC_FILTER_DIVISOR)->geometry(), ExpectedRect(font, 47, 135, 21, 12));
    EXPECT_EQ(dlg.GetDlgItem(IDOK)->geometry(), ExpectedRect(font, 61, 157, 50, 14));
    EXPECT_TRUE(qobject_cast<QPushButton*>(dlg.GetDlgItem(IDOK))->isDefault());
    // Between its first and last cell the grid is even: one cell size, and
    // steps that differ by a rounding pixel at most.
    for (int line = 0; line < 7; ++line) {
        // Looks at three neighbours at a time, so step stays between 1 and 5 and both step - 1 and
        // step + 1 remain inside the seven cells.
        for (int step = 1; step < 6; ++step) {
            const QRect a = dlg.GetDlgItem(111 + 7 * line + step - 1)->geometry();
            const QRect b = dlg.GetDlgItem(111 + 7 * line + step)->geometry();
            const QRect c = dlg.GetDlgItem(111 + 7 * line + step + 1)->geometry();
            EXPECT_LE(std::abs((c.left() - b.left()) - (b.left() - a.left())), 1) << "row " << line;
            EXPECT_EQ(a.size(), b.size());
            const QRect d = dlg.GetDlgItem(111 + line + 7 * (step - 1))->geometry();
            const QRect e = dlg.GetDlgItem(111 + line + 7 * step)->geometry();
            const QRect f = dlg.GetDlgItem(111 + line + 7 * (step + 1))->geometry();
            EXPECT_LE(std::abs((f.top() - e.top()) - (e.top() - d.top())), 1) << "column " << line;
        }
    }

    // The up-down control takes the right edge of its buddy's rectangle.
    CIntValueDlg value;
    const QRect field = ExpectedRect(font, 48, 17, 32, 12);
    const QRect buddy = value.GetDlgItem(IDC_VALUE)->geometry();
    const QRect spin = value.GetDlgItem(IDC_VALUE_SPIN)->geometry();
    // Of the spin control's own rectangle only the width survives; its position and height come
    // from the field it is attached to.
    EXPECT_EQ(spin.width(), ExpectedRect(font, 81, 19, 9, 13).width());
    EXPECT_EQ(buddy.topLeft(), field.topLeft());
    EXPECT_EQ(spin.right(), field.right());
    // right() is the last pixel inside a QRect, so one more is the first pixel of the neighbour:
    // the two touch with neither gap nor overlap.
    EXPECT_EQ(buddy.right() + 1, spin.left());
    EXPECT_EQ(spin.height(), field.height());
}

TEST_F(DialogTest, AWidenedDialogCentresItsControlsAndAListLeavesNoStripBelow)
{
    // The gamma dialog widens to its caption: the margins left of its
    // leftmost and right of its rightmost control stay equal.
    CFloatValueDlg gamma;
    gamma.SetWindowText("Adjust Gamma Correction");
    // Begins as the size in dialog units and is converted in place, so after the call right is the
    // width in pixels that the template alone would give.
    RECT templateRect{0, 0, 129, 66};
    gamma.MapDialogRect(&templateRect);
    // Guards the meaning of the test: if the caption needed no widening, the margins below would
    // be equal without any centring.
    ASSERT_GT(gamma.width(), templateRect.right) << "the caption fits the template: nothing to show";
    const int left = gamma.GetDlgItem(IDOK)->geometry().left();
    // The + 1 turns the last pixel of the button into its exclusive edge, which makes the distance
    // to the dialog's width exact.
    const int right = gamma.GetDlgItem(IDCANCEL)->geometry().right() + 1;
    // Not a real rectangle: two separate distances share one conversion, the template's left
    // margin of 10 units and its right margin of 129 - 114 = 15.
    RECT margins{10, 0, 129 - 114, 0}; // OK starts at 10, Cancel ends at 114
    gamma.MapDialogRect(&margins);
    // What the widening added on each side has to be the same; two pixels are allowed for the
    // roundings.
    EXPECT_NEAR(left - margins.left, gamma.width() - right - margins.right, 2);

    // Channel Combining ends below its last list by its top margin.
    CCombineDlg combine({"Image1"});
    const QRect blue = combine.GetDlgItem(IDC_COMBINE_BLUE)->geometry();
    const int top = combine.findChildren<QLabel*>().front()->geometry().top();
    // The distance below the last list equals the distance above the first label, to within a
    // pixel of rounding.
    EXPECT_NEAR(combine.height() - (blue.bottom() + 1), top, 1);
}

TEST_F(DialogTest, PrintSetupChoosesThePrinterItsPaperAndTheOrientation)
{
    // Writing to PDF makes the test independent of any printer being installed.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    // Each entry has a name, a type, a place and its paper sizes. The second has no sizes of its
    // own, and the empty third stands for printing to a file.
    std::vector<CPrinterEntry> printers = {
        {"office", "Laser 5", "Second floor", {QPageSize(QPageSize::A4), QPageSize(QPageSize::A3)}},
        {"photo", "Inkjet", "Lab", {}},
        {},
    };
    CPrintSetupDlg dialog(printer, printers);
    const int result = RunModal(dialog, [](CDialog& running) {
        auto& setup = dynamic_cast<CPrintSetupDlg&>(running);
        QComboBox* names = setup.m_comboPrinter.GetCtrl();
        QComboBox* sizes = setup.m_comboSize.GetCtrl();
        // The PDF file is the printer in use, the last entry.
        EXPECT_EQ(names->count(), 3);
        EXPECT_EQ(names->currentText(), QStringLiteral("Print to File (PDF)"));
        EXPECT_EQ(running.IsDlgButtonChecked(IDC_PORTRAIT), 1u);
        // A printer shows where it stands and takes only its own paper.
        names->setCurrentIndex(0);
        EXPECT_EQ(running.GetDlgItemText(IDC_PRINTER_TYPE), "Laser 5");
        EXPECT_EQ(running.GetDlgItemText(IDC_PRINTER_WHERE), "Second floor");
        EXPECT_EQ(sizes->count(), 2);
        // Chooses A3, which has to survive the change of printer that follows.
        sizes->setCurrentIndex(1);
        // One without a list of its own offers the common sizes, and keeps
        // the size chosen where it has it.
        names->setCurrentIndex(1);
        EXPECT_GT(sizes->count(), 2);
        EXPECT_EQ(sizes->currentText(), QPageSize(QPageSize::A3).name());
        // The two orientations exclude each other: checking one has to clear the other without a
        // second call.
        running.CheckDlgButton(IDC_LANDSCAPE, 1);
        EXPECT_EQ(running.IsDlgButtonChecked(IDC_PORTRAIT), 0u);
        return running.ClickOK() ? IDOK : IDCANCEL;
    });
    ASSERT_EQ(result, IDOK);
    // (The printer itself takes only a name the system knows.)
    EXPECT_EQ(dialog.m_strPrinterName, "photo");
    // On OK the choices are written into the QPrinter that was handed in, not only into the
    // dialog's members.
    EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::A3);
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);

    // Cancel leaves the printer as it was.
    CPrintSetupDlg again(printer, printers);
    EXPECT_EQ(RunModal(again,
                       [](CDialog& running) {
                           dynamic_cast<CPrintSetupDlg&>(running).m_comboPrinter.GetCtrl()->setCurrentIndex(0);
                           return running.ClickCancel() ? IDCANCEL : IDOK;
                       }),
              IDCANCEL);
    EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::A3);
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
}

// ---- Message boxes and the real modal loop ----

TEST_F(DialogTest, MessageBoxHasTheTitleIconAndAnswer)
{
    struct Seen {
        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    } seen;
    // The timer is started before the box opens and fires inside the box's own event loop, the
    // only time at which the blocked caller can be answered. seen is captured by reference, as the
    // title and icon are checked after the box has gone.
    const auto pressLater = [&seen](QMessageBox::StandardButton button) {
        QTimer::singleShot(0, [&seen, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            // Read before the click, because the click ends the box.
            seen = {box->windowTitle(), box->icon()};
            box->button(button)->click();
        });
    };
    pressLater(QMessageBox::Ok);
    // Called with the number of a text and without flags; the defaults give a single OK and the
    // warning icon.
    EXPECT_EQ(AppMessageBox(61712), IDOK);
    EXPECT_EQ(seen.title, "Imagora");
    EXPECT_EQ(seen.icon, QMessageBox::Warning);

    pressLater(QMessageBox::No);
    EXPECT_EQ(AppMessageBox("Save changes to Image1?", MB_YESNOCANCEL | MB_ICONEXCLAMATION), IDNO);
    pressLater(QMessageBox::Cancel);
    // The same three buttons with another icon flag: the icon follows the flag and does not depend
    // on the buttons.
    EXPECT_EQ(AppMessageBox("Save changes to Image1?", MB_YESNOCANCEL | MB_ICONQUESTION), IDCANCEL);
    EXPECT_EQ(seen.icon, QMessageBox::Question);
}

TEST_F(DialogTest, RealModalLoopEndsWithOkAfterARefusalAndWithEscape)
{
    CIntValueDlg dlg;
    // No modal hook is set in this test, so DoModal runs its real loop, and the timer acts on the
    // dialog from within it.
    QTimer::singleShot(0, [] {
        auto* running = dynamic_cast<CDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(running, nullptr);
        // Catches the range message of the first click; a real box would open a second modal loop
        // inside this callback and wait there.
        CMessageBoxRecorder recorder;
        running->SetDlgItemText(IDC_VALUE, "600");
        qobject_cast<QPushButton*>(running->GetDlgItem(IDOK))->click();
        EXPECT_EQ(recorder.LastText(), kIntRange);
        // The dialog must still be usable after the refusal. The second click closes it, and the
        // value read is the corrected 250 and not the 600.
        running->SetDlgItemText(IDC_VALUE, "250");
        qobject_cast<QPushButton*>(running->GetDlgItem(IDOK))->click();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_nValue, 250);

    CFloatValueDlg gamma;
    QTimer::singleShot(0, [] {
        QWidget* running = QApplication::activeModalWidget();
        ASSERT_NE(running, nullptr);
        // The key is sent to the dialog itself and has to act as Cancel: the run ends with
        // IDCANCEL and the value keeps its opening 1.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(running, &escape);
    });
    EXPECT_EQ(gamma.DoModal(), IDCANCEL);
    EXPECT_FLOAT_EQ(gamma.m_fValue, 1.0f);
}

TEST_F(DialogTest, UnknownTemplateFailsToRun)
{
    // An id without a template: constructing the object is allowed, and the failure is reported
    // only by DoModal, as -1, which differs from both IDOK and IDCANCEL.
    CDialog dlg(9999);
    EXPECT_EQ(dlg.DoModal(), -1);
}

} // namespace
