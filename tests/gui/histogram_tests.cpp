// What the histogram bar draws: the geometry of the axes and the graphs
// without a window, then the painted bar of a running program.
#include "../../ui/histogrambar.h"
#include "../../ui/histogramgeometry.h"
#include "apptest.h"

#include <QCheckBox>
#include <QImage>

#include <array>
#include <ostream>

namespace {

constexpr int kHeight = 170; // plotting height 130, zero line at 140, axis at 141

struct CCounts {
    std::array<int, 256> red{};
    std::array<int, 256> green{};
    std::array<int, 256> blue{};

    CHistogramFigures Figures(int maxRed, int maxGreen, int maxBlue) const
    {
        return {
            red.data(), green.data(), blue.data(), maxRed, maxGreen, maxBlue, std::max({maxRed, maxGreen, maxBlue})};
    }
};

} // namespace

TEST(HistogramGeometry, NoActiveViewDrawsNothing)
{
    const CHistogramDrawing drawing = LayoutHistogram(kHeight, true, true, true, nullptr);
    EXPECT_FALSE(drawing.bAxes);
    EXPECT_TRUE(drawing.graphs.empty());
}

TEST(HistogramGeometry, AxesRunFromTheTopDownAndRightAlongTheBottom)
{
    CCounts counts;
    const CHistogramFigures figures = counts.Figures(1, 1, 1);
    const CHistogramDrawing drawing = LayoutHistogram(kHeight, false, false, false, &figures);
    ASSERT_TRUE(drawing.bAxes);
    EXPECT_EQ(drawing.axis[0].x, 9);
    EXPECT_EQ(drawing.axis[0].y, 11);
    EXPECT_EQ(drawing.axis[1].y, 141);
    EXPECT_EQ(drawing.axis[2].x, 266);
    EXPECT_EQ(drawing.axis[2].y, 141);
    // All three boxes cleared: only the axes.
    EXPECT_TRUE(drawing.graphs.empty());
}

struct ScaleCase {
    const char* name;
    bool bRed, bGreen, bBlue;
    std::vector<int> scales; // of the graphs drawn, in drawing order
};
void PrintTo(const ScaleCase& row, std::ostream* out)
{
    *out << row.name;
}

class HistogramScaleTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(HistogramScaleTest, OneGraphUsesItsOwnMaximumSeveralTheCommonOne)
{
    const ScaleCase& row = GetParam();
    CCounts counts;
    const CHistogramFigures figures = counts.Figures(40, 130, 65);
    const CHistogramDrawing drawing = LayoutHistogram(kHeight, row.bRed, row.bGreen, row.bBlue, &figures);
    std::vector<int> scales;
    for (const CHistogramGraph& graph : drawing.graphs)
        scales.push_back(graph.nScale);
    EXPECT_EQ(scales, row.scales);
}

