// The vector forms of the convolution, the mean filters and the colour count
// on every instruction set the build compiled and this processor runs,
// against their plain forms (the vector forms switched off): row by row on
// random rows of the lengths where vector loops go wrong, with rows and
// columns outside the picture, on the sums where the arithmetic changes
// width, and through the operations on random pictures and selections at
// several thread counts. Bytes, results and history must be identical.
#include "image/dibimage.h"
#include "image/neighbourhood.h"
#include "image/operations.h"
#include "image/parallel.h"
#include "image/vectorforms.h"
#include "imagefixtures.h"
#include "vectorcheck.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using vectorcheck::ExpectSameAsPlain;
using vectorcheck::FillRandom;
using vectorcheck::OperationCase;

using Bytes = std::vector<std::uint8_t>;

// Row lengths in pixels: the short ones, around one and two vectors of 16,
// 32 and 64 bytes, and a picture row.
const std::vector<LONG> kWidths = {1, 2, 3, 5, 6, 7, 10, 11, 21, 22, 23, 42, 43, 44, 64, 85, 86, 87, 1001};

// A window of source rows as the engine hands them over: rows top to bottom,
// each framed by ROW_PAD zero bytes, rows outside the picture all zeros.
class CSourceRows {
public:
    // height rows of width pixels, each byte from fill(row, byte); the table
    // covers the rows reach rows beyond either edge.
    CSourceRows(LONG width, LONG height, int reach, const std::function<std::uint8_t(int, std::int64_t)>& fill)
        : m_nPadded(std::int64_t(width) * 3 + 2 * ROW_PAD)
        , m_bytes(std::size_t(m_nPadded * (height + 1)), 0)
    {
        for (int row = 0; row < height; ++row)
            for (std::int64_t j = 0; j < std::int64_t(width) * 3; ++j)
                m_bytes[std::size_t(m_nPadded * (row + 1) + ROW_PAD + j)] = fill(row, j);
        for (int row = -reach; row < height + reach; ++row)
            m_table.push_back(m_bytes.data() + ROW_PAD + (row >= 0 && row < height ? m_nPadded * (row + 1) : 0));
        m_rows = CPixelRows{m_table.data(), -reach, width, height};
    }
    const CPixelRows& Rows() const { return m_rows; }

private:
    std::int64_t m_nPadded;
    Bytes m_bytes;
    std::vector<const BYTE*> m_table;
    CPixelRows m_rows;
};

// The same rows as a filter that reads new rows alone gets them from the
// engine, walked up from the bottom row: rows 0 .. bareEnd - 1 lie bare, each
// in a block of its own exactly as long as the row, so that a read past
// either end shows (and the address sanitizer stops it).
class CBareSourceRows {
public:
    CBareSourceRows(const CSourceRows& framed, int bareEnd)
        : m_rows(framed.Rows())
    {
        const CPixelRows& rows = framed.Rows();
        const int reach = -rows.nFirstRow;
        for (int row = -reach; row < rows.nHeight + reach; ++row)
            m_table.push_back(rows.Row(row));
        for (int row = 0; row < bareEnd; ++row) {
            const BYTE* from = rows.Row(row);
            m_bare.push_back(std::make_unique<BYTE[]>(std::size_t(rows.nWidth) * 3));
            std::copy(from, from + std::int64_t(rows.nWidth) * 3, m_bare.back().get());
            m_table[std::size_t(row + reach)] = m_bare.back().get();
        }
        m_rows.ppRows = m_table.data();
        m_rows.nBareBegin = 0;
        m_rows.nBareEnd = bareEnd;
    }
    const CPixelRows& Rows() const { return m_rows; }

private:
    CPixelRows m_rows;
    std::vector<const BYTE*> m_table;
    std::vector<std::unique_ptr<BYTE[]>> m_bare;
};

// The scratch a filter asks for, in memory of its own.
struct CScratch {
    std::vector<std::uint16_t> values;
    std::vector<std::int64_t> tags;
    CRowScratch scratch;
    CScratch(const CPixelFilter& filter, LONG width)
        : values(filter.RowScratchSize(width).nValues + 1)
        , tags(filter.RowScratchSize(width).nTags + 1)
        , scratch{values.data(), tags.data(), -1}
    {
    }
};

