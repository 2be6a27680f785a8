// The convolution of the 3x3 and 7x7 kernels and the masks. The row
// form has a plain form for every width of sum and vector forms written with
// Highway for the 16-bit and the 32-bit sums, which Highway compiles once per
// instruction set (vectorforms.h); the plain forms sit in the first section,
// compiled once.
#ifndef IMAGORA_KERNELS_PLAIN
#define IMAGORA_KERNELS_PLAIN

#include "neighbourhood.h"

#include "pixels.h"
#include "selectionops.h"
#include "vectorforms.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace convolution {

// One non-zero coefficient of a kernel row pass: the source row it reads
// (moved to the column offset of its tap) and its weight. The channels of a
// row are its bytes, and a neighbour one column over is three bytes away,
// so the three channels are summed alike as one run of bytes.
struct CTap {
    const BYTE* pBytes;
    int nCoef;
};

// What a vector form does with the quotient of a sum by the divisor.
enum class EQuotient {
    Same,    // divisor 1
    Negated, // divisor -1
    Divided, // any other divisor
};

// How a vector form turns a sum s into its byte, for every s with
// |s| <= the largest sum of the kernel: q = s / divisor, truncated toward
// zero; then clip(q + bias) = clamp(q, nLow, nHigh) + nBias, where the
// clamp keeps q + bias within 0 .. 255, so that the addition may wrap in the
// lanes' width and still give the channel.
struct CFinish {
    EQuotient eQuotient;
    // 16-bit sums: |s| / |divisor| = ((|s| x nMultiplier) >> 16) >> nShift.
    CDivision16 division;
    bool bNegativeDivisor;
    // 32-bit sums: the quotient in double precision, which is exact for
    // them (the distance of an inexact quotient from the next integer,
    // 1 / |divisor| at least, is far above the rounding error).
    double fDivisor;
    std::int32_t nLow, nHigh, nBias;
};

// The plain form of every width: each byte's sum in Sum (32 or 64 bits),
// then FinishChannel.
template <typename Sum>
void ConvolvePlain(const CTap* taps, int count, int divisor, int bias, std::int64_t bytes, BYTE* dest)
{
    for (std::int64_t j = 0; j < bytes; ++j) {
        Sum sum = 0;
        for (int t = 0; t < count; ++t)
            sum += Sum(taps[t].nCoef) * taps[t].pBytes[j];
        dest[j] = FinishChannel(sum, divisor, bias);
    }
}

} // namespace convolution

#endif // IMAGORA_KERNELS_PLAIN

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/kernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace convolution::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using Bytes = hn::ScalableTag<std::uint8_t>;
using Words = hn::Repartition<std::uint16_t, Bytes>;
using SignedWords = hn::RebindToSigned<Words>;
using Dwords = hn::Repartition<std::uint32_t, Bytes>;
using SignedDwords = hn::RebindToSigned<Dwords>;
using VBytes = hn::Vec<Bytes>;
using VWords = hn::Vec<Words>;
using VSigned = hn::Vec<SignedWords>;
using VDwords = hn::Vec<Dwords>;
using VSignedDwords = hn::Vec<SignedDwords>;

// ---- 16-bit sums ----
//
// A vector of bytes read as 16-bit lanes holds an even byte in the low and an
// odd byte in the high half of each lane. Summing the lanes themselves
// (w x lane, wrapping) and their high bytes alone gives the sums of the odd
// bytes, and those of the even bytes as the lane sum less 256 x the odd sum:
// every sum lies within 16 signed bits, so the wrapping arithmetic finds
// each exactly. No byte changes its place, so no lanes are shuffled.

