/*
 * Moves values between a dialog's controls and the variables passed in, in the direction
 * m_bSaveAndValidate gives. Each DDX function first records its control in the CDataExchange. When
 * text does not parse or a DDV check refuses a value, Fail shows the message, returns the focus to
 * the recorded control and throws, which ends the exchange. A DDV call therefore has to follow the
 * DDX_Text of its own field directly. The parsers and the formatter keep no state and need no
 * dialog.
 */
#include "ddx.h"

#include "../platform/stringtable.h"
#include "../res/resource.h"
#include "combobox.h"
#include "dialog.h"
#include "msgbox.h"
#include "spinbuttonctrl.h"
#include "updownctrl.h"

#include <QComboBox>
#include <QLineEdit>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace {

// Fields count their first 31 characters only.
constexpr std::size_t kMaxFieldChars = 31;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The text between the blanks of the counted part of text; empty when blank.
std::string_view TrimmedField(const std::string& text)
{
    // The cut comes before the trimming, so leading blanks use up part of the 31 characters.
    std::string_view field(text.data(), std::min(text.size(), kMaxFieldChars));
    while (!field.empty() && IsBlank(field.front()))
        field.remove_prefix(1);
    while (!field.empty() && IsBlank(field.back()))
        field.remove_suffix(1);
    return field;
}

} // namespace

// ---- Reading and writing values ----

std::optional<int> ParseDialogInt(const std::string& text)
{
    const std::string_view field = TrimmedField(text);
    if (field.empty())
        return std::nullopt;
    std::size_t i = 0;
    const bool negative = field[0] == '-';
    if (field[0] == '+' || field[0] == '-')
        ++i;
    if (i == field.size())
        return std::nullopt;

    // One more than the largest int, 2147483648, which is also the magnitude of the smallest int;
    // hence the 64-bit type.
    constexpr std::int64_t kLimit = std::int64_t(std::numeric_limits<int>::max()) + 1;
    std::int64_t magnitude = 0;
    for (; i < field.size(); ++i) {
        if (!IsDigit(field[i]))
            return std::nullopt;
        // Past the limit the value is clamped anyway; stop growing.
        if (magnitude <= kLimit)
            magnitude = magnitude * 10 + (field[i] - '0');
    }
    int value;
    // "-2147483648" reaches kLimit and gives the minimum exactly; "2147483648" reaches it too and
    // is clamped to 2147483647.
    if (negative)
        value = magnitude >= kLimit ? std::numeric_limits<int>::min() : int(-magnitude);
    else
        value = magnitude >= kLimit ? std::numeric_limits<int>::max() : int(magnitude);
    // "0" and "007" pass, but "-0" and "+0" are refused because their first character is the sign.
    if (value == 0 && field[0] != '0')
        return std::nullopt;
    return value;
}

std::optional<float> ParseDialogFloat(const std::string& text)
{
    const std::string_view field = TrimmedField(text);
    if (field.empty())
        return std::nullopt;

    // Decimal form only: [sign] digits [. digits] [e [sign] digits].
    std::size_t i = 0;
    const bool negative = field[0] == '-';
    if (field[0] == '+' || field[0] == '-')
        ++i;
    const std::size_t mantissaStart = i;
    std::size_t integerDigits = 0;
    std::size_t fractionDigits = 0;
    while (i < field.size() && IsDigit(field[i]))
        ++i, ++integerDigits;
    if (i < field.size() && field[i] == '.') {
        ++i;
        while (i < field.size() && IsDigit(field[i]))
            ++i, ++fractionDigits;
    }
    // One digit on either side of the point is enough: ".5" and "5." pass, "." and "inf" stop
    // here.
    if (integerDigits + fractionDigits == 0)
        return std::nullopt;
    const std::size_t mantissaEnd = i;
    std::int64_t exponent = 0;
    if (i < field.size() && (field[i] == 'e' || field[i] == 'E')) {
        ++i;
        bool exponentNegative = false;
        if (i < field.size() && (field[i] == '+' || field[i] == '-'))
            exponentNegative = field[i++] == '-';
        std::size_t exponentDigits = 0;
        while (i < field.size() && IsDigit(field[i])) {
            // Digits past this bound are still consumed but no longer counted, so the exponent
            // stays below 1000000 and cannot overflow.
            if (exponent < 100000)
                exponent = exponent * 10 + (field[i] - '0');
            ++i, ++exponentDigits;
        }
        if (exponentDigits == 0)
            return std::nullopt;
        if (exponentNegative)
            exponent = -exponent;
    }
    // Anything left over refuses the whole field, such as the "x10" of "0x10".
    if (i != field.size())
        return std::nullopt;

    // from_chars reads no plus sign; the grammar above has been checked.
    const std::string_view number = field.substr(field[0] == '+' ? 1 : 0);
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
    // from_chars leaves value untouched on this error, so the result has to be worked out from the
    // text.
    if (error == std::errc::result_out_of_range) {
        // Too large or too small for a double: the decimal magnitude decides.
        std::int64_t magnitude = exponent;
        const std::string_view mantissa = field.substr(mantissaStart, mantissaEnd - mantissaStart);
        const std::size_t firstNonZero = mantissa.find_first_of("123456789");
        // Without a point, find returns npos and the minimum puts the point at the end of the
        // mantissa.
        const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
        if (firstNonZero == std::string_view::npos)
            magnitude = -1;
        else if (firstNonZero < point)
            magnitude += std::int64_t(point - firstNonZero);
        else
            magnitude -= std::int64_t(firstNonZero - point);
        // "123e400" has magnitude 400 + 3 = 403 and becomes infinity; "0.001e-400" has -400 - 3 =
        // -403 and becomes zero.
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        if (negative)
            value = -value;
    } else if (error != std::errc() || end != number.data() + number.size()) {
        return std::nullopt;
    }
    // This also refuses a number that underflowed: "1e-400" is zero here but starts with '1',
    // while "0.001e-400" is accepted as zero.
    if (value == 0.0 && field[0] != '0')
        return std::nullopt;
    // Compared as double before narrowing, since converting a double beyond the float range is
    // undefined. "1e39" becomes infinity here.
    if (std::fabs(value) > double(std::numeric_limits<float>::max()))
        return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    return float(value);
}

