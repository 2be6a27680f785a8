// The view's zoom steps and mapping, without a window: the Magnify tool's
// walk up and down the 31 steps with its end stops, displayed sizes, and
// dragged bands turned into selections at magnification, at reduction and
// scrolled.
#include "../../ui/viewgeometry.h"
#include "../../ui/viewmapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <utility>
#include <vector>

namespace {

// The braces fill the zoom-in flag, the zoom-in factor and the zoom-out factor, in that order. The
// flag says which factor counts, so Magnified(4) is {1, 4, 1} and its unused reduction stays at 1.
CViewZoom Magnified(int factor)
{
    return CViewZoom{1, factor, 1};
}
// Reduced(3) is {0, 1, 3}. ZoomScale reports such a zoom as a negative number, so Reduced(16)
// reads as -16 in the walks below.
CViewZoom Reduced(int factor)
{
    return CViewZoom{0, 1, factor};
}

// Clicks of the Magnify tool: left one step up, right one step down.
CViewZoom Click(CViewZoom zoom, bool left)
{
    // The step functions answer with a command id, not with a zoom, so a click goes through the
    // same ApplyZoomCommand that a zoom command uses. The zoom is passed by value; the caller has
    // to store what comes back.
    const UINT id = left ? ZoomStepUpCommand(zoom) : ZoomStepDownCommand(zoom);
    // At either end of the steps the id is 0. Then no command runs and the zoom is returned as it
    // came.
    if (id != 0)
        ApplyZoomCommand(zoom, id);
    return zoom;
}

} // namespace

// Seventeen clicks from scale one: the first fifteen give 2 to 16, and the last two must leave the
// scale at 16.
TEST(ZoomWalk, LeftClicksClimbToSixteenAndStop)
{
    CViewZoom zoom;
    std::vector<int> scales;
    for (int click = 0; click < 17; ++click) {
        zoom = Click(zoom, true);
        scales.push_back(ZoomScale(zoom));
    }
    const std::vector<int> expected{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16, 16};
    EXPECT_EQ(scales, expected);
    EXPECT_EQ(ZoomStepUpCommand(zoom), 0u);
}

// Thirty-two clicks from x16: fifteen lead to scale 1, fifteen more to 1/16, and two are spent at
// the end stop.
TEST(ZoomWalk, RightClicksFromSixteenWalkEveryStepDownToOneSixteenthAndStop)
{
    CViewZoom zoom = Magnified(16);
    std::vector<int> scales;
    for (int click = 0; click < 32; ++click) {
        zoom = Click(zoom, false);
        scales.push_back(ZoomScale(zoom));
        // The factor of the direction not shown is always 1.
        EXPECT_TRUE(zoom.nZoomInFactor == 1 || zoom.nZoomOutFactor == 1);
    }
    // The reported scale goes from 1 straight to -2. There is no 0 and no -1 between them, so the
    // list is built in two runs.
    std::vector<int> expected;
    for (int scale = 15; scale >= 1; --scale)
        expected.push_back(scale);
    for (int factor = 2; factor <= 16; ++factor)
        expected.push_back(-factor);
    expected.push_back(-16);
    expected.push_back(-16);
    EXPECT_EQ(scales, expected);
    EXPECT_EQ(ZoomStepDownCommand(zoom), 0u);

    // And back up through scale 1 to x16.
    for (int click = 0; click < 30; ++click)
        zoom = Click(zoom, true);
    // Thirty clicks are exactly enough: fourteen from 1/16 to 1/2, one to scale 1 and fifteen to
    // x16. A step that was skipped or taken twice on the way would not show here, but would in the
    // list above.
    EXPECT_EQ(ZoomScale(zoom), 16);
}

// The name becomes part of the test's name, so each has to be unique and made of letters, digits
// or underscores.
struct ZoomClickCase {
    const char* name;
    CViewZoom start;
    bool bLeft;
    UINT nCommand; // 0: nothing happens
    CViewZoom end;
};
// GoogleTest finds this overload through the type of its argument and prints the row's name in a
// failure message in place of the raw bytes.
void PrintTo(const ZoomClickCase& row, std::ostream* out)
{
    *out << row.name;
}

class ZoomClickTest : public ::testing::TestWithParam<ZoomClickCase> {};

