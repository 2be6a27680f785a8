// Histogram counts of the selected pixels.
#include "image/dibimage.h"
#include "image/parallel.h"
#include "image/vectorforms.h"
#include "imagefixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <random>
#include <string>

using fixtures::Rgb;

namespace {

// Holds one array for each channel and passes all three to ComputeHistogram in a single call.
struct Counts {
    std::array<int, 256> red, green, blue;

    // No count can be negative, so an entry that still reads -7 after Compute was not written.
    Counts() { Fill(-7); }
    void Fill(int value)
    {
        red.fill(value);
        green.fill(value);
        blue.fill(value);
    }
    // redCount changes only the length passed on; the array keeps its 256 entries, so a test can
    // look past that length for stray writes.
    int Compute(const CDibImage& image, int redCount = 256)
    {
        return image.ComputeHistogram(red.data(), redCount, green.data(), 256, blue.data(), 256);
    }
    // An array left at its fill value sums to 256 x -7 = -1792, so a sum of 0 also shows that it
    // was cleared.
    static int Sum(const std::array<int, 256>& counts) { return std::accumulate(counts.begin(), counts.end(), 0); }
};

TEST(Histogram, EachArraySumsToSelectedPixels)
{
    CDibImage image;
    // The largest values are 180, 200 and 24, so no channel wraps at 256 and each count can be
    // worked out by hand.
    ASSERT_TRUE(fixtures::Make24(image, 7, 5, [](int x, int y) { return Rgb(x * 30, y * 50, x * y); }));
    Counts counts;
    ASSERT_EQ(counts.Compute(image), 1);
    EXPECT_EQ(Counts::Sum(counts.red), 35);
    EXPECT_EQ(Counts::Sum(counts.green), 35);
    EXPECT_EQ(Counts::Sum(counts.blue), 35);
    EXPECT_EQ(counts.red[60], 5);    // column 2
    EXPECT_EQ(counts.green[200], 7); // row 4
    // Column 0 has 5 pixels and row 0 has 7, with the corner shared: 5 + 7 - 1 = 11.
    EXPECT_EQ(counts.blue[0], 11);   // column 0 or row 0
}

TEST(Histogram, UniformSelectionCountsOneValuePerChannel)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 6, 6, [](int x, int y) {
        return x >= 1 && x < 4 && y >= 2 && y < 4 ? Rgb(10, 20, 30) : Rgb(99, 99, 99);
    }));
    // Right and bottom are exclusive: columns 1 to 3 by rows 2 and 3 give the 6 pixels counted
    // below.
    fixtures::Select(image, 1, 2, 4, 4);
    Counts counts;
    ASSERT_EQ(counts.Compute(image), 1);
    EXPECT_EQ(counts.red[10], 6);
    EXPECT_EQ(counts.green[20], 6);
    EXPECT_EQ(counts.blue[30], 6);
    // 3 channels x 6 pixels; a counted pixel from outside the selection would raise the total.
    EXPECT_EQ(Counts::Sum(counts.red) + Counts::Sum(counts.green) + Counts::Sum(counts.blue), 18);
}

TEST(Histogram, ShortRedArrayCountsOnlyItsValues)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 256, 1, [](int x, int) { return Rgb(x, x, x); }));
    Counts counts;
    ASSERT_EQ(counts.Compute(image, 128), 1);
    // Only the first 128 entries can be summed, since the others still hold -7. Red values 128 to
    // 255 are dropped, while green and blue count all 256 pixels.
    EXPECT_EQ(std::accumulate(counts.red.begin(), counts.red.begin() + 128, 0), 128);
    EXPECT_EQ(counts.red[127], 1);
    EXPECT_EQ(counts.red[128], -7); // beyond the array's length: untouched
    EXPECT_EQ(Counts::Sum(counts.green), 256);
    EXPECT_EQ(Counts::Sum(counts.blue), 256);
}

TEST(Histogram, EmptyImageLeavesArraysAlone)
{
    CDibImage image;
    Counts counts;
    // Without a picture the call returns 0 before it clears anything, so the fill value survives.
    EXPECT_EQ(counts.Compute(image), 0);
    EXPECT_EQ(counts.red[0], -7);
    EXPECT_EQ(counts.blue[255], -7);
}

TEST(Histogram, IndexPictureCountsNothing)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::MakeIndexed(image, 3, 3, 8, {fixtures::Entry(0, 0, 0)}, [](int, int) { return 0u; }));
    Counts counts;
    EXPECT_EQ(counts.Compute(image), 0);
    // The result is 0 as for an empty image, but here the arrays have been cleared: untouched ones
    // would sum to 3 x -1792 = -5376.
    EXPECT_EQ(Counts::Sum(counts.red) + Counts::Sum(counts.green) + Counts::Sum(counts.blue), 0);
}

