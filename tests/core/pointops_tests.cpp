// Point operations: channel arithmetic, the selection walk, failure on other
// depths with roll-back, and the row-span frame against a per-pixel walk.
#include "image/dibimage.h"
#include "image/operations.h"
#include "image/parallel.h"
#include "imagefixtures.h"

#include "res/resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

using fixtures::PixelAt;
using fixtures::Rgb;

namespace {

// ---- Channel arithmetic, one row per rule ----

struct ChannelCase {
    const char* name;
    // Returns 1 when the picture was changed and 0 when the operation failed; the failure tests
    // further down rely on the same two values.
    std::function<int(CDibImage&)> operation;
    int input;  // channel value put into red, green and blue
    int output; // expected value of each channel
};

// Test ids and failures name the row, not its bytes.
void PrintTo(const ChannelCase& row, std::ostream* out)
{
    *out << row.name;
}

// One test per table row. The three channels hold the same value here, so a row states a rule for
// a single channel value; rules that treat the channels differently belong in PixelRule.
class ChannelRule : public testing::TestWithParam<ChannelCase> {};

TEST_P(ChannelRule, MapsChannel)
{
    const ChannelCase& row = GetParam();
    CDibImage image;
    // A picture without a selection call is expected to change as a whole, so the single pixel
    // shows the result directly.
    ASSERT_TRUE(fixtures::Make24(image, 1, 1, Rgb(row.input, row.input, row.input)));
    EXPECT_EQ(row.operation(image), 1);
    EXPECT_EQ(PixelAt(image, 0, 0), Rgb(row.output, row.output, row.output));
}

std::function<int(CDibImage&)> Contrast(int percent)
{
    // The percentage is captured by value because the returned function is stored in a global
    // table and runs long after this call has ended.
    return [percent](CDibImage& image) { return image.AdjustContrast(percent); };
}

std::function<int(CDibImage&)> Gamma(float gamma)
{
    return [gamma](CDibImage& image) { return image.GammaCorrect(gamma); };
}

// A row of the operation table with an integer value.
std::function<int(CDibImage&)> Row(const char* step, int value)
{
    // The result of FindOperation is dereferenced unchecked, so step must name a row of the
    // operation table. The lambda keeps only the pointer to the name, which is why callers pass
    // string literals.
    return [step, value](CDibImage& image) { return RunOperation(*FindOperation(step), image, {.nValue = value}); };
}

// A row of the operation table with several values.
std::function<int(CDibImage&)> Values(const char* step, int first, int second, int third)
{
    // The three numbers keep their order in the values array: hue, saturation and luminosity for
    // "hsl"; red, green and blue for "fill".
    return [=](CDibImage& image) {
        return RunOperation(*FindOperation(step), image, {.values = {first, second, third}});
    };
}

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Contrast scales the distance from 128 and drops the fraction towards zero: 127 at 150 percent
// gives -1 x 150 / 100 = -1, so it stays 127, and 129 stays 129 likewise. Gamma is 255 x (c /
// 255)^gamma rounded: 128 at gamma 2 gives 16384 / 255 = 64.25, so 64. A new row needs both sides
// of such a rounding or clipping edge worked out by hand, not copied from a run.
const ChannelCase kChannelCases[] = {
    {"Contrast100Keeps37", Contrast(100), 37, 37},
    {"Contrast0Gives128", Contrast(0), 3, 128},
    {"Contrast150Keeps127", Contrast(150), 127, 127},
    {"Contrast150Keeps129", Contrast(150), 129, 129},
    {"Contrast50Maps126To127", Contrast(50), 126, 127},
    {"Contrast50Maps130To129", Contrast(50), 130, 129},
    {"Contrast200Clips200To255", Contrast(200), 200, 255},
    {"Contrast200Clips27To0", Contrast(200), 27, 0},
    {"ContrastNegativeMirrors", Contrast(-100), 138, 118},
    // (255 - 128) x 2^31 - 1 overflows 32 bits; in 64 bits it clips to 255.
    {"ContrastHugeFactorClips", Contrast(std::numeric_limits<int>::max()), 255, 255},
    {"ContrastHugeNegativeClips", Contrast(std::numeric_limits<int>::min()), 255, 0},
    {"Gamma2Maps128To64", Gamma(2.0f), 128, 64},
    {"GammaHalfMaps64To128", Gamma(0.5f), 64, 128},
    {"Gamma0Maps0To255", Gamma(0.0f), 0, 255},
    {"Gamma0Maps77To255", Gamma(0.0f), 77, 255},
    {"GammaNegativeClipsHigh", Gamma(-1.0f), 128, 255},
    {"GammaNegativeZeroIsInfinite", Gamma(-1.0f), 0, 255},
    // The divisor 255^gamma overflows: 1 / infinity gives 0, and infinity
    // over infinity is undefined, which gives 0 as well.
    {"GammaHugeDarkensOneTo0", Gamma(1e30f), 1, 0},
    {"GammaHugeUndefinedGives0", Gamma(1e30f), 255, 0},
    {"GammaInfinityGives0", Gamma(kInf), 200, 0},
    // The divisor is 0: 1 / 0 is infinite and clips to 255, 0 / 0 gives 0.
    {"GammaMinusInfinityOneClipsTo255", Gamma(-kInf), 1, 255},
    {"GammaMinusInfinityZeroOverZeroIs0", Gamma(-kInf), 200, 0},
    {"GammaNaNGives0", Gamma(kNaN), 1, 0},
    {"Brightness0Keeps77", Row("brightness", 0), 77, 77},
    {"Brightness100Adds", Row("brightness", 100), 37, 137},
    {"Brightness100Clips200To255", Row("brightness", 100), 200, 255},
    {"Brightness255MakesWhite", Row("brightness", 255), 1, 255},
    {"BrightnessMinus255MakesBlack", Row("brightness", -255), 254, 0},
    {"BrightnessMinus1Keeps0", Row("brightness", -1), 0, 0},
    // The tones move c by amount x w(c) / 102000, rounded: w is (255 - c)^2
    // for the shadows, 4 c (255 - c) for the middle tones, c^2 for the
    // highlights.
    {"Shadow100Lifts0By64", Row("shadow", 100), 0, 64},
    {"Shadow100Lifts128By16", Row("shadow", 100), 128, 144}, // 16129 / 1020 = 15.8
    {"Shadow100Keeps255", Row("shadow", 100), 255, 255},
    {"Shadow50Lifts0By32", Row("shadow", 50), 0, 32},            // 31.875
    {"Shadow1Lifts0By1", Row("shadow", 1), 0, 1},                // 0.6375
    {"ShadowMinus1Lowers10By1", Row("shadow", -1), 10, 9},       // -0.588
    {"ShadowMinus100Lowers60By37", Row("shadow", -100), 60, 23}, // -37.28
    {"ShadowMinus100Clips0", Row("shadow", -100), 0, 0},
    {"Shadow0Keeps99", Row("shadow", 0), 99, 99},
    {"Midtone100Lifts128By64", Row("midtone", 100), 128, 192}, // 65024 / 1020 = 63.75
    {"Midtone100Lifts64By48", Row("midtone", 100), 64, 112},   // 47.94
    {"Midtone100Keeps0", Row("midtone", 100), 0, 0},
    {"Midtone100Keeps255", Row("midtone", 100), 255, 255},
    {"MidtoneMinus100Lowers128By64", Row("midtone", -100), 128, 64},
    {"Highlight100Lifts200By39", Row("highlight", 100), 200, 239}, // 39.2
    {"Highlight100Clips255", Row("highlight", 100), 255, 255},
    {"Highlight100Keeps0", Row("highlight", 100), 0, 0},
    {"HighlightMinus100Lowers255By64", Row("highlight", -100), 255, 191},
    {"HighlightMinus50Lowers255By32", Row("highlight", -50), 255, 223},
};

// The row name becomes part of the test name, so it must be unique in its table and consist of
// letters, digits and underscores; googletest rejects other names when it registers the tests.
INSTANTIATE_TEST_SUITE_P(PointOps, ChannelRule, testing::ValuesIn(kChannelCases),
                         [](const testing::TestParamInfo<ChannelCase>& row) { return std::string(row.param.name); });

// ---- Rules on whole pixels, one row per rule ----

struct PixelCase {
    const char* name;
    std::function<int(CDibImage&)> operation;
    // A packed colour as Rgb builds it, with red in the lowest byte, then green, then blue.
    DWORD input;
    DWORD output;
};

// Test ids and failures name the row, not its bytes.
void PrintTo(const PixelCase& row, std::ostream* out)
{
    *out << row.name;
}

// Takes whole colours, so that a channel changed by mistake, or two channels swapped, shows up in
// the comparison.
class PixelRule : public testing::TestWithParam<PixelCase> {};

TEST_P(PixelRule, MapsPixel)
{
    const PixelCase& row = GetParam();
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 1, 1, row.input));
    EXPECT_EQ(row.operation(image), 1);
    EXPECT_EQ(PixelAt(image, 0, 0), row.output);
}

