// The vector forms of the row kernels against their plain forms and against
// the per-pixel definitions, on random rows of every length up to a few
// vectors and at odd starting addresses.
#include "image/rowkernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes RandomBytes(std::mt19937& random, std::size_t count)
{
    Bytes bytes(count);
    for (auto& b : bytes)
        b = std::uint8_t(random());
    return bytes;
}

class RowKernels : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { rowkernels::SetVectorForms(GetParam()); }
    void TearDown() override { rowkernels::SetVectorForms(true); }
};

TEST_P(RowKernels, PointKernelsFollowTheirDefinitions)
{
    std::mt19937 random(11);
    std::uint8_t table[256];
    for (auto& entry : table)
        entry = std::uint8_t(random());
    for (std::size_t pixels = 0; pixels < 120; ++pixels) {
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
        for (std::size_t p = 0; p < pixels; ++p)
            for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(blue[3 * p + k], source[3 * p]);
                ASSERT_EQ(green[3 * p + k], source[3 * p + 1]);
                ASSERT_EQ(red[3 * p + k], source[3 * p + 2]);
            }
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

INSTANTIATE_TEST_SUITE_P(Forms, RowKernels, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Vector" : "Plain"; });

} // namespace
