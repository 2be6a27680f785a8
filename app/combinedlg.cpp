/*
 * Lets the user pick one open document for each colour channel. DoDataExchange ties the three
 * lists to their controls, OnInitDialog fills them, and OnOK turns the selections into the indices
 * and image pointers that the caller reads after the dialog closes.
 */
#include "combinedlg.h"

#include "../framework/ddx.h"
#include "../res/dialogs.h"

#include <utility>

CCombineDlg::CCombineDlg(std::vector<std::string> titles, std::vector<CDibImage*> images, QWidget* parent)
    : CDialog(IDD_COMBINE, parent)
    , m_titles(std::move(titles))
    , m_images(std::move(images))
{
}

void CCombineDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_COMBINE_RED, m_comboRed);
    DDX_Control(pDX, IDC_COMBINE_GREEN, m_comboGreen);
    DDX_Control(pDX, IDC_COMBINE_BLUE, m_comboBlue);
}

BOOL CCombineDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    for (CComboBox* combo : {&m_comboRed, &m_comboGreen, &m_comboBlue}) {
        combo->ResetContent();
        // Each entry carries its document's index, so equal titles stay apart.
        for (std::size_t i = 0; i < m_titles.size(); ++i)
            combo->SetItemData(combo->AddString(m_titles[i]), std::intptr_t(i));
        combo->SetCurSel(0);
    }
    return TRUE;
}

void CCombineDlg::OnOK()
{
    const std::pair<CComboBox*, int*> lists[] = {
        {&m_comboRed, &m_nRed}, {&m_comboGreen, &m_nGreen}, {&m_comboBlue, &m_nBlue}};
    // The choices are gathered here first, so a list without a valid selection leaves the results
    // as they were instead of half set.
    int chosen[3];
    for (int i = 0; i < 3; ++i) {
        const int selection = lists[i].first->GetCurSel();
        if (selection < 0)
            return;
        chosen[i] = int(lists[i].first->GetItemData(selection));
        if (chosen[i] < 0 || std::size_t(chosen[i]) >= m_titles.size())
            return;
    }
    CDibImage** images[] = {&m_pRed, &m_pGreen, &m_pBlue};
    // With titles but no images, choice 2 stores index 2 and a null pointer, because 2 is not
    // below size 0.
    for (int i = 0; i < 3; ++i) {
        *lists[i].second = chosen[i];
        *images[i] = std::size_t(chosen[i]) < m_images.size() ? m_images[chosen[i]] : nullptr;
    }
    CDialog::OnOK();
}
