// The real value dialog (template 3101): one labelled field, used for the
// gamma correction.
#pragma once

#include "../framework/dialog.h"

#include <string>

class CFloatValueDlg : public CDialog {
public:
    explicit CFloatValueDlg(QWidget* parent = nullptr);

    float m_fValue = 1.0f; // exchanged with field 101, shown with 6 digits
    std::string m_strCaption;
    std::string m_strLabel; // text of label 1064
    float m_fMin = 0.0f;    // accepted range, checked at OK
    float m_fMax = 10.0f;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
};
