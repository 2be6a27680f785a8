// Noise: the program's generator, its draws per point, wrapping channels,
// refused percentages and the walk against a per-point form.
#include "image/dibimage.h"
#include "image/noise.h"
#include "image/parallel.h"
#include "image/vectorforms.h"
#include "imagefixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using fixtures::PixelAt;
using fixtures::Rgb;

namespace {

// Each test starts from the generator's state at program start and leaves
// it there for the next.
class Noise : public testing::Test {
protected:
    // NextNoiseValue works on the state it is handed, but DrawNoiseValue and AddNoise advance one
    // shared by the whole program, so without this reset a result would depend on which tests ran
    // before.
    void SetUp() override { SetNoiseState(1); }
    void TearDown() override { SetNoiseState(1); }
};

TEST_F(Noise, GeneratorStartsAtOneAndFollowsTheRecurrence)
{
    std::uint32_t state = 1;
    EXPECT_EQ(NextNoiseValue(state), 41);
    EXPECT_EQ(NextNoiseValue(state), 18467);
    EXPECT_EQ(NextNoiseValue(state), 6334);
    // Three steps of state * 214013 + 2531011 from 1, multiplied out. The u suffixes matter: the
    // products overflow 32 bits and must wrap as unsigned arithmetic does.
    EXPECT_EQ(state, 1u * 214013u * 214013u * 214013u + 2531011u * 214013u * 214013u + 2531011u * 214013u + 2531011u);
    // The draws above moved only the local state, so the shared one still stands at 1 and yields
    // the first value again.
    EXPECT_EQ(DrawNoiseValue(), 41);
    EXPECT_EQ(GetNoiseState(), 1u * 214013u + 2531011u);
}

TEST_F(Noise, FirstOffsetsFromProgramStart)
{
    // Draws 41, 18467 / 6334, 26500 / 19169, 15724 give +16, +79, -6.
    CDibImage image;
    // The first draw of each pair picks the point, the second gives the offset: 18467 * 256 /
    // 32767 = 144 in whole numbers, and 144 - 128 = +16.
    ASSERT_TRUE(fixtures::Make24(image, 3, 1, Rgb(128, 100, 200)));
    ASSERT_EQ(image.AddNoise(100), 1);
    EXPECT_EQ(PixelAt(image, 0, 0), Rgb(144, 116, 216));
    // The last channel leaves the byte range: 200 + 79 = 279, which wraps to 23 instead of
    // stopping at 255.
    EXPECT_EQ(PixelAt(image, 1, 0), Rgb(207, 179, 279 - 256));
    EXPECT_EQ(PixelAt(image, 2, 0), Rgb(122, 94, 194));
    EXPECT_EQ(image.GetUndoDescription(), "Noise Filter");
    std::uint32_t state = 1;
    // Three picked points at two draws each make six. A draw too many or too few would shift the
    // noise of whatever runs next.
    for (int draw = 0; draw < 6; ++draw)
        NextNoiseValue(state);
    EXPECT_EQ(GetNoiseState(), state);
}

// The first state from 1 upwards whose next two draws pick the point and
// give the wanted offset.
std::uint32_t StateGivingOffset(int offset)
{
    // A match is the only way out, so the offset must be one a draw can give. Draws 0 to 127 give
    // -128, and 32767, the largest, gives +128.
    for (std::uint32_t start = 1;; ++start) {
        std::uint32_t state = start;
        // At 100 percent the threshold is 100 * 32767 / 100 = 32767, so a first draw of 32767
        // would leave the point unpicked and the second draw would not be its offset.
        if (NextNoiseValue(state) >= 32767)
            continue;
        if ((NextNoiseValue(state) * 256) / 32767 - 128 == offset)
            return start;
    }
}

struct WrapCase {
    // Becomes part of the test id, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    int offset;
    // Start value of the first two channels. The third starts at 128 and stays in range for the
    // offsets listed, so it shows the offset unwrapped.
    int channel;
    int expected;
};

// Test ids and failures name the row, not its bytes.
void PrintTo(const WrapCase& row, std::ostream* out)
{
    *out << row.name;
}

// Noise already brings testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class NoiseWrap : public Noise, public testing::WithParamInterface<WrapCase> {};

TEST_P(NoiseWrap, ChannelsWrapModulo256)
{
    const WrapCase& row = GetParam();
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 1, 1, Rgb(row.channel, row.channel, 128)));
    // In a 1 x 1 picture the only point takes the first two draws, so the state found here fixes
    // its offset.
    SetNoiseState(StateGivingOffset(row.offset));
    ASSERT_EQ(image.AddNoise(100), 1);
    EXPECT_EQ(PixelAt(image, 0, 0), Rgb(row.expected, row.expected, 128 + row.offset));
}

