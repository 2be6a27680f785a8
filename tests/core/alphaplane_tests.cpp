// The alpha plane belongs to the picture: copies and undo snapshots share
// it, undo and redo bring it back with the pixels, operations that keep
// the picture's geometry leave it alone, and the conversion that keeps the
// selection cuts it with the picture.
#include "image/alphaplane.h"
#include "image/dibimage.h"
#include "imagefixtures.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using fixtures::AllAlpha;
using fixtures::Rgb;

int Ramp(int x, int y)
{
    return 10 * y + x;
}

std::vector<int> RampOf(int left, int top, int width, int height)
{
    std::vector<int> values;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x)
            values.push_back(Ramp(x, y));
    return values;
}

TEST(AlphaPlane, GoesThroughCopiesUndoAndRedoWithThePicture)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 4, 3, Rgb(10, 20, 30)));
    ASSERT_TRUE(fixtures::GiveAlpha(image, Ramp));
    const CDibImage copy(image);
    EXPECT_EQ(AllAlpha(copy), RampOf(0, 0, 4, 3));
    ASSERT_EQ(image.Negate(), 1);
    EXPECT_EQ(AllAlpha(image), RampOf(0, 0, 4, 3)) << "a point operation leaves the plane alone";
    ASSERT_EQ(image.Undo(), 1);
    EXPECT_EQ(AllAlpha(image), RampOf(0, 0, 4, 3));
    ASSERT_EQ(image.Redo(), 1);
    EXPECT_EQ(AllAlpha(image), RampOf(0, 0, 4, 3));
}

TEST(AlphaPlane, NewContentDropsIt)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 2, 2, Rgb(1, 2, 3)));
    ASSERT_TRUE(fixtures::GiveAlpha(image, Ramp));
    ASSERT_TRUE(image.CreateBlank(2, 2, 24));
    EXPECT_EQ(image.GetAlpha(), nullptr);
    CAlphaPlane other;
    ASSERT_TRUE(other.Create(3, 2));
    EXPECT_TRUE(image.SetAlpha(std::move(other)));
    EXPECT_EQ(image.GetAlpha(), nullptr) << "a plane of another size is not the picture's";
}

// The conversion keeps the selection's rectangle, and the plane's; undo
// brings the whole plane back, redo the cut one.
TEST(AlphaPlane, ConversionCutsItAndUndoBringsItBack)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::MakeIndexed(image, 4, 3, 8, {fixtures::Entry(0, 0, 0), fixtures::Entry(9, 9, 9)},
                                      [](int x, int) { return DWORD(x % 2); }));
    ASSERT_TRUE(fixtures::GiveAlpha(image, Ramp));
    fixtures::Select(image, 1, 1, 3, 3);
    ASSERT_EQ(image.ConvertTo24Bit(), 1);
    EXPECT_EQ(AllAlpha(image), RampOf(1, 1, 2, 2));
    ASSERT_EQ(image.Undo(), 1);
    EXPECT_EQ(image.GetBitsPerPixel(), 8);
    EXPECT_EQ(AllAlpha(image), RampOf(0, 0, 4, 3));
    ASSERT_EQ(image.Redo(), 1);
    EXPECT_EQ(AllAlpha(image), RampOf(1, 1, 2, 2));
}

} // namespace
