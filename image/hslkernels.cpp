// The kernel has a plain form and a vector form written with Highway, which
// compiles this file once per instruction set (vectorforms.h). The plain
// form sits in the first section, compiled once; it is the model as the
// README states it, and the vector form finishes the part of a row that
// fills no whole vector with it.
#ifndef IMAGORA_HSLKERNELS_PLAIN
#define IMAGORA_HSLKERNELS_PLAIN

#include "hslkernels.h"
#include "vectorforms.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace hslkernels {

namespace {

// What a change needs per pixel, worked out once.
struct CHslTerms {
    int nTurnSectors; // the hue change, 0 to 359 degrees, in whole sectors of 60 degrees (0 to 5)
    int nTurnRest;    // and the degrees past them (0 to 59)
    int nScale;       // 100 + saturation: the chroma is scaled by it / 100, up to the most the lightness allows
    int nKeep;        // 100 - |luminosity|: the part of the colour the luminosity keeps
    int nToWhite;     // 510 x luminosity for a positive one: what it adds to the doubled lightness, x 100
    bool bTurnsHue;   // the hue changes
    bool bScales;     // the saturation or the luminosity changes
};

CHslTerms TermsOf(const CHslChange& change)
{
    CHslTerms terms{};
    const int turn = ((change.nHue % 360) + 360) % 360; // a turn of h and of h + 360 are the same
    terms.nTurnSectors = turn / 60;
    terms.nTurnRest = turn % 60;
    terms.nScale = 100 + change.nSaturation;
    terms.nKeep = 100 - std::abs(change.nLuminosity);
    terms.nToWhite = 510 * std::max(change.nLuminosity, 0);
    terms.bTurnsHue = turn != 0;
    terms.bScales = change.nSaturation != 0 || change.nLuminosity != 0;
    return terms;
}

// One pixel, channels red, green, blue. The largest channel M, the smallest
// m, their difference C (the chroma) and their sum S (twice the
// lightness); the hue is the position P (0 <= P < 6C) of the colour on the
// six sectors between red, yellow, green, cyan, blue and magenta, in units
// of 1/C of a sector.
void ChangePixel(int& red, int& green, int& blue, const CHslTerms& terms)
{
    const int most = std::max({red, green, blue});
    const int least = std::min({red, green, blue});
    const int chroma = most - least;
    const int sum = most + least;
    int position;
    if (red == most)
        position = green >= blue ? green - blue : 6 * chroma + green - blue;
    else if (green == most)
        position = 2 * chroma + blue - red;
    else
        position = 4 * chroma + red - green;
    // The hue turns by h degrees: round(h C / 60) units, a half going up,
    // which is whole sectors of C units and round(rest x C / 60) units more.
    position += terms.nTurnSectors * chroma + (terms.nTurnRest * chroma + 30) / 60;
    if (position >= 6 * chroma)
        position -= 6 * chroma;
    int sector = 0;
    for (int k = 1; k <= 5; ++k)
        if (position >= k * chroma)
            sector = k;
    const int along = position - sector * chroma; // 0 <= along < C, or 0 for a grey
    // The chroma scaled by the saturation and rounded, at most the largest
    // the lightness allows (D = 255 - |S - 255|); then the colour moved
    // toward white or black by the luminosity, which keeps nKeep percent of
    // it. The largest and smallest channels become
    // ((S +- C') x keep + toWhite) / 200, rounded.
    const int room = 255 - std::abs(sum - 255);
    const int scaled = std::min((chroma * terms.nScale + 50) / 100, room);
    const int high = ((sum + scaled) * terms.nKeep + terms.nToWhite + 100) / 200;
    const int low = ((sum - scaled) * terms.nKeep + terms.nToWhite + 100) / 200;
    // The middle channel keeps its place between them: along / C of the
    // way from the smallest up (even sectors) or from the largest down.
    const int offset = chroma > 0 ? (2 * along * (high - low) + chroma) / (2 * chroma) : 0;
    const int middle = sector % 2 == 0 ? low + offset : high - offset;
    switch (sector) {
    case 0: red = high, green = middle, blue = low; break;
    case 1: green = high, red = middle, blue = low; break;
    case 2: green = high, blue = middle, red = low; break;
    case 3: blue = high, green = middle, red = low; break;
    case 4: blue = high, red = middle, green = low; break;
    default: red = high, blue = middle, green = low; break;
    }
}

void ChangePlain(std::uint8_t* pixels, std::int64_t count, const CHslTerms& terms)
{
    for (std::int64_t i = 0; i < count; ++i, pixels += 3) {
        int blue = pixels[0], green = pixels[1], red = pixels[2];
        ChangePixel(red, green, blue, terms);
        pixels[0] = std::uint8_t(blue);
        pixels[1] = std::uint8_t(green);
        pixels[2] = std::uint8_t(red);
    }
}

// The vector form divides 16-bit lanes by constants through the high half
// of a product: floor(x / d) is (x x multiplier) >> (16 + shift) for every x
// up to limit, which these checks try one by one.
constexpr bool DividesByProduct(unsigned d, unsigned limit, unsigned step, unsigned multiplier, unsigned shift)
{
    for (unsigned x = 0; x <= limit; ++x)
        if ((((x >> step) * multiplier) >> (16 + shift)) != x / d)
            return false;
    return true;
}
// round(rest x C / 60) numerators: 59 x 255 + 30.
constexpr unsigned kSixtyMultiplier = 34953;
static_assert(DividesByProduct(60, 59 * 255 + 30, 0, kSixtyMultiplier, 5));
// The rounded scaled chroma: 255 x 200 + 50, a quarter of it divided by 25.
constexpr unsigned kTwentyFiveMultiplier = 41944;
static_assert(DividesByProduct(100, 255 * 200 + 50, 2, kTwentyFiveMultiplier, 4));
// The new largest and smallest channels: 510 x 100 + 100, an eighth of it
// divided by 25.
static_assert(DividesByProduct(200, 510 * 100 + 100, 3, kTwentyFiveMultiplier, 4));

} // namespace

} // namespace hslkernels

