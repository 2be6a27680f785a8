// Geometry of the windows that needs no window: the displayed size of a
// picture at a zoom, the first size of an image window, and tiled windows.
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

// The first size of a view: the picture plus its border, but no larger than
// the area that holds the windows, and not tiny.
inline CViewSize InitialViewSize(CViewSize picture, int border, CViewSize area)
{
    const int width = std::clamp(picture.cx + border, 120, std::max(120, area.cx));
    const int height = std::clamp(picture.cy + border, 80, std::max(80, area.cy));
    return {width, height};
}

struct CTileRect {
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
};

// The places of count windows tiled over an area of width x height. Tiling
// horizontally makes wide windows one above the other, in floor(sqrt(count))
// columns; vertically, tall windows side by side, in floor(sqrt(count))
// rows. Where the windows do not share out evenly, the later columns (rows)
// take one more.
std::vector<CTileRect> TileRects(int count, int width, int height, bool horizontal);
