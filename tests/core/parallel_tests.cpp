// The thread pool's promise to its bodies: the sub-ranges cover the range
// once, and they are handed out in ascending order, each to a thread that
// runs it at once, so a body may wait for what the bodies of earlier
// sub-ranges publish (as the threaded noise waits for the counts of the
// chunks before its own).
#include "image/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(ThreadPool, ABodyMayWaitForTheRangesBeforeItsOwn)
{
    constexpr int kItems = 256;
    for (int threads : {2, 4, 15}) {
        SetWorkerThreads(threads);
        std::vector<std::atomic<bool>> done(kItems);
        std::atomic<int> covered{0};
        std::atomic<bool> timedOut{false};
        // A wait that outlasts this has met a range that no thread took.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        const bool ran = ParallelRanges(
            0, kItems,
            [&](int first, int last) {
                for (int i = first; i < last; ++i) {
                    for (int k = 0; k < i; ++k)
                        while (!done[std::size_t(k)].load(std::memory_order_acquire)) {
                            if (std::chrono::steady_clock::now() > deadline) {
                                timedOut = true;
                                return;
                            }
                            std::this_thread::yield();
                        }
                    done[std::size_t(i)].store(true, std::memory_order_release);
                    ++covered;
                }
            },
            std::int64_t(1) << 20);
        EXPECT_TRUE(ran);
        EXPECT_FALSE(timedOut) << threads << " threads: a body waited for a range no thread had taken";
        EXPECT_EQ(covered.load(), kItems) << threads << " threads";
    }
    SetWorkerThreads(0);
}

} // namespace
