// The BMP Suite corpus: every good file loads, every other file loads or is
// refused cleanly (the sanitizer build watches for stray reads and writes),
// what loads has a consistent block and saves back to the same picture, and
// the variants of one picture decode to the same colours.
#include "image/bmpfile.h"
#include "image/rle.h"
#include "platform/devicecontext.h"

#include <gtest/gtest.h>

#include "tempdir.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The root for each path in the tables below, taken from a directory the build defines. The tests
// check that it exists before they open anything and skip when it doesn't, so a checkout without
// the corpus reports skips and not failures.
const fs::path SUITE = fs::path(IMAGORA_TESTDATA) / "bmpsuite";

// What this program does with each file of the corpus.
struct SuiteCase {
    // Path relative to SUITE, with a forward slash. CoversEveryFileOfTheCorpus compares this exact
    // spelling with what it finds on disk, and the test names are derived from it.
    const char* file;
    // The expected result of Load. When false, the test also requires that the image holds no
    // handle afterwards.
    bool loads;
};

// Test ids and failures name the row, not its bytes.
void PrintTo(const SuiteCase& row, std::ostream* out)
{
    *out << row.file;
}

const SuiteCase SUITE_CASES[] = {
    // Good: all of them.
    {"g/pal1.bmp", true},
    {"g/pal1bg.bmp", true},
    {"g/pal1wb.bmp", true},
    {"g/pal4.bmp", true},
    {"g/pal4gs.bmp", true},
    {"g/pal4rle.bmp", true},
    {"g/pal8-0.bmp", true},
    {"g/pal8.bmp", true},
    {"g/pal8gs.bmp", true},
    {"g/pal8nonsquare.bmp", true},
    {"g/pal8os2.bmp", true},
    {"g/pal8rle.bmp", true},
    {"g/pal8topdown.bmp", true},
    {"g/pal8v4.bmp", true},
    {"g/pal8v5.bmp", true},
    {"g/pal8w124.bmp", true},
    {"g/pal8w125.bmp", true},
    {"g/pal8w126.bmp", true},
    {"g/rgb16-565.bmp", true},
    {"g/rgb16-565pal.bmp", true},
    {"g/rgb16.bmp", true},
    {"g/rgb16bfdef.bmp", true},
    {"g/rgb24.bmp", true},
    {"g/rgb24pal.bmp", true},
    {"g/rgb32.bmp", true},
    {"g/rgb32bf.bmp", true},
    {"g/rgb32bfdef.bmp", true},
    // Questionable: refused are header sizes other than 12, 40, 52, 56, 108
    // and 124 (the OS/2 2.x forms), 2 bits, 64 bits, JPEG and PNG streams,
    // alpha bit fields, more than 256 colours at 8 bits, and a core colour
    // table shorter than its depth. The 52- and 56-byte forms load (GIMP
    // writes the 56-byte one), as every other reader loads them.
    {"q/pal1huffmsb.bmp", false},
    {"q/pal1p1.bmp", true},
    {"q/pal2.bmp", false},
    {"q/pal2color.bmp", false},
    {"q/pal4rlecut.bmp", true},
    {"q/pal4rletrns.bmp", true},
    {"q/pal8offs.bmp", true},
    {"q/pal8os2-hs.bmp", true},
    {"q/pal8os2-sz.bmp", true},
    {"q/pal8os2sp.bmp", false},
    {"q/pal8os2v2-16.bmp", false},
    {"q/pal8os2v2-40sz.bmp", true},
    {"q/pal8os2v2-sz.bmp", false},
    {"q/pal8os2v2.bmp", false},
    {"q/pal8oversizepal.bmp", false},
    {"q/pal8rlecut.bmp", true},
    {"q/pal8rletrns.bmp", true},
    {"q/rgb16-231.bmp", true},
    {"q/rgb16-3103.bmp", true},
    {"q/rgb16faketrns.bmp", true},
    {"q/rgb24jpeg.bmp", false},
    {"q/rgb24largepal.bmp", true},
    {"q/rgb24lprof.bmp", true},
    {"q/rgb24png.bmp", false},
    {"q/rgb24prof.bmp", true},
    {"q/rgb24prof2.bmp", true},
    {"q/rgb24rle24.bmp", false},
    {"q/rgb32-111110.bmp", true},
    {"q/rgb32-7187.bmp", true},
    {"q/rgb32-xbgr.bmp", true},
    {"q/rgb32fakealpha.bmp", true},
    {"q/rgb32h52.bmp", true},
    {"q/rgba16-1924.bmp", true},
    {"q/rgba16-4444.bmp", true},
    {"q/rgba16-5551.bmp", true},
    {"q/rgba32-1.bmp", true},
    {"q/rgba32-1010102.bmp", true},
    {"q/rgba32-2.bmp", true},
    {"q/rgba32-61754.bmp", true},
    {"q/rgba32-81284.bmp", true},
    {"q/rgba32abf.bmp", false},
    {"q/rgba32h56.bmp", true},
    {"q/rgba64.bmp", false},
    // Bad: what loads has harmless faults only (absurd size, resolution or
    // file-size fields that nothing reads, indices beyond the colour table,
    // an empty colour mask), and the top-down RLE8 file, which the format
    // does not allow but every other reader loads the same way.
    {"b/badbitcount.bmp", false},
    {"b/badbitssize.bmp", true},
    {"b/baddens1.bmp", true},
    {"b/baddens2.bmp", true},
    {"b/badfilesize.bmp", true},
    {"b/badheadersize.bmp", false},
    {"b/badpalettesize.bmp", false},
    {"b/badplanes.bmp", false},
    {"b/badrle.bmp", false},
    {"b/badrle4.bmp", false},
    {"b/badrle4bis.bmp", false},
    {"b/badrle4ter.bmp", false},
    {"b/badrlebis.bmp", false},
    {"b/badrleter.bmp", false},
    {"b/badwidth.bmp", false},
    {"b/pal8badindex.bmp", true},
    {"b/reallybig.bmp", false},
    {"b/rgb16-880.bmp", true},
    {"b/rletopdown.bmp", true},
    {"b/shortfile.bmp", false},
};