// Filters row y of rows into a row of width pixels with canary bytes after
// it, which must stay as they are.
Bytes FilterOneRow(const CPixelFilter& filter, const CPixelRows& rows, int y, CRowScratch& scratch)
{
    Bytes dest(std::size_t(rows.nWidth) * 3 + 80, 0xA5);
    filter.FilterRow(rows, y, dest.data(), scratch);
    return dest;
}

class VectorFilter : public vectorcheck::CTargetTest {
protected:
    // Row y of rows filtered with this target's vector forms and with the
    // plain forms, each with a fresh scratch, must agree.
    static void ExpectRowSameAsPlain(const CPixelFilter& filter, const CPixelRows& rows, int y, const std::string& what)
    {
        CScratch vectorScratch(filter, rows.nWidth), plainScratch(filter, rows.nWidth);
        const Bytes vector = FilterOneRow(filter, rows, y, vectorScratch.scratch);
        vectorforms::SetEnabled(false);
        const Bytes plain = FilterOneRow(filter, rows, y, plainScratch.scratch);
        vectorforms::SetEnabled(true);
        ASSERT_EQ(vector, plain) << what << ", row " << y << " of " << rows.nHeight << ", " << rows.nWidth << " pixels";
    }
};

// ---- The convolution, row by row ----

struct KernelCase {
    const char* name;
    int size;
    int low, high; // the range of the random weights
    std::vector<int> divisors;
    std::vector<int> biases;
};

// Random weights in the ranges that take each width of sums: 16 bits (the
// built-in masks' range and the user's small kernels), 32 bits and 64.
const KernelCase kKernelCases[] = {
    {"Small3x3", 3, -9, 9, {1, -1, 3, -7, 126, 32767, -32768, 1 << 24}, {0, 17, -300, 33021, -32766, 40000, INT_MIN}},
    {"Small7x7", 7, -2, 2, {1, -1, 49, 61, -5, 3, 32767, INT_MAX}, {0, -300, 255, 32767, -32767, INT_MAX}},
    {"Wide3x3", 3, -100000, 100000, {1, -1, 7, 1 << 20, -123457, INT_MIN}, {0, 99, -5000, INT_MAX, INT_MIN}},
    {"Wide7x7", 7, -40000, 40000, {1, -1, 61, 1 << 16, -99991, INT_MAX}, {0, 128, -255, 1 << 30, INT_MIN}},
    {"Huge7x7", 7, INT_MIN, INT_MAX, {1, -1, 1 << 30, INT_MIN}, {0, 7, INT_MIN}},
};

TEST_P(VectorFilter, ConvolutionRowsMatchPlainForm)
{
    std::mt19937 random(71);
    for (const KernelCase& row : kKernelCases) {
        std::uniform_int_distribution<int> weight(row.low, row.high);
        for (std::size_t round = 0; round < row.divisors.size() * row.biases.size(); ++round) {
            CKernel7x7 kernel7;
            CKernel3x3 kernel3;
            int* coef = row.size == 7 ? kernel7.m_nCoef : kernel3.m_nCoef;
            for (int i = 0; i < row.size * row.size; ++i)
                // Some zero weights and some of +1 and -1, which the kernels treat apart.
                coef[i] = random() % 5 == 0 ? 0 : random() % 5 == 1 ? int(random() % 3) - 1 : weight(random);
            kernel7.m_nDivisor = kernel3.m_nDivisor = row.divisors[round % row.divisors.size()];
            kernel7.m_nBias = kernel3.m_nBias = row.biases[round / row.divisors.size()];
            const CPixelFilter& filter = row.size == 7 ? static_cast<const CPixelFilter&>(kernel7) : kernel3;
            const LONG width = kWidths[round % kWidths.size()];
            // A picture as high as the window: every row's window reaches
            // past its top or bottom edge, or both.
            const CSourceRows rows(width, row.size, row.size / 2,
                                   [&](int, std::int64_t) { return std::uint8_t(random()); });
            const std::string what = std::string(row.name) + " divisor " + std::to_string(kernel3.m_nDivisor) + " bias "
                                     + std::to_string(kernel3.m_nBias);
            for (int y = 0; y < row.size; ++y)
                ExpectRowSameAsPlain(filter, rows.Rows(), y, what);
        }
    }
}

