// The dialog of several integer values (template 1508): three labelled
// fields, each with an up-down control and a range of its own, used for
// hue, saturation and luminosity at once.
#pragma once

#include "../framework/dialog.h"
#include "../framework/spinbuttonctrl.h"

#include <string>

class CIntValuesDlg : public CDialog {
public:
    static constexpr int FIELDS = 3;

    explicit CIntValuesDlg(QWidget* parent = nullptr);

    CSpinButtonCtrl m_spin[FIELDS]; // the up-down controls beside the fields
    int m_nValue[FIELDS] = {};      // exchanged with the fields 1073 + i
    std::string m_strCaption;
    std::string m_strLabel[FIELDS]; // texts of the labels 1070 + i
    int m_nMin[FIELDS] = {};        // accepted ranges, checked at OK field by field
    int m_nMax[FIELDS] = {};

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
};
