// The operation table as the core runs it: every row records the undo text
// its row names (whatever its kind of call), a value outside a row's range
// is refused before anything changes, and the image's methods run their
// rows with the rules of their own (contrast and gamma take any value).
#include "imagefixtures.h"

#include "image/neighbourhood.h"
#include "image/operations.h"
#include "platform/stringtable.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using fixtures::PixelAt;
using fixtures::Rgb;

namespace {

// "sobel=1", "noise": the row as the command line names it.
std::string RowName(const COperation& row)
{
    std::string name = row.pszStep;
    if (HasFixedArgument(row.parameter.kind)) {
        name += '=';
        name += std::to_string(row.parameter.nFixed);
    }
    return name;
}

// A picture the row applies to: 24 bits, or 8 for the conversion.
bool MakePictureFor(const COperation& row, CDibImage& image)
{
    if (row.depth == EDepthRule::IndexedUncompressed)
        return fixtures::MakeIndexed(image, 5, 4, 8, {fixtures::Entry(10, 20, 30), fixtures::Entry(200, 0, 9)},
                                     [](int x, int y) { return DWORD((x + y) % 2); });
    return fixtures::Make24(image, 5, 4, [](int x, int y) { return Rgb(40 * x, 50 * y, 7 * x + y); });
}

// Every row, given another undo text than its own, records that text: the
// frame takes it from the row whatever the kernel.
TEST(OperationTable, EveryRowRecordsTheUndoTextOfItsRow)
{
    for (const COperation& operation : Operations()) {
        SCOPED_TRACE(RowName(operation));
        COperation row = operation;
        row.nUndoId = IDS_UNDO_TEXT; // "&Undo %1\tCtrl+Z", the text of no operation
        CDibImage image;
        ASSERT_TRUE(MakePictureFor(row, image));
        CKernel7x7 identity;
        CDibImage pasted;
        ASSERT_TRUE(fixtures::Make24(pasted, 2, 2, Rgb(1, 2, 3)));
        const COperationArgs args{.nValue = int(row.parameter.fInitial),
                                  .fValue = float(row.parameter.fInitial),
                                  .pFilter = &identity,
                                  .pPicture = &pasted};
        ASSERT_EQ(RunOperation(row, image, args), 1);
        EXPECT_EQ(image.GetUndoDescription(), LoadStringText(IDS_UNDO_TEXT));
    }
}

struct RangeCase {
    const char* name;
    const char* step;
    double value;
    bool accepted;
};

void PrintTo(const RangeCase& row, std::ostream* out)
{
    *out << row.name;
}

class OperationRange : public testing::TestWithParam<RangeCase> {};

// RunOperation refuses a value outside the row's range with nothing changed
// and nothing recorded, and runs the ends.
TEST_P(OperationRange, RefusesOutsideTheRowsRangeBeforeAnythingChanges)
{
    const RangeCase& c = GetParam();
    const COperation* row = FindOperation(c.step);
    ASSERT_NE(row, nullptr);
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 3, 2, Rgb(30, 140, 220)));
    const COperationArgs args{.nValue = int(c.value), .fValue = float(c.value)};
    EXPECT_EQ(RunOperation(*row, image, args), c.accepted ? 1 : 0);
    EXPECT_EQ(image.GetUndoCount(), c.accepted ? 1 : 0);
    if (!c.accepted) {
        EXPECT_EQ(PixelAt(image, 2, 1), Rgb(30, 140, 220));
    }
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Rows, OperationRange,
    testing::Values(RangeCase{"ContrastZero", "contrast", 0, true}, RangeCase{"Contrast500", "contrast", 500, true},
                    RangeCase{"ContrastMinusOne", "contrast", -1, false},
                    RangeCase{"Contrast501", "contrast", 501, false}, RangeCase{"GammaZero", "gamma", 0, true},
                    RangeCase{"GammaTen", "gamma", 10, true}, RangeCase{"GammaAboveTen", "gamma", 10.01, false},
                    RangeCase{"GammaNaN", "gamma", kNaN, false}, RangeCase{"NoiseOne", "noise", 1, true},
                    RangeCase{"Noise100", "noise", 100, true}, RangeCase{"NoiseZero", "noise", 0, false},
                    RangeCase{"Noise101", "noise", 101, false}),
    [](const testing::TestParamInfo<RangeCase>& row) { return std::string(row.param.name); });

// The methods with a rule of their own: contrast and gamma apply any value
// (a factor of -100 mirrors each channel about 128), noise refuses what its
// row refuses.
TEST(OperationTable, MethodsKeepTheirOwnRules)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 2, 1, Rgb(100, 200, 128)));
    ASSERT_EQ(image.AdjustContrast(-100), 1);
    EXPECT_EQ(PixelAt(image, 1, 0), Rgb(156, 56, 128));
    ASSERT_EQ(image.GammaCorrect(20.0f), 1);
    EXPECT_EQ(PixelAt(image, 0, 0), Rgb(0, 0, 0));
    EXPECT_EQ(image.AddNoise(0), 0);
    EXPECT_EQ(image.AddNoise(101), 0);
    EXPECT_EQ(image.GetUndoCount(), 2);
}

// A mask method with a kind its family lacks runs the identity under the
// family's text; a row is found by its word and, for a mask or window, by
// its argument.
TEST(OperationTable, LookupsAndKindsOutsideTheTable)
{
    ASSERT_NE(FindOperation("median", 5), nullptr);
    EXPECT_EQ(FindOperation("median", 5)->parameter.nFixed, 5);
    EXPECT_EQ(FindOperation("median", 4), nullptr);
    EXPECT_EQ(FindOperation("blur"), nullptr);
    EXPECT_STREQ(FindOperation("contrast")->parameter.ValueName(), "P");
    EXPECT_STREQ(FindOperation("sobel")->parameter.ValueName(), "K");

    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 3, 3, [](int x, int y) { return Rgb(20 * x, 30 * y, 90); }));
    const std::vector<DWORD> before = fixtures::AllPixels(image);
    EXPECT_EQ(image.Sharpen(5), 1);
    EXPECT_EQ(fixtures::AllPixels(image), before);
    EXPECT_EQ(image.GetUndoDescription(), "Filter");
}

} // namespace
