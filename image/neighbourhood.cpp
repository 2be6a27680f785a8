#include "neighbourhood.h"

#include "opframe.h"
#include "parallel.h"
#include "selectionops.h"

#include <hwy/cache_control.h>

#include <algorithm>
#include <cstring>
#include <optional>

void CPixelFilter::FilterRow(const CPixelRows&, int, BYTE*, CRowScratch&) const {}

namespace {

// True when a 24-bit working copy of the bounds could be made: a walk that
// cannot write every point filters the selection as it lies in such a copy
// (points outside the picture black), and a selection whose copy no block
// could hold is refused before anything changes.
bool CopyCouldExist(const CSelectionBounds& bounds)
{
    const std::uint64_t stride = DibStride(bounds.width, 24);
    return stride <= 0x7FFFFFFF && std::uint64_t(bounds.height) * stride <= MAX_DIB_BYTES - sizeof(BITMAPINFOHEADER);
}

// The filter's working rows: a copy of the selection's rows, streamed.
//
// The result of a row depends only on the unfiltered rows within the
// window's reach, so the engine filters in place: the rows are split into
// runs, and each run, going up from its bottom row, keeps copies of the
// unfiltered rows its next output rows read, in a ring of 2 h + 1 padded
// rows, writing each result straight into the picture. The h rows on either side of a run, which the
// neighbouring runs overwrite, are copied before any run starts. Every row
// is thus read from the picture once and written once. A filter that reads
// each row only as the new top row of a window it continues
// (ReadsNewRowsOnly) reads the rows above a run's first window where the
// picture holds them, without the copy. The row of the next call is fetched
// ahead while a row is filtered: at once before it, or, for a filter that
// fetches ahead itself (FetchesAhead), by the filter as it goes.
//
// Only the first outputRows rows of the selection are filtered and written
// (all of them, unless the selection reaches below the picture); the rows
// after them read as black rows, as in a working copy of the selection.
//
// All working memory (rows, row tables, the filter's scratch) is one block
// reserved before anything changes. There are as many runs as workers, but
// never so many that the working memory outgrows the selection itself, so
// a high thread count costs no memory; results do not depend on the runs.
class CStreamedRows {
public:
    CStreamedRows(CDibImage& image, const CSelectionBounds& bounds, LONG outputRows, const CPixelFilter& filter,
                  int threads)
        : m_image(image)
        , m_bounds(bounds)
        , m_nOutputRows(outputRows)
        , m_nHalf(filter.WindowHalf())
        , m_nRowBytes(std::int64_t(bounds.width) * 3)
        , m_bNewRowsOnly(filter.ReadsNewRowsOnly())
        , m_bFetchesAhead(m_bNewRowsOnly && filter.FetchesAhead())
    {
        // Padded rows, 64-byte aligned lengths.
        m_nPadded = Align(m_nRowBytes + 2 * ROW_PAD);
        m_nRingRows = 2 * m_nHalf + 1;
        const CRowScratchSize scratch = filter.RowScratchSize(bounds.width);
        m_nValueBytes = Align(std::int64_t(scratch.nValues) * std::int64_t(sizeof(std::uint16_t)));
        m_nTagBytes = Align(std::int64_t(scratch.nTags) * std::int64_t(sizeof(std::int64_t)));
        const std::int64_t height = outputRows;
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
        const std::int64_t height = m_nOutputRows;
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

    int RunBegin(int run) const { return int(std::int64_t(m_nOutputRows) * run / m_nRuns); }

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
            if (y < 0 || y >= m_nOutputRows)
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
        const BYTE** table = Table(run);
        CPixelRows rows{table, begin - m_nHalf, m_bounds.width, m_bounds.height};
        // A filter that reads new rows alone reads the run's rows above its
        // first window where the picture holds them: the run writes each
        // such row only after it has read it for the last time.
        if (m_bNewRowsOnly) {
            rows.nBareBegin = begin;
            rows.nBareEnd = std::max(begin, end - 1 - m_nHalf);
        }
        CRowScratch scratch = Scratch(run);
        // From the run's bottom row up: the block stores rows bottom-up, so
        // the rows follow one another upwards through memory, where the
        // processor fetches ahead of the copies. The ring takes the
        // unfiltered rows up to y - h before row y is overwritten, and the
        // row it takes next is fetched while row y is filtered.
        int copied = end - 1;
        for (int y = end - 1; y >= begin; --y) {
            for (; copied >= begin && copied >= y - m_nHalf; --copied) {
                if (rows.IsBare(copied))
                    table[copied - rows.nFirstRow] = ImageRow(copied);
                else
                    std::memcpy(const_cast<BYTE*>(rows.Row(copied)), ImageRow(copied), std::size_t(m_nRowBytes));
            }
            rows.pAhead = m_bFetchesAhead && copied >= begin ? ImageRow(copied) : nullptr;
            if (copied >= begin && !m_bFetchesAhead) {
                const BYTE* next = ImageRow(copied);
                for (std::int64_t at = 0; at < m_nRowBytes; at += 64)
                    hwy::Prefetch(next + at);
            }
            filter.FilterRow(rows, y, ImageRow(y), scratch);
        }
    }

