// Counting the red, green and blue values of the selected pixels.
//
// A count is one increment in memory per channel value, which bounds the
// speed: large runs of rows therefore count pairs of neighbouring bytes, one
// increment for two values, in three tables of 65536 counts (the byte pairs
// of a row follow one another as blue-green, red-blue, green-red), three
// rows far apart side by side, and the tables are summed by rows and by
// columns at the end. The sums have a
// vector form written with Highway (vectorforms.h) beside the plain one;
// Highway compiles this file once per instruction set, and the plain forms
// sit in the first section, compiled once.
#ifndef IMAGORA_HISTOGRAM_PLAIN
#define IMAGORA_HISTOGRAM_PLAIN

#include "dibimage.h"
#include "opframe.h"
#include "vectorforms.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace histogramkernels {

// Counts of the values of each channel: red, green, blue.
using CCounts = std::uint32_t[3][256];

// Entries of one table of byte pairs: first byte + 256 x second byte.
constexpr std::size_t kPairEntries = 65536;

// The channel of the first and the second byte of the pairs of each table.
constexpr int kRed = 0, kGreen = 1, kBlue = 2;
struct CPairChannels {
    int first, second;
};
constexpr CPairChannels kPairChannels[3] = {{kBlue, kGreen}, {kRed, kBlue}, {kGreen, kRed}};

// Runs of fewer pixels count their values one by one: the pair tables would
// cost more to clear and sum than they save.
constexpr std::int64_t kPairRunPixels = std::int64_t(1) << 17;

static_assert(std::endian::native == std::endian::little, "pairs are read as little-endian 16-bit words");

// Counts the values of count pixels in two sets of tables used in turn, so
// that neighbouring pixels of equal value do not wait on one another's
// increments.
inline void CountValues(const BYTE* pixels, std::int64_t count, std::uint32_t (&local)[2][3][256])
{
    std::int64_t i = 0;
    for (; i + 2 <= count; i += 2, pixels += 6) {
        ++local[0][kRed][pixels[2]];
        ++local[1][kRed][pixels[5]];
        ++local[0][kGreen][pixels[1]];
        ++local[1][kGreen][pixels[4]];
        ++local[0][kBlue][pixels[0]];
        ++local[1][kBlue][pixels[3]];
    }
    for (; i < count; ++i, pixels += 3) {
        ++local[0][kRed][pixels[2]];
        ++local[0][kGreen][pixels[1]];
        ++local[0][kBlue][pixels[0]];
    }
}

// Counts the values of count pixels in rest, one by one.
inline void CountEach(const BYTE* pixels, std::int64_t count, CCounts& rest)
{
    for (std::int64_t i = 0; i < count; ++i, pixels += 3) {
        ++rest[kRed][pixels[2]];
        ++rest[kGreen][pixels[1]];
        ++rest[kBlue][pixels[0]];
    }
}

// Counts the byte pairs of count pixels of each of the rows in the three
// tables, four pixels (six pairs) of every row at a time; the last pixels of
// the rows count their values in rest. In a natural picture a pixel's pairs
// often equal its neighbours', and an increment of a count must wait for the
// one before it, so rows far apart are counted side by side: their pairs
// seldom meet.
template <int Rows>
inline void CountPairs(const BYTE* const (&rows)[Rows], std::int64_t count, std::uint32_t* pairs, CCounts& rest)
{
    std::uint32_t* first = pairs;
    std::uint32_t* second = pairs + kPairEntries;
    std::uint32_t* third = pairs + 2 * kPairEntries;
    std::int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        std::uint64_t low[Rows];
        std::uint32_t high[Rows];
        for (int r = 0; r < Rows; ++r) {
            std::memcpy(&low[r], rows[r] + 3 * i, 8);
            std::memcpy(&high[r], rows[r] + 3 * i + 8, 4);
        }
        for (int r = 0; r < Rows; ++r)
            ++first[low[r] & 0xFFFF];
        for (int r = 0; r < Rows; ++r)
            ++second[(low[r] >> 16) & 0xFFFF];
        for (int r = 0; r < Rows; ++r)
            ++third[(low[r] >> 32) & 0xFFFF];
        for (int r = 0; r < Rows; ++r)
            ++first[low[r] >> 48];
        for (int r = 0; r < Rows; ++r)
            ++second[high[r] & 0xFFFF];
        for (int r = 0; r < Rows; ++r)
            ++third[high[r] >> 16];
    }
    for (int r = 0; r < Rows; ++r)
        CountEach(rows[r] + 3 * i, count - i, rest);
}