using fixtures::TempDir;

// Copies the whole global block, header, colour table and pixels, into a vector. The copy is made
// while the lock is held and outlives it, so callers can keep pointers into the vector without
// holding a lock on the image.
std::vector<BYTE> BlockBytes(HDIB dib)
{
    CGlobalLock lock(dib);
    return std::vector<BYTE>(lock.Bytes(), lock.Bytes() + GlobalSize(dib));
}

class BmpSuite : public testing::TestWithParam<SuiteCase> {
protected:
    // A skip raised in SetUp keeps the test body from running, so the body can take the corpus for
    // granted.
    void SetUp() override
    {
        if (!fs::is_directory(SUITE))
            GTEST_SKIP() << "no corpus at " << SUITE;
    }
};

TEST_P(BmpSuite, LoadsOrRefusesCleanly)
{
    const SuiteCase& c = GetParam();
    CDibImage image;
    ASSERT_EQ(bool(image.Load((SUITE / c.file).string())), c.loads);
    // What info reads from the headers agrees with what Load makes.
    CBmpFileInfo info;
    ASSERT_EQ(ReadBmpFileInfo((SUITE / c.file).string(), info), c.loads);
    if (!c.loads) {
        EXPECT_EQ(image.GetDibHandle(), nullptr);
        return;
    }
    EXPECT_EQ(GlobalLockCount(image.GetDibHandle()), 0);

    // The block holds what its header declares.
    const std::vector<BYTE> block = BlockBytes(image.GetDibHandle());
    const BYTE* header = block.data();
    const std::uint64_t bitsOffset = std::uint64_t(GetDibBits(header) - header);
    ASSERT_LE(bitsOffset, block.size());
    EXPECT_GT(image.GetWidth(), 0);
    EXPECT_GT(image.GetHeight(), 0);
    const DWORD headerSize = reinterpret_cast<const BITMAPINFOHEADER*>(header)->biSize;
    ASSERT_TRUE(headerSize == 40 || headerSize == 12);
    EXPECT_EQ(info.nWidth, image.GetWidth());
    EXPECT_EQ(info.nHeight, image.GetHeight());
    EXPECT_EQ(info.nBitsPerPixel, image.GetBitsPerPixel());
    EXPECT_EQ(info.nCompression,
              headerSize == 40 ? reinterpret_cast<const BITMAPINFOHEADER*>(header)->biCompression : DWORD(BI_RGB));
    if (image.IsCompressed()) {
        const auto* infoHeader = reinterpret_cast<const BITMAPINFOHEADER*>(header);
        ASSERT_LE(bitsOffset + infoHeader->biSizeImage, block.size());
        const ERleEnd end = DecodeRle(header + bitsOffset, infoHeader->biSizeImage, infoHeader->biCompression,
                                      infoHeader->biWidth, infoHeader->biHeight, nullptr);
        EXPECT_TRUE(end == ERleEnd::endOfBitmap || end == ERleEnd::complete);
    } else {
        EXPECT_LE(bitsOffset + std::uint64_t(image.GetStride()) * std::uint64_t(image.GetHeight()), block.size());
    }

    // Saved and loaded again, the 40-byte form gives the same block back; a
    // core-header picture comes back in the 40-byte form, drawn the same.
    TempDir dir;
    ASSERT_TRUE(image.Save(dir.File("copy.bmp")));
    CDibImage again;
    ASSERT_TRUE(again.Load(dir.File("copy.bmp")));
    if (headerSize == 40) {
        EXPECT_EQ(BlockBytes(again.GetDibHandle()), BlockBytes(image.GetDibHandle()));
        return;
    }
    CRasterDC first(image.GetWidth(), image.GetHeight()), second(image.GetWidth(), image.GetHeight());
    ASSERT_NE(image.Draw(&first), 0);
    ASSERT_NE(again.Draw(&second), 0);
    EXPECT_EQ(first.Pixels(), second.Pixels());
}

