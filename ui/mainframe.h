// The main window: the MDI frame with menus 128 and 129, the tool bar, the
// tool palette with the mouse tool of all views, the status bar, the
// histogram and colour palette bars, full-screen mode, the screen capture
// and the palette messages of the views.
#pragma once

#include "../framework/desktopwindow.h"
#include "../framework/mdiframewnd.h"
#include "../res/commands.h"
#include "colorpalettebar.h"
#include "histogrambar.h"

#include <QPoint>
#include <QPointer>

#include <utility>
#include <vector>

class CView;
class QDockWidget;
class QLabel;
class QMenuBar;
class QStatusBar;
class QToolBar;

constexpr int TOOL_MAGNIFY = 0;
constexpr int TOOL_RECT_SELECTION = 1;
constexpr int TOOL_SELECT_COLOR = 2;

class CMainFrame : public CMDIFrameWnd {
public:
    CMainFrame();
    ~CMainFrame() override;

    // Builds the tool bar, the tool palette, the status bar and the two
    // dialog bars; -1 when a tool bar or the status bar cannot be made.
    int OnCreate() override;
    // Tool-bar states, the colour palette bar's read-out and the key
    // indicators.
    void OnIdle() override;

    // The histogram bar repaints from the active document.
    void InvalidateHistogramBar();
    // New histogram counts of a document (CPictavoDoc::HINT_HISTOGRAM)
    // repaint the histogram bar.
    void OnDocumentUpdate(CDocument* document, long hint) override;
    void InvalidateColorPaletteBar();

    // Command 32813: full-screen mode on when off, off when on.
    void OnViewFullScreen();
    // The palette messages: realise the active view's palette in the
    // foreground and every other view's in the background.
    void OnPaletteChanged(CView* focus);
    BOOL OnQueryNewPalette();

    // The bars by command id: 59392 tool bar, 59393 status bar, 32822
    // histogram, 32940 tool palette, 32942 colour palette.
    QWidget* GetControlBar(UINT id) const;
    bool IsControlBarShown(UINT id) const;
    void ShowControlBar(UINT id, bool show);
    QDockWidget* GetHistogramDock() const { return m_pHistogramDock; }
    QDockWidget* GetColorPaletteDock() const { return m_pColorPaletteDock; }
    QLabel* GetIndicator(UINT id) const;

    int m_nToolMode = TOOL_RECT_SELECTION;
    CHistogramBar m_wndHistogramBar;
    CColorPaletteBar m_wndColorPaletteBar;
    QStatusBar* m_wndStatusBar = nullptr;
    QToolBar* m_wndToolBar = nullptr;
    QToolBar* m_wndToolPalette = nullptr;
    int m_bFullScreen = 0;
    QMenuBar* m_menuSaved = nullptr; // the hidden menu while full-screen mode is on
    int m_bHistogramBarShown = 0;
    int m_bColorPaletteBarShown = 0;
    int m_bToolBarShown = 0;
    int m_bToolPaletteShown = 0;
    int m_bStatusBarShown = 0;

    // The menu of a right click over the bars: the bar items of the View
    // menu, carried out as the View menu carries them out.
    QMenu* createPopupMenu() override;
    // The first time the frame shows, its two dialog bars float out at
    // their first places; until then (and when printing from the command
    // line, where the frame never shows) no bar is on the screen.
    void setVisible(bool visible) override;

    // The bar state as it was before full-screen mode while that is on.
    QByteArray GetBarState() const override;

protected:
    // Closing writes the bar state to the settings.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void SetToolMode(int mode);
    void OnBarCheck(UINT id);
    void OnScreenCapture();
    void OnTileWindows(bool horizontal);
    void UpdateLockIndicators();
    void PlaceDialogBars();
    // Floats the dialog bars, hidden, at their places beside the frame;
    // gives those that were shown.
    std::vector<QDockWidget*> FloatDialogBars();
    // Once the frame is shown: the bars where the last run left them, or
    // else those of shown at their first places.
    void RestoreBars(const std::vector<QDockWidget*>& shown);
    void RaiseFloatingBars();
    // The first move of a floating bar after its place was given at start:
    // the window manager's placing of it, taken back.
    void TakeBackFirstMove(QObject* watched);
    // The bars floating as tool windows of the frame (dialog bars and tool
    // bars in their small frames).
    std::vector<QWidget*> GetFloatingBars() const;
    QDockWidget* CreateDialogBar(QWidget* bar, UINT captionId, Qt::DockWidgetAreas areas, Qt::DockWidgetArea first);

    QDockWidget* m_pHistogramDock = nullptr;
    QDockWidget* m_pColorPaletteDock = nullptr;
    QLabel* m_indicators[3] = {};
    bool m_bLockKeysDirty = true;
    bool m_bBarsPlaced = false;
    bool m_bBarsFloated = false;
    bool m_bFrameWasMaximised = false; // the frame was maximised when full screen began
    QByteArray m_barStateBeforeFullScreen;
    QPoint m_ptDialogBarGrab;                                      // where the histogram bar's caption was last pressed
    std::vector<std::pair<QPointer<QWidget>, QPoint>> m_barPlaces; // floating bars' places until on the screen
    bool m_bBarPlacesArmed = false;                                // their first moves from now on are taken back
    CDesktopWindowInstaller m_desktop;
};
