// Pasting: where a pasted picture lands once cut at the target's edges,
// how its pixels and transparency are laid over the target's, the paste
// row through the operation frame (corner of the selection, undo "Paste",
// refusals and roll-back), and the pictures Copy makes of a selection.
#include "filteroracle.h"
#include "imagefixtures.h"

#include "formats/pastepicture.h"
#include "image/operations.h"
#include "image/paste.h"
#include "platform/stringtable.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

using fixtures::AllAlpha;
using fixtures::AllPixels;
using fixtures::GiveAlpha;
using fixtures::PixelAt;
using fixtures::Rgb;
using fixtures::Select;

namespace {

struct PlacementCase {
    const char* name;
    LONG targetWidth, targetHeight, sourceWidth, sourceHeight, left, top;
    CPastePlacement expected;
};

void PrintTo(const PlacementCase& row, std::ostream* out)
{
    *out << row.name;
}

class PastePlacement : public testing::TestWithParam<PlacementCase> {};

TEST_P(PastePlacement, CutsThePictureAtTheTargetsEdges)
{
    const PlacementCase& row = GetParam();
    const CPastePlacement got =
        PlacePaste(row.targetWidth, row.targetHeight, row.sourceWidth, row.sourceHeight, row.left, row.top);
    if (row.expected.IsEmpty()) {
        EXPECT_TRUE(got.IsEmpty());
        return;
    }
    EXPECT_EQ(got.sourceLeft, row.expected.sourceLeft);
    EXPECT_EQ(got.sourceTop, row.expected.sourceTop);
    EXPECT_EQ(got.targetLeft, row.expected.targetLeft);
    EXPECT_EQ(got.targetTop, row.expected.targetTop);
    EXPECT_EQ(got.width, row.expected.width);
    EXPECT_EQ(got.height, row.expected.height);
}

const PlacementCase kPlacements[] = {
    {"Inside", 10, 8, 3, 2, 4, 5, {0, 0, 4, 5, 3, 2}},
    {"AtTheCornerWholePicture", 10, 8, 10, 8, 0, 0, {0, 0, 0, 0, 10, 8}},
    {"PastTheRightAndBottomEdges", 10, 8, 5, 6, 7, 4, {0, 0, 7, 4, 3, 4}},
    {"PastTheLeftAndTopEdges", 10, 8, 5, 6, -2, -4, {2, 4, 0, 0, 3, 2}},
    {"LargerThanTheTargetOnAllSides", 4, 3, 10, 10, -3, -5, {3, 5, 0, 0, 4, 3}},
    {"WhollyRight", 10, 8, 3, 2, 10, 0, {}},
    {"WhollyBelow", 10, 8, 3, 2, 0, 8, {}},
    {"WhollyLeftAndAbove", 10, 8, 3, 2, -3, -2, {}},
    {"OnePixelTargetTakesOnePixel", 1, 1, 4, 4, 0, 0, {0, 0, 0, 0, 1, 1}},
    {"OnePixelPictureAtTheLastPixel", 10, 8, 1, 1, 9, 7, {0, 0, 9, 7, 1, 1}},
    {"FarCornersDoNotWrap", 10, 8, INT_MAX, INT_MAX, INT_MIN + 1, 5, {}},
    {"FarPictureEndsDoNotWrap", 10, 8, INT_MAX, 2, 3, 1, {0, 0, 3, 1, 7, 2}},
    {"EmptyPicture", 10, 8, 0, 5, 1, 1, {}},
};
INSTANTIATE_TEST_SUITE_P(Paste, PastePlacement, testing::ValuesIn(kPlacements),
                         [](const auto& row) { return std::string(row.param.name); });

// One pixel of source (s, alpha a) laid over one of target (t, alpha b, or
// none); the channels all carry the same value.
struct OverCase {
    const char* name;
    int s, a, t, b; // b < 0: the target has no plane
    int colour, alpha;
};

TEST(PasteRow, LaysThePastedPixelsOverTheTargetsWithTheirAlpha)
{
    // Worked by hand from w = b (255 - a), d = 255 a + w,
    // c = (255 a s + w t + d / 2) / d and alpha = (d + 127) / 255.
    const OverCase cases[] = {
        {"OpaqueReplaces", 200, 255, 100, -1, 200, 255},
        {"TransparentKeeps", 200, 0, 100, -1, 100, 255},
        {"HalfOverOpaqueRounds", 200, 128, 100, -1, 150, 255}, // (128*200 + 127*100) / 255 = 150.2
        {"QuarterOverOpaque", 0, 64, 255, 255, 191, 255},      // 191 * 255 / 255 = 191
        {"OverTransparentTakesThePasted", 200, 128, 100, 0, 200, 128},
        {"HalfOverHalf", 200, 128, 100, 128, 167, 192}, // 8178048 / 48896 = 167.3; 48896 / 255 = 191.7
        {"TransparentOverTransparentKeeps", 9, 0, 100, 0, 100, 0},
        {"OpaqueOverTransparent", 9, 255, 100, 0, 9, 255},
    };
    for (const OverCase& row : cases) {
        SCOPED_TRACE(row.name);
        const BYTE source[3] = {BYTE(row.s), BYTE(row.s), BYTE(row.s)};
        const BYTE sourceAlpha = BYTE(row.a);
        BYTE target[3] = {BYTE(row.t), BYTE(row.t), BYTE(row.t)};
        BYTE targetAlpha = BYTE(row.b < 0 ? 0 : row.b);
        PasteRow(source, &sourceAlpha, target, row.b < 0 ? nullptr : &targetAlpha, 1);
        EXPECT_EQ(target[0], row.colour);
        EXPECT_EQ(target[1], row.colour);
        EXPECT_EQ(target[2], row.colour);
        if (row.b >= 0) {
            EXPECT_EQ(targetAlpha, row.alpha);
        }
    }
    // Without a source plane the row is a copy and makes the target opaque.
    const BYTE source[6] = {1, 2, 3, 4, 5, 6};
    BYTE target[6] = {};
    BYTE alpha[2] = {0, 7};
    PasteRow(source, nullptr, target, alpha, 2);
    EXPECT_EQ(std::memcmp(source, target, 6), 0);
    EXPECT_EQ(alpha[0], 255);
    EXPECT_EQ(alpha[1], 255);
}

// A 6 x 5 target of its own colours and a 3 x 2 picture of others.
DWORD TargetColour(int x, int y)
{
    return Rgb(10 * x, 20 * y, 1);
}
DWORD PastedColour(int x, int y)
{
    return Rgb(200 + x, 100 + y, 250);
}

int Paste(CDibImage& image, const CDibImage& picture)
{
    return RunOperation(*FindOperation("paste"), image, {.pPicture = &picture});
}

// The expected target after pasting the picture at (left, top): the picture
// where it lands, the target elsewhere.
std::vector<DWORD> Expected(int left, int top)
{
    std::vector<DWORD> pixels;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool pasted = x >= left && x < left + 3 && y >= top && y < top + 2;
            pixels.push_back(pasted ? PastedColour(x - left, y - top) : TargetColour(x, y));
        }
    return pixels;
}

