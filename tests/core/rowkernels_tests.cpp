// The vector forms of the row kernels against their plain forms and against
// the per-pixel definitions, on random rows of every length up to a few
// vectors and at odd starting addresses.
#include "image/rowkernels.h"
#include "image/vectorforms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes the low byte of each draw. The generator comes by reference, so successive calls continue
// one sequence, and a fixed seed gives the same rows on every run.
Bytes RandomBytes(std::mt19937& random, std::size_t count)
{
    Bytes bytes(count);
    for (auto& b : bytes)
        b = std::uint8_t(random());
    return bytes;
}

// Each test runs once per parameter value, and both forms are held to the same definitions rather
// than to each other. The switch outlives the fixture object, so TearDown turns it back on for
// whatever test follows.
class RowKernels : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { vectorforms::SetEnabled(GetParam()); }
    void TearDown() override { vectorforms::SetEnabled(true); }
};

TEST_P(RowKernels, PointKernelsFollowTheirDefinitions)
{
    std::mt19937 random(11);
    std::uint8_t table[256];
    for (auto& entry : table)
        entry = std::uint8_t(random());
    for (std::size_t pixels = 0; pixels < 120; ++pixels) {
        // The bytes before the offset also serve as a guard: 7 pixels give offset 2 and a buffer
        // of 2 + 21 bytes, of which the kernels may change only the last 21.
        const std::size_t offset = pixels % 5; // unaligned starts
        Bytes original = RandomBytes(random, offset + 3 * pixels);
        Bytes inverted = original, mapped = original, grey = original;
        rowkernels::InvertBytes(inverted.data() + offset, std::int64_t(3 * pixels));
        rowkernels::MapBytes(mapped.data() + offset, std::int64_t(3 * pixels), table);
        rowkernels::GreyPixels(grey.data() + offset, std::int64_t(pixels));
        for (std::size_t i = 0; i < offset; ++i)
            ASSERT_TRUE(inverted[i] == original[i] && mapped[i] == original[i] && grey[i] == original[i]);
        for (std::size_t i = offset; i < original.size(); ++i) {
            ASSERT_EQ(inverted[i], 255 - original[i]) << pixels;
            ASSERT_EQ(mapped[i], table[original[i]]) << pixels;
        }
        for (std::size_t p = 0; p < pixels; ++p) {
            const std::uint8_t* from = original.data() + offset + 3 * p;
            // The sum is taken in int, so it can reach 765 without wrapping, and the division
            // drops the fraction: 10, 20 and 25 give 55 / 3 = 18.
            const int v = (from[0] + from[1] + from[2]) / 3;
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(grey[offset + 3 * p + k], v) << pixels << " pixel " << p;
        }
    }
}

TEST_P(RowKernels, SplitAndCombineFollowTheirDefinitions)
{
    std::mt19937 random(12);
    for (std::size_t pixels = 0; pixels < 120; ++pixels) {
        const Bytes source = RandomBytes(random, 3 * pixels);
        Bytes red(3 * pixels), green(3 * pixels), blue(3 * pixels);
        rowkernels::SplitPixels(source.data(), std::int64_t(pixels), red.data(), green.data(), blue.data());
        // Pixels lie blue, green, red in memory, and each output is a grey picture of one channel:
        // source bytes 10, 20, 30 become 10 10 10 in blue, 20 20 20 in green and 30 30 30 in red.
        for (std::size_t p = 0; p < pixels; ++p)
            for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(blue[3 * p + k], source[3 * p]);
                ASSERT_EQ(green[3 * p + k], source[3 * p + 1]);
                ASSERT_EQ(red[3 * p + k], source[3 * p + 2]);
            }
        // Unlike the output of a split, these planes hold three unrelated bytes per pixel, so a
        // kernel that takes a channel from the wrong byte of the triple is noticed.
        const Bytes r = RandomBytes(random, 3 * pixels), g = RandomBytes(random, 3 * pixels),
                    b = RandomBytes(random, 3 * pixels);
        Bytes combined(3 * pixels);
        rowkernels::CombinePixels(r.data(), g.data(), b.data(), std::int64_t(pixels), combined.data());
        for (std::size_t p = 0; p < pixels; ++p) {
            ASSERT_EQ(combined[3 * p], b[3 * p]);
            ASSERT_EQ(combined[3 * p + 1], g[3 * p + 1]);
            ASSERT_EQ(combined[3 * p + 2], r[3 * p + 2]);
        }
    }
}

TEST_P(RowKernels, PreparedMapsAndContrastFollowTheirDefinitions)
{
    std::mt19937 random(13);
    std::uint8_t table[256];
    for (auto& entry : table)
        entry = std::uint8_t(random());
    const rowkernels::CByteMap map(table);
    // Factors inside and outside the range of the 16-bit form, and at its ends.
    const int factors[] = {-100000, -300, -256, -255, -37, 0, 1, 99, 100, 150, 173, 255, 256, 500, 40000};
    for (std::size_t count = 0; count < 200; ++count) {
        const std::size_t offset = count % 7;
        const Bytes original = RandomBytes(random, offset + count);
        Bytes mapped = original;
        map.Apply(mapped.data() + offset, std::int64_t(count));
        for (std::size_t i = 0; i < original.size(); ++i)
            ASSERT_EQ(mapped[i], i < offset ? original[i] : table[original[i]]) << count;
        // The 15 factors take turns as the length grows, so the factor at index 0 meets lengths 0,
        // 15, 30 and so on.
        const int percent = factors[count % std::size(factors)];
        std::uint8_t contrast[256];
        for (int c = 0; c < 256; ++c) {
            // Division truncates toward zero, which matters below 128: at 150 percent, c = 127
            // gives -150 / 100 = -1 and so 127, where rounding down would give 126. Results are
            // then clamped: c = 255 gives 318, stored as 255, and c = 0 gives -64, stored as 0.
            const long long t = (static_cast<long long>(c - 128) * percent) / 100 + 128;
            contrast[c] = std::uint8_t(t >= 255 ? 255 : t <= 0 ? 0 : t);
        }
        Bytes scaled = original;
        // The percentage and the table must describe the same mapping, as the kernel is handed
        // both.
        rowkernels::ScaleBytesAbout128(scaled.data() + offset, std::int64_t(count), percent, contrast);
        for (std::size_t i = 0; i < original.size(); ++i)
            ASSERT_EQ(scaled[i], i < offset ? original[i] : contrast[original[i]]) << count << " at " << percent;
    }
    // Every byte value through the 16-bit form at every factor it serves.
    Bytes all(256);
    for (int c = 0; c < 256; ++c)
        all[std::size_t(c)] = std::uint8_t(c);
    // The largest product here is 128 x 255 = 32640, which fits a signed 16-bit value; at -256, c
    // = 0 would already give 32768.
    for (int percent = -255; percent <= 255; ++percent) {
        std::uint8_t contrast[256];
        for (int c = 0; c < 256; ++c) {
            const int t = ((c - 128) * percent) / 100 + 128;
            contrast[c] = std::uint8_t(t >= 255 ? 255 : t <= 0 ? 0 : t);
        }
        // The kernel works in place, so each factor needs a fresh copy of the 256 values.
        Bytes scaled = all;
        rowkernels::ScaleBytesAbout128(scaled.data(), 256, percent, contrast);
        for (int c = 0; c < 256; ++c)
            ASSERT_EQ(scaled[std::size_t(c)], contrast[c]) << c << " at " << percent;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, RowKernels, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& row) { return row.param ? "Vector" : "Plain"; });

} // namespace