// Saturation works on S = largest + smallest and C = largest - smallest. For (200, 100, 50) S is
// 250 and C is 150; +100 would double C to 300, but the smallest channel may not fall below 0, so
// C stops at 250. The ends become (250 + 250) / 2 = 250 and 0, and the middle channel, a third of
// the way up, becomes 83. Luminosity +50 moves each channel halfway to 255: 200 gives 227.5,
// rounded to 228.
const PixelCase kPixelCases[] = {
    {"Red255OnlyRed", Row("red", 255), Rgb(10, 20, 30), Rgb(255, 20, 30)},
    {"RedMinus255", Row("red", -255), Rgb(200, 20, 30), Rgb(0, 20, 30)},
    {"Red40", Row("red", 40), Rgb(10, 250, 250), Rgb(50, 250, 250)},
    {"GreenMinus50Clips", Row("green", -50), Rgb(10, 20, 30), Rgb(10, 0, 30)},
    {"Green255", Row("green", 255), Rgb(0, 0, 0), Rgb(0, 255, 0)},
    {"Blue128Clips", Row("blue", 128), Rgb(10, 20, 200), Rgb(10, 20, 255)},
    {"BlueMinus255", Row("blue", -255), Rgb(9, 8, 255), Rgb(9, 8, 0)},
    {"Blue0Keeps", Row("blue", 0), Rgb(1, 2, 3), Rgb(1, 2, 3)},
    {"BrightnessAllThree", Row("brightness", -20), Rgb(10, 100, 250), Rgb(0, 80, 230)},
    // The hue turns by round(h C / 60) units of 1/C of a sector (README).
    {"Hue120RedToGreen", Row("hue", 120), Rgb(255, 0, 0), Rgb(0, 255, 0)},
    {"HueMinus120RedToBlue", Row("hue", -120), Rgb(255, 0, 0), Rgb(0, 0, 255)},
    {"Hue60RedToYellow", Row("hue", 60), Rgb(255, 0, 0), Rgb(255, 255, 0)},
    {"Hue1TurnsRedBy4Of255", Row("hue", 1), Rgb(255, 0, 0), Rgb(255, 4, 0)}, // 255 / 60 = 4.25
    {"Hue180Complements", Row("hue", 180), Rgb(200, 100, 50), Rgb(50, 150, 200)},
    {"HueMinus180Complements", Row("hue", -180), Rgb(200, 100, 50), Rgb(50, 150, 200)},
    {"Hue90KeepsGrey", Row("hue", 90), Rgb(128, 128, 128), Rgb(128, 128, 128)},
    // The largest and smallest channels become (S' +- C') / 2 rounded, the
    // middle one keeps its place between them.
    {"SaturationMinus100MakesGrey", Row("saturation", -100), Rgb(200, 100, 50), Rgb(125, 125, 125)},
    {"Saturation100StopsAtTheMost", Row("saturation", 100), Rgb(200, 100, 50), Rgb(250, 83, 0)},
    {"Saturation50", Row("saturation", 50), Rgb(100, 150, 200), Rgb(75, 150, 225)},
    {"Saturation100KeepsGrey", Row("saturation", 100), Rgb(77, 77, 77), Rgb(77, 77, 77)},
    {"Saturation0Keeps", Row("saturation", 0), Rgb(1, 2, 3), Rgb(1, 2, 3)},
    {"Luminosity50HalfwayToWhite", Values("hsl", 0, 0, 50), Rgb(200, 100, 50), Rgb(228, 178, 153)},
    {"Luminosity100MakesWhite", Values("hsl", 0, 0, 100), Rgb(200, 100, 50), Rgb(255, 255, 255)},
    {"LuminosityMinus100MakesBlack", Values("hsl", 0, 0, -100), Rgb(200, 100, 50), Rgb(0, 0, 0)},
    {"HslAllThree", Values("hsl", 180, -100, 0), Rgb(200, 100, 50), Rgb(125, 125, 125)},
    {"HslNothingKeeps", Values("hsl", 0, 0, 0), Rgb(9, 250, 31), Rgb(9, 250, 31)},
    {"FillSetsTheColour", Values("fill", 1, 2, 3), Rgb(200, 100, 50), Rgb(1, 2, 3)},
    {"FillWhite", Values("fill", 255, 255, 255), Rgb(0, 0, 0), Rgb(255, 255, 255)},
};

