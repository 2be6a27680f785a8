/*
 * Shows a picture's size, depth, path and format as text in the dialog's fields when the dialog
 * opens.
 */
#include "imageinfodlg.h"

#include "../res/dialogs.h"

CImageInfoDlg::CImageInfoDlg(int width, int height, int bitsPerPixel, const std::string& path, QWidget* parent)
    : CDialog(IDD_IMAGEINFO, parent)
    , m_strFileName(path)
    , m_nBitsPerPixel(bitsPerPixel)
    , m_nWidth(width)
    , m_nHeight(height)
{
}

BOOL CImageInfoDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_INFO_WIDTH, std::to_string(m_nWidth));
    SetDlgItemText(IDC_INFO_HEIGHT, std::to_string(m_nHeight));
    SetDlgItemText(IDC_INFO_BITS, std::to_string(m_nBitsPerPixel));
    SetDlgItemText(IDC_INFO_FILENAME, m_strFileName);
    // The constructor does not set m_strFormat; a caller that wants it shown fills it before
    // DoModal.
    SetDlgItemText(IDC_INFO_FORMAT, m_strFormat);
    return TRUE;
}
