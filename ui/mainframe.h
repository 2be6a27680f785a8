// The main window: the MDI frame with menus 128 and 129, the tool modes and
// the screen capture.
#pragma once

#include "../framework/desktopwindow.h"
#include "../framework/frames.h"

constexpr int TOOL_MAGNIFY = 0;
constexpr int TOOL_RECT_SELECTION = 1;
constexpr int TOOL_SELECT_COLOR = 2;

class CMainFrame : public CMDIFrameWnd {
public:
    CMainFrame();

    // The histogram bar repaints from the active document.
    void InvalidateHistogramBar();

    int m_nToolMode = TOOL_RECT_SELECTION;

private:
    void OnScreenCapture();

    CDesktopWindowInstaller m_desktop;
};
