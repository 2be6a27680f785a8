/*
 * Turns zoom command ids into zoom state and converts positions between window, view and image
 * under that state. The free functions read or change a CViewZoom, while CViewMapping copies one
 * together with the picture size and scroll, so a mapping goes stale once the view zooms or
 * scrolls. A window position gains the scroll to become a view position, which is then scaled to
 * an image pixel. The selection frame is worked out in view positions.
 */
#include "viewmapping.h"

#include <algorithm>
#include <cmath>
#include <utility>

bool ApplyZoomCommand(CViewZoom& zoom, UINT id)
{
    if (id == kZoomNormalCommand) {
        zoom.bZoomIn = 0;
        zoom.nZoomOutFactor = 1;
        zoom.nZoomInFactor = 1;
        return true;
    }
    if (id >= kZoomInFirstCommand && id <= kZoomInLastCommand) {
        zoom.bZoomIn = 1;
        // Id 32774 gives 2 and 32788 gives 16. The reducing factor keeps its value, so bZoomIn
        // decides which of the two counts.
        zoom.nZoomInFactor = int(id - 32772);
        return true;
    }
    if (id >= kZoomOutFirstCommand && id <= kZoomOutLastCommand) {
        zoom.bZoomIn = 0;
        zoom.nZoomOutFactor = int(id - 32787);
        return true;
    }
    return false;
}

// Returns a command for ApplyZoomCommand and changes nothing itself. At 1/5 it gives 32791, which
// decodes to 1/4; at scale 1 it gives 32774, x2.
UINT ZoomStepUpCommand(const CViewZoom& zoom)
{
    // Every step passes through Normal Viewing, which resets both factors,
    // so the factor of the direction not shown is 1 here.
    if (zoom.nZoomOutFactor >= 3 && zoom.nZoomOutFactor <= 16)
        return UINT(32786 + zoom.nZoomOutFactor);
    if (zoom.nZoomOutFactor == 2)
        return kZoomNormalCommand;
    if (zoom.nZoomInFactor < 16)
        return UINT(32773 + zoom.nZoomInFactor);
    return 0;
}

UINT ZoomStepDownCommand(const CViewZoom& zoom)
{
    if (zoom.nZoomInFactor >= 3 && zoom.nZoomInFactor <= 16)
        return UINT(32771 + zoom.nZoomInFactor);
    if (zoom.nZoomInFactor == 2)
        return kZoomNormalCommand;
    if (zoom.nZoomOutFactor < 16)
        return UINT(32788 + zoom.nZoomOutFactor);
    return 0;
}

int ZoomScale(const CViewZoom& zoom)
{
    if (zoom.bZoomIn)
        return zoom.nZoomInFactor;
    return zoom.nZoomOutFactor <= 1 ? 1 : -zoom.nZoomOutFactor;
}

namespace {

// Screen pixels per picture pixel.
double ZoomFactor(const CViewZoom& zoom)
{
    return zoom.bZoomIn ? double(std::max(zoom.nZoomInFactor, 1)) : 1.0 / std::max(zoom.nZoomOutFactor, 1);
}

} // namespace

POINT ScrollForZoomAbout(const CViewZoom& before, const CViewZoom& after, POINT window, POINT scroll)
{
    // The picture point lies at window plus scroll, so that sum is scaled and the window offset
    // taken off again. From x2 to x3 with window 10 and scroll 30, 40 becomes 60 and the new
    // scroll is 50. From x1 to 1/2 with scroll 0, the result is 5 - 10 = -5.
    const double ratio = ZoomFactor(after) / ZoomFactor(before);
    const auto keep = [ratio](LONG at, LONG offset) { return LONG(std::lround(double(at + offset) * ratio)) - at; };
    return POINT{keep(window.x, scroll.x), keep(window.y, scroll.y)};
}

bool IsZoomNormalChecked(const CViewZoom& zoom)
{
    return zoom.nZoomInFactor == 1 && zoom.nZoomOutFactor == 1;
}

bool IsZoomCommandChecked(const CViewZoom& zoom, UINT id)
{
    if (id >= kZoomInFirstCommand && id <= kZoomInLastCommand)
        return zoom.bZoomIn && int(id - 32772) == zoom.nZoomInFactor;
    if (id >= kZoomOutFirstCommand && id <= kZoomOutLastCommand)
        return !zoom.bZoomIn && int(id - 32787) == zoom.nZoomOutFactor;
    return false;
}

CViewMapping::CViewMapping(const CViewZoom& zoom, int imageWidth, int imageHeight, POINT scroll)
    : m_zoom(zoom)
    , m_nImageWidth(imageWidth)
    , m_nImageHeight(imageHeight)
    , m_scroll(scroll)
{
    // A factor below 1 would divide by zero; the fields never hold one.
    m_zoom.nZoomInFactor = std::max(m_zoom.nZoomInFactor, 1);
    m_zoom.nZoomOutFactor = std::max(m_zoom.nZoomOutFactor, 1);
}

