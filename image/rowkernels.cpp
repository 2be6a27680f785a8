#include "rowkernels.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define IMAGORA_HAVE_AVX2_FORMS 1
#include <immintrin.h>
#endif

namespace rowkernels {

namespace {

#ifdef IMAGORA_HAVE_AVX2_FORMS
bool ProcessorHasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#else
bool ProcessorHasAvx2()
{
    return false;
}
#endif

std::atomic<bool> g_vectorForms{true};

// (x * 0xAAAB) >> 17 is x / 3, truncated, for every sum of three channels.
constexpr bool DivideByThreeHolds()
{
    for (unsigned x = 0; x <= 765; ++x)
        if ((x * 0xAAABu) >> 17 != x / 3)
            return false;
    return true;
}
static_assert(DivideByThreeHolds());

void InvertPlain(std::uint8_t* bytes, std::int64_t count)
{
    for (std::int64_t i = 0; i < count; ++i)
        bytes[i] = std::uint8_t(255 - bytes[i]);
}

void MapPlain(std::uint8_t* bytes, std::int64_t count, const std::uint8_t (&table)[256])
{
    for (std::int64_t i = 0; i < count; ++i)
        bytes[i] = table[bytes[i]];
}

// Eight bytes through the table of byte pairs.
inline __attribute__((always_inline)) void MapPairWord(std::uint8_t* bytes, const std::uint16_t* pairs)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    const std::uint64_t mapped =
        std::uint64_t(pairs[word & 0xFFFF]) | (std::uint64_t(pairs[(word >> 16) & 0xFFFF]) << 16)
        | (std::uint64_t(pairs[(word >> 32) & 0xFFFF]) << 32) | (std::uint64_t(pairs[word >> 48]) << 48);
    std::memcpy(bytes, &mapped, 8);
}

// Two bytes at a time through the table of byte pairs.
void MapPairs(std::uint8_t* bytes, std::int64_t count, const std::uint8_t (&table)[256], const std::uint16_t* pairs)
{
    std::int64_t i = 0;
    for (; i + 8 <= count; i += 8)
        MapPairWord(bytes + i, pairs);
    MapPlain(bytes + i, count - i, table);
}

// The product (c - 128) x percent for |percent| <= 255 fits in 16 signed
// bits, and (n x 5243) >> 19, plus one for negative n, is n / 100 truncated
// toward zero for every such product.
constexpr int kScaleLimit = 255;
constexpr bool DivideByHundredHolds()
{
    for (int n = -128 * kScaleLimit; n <= 128 * kScaleLimit; ++n) {
        const int floorQuotient = (n * 5243) >> 19;
        if (floorQuotient + (n < 0 ? 1 : 0) != n / 100)
            return false;
    }
    return true;
}
static_assert(DivideByHundredHolds());

void GreyPlain(std::uint8_t* pixels, std::int64_t count)
{
    for (std::int64_t i = 0; i < count; ++i, pixels += 3) {
        const std::uint8_t v = std::uint8_t((unsigned(pixels[0]) + pixels[1] + pixels[2]) / 3);
        pixels[0] = pixels[1] = pixels[2] = v;
    }
}

void SplitPlain(const std::uint8_t* source, std::int64_t count, std::uint8_t* red, std::uint8_t* green,
                std::uint8_t* blue)
{
    for (std::int64_t i = 0; i < 3 * count; i += 3) {
        const std::uint8_t b = source[i], g = source[i + 1], r = source[i + 2];
        red[i] = red[i + 1] = red[i + 2] = r;
        green[i] = green[i + 1] = green[i + 2] = g;
        blue[i] = blue[i + 1] = blue[i + 2] = b;
    }
}

// The bytes of a row are blue, green, red in turn, so the combined row takes
// each byte from the source of that byte's channel, at the same place.
void CombinePlain(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue, std::int64_t count,
                  std::uint8_t* target)
{
    for (std::int64_t i = 0; i < 3 * count; i += 3) {
        target[i] = blue[i];
        target[i + 1] = green[i + 1];
        target[i + 2] = red[i + 2];
    }
}

#ifdef IMAGORA_HAVE_AVX2_FORMS

__attribute__((target("avx2"))) void InvertAvx2(std::uint8_t* bytes, std::int64_t count)
{
    const __m256i ones = _mm256_set1_epi8(-1);
    std::int64_t i = 0;
    for (; i + 32 <= count; i += 32) {
        auto* at = reinterpret_cast<__m256i*>(bytes + i);
        _mm256_storeu_si256(at, _mm256_xor_si256(_mm256_loadu_si256(at), ones));
    }
    InvertPlain(bytes + i, count - i);
}

// A 256-entry table as two halves of eight 16-entry tables. Within a half,
// byte x (its low seven bits x') is looked up in every table k with the
// index x' + 16 (7 - k): the low nibble picks the entry, and the top bit,
// which makes the lookup give 0, is clear exactly for the tables k at or
// above x's table. The tables hold differences of neighbouring tables, so
// the lookups combined by exclusive or leave the entry of x's own table.
// Bit 7 of x chooses the half.
__attribute__((target("avx2"))) void MapAvx2(std::uint8_t* bytes, std::int64_t count, const std::uint8_t (&table)[256])
{
    __m256i low[8], high[8], offset[8];
    for (int k = 0; k < 8; ++k) {
        alignas(16) std::uint8_t lowEntries[16], highEntries[16];
        for (int j = 0; j < 16; ++j) {
            const int next = k + 1 < 8 ? 16 * (k + 1) + j : -1;
            lowEntries[j] = std::uint8_t(table[16 * k + j] ^ (next >= 0 ? table[next] : 0));
            highEntries[j] = std::uint8_t(table[128 + 16 * k + j] ^ (next >= 0 ? table[128 + next] : 0));
        }
        low[k] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(lowEntries)));
        high[k] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(highEntries)));
        offset[k] = _mm256_set1_epi8(std::int8_t(16 * (7 - k)));
    }
    const __m256i lowSeven = _mm256_set1_epi8(0x7F);
    std::int64_t i = 0;
    for (; i + 32 <= count; i += 32) {
        auto* at = reinterpret_cast<__m256i*>(bytes + i);
        const __m256i x = _mm256_loadu_si256(at);
        const __m256i lowBits = _mm256_and_si256(x, lowSeven);
        __m256i fromLow = _mm256_setzero_si256();
        __m256i fromHigh = _mm256_setzero_si256();
        for (int k = 0; k < 8; ++k) {
            const __m256i index = _mm256_add_epi8(lowBits, offset[k]);
            fromLow = _mm256_xor_si256(fromLow, _mm256_shuffle_epi8(low[k], index));
            fromHigh = _mm256_xor_si256(fromHigh, _mm256_shuffle_epi8(high[k], index));
        }
        _mm256_storeu_si256(at, _mm256_blendv_epi8(fromLow, fromHigh, x));
    }
    MapPlain(bytes + i, count - i, table);
}

