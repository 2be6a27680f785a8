#include "rle.h"

#include "diblayout.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint64_t MAX_RLE_EXPANSION = 1024;
constexpr std::uint64_t MIN_RLE_PIXELS = std::uint64_t(1) << 24;

// The pixels of a stored row with its padding: the width rounded up to whole
// 4-byte units (4 pixels of RLE8, 8 of RLE4).
std::int64_t PaddedRowPixels(LONG width, bool nibbles)
{
    return std::int64_t(nibbles ? 2 * DibStride(width, 4) : DibStride(width, 8));
}

// Pixels go straight into the whole picture's buffer (or nowhere).
class CPictureSink {
public:
    CPictureSink(std::int64_t width, BYTE* out)
        : m_nWidth(width)
        , m_pOut(out)
    {
    }
    void Put(std::int64_t x, std::int64_t y, BYTE index)
    {
        if (m_pOut)
            m_pOut[std::uint64_t(y) * std::uint64_t(m_nWidth) + std::uint64_t(x)] = index;
    }
    // The position moved from row from up to row to (to may be the height).
    bool Leave(std::int64_t, std::int64_t) { return true; }
    bool Finish(std::int64_t) { return true; }

private:
    std::int64_t m_nWidth;
    BYTE* m_pOut;
};

// Pixels go into one row, handed over whenever the position leaves it.
class CRowSink {
public:
    CRowSink(std::int64_t width, std::int64_t height, BYTE* row, CFunctionRef<bool(LONG, const BYTE*)> rowDone)
        : m_nWidth(width)
        , m_nHeight(height)
        , m_pRow(row)
        , m_rowDone(rowDone)
    {
        std::memset(m_pRow, 0, std::size_t(m_nWidth));
    }
    void Put(std::int64_t x, std::int64_t, BYTE index) { m_pRow[x] = index; }
    bool Leave(std::int64_t from, std::int64_t to)
    {
        for (std::int64_t y = from; y < to && y < m_nHeight; ++y) {
            if (!m_rowDone(LONG(y), m_pRow))
                return false;
            std::memset(m_pRow, 0, std::size_t(m_nWidth));
        }
        return true;
    }
    // The rows from y to the top, after the stream has ended.
    bool Finish(std::int64_t y) { return Leave(y, m_nHeight); }

private:
    std::int64_t m_nWidth;
    std::int64_t m_nHeight;
    BYTE* m_pRow;
    CFunctionRef<bool(LONG, const BYTE*)> m_rowDone;
};

// The decoding position over the pixel sink of one stream.
template <class Sink>
class CRleCursor {
public:
    CRleCursor(LONG width, LONG height, bool nibbles, Sink& sink)
        : m_nWidth(width)
        , m_nHeight(height)
        , m_nRowEnd(PaddedRowPixels(width, nibbles))
        , m_sink(sink)
    {
    }

    // Stores one pixel at the position and advances; false outside the
    // picture. A pixel in the row's padding is dropped: encoders end a row
    // with a run that covers the width rounded up to whole 4-byte units.
    bool Put(BYTE index)
    {
        if (m_nX >= m_nRowEnd || m_nY >= m_nHeight)
            return false;
        if (m_nX < m_nWidth)
            m_sink.Put(m_nX, m_nY, index);
        ++m_nX;
        return true;
    }

    // False when the sink wants no more rows.
    bool NextLine()
    {
        m_nX = 0;
        if (m_nY >= m_nHeight)
            return true;
        ++m_nY;
        return m_sink.Leave(m_nY - 1, m_nY);
    }

    // Positions beyond the picture are kept at its edge (the padded row's
    // end): nothing can be written there either way, and the counters cannot
    // overflow.
    bool Move(BYTE right, BYTE up)
    {
        m_nX = std::min<std::int64_t>(m_nX + right, m_nRowEnd);
        const std::int64_t from = m_nY;
        m_nY = std::min<std::int64_t>(m_nY + up, m_nHeight);
        return m_nY == from || m_sink.Leave(from, m_nY);
    }

