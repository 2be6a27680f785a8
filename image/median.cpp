// The median filters: one template over the window size N, the comparison
// of their samples, and the row kernel in a plain form and a vector form
// written with Highway, which compiles this file once per instruction set
// (vectorforms.h). The plain form sits in the first section, compiled once.
//
// ---- Keys ----
//
// The stable sort by channel sum orders the samples by sum and, among equal
// sums, by visiting order: column by column, rows top to bottom within a
// column. Each sample therefore gets a unique 16-bit key: its sum above its
// column c and row r in the window, sum << 6 | c << 3 | r. The result is
// the sample whose key has rank n / 2, and its place comes back in the key's
// low bits.
//
// Shifting a window one column to the right lowers the column of every
// sample the two windows share by one, which keeps the order among them. So
// work done on a group of columns serves every window that contains the
// group, wherever it lies in the window: its keys are stored with the
// group's own column numbers and raised by the group's place in the window
// when a window uses them (an OR, as the bits never carry).
//
// ---- The vector form ----
//
// Inside the picture (the whole window present) the vector form works on
// 8 to 32 pixels at once, in stages over a chunk of a row:
// 1. the N keys of each column are sorted (column stage);
// 2. for N = 5 and 7, each two neighbouring sorted columns are merged into
//    one sorted list of 2 N (pair stage);
// 3. each window selects its median from its sorted groups: N = 3 from its
//    three columns, N = 5 from two pairs and a column, N = 7 from three
//    pairs and a column (pixel stage).
// Each stage is a comparator network: Batcher's odd-even merge sort over
// groups of sorted wires, with the comparators that only move the unused
// wires (which hold "greater than everything") folded away, and those
// whose outputs do not lead to the wanted ranks left out. Every column is
// sorted once for N pixels, every pair merged once for up to three.
// 4. the winning samples are fetched by their places with gathers.
// Near the edges fewer samples exist, and the pixels are done one by one
// by the plain form.
#ifndef IMAGORA_MEDIAN_PLAIN
#define IMAGORA_MEDIAN_PLAIN

#include "neighbourhood.h"
#include "pixels.h"
#include "vectorforms.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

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

// ---- Comparator networks ----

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

} // namespace median

#endif // IMAGORA_MEDIAN_PLAIN

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/median.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace median::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

using Keys = hn::ScalableTag<std::uint16_t>;
using KeyVector = hn::Vec<Keys>;

template <const CNetwork& Network, std::size_t Index>
HWY_INLINE void RunComparator(KeyVector* v)
{
    constexpr CComparator c = Network.comparators[Index];
    const KeyVector low = hn::Min(v[c.a], v[c.b]);
    if constexpr ((c.keep & 2) != 0)
        v[c.b] = hn::Max(v[c.a], v[c.b]);
    v[c.a] = low;
}

template <const CNetwork& Network, std::size_t Begin, std::size_t... I>
HWY_INLINE void RunComparators(KeyVector* v, std::index_sequence<I...>)
{
    (RunComparator<Network, Begin + I>(v), ...);
}

// The comparators from Begin on, unrolled in chunks of 64 (compilers limit
// the length of one expansion).
template <const CNetwork& Network, std::size_t Begin = 0>
HWY_INLINE void RunNetwork(KeyVector* v)
{
    constexpr std::size_t count = std::size_t(Network.count);
    if constexpr (Begin < count) {
        constexpr std::size_t chunk = count - Begin < 64 ? count - Begin : 64;
        RunComparators<Network, Begin>(v, std::make_index_sequence<chunk>{});
        RunNetwork<Network, Begin + chunk>(v);
    }
}

// Loads count sorted keys from the stage rows at from (one row per rank),
// raised by the column tag, into the registers of group `group`.
template <int N>
HWY_INLINE void LoadGroup(KeyVector* v, int group, int run, const std::uint16_t* from, int count, unsigned tag)
{
    const Keys d;
    const KeyVector raise = hn::Set(d, std::uint16_t(tag << kColumnShift));
    for (int k = 0; k < count; ++k)
        v[group * run + k] = hn::Or(hn::LoadU(d, from + k * StageStride(N)), raise);
}

