// Drawing a packed DIB onto a raster device: placement, the nearest-pixel
// scaling rule, clipping to the device's clip box, palette selection, and the
// colours of every depth and compression.
#include "image/dibdraw.h"

#include "heapfaults.h"
#include "imagefixtures.h"
#include "platform/devicecontext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using fixtures::Rgb;

// The colour a device pixel has before anything is drawn on it. Tests take a pixel of this colour
// outside the drawn area as proof that it was left alone.
constexpr std::uint32_t WHITE = 0xFFFFFFFFu;

// The device colour 0xFFRRGGBB of a packed colour 0x00BBGGRR.
constexpr std::uint32_t Device(DWORD packed)
{
    // Red moves up from the low byte, green stays and blue comes down: (10, 20, 30) is packed as
    // 0x001E140A and becomes 0xFF0A141E.
    return 0xFF000000u | (packed & 0xFF) << 16 | (packed & 0xFF00) | (packed >> 16 & 0xFF);
}

constexpr std::uint32_t DeviceRgb(int red, int green, int blue)
{
    // Components must lie in 0 to 255, since a larger one would spill into its neighbour. (200,
    // 100, 50) gives 0xFFC86432.
    return 0xFF000000u | std::uint32_t(red) << 16 | std::uint32_t(green) << 8 | std::uint32_t(blue);
}

DWORD Pattern(int x, int y)
{
    // One step in x changes the colour differently from one step in y, so shifted or swapped axes
    // show up. Components pass 255 at larger coordinates; that does no harm, as FillPattern and
    // Device take the same three low bytes of this one result.
    return Rgb(x * 37 + y * 11, x * 5 + y * 3, x ^ y);
}

// A raster that records what the drawing routine asked of it.
class CRecordingDC : public CRasterDC {
public:
    using CRasterDC::CRasterDC;

    std::uint32_t* BeginPixels(const RECT& area, long& pitch) override
    {
        // Area and palette are noted before the call is passed on, so they show the state at the
        // moment the pixels are requested.
        areas.push_back(area);
        paletteDuringTransfer = GetCurrentPalette();
        return CRasterDC::BeginPixels(area, pitch);
    }
    HPALETTE SelectPalette(HPALETTE palette, bool background) override
    {
        ++selections;
        EXPECT_FALSE(background);
        return CRasterDC::SelectPalette(palette, background);
    }

    // Stays empty when drawing is refused before any pixels are requested, which is how the tests
    // tell a refusal from a transfer that changed nothing.
    std::vector<RECT> areas;
    HPALETTE paletteDuringTransfer = nullptr;
    // Counts selections made by the test itself too, so a test that selects a palette first has to
    // reset it.
    int selections = 0;
};

// A block in the information form: pixels are given top row first, each row
// unpadded (or, for RLE, the stream as stored).
struct BlockSpec {
    int width = 0;
    int height = 0;
    int bits = 0;
    DWORD compression = BI_RGB;
    std::vector<RGBQUAD> table;
    // Channel masks, stored between the header and the colour table; used with BI_BITFIELDS.
    std::vector<DWORD> masks;
    std::vector<std::vector<BYTE>> rows;
    // When this is not empty it replaces rows and also sets the size of the pixel part.
    std::vector<BYTE> stream;
};

// Lays out header, masks, colour table and pixels in that order and returns a block that the
// caller must attach or free.
HDIB MakeInfoBlock(const BlockSpec& shape)
{
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = shape.width;
    header.biHeight = shape.height;
    header.biPlanes = 1;
    header.biBitCount = WORD(shape.bits);
    header.biCompression = shape.compression;
    header.biClrUsed = DWORD(shape.table.size());
    const std::size_t stride = std::size_t(DibStride(shape.width, shape.bits));
    // Pixels start after this many bytes: 40 + 3 * 4 = 52 with three masks, 40 + 8 * 4 = 72 with
    // eight table entries.
    const std::size_t prefix = sizeof header + shape.masks.size() * 4 + shape.table.size() * 4;
    const std::size_t pixelBytes = shape.stream.empty() ? stride * std::size_t(shape.height) : shape.stream.size();
    header.biSizeImage = DWORD(pixelBytes);
    HDIB dib = GlobalAlloc(prefix + pixelBytes);
    CGlobalLock lock(dib);
    BYTE* bytes = lock.Bytes();
    std::memcpy(bytes, &header, sizeof header);
    // An empty vector may return a null pointer from data(), which memcpy must not be given even
    // for zero bytes; hence the tests before the copies.
    if (!shape.masks.empty())
        std::memcpy(bytes + sizeof header, shape.masks.data(), shape.masks.size() * 4);
    if (!shape.table.empty())
        std::memcpy(bytes + sizeof header + shape.masks.size() * 4, shape.table.data(), shape.table.size() * 4);
    // Rows are stored bottom first: of two rows, row 0 goes to offset stride and row 1 to offset
    // 0. There must be no more rows than height, or the unsigned offset would wrap.
    BYTE* pixels = bytes + prefix;
    if (!shape.stream.empty())
        std::memcpy(pixels, shape.stream.data(), shape.stream.size());
    for (std::size_t y = 0; y < shape.rows.size(); ++y)
        std::memcpy(pixels + (std::size_t(shape.height) - 1 - y) * stride, shape.rows[y].data(), shape.rows[y].size());
    return dib;
}

