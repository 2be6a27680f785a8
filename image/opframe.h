// The operation frame that every pixel-changing operation runs through: the
// walks over the selection, row addressing, and the frame itself.
#pragma once

#include "dibimage.h"
#include "parallel.h"
#include "pixels.h"
#include "rowkernels.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>

// Start of picture row y within the locked pixel rows of image: row y of the
// picture is block row height - 1 - y.
inline BYTE* PictureRow(const CDibImage& image, BYTE* bits, std::int64_t y)
{
    return bits + (std::int64_t(image.GetHeight()) - 1 - y) * image.GetStride();
}
inline const BYTE* PictureRow(const CDibImage& image, const BYTE* bits, std::int64_t y)
{
    return PictureRow(image, const_cast<BYTE*>(bits), y);
}

// The same 256-entry mapping applied to each of the three channels.
struct CChannelTable {
    BYTE m_value[256];
};

// True when every pixel of image can be read and written as a 24-bit colour.
inline bool HasPixels24(const CDibImage& image)
{
    return image.GetDibHandle() && image.Is24Bit() && image.CanAccessPixels();
}

// ---- The selection walk ----

// How far a walk of a selection's bounding rectangle, rows outer and columns
// inner, gets before it meets its first point outside the picture, where a
// per-point walk stops: rows [bounds.top, fullRowsEnd) lie wholly inside,
// then m_nPartialColumns points of row m_nFullRowsEnd, then (if
// m_bReachesOutside) the failing point.
struct CWalkExtent {
    std::int64_t m_nFullRowsEnd;
    std::int64_t m_nPartialColumns;
    bool m_bReachesOutside;
};

inline CWalkExtent RowWalkExtent(const CSelectionBounds& bounds, std::int64_t width, std::int64_t height)
{
    const std::int64_t top = bounds.top;
    const std::int64_t left = bounds.left;
    const std::int64_t right = left + bounds.width;
    const std::int64_t bottom = top + bounds.height;
    if (bounds.IsEmpty())
        return {top, 0, false};
    if (top < 0 || top >= height || left < 0 || left >= width)
        return {top, 0, true};
    if (right > width)
        return {top, width - left, true};
    if (bottom > height)
        return {height, 0, true};
    return {bottom, 0, false};
}

// Hands span(pixels, count) the selected pixels of each row of a 24-bit
// picture; bits are the locked pixel rows. The selection is a rectangle, so
// each row of its bounds is one span. The rows wholly inside the picture come
// in any order (span must touch nothing but its pixels), with threaded set
// on worker threads; the partial row before a failing point comes last.
// Returns false when the walk meets a point it cannot read or write (a
// picture of another depth, or a point outside the picture); the spans
// before that point have been handed over, as a per-point walk would have
// processed them.
template <class Span>
bool WalkSelectedRows(const CDibImage& image, const CSelectionBounds& bounds, BYTE* bits, bool threaded, Span&& span)
{
    if (bounds.IsEmpty())
        return true;
    if (!HasPixels24(image))
        return false;
    const CWalkExtent extent = RowWalkExtent(bounds, image.GetWidth(), image.GetHeight());
    const std::int64_t offset = std::int64_t(bounds.left) * 3;
    // Each run of rows from its bottom row up: the block stores rows bottom-up,
    // so the spans follow one another upwards through memory, where the
    // processor's prefetching keeps up with the kernels.
    auto rows = [&](int first, int last) {
        for (int y = last - 1; y >= first; --y)
            span(PictureRow(image, bits, y) + offset, std::int64_t(bounds.width));
    };
    const int top = bounds.top;
    const int end = int(extent.m_nFullRowsEnd);
    if (threaded) {
        if (!ParallelRanges(top, end, rows, bounds.width))
            return false;
    } else {
        rows(top, end);
    }
    if (extent.m_nPartialColumns > 0)
        span(PictureRow(image, bits, extent.m_nFullRowsEnd) + offset, extent.m_nPartialColumns);
    return !extent.m_bReachesOutside;
}