INSTANTIATE_TEST_SUITE_P(PointOps, PixelRule, testing::ValuesIn(kPixelCases),
                         [](const testing::TestParamInfo<PixelCase>& row) { return std::string(row.param.name); });

TEST(PointOps, GammaOneKeepsEveryValue)
{
    CDibImage image;
    // Red runs through all 256 values, green runs through them backwards and blue takes the lower
    // half, so each possible channel value passes through the correction.
    ASSERT_TRUE(fixtures::Make24(image, 256, 1, [](int x, int) { return Rgb(x, 255 - x, x / 2); }));
    const auto before = fixtures::AllPixels(image);
    EXPECT_EQ(image.GammaCorrect(1.0f), 1);
    EXPECT_EQ(fixtures::AllPixels(image), before);
}

TEST(PointOps, GreyscaleAveragesTruncating)
{
    CDibImage image;
    // The sum is 61 and 61 / 3 in whole numbers is 20. This is the plain mean: the usual luma
    // weights would give about 18 for the same colour.
    ASSERT_TRUE(fixtures::Make24(image, 1, 1, Rgb(10, 20, 31)));
    EXPECT_EQ(image.ConvertToGreyscale(), 1);
    EXPECT_EQ(PixelAt(image, 0, 0), Rgb(20, 20, 20));
    EXPECT_EQ(image.GetUndoDescription(), "Greyscale");
}

TEST(PointOps, NegateTwiceRestores)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 3, 2, [](int x, int y) { return Rgb(x * 80, y * 200, 7); }));
    const auto before = fixtures::AllPixels(image);
    ASSERT_EQ(image.Negate(), 1);
    // The pixel at (1, 1) was (80, 200, 7). Checking it between the two calls shows that the first
    // call did change the picture; two calls that do nothing would also restore it.
    EXPECT_EQ(PixelAt(image, 1, 1), Rgb(255 - 80, 55, 248));
    ASSERT_EQ(image.Negate(), 1);
    EXPECT_EQ(fixtures::AllPixels(image), before);
}