// Fills a 24-bit picture with Pattern straight through its block, fast
// enough for pictures of millions of pixels.
void FillPattern(CDibImage& image, int width, int height)
{
    // ASSERT_TRUE leaves only this function. A calling test runs on, with the failure recorded.
    ASSERT_TRUE(image.CreateBlank(width, height, 24));
    CGlobalLock lock(image.GetDibHandle());
    BYTE* bits = GetDibBits(lock.Bytes());
    for (int y = 0; y < height; ++y) {
        // The bottom row comes first in the block, so y = 0 is written to the last stored row.
        BYTE* row = bits + std::size_t(height - 1 - y) * std::size_t(image.GetStride());
        for (int x = 0; x < width; ++x) {
            const DWORD colour = Pattern(x, y);
            // Stored order is blue, green, red, while the packed colour has red in its low byte,
            // so the shifts run from 16 down to 0.
            row[3 * x] = BYTE(colour >> 16);
            row[3 * x + 1] = BYTE(colour >> 8);
            row[3 * x + 2] = BYTE(colour);
        }
    }
}

// The colour the nearest-pixel rule gives device pixel (x, y), or the
// background where the rule lands outside the picture.
std::uint32_t Expected(int x, int y, const RECT& dest, const RECT& src, bool stretch, int width, int height)
{
    // 64-bit offsets keep the products below from overflowing at high zoom. Testing for negative
    // offsets first also makes the truncating division a true floor.
    const std::int64_t i = x - dest.left;
    const std::int64_t j = y - dest.top;
    if (i < 0 || j < 0 || x >= dest.right || y >= dest.bottom)
        return WHITE;
    // For destination columns 2 to 26 showing source columns 5 to 11, device x = 10 has i = 8 and
    // shows column 5 + 8 * 6 / 24 = 7. The divisor is at least 1, because x has already been found
    // inside the destination.
    const std::int64_t sx = src.left + (stretch ? i * (src.right - src.left) / (dest.right - dest.left) : i);
    const std::int64_t sy = src.top + (stretch ? j * (src.bottom - src.top) / (dest.bottom - dest.top) : j);
    // The source rectangle may reach past the picture, and such points keep the background.
    if (sx < 0 || sy < 0 || sx >= width || sy >= height)
        return WHITE;
    return Device(Pattern(int(sx), int(sy)));
}

// Walks the whole device and not just the destination, so a pixel written outside the drawn area
// counts as a mismatch as well. A single total keeps a bad run from reporting thousands of
// failures.
int CountMismatches(const CRasterDC& dc, const RECT& dest, const RECT& src, bool stretch, int width, int height)
{
    int mismatches = 0;
    for (int y = 0; y < dc.GetHeight(); ++y)
        for (int x = 0; x < dc.GetWidth(); ++x)
            mismatches += dc.GetPixel(x, y) != Expected(x, y, dest, src, stretch, width, height);
    return mismatches;
}

TEST(DibDraw, WithoutRectanglesDrawsAtOriginInOwnSize)
{
    CDibImage image;
    FillPattern(image, 3, 2);
    CRasterDC dc(5, 4);
    EXPECT_EQ(image.Draw(&dc), 2);
    const RECT whole{0, 0, 3, 2};
    EXPECT_EQ(CountMismatches(dc, whole, whole, false, 3, 2), 0);
    // Drawing locks the block to read it; a count of 0 shows that each lock was given back.
    EXPECT_EQ(GlobalLockCount(image.GetDibHandle()), 0);
}

TEST(DibDraw, DoublingRepeatsEveryPixelTwice)
{
    CDibImage image;
    FillPattern(image, 100, 50);
    CRasterDC dc(200, 100);
    const RECT dest{0, 0, 200, 100};
    // The result is the number of source rows, 50, and not the 100 device rows they cover.
    EXPECT_EQ(image.Draw(&dc, &dest), 50);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(dc.GetPixel(x, y), Device(Pattern(x / 2, y / 2))) << x << "," << y;
}

