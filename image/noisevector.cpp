// The vector form of the noise, written with Highway (vectorforms.h), which
// compiles this file once per instruction set: the draws are made 64 at a
// time (the generator jumps ahead, so every lane steps on its own); a 64-bit
// word of "picking" draws (below the threshold) is parsed into the points
// the draws start, and the offsets of those points are packed in walk order
// and added to the pixels. The helpers sit in the first section, compiled
// once.
#ifndef IMAGORA_NOISE_VECTOR_ONCE
#define IMAGORA_NOISE_VECTOR_ONCE

#include "noisekernels.h"

#include <algorithm>
#include <cstring>

namespace noisekernels {

// The draws each point takes: every point draws once, and a picked point
// (draw below the threshold) draws its offset next. Seen as a string of
// draws, a picked point's draw "escapes" the draw after it, which starts no
// point; within a run of picking draws every second one is escaped. Given
// the picking draws of a word and whether its first draw is escaped, gives
// the escaped draws and updates the carry for the next word (the way JSON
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

// Adds its offset to the three channels of each of count pixels.
inline void AddOffsetsPlain(BYTE* pixels, const BYTE* offsets, std::int64_t count)
{
    for (std::int64_t x = 0; x < count; ++x, pixels += 3) {
        const BYTE offset = offsets[x];
        pixels[0] = BYTE(pixels[0] + offset);
        pixels[1] = BYTE(pixels[1] + offset);
        pixels[2] = BYTE(pixels[2] + offset);
    }
}

// For each mask of eight lanes, the lanes it keeps, first to last, of the
// low (0) or the high (1) eight bytes of a 16-byte block: the packing of
// eight bytes by a lookup within the block. Highway's own packing of bytes
// keeps its table (2 KiB) in a local constant, which GCC 12 copies to the
// stack at every call.
struct CBytePacking {
    alignas(16) std::uint8_t m_order[2][256][16];
    constexpr CBytePacking()
        : m_order()
    {
        for (int half = 0; half < 2; ++half)
            for (unsigned keep = 0; keep < 256; ++keep) {
                int next = 0;
                for (int lane = 0; lane < 8; ++lane)
                    if ((keep >> lane) & 1)
                        m_order[half][keep][next++] = std::uint8_t(8 * half + lane);
            }
    }
};
inline constexpr CBytePacking kBytePacking;

// Points drawn before they are added (NoiseVector).
constexpr std::int64_t kBand = 32768;
// Room past the wanted offsets that the packing may write into.
constexpr std::int64_t kSlack = 2 * kWord + 64;

} // namespace noisekernels

#endif // IMAGORA_NOISE_VECTOR_ONCE

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/noisevector.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/cache_control.h>
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace noisekernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using Bytes = hn::ScalableTag<std::uint8_t>;
using Words = hn::Repartition<std::uint16_t, Bytes>;
using SignedWords = hn::RebindToSigned<Words>;
using States = hn::Repartition<std::uint32_t, Bytes>;

// Vectors of each kind that one word of draws fills.
constexpr int kByteVectors = kWord / int(hn::MaxLanes(Bytes()));
constexpr int kWordVectors = 2 * kByteVectors;
constexpr int kStateVectors = 4 * kByteVectors;
static_assert(kByteVectors >= 1 && kWord % int(hn::MaxLanes(Bytes())) == 0);

// Stores the lanes of v that mask bits picks, packed, at out (which may be
// written up to a vector past them); gives their number. With AVX-512 VBMI2
// the packing is done in a register: the processor's own packing store is
// slow on some of them. AVX-512 without it keeps Highway's packing, which
// goes through 32-bit lanes there; AVX2 and the 16-byte sets pack eight
// lanes at a time through CBytePacking, each group from its 16-byte block
// in a register (noise at one thread on AVX2: 13.9 ms with Highway's
// packing, 4.7 ms so).
HWY_INLINE std::int64_t PackTo(hn::Vec<Bytes> v, const std::uint8_t* bits, BYTE* out)
{
    const Bytes d;
#if HWY_TARGET == HWY_AVX3_DL
    const auto mask = hn::LoadMaskBits(d, bits);
    hn::StoreU(hn::Compress(v, mask), d, out);
    return std::int64_t(hn::CountTrue(d, mask));
#elif HWY_TARGET == HWY_AVX3
    return std::int64_t(hn::CompressBitsStore(v, bits, d, out));
#else
    const hn::Full128<std::uint8_t> d16;
#if HWY_TARGET == HWY_AVX2
    const hn::Vec<decltype(d16)> blocks[2] = {hn::LowerHalf(d16, v), hn::UpperHalf(d16, v)};
#else
    static_assert(hn::MaxLanes(Bytes()) == 16, "16-byte vectors");
    const hn::Vec<decltype(d16)> blocks[1] = {v};
#endif
    std::int64_t count = 0;
    for (std::size_t group = 0; group < hn::Lanes(d) / 8; ++group) {
        const auto order = hn::Load(d16, kBytePacking.m_order[group % 2][bits[group]]);
        hn::StoreU(hn::TableLookupBytes(blocks[group / 2], order), d16, out + count);
        count += std::int64_t(hwy::PopCount(bits[group]));
    }
    return count;
#endif
}

