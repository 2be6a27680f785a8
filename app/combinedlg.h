// The Channel Combining dialog (template 210): three drop-down lists of the
// open documents, one for each of the red, green and blue sources.
#pragma once

#include "../framework/combobox.h"
#include "../framework/dialog.h"

#include <string>
#include <vector>

class CDibImage;

class CCombineDlg : public CDialog {
public:
    // titles: the open documents' titles in the application's order; each
    // list holds them all, the first selected. images, when given, holds the
    // image of each document at the same index (the dialog does not own
    // them); without it the chosen pointers stay null and the indices tell.
    explicit CCombineDlg(std::vector<std::string> titles, std::vector<CDibImage*> images = {},
                         QWidget* parent = nullptr);

    CComboBox m_comboRed;   // list 1164
    CComboBox m_comboGreen; // list 1165
    CComboBox m_comboBlue;  // list 1166
    // Set at OK: the images of the chosen sources (null without images).
    CDibImage* m_pRed = nullptr;
    CDibImage* m_pGreen = nullptr;
    CDibImage* m_pBlue = nullptr;
    // Set at OK: indices into titles of the chosen sources; -1 before.
    int m_nRed = -1;
    int m_nGreen = -1;
    int m_nBlue = -1;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    // Stays open when a list has no selection (no document to choose).
    void OnOK() override;

private:
    std::vector<std::string> m_titles;
    std::vector<CDibImage*> m_images;
};