TEST(PointOps, OnlySelectedPixelsChange)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 4, 4, Rgb(10, 20, 30)));
    // The right and bottom edges are exclusive: columns 1 and 2 and rows 1 to 3 are selected,
    // while column 3 must keep its colour.
    fixtures::Select(image, 1, 1, 3, 4);
    ASSERT_EQ(image.Negate(), 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // No upper limit on y is needed, since the selection's bottom edge is the picture's
            // own height.
            const bool inside = x >= 1 && x < 3 && y >= 1;
            EXPECT_EQ(PixelAt(image, x, y), inside ? Rgb(245, 235, 225) : Rgb(10, 20, 30)) << x << "," << y;
        }
}

// ---- Operations and their undo names, for the failure rules ----

struct OperationCase {
    const char* name;
    std::function<int(CDibImage&)> operation;
    // The text the history shows for the operation, compared literally with both the undo and the
    // redo description.
    const char* description;
};

// Test ids and failures name the row, not its bytes.
void PrintTo(const OperationCase& row, std::ostream* out)
{
    *out << row.name;
}

// Each row must use an amount that visibly changes the colour (200, 100, 27), because
// UndoLimitZeroStillChangesPicture expects a difference for each one. A neutral amount, such as
// brightness 0, would fail there.
const OperationCase kOperations[] = {
    {"Negate", [](CDibImage& image) { return image.Negate(); }, "Negate"},
    {"Greyscale", [](CDibImage& image) { return image.ConvertToGreyscale(); }, "Greyscale"},
    {"Contrast", Contrast(150), "Contrast"},
    {"Gamma", Gamma(2.0f), "Gamma Correction"},
    {"Brightness", Row("brightness", 30), "Adjust Brightness"},
    {"Red", Row("red", -30), "Adjust Red"},
    {"Green", Row("green", 30), "Adjust Green"},
    {"Blue", Row("blue", 30), "Adjust Blue"},
    {"Shadow", Row("shadow", 70), "Shadow"},
    {"Midtone", Row("midtone", -70), "Midtone"},
    {"Highlight", Row("highlight", 70), "Highlight"},
    {"Saturation", Row("saturation", -40), "Saturation"},
    {"Hue", Row("hue", 100), "Hue"},
    {"Hsl", Values("hsl", 10, 20, 30), "Hue / Saturation / Luminosity"},
    {"SetColor", Values("fill", 9, 99, 199), "Set Color"},
};

class PointOperation : public testing::TestWithParam<OperationCase> {};

// Point operations write 24-bit pixels only. The snapshot is taken before the failure is noticed
// and the roll-back consumes it, so the undo list ends up empty and the abandoned state sits in
// the redo list under the operation's name.
TEST_P(PointOperation, IndexPictureFailsAndRollsBack)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::MakeIndexed(image, 3, 2, 8, {fixtures::Entry(0, 0, 0), fixtures::Entry(9, 9, 9)},
                                      [](int x, int) { return DWORD(x % 2); }));
    const auto before = fixtures::AllPixels(image);
    EXPECT_EQ(GetParam().operation(image), 0);
    EXPECT_EQ(fixtures::AllPixels(image), before);
    EXPECT_EQ(image.GetBitsPerPixel(), 8);
    EXPECT_EQ(image.GetUndoCount(), 0);
    ASSERT_EQ(image.GetRedoCount(), 1);
    EXPECT_EQ(image.GetRedoDescription(), GetParam().description);
}

// Without a bitmap there is nothing to save, so the operation has to give up before it takes a
// snapshot: neither history list gains an entry.
TEST_P(PointOperation, EmptyImageFailsWithoutSnapshot)
{
    CDibImage image;
    EXPECT_EQ(GetParam().operation(image), 0);
    EXPECT_EQ(image.GetUndoCount(), 0);
    EXPECT_EQ(image.GetRedoCount(), 0);
}

// Having no pixel to change counts as success. The call still returns 1 and leaves one undo entry,
// although the picture is the same as before.
TEST_P(PointOperation, SelectionWithoutPixelsSucceedsWithSnapshot)
{
    // An empty rectangle, and rectangles whose right or bottom edge lies
    // before the left or top edge: none holds a pixel.
    const RECT rects[] = {{2, 2, 2, 2}, {3, 1, 1, 3}, {1, 3, 3, 1}, {3, 3, 0, 0}};
    for (const RECT& rect : rects) {
        CDibImage image;
        ASSERT_TRUE(fixtures::Make24(image, 4, 4, Rgb(1, 2, 3)));
        fixtures::Select(image, rect.left, rect.top, rect.right, rect.bottom);
        // The copy is made after the selection is set and before the operation runs, so that the
        // whole bitmap block can be compared and not only the visible pixels.
        CDibImage before(image);
        EXPECT_EQ(GetParam().operation(image), 1);
        EXPECT_TRUE(fixtures::SameBlock(image, before));
        ASSERT_EQ(image.GetUndoCount(), 1);
        EXPECT_EQ(image.GetUndoDescription(), GetParam().description);
    }
}

