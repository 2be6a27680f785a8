// Splitting row ranges across worker threads for operations whose rows are
// independent. Results never depend on the number of workers.
#pragma once

#include <cstdint>
#include <functional>

// Sets the worker count for threaded operations; 0 means one per core.
void SetWorkerThreads(int count);
// The worker count in force (at least 1).
int GetWorkerThreads();

// Calls body(first, last) on disjoint sub-ranges covering [begin, end), on up
// to GetWorkerThreads() threads, and returns when all are done. Small ranges
// (below minPerTask items per worker) run on fewer threads.
void ParallelRanges(int begin, int end, const std::function<void(int, int)>& body, std::int64_t costPerItem = 1);
