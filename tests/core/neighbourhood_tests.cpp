// The neighbourhood engine and the built-in 3x3 masks.
#include "filteroracle.h"
#include "imagefixtures.h"

#include "image/neighbourhood.h"
#include "image/operations.h"
#include "platform/stringtable.h"

#include <gtest/gtest.h>

#include <set>

using fixtures::AllPixels;
using fixtures::PixelAt;
using fixtures::Rgb;

namespace {

DWORD Grey(int value)
{
    return Rgb(value, value, value);
}

// Gives the nine weights row by row, the order the oracle takes; CKernel3x3 stores its
// coefficients column by column, so the two lists are not interchangeable.
std::vector<int> Flatten(const int (&rows)[3][3])
{
    std::vector<int> weights;
    for (const auto& row : rows)
        weights.insert(weights.end(), std::begin(row), std::end(row));
    return weights;
}

// The mask rows of the operation table.
std::vector<const COperation*> MaskRows()
{
    // The vector holds pointers into the operation table, which must stay in place until the tests
    // that receive them have run.
    std::vector<const COperation*> rows;
    for (const COperation& operation : Operations())
        if (operation.parameter.kind == EParameter::Mask)
            rows.push_back(&operation);
    return rows;
}

// "sobel1": the step word and the row's fixed argument.
std::string MaskName(const COperation* row)
{
    // Step word and argument together must be unique among the mask rows, because gtest rejects
    // duplicate test names.
    return std::string(row->pszStep) + std::to_string(row->parameter.nFixed);
}

} // namespace

// Test ids and failures name the row, not its address.
void PrintTo(const COperation* row, std::ostream* out)
{
    *out << MaskName(row);
}