#endif // IMAGORA_HSLKERNELS_PLAIN

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/hslkernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace hslkernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

#if IMAGORA_EMULATED_TARGET
// Never runs (vectorforms.h); the plain form stands in.
void ChangeVector(std::uint8_t* pixels, std::int64_t count, const CHslTerms& terms)
{
    ChangePlain(pixels, count, terms);
}
#else

using Bytes = hn::ScalableTag<std::uint8_t>;
using HalfBytes = hn::Half<Bytes>;
using Words = hn::Repartition<std::uint16_t, Bytes>;
using SignedWords = hn::RebindToSigned<Words>;
using HalfWords = hn::Half<SignedWords>;
using Ints = hn::Repartition<std::int32_t, SignedWords>;
using Floats = hn::RebindToFloat<Ints>;
using VW = hn::Vec<SignedWords>;
using VF = hn::Vec<Floats>;

// floor(x / d) for 16-bit lanes x up to the limits of the checks above.
template <int kStep, int kShift>
HWY_INLINE VW DivideByProduct(VW x, unsigned multiplier)
{
    const Words du;
    const auto wide = hn::ShiftRight<kStep>(hn::BitCast(du, x));
    return hn::BitCast(SignedWords(),
                       hn::ShiftRight<kShift>(hn::MulHigh(wide, hn::Set(du, std::uint16_t(multiplier)))));
}

// floor((2 x + C) / (2 C)), the rounded x / C, for half of the lanes, in
// floats: every value is whole and below 2^24, where the floor of a
// correctly rounded quotient (the vector units' division rounds so) is the
// exact one.
HWY_INLINE VF RoundedQuotient(VF x, VF chroma)
{
    const Floats f;
    const VF two = hn::Set(f, 2.0f);
    return hn::Div(hn::Add(hn::Mul(two, x), chroma), hn::Max(hn::Mul(two, chroma), hn::Set(f, 1.0f)));
}

