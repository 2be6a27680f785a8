// Every vector kernel on every instruction set the build compiled and this
// processor runs, against its plain form (the vector forms switched off):
// on random rows of the lengths where vector loops go wrong (empty, one,
// around each vector width, long) at odd starting addresses, and through
// the operations on random pictures and selections at several thread
// counts. Bytes, results and history must be identical.
#include "image/adjustkernels.h"
#include "image/dibimage.h"
#include "image/geometrykernels.h"
#include "image/hslkernels.h"
#include "image/noise.h"
#include "image/operations.h"
#include "image/parallel.h"
#include "image/rowkernels.h"
#include "image/vectorforms.h"
#include "imagefixtures.h"
#include "vectorcheck.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using vectorcheck::FillRandom;
using vectorcheck::OperationCase;

using Bytes = std::vector<std::uint8_t>;

Bytes RandomBytes(std::mt19937& random, std::size_t count)
{
    Bytes bytes(count);
    for (auto& b : bytes)
        b = std::uint8_t(random());
    return bytes;
}

// Row lengths in bytes or pixels: the short ones, one below, at and above
// one to four vectors of 16, 32 and 64 bytes, and a picture row.
std::vector<std::int64_t> RowLengths()
{
    std::vector<std::int64_t> lengths = {0, 1, 2, 3, 5, 7, 11};
    for (std::int64_t lanes : {16, 32, 64})
        for (std::int64_t vectors = 1; vectors <= 4; ++vectors)
            for (std::int64_t step : {-1, 0, 1})
                lengths.push_back(vectors * lanes + step);
    lengths.push_back(4000);
    lengths.push_back(4001 * 3);
    return lengths;
}

class VectorTarget : public vectorcheck::CTargetTest {
protected:
    // Runs kernel on a copy of row with the vector forms of this target and
    // on another with the plain forms; the whole rows, bytes around the part
    // kernel works on included, must agree.
    static void ExpectSameAsPlain(const Bytes& row, const std::function<void(Bytes&)>& kernel, const std::string& what)
    {
        Bytes vector = row, plain = row;
        kernel(vector);
        vectorforms::SetEnabled(false);
        kernel(plain);
        vectorforms::SetEnabled(true);
        ASSERT_EQ(vector, plain) << what;
    }
};

TEST_P(VectorTarget, ByteKernelsMatchPlainForms)
{
    std::mt19937 random(31);
    std::uint8_t table[256];
    for (auto& entry : table)
        entry = std::uint8_t(random());
    const rowkernels::CByteMap map(table);
    std::uint8_t contrast[256];
    for (int c = 0; c < 256; ++c) {
        const int t = ((c - 128) * 173) / 100 + 128;
        contrast[c] = std::uint8_t(t >= 255 ? 255 : t <= 0 ? 0 : t);
    }
    for (std::int64_t count : RowLengths()) {
        const std::size_t offset = std::size_t(count % 7); // unaligned starts
        const Bytes row = RandomBytes(random, offset + std::size_t(count) + 64);
        const std::string what = std::to_string(count) + " bytes";
        auto at = [offset](Bytes& bytes) { return bytes.data() + offset; };
        ExpectSameAsPlain(
            row, [&](Bytes& b) { rowkernels::InvertBytes(at(b), count); }, "invert " + what);
        ExpectSameAsPlain(
            row, [&](Bytes& b) { rowkernels::MapBytes(at(b), count, table); }, "map " + what);
        ExpectSameAsPlain(
            row, [&](Bytes& b) { map.Apply(at(b), count); }, "prepared map " + what);
        ExpectSameAsPlain(
            row, [&](Bytes& b) { rowkernels::ScaleBytesAbout128(at(b), count, 173, contrast); }, "scale " + what);
    }
}

// Every byte value at every factor the 16-bit form serves, and beyond.
TEST_P(VectorTarget, ScaleMatchesPlainFormAtEveryFactor)
{
    Bytes all(256 * 3 + 5);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = std::uint8_t(i * 7);
    for (int percent = -300; percent <= 300; ++percent) {
        std::uint8_t contrast[256];
        for (int c = 0; c < 256; ++c) {
            const int t = ((c - 128) * percent) / 100 + 128;
            contrast[c] = std::uint8_t(t >= 255 ? 255 : t <= 0 ? 0 : t);
        }
        ExpectSameAsPlain(
            all,
            [&](Bytes& b) {
                rowkernels::ScaleBytesAbout128(b.data() + 1, std::int64_t(b.size()) - 2, percent, contrast);
            },
            std::to_string(percent) + " %");
    }
}

