// Routes the test process's heap (operator new) through the block
// allocator's failure hook, so that GlobalFailAllocations counts, and makes
// fail, every allocation an operation makes: its blocks and its heap
// objects alike.
#pragma once

#include <cstddef>

namespace fixtures {

// While alive, operator new consults the hook; outside it the heap is left
// alone (so tests that count blocks alone are not disturbed).
class CHeapFaults {
public:
    CHeapFaults();
    ~CHeapFaults();
    CHeapFaults(const CHeapFaults&) = delete;
    CHeapFaults& operator=(const CHeapFaults&) = delete;
};

// The largest heap request since the last call, so tests can bound what an
// operation takes from the heap.
std::size_t TakeLargestHeapRequest();

} // namespace fixtures
