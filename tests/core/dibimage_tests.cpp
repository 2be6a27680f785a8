// The packed DIB helpers, the image object's pixel access, selection copy and
// the undo/redo history.
#include "image/dibimage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A packed DIB block built in code: a header of the given form, colour
// table entries and zero pixel rows.
struct DibSpec {
    // Picks the 12-byte core header with 16-bit sizes and three-byte colour entries; otherwise the
    // block gets the 40-byte info header with four-byte entries.
    bool core;
    int width;
    int height;
    int bits;
    // Goes into the info header only, since the core form has no such field. Zero means the full
    // table for the depth, so 8 bits gives 256 entries.
    DWORD clrUsed;
};

// Returns the block unlocked, because the lock ends with this function. The caller frees it.
HDIB MakeBlock(const DibSpec& shape, std::vector<BYTE> table = {})
{
    const std::uint64_t stride = DibStride(shape.width, shape.bits);
    const std::uint64_t headerSize = shape.core ? sizeof(BITMAPCOREHEADER) : sizeof(BITMAPINFOHEADER);
    // The 1024 bytes are room for the largest table, 256 entries of four bytes, so the rows fit
    // behind any header form. With a smaller table the spare room ends up after the rows.
    HDIB dib = GlobalAlloc(headerSize + 1024 + stride * std::uint64_t(shape.height));
    CGlobalLock lock(dib);
    if (shape.core) {
        BITMAPCOREHEADER header{12, WORD(shape.width), WORD(shape.height), 1, WORD(shape.bits)};
        std::memcpy(lock.Bytes(), &header, sizeof header);
    } else {
        // Zeroing the whole header leaves biCompression at BI_RGB, so the block counts as
        // uncompressed.
        BITMAPINFOHEADER header{};
        header.biSize = 40;
        header.biWidth = shape.width;
        header.biHeight = shape.height;
        header.biPlanes = 1;
        header.biBitCount = WORD(shape.bits);
        header.biClrUsed = shape.clrUsed;
        std::memcpy(lock.Bytes(), &header, sizeof header);
    }
    // The table starts right behind the header, where the readers look for it. Its length is not
    // checked against the allocation, so callers must pass no more than the room reserved above.
    if (!table.empty())
        std::memcpy(lock.Bytes() + headerSize, table.data(), table.size());
    return dib;
}

struct GeometryCase {
    const char* name;
    DibSpec shape;
    // Zero for 24 bits, where the pixels hold their colours themselves.
    WORD colours;
    WORD tableBytes;
    // Header plus table, counted from the start of the block: core1 has 12 + 2 * 3 = 18, info4 has
    // 40 + 16 * 4 = 104.
    std::uint64_t bitsOffset;
    // Bytes per row rounded up to a multiple of four. Five 24-bit pixels take 15 bytes and give
    // 16; 33 one-bit pixels take 5 bytes and give 8.
    LONG stride;
};

// Test ids and failures name the row, not its bytes.
void PrintTo(const GeometryCase& row, std::ostream* out)
{
    *out << row.name;
}

class DibGeometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(DibGeometry, HeaderReadersAndStride)
{
    const GeometryCase& c = GetParam();
    HDIB dib = MakeBlock(c.shape);
    {
        // The inner scope ends the lock before the block is freed.
        CGlobalLock lock(dib);
        EXPECT_EQ(GetDibColorCount(lock.Bytes()), c.colours);
        EXPECT_EQ(GetDibColorTableBytes(lock.Bytes()), c.tableBytes);
        EXPECT_EQ(std::uint64_t(GetDibBits(lock.Bytes()) - lock.Bytes()), c.bitsOffset);
        EXPECT_EQ(GetDibWidth(lock.Bytes()), c.shape.width);
        EXPECT_EQ(GetDibHeight(lock.Bytes()), c.shape.height);
        EXPECT_EQ(LONG(DibStride(c.shape.width, c.shape.bits)), c.stride);
    }
    GlobalFree(dib);
}