namespace {

// ---- Every mask of the table against the oracle ----

class MaskRowTest : public testing::TestWithParam<const COperation*> {};

TEST_P(MaskRowTest, MatchesReferenceOnRandomPictures)
{
    const COperation& row = *GetParam();
    // FromRows is given no divisor or bias, so the oracle gets the defaults of a new kernel, 1 and
    // 0.
    CKernel3x3 kernel = CKernel3x3::FromRows(row.mask);
    EXPECT_EQ(oracle::CompareWithEngine(kernel, oracle::Kernel(Flatten(row.mask), 3, 1, 0), 11), "");
}

// Goes through RunOperation, so it checks how the table row is wired to its mask and undo text,
// while the test above checks the mask arithmetic alone.
TEST_P(MaskRowTest, RowRunsItsMaskUnderItsUndoText)
{
    const COperation& row = *GetParam();
    std::mt19937 random(5);
    CDibImage image;
    const RECT rect = oracle::MakeRandomPicture(image, random, 7, 6);
    // Must be computed before the operation runs, since that overwrites the picture it is derived
    // from.
    const std::vector<DWORD> expected = oracle::Expected(image, rect, oracle::Kernel(Flatten(row.mask), 3, 1, 0));
    ASSERT_EQ(RunOperation(row, image), 1);
    EXPECT_EQ(AllPixels(image), expected);
    EXPECT_EQ(image.GetUndoDescription(), LoadStringText(row.nUndoId));
}

INSTANTIATE_TEST_SUITE_P(Masks, MaskRowTest, testing::ValuesIn(MaskRows()),
                         [](const testing::TestParamInfo<const COperation*>& row) { return MaskName(row.param); });

TEST(UserKernel3x3, LargeCoefficientsAndNegativeDivisorsMatchReference)
{
    std::mt19937 random(23);
    // Both bounds are inclusive. A single product of 2^30 and a sample of 255 already exceeds 32
    // bits, so the weighted sum needs a wider type.
    std::uniform_int_distribution<int> coef(-(1 << 30), 1 << 30);
    const int divisors[] = {1, -1, 3, -7, 1 << 20, -(1 << 29), 2147483647};
    for (int divisor : divisors) {
        CKernel3x3 kernel;
        std::vector<int> weights(9);
        // One random value goes to both sides under different indices: row 0, column 2 is
        // weights[2] for the oracle but m_nCoef[6] in the kernel.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                kernel.m_nCoef[3 * c + r] = weights[std::size_t(3 * r + c)] = coef(random);
        kernel.m_nDivisor = divisor;
        // The bias can exceed the channel range in both directions, so it can push a result past
        // either limit.
        kernel.m_nBias = std::uniform_int_distribution<int>(-300, 300)(random);
        // Names the divisor in a failure message, as all rounds share one test.
        SCOPED_TRACE(divisor);
        EXPECT_EQ(oracle::CompareWithEngine(kernel, oracle::Kernel(weights, 3, divisor, kernel.m_nBias), divisor), "");
    }
}

// ---- Hand-computed results on uniform pictures ----

struct UniformCase {
    const char* name;
    int (*run)(CDibImage&);
    // The grey value of the whole picture, also expected unchanged outside the selection.
    int fill;
    // Expected channel value from the number of missing neighbour rows and
    // columns at a pixel: (top row, bottom row, left column, right column).
    int (*expected)(bool top, bool bottom, bool left, bool right, int fill);
};

void PrintTo(const UniformCase& test, std::ostream* out)
{
    *out << test.name;
}

// Brings a hand-computed sum into the channel range, as the filter does: three times 100 becomes
// 255.
int Clip(int value)
{
    return std::clamp(value, 0, 255);
}

// Missing neighbours count as zero, so edges lose part of the mask. Sharpen(0) weighs the centre 9
// and its neighbours -8 in total: inside, 900 - 800 keeps 100, while an edge lacks three
// neighbours and gives 900 - 500 = 400, clipped to 255. In Sharpen(1) and Sharpen(2) each missing
// side adds the fill once: 70 becomes 140 inside, 210 on an edge and 280, clipped, in a corner.
// Unknown kinds leave the pixels alone but still return 1 and record an undo entry, as the shared
// test body requires.
const UniformCase kUniformCases[] = {
    {"Balanced0Of100KeepsInsideAndWhitensEdges", [](CDibImage& i) { return i.Sharpen(0); }, 100,
     [](bool t, bool b, bool l, bool r, int c) { return (t || b || l || r) ? 255 : c; }},
    {"Balanced1GivesTwiceOnEdgesThriceInCorners", [](CDibImage& i) { return i.Sharpen(1); }, 60,
     [](bool t, bool b, bool l, bool r, int c) { return Clip(c * (1 + int(t || b) + int(l || r))); }},
    {"Balanced1ClipsCorners", [](CDibImage& i) { return i.Sharpen(1); }, 100,
     [](bool t, bool b, bool l, bool r, int c) { return Clip(c * (1 + int(t || b) + int(l || r))); }},
    {"UnbalancedDoublesInside", [](CDibImage& i) { return i.Sharpen(2); }, 70,
     [](bool t, bool b, bool l, bool r, int c) { return Clip(c * (2 + int(t || b) + int(l || r))); }},
    {"SobelHorizontalWhitensOnlyTopRow", [](CDibImage& i) { return i.SobelFilter(0); }, 100,
     [](bool t, bool, bool, bool, int) { return t ? 255 : 0; }},
    {"UnknownKindLeavesPixels", [](CDibImage& i) { return i.Sharpen(5); }, 77,
     [](bool, bool, bool, bool, int c) { return c; }},
    {"NegativeKindLeavesPixels", [](CDibImage& i) { return i.PrewittFilter(-1); }, 33,
     [](bool, bool, bool, bool, int c) { return c; }},
};

class UniformTest : public testing::TestWithParam<UniformCase> {};

TEST_P(UniformTest, GivesHandComputedValues)
{
    const UniformCase& test = GetParam();
    // The selection (1, 1, 6, 5) of a 7x6 picture: its edges lie inside the
    // picture, so neighbours outside it are missing although pixels exist.
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 7, 6, Grey(test.fill)));
    fixtures::Select(image, 1, 1, 6, 5);
    ASSERT_EQ(test.run(image), 1);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x) {
            const bool inside = x >= 1 && x < 6 && y >= 1 && y < 5;
            // The last row and column of the selection are 4 and 5, one less than its exclusive
            // bounds.
            const int value = inside ? test.expected(y == 1, y == 4, x == 1, x == 5, test.fill) : test.fill;
            EXPECT_EQ(PixelAt(image, x, y), Grey(value)) << "at " << x << "," << y;
        }
    EXPECT_EQ(image.GetUndoDescription(), "Filter");
    // However many pixels change, one filter run makes one undo step.
    EXPECT_EQ(image.GetUndoCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Kernels, UniformTest, testing::ValuesIn(kUniformCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Half white, half black ----

struct SplitCase {
    const char* name;
    int (*run)(CDibImage&);
    bool leftWhite;
    // The complete list: a column not named here must come out black.
    std::set<int> whiteColumns;
};

void PrintTo(const SplitCase& test, std::ostream* out)
{
    *out << test.name;
}

// SobelFilter(1) subtracts the left neighbours from the right ones. Black to white gives a
// positive sum at columns 2 and 3, clipped to 255. White to black makes those sums negative,
// clipped to 0, and only column 0 turns white: its left neighbours are missing, so nothing offsets
// the white on its right.
const SplitCase kSplitCases[] = {
    {"PrewittNorthWhitensBothBoundaryColumns", [](CDibImage& i) { return i.PrewittFilter(0); }, true, {2, 3}},
    {"SobelVerticalBlackToWhiteWhitensBoundary", [](CDibImage& i) { return i.SobelFilter(1); }, false, {2, 3}},
    {"SobelVerticalWhiteToBlackWhitensLeftEdgeOnly", [](CDibImage& i) { return i.SobelFilter(1); }, true, {0}},
};

class SplitTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, ExactlyTheListedColumnsTurnWhite)
{
    const SplitCase& test = GetParam();
    CDibImage image;
    // The comparison flips the halves: with leftWhite set, columns 0 to 2 are white, otherwise
    // columns 3 to 5.
    ASSERT_TRUE(fixtures::Make24(image, 6, 3, [&](int x, int) { return Grey((x < 3) == test.leftWhite ? 255 : 0); }));
    ASSERT_EQ(test.run(image), 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(PixelAt(image, x, y), Grey(test.whiteColumns.count(x) ? 255 : 0)) << "at " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Edges, SplitTest, testing::ValuesIn(kSplitCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- The engine ----

TEST(NeighbourhoodEngine, OnePixelSelectionSeesOnlyItsCentre)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 3, 3, Grey(20)));
    fixtures::Select(image, 1, 1, 2, 2);
    ASSERT_EQ(image.Sharpen(0), 1);
    // Only the centre weight of 9 applies: 9 * 20 = 180. Had the equal neighbours in the picture
    // been read, the pixel would have stayed 20.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(PixelAt(image, x, y), Grey(x == 1 && y == 1 ? 180 : 20));
}

TEST(NeighbourhoodEngine, PixelsOutsideTheSelectionAreNeitherReadNorChanged)
{
    // Two pictures that differ only outside the selection give the same
    // result inside it, and keep their own outside pixels.
    std::mt19937 random(3);
    CDibImage first, second;
    // The rectangles returned here are ignored; both pictures get the same selection below.
    oracle::MakeRandomPicture(first, random, 8, 7);
    oracle::MakeRandomPicture(second, random, 8, 7);
    // These bounds must match the selection (1, 2, 6, 5) set below, or the two pictures would also
    // differ inside it.
    for (int y = 2; y < 5; ++y)
        for (int x = 1; x < 6; ++x) {
            const DWORD value = PixelAt(first, x, y);
            second.WritePixel(x, y, &value);
        }
    fixtures::Select(first, 1, 2, 6, 5);
    fixtures::Select(second, 1, 2, 6, 5);
    // Taken before the filters run, as the reference for the pixels outside.
    const std::vector<DWORD> firstBefore = AllPixels(first), secondBefore = AllPixels(second);
    ASSERT_EQ(first.PrewittFilter(3), 1);
    ASSERT_EQ(second.PrewittFilter(3), 1);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 1 && x < 6 && y >= 2 && y < 5;
            // AllPixels lists the picture row by row, eight pixels to a row.
            const std::size_t i = std::size_t(y) * 8 + x;
            if (inside)
                EXPECT_EQ(PixelAt(first, x, y), PixelAt(second, x, y)) << "at " << x << "," << y;
            else {
                EXPECT_EQ(PixelAt(first, x, y), firstBefore[i]);
                EXPECT_EQ(PixelAt(second, x, y), secondBefore[i]);
            }
        }
}

