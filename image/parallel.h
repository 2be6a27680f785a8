// Splitting row ranges across worker threads for operations whose rows are
// independent. Results never depend on the number of workers, nor on how
// many of them the system let the pool create.
#pragma once

#include "functionref.h"

#include <cstdint>

// Sets the worker count for threaded operations; 0 means one per processor
// the process may use (its affinity mask and processor quota).
void SetWorkerThreads(int count);
// The worker count in force (at least 1).
int GetWorkerThreads();

// Calls body(first, last) on disjoint sub-ranges covering [begin, end), on up
// to GetWorkerThreads() threads, and returns when all are done. Small ranges
// (items x costPerItem below 65536 a worker) run on fewer threads. The sub-ranges
// are fixed before any runs, so which thread runs one, and whether the
// system let the pool create the threads at all (down to the calling thread
// alone), changes nothing but the timing.
//
// The sub-ranges are handed out in ascending order, each to a thread that
// runs it at once and to its end (a thread with several runs them in
// turn). So a body may wait for what the bodies of earlier sub-ranges
// publish: the earliest sub-range not yet finished waits for nothing, and
// every wait ends. A body must never wait for a later sub-range.
//
// Returns true when every sub-range ran. An exception from body never
// leaves a worker: the sub-ranges not yet started are skipped and the result
// is false (the exception itself is dropped). Bodies should not throw; the
// operations reserve their memory before they start.
bool ParallelRangesOf(int begin, int end, CFunctionRef<void(int, int)> body, std::int64_t costPerItem = 1);

template <class Body>
bool ParallelRanges(int begin, int end, Body&& body, std::int64_t costPerItem = 1)
{
    return ParallelRangesOf(begin, end, CFunctionRef<void(int, int)>(body), costPerItem);
}

// Test hook: the pool acts as though the system refused to create more than
// count worker threads besides the calling thread (threads made earlier
// beyond that number stay unused); a negative count lifts the limit.
void LimitWorkerThreadCreation(int count);