TEST_P(VectorTarget, PixelKernelsMatchPlainForms)
{
    std::mt19937 random(32);
    for (std::int64_t pixels : RowLengths()) {
        const std::size_t offset = std::size_t(pixels % 5);
        const std::size_t bytes = std::size_t(3 * pixels);
        const Bytes row = RandomBytes(random, offset + bytes + 64);
        const std::string what = std::to_string(pixels) + " pixels";
        ExpectSameAsPlain(
            row, [&](Bytes& b) { rowkernels::GreyPixels(b.data() + offset, pixels); }, "grey " + what);
        for (const auto& amounts : {std::array<int, 3>{255, -255, 0}, std::array<int, 3>{-7, 100, 31}}) {
            const int shift[3] = {amounts[0], amounts[1], amounts[2]};
            ExpectSameAsPlain(
                row, [&](Bytes& b) { adjustkernels::AddToChannels(b.data() + offset, pixels, shift); },
                "add to channels " + what);
        }
        for (const hslkernels::CHslChange& change :
             {hslkernels::CHslChange{77, 0, 0}, hslkernels::CHslChange{0, -30, 45},
              hslkernels::CHslChange{-180, 100, -100}}) {
            ExpectSameAsPlain(
                row, [&](Bytes& b) { hslkernels::ChangePixels(b.data() + offset, pixels, change); }, "hsl " + what);
        }
        const std::uint8_t colour[3] = {7, 200, 99};
        ExpectSameAsPlain(
            row, [&](Bytes& b) { adjustkernels::FillPixels(b.data() + offset, pixels, colour); }, "fill " + what);
        // Split: one source and three targets in one buffer, apart by the
        // row's length plus a gap that shows writes beyond a target's end.
        const std::size_t stride = bytes + 17;
        const Bytes buffers = RandomBytes(random, offset + 4 * stride);
        ExpectSameAsPlain(
            buffers,
            [&](Bytes& b) {
                std::uint8_t* base = b.data() + offset;
                rowkernels::SplitPixels(base, pixels, base + stride, base + 2 * stride, base + 3 * stride);
            },
            "split " + what);
        ExpectSameAsPlain(
            buffers,
            [&](Bytes& b) {
                std::uint8_t* base = b.data() + offset;
                rowkernels::CombinePixels(base, base + stride, base + 2 * stride, pixels, base + 3 * stride);
            },
            "combine " + what);
    }
}

// The reversal in place and between two runs (one buffer, the runs apart
// by a gap that shows writes past their ends), over the row lengths.
TEST_P(VectorTarget, ReversalMatchesPlainForm)
{
    std::mt19937 random(33);
    for (std::int64_t pixels : RowLengths()) {
        const std::size_t offset = std::size_t(pixels % 5);
        const std::size_t stride = std::size_t(3 * pixels) + 13;
        const Bytes buffers = RandomBytes(random, offset + 2 * stride);
        const std::string what = std::to_string(pixels) + " pixels";
        ExpectSameAsPlain(
            buffers, [&](Bytes& b) { geometrykernels::SwapReversed(b.data() + offset, b.data() + offset, pixels); },
            "in place " + what);
        ExpectSameAsPlain(
            buffers,
            [&](Bytes& b) { geometrykernels::SwapReversed(b.data() + offset, b.data() + offset + stride, pixels); },
            "two runs " + what);
    }
}