// round(x / C) for half of 16-bit lanes x < 2^16 (0 for a grey).
HWY_INLINE VF HalfOffsets(hn::Vec<hn::Half<Words>> x, hn::Vec<hn::Half<Words>> chroma)
{
    const hn::Repartition<std::uint32_t, Words> du32;
    const Ints di;
    const Floats f;
    return RoundedQuotient(hn::ConvertTo(f, hn::BitCast(di, hn::PromoteTo(du32, x))),
                           hn::ConvertTo(f, hn::BitCast(di, hn::PromoteTo(du32, chroma))));
}

// round(along x W / C) (0 for a grey) in 16-bit lanes, where along x W < 2^16.
HWY_INLINE VW MiddleOffsets(VW along, VW width, VW chroma)
{
    const Words du;
    const hn::Half<Words> dh;
    const HalfWords dhs;
    const Ints di;
    const auto product = hn::Mul(hn::BitCast(du, along), hn::BitCast(du, width));
    const auto c = hn::BitCast(du, chroma);
    const VF low = HalfOffsets(hn::LowerHalf(dh, product), hn::LowerHalf(dh, c));
    const VF high = HalfOffsets(hn::UpperHalf(dh, product), hn::UpperHalf(dh, c));
    // Conversion to integers truncates, which for these quotients is the floor.
    return hn::Combine(SignedWords(), hn::DemoteTo(dhs, hn::ConvertTo(di, high)),
                       hn::DemoteTo(dhs, hn::ConvertTo(di, low)));
}

using VB = hn::Vec<Bytes>;

// a >= b in each byte lane.
HWY_INLINE auto AtLeast(VB a, VB b)
{
    return hn::Eq(hn::Max(a, b), a);
}

// The 16-bit lanes of the lower or upper half of a byte vector.
HWY_INLINE VW LowerWords(VB v)
{
    return hn::PromoteTo(SignedWords(), hn::LowerHalf(HalfBytes(), v));
}
HWY_INLINE VW UpperWords(VB v)
{
    return hn::PromoteTo(SignedWords(), hn::UpperHalf(HalfBytes(), v));
}
// The bytes of two vectors of 16-bit lanes (each 0 to 255).
HWY_INLINE VB BytesOf(VW lower, VW upper)
{
    return hn::Combine(Bytes(), hn::DemoteTo(HalfBytes(), upper), hn::DemoteTo(HalfBytes(), lower));
}

// round(rest x C / 60) in 16-bit lanes.
HWY_INLINE VW TurnUnits(VW chroma, const CHslTerms& terms)
{
    const SignedWords d;
    const VW rest = hn::Add(hn::Mul(hn::Set(d, std::int16_t(terms.nTurnRest)), chroma), hn::Set(d, 30));
    return DivideByProduct<0, 5>(rest, kSixtyMultiplier);
}

// The new largest, middle (counted up from the smallest, and down from the
// largest) and smallest channels of 16-bit lanes.
HWY_INLINE void ScaleWords(VW most, VW least, VW along, const CHslTerms& terms, VW& high, VW& up, VW& down, VW& low)
{
    const SignedWords d;
    const VW full = hn::Set(d, 255);
    const VW chroma = hn::Sub(most, least);
    const VW sum = hn::Add(most, least);
    const VW room = hn::Sub(full, hn::Abs(hn::Sub(sum, full)));
    const VW scaled =
        hn::Min(DivideByProduct<2, 4>(hn::Add(hn::Mul(chroma, hn::Set(d, std::int16_t(terms.nScale))), hn::Set(d, 50)),
                                      kTwentyFiveMultiplier),
                room);
    const VW keep = hn::Set(d, std::int16_t(terms.nKeep));
    const VW add = hn::Set(d, std::int16_t(terms.nToWhite + 100));
    // The products and sums reach 51100: 16 bits without sign hold them.
    high = DivideByProduct<3, 4>(hn::Add(hn::Mul(hn::Add(sum, scaled), keep), add), kTwentyFiveMultiplier);
    low = DivideByProduct<3, 4>(hn::Add(hn::Mul(hn::Sub(sum, scaled), keep), add), kTwentyFiveMultiplier);
    const VW offset = MiddleOffsets(along, hn::Sub(high, low), chroma);
    up = hn::Add(low, offset);
    down = hn::Sub(high, offset);
}

