// Each kernel has a plain form and a vector form written with Highway, which
// compiles this file once per instruction set (vectorforms.h). The plain
// forms sit in the first section, compiled once; the vector forms finish
// the last part of a row that fills no whole vector with them.
#ifndef IMAGORA_ROWKERNELS_PLAIN
#define IMAGORA_ROWKERNELS_PLAIN

#include "rowkernels.h"
#include "vectorforms.h"

#include <cstring>

namespace rowkernels {

namespace {

// (x * 0xAAAB) >> 17 is x / 3, truncated, for every sum of three channels.
constexpr bool DivideByThreeHolds()
{
    for (unsigned x = 0; x <= 765; ++x)
        if ((x * 0xAAABu) >> 17 != x / 3)
            return false;
    return true;
}
static_assert(DivideByThreeHolds());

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

// The byte lookups that take 16 pixels (48 bytes, three 16-byte blocks)
// apart into their channels and put 16 grey values back as pixels: m_take
// [channel][block] moves the channel's bytes of that block to their
// pixels' places (0x80, which gives 0, elsewhere); m_give[block] makes
// that block of the pixels from the 16 values.
struct CPixelBlocks {
    std::uint8_t m_take[3][3][16];
    std::uint8_t m_give[3][16];
    constexpr CPixelBlocks()
        : m_take()
        , m_give()
    {
        for (int channel = 0; channel < 3; ++channel)
            for (int block = 0; block < 3; ++block)
                for (int pixel = 0; pixel < 16; ++pixel) {
                    const int at = 3 * pixel + channel - 16 * block;
                    m_take[channel][block][pixel] = std::uint8_t(at >= 0 && at < 16 ? at : 0x80);
                }
        for (int block = 0; block < 3; ++block)
            for (int i = 0; i < 16; ++i)
                m_give[block][i] = std::uint8_t((16 * block + i) / 3);
    }
};
alignas(16) constexpr CPixelBlocks kPixelBlocks;

void InvertPlain(std::uint8_t* bytes, std::int64_t count)
{
    for (std::int64_t i = 0; i < count; ++i)
        bytes[i] = std::uint8_t(255 - bytes[i]);
}

void MapPlain(std::uint8_t* bytes, std::int64_t count, const std::uint8_t* table)
{
    for (std::int64_t i = 0; i < count; ++i)
        bytes[i] = table[bytes[i]];
}

// Eight bytes through the table of byte pairs.
inline void MapPairWord(std::uint8_t* bytes, const std::uint16_t* pairs)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    const std::uint64_t mapped =
        std::uint64_t(pairs[word & 0xFFFF]) | (std::uint64_t(pairs[(word >> 16) & 0xFFFF]) << 16)
        | (std::uint64_t(pairs[(word >> 32) & 0xFFFF]) << 32) | (std::uint64_t(pairs[word >> 48]) << 48);
    std::memcpy(bytes, &mapped, 8);
}

// Two bytes at a time through the table of byte pairs: the plain form of a
// prepared map.
void MapPairs(std::uint8_t* bytes, std::int64_t count, const std::uint8_t* table, const std::uint16_t* pairs)
{
    std::int64_t i = 0;
    for (; i + 8 <= count; i += 8)
        MapPairWord(bytes + i, pairs);
    MapPlain(bytes + i, count - i, table);
}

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

} // namespace

} // namespace rowkernels

#endif // IMAGORA_ROWKERNELS_PLAIN

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/rowkernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace rowkernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using Bytes = hn::ScalableTag<std::uint8_t>;
using Words = hn::RepartitionToWide<Bytes>;
using SignedWords = hn::RebindToSigned<Words>;

// Four vectors a step: with one, the loop's own work held the 16-byte sets
// behind the plain form, which the compiler unrolls. At most 32 bytes a
// vector: on a picture larger than the caches the AVX-512 sets' 64-byte
// vectors took 1.12 to 1.16 times as long as the plain form.
void InvertVector(std::uint8_t* bytes, std::int64_t count)
{
    const hn::CappedTag<std::uint8_t, 32> d;
    const std::int64_t lanes = std::int64_t(hn::Lanes(d));
    std::int64_t i = 0;
    for (; i + 4 * lanes <= count; i += 4 * lanes) {
        const auto a = hn::LoadU(d, bytes + i), b = hn::LoadU(d, bytes + i + lanes);
        const auto c = hn::LoadU(d, bytes + i + 2 * lanes), e = hn::LoadU(d, bytes + i + 3 * lanes);
        hn::StoreU(hn::Not(a), d, bytes + i);
        hn::StoreU(hn::Not(b), d, bytes + i + lanes);
        hn::StoreU(hn::Not(c), d, bytes + i + 2 * lanes);
        hn::StoreU(hn::Not(e), d, bytes + i + 3 * lanes);
    }
    for (; i + lanes <= count; i += lanes)
        hn::StoreU(hn::Not(hn::LoadU(d, bytes + i)), d, bytes + i);
    InvertPlain(bytes + i, count - i);
}

