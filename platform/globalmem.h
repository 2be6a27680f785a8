// Movable memory blocks: owned, zero-filled byte blocks with lock/unlock,
// standing in for the system's global memory. A handle is owned by whoever
// holds it and released with GlobalFree.
#pragma once

#include <cstddef>
#include <cstdint>

struct CGlobalBlock;
using HGLOBAL = CGlobalBlock*;

// Allocates a zero-filled block of the given size; null when memory runs out.
// pageOffset is a placement hint: a large block begins that many bytes
// (modulo the page size) past the start of a memory page, so that copies
// between it and data placed the same way (such as a file region starting
// at that offset) keep every byte at the same offset within its page, which
// the system copies fastest. Small blocks lie where the heap puts them.
HGLOBAL GlobalAlloc(std::uint64_t bytes, std::uint64_t pageOffset = 0);
// Allocates a block whose bytes are left as they come: for callers that
// overwrite every byte at once (a block copy). Null when memory runs out.
HGLOBAL GlobalAllocUninitialised(std::uint64_t bytes, std::uint64_t pageOffset = 0);
// The placement hint a block was made with (0 for null), for a copy that
// should lie in its pages as the block does.
std::uint64_t GlobalPageOffset(HGLOBAL block);
// Releases a block; null is accepted.
void GlobalFree(HGLOBAL block);
// Pins the block and gives a pointer to its first byte; null for a null handle.
void* GlobalLock(HGLOBAL block);
// Releases one lock taken with GlobalLock.
void GlobalUnlock(HGLOBAL block);
// Byte size of the block; 0 for a null handle.
std::uint64_t GlobalSize(HGLOBAL block);
// Current lock count of a block (0 for null); lets tests check that no call
// leaves a block locked.
int GlobalLockCount(HGLOBAL block);

// Number of blocks alive in the process; tests use it to prove that closing
// everything returns every block.
std::int64_t GlobalLiveBlocks();

// Makes the next `count` allocations after `skip` successful ones fail, so
// tests can reach out-of-memory paths. count 0 turns injection off.
void GlobalFailAllocations(int skip, int count);
// The same test hook for other allocators (tests route the heap through it):
// true when the allocation about to be made is one of those made to fail,
// counting it as GlobalAlloc counts its own.
bool GlobalTakeInjectedFailure();
// How many of the failures GlobalFailAllocations asked for are still to come.
int GlobalPendingFailures();
// The largest block asked for since the last call (0 for none), so tests
// can bound an operation's working memory.
std::uint64_t GlobalTakeLargestRequest();

// Holds a lock for one scope.
class CGlobalLock {
public:
    explicit CGlobalLock(HGLOBAL block)
        : m_hBlock(block)
        , m_pBytes(static_cast<std::uint8_t*>(GlobalLock(block)))
    {
    }
    ~CGlobalLock()
    {
        if (m_pBytes)
            GlobalUnlock(m_hBlock);
    }
    CGlobalLock(const CGlobalLock&) = delete;
    CGlobalLock& operator=(const CGlobalLock&) = delete;
    std::uint8_t* Bytes() const { return m_pBytes; }
    explicit operator bool() const { return m_pBytes != nullptr; }

private:
    HGLOBAL m_hBlock;
    std::uint8_t* m_pBytes;
};
