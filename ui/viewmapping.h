// The zoom of an image view and the arithmetic that follows from it, apart
// from any window: the 31 zoom steps with the Magnify tool's walk up and
// down, the displayed size, the mapping between window, view and image
// positions, and turning a dragged band into a selection rectangle.
#pragma once

#include "../platform/wintypes.h"
#include "viewgeometry.h"

#include <vector>

// The three zoom fields of a view. Scale 1 is either magnifying by 1 (the
// first state) or reducing by 1 (after Normal Viewing).
struct CViewZoom {
    int bZoomIn = 1;
    int nZoomInFactor = 1;
    int nZoomOutFactor = 1;
};

// Zoom commands: Normal Viewing, magnify x2..x16, reduce 1/2..1/16.
constexpr UINT kZoomNormalCommand = 32770;
constexpr UINT kZoomInFirstCommand = 32774;  // x2; factor = id - 32772
constexpr UINT kZoomInLastCommand = 32788;   // x16
constexpr UINT kZoomOutFirstCommand = 32789; // 1/2; factor = id - 32787
constexpr UINT kZoomOutLastCommand = 32803;  // 1/16

// Applies one zoom command to zoom; false (zoom unchanged) for any other id.
bool ApplyZoomCommand(CViewZoom& zoom, UINT id);
// The command of one step up the scale (a left click of the Magnify tool),
// or 0 at x16.
UINT ZoomStepUpCommand(const CViewZoom& zoom);
// The command of one step down (a right click), or 0 at 1/16.
UINT ZoomStepDownCommand(const CViewZoom& zoom);
// The displayed scale as a signed step: 1 to 16 magnifying (1 is scale 1),
// -2 to -16 reducing; reducing by 1 counts as 1.
int ZoomScale(const CViewZoom& zoom);

// The scroll position after a zoom from before to after that keeps the
// picture point under window position window in its place; scroll is the
// position before. It may lie outside the new scroll range, to which the
// view then clamps it.
POINT ScrollForZoomAbout(const CViewZoom& before, const CViewZoom& after, POINT window, POINT scroll);

// Check marks of the zoom commands' update handlers.
bool IsZoomNormalChecked(const CViewZoom& zoom);
bool IsZoomCommandChecked(const CViewZoom& zoom, UINT id);

// The dotted frame around a selection whose view rectangle is selection:
// one pixel outside it (columns left - 1 and right, rows top - 1 and
// bottom), every other pixel black, those whose x + y is even; with gaps
// set, the pixels between them (x + y odd), drawn white. Only the dots
// inside clip (right and bottom exclusive) are listed, so the cost follows
// the area drawn, not the zoomed picture.
std::vector<POINT> SelectionFrameDots(const RECT& selection, const RECT& clip, bool gaps = false);

// One view's mapping at one moment: the zoom, the picture's size and the
// scroll position (the view position shown at the window's top-left).
class CViewMapping {
public:
    CViewMapping(const CViewZoom& zoom, int imageWidth, int imageHeight, POINT scroll = {});

    // Magnifying: the picture times the factor; reducing: divided by the
    // factor with the remainder dropped.
    CViewSize GetDisplayedSize() const;
    POINT WindowToView(POINT window) const;
    POINT ViewToWindow(POINT view) const;
    // The image pixel at view position view (remainder dropped magnifying,
    // times the factor reducing).
    POINT ViewToImage(POINT view) const;
    // Whether a view position lies on the displayed picture (right and
    // bottom edges excluded).
    bool IsOverImage(POINT view) const;
    // An image rectangle in view and in window positions: each edge times
    // the magnification, or divided by the reduction with the remainder
    // dropped.
    RECT ImageToView(const RECT& image) const;
    RECT ImageToWindow(const RECT& image) const;
    // The selection of a band dragged in window positions from start to end,
    // either way round: normalised, moved into view positions, clipped to
    // the displayed picture (left and top at 0, right and bottom at the
    // displayed size; nothing else, so a band wholly right of or below the
    // picture keeps left beyond right and selects nothing), then mapped
    // edge by edge to image pixels.
    RECT BandToSelection(POINT start, POINT end) const;

    const CViewZoom& GetZoom() const { return m_zoom; }

private:
    LONG ToImage(LONG view) const;
    LONG ToView(LONG image) const;

    CViewZoom m_zoom;
    int m_nImageWidth;
    int m_nImageHeight;
    POINT m_scroll;
};