// The keys of a row's pixels 0 .. width - 1 and the pixels as 32-bit
// values. Each vector's bytes come from a load of as many bytes at the
// vector's first pixel, which reaches a quarter of a vector past its last
// pixel (the row's padding has room).
void PrepareRowVector(const BYTE* row, std::int64_t width, std::uint16_t* keys, std::uint32_t* plane)
{
    const hn::ScalableTag<std::uint32_t> d32;
    const hn::RebindToSigned<decltype(d32)> di32;
    const hn::Rebind<std::uint16_t, decltype(d32)> d16;
    const hn::Repartition<std::uint8_t, decltype(d32)> d8;
    const std::int64_t lanes = std::int64_t(hn::Lanes(d32));
    static_assert(HWY_MAX_BYTES / 4 <= ROW_PAD, "a load reaches a quarter vector past the row");
    // Lanes 3k .. 3k + 3 to block k, then in each block the three bytes of
    // each pixel and a zero.
    alignas(64) std::int32_t spread[16];
    for (std::int64_t k = 0; k < lanes; ++k)
        spread[k] = std::int32_t(3 * (k / 4) + k % 4);
    const auto blocks = hn::SetTableIndices(d32, spread);
    alignas(16) static constexpr std::uint8_t kWiden[16] = {0, 1, 2, 0x80, 3, 4,  5,  0x80,
                                                            6, 7, 8, 0x80, 9, 10, 11, 0x80};
    const auto widen = hn::LoadDup128(d8, kWiden);
    const auto byteMask = hn::Set(d32, 0xFFu);
    const auto one = hn::Set(d32, 1u);
    std::int64_t x = 0;
    for (; x + lanes <= width; x += lanes) {
        const auto bytes = hn::BitCast(d8, hn::TableLookupLanes(hn::BitCast(d32, hn::LoadU(d8, row + 3 * x)), blocks));
        const auto pixels = hn::BitCast(d32, hn::TableLookupBytesOr0(bytes, widen));
        hn::StoreU(pixels, d32, plane + x);
        const auto sum = hn::Add(hn::Add(hn::And(pixels, byteMask), hn::And(hn::ShiftRight<8>(pixels), byteMask)),
                                 hn::Add(hn::ShiftRight<16>(pixels), one));
        hn::StoreU(hn::DemoteTo(d16, hn::BitCast(di32, hn::ShiftLeft<kPlaceBits>(sum))), d16, keys + x);
    }
    for (; x < width; ++x) {
        const BYTE* pixel = row + 3 * x;
        plane[x] = std::uint32_t(pixel[0]) | std::uint32_t(pixel[1]) << 8 | std::uint32_t(pixel[2]) << 16;
        keys[x] = Key(pixel[0] + pixel[1] + pixel[2]);
    }
}

// Stage 1: the sorted keys of the columns first .. first + count - 1 (count
// rounded up to whole vectors), rank k to stage row k.
template <int N>
HWY_INLINE void ColumnStage(const std::uint16_t* const* keyRows, std::int64_t first, std::int64_t count,
                            std::uint16_t* stage)
{
    const Keys d;
    const std::int64_t lanes = std::int64_t(hn::Lanes(d));
    constexpr const CNetwork& network = kColumnNetwork<N>;
    // The rows' keys from the first column on, held here: the stores may
    // alias any pointer held in memory.
    const std::uint16_t* from[N];
    for (int r = 0; r < N; ++r)
        from[r] = keyRows[r] + first;
    for (std::int64_t j = 0; j < count; j += lanes) {
        KeyVector v[64];
        for (int r = 0; r < N; ++r)
            v[r] = hn::Or(hn::LoadU(d, from[r] + j), hn::Set(d, std::uint16_t(r)));
        RunNetwork<network>(v);
        for (int k = 0; k < N; ++k)
            hn::StoreU(v[network.outputs[k]], d, stage + k * StageStride(N) + j);
    }
}

// Stage 2: columns j and j + 1 of the sorted columns merged, for j < count.
template <int N>
HWY_INLINE void PairStage(const std::uint16_t* columns, std::int64_t count, std::uint16_t* pairs)
{
    const Keys d;
    const std::int64_t lanes = std::int64_t(hn::Lanes(d));
    constexpr const CNetwork& network = kPairNetwork<N>;
    for (std::int64_t j = 0; j < count; j += lanes) {
        KeyVector v[64];
        LoadGroup<N>(v, 0, network.run, columns + j, N, 0);
        LoadGroup<N>(v, 1, network.run, columns + j + 1, N, 1);
        RunNetwork<network>(v);
        for (int k = 0; k < 2 * N; ++k)
            hn::StoreU(v[network.outputs[k]], d, pairs + k * StageStride(N) + j);
    }
}