// The quarter turns of pictures of every shape around the 4 x 4 blocks,
// and past the tiles of 128 x 512, rows of any stride, some rows at a time.
TEST_P(VectorTarget, QuarterTurnMatchesPlainForm)
{
    std::mt19937 random(34);
    const std::int64_t sides[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 31, 33, 67};
    std::vector<std::pair<std::int64_t, std::int64_t>> shapes = {{131, 515}, {515, 131}};
    for (const std::int64_t columns : sides)
        for (const std::int64_t rows : sides)
            shapes.emplace_back(columns, rows);
    for (const auto& [columns, rows] : shapes)
        for (const bool clockwise : {true, false}) {
            // The source: rows rows of columns pixels, bottom-up as a
            // block holds them, ending where the buffer ends.
            const std::int64_t sourceStride = 3 * columns + std::int64_t(random() % 4);
            const std::int64_t targetStride = 3 * rows + 5;
            const Bytes source = RandomBytes(random, std::size_t(sourceStride * rows));
            const Bytes target = RandomBytes(random, std::size_t(targetStride * columns));
            const std::int64_t first = std::int64_t(random() % std::uint64_t(columns));
            const std::int64_t last = first + 1 + std::int64_t(random() % std::uint64_t(columns - first));
            ExpectSameAsPlain(
                target,
                [&](Bytes& b) {
                    const geometrykernels::CQuarterTurn turn{
                        .source = source.data() + (rows - 1) * sourceStride,
                        .sourceEnd = source.data() + source.size(),
                        .sourceStep = -sourceStride,
                        .target = b.data() + (columns - 1) * targetStride,
                        .targetStep = -targetStride,
                        .targetColumns = rows,
                        .targetRows = columns,
                        .clockwise = clockwise,
                    };
                    geometrykernels::TurnRows(turn, 0, columns);
                    geometrykernels::TurnRows(turn, first, last);
                },
                std::to_string(columns) + "x" + std::to_string(rows) + (clockwise ? " clockwise" : " anticlockwise"));
        }
}

// ---- The operations on whole pictures ----

// A row of the operation table with an integer value.
std::function<int(CDibImage&)> Step(const char* step, int value)
{
    return [step, value](CDibImage& image) { return RunOperation(*FindOperation(step), image, {.nValue = value}); };
}

// A row with several values.
std::function<int(CDibImage&)> Steps(const char* step, int first, int second, int third)
{
    return [=](CDibImage& image) {
        return RunOperation(*FindOperation(step), image, {.values = {first, second, third}});
    };
}

// The rotation row of the given degrees.
std::function<int(CDibImage&)> Turn(int degrees)
{
    return [degrees](CDibImage& image) {
        for (const COperation& row : Operations())
            if (std::string(row.pszStep) == "rotate" && row.parameter.nFixed == degrees)
                return RunOperation(row, image, {.nValue = degrees});
        return -1;
    };
}

const OperationCase kOperations[] = {
    {"Negate", [](CDibImage& image) { return image.Negate(); }},
    {"Greyscale", [](CDibImage& image) { return image.ConvertToGreyscale(); }},
    {"Contrast173", [](CDibImage& image) { return image.AdjustContrast(173); }},
    {"ContrastMinus37", [](CDibImage& image) { return image.AdjustContrast(-37); }},
    {"Contrast400", [](CDibImage& image) { return image.AdjustContrast(400); }},
    {"Gamma0_7", [](CDibImage& image) { return image.GammaCorrect(0.7f); }},
    {"Gamma3_3", [](CDibImage& image) { return image.GammaCorrect(3.3f); }},
    {"Brightness77", Step("brightness", 77)},
    {"BrightnessMinus140", Step("brightness", -140)},
    {"Red99", Step("red", 99)},
    {"GreenMinus201", Step("green", -201)},
    {"Blue255", Step("blue", 255)},
    {"Shadow83", Step("shadow", 83)},
    {"MidtoneMinus47", Step("midtone", -47)},
    {"Highlight100", Step("highlight", 100)},
    {"Hue77", Step("hue", 77)},
    {"SaturationMinus61", Step("saturation", -61)},
    {"Saturation100", Step("saturation", 100)},
    {"Hsl", Steps("hsl", -133, 87, -29)},
    {"Fill", Steps("fill", 250, 5, 128)},
    {"Flip", Step("flip", 0)},
    {"Mirror", Step("mirror", 0)},
    {"RotateClockwise", Turn(90)},
    {"RotateAnticlockwise", Turn(-90)},
    {"RotateHalf", Turn(180)},
    {"Crop", Step("crop", 0)},
};