// The rows counted side by side.
constexpr int kSideBySide = 3;

// Adds the sums of the pair tables to counts: a table's column sums are the
// counts of its first bytes, its row sums those of its second.
inline void SumPairsPlain(const std::uint32_t* pairs, CCounts& counts)
{
    for (int table = 0; table < 3; ++table) {
        const std::uint32_t* entries = pairs + table * kPairEntries;
        std::uint32_t* firsts = counts[kPairChannels[table].first];
        std::uint32_t* seconds = counts[kPairChannels[table].second];
        for (int second = 0; second < 256; ++second, entries += 256) {
            std::uint32_t sum = 0;
            for (int first = 0; first < 256; ++first) {
                firsts[first] += entries[first];
                sum += entries[first];
            }
            seconds[second] += sum;
        }
    }
}

} // namespace histogramkernels

#endif // IMAGORA_HISTOGRAM_PLAIN

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/histogram.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace histogramkernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// SumPairsPlain with the 256 column sums of a table held in vectors.
void SumPairsVector(const std::uint32_t* pairs, std::uint32_t* counts)
{
    const hn::ScalableTag<std::uint32_t> d;
    constexpr int kVectors = 256 / int(hn::MaxLanes(d));
    const std::size_t lanes = hn::Lanes(d);
    for (int table = 0; table < 3; ++table) {
        const std::uint32_t* entries = pairs + table * kPairEntries;
        std::uint32_t* firsts = counts + 256 * kPairChannels[table].first;
        std::uint32_t* seconds = counts + 256 * kPairChannels[table].second;
        hn::Vec<decltype(d)> columns[kVectors];
        for (auto& column : columns)
            column = hn::Zero(d);
        for (int second = 0; second < 256; ++second, entries += 256) {
            auto sum = hn::Zero(d);
            for (int v = 0; v < kVectors; ++v) {
                const auto row = hn::LoadU(d, entries + v * lanes);
                columns[v] = hn::Add(columns[v], row);
                sum = hn::Add(sum, row);
            }
            seconds[second] += hn::GetLane(hn::SumOfLanes(d, sum));
        }
        for (int v = 0; v < kVectors; ++v)
            hn::StoreU(hn::Add(hn::LoadU(d, firsts + v * lanes), columns[v]), d, firsts + v * lanes);
    }
}

} // namespace histogramkernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace histogramkernels {

HWY_EXPORT(SumPairsVector);

