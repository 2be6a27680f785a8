// Noise: a random share of the selected pixels is shifted by one random
// amount per pixel, the three channels alike, wrapping modulo 256.
#include "noise.h"

#include "dibimage.h"
#include "opframe.h"
#include "parallel.h"
#include "rowkernels.h"

#include "../res/resource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define IMAGORA_HAVE_NOISE_VECTORS 1
#include <immintrin.h>
#define NOISE_VECTOR __attribute__((target("avx2,bmi,bmi2,popcnt")))
#endif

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

// The generator `steps` draws at once, for any count.
CJump JumpBy(std::uint64_t steps)
{
    CJump result{1u, 0u};
    CJump power{kMultiplier, kIncrement};
    for (; steps != 0; steps >>= 1) {
        if (steps & 1)
            result = {power.a * result.a, power.a * result.c + power.c};
        power = {power.a * power.a, power.a * power.c + power.c};
    }
    return result;
}

std::uint32_t Advance(std::uint32_t state, std::uint64_t steps)
{
    const CJump jump = JumpBy(steps);
    return jump.a * state + jump.c;
}

constexpr int kBlock = 64;

// The draws of the generator in blocks of 64, eight streams side by side,
// each stepping eight draws at a time, so no draw waits for the one before.
// The draw after each block is kept too, as the second draw of a point may
// lie there.
class CDrawBlocks {
public:
    explicit CDrawBlocks(std::uint32_t state)
        : m_nState(state)
    {
    }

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

// Rows are handed their offsets in segments of this many points, gathered
// in a buffer on the stack: the walk allocates nothing.
constexpr std::int64_t kSegment = 2048;

// Noise over bounds that lie inside a 24-bit picture, where every point can
// be written: the draws are made in blocks and parsed into the points they
// belong to, each segment's offsets gathered and then added. Gives the state
// after the last draw.
std::uint32_t NoiseInside(CDibImage& image, BYTE* bits, const CSelectionBounds& bounds, int threshold,
                          std::uint32_t state)
{
    const std::int64_t width = bounds.width;
    BYTE offsets[kSegment];
    CDrawBlocks blocks(state);
    std::uint64_t carry = 0;
    std::uint64_t pending = 0; // points of the current block not yet handed out
    std::uint64_t picking = 0;
    int used = kBlock; // draws of the current block taken so far
    for (std::int64_t y = 0; y < bounds.height; ++y) {
        BYTE* row = PictureRow(image, bits, bounds.top + y) + std::int64_t(bounds.left) * 3;
        for (std::int64_t start = 0; start < width; start += kSegment) {
            const std::int64_t count = std::min(kSegment, width - start);
            for (std::int64_t x = 0; x < count; ++x) {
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
                offsets[x] = BYTE(OffsetOf(blocks.m_nDraws[at + 1]) & (0u - picked));
                used = at + 1 + int(picked);
            }
            AddOffsets(row + start * 3, offsets, count);
        }
    }
    if (used <= kBlock)
        return blocks.StateAfter(used);
    // The last point's second draw was the first of the next block.
    return blocks.StateAfter(kBlock) * kMultiplier + kIncrement;
}

#ifdef IMAGORA_HAVE_NOISE_VECTORS

bool NoiseVectorsActive()
{
    static const bool has =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    return has && rowkernels::VectorFormsActive();
}

constexpr int kBatch = 256; // draws per batch: four blocks of 64

// Byte b of entry m is 0xFF where bit b of m is set: the pext mask that
// keeps the bytes of the chosen draws among eight.
struct CByteMasks {
    std::uint64_t m_mask[256];
    constexpr CByteMasks()
        : m_mask()
    {
        for (int m = 0; m < 256; ++m)
            for (int b = 0; b < 8; ++b)
                if (m & (1 << b))
                    m_mask[m] |= std::uint64_t(0xFF) << (8 * b);
    }
};
constexpr CByteMasks kByteMasks;

// The draws of the generator from a given state on, 256 at a time in four
// vectors of eight streams, and the offsets of the points they start, in
// walk order. Lane j of vector v holds draw 4 v + (j & 3) + (j < 4 ? 0 : 16)
// of each group of 32, so that narrowing the four vectors to bytes puts the
// draws in order.
class CVectorNoise {
public:
    // state: the generator before the first draw; escaped: whether that
    // draw is the second draw of a point that began before it.
    NOISE_VECTOR CVectorNoise(std::uint32_t state, int threshold, bool escaped)
        : m_nOrigin(state)
        , m_nCarry(escaped ? 1 : 0)
    {
        alignas(32) std::uint32_t lanes[4][8];
        for (int v = 0; v < 4; ++v)
            for (int j = 0; j < 8; ++j)
                lanes[v][j] = Advance(state, std::uint64_t(4 * v + (j & 3) + (j < 4 ? 0 : 16) + 1));
        for (int v = 0; v < 4; ++v)
            m_lanes[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes[v]));
        m_threshold = _mm256_set1_epi16(std::int16_t(threshold));
        Fill<true>();
        m_nPending = ~EscapedDraws(m_nPicking[0], m_nCarry);
    }