// Like WalkSelectedRows, for walks that gather results per run of rows:
// run(pixels, forEachSpan) is called once for each run of rows, possibly on
// several threads at once, with the number of selected pixels in the run,
// and forEachSpan(span) hands span the selected pixels of each row of that
// run. Each run's rows come from its bottom row up, in the order the block
// stores them. The rows wholly inside the picture are cut into four runs
// per worker thread, which evens out threads slowed by other work while a
// run stays large enough to pay for tables of its own (one worker takes
// all those rows as one run); the partial row before a failing point, if
// any, comes as a run of its own. The rows of a run have the same length.
template <class Run>
bool WalkSelectedRuns(const CDibImage& image, const CSelectionBounds& bounds, const BYTE* bits, Run&& run)
{
    if (bounds.IsEmpty())
        return true;
    if (!HasPixels24(image))
        return false;
    const CWalkExtent extent = RowWalkExtent(bounds, image.GetWidth(), image.GetHeight());
    const std::int64_t offset = std::int64_t(bounds.left) * 3;
    const std::int64_t width = bounds.width;
    const std::int64_t rows = extent.m_nFullRowsEnd - bounds.top;
    const int workers = GetWorkerThreads();
    const int runs = int(std::min<std::int64_t>(workers > 1 ? std::int64_t(workers) * 4 : 1, rows));
    const bool ran = ParallelRanges(
        0, runs,
        [&](int firstRun, int lastRun) {
            for (int r = firstRun; r < lastRun; ++r) {
                const std::int64_t first = bounds.top + rows * r / runs;
                const std::int64_t last = bounds.top + rows * (r + 1) / runs;
                run((last - first) * width, [&](auto&& span) {
                    for (std::int64_t y = last - 1; y >= first; --y)
                        span(PictureRow(image, bits, y) + offset, width);
                });
            }
        },
        runs > 0 ? rows / runs * width : 0);
    if (!ran)
        return false;
    if (extent.m_nPartialColumns > 0)
        run(extent.m_nPartialColumns, [&](auto&& span) {
            span(PictureRow(image, bits, extent.m_nFullRowsEnd) + offset, extent.m_nPartialColumns);
        });
    return !extent.m_bReachesOutside;
}

// ---- The operation frame ----

// Runs one pixel-changing operation: fails at once without a pixel block
// (or selection); hands prepare the normalised bounds of the selection to
// reserve what the walk needs (false: no memory, and the call fails with
// nothing changed); takes the undo snapshot named by undoId (failing with
// nothing changed when it cannot be made); hands walk the bounds, and rolls
// the image back through the history when walk reports a failed point.
// prepare and walk lock what they need and release it before returning.
// Checks that must refuse without a snapshot (parameters, palette) belong
// in front of the call, and the walk itself allocates nothing.
//
// The rollback runs only when the snapshot was recorded: with no snapshot
// of this operation on the list, it would bring back an earlier state.
template <class Prepare, class Walk>
int RunOperationFrame(CDibImage& image, UINT undoId, Prepare&& prepare, Walk&& walk)
{
    if (!image.GetDibHandle() || !image.GetSelection())
        return 0;
    RECT rect;
    image.GetSelection()->GetRect(&rect);
    const CSelectionBounds bounds = BoundsOf(rect);
    if (!prepare(bounds))
        return 0;
    const BOOL recorded = image.PrepareUndo(undoId);
    if (!recorded && image.GetUndoLevels() > 0)
        return 0;
    if (walk(bounds))
        return 1;
    if (recorded)
        image.UndoFailedOperation();
    return 0;
}

// The frame for walks that need nothing reserved.
template <class Walk>
int RunOperationFrame(CDibImage& image, UINT undoId, Walk&& walk)
{
    return RunOperationFrame(
        image, undoId, [](const CSelectionBounds&) { return true; }, walk);
}

// A point operation given as a row kernel: rows(pixels, count) turns the
// count selected 24-bit pixels that start at pixels into their new colours,
// each from its own colour alone. Rows go to worker threads, so rows must
// touch nothing but its pixels.
template <class RowFn>
int RunRowOperation(CDibImage& image, UINT undoId, RowFn rows)
{
    return RunOperationFrame(image, undoId, [&](const CSelectionBounds& bounds) {
        CGlobalLock lock(image.GetDibHandle());
        if (!lock)
            return bounds.IsEmpty();
        BYTE* bits = GetDibBits(lock.Bytes());
        return WalkSelectedRows(image, bounds, bits, true, rows);
    });
}

// A point operation that maps each channel through the same table: every
// channel c of every selected pixel becomes table.m_value[c]. The mapping's
// tables are made before anything changes; without memory for them the call
// fails as it stands.
inline int RunChannelTable(CDibImage& image, UINT undoId, const CChannelTable& table)
{
    if (!image.GetDibHandle())
        return 0;
    std::optional<rowkernels::CByteMap> map;
    try {
        map.emplace(table.m_value);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return RunRowOperation(image, undoId, [&map](BYTE* pixels, std::int64_t count) { map->Apply(pixels, count * 3); });
}

// A point operation given by what it does to one channel: every channel c
// of every selected pixel becomes channel(c), clipped to 0..255.
template <class ChannelFn>
int RunChannelOperation(CDibImage& image, UINT undoId, ChannelFn channel)
{
    CChannelTable table{};
    for (int c = 0; c < 256; ++c)
        table.m_value[c] = BYTE(ClampChannel(channel(c)));
    return RunChannelTable(image, undoId, table);
}
