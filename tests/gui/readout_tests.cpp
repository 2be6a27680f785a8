// The colour palette bar's read-out texts and swatch, without a window.
#include "../../ui/readout.h"

#include <gtest/gtest.h>

#include <ostream>

// Runs FormatReadout over a table of pixel states and compares its six strings and swatch colour
// with the expected ones. Each row of kReadouts becomes one test of ReadoutTest, and a separate
// test checks SwatchFillRect on one frame.
struct ReadoutCase {
    const char* name;
    bool bValid;
    COLORREF colour;
    int x;
    int y;
    std::array<const char*, 6> texts;
    COLORREF swatch;
};
void PrintTo(const ReadoutCase& row, std::ostream* out)
{
    *out << row.name;
}

class ReadoutTest : public ::testing::TestWithParam<ReadoutCase> {};

TEST_P(ReadoutTest, FormatsTheSixFieldsAndTheSwatch)
{
    const ReadoutCase& row = GetParam();
    const CReadout readout = FormatReadout(row.bValid, row.colour, row.x, row.y);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(readout.texts[i], row.texts[i]) << "field " << i;
    EXPECT_EQ(readout.swatch, row.swatch);
}

// COLORREF keeps red in the lowest byte, so 0x00020201 reads 1, 2, 2 and its intensity is 5 / 3 =
// 1. The last row passes a real colour and position with bValid false, so a result that ignored
// the flag would fail.
const ReadoutCase kReadouts[] = {
    {"PureRedHasIntensity85", true, 0x000000FF, 3, 1, {"255", "0", "0", "85", "3", "1"}, 0x000000FF},
    {"IntensityDropsTheRemainder", true, 0x00020201, 52, 24, {"1", "2", "2", "1", "52", "24"}, 0x00020201},
    {"BlueSitsInTheThirdByte", true, 0x00FF0000, 0, 0, {"0", "0", "255", "85", "0", "0"}, 0x00FF0000},
    {"WhiteReadsAll255", true, 0x00FFFFFF, 7, 9, {"255", "255", "255", "255", "7", "9"}, 0x00FFFFFF},
    {"NothingUnderTheCursorShowsDotsAndWhite",
     false,
     0x000000FF,
     3,
     1,
     {"...", "...", "...", "...", "...", "..."},
     0x00FFFFFF},
};
INSTANTIATE_TEST_SUITE_P(ColorPaletteBar, ReadoutTest, testing::ValuesIn(kReadouts),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ColorPaletteBarSwatch, IsTheInsideOfTheFrameLessTwoPixels)
{
    // Two pixels go from each side: 13 + 2 = 15 and 56 - 2 = 54.
    EXPECT_EQ(SwatchFillRect(RECT{13, 90, 56, 122}), (RECT{15, 92, 54, 120}));
}
