#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_workers{0};

// Below this much work (items x cost) a thread is not worth starting.
constexpr std::int64_t kMinWorkPerThread = 1 << 16;

} // namespace

void SetWorkerThreads(int count)
{
    g_workers = std::max(count, 0);
}

int GetWorkerThreads()
{
    const int requested = g_workers.load();
    if (requested > 0)
        return requested;
    return std::max(1, int(std::thread::hardware_concurrency()));
}

void ParallelRanges(int begin, int end, const std::function<void(int, int)>& body, std::int64_t costPerItem)
{
    if (end <= begin)
        return;
    const std::int64_t items = std::int64_t(end) - begin;
    const std::int64_t work = items * std::max<std::int64_t>(costPerItem, 1);
    int threads = int(std::min<std::int64_t>({GetWorkerThreads(), items, std::max<std::int64_t>(1, work / kMinWorkPerThread)}));
    if (threads <= 1) {
        body(begin, end);
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(std::size_t(threads - 1));
    const std::int64_t chunk = (items + threads - 1) / threads;
    for (int t = 1; t < threads; ++t) {
        const int first = int(begin + chunk * t);
        const int last = int(std::min<std::int64_t>(end, first + chunk));
        if (first < last)
            workers.emplace_back([&body, first, last] { body(first, last); });
    }
    body(begin, int(std::min<std::int64_t>(end, begin + chunk)));
    for (auto& worker : workers)
        worker.join();
}