HWY_INLINE KeyVector Median3(KeyVector a, KeyVector b, KeyVector c)
{
    return hn::Max(hn::Min(a, b), hn::Min(hn::Max(a, b), c));
}

// Stage 3: the key of rank Rank of the windows whose first columns are the
// columns 0 .. count - 1 of the stage rows. For the median of three whole
// sorted columns a shorter rule serves: the middle of the largest of their
// minima, the middle of their middles and the smallest of their maxima.
template <int N, int Rank>
HWY_INLINE void PixelStage(const std::uint16_t* columns, const std::uint16_t* pairs, std::int64_t count,
                           std::uint16_t* winners)
{
    const Keys d;
    const std::int64_t lanes = std::int64_t(hn::Lanes(d));
    constexpr const CNetwork& network = kPixelNetwork<N, Rank>;
    const int run = network.run;
    for (std::int64_t i = 0; i < count; i += lanes) {
        KeyVector v[64];
        if constexpr (N == 3) {
            for (int c = 0; c < 3; ++c)
                LoadGroup<N>(v, c, run, columns + i + c, 3, unsigned(c));
        } else {
            for (int g = 0; g < (N - 1) / 2; ++g)
                LoadGroup<N>(v, g, run, pairs + i + 2 * g, 2 * N, unsigned(2 * g));
            LoadGroup<N>(v, (N - 1) / 2, run, columns + i + N - 1, N, unsigned(N - 1));
        }
        if constexpr (N == 3 && Rank == kCentreRank<3>) {
            const KeyVector low = hn::Max(hn::Max(v[0], v[run]), v[2 * run]);
            const KeyVector middle = Median3(v[1], v[run + 1], v[2 * run + 1]);
            const KeyVector high = hn::Min(hn::Min(v[2], v[run + 2]), v[2 * run + 2]);
            hn::StoreU(Median3(low, middle, high), d, winners + i);
        } else {
            RunNetwork<network>(v);
            hn::StoreU(v[network.outputs[0]], d, winners + i);
        }
    }
}

// The largest power of two P with P + n - 1 <= lanes: a vector of pixels
// takes the samples of its window columns from lanes / P vectors of a row,
// each moved by a lookup within the vector; 0 when none fits.
constexpr std::int64_t PartLanes(std::int64_t lanes, int n)
{
    std::int64_t part = lanes;
    while (part > 0 && part + n - 1 > lanes)
        part /= 2;
    return part;
}

// Stores the packed samples of a vector's pixels (three bytes each at the
// front of four a pixel) to the valid pixels at `to`: as a whole vector
// where its last bytes land inside the row (at end or before), for the next
// store or the edge pixels to overwrite; otherwise through a copy.
template <class D8>
HWY_INLINE void StorePacked(D8 d8, hn::Vec<D8> packed, BYTE* to, std::int64_t valid, const BYTE* end)
{
    if (to + hn::Lanes(d8) <= end) {
        hn::StoreU(packed, d8, to);
        return;
    }
    alignas(64) BYTE buffer[HWY_MAX_BYTES];
    hn::Store(packed, d8, buffer);
    std::memcpy(to, buffer, std::size_t(3 * valid));
}