    CDibImage& m_image;
    CSelectionBounds m_bounds;
    LONG m_nOutputRows;
    BYTE* m_pImageBits = nullptr;
    int m_nHalf;
    std::int64_t m_nRowBytes;
    bool m_bNewRowsOnly;
    bool m_bFetchesAhead;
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

// The partial row of a walk that meets the picture's right edge in the
// selection's first row: its first columns (those inside the picture) are
// filtered as in a working copy of the selection, whose other rows and
// columns are black, and written back. The result of a column depends on
// the columns within the window's reach alone, so the copy is cut there.
class CPartialRow {
public:
    CPartialRow(const CSelectionBounds& bounds, std::int64_t columns, const CPixelFilter& filter)
        : m_bounds(bounds)
        , m_nColumns(columns)
        , m_nHalf(filter.WindowHalf())
    {
        m_nWidth = LONG(std::min<std::int64_t>(bounds.width, columns + m_nHalf));
        m_nPadded = Align(std::int64_t(m_nWidth) * 3 + 2 * ROW_PAD);
        const CRowScratchSize scratch = filter.RowScratchSize(m_nWidth);
        m_nValueBytes = Align(std::int64_t(scratch.nValues) * std::int64_t(sizeof(std::uint16_t)));
        m_nTagBytes = Align(std::int64_t(scratch.nTags) * std::int64_t(sizeof(std::int64_t)));
    }

    ~CPartialRow() { GlobalFree(m_hMemory); }

    // Reserves the working memory; false when memory runs out.
    bool Reserve()
    {
        // The copied row, a black row, the result row and the row table,
        // then the filter's scratch.
        const std::uint64_t bytes = 3 * std::uint64_t(m_nPadded) + 64 + std::uint64_t(m_nValueBytes + m_nTagBytes) + 64;
        m_hMemory = GlobalAllocUninitialised(bytes);
        return m_hMemory != nullptr;
    }

    void Run(const CPixelFilter& filter, CDibImage& image, BYTE* imageBits)
    {
        CGlobalLock lock(m_hMemory);
        BYTE* memory = reinterpret_cast<BYTE*>(Align(std::int64_t(reinterpret_cast<std::uintptr_t>(lock.Bytes()))));
        BYTE* copied = memory;
        BYTE* black = memory + m_nPadded;
        BYTE* result = black + m_nPadded;
        const BYTE** table = reinterpret_cast<const BYTE**>(result + m_nPadded);
        BYTE* values = reinterpret_cast<BYTE*>(table) + 64;
        std::memset(copied, 0, std::size_t(2 * m_nPadded));
        BYTE* row = PictureRow(image, imageBits, m_bounds.top) + std::int64_t(m_bounds.left) * 3;
        std::memcpy(copied + ROW_PAD, row, std::size_t(m_nColumns * 3));
        // The window rows of the selection's first row: rows above it are
        // missing, rows below it black.
        for (int r = 0; r < 2 * m_nHalf + 1; ++r)
            table[r] = (r == m_nHalf ? copied : black) + ROW_PAD;
        const CPixelRows rows{table, -m_nHalf, m_nWidth, m_bounds.height};
        CRowScratch scratch{reinterpret_cast<std::uint16_t*>(values),
                            reinterpret_cast<std::int64_t*>(values + m_nValueBytes), -1};
        filter.FilterRow(rows, 0, result, scratch);
        std::memcpy(row, result, std::size_t(m_nColumns * 3));
    }

private:
    static std::int64_t Align(std::int64_t bytes) { return (bytes + 63) / 64 * 64; }