TEST(PasteOperation, PutsThePictureAtTheSelectionsCornerCutAtTheEdges)
{
    CDibImage picture;
    ASSERT_TRUE(fixtures::Make24(picture, 3, 2, PastedColour));
    struct Corner {
        const char* name;
        LONG left, top, right, bottom;
    };
    // The selection's size plays no part: the picture lands at its corner.
    for (const Corner& corner :
         {Corner{"WholePicture", 0, 0, 6, 5}, Corner{"Inside", 2, 1, 3, 2}, Corner{"PastTheRightEdge", 4, 0, 6, 5},
          Corner{"PastTheBottomRightCorner", 5, 4, 6, 5}, Corner{"EmptySelection", 1, 3, 1, 3}}) {
        SCOPED_TRACE(corner.name);
        for (int threads : {1, 3}) {
            oracle::CWorkerThreads workers(threads);
            CDibImage image;
            ASSERT_TRUE(fixtures::Make24(image, 6, 5, TargetColour));
            Select(image, corner.left, corner.top, corner.right, corner.bottom);
            ASSERT_EQ(Paste(image, picture), 1);
            EXPECT_EQ(AllPixels(image), Expected(corner.left, corner.top));
            EXPECT_EQ(image.GetUndoDescription(), "Paste");
            EXPECT_TRUE(AllAlpha(image).empty()) << "an opaque paste gives the target no plane";
            ASSERT_TRUE(image.Undo());
            EXPECT_EQ(AllPixels(image), Expected(-10, -10));
        }
    }
}

