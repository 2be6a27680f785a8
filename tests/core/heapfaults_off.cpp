// The heap hook of a build whose sanitizer replaces operator new itself
// (ThreadSanitizer): a CHeapFaults that routes nothing, so the heap's
// allocations never fail. The tests run in that build (the thread pool,
// the noise, the region cache) do not need them to.
#include "heapfaults.h"

namespace fixtures {

CHeapFaults::CHeapFaults() = default;

CHeapFaults::~CHeapFaults() = default;

std::size_t TakeLargestHeapRequest()
{
    return 0;
}

} // namespace fixtures