TEST_P(VectorFilter, BuiltInMasksRowsMatchPlainForm)
{
    std::mt19937 random(72);
    for (const COperation& operation : Operations()) {
        if (operation.parameter.kind != EParameter::Mask)
            continue;
        const CKernel3x3 kernel = CKernel3x3::FromRows(operation.mask);
        const std::string name = operation.pszStep + std::to_string(operation.parameter.nFixed);
        for (LONG width : kWidths) {
            const CSourceRows rows(width, 3, 1, [&](int, std::int64_t) { return std::uint8_t(random()); });
            for (int y = 0; y < 3; ++y)
                ExpectRowSameAsPlain(kernel, rows.Rows(), y, name);
        }
    }
}

// The largest sums each width of sums claims, on white rows: all-positive
// weights (every weight when all is set, else only the centre's), and the
// same negated, each over its own sum so that the exact results are 255 and
// 0 in the middle and the fractions of the samples that exist at the edges.
struct WidthEdge {
    const char* name;
    int size;
    int weight; // every weight, or only the centre's
    bool all;
    int bias;
};

const WidthEdge kWidthEdges[] = {
    {"SixteenBitLargestBox3x3", 3, 14, true, 0},    // 9 x 14 x 255 = 32130
    {"ThirtyTwoBitSmallestBox3x3", 3, 15, true, 0}, // 34425
    {"SixteenBitLargestSum", 3, 128, false, 0},     // 32640
    {"ThirtyTwoBitSmallestSum", 3, 129, false, 0},  // 32895
    {"SixteenBitSumWithWideBias", 3, 128, false, -32600},
    {"SixteenBitLargestBox7x7", 7, 2, true, 0},        // 49 x 2 x 255 = 24990
    {"ThirtyTwoBitSmallestBox7x7", 7, 3, true, 0},     // 37485
    {"ThirtyTwoBitLargestBox7x7", 7, 171867, true, 0}, // 49 x 171867 x 255, just below 2^31
    {"ThirtyTwoBitLargestSum", 3, 8421504, false, 0},  // 8421504 x 255 = 2^31 - 129
    {"SixtyFourBitSmallestSum", 3, 8421505, false, 0},
};

TEST_P(VectorFilter, LargestSumsOfEachWidthMatchPlainForm)
{
    for (const WidthEdge& edge : kWidthEdges)
        for (int sign : {1, -1}) {
            CKernel7x7 kernel7;
            CKernel3x3 kernel3;
            int* coef = edge.size == 7 ? kernel7.m_nCoef : kernel3.m_nCoef;
            const int count = edge.size * edge.size;
            for (int i = 0; i < count; ++i)
                coef[i] = edge.all || i == count / 2 ? sign * edge.weight : 0;
            const std::int64_t sum = std::int64_t(edge.weight) * (edge.all ? count : 1);
            const int divisor = int(std::min<std::int64_t>(sum, INT_MAX)) * sign;
            kernel7.m_nDivisor = kernel3.m_nDivisor = divisor;
            kernel7.m_nBias = kernel3.m_nBias = edge.bias;
            const CPixelFilter& filter = edge.size == 7 ? static_cast<const CPixelFilter&>(kernel7) : kernel3;
            for (LONG width : {LONG(1), LONG(5), LONG(22), LONG(86), LONG(1001)}) {
                const CSourceRows rows(width, edge.size + 2, edge.size / 2, [](int, std::int64_t) { return 255; });
                for (int y = 0; y < edge.size + 2; ++y)
                    ExpectRowSameAsPlain(filter, rows.Rows(), y, std::string(edge.name) + (sign < 0 ? " negated" : ""));
            }
        }
}

// ---- The mean filters, row by row ----

