// Replays every input the fuzzer ever broke the image core with (kept in
// tests/fuzz-regressions) and the fuzzer's seeds, the BMP suite, the files
// of other writers (tests/data/writers) and the pictures of the other forms
// (tests/data/forms), through the fuzz target's own pipeline, so the normal
// and the sanitizer builds both prove each fault stays mended.
#include "fuzz/fuzzpipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// tests/fuzz-regressions, beside the folder of this file.
const fs::path REGRESSIONS = fs::path(__FILE__).parent_path().parent_path() / "fuzz-regressions";
const fs::path SUITE = fs::path(IMAGORA_TESTDATA) / "bmpsuite";
const fs::path WRITERS = fs::path(IMAGORA_TESTDATA) / "writers";
const fs::path FORMS = fs::path(IMAGORA_TESTDATA) / "forms";

struct ReplayCase {
    std::string name;
    fs::path file;
};

// gtest finds this overload through the namespace of ReplayCase and shows the row by name instead
// of dumping its bytes.
void PrintTo(const ReplayCase& row, std::ostream* out)
{
    *out << row.name;
}

std::string TestName(const fs::path& file)
{
    std::string name = file.parent_path().filename().string() + "_" + file.filename().string();
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

std::vector<ReplayCase> FilesIn(const std::vector<fs::path>& folders)
{
    std::vector<ReplayCase> cases;
    for (const fs::path& folder : folders) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.'
                && entry.path().extension() != ".md" && entry.path().extension() != ".sh"
                && entry.path().extension() != ".ppm" && entry.path().extension() != ".txt")
                cases.push_back({TestName(entry.path()), entry.path()});
    }
    std::sort(cases.begin(), cases.end(), [](const ReplayCase& a, const ReplayCase& b) { return a.name < b.name; });
    return cases;
}

std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FuzzReplay : public testing::TestWithParam<ReplayCase> {};

