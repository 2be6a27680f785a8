// Where the MDI frame puts its child windows, worked out without a window:
// the place and size of a new child, and the cascade of several, clear of
// the floating bars above the area.
#pragma once

#include <vector>

struct CChildRect {
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    bool operator==(const CChildRect&) const = default;
};

// What a child's place depends on besides the child before it: the area,
// the step of a cascade, where a child's caption buttons sit, and what lies
// over the area.
struct CChildArea {
    int nWidth = 0;
    int nHeight = 0;
    int nStep = 0;
    // The caption buttons: a strip this wide and high at the top right of a
    // window (its right border included).
    int nButtonsWidth = 0;
    int nButtonsHeight = 0;
    // The floating bars over the area, in its coordinates.
    std::vector<CChildRect> bars;
    // The places of the other windows; a new one is not put exactly on one,
    // and never on the one in front (index nFront, -1 for none).
    std::vector<CChildRect> windows;
    int nFront = -1;
};

// The size of a new child in an area of areaWidth x areaHeight: three
// quarters of the area each way, whatever the child shows.
CChildRect DefaultChildSize(int areaWidth, int areaHeight);

// The strip of place's caption buttons.
CChildRect CaptionButtons(const CChildRect& place, const CChildArea& area);

// A new child of the default size one step below and right of the child at
// previous (at the top-left corner when there is none, or when the step
// would take it past the area's right or bottom edge). Where a floating bar
// would cover its caption buttons, the window ends a quarter step left of
// the bar, down to
// half its width; narrower than that, the cascade starts again at the
// corner. A place where another window's corner already is passes to the
// next step. When no place of the cascade is clear, the same with down to
// a quarter of the width; then the first place clear of the bars that is
// not the front window's; else the plain next step.
CChildRect NextChildRect(const CChildRect* previous, const CChildArea& area);

// The places of count windows cascaded over the area, the first at the
// top-left corner, each next one a step further down and right, by the
// rules of NextChildRect (the other windows aside: they are the ones
// cascaded).
std::vector<CChildRect> CascadeRects(int count, const CChildArea& area);
