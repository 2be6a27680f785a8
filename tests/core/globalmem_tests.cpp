// Memory blocks: contents through reuse, placement, and the memory the
// process holds around the life of pictures, measured through its resident
// size. The resident size is shared by everything in the process, so the
// memory tests compare differences with wide margins and skip where the
// measure does not see the pictures.
#include "image/bmpfile.h"
#include "image/dibimage.h"
#include "platform/globalmem.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

namespace {

// In sanitized builds the resident size counts the sanitizer's own shadow
// memory and quarantine, so it says nothing about the block allocator.
bool BuiltWithSanitizer()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    return true;
#endif
#endif
    return false;
}

constexpr std::uint64_t MiB = std::uint64_t(1) << 20;

std::uint64_t PageSize()
{
    return std::uint64_t(sysconf(_SC_PAGESIZE));
}

// Resident bytes of the process, or -1 when the system does not say.
std::int64_t ResidentBytes()
{
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return -1;
    unsigned long long size = 0, resident = 0;
    const int read = std::fscanf(statm, "%llu %llu", &size, &resident);
    std::fclose(statm);
    return read == 2 ? std::int64_t(resident * PageSize()) : -1;
}

std::int64_t MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

std::uint64_t PageOffsetOf(HGLOBAL block)
{
    CGlobalLock lock(block);
    return reinterpret_cast<std::uintptr_t>(lock.Bytes()) % PageSize();
}

std::int64_t PictureBytes(const CDibImage& image)
{
    return std::int64_t(GlobalSize(image.GetDibHandle()));
}

bool AllBytesAre(HGLOBAL block, std::uint64_t from, std::uint64_t to, std::uint8_t value)
{
    CGlobalLock lock(block);
    for (std::uint64_t i = from; i < to; ++i)
        if (lock.Bytes()[i] != value)
            return false;
    return true;
}

void Fill(HGLOBAL block, std::uint8_t value)
{
    CGlobalLock lock(block);
    std::memset(lock.Bytes(), value, std::size_t(GlobalSize(block)));
}

// ---- Contents ----

// Released regions are kept for reuse only while a block at least as large
// is alive.
class LargeBlockAlive {
public:
    LargeBlockAlive()
        : m_hBlock(GlobalAlloc(32 * MiB))
    {
    }
    ~LargeBlockAlive() { GlobalFree(m_hBlock); }

private:
    HGLOBAL m_hBlock;
};

TEST(GlobalAlloc, ReusedRegionsComeBackZeroFilled)
{
    const LargeBlockAlive keeper;
    for (const std::uint64_t size : {4 * MiB, 4 * MiB - 3000, 2 * MiB + 1}) {
        HGLOBAL used = GlobalAlloc(4 * MiB);
        ASSERT_NE(used, nullptr);
        Fill(used, 0xFF);
        GlobalFree(used);
        HGLOBAL fresh = GlobalAlloc(size, 14);
        ASSERT_NE(fresh, nullptr);
        EXPECT_TRUE(AllBytesAre(fresh, 0, size, 0)) << size;
        GlobalFree(fresh);
    }
}

// The address sanitizer sees the blocks in mapped regions as it sees those
// on the heap: a byte past a large block's end, and a large block's bytes
// once it is freed and its region waits in the cache, are out of bounds.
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

TEST(GlobalAllocDeathTest, TheSanitizerCatchesOverrunsAndReuseOfMappedBlocks)
{
    if (!BuiltWithAddressSanitizer())
        GTEST_SKIP() << "only the address sanitizer watches the bytes";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const std::uint64_t offset : {std::uint64_t(0), std::uint64_t(14)}) {
        const std::uint64_t size = 3 * MiB - offset; // the region ends right after the block
        EXPECT_DEATH(
            {
                HGLOBAL block = GlobalAlloc(size, offset);
                volatile std::uint8_t* bytes = static_cast<std::uint8_t*>(GlobalLock(block));
                bytes[size] = 1;
            },
            "AddressSanitizer");
        EXPECT_DEATH(
            {
                const LargeBlockAlive keeper;
                HGLOBAL block = GlobalAlloc(size, offset);
                volatile std::uint8_t* bytes = static_cast<std::uint8_t*>(GlobalLock(block));
                GlobalUnlock(block);
                GlobalFree(block);
                bytes[size / 2] = 1;
            },
            "AddressSanitizer");
    }
}

// ---- Placement ----

TEST(GlobalAlloc, LargeBlocksBeginAtTheirPageOffset)
{
    const std::uint64_t page = PageSize();
    for (const std::uint64_t offset : {std::uint64_t(0), std::uint64_t(14), page - 1, page + 100}) {
        HGLOBAL block = GlobalAllocUninitialised(3 * MiB, offset);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(PageOffsetOf(block), offset % page) << offset;
        GlobalFree(block);
    }
}

