#include "globalmem.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#endif
#endif

namespace {

// A mapping of whole pages.
struct CRegion {
    std::uint8_t* pBase = nullptr;
    std::uint64_t nLength = 0;
    // True while the region holds only zeros (never written since mapped).
    bool bZero = false;
};

} // namespace

struct CGlobalBlock {
    std::uint8_t* pBytes = nullptr;
    std::uint64_t nSize = 0;
    std::uint64_t nPageOffset = 0;
    CRegion region;
    // Neighbours in the list of blocks in mapped regions, and the region
    // length the list knows; changed only under the region cache's lock.
    CGlobalBlock* pPrevMapped = nullptr;
    CGlobalBlock* pNextMapped = nullptr;
    std::uint64_t nListedLength = 0;
    int nLocks = 0;
};

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<std::int64_t> g_liveBlocks{0};
std::atomic<int> g_failSkip{0};
std::atomic<int> g_failCount{0};
std::atomic<std::uint64_t> g_largestRequest{0};

bool InjectedFailure()
{
    if (g_failCount.load() <= 0)
        return false;
    if (g_failSkip.load() > 0) {
        --g_failSkip;
        return false;
    }
    --g_failCount;
    return true;
}

bool SizeFits(std::uint64_t bytes)
{
    return bytes <= static_cast<std::uint64_t>(std::numeric_limits<std::size_t>::max()) / 2;
}

// Blocks of this size and more (pictures, their snapshots and working
// copies) get mapped regions of their own, where the whole huge pages they
// span are backed by huge pages, so a fresh picture costs a few page faults
// instead of one per small page.
constexpr std::uint64_t kLargeBlock = std::uint64_t(1) << 20;

// Under the address sanitizer the mapped regions stay, so that its builds
// run the path the program runs, and the sanitizer is told which bytes of a
// region a block owns: the rest of the region (the bytes before a placed
// block and after its last byte, at least one, and a whole region while it
// waits in the cache) is poisoned, so that reading or writing past a
// block's end or into a released block is caught as it is on the heap.
#if defined(__SANITIZE_ADDRESS__)
#define IMAGORA_POISON_REGIONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IMAGORA_POISON_REGIONS 1
#endif
#endif
#ifdef IMAGORA_POISON_REGIONS
constexpr std::uint64_t kGuardBytes = 1;
void PoisonBytes(const void* start, std::uint64_t bytes)
{
    __asan_poison_memory_region(start, std::size_t(bytes));
}
void UnpoisonBytes(const void* start, std::uint64_t bytes)
{
    __asan_unpoison_memory_region(start, std::size_t(bytes));
}
#else
constexpr std::uint64_t kGuardBytes = 0;
void PoisonBytes(const void*, std::uint64_t) {}
void UnpoisonBytes(const void*, std::uint64_t) {}
#endif

// The end of a region is rounded up to a whole huge page only where that
// adds at most this share of its length; otherwise its last part, short of
// a huge page, is made of small pages.
constexpr std::uint64_t kHugeRoundingPercent = 3;

// Released regions are kept for the next blocks of about their size: an
// operation's undo snapshot then reuses the region of the snapshot it
// pushed out, without any page fault. Few regions are kept, for blocks that
// need at least half of them, together no larger than a quarter more than
// the largest block alive (a picture and some working rows), and each for a
// short while only: a region nobody took in that time is given back.
constexpr int kCachedRegions = 4;
constexpr auto kIdleRelease = std::chrono::seconds(2);

std::uint64_t RoundUp(std::uint64_t bytes, std::uint64_t unit)
{
    return (bytes + unit - 1) / unit * unit;
}

std::uint64_t PageSize()
{
    static const std::uint64_t size = [] {
        const long page = sysconf(_SC_PAGESIZE);
        return page > 0 ? std::uint64_t(page) : std::uint64_t(4096);
    }();
    return size;
}

