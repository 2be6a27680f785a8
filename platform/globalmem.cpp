#include "globalmem.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

struct CGlobalBlock {
    std::uint8_t* pBytes = nullptr;
    std::uint64_t nSize = 0;
    // Bytes reserved for the block: at least nSize. Large blocks are mapped
    // regions of their own (nCapacity > 0); small ones come from the heap.
    std::uint64_t nCapacity = 0;
    int nLocks = 0;
};

namespace {

std::atomic<std::int64_t> g_liveBlocks{0};
std::atomic<int> g_failSkip{0};
std::atomic<int> g_failCount{0};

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
// copies) get mapped regions of their own, backed by huge pages where the
// system offers them, so a fresh picture costs a few page faults instead of
// one per 4 KiB.
// Address-sanitized builds keep every block on the heap, where overruns are
// caught.
#if defined(__SANITIZE_ADDRESS__)
#define IMAGORA_HEAP_ONLY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IMAGORA_HEAP_ONLY 1
#endif
#endif
#ifdef IMAGORA_HEAP_ONLY
constexpr std::uint64_t kLargeBlock = std::numeric_limits<std::uint64_t>::max();
#else
constexpr std::uint64_t kLargeBlock = std::uint64_t(1) << 20;
#endif
constexpr std::uint64_t kHugePage = std::uint64_t(2) << 20;
// Large blocks start this many bytes into their mapping. A picture block is
// written to a BMP file behind the file's 14-byte header, and read back to
// the same place; with the block at the same offset within each page as its
// bytes in the file, the system copies between the two about twice as fast
// (copies whose target runs a few bytes ahead of the source within the page
// stall on false store-to-load dependencies).
constexpr std::uint64_t kBlockShift = 14;

// Released large regions are kept for the next blocks of about their size:
// an operation's undo snapshot then reuses the region of the snapshot it
// pushed out, without any page fault. Few regions are kept, and only for
// blocks that need at least half of them.
constexpr int kCachedRegions = 2;

struct CRegion {
    std::uint8_t* pBytes = nullptr;
    std::uint64_t nCapacity = 0;
    // True while the region holds only zeros (never written since mapped).
    bool bZero = false;
};

std::mutex g_cacheMutex;
CRegion g_cache[kCachedRegions];

std::uint64_t RoundUp(std::uint64_t bytes, std::uint64_t unit)
{
    return (bytes + unit - 1) / unit * unit;
}

// A fresh mapped region, zero-filled by the system; its mapping is aligned
// to huge pages and the region starts kBlockShift bytes into it.
CRegion MapRegion(std::uint64_t bytes)
{
    const std::uint64_t capacity = RoundUp(bytes + kBlockShift, kHugePage);
    const std::uint64_t span = capacity + kHugePage;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return {};
    auto* start = static_cast<std::uint8_t*>(mapped);
    auto* aligned = reinterpret_cast<std::uint8_t*>(RoundUp(reinterpret_cast<std::uintptr_t>(start), kHugePage));
    // Trim the unaligned head and the unused tail.
    if (aligned > start)
        munmap(start, std::size_t(aligned - start));
    const std::uint8_t* end = start + span;
    if (aligned + capacity < end)
        munmap(aligned + capacity, std::size_t(end - (aligned + capacity)));
#ifdef MADV_HUGEPAGE
    madvise(aligned, capacity, MADV_HUGEPAGE);
#endif
    return {aligned + kBlockShift, capacity - kBlockShift, true};
}

void UnmapRegion(const CRegion& region)
{
    if (region.pBytes)
        munmap(region.pBytes - kBlockShift, region.nCapacity + kBlockShift);
}

// A region for bytes, from the cache when one fits.
CRegion TakeRegion(std::uint64_t bytes)
{
    {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        int best = -1;
        for (int i = 0; i < kCachedRegions; ++i) {
            const CRegion& region = g_cache[i];
            if (region.pBytes && region.nCapacity >= bytes && region.nCapacity / 2 <= bytes
                && (best < 0 || region.nCapacity < g_cache[best].nCapacity))
                best = i;
        }
        if (best >= 0) {
            const CRegion region = g_cache[best];
            g_cache[best] = {};
            return region;
        }
    }
    return MapRegion(bytes);
}

// Keeps a released region for reuse, giving back the smallest one when the
// cache is full.
void ReleaseRegion(const CRegion& region)
{
    CRegion evicted = region;
    {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        for (CRegion& slot : g_cache) {
            if (!slot.pBytes) {
                slot = evicted;
                return;
            }
        }
        for (CRegion& slot : g_cache)
            if (slot.nCapacity < evicted.nCapacity)
                std::swap(slot, evicted);
    }
    UnmapRegion(evicted);
}

CGlobalBlock* NewBlock(std::uint64_t bytes, bool zeroed)
{
    if (!SizeFits(bytes) || InjectedFailure())
        return nullptr;
    auto* block = new (std::nothrow) CGlobalBlock;
    if (!block)
        return nullptr;
    if (bytes >= kLargeBlock) {
        const CRegion region = TakeRegion(bytes);
        if (!region.pBytes) {
            delete block;
            return nullptr;
        }
        if (zeroed && !region.bZero)
            std::memset(region.pBytes, 0, bytes);
        block->pBytes = region.pBytes;
        block->nCapacity = region.nCapacity;
    } else {
        // calloc gives zero pages straight from the system for large blocks.
        block->pBytes =
            static_cast<std::uint8_t*>(zeroed ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1));
        if (!block->pBytes) {
            delete block;
            return nullptr;
        }
    }
    block->nSize = bytes;
    ++g_liveBlocks;
    return block;
}