// The colour depth matters only once a pixel is reached. This selection has its right edge before
// its left one, so no pixel is visited and even an 8-bit picture gives success with an undo entry,
// unlike in IndexPictureFailsAndRollsBack.
TEST_P(PointOperation, SelectionWithoutPixelsOnIndexPictureSucceeds)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::MakeIndexed(image, 2, 2, 8, {fixtures::Entry(0, 0, 0)}, [](int, int) { return 0u; }));
    fixtures::Select(image, 2, 0, 0, 2);
    EXPECT_EQ(GetParam().operation(image), 1);
    EXPECT_EQ(image.GetUndoCount(), 1);
    EXPECT_EQ(image.GetRedoCount(), 0);
}

TEST_P(PointOperation, UndoLimitZeroStillChangesPicture)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 2, 1, Rgb(200, 100, 27)));
    // With no undo levels there is no earlier state to go back to, but the operation must not
    // mistake the absent snapshot for a failure.
    image.SetUndoLevels(0);
    const auto before = fixtures::AllPixels(image);
    EXPECT_EQ(GetParam().operation(image), 1);
    EXPECT_NE(fixtures::AllPixels(image), before);
    EXPECT_FALSE(image.CanUndo());
}

INSTANTIATE_TEST_SUITE_P(PointOps, PointOperation, testing::ValuesIn(kOperations),
                         [](const testing::TestParamInfo<OperationCase>& row) { return std::string(row.param.name); });

// A selection that reaches outside the picture fails where the walk leaves
// the picture: the image is rolled back, and the redo entry holds the state
// at that moment, the rows before the failing point already negated.
TEST(PointOps, SelectionBeyondPictureRollsBackAtFirstOutsidePoint)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 3, 3, Rgb(0, 0, 0)));
    // The picture has columns 0 to 2, and the selection covers columns 1 to 3 of rows 1 and 2. The
    // walk therefore fails at (3, 1), after two pixels of row 1.
    fixtures::Select(image, 1, 1, 4, 3);
    EXPECT_EQ(image.Negate(), 0);
    EXPECT_EQ(fixtures::AllPixels(image), std::vector<DWORD>(9, Rgb(0, 0, 0)));
    // Undo has already restored the black picture; Redo brings back the half-finished state, which
    // is the only way to see how far the walk came.
    ASSERT_EQ(image.Redo(), 1);
    // Row 1: columns 1 and 2 were negated before column 3 failed; row 2 untouched.
    EXPECT_EQ(PixelAt(image, 1, 1), Rgb(255, 255, 255));
    EXPECT_EQ(PixelAt(image, 2, 1), Rgb(255, 255, 255));
    // Had the walk gone on to the next row after the failure, this pixel would be white.
    EXPECT_EQ(PixelAt(image, 1, 2), Rgb(0, 0, 0));
    EXPECT_EQ(PixelAt(image, 0, 1), Rgb(0, 0, 0));
}

// ---- The frame against a per-pixel walk of the definition ----

// The definition of each operation on one packed colour, written plainly.
DWORD ReferenceContrast(DWORD colour, int percent)
{
    auto channel = [percent](int c) {
        // The product is formed in 64 bits because 127 times a large percentage does not fit in
        // 32. Integer division cuts towards zero: c = 126 at 173 percent gives -346 / 100 = -3 and
        // so 125, where rounding down would give 124.
        long long v = (static_cast<long long>(c - 128) * percent) / 100 + 128;
        if (v >= 255)
            v = 255;
        if (v <= 0)
            v = 0;
        return int(v);
    };
    return Rgb(channel(colour & 0xFF), channel((colour >> 8) & 0xFF), channel((colour >> 16) & 0xFF));
}

DWORD ReferenceGamma(DWORD colour, float gamma)
{
    auto channel = [gamma](int c) {
        // The factor is 1 / 255, so d is 255^gamma / 255. Dividing c^gamma by it gives 255 x (c /
        // 255)^gamma, and the added 0.5 turns the cut in the conversion to int into rounding.
        const double d = std::pow(255.0, double(gamma)) * 0.00392156862745098;
        const double q = std::pow(double(c), double(gamma)) / d + 0.5;
        // Not-a-number is tested explicitly because it compares false with everything and would
        // otherwise reach the conversion to int, which is undefined for it. The limits are
        // likewise applied before the conversion, since infinity does not fit an int either.
        if (std::isnan(q) || q <= 0)
            return 0;
        if (q >= 255)
            return 255;
        return int(q);
    };
    return Rgb(channel(colour & 0xFF), channel((colour >> 8) & 0xFF), channel((colour >> 16) & 0xFF));
}