TEST(DibDraw, OwnSizeAtAnotherOriginIsCopiedUnscaled)
{
    CDibImage image;
    FillPattern(image, 100, 50);
    CRasterDC dc(120, 70);
    // 100 x 50 is the picture's own size, so offsets map one to one. The device leaves a margin of
    // ten pixels on each side, which must stay white.
    const RECT dest{10, 10, 110, 60};
    EXPECT_EQ(image.Draw(&dc, &dest), 50);
    EXPECT_EQ(CountMismatches(dc, dest, RECT{0, 0, 100, 50}, false, 100, 50), 0);
}

// The nearest-pixel rule: destination offset i shows source column
// src.left + floor(i * srcWidth / destWidth), rows likewise.
struct ScaleCase {
    const char* name;
    int width, height; // picture
    int deviceWidth, deviceHeight;
    RECT dest, src;
    // When false, offsets map one to one and the two rectangles need not have the same size.
    bool stretch;
};

// Test ids and failure messages show the row by its name.
void PrintTo(const ScaleCase& row, std::ostream* out)
{
    *out << row.name;
}

class DibDrawScaling : public testing::TestWithParam<ScaleCase> {};

TEST_P(DibDrawScaling, EveryDevicePixelFollowsTheRule)
{
    const ScaleCase& c = GetParam();
    CDibImage image;
    FillPattern(image, c.width, c.height);
    CRecordingDC dc(c.deviceWidth, c.deviceHeight);
    // The number of rows taken differs from case to case, so only success is checked here; the
    // pixels are checked in full on the next line.
    EXPECT_GT(PaintDib(&dc, &c.dest, image.GetDibHandle(), &c.src, nullptr, c.stretch), 0);
    EXPECT_EQ(CountMismatches(dc, c.dest, c.src, c.stretch, c.width, c.height), 0);
    // The transfer never asks for more than the device shows.
    for (const RECT& area : dc.areas) {
        EXPECT_GE(area.left, 0);
        EXPECT_GE(area.top, 0);
        EXPECT_LE(area.right, c.deviceWidth);
        EXPECT_LE(area.bottom, c.deviceHeight);
    }
}

// Three columns over seven show 0, 0, 0, 1, 1, 2, 2, and seven over three show 0, 2, 4. In the
// scrolled zoom a 40 x 30 picture covers 640 x 480 pixels, and the device corner lies 203 and 77
// pixels in, so it shows source pixel (12, 4). With the source starting at (-2, -1), the first two
// columns and the first row stay white.
INSTANTIATE_TEST_SUITE_P(
    Rule, DibDrawScaling,
    testing::Values(ScaleCase{"three_to_seven_uneven", 3, 2, 9, 5, {0, 0, 7, 5}, {0, 0, 3, 2}, true},
                    ScaleCase{"seven_to_three_drops_columns", 7, 5, 4, 3, {0, 0, 3, 2}, {0, 0, 7, 5}, true},
                    ScaleCase{"zoom_in_16_scrolled", 40, 30, 50, 40, {-203, -77, 437, 403}, {0, 0, 40, 30}, true},
                    ScaleCase{"zoom_out_16_takes_every_16th", 160, 96, 12, 8, {0, 0, 10, 6}, {0, 0, 160, 96}, true},
                    ScaleCase{"zoom_out_16_scrolled", 200, 120, 12, 8, {-3, -2, 9, 5}, {0, 0, 200, 120}, true},
                    ScaleCase{"partial_source_stretched", 20, 10, 30, 30, {2, 3, 26, 23}, {5, 2, 11, 7}, true},
                    ScaleCase{"partial_source_unscaled", 20, 10, 12, 12, {1, 1, 9, 6}, {4, 3, 12, 8}, false},
                    ScaleCase{
                        "source_beyond_picture_leaves_background", 6, 4, 12, 8, {0, 0, 12, 8}, {-2, -1, 10, 7}, true},
                    ScaleCase{"unscaled_larger_than_picture", 6, 4, 10, 10, {1, 2, 10, 10}, {0, 0, 9, 8}, false}),
    [](const testing::TestParamInfo<ScaleCase>& row) { return std::string(row.param.name); });