// The size of the system's huge pages (2 MiB on most machines).
std::uint64_t HugePageSize()
{
    static const std::uint64_t size = [] {
        std::uint64_t bytes = 0;
        if (std::FILE* file = std::fopen("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", "r")) {
            unsigned long long value = 0;
            if (std::fscanf(file, "%llu", &value) == 1)
                bytes = value;
            std::fclose(file);
        }
        const std::uint64_t page = PageSize();
        return bytes >= page && bytes % page == 0 ? bytes : std::uint64_t(2) << 20;
    }();
    return size;
}

// The length of a region for need bytes.
std::uint64_t RegionLength(std::uint64_t need)
{
    const std::uint64_t huge = RoundUp(need, HugePageSize());
    if ((huge - need) * 100 <= need * kHugeRoundingPercent)
        return huge;
    return RoundUp(need, PageSize());
}

// A fresh region of length bytes, zero-filled by the system. A region that
// spans huge pages starts on a huge-page boundary and asks for them.
CRegion MapRegion(std::uint64_t length)
{
    const std::uint64_t huge = HugePageSize();
    const bool spansHuge = length >= huge;
    const std::uint64_t span = spansHuge ? length + huge : length;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return {};
    auto* start = static_cast<std::uint8_t*>(mapped);
    if (!spansHuge)
        return {start, length, true};
    auto* base = reinterpret_cast<std::uint8_t*>(RoundUp(reinterpret_cast<std::uintptr_t>(start), huge));
    // Trim the unaligned head and the unused tail.
    if (base > start)
        munmap(start, std::size_t(base - start));
    const std::uint8_t* end = start + span;
    if (base + length < end)
        munmap(base + length, std::size_t(end - (base + length)));
#ifdef MADV_HUGEPAGE
    madvise(base, length, MADV_HUGEPAGE);
#endif
    return {base, length, true};
}

void UnmapRegion(const CRegion& region)
{
    if (!region.pBase)
        return;
    // Memory mapped there later starts unpoisoned.
    UnpoisonBytes(region.pBase, region.nLength);
    munmap(region.pBase, std::size_t(region.nLength));
}

struct CCachedRegion {
    CRegion region;
    Clock::time_point released;
};

// The regions kept for reuse and the blocks that live in mapped regions,
// under one lock. Created once and never destroyed, so that blocks freed
// while the process ends, and the thread that gives back idle regions,
// never meet a destroyed cache.
struct CRegionCache {
    std::mutex mutex;
    std::condition_variable wake;
    // One slot more than kept, for a released region before trimming.
    CCachedRegion cached[kCachedRegions + 1];
    int nCached = 0;
    CGlobalBlock* pMapped = nullptr;
    bool bReaper = false;
};

CRegionCache& Cache()
{
    static CRegionCache* cache = new CRegionCache;
    return *cache;
}

// Regions taken out of the cache under its lock, to be unmapped after it.
struct CEvicted {
    CRegion regions[kCachedRegions + 1];
    int nCount = 0;
    void Add(const CRegion& region) { regions[nCount++] = region; }
    void Unmap() const
    {
        for (int i = 0; i < nCount; ++i)
            UnmapRegion(regions[i]);
    }
};

void RemoveCached(CRegionCache& cache, int index)
{
    cache.cached[index] = cache.cached[--cache.nCached];
}

// Moves cached regions to evicted until the cache holds no more than its
// count and its share of the largest mapped block alive: first every region
// larger than that share on its own, then the smallest, which spare the
// fewest page faults.
void TrimCache(CRegionCache& cache, CEvicted& evicted)
{
    std::uint64_t largest = 0;
    for (const CGlobalBlock* block = cache.pMapped; block; block = block->pNextMapped)
        largest = std::max(largest, block->nListedLength);
    const std::uint64_t bound = largest + largest / 4;
    std::uint64_t total = 0;
    for (int i = cache.nCached - 1; i >= 0; --i) {
        if (cache.cached[i].region.nLength > bound) {
            evicted.Add(cache.cached[i].region);
            RemoveCached(cache, i);
        } else {
            total += cache.cached[i].region.nLength;
        }
    }
    while (cache.nCached > kCachedRegions || total > bound) {
        int smallest = 0;
        for (int i = 1; i < cache.nCached; ++i)
            if (cache.cached[i].region.nLength < cache.cached[smallest].region.nLength)
                smallest = i;
        total -= cache.cached[smallest].region.nLength;
        evicted.Add(cache.cached[smallest].region);
        RemoveCached(cache, smallest);
    }
}

