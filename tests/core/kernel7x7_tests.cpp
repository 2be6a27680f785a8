// The user-defined 7x7 kernel.
#include "filteroracle.h"
#include "imagefixtures.h"

#include "image/neighbourhood.h"

#include <gtest/gtest.h>

#include <climits>

using fixtures::AllPixels;
using fixtures::PixelAt;
using fixtures::Rgb;

namespace {

// The cells of a grid whose only non-zero cell is (row, column).
std::vector<int> OneCell(int row, int column, int value)
{
    std::vector<int> cells(49, 0);
    // Cells are numbered row by row: (3, 3), the centre, is 24 and (3, 4), to its right, is 25.
    cells[std::size_t(7 * row + column)] = value;
    return cells;
}

// cells must hold at least 49 values, as the span takes the pointer and the length without
// checking them against the vector.
CKernel7x7 FromCells(const std::vector<int>& cells, int divisor, int bias)
{
    return CKernel7x7::FromGrid(std::span<const int, 49>(cells.data(), 49), divisor, bias);
}

// On the 6x5 picture red and green reach 170 and blue 79, so nothing wraps. Each step in x or y
// changes the colour, so a shift by one pixel shows.
DWORD Gradient(int x, int y)
{
    return Rgb(20 + 30 * x, 10 + 40 * y, 7 * x + 11 * y);
}

TEST(Kernel7x7, NewKernelIsTheIdentityAndGridCellsMapToColumnMajorStorage)
{
    const CKernel7x7 identity;
    // 24 = 7 x 3 + 3 is the centre, whether cells are counted by rows or by columns.
    for (int i = 0; i < 49; ++i)
        EXPECT_EQ(identity.m_nCoef[i], i == 24 ? 1 : 0) << i;
    EXPECT_EQ(identity.m_nDivisor, 1);
    EXPECT_EQ(identity.m_nBias, 0);

    int grid[49];
    // Each cell holds its own row-by-row number, so a stored value tells which cell it came from.
    for (int i = 0; i < 49; ++i)
        grid[i] = i;
    const CKernel7x7 kernel = CKernel7x7::FromGrid(grid, -3, 12);
    // Row and column change places in storage: the cell at row 0, column 1 holds 1 and must turn
    // up at m_nCoef[7].
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c)
            EXPECT_EQ(kernel.m_nCoef[7 * c + r], 7 * r + c);
    EXPECT_EQ(kernel.m_nDivisor, -3);
    EXPECT_EQ(kernel.m_nBias, 12);
}

TEST(Kernel7x7, RandomKernelsMatchReferenceBeyondThirtyTwoBits)
{
    std::mt19937 random(41);
    struct CRange {
        int low, high;
    };
    // Small weights, weights whose sums overflow 32 bits, and the extremes.
    const CRange ranges[] = {{-9, 9}, {-(1 << 30), 1 << 30}, {INT_MIN, INT_MAX}};
    // Negative divisors flip the sign of the sum, and the extremes check that the division itself
    // is done in more than 32 bits where needed.
    const int divisors[] = {1, -1, 49, -5, 1 << 24, INT_MIN, INT_MAX};
    int round = 0;
    for (const CRange& range : ranges)
        for (int divisor : divisors) {
            std::uniform_int_distribution<int> weight(range.low, range.high);
            std::vector<int> cells(49);
            for (int& cell : cells)
                cell = weight(random);
            // The bias kind repeats every 3 rounds and there are 7 divisors per range, so each
            // divisor meets all three kinds: divisor 1 comes up in rounds 0, 7 and 14, which leave
            // 0, 1 and 2.
            const int bias = round % 3 == 0   ? std::uniform_int_distribution<int>(-400, 400)(random)
                             : round % 3 == 1 ? INT_MIN
                                              : INT_MAX;
            CKernel7x7 kernel = FromCells(cells, divisor, bias);
            SCOPED_TRACE("round " + std::to_string(round));
            // An empty result means that engine and reference agree; otherwise the text is printed
            // with the round from the trace.
            EXPECT_EQ(oracle::CompareWithEngine(kernel, oracle::Kernel(cells, 7, divisor, bias), 100 + round), "");
            ++round;
        }
}

