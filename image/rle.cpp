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

// One stored row's share of a stream: the column its first code starts at
// and its whole codes, data[first, last), none of which leaves the row. An
// absolute run that the end of the data cuts off (its pixels or its padding
// byte) comes last, as the pixels it still carries.
struct CRowPart {
    std::int64_t row = 0;
    std::int64_t column = 0;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t tailAt = 0; // the cut-off run's pixel bytes
    std::int64_t tailPixels = 0;
};

// Hands the row parts of a stream that holds pixels to visit, in stream
// order (rows ascending), following the position as Decode does (Decode
// hands on pixels; this walk needs where each code lies).
template <class Visit>
void WalkRowParts(const BYTE* data, std::uint64_t size, bool nibbles, LONG width, LONG height, Visit&& visit)
{
    const std::int64_t rowEnd = PaddedRowPixels(width, nibbles);
    std::int64_t x = 0;
    std::int64_t y = 0;
    CRowPart part;
    const auto finish = [&](std::uint64_t last) {
        part.last = last;
        if (y < height && (part.last > part.first || part.tailPixels > 0))
            visit(part);
    };
    const auto start = [&](std::uint64_t first) {
        part = CRowPart{};
        part.row = y;
        part.column = x;
        part.first = part.last = first;
    };
    std::uint64_t at = 0;
    while (at + 2 <= size) {
        const std::uint64_t code = at;
        const BYTE count = data[at];
        const BYTE value = data[at + 1];
        at += 2;
        if (count != 0) {
            x = std::min<std::int64_t>(x + count, rowEnd);
            continue;
        }
        if (value == 0) { // end of line
            finish(code);
            y = std::min<std::int64_t>(y + 1, height);
            x = 0;
            start(at);
        } else if (value == 1) { // end of bitmap
            finish(code);
            return;
        } else if (value == 2) { // delta
            if (at + 2 > size) { // cut off: moves nowhere
                finish(code);
                return;
            }
            x = std::min<std::int64_t>(x + data[at], rowEnd);
            at += 2;
            if (data[at - 1] != 0) {
                finish(code);
                y = std::min<std::int64_t>(y + data[at - 1], height);
                start(at);
            }
        } else { // absolute run
            const std::uint64_t bytes = nibbles ? (value + 1u) / 2 : value;
            if (at + bytes + (bytes & 1) > size) {
                part.tailAt = at;
                part.tailPixels = std::int64_t(std::min<std::uint64_t>(value, (size - at) * (nibbles ? 2 : 1)));
                finish(code);
                return;
            }
            x = std::min<std::int64_t>(x + value, rowEnd);
            at += bytes + (bytes & 1);
        }
    }
    // A lone byte at the end is no code.
    finish(at);
}

constexpr BYTE PAD[1] = {0};

// Writes codes to out, or only counts their bytes when out is null.
class CRleWriter {
public:
    explicit CRleWriter(BYTE* out)
        : m_pOut(out)
    {
    }
    void Code(BYTE first, BYTE second)
    {
        const BYTE code[2] = {first, second};
        Copy(code, 2);
    }
    void Copy(const BYTE* bytes, std::uint64_t count)
    {
        if (m_pOut && count != 0)
            std::memcpy(m_pOut + m_nBytes, bytes, std::size_t(count));
        m_nBytes += count;
    }
    // Delta codes that move right and up by any amount.
    void Move(std::int64_t right, std::int64_t up)
    {
        while (right > 0 || up > 0) {
            const BYTE step[4] = {0, 2, BYTE(std::min<std::int64_t>(right, 255)),
                                  BYTE(std::min<std::int64_t>(up, 255))};
            Copy(step, 4);
            right -= step[2];
            up -= step[3];
        }
    }
    std::uint64_t Bytes() const { return m_nBytes; }

private:
    BYTE* m_pOut;
    std::uint64_t m_nBytes = 0;
};

// One row part as it stands in the turned stream: a move to its column, its
// codes, a whole code for a cut-off run's pixels, and, unless it is the last
// part, the way up to the row of the part that follows it there (above,
// the part met before it in the top-down stream).
void WritePart(CRleWriter& writer, const BYTE* data, bool nibbles, const CRowPart& part, std::int64_t rowAbove)
{
    writer.Move(part.column, 0);
    writer.Copy(data + part.first, part.last - part.first);
    const std::int64_t pixels = part.tailPixels;
    if (pixels >= 3) {
        const std::uint64_t bytes = nibbles ? std::uint64_t(pixels + 1) / 2 : std::uint64_t(pixels);
        writer.Code(0, BYTE(pixels));
        writer.Copy(data + part.tailAt, bytes);
        if (bytes & 1)
            writer.Copy(PAD, 1);
    } else if (pixels > 0 && nibbles) {
        // An encoded run of one or two pixels alternates the byte's nibbles.
        writer.Code(BYTE(pixels), data[part.tailAt]);
    } else {
        for (std::int64_t i = 0; i < pixels; ++i)
            writer.Code(1, data[part.tailAt + std::uint64_t(i)]);
    }
    if (rowAbove >= 0) {
        writer.Code(0, 0);
        writer.Move(0, part.row - rowAbove - 1);
    }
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

std::uint64_t TurnRleRows(const BYTE* data, std::uint64_t size, DWORD compression, LONG width, LONG height, BYTE* out)
{
    if (!IsRleForm(compression, width, height))
        return 0;
    const bool nibbles = compression == BI_RLE4;
    // The parts go into the new stream in the other order, each followed by
    // the way up to the one before it in the old stream; first comes the way
    // from the bottom row to the first part, last the end-of-bitmap code.
    // One walk counts, a second writes each part backwards from the end.
    std::uint64_t total = 2;
    std::int64_t rowAbove = -1;
    WalkRowParts(data, size, nibbles, width, height, [&](const CRowPart& part) {
        CRleWriter counter(nullptr);
        WritePart(counter, data, nibbles, part, rowAbove);
        total += counter.Bytes();
        rowAbove = part.row;
    });
    CRleWriter lead(nullptr);
    if (rowAbove >= 0)
        lead.Move(0, height - 1 - rowAbove);
    total += lead.Bytes();
    if (!out)
        return total;

    std::uint64_t end = total - 2;
    rowAbove = -1;
    WalkRowParts(data, size, nibbles, width, height, [&](const CRowPart& part) {
        CRleWriter counter(nullptr);
        WritePart(counter, data, nibbles, part, rowAbove);
        end -= counter.Bytes();
        CRleWriter writer(out + end);
        WritePart(writer, data, nibbles, part, rowAbove);
        rowAbove = part.row;
    });
    CRleWriter start(out);
    if (rowAbove >= 0)
        start.Move(0, height - 1 - rowAbove);
    out[total - 2] = 0;
    out[total - 1] = 1;
    return total;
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