// Stage 4: copies the samples that the keys name to pixels first .. first +
// count - 1 of dest, a row of width pixels.
//
// Where lanes / P is at most 2, each window row's samples come from its
// 32-bit pixels by lookups within vectors, and a tree of selections on the
// bits of r takes the winning row; otherwise gathers fetch four bytes per
// sample (the byte after a pixel is always readable: the next pixel or the
// row's padding).
template <int N>
HWY_INLINE void CopyStage(const BYTE* const* windowRows, const std::uint32_t* const* planeRows,
                          const std::uint16_t* winners, std::int64_t first, std::int64_t count, std::int64_t width,
                          BYTE* dest)
{
    constexpr int half = (N - 1) / 2;
    using D32 = hn::ScalableTag<std::uint32_t>;
    const D32 d32;
    const hn::RebindToSigned<D32> di32;
    const hn::Rebind<std::uint16_t, D32> d16;
    const hn::Repartition<std::uint8_t, D32> d8;
    const std::int64_t lanes = std::int64_t(hn::Lanes(d32));
    constexpr std::int64_t kMaxLanes = std::int64_t(hn::MaxLanes(D32()));
    constexpr std::int64_t part = PartLanes(kMaxLanes, N);
    constexpr bool lookups = part > 0 && kMaxLanes / part <= 2;
    // Whole vectors of a row serve N - 1 pixels fewer than they hold, and
    // save the second lookup of each row where that is more than P.
    constexpr bool whole = kMaxLanes - (N - 1) > part;
    const BYTE* end = dest + 3 * width;

    // Per 16-byte block the three bytes of each of its four samples, then
    // the blocks' twelve bytes side by side.
    alignas(16) static constexpr std::uint8_t kPack[16] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 15, 15, 15};
    const auto pack = hn::LoadDup128(d8, kPack);
    alignas(64) std::int32_t order[16];
    for (std::int64_t k = 0; k < lanes; ++k)
        order[k] = std::int32_t(4 * k < 3 * lanes ? k / 3 * 4 + k % 3 : k);
    const auto blocks = hn::SetTableIndices(d32, order);
    const auto placeMask = hn::Set(d32, kRowMask);
    const auto lane = hn::Iota(d32, 0);
    auto packSamples = [&](hn::Vec<D32> samples) HWY_ATTR {
        return hn::BitCast(
            d8, hn::TableLookupLanes(hn::BitCast(d32, hn::TableLookupBytes(hn::BitCast(d8, samples), pack)), blocks));
    };
    if constexpr (lookups) {
        // The rows' pixels from the window's first column on (the stores to
        // dest may alias any pointer held in memory).
        const std::uint32_t* from[N];
        for (int r = 0; r < N; ++r)
            from[r] = planeRows[r] + first - half;
        // Lane k of a vector of pixels takes column c of its window from
        // lane k + c of a row's vector at the vector's first window column
        // (whole), or from lane k mod P + c of one of lanes / P vectors.
        const auto within = hn::And(lane, hn::Set(d32, std::uint32_t((whole ? lanes : part) - 1)));
        const auto wrap = hn::Set(d32, std::uint32_t(lanes - 1));
        const auto secondPart = hn::TestBit(lane, hn::Set(d32, std::uint32_t(part)));
        const std::int64_t step = whole ? lanes - (N - 1) : lanes;
        for (std::int64_t i = 0; i < count; i += step) {
            const auto key = hn::PromoteTo(d32, hn::LoadU(d16, winners + i));
            const auto row = hn::And(key, placeMask);
            const auto column = hn::And(hn::ShiftRight<kColumnShift>(key), placeMask);
            const auto index = hn::IndicesFromVec(d32, hn::And(hn::Add(within, column), wrap));
            hn::Vec<D32> samples[N];
            // (Unrolled, so that the samples stay in registers.)
#pragma GCC unroll 8
            for (int r = 0; r < N; ++r) {
                samples[r] = hn::TableLookupLanes(hn::LoadU(d32, from[r] + i), index);
                if (!whole && lanes > part)
                    samples[r] = hn::IfThenElse(
                        secondPart, hn::TableLookupLanes(hn::LoadU(d32, from[r] + i + part), index), samples[r]);
            }
            // The winning row: bit 0 of r picks within pairs, bit 1 within
            // fours, bit 2 between them.
#pragma GCC unroll 3
            for (int bit = 1; bit < N; bit *= 2) {
                const auto set = hn::TestBit(row, hn::Set(d32, std::uint32_t(bit)));
#pragma GCC unroll 4
                for (int r = 0; r + bit < N; r += 2 * bit)
                    samples[r] = hn::IfThenElse(set, samples[r + bit], samples[r]);
            }
            StorePacked(d8, packSamples(samples[0]), dest + 3 * (first + i), std::min(step, count - i), end);
        }
    } else {
        // Byte offsets of the window rows from the first; gathers take 32-bit
        // offsets, so rows further apart than that are copied one by one.
        const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(windowRows[0]);
        const std::int64_t reach = 3 * (first + count) + 64;
        alignas(64) std::int32_t rowOffsets[2 * HWY_MAX_BYTES / 4] = {};
        bool near = true;
        for (int r = 0; r < N; ++r) {
            const std::int64_t offset = std::int64_t(reinterpret_cast<std::uintptr_t>(windowRows[r]) - base);
            near = near && offset > -0x7FFFFFFF + reach && offset < 0x7FFFFFFF - reach;
            rowOffsets[r] = std::int32_t(offset);
        }
        if (!near) {
            for (std::int64_t i = 0; i < count; ++i)
                CopyWinner<N>(windowRows, first + i, winners[i], dest);
            return;
        }
        const auto* from = reinterpret_cast<const std::uint32_t*>(windowRows[0]);
        const auto three = hn::Set(d32, 3);
        const auto table = hn::Load(d32, reinterpret_cast<const std::uint32_t*>(rowOffsets));
        const auto upperTable = hn::Load(d32, reinterpret_cast<const std::uint32_t*>(rowOffsets) + lanes);
        for (std::int64_t i = 0; i < count; i += lanes) {
            const auto key = hn::PromoteTo(d32, hn::LoadU(d16, winners + i));
            const auto row = hn::And(key, placeMask);
            const auto column = hn::And(hn::ShiftRight<kColumnShift>(key), placeMask);
            // The row's offset, from the table of eight (two vectors of
            // four lanes where a vector holds fewer than eight: the second
            // table is the vector after the first).
            auto rowOffset = hn::TableLookupLanes(
                table, hn::IndicesFromVec(d32, hn::And(row, hn::Set(d32, std::uint32_t(lanes - 1)))));
            if (lanes < 8) {
                const auto upper =
                    hn::TableLookupLanes(upperTable, hn::IndicesFromVec(d32, hn::And(row, hn::Set(d32, 3u))));
                rowOffset = hn::IfThenElse(hn::TestBit(row, hn::Set(d32, 4u)), upper, rowOffset);
            }
            const auto x = hn::Add(hn::Add(column, lane), hn::Set(d32, std::uint32_t(first + i - half)));
            const auto offset = hn::Add(rowOffset, hn::Mul(x, three));
            const auto samples = hn::GatherOffset(d32, from, hn::BitCast(di32, offset));
            StorePacked(d8, packSamples(samples), dest + 3 * (first + i), std::min(lanes, count - i), end);
        }
    }
}

