// The User Defined Filter dialog (template 153): a 7x7 grid of integer
// coefficients laid out as the kernel lies on the image, a division factor
// and a bias.
#pragma once

#include "../framework/dialog.h"
#include "../image/neighbourhood.h"

class CUserFilterDlg : public CDialog {
public:
    explicit CUserFilterDlg(QWidget* parent = nullptr);

    // Opens as the identity. Cell id 111 + 7r + c (screen row r, column c)
    // is element 7c + r; no value has a range check.
    CKernel7x7 m_kernel;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};