// The command and the resulting zoom are checked separately, and all three fields of the zoom are
// compared. A stale factor in the direction not shown therefore fails the row, even if the scale
// is right.
TEST_P(ZoomClickTest, RunsTheStepsCommand)
{
    const ZoomClickCase& row = GetParam();
    const UINT id = row.bLeft ? ZoomStepUpCommand(row.start) : ZoomStepDownCommand(row.start);
    EXPECT_EQ(id, row.nCommand);
    const CViewZoom end = Click(row.start, row.bLeft);
    EXPECT_EQ(end.bZoomIn, row.end.bZoomIn);
    EXPECT_EQ(end.nZoomInFactor, row.end.nZoomInFactor);
    EXPECT_EQ(end.nZoomOutFactor, row.end.nZoomOutFactor);
}

// The ids run in step with the factors: 32774 is x2, so x16 is 32774 + 14 = 32788; 32789 is 1/2,
// so 1/15 is 32789 + 13 = 32802. Scale one has the separate command 32770. It appears both as the
// default zoom and as {0, 1, 1}, and clicks must treat the two alike.
const ZoomClickCase kZoomClicks[] = {
    {"FirstScaleOneLeftGivesX2", CViewZoom{}, true, 32774, Magnified(2)},
    {"FirstScaleOneRightGivesHalf", CViewZoom{}, false, 32789, Reduced(2)},
    {"HalfLeftGivesNormalWithBothFactorsOne", Reduced(2), true, 32770, CViewZoom{0, 1, 1}},
    {"X2RightGivesNormal", Magnified(2), false, 32770, CViewZoom{0, 1, 1}},
    {"NormalLeftGivesX2", CViewZoom{0, 1, 1}, true, 32774, Magnified(2)},
    {"NormalRightGivesHalf", CViewZoom{0, 1, 1}, false, 32789, Reduced(2)},
    {"ThirdLeftGivesHalf", Reduced(3), true, 32789, Reduced(2)},
    {"X3RightGivesX2", Magnified(3), false, 32774, Magnified(2)},
    {"X16LeftDoesNothing", Magnified(16), true, 0, Magnified(16)},
    {"SixteenthRightDoesNothing", Reduced(16), false, 0, Reduced(16)},
    {"SixteenthLeftGivesFifteenth", Reduced(16), true, 32802, Reduced(15)},
    {"X15LeftGivesX16", Magnified(15), true, 32788, Magnified(16)},
};
INSTANTIATE_TEST_SUITE_P(View, ZoomClickTest, testing::ValuesIn(kZoomClicks),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ZoomCommands, KeepTheOtherFactorAndMarkTheCurrentStep)
{
    CViewZoom zoom = Magnified(3);
    ASSERT_TRUE(ApplyZoomCommand(zoom, 32791)); // 1/4
    EXPECT_EQ(zoom.bZoomIn, 0);
    EXPECT_EQ(zoom.nZoomOutFactor, 4);
    EXPECT_EQ(zoom.nZoomInFactor, 3); // kept, as the commands leave it
    EXPECT_TRUE(IsZoomCommandChecked(zoom, 32791));
    EXPECT_FALSE(IsZoomCommandChecked(zoom, 32775)); // x3 is not shown
    EXPECT_FALSE(IsZoomNormalChecked(zoom));
    // Ids on either side of the zoom steps are refused: 32771 lies between scale one and x2, and
    // 32804 is one past 1/16.
    EXPECT_FALSE(ApplyZoomCommand(zoom, 32771));
    EXPECT_FALSE(ApplyZoomCommand(zoom, 32804));
    EXPECT_TRUE(IsZoomNormalChecked(CViewZoom{}));
    EXPECT_TRUE(IsZoomNormalChecked(CViewZoom{0, 1, 1}));
}

TEST(ViewMapping, DisplayedSizeMultipliesOrDividesDroppingTheRemainder)
{
    EXPECT_EQ(CViewMapping(Magnified(16), 4000, 3000).GetDisplayedSize().cx, 64000);
    // 10 / 3 gives 3 and 8 / 3 gives 2; the odd column and the two odd rows are not displayed.
    const CViewSize third = CViewMapping(Reduced(3), 10, 8).GetDisplayedSize();
    EXPECT_EQ(third.cx, 3);
    EXPECT_EQ(third.cy, 2);
    // A reduction beyond the picture's width shows nothing of it.
    const CViewSize none = CViewMapping(Reduced(16), 15, 40).GetDisplayedSize();
    // 15 / 16 is 0 while 40 / 16 is 2. With no width, not even the origin counts as over the
    // image.
    EXPECT_EQ(none.cx, 0);
    EXPECT_EQ(none.cy, 2);
    EXPECT_FALSE(CViewMapping(Reduced(16), 15, 40).IsOverImage(POINT{0, 0}));
}