// Worked through: 250 + 10 = 260, less 256 is 4; 5 - 10 = -5, plus 256 is 251; 0 - 128, plus 256
// is 128.
const WrapCase kWrapCases[] = {
    {"Plus10From250Gives4", 10, 250, 4},
    {"Minus10From5Gives251", -10, 5, 251},
    {"Minus128From0Gives128", -128, 0, 128},
};

INSTANTIATE_TEST_SUITE_P(Noise, NoiseWrap, testing::ValuesIn(kWrapCases),
                         [](const testing::TestParamInfo<WrapCase>& row) { return std::string(row.param.name); });

class NoiseRefused : public Noise, public testing::WithParamInterface<int> {};

TEST_P(NoiseRefused, LeavesImageHistoryAndGeneratorAlone)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 2, 2, Rgb(1, 2, 3)));
    CDibImage before(image);
    // A value other than the start state, so that a generator wrongly reset to 1 shows up as well
    // as one that was advanced.
    SetNoiseState(12345);
    EXPECT_EQ(image.AddNoise(GetParam()), 0);
    EXPECT_TRUE(fixtures::SameBlock(image, before));
    EXPECT_EQ(image.GetUndoCount(), 0);
    // An empty redo list tells a refusal from a failure: a run that starts and is rolled back
    // leaves its entry there.
    EXPECT_EQ(image.GetRedoCount(), 0);
    EXPECT_EQ(GetNoiseState(), 12345u);
}

// 0 and 101 lie just outside the accepted 1 to 100; the other two lie further out.
INSTANTIATE_TEST_SUITE_P(Noise, NoiseRefused, testing::Values(0, 101, -1, 500));

TEST_F(Noise, EmptyImageRefusedWithoutDraw)
{
    CDibImage image;
    EXPECT_EQ(image.AddNoise(50), 0);
    EXPECT_EQ(GetNoiseState(), 1u);
}

TEST_F(Noise, IndexPictureFailsAtFirstPickedPoint)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::MakeIndexed(image, 4, 4, 8, {fixtures::Entry(0, 0, 0), fixtures::Entry(5, 5, 5)},
                                      [](int x, int y) { return DWORD((x + y) % 2); }));
    const auto before = fixtures::AllPixels(image);
    EXPECT_EQ(image.AddNoise(100), 0);
    EXPECT_EQ(fixtures::AllPixels(image), before);
    // The run had already recorded its undo step, and rolling back moved that step over to the
    // redo side.
    EXPECT_EQ(image.GetRedoDescription(), "Noise Filter");
    EXPECT_EQ(image.GetUndoCount(), 0);
    // The first point is picked (41) and draws its offset before it fails.
    std::uint32_t state = 1;
    NextNoiseValue(state);
    NextNoiseValue(state);
    EXPECT_EQ(GetNoiseState(), state);
}

TEST_F(Noise, OnePercentPicksAboutOnePixelInAHundred)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 100, 100, Rgb(128, 128, 128)));
    // The threshold is 1 * 32767 / 100 = 327, so about 327 draws in 32768 pick a point, near 100
    // of the 10000 pixels. The fixed start state makes the count the same on each run.
    ASSERT_EQ(image.AddNoise(1), 1);
    int changed = 0;
    for (DWORD value : fixtures::AllPixels(image)) {
        const int red = int(value & 0xFF);
        EXPECT_EQ(value, Rgb(red, red, red)); // a grey pixel stays grey
        // A picked pixel whose offset is 0 goes uncounted, one reason the bounds below are wide.
        changed += value != Rgb(128, 128, 128);
    }
    EXPECT_GT(changed, 50);
    EXPECT_LT(changed, 150);
}

