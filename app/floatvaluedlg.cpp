/*
 * Asks for one real number; callers set the public members before DoModal.
 */
#include "floatvaluedlg.h"

#include "../framework/ddx.h"
#include "../res/dialogs.h"

CFloatValueDlg::CFloatValueDlg(QWidget* parent)
    : CDialog(IDD_FLOATVALUE, parent)
{
}

void CFloatValueDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_VALUE, m_fValue);
    // Comes right after its DDX_Text, so it checks the value just read.
    DDV_MinMaxFloat(pDX, m_fValue, m_fMin, m_fMax);
}

BOOL CFloatValueDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowText(m_strCaption);
    SetDlgItemText(IDC_VALUE_LABEL, m_strLabel);
    return TRUE;
}