TEST(DibDraw, ClipBoxLimitsWhatIsWritten)
{
    CDibImage image;
    FillPattern(image, 40, 40);
    CRecordingDC dc(50, 50);
    dc.SetClipBox(RECT{10, 12, 20, 30});
    // Twice the picture's size and larger than the device, so destination, device and clip box
    // each cut something off.
    const RECT dest{0, 0, 80, 80};
    EXPECT_EQ(image.Draw(&dc, &dest), 40); // rows taken, whatever the clip lets through
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) {
            const bool inside = x >= 10 && x < 20 && y >= 12 && y < 30;
            ASSERT_EQ(dc.GetPixel(x, y), inside ? Device(Pattern(x / 2, y / 2)) : WHITE) << x << "," << y;
        }
    // One request, exactly the size of the clip box: the limit is applied before pixels are
    // computed and not while they are stored.
    ASSERT_EQ(dc.areas.size(), 1u);
    EXPECT_EQ(dc.areas[0], (RECT{10, 12, 20, 30}));
}

TEST(DibDraw, LargePictureAtSixteenTimesTouchesOnlyTheWindow)
{
    // 4000 x 3000 at x16 is 64000 x 48000 device pixels; a 64 x 48 window in
    // its middle is all that may be computed.
    CDibImage image;
    FillPattern(image, 4000, 3000);
    CRecordingDC dc(64, 48);
    // The device corner lies 31000 and 23000 pixels into the destination, so it shows source pixel
    // (1937, 1437).
    const RECT dest{-31000, -23000, 33000, 25000};
    const RECT src{0, 0, 4000, 3000};
    EXPECT_EQ(PaintDib(&dc, &dest, image.GetDibHandle(), &src, nullptr, TRUE), 3000);
    EXPECT_EQ(CountMismatches(dc, dest, src, true, 4000, 3000), 0);
    ASSERT_EQ(dc.areas.size(), 1u);
    EXPECT_EQ(dc.areas[0], (RECT{0, 0, 64, 48}));

    CRasterDC small(260, 200);
    // Columns shrink by exactly 16 but rows by 3000 / 187, a little more, so rows are unevenly
    // spaced: the last one, 186, shows source row 2983.
    const RECT reduced{0, 0, 250, 187};
    EXPECT_EQ(PaintDib(&small, &reduced, image.GetDibHandle(), &src, nullptr, TRUE), 3000);
    EXPECT_EQ(CountMismatches(small, reduced, src, true, 4000, 3000), 0);
}

TEST(DibDraw, PaletteIsForegroundDuringTheTransferAndRestoredAfter)
{
    CDibImage image;
    ASSERT_TRUE(fixtures::MakeIndexed(image, 2, 2, 8, {fixtures::Entry(1, 2, 3), fixtures::Entry(4, 5, 6)},
                                      [](int x, int) { return DWORD(x); }));
    ASSERT_NE(image.GetPaletteHandle(), nullptr);
    CRecordingDC dc(2, 2);
    CPaletteObject previous;
    dc.SelectPalette(&previous, false);
    // The selection just above was counted as well; from here on only those made by Draw count.
    dc.selections = 0;
    EXPECT_EQ(image.Draw(&dc), 2);
    EXPECT_EQ(dc.paletteDuringTransfer, image.GetPaletteHandle());
    EXPECT_EQ(dc.GetCurrentPalette(), &previous);
    // One selection brings in the picture's palette and the other puts the previous one back.
    EXPECT_EQ(dc.selections, 2);
    // The image lent its palette for the call and still owns it.
    EXPECT_NE(image.GetPaletteHandle(), nullptr);
    EXPECT_EQ(dc.GetPixel(1, 0), DeviceRgb(4, 5, 6));
}

TEST(DibDraw, ImageWithoutPaletteSelectsNone)
{
    // A true-colour block on a display without palettes gets no palette.
    CDibImage image;
    // The block is assembled by hand and attached, and the next check confirms that it brings no
    // palette, which the test depends on.
    ASSERT_TRUE(
        image.Attach(MakeInfoBlock({2, 2, 24, BI_RGB, {}, {}, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}, {}})));
    ASSERT_EQ(image.GetPaletteHandle(), nullptr);
    CRecordingDC dc(2, 2);
    EXPECT_EQ(image.Draw(&dc), 2);
    EXPECT_EQ(dc.selections, 0);
}

TEST(DibDraw, NothingToDrawGivesZeroAndWritesNothing)
{
    CDibImage empty;
    CRecordingDC dc(4, 4);
    EXPECT_EQ(empty.Draw(&dc), 0);
    const RECT rect{0, 0, 4, 4};
    EXPECT_EQ(PaintDib(&dc, &rect, nullptr, &rect, nullptr, FALSE), 0);

    CDibImage image;
    FillPattern(image, 4, 4);
    // Right is less than left, so the width is -4; it must be refused and not drawn mirrored.
    const RECT inverted{4, 0, 0, 4};
    EXPECT_EQ(PaintDib(&dc, &inverted, image.GetDibHandle(), &rect, nullptr, TRUE), 0);
    // The picture spans 0 to 4, so this source rectangle shares no pixel with it.
    const RECT beside{10, 10, 14, 14};
    EXPECT_EQ(PaintDib(&dc, &rect, image.GetDibHandle(), &beside, nullptr, FALSE), 0);
    EXPECT_TRUE(dc.areas.empty());
    for (std::uint32_t pixel : dc.Pixels())
        EXPECT_EQ(pixel, WHITE);
}

