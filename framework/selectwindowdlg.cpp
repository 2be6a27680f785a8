/*
 * Shows the window titles in a list and hands back the row chosen through m_nSelected. OK and a
 * double click both end in OnOK, which closes the dialog only when a row is current.
 */
#include "selectwindowdlg.h"

#include "../res/dialogs.h"

#include <QListWidget>

#include <utility>

CSelectWindowDlg::CSelectWindowDlg(std::vector<std::string> titles, int current, QWidget* parent)
    : CDialog(IDD_SELECTWINDOW, parent)
    , m_titles(std::move(titles))
    , m_nCurrent(current)
{
    // A double click chooses, as OK does.
    if (QListWidget* list = GetList())
        QObject::connect(list, &QListWidget::itemDoubleClicked, this, [this] { OnOK(); });
}

QListWidget* CSelectWindowDlg::GetList() const
{
    return qobject_cast<QListWidget*>(GetDlgItem(IDC_WINDOW_LIST));
}

BOOL CSelectWindowDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    QListWidget* list = GetList();
    if (!list)
        return TRUE;
    // Starting from an empty list keeps row i equal to title i, so OnOK can return the row as the
    // window's index.
    list->clear();
    for (const std::string& title : m_titles)
        list->addItem(QString::fromStdString(title));
    if (m_nCurrent >= 0 && m_nCurrent < list->count())
        list->setCurrentRow(m_nCurrent);
    return TRUE;
}

void CSelectWindowDlg::OnOK()
{
    const QListWidget* list = GetList();
    if (!list || list->currentRow() < 0)
        return;
    m_nSelected = list->currentRow();
    CDialog::OnOK();
}