// Covers both ways in, a caller's own kernel and a built-in mask; neither may leave a history
// entry when there is no picture.
TEST(NeighbourhoodEngine, WithoutPictureFailsAndRecordsNothing)
{
    CDibImage image;
    CKernel3x3 kernel;
    EXPECT_EQ(image.ApplyNeighbourhoodFilter(kernel), 0);
    EXPECT_EQ(image.Sharpen(0), 0);
    EXPECT_FALSE(image.CanUndo());
    EXPECT_FALSE(image.CanRedo());
}

TEST(NeighbourhoodEngine, EightBitPictureFailsAtFirstWriteAndLeavesRedoEntry)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::MakeIndexed(image, 4, 3, 8, {fixtures::Entry(0, 0, 0), fixtures::Entry(255, 255, 255)},
                                      [](int x, int y) { return DWORD((x + y) % 2); }));
    const std::vector<DWORD> before = AllPixels(image);
    EXPECT_EQ(image.Sharpen(0), 0);
    EXPECT_EQ(image.MedianFilter3x3(), 0);
    EXPECT_EQ(AllPixels(image), before);
    EXPECT_EQ(image.GetBitsPerPixel(), 8);
    EXPECT_FALSE(image.CanUndo());
    EXPECT_EQ(image.GetRedoDescription(), "Filter");
    // Each failed run leaves its own entry on the redo side, and the second does not discard the
    // first.
    EXPECT_EQ(image.GetRedoCount(), 2);
}