// Weights whose sums stay within 16 bits take the narrow path: every
// divisor, also ones that make every quotient 0, and biases that reach past
// any sum.
TEST(UserKernel7x7, NarrowSumsWithEveryDivisorMatchReference)
{
    std::mt19937 random(43);
    // With the weights below a sum reaches at most 49 x 2 x 255 = 24990 in size, so dividing by
    // 32767 or anything larger leaves less than 1.
    const int divisors[] = {1, -1, 49, -5, 3, 32767, -32768, 1 << 24, INT_MIN, INT_MAX};
    const int biases[] = {0, 17, -300, 40000, -40000, INT_MIN, INT_MAX};
    int round = 0;
    for (int divisor : divisors) {
        // Weights up to 2 in size keep every sum, at most 24990, under the 16-bit limit of 32767.
        // Wider weights could leave the narrow path.
        std::uniform_int_distribution<int> weight(-2, 2);
        std::vector<int> cells(49);
        for (int& cell : cells)
            cell = weight(random);
        // The 7 biases start over for the last 3 of the 10 divisors: 1 << 24 is paired with 0
        // again.
        const int bias = biases[std::size_t(round) % std::size(biases)];
        CKernel7x7 kernel = FromCells(cells, divisor, bias);
        SCOPED_TRACE("divisor " + std::to_string(divisor) + " bias " + std::to_string(bias));
        EXPECT_EQ(oracle::CompareWithEngine(kernel, oracle::Kernel(cells, 7, divisor, bias), 300 + round), "");
        ++round;
    }
}

// expected is a plain function pointer, so the lambdas in the table cannot capture anything.
struct UserCase {
    const char* name;
    std::vector<int> cells;
    int divisor, bias;
    DWORD (*expected)(int x, int y); // on the 6x5 gradient, selection whole
};

void PrintTo(const UserCase& test, std::ostream* out)
{
    *out << test.name;
}

// Samples outside the picture count as 0, hence the black last column or row in the shifting
// cases. Results are limited to 0 to 255, so divisor -1 gives black. In the huge-weight cases a
// sample of 170 times 1 << 30 needs more than 32 bits before the division brings it back to 170.
const UserCase kUserCases[] = {
    {"IdentityLeavesPixels", OneCell(3, 3, 1), 1, 0, Gradient},
    {"CellRightOfCentreShiftsLeft", OneCell(3, 4, 1), 1, 0,
     [](int x, int y) { return x == 5 ? Rgb(0, 0, 0) : Gradient(x + 1, y); }},
    {"CellBelowCentreShiftsUp", OneCell(4, 3, 1), 1, 0,
     [](int x, int y) { return y == 4 ? Rgb(0, 0, 0) : Gradient(x, y + 1); }},
    {"Bias255Whitens", std::vector<int>(49, 0), 1, 255, [](int, int) { return Rgb(255, 255, 255); }},
    {"BiasMinus10DarkensStoppingAtZero", OneCell(3, 3, 1), 1, -10,
     [](int x, int y) {
         const DWORD c = Gradient(x, y);
         // Each channel stops at 0 by itself: pixel (0, 0) goes from (20, 10, 0) to (10, 0, 0).
         return Rgb(std::max(0, oracle::Red(c) - 10), std::max(0, oracle::Green(c) - 10),
                    std::max(0, oracle::Blue(c) - 10));
     }},
    {"DivisorMinus1Blackens", OneCell(3, 3, 1), -1, 0, [](int, int) { return Rgb(0, 0, 0); }},
    {"HugeWeightOverHugeDivisorKeepsPixels", OneCell(3, 3, 1 << 30), 1 << 30, 0, Gradient},
    {"NegativeHugeWeightOverNegativeDivisorKeepsPixels", OneCell(3, 3, -(1 << 30)), -(1 << 30), 0, Gradient},
};

