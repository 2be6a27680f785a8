// Reading and writing BMP files: the header forms, what is refused, the
// bytes written, the extension rules, safe saving and the RLE decoder.
#include "image/bmpfile.h"
#include "image/rle.h"
#include "imagefixtures.h"
#include "platform/devicecontext.h"

#include <gtest/gtest.h>

#include "tempdir.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<BYTE>;

// Low byte first, the order a BMP file uses; bits above the sixteenth are dropped. 0x4D42 comes
// out as 0x42, 0x4D, the letters B and M.
void Put16(Bytes& out, unsigned value)
{
    out.push_back(BYTE(value));
    out.push_back(BYTE(value >> 8));
}

// Low byte first again, at shifts 0, 8, 16 and 24. Negative sizes are cast to DWORD by the caller
// and so keep their two's complement form: a height of -2 is stored as FE FF FF FF.
void Put32(Bytes& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(BYTE(value >> shift));
}

// The four bytes are taken in the host's own order, so the result matches the file's little-endian
// fields on a little-endian host. The caller must make sure that at + 4 lies within the vector;
// nothing is checked here.
DWORD Get32(const Bytes& bytes, std::size_t at)
{
    DWORD value;
    // Copied rather than read through a cast pointer, because fields such as those at offsets 2
    // and 10 of a file are not aligned for a DWORD.
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// One DIB as a file would carry it. Header sizes other than 12 give the
// information form padded (or cut) to that size; the bit-field masks go
// behind a 40-byte header and inside the longer ones.
struct BmpSpec {
    // 12 makes MakeBmp write the core form, with 16-bit width and height and three-byte colours;
    // compression, sizeImage, clrUsed and masks do not reach the header then.
    DWORD headerSize = 40;
    LONG width = 3;
    LONG height = 2;
    WORD bits = 24;
    DWORD compression = BI_RGB;
    DWORD clrUsed = 0;
    DWORD sizeImage = 0;
    WORD planes = 1;
    std::vector<DWORD> masks;
    int tableEntries = -1; // -1: clrUsed, or 2^bits up to 8 bits
    std::size_t gap = 0;   // unused bytes between colour table and rows
    Bytes pixels;          // as stored; empty: rows filled by row number
};

// Decides how many colour entries are really written, which may differ from what the header
// claims. An explicit tableEntries wins, then clrUsed, then the depth: 8 bits give 256 and 24 bits
// give 0, while ShortTable claims 200 colours and stores 1.
int TableEntries(const BmpSpec& shape)
{
    if (shape.tableEntries >= 0)
        return shape.tableEntries;
    if (shape.clrUsed)
        return int(shape.clrUsed);
    // A depth of 0 also lands in the first branch and gives 1 << 0 = 1 entry.
    return shape.bits <= 8 ? 1 << shape.bits : 0;
}

// Stored row r (in file order) is filled with 0x11 * (r + 1).
Bytes RowPattern(const BmpSpec& shape)
{
    // The stride includes the padding to a multiple of four bytes: three 24-bit pixels take 9
    // bytes and give a stride of 12.
    const std::uint64_t stride = DibStride(shape.width, shape.bits);
    // INT_MIN has no positive counterpart, so it must not get here. The refused row with that
    // height is built by Sized, which supplies its own pixels, and MakeBmp then skips this
    // function.
    const LONG rows = shape.height < 0 ? -shape.height : shape.height;
    Bytes pixels;
    // The padding bytes get the row's value too, not zero. The test for a short last row depends
    // on this: it can tell padding made up as zeros from padding read from the file.
    for (LONG r = 0; r < rows; ++r)
        pixels.insert(pixels.end(), stride, BYTE(0x11 * (r + 1)));
    return pixels;
}

// Builds the DIB first and puts the file header in front last, since both the file size and the
// offset of the rows depend on the finished DIB. Nothing is checked for sense, so the same
// function makes the good files and the damaged ones.
Bytes MakeBmp(const BmpSpec& shape)
{
    Bytes dib;
    // The core form holds only sizes, planes and depth. Width and height are cut to 16 bits by
    // Put16.
    if (shape.headerSize == 12) {
        Put32(dib, 12);
        Put16(dib, unsigned(shape.width));
        Put16(dib, unsigned(shape.height));
        Put16(dib, shape.planes);
        Put16(dib, shape.bits);
    } else {
        Put32(dib, shape.headerSize);
        Put32(dib, DWORD(shape.width));
        Put32(dib, DWORD(shape.height));
        Put16(dib, shape.planes);
        Put16(dib, shape.bits);
        Put32(dib, shape.compression);
        Put32(dib, shape.sizeImage);
        Put32(dib, 2835);
        Put32(dib, 2835);
        Put32(dib, shape.clrUsed);
        Put32(dib, 0);
        // In the longer headers the masks start at offset 40, inside the header, so they are
        // appended before the resize below. Three masks end at byte 52 and four at byte 56, which
        // exactly fills the headers of those sizes.
        if (shape.headerSize > 40)
            for (DWORD mask : shape.masks)
                Put32(dib, mask);
        // Pads a long header with zeros or cuts a short one: the 40 bytes written so far become 20
        // for a header size of 20. At 40 it changes nothing, and the masks then follow as a
        // separate block.
        dib.resize(shape.headerSize, 0);
        if (shape.headerSize == 40)
            for (DWORD mask : shape.masks)
                Put32(dib, mask);
    }
    const int entrySize = shape.headerSize == 12 ? 3 : 4;
    for (int i = 0; i < TableEntries(shape); ++i) {
        // Entry i holds i, i + 1, i + 2, so neighbouring entries differ and a table read from the
        // wrong place shows. The byte casts wrap near the end: entry 255 is 255, 0, 1.
        const BYTE entry[4] = {BYTE(i), BYTE(i + 1), BYTE(i + 2), 0};
        dib.insert(dib.end(), entry, entry + entrySize);
    }
    // The filler differs from 0x11 and 0x22, the values of the first two rows, so a loader that
    // takes the gap for pixels is noticed.
    dib.insert(dib.end(), shape.gap, 0xEE);
    // Must be taken before the pixels are appended, when the DIB ends where the rows will start.
    // 14 is the length of the file header.
    const std::size_t offBits = 14 + dib.size();
    // An empty pixel vector means the row pattern, so a test that wants a small body for huge
    // dimensions has to supply at least one byte.
    const Bytes pixels = shape.pixels.empty() ? RowPattern(shape) : shape.pixels;
    dib.insert(dib.end(), pixels.begin(), pixels.end());

    Bytes file;
    Put16(file, 0x4D42);
    Put32(file, DWORD(14 + dib.size()));
    Put32(file, 0);
    Put32(file, DWORD(offBits));
    file.insert(file.end(), dib.begin(), dib.end());
    return file;
}

using fixtures::TempDir;

void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened reads as an empty vector, so a missing output shows up in the
// comparison that follows and not here.
Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies the whole block as GlobalSize reports it, header and table included, so that the bytes
// can still be compared after the lock has gone.
Bytes BlockBytes(HDIB dib)
{
    CGlobalLock lock(dib);
    return Bytes(lock.Bytes(), lock.Bytes() + GlobalSize(dib));
}

// An image with some content, to see that a refusal empties it (or not).
void GiveContent(CDibImage& image)
{
    // A failing ASSERT leaves only this helper; the calling test goes on, with the failure
    // recorded.
    ASSERT_TRUE(image.CreateBlank(2, 2, 24));
}

// ---- Header forms and depths ----

struct FormCase {
    const char* name;
    BmpSpec shape;
    DWORD loadedHeaderSize;   // 40, or 12 for the core form
    WORD colours;             // GetDibColorCount after loading
    std::uint64_t bitsOffset; // GetDibBits - block start
    BYTE bottomRowByte;       // first pixel byte of the block
};

// Test ids and failures name the row, not its bytes.
void PrintTo(const FormCase& row, std::ostream* out)
{
    *out << row.name;
}

// Adds nothing to the parameter fixture. It exists so that the test body and its table of cases
// can be tied together by one name.
class BmpForms : public testing::TestWithParam<FormCase> {};

// Every case is a 3 x 2 picture. The file is loaded, then the block in memory is checked twice: as
// raw bytes through a copy, and through GetDibColorCount and GetDibBits on the locked block.
TEST_P(BmpForms, LoadGivesThePackedBottomUpBlock)
{
    const FormCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("form.bmp");
    WriteFile(path, MakeBmp(c.shape));

    CDibImage image;
    ASSERT_TRUE(image.Load(path));
    EXPECT_EQ(image.GetWidth(), 3);
    EXPECT_EQ(image.GetHeight(), 2);
    EXPECT_EQ(image.GetBitsPerPixel(), c.shape.bits);

    const Bytes block = BlockBytes(image.GetDibHandle());
    EXPECT_EQ(Get32(block, 0), c.loadedHeaderSize);
    const std::uint64_t stride = DibStride(3, c.shape.bits);
    // Nothing may be left over between or behind the parts. For info24 the block is 40 + 2 * 12 =
    // 64 bytes.
    EXPECT_EQ(block.size(), c.bitsOffset + 2 * stride);
    CGlobalLock lock(image.GetDibHandle());
    EXPECT_EQ(GetDibColorCount(lock.Bytes()), c.colours);
    EXPECT_EQ(std::uint64_t(GetDibBits(lock.Bytes()) - lock.Bytes()), c.bitsOffset);
    EXPECT_EQ(block[c.bitsOffset], c.bottomRowByte);
    // The block starts with the bottom row. A bottom-up file stores that row first (0x11); a
    // top-down file stores it last (0x22), so there the two values change places.
    EXPECT_EQ(block[c.bitsOffset + stride], c.bottomRowByte == 0x11 ? 0x22 : 0x11);
    if (c.loadedHeaderSize == 40) {
        const BITMAPINFOHEADER* info = reinterpret_cast<const BITMAPINFOHEADER*>(lock.Bytes());
        // Positive also for the top-down files, whose header says -2: loading reorders the rows
        // and turns the sign.
        EXPECT_EQ(info->biHeight, 2);
        // Three masks take 12 bytes behind the 40-byte header and push the table back by as much,
        // also when the file gave a fourth one for alpha.
        const std::size_t tableAt = 40 + (c.shape.masks.empty() ? 0 : 12);
        // The second byte of entry 0 is 1 as MakeBmp writes it, which makes it a quick test of
        // where the table starts.
        if (c.colours) {
            EXPECT_EQ(block[tableAt + 1], 1) << "colour table moved";
        }
        for (std::size_t i = 0; i < std::min<std::size_t>(c.shape.masks.size(), 3); ++i) // alpha is dropped
            EXPECT_EQ(Get32(block, 40 + 4 * i), c.shape.masks[i]);
    }
}

// Width stays at the default 3 and the pixels stay empty, so a shape made here gets the row
// pattern unless another helper changes it.
BmpSpec Shape(DWORD headerSize, WORD bits, DWORD compression = BI_RGB, DWORD clrUsed = 0, LONG height = 2)
{
    BmpSpec shape;
    shape.headerSize = headerSize;
    shape.bits = bits;
    shape.compression = compression;
    shape.clrUsed = clrUsed;
    shape.height = height;
    return shape;
}

// Takes the shape by value and hands back the changed copy, so that calls can be nested in the
// tables of cases. The order of the masks is red, green, blue and then alpha if there is one.
BmpSpec WithMasks(BmpSpec shape, std::vector<DWORD> masks)
{
    shape.masks = std::move(masks);
    return shape;
}

const std::vector<DWORD> MASKS_565 = {0xF800, 0x07E0, 0x001F};
const std::vector<DWORD> MASKS_888 = {0x00FF0000, 0x0000FF00, 0x000000FF};

// The offset column is header, masks and table added up: info8 has 40 + 256 * 4 = 1064, core4 has
// 12 + 16 * 3 = 60, and a 24-bit file with three colours has 40 + 3 * 4 = 52. The long headers are
// expected to shrink to 40 bytes, so v4_8 gives the same 1064 as info8.
INSTANTIATE_TEST_SUITE_P(
    HeaderForms, BmpForms,
    testing::ValuesIn(std::vector<FormCase>{
        {"core1", Shape(12, 1), 12, 2, 12 + 6, 0x11},
        {"core4", Shape(12, 4), 12, 16, 12 + 48, 0x11},
        {"core8", Shape(12, 8), 12, 256, 12 + 768, 0x11},
        {"core24", Shape(12, 24), 12, 0, 12, 0x11},
        {"info1", Shape(40, 1), 40, 2, 48, 0x11},
        {"info4", Shape(40, 4), 40, 16, 104, 0x11},
        {"info8", Shape(40, 8), 40, 256, 1064, 0x11},
        {"info8_clrused16", Shape(40, 8, BI_RGB, 16), 40, 16, 104, 0x11},
        {"info16", Shape(40, 16), 40, 0, 40, 0x11},
        {"info24", Shape(40, 24), 40, 0, 40, 0x11},
        {"info24_with_colour_table", Shape(40, 24, BI_RGB, 3), 40, 3, 52, 0x11},
        {"info32", Shape(40, 32), 40, 0, 40, 0x11},
        {"bitfields16", WithMasks(Shape(40, 16, BI_BITFIELDS), MASKS_565), 40, 0, 52, 0x11},
        {"bitfields32", WithMasks(Shape(40, 32, BI_BITFIELDS), MASKS_888), 40, 0, 52, 0x11},
        {"v4_8", Shape(108, 8), 40, 256, 1064, 0x11},
        {"v4_16_rgb", Shape(108, 16), 40, 0, 40, 0x11},
        {"v5_24", Shape(124, 24), 40, 0, 40, 0x11},
        {"v5_bitfields32", WithMasks(Shape(124, 32, BI_BITFIELDS), {0xFF000000, 0x00FF0000, 0x0000FF00, 0xFF}), 40, 0,
         52, 0x11},
        {"topdown24", Shape(40, 24, BI_RGB, 0, -2), 40, 0, 40, 0x22},
        {"topdown_v5_8", Shape(124, 8, BI_RGB, 0, -2), 40, 256, 1064, 0x22},
        {"topdown_bitfields16", WithMasks(Shape(40, 16, BI_BITFIELDS, 0, -2), MASKS_565), 40, 0, 52, 0x22},
        // The 52- and 56-byte forms: the 40 bytes, then the colour masks
        // (red, green, blue, and alpha in the 56-byte form).
        {"h52_bitfields32", WithMasks(Shape(52, 32, BI_BITFIELDS), {0xFF000000, 0x0000FF00, 0x000000FF}), 40, 0, 52,
         0x11},
        {"h56_bitfields16", WithMasks(Shape(56, 16, BI_BITFIELDS), {0x7C00, 0x03E0, 0x001F, 0x8000}), 40, 0, 52, 0x11},
        {"h56_8", Shape(56, 8), 40, 256, 1064, 0x11},
        {"topdown_h56_bitfields32", WithMasks(Shape(56, 32, BI_BITFIELDS, 0, -2), {0xFF0000, 0xFF00, 0xFF, 0}), 40, 0,
         52, 0x22},
    }),
    [](const testing::TestParamInfo<FormCase>& row) { return std::string(row.param.name); });

// ---- Refused files ----

struct RefusedCase {
    const char* name;
    Bytes file;
};

// Test ids and failures name the row, not its bytes.
void PrintTo(const RefusedCase& row, std::ostream* out)
{
    *out << row.name;
}

// Like BmpForms, only a name that joins the test with its table.
class BmpRefused : public testing::TestWithParam<RefusedCase> {};

// A file that opens but holds bad content costs the image its old picture: the handle must be null
// afterwards. This differs from a file that cannot be opened at all, which leaves the picture in
// place.
TEST_P(BmpRefused, LoadFailsAndLeavesTheImageEmpty)
{
    TempDir dir;
    const std::string path = dir.File("bad.bmp");
    WriteFile(path, GetParam().file);
    CDibImage image;
    GiveContent(image);
    // Counted after GiveContent, so the number includes the image's own block. The expected result
    // is exactly one fewer: the old block is gone and any block made while reading has been freed
    // again.
    const std::int64_t blocksBefore = GlobalLiveBlocks();
    EXPECT_FALSE(image.Load(path));
    EXPECT_EQ(image.GetDibHandle(), nullptr);
    EXPECT_EQ(GlobalLiveBlocks(), blocksBefore - 1) << "the old block is freed and nothing leaks";
}

// drop must not be larger than the file. The counts in the table are added up from the end: 40 +
// 24 removes the rows and the whole information header of a 3 x 2 24-bit file and leaves its
// 14-byte file header.
Bytes Truncated(Bytes file, std::size_t drop)
{
    file.erase(file.end() - std::ptrdiff_t(drop), file.end());
    return file;
}

Bytes MagicMB()
{
    Bytes file = MakeBmp(Shape(40, 24));
    file[0] = 'M';
    file[1] = 'B';
    return file;
}

// The four zero bytes do two jobs: they keep MakeBmp from building rows for sizes such as 100000 x
// 100000, and they are exactly one padded row when the size is 1 x 1 at 24 bits.
BmpSpec Sized(BmpSpec shape, LONG width, LONG height)
{
    shape.width = width;
    shape.height = height;
    shape.pixels = Bytes(4, 0);
    return shape;
}

// Height comes before width in the arguments. sizeImage is set to the stream's length; tests about
// an unknown length reset it to 0 afterwards.
BmpSpec Rle(DWORD compression, WORD bits, Bytes stream, LONG height = 2, LONG width = 3)
{
    BmpSpec shape = Shape(40, bits, compression, 0, height);
    shape.width = width;
    shape.pixels = std::move(stream);
    shape.sizeImage = DWORD(shape.pixels.size());
    return shape;
}

BmpSpec Planes(WORD planes)
{
    BmpSpec shape = Shape(40, 24);
    shape.planes = planes;
    return shape;
}

// The header claims 200 colours, 800 bytes of table, but only one entry and 24 pixel bytes follow
// it. The table therefore runs past the end of the file, although the pixels themselves would be
// enough for two rows.
BmpSpec ShortTable()
{
    BmpSpec shape = Shape(40, 24, BI_RGB, 200);
    shape.tableEntries = 1;
    shape.pixels = Bytes(24, 0);
    return shape;
}

// The drops in the sum form count from the end of the file. colour_table_cut_short removes the 8
// row bytes and 500 of the 1024 table bytes. In the RLE rows the picture is 3 pixels wide, padded
// to 4, so a run of 5 is the shortest that leaves the padding; rle8_above_top ends two lines and
// then writes into a third row of a two-row picture.
INSTANTIATE_TEST_SUITE_P(
    Hostile, BmpRefused,
    testing::ValuesIn(std::vector<RefusedCase>{
        {"empty", {}},
        {"thirteen_bytes", Bytes(13, 'B')},
        {"magic_MB", MagicMB()},
        {"file_header_only", Truncated(MakeBmp(Shape(40, 24)), 40 + 24)},
        {"cut_inside_header", Truncated(MakeBmp(Shape(40, 24)), 30 + 24)},
        {"rows_cut_short", Truncated(MakeBmp(Shape(40, 24)), 4)},
        {"colour_table_cut_short", Truncated(MakeBmp(Shape(40, 8)), 8 + 500)},
        {"header_size_66", MakeBmp(Shape(66, 24))},
        {"header_size_20", MakeBmp(Shape(20, 24))},
        {"planes_2", MakeBmp(Planes(2))},
        {"bits_2", MakeBmp(Shape(40, 2))},
        {"bits_64", MakeBmp(Shape(40, 64))},
        {"bits_0_jpeg", MakeBmp(Shape(124, 0, 4))},
        {"png_compression", MakeBmp(Shape(124, 24, 5))},
        {"alpha_bitfields", MakeBmp(WithMasks(Shape(40, 32, 6), {1, 2, 4, 8}))},
        {"bitfields_at_24_bits", MakeBmp(WithMasks(Shape(40, 24, BI_BITFIELDS), MASKS_888))},
        {"header_size_16_os2", MakeBmp(Shape(16, 8))},
        {"header_size_64_os2", MakeBmp(Shape(64, 8))},
        {"header_size_52_cut_inside_the_masks",
         Truncated(MakeBmp(WithMasks(Shape(52, 32, BI_BITFIELDS), MASKS_888)), 24 + 6)},
        {"rle8_at_4_bits", MakeBmp(Rle(BI_RLE8, 4, {0, 1}))},
        {"width_0", MakeBmp(Sized(Shape(40, 24), 0, 2))},
        {"width_negative", MakeBmp(Sized(Shape(40, 24), -3, 2))},
        {"height_0", MakeBmp(Sized(Shape(40, 24), 3, 0))},
        {"height_int_min", MakeBmp(Sized(Shape(40, 24), 3, INT_MIN))},
        {"huge_dimensions_tiny_file", MakeBmp(Sized(Shape(40, 24), 100000, 100000))},
        {"row_bytes_overflow", MakeBmp(Sized(Shape(40, 32), INT_MAX, INT_MAX))},
        {"colours_257_at_8_bits", MakeBmp(Shape(40, 8, BI_RGB, 257))},
        {"colours_beyond_16_bit_table", MakeBmp(Shape(40, 24, BI_RGB, 20000))},
        {"colour_table_past_end", MakeBmp(ShortTable())},
        // Runs into a row's padding are cut, as encoders write them (see
        // the decoder's cases); runs past the padding are damage.
        {"rle8_run_past_the_row_padding", MakeBmp(Rle(BI_RLE8, 8, {5, 7, 0, 1}))},
        {"rle8_absolute_run_past_the_row_padding", MakeBmp(Rle(BI_RLE8, 8, {0, 5, 1, 2, 3, 4, 5, 0, 0, 1}))},
        {"rle8_above_top", MakeBmp(Rle(BI_RLE8, 8, {0, 0, 0, 0, 1, 5, 0, 1}))},
        {"rle8_delta_then_write_above_top", MakeBmp(Rle(BI_RLE8, 8, {0, 2, 0, 2, 1, 5}))},
        {"rle4_run_past_the_row_padding", MakeBmp(Rle(BI_RLE4, 4, {9, 0x12, 0, 1}))},
        {"rle_top_down_past_the_row_padding", MakeBmp(Rle(BI_RLE8, 8, {5, 1, 0, 1}, -2))},
        {"rle_top_down_cut_short", MakeBmp(Rle(BI_RLE8, 8, {3, 1, 0, 0}, -2))},
        {"rle_huge_picture_tiny_stream", MakeBmp(Rle(BI_RLE8, 8, {0, 1}, 100000, 100000))},
        {"rle8_stream_cut_by_the_end_of_the_file", Truncated(MakeBmp(Rle(BI_RLE8, 8, {3, 1, 0, 0, 3, 2, 0, 1})), 4)},
        {"rle8_absolute_run_cut_by_the_end_of_the_file",
         Truncated(MakeBmp(Rle(BI_RLE8, 8, {3, 1, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1})), 7)},
        {"rle8_stream_missing", Truncated(MakeBmp(Rle(BI_RLE8, 8, {3, 1, 0, 0, 3, 2, 0, 1})), 8)},
        {"rle4_stream_missing", Truncated(MakeBmp(Rle(BI_RLE4, 4, {3, 0x12, 0, 1})), 4)},
    }),
    [](const testing::TestParamInfo<RefusedCase>& row) { return std::string(row.param.name); });

TEST(BmpLoad, FileThatCannotBeOpenedLeavesTheImageAsItWas)
{
    TempDir dir;
    CDibImage image;
    GiveContent(image);
    // The handle itself is compared, not the pixels: the old block has to stay in place, not be
    // replaced by an equal one.
    HDIB before = image.GetDibHandle();
    EXPECT_FALSE(image.Load(dir.File("missing.bmp")));
    EXPECT_EQ(image.GetDibHandle(), before);
}

TEST(BmpLoad, OffBitsGapIsClosed)
{
    TempDir dir;
    BmpSpec shape = Shape(40, 8, BI_RGB, 2);
    shape.gap = 10;
    const Bytes file = MakeBmp(shape);
    // Offset 10 of the file is bfOffBits. The sum is file header, information header, two colours
    // of four bytes and the gap: 72. Checking it first makes sure that the test file really has
    // the gap.
    ASSERT_EQ(Get32(file, 10), 14u + 40 + 8 + 10);
    WriteFile(dir.File("gap.bmp"), file);

    CDibImage image;
    ASSERT_TRUE(image.Load(dir.File("gap.bmp")));
    const Bytes block = BlockBytes(image.GetDibHandle());
    // Header, two colours and two rows of four bytes, with no room for the ten bytes of the gap.
    ASSERT_EQ(block.size(), 40u + 8 + 8);
    EXPECT_EQ(block[48], 0x11) << "rows are taken from bfOffBits, not from the gap";
    // Pixel (0, 0) is at the top left, and the top row of a bottom-up file is the second one
    // stored, filled with 0x22.
    EXPECT_EQ(fixtures::PixelAt(image, 0, 0), 0x22u);
}

// The pixels of a picture as drawn at scale 1, rows top to bottom.
std::vector<std::uint32_t> Drawn(CDibImage& image)
{
    CRasterDC raster(image.GetWidth(), image.GetHeight(), 0xFF000000u);
    EXPECT_NE(image.Draw(&raster), 0);
    return raster.Pixels();
}

// Top-down RLE was refused; every other reader loads it as the format's
// top-down rows are loaded, and so does this one now: the stream is stored
// bottom-up, as the format has it, with its codes unchanged.
TEST(BmpLoad, TopDownRleLoadsAsItsBottomUpForm)
{
    TempDir dir;
    // The second row shows the turn with a skip. Top-down, the delta 1, 1 goes one column right
    // and one row down, so the run of two 5s lies in the bottom row. Bottom-up that row comes
    // first, so the delta is 1, 0. Both leave the other row untouched.
    struct {
        DWORD compression;
        WORD bits;
        Bytes topDown;  // top row first
        Bytes bottomUp; // the same picture, bottom row first
    } rows[] = {
        {BI_RLE8, 8, {3, 1, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1}, {0, 3, 1, 2, 3, 0, 0, 0, 3, 1, 0, 1}},
        {BI_RLE8, 8, {0, 2, 1, 1, 2, 5, 0, 1}, {0, 2, 1, 0, 2, 5, 0, 1}},
        {BI_RLE4, 4, {3, 0x12, 0, 0, 4, 0x34, 0, 1}, {4, 0x34, 0, 0, 3, 0x12, 0, 1}},
    };
    for (const auto& row : rows) {
        WriteFile(dir.File("down.bmp"), MakeBmp(Rle(row.compression, row.bits, row.topDown, -2)));
        WriteFile(dir.File("up.bmp"), MakeBmp(Rle(row.compression, row.bits, row.bottomUp, 2)));
        CDibImage down, up;
        ASSERT_TRUE(down.Load(dir.File("down.bmp")));
        ASSERT_TRUE(up.Load(dir.File("up.bmp")));
        EXPECT_TRUE(down.IsCompressed());
        EXPECT_EQ(down.GetHeight(), 2);
        EXPECT_EQ(Drawn(down), Drawn(up));
        // Saved, it is a bottom-up file that loads to the same picture.
        ASSERT_TRUE(down.Save(dir.File("saved.bmp")));
        const Bytes saved = ReadFile(dir.File("saved.bmp"));
        // Offset 22 is the height, 8 bytes into the information header. The cast to LONG makes a
        // negative height show as one.
        EXPECT_EQ(LONG(Get32(saved, 22)), 2);
        CDibImage again;
        ASSERT_TRUE(again.Load(dir.File("saved.bmp")));
        EXPECT_EQ(Drawn(again), Drawn(up));
    }
}

// A file whose last row lacks only padding bytes loads, the padding made up
// as zeros; one that lacks a pixel byte stays refused.
TEST(BmpLoad, LastRowMayLackOnlyItsPadding)
{
    TempDir dir;
    // Whether a file loads follows from the padding of its last row. One 24-bit pixel takes 3
    // bytes of a 4-byte row: cutting 1 byte loses padding and cutting 2 loses colour. Three 1-bit
    // pixels fit in one byte, so 3 may go; a 32-bit row has no padding to lose.
    struct {
        const char* name;
        WORD bits;
        LONG width;
        LONG height; // negative: top-down, the last row in the file is the bottom one
        std::size_t cut;
        bool loads;
    } rows[] = {
        {"rgb24_one_padding_byte", 24, 1, 2, 1, true},
        {"rgb24_and_a_pixel_byte", 24, 1, 2, 2, false},
        {"rgb24_width5_one_padding_byte", 24, 5, 2, 1, true},
        {"pal8_three_padding_bytes", 8, 1, 2, 3, true},
        {"pal8_and_the_pixel", 8, 1, 2, 4, false},
        {"pal1_three_padding_bytes", 1, 3, 2, 3, true},
        {"top_down_rgb24_one_padding_byte", 24, 1, -2, 1, true},
        {"no_padding_to_lack", 32, 1, 2, 1, false},
    };
    for (const auto& row : rows) {
        BmpSpec shape = Shape(40, row.bits, BI_RGB, 0, row.height);
        shape.width = row.width;
        const Bytes full = MakeBmp(shape);
        WriteFile(dir.File("short.bmp"), Truncated(full, row.cut));
        // The uncut file gives the expected block, so the test need not know how the header and
        // table are laid out in memory.
        WriteFile(dir.File("whole.bmp"), full);
        CDibImage image, reference;
        ASSERT_EQ(bool(image.Load(dir.File("short.bmp"))), row.loads) << row.name;
        if (!row.loads)
            continue;
        ASSERT_TRUE(reference.Load(dir.File("whole.bmp")));
        Bytes expected = BlockBytes(reference.GetDibHandle());
        // The missing bytes end the file's last row: the block's top row, or
        // for a top-down file its bottom one.
        const std::uint64_t stride = DibStride(row.width, row.bits);
        // For a top-down file the last row read is the bottom row, which comes first in the block.
        // With two rows that row ends one stride before the end of the block.
        const std::size_t rowEnd = row.height > 0 ? expected.size() : expected.size() - std::size_t(stride);
        // The whole file carries the row pattern in its padding, so the reference has to be zeroed
        // at just the missing bytes before the comparison.
        std::fill(expected.begin() + std::ptrdiff_t(rowEnd - row.cut), expected.begin() + std::ptrdiff_t(rowEnd), 0);
        EXPECT_EQ(BlockBytes(image.GetDibHandle()), expected) << row.name;
    }
}

// A ".dib" file may hold the packed DIB alone, without the file header (the
// clipboard's layout, which Pillow writes); it loads as the same picture
// behind a file header does. A ".bmp" file still needs the file header.
TEST(BmpLoad, DibFileWithoutFileHeaderIsAPackedDib)
{
    TempDir dir;
    for (const BmpSpec& shape :
         {Shape(40, 24), Shape(40, 8, BI_RGB, 5), WithMasks(Shape(40, 16, BI_BITFIELDS), MASKS_565), Shape(12, 4),
          Shape(124, 8, BI_RGB, 0, -2), Rle(BI_RLE8, 8, {3, 7, 0, 0, 3, 9, 0, 1})}) {
        const Bytes file = MakeBmp(shape);
        // Dropping the 14 bytes of the file header leaves exactly the packed form: header, masks,
        // table and pixels without a break.
        const Bytes packed(file.begin() + 14, file.end());
        WriteFile(dir.File("picture.bmp"), file);
        WriteFile(dir.File("packed.dib"), packed);
        // The same bytes under a name in capitals, because the choice of the packed form depends
        // on the extension and must not depend on its case.
        WriteFile(dir.File("PACKED.DIB"), packed);
        WriteFile(dir.File("packed.bmp"), packed);
        CDibImage reference;
        ASSERT_TRUE(reference.Load(dir.File("picture.bmp")));
        for (const char* name : {"packed.dib", "PACKED.DIB"}) {
            CDibImage image;
            ASSERT_TRUE(image.Load(dir.File(name))) << shape.headerSize << " " << name;
            EXPECT_EQ(BlockBytes(image.GetDibHandle()), BlockBytes(reference.GetDibHandle())) << shape.headerSize;
            CBmpFileInfo info;
            ASSERT_TRUE(ReadBmpFileInfo(dir.File(name), info));
            EXPECT_EQ(info.nWidth, 3);
        }
        CDibImage refused;
        EXPECT_FALSE(refused.Load(dir.File("packed.bmp"))) << shape.headerSize;
    }
    // Bytes that are no information header are refused all the same.
    WriteFile(dir.File("text.dib"), Bytes(200, 'x'));
    // Read as a packed DIB, this text would start with a header size of 0x78787878, which is none
    // of the accepted ones.
    CDibImage image;
    EXPECT_FALSE(image.Load(dir.File("text.dib")));
}

// Info reads the headers and nothing else of an uncompressed picture (no
// block is made, however large the picture), and gives what Load gives.
TEST(BmpInfo, ReadsTheHeadersAlone)
{
    TempDir dir;
    BmpSpec big = Sized(Shape(124, 24, BI_RGB, 0, -20000), 20000, -20000);
    const std::string path = dir.File("big.bmp");
    WriteFile(path, MakeBmp(big));
    // Extends the file to its full length without writing the rows. 20000 pixels of 3 bytes make
    // 60000, already a multiple of four, and 20000 rows bring it to about 1.2 GB, while the file
    // system stores a hole.
    if (::truncate(path.c_str(), off_t(14 + 124) + off_t(60000) * 20000) != 0)
        GTEST_SKIP() << "no sparse files here";
    // The result is thrown away on purpose. The call clears what earlier requests left behind, so
    // the next one reports only what ReadBmpFileInfo asked for.
    GlobalTakeLargestRequest();
    CBmpFileInfo info;
    ASSERT_TRUE(ReadBmpFileInfo(path, info));
    EXPECT_EQ(GlobalTakeLargestRequest(), 0u);
    EXPECT_EQ(info.nWidth, 20000);
    // Given as a positive count, although the header holds -20000.
    EXPECT_EQ(info.nHeight, 20000);
    EXPECT_EQ(info.nBitsPerPixel, 24);
    EXPECT_EQ(info.nCompression, DWORD(BI_RGB));

    // What Load refuses, info refuses: names, cut rows, broken streams.
    WriteFile(dir.File("cut.bmp"), Truncated(MakeBmp(Shape(40, 24)), 4));
    // A run of 5 in a picture 3 pixels wide goes past the padded width of 4. Finding this takes a
    // pass over the stream, so the headers alone are not enough for a compressed picture.
    WriteFile(dir.File("broken.bmp"), MakeBmp(Rle(BI_RLE8, 8, {5, 7, 0, 1})));
    WriteFile(dir.File("picture.txt"), MakeBmp(Shape(40, 24)));
    for (const char* name : {"cut.bmp", "broken.bmp", "picture.txt", "missing.bmp"})
        EXPECT_FALSE(ReadBmpFileInfo(dir.File(name), info)) << name;
    WriteFile(dir.File("rle.bmp"), MakeBmp(Rle(BI_RLE4, 4, {3, 0x12, 0, 1})));
    ASSERT_TRUE(ReadBmpFileInfo(dir.File("rle.bmp"), info));
    EXPECT_EQ(info.nCompression, DWORD(BI_RLE4));
    EXPECT_EQ(info.nBitsPerPixel, 4);
}

// ---- Writing ----

// The file header fields of a written file.
struct WrittenHeader {
    std::size_t fileBytes;
    DWORD bfSize;
    DWORD bfOffBits;
    DWORD biSizeImage;
};

// The file must hold at least 38 bytes. Offsets 2 and 10 lie in the file header; biSizeImage is 20
// bytes into the information header behind it.
WrittenHeader HeaderOf(const Bytes& file)
{
    return {file.size(), Get32(file, 2), Get32(file, 10), Get32(file, 14 + 20)};
}

// 78 is 14 + 40 + 2 * 12: both headers and two rows of 9 bytes padded to 12. The same sum without
// the rows gives the offset 54.
TEST(BmpSave, TwentyFourBit3x2WritesSeventyEightBytes)
{
    TempDir dir;
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 3, 2, fixtures::Rgb(1, 2, 3)));
    ASSERT_TRUE(image.Save(dir.File("out.bmp")));
    const Bytes file = ReadFile(dir.File("out.bmp"));
    const WrittenHeader header = HeaderOf(file);
    EXPECT_EQ(header.fileBytes, 78u);
    EXPECT_EQ(header.bfSize, 78u);
    EXPECT_EQ(header.bfOffBits, 54u);
    EXPECT_EQ(header.biSizeImage, 24u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(Get32(file, 6), 0u) << "reserved fields";
    // The computed size stays in the image's own header.
    CGlobalLock lock(image.GetDibHandle());
    EXPECT_EQ(reinterpret_cast<const BITMAPINFOHEADER*>(lock.Bytes())->biSizeImage, 24u);
    // Pixel (0, 0) is the first pixel of the last stored row: blue, green, red.
    EXPECT_EQ(file[54 + 12], 3);
    EXPECT_EQ(file[54 + 12 + 2], 1);
}