// The vector form carries its sums from one row of a walk to the next: rows
// walked up the picture as the engine walks them, down it, and alone.
TEST_P(VectorFilter, MeanRowsMatchPlainFormInEveryOrder)
{
    std::mt19937 random(73);
    const CMeanFilter3x3 mean3;
    const CMeanFilter5x5 mean5;
    const CMeanFilter7x7 mean7;
    for (const CPixelFilter* filter :
         {static_cast<const CPixelFilter*>(&mean3), static_cast<const CPixelFilter*>(&mean5),
          static_cast<const CPixelFilter*>(&mean7)}) {
        const int size = 2 * filter->WindowHalf() + 1;
        for (LONG width : kWidths) {
            const LONG height = 11;
            const bool white = width % 2 == 0; // the largest sums
            const CSourceRows rows(width, height, filter->WindowHalf(),
                                   [&](int, std::int64_t) { return white ? 255 : std::uint8_t(random()); });
            std::vector<Bytes> plain;
            vectorforms::SetEnabled(false);
            for (int y = 0; y < height; ++y) {
                CScratch scratch(*filter, width);
                plain.push_back(FilterOneRow(*filter, rows.Rows(), y, scratch.scratch));
            }
            vectorforms::SetEnabled(true);
            const std::string what = "mean " + std::to_string(size) + ", " + std::to_string(width) + " pixels";
            CScratch up(*filter, width), down(*filter, width);
            for (int y = height - 1; y >= 0; --y)
                ASSERT_EQ(FilterOneRow(*filter, rows.Rows(), y, up.scratch), plain[std::size_t(y)])
                    << what << ", up the picture, row " << y;
            for (int y = 0; y < height; ++y)
                ASSERT_EQ(FilterOneRow(*filter, rows.Rows(), y, down.scratch), plain[std::size_t(y)])
                    << what << ", down the picture, row " << y;
            for (int y = 0; y < height; y += 3)
                ExpectRowSameAsPlain(*filter, rows.Rows(), y, what);
        }
    }
}

// Walked up the picture as the engine walks a filter that reads new rows
// alone, the vector form reads each bare row within its bytes, its edges
// included, and gives the plain form's results.
TEST_P(VectorFilter, MeanReadsBareRowsWithinTheirBytes)
{
    std::mt19937 random(74);
    const CMeanFilter3x3 mean3;
    const CMeanFilter5x5 mean5;
    const CMeanFilter7x7 mean7;
    for (const CPixelFilter* filter :
         {static_cast<const CPixelFilter*>(&mean3), static_cast<const CPixelFilter*>(&mean5),
          static_cast<const CPixelFilter*>(&mean7)}) {
        ASSERT_TRUE(filter->ReadsNewRowsOnly());
        const int half = filter->WindowHalf();
        for (LONG width : kWidths) {
            const LONG height = 12;
            const CSourceRows rows(width, height, half, [&](int, std::int64_t) { return std::uint8_t(random()); });
            // The engine reads in place the rows above a run's first window.
            const CBareSourceRows bare(rows, height - 1 - half);
            CScratch scratch(*filter, width);
            for (int y = height - 1; y >= 0; --y) {
                const Bytes got = FilterOneRow(*filter, bare.Rows(), y, scratch.scratch);
                vectorforms::SetEnabled(false);
                CScratch plainScratch(*filter, width);
                const Bytes plain = FilterOneRow(*filter, rows.Rows(), y, plainScratch.scratch);
                vectorforms::SetEnabled(true);
                ASSERT_EQ(got, plain) << "mean " << 2 * half + 1 << ", " << width << " pixels, row " << y;
            }
        }
    }
}

// ---- The operations on whole pictures ----

int ApplyKernel(CDibImage& image, int low, int high, int divisor, int bias, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> weight(low, high);
    CKernel7x7 kernel;
    for (int& coef : kernel.m_nCoef)
        coef = weight(random);
    kernel.m_nDivisor = divisor;
    kernel.m_nBias = bias;
    return image.ApplyNeighbourhoodFilter(kernel);
}

const OperationCase kOperations[] = {
    {"SharpenBalanced0", [](CDibImage& image) { return image.Sharpen(0); }},
    {"SobelVertical", [](CDibImage& image) { return image.SobelFilter(1); }},
    {"Roberts135", [](CDibImage& image) { return image.RobertsFilter(0); }},
    {"PrewittSoutheast", [](CDibImage& image) { return image.PrewittFilter(3); }},
    {"Mean3x3", [](CDibImage& image) { return image.MeanFilter3x3(); }},
    {"Mean5x5", [](CDibImage& image) { return image.MeanFilter5x5(); }},
    {"Mean7x7", [](CDibImage& image) { return image.MeanFilter7x7(); }},
    {"Kernel7x7Small", [](CDibImage& image) { return ApplyKernel(image, -2, 3, 17, 40, 1); }},
    {"Kernel7x7Wide", [](CDibImage& image) { return ApplyKernel(image, -3000, 5000, -4099, 100, 2); }},
};

