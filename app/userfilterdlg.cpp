#include "userfilterdlg.h"

#include "../framework/ddx.h"
#include "../res/dialogs.h"

#include <QWidget>

namespace {

// The grid's corners in dialog units: the first and last cell of the
// template, and the size of one cell.
constexpr int kGridLeft = 7, kGridRight = 145;
constexpr int kGridTop = 24, kGridBottom = 107;
constexpr int kCellWidth = 21, kCellHeight = 12;

} // namespace

CUserFilterDlg::CUserFilterDlg(QWidget* parent)
    : CDialog(IDD_USERFILTER, parent)
{
    // Rounding each cell's own edges to pixels lets the gaps between rows
    // and the heights of cells differ by a pixel or two (one gap of the
    // template is a unit short); the grid is drawn as the even grid it is
    // meant to be, from its first to its last cell, every cell of one size.
    RECT corners{kGridLeft, kGridTop, kGridRight, kGridBottom};
    RECT cell{0, 0, kCellWidth, kCellHeight};
    MapDialogRect(&corners);
    MapDialogRect(&cell);
    for (int row = 0; row < 7; ++row)
        for (int column = 0; column < 7; ++column)
            if (QWidget* edit = GetDlgItem(IDC_FILTER_FIRST + 7 * row + column))
                edit->setGeometry(corners.left + ((corners.right - corners.left) * column + 3) / 6,
                                  corners.top + ((corners.bottom - corners.top) * row + 3) / 6, cell.right,
                                  cell.bottom);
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
