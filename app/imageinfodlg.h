// The Image Information dialog (template 221): size, depth and source path
// of a picture, for reading only.
#pragma once

#include "../framework/dialog.h"

#include <string>

class CImageInfoDlg : public CDialog {
public:
    // An empty path leaves the file name empty (a picture made in memory).
    CImageInfoDlg(int width, int height, int bitsPerPixel, const std::string& path, QWidget* parent = nullptr);

    std::string m_strFileName;
    // The file's form and what opening it converted or left out.
    std::string m_strFormat;
    int m_nBitsPerPixel;
    int m_nWidth;
    int m_nHeight;

protected:
    BOOL OnInitDialog() override;
};
