// Each kernel has a plain form and a vector form written with Highway, which
// compiles this file once per instruction set (vectorforms.h). The plain
// forms sit in the first section, compiled once; the vector forms finish
// the part of a row that fills no whole group of vectors with them.
#ifndef IMAGORA_ADJUSTKERNELS_PLAIN
#define IMAGORA_ADJUSTKERNELS_PLAIN

#include "adjustkernels.h"
#include "rowkernels.h"
#include "vectorforms.h"

namespace adjustkernels {

namespace {

void AddPlain(std::uint8_t* pixels, std::int64_t count, const int* amounts)
{
    for (std::int64_t i = 0; i < count; ++i, pixels += 3)
        for (int channel = 0; channel < 3; ++channel) {
            const int sum = pixels[channel] + amounts[channel];
            pixels[channel] = std::uint8_t(sum >= 255 ? 255 : sum <= 0 ? 0 : sum);
        }
}

void FillPlain(std::uint8_t* pixels, std::int64_t count, const std::uint8_t* bgr)
{
    for (std::int64_t i = 0; i < count; ++i, pixels += 3) {
        pixels[0] = bgr[0];
        pixels[1] = bgr[1];
        pixels[2] = bgr[2];
    }
}

} // namespace

} // namespace adjustkernels

#endif // IMAGORA_ADJUSTKERNELS_PLAIN

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/adjustkernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace adjustkernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using Bytes = hn::ScalableTag<std::uint8_t>;
using V = hn::Vec<Bytes>;

// The bytes of three vectors in a row of pixels, one value per channel:
// part k holds value[c] where its bytes belong to channel c.
HWY_INLINE void ChannelPattern(const std::uint8_t (&value)[3], V (&pattern)[3])
{
    const Bytes d;
    static_assert(3 * HWY_MAX_BYTES <= rowkernels::kChannelRun);
    const std::int64_t lanes = std::int64_t(hn::Lanes(d));
    for (int part = 0; part < 3; ++part) {
        const V channel = hn::LoadU(d, rowkernels::kChannelOfByte.m_channel + part * lanes);
        pattern[part] =
            hn::IfThenElse(hn::Eq(channel, hn::Zero(d)), hn::Set(d, value[0]),
                           hn::IfThenElse(hn::Eq(channel, hn::Set(d, 1)), hn::Set(d, value[1]), hn::Set(d, value[2])));
    }
}

// Saturating additions and subtractions clip as the plain form does: an
// amount is added where it is positive and taken away where it is negative.
void AddVector(std::uint8_t* pixels, std::int64_t count, const int* amounts)
{
    const Bytes d;
    const std::int64_t lanes = std::int64_t(hn::Lanes(d));
    std::uint8_t up[3], down[3];
    for (int channel = 0; channel < 3; ++channel) {
        up[channel] = std::uint8_t(amounts[channel] > 0 ? amounts[channel] : 0);
        down[channel] = std::uint8_t(amounts[channel] < 0 ? -amounts[channel] : 0);
    }
    V plus[3], minus[3];
    ChannelPattern(up, plus);
    ChannelPattern(down, minus);
    // Three vectors hold lanes pixels.
    std::int64_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        std::uint8_t* at = pixels + 3 * i;
        for (int part = 0; part < 3; ++part) {
            const V x = hn::LoadU(d, at + part * lanes);
            hn::StoreU(hn::SaturatedSub(hn::SaturatedAdd(x, plus[part]), minus[part]), d, at + part * lanes);
        }
    }
    AddPlain(pixels + 3 * i, count - i, amounts);
}

void FillVector(std::uint8_t* pixels, std::int64_t count, const std::uint8_t* bgr)
{
    const Bytes d;
    const std::int64_t lanes = std::int64_t(hn::Lanes(d));
    const std::uint8_t colour[3] = {bgr[0], bgr[1], bgr[2]};
    V pattern[3];
    ChannelPattern(colour, pattern);
    std::int64_t i = 0;
    for (; i + lanes <= count; i += lanes)
        for (int part = 0; part < 3; ++part)
            hn::StoreU(pattern[part], d, pixels + 3 * i + part * lanes);
    FillPlain(pixels + 3 * i, count - i, bgr);
}

} // namespace adjustkernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace adjustkernels {

HWY_EXPORT(AddVector);
HWY_EXPORT(FillVector);

void AddToChannels(std::uint8_t* pixels, std::int64_t count, const int (&amounts)[3])
{
    if (vectorforms::Active())
        return HWY_DYNAMIC_DISPATCH(AddVector)(pixels, count, amounts);
    AddPlain(pixels, count, amounts);
}

void FillPixels(std::uint8_t* pixels, std::int64_t count, const std::uint8_t (&bgr)[3])
{
    if (vectorforms::Active())
        return HWY_DYNAMIC_DISPATCH(FillVector)(pixels, count, bgr);
    FillPlain(pixels, count, bgr);
}

} // namespace adjustkernels
#endif
