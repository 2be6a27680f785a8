// Portable vector types for the pixel loops, written with the compiler's
// vector extensions so one source serves every processor. Functions marked
// IMAGORA_VECTOR_CLONES are compiled twice on x86-64, for AVX2 and for the
// baseline, and the loader picks the one the processor runs; everything
// they call is inlined into each copy.
#pragma once

#include <cstdint>
#include <cstring>

// Clang builds keep the baseline copy only: it neither combines the two
// attributes nor accepts the helpers' wide vector arguments in a copy for
// another processor.
#if !defined(__OPTIMIZE__)
// Unoptimised builds (the sanitizer builds) get plain functions: GCC 12
// miscompiles the lambdas of a flatten function at -O0 with the sanitizers
// (their closure pointer arrives null).
#define IMAGORA_VECTOR_CLONES
#elif defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(IMAGORA_NO_CLONES)
#define IMAGORA_VECTOR_CLONES __attribute__((target_clones("avx2", "default"), flatten))
#else
#define IMAGORA_VECTOR_CLONES __attribute__((flatten))
#endif

#define IMAGORA_ALWAYS_INLINE inline __attribute__((always_inline))

// The vector helpers are always inlined, so the argument-passing ABI of
// wide vectors never comes into play.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace simd {

// 32 bytes: 32 unsigned bytes or 16 unsigned / signed 16-bit lanes.
using U8x32 = std::uint8_t __attribute__((vector_size(32)));
using U8x16 = std::uint8_t __attribute__((vector_size(16)));
using U16x16 = std::uint16_t __attribute__((vector_size(32)));
using I16x16 = std::int16_t __attribute__((vector_size(32)));
using I32x8 = std::int32_t __attribute__((vector_size(32)));
using U32x8 = std::uint32_t __attribute__((vector_size(32)));

template <class V>
IMAGORA_ALWAYS_INLINE V Load(const void* from)
{
    V value;
    std::memcpy(&value, from, sizeof value);
    return value;
}

template <class V>
IMAGORA_ALWAYS_INLINE void Store(void* to, const V& value)
{
    std::memcpy(to, &value, sizeof value);
}

// 16 bytes widened to 16 lanes of 16 bits.
IMAGORA_ALWAYS_INLINE I16x16 LoadWidened(const std::uint8_t* from)
{
    return __builtin_convertvector(Load<U8x16>(from), I16x16);
}

template <class V>
IMAGORA_ALWAYS_INLINE V Min(V a, V b)
{
    return a < b ? a : b;
}

template <class V>
IMAGORA_ALWAYS_INLINE V Max(V a, V b)
{
    return a < b ? b : a;
}

// 16 signed lanes clipped to 0..255 and narrowed to bytes.
IMAGORA_ALWAYS_INLINE U8x16 ClipToBytes(I16x16 value)
{
    const I16x16 zero = {};
    const I16x16 top = zero + 255;
    return __builtin_convertvector(Max(Min(value, top), zero), U8x16);
}

} // namespace simd