template <int kVectors>
HWY_INLINE void SumTapsNarrow(const CTap* taps, int plusOnes, int minusOnes, int count, std::int64_t at,
                              VWords (&lanes)[kVectors], VWords (&odd)[kVectors])
{
    const Bytes d;
    const Words dw;
    const std::int64_t step = std::int64_t(hn::Lanes(d));
    for (int v = 0; v < kVectors; ++v)
        lanes[v] = odd[v] = hn::Zero(dw);
    int t = 0;
    for (; t < plusOnes; ++t)
        for (int v = 0; v < kVectors; ++v) {
            const VWords x = hn::BitCast(dw, hn::LoadU(d, taps[t].pBytes + at + v * step));
            lanes[v] = hn::Add(lanes[v], x);
            odd[v] = hn::Add(odd[v], hn::ShiftRight<8>(x));
        }
    for (; t < plusOnes + minusOnes; ++t)
        for (int v = 0; v < kVectors; ++v) {
            const VWords x = hn::BitCast(dw, hn::LoadU(d, taps[t].pBytes + at + v * step));
            lanes[v] = hn::Sub(lanes[v], x);
            odd[v] = hn::Sub(odd[v], hn::ShiftRight<8>(x));
        }
    for (; t < count; ++t) {
        const VWords weight = hn::Set(dw, std::uint16_t(taps[t].nCoef));
        for (int v = 0; v < kVectors; ++v) {
            const VWords x = hn::BitCast(dw, hn::LoadU(d, taps[t].pBytes + at + v * step));
            lanes[v] = hn::Add(lanes[v], hn::Mul(x, weight));
            odd[v] = hn::Add(odd[v], hn::Mul(hn::ShiftRight<8>(x), weight));
        }
    }
}

template <EQuotient kQuotient>
HWY_INLINE VSigned QuotientNarrow(VSigned sums, const CFinish& finish, VWords multiplier)
{
    if constexpr (kQuotient == EQuotient::Same) {
        return sums;
    } else if constexpr (kQuotient == EQuotient::Negated) {
        return hn::Neg(sums);
    } else {
        const Words dw;
        const SignedWords ds;
        const VWords magnitude = hn::BitCast(dw, hn::Abs(sums));
        const VSigned quotient =
            hn::BitCast(ds, hn::ShiftRightSame(hn::MulHigh(magnitude, multiplier), finish.division.nShift));
        // -1 where the quotient is negative: the sum's sign, turned for a
        // negative divisor; (q ^ -1) - -1 is -q.
        VSigned sign = hn::ShiftRight<15>(sums);
        if (finish.bNegativeDivisor)
            sign = hn::Not(sign);
        return hn::Sub(hn::Xor(quotient, sign), sign);
    }
}

template <EQuotient kQuotient>
HWY_INLINE VBytes FinishNarrow(VWords lanes, VWords odd, const CFinish& finish, VWords multiplier, VSigned low,
                               VSigned high, VSigned bias)
{
    const Bytes d;
    const Words dw;
    const SignedWords ds;
    const VSigned evenSums = hn::BitCast(ds, hn::Sub(lanes, hn::ShiftLeft<8>(odd)));
    const VSigned oddSums = hn::BitCast(ds, odd);
    const VSigned even =
        hn::Add(hn::Min(hn::Max(QuotientNarrow<kQuotient>(evenSums, finish, multiplier), low), high), bias);
    const VSigned odds =
        hn::Add(hn::Min(hn::Max(QuotientNarrow<kQuotient>(oddSums, finish, multiplier), low), high), bias);
    return hn::BitCast(d, hn::Or(hn::BitCast(dw, even), hn::ShiftLeft<8>(hn::BitCast(dw, odds))));
}

// The vectors summed side by side, so that each tap's pointer and weight
// are fetched once for as many bytes: 64 bytes a step.
constexpr int kStepVectors = HWY_MAX_BYTES >= 32 ? 2 : 4;

template <EQuotient kQuotient>
void ConvolveNarrowRow(const CTap* taps, int plusOnes, int minusOnes, int count, const CFinish& finish,
                       std::int64_t bytes, BYTE* dest)
{
    const Bytes d;
    const Words dw;
    const SignedWords ds;
    const std::int64_t step = std::int64_t(hn::Lanes(d));
    const VWords multiplier = hn::Set(dw, finish.division.nMultiplier);
    const VSigned low = hn::Set(ds, std::int16_t(finish.nLow));
    const VSigned high = hn::Set(ds, std::int16_t(finish.nHigh));
    const VSigned bias = hn::Set(ds, std::int16_t(std::uint16_t(finish.nBias)));
    std::int64_t j = 0;
    for (; j + kStepVectors * step <= bytes; j += kStepVectors * step) {
        VWords lanes[kStepVectors], odd[kStepVectors];
        SumTapsNarrow<kStepVectors>(taps, plusOnes, minusOnes, count, j, lanes, odd);
        for (int v = 0; v < kStepVectors; ++v)
            hn::StoreU(FinishNarrow<kQuotient>(lanes[v], odd[v], finish, multiplier, low, high, bias), d,
                       dest + j + v * step);
    }
    // The last vector ends at the row's last byte, over bytes already done:
    // the sources are never the destination, so they come out the same.
    for (; j < bytes; j += step) {
        j = std::min(j, bytes - step);
        VWords lanes[1], odd[1];
        SumTapsNarrow<1>(taps, plusOnes, minusOnes, count, j, lanes, odd);
        hn::StoreU(FinishNarrow<kQuotient>(lanes[0], odd[0], finish, multiplier, low, high, bias), d, dest + j);
    }
}