TEST_P(VectorTarget, OperationsMatchPlainFormsOnRandomSelections)
{
    std::mt19937 random(20240612);
    for (int trial = 0; trial < 40; ++trial) {
        CDibImage image;
        // Widths around the vector widths, a few pixels high.
        const int width = 1 + int(random() % 140);
        const int height = 1 + int(random() % 6);
        FillRandom(image, width, height, random);
        // Selections mostly inside, some reaching out of the picture or inverted.
        auto coordinate = [&random](int size) { return int(random() % unsigned(size + 3)) - 1; };
        const LONG left = coordinate(width), right = coordinate(width);
        const LONG top = coordinate(height), bottom = coordinate(height);
        fixtures::Select(image, left, top, right, bottom);
        for (const OperationCase& row : kOperations)
            vectorcheck::ExpectSameAsPlain(row, image,
                                           "trial " + std::to_string(trial) + " rect " + std::to_string(left) + ","
                                               + std::to_string(top) + "," + std::to_string(right) + ","
                                               + std::to_string(bottom));
    }
}

TEST_P(VectorTarget, OperationsMatchPlainFormsAtSeveralThreadCounts)
{
    std::mt19937 random(8);
    CDibImage image;
    FillRandom(image, 1031, 517, random);
    fixtures::Select(image, 3, 2, 1030, 515);
    for (int threads : {1, 2, 7}) {
        SetWorkerThreads(threads);
        for (const OperationCase& row : kOperations)
            vectorcheck::ExpectSameAsPlain(row, image, std::to_string(threads) + " threads");
    }
}

TEST_P(VectorTarget, SplitAndCombineMatchPlainFormsAtSeveralThreadCounts)
{
    CDibImage image;
    std::mt19937 random(9);
    FillRandom(image, 701, 333, random);
    for (int threads : {1, 2, 7}) {
        SetWorkerThreads(threads);
        CDibImage parts[2][3], combined[2];
        for (int plain = 0; plain < 2; ++plain) {
            vectorforms::SetEnabled(plain == 0);
            ASSERT_EQ(image.SplitChannels(parts[plain][0], parts[plain][1], parts[plain][2]), 1);
            // Each channel picture stands for another channel, so that the
            // combined picture differs from the original.
            ASSERT_EQ(combined[plain].CombineChannels(parts[plain][1], parts[plain][2], parts[plain][0]), 1);
        }
        vectorforms::SetEnabled(true);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_TRUE(fixtures::SameBlock(parts[0][channel], parts[1][channel])) << channel << ", " << threads;
        EXPECT_TRUE(fixtures::SameBlock(combined[0], combined[1])) << threads << " threads";
    }
}

// Every colour through the hue, saturation and luminosity kernel, for
// changes that take each of its paths (the hue alone, saturation and
// luminosity alone, all three): the vector form's quotients must be the
// plain form's for every value the model meets.
TEST_P(VectorTarget, HslMatchesPlainFormForEveryColour)
{
    static const Bytes everyColour = [] {
        Bytes bytes(std::size_t(3) << 24);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = std::uint8_t((i / 3) >> (8 * (i % 3)));
        return bytes;
    }();
    static const hslkernels::CHslChange changes[] = {{-113, 0, 0}, {0, 61, 0}, {0, -83, 37}, {179, -47, -96}};
    static std::vector<Bytes> plain;
    if (plain.empty()) {
        vectorforms::SetEnabled(false);
        for (const hslkernels::CHslChange& change : changes) {
            plain.push_back(everyColour);
            hslkernels::ChangePixels(plain.back().data(), std::int64_t(1) << 24, change);
        }
        vectorforms::SetEnabled(true);
    }
    for (std::size_t k = 0; k < std::size(changes); ++k) {
        Bytes vector = everyColour;
        hslkernels::ChangePixels(vector.data(), std::int64_t(1) << 24, changes[k]);
        EXPECT_TRUE(vector == plain[k]) << "change " << k;
    }
}