TEST(BmpSave, EightBitWithImplicitColourCountOffsetsPastTheWholeTable)
{
    TempDir dir;
    WriteFile(dir.File("in.bmp"), MakeBmp(Shape(40, 8)));
    CDibImage image;
    ASSERT_TRUE(image.Load(dir.File("in.bmp")));
    ASSERT_TRUE(image.Save(dir.File("out.bmp")));
    const WrittenHeader header = HeaderOf(ReadFile(dir.File("out.bmp")));
    // The header says 0 colours used, which at 8 bits means all 256, so the rows start at 14 + 40
    // + 1024. The 8 bytes in the next line are two rows of 3 pixels padded to 4.
    EXPECT_EQ(header.bfOffBits, 1078u);
    EXPECT_EQ(header.bfSize, 1078u + 8);
}

TEST(BmpSave, BitFieldMasksAreCountedInSizeAndOffset)
{
    TempDir dir;
    WriteFile(dir.File("in.bmp"), MakeBmp(WithMasks(Shape(124, 16, BI_BITFIELDS), MASKS_565)));
    CDibImage image;
    ASSERT_TRUE(image.Load(dir.File("in.bmp")));
    ASSERT_TRUE(image.Save(dir.File("out.bmp")));
    const Bytes file = ReadFile(dir.File("out.bmp"));
    const WrittenHeader header = HeaderOf(file);
    EXPECT_EQ(header.bfOffBits, 14u + 40 + 12);
    // The last 16 bytes are the rows: three 16-bit pixels take 6 bytes, padded to 8, twice.
    EXPECT_EQ(header.bfSize, 14u + 40 + 12 + 16);
    EXPECT_EQ(header.fileBytes, header.bfSize);
    EXPECT_EQ(Get32(file, 14), 40u) << "saved in the 40-byte form";
    // Offset 54 is the first byte behind the two headers, where the red mask must come first.
    EXPECT_EQ(Get32(file, 54), 0xF800u);
}

