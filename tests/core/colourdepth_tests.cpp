// Converting index pictures to 24 bits, and counting distinct pixel values.
#include "image/dibimage.h"
#include "image/parallel.h"
#include "imagefixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using fixtures::Entry;
using fixtures::PixelAt;
using fixtures::Rgb;

namespace {

// Drops the reserved byte, so a palette entry can be compared with what PixelAt reads from a
// 24-bit picture.
DWORD ColourOf(const RGBQUAD& entry)
{
    return Rgb(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
}

// A block whose pixels cannot be accessed: 16 bits per pixel, or RLE8.
bool MakeUnreadable(CDibImage& image, int bits, DWORD compression)
{
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = 4;
    header.biHeight = 3;
    header.biPlanes = 1;
    header.biBitCount = WORD(bits);
    header.biCompression = compression;
    // Only the 8-bit form carries a table. With 16 bits the count is 0, so tableBytes is 0 and the
    // second copy below moves nothing.
    header.biClrUsed = bits == 8 ? 2 : 0;
    const RGBQUAD table[2] = {Entry(0, 0, 0), Entry(255, 255, 255)};
    const std::size_t tableBytes = header.biClrUsed * sizeof(RGBQUAD);
    // The 64 bytes are more than 4 x 3 pixels need at either depth (12 bytes at 8 bits, 24 at 16),
    // so a refusal comes from the depth or the compression and not from a short block.
    HDIB dib = GlobalAlloc(sizeof header + tableBytes + 64);
    if (!dib)
        return false;
    {
        // The inner scope ends the lock before the block is handed to Attach.
        CGlobalLock lock(dib);
        std::memcpy(lock.Bytes(), &header, sizeof header);
        std::memcpy(lock.Bytes() + sizeof header, table, tableBytes);
    }
    return image.Attach(dib) != 0;
}

// All four entries differ, so a wrong index shows as a wrong colour. The first has three different
// components, so swapped channels show too.
const std::vector<RGBQUAD> kFourColours = {Entry(10, 20, 30), Entry(200, 0, 5), Entry(0, 255, 0), Entry(7, 7, 7)};

// Five pixels leave padding in the 8-bit row (5 of 8 bytes) and in the 24-bit row (15 of 16), so a
// mix-up of the two strides shifts later rows. Pixel (4, 3) has index 7 % 4 = 3.
TEST(ConvertTo24Bit, EightBitKeepsSizeAndTakesPaletteColours)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::MakeIndexed(image, 5, 4, 8, kFourColours, [](int x, int y) { return DWORD((x + y) % 4); }));
    ASSERT_EQ(image.ConvertTo24Bit(), 1);
    EXPECT_EQ(image.GetBitsPerPixel(), 24);
    EXPECT_EQ(image.GetWidth(), 5);
    EXPECT_EQ(image.GetHeight(), 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(PixelAt(image, x, y), ColourOf(kFourColours[(x + y) % 4])) << x << "," << y;
    EXPECT_EQ(image.GetUndoDescription(), "Convert 24 bits");
}

TEST(ConvertTo24Bit, OneAndFourBitPictures)
{
    // Eleven one-bit pixels fill one byte and three bits of the next, and the index alternates
    // along rows and columns, so a wrong bit order or a shifted row turns black into white.
    CDibImage mono;
    ASSERT_TRUE(fixtures::MakeIndexed(mono, 11, 2, 1, {Entry(0, 0, 0), Entry(255, 255, 255)},
                                      [](int x, int y) { return DWORD((x * 3 + y) % 2); }));
    ASSERT_EQ(mono.ConvertTo24Bit(), 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 11; ++x)
            EXPECT_EQ(PixelAt(mono, x, y), (x * 3 + y) % 2 ? Rgb(255, 255, 255) : Rgb(0, 0, 0));

    std::vector<RGBQUAD> sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen.push_back(Entry(i * 16, 255 - i, i));
    CDibImage nibbles;
    // Five four-bit pixels end in a half-used byte. The largest index is 4 * 3 + 2 = 14, which
    // still fits a nibble; (3, 2) holds 3 * 3 + 2 = 11 in a low nibble and (4, 0) holds 12 in a
    // high one.
    ASSERT_TRUE(fixtures::MakeIndexed(nibbles, 5, 3, 4, sixteen, [](int x, int y) { return DWORD(x * 3 + y); }));
    ASSERT_EQ(nibbles.ConvertTo24Bit(), 1);
    EXPECT_EQ(PixelAt(nibbles, 3, 2), ColourOf(sixteen[11]));
    EXPECT_EQ(PixelAt(nibbles, 4, 0), ColourOf(sixteen[12]));
}

TEST(ConvertTo24Bit, CropsToSelectionAndUndoes)
{
    CDibImage image;
    auto index = [](int x, int y) { return DWORD((x * 7 + y * 3) % 4); };
    ASSERT_TRUE(fixtures::MakeIndexed(image, 30, 40, 8, kFourColours, index));
    // Right and bottom are exclusive: 15 - 5 gives 10 columns and 27 - 7 gives 20 rows.
    fixtures::Select(image, 5, 7, 15, 27);
    CDibImage before(image);
    ASSERT_EQ(image.ConvertTo24Bit(), 1);
    EXPECT_EQ(image.GetWidth(), 10);
    EXPECT_EQ(image.GetHeight(), 20);
    // The old rectangle would reach past the 10 x 20 result, so the selection has to be reset to
    // the whole new picture.
    RECT selection;
    image.GetSelection()->GetRect(&selection);
    EXPECT_EQ(selection, (RECT{0, 0, 10, 20}));
    // Source (5, 7) has index (35 + 21) % 4 = 0 and (14, 26) has (98 + 78) % 4 = 0. A crop one
    // column or row off would meet index 1 or 3 instead.
    EXPECT_EQ(PixelAt(image, 0, 0), ColourOf(kFourColours[index(5, 7)]));
    EXPECT_EQ(PixelAt(image, 9, 19), ColourOf(kFourColours[index(14, 26)]));

    ASSERT_EQ(image.Undo(), 1);
    EXPECT_EQ(image.GetBitsPerPixel(), 8);
    EXPECT_EQ(image.GetWidth(), 30);
    EXPECT_TRUE(fixtures::SameBlock(image, before));
}

TEST(ConvertTo24Bit, AlreadyTrueColourSucceedsUnchanged)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 2, 2, Rgb(1, 2, 3)));
    CDibImage before(image);
    EXPECT_EQ(image.ConvertTo24Bit(), 1);
    // The field is cleared right after the palette is deleted, so the picture keeps no dead
    // handle. The second call then shows that depth is checked before the palette: a missing
    // palette is no failure here.
    DeleteObject(image.m_hPalette); // and without a palette
    image.m_hPalette = nullptr;
    EXPECT_EQ(image.ConvertTo24Bit(), 1);
    EXPECT_TRUE(fixtures::SameBlock(image, before));
    EXPECT_EQ(image.GetUndoCount(), 0);
}

