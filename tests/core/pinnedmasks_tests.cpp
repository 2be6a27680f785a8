// Each built-in mask pinned by its effect, worked out by hand and written
// here (the production mask table is not read): on a 5 x 5 grey picture of
// 100 with a brighter (150) or darker (50) centre, every pixel whose window
// lies inside the picture becomes 100 x (the mask's sum) plus or minus 50 x
// the weight the centre has in its window, clipped. A weight moved,
// mirrored or of the wrong sign changes one of the nine values.
//
// Then the boundaries where the convolution's arithmetic changes width, on
// a white 3 x 3 picture: the largest sums each path claims and the first
// beyond them.
#include "imagefixtures.h"

#include "image/neighbourhood.h"

#include <gtest/gtest.h>

using fixtures::PixelAt;
using fixtures::Rgb;

namespace {

DWORD Grey(int value)
{
    return Rgb(value, value, value);
}

struct PinnedMask {
    const char* name;
    int (*run)(CDibImage&);
    int brighter[3][3]; // pixels (1..3, 1..3), rows top to bottom
    int darker[3][3];
};

void PrintTo(const PinnedMask& row, std::ostream* out)
{
    *out << row.name;
}

// clang-format off
const PinnedMask PINNED_MASKS[] = {
    {"Balanced0", [](CDibImage& i) { return i.Sharpen(0); },
     {{50, 50, 50}, {50, 255, 50}, {50, 50, 50}}, {{150, 150, 150}, {150, 0, 150}, {150, 150, 150}}},
    {"Balanced1", [](CDibImage& i) { return i.Sharpen(1); },
     {{100, 50, 100}, {50, 255, 50}, {100, 50, 100}}, {{100, 150, 100}, {150, 0, 150}, {100, 150, 100}}},
    {"Unbalanced", [](CDibImage& i) { return i.Sharpen(2); },
     {{200, 150, 200}, {150, 255, 150}, {200, 150, 200}}, {{200, 250, 200}, {250, 0, 250}, {200, 250, 200}}},
    {"SobelHorizontal", [](CDibImage& i) { return i.SobelFilter(0); },
     {{50, 100, 50}, {0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}, {50, 100, 50}}},
    {"SobelVertical", [](CDibImage& i) { return i.SobelFilter(1); },
     {{50, 0, 0}, {100, 0, 0}, {50, 0, 0}}, {{0, 0, 50}, {0, 0, 100}, {0, 0, 50}}},
    {"Roberts135", [](CDibImage& i) { return i.RobertsFilter(0); },
     {{0, 0, 0}, {0, 0, 0}, {0, 0, 50}}, {{0, 0, 0}, {0, 50, 0}, {0, 0, 0}}},
    {"Roberts45", [](CDibImage& i) { return i.RobertsFilter(1); },
     {{0, 0, 0}, {0, 0, 50}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}, {0, 50, 0}}},
    {"PrewittNorth", [](CDibImage& i) { return i.PrewittFilter(0); },
     {{0, 50, 50}, {0, 0, 50}, {0, 50, 50}}, {{50, 0, 0}, {50, 100, 0}, {50, 0, 0}}},
    {"PrewittNortheast", [](CDibImage& i) { return i.PrewittFilter(1); },
     {{50, 50, 50}, {0, 0, 50}, {0, 0, 50}}, {{0, 0, 0}, {50, 100, 0}, {50, 50, 0}}},
    {"PrewittEast", [](CDibImage& i) { return i.PrewittFilter(2); },
     {{50, 50, 50}, {50, 0, 50}, {0, 0, 0}}, {{0, 0, 0}, {0, 100, 0}, {50, 50, 50}}},
    {"PrewittSoutheast", [](CDibImage& i) { return i.PrewittFilter(3); },
     {{50, 50, 50}, {50, 0, 0}, {50, 0, 0}}, {{0, 0, 0}, {0, 100, 50}, {0, 50, 50}}},
    {"PrewittSouth", [](CDibImage& i) { return i.PrewittFilter(4); },
     {{50, 50, 0}, {50, 0, 0}, {50, 50, 0}}, {{0, 0, 50}, {0, 100, 50}, {0, 0, 50}}},
    {"PrewittSouthwest", [](CDibImage& i) { return i.PrewittFilter(5); },
     {{50, 0, 0}, {50, 0, 0}, {50, 50, 50}}, {{0, 50, 50}, {0, 100, 50}, {0, 0, 0}}},
    {"PrewittWest", [](CDibImage& i) { return i.PrewittFilter(6); },
     {{0, 0, 0}, {50, 0, 50}, {50, 50, 50}}, {{50, 50, 50}, {0, 100, 0}, {0, 0, 0}}},
    {"PrewittNorthwest", [](CDibImage& i) { return i.PrewittFilter(7); },
     {{0, 0, 50}, {0, 0, 50}, {50, 50, 50}}, {{50, 50, 0}, {50, 100, 0}, {0, 0, 0}}},
};
// clang-format on