TEST(BmpSave, RoundTripGivesTheSameDibWithImageSizeFilledIn)
{
    TempDir dir;
    const Bytes original = MakeBmp(Shape(40, 4, BI_RGB, 5));
    ASSERT_EQ(Get32(original, 34), 0u) << "biSizeImage 0 in the source";
    WriteFile(dir.File("a.bmp"), original);
    CDibImage image;
    ASSERT_TRUE(image.Load(dir.File("a.bmp")));
    ASSERT_TRUE(image.Save(dir.File("b.bmp")));

    Bytes expected = original;
    const DWORD sizeImage = 8;
    // Offset 34 is biSizeImage, the one field in which the saved file may differ from the source.
    // Two rows of three 4-bit pixels take 2 bytes each, padded to 4, which gives 8.
    std::memcpy(expected.data() + 34, &sizeImage, sizeof sizeImage);
    EXPECT_EQ(ReadFile(dir.File("b.bmp")), expected);
}

TEST(BmpSave, TopDownAndLongHeadersSaveAsBottomUpFortyByteForm)
{
    TempDir dir;
    WriteFile(dir.File("v5.bmp"), MakeBmp(Shape(124, 24, BI_RGB, 0, -2)));
    CDibImage image;
    ASSERT_TRUE(image.Load(dir.File("v5.bmp")));
    ASSERT_TRUE(image.Save(dir.File("out.bmp")));
    // The same rows bottom-up behind a plain header: the file's last row first.
    BmpSpec expected = Shape(40, 24);
    expected.sizeImage = 24;
    // The second row of the top-down source (0x22) is the bottom row of the picture, so it is
    // expected first here. The image size is set as well, because Save fills it in.
    expected.pixels = Bytes(12, 0x22);
    expected.pixels.insert(expected.pixels.end(), 12, 0x11);
    EXPECT_EQ(ReadFile(dir.File("out.bmp")), MakeBmp(expected));
}