TEST(PasteOperation, OnePixelPicturesAndTargets)
{
    CDibImage dot;
    ASSERT_TRUE(fixtures::Make24(dot, 1, 1, Rgb(1, 2, 3)));
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 6, 5, TargetColour));
    Select(image, 5, 4, 6, 5);
    ASSERT_EQ(Paste(image, dot), 1);
    EXPECT_EQ(PixelAt(image, 5, 4), Rgb(1, 2, 3));
    EXPECT_EQ(PixelAt(image, 4, 4), TargetColour(4, 4));

    CDibImage tiny;
    ASSERT_TRUE(fixtures::Make24(tiny, 1, 1, Rgb(9, 9, 9)));
    CDibImage picture;
    ASSERT_TRUE(fixtures::Make24(picture, 3, 2, PastedColour));
    ASSERT_EQ(Paste(tiny, picture), 1);
    EXPECT_EQ(AllPixels(tiny), std::vector<DWORD>{PastedColour(0, 0)});
}

TEST(PasteOperation, CornerOutsideThePictureFailsAndChangesNothing)
{
    CDibImage picture;
    ASSERT_TRUE(fixtures::Make24(picture, 3, 2, PastedColour));
    for (const RECT& rect : {RECT{6, 0, 8, 2}, RECT{0, 5, 2, 7}, RECT{-1, 0, 2, 2}}) {
        CDibImage image;
        ASSERT_TRUE(fixtures::Make24(image, 6, 5, TargetColour));
        Select(image, rect.left, rect.top, rect.right, rect.bottom);
        EXPECT_EQ(Paste(image, picture), 0);
        EXPECT_EQ(AllPixels(image), Expected(-10, -10));
        EXPECT_FALSE(image.CanUndo());
        EXPECT_EQ(image.GetRedoDescription(), "Paste") << "rolled back through the history";
    }
}

TEST(PasteOperation, OtherDepths)
{
    CDibImage picture;
    ASSERT_TRUE(fixtures::Make24(picture, 3, 2, PastedColour));
    // An index target fails as every 24-bit operation does: rolled back.
    CDibImage indexed;
    ASSERT_TRUE(fixtures::MakeIndexed(indexed, 4, 4, 8, {fixtures::Entry(1, 2, 3), fixtures::Entry(4, 5, 6)},
                                      [](int x, int) { return DWORD(x % 2); }));
    CDibImage before(indexed);
    EXPECT_FALSE(OperationApplies(*FindOperation("paste"), indexed));
    EXPECT_EQ(Paste(indexed, picture), 0);
    EXPECT_TRUE(fixtures::SameBlock(indexed, before));
    EXPECT_EQ(indexed.GetRedoDescription(), "Paste");

    // A picture that is not 24-bit is refused before anything is recorded
    // (the program and the command line draw it as 24 bits first).
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 6, 5, TargetColour));
    EXPECT_EQ(Paste(image, indexed), 0);
    EXPECT_EQ(AllPixels(image), Expected(-10, -10));
    EXPECT_FALSE(image.CanUndo());
    EXPECT_FALSE(image.CanRedo());
    EXPECT_EQ(RunOperation(*FindOperation("paste"), image, {}), 0) << "no picture";

    // Drawn as 24 bits, the index picture pastes its colours.
    ASSERT_TRUE(MakePastePicture(indexed));
    ASSERT_TRUE(indexed.Is24Bit());
    ASSERT_EQ(Paste(image, indexed), 1);
    EXPECT_EQ(PixelAt(image, 0, 0), Rgb(1, 2, 3));
    EXPECT_EQ(PixelAt(image, 1, 3), Rgb(4, 5, 6));
    EXPECT_EQ(PixelAt(image, 4, 0), TargetColour(4, 0));
}

