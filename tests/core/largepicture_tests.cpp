// A real picture of 1.5 GB (30000 x 17000 at 24 bits) loads, filters and
// saves, with every size and offset right up to its last byte; and one of
// 2.16 GB (30000 x 24000), whose rows lie past 2 GiB, makes the round trip
// from a sparse file through the image and back to a file.
//
// They run wherever about 8 GB (6 GB for the second) of memory and 4 GB
// (5 GB) of disk in the temporary folder are free (some seconds each, most
// of them writing and syncing the files), never in the sanitizer build, and
// not when IMAGORA_LARGE_TESTS is 0; otherwise they are skipped.
// scripts/large-picture-test.sh runs them alone.
#include "image/dibimage.h"
#include "platform/file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int WIDTH = 30000;
constexpr int HEIGHT = 17000;
constexpr std::uint64_t STRIDE = WIDTH * 3;            // 90000, a multiple of 4
constexpr std::uint64_t PIXEL_BYTES = STRIDE * HEIGHT; // 1 530 000 000
constexpr std::uint64_t FILE_BYTES = 14 + 40 + PIXEL_BYTES;

bool BuiltWithAddressSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

std::uint64_t AvailableMemory()
{
    std::ifstream info("/proc/meminfo");
    std::string key;
    std::uint64_t kilobytes = 0;
    std::string unit;
    while (info >> key >> kilobytes >> unit)
        if (key == "MemAvailable:")
            return kilobytes * 1024;
    return 0;
}

std::uint64_t AvailableDisk(const fs::path& folder)
{
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0)
        return 0;
    return std::uint64_t(info.f_bavail) * info.f_frsize;
}

// The byte pattern of the test picture: channel c of pixel (x, row) of the
// stored rows, a mix that differs between neighbouring pixels and rows.
BYTE PatternByte(std::uint64_t x, std::uint64_t row, int channel)
{
    return BYTE((x * 7 + row * 13 + std::uint64_t(channel) * 101) & 0xFF);
}

void WriteTestPicture(const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    BYTE header[54] = {'B', 'M'};
    const DWORD fileSize = DWORD(FILE_BYTES);
    const DWORD offBits = 54, infoSize = 40, imageSize = DWORD(PIXEL_BYTES);
    const LONG width = WIDTH, height = HEIGHT;
    const WORD planes = 1, bits = 24;
    std::memcpy(header + 2, &fileSize, 4);
    std::memcpy(header + 10, &offBits, 4);
    std::memcpy(header + 14, &infoSize, 4);
    std::memcpy(header + 18, &width, 4);
    std::memcpy(header + 22, &height, 4);
    std::memcpy(header + 26, &planes, 2);
    std::memcpy(header + 28, &bits, 2);
    std::memcpy(header + 34, &imageSize, 4);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    std::vector<char> row(STRIDE);
    for (std::uint64_t y = 0; y < HEIGHT; ++y) {
        for (std::uint64_t x = 0; x < WIDTH; ++x)
            for (int c = 0; c < 3; ++c)
                row[x * 3 + std::uint64_t(c)] = char(PatternByte(x, y, c));
        out.write(row.data(), std::streamsize(row.size()));
    }
}

// The packed colour ReadPixel gives for picture pixel (x, y) of the pattern:
// picture row y is stored row height - 1 - y.
DWORD PatternColour(int x, int y)
{
    const std::uint64_t row = std::uint64_t(HEIGHT - 1 - y);
    return DWORD(PatternByte(x, row, 2)) | DWORD(PatternByte(x, row, 1)) << 8 | DWORD(PatternByte(x, row, 0)) << 16;
}