// The draw of a word that lane `lane` of state vector v steps through. On
// AVX2 the draws are packed to 16 and then 8 bits within each 128-bit
// block, where the processor packs fastest; the lanes are dealt out so that
// those packings leave the draws in order. Elsewhere the lanes go in order.
constexpr int DrawOfLane(int v, int lane)
{
#if HWY_TARGET == HWY_AVX2
    // Packing two state vectors gives draws block by block: lanes 0-3 of
    // the first, 0-3 of the second, 4-7 of the first, 4-7 of the second;
    // packing two vectors of 16 bits does the same with eight lanes.
    const int word = v / 2;
    const int wordLane = (lane < 4 ? lane : lane + 4) + (v % 2 == 0 ? 0 : 4);
    const int byte = (wordLane < 8 ? wordLane : wordLane + 8) + (word % 2 == 0 ? 0 : 8);
    return 32 * (word / 2) + byte;
#else
    return v * int(hn::MaxLanes(States())) + lane;
#endif
}

// The generator's draws from a given state on, a word at a time, and the
// offsets of the points they start, in walk order.
class CDraws {
public:
    // state: the generator before the first draw; escaped: whether that
    // draw is the second draw of a point that began before it.
    CDraws(std::uint32_t state, int threshold, bool escaped)
        : m_nCarry(escaped ? 1 : 0)
    {
        const States d;
        const std::size_t lanes = hn::Lanes(d);
        std::uint32_t after[kWord];
        for (std::uint32_t& s : after)
            s = state = state * kMultiplier + kIncrement;
        alignas(64) std::uint32_t dealt[kWord];
        for (int v = 0; v < kStateVectors; ++v)
            for (std::size_t lane = 0; lane < lanes; ++lane)
                dealt[std::size_t(v) * lanes + lane] = after[DrawOfLane(v, int(lane))];
        for (int v = 0; v < kStateVectors; ++v)
            m_states[v] = hn::Load(d, dealt + std::size_t(v) * lanes);
        m_threshold = hn::Set(SignedWords(), std::int16_t(threshold));
        m_nThreshold = threshold;
    }