void ReleaseStorage(CGlobalBlock* block)
{
    if (block->nCapacity > 0)
        ReleaseRegion({block->pBytes, block->nCapacity, false});
    else
        std::free(block->pBytes);
}

} // namespace

HGLOBAL GlobalAlloc(std::uint64_t bytes)
{
    return NewBlock(bytes, true);
}

HGLOBAL GlobalAllocUninitialised(std::uint64_t bytes)
{
    return NewBlock(bytes, false);
}

HGLOBAL GlobalReAlloc(HGLOBAL block, std::uint64_t bytes)
{
    if (!block)
        return GlobalAlloc(bytes);
    if (!SizeFits(bytes) || InjectedFailure())
        return nullptr;
    const bool large = bytes >= kLargeBlock;
    if (block->nCapacity == 0 && !large) {
        auto* bytesNew = static_cast<std::uint8_t*>(std::realloc(block->pBytes, bytes ? bytes : 1));
        if (!bytesNew)
            return nullptr;
        if (bytes > block->nSize)
            std::memset(bytesNew + block->nSize, 0, bytes - block->nSize);
        block->pBytes = bytesNew;
        block->nSize = bytes;
        return block;
    }
    if (block->nCapacity > 0 && bytes <= block->nCapacity && large) {
        if (bytes > block->nSize)
            std::memset(block->pBytes + block->nSize, 0, bytes - block->nSize);
        block->nSize = bytes;
        return block;
    }
    // Moving between heap and mapped storage: copy into new storage.
    CGlobalBlock fresh;
    if (large) {
        const CRegion region = TakeRegion(bytes);
        fresh.pBytes = region.pBytes;
        fresh.nCapacity = region.nCapacity;
    } else {
        fresh.pBytes = static_cast<std::uint8_t*>(std::malloc(bytes ? bytes : 1));
    }
    if (!fresh.pBytes)
        return nullptr;
    const std::uint64_t kept = bytes < block->nSize ? bytes : block->nSize;
    std::memcpy(fresh.pBytes, block->pBytes, kept);
    if (bytes > kept)
        std::memset(fresh.pBytes + kept, 0, bytes - kept);
    ReleaseStorage(block);
    block->pBytes = fresh.pBytes;
    block->nCapacity = fresh.nCapacity;
    block->nSize = bytes;
    return block;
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