TEST(BmpSave, RleIsWrittenWithItsStoredStreamUnchanged)
{
    TempDir dir;
    // A run of three 7s, an end of line, then an absolute run of 1, 2, 3 with its pad byte and the
    // end code. Encoding the pixels afresh could choose other codes for the same picture;
    // comparing whole files rules that out.
    const Bytes stream = {3, 7, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1};
    const Bytes original = MakeBmp(Rle(BI_RLE8, 8, stream));
    WriteFile(dir.File("rle.bmp"), original);
    CDibImage image;
    ASSERT_TRUE(image.Load(dir.File("rle.bmp")));
    EXPECT_TRUE(image.IsCompressed());
    ASSERT_TRUE(image.Save(dir.File("out.bmp")));
    EXPECT_EQ(ReadFile(dir.File("out.bmp")), original);
}

TEST(BmpSave, RleWithoutStoredSizeGetsTheStreamSizeOnLoad)
{
    TempDir dir;
    BmpSpec shape = Rle(BI_RLE8, 8, {3, 7, 0, 0, 3, 9, 0, 1});
    // Rle has already set the stream's length, so it has to be cleared here for the loader to work
    // it out.
    shape.sizeImage = 0;
    WriteFile(dir.File("rle.bmp"), MakeBmp(shape));
    CDibImage image;
    ASSERT_TRUE(image.Load(dir.File("rle.bmp")));
    ASSERT_TRUE(image.Save(dir.File("out.bmp")));
    const WrittenHeader header = HeaderOf(ReadFile(dir.File("out.bmp")));
    EXPECT_EQ(header.biSizeImage, 8u);
    EXPECT_EQ(header.bfSize, 14u + 40 + 1024 + 8);
}