class PinnedMaskTest : public testing::TestWithParam<PinnedMask> {};

TEST_P(PinnedMaskTest, AroundABrighterAndADarkerCentre)
{
    const PinnedMask& row = GetParam();
    for (const bool brighter : {true, false}) {
        SCOPED_TRACE(brighter ? "brighter centre" : "darker centre");
        CDibImage image;
        ASSERT_TRUE(fixtures::Make24(
            image, 5, 5, [&](int x, int y) { return Grey(x == 2 && y == 2 ? (brighter ? 150 : 50) : 100); }));
        ASSERT_EQ(row.run(image), 1);
        const auto& expected = brighter ? row.brighter : row.darker;
        for (int y = 1; y <= 3; ++y)
            for (int x = 1; x <= 3; ++x)
                EXPECT_EQ(PixelAt(image, x, y), Grey(expected[y - 1][x - 1])) << "at " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Masks, PinnedMaskTest, testing::ValuesIn(PINNED_MASKS),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- Where the arithmetic changes width ----

struct WidthCase {
    const char* name;
    int centre; // the centre weight; every weight when all is set
    bool all;
    int divisor, bias;
    int expected[3][3];
};

void PrintTo(const WidthCase& row, std::ostream* out)
{
    *out << row.name;
}

// The sums of a white picture: 255 x the weights of the samples that exist
// (9 in the middle, 6 along an edge, 4 in a corner).
const WidthCase WIDTH_CASES[] = {
    // 9 x 14 x 255 = 32130, the largest box sum that 16-bit sums hold.
    {"SixteenBitLargestBox", 14, true, 126, 0, {{113, 170, 113}, {170, 255, 170}, {113, 170, 113}}},
    // 9 x 15 x 255 = 34425 needs 32 bits.
    {"ThirtyTwoBitSmallestBox", 15, true, 135, 0, {{113, 170, 113}, {170, 255, 170}, {113, 170, 113}}},
    // 128 x 255 = 32640, the largest single sum of 16 bits; 129 x 255 is not.
    {"SixteenBitLargestSum", 128, false, 128, 0, {{255, 255, 255}, {255, 255, 255}, {255, 255, 255}}},
    {"ThirtyTwoBitSmallestSum", 129, false, 129, 0, {{255, 255, 255}, {255, 255, 255}, {255, 255, 255}}},
    // 257 x 255 = 65535: past 16 signed bits, within 16 unsigned ones.
    {"SumOf65535", 257, false, 257, 0, {{255, 255, 255}, {255, 255, 255}, {255, 255, 255}}},
    // 16-bit sums with a bias they cannot take: 32640 - 32600.
    {"SixteenBitSumWithWideBias", 128, false, 1, -32600, {{40, 40, 40}, {40, 40, 40}, {40, 40, 40}}},
    // The largest sum of 32 bits, 8421504 x 255, and the first beyond.
    {"ThirtyTwoBitLargestSum", 8421504, false, 8421504, 0, {{255, 255, 255}, {255, 255, 255}, {255, 255, 255}}},
    {"SixtyFourBitSmallestSum", 8421505, false, 8421505, 0, {{255, 255, 255}, {255, 255, 255}, {255, 255, 255}}},
    // A divisor past any 16-bit sum leaves the bias alone.
    {"DivisorBeyondTheSumsLeavesTheBias", 1, false, 40000, 9, {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}}},
};

class ArithmeticWidthTest : public testing::TestWithParam<WidthCase> {};

TEST_P(ArithmeticWidthTest, WhitePictureGivesTheExactResult)
{
    const WidthCase& row = GetParam();
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 3, 3, Grey(255)));
    CKernel3x3 kernel;
    for (int& coef : kernel.m_nCoef)
        coef = row.all ? row.centre : 0;
    kernel.m_nCoef[4] = row.centre;
    kernel.m_nDivisor = row.divisor;
    kernel.m_nBias = row.bias;
    ASSERT_EQ(image.ApplyNeighbourhoodFilter(kernel), 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(PixelAt(image, x, y), Grey(row.expected[y][x])) << "at " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Boundaries, ArithmeticWidthTest, testing::ValuesIn(WIDTH_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
