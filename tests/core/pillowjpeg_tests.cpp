// JPEG pictures decode to the same pixels as Pillow decodes them with the
// same libjpeg-turbo, and stand upright as Pillow's ImageOps.exif_transpose
// turns them. The tests run Pillow where it is installed (Debian's
// python3-pil) and skip otherwise.
#include "formats/picturefile.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string FORMS = std::string(IMAGORA_TESTDATA) + "/forms/";

// Reads a JPEG with Pillow, turns it upright by its EXIF orientation,
// converts an embedded profile to sRGB (perceptual) and writes the width,
// the height and the RGB bytes, rows top to bottom, to the output file.
constexpr const char* DECODE = R"(
import io, struct, sys
from PIL import Image, ImageCms, ImageOps
picture = ImageOps.exif_transpose(Image.open(sys.argv[1]))
if picture.info.get("icc_profile"):
    source = ImageCms.ImageCmsProfile(io.BytesIO(picture.info["icc_profile"]))
    picture = ImageCms.profileToProfile(picture.convert("RGB"), source, ImageCms.createProfile("sRGB"),
                                        renderingIntent=ImageCms.Intent.PERCEPTUAL)
picture = picture.convert("RGB")
open(sys.argv[2], "wb").write(struct.pack("<II", *picture.size) + picture.tobytes())
)";

// Writes JPEG files with Pillow: a progressive 4:2:2 one and a 4:4:4 one of
// an odd size.
constexpr const char* ENCODE = R"(
import sys
from PIL import Image
picture = Image.new("RGB", (181, 103))
picture.putdata([((x * 7 + y) % 256, (x * y) % 256, (255 - 3 * y) % 256) for y in range(103) for x in range(181)])
picture.save(sys.argv[1] + "/progressive422.jpg", quality=85, subsampling=1, progressive=True)
picture.save(sys.argv[1] + "/plain444.jpg", quality=70, subsampling=0)
)";

class PillowJpegTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* python : {"/usr/bin/python3", "python3"})
            if (Run(python, "-c 'import PIL.ImageCms'")) {
                m_strPython = python;
                return;
            }
        GTEST_SKIP() << "Pillow (python3-pil) is not installed";
    }

    static bool Run(const std::string& python, const std::string& arguments)
    {
        const std::string command = python + " " + arguments + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

    // Runs one of the scripts above with the arguments.
    bool RunScript(const char* script, const std::string& arguments) const
    {
        const std::string path = m_folder.File("script.py");
        std::ofstream(path) << script;
        return Run(m_strPython, "'" + path + "' " + arguments);
    }

    // Pillow's pixels of file: width, height and RGB rows top to bottom.
    bool DecodeWithPillow(const std::string& file, LONG& width, LONG& height, std::vector<BYTE>& rgb) const
    {
        const std::string output = m_folder.File("pixels");
        if (!RunScript(DECODE, "'" + file + "' '" + output + "'"))
            return false;
        std::ifstream in(output, std::ios::binary);
        const std::vector<BYTE> bytes{std::istreambuf_iterator<char>(in), {}};
        if (bytes.size() < 8)
            return false;
        width = LONG(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24);
        height = LONG(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24);
        rgb.assign(bytes.begin() + 8, bytes.end());
        return rgb.size() == std::size_t(width) * std::size_t(height) * 3;
    }

    // Our reading of file against Pillow's, every pixel; a failure names the
    // first that differs.
    void ExpectSamePixels(const std::string& file) const
    {
        LONG width = 0, height = 0;
        std::vector<BYTE> rgb;
        ASSERT_TRUE(DecodeWithPillow(file, width, height, rgb)) << file;
        CDibImage image;
        CPictureExtras extras;
        std::string reason;
        ASSERT_TRUE(LoadPicture(file, image, extras, &reason)) << file << ": " << reason;
        ASSERT_EQ(image.GetWidth(), width) << file;
        ASSERT_EQ(image.GetHeight(), height) << file;
        CGlobalLock lock(image.GetDibHandle());
        const BYTE* rows = GetDibBits(lock.Bytes());
        const RGBQUAD* table = reinterpret_cast<const RGBQUAD*>(lock.Bytes() + sizeof(BITMAPINFOHEADER));
        for (LONG y = 0; y < height; ++y) {
            const BYTE* row = rows + std::size_t(height - 1 - y) * std::size_t(image.GetStride());
            for (LONG x = 0; x < width; ++x) {
                const BYTE* expected = rgb.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
                BYTE found[3];
                if (image.GetBitsPerPixel() == 8) {
                    const RGBQUAD colour = table[row[x]];
                    found[0] = colour.rgbRed, found[1] = colour.rgbGreen, found[2] = colour.rgbBlue;
                } else {
                    found[0] = row[3 * x + 2], found[1] = row[3 * x + 1], found[2] = row[3 * x];
                }
                if (found[0] != expected[0] || found[1] != expected[1] || found[2] != expected[2]) {
                    ADD_FAILURE() << file << " at " << x << "," << y << ": " << int(found[0]) << " " << int(found[1])
                                  << " " << int(found[2]) << ", Pillow reads " << int(expected[0]) << " "
                                  << int(expected[1]) << " " << int(expected[2]);
                    return;
                }
            }
        }
    }

    std::string m_strPython;
    fixtures::TempDir m_folder;
};

TEST_F(PillowJpegTest, DecodesToPillowsPixels)
{
    for (const char* name : {"rgb.jpg", "grey.jpg", "icc.jpg"})
        ExpectSamePixels(FORMS + name);
    ASSERT_TRUE(RunScript(ENCODE, "'" + m_folder.Path() + "'"));
    ExpectSamePixels(m_folder.File("progressive422.jpg"));
    ExpectSamePixels(m_folder.File("plain444.jpg"));

    // A picture of an odd size, written by our own writer (4:2:0).
    CDibImage image;
    ASSERT_TRUE(image.CreateBlank(211, 97, 24));
    for (LONG y = 0; y < 97; ++y)
        for (LONG x = 0; x < 211; ++x) {
            const DWORD colour = DWORD((x * 5) % 256) | DWORD((y * 3 + x) % 256) << 8 | DWORD((x ^ y) % 256) << 16;
            image.WritePixel(x, y, &colour);
        }
    CSaveRequest request;
    request.form = EPictureForm::Jpeg;
    request.nQuality = 80;
    ASSERT_TRUE(SavePicture(m_folder.File("ours.jpg"), image, request));
    ExpectSamePixels(m_folder.File("ours.jpg"));
}

TEST_F(PillowJpegTest, StandsUprightAsExifTransposeTurnsIt)
{
    for (int orientation = 1; orientation <= 8; ++orientation)
        ExpectSamePixels(FORMS + "orientation" + std::to_string(orientation) + ".jpg");
}

} // namespace