// A stream that fills its last row is complete without the end-of-bitmap
// code; one that ends with it may stop anywhere.
TEST(BmpLoad, RleStreamFillingItsLastRowNeedsNoEndCode)
{
    TempDir dir;
    for (const Bytes& stream : {Bytes{3, 7, 0, 0, 3, 9}, Bytes{3, 7, 0, 1}}) {
        WriteFile(dir.File("rle.bmp"), MakeBmp(Rle(BI_RLE8, 8, stream)));
        CDibImage image;
        ASSERT_TRUE(image.Load(dir.File("rle.bmp"))) << stream.size();
        EXPECT_TRUE(image.IsCompressed());
    }
}

// Only what the header, colour table and pixels need is read: a picture
// followed by gigabytes of bytes (a hole in a sparse file) loads into a
// block of its own size, an RLE stream no longer than its picture can need.
TEST(BmpLoad, BytesBehindThePictureAreNeverRead)
{
    TempDir dir;
    // The expected block is the whole of what a load may take. The 24-bit pixel needs one padded
    // row of 4 bytes. The RLE stream cannot be measured by its header, so its limit is what
    // MaxRleStreamBytes gives for a 1 x 1 picture, behind 256 colours.
    struct {
        const char* name;
        BmpSpec shape;
        std::uint64_t block;
    } rows[] = {
        {"rgb24", Sized(Shape(40, 24), 1, 1), 40 + 4},
        {"rle8", Rle(BI_RLE8, 8, {1, 5, 0, 1}, 1, 1), 40 + 1024 + MaxRleStreamBytes(1, 1)},
    };
    for (auto& row : rows) {
        // Without a stated image size the loader has nothing but the picture's own dimensions to
        // limit what it reads.
        row.shape.sizeImage = 0;
        const std::string path = dir.File(std::string(row.name) + ".bmp");
        WriteFile(path, MakeBmp(row.shape));
        // Six gigabytes; the cast comes before the shift because 6 << 30 does not fit in a 32-bit
        // int.
        if (::truncate(path.c_str(), off_t(6) << 30) != 0)
            GTEST_SKIP() << "no sparse files here";
        GlobalTakeLargestRequest();
        CDibImage image;
        ASSERT_TRUE(image.Load(path)) << row.name;
        EXPECT_EQ(GlobalSize(image.GetDibHandle()), row.block) << row.name;
        // The largest single request must be the block itself, so a load that first reads the file
        // into a bigger buffer and copies from it would fail here too.
        EXPECT_EQ(GlobalTakeLargestRequest(), row.block) << row.name;
        EXPECT_EQ(image.GetWidth(), 1);
    }
}

// Core-header pictures were refused by Save; they are saved in the 40-byte
// form now, their three-byte colour-table entries widened to four.
TEST(BmpSave, CoreHeaderImageIsSavedInTheFortyByteForm)
{
    TempDir dir;
    for (WORD bits : {1, 4, 8, 24}) {
        WriteFile(dir.File("core.bmp"), MakeBmp(Shape(12, bits)));
        CDibImage image;
        ASSERT_TRUE(image.Load(dir.File("core.bmp"))) << bits;
        ASSERT_TRUE(image.Save(dir.File("out.bmp"))) << bits;
        BmpSpec shape = Shape(40, bits);
        // Save fills in the image size, so the expected file needs it: at 8 bits two rows of 4
        // bytes make 8, at 24 bits two of 12 make 24.
        shape.sizeImage = DWORD(2 * DibStride(3, bits));
        Bytes expected = MakeBmp(shape);
        // A core header has no resolution.
        std::fill(expected.begin() + 14 + 24, expected.begin() + 14 + 32, 0);
        EXPECT_EQ(ReadFile(dir.File("out.bmp")), expected) << bits;
        EXPECT_EQ(BmpFileBytes(image.GetDibHandle()), expected.size()) << bits;
        CGlobalLock lock(image.GetDibHandle());
        // The first field of the block is the header size. Saving converts on the way out and must
        // not rewrite the block that the image holds.
        EXPECT_EQ(Get32(BlockBytes(image.GetDibHandle()), 0), 12u) << "the picture in memory keeps its header";
    }
}

