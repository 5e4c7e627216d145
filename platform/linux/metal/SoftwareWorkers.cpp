#include "platform/linux/metal/SoftwareWorkers.h"

#include <algorithm>
#include <chrono>
#include <climits>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace mtl::software
{
namespace
{
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "a futex word is a plain 32-bit integer");

// An idle worker, and the caller waiting for the last jobs, spin this long before they sleep:
// the runs of a frame follow one another closer than a sleeping thread takes to wake.
constexpr std::chrono::microseconds SpinTime{50};

// Runs take at most this many jobs at once: the claim word holds the count in 32 bits.
constexpr size_t MaxRunJobs = UINT32_MAX / 2;

uint32_t* futexWord(std::atomic<uint32_t>& word) { return reinterpret_cast<uint32_t*>(&word); }

void futexWait(std::atomic<uint32_t>& word, uint32_t value)
{
    syscall(SYS_futex, futexWord(word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void futexWake(std::atomic<uint32_t>& word, int count)
{
    syscall(SYS_futex, futexWord(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

inline void spinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Returns once ready(word) holds: spinning a while, then asleep until the word changes.
template <class Ready>
void await(std::atomic<uint32_t>& word, Ready ready)
{
    const auto until = std::chrono::steady_clock::now() + SpinTime;
    for (unsigned spin = 1;; ++spin) {
        if (ready(word.load(std::memory_order_acquire)))
            return;
        spinPause();
        if (spin % 64 == 0 && std::chrono::steady_clock::now() > until)
            break;
    }
    for (;;) {
        const uint32_t value = word.load(std::memory_order_acquire);
        if (ready(value))
            return;
        futexWait(word, value);
    }
}
} // namespace

WorkerPool& WorkerPool::instance()
{
    // Never destroyed: the GPU thread may still draw while the process exits.
    static WorkerPool* pool = new WorkerPool();
    return *pool;
}

WorkerPool::WorkerPool() { setThreadCount(0); }

unsigned WorkerPool::threadCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_wanted;
}

void WorkerPool::stopWorkers()
{
    m_stop.store(true, std::memory_order_release);
    m_runs.fetch_add(1, std::memory_order_release);
    futexWake(m_runs, INT_MAX);
    for (std::thread& t : m_threads)
        t.join();
    m_threads.clear();
    m_stop.store(false, std::memory_order_relaxed);
}

void WorkerPool::setThreadCount(unsigned count)
{
    if (count == 0)
        count = std::max(1u, std::min(std::thread::hardware_concurrency(), 16u));
    std::lock_guard<std::mutex> lock(m_mutex);
    stopWorkers();
    m_wanted = count;
    // Read here, not by the new thread: a stop that comes before it starts still counts.
    const uint32_t runs = m_runs.load(std::memory_order_relaxed);
    for (unsigned i = 1; i < count; ++i)
        m_threads.emplace_back([this, runs] { work(runs); });
}

bool WorkerPool::runJobs()
{
    uint32_t done = 0, count = 0;
    for (;;) {
        const uint64_t claim = m_claim.fetch_add(1, std::memory_order_acquire);
        count = static_cast<uint32_t>(claim >> 32);
        const auto index = static_cast<uint32_t>(claim);
        if (index >= count)
            break;
        (*m_job.load(std::memory_order_relaxed))(index);
        ++done;
    }
    return done != 0 && m_finished.fetch_add(done, std::memory_order_release) + done == count;
}

void WorkerPool::work(uint32_t seen)
{
    for (;;) {
        await(m_runs, [&](uint32_t runs) { return runs != seen; });
        // The count is read before the stop flag: read after, it could already hold the
        // stop's bump while the flag read false, and the next wait would never end.
        seen = m_runs.load(std::memory_order_acquire);
        if (m_stop.load(std::memory_order_acquire))
            return;
        if (runJobs())
            futexWake(m_finished, 1);
    }
}

void WorkerPool::run(size_t count, const std::function<void(size_t)>& job)
{
    if (count == 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_threads.empty() || count == 1 || count > MaxRunJobs) {
        for (size_t i = 0; i < count; ++i)
            job(i);
        return;
    }
    m_job.store(&job, std::memory_order_relaxed);
    m_finished.store(0, std::memory_order_relaxed);
    m_claim.store(static_cast<uint64_t>(count) << 32, std::memory_order_release);
    m_runs.fetch_add(1, std::memory_order_release);
    // No more sleepers woken than there are jobs besides the caller's first.
    futexWake(m_runs, static_cast<int>(std::min(count - 1, m_threads.size())));
    runJobs();
    const auto total = static_cast<uint32_t>(count);
    await(m_finished, [&](uint32_t finished) { return finished == total; });
}
} // namespace mtl::software