// The pipeline returns the broken rule as text, empty when all held, so the text itself appears in
// the failure. A crash or sanitizer report ends the run instead.
TEST_P(FuzzReplay, RunsThroughThePipelineWithEveryRuleKept)
{
    const std::string bytes = ReadAll(GetParam().file);
    const std::string finding =
        fuzzpipeline::RunPipeline(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(finding, "") << GetParam().file;
}

std::string CaseName(const testing::TestParamInfo<ReplayCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(KeptFaults, FuzzReplay, testing::ValuesIn(FilesIn({REGRESSIONS})), CaseName);
INSTANTIATE_TEST_SUITE_P(Seeds, FuzzReplay,
                         testing::ValuesIn(FilesIn({SUITE / "g", SUITE / "b", SUITE / "q", WRITERS, FORMS})), CaseName);

} // namespace

// ---- What the fuzzer taught Attach ----

namespace {

struct BlockCase {
    const char* name;
    DWORD headerSize;
    LONG width;
    LONG height;
    WORD bits;
    DWORD compression;
    DWORD colours;      // biClrUsed
    DWORD imageSize;    // biSizeImage
    std::uint64_t tail; // bytes behind the header (masks, table, rows)
    bool accepted;
};

void PrintTo(const BlockCase& row, std::ostream* out)
{
    *out << row.name;
}

class AttachBlock : public testing::TestWithParam<BlockCase> {};

TEST_P(AttachBlock, TakesOnlyBlocksThatHoldTheirPicture)
{
    const BlockCase& row = GetParam();
    BITMAPINFOHEADER header{};
    header.biSize = row.headerSize;
    header.biWidth = row.width;
    header.biHeight = row.height;
    header.biPlanes = 1;
    header.biBitCount = row.bits;
    header.biCompression = row.compression;
    header.biClrUsed = row.colours;
    header.biSizeImage = row.imageSize;
    // Sized by the real header and the tail, not by the sizes the row claims, so a header can
    // promise more than the block holds.
    HDIB dib = GlobalAlloc(sizeof header + row.tail);
    ASSERT_NE(dib, nullptr);
    {
        CGlobalLock lock(dib);
        std::memcpy(lock.Bytes(), &header, sizeof header);
    }
    // Counted after the allocation, so a refused block must lower it by one. Attach takes the
    // block over either way: it is freed on refusal and held by the image on success, so the test
    // never frees it.
    const std::int64_t blocks = GlobalLiveBlocks();
    CDibImage image;
    EXPECT_EQ(image.Attach(dib) != 0, row.accepted);
    EXPECT_EQ(image.GetDibHandle() != nullptr, row.accepted);
    if (!row.accepted) {
        EXPECT_EQ(GlobalLiveBlocks(), blocks - 1) << "a refused block is freed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, AttachBlock,
    testing::Values(BlockCase{"whole_24_bit_picture", 40, 3, 2, 24, BI_RGB, 0, 0, 24, true},
                    BlockCase{"last_row_missing", 40, 127, 64, 1, BI_RGB, 2, 0, 8 + 16 * 63, false},
                    BlockCase{"colour_table_past_the_block", 40, 1, 1, 8, BI_RGB, 0, 0, 100, false},
                    BlockCase{"colour_count_beyond_sixteen_bit_sizes", 40, 1, 1, 8, BI_RGB, 16384, 0, 65536 + 4, false},
                    BlockCase{"negative_width", 40, -127, 64, 1, BI_RGB, 2, 0, 8, false},
                    BlockCase{"top_down_rows", 40, 3, -2, 24, BI_RGB, 0, 0, 24, true},
                    BlockCase{"no_pixels", 40, 0, 0, 24, BI_RGB, 0, 0, 0, true},
                    BlockCase{"rle_stream_claims_a_gigapixel", 40, 127, 8388608, 8, BI_RLE8, 0, 0, 1024 + 8000, false},
                    BlockCase{"rle_stream_of_plausible_size", 40, 127, 64, 8, BI_RLE8, 0, 0, 1024 + 2, true},
                    BlockCase{"header_size_past_the_block", 0x7FFFFFF0, 3, 2, 24, BI_RGB, 0, 0, 24, false}),
    [](const testing::TestParamInfo<BlockCase>& row) { return std::string(row.param.name); });

} // namespace

// ---- A core header's size field below its own fields ----

namespace {

struct CoreSizeCase {
    const char* name;
    DWORD sizeField; // where the rows of the 24-bit picture begin
    bool accepted;
};

void PrintTo(const CoreSizeCase& row, std::ostream* out)
{
    *out << row.name;
}

class AttachCoreBlock : public testing::TestWithParam<CoreSizeCase> {};

// The fuzzer handed Attach a core block whose size field was 0, so its rows
// began at the block's first byte: negating the picture negated the size
// field too, and the next filter looked for the rows four gigabytes past
// the block. Such a block is refused; from 12 bytes on, the rows lie behind
// the header and a whole-picture operation leaves the header as it was.
TEST_P(AttachCoreBlock, PixelRowsNeverLieOverTheHeader)
{
    const CoreSizeCase& row = GetParam();
    const BITMAPCOREHEADER header{row.sizeField, 4, 2, 1, 24};
    const std::uint64_t rowBytes = 2 * DibStride(4, 24);
    HDIB dib = GlobalAlloc(std::max<std::uint64_t>(row.sizeField + rowBytes, sizeof header));
    ASSERT_NE(dib, nullptr);
    {
        CGlobalLock lock(dib);
        std::memcpy(lock.Bytes(), &header, sizeof header);
    }
    const std::int64_t blocks = GlobalLiveBlocks();
    CDibImage image;
    ASSERT_EQ(image.Attach(dib) != 0, row.accepted);
    if (!row.accepted) {
        EXPECT_EQ(image.GetDibHandle(), nullptr);
        EXPECT_EQ(GlobalLiveBlocks(), blocks - 1) << "a refused block is freed";
        return;
    }
    ASSERT_NE(image.Negate(), 0);
    CGlobalLock lock(image.GetDibHandle());
    EXPECT_EQ(std::memcmp(lock.Bytes(), &header, sizeof header), 0) << "the operation rewrote the header";
    EXPECT_EQ(std::uint64_t(GetDibBits(lock.Bytes()) - lock.Bytes()), row.sizeField);
    DWORD value = 0;
    EXPECT_TRUE(image.ReadPixel(3, 1, &value));
    EXPECT_EQ(value, 0x00FFFFFFu);
}

INSTANTIATE_TEST_SUITE_P(SizeFields, AttachCoreBlock,
                         testing::Values(CoreSizeCase{"rows_from_the_first_byte", 0, false},
                                         CoreSizeCase{"one_byte_short", 11, false},
                                         CoreSizeCase{"the_core_header", 12, true},
                                         CoreSizeCase{"a_gap_before_the_rows", 16, true}),
                         [](const testing::TestParamInfo<CoreSizeCase>& row) { return std::string(row.param.name); });

} // namespace
