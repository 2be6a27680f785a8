#include "globalmem.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

struct CGlobalBlock {
    std::uint8_t* pBytes = nullptr;
    std::uint64_t nSize = 0;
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

} // namespace

HGLOBAL GlobalAlloc(std::uint64_t bytes)
{
    if (!SizeFits(bytes) || InjectedFailure())
        return nullptr;
    auto* block = new (std::nothrow) CGlobalBlock;
    if (!block)
        return nullptr;
    // calloc gives zero pages straight from the system for large blocks.
    block->pBytes = static_cast<std::uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
    if (!block->pBytes) {
        delete block;
        return nullptr;
    }
    block->nSize = bytes;
    ++g_liveBlocks;
    return block;
}

HGLOBAL GlobalReAlloc(HGLOBAL block, std::uint64_t bytes)
{
    if (!block)
        return GlobalAlloc(bytes);
    if (!SizeFits(bytes) || InjectedFailure())
        return nullptr;
    auto* bytesNew = static_cast<std::uint8_t*>(std::realloc(block->pBytes, bytes ? bytes : 1));
    if (!bytesNew)
        return nullptr;
    if (bytes > block->nSize)
        std::memset(bytesNew + block->nSize, 0, bytes - block->nSize);
    block->pBytes = bytesNew;
    block->nSize = bytes;
    return block;
}

void GlobalFree(HGLOBAL block)
{
    if (!block)
        return;
    std::free(block->pBytes);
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