CViewSize CViewMapping::GetDisplayedSize() const
{
    return DisplayedSize(m_nImageWidth, m_nImageHeight, m_zoom.bZoomIn != 0, m_zoom.nZoomInFactor,
                         m_zoom.nZoomOutFactor);
}

POINT CViewMapping::WindowToView(POINT window) const
{
    return POINT{window.x + m_scroll.x, window.y + m_scroll.y};
}

POINT CViewMapping::ViewToWindow(POINT view) const
{
    return POINT{view.x - m_scroll.x, view.y - m_scroll.y};
}

// Not an exact inverse of ToView when reducing: at 1/4, image 30 shows at view 7, which maps back
// to 28.
LONG CViewMapping::ToImage(LONG view) const
{
    return m_zoom.bZoomIn ? view / m_zoom.nZoomInFactor : view * m_zoom.nZoomOutFactor;
}

LONG CViewMapping::ToView(LONG image) const
{
    return m_zoom.bZoomIn ? image * m_zoom.nZoomInFactor : image / m_zoom.nZoomOutFactor;
}

POINT CViewMapping::ViewToImage(POINT view) const
{
    return POINT{ToImage(view.x), ToImage(view.y)};
}

// Test this before using ViewToImage: at x4, view -1 divides to image 0 and would pass for a real
// pixel. A picture of 3 x 3 at 1/4 has displayed size 0, so no position is over it.
bool CViewMapping::IsOverImage(POINT view) const
{
    const CViewSize size = GetDisplayedSize();
    return view.x >= 0 && view.x < size.cx && view.y >= 0 && view.y < size.cy;
}

RECT CViewMapping::ImageToView(const RECT& image) const
{
    return RECT{ToView(image.left), ToView(image.top), ToView(image.right), ToView(image.bottom)};
}

RECT CViewMapping::ImageToWindow(const RECT& image) const
{
    const RECT view = ImageToView(image);
    return RECT{view.left - m_scroll.x, view.top - m_scroll.y, view.right - m_scroll.x, view.bottom - m_scroll.y};
}

RECT CViewMapping::BandToSelection(POINT start, POINT end) const
{
    RECT band{start.x, start.y, end.x, end.y};
    // Edges are ordered before clipping because left is held only against 0 and right only against
    // the size. At x4 with scroll 10, a drag from 50 to 21 becomes 31 to 60 in the view, then
    // image 7 to 15 if the picture is wide enough.
    if (band.left > band.right)
        std::swap(band.left, band.right);
    if (band.top > band.bottom)
        std::swap(band.top, band.bottom);
    band.left += m_scroll.x;
    band.right += m_scroll.x;
    band.top += m_scroll.y;
    band.bottom += m_scroll.y;
    const CViewSize size = GetDisplayedSize();
    band.left = std::max<LONG>(band.left, 0);
    band.top = std::max<LONG>(band.top, 0);
    band.right = std::min<LONG>(band.right, size.cx);
    band.bottom = std::min<LONG>(band.bottom, size.cy);
    return RECT{ToImage(band.left), ToImage(band.top), ToImage(band.right), ToImage(band.bottom)};
}

std::vector<POINT> SelectionFrameDots(const RECT& selection, const RECT& clip, bool gaps)
{
    std::vector<POINT> dots;
    RECT frame = selection;
    if (frame.left > frame.right)
        std::swap(frame.left, frame.right);
    if (frame.top > frame.bottom)
        std::swap(frame.top, frame.bottom);
    const LONG left = frame.left - 1;
    const LONG top = frame.top - 1;
    const LONG right = frame.right;
    const LONG bottom = frame.bottom;
    // Parity uses absolute view positions, so parts drawn under different clips join without a
    // break in the pattern.
    auto dot = [&](LONG x, LONG y) {
        if (((x + y) & 1) == (gaps ? 1 : 0))
            dots.push_back(POINT{x, y});
    };
    // Rows: the top and bottom edges, corners included.
    for (LONG y : {top, bottom}) {
        if (y < clip.top || y >= clip.bottom || (y == bottom && bottom == top))
            continue;
        for (LONG x = std::max(left, clip.left); x <= std::min(right, clip.right - 1); ++x)
            dot(x, y);
    }
    // Columns: the left and right edges between the rows.
    for (LONG x : {left, right}) {
        if (x < clip.left || x >= clip.right || (x == right && right == left))
            continue;
        // Starts below the top row and stops above the bottom one, so no corner is listed twice.
        for (LONG y = std::max(top + 1, clip.top); y <= std::min(bottom - 1, clip.bottom - 1); ++y)
            dot(x, y);
    }
    return dots;
}