// AddNoise one point at a time through ReadPixel and WritePixel, with its
// own copy of the generator.
int ReferenceNoise(CDibImage& image, int percent, std::uint32_t& state)
{
    // These refusals come before PrepareUndo and before any draw, so they leave the history and
    // the state as they were.
    if (percent < 1 || percent > 100 || !image.GetDibHandle())
        return 0;
    image.PrepareUndo(1017);
    RECT rect;
    image.GetSelection()->GetRect(&rect);
    // Whole-number division rounds down: 50 percent gives 16383, 37 percent gives 12123.
    const int threshold = percent * 32767 / 100;
    bool failed = false;
    {
        // The lock lives in a block of its own so that it is released before Undo is called below.
        CGlobalLock lock(image.GetDibHandle());
        BYTE* bits = GetDibBits(lock.Bytes());
        // The break further down leaves only the inner loop; testing failed here stops the rows
        // too.
        for (LONG y = rect.top; y < rect.bottom && !failed; ++y)
            for (LONG x = rect.left; x < rect.right; ++x) {
                // Each point of the rectangle costs a draw, even one the selection does not hold,
                // so this must stay ahead of the hit test or the states drift apart.
                if (NextNoiseValue(state) >= threshold)
                    continue;
                if (!image.GetSelection()->HitTest(POINT{x, y}))
                    continue;
                // Drawn before the depth is checked, so a picture that fails has still used two
                // draws, as the index picture test expects.
                const int offset = NextNoiseValue(state) * 256 / 32767 - 128;
                DWORD colour;
                if (!image.Is24Bit() || !image.ReadPixel(x, y, &colour, bits)) {
                    failed = true;
                    break;
                }
                // One offset serves all three channels, which keeps grey grey. The sums may fall
                // outside 0 to 255 and have to wrap to a byte.
                const DWORD result = Rgb(int(colour & 0xFF) + offset, int((colour >> 8) & 0xFF) + offset,
                                         int((colour >> 16) & 0xFF) + offset);
                if (!image.WritePixel(x, y, &result, bits)) {
                    failed = true;
                    break;
                }
            }
    }
    // Takes back the points written before the failure and leaves a redo entry, which the random
    // test compares with AddNoise's.
    if (failed)
        image.Undo();
    return failed ? 0 : 1;
}

TEST_F(Noise, SameAsPerPointWalk)
{
    std::mt19937 random(99);
    // Carried from trial to trial and never set again, as is the shared state, so one draw of
    // difference also upsets the trials after it.
    std::uint32_t referenceState = 777;
    SetNoiseState(777);
    for (int trial = 0; trial < 80; ++trial) {
        CDibImage image;
        const int width = 1 + int(random() % 11);
        const int height = 1 + int(random() % 7);
        ASSERT_TRUE(fixtures::Make24(image, width, height, [&random](int, int) { return DWORD(random() & 0xFFFFFF); }));
        // Gives -1 to size + 1, so selections may be empty, reversed or reach past the picture's
        // edges.
        auto coordinate = [&random](int size) { return int(random() % unsigned(size + 3)) - 1; };
        fixtures::Select(image, coordinate(width), coordinate(height), coordinate(width), coordinate(height));
        const int percent = 1 + int(random() % 100);
        CDibImage fast(image);
        CDibImage plain(image);
        const std::string where = "trial " + std::to_string(trial);
        EXPECT_EQ(fast.AddNoise(percent), ReferenceNoise(plain, percent, referenceState)) << where;
        EXPECT_EQ(GetNoiseState(), referenceState) << where;
        EXPECT_TRUE(fixtures::SameBlock(fast, plain)) << where;
        ASSERT_EQ(fast.GetRedoCount(), plain.GetRedoCount()) << where;
        // A redo entry here means the run failed and was rolled back. Redoing it on both pictures
        // compares what the two runs had stored at that point.
        if (fast.CanRedo()) {
            ASSERT_EQ(fast.Redo(), 1);
            ASSERT_EQ(plain.Redo(), 1);
            EXPECT_TRUE(fixtures::SameBlock(fast, plain)) << where << " (redo entry)";
        }
    }
}