    // Whether the last row has been filled (or passed).
    bool IsComplete() const { return m_nY >= m_nHeight || (m_nY == m_nHeight - 1 && m_nX >= m_nWidth); }
    std::int64_t Row() const { return m_nY; }

private:
    std::int64_t m_nWidth;
    std::int64_t m_nHeight;
    std::int64_t m_nRowEnd; // the width rounded up to the stored row's padding, in pixels
    Sink& m_sink;
    std::int64_t m_nX = 0;
    std::int64_t m_nY = 0;
};

// The walk through the codes; stopped means the sink wanted no more rows.
template <class Sink>
ERleEnd Decode(const BYTE* data, std::uint64_t size, bool nibbles, LONG width, LONG height, Sink& sink)
{
    CRleCursor<Sink> cursor(width, height, nibbles, sink);
    const auto ended = [&](ERleEnd end) {
        sink.Finish(cursor.Row());
        return end;
    };
    const auto atDataEnd = [&] { return ended(cursor.IsComplete() ? ERleEnd::complete : ERleEnd::cutShort); };
    std::uint64_t at = 0;
    while (at + 2 <= size) {
        const BYTE count = data[at];
        const BYTE value = data[at + 1];
        at += 2;
        if (count != 0) {
            // Encoded run: one index (RLE8) or two alternating nibbles (RLE4).
            for (int i = 0; i < count; ++i) {
                const BYTE index = nibbles ? BYTE(i % 2 == 0 ? value >> 4 : value & 0x0F) : value;
                if (!cursor.Put(index))
                    return ended(ERleEnd::invalid);
            }
            continue;
        }
        switch (value) {
        case 0: // end of line
            if (!cursor.NextLine())
                return ERleEnd::complete;
            break;
        case 1: // end of bitmap
            return ended(ERleEnd::endOfBitmap);
        case 2: // delta: right, then up
            if (at + 2 > size)
                return atDataEnd();
            if (!cursor.Move(data[at], data[at + 1]))
                return ERleEnd::complete;
            at += 2;
            break;
        default: {
            // Absolute run of value pixels, padded to a 16-bit boundary.
            const std::uint64_t bytes = nibbles ? (value + 1u) / 2 : value;
            for (int i = 0; i < value; ++i) {
                const std::uint64_t byteAt = at + (nibbles ? std::uint64_t(i / 2) : std::uint64_t(i));
                if (byteAt >= size)
                    return atDataEnd();
                const BYTE byte = data[byteAt];
                const BYTE index = nibbles ? BYTE(i % 2 == 0 ? byte >> 4 : byte & 0x0F) : byte;
                if (!cursor.Put(index))
                    return ended(ERleEnd::invalid);
            }
            at += bytes + (bytes & 1);
            break;
        }
        }
    }
    return atDataEnd();
}

bool IsRleForm(DWORD compression, LONG width, LONG height)
{
    return (compression == BI_RLE8 || compression == BI_RLE4) && width >= 1 && height >= 1;
}

} // namespace

ERleEnd DecodeRle(const BYTE* data, std::uint64_t size, DWORD compression, LONG width, LONG height, BYTE* out)
{
    if (!IsRleForm(compression, width, height))
        return ERleEnd::invalid;
    CPictureSink sink(width, out);
    return Decode(data, size, compression == BI_RLE4, width, height, sink);
}

ERleEnd DecodeRleRows(const BYTE* data, std::uint64_t size, DWORD compression, LONG width, LONG height, BYTE* row,
                      CFunctionRef<bool(LONG, const BYTE*)> rowDone)
{
    if (!IsRleForm(compression, width, height))
        return ERleEnd::invalid;
    CRowSink sink(width, height, row, rowDone);
    return Decode(data, size, compression == BI_RLE4, width, height, sink);
}

std::uint64_t MaxRleStreamBytes(LONG width, LONG height)
{
    if (width < 1 || height < 1)
        return 2;
    // Rows run on into their padding (the longer of RLE4).
    const std::uint64_t padded = std::uint64_t(PaddedRowPixels(width, true));
    return std::uint64_t(height) * (2 * padded + 2) + 2;
}

bool IsPlausibleRleSize(LONG width, LONG height, std::uint64_t streamBytes)
{
    if (width < 1 || height < 1)
        return false;
    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
    // streamBytes above 2^40 would overflow the product and is plausible anyway.
    return streamBytes >= (std::uint64_t(1) << 40)
           || pixels <= std::max(MAX_RLE_EXPANSION * streamBytes, MIN_RLE_PIXELS);
}