INSTANTIATE_TEST_SUITE_P(Corpus, BmpSuite, testing::ValuesIn(SUITE_CASES),
                         [](const testing::TestParamInfo<SuiteCase>& row) {
                             std::string name = row.param.file;
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
                             return name;
                         });

// Compares the table with the folders in both directions: a file without a row fails, and so does
// a row without a file.
TEST(BmpSuiteTable, CoversEveryFileOfTheCorpus)
{
    if (!fs::is_directory(SUITE))
        GTEST_SKIP() << "no corpus at " << SUITE;
    std::set<std::string> listed;
    for (const SuiteCase& c : SUITE_CASES)
        listed.insert(c.file);
    std::set<std::string> present;
    for (const char* folder : {"g", "q", "b"})
        for (const auto& entry : fs::directory_iterator(SUITE / folder))
            if (entry.path().extension() == ".bmp")
                present.insert(std::string(folder) + "/" + entry.path().filename().string());
    EXPECT_EQ(present, listed);
}

// ---- Decoded colours ----

// The colour of every pixel of a loaded picture, rows top to bottom, as
// 0x00RRGGBB; empty for a depth this helper does not decode (16 bits, and
// bit fields whose channels are not 8 bits wide).
std::vector<DWORD> Colours(const CDibImage& image)
{
    // The pointers below point into this copy, so it must live until the function returns.
    const std::vector<BYTE> block = BlockBytes(image.GetDibHandle());
    const BYTE* header = block.data();
    const bool core = reinterpret_cast<const BITMAPINFOHEADER*>(header)->biSize == 12;
    const auto* info = reinterpret_cast<const BITMAPINFOHEADER*>(header);
    // The core header is only 12 bytes long, so offset 16, where biCompression would be, already
    // lies in its colour table and must not be read as a field.
    const DWORD compression = core ? BI_RGB : info->biCompression;
    const int bits = image.GetBitsPerPixel();
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    const BYTE* bits0 = GetDibBits(header);
    // The table follows the header, and with BI_BITFIELDS also the three 4-byte masks: it starts
    // at byte 12 for a core header, 40 for the longer one, and 52 with masks.
    const BYTE* table = header + (core ? 12 : 40) + (compression == BI_BITFIELDS ? 12 : 0);
    const int entrySize = core ? 3 : 4;
    const int entries = GetDibColorCount(header);
    // Table entries are stored blue, green, red, with a fourth unused byte in the longer form.
    // Index 5 is therefore at byte 15 of a core table and at byte 20 otherwise. Real colours leave
    // the top byte zero, so the out-of-range marker can't equal one.
    const auto entry = [&](unsigned index) -> DWORD {
        if (index >= unsigned(entries))
            return 0xFF000000; // beyond the table: marks a mismatch
        const BYTE* e = table + index * unsigned(entrySize);
        return DWORD(e[2]) << 16 | DWORD(e[1]) << 8 | e[0];
    };

    std::vector<BYTE> indices;
    if (compression == BI_RLE8 || compression == BI_RLE4) {
        // Starts at zero, so pixels the decoder leaves unwritten count as index 0. A non-empty
        // vector also tells the loop below to take indices from here and not from the packed rows.
        indices.assign(std::size_t(width) * std::size_t(height), 0);
        DecodeRle(bits0, info->biSizeImage, compression, width, height, indices.data());
    }
    // The layout of 32-bit pixels without explicit masks, in the order red, green, blue. The loop
    // that builds the colour relies on this order.
    DWORD masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
    if (compression == BI_BITFIELDS)
        std::memcpy(masks, header + 40, sizeof masks);
    // A channel of another width would need scaling to 8 bits, so such pictures give an empty
    // result. Past this point each mask has exactly eight bits set and is never zero.
    if (bits == 16 || (bits == 32 && std::any_of(std::begin(masks), std::end(masks), [](DWORD m) {
                           return std::popcount(m) != 8;
                       })))
        return {};

    std::vector<DWORD> colours;
    const std::uint64_t stride = DibStride(width, bits);
    for (int y = 0; y < height; ++y) {
        // Rows are stored bottom up. In a picture 64 rows high, y = 0 reads stored row 63 and y =
        // 63 reads row 0. The decoded RLE indices use the same order.
        const int stored = height - 1 - y;
        const BYTE* row = bits0 + std::uint64_t(stored) * stride;
        for (int x = 0; x < width; ++x) {
            if (!indices.empty()) {
                colours.push_back(entry(indices[std::size_t(stored) * std::size_t(width) + std::size_t(x)]));
                continue;
            }
            switch (bits) {
            // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
            case 1: colours.push_back(entry((row[x / 8] >> (7 - x % 8)) & 1)); break;
            // The left pixel of each pair is the high half of the byte: x = 4 takes the upper four
            // bits of byte 2, x = 5 the lower four.
            case 4: colours.push_back(entry(x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4)); break;
            case 8: colours.push_back(entry(row[x])); break;
            case 24: colours.push_back(DWORD(row[3 * x + 2]) << 16 | DWORD(row[3 * x + 1]) << 8 | row[3 * x]); break;
            case 32: {
                DWORD value;
                std::memcpy(&value, row + 4 * x, sizeof value);
                // Each channel is moved down to bit 0 and pushed in from the right. With masks
                // FF000000, 00FF0000 and 0000FF00, the value 11223300 gives 11, then 1122, then
                // 112233.
                DWORD colour = 0;
                for (DWORD mask : masks)
                    colour = colour << 8 | ((value & mask) >> std::countr_zero(mask));
                colours.push_back(colour);
                break;
            }
            default: return {};
            }
        }
    }
    return colours;
}

