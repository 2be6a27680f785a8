#include "neighbourhood.h"

#include "opframe.h"
#include "parallel.h"

#include "../res/resource.h"

#include <algorithm>
#include <cstring>

void CPixelFilter::FilterRow(const CPixelRows&, int, BYTE*, CRowScratch&) const {}

namespace {

// Whether the locked block holds every pixel row its header promises, so
// writing through row pointers stays inside it.
bool RowsFitBlock(const CDibImage& image, const BYTE* header, const BYTE* bits)
{
    if (image.m_nHeight < 0 || image.m_nStride < 0)
        return false;
    const std::uint64_t needed = std::uint64_t(bits - header) + std::uint64_t(image.m_nHeight) * image.m_nStride;
    return needed <= GlobalSize(image.m_hDib);
}

// True when every point of the bounds lies inside the picture, so every
// write of the walk succeeds.
bool BoundsInside(const CDibImage& image, const CSelectionBounds& bounds)
{
    return bounds.left >= 0 && bounds.top >= 0 && std::int64_t(bounds.left) + bounds.width <= image.m_nWidth
           && std::int64_t(bounds.top) + bounds.height <= image.m_nHeight;
}

// The filter's working rows: a copy of the selection's rows, streamed.
//
// The result of a row depends only on the unfiltered rows within the
// window's reach, so the engine filters in place: the rows are split into
// runs, and each run keeps copies of the unfiltered rows its next output
// rows read, in a ring of 2 h + 1 padded rows, writing each result straight
// into the picture. The h rows on either side of a run, which the
// neighbouring runs overwrite, are copied before any run starts. Every row
// is thus read from the picture once and written once.
//
// All working memory (rows, row tables, the filter's scratch) is one block
// reserved before anything changes. There are as many runs as workers, but
// never so many that the working memory outgrows the selection itself, so
// a high thread count costs no memory; results do not depend on the runs.
class CStreamedRows {
public:
    CStreamedRows(CDibImage& image, const CSelectionBounds& bounds, const CPixelFilter& filter, int threads)
        : m_image(image)
        , m_bounds(bounds)
        , m_nHalf(filter.WindowHalf())
        , m_nRowBytes(std::int64_t(bounds.width) * 3)
    {
        // Padded rows, 64-byte aligned lengths.
        m_nPadded = Align(m_nRowBytes + 2 * ROW_PAD);
        m_nRingRows = 2 * m_nHalf + 1;
        const CRowScratchSize scratch = filter.RowScratchSize(bounds.width);
        m_nValueBytes = Align(std::int64_t(scratch.nValues) * std::int64_t(sizeof(std::uint16_t)));
        m_nTagBytes = Align(std::int64_t(scratch.nTags) * std::int64_t(sizeof(std::int64_t)));
        const std::int64_t height = bounds.height;
        const std::int64_t perRun =
            (m_nRingRows + 2 * m_nHalf) * m_nPadded + m_nValueBytes + m_nTagBytes + 2 * m_nHalf * 8;
        const std::int64_t affordable = std::max<std::int64_t>(1, height * m_nRowBytes / perRun);
        m_nRuns = int(std::max<std::int64_t>(1, std::min<std::int64_t>({threads, height, affordable})));
        m_nRows = 1 + std::int64_t(m_nRingRows + 2 * m_nHalf) * m_nRuns;
        m_nTableEntries = (height + m_nRuns - 1) / m_nRuns + 2 * m_nHalf;
    }

    ~CStreamedRows() { GlobalFree(m_hMemory); }

    // Reserves the working memory; false when memory runs out.
    bool Reserve()
    {
        const std::uint64_t tables = std::uint64_t(Align(m_nTableEntries * std::int64_t(sizeof(const BYTE*))));
        m_nRunBytes = tables + std::uint64_t(m_nValueBytes + m_nTagBytes);
        const std::uint64_t bytes =
            std::uint64_t(m_nRows) * std::uint64_t(m_nPadded) + m_nRunBytes * std::uint64_t(m_nRuns) + 64;
        m_hMemory = GlobalAllocUninitialised(bytes);
        return m_hMemory != nullptr;
    }

