/*
 * Runs three integer fields as parallel arrays, where index i picks the control ids, the value and
 * the range alike, so the ids must be consecutive.
 */
#include "intvaluesdlg.h"

#include "../framework/ddx.h"
#include "../res/dialogs.h"

CIntValuesDlg::CIntValuesDlg(QWidget* parent)
    : CDialog(IDD_INTVALUES, parent)
{
}

void CIntValuesDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    for (int i = 0; i < FIELDS; ++i) {
        DDX_Control(pDX, IDC_VALUES_SPIN + i, m_spin[i]);
        DDX_Text(pDX, IDC_VALUES_FIELD + i, m_nValue[i]);
        // Checks the value DDX_Text has just exchanged, so it must come second.
        DDV_MinMaxInt(pDX, m_nValue[i], m_nMin[i], m_nMax[i]);
    }
}

BOOL CIntValuesDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowText(m_strCaption);
    for (int i = 0; i < FIELDS; ++i) {
        SetDlgItemText(IDC_VALUES_LABEL + i, m_strLabel[i]);
        m_spin[i].SetRange32(m_nMin[i], m_nMax[i]);
    }
    return TRUE;
}