TEST(NeighbourhoodEngine, InvertedSelectionHoldsNoPixel)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 5, 4, Grey(50)));
    // Left exceeds right and top exceeds bottom. This counts as an empty selection, not an error:
    // the call returns 1 and still records an undo step, unlike a selection that sticks out of the
    // picture.
    fixtures::Select(image, 4, 3, 1, 1);
    EXPECT_EQ(image.Sharpen(0), 1);
    EXPECT_EQ(AllPixels(image), std::vector<DWORD>(20, Grey(50)));
    EXPECT_EQ(image.GetUndoDescription(), "Filter");
}

TEST(NeighbourhoodEngine, SelectionReachingOutsideThePictureFailsAndRestores)
{
    // Against the 5x4 picture these overhang the right, bottom, left and top side in turn.
    const RECT rects[] = {{2, 1, 8, 3}, {1, 2, 4, 9}, {-1, 0, 3, 2}, {0, -2, 3, 2}};
    for (const RECT& rect : rects) {
        CDibImage image;
        // The formula gives each pixel its own value, at most 101, so a pixel that was filtered
        // and not restored would show.
        ASSERT_TRUE(fixtures::Make24(image, 5, 4, [](int x, int y) { return Grey(20 * x + 7 * y); }));
        const std::vector<DWORD> before = AllPixels(image);
        fixtures::Select(image, rect.left, rect.top, rect.right, rect.bottom);
        EXPECT_EQ(image.MeanFilter3x3(), 0);
        EXPECT_EQ(AllPixels(image), before);
        // The rolled back run stays as a redo entry, unlike an invalid filter, which is refused
        // before any history is touched.
        EXPECT_EQ(image.GetRedoDescription(), "Filter");
        EXPECT_FALSE(image.CanUndo());
    }
}

TEST(NeighbourhoodEngine, InvalidFilterIsRefusedBeforeAnythingChanges)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 4, 4, Grey(90)));
    // Negate and Undo leave one redo entry as a marker. A filter run that started and failed would
    // leave a "Filter" entry, so finding just "Negate" afterwards shows that the refusal came
    // first.
    ASSERT_EQ(image.Negate(), 1);
    ASSERT_EQ(image.Undo(), 1);
    const std::vector<DWORD> before = AllPixels(image);
    CKernel3x3 kernel;
    // A zero divisor is what makes this kernel invalid.
    kernel.m_nDivisor = 0;
    EXPECT_EQ(image.ApplyNeighbourhoodFilter(kernel), 0);
    EXPECT_EQ(AllPixels(image), before);
    EXPECT_FALSE(image.CanUndo());
    EXPECT_EQ(image.GetRedoCount(), 1);
    EXPECT_EQ(image.GetRedoDescription(), "Negate");
}

