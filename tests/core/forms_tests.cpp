// The picture forms beside BMP, read from small fixtures that the writers
// themselves made (tests/data/forms/make-fixtures.sh), and written back.
#include "formats/picturefile.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

namespace {

// The trailing slash lets file names be appended directly. This and the other strings at namespace
// scope are built when the program starts, from top to bottom within the file, so a string has to
// stand above the tables that use it.
const std::string FORMS = std::string(IMAGORA_TESTDATA) + "/forms/";

// A fixture's pixels as the other readers give them (reference.txt, made
// with the fixtures): 0xRRGGBBAA, rows top to bottom.
struct CReference {
    LONG nWidth = 0;
    LONG nHeight = 0;
    // Pixel (x, y) is at y * nWidth + x. Reading the file does not check the count against the
    // size; ExpectReferencePixels does that before it indexes.
    std::vector<std::uint32_t> pixels;
};

// Parses reference.txt on the first call and keeps the map in a static local, so later calls cost
// nothing and references into it stay valid until the program ends. A line holds a name, the
// width, the height and then one hexadecimal word per pixel.
const std::map<std::string, CReference>& References()
{
    static const std::map<std::string, CReference> references = [] {
        std::map<std::string, CReference> read;
        std::ifstream file(FORMS + "reference.txt");
        std::string line;
        while (std::getline(file, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream words(line);
            std::string name;
            CReference reference;
            words >> name >> reference.nWidth >> reference.nHeight;
            std::string pixel;
            // Reads words until the line ends. "FF000080" becomes 0xFF000080, red at opacity 128;
            // a word that does not start as a hexadecimal number makes std::stoul throw.
            while (words >> pixel)
                reference.pixels.push_back(std::uint32_t(std::stoul(pixel, nullptr, 16)));
            read[name] = reference;
        }
        return read;
    }();
    return references;
}

// Pixel (x, y) of a picture of 1, 4, 8 or 24 bits as read, with its opacity from
// the alpha plane (opaque without one), as 0xRRGGBBAA.
std::uint32_t PixelAt(const CDibImage& image, const CAlphaPlane& alpha, LONG x, LONG y)
{
    // The lock has to last for the whole function, because both the row pointer and the colour
    // table point into the locked block.
    CGlobalLock lock(image.GetDibHandle());
    // The picture's rows lie bottom up in the block while y counts from the top: with a height of
    // 5, y = 0 is stored row 4.
    const BYTE* row =
        GetDibBits(lock.Bytes()) + std::size_t(image.GetHeight() - 1 - y) * std::size_t(image.GetStride());
    BYTE red, green, blue;
    const int bits = image.GetBitsPerPixel();
    // Pixels of 1 and 4 bits are packed with the leftmost in the highest bits. At 4 bits, x = 3
    // gives byte 12 / 8 = 1 and shift 8 - 4 - 4 = 0, the low half of that byte; at 1 bit, x = 10
    // gives byte 1 and shift 8 - 1 - 2 = 5.
    if (bits <= 8) {
        // The index of the pixel in its row of 1, 4 or 8 bits.
        const int index = (row[x * bits / 8] >> (8 - bits - x * bits % 8)) & ((1 << bits) - 1);
        // The colour table is taken to start directly behind a plain BITMAPINFOHEADER, with four
        // bytes to an entry.
        const RGBQUAD colour = reinterpret_cast<const RGBQUAD*>(lock.Bytes() + sizeof(BITMAPINFOHEADER))[index];
        red = colour.rgbRed, green = colour.rgbGreen, blue = colour.rgbBlue;
    } else {
        // A 24-bit pixel is stored as blue, green, red.
        blue = row[3 * x], green = row[3 * x + 1], red = row[3 * x + 2];
    }
    // The alpha plane is addressed from the top row down, so y is used here without the flip that
    // the picture's rows need.
    const BYTE opacity = alpha.IsEmpty() ? 255 : alpha.Row(y)[x];
    // The casts come before the shifts because a BYTE would be promoted to a signed int, where 255
    // << 24 does not fit.
    return std::uint32_t(red) << 24 | std::uint32_t(green) << 16 | std::uint32_t(blue) << 8 | opacity;
}

std::string Hex(std::uint32_t value)
{
    // Eight digits and the terminating zero.
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Every pixel of the picture against the reference; a failure names the
// first pixel that differs.
void ExpectReferencePixels(const std::string& file, const CDibImage& image, const CAlphaPlane& alpha)
{
    // A failed ASSERT leaves only this function, so the calling test runs on. The check comes
    // first because at() would throw for a missing name.
    ASSERT_EQ(References().count(file), 1u) << file << " has no reference";
    const CReference& reference = References().at(file);
    ASSERT_EQ(image.GetWidth(), reference.nWidth);
    ASSERT_EQ(image.GetHeight(), reference.nHeight);
    // Guards the indexing below: a reference line with too few pixel words would otherwise be read
    // past its end.
    ASSERT_EQ(reference.pixels.size(), std::size_t(reference.nWidth) * std::size_t(reference.nHeight));
    for (LONG y = 0; y < reference.nHeight; ++y)
        for (LONG x = 0; x < reference.nWidth; ++x) {
            const std::uint32_t expected = reference.pixels[std::size_t(y * reference.nWidth + x)];
            const std::uint32_t found = PixelAt(image, alpha, x, y);
            if (found != expected) {
                ADD_FAILURE() << file << " at " << x << "," << y << ": " << Hex(found) << ", the others read "
                              << Hex(expected);
                return;
            }
        }
}

// One fixture and what opening it must give. The name becomes part of the GoogleTest test name, so
// it may hold only letters, digits and underscores and must be unique in the table.
struct FormCase {
    std::string name;
    std::string file;
    EPictureForm form;
    int bits;          // 8 (with a colour or grey table) or 24
    bool alpha;        // an alpha plane is kept beside the picture
    std::string notes; // what opening tells, JoinNotes of DescribeOpenNotes
};

// GoogleTest finds this by argument type and prints the row's name in its messages; without it the
// row would be shown as raw bytes.
void PrintTo(const FormCase& row, std::ostream* out)
{
    *out << row.name;
}

constexpr auto PNG = EPictureForm::Png, JPEG = EPictureForm::Jpeg, TIFF = EPictureForm::Tiff, WEBP = EPictureForm::WebP,
               GIF = EPictureForm::Gif, HEIF = EPictureForm::Heif, AVIF = EPictureForm::Avif;
const std::string DEEP = "channels of 16 bits rounded to 8 bits";
const std::string PROFILE = "colours converted from the ICC profile \"Compatible with Adobe RGB (1998)\" to sRGB "
                            "(perceptual)";
const std::string EXIF = "the EXIF metadata is not kept";

// Turned(6) gives "the EXIF metadata is not kept; turned upright by its EXIF orientation 6".
// Orientation 1 is upright already, so its row expects the EXIF note alone.
std::string Turned(int orientation)
{
    return EXIF + "; turned upright by its EXIF orientation " + std::to_string(orientation);
}

// The notes are compared as whole strings, so an empty one demands that opening reports nothing,
// and a new or reworded note has to be changed here too.
const FormCase CASES[] = {
    {"png_rgb", "rgb.png", PNG, 24, false, ""},
    {"png_rgba_keeps_alpha", "rgba.png", PNG, 24, true, ""},
    {"png_grey_is_8_bit", "grey.png", PNG, 8, false, ""},
    {"png_palette_is_8_bit", "palette.png", PNG, 8, false, ""},
    {"png_16_bit_rounds", "deep16.png", PNG, 24, true, DEEP},
    {"png_icc_to_srgb", "icc.png", PNG, 24, false, PROFILE},
    {"jpeg_rgb", "rgb.jpg", JPEG, 24, false, ""},
    {"jpeg_grey_is_8_bit", "grey.jpg", JPEG, 8, false, ""},
    {"jpeg_cmyk_inks", "cmyk.jpg", JPEG, 24, false, "CMYK inks converted to RGB colours"},
    {"jpeg_icc_to_srgb", "icc.jpg", JPEG, 24, false, PROFILE},
    {"jpeg_orientation_1", "orientation1.jpg", JPEG, 24, false, EXIF},
    {"jpeg_orientation_2", "orientation2.jpg", JPEG, 24, false, Turned(2)},
    {"jpeg_orientation_3", "orientation3.jpg", JPEG, 24, false, Turned(3)},
    {"jpeg_orientation_4", "orientation4.jpg", JPEG, 24, false, Turned(4)},
    {"jpeg_orientation_5", "orientation5.jpg", JPEG, 24, false, Turned(5)},
    {"jpeg_orientation_6", "orientation6.jpg", JPEG, 24, false, Turned(6)},
    {"jpeg_orientation_7", "orientation7.jpg", JPEG, 24, false, Turned(7)},
    {"jpeg_orientation_8", "orientation8.jpg", JPEG, 24, false, Turned(8)},
    {"tiff_deflate", "rgb.tif", TIFF, 24, false, ""},
    {"tiff_rgba", "rgba.tif", TIFF, 24, true, ""},
    {"tiff_grey_is_8_bit", "grey.tif", TIFF, 8, false, ""},
    {"tiff_palette_is_8_bit", "palette.tif", TIFF, 8, false, ""},
    {"tiff_16_bit_rounds", "deep16.tif", TIFF, 24, false, DEEP},
    {"tiff_pages_told", "pages.tif", TIFF, 24, false, "2 further frames or pages are not kept (only the first is)"},
    {"webp_lossless", "rgb.webp", WEBP, 24, false, ""},
    {"webp_lossy", "lossy.webp", WEBP, 24, false, ""},
    {"webp_alpha", "rgba.webp", WEBP, 24, true, ""},
    {"webp_frames_told", "animated.webp", WEBP, 24, false,
     "1 further frames or pages are not kept (only the first is)"},
    {"gif_palette", "palette.gif", GIF, 8, false, ""},
    {"gif_transparent_colour_is_alpha", "transparent.gif", GIF, 8, true, ""},
    {"gif_frames_told", "animated.gif", GIF, 8, false, "2 further frames or pages are not kept (only the first is)"},
    {"heic", "rgb.heic", HEIF, 24, false, ""},
    {"avif", "rgb.avif", AVIF, 24, false, ""},
};

class FormReadTest : public testing::TestWithParam<FormCase> {};

TEST_P(FormReadTest, GivesThePixelsTheOtherReadersAgreeOn)
{
    const FormCase& row = GetParam();
    CDibImage image;
    CPictureExtras extras;
    std::string reason;
    // The reason is streamed into the failure, and the ASSERT ends the test so that the checks
    // below do not run on a picture that was not loaded.
    ASSERT_TRUE(LoadPicture(FORMS + row.file, image, extras, &reason)) << reason;
    EXPECT_EQ(extras.form, row.form);
    EXPECT_EQ(image.GetBitsPerPixel(), row.bits);
    EXPECT_EQ(!extras.alpha.IsEmpty(), row.alpha);
    EXPECT_EQ(JoinNotes(DescribeOpenNotes(extras.notes)), row.notes);
    ExpectReferencePixels(row.file, image, extras.alpha);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FormReadTest, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<FormCase>& testCase) { return testCase.param.name; });

// Damaged and hostile files of every form are refused with the reason, and
// never give a half picture.
struct RefusalCase {
    std::string file;
    std::string reason;
};

void PrintTo(const RefusalCase& row, std::ostream* out)
{
    *out << row.file;
}

const std::string CUT = "The file ends before the picture is complete.";

// The bomb rows quote the claimed size, so they also check which width and height were read. A
// claim of 30000 x 30000 is 900 million pixels, or 2.7 billion bytes at 24 bits.
const RefusalCase REFUSALS[] = {
    {"truncated.png", CUT},
    {"truncated.jpg", CUT},
    {"truncated.tif", CUT},
    {"truncated.webp", CUT},
    {"truncated.gif", CUT},
    {"truncated.heic", CUT},
    {"truncated.avif", CUT},
    {"bomb.png", "The file is far too small for the 30000 x 30000 pixels it claims."},
    {"bomb.jpg", "The file is far too small for the 60000 x 60000 pixels it claims."},
    {"bomb.tif", "The file is far too small for the 60000 x 60000 pixels it claims."},
    {"bomb.webp", "The file is far too small for the 16384 x 16384 pixels it claims."},
    {"bomb.gif", "The file is far too small for the 65535 x 65535 pixels it claims."},
    {"bomb.heic", "The file is far too small for the 30000 x 30000 pixels it claims."},
    {"bomb.avif", "The file is far too small for the 30000 x 30000 pixels it claims."},
};

class FormRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(FormRefusalTest, RefusesWithTheReason)
{
    CDibImage image;
    CPictureExtras extras;
    std::string reason;
    EXPECT_FALSE(LoadPicture(FORMS + GetParam().file, image, extras, &reason));
    EXPECT_EQ(reason, GetParam().reason);
    // The image starts without a block and must still have none, even if decoding had begun before
    // the file was refused.
    EXPECT_EQ(image.GetDibHandle(), nullptr) << "never a half picture";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FormRefusalTest, testing::ValuesIn(REFUSALS),
                         [](const testing::TestParamInfo<RefusalCase>& testCase) {
                             // GoogleTest does not accept dots in test names, so "truncated.png"
                             // becomes "truncated_png".
                             std::string name = testCase.param.file;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// TEST takes only the suite's name, not the parameterised class above, so GetParam is not
// available here. The table's tests run under the prefix "Fixtures/".
TEST(FormReadTest, ContentDecidesAmongPictureNames)
{
    // A PNG named .bmp opens as a PNG; a name without a picture extension
    // stays refused, whatever it holds.
    fixtures::TempDir folder;
    const std::string named = folder.File("really-a-png.bmp");
    std::filesystem::copy_file(FORMS + "rgb.png", named);
    CDibImage image;
    CPictureExtras extras;
    EXPECT_TRUE(LoadPicture(named, image, extras));
    EXPECT_EQ(extras.form, EPictureForm::Png);
    const std::string text = folder.File("notes.txt");
    std::filesystem::copy_file(FORMS + "rgb.png", text);
    EXPECT_FALSE(LoadPicture(text, image, extras));
}

// The lossless forms give back the same pixels and alpha; the lossy ones the
// same size.
TEST(FormWriteTest, LosslessFormsRoundTripBitExact)
{
    fixtures::TempDir folder;
    // Going by the read cases above, these cover 24 bits with alpha, an 8-bit colour table and
    // 8-bit grey, the latter two without alpha.
    for (const char* source : {"rgba.png", "palette.png", "grey.png"}) {
        CDibImage image;
        CPictureExtras extras;
        ASSERT_TRUE(LoadPicture(FORMS + source, image, extras));
        for (EPictureForm form : {EPictureForm::Png, EPictureForm::Tiff, EPictureForm::WebP, EPictureForm::Jpeg}) {
            // The name needs an extension that belongs to a picture form, because SavePicture
            // refuses others, as the notes.txt case further down shows.
            const std::string path = WithExtensionOf(folder.File(std::string("out-") + source), form);
            CSaveRequest request;
            request.form = form;
            // The request holds a plain pointer into extras, which therefore has to outlive the
            // save. Null stands for a picture without alpha.
            request.pAlpha = extras.alpha.IsEmpty() ? nullptr : &extras.alpha;
            ASSERT_TRUE(SavePicture(path, image, request)) << path;
            CDibImage again;
            CPictureExtras back;
            ASSERT_TRUE(LoadPicture(path, again, back)) << path;
            EXPECT_EQ(again.GetWidth(), image.GetWidth());
            EXPECT_EQ(again.GetHeight(), image.GetHeight());
            // WebP and JPEG are done once the size has come back; depth, pixels and alpha are
            // compared for PNG and TIFF only.
            if (form != EPictureForm::Png && form != EPictureForm::Tiff)
                continue;
            EXPECT_EQ(again.GetBitsPerPixel(), image.GetBitsPerPixel()) << path;
            for (int y = 0; y < image.GetHeight(); ++y)
                for (int x = 0; x < image.GetWidth(); ++x) {
                    DWORD a = 0, b = 0;
                    image.ReadPixel(x, y, &a);
                    again.ReadPixel(x, y, &b);
                    EXPECT_EQ(a, b) << path << " at " << x << "," << y;
                }
            // This is an ASSERT because the loop below reads rows of back.alpha, which must not be
            // touched if the plane was lost.
            ASSERT_EQ(back.alpha.IsEmpty(), extras.alpha.IsEmpty()) << path;
            for (int y = 0; y < extras.alpha.GetHeight(); ++y)
                for (int x = 0; x < extras.alpha.GetWidth(); ++x)
                    EXPECT_EQ(back.alpha.Row(y)[x], extras.alpha.Row(y)[x]) << path;
        }
    }
}

TEST(FormWriteTest, ReadOnlyFormsAreRefusedWithTheReason)
{
    fixtures::TempDir folder;
    CDibImage image;
    CPictureExtras extras;
    // The picture itself loads properly, so the refusal below is down to the requested form.
    ASSERT_TRUE(LoadPicture(FORMS + "palette.gif", image, extras));
    CSaveRequest request;
    request.form = EPictureForm::Gif;
    CFileException refusal(CFileException::none, 0, "");
    EXPECT_FALSE(SavePicture(folder.File("copy.gif"), image, request, &refusal));
    EXPECT_EQ(FileErrorText(refusal), folder.File("copy.gif") + ": Imagora reads GIF files but does not write them.");
    EXPECT_FALSE(std::filesystem::exists(folder.File("copy.gif")));
}

// Every form goes through the same safe writer: a disk that fills up during
// the write leaves the old file byte for byte and nothing beside it, and a
// name or a link the save refuses says why.
TEST(FormWriteTest, AFailedSaveLeavesTheOldFileAndSaysWhy)
{
    fixtures::TempDir folder;
    CDibImage image;
    CPictureExtras extras;
    ASSERT_TRUE(LoadPicture(FORMS + "rgb.png", image, extras));
    for (const CPictureFormInfo& info : PictureForms()) {
        if (!info.bWritable)
            continue;
        const std::string path = WithExtensionOf(folder.File("old"), info.form);
        {
            // The temporary stream is destroyed at the end of this statement, which writes the
            // text out and closes the file before the save starts.
            std::ofstream(path) << "the old picture";
        }
        CSaveRequest request;
        request.form = info.form;
        // EXPECT_THROW carries on after a failure, where ASSERT_THROW would leave the test, so the
        // call with -1 is reached either way and the setting of 10 does not carry over to later
        // saves.
        CFile::InjectWriteFailure(10);
        EXPECT_THROW(SavePicture(path, image, request), CFileException) << info.pszName;
        CFile::InjectWriteFailure(-1);
        std::ifstream old(path);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "the old picture") << info.pszName;
        EXPECT_EQ(folder.Entries().size(), 1u) << info.pszName << ": no temporary file is left";
        // The next form must start with an empty folder, or its count of one entry would not hold.
        std::filesystem::remove(path);
    }

    CSaveRequest png;
    png.form = EPictureForm::Png;
    CFileException refusal(CFileException::none, 0, "");
    EXPECT_FALSE(SavePicture(folder.File("notes.txt"), image, png, &refusal));
    EXPECT_EQ(FileErrorText(refusal), folder.File("notes.txt")
                                          + " has the extension .txt; pictures are saved as .bmp, .dib, .png, .jpg, "
                                            ".jpeg, .tif, .tiff or .webp files.");
    // The target is relative and so resolves beside the link. No notes.txt exists, so the link
    // dangles, yet the refusal must name the full path it leads to.
    std::filesystem::create_symlink("notes.txt", folder.File("link.png"));
    EXPECT_FALSE(SavePicture(folder.File("link.png"), image, png, &refusal));
    EXPECT_EQ(FileErrorText(refusal), folder.File("link.png") + " is a link to " + folder.File("notes.txt")
                                          + ", which is not a picture file by its name.");
    // The link is still there, and no notes.txt was created through it.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"link.png"});
}

// The PNG writer's layouts: colour tables of 1, 4 and 8 bits, with an alpha
// for each colour (tRNS) or, when one colour has several, as RGBA; grey
// with alpha; RGB with alpha. Each reads back with the same colours and
// alpha, on pictures of odd widths so that row ends and the filter's first
// samples count.
TEST(FormWriteTest, PngKeepsEveryLayoutBitExact)
{
    struct CLayoutCase {
        const char* name;
        int bits;
        bool grey;
        int alphaKinds; // 0: no plane; 1: one alpha per colour; 2: alpha by position
        int bitsBack;
    };
    // Tables of 1 and 4 bits come back as 8 bits. A PNG colour table has room for one alpha per
    // entry, so the mixed case has to come back as 24 bits with a plane, while grey with alpha
    // stays at 8 bits.
    const CLayoutCase cases[] = {
        {"table1", 1, false, 0, 8},
        {"table4_alpha_per_colour", 4, false, 1, 8},
        {"table8_alpha_per_colour", 8, false, 1, 8},
        {"table8_mixed_alpha", 8, false, 2, 24},
        {"grey_alpha", 8, true, 2, 8},
        {"rgb_alpha", 24, false, 2, 24},
    };
    for (const CLayoutCase& row : cases) {
        // Adds the row's name to each failure reported in this pass of the loop.
        SCOPED_TRACE(row.name);
        // A width of 13 leaves part-filled bytes: 13 pixels of 1 bit take 2 bytes with 3 bits
        // over, and of 4 bits take 7 bytes with half a byte over.
        constexpr LONG WIDTH = 13, HEIGHT = 5;
        CDibImage image;
        ASSERT_TRUE(image.CreateBlank(WIDTH, HEIGHT, row.bits));
        const int colours = row.bits <= 8 ? 1 << row.bits : 0;
        {
            CGlobalLock lock(image.GetDibHandle());
            auto* table = reinterpret_cast<RGBQUAD*>(lock.Bytes() + sizeof(BITMAPINFOHEADER));
            // RGBQUAD is filled in the order blue, green, red, so entry 1 is blue 7, green 254,
            // red 4. Blue and red wrap at 256 in the larger table, but green differs for each
            // entry, so no two colours are the same.
            for (int i = 0; i < colours; ++i)
                table[i] = row.grey ? RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0}
                                    : RGBQUAD{BYTE(i * 7), BYTE(255 - i), BYTE(i * 3 + 1), 0};
        }
        CAlphaPlane alpha;
        if (row.alphaKinds) {
            ASSERT_TRUE(alpha.Create(WIDTH, HEIGHT));
        }
        for (LONG y = 0; y < HEIGHT; ++y)
            for (LONG x = 0; x < WIDTH; ++x) {
                // With a table the value is an index: at 4 bits, x = 2 and y = 1 give 7. Without
                // one it is a colour, whose parts reach at most 12 * 19 = 228, 4 * 50 = 200 and 12
                // * 4 = 48, so none spills into the next byte.
                const DWORD value =
                    colours ? DWORD((x * 3 + y) % colours) : DWORD(x * 19) | DWORD(y * 50) << 8 | DWORD(x * y) << 16;
                ASSERT_TRUE(image.WritePixel(x, y, &value));
                // Kind 1 derives the alpha from the index, so equal colours get equal alpha: index
                // 7 gives 259, which wraps to 3. Kind 2 uses the position, so one colour gets
                // several: at 8 bits, (0, 3) and (1, 0) both have index 3 but alphas 3 and 20.
                if (row.alphaKinds == 1)
                    alpha.Row(y)[x] = BYTE(value * 37);
                else if (row.alphaKinds == 2)
                    alpha.Row(y)[x] = BYTE(x * 20 + y);
            }
        CSaveRequest request;
        request.form = EPictureForm::Png;
        request.pAlpha = row.alphaKinds ? &alpha : nullptr;
        std::vector<BYTE> bytes;
        std::string reason;
        ASSERT_TRUE(EncodePicture(image, request, bytes, reason)) << reason;
        // The file ends in the empty IEND chunk with its CRC, which readers
        // that read to the end (the toolkit's) check.
        const BYTE end[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
        // Makes sure there are 12 bytes to step back over before the end is compared.
        ASSERT_GE(bytes.size(), sizeof end);
        EXPECT_EQ(std::memcmp(bytes.data() + bytes.size() - sizeof end, end, sizeof end), 0);
        CDibImage back;
        CPictureExtras extras;
        ASSERT_TRUE(DecodePicture(bytes.data(), bytes.size(), back, extras, &reason)) << reason;
        EXPECT_EQ(back.GetBitsPerPixel(), row.bitsBack);
        EXPECT_EQ(extras.alpha.IsEmpty(), row.alphaKinds == 0);
        // Colours are compared through PixelAt, not raw pixel values, because the depth may have
        // changed and an index in the source need not match one in the result. Hex makes a
        // mismatch readable.
        for (LONG y = 0; y < HEIGHT; ++y)
            for (LONG x = 0; x < WIDTH; ++x)
                ASSERT_EQ(Hex(PixelAt(back, extras.alpha, x, y)), Hex(PixelAt(image, alpha, x, y)))
                    << "at " << x << "," << y;
    }
}

} // namespace