TEST(Histogram, SelectionWithoutPixelsCountsZero)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 3, 3, Rgb(1, 1, 1)));
    // Left 3 lies beyond right 0, so no column qualifies. That still counts as success, with
    // cleared arrays.
    fixtures::Select(image, 3, 0, 0, 3);
    Counts counts;
    EXPECT_EQ(counts.Compute(image), 1);
    EXPECT_EQ(Counts::Sum(counts.red), 0);
}

TEST(Histogram, SelectionBeyondPictureCountsUpToFirstOutsidePoint)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 4, 4, Rgb(5, 6, 7)));
    fixtures::Select(image, 0, 1, 4, 6); // rows 1 to 3 exist, row 4 does not
    Counts counts;
    EXPECT_EQ(counts.Compute(image), 0);
    // Rows 1 to 3 of 4 pixels each were counted before the walk met row 4; they stay in the array
    // although the call returns 0.
    EXPECT_EQ(counts.red[5], 12);
}

// The counts of a per-pixel walk over the selection's rectangle.
Counts ReferenceCounts(const CDibImage& image, const RECT& rect)
{
    Counts counts;
    // The increments below need a start at 0 instead of the constructor's -7.
    counts.Fill(0);
    for (LONG y = rect.top; y < rect.bottom; ++y)
        for (LONG x = rect.left; x < rect.right; ++x) {
            // The rectangle must lie inside the picture: PixelAt gives 0xFFFFFFFF for a failed
            // read, which would be counted as 255 in each channel.
            const DWORD colour = fixtures::PixelAt(image, x, y);
            ++counts.red[colour & 0xFF];
            ++counts.green[(colour >> 8) & 0xFF];
            ++counts.blue[(colour >> 16) & 0xFF];
        }
    return counts;
}

struct LargeCase {
    const char* name;
    int threads;
    bool vectors;
    RECT select;
};

// Test ids and failures name the row, not its bytes.
void PrintTo(const LargeCase& row, std::ostream* out)
{
    *out << row.name;
}

class HistogramLarge : public testing::TestWithParam<LargeCase> {
protected:
    // Runs even when a failed ASSERT leaves the test body early, so a row's thread count and
    // vector setting do not reach later tests.
    void TearDown() override
    {
        SetWorkerThreads(0);
        vectorforms::SetEnabled(true);
    }
};

// Pictures large enough for runs of rows to count byte pairs: grey areas
// (runs of equal values), random pixels, and selections whose rows leave
// pixels over after the groups of four.
TEST_P(HistogramLarge, SameAsPerPixelCount)
{
    const LargeCase& row = GetParam();
    SetWorkerThreads(row.threads);
    vectorforms::SetEnabled(row.vectors);
    // The fixed seed and Make24's fixed walk order give every row of the table the same picture.
    std::mt19937 random(11);
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 1503, 1001, [&random](int x, int y) {
        return x < 400 && y < 300 ? Rgb(77, 77, 77) : DWORD(random() & 0xFFFFFF);
    }));
    fixtures::Select(image, row.select.left, row.select.top, row.select.right, row.select.bottom);
    Counts counts;
    ASSERT_EQ(counts.Compute(image), 1);
    // The reference reads one pixel at a time, so its counts do not depend on how ComputeHistogram
    // divides the work.
    const Counts expected = ReferenceCounts(image, row.select);
    EXPECT_EQ(counts.red, expected.red);
    EXPECT_EQ(counts.green, expected.green);
    EXPECT_EQ(counts.blue, expected.blue);
}

// 1503 columns are 375 groups of four and 3 pixels over; columns 3 to 1501 are 374 groups and 3
// over. The odd left edges start a row's bytes at offset 3 or 9, off a four-byte boundary.
const LargeCase kLargeCases[] = {
    {"Whole1Thread", 1, true, {0, 0, 1503, 1001}},       {"Whole2Threads", 2, true, {0, 0, 1503, 1001}},
    {"OddColumns2Threads", 2, true, {1, 2, 1501, 1000}}, {"Whole7Threads", 7, true, {0, 0, 1503, 1001}},
    {"PlainSums1Thread", 1, false, {3, 0, 1502, 1001}},
};

// The names become part of the test ids, for which GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Histogram, HistogramLarge, testing::ValuesIn(kLargeCases),
                         [](const testing::TestParamInfo<LargeCase>& row) { return std::string(row.param.name); });

} // namespace