TEST(DibDraw, BlockShorterThanItsHeaderIsRefused)
{
    // The header claims 1000 x 1000 24-bit pixels; the block holds 16 bytes of rows.
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = 1000;
    header.biHeight = 1000;
    header.biPlanes = 1;
    header.biBitCount = 24;
    // The rows described would take 3000 * 1000 bytes. The size of the block has to be compared
    // with the header before drawing, or reading would run past its end.
    HDIB dib = GlobalAlloc(sizeof header + 16);
    {
        CGlobalLock lock(dib);
        std::memcpy(lock.Bytes(), &header, sizeof header);
    }
    CRecordingDC dc(8, 8);
    const RECT rect{0, 0, 1000, 1000};
    EXPECT_EQ(PaintDib(&dc, &rect, dib, &rect, nullptr, FALSE), 0);
    EXPECT_TRUE(dc.areas.empty());
    // PaintDib only borrows the block, so the test that allocated it frees it, also after a
    // refusal.
    GlobalFree(dib);
}

// ---- Colours of every depth and compression ----

// An 8-bit block with the 12-byte core header and three-byte table entries.
HDIB MakeCoreBlock()
{
    const BITMAPCOREHEADER header{12, 3, 2, 1, 8};
    // The core header has no field for the number of colours, so all 256 entries have to be there;
    // those not listed are zero. Components are stored blue, green, red, so index 0 is red 30,
    // green 20, blue 10.
    const RGBTRIPLE table[256] = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    const BYTE rows[2][4] = {{0, 1, 2, 0}, {2, 2, 1, 0}}; // top row first, padded to 4
    HDIB dib = GlobalAlloc(sizeof header + sizeof table + sizeof rows);
    CGlobalLock lock(dib);
    std::memcpy(lock.Bytes(), &header, sizeof header);
    std::memcpy(lock.Bytes() + sizeof header, table, sizeof table);
    // Bottom row first, so rows[1] goes directly after the table.
    std::memcpy(lock.Bytes() + sizeof header + sizeof table, rows[1], 4);
    std::memcpy(lock.Bytes() + sizeof header + sizeof table + 4, rows[0], 4);
    return dib;
}

// Must stay above DEPTH_CASES. Globals in one source file are initialised in order of definition,
// and that table calls TableColours while it is being built.
const std::vector<RGBQUAD> EIGHT_COLOURS = {
    fixtures::Entry(0, 0, 0),     fixtures::Entry(255, 0, 0),   fixtures::Entry(0, 255, 0),
    fixtures::Entry(0, 0, 255),   fixtures::Entry(255, 255, 0), fixtures::Entry(0, 255, 255),
    fixtures::Entry(255, 0, 255), fixtures::Entry(128, 64, 32),
};

