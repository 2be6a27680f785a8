/*
 * Smooths 24-bit images by replacing a pixel with the mean or the median of the 3x3, 5x5 or 7x7
 * window around it. Both kinds come in two forms: a pixel form that gathers the whole window
 * through CDibImage, and a row form that slides running totals over raw rows. The filter classes
 * only bind a window size to these templates, and the CDibImage operations pass a filter object to
 * ApplyNeighbourhoodFilter and return its result. The two forms treat samples outside the image
 * alike, so a change to one needs the same change in the other.
 */
#include "neighbourhood.h"

#include <algorithm>

namespace {

// Ranks a colour for the median. The top byte is ignored, so the result lies between 0 and 765.
inline int ChannelSum(DWORD colour)
{
    return int(colour & 0xFF) + int((colour >> 8) & 0xFF) + int((colour >> 16) & 0xFF);
}

// Puts red in the low byte, the layout ChannelSum and MeanPixel unpack. Nothing is masked, so a
// value outside 0 to 255 would spill into the other channels.
inline DWORD PackColour(int red, int green, int blue)
{
    return DWORD(red) | (DWORD(green) << 8) | (DWORD(blue) << 16);
}

// The window sample (column, row) of work, or false when it is missing.
inline bool ReadSample(const CDibImage& work, BYTE* pixels, int column, int row, DWORD& sample)
{
    // The bounds are tested before the read, because windows at the image edge ask for negative or
    // too large positions.
    if (column < 0 || column >= work.GetWidth() || row < 0 || row >= work.GetHeight() || !work.Is24Bit())
        return false;
    return work.ReadPixel(column, row, &sample, pixels) != 0;
}

// ---- Mean ----

template <int N>
DWORD MeanPixel(const CDibImage& work, BYTE* pixels, int x, int y)
{
    constexpr int half = (N - 1) / 2;
    int red = 0, green = 0, blue = 0;
    for (int row = y + half; row >= y - half; --row) {
        for (int column = x - half; column <= x + half; ++column) {
            DWORD sample;
            // A missing sample adds nothing but still counts in the divisor, so edges darken: at
            // the corner of an even 90 grey image, 3x3 finds 4 samples and gives 360 / 9 = 40.
            if (!ReadSample(work, pixels, column, row, sample))
                continue;
            red += int(sample & 0xFF);
            green += int((sample >> 8) & 0xFF);
            blue += int((sample >> 16) & 0xFF);
        }
    }
    return PackColour(red / (N * N), green / (N * N), blue / (N * N));
}

// Slides the window along the row: each column's sum over the window rows is
// formed once and kept in a ring of the N columns the window covers.
template <int N>
void MeanRow(const CPixelRows& source, int y, int xBegin, int xEnd, BYTE* dest)
{
    constexpr int half = (N - 1) / 2;
    const BYTE* rows[N];
    // Only the first rowCount entries of rows are set, in ascending row order; rows outside the
    // image are left out.
    int rowCount = 0;
    for (int row = y - half; row <= y + half; ++row)
        if (row >= 0 && row < source.nHeight)
            rows[rowCount++] = source.Row(row);

    // The zero defaults let a column outside the image count as black.
    struct CColumnSum {
        int blue = 0, green = 0, red = 0;
    };
    auto columnSum = [&](int column) {
        CColumnSum sum;
        if (column < 0 || column >= source.nWidth)
            return sum;
        for (int r = 0; r < rowCount; ++r) {
            const BYTE* sample = rows[r] + 3 * column;
            sum.blue += sample[0];
            sum.green += sample[1];
            sum.red += sample[2];
        }
        return sum;
    };

    // ring[c] starts with column xBegin - half + c, so slot 0 holds the leftmost column and is the
    // first to be replaced.
    CColumnSum ring[N];
    CColumnSum total;
    for (int c = 0; c < N; ++c) {
        ring[c] = columnSum(xBegin - half + c);
        total.blue += ring[c].blue;
        total.green += ring[c].green;
        total.red += ring[c].red;
    }
    int oldest = 0;
    for (int x = xBegin; x < xEnd; ++x, dest += 3) {
        dest[0] = BYTE(total.blue / (N * N));
        dest[1] = BYTE(total.green / (N * N));
        dest[2] = BYTE(total.red / (N * N));
        // Stops before summing a column that no further pixel would use.
        if (x + 1 == xEnd)
            break;
        const CColumnSum entering = columnSum(x + half + 1);
        // total stays equal to the sum of the ring. For N = 3, moving from x to x + 1 drops column
        // x - 1 and adds column x + 2.
        total.blue += entering.blue - ring[oldest].blue;
        total.green += entering.green - ring[oldest].green;
        total.red += entering.red - ring[oldest].red;
        ring[oldest] = entering;
        // The slot after the one just overwritten now holds the leftmost column of the window.
        oldest = (oldest + 1) % N;
    }
}

// ---- Median ----

template <int N>
DWORD MedianPixel(DWORD (&samples)[N * N], const CDibImage& work, BYTE* pixels, int x, int y)
{
    constexpr int half = (N - 1) / 2;
    // Clearing first makes samples[0] black when no sample is found, since count / 2 is then 0.
    std::fill(std::begin(samples), std::end(samples), DWORD(0));
    int count = 0;
    // Columns are the outer loop here. The order decides which of several colours with equal sums
    // is returned, and pickMedian scans in the same order.
    for (int column = x - half; column <= x + half; ++column) {
        for (int row = y - half; row <= y + half; ++row) {
            DWORD sample;
            if (ReadSample(work, pixels, column, row, sample))
                samples[count++] = sample;
        }
    }
    // Equal sums keep their visiting order.
    std::stable_sort(samples, samples + count,
                     [](DWORD a, DWORD b) { return ChannelSum(a) < ChannelSum(b); });
    // Takes the upper middle when count is even: 9 samples give index 4, 4 samples at a corner
    // give index 2.
    return samples[count / 2];
}

// The row path picks the same sample as the stable sort by sum without
// sorting: a histogram of channel sums slides along the row (one column
// leaves and one enters per pixel) and gives the sum at rank n / 2, coarse
// bins of 16 first, then single sums. Among the samples with that sum, the
// stable sort keeps the visiting order, so the window is scanned in that
// order for the one at the remaining rank.
template <int N>
void MedianRow(const CPixelRows& source, int y, int xBegin, int xEnd, BYTE* dest)
{
    constexpr int half = (N - 1) / 2;
    constexpr int kSums = 3 * 255 + 1;
    constexpr int kCoarseShift = 4;
    // The largest sum, 765, falls in bin 47, so 48 bins are needed.
    constexpr int kCoarse = (kSums >> kCoarseShift) + 1;
    const BYTE* rows[N];
    int rowCount = 0;
    for (int row = y - half; row <= y + half; ++row)
        if (row >= 0 && row < source.nHeight)
            rows[rowCount++] = source.Row(row);

    std::uint16_t fine[kSums] = {};
    std::uint16_t coarse[kCoarse] = {};
    int count = 0;
    auto sumAt = [](const BYTE* sample) { return int(sample[0]) + sample[1] + sample[2]; };
    // Adds a column to both histograms with delta 1 or takes it out with -1. Columns outside the
    // image are skipped both ways, so what leaves always matches what entered.
    auto addColumn = [&](int column, int delta) {
        if (column < 0 || column >= source.nWidth)
            return;
        for (int r = 0; r < rowCount; ++r) {
            const int sum = sumAt(rows[r] + 3 * column);
            fine[sum] = std::uint16_t(fine[sum] + delta);
            coarse[sum >> kCoarseShift] = std::uint16_t(coarse[sum >> kCoarseShift] + delta);
        }
        count += delta * rowCount;
    };

    // Needs count above 0: the rank is then below the total, which ends both searches inside their
    // arrays. With sums of 10 three times and 20 six times, rank 4 passes bin 0 and becomes 1, and
    // the second sample with sum 20 is chosen.
    auto pickMedian = [&](int x) -> const BYTE* {
        int rank = count / 2;
        int bin = 0;
        while (rank >= coarse[bin])
            rank -= coarse[bin++];
        // The remaining rank is smaller than this bin's count, so the match lies within the 16
        // sums starting here.
        int sum = bin << kCoarseShift;
        while (rank >= fine[sum])
            rank -= fine[sum++];
        // rank now counts the samples with this sum that come before the
        // chosen one in visiting order.
        const int firstColumn = std::max(x - half, 0);
        const int lastColumn = std::min(x + half, int(source.nWidth) - 1);
        for (int column = firstColumn; column <= lastColumn; ++column)
            for (int r = 0; r < rowCount; ++r) {
                const BYTE* sample = rows[r] + 3 * column;
                // The rank drops only on samples with the chosen sum, because the second test is
                // skipped for the others.
                if (sumAt(sample) == sum && rank-- == 0)
                    return sample;
            }
        return nullptr;
    };

    // Fills the histograms with the full window of the first pixel; later pixels only adjust them.
    for (int column = xBegin - half; column <= xBegin + half; ++column)
        addColumn(column, 1);
    for (int x = xBegin; x < xEnd; ++x, dest += 3) {
        const BYTE* chosen = count > 0 ? pickMedian(x) : nullptr;
        // Without any sample the result is black, as from FilterPixel's
        // cleared samples.
        dest[0] = chosen ? chosen[0] : 0;
        dest[1] = chosen ? chosen[1] : 0;
        dest[2] = chosen ? chosen[2] : 0;
        // Moves the window on to x + 1, which must happen after the pixel at x is written.
        if (x + 1 < xEnd) {
            addColumn(x - half, -1);
            addColumn(x + half + 1, 1);
        }
    }
}

} // namespace