// Gives back the regions that nobody took for kIdleRelease, for as long as
// the process runs.
void ReapIdleRegions()
{
    CRegionCache& cache = Cache();
    std::unique_lock<std::mutex> lock(cache.mutex);
    for (;;) {
        if (cache.nCached == 0) {
            cache.wake.wait(lock);
            continue;
        }
        Clock::time_point oldest = cache.cached[0].released;
        for (int i = 1; i < cache.nCached; ++i)
            oldest = std::min(oldest, cache.cached[i].released);
        const Clock::time_point due = oldest + kIdleRelease;
        if (Clock::now() < due) {
            cache.wake.wait_until(lock, due);
            continue;
        }
        CEvicted evicted;
        const Clock::time_point now = Clock::now();
        for (int i = cache.nCached - 1; i >= 0; --i) {
            if (now - cache.cached[i].released >= kIdleRelease) {
                evicted.Add(cache.cached[i].region);
                RemoveCached(cache, i);
            }
        }
        lock.unlock();
        evicted.Unmap();
        lock.lock();
    }
}

void LinkMapped(CRegionCache& cache, CGlobalBlock* block)
{
    block->nListedLength = block->region.nLength;
    block->pPrevMapped = nullptr;
    block->pNextMapped = cache.pMapped;
    if (cache.pMapped)
        cache.pMapped->pPrevMapped = block;
    cache.pMapped = block;
}

void UnlinkMapped(CRegionCache& cache, CGlobalBlock* block)
{
    if (block->pPrevMapped)
        block->pPrevMapped->pNextMapped = block->pNextMapped;
    else
        cache.pMapped = block->pNextMapped;
    if (block->pNextMapped)
        block->pNextMapped->pPrevMapped = block->pPrevMapped;
    block->pPrevMapped = nullptr;
    block->pNextMapped = nullptr;
}

// The page offset at which a block placed by hint begins.
std::uint64_t Placement(std::uint64_t pageOffset)
{
    return pageOffset % PageSize();
}

// Gives block a region for bytes at its page offset, from the cache when
// one fits; false when memory runs out. The block's old storage, if any, is
// left to the caller.
bool AdoptRegion(CGlobalBlock* block, std::uint64_t bytes)
{
    const std::uint64_t offset = Placement(block->nPageOffset);
    const std::uint64_t need = offset + bytes + kGuardBytes;
    const std::uint64_t length = RegionLength(need);
    CRegionCache& cache = Cache();
    CRegion region;
    CRegion tail;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        int best = -1;
        for (int i = 0; i < cache.nCached; ++i) {
            const CRegion& cached = cache.cached[i].region;
            if (cached.nLength >= need && cached.nLength / 2 <= need
                && (best < 0 || cached.nLength < cache.cached[best].region.nLength))
                best = i;
        }
        if (best >= 0) {
            region = cache.cached[best].region;
            RemoveCached(cache, best);
            // Pages beyond what the block needs go back at once.
            if (region.nLength > length) {
                tail = {region.pBase + length, region.nLength - length, false};
                region.nLength = length;
            }
        }
    }
    UnmapRegion(tail);
    if (!region.pBase) {
        region = MapRegion(length);
        if (!region.pBase)
            return false;
    }
    block->region = region;
    block->pBytes = region.pBase + offset;
    PoisonBytes(region.pBase, region.nLength);
    UnpoisonBytes(block->pBytes, bytes);
    std::lock_guard<std::mutex> lock(cache.mutex);
    LinkMapped(cache, block);
    return true;
}

