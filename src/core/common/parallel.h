#pragma once

// parallel_for: the bands of a frame-sized pass side by side on the global thread pool. Work of
// any other shape goes to the background-job service (background_jobs.h).

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <latch>
#include <memory>
#include <mutex>

#include <QThread>
#include <QThreadPool>

namespace morvane {

// Beyond this many threads a pass over one frame is bound by memory, not by the cores.
inline constexpr int MAX_PASS_THREADS = 8;

// Runs work(0) .. work(count - 1), each once, on the calling thread and on up to `max_threads` - 1
// helpers from the global pool, each taking the next index as soon as it is free, and returns when
// all are done. The calling thread takes indexes too, so the call ends even when no helper ever
// gets a thread (a pass started from inside the pool); helpers that start late find nothing left.
// The first exception thrown by a work item is rethrown here once every index has run.
template <typename Work>
void parallel_for(std::size_t count, const Work& work, int max_threads = MAX_PASS_THREADS)
{
    // A pass that stays on this thread does not ask for the thread count, a system call each time:
    // per-dab tile captures come here by the thousand.
    if (count <= 1 || max_threads <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            work(i);
        return;
    }
    const int threads = std::clamp(std::min(max_threads, QThread::idealThreadCount()), 1, MAX_PASS_THREADS);
    const std::size_t helpers = std::min(count, static_cast<std::size_t>(threads)) - (count > 0 ? 1 : 0);
    if (helpers == 0) {
        for (std::size_t i = 0; i < count; ++i)
            work(i);
        return;
    }
    struct Shared {
        explicit Shared(std::size_t n, const Work& w) : count(n), work(&w), done(static_cast<std::ptrdiff_t>(n)) {}
        const std::size_t count;
        const Work* work; // read only while an index is being worked, so while the caller waits
        std::atomic<std::size_t> next{0};
        std::latch done;
        std::mutex failure_lock;
        std::exception_ptr failure;
    };
    const auto shared = std::make_shared<Shared>(count, work);
    const auto drain = [](Shared& s) noexcept {
        for (std::size_t i = s.next.fetch_add(1); i < s.count; i = s.next.fetch_add(1)) {
            try {
                (*s.work)(i);
            } catch (...) {
                const std::lock_guard lock(s.failure_lock);
                if (!s.failure)
                    s.failure = std::current_exception();
            }
            s.done.count_down();
        }
    };
    QThreadPool* pool = QThreadPool::globalInstance();
    try {
        for (std::size_t h = 0; h < helpers; ++h)
            pool->start([shared, drain] { drain(*shared); });
    } catch (...) {
        // Fewer helpers: the ones started and this thread do the rest.
    }
    drain(*shared);
    shared->done.wait();
    if (shared->failure)
        std::rethrow_exception(shared->failure);
}

} // namespace morvane
