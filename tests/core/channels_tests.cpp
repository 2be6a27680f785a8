// Splitting a picture into grey channel pictures and combining three
// pictures' channels into one.
#include "image/dibimage.h"
#include "image/parallel.h"
#include "image/vectorforms.h"
#include "imagefixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

using fixtures::PixelAt;
using fixtures::Rgb;

namespace {

bool MakeRandom(CDibImage& image, int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    return fixtures::Make24(image, width, height, [&random](int, int) { return DWORD(random() & 0xFFFFFF); });
}

bool MakeIndex8(CDibImage& image, int width, int height)
{
    return fixtures::MakeIndexed(image, width, height, 8, {fixtures::Entry(0, 0, 0), fixtures::Entry(1, 2, 3)},
                                 [](int x, int) { return DWORD(x % 2); });
}

class Channels : public testing::Test {
protected:
    void TearDown() override { SetWorkerThreads(0); }
};

TEST_F(Channels, SplitThenCombineIsIdentityAtAnyThreadCount)
{
    for (int threads : {1, 2, 7}) {
        SetWorkerThreads(threads);
        CDibImage image;
        ASSERT_TRUE(MakeRandom(image, 700, 701, 5));
        fixtures::Select(image, 3, 3, 5, 5); // the selection plays no part
        CDibImage red, green, blue, combined;
        ASSERT_EQ(image.SplitChannels(red, green, blue), 1);
        for (const CDibImage* part : {&red, &green, &blue}) {
            EXPECT_EQ(part->GetWidth(), 700);
            EXPECT_EQ(part->GetHeight(), 701);
        }
        const DWORD colour = PixelAt(image, 10, 20);
        const int r = int(colour & 0xFF), g = int((colour >> 8) & 0xFF), b = int(colour >> 16);
        EXPECT_EQ(PixelAt(red, 10, 20), Rgb(r, r, r));
        EXPECT_EQ(PixelAt(green, 10, 20), Rgb(g, g, g));
        EXPECT_EQ(PixelAt(blue, 10, 20), Rgb(b, b, b));
        ASSERT_EQ(combined.CombineChannels(red, green, blue), 1);
        EXPECT_EQ(fixtures::AllPixels(combined), fixtures::AllPixels(image)) << threads << " threads";
        EXPECT_EQ(image.GetUndoCount(), 0);
        EXPECT_EQ(combined.GetUndoCount(), 0);
    }
}

// Targets whose blocks come back from earlier, fully written pictures (large
// blocks are reused) must still end up byte for byte like freshly made ones,
// the padding at the end of each row included: 701 pixels leave one byte.
TEST_F(Channels, ReusedBlocksGetEveryRowByteIncludingPadding)
{
    const int width = 701, height = 600;
    CDibImage image;
    ASSERT_TRUE(MakeRandom(image, width, height, 9));
    CDibImage expected[3];
    for (int channel = 0; channel < 3; ++channel)
        ASSERT_TRUE(fixtures::Make24(expected[channel], width, height, [&](int x, int y) {
            const int v = int((PixelAt(image, x, y) >> (8 * channel)) & 0xFF);
            return Rgb(v, v, v);
        }));
    for (int round = 0; round < 3; ++round) {
        CDibImage red, green, blue, combined;
        {
            // Pictures filled with 0xFF everywhere, dropped just before the
            // split so that their blocks are the ones handed out again.
            CDibImage dirty[4];
            for (CDibImage& picture : dirty) {
                ASSERT_TRUE(picture.CreateBlank(width, height, 24));
                CGlobalLock lock(picture.GetDibHandle());
                std::memset(GetDibBits(lock.Bytes()), 0xFF, std::size_t(picture.GetStride()) * height);
            }
        }
        ASSERT_EQ(image.SplitChannels(red, green, blue), 1);
        EXPECT_TRUE(fixtures::SameBlock(red, expected[0])) << round;
        EXPECT_TRUE(fixtures::SameBlock(green, expected[1])) << round;
        EXPECT_TRUE(fixtures::SameBlock(blue, expected[2])) << round;
        {
            CDibImage dirty;
            ASSERT_TRUE(dirty.CreateBlank(width, height, 24));
            CGlobalLock lock(dirty.GetDibHandle());
            std::memset(GetDibBits(lock.Bytes()), 0xFF, std::size_t(dirty.GetStride()) * height);
        }
        ASSERT_EQ(combined.CombineChannels(red, green, blue), 1);
        EXPECT_TRUE(fixtures::SameBlock(combined, image)) << round;
    }
    // A refused split or combine leaves blank pictures, also in reused blocks.
    CDibImage index;
    ASSERT_TRUE(MakeIndex8(index, width, height));
    CDibImage red, green, blue, combined, blank;
    {
        CDibImage dirty[4];
        for (CDibImage& picture : dirty) {
            ASSERT_TRUE(picture.CreateBlank(width, height, 24));
            CGlobalLock lock(picture.GetDibHandle());
            std::memset(GetDibBits(lock.Bytes()), 0xFF, std::size_t(picture.GetStride()) * height);
        }
    }
    EXPECT_EQ(index.SplitChannels(red, green, blue), 0);
    ASSERT_TRUE(blank.CreateBlank(width, height, 24));
    EXPECT_TRUE(fixtures::SameBlock(red, blank));
    EXPECT_TRUE(fixtures::SameBlock(green, blank));
    EXPECT_TRUE(fixtures::SameBlock(blue, blank));
}

TEST_F(Channels, PureRedSplitsToWhiteAndBlack)
{
    CDibImage image, red, green, blue;
    ASSERT_TRUE(fixtures::Make24(image, 1, 1, Rgb(255, 0, 0)));
    ASSERT_EQ(image.SplitChannels(red, green, blue), 1);
    EXPECT_EQ(PixelAt(red, 0, 0), Rgb(255, 255, 255));
    EXPECT_EQ(PixelAt(green, 0, 0), Rgb(0, 0, 0));
    EXPECT_EQ(PixelAt(blue, 0, 0), Rgb(0, 0, 0));
}

TEST_F(Channels, OneGreyPictureInAllThreePlacesReproducesIt)
{
    CDibImage grey, combined;
    ASSERT_TRUE(fixtures::Make24(grey, 3, 2, [](int x, int y) { return Rgb(x * 40 + y, x * 40 + y, x * 40 + y); }));
    ASSERT_EQ(combined.CombineChannels(grey, grey, grey), 1);
    EXPECT_TRUE(fixtures::SameBlock(combined, grey));
}

TEST_F(Channels, CombineIntoOneOfItsSources)
{
    CDibImage red, green, blue;
    ASSERT_TRUE(fixtures::Make24(red, 2, 2, Rgb(10, 11, 12)));
    ASSERT_TRUE(fixtures::Make24(green, 2, 2, Rgb(20, 21, 22)));
    ASSERT_TRUE(fixtures::Make24(blue, 2, 2, Rgb(30, 31, 32)));
    ASSERT_EQ(red.CombineChannels(red, green, blue), 1);
    EXPECT_EQ(fixtures::AllPixels(red), std::vector<DWORD>(4, Rgb(10, 21, 32)));
}

struct SourceCase {
    const char* name;
    int odd;    // which source (0 red, 1 green, 2 blue) differs
    bool index; // the odd source is an 8-bit picture of the same size
};

// Test ids and failures name the row, not its bytes.
void PrintTo(const SourceCase& row, std::ostream* out)
{
    *out << row.name;
}

class CombineRefused : public testing::TestWithParam<SourceCase> {};

TEST_P(CombineRefused, ReturnsZero)
{
    CDibImage sources[3];
    for (int i = 0; i < 3; ++i) {
        if (i != GetParam().odd)
            ASSERT_TRUE(fixtures::Make24(sources[i], 100, 100, Rgb(1, 2, 3)));
        else if (GetParam().index)
            ASSERT_TRUE(MakeIndex8(sources[i], 100, 100));
        else
            ASSERT_TRUE(fixtures::Make24(sources[i], 100, 101, Rgb(1, 2, 3)));
    }
    CDibImage target;
    EXPECT_EQ(target.CombineChannels(sources[0], sources[1], sources[2]), 0);
}

const SourceCase kRefusedSources[] = {
    {"RedTaller", 0, false}, {"GreenTaller", 1, false}, {"BlueTaller", 2, false},
    {"RedIndex8", 0, true},  {"GreenIndex8", 1, true},  {"BlueIndex8", 2, true},
};

INSTANTIATE_TEST_SUITE_P(Channels, CombineRefused, testing::ValuesIn(kRefusedSources),
                         [](const testing::TestParamInfo<SourceCase>& row) { return std::string(row.param.name); });

TEST_F(Channels, CombineRefusesEmptySource)
{
    CDibImage red, empty, target;
    ASSERT_TRUE(fixtures::Make24(red, 2, 2, Rgb(1, 2, 3)));
    ASSERT_TRUE(fixtures::Make24(target, 1, 1, Rgb(9, 9, 9)));
    EXPECT_EQ(target.CombineChannels(red, red, empty), 0);
    EXPECT_EQ(PixelAt(target, 0, 0), Rgb(9, 9, 9)); // refused before anything is replaced
}

TEST_F(Channels, SplitRefusesIndexPictureAndEmptyImage)
{
    CDibImage index, red, green, blue;
    ASSERT_TRUE(MakeIndex8(index, 4, 3));
    EXPECT_EQ(index.SplitChannels(red, green, blue), 0);
    // The targets were made before the first pixel failed: blank 24-bit pictures.
    EXPECT_EQ(red.GetBitsPerPixel(), 24);
    EXPECT_EQ(blue.GetWidth(), 4);
    EXPECT_EQ(PixelAt(green, 1, 1), Rgb(0, 0, 0));

    CDibImage empty;
    EXPECT_EQ(empty.SplitChannels(red, green, blue), 0);
}

TEST_F(Channels, SplitIntoItself)
{
    CDibImage image, green, blue;
    ASSERT_TRUE(fixtures::Make24(image, 2, 1, Rgb(10, 20, 30)));
    ASSERT_EQ(image.SplitChannels(image, green, blue), 1);
    EXPECT_EQ(PixelAt(image, 1, 0), Rgb(10, 10, 10));
    EXPECT_EQ(PixelAt(green, 1, 0), Rgb(20, 20, 20));
    EXPECT_EQ(PixelAt(blue, 1, 0), Rgb(30, 30, 30));
}

// Channels go to their targets in the order red, green, blue, so a picture
// given more than once holds the later channel, with the vector row kernel
// as with the plain one (wide enough for the vector form to take part).
TEST_F(Channels, TargetGivenTwiceHoldsTheLaterChannelWithAndWithoutVectors)
{
    for (bool vectors : {true, false}) {
        vectorforms::SetEnabled(vectors);
        CDibImage source, other;
        ASSERT_TRUE(fixtures::Make24(source, 67, 3, Rgb(10, 20, 30)));
        CDibImage image(source);
        ASSERT_EQ(image.SplitChannels(image, image, image), 1);
        EXPECT_EQ(PixelAt(image, 66, 2), Rgb(30, 30, 30)) << vectors;
        CDibImage twice;
        ASSERT_EQ(source.SplitChannels(twice, twice, other), 1);
        EXPECT_EQ(PixelAt(twice, 66, 2), Rgb(20, 20, 20)) << vectors;
        EXPECT_EQ(PixelAt(other, 66, 2), Rgb(30, 30, 30)) << vectors;
    }
    vectorforms::SetEnabled(true);
}

} // namespace
