// Neighbourhood filters: the abstract filter CPixelFilter that the engine
// (FilterSelection, CDibImage::ApplyNeighbourhoodFilter) runs over the
// selection, the 3x3 and 7x7 convolution kernels, and the mean and median
// filters. The built-in 3x3 masks are rows of the operation table.
#pragma once

#include "dibimage.h"

#include <bit>
#include <cstdint>
#include <span>

// The rows of a 24-bit working picture as the row path reads them, addressed
// top row first. Every row, also one outside the picture, can be read: rows
// outside it are all zeros, and each row is framed by ROW_PAD bytes of zeros
// on either side, so columns outside the picture read as 0 too and vector
// loads may run up to ROW_PAD bytes past either end.
constexpr int ROW_PAD = 128;

struct CPixelRows {
    const BYTE* const* ppRows = nullptr; // row y is ppRows[y - nFirstRow]
    int nFirstRow = 0;
    LONG nWidth = 0;
    LONG nHeight = 0;

    // Rows nBareBegin .. nBareEnd - 1 are read where the picture holds them,
    // without the frame: only their bytes 0 .. 3 nWidth - 1 exist. Only a
    // filter that reads new rows alone (CPixelFilter::ReadsNewRowsOnly) is
    // given such rows, and only as the new top row of a window it continues.
    int nBareBegin = 0;
    int nBareEnd = 0;
    // For a filter that fetches ahead (CPixelFilter::FetchesAhead), the
    // picture row that the next call reads, for the filter to fetch while it
    // works (null when there is none); the engine fetches it at once for
    // all other filters.
    const BYTE* pAhead = nullptr;

    const BYTE* Row(int y) const { return ppRows[y - nFirstRow]; }
    bool HasRow(int y) const { return y >= 0 && y < nHeight; }
    bool HasBareRows() const { return nBareEnd > nBareBegin; }
    bool IsBare(int y) const { return y >= nBareBegin && y < nBareEnd; }
};

// Working memory that the engine keeps for a filter across the rows of one
// run of rows, handed to every FilterRow of the run in descending row order
// (up the picture, from the run's bottom row); the filter decides its use,
// and its results must not depend on the order. The engine reserves what the filter's
// RowScratchSize asks for before the walk starts, so FilterRow never
// allocates. A new run starts with nTag -1.
struct CRowScratch {
    std::uint16_t* pValues = nullptr;
    std::int64_t* pTags = nullptr;
    std::int64_t nTag = -1;
};

struct CRowScratchSize {
    std::size_t nValues = 0;
    std::size_t nTags = 0;
};

// A filter computes the new colour of one pixel from a working picture alone.
// Filters are plain values built for one call.
class CPixelFilter {
public:
    virtual ~CPixelFilter() = default;

    // The new packed colour (0x00BBGGRR) of pixel (x, y) of work. pixels is
    // work's locked pixel rows, or null to let each sample lock by itself. A
    // sample outside work, or any sample of a work image that is not 24-bit,
    // counts as missing.
    virtual DWORD FilterPixel(const CDibImage& work, BYTE* pixels, int x, int y) = 0;

    // FALSE when the filter's parameters cannot be applied (a divisor of 0);
    // the engine then refuses before it changes anything.
    virtual BOOL IsValid() const { return TRUE; }

    // True when FilterRow gives exactly the results of FilterPixel and may be
    // called from several threads at once. The engine then filters whole
    // rows through pointers instead of calling FilterPixel per pixel.
    virtual bool HasRowPath() const { return false; }

    // How far the window reaches from its centre (1 for 3x3, 3 for 7x7);
    // only asked when HasRowPath.
    virtual int WindowHalf() const { return 0; }

    // Writes the filtered pixels 0 .. width - 1 of row y of source to dest as
    // blue, green, red byte triples, and not a byte more. Reads only the rows
    // y - WindowHalf() .. y + WindowHalf(). Only called when HasRowPath.
    virtual void FilterRow(const CPixelRows& source, int y, BYTE* dest, CRowScratch& scratch) const;

    // The scratch FilterRow needs for rows of width pixels: nValues 16-bit
    // values and nTags tags. Only asked when HasRowPath.
    virtual CRowScratchSize RowScratchSize(LONG /*width*/) const { return {}; }

    // True when FilterRow, once it has filtered row y + 1 with the same
    // scratch, reads of row y's window its new top row y - WindowHalf()
    // alone, and keeps to that whenever it is given bare rows. The engine
    // then reads those rows in place instead of copying them. Asked once a
    // walk, only when HasRowPath.
    virtual bool ReadsNewRowsOnly() const { return false; }

    // True when a filter that reads new rows alone fetches the picture row
    // of its next call (CPixelRows::pAhead) itself. Asked once a walk, only
    // when ReadsNewRowsOnly.
    virtual bool FetchesAhead() const { return false; }
};

// The window sample (column, row) of work for a filter's FilterPixel, or
// false when it is missing: outside work, or work is not 24-bit.
inline bool ReadWindowSample(const CDibImage& work, BYTE* pixels, int column, int row, DWORD& sample)
{
    if (column < 0 || column >= work.GetWidth() || row < 0 || row >= work.GetHeight() || !work.Is24Bit())
        return false;
    return work.ReadPixel(column, row, &sample, pixels) != 0;
}