int CompareChannelSum(const void* a, const void* b)
{
    const DWORD first = *static_cast<const DWORD*>(a);
    const DWORD second = *static_cast<const DWORD*>(b);
    if (first == second)
        return 0;
    return ChannelSum(first) <= ChannelSum(second) ? -1 : 1;
}

DWORD CMeanFilter3x3::FilterPixel(const CDibImage& work, BYTE* pixels, int x, int y)
{
    return MeanPixel<3>(work, pixels, x, y);
}

void CMeanFilter3x3::FilterRow(const CPixelRows& source, int y, int xBegin, int xEnd, BYTE* dest) const
{
    MeanRow<3>(source, y, xBegin, xEnd, dest);
}

DWORD CMeanFilter5x5::FilterPixel(const CDibImage& work, BYTE* pixels, int x, int y)
{
    return MeanPixel<5>(work, pixels, x, y);
}

void CMeanFilter5x5::FilterRow(const CPixelRows& source, int y, int xBegin, int xEnd, BYTE* dest) const
{
    MeanRow<5>(source, y, xBegin, xEnd, dest);
}

DWORD CMeanFilter7x7::FilterPixel(const CDibImage& work, BYTE* pixels, int x, int y)
{
    return MeanPixel<7>(work, pixels, x, y);
}