TEST(ConvertTo24Bit, IndexBeyondPaletteGivesBlack)
{
    CDibImage image;
    // Column 2 holds index 200 while the table has two entries; the lookup must be bounded by the
    // table and give black.
    ASSERT_TRUE(fixtures::MakeIndexed(image, 3, 1, 8, {Entry(9, 8, 7), Entry(6, 5, 4)},
                                      [](int x, int) { return DWORD(x == 2 ? 200 : x); }));
    ASSERT_EQ(image.ConvertTo24Bit(), 1);
    EXPECT_EQ(PixelAt(image, 1, 0), Rgb(6, 5, 4));
    EXPECT_EQ(PixelAt(image, 2, 0), Rgb(0, 0, 0));
}

TEST(ConvertTo24Bit, InvertedSelectionGivesZeroWidePicture)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::MakeIndexed(image, 4, 4, 8, kFourColours, [](int, int) { return 1u; }));
    CDibImage before(image);
    // Right 1 lies left of left 3, so the width -2 is clamped to 0, while the height stays 4 - 1 =
    // 3. The conversion still counts as done and can be undone.
    fixtures::Select(image, 3, 1, 1, 4);
    ASSERT_EQ(image.ConvertTo24Bit(), 1);
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_EQ(image.GetHeight(), 3);
    EXPECT_EQ(image.GetBitsPerPixel(), 24);
    ASSERT_EQ(image.Undo(), 1);
    EXPECT_EQ(image.GetWidth(), 4);
    // In an index picture PixelAt gives the stored index, here 1, and not a palette colour.
    EXPECT_EQ(PixelAt(image, 0, 0), 1u);
}