TEST(NeighbourhoodEngine, UndoLimitZeroStillFiltersAndUndoRestores)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 3, 3, Grey(100)));
    image.SetUndoLevels(0);
    EXPECT_EQ(image.Sharpen(2), 1);
    // Sharpen(2) doubles a pixel with a full window: 100 becomes 200, although no undo step may be
    // kept.
    EXPECT_EQ(PixelAt(image, 1, 1), Grey(200));
    EXPECT_FALSE(image.CanUndo());

    image.SetUndoLevels(4);
    // The centre is now 200 among neighbours clipped to 255. Those cancel in the Sobel mask and
    // give 0, so finding 200 again proves that Undo restored the pixel.
    ASSERT_EQ(image.SobelFilter(0), 1);
    ASSERT_EQ(image.Undo(), 1);
    EXPECT_EQ(PixelAt(image, 1, 1), Grey(200));
    EXPECT_EQ(image.GetRedoDescription(), "Filter");
}

TEST(NeighbourhoodEngine, LeavesNoBlockLocked)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 6, 5, Grey(40)));
    ASSERT_EQ(image.MedianFilter5x5(), 1);
    // Each lock the filter takes on the picture's memory must be released again, so the count is
    // back at zero after the run.
    EXPECT_EQ(GlobalLockCount(image.GetDibHandle()), 0);
}

TEST(Kernel3x3, NewKernelIsTheIdentityAndRowsMapToColumnMajorStorage)
{
    const CKernel3x3 identity;
    // Index 4 is the centre in row order and column order alike, so this check cannot tell the two
    // apart; the rows below can.
    EXPECT_EQ(std::vector<int>(std::begin(identity.m_nCoef), std::end(identity.m_nCoef)),
              (std::vector<int>{0, 0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(identity.m_nDivisor, 1);
    EXPECT_EQ(identity.m_nBias, 0);

    const int rows[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const CKernel3x3 kernel = CKernel3x3::FromRows(rows);
    // The value at row r and column c lands at index 3 * c + r: the 2 of row 0, column 1 is at
    // index 3.
    EXPECT_EQ(std::vector<int>(std::begin(kernel.m_nCoef), std::end(kernel.m_nCoef)),
              (std::vector<int>{1, 4, 7, 2, 5, 8, 3, 6, 9}));
}

TEST(Kernel3x3, FilterPixelWithoutLockedPixelsAndOnNonTwentyFourBitWork)
{
    CDibImage work;
    ASSERT_TRUE(fixtures::Make24(work, 3, 3, [](int x, int y) { return Grey(10 * x + y); }));
    // The result is dereferenced unchecked, so the table must keep a "sobel" row with argument 0.
    CKernel3x3 kernel = CKernel3x3::FromRows(FindOperation("sobel", 0)->mask);
    // The 10 * x part cancels between left and right. The rows above and below differ by 2,
    // weighted 1, 2, 1, which gives 2 * 4 = 8; a mask with rows and columns swapped would give 20
    // * 4 = 80.
    EXPECT_EQ(kernel.FilterPixel(work, nullptr, 1, 1), Grey(8));

    CDibImage indexed;
    // All pixels point at the entry (9, 9, 9). If they were read, the identity kernel with its
    // bias would give 9 + 7 = 16 and not the bias alone.
    ASSERT_TRUE(fixtures::MakeIndexed(indexed, 3, 3, 8, {fixtures::Entry(0, 0, 0), fixtures::Entry(9, 9, 9)},
                                      [](int, int) { return DWORD(1); }));
    CKernel3x3 biased;
    biased.m_nBias = 7;
    // Every sample of a work image that is not 24-bit is missing.
    EXPECT_EQ(biased.FilterPixel(indexed, nullptr, 1, 1), Grey(7));
}

} // namespace
