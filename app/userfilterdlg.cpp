#include "userfilterdlg.h"

#include "../framework/ddx.h"
#include "../res/dialogs.h"

CUserFilterDlg::CUserFilterDlg(QWidget* parent)
    : CDialog(IDD_USERFILTER, parent)
{
}

void CUserFilterDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    // The grid shows the column-major kernel transposed into screen rows.
    for (int id = IDC_FILTER_FIRST; id <= IDC_FILTER_LAST; ++id) {
        const int row = (id - IDC_FILTER_FIRST) / 7;
        const int column = (id - IDC_FILTER_FIRST) % 7;
        DDX_Text(pDX, id, m_kernel.m_nCoef[7 * column + row]);
    }
    DDX_Text(pDX, IDC_FILTER_BIAS, m_kernel.m_nBias);
    DDX_Text(pDX, IDC_FILTER_DIVISOR, m_kernel.m_nDivisor);
}