TEST(ConvertTo24Bit, RefusedBeforeSnapshot)
{
    CDibImage empty;
    EXPECT_EQ(empty.ConvertTo24Bit(), 0);

    CDibImage sixteen; // a true-colour picture of another depth has no palette
    ASSERT_TRUE(MakeUnreadable(sixteen, 16, BI_RGB));
    ASSERT_EQ(sixteen.GetPaletteHandle(), nullptr);
    EXPECT_EQ(sixteen.ConvertTo24Bit(), 0);
    // The sum covers both lists because a rolled-back attempt would leave a redo step. Zero means
    // that no snapshot was taken at all.
    EXPECT_EQ(sixteen.GetUndoCount() + sixteen.GetRedoCount(), 0);
}

TEST(ConvertTo24Bit, UnreadablePixelsRollBack)
{
    CDibImage rle;
    ASSERT_TRUE(MakeUnreadable(rle, 8, BI_RLE8));
    EXPECT_EQ(rle.ConvertTo24Bit(), 0);
    EXPECT_EQ(rle.GetBitsPerPixel(), 8);
    EXPECT_EQ(rle.GetUndoCount(), 0);
    // The RLE8 picture has a palette, so it gets past the early checks and a snapshot is taken.
    // The failed read then undoes it, which moves the step to the redo list.
    EXPECT_EQ(rle.GetRedoDescription(), "Convert 24 bits");

    CDibImage image;
    ASSERT_TRUE(fixtures::MakeIndexed(image, 4, 4, 8, kFourColours, [](int, int) { return 2u; }));
    CDibImage before(image);
    // Right 5 takes in column 4 of a picture with columns 0 to 3. Columns 1 to 3 can be read, yet
    // one unreadable point fails the whole conversion.
    fixtures::Select(image, 1, 1, 5, 3);
    EXPECT_EQ(image.ConvertTo24Bit(), 0);
    EXPECT_TRUE(fixtures::SameBlock(image, before));
    EXPECT_EQ(image.GetRedoCount(), 1);
}

// The conversion one point at a time: columns outer, rows inner, palette
// entry of each index (black beyond the palette) into a working picture.
int ReferenceConvert(CDibImage& image)
{
    if (!image.GetDibHandle())
        return 0;
    if (image.Is24Bit())
        return 1;
    if (!image.GetPaletteHandle())
        return 0;
    // All early returns lie above this copy and none follows before the end, so the single
    // FreePaletteEntries serves success and failure.
    LOGPALETTE* entries = CopyPaletteEntries(image.GetPaletteHandle());
    // Must come before the picture is changed: the failure path relies on this step when it calls
    // Undo.
    image.PrepareUndo(1021);
    RECT rect;
    image.GetSelection()->GetRect(&rect);
    // An inverted selection would give a negative size; it becomes 0 and the loops below do not
    // run.
    const LONG width = std::max<LONG>(rect.right - rect.left, 0);
    const LONG height = std::max<LONG>(rect.bottom - rect.top, 0);
    CDibImage working;
    bool failed = !working.CreateBlank(width, height, 24);
    // The break below leaves only the inner loop, so the outer one has to test failed as well.
    for (LONG x = rect.left; x < rect.right && !failed; ++x)
        for (LONG y = rect.top; y < rect.bottom; ++y) {
            if (!image.GetSelection()->HitTest(POINT{x, y}))
                continue;
            DWORD index;
            if (!image.ReadPixel(x, y, &index)) {
                failed = true;
                break;
            }
            DWORD colour = 0;
            if (index < entries->palNumEntries) {
                const PALETTEENTRY& entry = entries->palPalEntry[index];
                colour = Rgb(entry.peRed, entry.peGreen, entry.peBlue);
            }
            // Subtracting the corner moves the selection to the origin: with a selection at (5,
            // 7), source (6, 9) lands on (1, 2).
            working.WritePixel(x - rect.left, y - rect.top, &colour);
        }
    if (!failed) {
        // The block changes owner here. Clearing the field in working keeps it from having two
        // owners once working goes out of scope.
        image.Attach(working.m_hDib);
        working.m_hDib = nullptr;
    } else {
        image.Undo();
    }
    FreePaletteEntries(entries);
    return failed ? 0 : 1;
}

