// BMP files as other programs write them (tests/data/writers, made by
// make-fixtures.sh there): each loads with the picture the other readers
// agree on, and saved with no steps it reads back as the same picture.
#include "image/bmpfile.h"
#include "platform/devicecontext.h"

#include <gtest/gtest.h>

#include "tempdir.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path WRITERS = fs::path(IMAGORA_TESTDATA) / "writers";

struct WriterFile {
    const char* file;
    const char* shows; // what the file is there for
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WriterFile; without it a failure would show the row as raw bytes.
void PrintTo(const WriterFile& row, std::ostream* out)
{
    *out << row.file;
}

// A name must stay distinct once its punctuation becomes underscores, since it also names the
// test. Files that differ only in extension would share one .ppm.
const WriterFile WRITER_FILES[] = {
    {"im-rle8-13x6.bmp", "ImageMagick's RLE8: rows run into their padding"},
    {"im-rle8-grey-13x6.bmp", "ImageMagick's RLE8 of a grey picture, every pixel a code"},
    {"gm-rle8-13x6.bmp", "GraphicsMagick's RLE8: rows run into their padding"},
    {"gm-rle8-grey-13x6.bmp", "GraphicsMagick's RLE8 of a grey picture"},
    {"gimp-rle4-3x4.bmp", "GIMP's RLE4: a run of two for the lone last pixel"},
    {"gimp-h56-rgb565-7x5.bmp", "GIMP's 56-byte header, 5-6-5 bits"},
    {"gimp-h56-rgba5551-7x5.bmp", "GIMP's 56-byte header, 5-5-5 bits and alpha"},
    {"gimp-h56-rgb555-7x5.bmp", "GIMP's 56-byte header, 5-5-5 bits"},
    {"gimp-h56-rgba8888-7x5.bmp", "GIMP's 56-byte header, 8 bits a channel and alpha"},
    {"gimp-h56-rgbx8888-7x5.bmp", "GIMP's 56-byte header, 8 bits a channel"},
    {"pillow-rgb-7x5.dib", "Pillow's .dib: the packed DIB alone, 24 bits"},
    {"pillow-p-7x5.dib", "Pillow's .dib, 8-bit palette"},
    {"pillow-grey-7x5.dib", "Pillow's .dib, 8-bit grey"},
    {"pillow-1bit-7x5.dib", "Pillow's .dib, 1 bit"},
    {"im-os2-7x5.bmp", "ImageMagick's BMP2: the 12-byte core header"},
    {"netpbm-os2-24-7x5.bmp", "netpbm's OS/2 file: the core header, 24 bits"},
    {"im-24-5x3-short.bmp", "the top row's last padding byte missing"},
    {"im-rle8-topdown-13x6.bmp", "RLE8 stored top-down"},
};

// A file that cannot be opened gives an empty string, not an error.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The expected picture beside the file (NAME.ppm, binary PPM), as 0x00RRGGBB
// values rows top to bottom; empty when it cannot be read.
std::vector<std::uint32_t> ExpectedPixels(const char* file, int& width, int& height)
{
    const std::string name = file;
    // Cut at the last dot: "im-os2-7x5.bmp" looks for "im-os2-7x5.ppm".
    std::istringstream in(ReadAll(WRITERS / (name.substr(0, name.rfind('.')) + ".ppm")));
    std::string magic;
    int maximum = 0;
    in >> magic >> width >> height >> maximum;
    // Exactly one whitespace byte ends the header. Skipping more could swallow pixel bytes that
    // happen to equal a space or newline.
    in.get();
    if (magic != "P6" || maximum != 255 || width < 1 || height < 1)
        return {};
    std::vector<std::uint32_t> pixels;
    for (int i = 0; i < width * height; ++i) {
        unsigned char rgb[3] = {};
        in.read(reinterpret_cast<char*>(rgb), 3);
        // The bytes 0x12, 0x34, 0x56 become 0x123456.
        pixels.push_back(std::uint32_t(rgb[0]) << 16 | std::uint32_t(rgb[1]) << 8 | rgb[2]);
    }
    // A read past the end leaves the stream failed, so a truncated picture comes back empty
    // instead of padded with black. Surplus bytes go unnoticed.
    return in ? pixels : std::vector<std::uint32_t>{};
}

// The picture as drawn at scale 1, 0x00RRGGBB rows top to bottom.
std::vector<std::uint32_t> Drawn(CDibImage& image)
{
    CRasterDC raster(image.GetWidth(), image.GetHeight());
    // EXPECT, because GoogleTest's ASSERT macros return without a value and cannot stand in a
    // function that returns one.
    EXPECT_NE(image.Draw(&raster), 0);
    std::vector<std::uint32_t> pixels = raster.Pixels();
    for (std::uint32_t& pixel : pixels)
        pixel &= 0xFFFFFF;
    return pixels;
}

class WriterFiles : public testing::TestWithParam<WriterFile> {};

TEST_P(WriterFiles, LoadWithTheAgreedPictureAndSaveItBack)
{
    const WriterFile& row = GetParam();
    int width = 0;
    int height = 0;
    const std::vector<std::uint32_t> expected = ExpectedPixels(row.file, width, height);
    ASSERT_FALSE(expected.empty()) << "no expected picture for " << row.file;

    const std::string path = (WRITERS / row.file).string();
    CDibImage image;
    ASSERT_TRUE(image.Load(path)) << row.shows;
    ASSERT_EQ(image.GetWidth(), width);
    ASSERT_EQ(image.GetHeight(), height);
    EXPECT_EQ(Drawn(image), expected) << row.shows;
    CBmpFileInfo info;
    // The header is read here apart from the loading above. The height has to come out positive
    // for the top-down file too.
    ASSERT_TRUE(ReadBmpFileInfo(path, info));
    EXPECT_EQ(info.nWidth, width);
    EXPECT_EQ(info.nHeight, height);
    EXPECT_EQ(info.nBitsPerPixel, image.GetBitsPerPixel());

    // Saved with no steps, the file reads back as the same picture, and
    // saving that gives the same bytes again.
    fixtures::TempDir dir;
    ASSERT_TRUE(image.Save(dir.File("saved.bmp")));
    CDibImage again;
    ASSERT_TRUE(again.Load(dir.File("saved.bmp")));
    // Held against the .ppm again, not against the first drawing.
    EXPECT_EQ(Drawn(again), expected);
    ASSERT_TRUE(again.Save(dir.File("twice.bmp")));
    // The source's own bytes are no measure, as a .dib is saved as .bmp here; two successive saves
    // are.
    EXPECT_EQ(ReadAll(dir.File("twice.bmp")), ReadAll(dir.File("saved.bmp")));
}

INSTANTIATE_TEST_SUITE_P(Files, WriterFiles, testing::ValuesIn(WRITER_FILES),
                         [](const testing::TestParamInfo<WriterFile>& row) {
                             // Test names may hold only letters, digits and underscores:
                             // "im-rle8-13x6.bmp" becomes "im_rle8_13x6_bmp".
                             std::string name = row.param.file;
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
                             return name;
                         });

TEST(WriterFilesTable, CoversEveryFileOfTheFolder)
{
    // Sets, because a directory is listed in no particular order.
    std::set<std::string> listed;
    for (const WriterFile& row : WRITER_FILES)
        listed.insert(row.file);
    std::set<std::string> present;
    for (const auto& entry : fs::directory_iterator(WRITERS))
        if (entry.path().extension() == ".bmp" || entry.path().extension() == ".dib")
            present.insert(entry.path().filename().string());
    // Fails both for a file without a row and for a row without a file.
    EXPECT_EQ(present, listed);
}

} // namespace
