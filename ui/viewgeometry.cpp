/*
 * Computes places for tiled windows and for two floating bars in whole numbers, without touching a
 * window. TileRects cuts the area into groups and each group into members. PlaceFloatingBars
 * starts from fixed offsets and moves the histogram only if the bars overlap.
 */
#include "viewgeometry.h"

#include <cmath>

std::vector<CTileRect> TileRects(int count, int width, int height, bool horizontal)
{
    std::vector<CTileRect> rects;
    if (count <= 0)
        return rects;
    // Five windows make two groups, the first of two members and the second of three.
    const int groups = std::max(1, int(std::sqrt(double(count))));
    const int perGroup = count / groups;
    const int longer = count % groups; // the last ones take one more
    // Groups are columns tiling horizontally, rows tiling vertically.
    const int across = horizontal ? width : height;
    const int along = horizontal ? height : width;
    for (int group = 0; group < groups; ++group) {
        const int members = perGroup + (group >= groups - longer ? 1 : 0);
        // Each edge is computed from the full length, so neighbours share it and rounding leaves
        // no gap: 100 pixels in three groups split at 33 and 66.
        const int start = across * group / groups;
        const int end = across * (group + 1) / groups;
        for (int member = 0; member < members; ++member) {
            const int from = along * member / members;
            const int to = along * (member + 1) / members;
            if (horizontal)
                rects.push_back({start, from, end - start, to - from});
            else
                rects.push_back({from, start, to - from, end - start});
        }
    }
    return rects;
}

namespace {

// rect moved just enough to lie inside area (its top-left corner when it is
// larger than the area).
CTileRect MoveInside(CTileRect rect, const CTileRect& area)
{
    rect.x = std::max(area.x, std::min(rect.x, area.x + area.cx - rect.cx));
    rect.y = std::max(area.y, std::min(rect.y, area.y + area.cy - rect.cy));
    return rect;
}

bool Overlap(const CTileRect& a, const CTileRect& b)
{
    // Strict comparisons: bars that merely touch do not overlap.
    return a.x < b.x + b.cx && b.x < a.x + a.cx && a.y < b.y + b.cy && b.y < a.y + a.cy;
}

} // namespace

CBarPlaces PlaceFloatingBars(const CTileRect& mainWindow, int histogramWidth, int histogramHeight, int coloursWidth,
                             int coloursHeight, const CTileRect& screen)
{
    const int right = mainWindow.x + mainWindow.cx;
    const int top = mainWindow.y;
    CBarPlaces places;
    places.colours = MoveInside({right - 50, top + 90, coloursWidth, coloursHeight}, screen);
    places.histogram = MoveInside({right - 340, top + 90, histogramWidth, histogramHeight}, screen);
    if (!Overlap(places.histogram, places.colours))
        return places;
    CTileRect left = places.histogram;
    // With the main window's right edge at 1000 and room on the screen, a histogram 300 wide spans
    // 660 to 960, past the colours at 950, and so moves to 650.
    left.x = places.colours.x - histogramWidth;
    if (left.x >= screen.x) {
        places.histogram = left;
        return places;
    }
    CTileRect below = places.histogram;
    // Reached only when the place on the left would start off the screen.
    below.y = places.colours.y + coloursHeight;
    places.histogram = MoveInside(below, screen);
    return places;
}