// The pixels of byte lanes of channels red, green, blue, changed in place.
// Most of the work stays in bytes; what needs more bits (the turn of the
// hue, the new extremes, the middle channel's place) goes through 16-bit
// lanes, or floats for the one quotient by the chroma.
template <bool kTurnsHue, bool kScales>
HWY_INLINE void ChangeBytes(VB& red, VB& green, VB& blue, const CHslTerms& terms)
{
    const Bytes d;
    const VB zero = hn::Zero(d), one = hn::Set(d, 1);
    const VB most = hn::Max(hn::Max(red, green), blue);
    const VB least = hn::Min(hn::Min(red, green), blue);
    const VB chroma = hn::Sub(most, least);
    // The position is 2k C + next - previous for the largest channel k (red
    // 0, green 1, blue 2) and the channels after and before it (green and
    // blue for red, blue and red for green, red and green for blue).
    const auto redMost = hn::Eq(red, most);
    const auto greenMost = hn::AndNot(redMost, hn::Eq(green, most));
    const VB next = hn::IfThenElse(redMost, green, hn::IfThenElse(greenMost, blue, red));
    const VB previous = hn::IfThenElse(redMost, blue, hn::IfThenElse(greenMost, red, green));
    // Turned by whole sectors and rest units, the colour lies 2k + whole +
    // floor(v / C) sectors on, along = v - floor(v / C) C into it, with
    // v = next - previous + rest (-C <= v <= 2C), worked out on either side
    // of next = previous so that no byte leaves 0..255.
    VB rest = zero;
    if constexpr (kTurnsHue) {
        const VW wideChroma[2] = {LowerWords(chroma), UpperWords(chroma)};
        rest = BytesOf(TurnUnits(wideChroma[0], terms), TurnUnits(wideChroma[1], terms));
    }
    const auto rising = AtLeast(next, previous);
    const VB up = hn::Sub(next, previous);   // rising: 0 <= up <= C
    const VB down = hn::Sub(previous, next); // falling: 0 < down <= C
    // Rising: v = up + rest; into the next sector once rest >= C - up, the
    // one after once past it by C more (up = rest = C only).
    const VB toNext = hn::Sub(chroma, up);
    const auto risingOn = hn::And(rising, AtLeast(rest, toNext));
    const VB beyond = hn::Sub(rest, toNext);
    const auto risingTwo = hn::And(risingOn, AtLeast(beyond, chroma));
    // Falling: v = rest - down, in the sector before while rest < down.
    const auto fallingBack = hn::AndNot(rising, hn::Lt(rest, down));
    VB along = hn::IfThenElse(rising, hn::Add(up, rest), hn::Sub(rest, down));
    along = hn::IfThenElse(risingOn, beyond, along);
    along = hn::IfThenElse(risingTwo, zero, along);
    along = hn::IfThenElse(fallingBack, hn::Sub(hn::Add(chroma, rest), down), along);
    // The sector plus 6, so that the one before stays above 0; then taken
    // modulo 6. A grey (C = 0) lands anywhere, with every channel the same.
    VB sector = hn::IfThenElse(redMost, hn::Set(d, 6), hn::IfThenElse(greenMost, hn::Set(d, 8), hn::Set(d, 10)));
    if constexpr (kTurnsHue)
        sector = hn::Add(sector, hn::Set(d, std::uint8_t(terms.nTurnSectors)));
    sector = hn::Add(sector, hn::Add(hn::IfThenElseZero(risingOn, one), hn::IfThenElseZero(risingTwo, one)));
    sector = hn::Sub(sector, hn::IfThenElseZero(fallingBack, one));
    sector = hn::IfThenElse(AtLeast(sector, hn::Set(d, 12)), hn::Sub(sector, hn::Set(d, 12)), sector);
    sector = hn::IfThenElse(AtLeast(sector, hn::Set(d, 6)), hn::Sub(sector, hn::Set(d, 6)), sector);
    VB high = most, low = least, middleUp, middleDown;
    if constexpr (kScales) {
        VW h[2], u[2], w[2], l[2];
        ScaleWords(LowerWords(most), LowerWords(least), LowerWords(along), terms, h[0], u[0], w[0], l[0]);
        ScaleWords(UpperWords(most), UpperWords(least), UpperWords(along), terms, h[1], u[1], w[1], l[1]);
        high = BytesOf(h[0], h[1]);
        middleUp = BytesOf(u[0], u[1]);
        middleDown = BytesOf(w[0], w[1]);
        low = BytesOf(l[0], l[1]);
    } else {
        // Without a change of saturation or luminosity the largest and
        // smallest channels stay, and the middle one lies along units from
        // them.
        middleUp = hn::Add(least, along);
        middleDown = hn::Sub(most, along);
    }
    // The channels by sector: red highest in 0 and 5, green in 1 and 2,
    // blue in 3 and 4; even sectors count the middle one up from the
    // lowest.
    const auto s0 = hn::Eq(sector, zero), s1 = hn::Eq(sector, one), s2 = hn::Eq(sector, hn::Set(d, 2));
    const auto s3 = hn::Eq(sector, hn::Set(d, 3)), s4 = hn::Eq(sector, hn::Set(d, 4));
    const auto s5 = hn::Eq(sector, hn::Set(d, 5));
    red = hn::IfThenElse(hn::Or(s0, s5), high, hn::IfThenElse(s1, middleDown, hn::IfThenElse(s4, middleUp, low)));
    green = hn::IfThenElse(hn::Or(s1, s2), high, hn::IfThenElse(s0, middleUp, hn::IfThenElse(s3, middleDown, low)));
    blue = hn::IfThenElse(hn::Or(s3, s4), high, hn::IfThenElse(s2, middleUp, hn::IfThenElse(s5, middleDown, low)));
}

