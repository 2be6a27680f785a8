// The median kernels on every instruction set the build compiled and this
// processor runs, against their plain forms (the vector forms switched
// off): random pictures whose colours often share a channel sum, at widths
// around the vector widths and the row chunks of the vector form, with
// random selections inside and reaching out of the picture, at several
// thread counts, and against the stable sort by channel sum. Results,
// pictures and history must be identical.
#include "filteroracle.h"
#include "imagefixtures.h"
#include "vectorcheck.h"

#include "image/dibimage.h"
#include "image/neighbourhood.h"
#include "image/parallel.h"
#include "image/vectorforms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct MedianCase {
    const char* name;
    int size;
    int (CDibImage::*run)();
    std::unique_ptr<CPixelFilter> (*make)();
};

const MedianCase kMedians[] = {
    {"Median3x3", 3, &CDibImage::MedianFilter3x3, [] { return std::unique_ptr<CPixelFilter>(new CMedianFilter3x3); }},
    {"Median5x5", 5, &CDibImage::MedianFilter5x5, [] { return std::unique_ptr<CPixelFilter>(new CMedianFilter5x5); }},
    {"Median7x7", 7, &CDibImage::MedianFilter7x7, [] { return std::unique_ptr<CPixelFilter>(new CMedianFilter7x7); }},
};

// Colours of a few channel levels (equal sums are frequent), colours of one
// of three sums spread over the channels (most comparisons are ties, so the
// visiting order decides), and any colours.
enum class EColours { FewLevels, EqualSums, Any };

DWORD RandomColour(EColours kind, std::mt19937& random)
{
    static constexpr int kLevels[] = {0, 10, 20, 30, 40, 128, 200, 255};
    switch (kind) {
    case EColours::FewLevels: return fixtures::Rgb(kLevels[random() % 8], kLevels[random() % 8], kLevels[random() % 8]);
    case EColours::EqualSums: {
        const int sum = int(random() % 3) * 150 + 60;
        const int red = int(random() % unsigned(sum + 1));
        const int green = int(random() % unsigned(sum - red + 1));
        return fixtures::Rgb(red, green, sum - red - green);
    }
    case EColours::Any: break;
    }
    return DWORD(random() & 0xFFFFFF);
}

void MakePicture(CDibImage& image, int width, int height, EColours kind, std::mt19937& random)
{
    ASSERT_TRUE(fixtures::Make24(image, width, height, [&](int, int) { return RandomColour(kind, random); }));
}

class MedianTarget : public vectorcheck::CTargetTest {};

// Runs the median with the vector forms and with the plain forms.
void ExpectSameAsPlain(const MedianCase& median, const CDibImage& image, const std::string& where)
{
    vectorcheck::ExpectSameAsPlain({median.name, [&median](CDibImage& picture) { return (picture.*median.run)(); }},
                                   image, where);
}

TEST_P(MedianTarget, MatchesPlainFormOnRandomPicturesAndSelections)
{
    std::mt19937 random(20261225);
    // Widths from none to a few inner pixels, around one to two vectors of
    // 8, 16 and 32 lanes, and across the row chunks (512 and 1024 pixels).
    std::vector<int> widths = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13};
    for (int lanes : {8, 16, 32})
        for (int step : {-1, 0, 1})
            widths.insert(widths.end(), {lanes + step, 2 * lanes + step + 6});
    widths.insert(widths.end(), {517, 1031, 1100});
    for (int trial = 0; trial < 48; ++trial)
        widths.push_back(1 + int(random() % 140));
    for (std::size_t trial = 0; trial < widths.size(); ++trial) {
        const int width = widths[trial];
        const int height = 1 + int(random() % (width > 500 ? 9 : 13));
        const EColours kind = EColours(trial % 3);
        CDibImage image;
        MakePicture(image, width, height, kind, random);
        // Mostly the whole picture; else selections inside, reaching out of
        // the picture, or inverted.
        LONG left = 0, top = 0, right = width, bottom = height;
        if (trial % 4 == 3) {
            auto coordinate = [&random](int size) { return int(random() % unsigned(size + 5)) - 2; };
            left = coordinate(width), right = coordinate(width);
            top = coordinate(height), bottom = coordinate(height);
        }
        fixtures::Select(image, left, top, right, bottom);
        for (const MedianCase& median : kMedians)
            ExpectSameAsPlain(median, image,
                              std::to_string(width) + "x" + std::to_string(height) + " colours "
                                  + std::to_string(int(kind)) + " rect " + std::to_string(left) + ","
                                  + std::to_string(top) + "," + std::to_string(right) + "," + std::to_string(bottom));
    }
}

TEST_P(MedianTarget, MatchesPlainFormAtSeveralThreadCounts)
{
    std::mt19937 random(14);
    CDibImage image;
    MakePicture(image, 613, 211, EColours::FewLevels, random);
    fixtures::Select(image, 3, 2, 610, 209);
    for (const MedianCase& median : kMedians) {
        CDibImage plain(image);
        vectorforms::SetEnabled(false);
        ASSERT_EQ((plain.*median.run)(), 1);
        vectorforms::SetEnabled(true);
        for (int threads : {1, 2, 7}) {
            SetWorkerThreads(threads);
            CDibImage vector(image);
            ASSERT_EQ((vector.*median.run)(), 1);
            EXPECT_TRUE(fixtures::SameBlock(vector, plain)) << median.name << ", " << threads << " threads";
            EXPECT_EQ(vector.GetUndoCount(), plain.GetUndoCount()) << median.name << ", " << threads << " threads";
        }
    }
}

// The vector forms against the stable sort itself, on the oracle's pictures
// and selections, at 1, 2 and 7 threads.
TEST_P(MedianTarget, MatchesStableSortByChannelSum)
{
    for (const MedianCase& median : kMedians) {
        const auto filter = median.make();
        EXPECT_EQ(oracle::CompareWithEngine(*filter, oracle::Median(median.size), 29), "") << median.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, MedianTarget, testing::ValuesIn(vectorforms::Targets()), vectorcheck::TargetTestName);
// A processor without vector units the build knows has no rows to run.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MedianTarget);

} // namespace
