// "Select Window", the list of every child window that the Window menu
// offers through "More Windows..." once it cannot list them all.
#pragma once

#include "dialog.h"

#include <string>
#include <vector>

class QListWidget;

class CSelectWindowDlg : public CDialog {
public:
    // titles: the windows' titles in the frame's order; current: the one
    // selected at the start.
    CSelectWindowDlg(std::vector<std::string> titles, int current, QWidget* parent = nullptr);

    QListWidget* GetList() const;
    // Set at OK: the index of the window chosen; -1 before.
    int m_nSelected = -1;

protected:
    BOOL OnInitDialog() override;
    // Stays open while nothing is chosen.
    void OnOK() override;

private:
    std::vector<std::string> m_titles;
    int m_nCurrent;
};