// The table lookup of MapAvx2 on 32 bytes.
struct CNibbleTables {
    __m256i low[8], high[8];

    __attribute__((target("avx2"))) explicit CNibbleTables(const std::uint8_t (&table)[256])
    {
        for (int k = 0; k < 8; ++k) {
            alignas(16) std::uint8_t lowEntries[16], highEntries[16];
            for (int j = 0; j < 16; ++j) {
                const int next = k + 1 < 8 ? 16 * (k + 1) + j : -1;
                lowEntries[j] = std::uint8_t(table[16 * k + j] ^ (next >= 0 ? table[next] : 0));
                highEntries[j] = std::uint8_t(table[128 + 16 * k + j] ^ (next >= 0 ? table[128 + next] : 0));
            }
            low[k] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(lowEntries)));
            high[k] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(highEntries)));
        }
    }

    __attribute__((target("avx2"), always_inline)) inline __m256i Map(__m256i x) const
    {
        // Index x' + 16 (7 - k) for table k, counted down from 112.
        const __m256i sixteen = _mm256_set1_epi8(16);
        __m256i index = _mm256_add_epi8(_mm256_and_si256(x, _mm256_set1_epi8(0x7F)), _mm256_set1_epi8(112));
        __m256i fromLow = _mm256_shuffle_epi8(low[0], index);
        __m256i fromHigh = _mm256_shuffle_epi8(high[0], index);
        for (int k = 1; k < 8; ++k) {
            index = _mm256_sub_epi8(index, sixteen);
            fromLow = _mm256_xor_si256(fromLow, _mm256_shuffle_epi8(low[k], index));
            fromHigh = _mm256_xor_si256(fromHigh, _mm256_shuffle_epi8(high[k], index));
        }
        return _mm256_blendv_epi8(fromLow, fromHigh, x);
    }
};

