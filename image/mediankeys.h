// The plain parts of the median filters that their vector forms share:
// the 16-bit keys of the samples and their places in the window, the keys
// that stand in for missing samples at the edges, the layout of the rows
// the vector forms work on, and the entries of the vector forms for each
// window size (median3.cpp, median5.cpp, median7.cpp). median.cpp says how
// the filters work.
#pragma once

#include "../platform/wintypes.h"

#include <cstdint>

namespace median {

constexpr int kPlaceBits = 6; // c << 3 | r
constexpr int kColumnShift = 3;
constexpr unsigned kRowMask = 7;

// The key of a sample of channel sum `sum` before its place is added. The
// sum is counted from 1, so that 0 lies below every key and 0xFFFF above.
constexpr std::uint16_t Key(int sum)
{
    return std::uint16_t((sum + 1) << kPlaceBits);
}
constexpr std::uint16_t Place(int column, int row)
{
    return std::uint16_t(column << kColumnShift | row);
}
static_assert(Key(765) + Place(7, 7) < 0xFFFF);

// Keys that stand in for missing samples in the rows at the top and bottom
// edges (which lose whole window rows): for k missing per column, k / 2 of
// them (rounded down) are below every key and the rest above, so the
// sample of rank n / 2 among the n present lies at rank (N x N - 1) / 2 of
// the whole window for even k, and at N (N - 1) / 2 for odd k.
//
// The columns missing at the left and right edges stand in likewise: the
// key row of picture row y holds, d columns past either end of the row,
// a key below all when y mod N < B(d) and above all otherwise, with B(d) =
// (N - 1) / 2 for odd d and (N + 1) / 2 for even d. Any N consecutive rows
// hold each remainder once, so a column missing from a window of whole rows
// counts B(d) keys below all, and for j missing columns the sample of rank
// n / 2 lies at rank (N x N - 1) / 2 of the window again
// (B(1) + ... + B(j) = (N j) / 2 rounded down).
constexpr std::uint16_t kBelowAll = 0;
constexpr std::uint16_t kAboveAll = 0xFFFF;

template <int N>
constexpr std::uint16_t EdgeStandIn(int distance, int row)
{
    const int below = distance % 2 != 0 ? (N - 1) / 2 : (N + 1) / 2;
    return row % N < below ? kBelowAll : kAboveAll;
}

// The vector form works on a row in chunks of this many pixels, so that its
// stage rows stay in the first-level cache whatever the picture's width.
// (N = 3 keeps 4 stage rows, N = 7 22.)
constexpr std::int64_t Chunk(int n)
{
    return n == 3 ? 1024 : 512;
}
// Room after a chunk in each stage row, and after a row of keys: the stages
// compute a few whole vectors past the chunk (at most 32 lanes each).
constexpr std::int64_t kStageMargin = 128;
constexpr std::int64_t StageStride(int n)
{
    return Chunk(n) + kStageMargin;
}
// Keys of a row start this many entries into their slot.
constexpr std::int64_t kKeyLead = 64;

constexpr std::int64_t KeyStride(std::int64_t width)
{
    return (width + kKeyLead + kStageMargin + 31) / 32 * 32;
}

// The vector form keeps each window row also as 32-bit pixels (blue, green,
// red, 0), from this many entries into their slot, with room for a vector
// after the row.
constexpr std::int64_t kPlaneLead = 16;

constexpr std::int64_t PlaneStride(std::int64_t width)
{
    return (width + kPlaneLead + 64 + 15) / 16 * 16;
}

// The stage rows of N: sorted columns, merged pairs and winners.
constexpr std::int64_t StageRows(int n)
{
    return n == 3 ? n + 1 : 3 * n + 1;
}

// The key of every pixel of a row, without its place.
inline void KeyRowPlain(const BYTE* row, std::int64_t width, std::uint16_t* keys)
{
    for (std::int64_t x = 0; x < width; ++x)
        keys[x] = Key(row[3 * x] + row[3 * x + 1] + row[3 * x + 2]);
}

// Copies the sample that key names (column c and row r of the window of
// pixel x) to pixel x of dest.
template <int N>
inline void CopyWinner(const BYTE* const* windowRows, std::int64_t x, unsigned key, BYTE* dest)
{
    constexpr int half = (N - 1) / 2;
    const unsigned c = (key >> kColumnShift) & kRowMask, r = key & kRowMask;
    const BYTE* sample = windowRows[r] + 3 * (x - half + std::int64_t(c));
    const BYTE blue = sample[0], green = sample[1], red = sample[2];
    BYTE* to = dest + 3 * x;
    to[0] = blue;
    to[1] = green;
    to[2] = red;
}

// The vector form of a row of window size N, on the best instruction set
// this processor runs: the pixels of a row from the keys and 32-bit pixels
// of its window rows, of which `missing` are outside the picture and stand
// in by keys below or above all; every pixel when none is missing, else
// the pixels (N - 1) / 2 .. width - (N + 1) / 2. stage holds StageRows(N)
// rows of StageStride(N) keys.
void Median3Vector(const std::uint16_t* const* keyRows, const BYTE* const* windowRows,
                   const std::uint32_t* const* planeRows, std::int64_t width, int missing, std::uint16_t* stage,
                   BYTE* dest);
void Median5Vector(const std::uint16_t* const* keyRows, const BYTE* const* windowRows,
                   const std::uint32_t* const* planeRows, std::int64_t width, int missing, std::uint16_t* stage,
                   BYTE* dest);
void Median7Vector(const std::uint16_t* const* keyRows, const BYTE* const* windowRows,
                   const std::uint32_t* const* planeRows, std::int64_t width, int missing, std::uint16_t* stage,
                   BYTE* dest);

} // namespace median
