// A real picture of 1.5 GB (30000 x 17000 at 24 bits) loads, filters and
// saves, with every size and offset right up to its last byte.
//
// It runs wherever about 8 GB of memory and 4 GB of disk in the temporary
// folder are free (some seconds, most of them writing and syncing the files),
// never in the sanitizer build, and not when IMAGORA_LARGE_TESTS is 0;
// otherwise it is skipped. scripts/large-picture-test.sh runs it alone.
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

} // namespace
