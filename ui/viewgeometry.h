// Geometry of the image view that needs no window: the displayed size of a
// picture at a zoom, and the first size of an image window.
#pragma once

#include <algorithm>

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