// Takes block's region away from it into the cache (or back to the system
// when the cache has no room for it).
void ReleaseRegion(CGlobalBlock* block)
{
    CRegionCache& cache = Cache();
    CEvicted evicted;
    PoisonBytes(block->region.pBase, block->region.nLength);
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        UnlinkMapped(cache, block);
        cache.cached[cache.nCached++] = {{block->region.pBase, block->region.nLength, false}, Clock::now()};
        TrimCache(cache, evicted);
        if (cache.nCached > 0 && !cache.bReaper) {
            try {
                std::thread(ReapIdleRegions).detach();
                cache.bReaper = true;
            } catch (...) {
                // Without the thread, kept regions still stay within bounds.
            }
        }
    }
    cache.wake.notify_one();
    evicted.Unmap();
    block->region = {};
    block->pBytes = nullptr;
}

void ReleaseStorage(CGlobalBlock* block)
{
    if (block->region.pBase)
        ReleaseRegion(block);
    else
        std::free(block->pBytes);
}

void NoteRequest(std::uint64_t bytes)
{
    std::uint64_t largest = g_largestRequest.load();
    while (bytes > largest && !g_largestRequest.compare_exchange_weak(largest, bytes)) {
    }
}

CGlobalBlock* NewBlock(std::uint64_t bytes, bool zeroed, std::uint64_t pageOffset)
{
    NoteRequest(bytes);
    if (!SizeFits(bytes) || InjectedFailure())
        return nullptr;
    auto* block = new (std::nothrow) CGlobalBlock;
    if (!block)
        return nullptr;
    block->nPageOffset = pageOffset;
    if (bytes >= kLargeBlock) {
        if (!AdoptRegion(block, bytes)) {
            delete block;
            return nullptr;
        }
        if (zeroed && !block->region.bZero)
            std::memset(block->pBytes, 0, bytes);
    } else {
        // calloc gives zero pages straight from the system for large blocks.
        block->pBytes =
            static_cast<std::uint8_t*>(zeroed ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1));
        if (!block->pBytes) {
            delete block;
            return nullptr;
        }
    }
    block->region.bZero = false;
    block->nSize = bytes;
    ++g_liveBlocks;
    return block;
}

} // namespace

HGLOBAL GlobalAlloc(std::uint64_t bytes, std::uint64_t pageOffset)
{
    return NewBlock(bytes, true, pageOffset);
}

HGLOBAL GlobalAllocUninitialised(std::uint64_t bytes, std::uint64_t pageOffset)
{
    return NewBlock(bytes, false, pageOffset);
}

std::uint64_t GlobalPageOffset(HGLOBAL block)
{
    return block ? block->nPageOffset : 0;
}

void GlobalFree(HGLOBAL block)
{
    if (!block)
        return;
    ReleaseStorage(block);
    delete block;
    --g_liveBlocks;
}

void* GlobalLock(HGLOBAL block)
{
    if (!block)
        return nullptr;
    ++block->nLocks;
    return block->pBytes;
}

void GlobalUnlock(HGLOBAL block)
{
    if (block && block->nLocks > 0)
        --block->nLocks;
}

std::uint64_t GlobalSize(HGLOBAL block)
{
    return block ? block->nSize : 0;
}

int GlobalLockCount(HGLOBAL block)
{
    return block ? block->nLocks : 0;
}

std::int64_t GlobalLiveBlocks()
{
    return g_liveBlocks.load();
}

void GlobalFailAllocations(int skip, int count)
{
    g_failSkip = skip;
    g_failCount = count;
}

bool GlobalTakeInjectedFailure()
{
    return InjectedFailure();
}

int GlobalPendingFailures()
{
    return std::max(g_failCount.load(), 0);
}

std::uint64_t GlobalTakeLargestRequest()
{
    return g_largestRequest.exchange(0);
}