// The pixels of a row from the keys and 32-bit pixels of its window rows,
// of which `missing` are outside the picture and stand in by keys below or
// above all: every pixel when none is missing, else the pixels half ..
// width - half - 1, whose window columns lie inside the picture.
template <int N>
HWY_INLINE void MedianInner(const std::uint16_t* const* keyRows, const BYTE* const* windowRows,
                            const std::uint32_t* const* planeRows, std::int64_t width, int missing,
                            std::uint16_t* stage, BYTE* dest)
{
    constexpr int half = (N - 1) / 2;
    const bool lower = missing % 2 != 0;
    const std::int64_t begin = missing == 0 ? 0 : half, end = missing == 0 ? width : width - half;
    const std::int64_t lanes = std::int64_t(hn::Lanes(Keys()));
    static_assert(HWY_MAX_BYTES / 2 <= 32, "the stage rows have room for 32 lanes past a chunk");
    std::uint16_t* columns = stage;
    std::uint16_t* pairs = stage + N * StageStride(N);
    std::uint16_t* winners = stage + (StageRows(N) - 1) * StageStride(N);
    for (std::int64_t first = begin; first < end; first += Chunk(N)) {
        const std::int64_t count = std::min(Chunk(N), end - first);
        const std::int64_t pixels = (count + lanes - 1) / lanes * lanes;
        // The pixel stage reads columns up to pixels + N - 1 and pairs up to
        // pixels + N - 3; the pair stage columns up to one past its count.
        ColumnStage<N>(keyRows, first - half, pixels + (N == 3 ? 1 : 2) * lanes, columns);
        if constexpr (N != 3)
            PairStage<N>(columns, pixels + lanes, pairs);
        if (lower)
            PixelStage<N, kLowerRank<N>>(columns, pairs, pixels, winners);
        else
            PixelStage<N, kCentreRank<N>>(columns, pairs, pixels, winners);
        CopyStage<N>(windowRows, planeRows, winners, first, count, width, dest);
    }
}