    // Runs filter over every row: first the border rows of each run are
    // copied, then the runs filter on the worker threads.
    void Run(const CPixelFilter& filter, BYTE* imageBits)
    {
        m_pImageBits = imageBits;
        CGlobalLock lock(m_hMemory);
        m_pMemory = reinterpret_cast<BYTE*>(Align(std::int64_t(reinterpret_cast<std::uintptr_t>(lock.Bytes()))));
        // Row 0 of the working memory is the zero row; the padding of every
        // row is zeroed once here and never written again.
        std::memset(Slot(0), 0, std::size_t(m_nPadded));
        for (std::int64_t row = 1; row < m_nRows; ++row) {
            BYTE* slot = Slot(row);
            std::memset(slot, 0, ROW_PAD);
            std::memset(slot + ROW_PAD + m_nRowBytes, 0, std::size_t(m_nPadded - ROW_PAD - m_nRowBytes));
        }
        const std::int64_t height = m_bounds.height;
        ParallelRanges(
            0, m_nRuns,
            [&](int first, int last) {
                for (int run = first; run < last; ++run)
                    PrepareRun(run);
            },
            std::int64_t(4) * m_nHalf * m_nRowBytes);
        ParallelRanges(
            0, m_nRuns,
            [&](int first, int last) {
                for (int run = first; run < last; ++run)
                    FilterRun(filter, run);
            },
            height * m_nRowBytes * 8 / m_nRuns);
    }

private:
    static std::int64_t Align(std::int64_t bytes) { return (bytes + 63) / 64 * 64; }

    BYTE* Slot(std::int64_t row) const { return m_pMemory + row * m_nPadded; }
    const BYTE* ZeroRow() const { return Slot(0) + ROW_PAD; }

    // The row table of run, then its scratch values and tags.
    BYTE* RunMemory(int run) const { return m_pMemory + m_nRows * m_nPadded + std::int64_t(m_nRunBytes) * run; }
    const BYTE** Table(int run) const { return reinterpret_cast<const BYTE**>(RunMemory(run)); }
    CRowScratch Scratch(int run) const
    {
        BYTE* values = RunMemory(run) + Align(m_nTableEntries * std::int64_t(sizeof(const BYTE*)));
        return {reinterpret_cast<std::uint16_t*>(values), reinterpret_cast<std::int64_t*>(values + m_nValueBytes), -1};
    }

    int RunBegin(int run) const { return int(std::int64_t(m_bounds.height) * run / m_nRuns); }

    // Picture row y of the selection (0 = the selection's top row).
    BYTE* ImageRow(std::int64_t y) const
    {
        return m_pImageBits + (std::int64_t(m_image.m_nHeight) - 1 - (m_bounds.top + y)) * m_image.m_nStride
               + std::int64_t(m_bounds.left) * 3;
    }

    // The working rows of run: its ring, then its 2 h border rows.
    std::int64_t RunSlot(int run) const { return 1 + std::int64_t(run) * (m_nRingRows + 2 * m_nHalf); }

    void PrepareRun(int run)
    {
        const int begin = RunBegin(run), end = RunBegin(run + 1);
        const int first = begin - m_nHalf;
        const BYTE** table = Table(run);
        std::fill_n(table, end - begin + 2 * m_nHalf, ZeroRow());
        const std::int64_t base = RunSlot(run);
        int border = 0;
        for (int y = first; y < end + m_nHalf; ++y) {
            if (y < 0 || y >= m_bounds.height)
                continue;
            BYTE* row;
            if (y >= begin && y < end) {
                row = Slot(base + (y - begin) % m_nRingRows) + ROW_PAD;
            } else {
                row = Slot(base + m_nRingRows + border++) + ROW_PAD;
                std::memcpy(row, ImageRow(y), std::size_t(m_nRowBytes));
            }
            table[y - first] = row;
        }
    }