    // The bits of the picking draws of the next word (bit i: draw i) and
    // each draw's offset as the second draw of a point; then steps to the
    // word after.
    HWY_INLINE std::uint64_t Next(hn::Vec<Bytes>* offsets)
    {
#if HWY_TARGET == HWY_AVX2
        // As below, each packing within the 128-bit blocks (DrawOfLane).
        const __m256i fifteenBits = _mm256_set1_epi16(0x7FFF);
        const __m256i top = _mm256_set1_epi16(0x80);
        std::uint64_t picking = 0;
        for (int b = 0; b < kByteVectors; ++b) {
            __m256i picks[2], values[2];
            for (int half = 0; half < 2; ++half) {
                const __m256i draws = Draws16(2 * b + half);
                picks[half] = _mm256_cmpgt_epi16(m_threshold.raw, draws);
                // (d x 256) / 32767 - 128 is (d >> 7) - 128, and 128 (which
                // wraps as -128) for 32767: only the low byte counts.
                values[half] = _mm256_sub_epi16(_mm256_xor_si256(_mm256_srli_epi16(draws, 7), top),
                                                _mm256_cmpeq_epi16(draws, fifteenBits));
            }
            const auto bits = std::uint32_t(_mm256_movemask_epi8(_mm256_packs_epi16(picks[0], picks[1])));
            picking |= std::uint64_t(bits) << (32 * b);
            offsets[b] = hn::Vec<Bytes>{_mm256_packus_epi16(values[0], values[1])};
        }
#else
        const Words dw;
        const SignedWords di;
        const auto fifteenBits = hn::Set(dw, 0x7FFF);
        constexpr int kBitBytes = int(hn::MaxLanes(Words())) / 8;
        std::uint64_t picking = 0;
        hn::Vec<Words> offsetWords[kWordVectors];
        for (int w = 0; w < kWordVectors; ++w) {
            // The draw is bits 16 to 30 of the state after it.
            const auto high = hn::ConcatOdd(dw, hn::BitCast(dw, m_states[2 * w + 1]), hn::BitCast(dw, m_states[2 * w]));
            const auto draws = hn::And(high, fifteenBits);
            // Each vector's bits are read back at the size they were stored
            // in, which the processor forwards without waiting.
            std::uint8_t bits[8];
            hn::StoreMaskBits(di, hn::Lt(hn::BitCast(di, draws), m_threshold), bits);
            std::uint64_t part = 0;
            std::memcpy(&part, bits, kBitBytes);
            picking |= part << (8 * kBitBytes * w);
            // (d x 256) / 32767 - 128 is (d >> 7) - 128, and 128 (which
            // wraps as -128) for 32767; only the low byte counts.
            offsetWords[w] = hn::Sub(hn::Add(hn::ShiftRight<7>(draws), hn::Set(dw, 0x80)),
                                     hn::VecFromMask(dw, hn::Eq(draws, fifteenBits)));
        }
        const Bytes d;
        for (int b = 0; b < kByteVectors; ++b)
            offsets[b] = hn::ConcatEven(d, hn::BitCast(d, offsetWords[2 * b + 1]), hn::BitCast(d, offsetWords[2 * b]));
#endif
        const States ds;
        constexpr CJump step = JumpBy(kWord);
        const auto a = hn::Set(ds, step.a);
        const auto c = hn::Set(ds, step.c);
        for (auto& s : m_states)
            s = hn::Add(hn::Mul(s, a), c);
        return picking;
    }

#if HWY_TARGET == HWY_AVX2
    // The draws of state vectors 2 w and 2 w + 1 as 16-bit lanes, packed
    // within the 128-bit blocks.
    HWY_INLINE __m256i Draws16(int w) const
    {
        return _mm256_and_si256(_mm256_packus_epi32(_mm256_srli_epi32(m_states[2 * w].raw, 16),
                                                    _mm256_srli_epi32(m_states[2 * w + 1].raw, 16)),
                                _mm256_set1_epi16(0x7FFF));
    }
#endif

    // The bits of the picking draws of the next word alone, compared in the
    // states' own lanes (on AVX2 as in Next); then steps to the word after.
    HWY_INLINE std::uint64_t NextPicking()
    {
#if HWY_TARGET == HWY_AVX2
        std::uint64_t picking = 0;
        for (int b = 0; b < kByteVectors; ++b) {
            const __m256i low = _mm256_cmpgt_epi16(m_threshold.raw, Draws16(2 * b));
            const __m256i high = _mm256_cmpgt_epi16(m_threshold.raw, Draws16(2 * b + 1));
            const auto bits = std::uint32_t(_mm256_movemask_epi8(_mm256_packs_epi16(low, high)));
            picking |= std::uint64_t(bits) << (32 * b);
        }
        const States ds;
        constexpr CJump step = JumpBy(kWord);
        const auto a = hn::Set(ds, step.a);
        const auto c = hn::Set(ds, step.c);
        for (auto& s : m_states)
            s = hn::Add(hn::Mul(s, a), c);
        return picking;
#else
        const States ds;
        const hn::RebindToSigned<States> di;
        constexpr CJump step = JumpBy(kWord);
        constexpr int kLanes = int(hn::MaxLanes(States()));
        const auto drawBits = hn::Set(ds, 0x7FFF0000u);
        const auto limit = hn::Set(di, std::int32_t(std::uint32_t(m_nThreshold) << 16));
        const auto a = hn::Set(ds, step.a);
        const auto c = hn::Set(ds, step.c);
        std::uint64_t picking = 0;
        for (int v = 0; v < kStateVectors; ++v) {
            std::uint8_t bits[8];
            hn::StoreMaskBits(di, hn::Lt(hn::BitCast(di, hn::And(m_states[v], drawBits)), limit), bits);
            std::uint64_t part = 0;
            std::memcpy(&part, bits, (kLanes + 7) / 8);
            if constexpr (kLanes < 64)
                part &= (std::uint64_t(1) << kLanes) - 1;
            picking |= part << (kLanes * v);
            m_states[v] = hn::Add(hn::Mul(m_states[v], a), c);
        }
        return picking;
#endif
    }