// 48 bytes at a time: 32 through the vector lookup and 16 through the pair
// table, whose loads and shifts run on the integer units beside the vector
// ones.
__attribute__((target("avx2"))) void MapMixedAvx2(std::uint8_t* bytes, std::int64_t count,
                                                  const std::uint8_t (&table)[256], const std::uint16_t* pairs)
{
    const CNibbleTables tables(table);
    std::int64_t i = 0;
    for (; i + 48 <= count; i += 48) {
        auto* at = reinterpret_cast<__m256i*>(bytes + i);
        _mm256_storeu_si256(at, tables.Map(_mm256_loadu_si256(at)));
        MapPairWord(bytes + i + 32, pairs);
        MapPairWord(bytes + i + 40, pairs);
    }
    MapPairs(bytes + i, count - i, table, pairs);
}

// 32 bytes at a time in 16-bit lanes: the product with percent, the
// division by 100 as a multiplication, and the clipping by the narrowing
// with unsigned saturation.
__attribute__((target("avx2"), always_inline)) inline __m256i ScaleLanes(__m256i channels, __m256i factor)
{
    const __m256i centre = _mm256_set1_epi16(128);
    const __m256i product = _mm256_mullo_epi16(_mm256_sub_epi16(channels, centre), factor);
    const __m256i floorQuotient = _mm256_srai_epi16(_mm256_mulhi_epi16(product, _mm256_set1_epi16(5243)), 3);
    // Minus -1 for negative products: truncation toward zero.
    return _mm256_add_epi16(_mm256_sub_epi16(floorQuotient, _mm256_srai_epi16(product, 15)), centre);
}

__attribute__((target("avx2"))) void ScaleAvx2(std::uint8_t* bytes, std::int64_t count, int percent,
                                               const std::uint8_t (&table)[256])
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i factor = _mm256_set1_epi16(std::int16_t(percent));
    std::int64_t i = 0;
    for (; i + 32 <= count; i += 32) {
        auto* at = reinterpret_cast<__m256i*>(bytes + i);
        const __m256i x = _mm256_loadu_si256(at);
        const __m256i low = ScaleLanes(_mm256_unpacklo_epi8(x, zero), factor);
        const __m256i high = ScaleLanes(_mm256_unpackhi_epi8(x, zero), factor);
        _mm256_storeu_si256(at, _mm256_packus_epi16(low, high));
    }
    MapPlain(bytes + i, count - i, table);
}