    void FilterRun(const CPixelFilter& filter, int run)
    {
        const int begin = RunBegin(run), end = RunBegin(run + 1);
        CPixelRows rows{Table(run), begin - m_nHalf, m_bounds.width, m_bounds.height};
        CRowScratch scratch = Scratch(run);
        int copied = begin;
        for (int y = begin; y < end; ++y) {
            // The ring takes the unfiltered rows up to y + h before row y is
            // overwritten.
            for (; copied < end && copied <= y + m_nHalf; ++copied)
                std::memcpy(const_cast<BYTE*>(rows.Row(copied)), ImageRow(copied), std::size_t(m_nRowBytes));
            filter.FilterRow(rows, y, ImageRow(y), scratch);
        }
    }

    CDibImage& m_image;
    CSelectionBounds m_bounds;
    BYTE* m_pImageBits = nullptr;
    int m_nHalf;
    std::int64_t m_nRowBytes;
    int m_nRuns = 1;
    std::int64_t m_nPadded = 0;
    int m_nRingRows = 1;
    std::int64_t m_nRows = 0;
    std::int64_t m_nTableEntries = 0;
    std::int64_t m_nValueBytes = 0;
    std::int64_t m_nTagBytes = 0;
    std::uint64_t m_nRunBytes = 0;
    HGLOBAL m_hMemory = nullptr;
    BYTE* m_pMemory = nullptr;
};

// Filters through FilterPixel, one pixel at a time in walk order, from a
// working copy of the selection. Used for filters that offer no row path,
// whose FilterPixel may keep state, and wherever the walk cannot write
// every point (a picture of another depth, a selection reaching outside the
// picture): the first point that cannot be written ends the walk, and the
// points before it keep their results.
bool FilterByPixels(CDibImage& image, CPixelFilter& filter, CDibImage& work, const CSelectionBounds& bounds)
{
    CGlobalLock imageLock(image.m_hDib);
    CGlobalLock workLock(work.m_hDib);
    BYTE* imageBits = GetDibBits(imageLock.Bytes());
    BYTE* workBits = GetDibBits(workLock.Bytes());
    const bool writable =
        image.Is24Bit() && image.CanAccessPixels() && RowsFitBlock(image, imageLock.Bytes(), imageBits);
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
    RECT rect;
    m_pSelection->GetRect(&rect);
    const CSelectionBounds bounds = BoundsOf(rect);

    bool streamed = false;
    if (filter.HasRowPath() && Is24Bit() && CanAccessPixels() && BoundsInside(*this, bounds)) {
        CGlobalLock lock(m_hDib);
        streamed = lock && RowsFitBlock(*this, lock.Bytes(), GetDibBits(lock.Bytes()));
    }
    if (streamed) {
        // Every point can be written: the rows stream through the filter.
        if (bounds.IsEmpty())
            return PrepareUndoOrRefuse(*this, IDS_UNDO_FILTER) ? 1 : 0;
        // The working memory is reserved before the snapshot: without it
        // the call fails with nothing changed.
        CStreamedRows rows(*this, bounds, filter, GetWorkerThreads());
        if (!rows.Reserve() || !PrepareUndoOrRefuse(*this, IDS_UNDO_FILTER))
            return 0;
        CGlobalLock lock(m_hDib);
        rows.Run(filter, GetDibBits(lock.Bytes()));
        return 1;
    }

    // The copy of a picture that is not 24-bit stays black; the walk below
    // then fails at its first write, after the snapshot. Only a copy that
    // could not be made at all ends the call here.
    CDibImage work;
    CopySelectionTo(work);
    if (!work.m_hDib || !work.m_pSelection || !PrepareUndoOrRefuse(*this, IDS_UNDO_FILTER))
        return 0;
    const bool succeeded = FilterByPixels(*this, filter, work, bounds);
    if (!succeeded)
        UndoFailedOperation();
    return succeeded ? 1 : 0;
}
