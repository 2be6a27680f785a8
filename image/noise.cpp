// Noise: a random share of the selected pixels is shifted by one random
// amount per pixel, the three channels alike, wrapping modulo 256.
#include "noise.h"

#include "dibimage.h"
#include "opframe.h"

#include "../res/resource.h"

#include <vector>

namespace {

std::uint32_t g_noiseState = 1;

constexpr std::uint32_t kMultiplier = 214013u;
constexpr std::uint32_t kIncrement = 2531011u;

// The generator k steps at once: state_{n+k} = a state_n + c.
struct CJump {
    std::uint32_t a, c;
};

constexpr CJump Jump(int steps)
{
    CJump jump{1u, 0u};
    for (int i = 0; i < steps; ++i)
        jump = {jump.a * kMultiplier, jump.c * kMultiplier + kIncrement};
    return jump;
}

constexpr int kBlock = 64;

// The draws of the generator in blocks of 64, eight streams side by side,
// each stepping eight draws at a time, so no draw waits for the one before.
// The draw after each block is kept too, as the second draw of a point may
// lie there.
class CDrawBlocks {
public:
    explicit CDrawBlocks(std::uint32_t state) : m_nState(state) {}

    // Fills the next block; m_nDraws[64] is the first draw of the block after.
    void Next()
    {
        using U32x8 = std::uint32_t __attribute__((vector_size(32)));
        constexpr CJump step8 = Jump(8);
        U32x8 lanes;
        for (int j = 0; j < 8; ++j)
            lanes[j] = Jump(j + 1).a * m_nState + Jump(j + 1).c;
        for (int group = 0; group < kBlock / 8; ++group) {
            const U32x8 draws = (lanes >> 16) & 0x7FFFu;
            for (int j = 0; j < 8; ++j)
                m_nDraws[8 * group + j] = std::uint16_t(draws[j]);
            lanes = lanes * step8.a + step8.c;
        }
        m_nBase = m_nState;
        m_nState = Jump(kBlock).a * m_nState + Jump(kBlock).c;
        m_nDraws[kBlock] = std::uint16_t(((kMultiplier * m_nState + kIncrement) >> 16) & 0x7FFF);
    }

    // The generator's state after the first `draws` draws of the current block.
    std::uint32_t StateAfter(int draws) const
    {
        std::uint32_t state = m_nBase;
        for (int i = 0; i < draws; ++i)
            state = state * kMultiplier + kIncrement;
        return state;
    }