// 16 pixels at a time: the three channels gathered into vectors of their
// own, summed in 16 bits, divided by three and spread back to all three
// bytes of each pixel.
__attribute__((target("avx2"))) void GreyAvx2(std::uint8_t* pixels, std::int64_t count)
{
    auto mask = [](int channel, int part) {
        alignas(16) std::int8_t lanes[16];
        for (int j = 0; j < 16; ++j) {
            const int source = 3 * j + channel - 16 * part;
            lanes[j] = std::int8_t(source >= 0 && source < 16 ? source : -1);
        }
        return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
    };
    __m128i gather[3][3];
    for (int channel = 0; channel < 3; ++channel)
        for (int part = 0; part < 3; ++part)
            gather[channel][part] = mask(channel, part);
    __m128i spread[3];
    for (int part = 0; part < 3; ++part) {
        alignas(16) std::int8_t lanes[16];
        for (int j = 0; j < 16; ++j)
            lanes[j] = std::int8_t((16 * part + j) / 3);
        spread[part] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
    }
    const __m256i third = _mm256_set1_epi16(std::int16_t(0xAAAB));
    std::int64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        std::uint8_t* at = pixels + 3 * i;
        const __m128i part0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i part1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
        const __m128i part2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 32));
        __m256i sum = _mm256_setzero_si256();
        for (int channel = 0; channel < 3; ++channel) {
            const __m128i bytes = _mm_or_si128(
                _mm_or_si128(_mm_shuffle_epi8(part0, gather[channel][0]), _mm_shuffle_epi8(part1, gather[channel][1])),
                _mm_shuffle_epi8(part2, gather[channel][2]));
            sum = _mm256_add_epi16(sum, _mm256_cvtepu8_epi16(bytes));
        }
        const __m256i grey = _mm256_srli_epi16(_mm256_mulhi_epu16(sum, third), 1);
        const __m128i v = _mm_packus_epi16(_mm256_castsi256_si128(grey), _mm256_extracti128_si256(grey, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_shuffle_epi8(v, spread[0]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), _mm_shuffle_epi8(v, spread[1]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 32), _mm_shuffle_epi8(v, spread[2]));
    }
    GreyPlain(pixels + 3 * i, count - i);
}

// The channel bytes of 16 pixels gathered into vectors of their own.
struct CChannelMasks {
    __m128i gather[3][3];
    __m128i spread[3];

    __attribute__((target("avx2"))) CChannelMasks()
    {
        for (int channel = 0; channel < 3; ++channel)
            for (int part = 0; part < 3; ++part) {
                alignas(16) std::int8_t lanes[16];
                for (int j = 0; j < 16; ++j) {
                    const int source = 3 * j + channel - 16 * part;
                    lanes[j] = std::int8_t(source >= 0 && source < 16 ? source : -1);
                }
                gather[channel][part] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
            }
        for (int part = 0; part < 3; ++part) {
            alignas(16) std::int8_t lanes[16];
            for (int j = 0; j < 16; ++j)
                lanes[j] = std::int8_t((16 * part + j) / 3);
            spread[part] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
        }
    }
};

__attribute__((target("avx2"))) void SplitAvx2(const std::uint8_t* source, std::int64_t count, std::uint8_t* red,
                                               std::uint8_t* green, std::uint8_t* blue)
{
    const CChannelMasks masks;
    std::uint8_t* targets[3] = {blue, green, red};
    std::int64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const std::uint8_t* at = source + 3 * i;
        const __m128i part0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i part1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
        const __m128i part2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 32));
        for (int channel = 0; channel < 3; ++channel) {
            const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(part0, masks.gather[channel][0]),
                                                        _mm_shuffle_epi8(part1, masks.gather[channel][1])),
                                           _mm_shuffle_epi8(part2, masks.gather[channel][2]));
            std::uint8_t* to = targets[channel] + 3 * i;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(v, masks.spread[0]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), _mm_shuffle_epi8(v, masks.spread[1]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 32), _mm_shuffle_epi8(v, masks.spread[2]));
        }
    }
    SplitPlain(source + 3 * i, count - i, red + 3 * i, green + 3 * i, blue + 3 * i);
}