INSTANTIATE_TEST_SUITE_P(Forms, DibGeometry,
                         testing::ValuesIn(std::vector<GeometryCase>{
                             {"info8_clrused0", {false, 3, 2, 8, 0}, 256, 1024, 40 + 1024, 4},
                             {"info8_clrused16", {false, 3, 2, 8, 16}, 16, 64, 40 + 64, 4},
                             {"core8", {true, 3, 2, 8, 0}, 256, 768, 12 + 768, 4},
                             {"info24", {false, 5, 2, 24, 0}, 0, 0, 40, 16},
                             {"info24_width1", {false, 1, 1, 24, 0}, 0, 0, 40, 4},
                             {"info1_width1", {false, 1, 1, 1, 0}, 2, 8, 48, 4},
                             {"info4", {false, 9, 1, 4, 0}, 16, 64, 104, 8},
                             {"core1", {true, 33, 1, 1, 0}, 2, 6, 18, 8},
                         }),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(DibPalette, TrueColourWithoutPaletteDisplayIsEmpty)
{
    HDIB dib = MakeBlock({false, 2, 2, 24, 0});
    CPalette palette;
    // The palette starts out filled, so the null handle below shows that MakeDibPalette drops the
    // old palette even when it has none to put in its place, and still reports success.
    palette.Attach(CreateHalftonePalette());
    EXPECT_TRUE(MakeDibPalette(dib, palette));
    EXPECT_EQ(palette.GetSafeHandle(), nullptr);

    // This setting lives outside the test and is switched back below, because later tests build on
    // it being off.
    SetPaletteDisplay(true);
    EXPECT_TRUE(MakeDibPalette(dib, palette));
    ASSERT_NE(palette.GetSafeHandle(), nullptr);
    // With no buffer, GetPaletteEntries returns the number of entries in the palette.
    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 256u);
    SetPaletteDisplay(false);
    GlobalFree(dib);
}

TEST(DibPalette, ColourTableEntriesInOrderWithChannelsSwapped)
{
    // Table entries are stored blue, green, red, reserved, while a PALETTEENTRY starts with red.
    // The bytes 10 20 30 must therefore come out as red 0x30, green 0x20 and blue 0x10.
    HDIB dib = MakeBlock({false, 1, 1, 1, 0}, {0x10, 0x20, 0x30, 0, 0xFF, 0xFE, 0xFD, 0});
    CPalette palette;
    ASSERT_TRUE(MakeDibPalette(dib, palette));
    PALETTEENTRY entries[2];
    ASSERT_EQ(GetPaletteEntries(palette, 0, 2, entries), 2u);
    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 2u);
    EXPECT_EQ(entries[0].peRed, 0x30);
    EXPECT_EQ(entries[0].peGreen, 0x20);
    EXPECT_EQ(entries[0].peBlue, 0x10);
    EXPECT_EQ(entries[1].peRed, 0xFD);
    // MakeDibPalette has to give back its own lock on the block.
    EXPECT_EQ(GlobalLockCount(dib), 0);
    EXPECT_FALSE(MakeDibPalette(nullptr, palette));

    // The record is a separate allocation that the caller must hand to FreePaletteEntries, which
    // also accepts null.
    LOGPALETTE* record = CopyPaletteEntries(palette);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->palVersion, 0x300);
    EXPECT_EQ(record->palNumEntries, 2);
    EXPECT_EQ(record->palPalEntry[1].peBlue, 0xFF);
    FreePaletteEntries(record);
    FreePaletteEntries(nullptr);
    EXPECT_EQ(CopyPaletteEntries(nullptr), nullptr);
    GlobalFree(dib);
}

TEST(DibPalette, ColourCountBeyondBlockIsCutToTheTable)
{
    // biClrUsed claims 200 entries but the block ends after two of them.
    HDIB dib = GlobalAlloc(40 + 8);
    {
        CGlobalLock lock(dib);
        BITMAPINFOHEADER header{40, 1, 1, 1, 8, 0, 0, 0, 0, 200, 0};
        std::memcpy(lock.Bytes(), &header, sizeof header);
    }
    CPalette palette;
    ASSERT_TRUE(MakeDibPalette(dib, palette));
    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 2u);
    GlobalFree(dib);
}

