#include "neighbourhood.h"

#include "parallel.h"

#include "../res/resource.h"

#include <algorithm>

void CPixelFilter::FilterRow(const CPixelRows&, int, int, int, BYTE*) const
{
}

namespace {

// The first point of the walk over the working copy (rows outer, columns
// inner) whose target pixel in the image cannot be written; row == height
// when every point can.
struct CWriteStop {
    std::int64_t row;
    std::int64_t column;
};

// Whether the locked block holds every pixel row its header promises, so
// writing through row pointers stays inside it.
bool RowsFitBlock(const CDibImage& image, const BYTE* header, const BYTE* bits)
{
    if (image.m_nHeight < 0 || image.m_nStride < 0)
        return false;
    const std::uint64_t needed = std::uint64_t(bits - header) + std::uint64_t(image.m_nHeight) * image.m_nStride;
    return needed <= GlobalSize(image.m_hDib);
}

// Target (left + x', top + y') is written only for a 24-bit picture with
// pixel access and only inside the picture; the first point that fails ends
// the walk. Rectangular selections make that point a matter of arithmetic.
CWriteStop FindWriteStop(const CDibImage& image, bool writable, const CSelectionBounds& bounds, std::int64_t width,
                         std::int64_t height)
{
    if (width <= 0 || height <= 0)
        return {height, 0};
    if (!writable)
        return {0, 0};
    const std::int64_t left = bounds.left, top = bounds.top;
    const std::int64_t imageWidth = image.m_nWidth, imageHeight = image.m_nHeight;

    std::int64_t columnStop = width;
    if (left < 0)
        columnStop = 0;
    else if (left + width > imageWidth)
        columnStop = std::max<std::int64_t>(0, imageWidth - left);

    std::int64_t rowStop = height;
    if (top < 0)
        rowStop = 0;
    else if (top + height > imageHeight)
        rowStop = std::max<std::int64_t>(0, imageHeight - top);

    if (rowStop == 0)
        return {0, 0};
    if (columnStop < width)
        return {0, columnStop};
    return {rowStop, 0};
}

// Filters through the filter's row path: whole rows of the working copy are
// written straight into the image rows, split across worker threads. The
// working copy's own selection is the whole copy, so no point is skipped.
bool FilterByRows(CDibImage& image, const CPixelFilter& filter, const CDibImage& work, const BYTE* workBits,
                  BYTE* imageBits, bool writable, const CSelectionBounds& bounds)
{
    const CPixelRows source{workBits, work.m_nWidth, work.m_nHeight, work.m_nStride};
    const std::int64_t width = work.m_nWidth, height = work.m_nHeight;
    const CWriteStop stop = FindWriteStop(image, writable, bounds, width, height);

    auto target = [&](std::int64_t row) {
        const std::int64_t imageRow = image.m_nHeight - 1 - (bounds.top + row);
        return imageBits + imageRow * image.m_nStride + std::int64_t(bounds.left) * 3;
    };
    ParallelRanges(
        0, int(stop.row),
        [&](int first, int last) {
            for (int row = first; row < last; ++row)
                filter.FilterRow(source, row, 0, int(width), target(row));
        },
        width * 16);
    if (stop.row >= height)
        return true;
    // The pixels of the failing row before the failing point are written too,
    // as the walk reached them first; the caller's Undo puts them back.
    if (stop.column > 0)
        filter.FilterRow(source, int(stop.row), 0, int(stop.column), target(stop.row));
    return false;
}

// Filters through FilterPixel, one pixel at a time in walk order. Used for
// filters that offer no row path; their FilterPixel may keep state, so this
// runs on one thread.
bool FilterByPixels(CDibImage& image, CPixelFilter& filter, CDibImage& work, BYTE* workBits, BYTE* imageBits,
                    bool writable, const CSelectionBounds& bounds)
{
    for (LONG row = 0; row < work.m_nHeight; ++row) {
        for (LONG column = 0; column < work.m_nWidth; ++column) {
            if (!work.m_pSelection->HitTest(POINT{column, row}))
                continue;
            const DWORD value = filter.FilterPixel(work, workBits, column, row);
            const std::int64_t x = std::int64_t(bounds.left) + column;
            const std::int64_t y = std::int64_t(bounds.top) + row;
            if (!writable || x < 0 || x >= image.m_nWidth || y < 0 || y >= image.m_nHeight)
                return false;
            if (!image.WritePixel(int(x), int(y), &value, imageBits))
                return false;
        }
    }
    return true;
}

} // namespace

int CDibImage::ApplyNeighbourhoodFilter(CPixelFilter& filter)
{
    if (!m_hDib || !m_pSelection)
        return 0;
    // Parameters that cannot be applied (a divisor of 0) are refused before
    // anything changes, history included.
    if (!filter.IsValid())
        return 0;

    // The copy of a picture that is not 24-bit stays black; the walk below
    // then fails at its first write, after the snapshot. Only a copy that
    // could not be made at all ends the call here.
    CDibImage work;
    CopySelectionTo(work);
    if (!work.m_hDib || !work.m_pSelection)
        return 0;
    RECT rect;
    m_pSelection->GetRect(&rect);
    const CSelectionBounds bounds = BoundsOf(rect);

    PrepareUndo(IDS_UNDO_FILTER);

    bool succeeded;
    {
        CGlobalLock imageLock(m_hDib);
        CGlobalLock workLock(work.m_hDib);
        BYTE* imageBits = GetDibBits(imageLock.Bytes());
        BYTE* workBits = GetDibBits(workLock.Bytes());
        const bool writable = Is24Bit() && CanAccessPixels() && RowsFitBlock(*this, imageLock.Bytes(), imageBits);
        succeeded = filter.HasRowPath()
                        ? FilterByRows(*this, filter, work, workBits, imageBits, writable, bounds)
                        : FilterByPixels(*this, filter, work, workBits, imageBits, writable, bounds);
    }
    if (!succeeded)
        Undo();
    return succeeded ? 1 : 0;
}