__attribute__((target("avx2"))) void CombineAvx2(const std::uint8_t* red, const std::uint8_t* green,
                                                 const std::uint8_t* blue, std::int64_t count, std::uint8_t* target)
{
    // 96 bytes (32 pixels) are three vectors; byte j of the run belongs to
    // channel j % 3.
    __m256i pick[3][3];
    for (int part = 0; part < 3; ++part)
        for (int channel = 0; channel < 3; ++channel) {
            alignas(32) std::uint8_t lanes[32];
            for (int j = 0; j < 32; ++j)
                lanes[j] = (32 * part + j) % 3 == channel ? 0xFF : 0;
            pick[part][channel] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
        }
    std::int64_t i = 0;
    for (; i + 32 <= count; i += 32) {
        for (int part = 0; part < 3; ++part) {
            const std::int64_t at = 3 * i + 32 * part;
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blue + at));
            const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(green + at));
            const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(red + at));
            const __m256i v =
                _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(b, pick[part][0]), _mm256_and_si256(g, pick[part][1])),
                                _mm256_and_si256(r, pick[part][2]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + at), v);
        }
    }
    CombinePlain(red + 3 * i, green + 3 * i, blue + 3 * i, count - i, target + 3 * i);
}

#endif

} // namespace

void SplitPixels(const std::uint8_t* source, std::int64_t count, std::uint8_t* red, std::uint8_t* green,
                 std::uint8_t* blue)
{
#ifdef IMAGORA_HAVE_AVX2_FORMS
    if (VectorFormsActive())
        return SplitAvx2(source, count, red, green, blue);
#endif
    SplitPlain(source, count, red, green, blue);
}

void CombinePixels(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue, std::int64_t count,
                   std::uint8_t* target)
{
#ifdef IMAGORA_HAVE_AVX2_FORMS
    if (VectorFormsActive())
        return CombineAvx2(red, green, blue, count, target);
#endif
    CombinePlain(red, green, blue, count, target);
}

void SetVectorForms(bool enabled)
{
    g_vectorForms = enabled;
}

bool VectorFormsActive()
{
    return g_vectorForms.load(std::memory_order_relaxed) && ProcessorHasAvx2();
}

void InvertBytes(std::uint8_t* bytes, std::int64_t count)
{
#ifdef IMAGORA_HAVE_AVX2_FORMS
    if (VectorFormsActive())
        return InvertAvx2(bytes, count);
#endif
    InvertPlain(bytes, count);
}

void MapBytes(std::uint8_t* bytes, std::int64_t count, const std::uint8_t (&table)[256])
{
#ifdef IMAGORA_HAVE_AVX2_FORMS
    if (VectorFormsActive())
        return MapAvx2(bytes, count, table);
#endif
    MapPlain(bytes, count, table);
}

CByteMap::CByteMap(const std::uint8_t (&table)[256])
    : m_pairs(65536)
{
    std::memcpy(m_table, table, sizeof m_table);
    for (unsigned pair = 0; pair < 65536; ++pair)
        m_pairs[pair] = std::uint16_t(table[pair & 0xFF] | (table[pair >> 8] << 8));
}

void CByteMap::Apply(std::uint8_t* bytes, std::int64_t count) const
{
#ifdef IMAGORA_HAVE_AVX2_FORMS
    if (VectorFormsActive())
        return MapMixedAvx2(bytes, count, m_table, m_pairs.data());
#endif
    MapPairs(bytes, count, m_table, m_pairs.data());
}

void ScaleBytesAbout128(std::uint8_t* bytes, std::int64_t count, int percent, const std::uint8_t (&table)[256])
{
#ifdef IMAGORA_HAVE_AVX2_FORMS
    if (VectorFormsActive() && percent >= -kScaleLimit && percent <= kScaleLimit)
        return ScaleAvx2(bytes, count, percent, table);
#endif
    MapBytes(bytes, count, table);
}

void GreyPixels(std::uint8_t* pixels, std::int64_t count)
{
#ifdef IMAGORA_HAVE_AVX2_FORMS
    if (VectorFormsActive())
        return GreyAvx2(pixels, count);
#endif
    GreyPlain(pixels, count);
}

} // namespace rowkernels