// The operation frame one pixel at a time through ReadPixel and WritePixel.
int ReferencePointOperation(CDibImage& image, UINT undoId, const std::function<DWORD(DWORD)>& pixel)
{
    // Leaves before the snapshot, as EmptyImageFailsWithoutSnapshot demands of the real
    // operations.
    if (!image.GetDibHandle())
        return 0;
    // The snapshot must come before the first write; Undo below returns to exactly this state.
    image.PrepareUndo(undoId);
    RECT rect;
    image.GetSelection()->GetRect(&rect);
    bool failed = false;
    {
        // The inner block ends the lock's life before Undo runs, so that no pointer into the
        // bitmap is still in use when the picture is rolled back.
        CGlobalLock lock(image.GetDibHandle());
        BYTE* bits = GetDibBits(lock.Bytes());
        // The break below leaves only the loop over x, so the outer loop has to test failed as
        // well. An inverted rectangle makes one of the loops run zero times, which counts as
        // success.
        for (LONG y = rect.top; y < rect.bottom && !failed; ++y)
            for (LONG x = rect.left; x < rect.right; ++x) {
                // The rectangle only bounds the walk; HitTest decides for each point whether it is
                // selected.
                if (!image.GetSelection()->HitTest(POINT{x, y}))
                    continue;
                // On other depths the colour stays 0 and the computed result is thrown away: the
                // test of Is24Bit below fails at the first selected pixel. The same happens when
                // WritePixel refuses a point outside the picture.
                DWORD colour = 0;
                if (image.Is24Bit())
                    image.ReadPixel(x, y, &colour, bits);
                const DWORD result = pixel(colour);
                if (!image.Is24Bit() || !image.WritePixel(x, y, &result, bits)) {
                    failed = true;
                    break;
                }
            }
    }
    // Undo also moves the partly changed picture to the redo list, where ExpectSameAsReference
    // compares it with the one the real operation left.
    if (failed)
        image.Undo();
    return failed ? 0 : 1;
}

// c + amounts, clipped, channel by channel.
DWORD ReferenceShift(DWORD colour, int red, int green, int blue)
{
    // The sum is formed in int, so it can pass both ends before it is clipped: 200 + 77 = 277
    // gives 255, and 100 - 140 = -40 gives 0.
    auto clip = [](int v) { return v > 255 ? 255 : v < 0 ? 0 : v; };
    return Rgb(clip(int(colour & 0xFF) + red), clip(int((colour >> 8) & 0xFF) + green),
               clip(int((colour >> 16) & 0xFF) + blue));
}

// c + amount x w(c) / 102000 to the nearest integer (no value lies halfway),
// clipped; w(c) of the shadows, middle tones or highlights by tone 0, 1, 2.
DWORD ReferenceTone(DWORD colour, int tone, int amount)
{
    auto channel = [tone, amount](int c) {
        // Each weight peaks at about 65025: at c = 0 for the shadows, near 128 for the middle
        // tones and at 255 for the highlights. An amount of 100 thus moves a channel by at most
        // 63.75, rounded to 64. With amount 83, a shadow at 0 moves by 52.9 and becomes 53.
        const double weight = tone == 0 ? (255.0 - c) * (255 - c) : tone == 1 ? 4.0 * c * (255 - c) : double(c) * c;
        const long v = c + std::lround(amount * weight / 102000.0);
        return int(v > 255 ? 255 : v < 0 ? 0 : v);
    };
    return Rgb(channel(colour & 0xFF), channel((colour >> 8) & 0xFF), channel((colour >> 16) & 0xFF));
}

struct OracleCase {
    const char* name;
    std::function<int(CDibImage&)> operation;
    // Names the reference's snapshot. The comparison covers pictures and history counts; the
    // description texts are checked by the PointOperation tests.
    UINT undoId;
    std::function<DWORD(DWORD)> reference;
};

// Test ids and failures name the row, not its bytes.
void PrintTo(const OracleCase& row, std::ostream* out)
{
    *out << row.name;
}

// Operation and reference carry the same amount in two places of a row, so a change to one has to
// be made to the other, and to the row's name.
const OracleCase kOracleCases[] = {
    {"Negate", [](CDibImage& image) { return image.Negate(); }, IDS_UNDO_NEGATE,
     [](DWORD c) { return Rgb(255 - int(c & 0xFF), 255 - int((c >> 8) & 0xFF), 255 - int((c >> 16) & 0xFF)); }},
    {"Greyscale", [](CDibImage& image) { return image.ConvertToGreyscale(); }, IDS_UNDO_GREYSCALE,
     [](DWORD c) {
         const int v = (int(c & 0xFF) + int((c >> 8) & 0xFF) + int((c >> 16) & 0xFF)) / 3;
         return Rgb(v, v, v);
     }},
    {"Contrast173", Contrast(173), IDS_UNDO_CONTRAST, [](DWORD c) { return ReferenceContrast(c, 173); }},
    {"ContrastMinus37", Contrast(-37), IDS_UNDO_CONTRAST, [](DWORD c) { return ReferenceContrast(c, -37); }},
    {"Gamma0_7", Gamma(0.7f), IDS_UNDO_GAMMA, [](DWORD c) { return ReferenceGamma(c, 0.7f); }},
    {"Gamma3_3", Gamma(3.3f), IDS_UNDO_GAMMA, [](DWORD c) { return ReferenceGamma(c, 3.3f); }},
    {"Brightness77", Row("brightness", 77), IDS_UNDO_BRIGHTNESS, [](DWORD c) { return ReferenceShift(c, 77, 77, 77); }},
    {"BrightnessMinus140", Row("brightness", -140), IDS_UNDO_BRIGHTNESS,
     [](DWORD c) { return ReferenceShift(c, -140, -140, -140); }},
    {"Red99", Row("red", 99), IDS_UNDO_RED, [](DWORD c) { return ReferenceShift(c, 99, 0, 0); }},
    {"GreenMinus201", Row("green", -201), IDS_UNDO_GREEN, [](DWORD c) { return ReferenceShift(c, 0, -201, 0); }},
    {"Blue13", Row("blue", 13), IDS_UNDO_BLUE, [](DWORD c) { return ReferenceShift(c, 0, 0, 13); }},
    {"Shadow83", Row("shadow", 83), IDS_UNDO_SHADOW, [](DWORD c) { return ReferenceTone(c, 0, 83); }},
    {"MidtoneMinus47", Row("midtone", -47), IDS_UNDO_MIDTONE, [](DWORD c) { return ReferenceTone(c, 1, -47); }},
    {"HighlightMinus100", Row("highlight", -100), IDS_UNDO_HIGHLIGHT,
     [](DWORD c) { return ReferenceTone(c, 2, -100); }},
    {"Fill", Values("fill", 3, 141, 59), IDS_UNDO_SET_COLOR, [](DWORD) { return Rgb(3, 141, 59); }},
};

