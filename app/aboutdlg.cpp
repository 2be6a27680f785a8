/*
 * Passes the About box template and parent window on to CDialog.
 */
#include "aboutdlg.h"

#include "../res/dialogs.h"

CAboutDlg::CAboutDlg(QWidget* parent)
    : CDialog(IDD_ABOUTBOX, parent)
{
}