void ConvolveNarrowVector(const CTap* taps, int plusOnes, int minusOnes, int count, const CFinish& finish, int divisor,
                          int bias, std::int64_t bytes, BYTE* dest)
{
#if IMAGORA_EMULATED_TARGET
    // Never run (vectorforms.h); the plain form stands in.
    static_cast<void>(plusOnes), static_cast<void>(minusOnes), static_cast<void>(finish);
    ConvolvePlain<std::int32_t>(taps, count, divisor, bias, bytes, dest);
#else
    if (bytes < std::int64_t(hn::Lanes(Bytes())))
        return ConvolvePlain<std::int32_t>(taps, count, divisor, bias, bytes, dest);
    switch (finish.eQuotient) {
    case EQuotient::Same:
        return ConvolveNarrowRow<EQuotient::Same>(taps, plusOnes, minusOnes, count, finish, bytes, dest);
    case EQuotient::Negated:
        return ConvolveNarrowRow<EQuotient::Negated>(taps, plusOnes, minusOnes, count, finish, bytes, dest);
    case EQuotient::Divided:
        return ConvolveNarrowRow<EQuotient::Divided>(taps, plusOnes, minusOnes, count, finish, bytes, dest);
    }
#endif
}

// ---- 32-bit sums ----
//
// A vector of bytes read as 32-bit lanes holds four bytes a lane: each of
// the four gets sums of its own, and the four results go back into their
// places in the lane.

// The four bytes of each 32-bit lane at from, each in a lane of its own.
HWY_INLINE void SplitDwords(const BYTE* from, VSignedDwords (&parts)[4])
{
    const Bytes d;
    const Dwords du;
    const SignedDwords di;
    const VDwords lowByte = hn::Set(du, 0xFF);
    const VDwords x = hn::BitCast(du, hn::LoadU(d, from));
    parts[0] = hn::BitCast(di, hn::And(x, lowByte));
    parts[1] = hn::BitCast(di, hn::And(hn::ShiftRight<8>(x), lowByte));
    parts[2] = hn::BitCast(di, hn::And(hn::ShiftRight<16>(x), lowByte));
    parts[3] = hn::BitCast(di, hn::ShiftRight<24>(x));
}

HWY_INLINE void SumTapsWide(const CTap* taps, int plusOnes, int minusOnes, int count, std::int64_t at,
                            VSignedDwords (&sums)[4])
{
    const SignedDwords di;
    for (auto& sum : sums)
        sum = hn::Zero(di);
    VSignedDwords parts[4];
    int t = 0;
    for (; t < plusOnes; ++t) {
        SplitDwords(taps[t].pBytes + at, parts);
        for (int k = 0; k < 4; ++k)
            sums[k] = hn::Add(sums[k], parts[k]);
    }
    for (; t < plusOnes + minusOnes; ++t) {
        SplitDwords(taps[t].pBytes + at, parts);
        for (int k = 0; k < 4; ++k)
            sums[k] = hn::Sub(sums[k], parts[k]);
    }
    for (; t < count; ++t) {
        const VSignedDwords weight = hn::Set(di, taps[t].nCoef);
        SplitDwords(taps[t].pBytes + at, parts);
        for (int k = 0; k < 4; ++k)
            sums[k] = hn::Add(sums[k], hn::Mul(parts[k], weight));
    }
}

template <EQuotient kQuotient>
HWY_INLINE VSignedDwords QuotientWide(VSignedDwords sums, hn::Vec<hn::Rebind<double, hn::Half<SignedDwords>>> divisor)
{
    if constexpr (kQuotient == EQuotient::Same) {
        return sums;
    } else if constexpr (kQuotient == EQuotient::Negated) {
        return hn::Neg(sums);
    } else {
        const SignedDwords di;
        const hn::Half<SignedDwords> dh;
        const hn::Rebind<double, decltype(dh)> df;
        const auto low = hn::PromoteTo(df, hn::LowerHalf(dh, sums));
        const auto high = hn::PromoteTo(df, hn::UpperHalf(dh, sums));
        // The conversion back truncates toward zero.
        return hn::Combine(di, hn::DemoteTo(dh, hn::Div(high, divisor)), hn::DemoteTo(dh, hn::Div(low, divisor)));
    }
}

