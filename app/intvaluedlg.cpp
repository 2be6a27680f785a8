/*
 * Asks for one whole number; caption, label, value and limits must be set before DoModal, since
 * OnInitDialog uses them.
 */
#include "intvaluedlg.h"

#include "../framework/ddx.h"
#include "../res/dialogs.h"

CIntValueDlg::CIntValueDlg(QWidget* parent)
    : CDialog(IDD_INTVALUE, parent)
{
}

void CIntValueDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_VALUE_SPIN, m_spin);
    DDX_Text(pDX, IDC_VALUE, m_nValue);
    DDV_MinMaxInt(pDX, m_nValue, m_nMin, m_nMax);
}

BOOL CIntValueDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowText(m_strCaption);
    SetDlgItemText(IDC_VALUE_LABEL, m_strLabel);
    // The arrows get the same limits that DDV_MinMaxInt checks.
    m_spin.SetRange32(m_nMin, m_nMax);
    return TRUE;
}