namespace {

// The rows of a run, each count pixels long.
struct CRunRows {
    std::unique_ptr<const BYTE*[]> rows;
    std::int64_t nRows = 0;
    std::int64_t nCount = 0;
};

// Counts the byte pairs of the rows of a run in the tables, kSideBySide rows
// a run's length apart at a time, the rows left over one by one.
inline void CountRunPairs(const CRunRows& run, std::uint32_t* pairs, CCounts& counts)
{
    const std::int64_t apart = run.nRows / kSideBySide;
    for (std::int64_t k = 0; k < apart; ++k) {
        const BYTE* rows[kSideBySide];
        for (int r = 0; r < kSideBySide; ++r)
            rows[r] = run.rows[std::size_t(k + r * apart)];
        CountPairs(rows, run.nCount, pairs, counts);
    }
    for (std::int64_t k = apart * kSideBySide; k < run.nRows; ++k) {
        const BYTE* const row[1] = {run.rows[std::size_t(k)]};
        CountPairs(row, run.nCount, pairs, counts);
    }
}

// Adds the counts of the selected pixels of one run of rows to counts.
// forEachSpan hands over the rows, all of the same length.
template <class ForEachSpan>
void CountRun(std::int64_t pixels, ForEachSpan&& forEachSpan, CCounts& counts)
{
    if (pixels >= kPairRunPixels) {
        // Allocated for the run and given back after: the tables are large.
        std::unique_ptr<std::uint32_t[]> pairs(new (std::nothrow) std::uint32_t[3 * kPairEntries]);
        CRunRows run;
        forEachSpan([&run](const BYTE*, std::int64_t count) {
            ++run.nRows;
            run.nCount = count;
        });
        run.rows.reset(new (std::nothrow) const BYTE*[std::size_t(run.nRows)]);
        if (pairs && run.rows) {
            std::int64_t row = 0;
            forEachSpan([&](const BYTE* span, std::int64_t) { run.rows[std::size_t(row++)] = span; });
            std::memset(pairs.get(), 0, 3 * kPairEntries * sizeof(std::uint32_t));
            CountRunPairs(run, pairs.get(), counts);
            if (vectorforms::Active(vectorforms::EKernel::HistogramSums))
                HWY_DYNAMIC_DISPATCH(SumPairsVector)(pairs.get(), &counts[0][0]);
            else
                SumPairsPlain(pairs.get(), counts);
            return;
        }
    }
    std::uint32_t local[2][3][256] = {};
    forEachSpan([&local](const BYTE* span, std::int64_t count) { CountValues(span, count, local); });
    for (int k = 0; k < 2; ++k)
        for (int channel = 0; channel < 3; ++channel)
            for (int v = 0; v < 256; ++v)
                counts[channel][v] += local[k][channel][v];
}

} // namespace

} // namespace histogramkernels

int CDibImage::ComputeHistogram(int* red, int redCount, int* green, int greenCount, int* blue, int blueCount) const
{
    if (!m_hDib)
        return 0;
    // A missing array counts as one of no entries.
    if (!red)
        redCount = 0;
    if (!green)
        greenCount = 0;
    if (!blue)
        blueCount = 0;
    std::fill(red, red + std::max(redCount, 0), 0);
    std::fill(green, green + std::max(greenCount, 0), 0);
    std::fill(blue, blue + std::max(blueCount, 0), 0);
    if (!m_pSelection)
        return 0;

    RECT rect;
    m_pSelection->GetRect(&rect);
    const CSelectionBounds bounds = BoundsOf(rect);
    CGlobalLock lock(m_hDib);
    if (!lock)
        return 0;
    BYTE* bits = GetDibBits(lock.Bytes());
    // Counts go to tables of all 256 values first, so the pixel loop needs
    // no bound test; the caller's shorter arrays get their part afterwards.
    // The counts are 32-bit, as the caller's arrays are. Runs of rows are
    // counted on the worker threads, each into tables of its own that are
    // added up at the end; sums do not depend on the order.
    histogramkernels::CCounts counts = {};
    std::mutex merge;
    const bool complete = WalkSelectedRuns(*this, bounds, bits, [&](std::int64_t pixels, auto&& forEachSpan) {
        histogramkernels::CCounts run = {};
        histogramkernels::CountRun(pixels, forEachSpan, run);
        std::lock_guard<std::mutex> guard(merge);
        for (int channel = 0; channel < 3; ++channel)
            for (int v = 0; v < 256; ++v)
                counts[channel][v] += run[channel][v];
    });
    for (int v = 0; v < 256; ++v) {
        if (v < redCount)
            red[v] = int(counts[0][v]);
        if (v < greenCount)
            green[v] = int(counts[1][v]);
        if (v < blueCount)
            blue[v] = int(counts[2][v]);
    }
    return complete ? 1 : 0;
}
#endif