    // Writes the offsets of the next count points (0 for a point not
    // picked); to may be written up to 8 bytes past them.
    NOISE_VECTOR void Produce(BYTE* to, std::int64_t count)
    {
        while (count > 0) {
            if (m_nPending == 0) {
                if (++m_nBlock == kBatch / kBlock) {
                    Fill<true>();
                    m_nBlock = 0;
                    m_nBatchStart += kBatch;
                }
                m_nPending = ~EscapedDraws(m_nPicking[m_nBlock], m_nCarry);
            }
            std::uint64_t take = m_nPending;
            const int available = int(_mm_popcnt_u64(take));
            if (available > count)
                take = _pdep_u64((std::uint64_t(1) << count) - 1, take);
            const BYTE* offsets = m_nOffset + kBlock * m_nBlock + 1;
            const BYTE* picks = m_nPick + kBlock * m_nBlock;
            for (int k = 0; k < 8; ++k) {
                const unsigned bits = unsigned(take >> (8 * k)) & 0xFFu;
                std::uint64_t next, picked;
                std::memcpy(&next, offsets + 8 * k, 8);
                std::memcpy(&picked, picks + 8 * k, 8);
                const std::uint64_t packed = _pext_u64(next & picked, kByteMasks.m_mask[bits]);
                std::memcpy(to, &packed, 8);
                to += _mm_popcnt_u32(bits);
            }
            const int last = 63 - __builtin_clzll(take);
            m_nEnd = m_nBatchStart + kBlock * m_nBlock + last + 1 + ((m_nPicking[m_nBlock] >> last) & 1);
            m_nPending &= ~take;
            count -= _mm_popcnt_u64(take);
        }
    }

    // The generator's state after the second draw of the last point handed
    // out (its first, if it was not picked).
    std::uint32_t EndState() const { return Advance(m_nOrigin, m_nEnd); }

    // Adds the offsets of the next count points to the count pixels that
    // start at pixels, a segment at a time.
    NOISE_VECTOR void AddTo(BYTE* pixels, std::int64_t count);