    // Writes the offsets of the next count points (0 for a point not
    // picked) to to, which may be written up to kSlack bytes past them.
    void Produce(BYTE* to, std::int64_t count)
    {
        std::int64_t done = std::min<std::int64_t>(m_nPending, count);
        std::memcpy(to, m_pending, std::size_t(done));
        m_nPending -= int(done);
        std::memmove(m_pending, m_pending + done, std::size_t(m_nPending));
        while (done < count)
            done += NextPoints(to + done);
        if (done > count) {
            m_nPending = int(done - count);
            std::memcpy(m_pending, to + count, std::size_t(m_nPending));
        }
    }

    // The draws taken by the points handed out so far.
    std::uint64_t DrawsUsed() const
    {
        if (m_nWords == 0)
            return 0;
        // The last point handed out is the k-th that the last word emitted.
        std::uint64_t emitted = m_nLastEmitted;
        for (int k = hwy::PopCount(emitted) - m_nPending; k > 1; --k)
            emitted &= emitted - 1;
        const int at = int(hwy::Num0BitsBelowLS1Bit_Nonzero64(emitted));
        // Emitted at draw `at`, the point started one draw before it.
        return std::uint64_t(m_nWords - 1) * kWord + std::uint64_t(at) + ((m_nLastPicked >> at) & 1);
    }

    // The points that the next `words` words of draws start, and whether the
    // draw after them is escaped, for both ways the first draw may be taken
    // (carry[k] in: whether it is escaped). The two ways agree from the
    // first draw that picks no point on, and are then parsed once.
    void CountPoints(std::int64_t words, std::int64_t (&points)[2], std::uint64_t (&carry)[2])
    {
        for (std::int64_t w = 0; w < words; ++w) {
            const std::uint64_t picking = NextPicking();
            if (carry[0] == carry[1]) {
                const std::int64_t starts = std::int64_t(hwy::PopCount(~EscapedDraws(picking, carry[0])));
                carry[1] = carry[0];
                points[0] += starts;
                points[1] += starts;
                continue;
            }
            for (int way = 0; way < 2; ++way)
                points[way] += std::int64_t(hwy::PopCount(~EscapedDraws(picking, carry[way])));
        }
    }

private:
    // Parses the next word: each point is emitted at the draw after its
    // first (so a point that starts at a word's last draw comes with the
    // next word), with its offset if picked and 0 if not. Writes the
    // emitted offsets to out; gives their number.
    std::int64_t NextPoints(BYTE* out)
    {
        const Bytes d;
        hn::Vec<Bytes> offsets[kByteVectors];
        const std::uint64_t picking = Next(offsets);
        const std::uint64_t starts = ~EscapedDraws(picking, m_nCarry);
        const std::uint64_t emitted = (starts << 1) | m_nStartCarry;
        const std::uint64_t picked = (picking << 1) | m_nPickCarry;
        m_nStartCarry = starts >> 63;
        m_nPickCarry = picking >> 63;
        std::uint8_t emittedBits[8], pickedBits[8];
        std::memcpy(emittedBits, &emitted, 8);
        std::memcpy(pickedBits, &picked, 8);
        std::int64_t count = 0;
        const int bytesPerVector = int(hn::Lanes(d)) / 8;
        for (int b = 0; b < kByteVectors; ++b) {
            const auto values = hn::IfThenElseZero(hn::LoadMaskBits(d, pickedBits + b * bytesPerVector), offsets[b]);
            count += PackTo(values, emittedBits + b * bytesPerVector, out + count);
        }
        m_nLastEmitted = emitted;
        m_nLastPicked = picked;
        ++m_nWords;
        return count;
    }

