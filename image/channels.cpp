// Splitting a picture into three grey channel pictures and combining the
// channels of three pictures into one. Both work on whole pictures and take
// no undo snapshot.
#include "dibimage.h"
#include "opframe.h"
#include "rowkernels.h"

#include <cstring>
#include <optional>

namespace {

bool SameSize(const CDibImage& first, const CDibImage& second)
{
    return first.GetWidth() == second.GetWidth() && first.GetHeight() == second.GetHeight();
}

// Zeroes the bytes of a 24-bit row past its last pixel, up to the row's
// stride, in a picture whose block was not zero-filled.
void ClearRowPadding(const CDibImage& image, BYTE* row)
{
    const std::int64_t used = std::int64_t(image.GetWidth()) * 3;
    const std::int64_t stride = std::int64_t(image.GetStride());
    if (stride > used)
        std::memset(row + used, 0, std::size_t(stride - used));
}

// Hands the content of from (block, palette, sizes, selection) to to,
// leaving from empty; the histories stay where they are.
void MoveContent(CDibImage& to, CDibImage& from)
{
    to.FreeContents();
    std::swap(to.m_hDib, from.m_hDib);
    std::swap(to.m_hPalette, from.m_hPalette);
    std::swap(to.m_pSelection, from.m_pSelection);
    to.m_nWidth = from.m_nWidth;
    to.m_nHeight = from.m_nHeight;
    to.m_nStride = from.m_nStride;
    to.m_nBitsPerPixel = from.m_nBitsPerPixel;
}

} // namespace

int CDibImage::SplitChannels(CDibImage& red, CDibImage& green, CDibImage& blue) const
{
    if (!m_hDib)
        return 0;
    // Targets that are this picture or one another are filled as pictures
    // of their own first and then take their content in the order red,
    // green, blue: a picture given twice holds the later channel, whatever
    // order the row kernel writes in, and this picture is read whole before
    // it is replaced.
    if (&red == this || &green == this || &blue == this || &red == &green || &red == &blue || &green == &blue) {
        CDibImage parts[3];
        const int result = SplitChannels(parts[0], parts[1], parts[2]);
        MoveContent(red, parts[0]);
        MoveContent(green, parts[1]);
        MoveContent(blue, parts[2]);
        return result;
    }
    const CDibImage* source = this;
    const int width = source->m_nWidth;
    const int height = source->m_nHeight;
    // Only a 24-bit source can be read; its first pixel fails otherwise, and
    // the targets stay blank. A readable source overwrites every byte of the
    // targets' rows, so their blocks need no zero-filling first.
    const bool readable = width == 0 || height == 0 || HasPixels24(*source);
    if (!red.CreateBlank(width, height, 24, !readable) || !green.CreateBlank(width, height, 24, !readable)
        || !blue.CreateBlank(width, height, 24, !readable))
        return 0;
    if (width == 0 || height == 0)
        return 1;
    if (!readable)
        return 0;

    CGlobalLock sourceLock(source->m_hDib);
    CGlobalLock redLock(red.m_hDib);
    CGlobalLock greenLock(green.m_hDib);
    CGlobalLock blueLock(blue.m_hDib);
    const BYTE* sourceBits = GetDibBits(sourceLock.Bytes());
    BYTE* redBits = GetDibBits(redLock.Bytes());
    BYTE* greenBits = GetDibBits(greenLock.Bytes());
    BYTE* blueBits = GetDibBits(blueLock.Bytes());
    ParallelRanges(
        0, height,
        [&](int first, int last) {
            // From the run's bottom row up: the blocks store rows bottom-up,
            // and the processor's prefetching follows rows upwards through
            // memory.
            for (int y = last - 1; y >= first; --y) {
                const BYTE* from = PictureRow(*source, sourceBits, y);
                BYTE* toRed = PictureRow(red, redBits, y);
                BYTE* toGreen = PictureRow(green, greenBits, y);
                BYTE* toBlue = PictureRow(blue, blueBits, y);
                rowkernels::SplitPixels(from, width, toRed, toGreen, toBlue);
                ClearRowPadding(red, toRed);
                ClearRowPadding(green, toGreen);
                ClearRowPadding(blue, toBlue);
            }
        },
        width);
    return 1;
}

int CDibImage::CombineChannels(const CDibImage& red, const CDibImage& green, const CDibImage& blue)
{
    if (!red.m_hDib || !green.m_hDib || !blue.m_hDib)
        return 0;
    if (!SameSize(red, green) || !SameSize(green, blue) || !SameSize(red, blue))
        return 0;
    // A source that is this picture itself would be emptied before it is
    // read: read from a copy then.
    std::optional<CDibImage> copy;
    const CDibImage* sources[3] = {&red, &green, &blue};
    for (const CDibImage*& source : sources) {
        if (source != this)
            continue;
        if (!copy) {
            copy.emplace(*this);
            if (!copy->GetDibHandle())
                return 0;
        }
        source = &*copy;
    }
    const int width = red.m_nWidth;
    const int height = red.m_nHeight;
    // Unreadable sources leave this picture blank; readable ones overwrite
    // every byte of its rows, so its block needs no zero-filling first.
    bool readable = true;
    if (width != 0 && height != 0)
        for (const CDibImage* source : sources)
            readable = readable && HasPixels24(*source);
    if (!CreateBlank(width, height, 24, !readable))
        return 0;
    if (width == 0 || height == 0)
        return 1;
    if (!readable)
        return 0;

    CGlobalLock redLock(sources[0]->m_hDib);
    CGlobalLock greenLock(sources[1]->m_hDib);
    CGlobalLock blueLock(sources[2]->m_hDib);
    CGlobalLock targetLock(m_hDib);
    const BYTE* redBits = GetDibBits(redLock.Bytes());
    const BYTE* greenBits = GetDibBits(greenLock.Bytes());
    const BYTE* blueBits = GetDibBits(blueLock.Bytes());
    BYTE* targetBits = GetDibBits(targetLock.Bytes());
    ParallelRanges(
        0, height,
        [&](int first, int last) {
            // From the run's bottom row up, in memory order (as above).
            for (int y = last - 1; y >= first; --y) {
                const BYTE* fromRed = PictureRow(*sources[0], redBits, y);
                const BYTE* fromGreen = PictureRow(*sources[1], greenBits, y);
                const BYTE* fromBlue = PictureRow(*sources[2], blueBits, y);
                BYTE* to = PictureRow(*this, targetBits, y);
                rowkernels::CombinePixels(fromRed, fromGreen, fromBlue, width, to);
                ClearRowPadding(*this, to);
            }
        },
        width);
    return 1;
}