// A 256-entry table as sixteen 16-entry tables, one per high nibble, each
// repeated in every 128-bit block of a vector, where byte lookups work.
// Every byte is looked up by its low nibble in all sixteen, and the four
// bits of its high nibble choose among the results.
void MapVector(std::uint8_t* bytes, std::int64_t count, const std::uint8_t* table)
{
    const Bytes d;
    const std::int64_t lanes = std::int64_t(hn::Lanes(d));
    using V = hn::Vec<Bytes>;
    V tables[16];
    for (int k = 0; k < 16; ++k)
        tables[k] = hn::LoadDup128(d, table + 16 * k);
    std::int64_t i = 0;
#if HWY_TARGET <= HWY_AVX3
    // With mask registers a blend costs little: a tree of blends on bit 4
    // between neighbouring tables, then on bit 5, 6 and 7.
    const V lowNibble = hn::Set(d, 0x0F);
    const V bit4 = hn::Set(d, 0x10), bit5 = hn::Set(d, 0x20), bit6 = hn::Set(d, 0x40), bit7 = hn::Set(d, 0x80);
    for (; i + lanes <= count; i += lanes) {
        const V x = hn::LoadU(d, bytes + i);
        const V low = hn::And(x, lowNibble);
        const auto odd16 = hn::TestBit(x, bit4);
        V by32[8];
        for (int k = 0; k < 8; ++k)
            by32[k] = hn::IfThenElse(odd16, hn::TableLookupBytes(tables[2 * k + 1], low),
                                     hn::TableLookupBytes(tables[2 * k], low));
        const auto odd32 = hn::TestBit(x, bit5);
        V by64[4];
        for (int k = 0; k < 4; ++k)
            by64[k] = hn::IfThenElse(odd32, by32[2 * k + 1], by32[2 * k]);
        const auto odd64 = hn::TestBit(x, bit6);
        const V low128 = hn::IfThenElse(odd64, by64[1], by64[0]);
        const V high128 = hn::IfThenElse(odd64, by64[3], by64[2]);
        hn::StoreU(hn::IfThenElse(hn::TestBit(x, bit7), high128, low128), d, bytes + i);
    }
#else
    // Blends take the shuffle units the lookups need, so the top bit is
    // told apart without one: a lookup gives 0 for an index whose top bit
    // is set, and the tables of high nibbles j and j + 8 looked up with the
    // byte's top bit and with it flipped give one result for each
    // j = 0 .. 7 (bits 4 to 6). Those bits choose among the eight in a tree
    // of seven blends, each bit moved to the top of its byte by a shift of
    // the 16-bit lanes (bits from the byte below land beneath it) and read
    // as the byte's sign.
    const Words dw;
    const hn::RebindToSigned<Bytes> di;
    const V lowAndTop = hn::Set(d, 0x8F), top = hn::Set(d, 0x80);
    const auto none = hn::Zero(di);
    auto choose = [&](hn::Vec<decltype(di)> bit, V one, V zero) {
        return hn::IfThenElse(hn::RebindMask(d, hn::Lt(bit, none)), one, zero);
    };
    for (; i + lanes <= count; i += lanes) {
        const V x = hn::LoadU(d, bytes + i);
        const V index = hn::And(x, lowAndTop);
        const V flipped = hn::Xor(index, top);
        V leaves[8];
        for (int j = 0; j < 8; ++j)
            leaves[j] =
                hn::Or(hn::TableLookupBytesOr0(tables[j], index), hn::TableLookupBytesOr0(tables[j + 8], flipped));
        const auto wide = hn::BitCast(dw, x);
        const auto bit4 = hn::BitCast(di, hn::ShiftLeft<3>(wide));
        const auto bit5 = hn::BitCast(di, hn::ShiftLeft<2>(wide));
        const auto bit6 = hn::BitCast(di, hn::ShiftLeft<1>(wide));
        V by32[4];
        for (int k = 0; k < 4; ++k)
            by32[k] = choose(bit4, leaves[2 * k + 1], leaves[2 * k]);
        const V low = choose(bit5, by32[1], by32[0]);
        const V high = choose(bit5, by32[3], by32[2]);
        hn::StoreU(choose(bit6, high, low), d, bytes + i);
    }
#endif
    MapPlain(bytes + i, count - i, table);
}

