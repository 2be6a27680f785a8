// The About box (template 100): program name and description.
#pragma once

#include "../framework/dialog.h"

class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