std::uint32_t TableColour(int index)
{
    // The index must be 0 to 7; the table is accessed without a range check.
    const RGBQUAD& entry = EIGHT_COLOURS[std::size_t(index)];
    return DeviceRgb(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
}

std::vector<std::uint32_t> TableColours(std::initializer_list<int> indices)
{
    std::vector<std::uint32_t> colours;
    for (int index : indices)
        colours.push_back(TableColour(index));
    return colours;
}

struct DepthCase {
    const char* name;
    // A function and not a finished block: attaching gives the block away, so each test has to
    // make its own.
    HDIB (*make)();
    int width, height;
    std::vector<std::uint32_t> expected; // top row first
};

// Test ids and failure messages show the row by its name.
void PrintTo(const DepthCase& row, std::ostream* out)
{
    *out << row.name;
}

// 16-bit pixels are stored low byte first, so rows list Lo before Hi: 0x7C00 becomes 0x00, 0x7C.
BYTE Lo(DWORD value)
{
    return BYTE(value);
}
BYTE Hi(DWORD value)
{
    return BYTE(value >> 8);
}

const DepthCase DEPTH_CASES[] = {
    {"one_bit_high_bit_leftmost",
     [] {
         // 0xA0 is 1010 0000 in binary, so the four pixels have indices 1, 0, 1, 0; the low four
         // bits lie beyond the width.
         return MakeInfoBlock(
             {4, 1, 1, BI_RGB, {fixtures::Entry(9, 8, 7), fixtures::Entry(200, 100, 50)}, {}, {{0xA0}}, {}});
     },
     4,
     1,
     {DeviceRgb(200, 100, 50), DeviceRgb(9, 8, 7), DeviceRgb(200, 100, 50), DeviceRgb(9, 8, 7)}},
    {"four_bits_high_nibble_leftmost",
     [] {
         // 0x12 holds pixel 0 in its high nibble and pixel 1 in its low one, so the bytes read
         // left to right as the indices expected below.
         return MakeInfoBlock({4, 2, 4, BI_RGB, EIGHT_COLOURS, {}, {{0x12, 0x34}, {0x56, 0x70}}, {}});
     },
     4, 2, TableColours({1, 2, 3, 4, 5, 6, 7, 0})},
    {"eight_bits_index_beyond_table_is_black",
     [] {
         return MakeInfoBlock(
             {3, 1, 8, BI_RGB, {fixtures::Entry(1, 2, 3), fixtures::Entry(4, 5, 6)}, {}, {{1, 0, 7}}, {}});
     },
     3,
     1,
     {DeviceRgb(4, 5, 6), DeviceRgb(1, 2, 3), DeviceRgb(0, 0, 0)}},
    {"sixteen_bits_555_scaled_to_eight",
     [] {
         // 0xC210 has its top bit set, which belongs to no channel, and 16 in each 5-bit field. 16
         // of 31 scales to 132, and a full field of 31 has to reach 255.
         return MakeInfoBlock(
             {4,
              1,
              16,
              BI_RGB,
              {},
              {},
              {{Lo(0x7C00), Hi(0x7C00), Lo(0x03E0), Hi(0x03E0), Lo(0x001F), Hi(0x001F), Lo(0xC210), Hi(0xC210)}},
              {}});
     },
     4,
     1,
     {DeviceRgb(255, 0, 0), DeviceRgb(0, 255, 0), DeviceRgb(0, 0, 255), DeviceRgb(132, 132, 132)}},
    {"sixteen_bits_565_bit_fields",
     [] {
         // Green has six bits here: 0x8410 holds 16, 32, 16, which scale to 132, 130, 132.
         // Treating green as five bits would miss the 130.
         return MakeInfoBlock({3,
                               1,
                               16,
                               BI_BITFIELDS,
                               {},
                               {0xF800, 0x07E0, 0x001F},
                               {{Lo(0xF800), Hi(0xF800), Lo(0x8410), Hi(0x8410), Lo(0x07E0), Hi(0x07E0)}},
                               {}});
     },
     3,
     1,
     {DeviceRgb(255, 0, 0), DeviceRgb(132, 130, 132), DeviceRgb(0, 255, 0)}},
    {"twentyfour_bits_blue_green_red",
     [] {
         return MakeInfoBlock({2, 2, 24, BI_RGB, {}, {}, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}, {}});
     },
     2,
     2,
     {DeviceRgb(3, 2, 1), DeviceRgb(6, 5, 4), DeviceRgb(9, 8, 7), DeviceRgb(12, 11, 10)}},
    {"thirtytwo_bits_888_ignores_top_byte",
     [] {
         return MakeInfoBlock({2, 1, 32, BI_RGB, {}, {}, {{10, 20, 30, 0xFF, 40, 50, 60, 0}}, {}});
     },
     2,
     1,
     {DeviceRgb(30, 20, 10), DeviceRgb(60, 50, 40)}},
    {"thirtytwo_bits_10_10_10_bit_fields",
     [] {
         // Red is 1023 of 1023, green 512 of 1023 and blue 0. Ten bits must be scaled down to
         // eight, giving 255, 128 and 0, not cut to their low byte.
         const DWORD value = (1023u << 20) | (512u << 10);
         return MakeInfoBlock({1,
                               1,
                               32,
                               BI_BITFIELDS,
                               {},
                               {0x3FF00000, 0x000FFC00, 0x000003FF},
                               {{BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)}},
                               {}});
     },
     1,
     1,
     {DeviceRgb(255, 128, 0)}},
    {"rle8_runs_absolute_and_delta",
     // bottom row: run of two 1s, delta one right, one 3; top row: absolute
     // 2 3 4 (padded), one 5; end of picture.
     [] {
         // The stream reads: 2 1 is a run, 0 2 1 0 a move one right and none up, 1 3 a single
         // pixel and 0 0 the end of the row. Then 0 3 starts three literal pixels, padded by a 0
         // to an even length, followed by 1 5 and the end mark 0 1. The skipped pixel is expected
         // to show index 0.
         return MakeInfoBlock(
             {4, 2, 8, BI_RLE8, EIGHT_COLOURS, {}, {}, {2, 1, 0, 2, 1, 0, 1, 3, 0, 0, 0, 3, 2, 3, 4, 0, 1, 5, 0, 1}});
     },
     4, 2, TableColours({2, 3, 4, 5, 1, 1, 0, 3})},
    {"rle4_runs_alternate_nibbles",
     // bottom row: four pixels alternating 1 and 2; top row: absolute 3 4 5 6.
     [] {
         // In 4 0x12 the count is in pixels, giving 1, 2, 1, 2. The literal group 0 4 takes four
         // pixels from two bytes and needs no padding, as two is even.
         return MakeInfoBlock({4, 2, 4, BI_RLE4, EIGHT_COLOURS, {}, {}, {4, 0x12, 0, 0, 0, 4, 0x34, 0x56, 0, 1}});
     },
     4, 2, TableColours({3, 4, 5, 6, 1, 2, 1, 2})},
    {"core_header_three_byte_entries",
     MakeCoreBlock,
     3,
     2,
     {DeviceRgb(30, 20, 10), DeviceRgb(60, 50, 40), DeviceRgb(90, 80, 70), DeviceRgb(90, 80, 70), DeviceRgb(90, 80, 70),
      DeviceRgb(60, 50, 40)}},
};

