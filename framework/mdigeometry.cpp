/*
 * Pure arithmetic for placing child windows: CascadeRects takes one size from DefaultChildSize and
 * feeds each result of NextChildRect back in as the previous place.
 */
#include "mdigeometry.h"

#include <algorithm>

CChildRect DefaultChildSize(int areaWidth, int areaHeight)
{
    // A negative area counts as zero, and the division drops the fraction: 801 x 600 gives 600 x
    // 450.
    return {0, 0, std::max(areaWidth, 0) * 3 / 4, std::max(areaHeight, 0) * 3 / 4};
}

CChildRect NextChildRect(const CChildRect* previous, CChildRect size, int areaWidth, int areaHeight, int step)
{
    CChildRect next{0, 0, size.cx, size.cy};
    if (!previous)
        return next;
    const int x = previous->x + step;
    const int y = previous->y + step;
    // With that size in an 800 x 600 area and a step of 30, y = 150 still fits (150 + 450 = 600);
    // 180 does not, so the child returns to the corner.
    if (x >= 0 && y >= 0 && x + size.cx <= areaWidth && y + size.cy <= areaHeight) {
        next.x = x;
        next.y = y;
    }
    return next;
}

std::vector<CChildRect> CascadeRects(int count, int areaWidth, int areaHeight, int step)
{
    std::vector<CChildRect> rects;
    const CChildRect size = DefaultChildSize(areaWidth, areaHeight);
    for (int i = 0; i < count; ++i)
        rects.push_back(NextChildRect(rects.empty() ? nullptr : &rects.back(), size, areaWidth, areaHeight, step));
    return rects;
}