// Save refuses what the writer cannot write before any file is made, with
// the reason the command line and the message box give.
TEST(BmpSave, PictureTheWriterRefusesIsRefusedWithItsReason)
{
    TempDir dir;
    CDibImage empty;
    // A 3 x 2 picture of compression 4 (a JPEG stream, which no file holds here).
    BITMAPINFOHEADER info{40, 3, 2, 1, 24, 4, 24, 0, 0, 0, 0};
    // Header and 24 bytes of image data, as the header states, so the block is not too short for
    // what it claims. The compression value is what sets it apart.
    HDIB dib = GlobalAlloc(40 + 24);
    {
        CGlobalLock lock(dib);
        std::memcpy(lock.Bytes(), &info, sizeof info);
    }
    CDibImage unwritable;
    ASSERT_TRUE(unwritable.Attach(dib));
    WriteFile(dir.File("old.bmp"), {'o', 'l', 'd'});
    for (CDibImage* image : {&empty, &unwritable}) {
        // Both a new name and an existing file are tried: the first must not come into being, the
        // second must not be emptied by opening it for writing.
        for (const char* name : {"new.bmp", "old.bmp"}) {
            // Starts with no cause and no name, so the text checked below can only come from what
            // Save puts in.
            CFileException refusal(CFileException::none, 0, "");
            EXPECT_FALSE(image->Save(dir.File(name), &refusal));
            EXPECT_EQ(FileErrorText(refusal),
                      "The picture cannot be stored in a BMP file, so " + dir.File(name) + " was not written.");
        }
    }
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"old.bmp"});
    EXPECT_EQ(ReadFile(dir.File("old.bmp")), (Bytes{'o', 'l', 'd'}));
}

// Blocks whose header claims more than they hold are never written.
struct WriterRefusalCase {
    const char* name;
    DWORD compression;
    DWORD sizeImage;
    LONG width;
};

// Test ids and failures name the row, not its bytes.
void PrintTo(const WriterRefusalCase& row, std::ostream* out)
{
    *out << row.name;
}

// Only a name for this test and its table, like the other parameter fixtures.
class BmpWriterRefuses : public testing::TestWithParam<WriterRefusalCase> {};

// Calls WriteBmpFile directly with a block built by hand, because a picture that was loaded from a
// file would already have passed the loader's checks.
TEST_P(BmpWriterRefuses, NothingIsWritten)
{
    const WriterRefusalCase& c = GetParam();
    // A 3 x 2 8-bit block with 4 bytes of pixel data.
    BITMAPINFOHEADER info{40, c.width, 2, 1, 8, c.compression, c.sizeImage, 0, 0, 1, 0};
    // One colour of 4 bytes and only 4 bytes of rows, while two rows of three 8-bit pixels need 8.
    HDIB dib = GlobalAlloc(40 + 4 + 4);
    {
        CGlobalLock lock(dib);
        std::memcpy(lock.Bytes(), &info, sizeof info);
    }
    TempDir dir;
    CFile file;
    ASSERT_TRUE(file.Open(dir.File("out.bmp"), CFile::modeCreate | CFile::modeWrite));
    EXPECT_FALSE(WriteBmpFile(dib, file));
    // The file is already open and created, so an empty length shows that the block was checked
    // before the first byte went out, not halfway through.
    EXPECT_EQ(file.GetLength(), 0u);
    // The refusal must give back any lock it took; the test still owns the block and frees it
    // next.
    EXPECT_EQ(GlobalLockCount(dib), 0);
    GlobalFree(dib);
}

// The third row's width pads to 2^31 bytes, and two such rows make exactly 2^32, which is 0 in
// 32-bit arithmetic. A size computed that way would seem to fit the block. The last row uses a
// width of 1, so two rows would still need 8 bytes.
INSTANTIATE_TEST_SUITE_P(Blocks, BmpWriterRefuses,
                         testing::ValuesIn(std::vector<WriterRefusalCase>{
                             {"rle_size_beyond_block", BI_RLE8, 100, 3},
                             {"rows_beyond_block", BI_RGB, 0, 3},
                             {"rows_beyond_four_gigabytes", BI_RGB, 0, 0x7FFFFFFF},
                             {"negative_width", BI_RGB, 0, -3},
                             {"unknown_compression", 4, 4, 1},
                         }),
                         [](const testing::TestParamInfo<WriterRefusalCase>& row) {
                             return std::string(row.param.name);
                         });

// ---- Extensions ----

struct ExtensionCase {
    const char* name;
    const char* fileName;
    bool accepted;
};

// Test ids and failures name the row, not its bytes.
void PrintTo(const ExtensionCase& row, std::ostream* out)
{
    *out << row.name;
}

class BmpExtensions : public testing::TestWithParam<ExtensionCase> {};

TEST_P(BmpExtensions, LoadAndSaveAcceptOnlyBmpAndDib)
{
    const ExtensionCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File(c.fileName);
    // Every name gets the same valid picture, so only the extension can decide the result.
    WriteFile(path, MakeBmp(Shape(40, 24)));

    CDibImage image;
    GiveContent(image);
    HDIB before = image.GetDibHandle();
    EXPECT_EQ(bool(image.Load(path)), c.accepted);
    if (!c.accepted) {
        EXPECT_EQ(image.GetDibHandle(), before) << "refused without reading";
    }

    // The file made for the loading half has to go, or the check for its existence after Save
    // would prove nothing.
    fs::remove(path);
    // Gives the image a fresh picture whichever way the load went, so that a refusal by Save is
    // about the name and not about an empty image.
    GiveContent(image);
    EXPECT_EQ(bool(image.Save(path)), c.accepted);
    EXPECT_EQ(fs::exists(path), c.accepted) << "refused without creating";
}

INSTANTIATE_TEST_SUITE_P(Names, BmpExtensions,
                         testing::ValuesIn(std::vector<ExtensionCase>{
                             {"lower_bmp", "a.bmp", true},
                             {"upper_bmp", "a.BMP", true},
                             {"mixed_dib", "a.Dib", true},
                             {"dotted_directory_name_ignored", "a.b.bmp", true},
                             {"bmp_then_txt", "a.bmp.txt", false},
                             {"jpg", "a.jpg", false},
                             {"no_extension", "bmp", false},
                             {"bmp_without_dot", "abmp", false},
                         }),
                         [](const testing::TestParamInfo<ExtensionCase>& row) { return std::string(row.param.name); });

// ---- Safe saving ----

class WriteFailure {
public:
    // The setting is static in CFile and so applies to any CFile written while this object lives,
    // not to one chosen file. Do not nest two of these: the inner one's destructor ends the outer
    // one's setting as well.
    explicit WriteFailure(std::int64_t afterBytes) { CFile::InjectWriteFailure(afterBytes); }
    // Runs also when Save throws or an ASSERT returns early; otherwise the failure would carry
    // over into later tests.
    ~WriteFailure() { CFile::InjectWriteFailure(-1); }
};

TEST(BmpSafeSave, DiskFullLeavesTheOldFileAndNoTemporaryFile)
{
    TempDir dir;
    const std::string path = dir.File("picture.bmp");
    const Bytes old = MakeBmp(Shape(40, 8));
    WriteFile(path, old);
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 40, 40, fixtures::Rgb(9, 9, 9)));

    // The picture takes 14 + 40 + 40 * 120 = 4854 bytes, so each limit is reached: before the
    // first byte, inside the file header and among the rows.
    for (std::int64_t after : {0, 10, 100}) {
        // Declared inside the loop, so it is set anew for each limit and taken back at the end of
        // each pass.
        WriteFailure failure(after);
        try {
            image.Save(path);
            // Reached only when Save returns, whether with success or a plain refusal; a full disk
            // has to come as an exception.
            ADD_FAILURE() << "the write error must reach the caller";
        } catch (const CFileException& error) {
            EXPECT_EQ(error.m_cause, CFileException::diskFull);
            EXPECT_EQ(error.m_strFileName, path) << "the user's file, not the temporary one";
        }
        EXPECT_EQ(ReadFile(path), old) << "after " << after << " bytes";
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"picture.bmp"});
        // The exception passes through code that may hold the block locked, so the count shows
        // whether the lock was released on that way out.
        EXPECT_EQ(GlobalLockCount(image.GetDibHandle()), 0);
    }
}

TEST(BmpSafeSave, FailedNewFileLeavesNothingBehind)
{
    TempDir dir;
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 3, 2, 0));
    // Five bytes end inside the 14-byte file header, so the write is certain to be broken off.
    WriteFailure failure(5);
    EXPECT_THROW(image.Save(dir.File("new.bmp")), CFileException);
    EXPECT_TRUE(dir.Entries().empty());
}

