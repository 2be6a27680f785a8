// The picture forms beside BMP, read from small fixtures that the writers
// themselves made (tests/data/forms/make-fixtures.sh), and written back.
#include "formats/picturefile.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const std::string FORMS = std::string(IMAGORA_TESTDATA) + "/forms/";

struct FormCase {
    std::string name;
    std::string file;
    bool readable;
    LONG width, height;
    int bits;
    bool alpha;
    int furtherFrames;
    DWORD corner; // the pixel at (4, 2) of the 5 x 3 pictures: 0x00BBGGRR or an index
};

void PrintTo(const FormCase& row, std::ostream* out)
{
    *out << row.name;
}

// The 5 x 3 fixtures hold red 50x, green 100y, blue 30(x + y): (4, 2) is
// red 200, green 200, blue 180.
constexpr DWORD CORNER = 0x00B4C8C8;

const FormCase CASES[] = {
    {"png_rgb", "rgb.png", true, 5, 3, 24, false, 0, CORNER},
    {"png_rgba_keeps_alpha", "rgba.png", true, 5, 3, 24, true, 0, CORNER},
    {"png_grey_is_8_bit", "grey.png", true, 5, 3, 8, false, 0, 198},
    {"png_palette_is_8_bit", "palette.png", true, 5, 3, 8, false, 0, ~DWORD(0)},
    {"png_16_bit_rounds", "deep16.png", true, 4, 4, 24, true, 0, ~DWORD(0)},
    {"tiff_deflate", "rgb.tif", true, 5, 3, 24, false, 0, CORNER},
    {"tiff_rgba", "rgba.tif", true, 5, 3, 24, true, 0, CORNER},
    {"tiff_pages_told", "pages.tif", true, 4, 4, 24, false, 2, ~DWORD(0)},
    {"webp_lossless", "rgb.webp", true, 5, 3, 24, false, 0, CORNER},
    {"webp_alpha", "rgba.webp", true, 5, 3, 24, true, 0, CORNER},
    {"gif_palette", "palette.gif", true, 5, 3, 8, false, 0, ~DWORD(0)},
    {"gif_frames_told", "animated.gif", true, 4, 4, 8, false, 2, ~DWORD(0)},
    {"jpeg_upright_by_exif", "orientation6.jpg", true, 4, 8, 24, false, 0, ~DWORD(0)},
    {"png_truncated_refused", "truncated.png", false, 0, 0, 0, false, 0, 0},
    {"png_bomb_refused", "bomb.png", false, 0, 0, 0, false, 0, 0},
};

class FormReadTest : public testing::TestWithParam<FormCase> {};

TEST_P(FormReadTest, GivesThePictureOrTheRefusal)
{
    const FormCase& row = GetParam();
    CDibImage image;
    CPictureExtras extras;
    std::string reason;
    const bool read = LoadPicture(FORMS + row.file, image, extras, &reason);
    ASSERT_EQ(read, row.readable) << reason;
    if (!row.readable) {
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(image.GetDibHandle(), nullptr) << "never a half picture";
        return;
    }
    EXPECT_EQ(image.GetWidth(), row.width);
    EXPECT_EQ(image.GetHeight(), row.height);
    EXPECT_EQ(image.GetBitsPerPixel(), row.bits);
    EXPECT_EQ(!extras.alpha.IsEmpty(), row.alpha);
    EXPECT_EQ(extras.notes.nFurtherFrames, row.furtherFrames);
    if (row.corner != ~DWORD(0)) {
        DWORD value = 0;
        ASSERT_TRUE(image.ReadPixel(4, 2, &value));
        EXPECT_EQ(value, row.corner);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FormReadTest, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<FormCase>& info) { return info.param.name; });

TEST(FormReadTest, AppliesTheExifOrientationAndNotesIt)
{
    CDibImage image;
    CPictureExtras extras;
    ASSERT_TRUE(LoadPicture(FORMS + "orientation6.jpg", image, extras));
    EXPECT_EQ(extras.notes.nOrientation, 6);
    // The black corner of the 8 x 4 picture, turned a quarter clockwise,
    // lies top right.
    DWORD value = 0;
    ASSERT_TRUE(image.ReadPixel(3, 0, &value));
    EXPECT_LT(value & 0xFF, 64u);
    ASSERT_TRUE(image.ReadPixel(0, 0, &value));
    EXPECT_GT(value & 0xFF, 192u);
}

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
    for (const char* source : {"rgba.png", "palette.png", "grey.png"}) {
        CDibImage image;
        CPictureExtras extras;
        ASSERT_TRUE(LoadPicture(FORMS + source, image, extras));
        for (EPictureForm form : {EPictureForm::Png, EPictureForm::Tiff, EPictureForm::WebP, EPictureForm::Jpeg}) {
            const std::string path = WithExtensionOf(folder.File(std::string("out-") + source), form);
            CSaveRequest request;
            request.form = form;
            request.pAlpha = extras.alpha.IsEmpty() ? nullptr : &extras.alpha;
            ASSERT_TRUE(SavePicture(path, image, request)) << path;
            CDibImage again;
            CPictureExtras back;
            ASSERT_TRUE(LoadPicture(path, again, back)) << path;
            EXPECT_EQ(again.GetWidth(), image.GetWidth());
            EXPECT_EQ(again.GetHeight(), image.GetHeight());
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
            std::ofstream(path) << "the old picture";
        }
        CSaveRequest request;
        request.form = info.form;
        CFile::InjectWriteFailure(10);
        EXPECT_THROW(SavePicture(path, image, request), CFileException) << info.pszName;
        CFile::InjectWriteFailure(-1);
        std::ifstream old(path);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "the old picture") << info.pszName;
        EXPECT_EQ(folder.Entries().size(), 1u) << info.pszName << ": no temporary file is left";
        std::filesystem::remove(path);
    }

    CSaveRequest png;
    png.form = EPictureForm::Png;
    CFileException refusal(CFileException::none, 0, "");
    EXPECT_FALSE(SavePicture(folder.File("notes.txt"), image, png, &refusal));
    EXPECT_EQ(FileErrorText(refusal), folder.File("notes.txt")
                                          + " has the extension .txt; pictures are saved as .bmp, .dib, .png, .jpg, "
                                            ".jpeg, .tif, .tiff or .webp files.");
    std::filesystem::create_symlink("notes.txt", folder.File("link.png"));
    EXPECT_FALSE(SavePicture(folder.File("link.png"), image, png, &refusal));
    EXPECT_EQ(FileErrorText(refusal), folder.File("link.png") + " is a link to " + folder.File("notes.txt")
                                          + ", which is not a picture file by its name.");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"link.png"});
}

} // namespace