class PointOracle : public testing::TestWithParam<OracleCase> {
protected:
    // The thread count outlives the image and the test that set it. TearDown also runs after a
    // failed ASSERT has left the test early, so later tests do not inherit a count chosen here.
    void TearDown() override { SetWorkerThreads(0); }
};

void FillRandom(CDibImage& image, int width, int height, std::mt19937& random)
{
    // The mask keeps the three channel bytes and clears the fourth, which holds no channel.
    // ASSERT_TRUE works only in functions returning void and leaves just this helper, not the
    // calling test.
    ASSERT_TRUE(fixtures::Make24(image, width, height, [&random](int, int) { return DWORD(random() & 0xFFFFFF); }));
}

// Runs the operation and the reference on copies of image and checks that
// results, pictures and history agree byte for byte.
void ExpectSameAsReference(const OracleCase& row, const CDibImage& image, const std::string& where)
{
    // Both copies are taken from the same image, selection included, so any difference afterwards
    // comes from the two implementations.
    CDibImage fast(image);
    CDibImage plain(image);
    const int fastResult = row.operation(fast);
    const int plainResult = ReferencePointOperation(plain, row.undoId, row.reference);
    EXPECT_EQ(fastResult, plainResult) << where;
    EXPECT_TRUE(fixtures::SameBlock(fast, plain)) << where;
    EXPECT_EQ(fast.GetUndoCount(), plain.GetUndoCount()) << where;
    // Fatal, unlike the checks above, because the steps below call Redo on both pictures and need
    // an entry in each.
    ASSERT_EQ(fast.GetRedoCount(), plain.GetRedoCount()) << where;
    if (fast.CanRedo()) {
        // The state at the moment of failure.
        ASSERT_EQ(fast.Redo(), 1);
        // After a failure both pictures were rolled back to the start and would agree anyway.
        // Redoing them compares how many pixels each one changed before it stopped, which ties the
        // fast walk to the same order, row by row from the left.
        ASSERT_EQ(plain.Redo(), 1);
        EXPECT_TRUE(fixtures::SameBlock(fast, plain)) << where << " (redo entry)";
    }
}

TEST_P(PointOracle, SmallPicturesAndSelections)
{
    // The seed is fixed and mt19937 yields the same numbers on every platform, so a failing trial
    // can be repeated.
    std::mt19937 random(20240611);
    for (int trial = 0; trial < 60; ++trial) {
        CDibImage image;
        // Widths from 1 to 13 and heights from 1 to 9 include single rows and columns and row
        // lengths that need padding to a multiple of four bytes.
        const int width = 1 + int(random() % 13);
        const int height = 1 + int(random() % 9);
        FillRandom(image, width, height, random);
        // Selections mostly inside, some reaching out of the picture or inverted.
        auto coordinate = [&random](int size) { return int(random() % unsigned(size + 3)) - 1; };
        const LONG left = coordinate(width), right = coordinate(width);
        const LONG top = coordinate(height), bottom = coordinate(height);
        fixtures::Select(image, left, top, right, bottom);
        ExpectSameAsReference(GetParam(), image,
                              "trial " + std::to_string(trial) + " rect " + std::to_string(left) + ","
                                  + std::to_string(top) + "," + std::to_string(right) + "," + std::to_string(bottom));
    }
}