TEST(BmpSafeSave, ReadOnlyTargetIsRefusedAndUnchanged)
{
    TempDir dir;
    const std::string path = dir.File("locked.bmp");
    const Bytes old = {'k', 'e', 'e', 'p'};
    WriteFile(path, old);
    // Replacing a file by rename needs rights on the directory, not on the file, so on POSIX
    // systems a read-only mode alone would not stop that kind of save. The refusal has to honour
    // the file's own mode.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 3, 2, 0));
    EXPECT_FALSE(image.Save(path));
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"locked.bmp"});
}

TEST(BmpSafeSave, SymbolicLinkIsFollowedAndKept)
{
    TempDir dir;
    const std::string real = dir.File("real.bmp");
    const std::string link = dir.File("link.bmp");
    WriteFile(real, {'o', 'l', 'd'});
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    // The target is a relative name, which is resolved from the link's directory and not from the
    // directory the test runs in.
    fs::create_symlink("real.bmp", link);
    CDibImage image;
    ASSERT_TRUE(fixtures::Make24(image, 3, 2, 0));
    ASSERT_TRUE(image.Save(link));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(real).size(), 78u);
    // The mode 0640 set above must come through the save. A newly made file would take its mode
    // from the process defaults instead.
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// ---- The RLE decoder ----

struct RleCase {
    const char* name;
    DWORD compression;
    LONG width;
    LONG height;
    Bytes stream;
    ERleEnd end;
    Bytes pixels; // expected out, rows bottom-up; unwritten pixels stay 0xAA
};

// Test ids and failures name the row, not its bytes.
void PrintTo(const RleCase& row, std::ostream* out)
{
    *out << row.name;
}

class RleDecoding : public testing::TestWithParam<RleCase> {};

// Decoded whole and a row at a time, the stream gives the same pixels (rows
// the stream leaves alone come as zeros a row at a time).
TEST_P(RleDecoding, DecodesIntoTheBuffer)
{
    const RleCase& c = GetParam();
    // The decoder writes one byte per pixel for RLE4 as well as RLE8, with no row padding, so the
    // buffer is simply width times height. For a width of 0 only the two guard bytes remain.
    const std::size_t count = std::size_t(c.width) * std::size_t(c.height);
    // A guard byte on each side shows any write outside the picture.
    Bytes out(count + 2, 0xAA);
    out.front() = out.back() = 0x5A;
    EXPECT_EQ(DecodeRle(c.stream.data(), c.stream.size(), c.compression, c.width, c.height, out.data() + 1), c.end);
    EXPECT_EQ(out.front(), 0x5A);
    EXPECT_EQ(out.back(), 0x5A);
    // What a damaged stream leaves in the buffer is not fixed by these cases; only the result and
    // the guard bytes are checked for it.
    if (c.end != ERleEnd::invalid) {
        EXPECT_EQ(Bytes(out.begin() + 1, out.end() - 1), c.pixels);
    }
    EXPECT_EQ(DecodeRle(c.stream.data(), c.stream.size(), c.compression, c.width, c.height, nullptr), c.end)
        << "checking without output agrees";
    // The cases with an empty size or another compression end here; the row decoder is not tried
    // with them.
    if (c.width < 1 || c.height < 1 || (c.compression != BI_RLE8 && c.compression != BI_RLE4))
        return;

    // Filled with zeros, not 0xAA, because the row decoder hands over skipped pixels as zeros and
    // the two results are to be compared directly.
    Bytes whole(count, 0);
    DecodeRle(c.stream.data(), c.stream.size(), c.compression, c.width, c.height, whole.data());
    // One byte wider than the row, the last one being a guard against writes past the width.
    Bytes rows, row(std::size_t(c.width) + 1, 0x5A);
    LONG expected = 0;
    EXPECT_EQ(DecodeRleRows(c.stream.data(), c.stream.size(), c.compression, c.width, c.height, row.data(),
                            [&](LONG y, const BYTE* indices) {
                                // Rows have to arrive from 0 upwards, each once, with none left
                                // out.
                                EXPECT_EQ(y, expected++);
                                rows.insert(rows.end(), indices, indices + c.width);
                                return true;
                            }),
              c.end);
    EXPECT_EQ(row.back(), 0x5A);
    // Compared for streams cut short or damaged too, so every row of the picture has to be handed
    // over even when the data stops early.
    EXPECT_EQ(rows, whole);
}

// The same value fills the output before decoding, so an X in an expected result means that the
// stream must not have touched that pixel. A stream that used 0xAA as an index could not be told
// apart from a skip.
constexpr BYTE X = 0xAA; // a pixel the stream leaves alone
constexpr ERleEnd END = ERleEnd::endOfBitmap;
constexpr ERleEnd COMPLETE = ERleEnd::complete;
constexpr ERleEnd CUT = ERleEnd::cutShort;
constexpr ERleEnd INVALID = ERleEnd::invalid;

// In rle8_delta the first pixel is set, the position moves to column 1, and the delta 1, 1 leads
// to column 2 of row 1; the 8 lands at 1 * 3 + 2 = index 5. Absolute runs are padded to an even
// number of bytes: five RLE4 pixels take three bytes, so one pad byte follows before the next
// code.
INSTANTIATE_TEST_SUITE_P(
    Streams, RleDecoding,
    testing::ValuesIn(std::vector<RleCase>{
        {"rle8_runs_and_end_of_line", BI_RLE8, 3, 2, {3, 5, 0, 0, 2, 6, 0, 1}, END, {5, 5, 5, 6, 6, X}},
        {"rle8_absolute_padded", BI_RLE8, 4, 2, {0, 3, 1, 2, 3, 0, 1, 9, 0, 1}, END, {1, 2, 3, 9, X, X, X, X}},
        {"rle8_delta", BI_RLE8, 3, 3, {1, 4, 0, 2, 1, 1, 1, 8, 0, 1}, END, {4, X, X, X, X, 8, X, X, X}},
        {"rle8_end_of_bitmap_stops", BI_RLE8, 2, 1, {1, 4, 0, 1, 1, 5}, END, {4, X}},
        {"rle8_no_end_marker_keeps_what_came", BI_RLE8, 2, 2, {2, 4, 0, 0}, CUT, {4, 4, X, X}},
        {"rle8_absolute_cut_short", BI_RLE8, 4, 1, {0, 4, 1, 2}, CUT, {1, 2, X, X}},
        {"rle8_odd_trailing_byte", BI_RLE8, 2, 1, {2, 3, 0}, COMPLETE, {3, 3}},
        {"rle8_delta_cut_short", BI_RLE8, 2, 1, {1, 3, 0, 2, 1}, CUT, {3, X}},
        {"rle8_delta_past_row_end_then_eol", BI_RLE8, 2, 2, {0, 2, 9, 0, 0, 0, 1, 7, 0, 1}, END, {X, X, 7, X}},
        {"rle8_delta_past_top_then_end", BI_RLE8, 1, 1, {0, 2, 0, 9, 0, 1}, END, {X}},
        // Runs into a row's padding (the width rounded up to 4 pixels, 8 for
        // RLE4) are cut at the width, as encoders write them and every other
        // reader takes them; beyond the padding they are damage.
        {"rle8_run_into_padding_is_cut", BI_RLE8, 2, 2, {4, 1, 0, 0, 3, 2, 0, 1}, END, {1, 1, 2, 2}},
        {"rle8_absolute_into_padding_is_cut", BI_RLE8, 2, 1, {0, 3, 1, 2, 3, 0}, COMPLETE, {1, 2}},
        {"rle8_delta_into_padding_then_run", BI_RLE8, 2, 1, {1, 5, 0, 2, 1, 0, 2, 6, 0, 1}, END, {5, X}},
        {"rle8_run_past_padding", BI_RLE8, 2, 2, {5, 1, 0, 1}, INVALID, {}},
        {"rle8_absolute_past_padding", BI_RLE8, 2, 1, {0, 5, 1, 2, 3, 4, 5, 0}, INVALID, {}},
        {"rle8_run_past_padding_after_a_full_row", BI_RLE8, 4, 1, {4, 1, 1, 2}, INVALID, {}},
        {"rle8_write_above_top", BI_RLE8, 1, 1, {1, 1, 0, 0, 1, 2}, INVALID, {}},
        {"rle8_delta_past_padding_then_write", BI_RLE8, 2, 1, {0, 2, 4, 0, 1, 1}, INVALID, {}},
        {"rle4_run_alternates_nibbles", BI_RLE4, 5, 1, {5, 0x12, 0, 1}, END, {1, 2, 1, 2, 1}},
        {"rle4_absolute_odd_padded",
         BI_RLE4,
         4,
         2,
         {0, 3, 0x34, 0x50, 0, 0, 1, 0x70, 0, 1},
         END,
         {3, 4, 5, X, 7, X, X, X}},
        {"rle4_absolute_five_pads_to_four_bytes",
         BI_RLE4,
         6,
         1,
         {0, 5, 0x12, 0x34, 0x50, 0, 1, 0x60, 0, 1},
         END,
         {1, 2, 3, 4, 5, 6}},
        {"rle4_lone_last_pixel_run_of_two", BI_RLE4, 3, 1, {2, 0x33, 2, 0x20, 0, 1}, END, {3, 3, 2}},
        {"rle4_run_into_padding_is_cut", BI_RLE4, 3, 1, {8, 0x12, 0, 1}, END, {1, 2, 1}},
        {"rle4_run_past_padding", BI_RLE4, 3, 1, {9, 0x12, 0, 1}, INVALID, {}},
        {"rle8_last_row_filled_without_end_code", BI_RLE8, 2, 2, {2, 4, 0, 0, 2, 5}, COMPLETE, {4, 4, 5, 5}},
        {"rle8_last_end_of_line_without_end_code", BI_RLE8, 1, 1, {1, 4, 0, 0}, COMPLETE, {4}},
        {"rle8_stream_missing", BI_RLE8, 2, 2, {}, CUT, {X, X, X, X}},
        {"other_compression", BI_RGB, 1, 1, {1, 1}, INVALID, {}},
        {"zero_width", BI_RLE8, 0, 1, {0, 1}, INVALID, {}},
    }),
    [](const testing::TestParamInfo<RleCase>& row) { return std::string(row.param.name); });