TEST(DibBlock, CloneIsByteExact)
{
    // An odd size, so a copy rounded up to whole words would fail the size check.
    HDIB dib = GlobalAlloc(77);
    {
        CGlobalLock lock(dib);
        // Multiplying by an odd number gives 77 different byte values, so a shifted or swapped
        // byte shows up in the comparison.
        for (int i = 0; i < 77; ++i)
            lock.Bytes()[i] = BYTE(i * 7);
    }
    HDIB copy = CloneGlobalBlock(dib);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(GlobalSize(copy), 77u);
    {
        CGlobalLock a(dib), b(copy);
        EXPECT_EQ(std::memcmp(a.Bytes(), b.Bytes(), 77), 0);
    }
    EXPECT_EQ(CloneGlobalBlock(nullptr), nullptr);
    GlobalFree(dib);
    GlobalFree(copy);
}

TEST(DibImage, FreshImageIsEmpty)
{
    CDibImage image;
    // A marker value: a refused read must leave the caller's variable untouched.
    DWORD value = 0xABCDEF;
    EXPECT_EQ(image.GetDibHandle(), nullptr);
    EXPECT_FALSE(image.CanAccessPixels());
    EXPECT_FALSE(image.ReadPixel(0, 0, &value));
    EXPECT_EQ(value, 0xABCDEFu);
    EXPECT_EQ(image.GetUndoLevels(), 4);
    EXPECT_EQ(image.GetSelection(), nullptr);
    EXPECT_FALSE(image.Attach(nullptr));
}

TEST(DibImage, CreateBlank24)
{
    CDibImage image;
    ASSERT_TRUE(image.CreateBlank(3, 2, 24));
    EXPECT_EQ(image.GetStride(), 12);
    // Each row is 3 * 3 = 9 bytes padded to 12, so two rows take 24 bytes behind the 40-byte
    // header, with no colour table.
    EXPECT_EQ(GlobalSize(image.GetDibHandle()), 40u + 24u);
    RECT rect;
    image.GetSelection()->GetRect(&rect);
    // A new picture starts with all of it selected.
    EXPECT_EQ(rect, (RECT{0, 0, 3, 2}));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // Starts at one so that the zero below can only come from the read.
            DWORD value = 1;
            ASSERT_TRUE(image.ReadPixel(x, y, &value));
            EXPECT_EQ(value, 0u);
        }
    EXPECT_NE(image.GetPaletteHandle(), nullptr);
    // A failed CreateBlank does not keep the earlier picture: the image is empty afterwards.
    EXPECT_FALSE(image.CreateBlank(-1, 2, 24));
    EXPECT_EQ(image.GetDibHandle(), nullptr);
}

TEST(DibImage, CreateBlankIndexPictureHasItsColourTable)
{
    CDibImage image;
    ASSERT_TRUE(image.CreateBlank(5, 3, 8));
    CGlobalLock lock(image.GetDibHandle());
    EXPECT_EQ(GetDibColorCount(lock.Bytes()), 256);
    // The rows must end exactly where the block ends: 40 + 1024 + 3 * 8 = 1088 bytes, as five
    // 8-bit pixels are padded to eight bytes.
    const std::uint64_t end = std::uint64_t(GetDibBits(lock.Bytes()) - lock.Bytes()) + 3u * image.GetStride();
    EXPECT_EQ(end, GlobalSize(image.GetDibHandle()));
}

struct PixelCase {
    const char* name;
    int bits;
    int width;
    // Applied in order, so a later write can change a pixel or its neighbour in the same byte.
    std::vector<std::pair<int, DWORD>> writes; // x, value on row 0
    std::size_t byteIndex;                     // within the top row
    BYTE expectedByte;
    int readX;
    DWORD expectedRead;
};

