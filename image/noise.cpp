// Noise: a random share of the selected pixels is shifted by one random
// amount per pixel, the three channels alike, wrapping modulo 256.
//
// The plain form walks the points one by one, as the draws come. The vector
// form (noisevector.cpp) draws many points at once; on several threads it
// cuts the draws into chunks, counts the points each chunk starts and
// chains the counts to each chunk's first point.
#include "noise.h"

#include "dibimage.h"
#include "noisekernels.h"
#include "opframe.h"
#include "parallel.h"
#include "selectionops.h"
#include "vectorforms.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <new>
#include <thread>

namespace noisekernels {

namespace {

// What one chunk of draws of the threaded form found: the points it
// starts and whether the draw after it is escaped, for both ways its first
// draw may be taken; ready once they are there.
struct CChunkCount {
    std::atomic<bool> ready{false};
    std::int64_t points[2] = {0, 0};
    std::uint64_t carry[2] = {0, 1};
};

// Below this many points one thread does the walk.
constexpr std::int64_t kThreadedPoints = std::int64_t(1) << 17;

// How the noise of one call runs: the threaded form cuts the draws into
// chunks of equal length, enough for all the points in all but the rarest
// cases.
struct CNoisePlan {
    bool bVector = false;
    int nChunks = 0; // 0: one thread
    std::int64_t nChunkWords = 0;
    std::unique_ptr<CChunkCount[]> counts;
};

// Plans the threaded form for total points; false when memory for the plan
// runs out.
bool PlanThreadedNoise(std::int64_t total, int threshold, CNoisePlan& plan)
{
    plan.nChunks = 4 * GetWorkerThreads();
    const double share = threshold / 32768.0;
    const double expected = double(total) * (1.0 + share) + 8.0 * std::sqrt(double(total) * share * (1.0 - share));
    plan.nChunkWords = std::max<std::int64_t>(4, std::int64_t(expected / (kWord * double(plan.nChunks))) + 1);
    plan.counts.reset(new (std::nothrow) CChunkCount[std::size_t(plan.nChunks)]);
    return plan.counts != nullptr;
}

// The first point of chunk c and whether its first draw is escaped, from
// the counts of the chunks before it.
void ChainTo(const CNoisePlan& plan, int c, std::int64_t& firstPoint, bool& escaped)
{
    firstPoint = 0;
    escaped = false;
    for (int k = 0; k < c; ++k) {
        const CChunkCount& count = plan.counts[std::size_t(k)];
        const int way = escaped ? 1 : 0;
        firstPoint += count.points[way];
        escaped = count.carry[way] != 0;
    }
}

// Noise on several threads in one pass over the chunks: each chunk's thread
// counts the points the chunk starts, both ways, and publishes the counts;
// then it waits for the counts of the chunks before it, chains them to its
// first point and writes its points. ParallelRanges hands its ranges out in
// ascending order, each to a thread that runs it at once (parallel.h), so
// each chunk it waits for is being counted by a running thread, and that
// counting waits for nothing; on one thread the chunks simply run in turn.
// The rare points left beyond the last chunk are written after the pass.
// Gives the state after the last draw.
std::uint32_t NoiseThreaded(const CNoiseArea& area, int threshold, std::uint32_t state, const CNoisePlan& plan)
{
    const std::int64_t chunkDraws = plan.nChunkWords * kWord;
    const std::int64_t total = area.points;
    std::atomic<std::uint32_t> endState{state};
    ParallelRanges(
        0, plan.nChunks,
        [&](int first, int end) {
            for (int c = first; c < end; ++c) {
                const std::uint32_t start = Advance(state, std::uint64_t(c * chunkDraws));
                CChunkCount& count = plan.counts[std::size_t(c)];
                CountPoints(start, threshold, plan.nChunkWords, count.points, count.carry);
                count.ready.store(true, std::memory_order_release);
                for (int k = 0; k < c; ++k)
                    while (!plan.counts[std::size_t(k)].ready.load(std::memory_order_acquire))
                        std::this_thread::yield();
                std::int64_t firstPoint;
                bool escaped;
                ChainTo(plan, c, firstPoint, escaped);
                if (firstPoint >= total)
                    continue;
                const std::int64_t points = std::min(count.points[escaped ? 1 : 0], total - firstPoint);
                const std::uint64_t used = NoiseSpan(area, firstPoint, points, start, threshold, escaped);
                if (firstPoint + points == total)
                    endState = Advance(state, std::uint64_t(c * chunkDraws) + used);
            }
        },
        std::int64_t(1) << 20);
    std::int64_t covered;
    bool escaped;
    ChainTo(plan, plan.nChunks, covered, escaped);
    if (covered >= total)
        return endState;
    const std::uint64_t drawn = std::uint64_t(plan.nChunks * chunkDraws);
    const std::uint64_t used = NoiseSpan(area, covered, total - covered, Advance(state, drawn), threshold, escaped);
    return Advance(state, drawn + used);
}

// The vector form over area on one thread or by plan's chunks; gives the
// state after the last draw.
std::uint32_t NoiseOver(const CNoiseArea& area, int threshold, std::uint32_t state, const CNoisePlan& plan)
{
    if (plan.nChunks == 0)
        return Advance(state, NoiseSpan(area, 0, area.points, state, threshold, false));
    return NoiseThreaded(area, threshold, state, plan);
}

// True when every point of bounds lies inside image.
bool BoundsInside(const CDibImage& image, const CSelectionBounds& bounds)
{
    return !bounds.IsEmpty() && bounds.left >= 0 && bounds.top >= 0
           && std::int64_t(bounds.left) + bounds.width <= image.GetWidth()
           && std::int64_t(bounds.top) + bounds.height <= image.GetHeight();
}

// Chooses the form for bounds and makes its plan; false when memory for it
// runs out. The vector form serves bounds inside a 24-bit picture, where
// every point can be written; the plain form all others.
bool PlanNoise(const CDibImage& image, const CSelectionBounds& bounds, int threshold, CNoisePlan& plan)
{
    plan.bVector =
        vectorforms::Active(vectorforms::EKernel::Noise) && HasPixels24(image) && BoundsInside(image, bounds);
    const std::int64_t points = std::int64_t(bounds.width) * bounds.height;
    if (plan.bVector && GetWorkerThreads() > 1 && points >= kThreadedPoints)
        return PlanThreadedNoise(points, threshold, plan);
    return true;
}

std::uint32_t g_noiseState = 1;

} // namespace

} // namespace noisekernels

