// The comparator networks of the median filters' vector forms, made at
// compile time: Batcher's odd-even merge sort over groups of sorted wires,
// with the comparators that only move unused wires (which hold "greater
// than everything") folded away, and those whose outputs do not lead to
// the wanted ranks left out.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

namespace median {

struct CComparator {
    std::uint8_t a, b; // the minimum goes to register a, the maximum to b
    std::uint8_t keep; // 1: only the minimum is used later, 2: only the maximum, 3: both
};

// A network over registers 0 .. 63: group g of the inputs fills registers
// g * run .. g * run + sizes[g] - 1 in ascending order; outputs[k] is the
// register that ends with the input rank firstRank + k.
struct CNetwork {
    CComparator comparators[640] = {};
    int count = 0;
    std::uint8_t outputs[64] = {};
    int outputCount = 0;
    int run = 0;
};

// Batcher's odd-even merge sort on wires (a power of two) from sorted runs
// of run wires on, where group g holds sizes[g] inputs and the other wires
// of the groups (and any wire past the groups) count as greater than every
// input; only the comparators leading to the ranks firstRank ..
// firstRank + ranks - 1 are kept.
constexpr CNetwork MakeNetwork(int wires, int run, const int* sizes, int groups, int firstRank, int ranks)
{
    // Where each wire's value is (wires move when a comparator would only
    // exchange an input with a greater-than-everything wire), and whether
    // it is such a wire.
    int place[64] = {};
    bool infinite[64] = {};
    for (int w = 0; w < wires; ++w) {
        place[w] = w;
        const int g = w / run;
        infinite[w] = g >= groups || w % run >= sizes[g];
    }
    CComparator all[1024] = {};
    int total = 0;
    for (int p = run; p < wires; p <<= 1)
        for (int k = p; k >= 1; k >>= 1)
            for (int j = k % p; j <= wires - 1 - k; j += 2 * k)
                for (int i = 0; i <= std::min(k - 1, wires - j - k - 1); ++i) {
                    const int a = i + j, b = i + j + k;
                    if (a / (2 * p) != b / (2 * p) || infinite[b])
                        continue;
                    if (infinite[a]) {
                        std::swap(place[a], place[b]);
                        std::swap(infinite[a], infinite[b]);
                        continue;
                    }
                    all[total++] = {std::uint8_t(place[a]), std::uint8_t(place[b]), 3};
                }
    // Backwards from the wanted ranks: a comparator stays when one of its
    // outputs is used later; its inputs are then both used.
    CNetwork network;
    bool used[64] = {};
    for (int k = 0; k < ranks; ++k) {
        network.outputs[k] = std::uint8_t(place[firstRank + k]);
        used[place[firstRank + k]] = true;
    }
    network.outputCount = ranks;
    network.run = run;
    CComparator kept[1024] = {};
    int count = 0;
    for (int i = total - 1; i >= 0; --i) {
        const CComparator c = all[i];
        if (!used[c.a] && !used[c.b])
            continue;
        kept[count++] = {c.a, c.b, std::uint8_t((used[c.a] ? 1 : 0) | (used[c.b] ? 2 : 0))};
        used[c.a] = used[c.b] = true;
    }
    network.count = count;
    for (int i = 0; i < count; ++i)
        network.comparators[i] = kept[count - 1 - i];
    return network;
}

// The N keys of a column, sorted.
template <int N>
constexpr CNetwork ColumnNetwork()
{
    int sizes[N] = {};
    for (int& size : sizes)
        size = 1;
    return MakeNetwork(N == 3 ? 4 : 8, 1, sizes, N, 0, N);
}

// Two sorted columns merged.
template <int N>
constexpr CNetwork PairNetwork()
{
    const int sizes[] = {N, N};
    return MakeNetwork(16, 8, sizes, 2, 0, 2 * N);
}

// The key of rank `rank` of a window from its sorted groups: three columns
// (N = 3); two pairs and a column (N = 5); three pairs and a column (N = 7).
template <int N>
constexpr CNetwork PixelNetwork(int rank)
{
    if constexpr (N == 3) {
        const int sizes[] = {3, 3, 3};
        return MakeNetwork(16, 4, sizes, 3, rank, 1);
    } else if constexpr (N == 5) {
        const int sizes[] = {10, 10, 5};
        return MakeNetwork(64, 16, sizes, 3, rank, 1);
    } else {
        const int sizes[] = {14, 14, 14, 7};
        return MakeNetwork(64, 16, sizes, 4, rank, 1);
    }
}

template <int N>
inline constexpr CNetwork kColumnNetwork = ColumnNetwork<N>();
template <int N>
inline constexpr CNetwork kPairNetwork = PairNetwork<N>();
// The ranks of the median: of a whole window, and of a window of an edge
// row that lost an odd number of rows.
template <int N>
inline constexpr int kCentreRank = (N * N - 1) / 2;
template <int N>
inline constexpr int kLowerRank = N*(N - 1) / 2;
template <int N, int Rank>
inline constexpr CNetwork kPixelNetwork = PixelNetwork<N>(Rank);

} // namespace median
