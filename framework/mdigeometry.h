// Where the MDI frame puts its child windows, worked out without a window:
// the place and size of a new child, and the cascade of several.
#pragma once

#include <vector>

struct CChildRect {
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    bool operator==(const CChildRect&) const = default;
};

// The size of a new child in an area of areaWidth x areaHeight: three
// quarters of the area each way, whatever the child shows.
CChildRect DefaultChildSize(int areaWidth, int areaHeight);

// A new child of size (cx, cy of rect) one step below and right of the
// child at previous (or at the top-left corner when there is none, or when
// the step would take it past the area's right or bottom edge). The result
// lies inside the area as long as the size does.
CChildRect NextChildRect(const CChildRect* previous, CChildRect size, int areaWidth, int areaHeight, int step);

// The places of count windows cascaded over the area, the first at the
// top-left corner, each next one a step further down and right, all of the
// default size; a window that would reach past the area starts a new run at
// the corner.
std::vector<CChildRect> CascadeRects(int count, int areaWidth, int areaHeight, int step);
