#include "mdigeometry.h"

#include <algorithm>
#include <optional>

namespace {

bool Overlap(const CChildRect& a, const CChildRect& b)
{
    return a.x < b.x + b.cx && b.x < a.x + a.cx && a.y < b.y + b.cy && b.y < a.y + a.cy;
}

// The plain cascade step after previous: down and right, or the corner.
CChildRect StepAfter(const CChildRect* previous, const CChildArea& area)
{
    const CChildRect size = DefaultChildSize(area.nWidth, area.nHeight);
    CChildRect next{0, 0, size.cx, size.cy};
    if (!previous)
        return next;
    const int x = previous->x + area.nStep;
    const int y = previous->y + area.nStep;
    if (x >= 0 && y >= 0 && x + size.cx <= area.nWidth && y + size.cy <= area.nHeight) {
        next.x = x;
        next.y = y;
    }
    return next;
}

// place, narrowed until no bar covers its caption buttons; nothing when it
// would get narrower than narrowest.
std::optional<CChildRect> ClearOfBars(CChildRect place, const CChildArea& area, int narrowest)
{
    for (;;) {
        const CChildRect buttons = CaptionButtons(place, area);
        const auto bar = std::find_if(area.bars.begin(), area.bars.end(),
                                      [&buttons](const CChildRect& b) { return Overlap(buttons, b); });
        if (bar == area.bars.end())
            return place;
        // A little short of the bar, so that the two do not look as one.
        place.cx = bar->x - place.x - std::max(1, area.nStep / 4);
        if (place.cx < narrowest)
            return std::nullopt;
    }
}

bool SameCorner(const CChildRect& a, const CChildRect& b)
{
    return a.x == b.x && a.y == b.y;
}

bool CornerTaken(const CChildRect& place, const CChildArea& area)
{
    return std::any_of(area.windows.begin(), area.windows.end(),
                       [&place](const CChildRect& w) { return SameCorner(w, place); });
}

bool OnFrontWindow(const CChildRect& place, const CChildArea& area)
{
    return area.nFront >= 0 && std::size_t(area.nFront) < area.windows.size()
           && SameCorner(area.windows[std::size_t(area.nFront)], place);
}

} // namespace

CChildRect DefaultChildSize(int areaWidth, int areaHeight)
{
    // A negative area counts as zero, and the division drops the fraction: 801 x 600 gives 600 x
    // 450.
    return {0, 0, std::max(areaWidth, 0) * 3 / 4, std::max(areaHeight, 0) * 3 / 4};
}

CChildRect CaptionButtons(const CChildRect& place, const CChildArea& area)
{
    return {place.x + place.cx - area.nButtonsWidth, place.y, area.nButtonsWidth, area.nButtonsHeight};
}

CChildRect NextChildRect(const CChildRect* previous, const CChildArea& area)
{
    const CChildRect plain = StepAfter(previous, area);
    // The places of one round of the cascade, from the plain next step on;
    // one that the bars leave too narrow starts the round again at the
    // corner. Where half the width is too much to ask, a quarter will do.
    const int round = area.nStep > 0 ? area.nHeight / area.nStep + 2 : 1;
    std::optional<CChildRect> firstClear;
    for (const int share : {2, 4}) {
        const int narrowest = plain.cx / share;
        CChildRect candidate = plain;
        for (int i = 0; i < round; ++i) {
            std::optional<CChildRect> clear = ClearOfBars(candidate, area, narrowest);
            if (!clear && (candidate.x != 0 || candidate.y != 0)) {
                candidate = StepAfter(nullptr, area);
                clear = ClearOfBars(candidate, area, narrowest);
            }
            if (clear) {
                if (!CornerTaken(*clear, area))
                    return *clear;
                if (!firstClear && !OnFrontWindow(*clear, area))
                    firstClear = clear;
            }
            candidate = StepAfter(&candidate, area);
        }
    }
    return firstClear.value_or(plain);
}

std::vector<CChildRect> CascadeRects(int count, const CChildArea& area)
{
    CChildArea cascade = area;
    cascade.windows.clear();
    cascade.nFront = -1;
    std::vector<CChildRect> rects;
    for (int i = 0; i < count; ++i)
        rects.push_back(NextChildRect(rects.empty() ? nullptr : &rects.back(), cascade));
    return rects;
}
