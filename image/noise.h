// The program's one noise generator: a linear congruential generator with a
// 32-bit state that is 1 when the program starts and is never seeded again,
// so the draws continue from one noise call to the next and repeat from one
// run to the next. Only AddNoise draws from it.
#pragma once

#include <cstdint>

// The generator's state, for tests and the command line that need to start
// from a known point.
std::uint32_t GetNoiseState();
void SetNoiseState(std::uint32_t state);

// One draw on a caller-held copy of the state: state = state x 214013 +
// 2531011 (modulo 2^32), giving (state >> 16) & 0x7FFF, 0 to 32767.
inline int NextNoiseValue(std::uint32_t& state)
{
    state = state * 214013u + 2531011u;
    return int((state >> 16) & 0x7FFF);
}

// Draws from the program's generator.
int DrawNoiseValue();