void Median3Inner(const std::uint16_t* const* keyRows, const BYTE* const* windowRows,
                  const std::uint32_t* const* planeRows, std::int64_t width, int missing, std::uint16_t* stage,
                  BYTE* dest)
{
    MedianInner<3>(keyRows, windowRows, planeRows, width, missing, stage, dest);
}
void Median5Inner(const std::uint16_t* const* keyRows, const BYTE* const* windowRows,
                  const std::uint32_t* const* planeRows, std::int64_t width, int missing, std::uint16_t* stage,
                  BYTE* dest)
{
    MedianInner<5>(keyRows, windowRows, planeRows, width, missing, stage, dest);
}
void Median7Inner(const std::uint16_t* const* keyRows, const BYTE* const* windowRows,
                  const std::uint32_t* const* planeRows, std::int64_t width, int missing, std::uint16_t* stage,
                  BYTE* dest)
{
    MedianInner<7>(keyRows, windowRows, planeRows, width, missing, stage, dest);
}

} // namespace median::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace median {

HWY_EXPORT(PrepareRowVector);
HWY_EXPORT(Median3Inner);
HWY_EXPORT(Median5Inner);
HWY_EXPORT(Median7Inner);

namespace {

template <int N>
DWORD MedianPixel(DWORD (&samples)[N * N], const CDibImage& work, BYTE* pixels, int x, int y)
{
    constexpr int half = (N - 1) / 2;
    std::fill(std::begin(samples), std::end(samples), DWORD(0));
    int count = 0;
    for (int column = x - half; column <= x + half; ++column) {
        for (int row = y - half; row <= y + half; ++row) {
            DWORD sample;
            if (ReadWindowSample(work, pixels, column, row, sample))
                samples[count++] = sample;
        }
    }
    // Equal sums keep their visiting order.
    std::stable_sort(samples, samples + count, [](DWORD a, DWORD b) { return ChannelSum(a) < ChannelSum(b); });
    return samples[count / 2];
}

// A ring of N key rows tagged by picture row and two rows of stand-in keys,
// the ring's rows as 32-bit pixels, then the stage rows of the vector form,
// and the ring's tags.
template <int N>
CRowScratchSize MedianScratchSize(LONG width)
{
    return {std::size_t((N + 2) * KeyStride(width) + 2 * N * PlaneStride(width) + StageRows(N) * StageStride(N)),
            std::size_t(N)};
}

template <int N>
void MedianRow(const CPixelRows& source, int y, BYTE* dest, CRowScratch& scratch)
{
    constexpr int half = (N - 1) / 2;
    const std::int64_t width = source.nWidth;
    const bool vector = vectorforms::Active();
    // The engine reserved MedianScratchSize of scratch for rows of this
    // width: the key rows (a ring of N, then one below and one above all),
    // then the 32-bit pixels (whose start is 64-byte aligned, as the
    // scratch's start is) and the stage rows.
    const std::int64_t stride = KeyStride(width);
    std::uint16_t* belowAll = scratch.pValues + stride * N + kKeyLead;
    std::uint16_t* aboveAll = belowAll + stride;
    std::uint32_t* planes = reinterpret_cast<std::uint32_t*>(scratch.pValues + (N + 2) * stride);
    const std::int64_t planeStride = PlaneStride(width);
    if (scratch.nTag < 0) {
        std::fill_n(scratch.pValues, N * stride, std::uint16_t(0));
        std::fill_n(belowAll - kKeyLead, stride, kBelowAll);
        std::fill_n(aboveAll - kKeyLead, stride, kAboveAll);
        std::fill_n(scratch.pTags, N, std::int64_t(-1) - source.nHeight - N);
        scratch.nTag = 0;
    }
    const std::uint16_t* keyRows[N];
    const std::uint32_t* planeRows[N];
    const BYTE* windowRows[N];
    int missing = 0;
    for (int r = 0; r < N; ++r) {
        const int row = y - half + r;
        const int slot = ((row % N) + N) % N;
        std::uint16_t* keys = scratch.pValues + stride * slot + kKeyLead;
        std::uint32_t* plane = planes + planeStride * slot + kPlaneLead;
        if (scratch.pTags[std::size_t(slot)] != row) {
            if (source.HasRow(row)) {
                if (vector)
                    HWY_DYNAMIC_DISPATCH(PrepareRowVector)(source.Row(row), width, keys, plane);
                else
                    KeyRowPlain(source.Row(row), width, keys);
                for (int d = 1; d <= half; ++d)
                    keys[-d] = keys[width - 1 + d] = EdgeStandIn<N>(d, row);
            }
            scratch.pTags[std::size_t(slot)] = row;
        }
        keyRows[r] = keys;
        planeRows[r] = plane;
        windowRows[r] = source.Row(row);
        missing += source.HasRow(row) ? 0 : 1;
    }

    // One pixel from the samples that exist: the key of rank n / 2.
    auto single = [&](std::int64_t x) {
        std::uint16_t keys[N * N];
        int n = 0;
        for (int c = 0; c < N; ++c) {
            const std::int64_t column = x - half + c;
            if (column < 0 || column >= width)
                continue;
            for (int r = 0; r < N; ++r)
                if (source.HasRow(y - half + r))
                    keys[n++] = std::uint16_t(keyRows[r][column] | Place(c, r));
        }
        std::nth_element(keys, keys + n / 2, keys + n);
        CopyWinner<N>(windowRows, x, keys[n / 2], dest);
    };

    if (!vector || width <= 2 * half) {
        for (std::int64_t x = 0; x < width; ++x)
            single(x);
        return;
    }
    // Rows missing at the edges stand in by keys, half of them (rounded
    // down) below all, and by the 32-bit pixels of the centre row.
    for (int r = 0, below = missing / 2; r < N; ++r) {
        if (source.HasRow(y - half + r))
            continue;
        keyRows[r] = below-- > 0 ? belowAll : aboveAll;
        planeRows[r] = planeRows[half];
    }
    std::uint16_t* stage = reinterpret_cast<std::uint16_t*>(planes + N * planeStride);
    if constexpr (N == 3)
        HWY_DYNAMIC_DISPATCH(Median3Inner)(keyRows, windowRows, planeRows, width, missing, stage, dest);
    else if constexpr (N == 5)
        HWY_DYNAMIC_DISPATCH(Median5Inner)(keyRows, windowRows, planeRows, width, missing, stage, dest);
    else
        HWY_DYNAMIC_DISPATCH(Median7Inner)(keyRows, windowRows, planeRows, width, missing, stage, dest);
    for (std::int64_t x = 0; x < half && missing > 0; ++x) {
        single(x);
        single(width - 1 - x);
    }
}

} // namespace
} // namespace median

