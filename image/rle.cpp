#include "rle.h"

#include <algorithm>

namespace {

constexpr std::uint64_t MAX_RLE_EXPANSION = 1024;
constexpr std::uint64_t MIN_RLE_PIXELS = std::uint64_t(1) << 24;

// The decoding position and the pixel sink of one stream.
class CRleCursor {
public:
    CRleCursor(LONG width, LONG height, BYTE* out)
        : m_nWidth(width)
        , m_nHeight(height)
        , m_pOut(out)
    {
    }

    // Stores one pixel at the position and advances; false outside the picture.
    bool Put(BYTE index)
    {
        if (m_nX >= m_nWidth || m_nY >= m_nHeight)
            return false;
        if (m_pOut)
            m_pOut[std::uint64_t(m_nY) * std::uint64_t(m_nWidth) + std::uint64_t(m_nX)] = index;
        ++m_nX;
        return true;
    }

    void NextLine()
    {
        m_nX = 0;
        if (m_nY < m_nHeight)
            ++m_nY;
    }

    // Positions beyond the picture are kept at its edge: nothing can be
    // written there either way, and the counters cannot overflow.
    void Move(BYTE right, BYTE up)
    {
        m_nX = std::min<std::int64_t>(m_nX + right, m_nWidth);
        m_nY = std::min<std::int64_t>(m_nY + up, m_nHeight);
    }

private:
    std::int64_t m_nWidth;
    std::int64_t m_nHeight;
    BYTE* m_pOut;
    std::int64_t m_nX = 0;
    std::int64_t m_nY = 0;
};

} // namespace

bool DecodeRle(const BYTE* data, std::uint64_t size, DWORD compression, LONG width, LONG height, BYTE* out)
{
    if ((compression != BI_RLE8 && compression != BI_RLE4) || width < 1 || height < 1)
        return false;
    const bool nibbles = compression == BI_RLE4;
    CRleCursor cursor(width, height, out);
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
                    return false;
            }
            continue;
        }
        switch (value) {
        case 0: // end of line
            cursor.NextLine();
            break;
        case 1: // end of bitmap
            return true;
        case 2: // delta: right, then up
            if (at + 2 > size)
                return true;
            cursor.Move(data[at], data[at + 1]);
            at += 2;
            break;
        default: {
            // Absolute run of value pixels, padded to a 16-bit boundary.
            const std::uint64_t bytes = nibbles ? (value + 1u) / 2 : value;
            for (int i = 0; i < value; ++i) {
                const std::uint64_t byteAt = at + (nibbles ? std::uint64_t(i / 2) : std::uint64_t(i));
                if (byteAt >= size)
                    return true;
                const BYTE byte = data[byteAt];
                const BYTE index = nibbles ? BYTE(i % 2 == 0 ? byte >> 4 : byte & 0x0F) : byte;
                if (!cursor.Put(index))
                    return false;
            }
            at += bytes + (bytes & 1);
            break;
        }
        }
    }
    return true;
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