// As many pixels as a vector has bytes at a time; the last pixels of a run
// go through a copy of a whole vector's worth.
template <bool kTurnsHue, bool kScales>
void ChangeLanes(std::uint8_t* pixels, std::int64_t count, const CHslTerms& terms)
{
    const Bytes d;
    const std::int64_t lanes = std::int64_t(hn::Lanes(d));
    auto change = [&](std::uint8_t* at) {
        VB blue, green, red;
        hn::LoadInterleaved3(d, at, blue, green, red);
        ChangeBytes<kTurnsHue, kScales>(red, green, blue, terms);
        hn::StoreInterleaved3(blue, green, red, d, at);
    };
    std::int64_t i = 0;
    for (; i + lanes <= count; i += lanes)
        change(pixels + 3 * i);
    if (i < count) {
        std::uint8_t rest[3 * HWY_MAX_BYTES] = {};
        const std::size_t bytes = std::size_t(3 * (count - i));
        std::memcpy(rest, pixels + 3 * i, bytes);
        change(rest);
        std::memcpy(pixels + 3 * i, rest, bytes);
    }
}

void ChangeVector(std::uint8_t* pixels, std::int64_t count, const CHslTerms& terms)
{
    if (terms.bTurnsHue && terms.bScales)
        ChangeLanes<true, true>(pixels, count, terms);
    else if (terms.bTurnsHue)
        ChangeLanes<true, false>(pixels, count, terms);
    else if (terms.bScales)
        ChangeLanes<false, true>(pixels, count, terms);
}
#endif

} // namespace hslkernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace hslkernels {

HWY_EXPORT(ChangeVector);

void ChangePixels(std::uint8_t* pixels, std::int64_t count, const CHslChange& change)
{
    const CHslTerms terms = TermsOf(change);
    if (vectorforms::Active())
        return HWY_DYNAMIC_DISPATCH(ChangeVector)(pixels, count, terms);
    ChangePlain(pixels, count, terms);
}

} // namespace hslkernels
#endif
