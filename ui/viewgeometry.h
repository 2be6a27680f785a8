// Geometry of the windows that needs no window: the displayed size of a
// picture at a zoom, tiled windows and the first places of the two floating
// bars.
#pragma once

#include <algorithm>
#include <vector>

struct CViewSize {
    int cx = 0;
    int cy = 0;
};

// Magnifying: width and height times zoomIn; reducing: divided by zoomOut,
// the remainder dropped.
inline CViewSize DisplayedSize(int width, int height, bool zoomIn, int zoomInFactor, int zoomOutFactor)
{
    if (zoomIn)
        return {width * zoomInFactor, height * zoomInFactor};
    const int factor = std::max(zoomOutFactor, 1);
    return {width / factor, height / factor};
}

struct CTileRect {
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    bool operator==(const CTileRect&) const = default;
};

// The places of count windows tiled over an area of width x height. Tiling
// horizontally makes wide windows one above the other, in floor(sqrt(count))
// columns; vertically, tall windows side by side, in floor(sqrt(count))
// rows. Where the windows do not share out evenly, the later columns (rows)
// take one more.
std::vector<CTileRect> TileRects(int count, int width, int height, bool horizontal);

// The first places of the two floating bars, given as top-left corners:
// the histogram bar at (right - 340, top + 90) and the colour palette bar at
// (right - 50, top + 90) of the main window's rectangle, each moved just
// enough to lie wholly inside the screen's available area; where the two
// would then overlap, the histogram bar moves left of the colour palette
// bar, or below it when the screen has no room to its left.
struct CBarPlaces {
    CTileRect histogram;
    CTileRect colours;
};
CBarPlaces PlaceFloatingBars(const CTileRect& mainWindow, int histogramWidth, int histogramHeight, int coloursWidth,
                             int coloursHeight, const CTileRect& screen);
