// The noise kernels shared by the operation (noise.cpp) and its vector
// form (noisevector.cpp): the generator jumped ahead by any number of draws,
// the area a walk covers, and the vector form's two entry points.
#pragma once

#include "../platform/wintypes.h"

#include <cstdint>

namespace noisekernels {

constexpr std::uint32_t kMultiplier = 214013u;
constexpr std::uint32_t kIncrement = 2531011u;

// The generator k steps at once: state_{n+k} = a state_n + c.
struct CJump {
    std::uint32_t a, c;
};

// The generator `steps` draws at once, for any count.
constexpr CJump JumpBy(std::uint64_t steps)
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

constexpr std::uint32_t Advance(std::uint32_t state, std::uint64_t steps)
{
    const CJump jump = JumpBy(steps);
    return jump.a * state + jump.c;
}

// The vector form parses the draws 64 at a time, one bit each in a word.
constexpr int kWord = 64;

// The rows of a selection's bounds inside a 24-bit picture, addressed in
// walk order: point k is pixel k % width of bounds row k / width.
struct CNoiseArea {
    BYTE* bits;             // the picture's locked pixel rows
    std::int64_t stride;    // bytes per block row
    std::int64_t rows;      // rows of the picture
    std::int64_t left, top; // the bounds' first pixel
    std::int64_t width;     // pixels per bounds row
    std::int64_t points;    // width x bounds rows

    BYTE* Row(std::int64_t y) const { return bits + (rows - 1 - (top + y)) * stride + left * 3; }
};

// Noise over points [first, first + count) of area, the draws starting at
// state, whose first draw is the second draw of a point begun before it
// when escaped. Gives the draws taken. (The vector form: only while
// vectorforms::Active().)
std::uint64_t NoiseSpan(const CNoiseArea& area, std::int64_t first, std::int64_t count, std::uint32_t state,
                        int threshold, bool escaped);

// The points that `words` words of draws from state on start, and whether
// the draw after them is escaped, for both ways the first draw may be taken
// (index 0: not escaped, 1: escaped). (The vector form.)
void CountPoints(std::uint32_t state, int threshold, std::int64_t words, std::int64_t (&points)[2],
                 std::uint64_t (&carry)[2]);

} // namespace noisekernels
