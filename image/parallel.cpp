#include "parallel.h"

#include "../platform/processors.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <pthread.h>
#include <climits>

namespace {

std::atomic<int> g_workers{0};
std::atomic<int> g_creationLimit{-1};

// Below this much work (items x cost) a thread is not worth waking.
constexpr std::int64_t kMinWorkPerThread = 1 << 16;
// The stack of a worker thread.
constexpr std::size_t kWorkerStack = std::size_t(1) << 20;

// True on the threads of the pool, so a range started from inside a body
// runs inline instead of waiting for workers that are busy with it.
thread_local bool t_bInPool = false;

// One range handed out in pieces: every taker claims the next piece until
// none is left. The pieces are fixed before the run, so which thread takes
// which piece changes nothing but the timing. They are claimed in ascending
// order and each is run at once by the thread that claimed it, which is
// the promise ParallelRanges makes (parallel.h).
struct CJob {
    const CFunctionRef<void(int, int)>* pBody = nullptr;
    int nBegin = 0;
    int nEnd = 0;
    int nPieceSize = 1;
    int nPieces = 0;
    std::atomic<int> nNext{0};
    std::atomic<int> nDone{0};
    std::atomic<bool> bFailed{false};

    // Runs pieces until none is left; gives the number this thread claimed.
    // After a body has thrown, the pieces still claimed are skipped.
    int RunPieces() noexcept
    {
        int claimed = 0;
        for (int piece = nNext.fetch_add(1); piece < nPieces; piece = nNext.fetch_add(1)) {
            ++claimed;
            if (bFailed.load(std::memory_order_relaxed))
                continue;
            const int first = nBegin + piece * nPieceSize;
            const int last = int(std::min<std::int64_t>(nEnd, std::int64_t(first) + nPieceSize));
            try {
                (*pBody)(first, last);
            } catch (...) {
                bFailed = true;
            }
        }
        return claimed;
    }
};

// Threads that live for the whole process and sleep between ranges, so a
// range costs a wake-up instead of a thread start.
class CThreadPool {
public:
    static CThreadPool* Instance()
    {
        // Never destroyed: workers may still be parked when the process ends.
        static CThreadPool* pool = new (std::nothrow) CThreadPool;
        return pool;
    }

    // Runs job on the calling thread and up to helpers pool threads, as
    // many as exist or can be made.
    void Run(CJob& job, int helpers)
    {
        std::unique_lock<std::mutex> runLock(m_runMutex, std::try_to_lock);
        if (!runLock) {
            // Another thread is using the pool: do the whole range here.
            job.RunPieces();
            return;
        }
        helpers = EnsureThreads(helpers);
        if (helpers == 0) {
            job.RunPieces();
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pJob = &job;
            m_nHelpers = helpers;
            ++m_nGeneration;
        }
        m_wake.notify_all();
        const int claimed = job.RunPieces();
        job.nDone.fetch_add(claimed);
        // Wait until every piece has finished and no helper still looks at
        // the job, which lives on the caller's stack.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_finished.wait(lock, [&] { return job.nDone.load() == job.nPieces && m_nActive == 0; });
        m_pJob = nullptr;
    }

private:
    CThreadPool() = default;

    struct CStart {
        CThreadPool* pPool;
        int nIndex;
    };

    static void* Start(void* argument)
    {
        const CStart start = *static_cast<CStart*>(argument);
        delete static_cast<CStart*>(argument);
        start.pPool->Work(start.nIndex);
        return nullptr;
    }

    // Makes threads until count exist, or as many as the system allows;
    // gives the number that can help. The workers' stacks are small (their
    // bodies keep a few kilobytes there), so many threads take little of a
    // limited address space from the pictures.
    int EnsureThreads(int count)
    {
        const int limit = g_creationLimit.load();
        pthread_attr_t attributes;
        if (m_nThreads < count && ::pthread_attr_init(&attributes) == 0) {
            ::pthread_attr_setstacksize(&attributes, std::max<std::size_t>(kWorkerStack, PTHREAD_STACK_MIN));
            while (m_nThreads < count && (limit < 0 || m_nThreads < limit)) {
                auto* start = new (std::nothrow) CStart{this, m_nThreads};
                pthread_t thread;
                if (!start || ::pthread_create(&thread, &attributes, Start, start) != 0) {
                    // Out of threads or memory: go on with those there are.
                    delete start;
                    break;
                }
                ::pthread_detach(thread);
                ++m_nThreads;
            }
            ::pthread_attr_destroy(&attributes);
        }
        const int usable = limit < 0 ? m_nThreads : std::min(m_nThreads, limit);
        return std::min(count, usable);
    }

    void Work(int index)
    {
        t_bInPool = true;
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_nGeneration != seen; });
            seen = m_nGeneration;
            if (index >= m_nHelpers || !m_pJob)
                continue;
            CJob* job = m_pJob;
            ++m_nActive;
            lock.unlock();
            const int claimed = job->RunPieces();
            job->nDone.fetch_add(claimed);
            lock.lock();
            --m_nActive;
            m_finished.notify_all();
        }
    }

    std::mutex m_runMutex;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    int m_nThreads = 0; // made so far (all detached, parked between jobs)
    CJob* m_pJob = nullptr;
    int m_nHelpers = 0;
    int m_nActive = 0;
    std::uint64_t m_nGeneration = 0;
};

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
    static const int usable = UsableProcessorCount();
    return usable;
}

bool ParallelRangesOf(int begin, int end, CFunctionRef<void(int, int)> body, std::int64_t costPerItem)
{
    if (end <= begin)
        return true;
    const std::int64_t items = std::int64_t(end) - begin;
    const std::int64_t work = items * std::max<std::int64_t>(costPerItem, 1);
    const int threads =
        int(std::min<std::int64_t>({GetWorkerThreads(), items, std::max<std::int64_t>(1, work / kMinWorkPerThread)}));
    // A few pieces per thread even out rows of unequal cost.
    CJob job;
    job.pBody = &body;
    job.nBegin = begin;
    job.nEnd = end;
    if (threads <= 1 || t_bInPool) {
        job.nPieces = 1;
        job.nPieceSize = int(items);
        job.RunPieces();
        return !job.bFailed;
    }
    const std::int64_t pieces = std::min<std::int64_t>(items, std::int64_t(threads) * 4);
    job.nPieceSize = int((items + pieces - 1) / pieces);
    job.nPieces = int((items + job.nPieceSize - 1) / job.nPieceSize);
    if (CThreadPool* pool = CThreadPool::Instance())
        pool->Run(job, threads - 1);
    else
        job.RunPieces();
    return !job.bFailed;
}

void LimitWorkerThreadCreation(int count)
{
    g_creationLimit = count;
}