template <EQuotient kQuotient>
void ConvolveWideRow(const CTap* taps, int plusOnes, int minusOnes, int count, const CFinish& finish,
                     std::int64_t bytes, BYTE* dest)
{
    const Bytes d;
    const Dwords du;
    const SignedDwords di;
    const hn::Rebind<double, hn::Half<SignedDwords>> df;
    const std::int64_t step = std::int64_t(hn::Lanes(d));
    const auto divisor = hn::Set(df, finish.fDivisor);
    const VSignedDwords low = hn::Set(di, finish.nLow), high = hn::Set(di, finish.nHigh);
    const VSignedDwords bias = hn::Set(di, finish.nBias);
    for (std::int64_t j = 0; j < bytes; j += step) {
        j = std::min(j, bytes - step);
        VSignedDwords sums[4];
        SumTapsWide(taps, plusOnes, minusOnes, count, j, sums);
        VDwords packed = hn::Zero(du);
        for (int k = 0; k < 4; ++k) {
            const VSignedDwords value =
                hn::Add(hn::Min(hn::Max(QuotientWide<kQuotient>(sums[k], divisor), low), high), bias);
            packed = hn::Or(packed, hn::ShiftLeftSame(hn::BitCast(du, value), 8 * k));
        }
        hn::StoreU(hn::BitCast(d, packed), d, dest + j);
    }
}

void ConvolveWideVector(const CTap* taps, int plusOnes, int minusOnes, int count, const CFinish& finish, int divisor,
                        int bias, std::int64_t bytes, BYTE* dest)
{
#if IMAGORA_EMULATED_TARGET
    // Never run (vectorforms.h); the plain form stands in.
    static_cast<void>(plusOnes), static_cast<void>(minusOnes), static_cast<void>(finish);
    ConvolvePlain<std::int32_t>(taps, count, divisor, bias, bytes, dest);
#else
    if (bytes < std::int64_t(hn::Lanes(Bytes())))
        return ConvolvePlain<std::int32_t>(taps, count, divisor, bias, bytes, dest);
    switch (finish.eQuotient) {
    case EQuotient::Same:
        return ConvolveWideRow<EQuotient::Same>(taps, plusOnes, minusOnes, count, finish, bytes, dest);
    case EQuotient::Negated:
        return ConvolveWideRow<EQuotient::Negated>(taps, plusOnes, minusOnes, count, finish, bytes, dest);
    case EQuotient::Divided:
        return ConvolveWideRow<EQuotient::Divided>(taps, plusOnes, minusOnes, count, finish, bytes, dest);
    }
#endif
}

} // namespace convolution::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace convolution {

HWY_EXPORT(ConvolveNarrowVector);
HWY_EXPORT(ConvolveWideVector);

namespace {

// The largest sum of 16 signed bits and of 32.
constexpr std::int64_t kNarrowLimit = std::numeric_limits<std::int16_t>::max();
constexpr std::int64_t kWideLimit = std::numeric_limits<std::int32_t>::max();

// The finish of sums s with |s| <= largest, or nothing when every such sum
// gives the same channel (then that of the sum 0).
bool PlanFinish(int divisor, int bias, std::int64_t largest, CFinish& finish)
{
    const std::int64_t reach = std::abs(std::int64_t(divisor));
    // Every quotient is 0, or q + bias lies past 255 or below 0 for every q.
    if (reach > largest || bias >= 255 + largest || bias <= -largest)
        return false;
    finish = {};
    finish.eQuotient = divisor == 1 ? EQuotient::Same : divisor == -1 ? EQuotient::Negated : EQuotient::Divided;
    if (finish.eQuotient == EQuotient::Divided && largest <= kNarrowLimit)
        finish.division = ExactDivision16(unsigned(reach));
    finish.bNegativeDivisor = divisor < 0;
    finish.fDivisor = double(divisor);
    const std::int64_t lowest = largest <= kNarrowLimit ? std::numeric_limits<std::int16_t>::min() : INT32_MIN;
    const std::int64_t highest = largest <= kNarrowLimit ? kNarrowLimit : kWideLimit;
    finish.nLow = std::int32_t(std::clamp<std::int64_t>(-std::int64_t(bias), lowest, highest));
    finish.nHigh = std::int32_t(std::clamp<std::int64_t>(255 - std::int64_t(bias), lowest, highest));
    finish.nBias = bias;
    return true;
}

} // namespace

} // namespace convolution