    // For the next `blocks` blocks of draws from state on: the points they
    // start and whether the last one's second draw lies beyond them, for
    // each carry[k] in (whether the first draw is a second draw).
    NOISE_VECTOR static void CountPoints(std::uint32_t state, int threshold, std::int64_t blocks,
                                         std::int64_t (&points)[2], std::uint64_t (&carry)[2])
    {
        CVectorNoise noise(state, threshold, false);
        for (std::int64_t b = 0;;) {
            for (int k = 0; k < kBatch / kBlock; ++k, ++b) {
                if (b == blocks)
                    return;
                for (int way = 0; way < 2; ++way)
                    points[way] += _mm_popcnt_u64(~EscapedDraws(noise.m_nPicking[k], carry[way]));
            }
            noise.Fill<false>();
        }
    }

private:
    template <bool kOffsets>
    NOISE_VECTOR void Fill()
    {
        const CJump step = Jump(32);
        const __m256i a = _mm256_set1_epi32(int(step.a));
        const __m256i c = _mm256_set1_epi32(int(step.c));
        const __m256i fifteenBits = _mm256_set1_epi16(0x7FFF);
        const __m256i top = _mm256_set1_epi16(std::int16_t(0x80));
        for (int group = 0; group < kBatch / 32; ++group) {
            const __m256i high1 =
                _mm256_packus_epi32(_mm256_srli_epi32(m_lanes[0], 16), _mm256_srli_epi32(m_lanes[1], 16));
            const __m256i high2 =
                _mm256_packus_epi32(_mm256_srli_epi32(m_lanes[2], 16), _mm256_srli_epi32(m_lanes[3], 16));
            for (auto& lane : m_lanes)
                lane = _mm256_add_epi32(_mm256_mullo_epi32(lane, a), c);
            const __m256i draws1 = _mm256_and_si256(high1, fifteenBits);
            const __m256i draws2 = _mm256_and_si256(high2, fifteenBits);
            const __m256i picks =
                _mm256_packs_epi16(_mm256_cmpgt_epi16(m_threshold, draws1), _mm256_cmpgt_epi16(m_threshold, draws2));
            const std::uint64_t mask = std::uint32_t(_mm256_movemask_epi8(picks));
            if (group % 2 == 0)
                m_nPicking[group / 2] = mask;
            else
                m_nPicking[group / 2] |= mask << 32;
            if constexpr (kOffsets) {
                // (d x 256) / 32767 - 128 is (d >> 7) - 128, and -128 for 32767.
                auto offsets = [&](__m256i draws) NOISE_VECTOR {
                    return _mm256_sub_epi16(_mm256_xor_si256(_mm256_srli_epi16(draws, 7), top),
                                            _mm256_cmpeq_epi16(draws, fifteenBits));
                };
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(m_nPick + 32 * group), picks);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(m_nOffset + 32 * group),
                                    _mm256_packus_epi16(offsets(draws1), offsets(draws2)));
            }
        }
        if constexpr (kOffsets) {
            // The first draw of the next batch, the second draw of a point
            // that starts at the last draw of this one.
            m_nOffset[kBatch] = OffsetOf(unsigned(_mm256_cvtsi256_si32(m_lanes[0])) >> 16 & 0x7FFF);
        }
    }

    __m256i m_lanes[4];
    __m256i m_threshold;
    alignas(32) BYTE m_nOffset[kBatch + 32]; // offset of each draw taken as a second draw
    alignas(32) BYTE m_nPick[kBatch + 32];   // 0xFF for each picking draw
    std::uint64_t m_nPicking[kBatch / kBlock];
    std::uint32_t m_nOrigin;
    std::uint64_t m_nCarry;
    std::uint64_t m_nPending = 0;
    int m_nBlock = 0;
    std::int64_t m_nBatchStart = 0;
    std::int64_t m_nEnd = 0;
};

// Adds its offset to the three channels of each of count pixels, 16 pixels
// at a time.
NOISE_VECTOR void AddOffsetsVector(BYTE* pixels, const BYTE* offsets, std::int64_t count)
{
    __m128i spread[3];
    for (int part = 0; part < 3; ++part) {
        alignas(16) std::int8_t lanes[16];
        for (int j = 0; j < 16; ++j)
            lanes[j] = std::int8_t((16 * part + j) / 3);
        spread[part] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
    }
    std::int64_t x = 0;
    for (; x + 16 <= count; x += 16) {
        const __m128i shifts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(offsets + x));
        auto* at = reinterpret_cast<__m128i*>(pixels + 3 * x);
        for (int part = 0; part < 3; ++part)
            _mm_storeu_si128(at + part,
                             _mm_add_epi8(_mm_loadu_si128(at + part), _mm_shuffle_epi8(shifts, spread[part])));
    }
    AddOffsets(pixels + 3 * x, offsets + x, count - x);
}

NOISE_VECTOR void CVectorNoise::AddTo(BYTE* pixels, std::int64_t count)
{
    alignas(32) BYTE offsets[kSegment + 16];
    for (std::int64_t start = 0; start < count; start += kSegment) {
        const std::int64_t part = std::min(kSegment, count - start);
        Produce(offsets, part);
        AddOffsetsVector(pixels + start * 3, offsets, part);
    }
}