TEST_P(VectorFilter, FiltersMatchPlainFormsOnRandomSelections)
{
    std::mt19937 random(20261225);
    for (int trial = 0; trial < 24; ++trial) {
        CDibImage image;
        const int width = 1 + int(random() % 90);
        const int height = 1 + int(random() % 12);
        FillRandom(image, width, height, random);
        // Selections mostly inside, some reaching out of the picture or inverted.
        auto coordinate = [&random](int size) { return int(random() % unsigned(size + 3)) - 1; };
        const LONG left = coordinate(width), right = coordinate(width);
        const LONG top = coordinate(height), bottom = coordinate(height);
        fixtures::Select(image, left, top, right, bottom);
        for (const OperationCase& row : kOperations)
            ExpectSameAsPlain(row, image,
                              "trial " + std::to_string(trial) + " rect " + std::to_string(left) + ","
                                  + std::to_string(top) + "," + std::to_string(right) + "," + std::to_string(bottom));
    }
}

TEST_P(VectorFilter, FiltersMatchPlainFormsAtSeveralThreadCounts)
{
    std::mt19937 random(10);
    CDibImage image;
    FillRandom(image, 403, 227, random);
    fixtures::Select(image, 2, 3, 401, 226);
    for (int threads : {1, 2, 7}) {
        SetWorkerThreads(threads);
        for (const OperationCase& row : kOperations)
            ExpectSameAsPlain(row, image, std::to_string(threads) + " threads");
    }
}

// ---- The colour count ----

TEST_P(VectorFilter, ColourCountMatchesPlainFormAndDistinctColours)
{
    std::mt19937 random(74);
    struct CPicture {
        int width, height;
        unsigned colours; // random colours of this many, all when 0
    };
    // Few colours with long runs of equal neighbours, many colours, and
    // pictures large enough to be counted in several sets.
    const CPicture pictures[] = {{1, 1, 3},    {7, 5, 2},     {23, 9, 0},     {64, 33, 5},
                                 {211, 97, 0}, {600, 400, 0}, {1400, 1000, 7}};
    for (const CPicture& picture : pictures) {
        CDibImage image;
        std::vector<DWORD> palette;
        for (unsigned i = 0; i < std::max(picture.colours, 1u); ++i)
            palette.push_back(DWORD(random() & 0xFFFFFF));
        // The first pixel of each row has a colour of its own, so that a row
        // left out changes the count.
        ASSERT_TRUE(fixtures::Make24(image, picture.width, picture.height, [&](int x, int y) {
            if (picture.colours == 0)
                return DWORD(random() & 0xFFFFFF);
            return x == 0 ? DWORD(0x800000 + y) : palette[random() % 4 ? 0 : random() % picture.colours];
        }));
        for (int selection = 0; selection < 3; ++selection) {
            RECT rect{0, 0, picture.width, picture.height};
            if (selection == 1) // reaching out of the picture on every side
                rect = RECT{-3, -2, picture.width + 5, picture.height + 1};
            if (selection == 2)
                rect = RECT{picture.width / 3, picture.height / 4, picture.width - 1, picture.height};
            fixtures::Select(image, rect.left, rect.top, rect.right, rect.bottom);
            std::set<DWORD> distinct;
            for (LONG y = std::max<LONG>(rect.top, 0); y < std::min(rect.bottom, LONG(picture.height)); ++y)
                for (LONG x = std::max<LONG>(rect.left, 0); x < std::min(rect.right, LONG(picture.width)); ++x)
                    distinct.insert(fixtures::PixelAt(image, x, y));
            for (int threads : {1, 2, 7}) {
                SetWorkerThreads(threads);
                const int vector = image.CountColors();
                vectorforms::SetEnabled(false);
                const int plain = image.CountColors();
                vectorforms::SetEnabled(true);
                const std::string where = std::to_string(picture.width) + "x" + std::to_string(picture.height)
                                          + " selection " + std::to_string(selection) + ", " + std::to_string(threads)
                                          + " threads";
                EXPECT_EQ(vector, plain) << where;
                EXPECT_EQ(vector, int(distinct.size())) << where;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, VectorFilter, testing::ValuesIn(vectorforms::Targets()), vectorcheck::TargetTestName);
// A processor without vector units the build knows has no rows to run.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(VectorFilter);

} // namespace
