// The operations that move pixels: flip and mirror of the selection's
// rectangle, the quarter and half turns, and the crop, worked out by hand
// on a small picture (its alpha plane and selection with it), through undo
// and redo, on the selections that fail, and against a per-pixel
// definition on random pictures at several thread counts.
#include "image/dibimage.h"
#include "image/operations.h"
#include "image/parallel.h"
#include "imagefixtures.h"

#include "res/resource.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

using fixtures::AllAlpha;
using fixtures::PixelAt;
using fixtures::Rgb;

namespace {

// A row of the operation table, with its value for the rotations.
std::function<int(CDibImage&)> Row(const char* step, int value = 0)
{
    return [step, value](CDibImage& image) {
        for (const COperation& row : Operations())
            if (std::string(row.pszStep) == step
                && (row.parameter.kind != EParameter::Choice || row.parameter.nFixed == value))
                return RunOperation(row, image, {.nValue = value});
        ADD_FAILURE() << "no row " << step << " " << value;
        return 0;
    };
}

// The 4 x 3 picture whose pixels are numbered 1 to 12 row by row; pixel n
// has the colour Number(n) and the alpha n.
DWORD Number(int n)
{
    return Rgb(n, 100 + n, 200 - n);
}

void MakeNumbered(CDibImage& image)
{
    ASSERT_TRUE(fixtures::Make24(image, 4, 3, [](int x, int y) { return Number(1 + x + 4 * y); }));
    ASSERT_TRUE(fixtures::GiveAlpha(image, [](int x, int y) { return 1 + x + 4 * y; }));
}

// The numbers of a picture made by MakeNumbered, read back from its colours.
std::vector<int> Numbers(const CDibImage& image)
{
    std::vector<int> numbers;
    for (const DWORD colour : fixtures::AllPixels(image))
        numbers.push_back(int(colour & 0xFF));
    return numbers;
}

struct RectOf {
    LONG left, top, right, bottom;
    bool operator==(const RectOf&) const = default;
};

RectOf SelectionOf(const CDibImage& image)
{
    const RECT& rect = image.GetSelection()->m_rect;
    return {rect.left, rect.top, rect.right, rect.bottom};
}

struct GeometryCase {
    const char* name;
    std::function<int(CDibImage&)> operation;
    RectOf selection; // before
    int width, height;
    std::vector<int> numbers; // afterwards, row by row
    RectOf selected;          // afterwards
    const char* undoName;
};

// Test ids and failures name the row, not its pixels.
void PrintTo(const GeometryCase& row, std::ostream* out)
{
    *out << row.name;
}

const RectOf kAll{0, 0, 4, 3};

//  1  2  3  4
//  5  6  7  8
//  9 10 11 12
const GeometryCase kGeometryCases[] = {
    {"FlipWhole", Row("flip"), kAll, 4, 3, {9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4}, kAll, "Flip"},
    {"FlipColumns1To2", Row("flip"), {1, 0, 3, 3}, 4, 3, {1, 10, 11, 4, 5, 6, 7, 8, 9, 2, 3, 12}, {1, 0, 3, 3}, "Flip"},
    {"FlipTwoRows", Row("flip"), {0, 1, 4, 3}, 4, 3, {1, 2, 3, 4, 9, 10, 11, 12, 5, 6, 7, 8}, {0, 1, 4, 3}, "Flip"},
    {"FlipOnePixel", Row("flip"), {2, 1, 3, 2}, 4, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {2, 1, 3, 2}, "Flip"},
    {"MirrorWhole", Row("mirror"), kAll, 4, 3, {4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9}, kAll, "Mirror"},
    {"MirrorThreeColumns",
     Row("mirror"),
     {0, 1, 3, 3},
     4,
     3,
     {1, 2, 3, 4, 7, 6, 5, 8, 11, 10, 9, 12},
     {0, 1, 3, 3},
     "Mirror"},
    {"MirrorOnePixel",
     Row("mirror"),
     {3, 2, 4, 3},
     4,
     3,
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
     {3, 2, 4, 3},
     "Mirror"},
    {"RotateClockwise", Row("rotate", 90), kAll, 3, 4, {9, 5, 1, 10, 6, 2, 11, 7, 3, 12, 8, 4}, {0, 0, 3, 4}, "Rotate"},
    {"RotateAnticlockwise",
     Row("rotate", -90),
     kAll,
     3,
     4,
     {4, 8, 12, 3, 7, 11, 2, 6, 10, 1, 5, 9},
     {0, 0, 3, 4},
     "Rotate"},
    {"RotateHalf", Row("rotate", 180), kAll, 4, 3, {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, kAll, "Rotate"},
    // The selection turns with the picture: the pixels 2, 3, 6 and 7 stay
    // selected.
    {"RotateClockwiseTurnsSelection",
     Row("rotate", 90),
     {1, 0, 3, 2},
     3,
     4,
     {9, 5, 1, 10, 6, 2, 11, 7, 3, 12, 8, 4},
     {1, 1, 3, 3},
     "Rotate"},
    {"RotateAnticlockwiseTurnsSelection",
     Row("rotate", -90),
     {1, 0, 3, 2},
     3,
     4,
     {4, 8, 12, 3, 7, 11, 2, 6, 10, 1, 5, 9},
     {0, 1, 2, 3},
     "Rotate"},
    {"RotateHalfTurnsSelection",
     Row("rotate", 180),
     {1, 0, 3, 2},
     4,
     3,
     {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
     {1, 1, 3, 3},
     "Rotate"},
    {"CropLowerRight", Row("crop"), {1, 1, 4, 3}, 3, 2, {6, 7, 8, 10, 11, 12}, {0, 0, 3, 2}, "Crop"},
    {"CropOnePixel", Row("crop"), {2, 0, 3, 1}, 1, 1, {3}, {0, 0, 1, 1}, "Crop"},
    {"CropWholeKeepsAll", Row("crop"), kAll, 4, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, kAll, "Crop"},
};

class Geometry : public testing::TestWithParam<GeometryCase> {};

// The pixels, their alpha and the selection move together; undo brings
// back the picture as it was, redo the result.
TEST_P(Geometry, MovesPixelsAlphaAndSelectionThroughUndoAndRedo)
{
    const GeometryCase& row = GetParam();
    CDibImage image;
    MakeNumbered(image);
    fixtures::Select(image, row.selection.left, row.selection.top, row.selection.right, row.selection.bottom);
    const std::vector<int> before = Numbers(image);
    ASSERT_EQ(row.operation(image), 1);
    auto expectResult = [&](const char* when) {
        EXPECT_EQ(image.GetWidth(), row.width) << when;
        EXPECT_EQ(image.GetHeight(), row.height) << when;
        EXPECT_EQ(Numbers(image), row.numbers) << when;
        EXPECT_EQ(AllAlpha(image), row.numbers) << when << ": the alpha plane moves with the pixels";
        EXPECT_EQ(SelectionOf(image), row.selected) << when;
    };
    expectResult("after the operation");
    EXPECT_EQ(PixelAt(image, 0, 0), Number(row.numbers[0])) << "every channel moves";
    EXPECT_EQ(image.GetUndoDescription(), row.undoName);
    ASSERT_EQ(image.Undo(), 1);
    EXPECT_EQ(image.GetWidth(), 4);
    EXPECT_EQ(Numbers(image), before);
    EXPECT_EQ(AllAlpha(image), before);
    EXPECT_EQ(SelectionOf(image), row.selection);
    EXPECT_EQ(image.GetRedoDescription(), row.undoName);
    ASSERT_EQ(image.Redo(), 1);
    expectResult("after redo");
}

INSTANTIATE_TEST_SUITE_P(Geometry, Geometry, testing::ValuesIn(kGeometryCases),
                         [](const testing::TestParamInfo<GeometryCase>& row) { return std::string(row.param.name); });

// A picture without an alpha plane is turned without one.
TEST(GeometryAlpha, PictureWithoutPlaneGetsNone)
{
    for (const auto& operation : {Row("flip"), Row("mirror"), Row("rotate", 90), Row("rotate", 180), Row("crop")}) {
        CDibImage image;
        ASSERT_TRUE(fixtures::Make24(image, 5, 3, [](int x, int y) { return Rgb(x, y, 0); }));
        ASSERT_EQ(operation(image), 1);
        EXPECT_EQ(image.GetAlpha(), nullptr);
    }
}

// ---- The selections these operations refuse ----

struct RefusalCase {
    const char* name;
    std::function<int(CDibImage&)> operation;
    RectOf selection;
    bool snapshot; // whether the refusal leaves its snapshot on the redo list
    const char* undoName;
};

void PrintTo(const RefusalCase& row, std::ostream* out)
{
    *out << row.name;
}

const RefusalCase kRefusals[] = {
    // A rectangle reaching past the picture, or wholly outside it, fails in
    // the walk and is rolled back.
    {"FlipPastRightEdge", Row("flip"), {2, 0, 6, 3}, true, "Flip"},
    {"FlipPastBottomEdge", Row("flip"), {0, 1, 2, 4}, true, "Flip"},
    {"FlipOutside", Row("flip"), {5, 5, 8, 8}, true, "Flip"},
    {"MirrorPastLeftEdge", Row("mirror"), {-1, 0, 3, 2}, true, "Mirror"},
    {"MirrorOutside", Row("mirror"), {7, 0, 9, 3}, true, "Mirror"},
    {"CropPastTopEdge", Row("crop"), {0, -2, 3, 2}, true, "Crop"},
    {"CropOutside", Row("crop"), {4, 3, 6, 5}, true, "Crop"},
    // A crop to no pixels would leave no picture: refused before anything
    // is recorded. A rectangle drawn backwards holds no pixels either.
    {"CropEmpty", Row("crop"), {2, 2, 2, 2}, false, "Crop"},
    {"CropNoRows", Row("crop"), {0, 1, 4, 1}, false, "Crop"},
    {"CropDrawnBackwards", Row("crop"), {3, 3, 1, 0}, false, "Crop"},
};

class GeometryRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(GeometryRefusal, FailsWithPictureAndHistoryAsTheyWere)
{
    const RefusalCase& row = GetParam();
    CDibImage image;
    MakeNumbered(image);
    fixtures::Select(image, row.selection.left, row.selection.top, row.selection.right, row.selection.bottom);
    const std::vector<int> before = Numbers(image);
    EXPECT_EQ(row.operation(image), 0);
    EXPECT_EQ(image.GetWidth(), 4);
    EXPECT_EQ(image.GetHeight(), 3);
    EXPECT_EQ(Numbers(image), before);
    EXPECT_EQ(AllAlpha(image), before);
    EXPECT_EQ(SelectionOf(image), row.selection);
    EXPECT_EQ(image.GetUndoCount(), 0);
    ASSERT_EQ(image.GetRedoCount(), row.snapshot ? 1 : 0);
    if (row.snapshot) {
        EXPECT_EQ(image.GetRedoDescription(), row.undoName);
    }
}

INSTANTIATE_TEST_SUITE_P(Geometry, GeometryRefusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& row) { return std::string(row.param.name); });

// Flip and mirror of a selection without pixels change nothing and succeed
// with their snapshot, as the point operations do; a rotation turns the
// whole picture whatever the selection.
TEST(Geometry, EmptySelectionFlipsNothingAndRotationTurnsAll)
{
    for (const auto& operation : {Row("flip"), Row("mirror")}) {
        CDibImage image;
        MakeNumbered(image);
        fixtures::Select(image, 3, 1, 1, 1);
        const std::vector<int> before = Numbers(image);
        EXPECT_EQ(operation(image), 1);
        EXPECT_EQ(Numbers(image), before);
        EXPECT_EQ(image.GetUndoCount(), 1);
    }
    CDibImage image;
    MakeNumbered(image);
    fixtures::Select(image, 2, 2, 2, 2);
    ASSERT_EQ(Row("rotate", 180)(image), 1);
    EXPECT_EQ(Numbers(image), (std::vector<int>{12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(SelectionOf(image), (RectOf{2, 1, 2, 1}));
}

// Pictures of other depths are refused in the walk and rolled back.
TEST(Geometry, IndexPictureFailsAndRollsBack)
{
    for (const auto& operation : {Row("flip"), Row("mirror"), Row("rotate", 90), Row("rotate", 180), Row("crop")}) {
        CDibImage image;
        ASSERT_TRUE(fixtures::MakeIndexed(image, 3, 2, 8, {fixtures::Entry(0, 0, 0), fixtures::Entry(9, 9, 9)},
                                          [](int x, int) { return DWORD(x % 2); }));
        const auto before = fixtures::AllPixels(image);
        EXPECT_EQ(operation(image), 0);
        EXPECT_EQ(fixtures::AllPixels(image), before);
        EXPECT_EQ(image.GetWidth(), 3);
        EXPECT_EQ(image.GetUndoCount(), 0);
        EXPECT_EQ(image.GetRedoCount(), 1);
    }
}

// ---- Against a per-pixel definition ----

// Where each pixel of the result comes from: (x, y) of the result reads
// (sx, sy) of the source; the result is width x height.
struct CSourceMap {
    int width, height;
    std::function<void(int x, int y, int& sx, int& sy)> source;
};

CSourceMap Reference(const std::string& step, int degrees, int w, int h, RectOf r)
{
    const auto inside = [r](int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };
    if (step == "flip")
        return {w, h, [=](int x, int y, int& sx, int& sy) {
                    sx = x;
                    sy = inside(x, y) ? r.top + r.bottom - 1 - y : y;
                }};
    if (step == "mirror")
        return {w, h, [=](int x, int y, int& sx, int& sy) {
                    sx = inside(x, y) ? r.left + r.right - 1 - x : x;
                    sy = y;
                }};
    if (step == "crop")
        return {r.right - r.left, r.bottom - r.top, [=](int x, int y, int& sx, int& sy) {
                    sx = r.left + x;
                    sy = r.top + y;
                }};
    if (degrees == 90)
        return {h, w, [=](int x, int y, int& sx, int& sy) {
                    sx = y;
                    sy = h - 1 - x;
                }};
    if (degrees == -90)
        return {h, w, [=](int x, int y, int& sx, int& sy) {
                    sx = w - 1 - y;
                    sy = x;
                }};
    return {w, h, [=](int x, int y, int& sx, int& sy) {
                sx = w - 1 - x;
                sy = h - 1 - y;
            }};
}

// The bytes after each row's last pixel are 0, as a fresh block's are.
bool PaddingIsZero(const CDibImage& image)
{
    CGlobalLock lock(image.GetDibHandle());
    const BYTE* bits = GetDibBits(lock.Bytes());
    const std::size_t used = std::size_t(image.GetWidth()) * 3;
    for (LONG y = 0; y < image.GetHeight(); ++y) {
        const BYTE* row = bits + std::size_t(y) * std::size_t(image.GetStride());
        for (std::size_t i = used; i < std::size_t(image.GetStride()); ++i)
            if (row[i] != 0)
                return false;
    }
    return true;
}

class GeometryOracle : public testing::TestWithParam<int> {
protected:
    void TearDown() override { SetWorkerThreads(0); }
};

TEST_P(GeometryOracle, RandomPicturesAndSelectionsMatchTheDefinition)
{
    SetWorkerThreads(GetParam());
    std::mt19937 random(20250102);
    struct CStep {
        const char* step;
        int degrees;
    };
    const CStep steps[] = {{"flip", 0}, {"mirror", 0}, {"crop", 0}, {"rotate", 90}, {"rotate", -90}, {"rotate", 180}};
    for (int trial = 0; trial < 30; ++trial) {
        // Small pictures, and some tall and wide enough for the tiles, the
        // vector blocks and several threads.
        const bool large = trial % 5 == 0;
        const int w = 1 + int(random() % (large ? 300 : 40));
        const int h = 1 + int(random() % (large ? 200 : 40));
        CDibImage image;
        ASSERT_TRUE(fixtures::Make24(image, w, h, [&random](int, int) { return DWORD(random() & 0xFFFFFF); }));
        ASSERT_TRUE(fixtures::GiveAlpha(image, [&random](int, int) { return int(random() & 0xFF); }));
        const int left = int(random() % unsigned(w)), top = int(random() % unsigned(h));
        const RectOf rect{left, top, left + 1 + int(random() % unsigned(w - left)),
                          top + 1 + int(random() % unsigned(h - top))};
        fixtures::Select(image, rect.left, rect.top, rect.right, rect.bottom);
        const auto pixels = fixtures::AllPixels(image);
        const auto alpha = AllAlpha(image);
        for (const CStep& step : steps) {
            const std::string where = "trial " + std::to_string(trial) + " " + step.step + " "
                                      + std::to_string(step.degrees) + " on " + std::to_string(w) + "x"
                                      + std::to_string(h);
            CDibImage changed(image);
            ASSERT_EQ(Row(step.step, step.degrees)(changed), 1) << where;
            const CSourceMap map = Reference(step.step, step.degrees, w, h, rect);
            ASSERT_EQ(changed.GetWidth(), map.width) << where;
            ASSERT_EQ(changed.GetHeight(), map.height) << where;
            const auto result = fixtures::AllPixels(changed);
            const auto resultAlpha = AllAlpha(changed);
            int wrong = 0;
            for (int y = 0; y < map.height; ++y)
                for (int x = 0; x < map.width; ++x) {
                    int sx = 0, sy = 0;
                    map.source(x, y, sx, sy);
                    const std::size_t at = std::size_t(y) * std::size_t(map.width) + std::size_t(x);
                    const std::size_t from = std::size_t(sy) * std::size_t(w) + std::size_t(sx);
                    wrong += int(result[at] != pixels[from]) + int(resultAlpha[at] != alpha[from]);
                }
            EXPECT_EQ(wrong, 0) << where;
            EXPECT_TRUE(PaddingIsZero(changed)) << where;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, GeometryOracle, testing::Values(1, 2, 7),
                         [](const testing::TestParamInfo<int>& threads) {
                             return std::to_string(threads.param) + "_threads";
                         });

} // namespace