bool MakeRandomIndexed(CDibImage& image, int width, int height, int bits, std::mt19937& random)
{
    const int maxEntries = 1 << bits;
    // The table gets 1 to maxEntries entries, while indices run over the full range of the depth.
    // With 4 bits and 5 entries, indices 5 to 15 exercise the black fallback.
    std::vector<RGBQUAD> table(1 + random() % unsigned(maxEntries));
    for (RGBQUAD& entry : table)
        entry = Entry(int(random() & 0xFF), int(random() & 0xFF), int(random() & 0xFF));
    return fixtures::MakeIndexed(image, width, height, bits, table,
                                 [&](int, int) { return DWORD(random() % unsigned(maxEntries)); });
}

void ExpectSameConversion(const CDibImage& image, const std::string& where)
{
    CDibImage fast(image);
    CDibImage plain(image);
    // Each conversion works on its own copy, so the order in which the two arguments are evaluated
    // does not matter.
    EXPECT_EQ(fast.ConvertTo24Bit(), ReferenceConvert(plain)) << where;
    EXPECT_TRUE(fixtures::SameBlock(fast, plain)) << where;
    EXPECT_EQ(fast.GetUndoCount(), plain.GetUndoCount()) << where;
    EXPECT_EQ(fast.GetRedoCount(), plain.GetRedoCount()) << where;
}

TEST(ConvertTo24Bit, SameAsPerPointWalk)
{
    std::mt19937 random(31);
    for (int trial = 0; trial < 90; ++trial) {
        const int bits = trial % 3 == 0 ? 1 : trial % 3 == 1 ? 4 : 8;
        const int width = 1 + int(random() % 19);
        const int height = 1 + int(random() % 7);
        CDibImage image;
        ASSERT_TRUE(MakeRandomIndexed(image, width, height, bits, random));
        // Gives -1 to size + 1; for size 4 that is -1 to 5. The four independent values yield
        // empty, inverted and overhanging selections as well as ordinary ones.
        auto coordinate = [&random](int size) { return int(random() % unsigned(size + 3)) - 1; };
        fixtures::Select(image, coordinate(width), coordinate(height), coordinate(width), coordinate(height));
        ExpectSameConversion(image, "trial " + std::to_string(trial));
    }
}

TEST(ConvertTo24Bit, LargePictureAtSeveralThreadCounts)
{
    std::mt19937 random(8);
    for (int bits : {1, 4, 8}) {
        CDibImage image;
        ASSERT_TRUE(MakeRandomIndexed(image, 1003, 611, bits, random));
        // Starting at column 1 puts the first pixel inside a byte for 1 and 4 bits, so no source
        // row can be taken bytewise from its start. The result is 1001 x 607.
        fixtures::Select(image, 1, 3, 1002, 610);
        CDibImage plain(image);
        ASSERT_EQ(ReferenceConvert(plain), 1);
        for (int threads : {1, 2, 7}) {
            SetWorkerThreads(threads);
            CDibImage fast(image);
            EXPECT_EQ(fast.ConvertTo24Bit(), 1);
            EXPECT_TRUE(fixtures::SameBlock(fast, plain)) << bits << " bits, " << threads << " threads";
        }
    }
    // The thread count is not tied to an object of this test, so it is set to 0 for the tests that
    // follow.
    SetWorkerThreads(0);
}

// ---- Counting colours ----

struct CountCase {
    const char* name;
    std::function<bool(CDibImage&)> make;
    int expected;
};

// Test ids and failures name the row, not its bytes.
void PrintTo(const CountCase& row, std::ostream* out)
{
    *out << row.name;
}

class CountColors : public testing::TestWithParam<CountCase> {};

TEST_P(CountColors, CountsDistinctValues)
{
    CDibImage image;
    ASSERT_TRUE(GetParam().make(image));
    EXPECT_EQ(image.CountColors(), GetParam().expected);
    EXPECT_EQ(image.GetUndoCount(), 0);
}