// floor(x / divisor) for every x below 2^15 as ((x * nMultiplier) >> 16) >>
// nShift, which 16-bit vector lanes compute (divisor 2 .. 32768). With
// 2^nShift < divisor <= 2^(nShift + 1), nMultiplier = ceil(2^(16 + nShift) /
// divisor) fits 16 bits, and its excess over 2^(16 + nShift) / divisor adds
// less than 2^15 / 2^(16 + nShift), at most 1 / divisor, to the quotient
// x / divisor: never enough to reach the next integer.
struct CDivision16 {
    std::uint16_t nMultiplier;
    int nShift;
};

constexpr CDivision16 ExactDivision16(unsigned divisor)
{
    const int shift = int(std::bit_width(divisor - 1)) - 1;
    return {std::uint16_t(((std::uint64_t(1) << (16 + shift)) + divisor - 1) / divisor), shift};
}

// ---- Convolution kernels ----

// A 3x3 convolution: v = sum / divisor + bias per channel, clipped to
// 0..255. m_nCoef is stored column by column: element 3c + r weighs the
// neighbour in column x - 1 + c and row y - 1 + r.
class CKernel3x3 : public CPixelFilter {
public:
    // The identity: centre 1, divisor 1, bias 0.
    CKernel3x3();
    // The kernel of a mask written as image rows top to bottom, each with the
    // columns left to right; divisor 1, bias 0.
    static CKernel3x3 FromRows(const int (&rows)[3][3]);

    DWORD FilterPixel(const CDibImage& work, BYTE* pixels, int x, int y) override;
    BOOL IsValid() const override { return m_nDivisor != 0; }
    bool HasRowPath() const override { return true; }
    int WindowHalf() const override { return 1; }
    void FilterRow(const CPixelRows& source, int y, BYTE* dest, CRowScratch& scratch) const override;

    int m_nCoef[9];
    int m_nDivisor;
    int m_nBias;
};

// The user-defined 7x7 convolution; element 7c + r of m_nCoef weighs the
// neighbour in column x - 3 + c and row y - 3 + r. A divisor of 0 makes the
// kernel invalid.
class CKernel7x7 : public CPixelFilter {
public:
    // The identity: centre (element 24) 1, divisor 1, bias 0.
    CKernel7x7();
    // The kernel of 49 cells given row by row as the dialog grid shows them:
    // the cell in screen row r and column c becomes element 7c + r.
    static CKernel7x7 FromGrid(std::span<const int, 49> cells, int divisor, int bias);

    DWORD FilterPixel(const CDibImage& work, BYTE* pixels, int x, int y) override;
    BOOL IsValid() const override { return m_nDivisor != 0; }
    bool HasRowPath() const override { return true; }
    int WindowHalf() const override { return 3; }
    void FilterRow(const CPixelRows& source, int y, BYTE* dest, CRowScratch& scratch) const override;

    int m_nCoef[49];
    int m_nDivisor;
    int m_nBias;
};

// The convolution shared by both kernel sizes: size x size coefficients
// stored column by column. Sums are formed in 64 bits, so no coefficient
// choice overflows; the quotient truncates toward zero, the bias is added,
// and the result is clipped to 255 first and then to 0.
DWORD ConvolvePixel(const int* coef, int size, int divisor, int bias, const CDibImage& work, BYTE* pixels, int x,
                    int y);
void ConvolveRow(const int* coef, int size, int divisor, int bias, const CPixelRows& source, int y, BYTE* dest);

// ---- Mean and median ----

// Mean over the N x N window: the sums of the samples that exist divided by
// N x N (missing samples count as black), truncating.
template <int N>
class CMeanFilter : public CPixelFilter {
public:
    static_assert(N == 3 || N == 5 || N == 7);

    DWORD FilterPixel(const CDibImage& work, BYTE* pixels, int x, int y) override;
    bool HasRowPath() const override { return true; }
    int WindowHalf() const override { return (N - 1) / 2; }
    void FilterRow(const CPixelRows& source, int y, BYTE* dest, CRowScratch& scratch) const override;
    CRowScratchSize RowScratchSize(LONG width) const override;
    bool ReadsNewRowsOnly() const override;
    bool FetchesAhead() const override;
};

using CMeanFilter3x3 = CMeanFilter<3>;
using CMeanFilter5x5 = CMeanFilter<5>;
using CMeanFilter7x7 = CMeanFilter<7>;
extern template class CMeanFilter<3>;
extern template class CMeanFilter<5>;
extern template class CMeanFilter<7>;

// Vector median over the N x N window: the whole colour of the sample at
// position n / 2 when the n existing samples, visited column by column (rows
// top to bottom within a column), are sorted stably by R + G + B.
template <int N>
class CMedianFilter : public CPixelFilter {
public:
    static_assert(N == 3 || N == 5 || N == 7);

    DWORD FilterPixel(const CDibImage& work, BYTE* pixels, int x, int y) override;
    bool HasRowPath() const override { return true; }
    int WindowHalf() const override { return (N - 1) / 2; }
    void FilterRow(const CPixelRows& source, int y, BYTE* dest, CRowScratch& scratch) const override;
    CRowScratchSize RowScratchSize(LONG width) const override;

    // The samples of the last FilterPixel, reused for every pixel.
    DWORD m_nSamples[N * N] = {};
};

using CMedianFilter3x3 = CMedianFilter<3>;
using CMedianFilter5x5 = CMedianFilter<5>;
using CMedianFilter7x7 = CMedianFilter<7>;
extern template class CMedianFilter<3>;
extern template class CMedianFilter<5>;
extern template class CMedianFilter<7>;

// The comparison of the median filters in the form of the C library sort,
// over two packed colours (pointers to DWORD): 0 when the colours are equal,
// otherwise -1 when R + G + B of a is at most that of b, else +1.
int CompareChannelSum(const void* a, const void* b);
