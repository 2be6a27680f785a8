#include "viewgeometry.h"

#include <cmath>

std::vector<CTileRect> TileRects(int count, int width, int height, bool horizontal)
{
    std::vector<CTileRect> rects;
    if (count <= 0)
        return rects;
    const int groups = std::max(1, int(std::sqrt(double(count))));
    const int perGroup = count / groups;
    const int longer = count % groups; // the last ones take one more
    // Groups are columns tiling horizontally, rows tiling vertically.
    const int across = horizontal ? width : height;
    const int along = horizontal ? height : width;
    for (int group = 0; group < groups; ++group) {
        const int members = perGroup + (group >= groups - longer ? 1 : 0);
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