// ((c - 128) x percent) / 100 + 128 for channels in 16-bit lanes, not yet
// clipped: the division by 100 as a multiplication.
HWY_INLINE hn::Vec<SignedWords> ScaleLanes(hn::Vec<SignedWords> channels, hn::Vec<SignedWords> factor)
{
    const SignedWords d;
    const auto centre = hn::Set(d, 128);
    const auto product = hn::Sub(channels, centre) * factor;
    const auto floorQuotient = hn::ShiftRight<3>(hn::MulHigh(product, hn::Set(d, 5243)));
    // Minus -1 for negative products: truncation toward zero.
    return hn::Add(hn::Sub(floorQuotient, hn::ShiftRight<15>(product)), centre);
}

#if HWY_TARGET == HWY_AVX3_DL || HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_SSE4            \
    || HWY_TARGET == HWY_SSSE3
// The lanes of even and odd clipped to 0..255 and put back in the places
// of the bytes they came from. Packing with unsigned saturation clips them
// in one step and gives each 128-bit block its eight even results, then its
// eight odd ones; a byte lookup interleaves the two.
HWY_INLINE hn::Vec<Bytes> PackClipped(hn::Vec<SignedWords> even, hn::Vec<SignedWords> odd)
{
    const Bytes d;
    alignas(16) static constexpr std::uint8_t kInterleave[16] = {0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15};
#if HWY_TARGET == HWY_AVX3_DL || HWY_TARGET == HWY_AVX3
    const hn::Vec<Bytes> packed{_mm512_packus_epi16(even.raw, odd.raw)};
#elif HWY_TARGET == HWY_AVX2
    const hn::Vec<Bytes> packed{_mm256_packus_epi16(even.raw, odd.raw)};
#else
    const hn::Vec<Bytes> packed{_mm_packus_epi16(even.raw, odd.raw)};
#endif
    return hn::TableLookupBytes(packed, hn::LoadDup128(d, kInterleave));
}
#else
HWY_INLINE hn::Vec<Bytes> PackClipped(hn::Vec<SignedWords> even, hn::Vec<SignedWords> odd)
{
    const Bytes d;
    const Words dw;
    const SignedWords di;
    const auto clip = [&](hn::Vec<SignedWords> v) { return hn::Min(hn::Max(v, hn::Zero(di)), hn::Set(di, 255)); };
    return hn::BitCast(d, hn::Or(hn::BitCast(dw, clip(even)), hn::ShiftLeft<8>(hn::BitCast(dw, clip(odd)))));
}
#endif

// The even and the odd bytes of each vector go through the 16-bit lanes
// apart and come back to their places.
void ScaleVector(std::uint8_t* bytes, std::int64_t count, int percent, const std::uint8_t* table)
{
    const Bytes d;
    const Words dw;
    const SignedWords di;
    const std::int64_t lanes = std::int64_t(hn::Lanes(d));
    const auto factor = hn::Set(di, std::int16_t(percent));
    const auto lowByte = hn::Set(dw, 0x00FF);
    std::int64_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        const auto x = hn::BitCast(dw, hn::LoadU(d, bytes + i));
        const auto even = ScaleLanes(hn::BitCast(di, hn::And(x, lowByte)), factor);
        const auto odd = ScaleLanes(hn::BitCast(di, hn::ShiftRight<8>(x)), factor);
        hn::StoreU(PackClipped(even, odd), d, bytes + i);
    }
    MapPlain(bytes + i, count - i, table);
}