class UserKernelTest : public testing::TestWithParam<UserCase> {};

TEST_P(UserKernelTest, GivesHandComputedPixelsAndAFilterEntry)
{
    const UserCase& test = GetParam();
    CDibImage image;
    // With 6 columns and 5 rows, the 7x7 window reaches outside the picture at every pixel, so all
    // of them exercise the edge handling.
    ASSERT_TRUE(fixtures::Make24(image, 6, 5, Gradient));
    CKernel7x7 kernel = FromCells(test.cells, test.divisor, test.bias);
    ASSERT_EQ(image.ApplyNeighbourhoodFilter(kernel), 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(PixelAt(image, x, y), test.expected(x, y)) << "at " << x << "," << y;
    EXPECT_EQ(image.GetUndoDescription(), "Filter");
    // The whole filter run is one undo step.
    EXPECT_EQ(image.GetUndoCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Kernels, UserKernelTest, testing::ValuesIn(kUserCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Kernel7x7, BoxMeanKeepsInsideAndDarkensTowardsTheEdges)
{
    CDibImage image;
    // 98 is 2 x 49, so a window with n samples inside gives exactly 2n and rounding plays no part:
    // 28 samples give 56, 16 give 32.
    ASSERT_TRUE(fixtures::Make24(image, 9, 9, Rgb(98, 98, 98)));
    CKernel7x7 kernel = FromCells(std::vector<int>(49, 1), 49, 0);
    ASSERT_EQ(image.ApplyNeighbourhoodFilter(kernel), 1);
    // The window around (4, 4) spans 1 to 7 both ways and stays inside the 9x9 picture.
    EXPECT_EQ(PixelAt(image, 4, 4), Rgb(98, 98, 98));
    EXPECT_EQ(PixelAt(image, 4, 0), Rgb(56, 56, 56)); // 7 x 4 of 49 samples
    EXPECT_EQ(PixelAt(image, 0, 0), Rgb(32, 32, 32)); // 4 x 4 of 49 samples
}

TEST(Kernel7x7, DivisorZeroIsRefusedWithPictureAndHistoryUntouched)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 4, 3, Gradient));
    // Two negations and one undo leave one entry on each side of the history, so a refused filter
    // that added an undo entry or dropped the redo entry would be noticed.
    ASSERT_EQ(image.Negate(), 1);
    ASSERT_EQ(image.Negate(), 1);
    ASSERT_EQ(image.Undo(), 1);
    const std::vector<DWORD> before = AllPixels(image);
    CKernel7x7 kernel = FromCells(OneCell(3, 3, 1), 0, 0);
    EXPECT_FALSE(kernel.IsValid());
    EXPECT_EQ(image.ApplyNeighbourhoodFilter(kernel), 0);
    EXPECT_EQ(AllPixels(image), before);
    EXPECT_EQ(image.GetUndoCount(), 1);
    EXPECT_EQ(image.GetRedoCount(), 1);
    EXPECT_EQ(image.GetUndoDescription(), "Negate");
    EXPECT_EQ(image.GetRedoDescription(), "Negate");
}

TEST(Kernel7x7, EightBitPictureFailsWithRedoEntryFilter)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::MakeIndexed(image, 3, 3, 8, {fixtures::Entry(0, 0, 0), fixtures::Entry(50, 60, 70)},
                                      [](int x, int) { return DWORD(x % 2); }));
    const std::vector<DWORD> before = AllPixels(image);
    // The default kernel is the valid identity, so the failure comes from the picture's depth and
    // not from the kernel.
    CKernel7x7 kernel;
    EXPECT_EQ(image.ApplyNeighbourhoodFilter(kernel), 0);
    EXPECT_EQ(AllPixels(image), before);
    // Unlike a zero divisor, this failure does touch the history: nothing can be undone, but an
    // entry named Filter is left on the redo side.
    EXPECT_FALSE(image.CanUndo());
    EXPECT_EQ(image.GetRedoDescription(), "Filter");
}

} // namespace