// ---- Turning a top-down stream bottom-up ----

// The turned stream decodes to the same pixels with the rows in the other
// order, the pixels the stream skips skipped there too, and ends with the
// end-of-bitmap code; nothing is written past the bytes it gives.
void ExpectTurnedLikeFlipped(const Bytes& stream, DWORD compression, LONG width, LONG height)
{
    // Decoded rows hold one byte per pixel without padding, also for RLE4.
    const std::size_t rowBytes = std::size_t(width);
    Bytes topDown(rowBytes * std::size_t(height), X);
    const ERleEnd end = DecodeRle(stream.data(), stream.size(), compression, width, height, topDown.data());
    // The comparison only makes sense for a stream the decoder accepts, so this is a condition on
    // the caller. On failure the ASSERT leaves this function only; the caller has to look for the
    // failure itself.
    ASSERT_TRUE(end == END || end == COMPLETE);
    // The first call, without a buffer, only measures. The second writes into a buffer of that
    // size with a guard byte behind it and must report the same number.
    const std::uint64_t bytes = TurnRleRows(stream.data(), stream.size(), compression, width, height, nullptr);
    Bytes turned(bytes + 1, 0x5A);
    ASSERT_EQ(TurnRleRows(stream.data(), stream.size(), compression, width, height, turned.data()), bytes);
    EXPECT_EQ(turned.back(), 0x5A);
    Bytes bottomUp(topDown.size(), X);
    // The turned stream must end with the end code even if the source had none, hence END alone
    // and not COMPLETE. The X filling lets skipped pixels be compared as well.
    EXPECT_EQ(DecodeRle(turned.data(), bytes, compression, width, height, bottomUp.data()), END);
    // Row y of one result is row height - 1 - y of the other: with three rows, 0 meets 2, 1 meets
    // itself and 2 meets 0.
    for (LONG y = 0; y < height; ++y)
        EXPECT_TRUE(std::equal(bottomUp.begin() + std::ptrdiff_t(rowBytes * std::size_t(y)),
                               bottomUp.begin() + std::ptrdiff_t(rowBytes * std::size_t(y + 1)),
                               topDown.begin() + std::ptrdiff_t(rowBytes * std::size_t(height - 1 - y))))
            << "row " << y;
}

struct TurnCase {
    const char* name;
    DWORD compression;
    LONG width;
    LONG height;
    Bytes stream;
};

// Googletest finds this function through the argument's namespace, so it has to stay beside
// TurnCase.
void PrintTo(const TurnCase& row, std::ostream* out)
{
    *out << row.name;
}

class RleTurning : public testing::TestWithParam<TurnCase> {};

TEST_P(RleTurning, GivesTheRowsInTheOtherOrder)
{
    const TurnCase& c = GetParam();
    ExpectTurnedLikeFlipped(c.stream, c.compression, c.width, c.height);
}

// Several cases need codes that the source does not have. With 600 rows and only the first one
// written, the turned stream must skip 599 rows, and one delta reaches at most 255. An absolute
// run cut to two pixels cannot stay absolute, because 0, 2 is the delta code; the shortest
// absolute run has three pixels.
INSTANTIATE_TEST_SUITE_P(
    Streams, RleTurning,
    testing::ValuesIn(std::vector<TurnCase>{
        {"runs_and_end_of_line", BI_RLE8, 3, 2, {3, 5, 0, 0, 2, 6, 0, 1}},
        {"delta_over_a_row_to_a_column", BI_RLE8, 3, 4, {1, 4, 0, 2, 1, 2, 1, 8, 0, 1}},
        {"delta_within_a_row", BI_RLE8, 5, 2, {1, 4, 0, 2, 2, 0, 1, 7, 0, 0, 5, 1, 0, 1}},
        {"end_of_bitmap_before_the_last_row", BI_RLE8, 3, 3, {3, 1, 0, 1}},
        {"hundreds_of_rows_left_out", BI_RLE8, 2, 600, {2, 9, 0, 1}},
        {"hundreds_of_columns_skipped", BI_RLE8, 600, 2, {0, 2, 255, 1, 0, 2, 255, 0, 0, 2, 60, 0, 1, 3, 0, 1}},
        {"runs_into_the_padding", BI_RLE8, 3, 2, {4, 1, 0, 0, 4, 2, 0, 1}},
        {"no_end_code", BI_RLE8, 2, 2, {2, 4, 0, 0, 2, 5}},
        {"lone_byte_at_the_end", BI_RLE8, 2, 1, {2, 3, 0}},
        {"absolute_run_cut_by_the_end", BI_RLE8, 3, 2, {3, 1, 0, 0, 0, 4, 1, 2, 3}},
        {"absolute_run_without_its_pad_byte", BI_RLE8, 3, 1, {0, 3, 1, 2, 3}},
        {"absolute_run_cut_to_two_pixels", BI_RLE8, 2, 1, {0, 3, 1, 2}},
        {"rle4_absolute_runs", BI_RLE4, 4, 2, {0, 3, 0x34, 0x50, 0, 0, 1, 0x70, 0, 1}},
        {"rle4_absolute_run_cut_to_two_pixels", BI_RLE4, 1, 1, {0, 3, 0x56}},
        {"rle4_absolute_run_cut_to_five_pixels", BI_RLE4, 5, 1, {0, 7, 0x12, 0x34, 0x56}},
    }),
    [](const testing::TestParamInfo<TurnCase>& row) { return std::string(row.param.name); });

// Streams of random codes: every one the decoder accepts turns.
TEST(RleTurning, AnyAcceptedStreamTurns)
{
    // A fixed seed, so every run tries the same streams and a round number in a failure can be
    // found again.
    std::mt19937 random(19);
    int accepted = 0;
    for (int round = 0; round < 4000; ++round) {
        const DWORD compression = round % 2 ? BI_RLE4 : BI_RLE8;
        const LONG width = LONG(1 + random() % 9);
        const LONG height = LONG(1 + random() % 5);
        Bytes stream;
        // May be 0, so empty streams and streams with nothing but an end code occur too.
        const int codes = int(random() % 12);
        for (int i = 0; i < codes; ++i) {
            // Three of the six values fall to the default, so about half of the codes are plain
            // runs.
            switch (random() % 6) {
            case 0: stream.insert(stream.end(), {0, 0}); break;
            case 1: stream.insert(stream.end(), {0, 2, BYTE(random() % 4), BYTE(random() % 3)}); break;
            case 2: {
                // Three to eight pixels: a count below 3 after the zero would be read as one of
                // the other codes.
                const BYTE count = BYTE(3 + random() % 6);
                stream.insert(stream.end(), {0, count});
                // Writes n data bytes and one more if n is odd. An RLE4 run of 5 has n = 3 and
                // gets 4 bytes; the pad byte is random like the others, so the turning must not
                // rely on it being zero.
                for (unsigned b = 0, n = compression == BI_RLE4 ? (count + 1u) / 2 : count; b < n + (n & 1); ++b)
                    stream.push_back(BYTE(random()));
                break;
            }
            // One to five pixels, enough to go past the padding of the narrow pictures and so
            // yield streams that are refused.
            default: stream.insert(stream.end(), {BYTE(1 + random() % 5), BYTE(random())}); break;
            }
        }
        if (random() % 2)
            stream.insert(stream.end(), {0, 1});
        // Now and then the end of the data cuts the last code.
        if (random() % 4 == 0 && !stream.empty())
            stream.resize(stream.size() - 1 - random() % std::min<std::size_t>(stream.size(), 3));
        // Checks without output to sort the streams. The ones cut short or damaged are left out,
        // because ExpectTurnedLikeFlipped takes accepted streams only.
        const ERleEnd end = DecodeRle(stream.data(), stream.size(), compression, width, height, nullptr);
        if (end != END && end != COMPLETE)
            continue;
        ++accepted;
        SCOPED_TRACE(testing::Message() << "round " << round);
        ExpectTurnedLikeFlipped(stream, compression, width, height);
        // Stops at the first round that fails, since a failed ASSERT in the helper does not end
        // this test and the remaining rounds would bury the first message.
        if (testing::Test::HasFailure())
            return;
    }
    // Guards against a test that checks nothing: if a change to the generator or the decoder had
    // nearly every stream refused, the loop above would pass without turning any.
    EXPECT_GT(accepted, 500);
}

} // namespace