const ScaleCase kScales[] = {
    {"RedAlone", true, false, false, {40}},          {"GreenAlone", false, true, false, {130}},
    {"BlueAlone", false, false, true, {65}},         {"RedAndBlueShareTheLargest", true, false, true, {130, 130}},
    {"AllThree", true, true, true, {130, 130, 130}},
};
INSTANTIATE_TEST_SUITE_P(HistogramBar, HistogramScaleTest, testing::ValuesIn(kScales),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(HistogramGeometry, CountsRiseFromTheZeroLineAndTheMaximumReachesTen)
{
    CCounts counts;
    counts.red[0] = 40;
    counts.red[1] = 20;
    counts.red[2] = 1;
    counts.red[255] = 39;
    const CHistogramFigures figures = counts.Figures(40, 0, 0);
    const CHistogramDrawing drawing = LayoutHistogram(kHeight, true, false, false, &figures);
    ASSERT_EQ(drawing.graphs.size(), 1u);
    const CHistogramGraph& red = drawing.graphs[0];
    EXPECT_EQ(red.colour, 0x000000FFu);
    EXPECT_EQ(red.points[0].x, 10);
    EXPECT_EQ(red.points[0].y, 10);
    EXPECT_EQ(red.points[1].y, 75);
    EXPECT_EQ(red.points[2].y, 137); // 140 - 130 / 40 = 140 - 3
    EXPECT_EQ(red.points[3].y, 140); // a count of 0 lies on the zero line
    EXPECT_EQ(red.points[255].x, 265);
    EXPECT_EQ(red.points[255].y, 14); // 140 - 5070 / 40 = 140 - 126
}

TEST(HistogramGeometry, ChannelsComeInTheOrderRedGreenBlueWithTheirColours)
{
    CCounts counts;
    const CHistogramFigures figures = counts.Figures(1, 1, 1);
    const CHistogramDrawing drawing = LayoutHistogram(kHeight, true, true, true, &figures);
    ASSERT_EQ(drawing.graphs.size(), 3u);
    EXPECT_EQ(drawing.graphs[0].channel, CHistogramChannel::Red);
    EXPECT_EQ(drawing.graphs[1].colour, 0x0000FF00u);
    EXPECT_EQ(drawing.graphs[2].channel, CHistogramChannel::Blue);
    EXPECT_EQ(drawing.graphs[2].colour, 0x00FF0000u);
}

TEST(HistogramGeometry, ZeroOrUncountedMaximaGiveFlatGraphsOnTheZeroLine)
{
    CCounts counts;
    counts.green[7] = 5; // a count beside a maximum of 0 is never divided by it
    for (int maximum : {0, -1}) {
        const CHistogramFigures figures = counts.Figures(maximum, maximum, maximum);
        for (const CHistogramGraph& graph : LayoutHistogram(kHeight, true, true, true, &figures).graphs)
            for (const POINT& point : graph.points)
                EXPECT_EQ(point.y, 140) << "maximum " << maximum;
    }
}

TEST(HistogramGeometry, ProductsOfHugeCountsDoNotOverflow)
{
    // Sixteen million pixels of one value at a plotting height of 130: the
    // product passes 31 bits.
    const int many = 16 * 1024 * 1024;
    EXPECT_EQ(HistogramY(kHeight, many, many), 10);
    EXPECT_EQ(HistogramY(kHeight, many / 2, many), 75);
    EXPECT_EQ(HistogramY(kHeight, 1, many), 140);
}

// ---- The painted bar ----

class HistogramBarTest : public AppTest {
protected:
    CHistogramBar& Bar() { return Frame()->m_wndHistogramBar; }
    QImage Paint() { return Bar().grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

TEST_F(HistogramBarTest, StartsWithThreeCheckedBoxesAndNoAxesWithoutAnImage)
{
    ASSERT_TRUE(Start());
    for (int id : {IDC_SHOW_RED, IDC_SHOW_GREEN, IDC_SHOW_BLUE}) {
        ASSERT_NE(Bar().GetCheckBox(id), nullptr);
        EXPECT_TRUE(Bar().GetCheckBox(id)->isChecked());
    }
    EXPECT_EQ(Bar().GetCheckBox(IDC_SHOW_GREEN)->text(), QStringLiteral("Green"));
    const QImage image = Paint();
    EXPECT_NE(image.pixel(9, Bar().height() - 29), qRgb(0, 0, 0));
}

TEST_F(HistogramBarTest, PaintsTheActiveDocumentsGraphsAndTheBoxesChooseThem)
{
    // Red 200 everywhere, green 0 and 100 in halves, blue 30.
    const std::string path = WriteBmp(
        "halves.bmp", 8, 4, [](int x, int) { return DWORD(200) | DWORD(x < 4 ? 0 : 100) << 8 | DWORD(30) << 16; });
    ASSERT_TRUE(Start());
    CPictavoDoc* document = OpenThroughDialog(path);
    ASSERT_NE(document, nullptr);
    const int h = Bar().height();
    const int zero = h - 30;
    QImage image = Paint();
    EXPECT_EQ(image.pixel(9, h - 29), qRgb(0, 0, 0));      // the axes' corner
    EXPECT_EQ(image.pixel(265, h - 29), qRgb(0, 0, 0));    // the last pixel of the bottom axis
    EXPECT_NE(image.pixel(266, h - 29), qRgb(0, 0, 0));    // its end point is left out
    EXPECT_EQ(image.pixel(10 + 200, 10), qRgb(255, 0, 0)); // red peaks at the common maximum
    EXPECT_EQ(image.pixel(10 + 30, 10), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(10 + 50, zero), qRgb(0, 0, 255)); // blue over the others on the zero line
    const int half = zero - (h - 40) * 16 / 32;
    EXPECT_EQ(image.pixel(10 + 100, half), qRgb(0, 255, 0));

    // Green alone is scaled to its own maximum, 16.
    Bar().GetCheckBox(IDC_SHOW_RED)->click();
    Bar().GetCheckBox(IDC_SHOW_BLUE)->click();
    EXPECT_EQ(Bar().m_bShowRed, 0);
    EXPECT_EQ(Bar().m_bShowGreen, 1);
    image = Paint();
    EXPECT_EQ(image.pixel(10 + 100, 10), qRgb(0, 255, 0));
    EXPECT_NE(image.pixel(10 + 200, 10), qRgb(255, 0, 0));

    // All cleared: the axes only.
    Bar().GetCheckBox(IDC_SHOW_GREEN)->click();
    image = Paint();
    EXPECT_EQ(image.pixel(9, h - 29), qRgb(0, 0, 0));
    EXPECT_NE(image.pixel(10 + 50, zero), qRgb(0, 0, 255));
}

// Counts the paint events of one widget.
class CPaintCounter : public QObject {
public:
    explicit CPaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int m_nPaints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_nPaints;
        return false;
    }
};

TEST_F(HistogramBarTest, NewCountsOfADocumentRepaintTheBar)
{
    ASSERT_TRUE(Start());
    CPictavoDoc* document = OpenThroughDialog(WriteUniformBmp("grey.bmp", 6, 4, 0x00505050));
    ASSERT_NE(document, nullptr);
    Pump();
    CPaintCounter counter(&Bar());
    Pump();
    ASSERT_EQ(counter.m_nPaints, 0) << "the bar repaints by itself";
    // A new selection, a command and its undo each recount.
    for (UINT id : {ID_EDIT_SELECT_ALL, ID_IMAGE_NEGATIVE, ID_EDIT_UNDO}) {
        const int before = counter.m_nPaints;
        ASSERT_TRUE(Send(id));
        Pump();
        EXPECT_GT(counter.m_nPaints, before) << "command " << id;
    }
}