void CMeanFilter7x7::FilterRow(const CPixelRows& source, int y, int xBegin, int xEnd, BYTE* dest) const
{
    MeanRow<7>(source, y, xBegin, xEnd, dest);
}

// Uses the member m_nSamples as working space and overwrites it on each call, so one filter object
// can't serve two of these calls at the same time.
DWORD CMedianFilter3x3::FilterPixel(const CDibImage& work, BYTE* pixels, int x, int y)
{
    return MedianPixel<3>(m_nSamples, work, pixels, x, y);
}

// Keeps its histograms in local variables and leaves m_nSamples alone, which lets it be const.
void CMedianFilter3x3::FilterRow(const CPixelRows& source, int y, int xBegin, int xEnd, BYTE* dest) const
{
    MedianRow<3>(source, y, xBegin, xEnd, dest);
}

DWORD CMedianFilter5x5::FilterPixel(const CDibImage& work, BYTE* pixels, int x, int y)
{
    return MedianPixel<5>(m_nSamples, work, pixels, x, y);
}

void CMedianFilter5x5::FilterRow(const CPixelRows& source, int y, int xBegin, int xEnd, BYTE* dest) const
{
    MedianRow<5>(source, y, xBegin, xEnd, dest);
}

DWORD CMedianFilter7x7::FilterPixel(const CDibImage& work, BYTE* pixels, int x, int y)
{
    return MedianPixel<7>(m_nSamples, work, pixels, x, y);
}

void CMedianFilter7x7::FilterRow(const CPixelRows& source, int y, int xBegin, int xEnd, BYTE* dest) const
{
    MedianRow<7>(source, y, xBegin, xEnd, dest);
}

// ---- The image operations ----

int CDibImage::MeanFilter3x3()
{
    // The filter lives only for this call, so ApplyNeighbourhoodFilter must be finished with it on
    // return.
    CMeanFilter3x3 filter;
    return ApplyNeighbourhoodFilter(filter);
}

int CDibImage::MeanFilter5x5()
{
    CMeanFilter5x5 filter;
    return ApplyNeighbourhoodFilter(filter);
}

int CDibImage::MeanFilter7x7()
{
    CMeanFilter7x7 filter;
    return ApplyNeighbourhoodFilter(filter);
}

int CDibImage::MedianFilter3x3()
{
    CMedianFilter3x3 filter;
    return ApplyNeighbourhoodFilter(filter);
}

int CDibImage::MedianFilter5x5()
{
    CMedianFilter5x5 filter;
    return ApplyNeighbourhoodFilter(filter);
}

int CDibImage::MedianFilter7x7()
{
    CMedianFilter7x7 filter;
    return ApplyNeighbourhoodFilter(filter);
}