TEST(ViewMapping, PositionsMapToThePixelThatContainsThemOrTimesTheReduction)
{
    // Window (13, 6) of an unscrolled view.
    const POINT magnified = CViewMapping(Magnified(4), 100, 100).ViewToImage(POINT{13, 6});
    // Magnified, the position is divided: 13 / 4 is 3 and 6 / 4 is 1. Reduced, it is multiplied:
    // 13 x 4 is 52 and 6 x 4 is 24.
    EXPECT_EQ(magnified.x, 3);
    EXPECT_EQ(magnified.y, 1);
    const POINT reduced = CViewMapping(Reduced(4), 400, 400).ViewToImage(POINT{13, 6});
    EXPECT_EQ(reduced.x, 52);
    EXPECT_EQ(reduced.y, 24);

    // The scroll is added first, 5 + 30 = 35 and 3 + 7 = 10, and the zoom is applied afterwards,
    // 35 / 2 = 17.
    const CViewMapping scrolled(Magnified(2), 100, 50, POINT{30, 7});
    const POINT view = scrolled.WindowToView(POINT{5, 3});
    EXPECT_EQ(view.x, 35);
    EXPECT_EQ(view.y, 10);
    EXPECT_EQ(scrolled.ViewToImage(view).x, 17);
    // Right and bottom edges are beside the picture.
    EXPECT_TRUE(scrolled.IsOverImage(POINT{199, 99}));
    // IsOverImage takes view positions, with the scroll already in them. The picture covers 200 x
    // 100 there, so 199 and 99 are the last positions inside.
    EXPECT_FALSE(scrolled.IsOverImage(POINT{200, 0}));
    EXPECT_FALSE(scrolled.IsOverImage(POINT{0, 100}));
    EXPECT_FALSE(scrolled.IsOverImage(POINT{-1, 0}));
}

TEST(ViewMapping, SelectionFramesFollowTheZoomAndTheScroll)
{
    const RECT selection{3, 5, 10, 11};
    // Each edge is multiplied by itself: 3, 5, 10 and 11 become 12, 20, 40 and 44. At 1/4 they are
    // divided to 0, 1, 2 and 2.
    EXPECT_EQ(CViewMapping(Magnified(4), 20, 20).ImageToView(selection), (RECT{12, 20, 40, 44}));
    // At reduction the edges fall short by up to factor - 1 screen pixels.
    EXPECT_EQ(CViewMapping(Reduced(4), 20, 20).ImageToView(selection), (RECT{0, 1, 2, 2}));
    // The scroll comes off after the zoom: left 3 x 2 - 4 = 2, top 5 x 2 - 6 = 4, right 10 x 2 - 4
    // = 16, bottom 11 x 2 - 6 = 16.
    EXPECT_EQ(CViewMapping(Magnified(2), 20, 20, POINT{4, 6}).ImageToWindow(selection), (RECT{2, 4, 16, 16}));
}

TEST(SelectionFrame, DotsEveryOtherPixelOnePixelOutsideAndOnlyWithinTheClip)
{
    const RECT everything{-100, -100, 100, 100};
    // Pixels 1..2 both ways: the frame runs along columns and rows 0 and 3.
    const std::vector<POINT> dots = SelectionFrameDots(RECT{1, 1, 3, 3}, everything);
    // Pairs have an ordering and POINT has none, so the dots are copied and sorted. The order in
    // which they are produced is left open.
    std::vector<std::pair<LONG, LONG>> got;
    for (const POINT& dot : dots)
        got.emplace_back(dot.x, dot.y);
    std::sort(got.begin(), got.end());
    // A dot stands where x + y is even, which keeps the pattern regular round the corners.
    const std::vector<std::pair<LONG, LONG>> expected{{0, 0}, {0, 2}, {1, 3}, {2, 0}, {3, 1}, {3, 3}};
    EXPECT_EQ(got, expected);

    // A frame the size of a picture at x16 costs only the dots of the clip.
    const std::vector<POINT> clipped = SelectionFrameDots(RECT{0, 0, 64000, 48000}, RECT{63990, 100, 64010, 120});
    // The right side of the frame is column 64000. The clip covers rows 100 to 119 of it, and half
    // of those twenty rows carry a dot.
    EXPECT_EQ(clipped.size(), 10u);
    for (const POINT& dot : clipped)
        EXPECT_EQ(dot.x, 64000);
    // This clip lies wholly inside the frame, whose lines are at -1 and 10, so it meets none of
    // them.
    EXPECT_TRUE(SelectionFrameDots(RECT{0, 0, 10, 10}, RECT{2, 2, 8, 8}).empty());
    // An empty selection still shows where it lies; an inverted one is
    // drawn normalised.
    EXPECT_EQ(SelectionFrameDots(RECT{5, 5, 5, 5}, everything).size(), 2u);
    EXPECT_EQ(SelectionFrameDots(RECT{3, 3, 1, 1}, everything).size(), dots.size());
}

