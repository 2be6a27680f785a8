// The desktop window of the screen capture on Qt: the primary screen,
// grabbed with QScreen::grabWindow.
#pragma once

#include "../platform/window.h"

class CQtDesktopWindow : public CWnd {
public:
    RECT GetWindowRect() const override;
    // False when there is no screen or the platform hands over no picture
    // (the offscreen platform, a compositor that refuses).
    bool GrabBitmap(const RECT& rect, CDeviceBitmap& bitmap) override;
};

// Installs the Qt desktop window as the process's desktop window for the
// lifetime of this object.
class CDesktopWindowInstaller {
public:
    CDesktopWindowInstaller();
    ~CDesktopWindowInstaller();
    CDesktopWindowInstaller(const CDesktopWindowInstaller&) = delete;
    CDesktopWindowInstaller& operator=(const CDesktopWindowInstaller&) = delete;

private:
    CQtDesktopWindow m_desktop;
    CWnd* m_pPrevious;
};
