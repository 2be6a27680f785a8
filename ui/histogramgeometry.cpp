#include "histogramgeometry.h"

#include <cstdint>

namespace {

// Left edge of the graphs (channel value 0) and the axes' corner.
constexpr LONG kGraphLeft = 10;
constexpr LONG kAxisX = 9;
constexpr LONG kAxisRight = 266;
constexpr LONG kPlotMargin = 40; // client height less plotting height
constexpr LONG kZeroLineFromBottom = 30;
constexpr LONG kAxisFromBottom = 29;

} // namespace

LONG HistogramY(int clientHeight, int count, int maximum)
{
    const LONG zeroLine = clientHeight - kZeroLineFromBottom;
    // Before the first count the maxima are negative; such a graph lies on
    // the zero line like one whose maximum is 0.
    if (maximum <= 0)
        return zeroLine;
    const std::int64_t plotHeight = clientHeight - kPlotMargin;
    // Some 16 million pixels of one value times a plotting height near 130
    // passes 31 bits.
    return LONG(zeroLine - plotHeight * std::int64_t(count) / maximum);
}

CHistogramDrawing LayoutHistogram(int clientHeight, bool showRed, bool showGreen, bool showBlue,
                                  const CHistogramFigures* figures)
{
    CHistogramDrawing drawing;
    if (!figures)
        return drawing;
    const LONG plotHeight = clientHeight - kPlotMargin;
    const LONG axisY = clientHeight - kAxisFromBottom;
    drawing.bAxes = true;
    drawing.axis = {POINT{kAxisX, axisY - plotHeight}, POINT{kAxisX, axisY}, POINT{kAxisRight, axisY}};

    const int shown = int(showRed) + int(showGreen) + int(showBlue);
    struct CChannel {
        bool bShown;
        CHistogramChannel channel;
        DWORD colour;
        const int* counts;
        int nOwnMax;
    };
    const CChannel channels[] = {
        {showRed, CHistogramChannel::Red, 0x000000FFu, figures->pRed, figures->nMaxRed},
        {showGreen, CHistogramChannel::Green, 0x0000FF00u, figures->pGreen, figures->nMaxGreen},
        {showBlue, CHistogramChannel::Blue, 0x00FF0000u, figures->pBlue, figures->nMaxBlue},
    };
    for (const CChannel& channel : channels) {
        if (!channel.bShown)
            continue;
        CHistogramGraph graph{channel.channel, channel.colour, shown >= 2 ? figures->nMaxAll : channel.nOwnMax, {}};
        for (int i = 0; i < 256; ++i) {
            const int count = channel.counts ? channel.counts[i] : 0;
            graph.points[std::size_t(i)] = POINT{kGraphLeft + i, HistogramY(clientHeight, count, graph.nScale)};
        }
        drawing.graphs.push_back(graph);
    }
    return drawing;
}