    // Lane l of vector v: the state after draw v x lanes + l of the word.
    hn::Vec<States> m_states[kStateVectors];
    hn::Vec<SignedWords> m_threshold;
    int m_nThreshold;
    std::uint64_t m_nCarry;
    std::uint64_t m_nStartCarry = 0; // the last word's last draw starts a point
    std::uint64_t m_nPickCarry = 0;  // the last word's last draw picks
    std::uint64_t m_nLastEmitted = 0, m_nLastPicked = 0;
    std::int64_t m_nWords = 0;
    BYTE m_pending[kSlack]; // points emitted beyond those handed out
    int m_nPending = 0;
};

// Adds its offset to the three channels of each of count pixels, a vector's
// worth of pixels (three vectors of bytes) at a time: each 128-bit block of
// the pixel bytes gets the four 32-bit lanes of offsets that cover its
// pixels, and then each byte its pixel's offset.
void AddOffsets(BYTE* pixels, const BYTE* offsets, std::int64_t count)
{
    const Bytes d;
    const States ds;
    const std::int64_t lanes = std::int64_t(hn::Lanes(d));
    const std::int64_t stateLanes = std::int64_t(hn::Lanes(ds));
    using Indices = decltype(hn::SetTableIndices(ds, static_cast<const std::int32_t*>(nullptr)));
    Indices spreadLanes[3];
    hn::Vec<Bytes> spreadBytes[3];
    for (int part = 0; part < 3; ++part) {
        alignas(64) std::int32_t laneIndex[HWY_MAX_BYTES / 4];
        alignas(64) std::uint8_t byteIndex[HWY_MAX_BYTES];
        for (std::int64_t lane = 0; lane < stateLanes; ++lane) {
            // Block k of the three vectors starts at pixel 16 k / 3.
            const std::int64_t block = part * (lanes / 16) + lane / 4;
            laneIndex[lane] = std::int32_t(std::min(16 * block / 3 / 4 + lane % 4, stateLanes - 1));
        }
        for (std::int64_t i = 0; i < lanes; ++i) {
            const std::int64_t block = part * (lanes / 16) + i / 16;
            const std::int64_t pixel = (16 * block + i % 16) / 3;
            byteIndex[i] = std::uint8_t(pixel - 4 * (16 * block / 3 / 4));
        }
        spreadLanes[part] = hn::SetTableIndices(ds, laneIndex);
        spreadBytes[part] = hn::Load(d, byteIndex);
    }
    std::int64_t x = 0;
    for (; x + lanes <= count; x += lanes) {
        const auto shifts = hn::BitCast(ds, hn::LoadU(d, offsets + x));
        BYTE* at = pixels + 3 * x;
        for (int part = 0; part < 3; ++part) {
            const auto covering = hn::BitCast(d, hn::TableLookupLanes(shifts, spreadLanes[part]));
            const auto spread = hn::TableLookupBytes(covering, spreadBytes[part]);
            hn::StoreU(hn::Add(hn::LoadU(d, at + part * lanes), spread), d, at + part * lanes);
        }
    }
    AddOffsetsPlain(pixels + 3 * x, offsets + x, count - x);
}

// The points of a band in the order they are added: from the band's
// bottom row (lowest in memory) up, each row left to right.
class CBandAdder {
public:
    CBandAdder(const CNoiseArea& area, std::int64_t from, std::int64_t to, const BYTE* offsets)
        : m_area(area)
        , m_nFrom(from)
        , m_nTo(to)
        , m_pOffsets(offsets)
        , m_nRow((to - 1) / area.width)
        , m_nAt(std::max(from, m_nRow * area.width))
    {
    }

    // Adds the offsets of the next count points (or of all left).
    void AddNext(std::int64_t count)
    {
        const std::int64_t width = m_area.width;
        while (count > 0 && m_nRow >= 0 && m_nRow * width + width > m_nFrom) {
            const std::int64_t rowStart = m_nRow * width;
            const std::int64_t end = std::min(m_nTo, rowStart + width);
            const std::int64_t run = std::min(count, end - m_nAt);
            AddOffsets(m_area.Row(m_nRow) + (m_nAt - rowStart) * 3, m_pOffsets + (m_nAt - m_nFrom), run);
            m_nAt += run;
            count -= run;
            if (m_nAt == end) {
                --m_nRow;
                m_nAt = std::max(m_nFrom, m_nRow * width);
            }
        }
    }