// Test ids and failures name the row, not its bytes.
void PrintTo(const PixelCase& row, std::ostream* out)
{
    *out << row.name;
}

class PixelEncoding : public testing::TestWithParam<PixelCase> {};

TEST_P(PixelEncoding, WriteThenReadTopRow)
{
    const PixelCase& c = GetParam();
    CDibImage image;
    ASSERT_TRUE(image.CreateBlank(c.width, 2, c.bits));
    for (auto [x, value] : c.writes)
        ASSERT_TRUE(image.WritePixel(x, 0, &value));
    CGlobalLock lock(image.GetDibHandle());
    // The top row is the last row of the block.
    const BYTE* top = GetDibBits(lock.Bytes()) + image.GetStride();
    // Checking the stored byte as well as the value read back catches a layout mistake that
    // WritePixel and ReadPixel might share.
    EXPECT_EQ(top[c.byteIndex], c.expectedByte);
    DWORD value = 0;
    ASSERT_TRUE(image.ReadPixel(c.readX, 0, &value));
    EXPECT_EQ(value, c.expectedRead);
}

// One-bit pixels fill a byte from the high bit, so x = 9 is byte 1, mask 0x80 >> 1 = 0x40. In 4
// bits the even pixel takes the high half, and only the low nibble of a value counts: 0xAB and
// 0xCD give 0xBD. In 24 bits the value has red in its low byte and the top byte is dropped. Pixel
// 4 starts at byte 12, so its red is byte 14, just before the padding byte.
INSTANTIATE_TEST_SUITE_P(Depths, PixelEncoding,
                         testing::ValuesIn(std::vector<PixelCase>{
                             {"bit1_any_nonzero_sets", 1, 16, {{9, 2}}, 1, 0x40, 9, 1},
                             {"bit1_zero_clears", 1, 16, {{8, 1}, {9, 1}, {8, 0}}, 1, 0x40, 8, 0},
                             {"bit4_nibbles", 4, 2, {{0, 0xAB}, {1, 0xCD}}, 0, 0xBD, 1, 0xD},
                             {"bit8", 8, 5, {{4, 0x1FF}}, 4, 0xFF, 4, 0xFF},
                             {"bit24_blue_first", 24, 5, {{0, 0xFF123456}}, 0, 0x12, 0, 0x123456},
                             {"bit24_last_of_padded_row", 24, 5, {{4, 0x0000AA}}, 14, 0xAA, 4, 0xAA},
                         }),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(DibImage, PixelAccessRefusesOutsideAndCompressed)
{
    CDibImage image;
    ASSERT_TRUE(image.CreateBlank(4, 3, 24));
    DWORD value = 7;
    // Valid x runs from 0 to 3 and valid y from 0 to 2, so these calls try the first position
    // beyond the edges.
    EXPECT_FALSE(image.ReadPixel(4, 0, &value));
    EXPECT_FALSE(image.ReadPixel(0, -1, &value));
    EXPECT_FALSE(image.ReadPixel(0, 3, &value));
    EXPECT_FALSE(image.WritePixel(-1, 0, &value));
    EXPECT_EQ(value, 7u);

    {
        CGlobalLock lock(image.GetDibHandle());
        // Only the header field changes, which shows that the image takes the compression from the
        // block itself and not from a value kept since CreateBlank.
        reinterpret_cast<BITMAPINFOHEADER*>(lock.Bytes())->biCompression = BI_RLE8;
    }
    EXPECT_TRUE(image.IsCompressed());
    EXPECT_FALSE(image.CanAccessPixels());
    EXPECT_FALSE(image.ReadPixel(0, 0, &value));
    EXPECT_EQ(value, 7u);
    // The refused reads must not leave the block locked.
    EXPECT_EQ(GlobalLockCount(image.GetDibHandle()), 0);
}

CDibImage Gradient(int width, int height)
{
    CDibImage image;
    image.CreateBlank(width, height, 24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Red depends on x and green on y, so each pixel is unique: (2, 1) gives red 21, green
            // 22, blue 3, or 0x031615. Beyond 26 columns or 13 rows a channel would pass 255 and
            // spill into the next one.
            const DWORD value = DWORD(x * 10 + 1) | (DWORD(y * 20 + 2) << 8) | (DWORD(x + y) << 16);
            image.WritePixel(x, y, &value);
        }
    return image;
}

TEST(DibImage, CopySelectionTakesTheBoundingRectangle)
{
    CDibImage image = Gradient(6, 4);
    // Right and bottom are exclusive, so this covers columns 2 to 4 and rows 1 to 2, a 3 by 2
    // copy.
    image.SetSelection(new CImageSelection(RECT{2, 1, 5, 3}));
    CDibImage copy;
    ASSERT_TRUE(image.CopySelectionTo(copy));
    ASSERT_EQ(copy.GetWidth(), 3);
    ASSERT_EQ(copy.GetHeight(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            DWORD a, b;
            // Pixel (0, 0) of the copy corresponds to (2, 1) in the source, the rectangle's
            // top-left corner.
            image.ReadPixel(x + 2, y + 1, &a);
            copy.ReadPixel(x, y, &b);
            EXPECT_EQ(a, b) << x << "," << y;
        }
}

TEST(DibImage, CopySelectionEdgeCases)
{
    CDibImage image = Gradient(4, 4);
    CDibImage copy;
    // An empty selection is a success with an empty result, not an error.
    image.SetSelection(new CImageSelection(RECT{2, 2, 2, 2}));
    EXPECT_TRUE(image.CopySelectionTo(copy));
    EXPECT_EQ(copy.GetWidth(), 0);

    // An inverted rectangle holds no pixel instead of asking for a negative size.
    image.SetSelection(new CImageSelection(RECT{3, 1, 1, 2}));
    EXPECT_TRUE(image.CopySelectionTo(copy));
    EXPECT_EQ(copy.GetWidth(), 0);
    EXPECT_EQ(copy.GetHeight(), 1);

    CDibImage indexed;
    indexed.CreateBlank(4, 4, 8);
    // Copying is refused for an 8-bit picture and, below, for an image with no picture at all.
    EXPECT_FALSE(indexed.CopySelectionTo(copy));
    CDibImage empty;
    EXPECT_FALSE(empty.CopySelectionTo(copy));
}

TEST(DibImage, AssignCopiesSelectionAndKeepsHistory)
{
    CDibImage source = Gradient(4, 4);
    source.SetSelection(new CImageSelection(RECT{1, 1, 3, 2}));
    CDibImage target;
    target.CreateBlank(2, 2, 24);
    // Gives the target a named step of its own. Assign replaces the picture and the selection, yet
    // this step has to survive it.
    target.PushUndo("Negate");
    target.Assign(source);
    RECT rect;
    target.GetSelection()->GetRect(&rect);
    EXPECT_EQ(rect, (RECT{1, 1, 3, 2}));
    EXPECT_EQ(target.GetWidth(), 4);
    EXPECT_EQ(target.GetUndoDescription(), "Negate");
    // Assign makes its own block; the two images must not share one.
    EXPECT_NE(target.GetDibHandle(), source.GetDibHandle());

    CDibImage copy(source);
    EXPECT_EQ(copy.GetUndoLevels(), 4);
    EXPECT_FALSE(copy.CanUndo());
}

// ---- History ----

DWORD TopLeft(const CDibImage& image)
{
    // A 24-bit read gives at most 0xFFFFFF, so a failed read cannot pass for a pixel value.
    DWORD value = 0xFFFFFFFF;
    image.ReadPixel(0, 0, &value);
    return value;
}

// Stands in for an operation: a snapshot, then a change of the top-left pixel.
void Change(CDibImage& image, DWORD value, const char* name)
{
    // The snapshot must come before the write, or Undo would bring back the changed pixel. The
    // name belongs to the operation that follows.
    image.PushUndo(name);
    image.WritePixel(0, 0, &value);
}

TEST(UndoHistory, LimitOfFourDropsTheOldestState)
{
    CDibImage image;
    image.CreateBlank(2, 2, 24);
    // The five snapshots hold 0 to 4 and the picture ends at 5. The limit drops the snapshot with
    // 0, so undoing gives 4, 3, 2, 1 and then stops.
    for (DWORD v = 1; v <= 5; ++v)
        Change(image, v, "Negate");
    EXPECT_EQ(image.GetUndoCount(), 4);
    for (DWORD expected : {4u, 3u, 2u, 1u}) {
        ASSERT_TRUE(image.Undo());
        EXPECT_EQ(TopLeft(image), expected);
    }
    EXPECT_FALSE(image.Undo());
    EXPECT_EQ(image.GetRedoCount(), 4);
}

TEST(UndoHistory, UndoRedoCarryTheOperationName)
{
    CDibImage image;
    image.CreateBlank(2, 2, 24);
    Change(image, 9, "Negate");
    ASSERT_TRUE(image.Undo());
    // The name moves to the redo list together with the state, and Redo below brings it back.
    EXPECT_EQ(image.GetRedoDescription(), "Negate");
    EXPECT_FALSE(image.CanUndo());
    EXPECT_EQ(TopLeft(image), 0u);
    ASSERT_TRUE(image.Redo());
    EXPECT_EQ(TopLeft(image), 9u);
    EXPECT_EQ(image.GetUndoDescription(), "Negate");
    EXPECT_FALSE(image.CanRedo());
    EXPECT_FALSE(image.Redo());
    EXPECT_EQ(image.GetRedoDescription(), "");
}

TEST(UndoHistory, NewOperationKeepsRedo)
{
    CDibImage image;
    image.CreateBlank(2, 2, 24);
    Change(image, 9, "Negate");
    image.Undo();
    // The snapshot taken here holds 0, and the redo entry with 9 stays in place, although the
    // picture has since taken another path.
    Change(image, 5, "Greyscale");
    ASSERT_TRUE(image.CanRedo());
    ASSERT_TRUE(image.Redo());
    EXPECT_EQ(TopLeft(image), 9u);
    // The greyscale result went to the undo list under the redone name.
    EXPECT_EQ(image.GetUndoDescription(), "Negate");
    ASSERT_TRUE(image.Undo());
    EXPECT_EQ(TopLeft(image), 5u);
}

TEST(UndoHistory, LevelsTrimKeepsTheNewest)
{
    CDibImage image;
    image.CreateBlank(2, 2, 24);
    for (DWORD v = 1; v <= 4; ++v)
        Change(image, v, "Negate");
    // The snapshots hold 0, 1, 2, 3 and the picture 4. Trimming to two keeps 2 and 3, so the next
    // undo gives 3.
    image.SetUndoLevels(2);
    EXPECT_EQ(image.GetUndoCount(), 2);
    ASSERT_TRUE(image.Undo());
    EXPECT_EQ(TopLeft(image), 3u);

    // Zero levels empties both lists, including the redo entry left by the undo above, and makes
    // PushUndo refuse.
    image.SetUndoLevels(0);
    EXPECT_FALSE(image.CanUndo());
    EXPECT_FALSE(image.CanRedo());
    EXPECT_FALSE(image.PushUndo("Negate"));

    // Negative limits are raised to zero.
    image.SetUndoLevels(-3);
    EXPECT_EQ(image.GetUndoLevels(), 0);
}

TEST(UndoHistory, UndoRestoresTheSelectionOfItsTime)
{
    CDibImage image;
    image.CreateBlank(4, 4, 24);
    image.SetSelection(new CImageSelection(RECT{1, 1, 2, 2}));
    // The snapshot records the selection along with the pixels, so it has to be taken before the
    // second SetSelection.
    image.PushUndo("Negate");
    image.SetSelection(new CImageSelection(RECT{0, 0, 4, 4}));
    ASSERT_TRUE(image.Undo());
    RECT rect;
    image.GetSelection()->GetRect(&rect);
    EXPECT_EQ(rect, (RECT{1, 1, 2, 2}));
}

TEST(UndoHistory, RepeatingNeverExceedsTheLimit)
{
    CDibImage image;
    image.CreateBlank(2, 2, 24);
    for (int i = 0; i < 40; ++i) {
        Change(image, DWORD(i), "Negate");
        // Undo and redo run at different intervals, so the lists fill unevenly. As new operations
        // keep the redo entries, that list reaches four in round 24, and the undo in round 30
        // would make it five without the limit. Redo adds to the undo list too, so both lists are
        // checked each round.
        if (i % 3 == 0)
            image.Undo();
        if (i % 5 == 0)
            image.Redo();
        ASSERT_LE(image.GetUndoCount(), 4);
        ASSERT_LE(image.GetRedoCount(), 4);
    }
}

TEST(UndoHistory, FailedSnapshotRecordsNothing)
{
    CDibImage image;
    image.CreateBlank(2, 2, 24);
    Change(image, 3, "Negate");
    // The first argument is how many allocations still succeed, the second how many then fail.
    // Passing two zeros turns the failures off again.
    GlobalFailAllocations(0, 1);
    EXPECT_FALSE(image.PushUndo("Greyscale"));
    GlobalFailAllocations(0, 0);
    // Only the step from Change remains; the failed one leaves no entry behind.
    EXPECT_EQ(image.GetUndoCount(), 1);

    // Undo cannot snapshot the current state: nothing changes.
    GlobalFailAllocations(0, 1);
    EXPECT_FALSE(image.Undo());
    GlobalFailAllocations(0, 0);
    EXPECT_EQ(TopLeft(image), 3u);
    // Undo has to secure the current state for redo before it takes anything off the list, so a
    // failure leaves both lists as they were.
    EXPECT_EQ(image.GetUndoCount(), 1);
    EXPECT_EQ(image.GetRedoCount(), 0);

    // Restoring moves the snapshot's block in: the copy of the current
    // state is the only block the step needs.
    GlobalFailAllocations(1, 1);
    ASSERT_TRUE(image.Undo());
    GlobalFailAllocations(0, 0);
    EXPECT_EQ(TopLeft(image), 0u);
    EXPECT_EQ(image.GetUndoCount(), 0);
    EXPECT_EQ(image.GetRedoCount(), 1);
}

TEST(UndoHistory, DescriptionsComeFromTheStringTable)
{
    CDibImage image;
    image.CreateBlank(1, 1, 24);
    struct {
        UINT id;
        const char* text;
    } rows[] = {{1005, "Greyscale"},        {1006, "Negate"},         {1010, "Filter"},
                {1011, "Gamma Correction"}, {1012, "Contrast"},       {1016, "Hue / Saturation / Luminosity"},
                {1017, "Noise Filter"},     {1021, "Convert 24 bits"}};
    for (auto row : rows) {
        // PrepareUndo records a step like PushUndo but looks its name up by id. The eight rows
        // exceed the four levels, which does no harm here because only the newest name is read.
        image.PrepareUndo(row.id);
        EXPECT_EQ(image.GetUndoDescription(), row.text);
    }
}

TEST(UndoHistory, BlocksAreReturned)
{
    // Compared with the count at the start, so blocks held elsewhere do not matter.
    const auto before = GlobalLiveBlocks();
    {
        CDibImage image;
        image.CreateBlank(3, 3, 24);
        // Seven snapshots make the limit drop three, and the two undos leave two entries in each
        // list. Dropped, undo, redo and current blocks must all be released once the image goes
        // out of scope.
        for (DWORD v = 0; v < 7; ++v)
            Change(image, v, "Negate");
        image.Undo();
        image.Undo();
    }
    EXPECT_EQ(GlobalLiveBlocks(), before);
}

} // namespace