TEST(LargePicture, OnePointFiveGigabytesLoadFilterAndSave)
{
    if (const char* wanted = std::getenv("IMAGORA_LARGE_TESTS"); wanted && std::string(wanted) == "0")
        GTEST_SKIP() << "IMAGORA_LARGE_TESTS is 0";
    if (BuiltWithAddressSanitizer())
        GTEST_SKIP() << "not under the address sanitizer";
    if (AvailableMemory() < (std::uint64_t(8) << 30))
        GTEST_SKIP() << "needs 8 GB of free memory";
    const fs::path folder = fs::path(testing::TempDir());
    if (AvailableDisk(folder) < (std::uint64_t(4) << 30))
        GTEST_SKIP() << "needs 4 GB of free disk in " << folder;

    const std::string source = (folder / ("large-" + std::to_string(::getpid()) + ".bmp")).string();
    const std::string saved = (folder / ("large-saved-" + std::to_string(::getpid()) + ".bmp")).string();
    struct CRemove {
        std::vector<std::string> files;
        ~CRemove()
        {
            for (const auto& file : files)
                std::remove(file.c_str());
        }
    } cleanup{{source, saved}};
    WriteTestPicture(source);
    ASSERT_EQ(fs::file_size(source), FILE_BYTES);

    CDibImage image;
    ASSERT_TRUE(image.Load(source));
    ASSERT_EQ(image.GetWidth(), WIDTH);
    ASSERT_EQ(image.GetHeight(), HEIGHT);
    ASSERT_EQ(image.GetBitsPerPixel(), 24);
    ASSERT_EQ(GlobalSize(image.GetDibHandle()), 40 + PIXEL_BYTES);
    // The far corners are where a wrapped offset would show.
    for (auto [x, y] : {std::pair{0, 0}, {WIDTH - 1, 0}, {0, HEIGHT - 1}, {WIDTH - 1, HEIGHT - 1}, {12345, 6789}}) {
        DWORD value = 0;
        ASSERT_TRUE(image.ReadPixel(x, y, &value));
        EXPECT_EQ(value, PatternColour(x, y)) << x << ", " << y;
    }

    // A point operation over the whole picture, with one undo snapshot (a
    // second full copy), and a neighbourhood filter on the bottom-right corner.
    image.SetUndoLevels(1);
    ASSERT_TRUE(image.Negate());
    ASSERT_EQ(image.GetUndoCount(), 1);
    image.SetSelection(new CImageSelection(RECT{WIDTH - 64, HEIGHT - 64, WIDTH, HEIGHT}));
    image.SetUndoLevels(0);
    ASSERT_TRUE(image.MeanFilter3x3());
    DWORD value = 0;
    ASSERT_TRUE(image.ReadPixel(WIDTH - 100, HEIGHT - 1, &value));
    EXPECT_EQ(value, 0xFFFFFFu ^ PatternColour(WIDTH - 100, HEIGHT - 1)) << "outside the filtered corner";

    ASSERT_TRUE(image.Save(saved));
    ASSERT_EQ(fs::file_size(saved), FILE_BYTES);
    // The last row of the file is the top row of the picture; its first
    // pixel is negated and outside the corner.
    CFile file;
    ASSERT_TRUE(file.Open(saved, CFile::modeRead));
    std::vector<BYTE> head(54);
    ASSERT_EQ(file.Read(head.data(), head.size()), head.size());
    DWORD fileSize, imageSize;
    std::memcpy(&fileSize, head.data() + 2, 4);
    std::memcpy(&imageSize, head.data() + 34, 4);
    EXPECT_EQ(fileSize, FILE_BYTES);
    EXPECT_EQ(imageSize, PIXEL_BYTES);

    CDibImage again;
    ASSERT_TRUE(again.Load(saved));
    for (auto [x, y] : {std::pair{0, 0}, {WIDTH - 1, 0}, {0, HEIGHT - 65}, {12345, 6789}}) {
        ASSERT_TRUE(again.ReadPixel(x, y, &value));
        EXPECT_EQ(value, 0xFFFFFFu ^ PatternColour(x, y)) << x << ", " << y;
    }
}