TEST_F(Noise, LargePicturesSameAsPerPointWalk)
{
    // Many blocks of draws, runs of picked points across block and row
    // boundaries, and the rare draws that pick no point at 100 %.
    std::mt19937 random(5);
    std::uint32_t referenceState = 12345;
    SetNoiseState(12345);
    struct CCase {
        int width, height, percent;
        RECT select;
    };
    // Some selections fill the picture and others leave a border, so a row of the walk need not
    // begin or end where a row of the picture does.
    const CCase cases[] = {{301, 97, 100, {0, 0, 301, 97}}, {257, 130, 50, {3, 1, 250, 129}},
                           {64, 64, 1, {0, 0, 64, 64}},     {129, 33, 99, {1, 2, 128, 33}},
                           {500, 70, 100, {0, 0, 500, 70}}, {7, 1000, 73, {2, 0, 5, 1000}}};
    for (const CCase& c : cases) {
        CDibImage image;
        ASSERT_TRUE(
            fixtures::Make24(image, c.width, c.height, [&random](int, int) { return DWORD(random() & 0xFFFFFF); }));
        fixtures::Select(image, c.select.left, c.select.top, c.select.right, c.select.bottom);
        CDibImage fast(image);
        CDibImage plain(image);
        const std::string where =
            std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.percent) + " %";
        EXPECT_EQ(fast.AddNoise(c.percent), ReferenceNoise(plain, c.percent, referenceState)) << where;
        EXPECT_EQ(GetNoiseState(), referenceState) << where;
        EXPECT_TRUE(fixtures::SameBlock(fast, plain)) << where;
    }
}

// Pictures big enough for the walk to be shared among threads, with the
// vector and the plain forms, at several thread counts: the same pixels and
// the same generator state as the per-point walk every time.
struct CFormCase {
    const char* name;
    bool vectors;
    int threads;
};

// Test ids and failures name the row, not its bytes.
void PrintTo(const CFormCase& row, std::ostream* out)
{
    *out << row.name;
}

// Built on TestWithParam and not on Noise, so it resets the generator itself, along with two more
// settings that outlast a test.
class NoiseForms : public testing::TestWithParam<CFormCase> {
protected:
    void SetUp() override
    {
        SetNoiseState(1);
        vectorforms::SetEnabled(GetParam().vectors);
        SetWorkerThreads(GetParam().threads);
    }
    // Runs even when an ASSERT ends the test early, so neither the plain forms nor a thread count
    // carries over to later tests.
    void TearDown() override
    {
        SetNoiseState(1);
        vectorforms::SetEnabled(true);
        SetWorkerThreads(0);
    }
};

TEST_P(NoiseForms, LargePicturesSameAsPerPointWalk)
{
    std::mt19937 random(31);
    std::uint32_t referenceState = 4242;
    SetNoiseState(4242);
    struct CCase {
        int width, height, percent;
        RECT select;
    };
    // Wide, nearly square and very tall shapes, with few, some and nearly all points picked. The
    // last one walks 2999 rows of 96 points, 287904 draws for the picks alone.
    const CCase cases[] = {{611, 420, 50, {0, 0, 611, 420}},
                           {733, 390, 100, {5, 3, 731, 389}},
                           {1200, 300, 1, {0, 0, 1200, 300}},
                           {523, 517, 99, {1, 0, 523, 517}},
                           {97, 3001, 37, {0, 1, 96, 3000}}};
    for (const CCase& c : cases) {
        CDibImage image;
        ASSERT_TRUE(
            fixtures::Make24(image, c.width, c.height, [&random](int, int) { return DWORD(random() & 0xFFFFFF); }));
        fixtures::Select(image, c.select.left, c.select.top, c.select.right, c.select.bottom);
        CDibImage fast(image);
        CDibImage plain(image);
        const std::string where =
            std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.percent) + " %";
        EXPECT_EQ(fast.AddNoise(c.percent), ReferenceNoise(plain, c.percent, referenceState)) << where;
        EXPECT_EQ(GetNoiseState(), referenceState) << where;
        EXPECT_TRUE(fixtures::SameBlock(fast, plain)) << where;
    }
}

// One thread gives the vector forms without sharing; the other rows add sharing, the last with the
// plain forms.
const CFormCase kFormCases[] = {{"Vectors1Thread", true, 1},
                                {"Vectors2Threads", true, 2},
                                {"Vectors7Threads", true, 7},
                                {"Plain3Threads", false, 3}};
INSTANTIATE_TEST_SUITE_P(Noise, NoiseForms, testing::ValuesIn(kFormCases),
                         [](const testing::TestParamInfo<CFormCase>& row) { return std::string(row.param.name); });

} // namespace