std::string FormatDialogFloat(double value)
{
    char buffer[64];
    // Six digits hide the noise of a widened float: 0.1f prints as "0.1". to_chars writes no
    // terminating null, so the string is built from the end pointer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

// ---- CDataExchange ----

CDataExchange::CDataExchange(CDialog* pDlg, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate)
    , m_pDlgWnd(pDlg)
{
}

int CDataExchange::PrepareEditCtrl(int id)
{
    m_idLastControl = id;
    m_bEditLastControl = TRUE;
    return id;
}

int CDataExchange::PrepareCtrl(int id)
{
    m_idLastControl = id;
    m_bEditLastControl = FALSE;
    return id;
}

void CDataExchange::Fail(const std::string& message)
{
    AppMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
    Fail();
}

void CDataExchange::Fail()
{
    // Only a save moves the focus; a failure while loading just throws.
    if (m_bSaveAndValidate && m_pDlgWnd) {
        if (QWidget* control = m_pDlgWnd->GetDlgItem(m_idLastControl)) {
            control->setFocus(Qt::OtherFocusReason);
            if (auto* edit = qobject_cast<QLineEdit*>(control); edit && m_bEditLastControl)
                edit->selectAll();
        }
    }
    // Fields after the failing one are not exchanged, while variables already stored keep their
    // new values.
    throw CDataExchangeFailure{};
}

// ---- Exchange functions ----

void DDX_Text(CDataExchange* pDX, int id, int& value)
{
    pDX->PrepareEditCtrl(id);
    if (!pDX->m_bSaveAndValidate) {
        pDX->m_pDlgWnd->SetDlgItemText(id, std::to_string(value));
        return;
    }
    const std::optional<int> read = ParseDialogInt(pDX->m_pDlgWnd->GetDlgItemText(id));
    // Fail does not return, so the assignment below runs only with a parsed value and a refused
    // text leaves the variable as it was.
    if (!read)
        pDX->Fail(LoadStringText(IDP_PARSE_INT));
    value = *read;
}

void DDX_Text(CDataExchange* pDX, int id, float& value)
{
    pDX->PrepareEditCtrl(id);
    if (!pDX->m_bSaveAndValidate) {
        pDX->m_pDlgWnd->SetDlgItemText(id, FormatDialogFloat(value));
        return;
    }
    const std::optional<float> read = ParseDialogFloat(pDX->m_pDlgWnd->GetDlgItemText(id));
    if (!read)
        pDX->Fail(LoadStringText(IDP_PARSE_REAL));
    value = *read;
}

void DDX_Text(CDataExchange* pDX, int id, std::string& value)
{
    pDX->PrepareEditCtrl(id);
    if (pDX->m_bSaveAndValidate)
        value = pDX->m_pDlgWnd->GetDlgItemText(id);
    else
        pDX->m_pDlgWnd->SetDlgItemText(id, value);
}

void DDX_Control(CDataExchange* pDX, int id, CSpinButtonCtrl& control)
{
    pDX->PrepareCtrl(id);
    if (!control.GetCtrl())
        control.Attach(dynamic_cast<CUpDownCtrl*>(pDX->m_pDlgWnd->GetDlgItem(id)));
}

void DDX_Control(CDataExchange* pDX, int id, CComboBox& control)
{
    pDX->PrepareCtrl(id);
    // A missing control or one of another type attaches null, so the next exchange tries again.
    if (!control.GetCtrl())
        control.Attach(qobject_cast<QComboBox*>(pDX->m_pDlgWnd->GetDlgItem(id)));
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minValue, int maxValue)
{
    if (!pDX->m_bSaveAndValidate)
        return;
    // Both limits are allowed values. The variable already holds the refused number, because
    // DDX_Text stored it before this check.
    if (value < minValue || value > maxValue)
        pDX->Fail(
            FormatString(LoadStringText(IDP_PARSE_INT_RANGE), std::to_string(minValue), std::to_string(maxValue)));
}

void DDV_MinMaxFloat(CDataExchange* pDX, float value, float minValue, float maxValue)
{
    if (!pDX->m_bSaveAndValidate)
        return;
    // The comparison uses the full float values, but the message shows the limits rounded to six
    // significant digits.
    if (value < minValue || value > maxValue)
        pDX->Fail(FormatString(LoadStringText(IDP_PARSE_REAL_RANGE), FormatDialogFloat(minValue),
                               FormatDialogFloat(maxValue)));
}