TEST(PasteOperation, TransparencyCompositesAndGoesThroughUndo)
{
    CDibImage picture;
    ASSERT_TRUE(fixtures::Make24(picture, 2, 1, Rgb(200, 200, 200)));
    ASSERT_TRUE(GiveAlpha(picture, [](int x, int) { return x == 0 ? 0 : 128; }));

    // An opaque target: the picture composited over it, no plane made.
    CDibImage opaque;
    ASSERT_TRUE(fixtures::Make24(opaque, 3, 1, Rgb(100, 100, 100)));
    ASSERT_EQ(Paste(opaque, picture), 1);
    EXPECT_EQ(AllPixels(opaque), (std::vector<DWORD>{Rgb(100, 100, 100), Rgb(150, 150, 150), Rgb(100, 100, 100)}));
    EXPECT_TRUE(AllAlpha(opaque).empty());

    // A target with a plane gets the pasted transparency in it; undo
    // brings the old plane back.
    CDibImage layered;
    ASSERT_TRUE(fixtures::Make24(layered, 3, 1, Rgb(100, 100, 100)));
    ASSERT_TRUE(GiveAlpha(layered, [](int, int) { return 128; }));
    ASSERT_EQ(Paste(layered, picture), 1);
    EXPECT_EQ(AllPixels(layered), (std::vector<DWORD>{Rgb(100, 100, 100), Rgb(167, 167, 167), Rgb(100, 100, 100)}));
    EXPECT_EQ(AllAlpha(layered), (std::vector<int>{128, 192, 128}));
    ASSERT_TRUE(layered.Undo());
    EXPECT_EQ(AllAlpha(layered), (std::vector<int>{128, 128, 128}));
    ASSERT_TRUE(layered.Redo());
    EXPECT_EQ(AllAlpha(layered), (std::vector<int>{128, 192, 128}));

    // An opaque picture makes the target opaque where it lands.
    CDibImage solid;
    ASSERT_TRUE(fixtures::Make24(solid, 1, 1, Rgb(5, 5, 5)));
    ASSERT_EQ(Paste(layered, solid), 1);
    EXPECT_EQ(AllAlpha(layered), (std::vector<int>{255, 192, 128}));
}

TEST(CopyPicture, TakesTheSelectionCutAtTheEdgesWithItsAlpha)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 6, 5, TargetColour));
    ASSERT_TRUE(GiveAlpha(image, [](int x, int y) { return x * 40 + y; }));
    Select(image, 4, 3, 9, 9);
    CDibImage part;
    ASSERT_TRUE(MakeCopyPicture(image, part));
    ASSERT_EQ(part.GetWidth(), 2);
    ASSERT_EQ(part.GetHeight(), 2);
    EXPECT_EQ(AllPixels(part),
              (std::vector<DWORD>{TargetColour(4, 3), TargetColour(5, 3), TargetColour(4, 4), TargetColour(5, 4)}));
    EXPECT_EQ(AllAlpha(part), (std::vector<int>{163, 203, 164, 204}));

    // A selection holding no pixel of the picture stands for all of it.
    Select(image, 2, 2, 2, 4);
    ASSERT_TRUE(MakeCopyPicture(image, part));
    EXPECT_EQ(AllPixels(part), AllPixels(image));

    // An index picture is copied as its colours.
    CDibImage indexed;
    ASSERT_TRUE(fixtures::MakeIndexed(indexed, 9, 2, 1, {fixtures::Entry(1, 2, 3), fixtures::Entry(4, 5, 6)},
                                      [](int x, int) { return DWORD(x % 2); }));
    Select(indexed, 7, 1, 9, 2);
    ASSERT_TRUE(MakeCopyPicture(indexed, part));
    EXPECT_EQ(AllPixels(part), (std::vector<DWORD>{Rgb(4, 5, 6), Rgb(1, 2, 3)}));

    CDibImage empty;
    std::string reason;
    EXPECT_FALSE(MakeCopyPicture(empty, part, &reason));
    EXPECT_FALSE(reason.empty());
}

TEST(CopyPicture, BmpFormIsAFileTheReaderReadsBack)
{
    CDibImage picture;
    ASSERT_TRUE(fixtures::Make24(picture, 3, 2, PastedColour));
    std::vector<BYTE> bytes;
    ASSERT_TRUE(BmpFileBytesOf(picture, bytes));
    ASSERT_EQ(bytes.size(), 14u + 40u + 2u * 12u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(bytes[2] | bytes[3] << 8, int(bytes.size()));
    EXPECT_EQ(bytes[10], 54);
    const std::string path = testing::TempDir() + "/copy-form.bmp";
    {
        CFile file;
        ASSERT_TRUE(file.Open(path, CFile::modeCreate | CFile::modeWrite));
        file.Write(bytes.data(), UINT(bytes.size()));
    }
    CDibImage back;
    ASSERT_TRUE(back.Load(path));
    EXPECT_EQ(AllPixels(back), AllPixels(picture));

    CDibImage indexed;
    ASSERT_TRUE(fixtures::MakeIndexed(indexed, 2, 2, 8, {fixtures::Entry(1, 2, 3)}, [](int, int) { return 0u; }));
    EXPECT_FALSE(BmpFileBytesOf(indexed, bytes));
}

} // namespace