// Picture blocks lie in their pages as their bytes lie in a BMP file, which
// holds them behind its 14-byte header: made, copied, loaded.
TEST(GlobalAlloc, PictureBlocksArePlacedForTheFile)
{
    fixtures::TempDir folder;
    CDibImage image;
    ASSERT_TRUE(image.CreateBlank(1000, 800, 24));
    EXPECT_EQ(PageOffsetOf(image.GetDibHandle()), 14u);
    CDibImage copy(image);
    EXPECT_EQ(PageOffsetOf(copy.GetDibHandle()), 14u);
    ASSERT_TRUE(image.Save(folder.File("a.bmp")));
    CDibImage loaded;
    ASSERT_TRUE(loaded.Load(folder.File("a.bmp")));
    EXPECT_EQ(PageOffsetOf(loaded.GetDibHandle()), 14u);
}

// ---- Memory held ----

class MemoryHeld : public testing::Test {
protected:
    void SetUp() override
    {
        if (BuiltWithSanitizer())
            GTEST_SKIP() << "the resident size counts the sanitizer's own memory";
        // Set by scripts/arm64-test.sh: under qemu-user the resident size is
        // the emulator's, whose translated code grows as the tests run.
        if (std::getenv("IMAGORA_UNDER_EMULATOR"))
            GTEST_SKIP() << "the resident size counts the emulator's own memory";
        m_nBase = ResidentBytes();
        if (m_nBase < 0)
            GTEST_SKIP() << "no resident size in /proc/self/statm";
    }

    // Resident bytes gained since the test began.
    std::int64_t Gained() const { return ResidentBytes() - m_nBase; }

    // Skips unless the resident size rose by at least expected: where the
    // system does not count the pages a test writes, it cannot show them
    // coming back either.
    void RequireSeen(std::int64_t gained, std::int64_t expected)
    {
        if (gained < expected)
            GTEST_SKIP() << "the resident size rose by " << gained << " bytes, not the " << expected << " written";
    }

    std::int64_t m_nBase = 0;
};

TEST_F(MemoryHeld, ComesBackWhenAPictureAndItsHistoryAreDestroyed)
{
    auto image = std::make_unique<CDibImage>();
    ASSERT_TRUE(image->CreateBlank(3000, 2000, 24));
    image->SetUndoLevels(3);
    // Five operations: three snapshots kept, two pushed out for reuse.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(image->Negate(), 1);
    const std::int64_t picture = PictureBytes(*image);
    RequireSeen(Gained(), 3 * picture);
    image.reset();
    EXPECT_LT(Gained(), picture / 2);
}

TEST_F(MemoryHeld, KeptForTheNextSnapshotThenGivenBackWhenIdle)
{
    CDibImage image;
    ASSERT_TRUE(image.CreateBlank(3000, 2000, 24));
    image.SetUndoLevels(1);
    ASSERT_EQ(image.Negate(), 1);
    ASSERT_EQ(image.Negate(), 1);
    const std::int64_t picture = PictureBytes(image);
    // The snapshot just pushed out is kept, and the next one reuses its
    // pages instead of faulting in fresh ones.
    const std::int64_t faults = MinorFaults();
    ASSERT_EQ(image.Negate(), 1);
    EXPECT_LT(MinorFaults() - faults, 64);
    RequireSeen(Gained(), 2 * picture);
    // Unused, it goes back to the system after an idle moment: the picture
    // and one snapshot stay.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Gained() > 2 * picture + picture / 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(Gained(), 2 * picture + picture / 2);
}

struct CManyCase {
    const char* name;
    int width;
    int height;
    int count;
};

// Sizes just above a whole number of MiB, which whole huge pages would
// nearly double.
const CManyCase MANY_CASES[] = {
    {"Fifty1_15MB", 640, 600, 50},
    {"TwentyFive2_3MB", 1000, 770, 25},
};

void PrintTo(const CManyCase& row, std::ostream* out)
{
    *out << row.name;
}

class ManyPictures : public MemoryHeld, public testing::WithParamInterface<CManyCase> {};

TEST_P(ManyPictures, CostAboutTheirSize)
{
    const CManyCase& c = GetParam();
    std::vector<std::unique_ptr<CDibImage>> pictures;
    std::int64_t total = 0;
    for (int i = 0; i < c.count; ++i) {
        auto image = std::make_unique<CDibImage>();
        ASSERT_TRUE(image->CreateBlank(c.width, c.height, 24));
        Fill(image->GetDibHandle(), 0x80);
        total += PictureBytes(*image);
        pictures.push_back(std::move(image));
    }
    const std::int64_t gained = Gained();
    RequireSeen(gained, total * 3 / 4);
    EXPECT_LT(gained, total + total / 4);
    pictures.clear();
    EXPECT_LT(Gained(), total / 10);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ManyPictures, testing::ValuesIn(MANY_CASES),
                         [](const testing::TestParamInfo<CManyCase>& row) { return row.param.name; });

} // namespace