std::uint32_t GetNoiseState()
{
    return noisekernels::g_noiseState;
}

void SetNoiseState(std::uint32_t state)
{
    noisekernels::g_noiseState = state;
}

int DrawNoiseValue()
{
    return NextNoiseValue(noisekernels::g_noiseState);
}

int NoiseSelection(CDibImage& image, UINT undoId, int percent)
{
    if (!image.m_hDib)
        return 0;
    // A point is picked when its first draw lies below the threshold (the
    // operation's range, 1 to 100, keeps it within the draws' 15 bits).
    const int threshold = int(std::clamp<std::int64_t>(std::int64_t(percent) * 32767 / 100, 0, 32767));
    noisekernels::CNoisePlan plan;
    const auto prepare = [&](const CSelectionBounds& bounds) {
        return noisekernels::PlanNoise(image, bounds, threshold, plan);
    };
    return RunOperationFrame(image, undoId, prepare, [&](const CSelectionBounds& bounds) {
        const bool writable = HasPixels24(image);
        CGlobalLock lock(writable ? image.m_hDib : nullptr);
        BYTE* bits = lock ? GetDibBits(lock.Bytes()) : nullptr;
        if (bits && plan.bVector) {
            const noisekernels::CNoiseArea area{bits,
                                                image.m_nStride,
                                                image.m_nHeight,
                                                bounds.left,
                                                bounds.top,
                                                bounds.width,
                                                std::int64_t(bounds.width) * bounds.height};
            SetNoiseState(noisekernels::NoiseOver(area, threshold, GetNoiseState(), plan));
            return true;
        }
        const std::int64_t right = std::int64_t(bounds.left) + bounds.width;
        const std::int64_t bottom = std::int64_t(bounds.top) + bounds.height;
        // The draws are sequential: each point of the bounding rectangle
        // draws once, and each picked point of the selection draws again,
        // in walk order, so the walk stays on this thread.
        std::uint32_t state = GetNoiseState();
        bool failed = false;
        for (std::int64_t y = bounds.top; y < bottom && !failed; ++y) {
            const bool rowInside = bits && y >= 0 && y < image.m_nHeight;
            BYTE* row = rowInside ? PictureRow(image, bits, y) : nullptr;
            for (std::int64_t x = bounds.left; x < right; ++x) {
                if (NextNoiseValue(state) >= threshold)
                    continue;
                // Every point of the bounds lies inside the rectangular selection.
                const int offset = (NextNoiseValue(state) * 256) / 32767 - 128;
                if (!row || x < 0 || x >= image.m_nWidth) {
                    failed = true;
                    break;
                }
                BYTE* pixel = row + x * 3;
                pixel[0] = BYTE(pixel[0] + offset);
                pixel[1] = BYTE(pixel[1] + offset);
                pixel[2] = BYTE(pixel[2] + offset);
            }
        }
        SetNoiseState(state);
        return !failed;
    });
}