int CompareChannelSum(const void* a, const void* b)
{
    const DWORD first = *static_cast<const DWORD*>(a);
    const DWORD second = *static_cast<const DWORD*>(b);
    if (first == second)
        return 0;
    return ChannelSum(first) <= ChannelSum(second) ? -1 : 1;
}

template <int N>
DWORD CMedianFilter<N>::FilterPixel(const CDibImage& work, BYTE* pixels, int x, int y)
{
    return median::MedianPixel<N>(m_nSamples, work, pixels, x, y);
}

template <int N>
void CMedianFilter<N>::FilterRow(const CPixelRows& source, int y, BYTE* dest, CRowScratch& scratch) const
{
    median::MedianRow<N>(source, y, dest, scratch);
}

template <int N>
CRowScratchSize CMedianFilter<N>::RowScratchSize(LONG width) const
{
    return median::MedianScratchSize<N>(width);
}

template class CMedianFilter<3>;
template class CMedianFilter<5>;
template class CMedianFilter<7>;

int CDibImage::MedianFilter3x3()
{
    CMedianFilter3x3 filter;
    return ApplyNeighbourhoodFilter(filter);
}

int CDibImage::MedianFilter5x5()
{
    CMedianFilter5x5 filter;
    return ApplyNeighbourhoodFilter(filter);
}

int CDibImage::MedianFilter7x7()
{
    CMedianFilter7x7 filter;
    return ApplyNeighbourhoodFilter(filter);
}
#endif