// (b + g + r) / 3 for the even and the odd bytes of three channel vectors,
// in 16-bit lanes.
HWY_INLINE hn::Vec<Bytes> AverageOfThree(hn::Vec<Bytes> b, hn::Vec<Bytes> g, hn::Vec<Bytes> r)
{
    const Bytes d;
    const Words dw;
    const auto lowByte = hn::Set(dw, 0x00FF);
    const auto third = hn::Set(dw, 0xAAAB);
    const auto bw = hn::BitCast(dw, b), gw = hn::BitCast(dw, g), rw = hn::BitCast(dw, r);
    const auto evenSum = hn::Add(hn::Add(hn::And(bw, lowByte), hn::And(gw, lowByte)), hn::And(rw, lowByte));
    const auto oddSum = hn::Add(hn::Add(hn::ShiftRight<8>(bw), hn::ShiftRight<8>(gw)), hn::ShiftRight<8>(rw));
    const auto even = hn::ShiftRight<1>(hn::MulHigh(evenSum, third));
    const auto odd = hn::ShiftRight<1>(hn::MulHigh(oddSum, third));
    return hn::BitCast(d, hn::Or(even, hn::ShiftLeft<8>(odd)));
}

#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_SSSE3 || HWY_TARGET == HWY_NEON
// Each 16-byte block of a vector holds 16 pixels of their own (48 bytes):
// the channels come apart and the grey values go back by lookups within the
// blocks alone (Highway's interleaved loads and stores move bytes between
// the blocks of an AVX2 vector too, and cost twice as much here).
void GreyVector(std::uint8_t* pixels, std::int64_t count)
{
    const Bytes d;
    const hn::Full128<std::uint8_t> d16;
    constexpr std::int64_t kBlocks = std::int64_t(hn::MaxLanes(Bytes())) / 16;
    using V = hn::Vec<Bytes>;
    V take[3][3], give[3];
    for (int block = 0; block < 3; ++block) {
        for (int channel = 0; channel < 3; ++channel)
            take[channel][block] = hn::LoadDup128(d, kPixelBlocks.m_take[channel][block]);
        give[block] = hn::LoadDup128(d, kPixelBlocks.m_give[block]);
    }
    // Block k of vector part: bytes 16 part .. 16 part + 15 of the k-th 48.
    auto load = [&](const std::uint8_t* at, int part) HWY_ATTR {
#if HWY_TARGET == HWY_AVX2
        return hn::Combine(d, hn::LoadU(d16, at + 48 + 16 * part), hn::LoadU(d16, at + 16 * part));
#else
        static_cast<void>(d16);
        return hn::LoadU(d, at + 16 * part);
#endif
    };
    auto store = [&](V v, std::uint8_t* at, int part) HWY_ATTR {
#if HWY_TARGET == HWY_AVX2
        hn::StoreU(hn::LowerHalf(d16, v), d16, at + 16 * part);
        hn::StoreU(hn::UpperHalf(d16, v), d16, at + 48 + 16 * part);
#else
        hn::StoreU(v, d, at + 16 * part);
#endif
    };
    std::int64_t i = 0;
    for (; i + 16 * kBlocks <= count; i += 16 * kBlocks) {
        std::uint8_t* at = pixels + 3 * i;
        const V parts[3] = {load(at, 0), load(at, 1), load(at, 2)};
        V channels[3];
        for (int channel = 0; channel < 3; ++channel)
            channels[channel] = hn::Or(hn::Or(hn::TableLookupBytesOr0(parts[0], take[channel][0]),
                                              hn::TableLookupBytesOr0(parts[1], take[channel][1])),
                                       hn::TableLookupBytesOr0(parts[2], take[channel][2]));
        const V v = AverageOfThree(channels[0], channels[1], channels[2]);
        for (int part = 0; part < 3; ++part)
            store(hn::TableLookupBytes(v, give[part]), at, part);
    }
    GreyPlain(pixels + 3 * i, count - i);
}
#else
void GreyVector(std::uint8_t* pixels, std::int64_t count)
{
    const Bytes d;
    const std::int64_t lanes = std::int64_t(hn::Lanes(d));
    std::int64_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        std::uint8_t* at = pixels + 3 * i;
        hn::Vec<Bytes> b, g, r;
        hn::LoadInterleaved3(d, at, b, g, r);
        const auto v = AverageOfThree(b, g, r);
        hn::StoreInterleaved3(v, v, v, d, at);
    }
    GreyPlain(pixels + 3 * i, count - i);
}
#endif