// An RLE picture is decoded a row at a time into the rows the destination
// shows: drawing 4096 x 4096 of them shrunk to 256 x 256 takes no buffer of
// the picture's size from the heap.
TEST(DibDrawRle, DecodesRowByRowWithoutAFullSizeCopy)
{
    constexpr int side = 4096;
    BlockSpec shape{side, side, 8, BI_RLE8, EIGHT_COLOURS, {}, {}, {}};
    // Each stored row takes four bytes: a run of 16 and an end-of-row mark. The last stored row,
    // 4095, is the top one of the picture and has index 255 % 8 = 7.
    for (int stored = 0; stored < side; ++stored) {
        // Stored row r: 16 pixels of index (r / 16) % 8, the rest index 0.
        shape.stream.insert(shape.stream.end(), {16, BYTE((stored / 16) % 8), 0, 0});
    }
    shape.stream.insert(shape.stream.end(), {0, 1});
    CDibImage image;
    ASSERT_TRUE(image.Attach(MakeInfoBlock(shape)));
    CRasterDC dc(256, 256);
    const RECT shrunk{0, 0, 256, 256};
    // Called once before drawing with its result dropped, so that requests made while building the
    // picture do not count against the draw.
    fixtures::TakeLargestHeapRequest();
    EXPECT_EQ(image.Draw(&dc, &shrunk), side);
    // The limit is 16384 bytes, about one row at four bytes a pixel, while the whole picture would
    // take 16 MiB even at one byte a pixel.
    EXPECT_LT(fixtures::TakeLargestHeapRequest(), std::size_t(side) * 4) << "a buffer of the picture's size";
    // Destination (0, j) shows picture row 16 j, stored row 4095 - 16 j.
    for (int j : {0, 1, 100, 255})
        EXPECT_EQ(dc.GetPixel(0, j), TableColour(((side - 1 - 16 * j) / 16) % 8)) << j;
    // Destination column 1 shows source column 16, the first pixel after the run, which the stream
    // leaves unset.
    EXPECT_EQ(dc.GetPixel(1, 0), TableColour(0));
}

class DibDrawDepth : public testing::TestWithParam<DepthCase> {};

