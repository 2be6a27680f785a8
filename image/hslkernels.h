// The hue, saturation and luminosity kernel on runs of 24-bit pixels (bytes
// blue, green, red) in place. The model works in integers (README: "Hue,
// saturation and luminosity, exactly"); the vector form computes the same
// integers through floating-point lanes whose values and quotients are
// exact, so it gives the bytes of the plain form on every instruction set.
#pragma once

#include <cstdint>

namespace hslkernels {

// A change of hue in degrees (-180 to 180), of saturation and of luminosity
// (each -100 to 100); 0 leaves its part alone.
struct CHslChange {
    int nHue = 0;
    int nSaturation = 0;
    int nLuminosity = 0;
};

// Changes each of count pixels: the hue turned, then the saturation scaled,
// then the luminosity moved toward white or black.
void ChangePixels(std::uint8_t* pixels, std::int64_t count, const CHslChange& change);

} // namespace hslkernels
