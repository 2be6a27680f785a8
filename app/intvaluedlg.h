// The integer value dialog (template 1507): one labelled field with an
// up-down control, used for the contrast and noise percentages.
#pragma once

#include "../framework/dialog.h"
#include "../framework/spinbuttonctrl.h"

#include <string>

class CIntValueDlg : public CDialog {
public:
    explicit CIntValueDlg(QWidget* parent = nullptr);

    CSpinButtonCtrl m_spin; // the up-down control 1260 beside the field
    int m_nValue = 100;     // exchanged with field 101
    std::string m_strCaption;
    std::string m_strLabel; // text of label 1064
    int m_nMin = 0;         // accepted range, checked at OK
    int m_nMax = 500;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
};