DWORD ConvolvePixel(const int* coef, int size, int divisor, int bias, const CDibImage& work, BYTE* pixels, int x, int y)
{
    const int half = size / 2;
    std::int64_t red = 0, green = 0, blue = 0;
    for (int c = 0; c < size; ++c) {
        for (int r = 0; r < size; ++r) {
            DWORD sample;
            if (!ReadWindowSample(work, pixels, x - half + c, y - half + r, sample))
                continue;
            const std::int64_t weight = coef[size * c + r];
            red += weight * RedOf(sample);
            green += weight * GreenOf(sample);
            blue += weight * BlueOf(sample);
        }
    }
    return PackColour(FinishChannel(red, divisor, bias), FinishChannel(green, divisor, bias),
                      FinishChannel(blue, divisor, bias));
}

void ConvolveRow(const int* coef, int size, int divisor, int bias, const CPixelRows& source, int y, BYTE* dest)
{
    using namespace convolution;
    const int half = size / 2;
    CTap taps[49];
    int count = 0;
    std::int64_t weightSum = 0;
    // Zero weights and rows outside the source add nothing: leave them out.
    // Columns outside the source read as zeros from the row padding. Taps of
    // weight +1 come first, then those of weight -1, then the rest.
    auto add = [&](int weight) {
        for (int c = 0; c < size; ++c)
            for (int r = 0; r < size; ++r) {
                const int w = coef[size * c + r];
                const bool match = weight == 0 ? (w != 0 && w != 1 && w != -1) : w == weight;
                if (!match || !source.HasRow(y - half + r))
                    continue;
                taps[count++] = CTap{source.Row(y - half + r) + 3 * (c - half), w};
                weightSum += std::abs(std::int64_t(w));
            }
    };
    add(1);
    const int plusOnes = count;
    add(-1);
    const int minusOnes = count - plusOnes;
    add(0);
    const std::int64_t bytes = std::int64_t(source.nWidth) * 3;
    // Every sum of the row lies within largest of 0.
    const std::int64_t largest = weightSum * 255;
    if (largest > kWideLimit)
        return ConvolvePlain<std::int64_t>(taps, count, divisor, bias, bytes, dest);
    CFinish finish;
    if (!PlanFinish(divisor, bias, largest, finish)) {
        std::memset(dest, FinishChannel(0, 1, bias), std::size_t(bytes));
        return;
    }
    if (vectorforms::Active(size == 3 ? vectorforms::EKernel::Mask3x3 : vectorforms::EKernel::Kernel7x7)) {
        if (largest <= kNarrowLimit)
            return HWY_DYNAMIC_DISPATCH(ConvolveNarrowVector)(taps, plusOnes, minusOnes, count, finish, divisor, bias,
                                                              bytes, dest);
        return HWY_DYNAMIC_DISPATCH(ConvolveWideVector)(taps, plusOnes, minusOnes, count, finish, divisor, bias, bytes,
                                                        dest);
    }
    ConvolvePlain<std::int32_t>(taps, count, divisor, bias, bytes, dest);
}

// ---- CKernel3x3 ----

CKernel3x3::CKernel3x3()
    : m_nCoef{0, 0, 0, 0, 1, 0, 0, 0, 0}
    , m_nDivisor(1)
    , m_nBias(0)
{
}

CKernel3x3 CKernel3x3::FromRows(const int (&rows)[3][3])
{
    CKernel3x3 kernel;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            kernel.m_nCoef[3 * c + r] = rows[r][c];
    return kernel;
}

DWORD CKernel3x3::FilterPixel(const CDibImage& work, BYTE* pixels, int x, int y)
{
    return ConvolvePixel(m_nCoef, 3, m_nDivisor, m_nBias, work, pixels, x, y);
}

void CKernel3x3::FilterRow(const CPixelRows& source, int y, BYTE* dest, CRowScratch&) const
{
    ConvolveRow(m_nCoef, 3, m_nDivisor, m_nBias, source, y, dest);
}

// ---- The masks of the operation table ----

int MaskSelection(CDibImage& image, UINT undoId, const int (&rows)[3][3])
{
    CKernel3x3 kernel = CKernel3x3::FromRows(rows);
    return FilterSelection(image, undoId, kernel);
}

#endif // HWY_ONCE