    // Asks the processor to fetch the pixels of the next count points not
    // yet asked for, so that they arrive while the next draws are made.
    void Prefetch(std::int64_t count)
    {
        const std::int64_t width = m_area.width;
        std::int64_t& row = m_nFetchRow;
        std::int64_t& at = m_nFetchAt;
        while (count > 0 && row >= 0 && row * width + width > m_nFrom) {
            const std::int64_t rowStart = row * width;
            const std::int64_t end = std::min(m_nTo, rowStart + width);
            const std::int64_t run = std::min(count, end - at);
            const BYTE* pixels = m_area.Row(row) + (at - rowStart) * 3;
            for (std::int64_t byte = 0; byte < 3 * run; byte += 64)
                hwy::Prefetch(pixels + byte);
            at += run;
            count -= run;
            if (at == end) {
                --row;
                at = std::max(m_nFrom, row * width);
            }
        }
    }

private:
    const CNoiseArea& m_area;
    std::int64_t m_nFrom, m_nTo;
    const BYTE* m_pOffsets;
    std::int64_t m_nRow;                                   // the row being added
    std::int64_t m_nAt;                                    // the next point to add
    std::int64_t m_nFetchRow = m_nRow, m_nFetchAt = m_nAt; // the next point to fetch
};

// Noise over points [first, first + count) of area, the draws starting at
// state (the first draw escaped or not). Gives the draws taken.
//
// The block stores rows bottom-up, so the points are drawn in bands of rows
// in walk order (downwards) and each band is added from its bottom row up,
// through memory the way the processor's prefetching follows. While one band
// is added, a piece at a time, the next is drawn between the pieces, so that
// the drawing fills the time the adding waits for memory.
std::uint64_t NoiseVector(const CNoiseArea& area, std::int64_t first, std::int64_t count, std::uint32_t state,
                          int threshold, bool escaped)
{
    constexpr int kPieces = 8;
    constexpr int kParts = 4;
    CDraws draws(state, threshold, escaped);
    alignas(64) BYTE offsets[2][kBand + kSlack];
    std::int64_t band = std::min(kBand, count);
    draws.Produce(offsets[0], band);
    for (std::int64_t from = first, end = first + count, which = 0; from < end; which ^= 1) {
        const std::int64_t next = std::min(kBand, end - from - band);
        CBandAdder adder(area, from, from + band, offsets[which]);
        std::int64_t drawn = 0;
        for (int piece = 1; piece <= kPieces; ++piece) {
            const std::int64_t adding =
                (band * piece + kPieces - 1) / kPieces - (band * (piece - 1) + kPieces - 1) / kPieces;
            // The fetches are spread over the drawing: asked for all at
            // once, they would wait for one another.
            for (int part = 1; part <= kParts; ++part) {
                const std::int64_t upTo = next * ((piece - 1) * kParts + part) / (kPieces * kParts);
                adder.Prefetch((adding + kParts - 1) / kParts);
                draws.Produce(offsets[which ^ 1] + drawn, upTo - drawn);
                drawn = upTo;
            }
            adder.AddNext(adding);
        }
        adder.AddNext(band);
        from += band;
        band = next;
    }
    return draws.DrawsUsed();
}

// The points that `words` words of draws from state on start, and whether
// the draw after them is escaped, for both ways the first may be taken.
void CountPointsVector(std::uint32_t state, int threshold, std::int64_t words, std::int64_t* points,
                       std::uint64_t* carry)
{
    CDraws draws(state, threshold, false);
    std::int64_t counted[2] = {0, 0};
    std::uint64_t carries[2] = {0, 1};
    draws.CountPoints(words, counted, carries);
    for (int way = 0; way < 2; ++way) {
        points[way] = counted[way];
        carry[way] = carries[way];
    }
}

} // namespace noisekernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace noisekernels {

HWY_EXPORT(NoiseVector);
HWY_EXPORT(CountPointsVector);

std::uint64_t NoiseSpan(const CNoiseArea& area, std::int64_t first, std::int64_t count, std::uint32_t state,
                        int threshold, bool escaped)
{
    return HWY_DYNAMIC_DISPATCH(NoiseVector)(area, first, count, state, threshold, escaped);
}

void CountPoints(std::uint32_t state, int threshold, std::int64_t words, std::int64_t (&points)[2],
                 std::uint64_t (&carry)[2])
{
    HWY_DYNAMIC_DISPATCH(CountPointsVector)(state, threshold, words, points, carry);
}

} // namespace noisekernels
#endif
