// Row kernels of the colour adjustments: adding to channels and filling with
// one colour. Each works on a run of 24-bit pixels (bytes blue, green, red)
// in place, and has a vector form and a plain form that gives the same
// bytes (vectorforms.h says which runs).
#pragma once

#include <cstdint>

namespace adjustkernels {

// Adds amounts[0] to the blue, amounts[1] to the green and amounts[2] to the
// red byte of each of count pixels, each sum clipped to 0..255; every amount
// lies within -255..255.
void AddToChannels(std::uint8_t* pixels, std::int64_t count, const int (&amounts)[3]);

// Writes the bytes bgr (blue, green, red) into each of count pixels.
void FillPixels(std::uint8_t* pixels, std::int64_t count, const std::uint8_t (&bgr)[3]);

} // namespace adjustkernels