TEST_P(PointOracle, LargePictureAtSeveralThreadCounts)
{
    std::mt19937 random(7);
    CDibImage image;
    FillRandom(image, 1031, 517, random);
    // Lies wholly inside the picture, leaving a margin on all four sides, so the operation has to
    // succeed and must not touch the pixels around it.
    fixtures::Select(image, 3, 2, 1030, 515);
    CDibImage plain(image);
    // The reference runs once, pixel by pixel on this thread, and its result is the yardstick for
    // each thread count.
    ASSERT_EQ(ReferencePointOperation(plain, GetParam().undoId, GetParam().reference), 1);
    // The selection has 513 rows, which divide evenly by neither 2 nor 7, so an equal share of
    // rows for each thread is impossible in both cases.
    for (int threads : {1, 2, 7}) {
        SetWorkerThreads(threads);
        CDibImage fast(image);
        EXPECT_EQ(GetParam().operation(fast), 1);
        EXPECT_TRUE(fixtures::SameBlock(fast, plain)) << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(PointOps, PointOracle, testing::ValuesIn(kOracleCases),
                         [](const testing::TestParamInfo<OracleCase>& row) { return std::string(row.param.name); });

// ---- Hue, saturation and luminosity against the floating-point model ----

// The usual hue, lightness and saturation of a colour (each 0 to 1) and
// back, in doubles.
struct CHls {
    double hue, lightness, saturation;
};

CHls ToHls(DWORD colour)
{
    const double r = (colour & 0xFF) / 255.0, g = ((colour >> 8) & 0xFF) / 255.0, b = ((colour >> 16) & 0xFF) / 255.0;
    const double most = std::max({r, g, b}), least = std::min({r, g, b});
    const double lightness = (most + least) / 2;
    // A grey has no hue, and its chroma of 0 would be a divisor below. Returning here also keeps
    // the saturation's divisor above 0, because lightness is exactly 0 or 1 only when all the
    // channels are equal.
    if (most == least)
        return {0, lightness, 0};
    const double chroma = most - least;
    const double saturation = chroma / (1 - std::abs(2 * lightness - 1));
    // Hue in sixths of a turn, counted from red at 0, green at 2 and blue at 4. With red the
    // largest channel and blue above green the value is negative.
    double hue = most == r ? (g - b) / chroma : most == g ? 2 + (b - r) / chroma : 4 + (r - g) / chroma;
    // Adding a whole turn before taking the remainder brings negative hues into 0 to 1: (255, 0,
    // 128) gives -0.502 / 6 + 1 = 0.916.
    hue = std::fmod(hue / 6 + 1, 1);
    return {hue, lightness, std::min(saturation, 1.0)};
}

DWORD FromHls(const CHls& hls)
{
    const double chroma = (1 - std::abs(2 * hls.lightness - 1)) * hls.saturation;
    // Only the fraction of the hue counts, so the caller may add whole turns, but it must not be
    // negative, as fmod keeps the sign.
    const double h = std::fmod(hls.hue, 1) * 6;
    // The second strongest channel rises and falls between the pure colours. At h = 1 the
    // remainder term is 0 and x equals chroma: red and green are both full, which is yellow.
    const double x = chroma * (1 - std::abs(std::fmod(h, 2) - 1));
    double r = 0, g = 0, b = 0;
    switch (int(h) % 6) {
    case 0: r = chroma, g = x; break;
    case 1: r = x, g = chroma; break;
    case 2: g = chroma, b = x; break;
    case 3: g = x, b = chroma; break;
    case 4: r = x, b = chroma; break;
    default: r = chroma, b = x; break;
    }
    // Lifts all three channels by the same amount, so that the mean of the largest and the
    // smallest is the lightness again. With lightness and saturation within 0 to 1 the results
    // stay in range, and no clipping is needed.
    const double m = hls.lightness - chroma / 2;
    auto channel = [m](double v) { return int(std::lround((v + m) * 255)); };
    return Rgb(channel(r), channel(g), channel(b));
}

int LargestChannelDifference(DWORD a, DWORD b)
{
    int largest = 0;
    for (int shift : {0, 8, 16})
        largest = std::max(largest, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return largest;
}

// Turning the hue and scaling the saturation give the floating-point model's
// colours to within one level, a rounding apart.
TEST(PointOps, HueAndSaturationAreThoseOfTheHlsModel)
{
    std::mt19937 random(5);
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 64, 64, [&random](int, int) { return DWORD(random() & 0xFFFFFF); }));
    const auto before = fixtures::AllPixels(image);
    struct CTurn {
        int hue, saturation;
    };
    // Each turn changes either the hue or the saturation, in both directions, and leaves the
    // luminosity at 0, so a failure points to one of the two.
    for (const CTurn turn : {CTurn{37, 0}, CTurn{-151, 0}, CTurn{0, -45}, CTurn{0, 70}}) {
        CDibImage changed(image);
        ASSERT_EQ(RunOperation(*FindOperation("hsl"), changed, {.values = {turn.hue, turn.saturation, 0}}), 1);
        const auto after = fixtures::AllPixels(changed);
        int largest = 0;
        for (std::size_t i = 0; i < before.size(); ++i) {
            CHls hls = ToHls(before[i]);
            // The extra whole turn keeps the sum positive for the turn by -151 degrees, as FromHls
            // requires, and drops out again there.
            hls.hue += turn.hue / 360.0 + 1;
            // Scaling may pass full saturation: 0.8 x 170 / 100 = 1.36 is held at 1, matching the
            // limit that the integer operation puts on the chroma.
            hls.saturation = std::min(1.0, hls.saturation * (100 + turn.saturation) / 100);
            // Only the worst difference of the 4096 pixels is kept, so a broken rule gives one
            // message per turn instead of thousands.
            largest = std::max(largest, LargestChannelDifference(FromHls(hls), after[i]));
        }
        EXPECT_LE(largest, 1) << "hue " << turn.hue << ", saturation " << turn.saturation;
    }
}

} // namespace