// A picture past 2 GiB of pixels, as the writer writes it (a 30000 x 24000
// 8-bit picture converted to 24 bits, say), is read again: made as a sparse
// file with marked rows at the start, past 2 GiB and at the end, loaded,
// changed past 2 GiB, saved and checked in the new file.
TEST(LargePicture, PastTwoGibibytesTheRoundTripKeepsEveryOffset)
{
    constexpr LONG width = 30000, height = 24000;
    constexpr std::uint64_t stride = width * 3;
    constexpr std::uint64_t pixelBytes = stride * height; // 2 160 000 000
    constexpr std::uint64_t fileBytes = 54 + pixelBytes;
    static_assert(pixelBytes > 0x80000000ull);
    if (const char* wanted = std::getenv("IMAGORA_LARGE_TESTS"); wanted && std::string(wanted) == "0")
        GTEST_SKIP() << "IMAGORA_LARGE_TESTS is 0";
    if (BuiltWithAddressSanitizer())
        GTEST_SKIP() << "not under the address sanitizer";
    if (AvailableMemory() < (std::uint64_t(6) << 30))
        GTEST_SKIP() << "needs 6 GB of free memory";
    const fs::path folder = fs::path(testing::TempDir());
    if (AvailableDisk(folder) < (std::uint64_t(5) << 30))
        GTEST_SKIP() << "needs 5 GB of free disk in " << folder;

    const std::string source = (folder / ("past2g-" + std::to_string(::getpid()) + ".bmp")).string();
    const std::string saved = (folder / ("past2g-saved-" + std::to_string(::getpid()) + ".bmp")).string();
    struct CRemove {
        std::vector<std::string> files;
        ~CRemove()
        {
            for (const auto& file : files)
                std::remove(file.c_str());
        }
    } cleanup{{source, saved}};

    // Stored rows 0 (the bottom), one whose bytes start past 2 GiB, and the
    // last (the top row of the picture) are marked; the rest is a hole.
    const std::uint64_t far = (std::uint64_t(1) << 31) / stride + 1;
    const std::uint64_t marked[] = {0, far, height - 1};
    {
        std::ofstream out(source, std::ios::binary | std::ios::trunc);
        BYTE header[54] = {'B', 'M'};
        const DWORD size = DWORD(fileBytes), offBits = 54, infoSize = 40, imageSize = DWORD(pixelBytes);
        const WORD planes = 1, bits = 24;
        std::memcpy(header + 2, &size, 4);
        std::memcpy(header + 10, &offBits, 4);
        std::memcpy(header + 14, &infoSize, 4);
        std::memcpy(header + 18, &width, 4);
        std::memcpy(header + 22, &height, 4);
        std::memcpy(header + 26, &planes, 2);
        std::memcpy(header + 28, &bits, 2);
        std::memcpy(header + 34, &imageSize, 4);
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        std::vector<char> row(stride);
        for (std::uint64_t stored : marked) {
            for (std::uint64_t x = 0; x < stride; ++x)
                row[x] = char(PatternByte(x / 3, stored, int(x % 3)));
            out.seekp(std::streamoff(54 + stored * stride));
            out.write(row.data(), std::streamsize(row.size()));
        }
    }
    ASSERT_EQ(fs::file_size(source), fileBytes);
    const auto colourOf = [](int x, std::uint64_t stored) {
        return DWORD(PatternByte(x, stored, 2)) | DWORD(PatternByte(x, stored, 1)) << 8
               | DWORD(PatternByte(x, stored, 0)) << 16;
    };
    const int farY = int(height - 1 - far);

    {
        CDibImage image;
        ASSERT_TRUE(image.Load(source));
        ASSERT_EQ(image.GetWidth(), width);
        ASSERT_EQ(image.GetHeight(), height);
        ASSERT_EQ(GlobalSize(image.GetDibHandle()), 40 + pixelBytes);
        DWORD value = 0;
        for (auto [x, stored] : {std::pair<int, std::uint64_t>{0, 0}, {width - 1, far}, {width - 1, height - 1}}) {
            ASSERT_TRUE(image.ReadPixel(x, int(height - 1 - stored), &value));
            EXPECT_EQ(value, colourOf(x, stored)) << x << ", stored row " << stored;
        }
        ASSERT_TRUE(image.ReadPixel(5, 5000, &value));
        EXPECT_EQ(value, 0u) << "a row of the hole";
        const DWORD mark = 0x123456;
        ASSERT_TRUE(image.WritePixel(width - 2, farY, &mark));
        ASSERT_TRUE(image.Save(saved));
    }
    ASSERT_EQ(fs::file_size(saved), fileBytes);
    CFile file;
    ASSERT_TRUE(file.Open(saved, CFile::modeRead));
    BYTE head[54];
    ASSERT_EQ(file.ReadAt(head, sizeof head, 0), sizeof head);
    DWORD size, imageSize;
    std::memcpy(&size, head + 2, 4);
    std::memcpy(&imageSize, head + 34, 4);
    EXPECT_EQ(size, fileBytes);
    EXPECT_EQ(imageSize, pixelBytes);
    BYTE pixels[6];
    ASSERT_EQ(file.ReadAt(pixels, sizeof pixels, 54 + far * stride + std::uint64_t(width - 2) * 3), sizeof pixels);
    EXPECT_EQ(pixels[0], 0x12);
    EXPECT_EQ(pixels[1], 0x34);
    EXPECT_EQ(pixels[2], 0x56);
    EXPECT_EQ(pixels[3], PatternByte(width - 1, far, 0));
    file.Close();

    CDibImage again;
    ASSERT_TRUE(again.Load(saved));
    DWORD value = 0;
    ASSERT_TRUE(again.ReadPixel(width - 1, 0, &value));
    EXPECT_EQ(value, colourOf(width - 1, height - 1));
}

} // namespace