    std::uint16_t m_nDraws[kBlock + 1] = {};

private:
    std::uint32_t m_nState;
    std::uint32_t m_nBase = 0;
};

// The draws each point takes: every point draws once, and a picked point
// (draw below the threshold) draws its offset next. Seen as a string of
// draws, a picked point's draw "escapes" the draw after it, which starts no
// point; within a run of picking draws every second one is escaped. Given
// the picking draws of a block and whether its first draw is escaped, gives
// the escaped draws and updates the carry for the next block (the way JSON
// parsers find escaped characters after runs of backslashes).
inline std::uint64_t EscapedDraws(std::uint64_t picking, std::uint64_t& carry)
{
    constexpr std::uint64_t even = 0x5555555555555555ull;
    picking &= ~carry;
    const std::uint64_t followsEscape = (picking << 1) | carry;
    const std::uint64_t oddStarts = picking & ~even & ~followsEscape;
    std::uint64_t evenStarts;
    carry = __builtin_add_overflow(oddStarts, picking, &evenStarts) ? 1 : 0;
    return (even ^ (evenStarts << 1)) & followsEscape;
}

// The offset of a picked point from its second draw: -128 to 128, where 128
// wraps as -128.
inline BYTE OffsetOf(unsigned draw)
{
    return BYTE(int(draw * 256) / 32767 - 128);
}

// Adds its offset to the three channels of each of count pixels.
void AddOffsets(BYTE* pixels, const BYTE* offsets, std::int64_t count)
{
    for (std::int64_t x = 0; x < count; ++x, pixels += 3) {
        const BYTE offset = offsets[x];
        pixels[0] = BYTE(pixels[0] + offset);
        pixels[1] = BYTE(pixels[1] + offset);
        pixels[2] = BYTE(pixels[2] + offset);
    }
}

// Noise over bounds that lie inside a 24-bit picture, where every point can
// be written: the draws are made in blocks and parsed into the points they
// belong to, each row's offsets gathered and then added. Gives the state
// after the last draw.
std::uint32_t NoiseInside(CDibImage& image, BYTE* bits, const CSelectionBounds& bounds, int threshold,
                          std::uint32_t state)
{
    const std::int64_t width = bounds.width;
    std::vector<BYTE> offsets(static_cast<std::size_t>(width));
    CDrawBlocks blocks(state);
    std::uint64_t carry = 0;
    std::uint64_t pending = 0; // points of the current block not yet handed out
    std::uint64_t picking = 0;
    int used = kBlock;         // draws of the current block taken so far
    for (std::int64_t y = 0; y < bounds.height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            if (pending == 0) {
                blocks.Next();
                picking = 0;
                for (int i = 0; i < kBlock; ++i)
                    picking |= std::uint64_t(blocks.m_nDraws[i] < threshold) << i;
                pending = ~EscapedDraws(picking, carry);
            }
            const int at = __builtin_ctzll(pending);
            pending &= pending - 1;
            // Without branches: whether a point is picked is a coin toss.
            const unsigned picked = unsigned(picking >> at) & 1u;
            offsets[std::size_t(x)] = BYTE(OffsetOf(blocks.m_nDraws[at + 1]) & (0u - picked));
            used = at + 1 + int(picked);
        }
        AddOffsets(PictureRow(image, bits, bounds.top + y) + std::int64_t(bounds.left) * 3, offsets.data(), width);
    }
    if (used <= kBlock)
        return blocks.StateAfter(used);
    // The last point's second draw was the first of the next block.
    return blocks.StateAfter(kBlock) * kMultiplier + kIncrement;
}

} // namespace

std::uint32_t GetNoiseState()
{
    return g_noiseState;
}

void SetNoiseState(std::uint32_t state)
{
    g_noiseState = state;
}

int DrawNoiseValue()
{
    return NextNoiseValue(g_noiseState);
}

int CDibImage::AddNoise(int percent)
{
    if (percent < 1 || percent > 100 || !m_hDib)
        return 0;
    return RunOperationFrame(*this, IDS_UNDO_NOISE, [this, percent](const CSelectionBounds& bounds) {
        // A point is picked when its first draw lies below the threshold.
        const int threshold = (percent * 32767) / 100;
        const bool writable = HasPixels24(*this);
        CGlobalLock lock(writable ? m_hDib : nullptr);
        BYTE* bits = lock ? GetDibBits(lock.Bytes()) : nullptr;
        const std::int64_t right = std::int64_t(bounds.left) + bounds.width;
        const std::int64_t bottom = std::int64_t(bounds.top) + bounds.height;
        if (bits && !bounds.IsEmpty() && bounds.left >= 0 && bounds.top >= 0 && right <= m_nWidth
            && bottom <= m_nHeight) {
            SetNoiseState(NoiseInside(*this, bits, bounds, threshold, GetNoiseState()));
            return true;
        }
        // The draws are sequential: each point of the bounding rectangle
        // draws once, and each picked point of the selection draws again,
        // in walk order, so the walk stays on this thread.
        std::uint32_t state = GetNoiseState();
        bool failed = false;
        for (std::int64_t y = bounds.top; y < bottom && !failed; ++y) {
            const bool rowInside = bits && y >= 0 && y < m_nHeight;
            BYTE* row = rowInside ? PictureRow(*this, bits, y) : nullptr;
            for (std::int64_t x = bounds.left; x < right; ++x) {
                if (NextNoiseValue(state) >= threshold)
                    continue;
                // Every point of the bounds lies inside the rectangular selection.
                const int offset = (NextNoiseValue(state) * 256) / 32767 - 128;
                if (!row || x < 0 || x >= m_nWidth) {
                    failed = true;
                    break;
                }
                BYTE* pixel = row + x * 3;
                pixel[0] = BYTE(pixel[0] + offset);
                pixel[1] = BYTE(pixel[1] + offset);
                pixel[2] = BYTE(pixel[2] + offset);
            }
        }
        SetNoiseState(state);
        return !failed;
    });
}