// One pair to compare: name becomes the test name, and file must decode to the colours of
// reference. Both paths are relative to SUITE.
struct SameColoursCase {
    const char* name;
    const char* file;
    const char* reference;
};

// Test ids and failures name the row, not its bytes.
void PrintTo(const SameColoursCase& row, std::ostream* out)
{
    *out << row.name;
}

class BmpSuiteColours : public testing::TestWithParam<SameColoursCase> {};

// Compares colours and not indices, so a variant may order its colour table differently or have
// another depth and still match.
TEST_P(BmpSuiteColours, VariantDecodesLikeItsBaseline)
{
    if (!fs::is_directory(SUITE))
        GTEST_SKIP() << "no corpus at " << SUITE;
    const SameColoursCase& c = GetParam();
    CDibImage image, reference;
    ASSERT_TRUE(image.Load((SUITE / c.file).string()));
    ASSERT_TRUE(reference.Load((SUITE / c.reference).string()));
    const std::vector<DWORD> got = Colours(image);
    const std::vector<DWORD> want = Colours(reference);
    // Colours returns an empty vector for what it can't decode. Without this check, two
    // undecodable pictures would count as equal.
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(got.size(), want.size());
    // Counts differing pixels, so a failure reports a single number and not two long vectors.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
        differing += got[i] != want[i];
    EXPECT_EQ(differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(Corpus, BmpSuiteColours,
                         testing::ValuesIn(std::vector<SameColoursCase>{
                             {"pal8_zero_fields", "g/pal8-0.bmp", "g/pal8.bmp"},
                             {"pal8_top_down", "g/pal8topdown.bmp", "g/pal8.bmp"},
                             {"pal8_v4", "g/pal8v4.bmp", "g/pal8.bmp"},
                             {"pal8_v5", "g/pal8v5.bmp", "g/pal8.bmp"},
                             {"pal8_core", "g/pal8os2.bmp", "g/pal8.bmp"},
                             {"pal8_rle8", "g/pal8rle.bmp", "g/pal8.bmp"},
                             {"pal8_rle8_top_down", "b/rletopdown.bmp", "g/pal8.bmp"},
                             {"pal8_offset_gap", "q/pal8offs.bmp", "g/pal8.bmp"},
                             {"pal1_white_first", "g/pal1wb.bmp", "g/pal1.bmp"},
                             {"pal4_rle4", "g/pal4rle.bmp", "g/pal4.bmp"},
                             {"rgb24_with_table", "g/rgb24pal.bmp", "g/rgb24.bmp"},
                             {"rgb24_large_table", "q/rgb24largepal.bmp", "g/rgb24.bmp"},
                             {"rgb24_v5_profile", "q/rgb24prof.bmp", "g/rgb24.bmp"},
                             {"rgb32", "g/rgb32.bmp", "g/rgb24.bmp"},
                             {"rgb32_bitfields_default", "g/rgb32bfdef.bmp", "g/rgb24.bmp"},
                             {"rgb32_bitfields_odd_order", "g/rgb32bf.bmp", "g/rgb24.bmp"},
                             {"rgb32_v5_xbgr", "q/rgb32-xbgr.bmp", "g/rgb24.bmp"},
                             {"rgb32_header_52", "q/rgb32h52.bmp", "g/rgb24.bmp"},
                             {"rgba32_header_56", "q/rgba32h56.bmp", "q/rgba32-2.bmp"},
                         }),
                         [](const testing::TestParamInfo<SameColoursCase>& row) {
                             return std::string(row.param.name);
                         });

// Colours doesn't decode 16-bit pictures, so the stored pixel words are compared directly.
TEST(BmpSuiteColours16, SameWordsUnderExplicitMasks)
{
    if (!fs::is_directory(SUITE))
        GTEST_SKIP() << "no corpus at " << SUITE;
    // rgb16bfdef carries rgb16's pixels behind explicit 5-5-5 masks, and
    // rgb16-565pal rgb16-565's behind a colour table.
    for (const auto& [file, reference] : std::map<std::string, std::string>{
             {"g/rgb16bfdef.bmp", "g/rgb16.bmp"}, {"g/rgb16-565pal.bmp", "g/rgb16-565.bmp"}}) {
        CDibImage image, base;
        ASSERT_TRUE(image.Load((SUITE / file).string()));
        ASSERT_TRUE(base.Load((SUITE / reference).string()));
        const std::vector<BYTE> a = BlockBytes(image.GetDibHandle());
        const std::vector<BYTE> b = BlockBytes(base.GetDibHandle());
        const std::size_t rows = std::size_t(image.GetStride()) * std::size_t(image.GetHeight());
        // Both blocks must be at least this long, or the iterators below would step back past
        // their beginning.
        ASSERT_GE(a.size(), rows);
        ASSERT_GE(b.size(), rows);
        // Counted from the end of each block, because masks or a colour table move the pixels to
        // different offsets from the start.
        EXPECT_TRUE(std::equal(a.end() - std::ptrdiff_t(rows), a.end(), b.end() - std::ptrdiff_t(rows))) << file;
        CGlobalLock lock(image.GetDibHandle());
        // Confirms that the pixels are the last thing in the block, which the comparison from the
        // end depends on. The lock is declared after the image, so it is released before the image
        // is destroyed.
        EXPECT_EQ(std::uint64_t(GetDibBits(lock.Bytes()) - lock.Bytes()) + rows, a.size()) << file;
    }
}

} // namespace