const CountCase kCountCases[] = {
    {"OneColour", [](CDibImage& image) { return fixtures::Make24(image, 3, 3, Rgb(4, 5, 6)); }, 1},
    {"ThreeOfFour",
     [](CDibImage& image) {
         const DWORD pixels[4] = {Rgb(0, 0, 0), Rgb(255, 0, 0), Rgb(0, 0, 0), Rgb(0, 255, 0)};
         return fixtures::Make24(image, 2, 2, [&pixels](int x, int y) { return pixels[y * 2 + x]; });
     },
     3},
    {"IndicesOfEqualColourCountTwice",
     [](CDibImage& image) {
         // Both entries are black, yet the result is 2: distinct stored values are counted, not
         // the colours they stand for.
         return fixtures::MakeIndexed(image, 3, 2, 8, {Entry(0, 0, 0), Entry(0, 0, 0)},
                                      [](int x, int) { return DWORD(x % 2); });
     },
     2},
    {"FourBitIndices",
     [](CDibImage& image) {
         // x + 8 * y runs through 0 to 15 once each, so both nibbles of each byte must be read to
         // reach 16.
         return fixtures::MakeIndexed(image, 8, 2, 4, std::vector<RGBQUAD>(16, Entry(1, 1, 1)),
                                      [](int x, int y) { return DWORD(x + 8 * y); });
     },
     16},
    {"OneBitIndices",
     [](CDibImage& image) {
         // Only the ninth pixel has index 1, and it sits alone in the second byte; a count that
         // stopped after the first byte would give 1.
         return fixtures::MakeIndexed(image, 9, 1, 1, {Entry(0, 0, 0), Entry(9, 9, 9)},
                                      [](int x, int) { return DWORD(x == 8); });
     },
     2},
    {"EmptySelection",
     [](CDibImage& image) {
         const bool made = fixtures::Make24(image, 3, 3, Rgb(4, 5, 6));
         fixtures::Select(image, 1, 1, 1, 1);
         return made;
     },
     0},
    {"InvertedSelection",
     [](CDibImage& image) {
         const bool made = fixtures::Make24(image, 3, 3, Rgb(4, 5, 6));
         fixtures::Select(image, 3, 0, 0, 3);
         return made;
     },
     0},
    {"SelectionBeyondPictureCountsInsideOnly",
     [](CDibImage& image) {
         const bool made = fixtures::Make24(image, 4, 1, [](int x, int) { return Rgb(x, 0, 0); });
         // Columns 2 to 6 and rows -1 to 1 are selected, but only columns 2 and 3 of row 0 exist,
         // with red values 2 and 3.
         fixtures::Select(image, 2, -1, 7, 2);
         return made;
     },
     2},
    // Pixels the count cannot read give no count: 0 would claim no colours.
    {"SixteenBitCannotBeCounted", [](CDibImage& image) { return MakeUnreadable(image, 16, BI_RGB); },
     CDibImage::COUNT_FAILED},
    {"Rle8CannotBeCounted", [](CDibImage& image) { return MakeUnreadable(image, 8, BI_RLE8); },
     CDibImage::COUNT_FAILED},
};

INSTANTIATE_TEST_SUITE_P(ColourDepth, CountColors, testing::ValuesIn(kCountCases),
                         [](const testing::TestParamInfo<CountCase>& row) { return std::string(row.param.name); });

TEST(CountColorsLarge, AgreesWithSortedDistinctValues)
{
    std::mt19937 random(3);
    std::vector<DWORD> values;
    CDibImage image;
    // Few enough colours that many repeat, spread over the whole range.
    ASSERT_TRUE(fixtures::Make24(image, 900, 700, [&](int, int) {
        // The largest value is 199999 * 83 = 16599917, below 0xFFFFFF, so the mask merges no two
        // values. With 630000 pixels over at most 200000 values, many repeat.
        const DWORD value = (random() % 200000) * 83u & 0xFFFFFF;
        values.push_back(value);
        return value;
    }));
    std::sort(values.begin(), values.end());
    // unique drops only adjacent repeats, so the sort has to come first; the distance to the
    // returned end is the number of distinct values.
    const auto distinct = std::unique(values.begin(), values.end()) - values.begin();
    // One thread walks the set alone; more share it.
    for (int threads : {1, 3, 15}) {
        SetWorkerThreads(threads);
        EXPECT_EQ(image.CountColors(), int(distinct)) << threads << " threads";
    }
    SetWorkerThreads(0);

    CDibImage empty;
    // A picture without a block counts 0 colours, unlike unreadable pixels, which give
    // COUNT_FAILED.
    EXPECT_EQ(empty.CountColors(), 0);
}

} // namespace