TEST_P(DibDrawDepth, RendersTheRightColours)
{
    const DepthCase& c = GetParam();
    CDibImage image;
    ASSERT_TRUE(image.Attach(c.make()));
    CRasterDC dc(c.width, c.height);
    // The device has exactly the picture's size, so the pixels drawn can be compared one for one
    // with the expected list, top row first.
    EXPECT_EQ(image.Draw(&dc), c.height);
    std::vector<std::uint32_t> drawn(dc.Pixels().begin(), dc.Pixels().end());
    EXPECT_EQ(drawn, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Depths, DibDrawDepth, testing::ValuesIn(DEPTH_CASES),
                         [](const testing::TestParamInfo<DepthCase>& row) { return std::string(row.param.name); });

// ---- The BMP suite: each compressed or unusual file against a plain sibling ----

struct SuiteCase {
    const char* name;
    const char* file;
    const char* sibling; // draws identically; null: only the spot pixels
};

// Test ids and failure messages show the row by its name.
void PrintTo(const SuiteCase& row, std::ostream* out)
{
    *out << row.name;
}

struct SpotPixel {
    int x, y;
    int red, green, blue;
};

std::vector<std::uint32_t> DrawFile(const std::string& file, int& width, int& height)
{
    CDibImage image;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. A file that fails to load gives an empty list through the size
    // check below.
    EXPECT_TRUE(image.Load(std::string(IMAGORA_TESTDATA) + "/bmpsuite/" + file)) << file;
    width = image.GetWidth();
    height = image.GetHeight();
    if (width <= 0 || height <= 0)
        return {};
    CRasterDC dc(width, height);
    EXPECT_EQ(image.Draw(&dc), height) << file;
    return dc.Pixels();
}

class DibDrawSuite : public testing::TestWithParam<SuiteCase> {};

TEST_P(DibDrawSuite, MatchesItsPlainSibling)
{
    const SuiteCase& c = GetParam();
    int width = 0, height = 0, siblingWidth = 0, siblingHeight = 0;
    const std::vector<std::uint32_t> drawn = DrawFile(c.file, width, height);
    const std::vector<std::uint32_t> sibling = DrawFile(c.sibling, siblingWidth, siblingHeight);
    // Sizes are compared first because two pictures of different shape can have equally many
    // pixels.
    ASSERT_EQ(width, siblingWidth);
    ASSERT_EQ(height, siblingHeight);
    // Comparing inside EXPECT_TRUE keeps a failure to one message with the two file names;
    // EXPECT_EQ would print pixel values from both lists.
    EXPECT_TRUE(drawn == sibling) << c.file << " differs from " << c.sibling;
}

INSTANTIATE_TEST_SUITE_P(
    Files, DibDrawSuite,
    testing::Values(SuiteCase{"rle8", "g/pal8rle.bmp", "g/pal8.bmp"}, SuiteCase{"rle4", "g/pal4rle.bmp", "g/pal4.bmp"},
                    SuiteCase{"core_header", "g/pal8os2.bmp", "g/pal8.bmp"},
                    SuiteCase{"top_down_rows", "g/pal8topdown.bmp", "g/pal8.bmp"},
                    SuiteCase{"thirtytwo_bits", "g/rgb32.bmp", "g/rgb24.bmp"},
                    SuiteCase{"thirtytwo_bit_fields", "g/rgb32bf.bmp", "g/rgb24.bmp"},
                    SuiteCase{"sixteen_bit_fields_default_masks", "g/rgb16bfdef.bmp", "g/rgb16.bmp"},
                    SuiteCase{"sixteen_565_with_table", "g/rgb16-565pal.bmp", "g/rgb16-565.bmp"}),
    [](const testing::TestParamInfo<SuiteCase>& row) { return std::string(row.param.name); });

// Pixels read off the suite's reference renderings.
TEST(DibDrawSuiteReference, SpotPixelsMatchTheReferenceRenderings)
{
    struct FileSpots {
        const char* file;
        std::vector<SpotPixel> spots;
    };
    // The same points differ with the depth of the file. Green at (100, 10) is 148 with five bits
    // (18 of 31), 150 with six (37 of 63) and 149 with eight, so a wrong mask or scaling rule
    // shows up.
    const FileSpots files[] = {
        {"g/pal8.bmp", {{0, 0, 255, 0, 0}, {5, 60, 0, 43, 0}, {100, 10, 153, 170, 153}, {126, 63, 102, 85, 102}}},
        {"g/rgb16.bmp", {{0, 0, 255, 0, 0}, {5, 60, 8, 41, 41}, {100, 10, 148, 148, 156}, {126, 63, 99, 99, 123}}},
        {"g/rgb16-565.bmp", {{5, 60, 8, 40, 41}, {100, 10, 148, 150, 156}, {126, 63, 99, 97, 123}}},
        {"g/rgb24.bmp", {{5, 60, 12, 41, 41}, {100, 10, 149, 149, 153}, {126, 63, 96, 96, 126}}},
    };
    for (const FileSpots& file : files) {
        int width = 0, height = 0;
        const std::vector<std::uint32_t> drawn = DrawFile(file.file, width, height);
        // Has to stop the test on a mismatch, since the loop below indexes without checks. The
        // furthest spot, (126, 63), is element 63 * 127 + 126 = 8127, the last of 8128.
        ASSERT_EQ(drawn.size(), std::size_t(127 * 64)) << file.file;
        for (const SpotPixel& spot : file.spots)
            EXPECT_EQ(drawn[std::size_t(spot.y) * 127 + std::size_t(spot.x)],
                      DeviceRgb(spot.red, spot.green, spot.blue))
                << file.file << " at " << spot.x << "," << spot.y;
    }
}

} // namespace
