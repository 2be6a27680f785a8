// Dialog data exchange: moving member values into a dialog's controls and
// reading and validating them back.
#pragma once

#include "../platform/wintypes.h"

#include <optional>
#include <string>

class CDialog;
class CSpinButtonCtrl;
class CComboBox;

// One exchange between a dialog's members and its controls. A refused value
// calls Fail, which ends the exchange (UpdateData then returns FALSE).
class CDataExchange {
public:
    CDataExchange(CDialog* pDlg, BOOL bSaveAndValidate);

    BOOL m_bSaveAndValidate; // TRUE: controls to members, with validation
    CDialog* m_pDlgWnd;

    // Notes field id as the one a following validation refers to; returns it.
    int PrepareEditCtrl(int id);
    // Notes control id (not a field) as the last one exchanged.
    int PrepareCtrl(int id);
    // Shows message (exclamation icon, OK), then stops as Fail() does.
    [[noreturn]] void Fail(const std::string& message);
    // Gives the last prepared field the focus with its whole text selected
    // and ends the exchange.
    [[noreturn]] void Fail();

    int m_idLastControl = 0;
    BOOL m_bEditLastControl = FALSE;
};

// Thrown by CDataExchange::Fail and caught by CDialog::UpdateData.
struct CDataExchangeFailure {};

// Reading rules of the fields, exposed for tests. Both take at most the first
// 31 characters, skip blanks and tabs at both ends and accept a zero result
// only when the first non-blank character is '0'.
// Decimal integer with optional sign; beyond 32 bits it becomes the nearest
// 32-bit limit.
std::optional<int> ParseDialogInt(const std::string& text);
// Decimal real number: optional sign, digits with an optional point, and an
// optional exponent ("1e1", "2.5E-3"). Infinity, not-a-number and
// hexadecimal forms are refused. Beyond the float range it becomes plus or
// minus infinity (which every range check refuses).
std::optional<float> ParseDialogFloat(const std::string& text);
// "%.*g" with 6 significant digits, the form of real numbers in fields.
std::string FormatDialogFloat(double value);

// Field id <-> value. Saving refuses text that does not read as the type
// with "Please enter an integer." or "Please enter a number.".
void DDX_Text(CDataExchange* pDX, int id, int& value);
void DDX_Text(CDataExchange* pDX, int id, float& value);
void DDX_Text(CDataExchange* pDX, int id, std::string& value);
// Binds a member wrapper to the control id (once; later calls do nothing).
void DDX_Control(CDataExchange* pDX, int id, CSpinButtonCtrl& control);
void DDX_Control(CDataExchange* pDX, int id, CComboBox& control);
// Range checks, only while saving, on the field last exchanged:
// "Please enter an integer between %1 and %2." and
// "Please enter a number between %1 and %2.".
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minValue, int maxValue);
void DDV_MinMaxFloat(CDataExchange* pDX, float value, float minValue, float maxValue);
