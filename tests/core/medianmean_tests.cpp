// The mean and median filters.
#include "filteroracle.h"
#include "imagefixtures.h"

#include "image/neighbourhood.h"

#include <gtest/gtest.h>

#include <memory>

using fixtures::PixelAt;
using fixtures::Rgb;

namespace {

// Equal channels let one number stand for a whole pixel, and its channel sum is three times that
// number: Grey(10) sums to 30.
DWORD Grey(int value)
{
    return Rgb(value, value, value);
}

// ---- Against the oracle ----

struct OracleCase {
    const char* name;
    // A factory, not a filter object, so that a row stays copyable for gtest and each test gets a
    // fresh filter. A lambda without captures converts to this plain function pointer.
    std::unique_ptr<CPixelFilter> (*make)();
    oracle::PixelRule (*rule)();
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of OracleCase;
// without it a failure would dump the bytes of the row.
void PrintTo(const OracleCase& test, std::ostream* out)
{
    *out << test.name;
}

// Each row must pair a filter with the oracle rule of the same window size. The names become test
// name suffixes, so they must be unique and hold only letters, digits and underscores.
const OracleCase kOracleCases[] = {
    {"Mean3x3", [] { return std::unique_ptr<CPixelFilter>(new CMeanFilter3x3); }, [] { return oracle::Mean(3); }},
    {"Mean5x5", [] { return std::unique_ptr<CPixelFilter>(new CMeanFilter5x5); }, [] { return oracle::Mean(5); }},
    {"Mean7x7", [] { return std::unique_ptr<CPixelFilter>(new CMeanFilter7x7); }, [] { return oracle::Mean(7); }},
    {"Median3x3", [] { return std::unique_ptr<CPixelFilter>(new CMedianFilter3x3); }, [] { return oracle::Median(3); }},
    {"Median5x5", [] { return std::unique_ptr<CPixelFilter>(new CMedianFilter5x5); }, [] { return oracle::Median(5); }},
    {"Median7x7", [] { return std::unique_ptr<CPixelFilter>(new CMedianFilter7x7); }, [] { return oracle::Median(7); }},
};

class MeanMedianOracleTest : public testing::TestWithParam<OracleCase> {};

TEST_P(MeanMedianOracleTest, MatchesReferenceOnRandomPictures)
{
    const auto filter = GetParam().make();
    // Comparing the returned text, not a bool, puts the text itself in gtest's failure message.
    EXPECT_EQ(oracle::CompareWithEngine(*filter, GetParam().rule(), 17), "");
}

INSTANTIATE_TEST_SUITE_P(Filters, MeanMedianOracleTest, testing::ValuesIn(kOracleCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Mean on uniform selections ----

struct MeanCase {
    const char* name;
    int (*run)(CDibImage&);
    // The side of the square selection and the grey value that fills it.
    int size, fill;
    int x, y; // within the selection
    int expected;
};

void PrintTo(const MeanCase& test, std::ostream* out)
{
    *out << test.name;
}

// Missing samples add nothing to a mean, but the divisor stays the full window: a 3x3 corner gives
// 4 * 90 / 9 = 40, a 5x5 edge 15 * 100 / 25 = 60, a 7x7 corner 16 * 98 / 49 = 32. One pixel of 100
// gives 100 / 9, cut to 11. A median ranks only the samples present, so a lone pixel keeps its
// value.
const MeanCase kMeanCases[] = {
    {"Mean3x3KeepsInside", [](CDibImage& i) { return i.MeanFilter3x3(); }, 5, 90, 2, 2, 90},
    {"Mean3x3EdgeSeesSixOfNine", [](CDibImage& i) { return i.MeanFilter3x3(); }, 5, 90, 2, 0, 60},
    {"Mean3x3CornerSeesFourOfNine", [](CDibImage& i) { return i.MeanFilter3x3(); }, 5, 90, 4, 4, 40},
    {"Mean5x5KeepsInside", [](CDibImage& i) { return i.MeanFilter5x5(); }, 7, 100, 3, 3, 100},
    {"Mean5x5EdgeSeesFifteenOfTwentyFive", [](CDibImage& i) { return i.MeanFilter5x5(); }, 7, 100, 0, 3, 60},
    {"Mean5x5CornerSeesNineOfTwentyFive", [](CDibImage& i) { return i.MeanFilter5x5(); }, 7, 100, 6, 0, 36},
    {"Mean7x7CornerSeesSixteenOfFortyNine", [](CDibImage& i) { return i.MeanFilter7x7(); }, 9, 98, 0, 0, 32},
    {"Mean3x3OnePixelGivesANinth", [](CDibImage& i) { return i.MeanFilter3x3(); }, 1, 100, 0, 0, 11},
    {"Median3x3OnePixelKeepsIt", [](CDibImage& i) { return i.MedianFilter3x3(); }, 1, 123, 0, 0, 123},
    {"Median7x7OnePixelKeepsIt", [](CDibImage& i) { return i.MedianFilter7x7(); }, 1, 45, 0, 0, 45},
};

class MeanTest : public testing::TestWithParam<MeanCase> {};

TEST_P(MeanTest, UniformSelectionGivesHandComputedValue)
{
    const MeanCase& test = GetParam();
    // The square selection starts at (1, 1) of a picture one pixel larger
    // on every side, filled with another value.
    CDibImage image;
    const int side = test.size + 2;
    ASSERT_TRUE(fixtures::Make24(image, side, side, [&](int x, int y) {
        const bool inside = x >= 1 && x <= test.size && y >= 1 && y <= test.size;
        // The frame value differs from each fill, so reading beyond the selection shows up: a 3x3
        // corner of 90 would become (4 * 90 + 5 * 250) / 9 = 178 and not 40.
        return Grey(inside ? test.fill : 250);
    }));
    // Right and bottom are exclusive: size 1 gives (1, 1, 2, 2), which holds the single pixel (1,
    // 1).
    fixtures::Select(image, 1, 1, 1 + test.size, 1 + test.size);
    ASSERT_EQ(test.run(image), 1);
    // The row's coordinates count from the selection's corner, hence the shift by one.
    EXPECT_EQ(PixelAt(image, 1 + test.x, 1 + test.y), Grey(test.expected));
    EXPECT_EQ(PixelAt(image, 0, 0), Grey(250));
    EXPECT_EQ(image.GetUndoDescription(), "Filter");
}

INSTANTIATE_TEST_SUITE_P(Uniform, MeanTest, testing::ValuesIn(kMeanCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Median picks whole colours ----

TEST(MedianFilter, LoneWhitePixelDisappears)
{
    CDibImage image;
    // The nine pixels whose window holds the white one all have full windows, where it sorts last
    // of nine, far from the middle place.
    ASSERT_TRUE(fixtures::Make24(image, 5, 5, [](int x, int y) { return Grey(x == 2 && y == 2 ? 255 : 0); }));
    ASSERT_EQ(image.MedianFilter3x3(), 1);
    EXPECT_EQ(fixtures::AllPixels(image), std::vector<DWORD>(25, Grey(0)));
}

// With n samples the median is the one at index n / 2 after sorting. Here the sums sort to 30, 90,
// 300, 600, and index 2 is the 300 of Grey(100).
TEST(MedianFilter, CornerSortsFourSamplesAndTakesTheThirdSmallest)
{
    // Sums at the top-left corner window: 30, 300, 90, 600 (visiting order).
    CDibImage image;
    const DWORD colours[2][2] = {{Grey(10), Grey(30)}, {Grey(100), Grey(200)}};
    ASSERT_TRUE(fixtures::Make24(image, 2, 2, [&](int x, int y) { return colours[y][x]; }));
    ASSERT_EQ(image.MedianFilter3x3(), 1);
    EXPECT_EQ(PixelAt(image, 0, 0), Grey(100));
}

TEST(MedianFilter, PicksTheSampleWithTheMiddleSumWithoutMixingChannels)
{
    CDibImage image;
    // The sums are 255, 10 and 20, so the middle one belongs to Rgb(0, 0, 20). A median taken
    // channel by channel would give Rgb(0, 0, 10), a colour the picture does not contain.
    const DWORD colours[] = {Rgb(255, 0, 0), Rgb(0, 0, 10), Rgb(0, 0, 20)};
    ASSERT_TRUE(fixtures::Make24(image, 3, 1, [&](int x, int) { return colours[x]; }));
    ASSERT_EQ(image.MedianFilter3x3(), 1);
    EXPECT_EQ(PixelAt(image, 1, 0), Rgb(0, 0, 20));
}

TEST(MedianFilter, EqualSumsKeepTheVisitingOrder)
{
    // Columns are visited left to right: equal sums stay in that order.
    CDibImage image;
    const DWORD colours[] = {Rgb(30, 0, 0), Rgb(0, 30, 0), Rgb(0, 0, 30)};
    ASSERT_TRUE(fixtures::Make24(image, 3, 1, [&](int x, int) { return colours[x]; }));
    ASSERT_EQ(image.MedianFilter3x3(), 1);
    // All three sums are 30, so only position decides. The left pixel has two samples and takes
    // index 1, its right neighbour; the centre takes index 1 of three; the right pixel has the
    // last two colours and takes the second.
    EXPECT_EQ(PixelAt(image, 0, 0), Rgb(0, 30, 0));
    EXPECT_EQ(PixelAt(image, 1, 0), Rgb(0, 30, 0));
    EXPECT_EQ(PixelAt(image, 2, 0), Rgb(0, 0, 30));

    // Within a column the rows are visited top to bottom.
    CDibImage column;
    // Only the first two colours are used, one above the other; index 1 of the two is the lower
    // one.
    ASSERT_TRUE(fixtures::Make24(column, 1, 2, [&](int, int y) { return colours[y]; }));
    ASSERT_EQ(column.MedianFilter3x3(), 1);
    EXPECT_EQ(PixelAt(column, 0, 0), Rgb(0, 30, 0));
}

// One filter serves pixel after pixel: a corner after the centre sees its
// own four samples only, nothing of the centre's nine.
TEST(MedianFilter, FilterPixelReusesItsSamplesAndReadsWithoutLockedPixels)
{
    CDibImage work;
    // The values run from 0 to 80 in steps of 10, row by row, so each expected median names
    // exactly one pixel.
    ASSERT_TRUE(fixtures::Make24(work, 3, 3, [](int x, int y) { return Grey(10 * (3 * y + x)); }));
    CMedianFilter3x3 filter;
    EXPECT_EQ(filter.FilterPixel(work, nullptr, 1, 1), Grey(40));
    // The samples 0, 10, 30, 40 give index 2, which is 30. The opposite corner has 40, 50, 70, 80
    // and so gives 70.
    EXPECT_EQ(filter.FilterPixel(work, nullptr, 0, 0), Grey(30));
    // Repeating the centre shows that the corner call, with fewer samples, left nothing behind
    // that changes a full window.
    EXPECT_EQ(filter.FilterPixel(work, nullptr, 1, 1), Grey(40));
    EXPECT_EQ(filter.FilterPixel(work, nullptr, 2, 2), Grey(70));
}

// ---- CompareChannelSum ----

struct CompareCase {
    const char* name;
    DWORD a, b;
    int expected;
};

void PrintTo(const CompareCase& test, std::ostream* out)
{
    *out << test.name;
}

// Different colours with the same sum give -1 in either argument order, so -1 does not prove a
// smaller sum; 0 is expected here for identical colours. Swapping the arguments of a tie therefore
// does not flip the sign.
const CompareCase kCompareCases[] = {
    {"EqualColoursCompareEqual", Rgb(1, 2, 3), Rgb(1, 2, 3), 0},
    {"SmallerSumIsLess", Rgb(1, 2, 3), Rgb(0, 0, 7), -1},
    {"LargerSumIsGreater", Rgb(255, 0, 0), Rgb(0, 0, 10), 1},
    {"EqualSumDifferentColoursIsLessOneWay", Rgb(6, 0, 0), Rgb(0, 6, 0), -1},
    {"EqualSumDifferentColoursIsLessTheOtherWay", Rgb(0, 6, 0), Rgb(6, 0, 0), -1},
};

class CompareTest : public testing::TestWithParam<CompareCase> {};

TEST_P(CompareTest, OrdersByChannelSum)
{
    const CompareCase& test = GetParam();
    // The exact value is checked, not just its sign.
    EXPECT_EQ(CompareChannelSum(&test.a, &test.b), test.expected);
}

INSTANTIATE_TEST_SUITE_P(Sums, CompareTest, testing::ValuesIn(kCompareCases),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