    CSelectionBounds m_bounds;
    std::int64_t m_nColumns;
    int m_nHalf;
    LONG m_nWidth = 0;
    std::int64_t m_nPadded = 0;
    std::int64_t m_nValueBytes = 0;
    std::int64_t m_nTagBytes = 0;
    HGLOBAL m_hMemory = nullptr;
};

// The walk of a filter with a row form: the extent the point operations
// walk (full rows, or the part of the first row inside the picture) is
// filtered as a working copy of the selection would give it, and the walk
// fails where that extent ends short of the selection. Every point inside
// the picture streams through the filter in place.
class CRowWalk {
public:
    CRowWalk(CDibImage& image, const CPixelFilter& filter)
        : m_image(image)
        , m_filter(filter)
    {
    }

    // Plans the walk of bounds and reserves its memory; false when that
    // memory cannot be had, or no working copy of the bounds could be.
    bool Prepare(const CSelectionBounds& bounds)
    {
        m_bounds = bounds;
        if (bounds.IsEmpty())
            return true;
        m_bWritable = HasPixels24(m_image);
        m_extent = m_bWritable ? RowWalkExtent(bounds, m_image.GetWidth(), m_image.GetHeight())
                               : CWalkExtent{bounds.top, 0, true};
        if (m_extent.m_bReachesOutside && !CopyCouldExist(bounds))
            return false;
        if (!m_bWritable)
            return true;
        const LONG fullRows = LONG(m_extent.m_nFullRowsEnd - bounds.top);
        if (fullRows > 0) {
            m_rows.emplace(m_image, bounds, fullRows, m_filter, GetWorkerThreads());
            return m_rows->Reserve();
        }
        if (m_extent.m_nPartialColumns > 0) {
            m_partial.emplace(bounds, m_extent.m_nPartialColumns, m_filter);
            return m_partial->Reserve();
        }
        return true;
    }

    // Filters the planned extent; false when the walk meets a point it
    // cannot write.
    bool Run()
    {
        if (m_bounds.IsEmpty())
            return true;
        if (m_rows || m_partial) {
            CGlobalLock lock(m_image.GetDibHandle());
            BYTE* bits = GetDibBits(lock.Bytes());
            if (m_rows)
                m_rows->Run(m_filter, bits);
            else
                m_partial->Run(m_filter, m_image, bits);
        }
        return !m_extent.m_bReachesOutside;
    }

private:
    CDibImage& m_image;
    const CPixelFilter& m_filter;
    CSelectionBounds m_bounds{};
    bool m_bWritable = false;
    CWalkExtent m_extent{};
    std::optional<CStreamedRows> m_rows;
    std::optional<CPartialRow> m_partial;
};

// The walk of a filter given by FilterPixel alone: one pixel at a time in
// walk order, from a working copy of the selection (made before the
// snapshot). The first point that cannot be written (a picture of another
// depth, a point outside the picture) ends the walk, and the points before
// it keep their results.
bool FilterByPixels(CDibImage& image, CPixelFilter& filter, CDibImage& work, const CSelectionBounds& bounds)
{
    CGlobalLock imageLock(image.m_hDib);
    CGlobalLock workLock(work.m_hDib);
    BYTE* imageBits = GetDibBits(imageLock.Bytes());
    BYTE* workBits = GetDibBits(workLock.Bytes());
    const bool writable = HasPixels24(image);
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

int FilterSelection(CDibImage& image, UINT undoId, CPixelFilter& filter)
{
    // Parameters that cannot be applied (a divisor of 0) are refused before
    // anything changes, history included.
    if (!image.m_hDib || !filter.IsValid())
        return 0;
    if (filter.HasRowPath()) {
        CRowWalk walk(image, filter);
        return RunOperationFrame(
            image, undoId, [&](const CSelectionBounds& bounds) { return walk.Prepare(bounds); },
            [&](const CSelectionBounds&) { return walk.Run(); });
    }
    // The copy of a picture that is not 24-bit stays black; the walk then
    // fails at its first write, after the snapshot. Only a copy that could
    // not be made at all ends the call before it.
    CDibImage work;
    const auto copy = [&](const CSelectionBounds&) {
        image.CopySelectionTo(work);
        return work.m_hDib && work.m_pSelection;
    };
    return RunOperationFrame(image, undoId, copy, [&](const CSelectionBounds& bounds) {
        return FilterByPixels(image, filter, work, bounds);
    });
}