// Noise with the vector form and with the plain one from the same state:
// result, pixels, redo entry and the generator state after the call must
// agree.
void ExpectNoiseSameAsPlain(const CDibImage& image, int percent, std::uint32_t state, const std::string& where)
{
    CDibImage vector(image), plain(image);
    SetNoiseState(state);
    const int vectorResult = vector.AddNoise(percent);
    const std::uint32_t vectorState = GetNoiseState();
    vectorforms::SetEnabled(false);
    SetNoiseState(state);
    const int plainResult = plain.AddNoise(percent);
    vectorforms::SetEnabled(true);
    EXPECT_EQ(vectorResult, plainResult) << where;
    EXPECT_EQ(vectorState, GetNoiseState()) << where;
    EXPECT_TRUE(fixtures::SameBlock(vector, plain)) << where;
    ASSERT_EQ(vector.GetRedoCount(), plain.GetRedoCount()) << where;
    if (vector.CanRedo()) {
        ASSERT_EQ(vector.Redo(), 1);
        ASSERT_EQ(plain.Redo(), 1);
        EXPECT_TRUE(fixtures::SameBlock(vector, plain)) << where << " (redo entry)";
    }
    SetNoiseState(1);
}

TEST_P(VectorTarget, NoiseMatchesPlainFormOnRandomSelections)
{
    std::mt19937 random(77);
    for (int trial = 0; trial < 60; ++trial) {
        CDibImage image;
        const int width = 1 + int(random() % 200);
        const int height = 1 + int(random() % 9);
        FillRandom(image, width, height, random);
        auto coordinate = [&random](int size) { return int(random() % unsigned(size + 3)) - 1; };
        fixtures::Select(image, coordinate(width), coordinate(height), coordinate(width), coordinate(height));
        const int percent = trial % 5 == 0 ? 100 : 1 + int(random() % 100);
        ExpectNoiseSameAsPlain(image, percent, std::uint32_t(random()),
                               "trial " + std::to_string(trial) + " at " + std::to_string(percent) + " %");
    }
}

// Pictures large enough for the walk to be shared among threads, whole and
// with selections that leave columns and rows out.
TEST_P(VectorTarget, NoiseMatchesPlainFormAtSeveralThreadCounts)
{
    struct CCase {
        int width, height, percent;
        RECT select;
    };
    const CCase cases[] = {{611, 420, 50, {0, 0, 611, 420}},
                           {733, 390, 100, {5, 3, 731, 389}},
                           {1200, 300, 1, {0, 0, 1200, 300}},
                           {97, 3001, 37, {1, 1, 96, 3000}}};
    std::mt19937 random(78);
    for (const CCase& c : cases) {
        CDibImage image;
        FillRandom(image, c.width, c.height, random);
        fixtures::Select(image, c.select.left, c.select.top, c.select.right, c.select.bottom);
        for (int threads : {1, 2, 7}) {
            SetWorkerThreads(threads);
            ExpectNoiseSameAsPlain(image, c.percent, std::uint32_t(random()),
                                   std::to_string(c.width) + "x" + std::to_string(c.height) + " at "
                                       + std::to_string(c.percent) + " %, " + std::to_string(threads) + " threads");
        }
    }
}

// The histogram's sums of byte-pair tables, on a picture whose runs of rows
// are large enough to count pairs (one thread, so four runs).
TEST_P(VectorTarget, HistogramMatchesPlainForm)
{
    std::mt19937 random(79);
    CDibImage image;
    FillRandom(image, 1203, 901, random);
    fixtures::Select(image, 1, 0, 1202, 901);
    SetWorkerThreads(1);
    std::vector<int> vector(3 * 256), plain(3 * 256);
    ASSERT_EQ(image.ComputeHistogram(vector.data(), 256, vector.data() + 256, 256, vector.data() + 512, 256), 1);
    vectorforms::SetEnabled(false);
    ASSERT_EQ(image.ComputeHistogram(plain.data(), 256, plain.data() + 256, 256, plain.data() + 512, 256), 1);
    vectorforms::SetEnabled(true);
    EXPECT_EQ(vector, plain);
}

INSTANTIATE_TEST_SUITE_P(Targets, VectorTarget, testing::ValuesIn(vectorforms::Targets()), vectorcheck::TargetTestName);
// A processor without vector units the build knows has no rows to run.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(VectorTarget);

// The switch reaches the kernels: off, they run the plain forms.
TEST(VectorForms, SwitchTurnsEveryVectorFormOff)
{
    vectorforms::SetEnabled(false);
    EXPECT_FALSE(vectorforms::Active());
    EXPECT_STREQ(vectorforms::ActiveName(), "plain");
    vectorforms::SetEnabled(true);
    EXPECT_EQ(vectorforms::Active(), !vectorforms::Targets().empty());
}

} // namespace
