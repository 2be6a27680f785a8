// What the histogram bar draws, worked out without a window: the two axes
// and one line graph per shown channel, in the bar's client pixels.
#pragma once

#include "../platform/wintypes.h"

#include <array>
#include <vector>

// The counts and maxima of one document, borrowed for one layout.
struct CHistogramFigures {
    const int* pRed = nullptr; // 256 counts each
    const int* pGreen = nullptr;
    const int* pBlue = nullptr;
    int nMaxRed = 0;
    int nMaxGreen = 0;
    int nMaxBlue = 0;
    int nMaxAll = 0;
};

enum class CHistogramChannel { Red, Green, Blue };

struct CHistogramGraph {
    CHistogramChannel channel;
    DWORD colour;                  // 0x00BBGGRR
    int nScale;                    // the maximum the graph is scaled to
    std::array<POINT, 256> points; // (10 + i, y(i)) for channel value i
};

// Lines leave out their end point, as raster lines do: the axes are the
// polyline axis[0] -> axis[1] -> axis[2], each graph the polyline through
// its points in order.
struct CHistogramDrawing {
    bool bAxes = false;
    std::array<POINT, 3> axis{};
    std::vector<CHistogramGraph> graphs; // red, green, blue: later over earlier
};

// The drawing of a bar whose client area is clientHeight pixels high.
// figures is null when there is no active view: nothing is drawn. With two
// or three channels shown every graph is scaled to the common maximum, with
// one to that channel's own; a maximum of 0 (or below, before any count)
// gives a flat graph on the zero line.
CHistogramDrawing LayoutHistogram(int clientHeight, bool showRed, bool showGreen, bool showBlue,
                                  const CHistogramFigures* figures);

// y of a count on a graph scaled to maximum, with plotting height P =
// clientHeight - 40: (h - 30) - P * count / maximum, the product in 64 bits
// and the quotient truncated toward zero.
LONG HistogramY(int clientHeight, int count, int maximum);