// Scroll, start and end are screen pixels, start and end measured from the window's corner. The
// selection is in picture pixels, its right and bottom edges exclusive.
struct BandCase {
    const char* name;
    CViewZoom zoom;
    int nWidth;
    int nHeight;
    POINT scroll;
    POINT start;
    POINT end;
    RECT selection;
};
void PrintTo(const BandCase& row, std::ostream* out)
{
    *out << row.name;
}

class BandTest : public ::testing::TestWithParam<BandCase> {};

TEST_P(BandTest, GivesTheSelection)
{
    const BandCase& row = GetParam();
    const CViewMapping mapping(row.zoom, row.nWidth, row.nHeight, row.scroll);
    EXPECT_EQ(mapping.BandToSelection(row.start, row.end), row.selection);
}

// Scrolled at x2, the left edge is (0 + 40) / 2 = 20 and the right (10 + 40) / 2 = 25. Reduced to
// 1/3, a picture 10 wide displays 10 / 3 = 3 pixels, so a band over all of it ends at 3 x 3 = 9
// and column 9 stays out. A band wholly beside the picture keeps its near edge and has the far one
// cut, giving left 20 and right 10: an inverted rectangle that holds no pixel.
const BandCase kBands[] = {
    {"ScaleOne", CViewZoom{}, 10, 10, {}, {2, 3}, {7, 9}, {2, 3, 7, 9}},
    // View x 5 to 14 at x4: columns 1 and 2.
    {"MagnifiedEdgesDropTheRemainder", Magnified(4), 10, 10, {}, {5, 0}, {14, 8}, {1, 0, 3, 2}},
    {"DraggedRightToLeftAndUpwards", Magnified(4), 10, 10, {}, {14, 8}, {5, 0}, {1, 0, 3, 2}},
    {"ReducedEdgesTimesTheFactor", Reduced(3), 30, 30, {}, {2, 1}, {5, 4}, {6, 3, 15, 12}},
    {"ScrolledSelectsThePixelsUnderTheBand", Magnified(2), 100, 100, {40, 20}, {0, 0}, {10, 10}, {20, 10, 25, 15}},
    {"ScrolledAndReduced", Reduced(2), 100, 100, {10, 5}, {0, 0}, {4, 4}, {20, 10, 28, 18}},
    {"ClippedToThePicture", CViewZoom{}, 10, 10, {}, {-5, -5}, {50, 50}, {0, 0, 10, 10}},
    {"ClippedAtTheDisplayedSizeWhenReduced", Reduced(3), 10, 10, {}, {0, 0}, {9, 9}, {0, 0, 9, 9}},
    {"WhollyRightOfThePictureSelectsNothing", CViewZoom{}, 10, 10, {}, {20, 2}, {30, 5}, {20, 2, 10, 5}},
    {"WhollyBelowThePictureSelectsNothing", Magnified(2), 10, 10, {}, {0, 30}, {8, 40}, {0, 15, 4, 10}},
    {"ZeroWidthIsAcceptedAndHoldsNoPixel", CViewZoom{}, 10, 10, {}, {3, 3}, {3, 8}, {3, 3, 3, 8}},
};
INSTANTIATE_TEST_SUITE_P(View, BandTest, testing::ValuesIn(kBands),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TileRects, HorizontalStacksWideWindowsVerticalPutsTallOnesSideBySide)
{
    const std::vector<CTileRect> two = TileRects(2, 800, 600, true);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].cx, 800);
    EXPECT_EQ(two[0].cy, 300);
    // The height is shared, 600 / 2 = 300, and the second window starts where the first ends.
    EXPECT_EQ(two[1].y, 300);
    const std::vector<CTileRect> side = TileRects(2, 800, 600, false);
    EXPECT_EQ(side[1].x, 400);
    EXPECT_EQ(side[1].cy, 600);
    // Five windows: two columns, the later one with three.
    const std::vector<CTileRect> five = TileRects(5, 800, 600, true);
    ASSERT_EQ(five.size(), 5u);
    // The first column holds windows 0 and 1 at 600 / 2 = 300 each. Window 2 opens the second
    // column at 800 / 2 = 400, where three share the height at 200 each.
    EXPECT_EQ(five[1].cy, 300);
    EXPECT_EQ(five[2].x, 400);
    EXPECT_EQ(five[4].cy, 200);
    EXPECT_TRUE(TileRects(0, 800, 600, true).empty());
}