// NoiseInside on one thread with the vector draws.
NOISE_VECTOR std::uint32_t NoiseInsideVector(CDibImage& image, BYTE* bits, const CSelectionBounds& bounds,
                                             int threshold, std::uint32_t state)
{
    const std::int64_t width = bounds.width;
    CVectorNoise noise(state, threshold, false);
    for (std::int64_t y = 0; y < bounds.height; ++y)
        noise.AddTo(PictureRow(image, bits, bounds.top + y) + std::int64_t(bounds.left) * 3, width);
    return noise.EndState();
}

// A run of draws handed to one thread: it starts draws after the first
// draw of the walk, its first draw being a second draw when escaped, and
// starts the points from firstPoint on.
struct CDrawChunk {
    std::int64_t draws = 0;
    bool escaped = false;
    std::int64_t firstPoint = 0;
    std::int64_t points = 0;
};

// Noise on several threads. The draws are cut into chunks; a first pass
// counts, for each chunk and for both ways its first draw may be taken, the
// points it starts and whether its last point's second draw lies beyond it.
// Chained in order, the counts give each chunk its first point (the plan,
// made before anything changes), and a second pass writes the points of all
// chunks at once. False when memory for the plan runs out.
NOISE_VECTOR bool PlanThreadedNoise(const CSelectionBounds& bounds, int threshold, std::uint32_t state,
                                    std::vector<CDrawChunk>& chunks)
{
    const std::int64_t total = std::int64_t(bounds.width) * bounds.height;
    const int chunkCount = 4 * GetWorkerThreads();
    const double share = threshold / 32768.0;
    struct CCount {
        std::int64_t points[2];
        bool carry[2];
    };
    std::vector<CCount> counts;
    try {
        counts.resize(static_cast<std::size_t>(chunkCount));
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::int64_t pointsSoFar = 0;
    std::int64_t drawsSoFar = 0;
    bool escaped = false;
    while (pointsSoFar < total) {
        // Enough draws for the points left in all but the rarest cases; a
        // shortfall takes another round.
        const double left = double(total - pointsSoFar);
        const double expected = left * (1.0 + share) + 8.0 * std::sqrt(left * share * (1.0 - share)) + kBatch;
        const std::int64_t blocksPerChunk =
            std::max<std::int64_t>(kBatch / kBlock, std::int64_t(expected / (kBlock * double(chunkCount))) + 1);
        const bool counted = ParallelRanges(
            0, chunkCount,
            [&](int first, int last) {
                for (int c = first; c < last; ++c) {
                    const std::int64_t start = drawsSoFar + std::int64_t(c) * blocksPerChunk * kBlock;
                    std::uint64_t carry[2] = {0, 1};
                    std::int64_t points[2] = {0, 0};
                    CVectorNoise::CountPoints(Advance(state, std::uint64_t(start)), threshold, blocksPerChunk, points,
                                              carry);
                    counts[std::size_t(c)] = {{points[0], points[1]}, {carry[0] != 0, carry[1] != 0}};
                }
            },
            std::int64_t(1) << 20);
        if (!counted)
            return false;
        for (int c = 0; c < chunkCount && pointsSoFar < total; ++c) {
            const CCount& count = counts[std::size_t(c)];
            const int way = escaped ? 1 : 0;
            CDrawChunk chunk;
            chunk.draws = drawsSoFar;
            chunk.escaped = escaped;
            chunk.firstPoint = pointsSoFar;
            chunk.points = std::min(count.points[way], total - pointsSoFar);
            try {
                chunks.push_back(chunk);
            } catch (const std::bad_alloc&) {
                return false;
            }
            pointsSoFar += chunk.points;
            escaped = count.carry[way];
            drawsSoFar += blocksPerChunk * kBlock;
        }
    }
    return true;
}

// The second pass of the threaded noise: the points of all chunks at once.
// Gives the state after the last draw.
NOISE_VECTOR std::uint32_t NoiseInsideThreaded(CDibImage& image, BYTE* bits, const CSelectionBounds& bounds,
                                               int threshold, std::uint32_t state,
                                               const std::vector<CDrawChunk>& chunks)
{
    const std::int64_t width = bounds.width;
    std::uint32_t endState = state;
    const int last = int(chunks.size()) - 1;
    ParallelRanges(
        0, int(chunks.size()),
        [&](int first, int end) {
            for (int c = first; c < end; ++c) {
                const CDrawChunk& chunk = chunks[std::size_t(c)];
                CVectorNoise noise(Advance(state, std::uint64_t(chunk.draws)), threshold, chunk.escaped);
                std::int64_t point = chunk.firstPoint;
                const std::int64_t stop = chunk.firstPoint + chunk.points;
                while (point < stop) {
                    const std::int64_t y = point / width;
                    const std::int64_t x = point % width;
                    const std::int64_t run = std::min(width - x, stop - point);
                    noise.AddTo(PictureRow(image, bits, bounds.top + y) + (std::int64_t(bounds.left) + x) * 3, run);
                    point += run;
                }
                if (c == last)
                    endState = noise.EndState();
            }
        },
        std::int64_t(1) << 20);
    return endState;
}

#endif

// Below this many points one thread does the walk.
constexpr std::int64_t kThreadedPoints = std::int64_t(1) << 17;

// How the noise of one call runs: the threaded form carries its plan.
struct CNoisePlan {
    bool bThreaded = false;
    std::vector<CDrawChunk> chunks;
};

// Chooses the fastest form at hand for bounds inside a 24-bit picture and
// makes its plan; false when memory for it runs out.
bool PlanNoise(const CSelectionBounds& bounds, int threshold, std::uint32_t state, CNoisePlan& plan)
{
#ifdef IMAGORA_HAVE_NOISE_VECTORS
    if (NoiseVectorsActive() && GetWorkerThreads() > 1
        && std::int64_t(bounds.width) * bounds.height >= kThreadedPoints) {
        plan.bThreaded = true;
        return PlanThreadedNoise(bounds, threshold, state, plan.chunks);
    }
#else
    (void)bounds;
    (void)threshold;
    (void)state;
#endif
    plan.bThreaded = false;
    return true;
}

// Noise over bounds inside a 24-bit picture by the form of plan.
std::uint32_t NoiseOver(CDibImage& image, BYTE* bits, const CSelectionBounds& bounds, int threshold,
                        std::uint32_t state, const CNoisePlan& plan)
{
#ifdef IMAGORA_HAVE_NOISE_VECTORS
    if (plan.bThreaded)
        return NoiseInsideThreaded(image, bits, bounds, threshold, state, plan.chunks);
    if (NoiseVectorsActive())
        return NoiseInsideVector(image, bits, bounds, threshold, state);
#else
    (void)plan;
#endif
    return NoiseInside(image, bits, bounds, threshold, state);
}

// True when every point of bounds lies inside image.
bool NoiseBoundsInside(const CDibImage& image, const CSelectionBounds& bounds)
{
    return !bounds.IsEmpty() && bounds.left >= 0 && bounds.top >= 0
           && std::int64_t(bounds.left) + bounds.width <= image.GetWidth()
           && std::int64_t(bounds.top) + bounds.height <= image.GetHeight();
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
    // A point is picked when its first draw lies below the threshold.
    const int threshold = (percent * 32767) / 100;
    CNoisePlan plan;
    const auto prepare = [&](const CSelectionBounds& bounds) {
        return !HasPixels24(*this) || !NoiseBoundsInside(*this, bounds)
               || PlanNoise(bounds, threshold, GetNoiseState(), plan);
    };
    return RunOperationFrame(*this, IDS_UNDO_NOISE, prepare, [&](const CSelectionBounds& bounds) {
        const bool writable = HasPixels24(*this);
        CGlobalLock lock(writable ? m_hDib : nullptr);
        BYTE* bits = lock ? GetDibBits(lock.Bytes()) : nullptr;
        if (bits && NoiseBoundsInside(*this, bounds)) {
            SetNoiseState(NoiseOver(*this, bits, bounds, threshold, GetNoiseState(), plan));
            return true;
        }
        const std::int64_t right = std::int64_t(bounds.left) + bounds.width;
        const std::int64_t bottom = std::int64_t(bounds.top) + bounds.height;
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