void SplitVector(const std::uint8_t* source, std::int64_t count, std::uint8_t* red, std::uint8_t* green,
                 std::uint8_t* blue)
{
    const Bytes d;
    const std::int64_t lanes = std::int64_t(hn::Lanes(d));
    std::int64_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        hn::Vec<Bytes> b, g, r;
        hn::LoadInterleaved3(d, source + 3 * i, b, g, r);
        hn::StoreInterleaved3(r, r, r, d, red + 3 * i);
        hn::StoreInterleaved3(g, g, g, d, green + 3 * i);
        hn::StoreInterleaved3(b, b, b, d, blue + 3 * i);
    }
    SplitPlain(source + 3 * i, count - i, red + 3 * i, green + 3 * i, blue + 3 * i);
}

// Three vectors at a time (as many pixels as a vector has bytes), each byte
// taken from the source of its channel.
void CombineVector(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue, std::int64_t count,
                   std::uint8_t* target)
{
    using Capped = hn::CappedTag<std::uint8_t, 32>;
    const Capped d;
    static_assert(3 * HWY_MAX_BYTES <= kChannelRun);
    const std::int64_t lanes = std::int64_t(hn::Lanes(d));
    hn::Mask<Capped> isBlue[3], isGreen[3];
    for (int part = 0; part < 3; ++part) {
        const auto channel = hn::LoadU(d, kChannelOfByte.m_channel + part * lanes);
        isBlue[part] = hn::Eq(channel, hn::Zero(d));
        isGreen[part] = hn::Eq(channel, hn::Set(d, 1));
    }
    std::int64_t i = 0;
    for (; i + lanes <= count; i += lanes)
        for (int part = 0; part < 3; ++part) {
            const std::int64_t at = 3 * i + part * lanes;
            const auto b = hn::LoadU(d, blue + at), g = hn::LoadU(d, green + at), r = hn::LoadU(d, red + at);
            hn::StoreU(hn::IfThenElse(isBlue[part], b, hn::IfThenElse(isGreen[part], g, r)), d, target + at);
        }
    CombinePlain(red + 3 * i, green + 3 * i, blue + 3 * i, count - i, target + 3 * i);
}

} // namespace rowkernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace rowkernels {

HWY_EXPORT(InvertVector);
HWY_EXPORT(MapVector);
HWY_EXPORT(ScaleVector);
HWY_EXPORT(GreyVector);
HWY_EXPORT(SplitVector);
HWY_EXPORT(CombineVector);

void InvertBytes(std::uint8_t* bytes, std::int64_t count)
{
    if (vectorforms::Active(vectorforms::EKernel::Invert))
        return HWY_DYNAMIC_DISPATCH(InvertVector)(bytes, count);
    InvertPlain(bytes, count);
}

void MapBytes(std::uint8_t* bytes, std::int64_t count, const std::uint8_t (&table)[256])
{
    if (vectorforms::Active(vectorforms::EKernel::Map))
        return HWY_DYNAMIC_DISPATCH(MapVector)(bytes, count, table);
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
    if (vectorforms::Active(vectorforms::EKernel::Map))
        return HWY_DYNAMIC_DISPATCH(MapVector)(bytes, count, m_table);
    MapPairs(bytes, count, m_table, m_pairs.data());
}

void ScaleBytesAbout128(std::uint8_t* bytes, std::int64_t count, int percent, const std::uint8_t (&table)[256])
{
    if (vectorforms::Active(vectorforms::EKernel::Scale) && percent >= -kScaleLimit && percent <= kScaleLimit)
        return HWY_DYNAMIC_DISPATCH(ScaleVector)(bytes, count, percent, table);
    MapBytes(bytes, count, table);
}

void GreyPixels(std::uint8_t* pixels, std::int64_t count)
{
    if (vectorforms::Active(vectorforms::EKernel::Grey))
        return HWY_DYNAMIC_DISPATCH(GreyVector)(pixels, count);
    GreyPlain(pixels, count);
}

void SplitPixels(const std::uint8_t* source, std::int64_t count, std::uint8_t* red, std::uint8_t* green,
                 std::uint8_t* blue)
{
    if (vectorforms::Active(vectorforms::EKernel::Split))
        return HWY_DYNAMIC_DISPATCH(SplitVector)(source, count, red, green, blue);
    SplitPlain(source, count, red, green, blue);
}

void CombinePixels(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue, std::int64_t count,
                   std::uint8_t* target)
{
    if (vectorforms::Active(vectorforms::EKernel::Combine))
        return HWY_DYNAMIC_DISPATCH(CombineVector)(red, green, blue, count, target);
    CombinePlain(red, green, blue, count, target);
}

} // namespace rowkernels
#endif
