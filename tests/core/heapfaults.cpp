// The replaceable allocation functions of the test process: plain malloc and
// free, failing where the block allocator's hook says so while a CHeapFaults
// is alive. Every form that allocates is replaced, so each delete meets the
// allocator of its new.
#include "heapfaults.h"

#include "platform/globalmem.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int> g_routed{0};
std::atomic<std::size_t> g_largest{0};

void* Allocate(std::size_t size)
{
    for (std::size_t largest = g_largest.load(); size > largest && !g_largest.compare_exchange_weak(largest, size);) {
    }
    if (g_routed.load(std::memory_order_relaxed) > 0 && GlobalTakeInjectedFailure())
        throw std::bad_alloc();
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

} // namespace

namespace fixtures {

CHeapFaults::CHeapFaults()
{
    ++g_routed;
}

CHeapFaults::~CHeapFaults()
{
    --g_routed;
}

std::size_t TakeLargestHeapRequest()
{
    return g_largest.exchange(0);
}

} // namespace fixtures

void* operator new(std::size_t size)
{
    return Allocate(size);
}

void* operator new[](std::size_t size)
{
    return Allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
