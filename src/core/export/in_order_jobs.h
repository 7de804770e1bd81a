#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/common/background_jobs.h"

namespace morvane {

// Work handed to the background-job service in order and taken back in the same order, the
// oldest first, so that a frame loop renders on its own thread while a few workers encode, and
// sees the results as if they had come one by one. The loop bounds what is in flight with full().
template <typename Result>
class InOrderJobs {
public:
    // The exports size their writers by the frame's memory, not by the processors alone, so each
    // job runs on a service of its own with that many workers.
    explicit InOrderJobs(int workers) : _jobs(workers) { }
    // Withdraws what is still queued and waits for the running work, which may read what the
    // caller gave it.
    ~InOrderJobs()
    {
        withdraw();
        _jobs.wait();
    }
    InOrderJobs(const InOrderJobs&) = delete;
    InOrderJobs& operator=(const InOrderJobs&) = delete;

    int workers() const { return _jobs.max_threads(); }
    bool empty() const { return _queue.empty(); }
    // Twice the workers queued or running: enough to keep every worker busy while the loop waits.
    bool full() const { return _queue.size() >= 2 * static_cast<std::size_t>(workers()); }

    // Queues work() under `tag` (a frame number) for the next free worker.
    template <typename Work>
    void submit(int tag, Work work)
    {
        auto slot = std::make_shared<Slot>();
        Job job = _jobs.submit([slot, work = std::move(work)]() mutable {
            std::optional<Result> result;
            try {
                result = work();
            } catch (...) {
                // No result: the taker sees the failure.
            }
            const std::lock_guard lock(slot->mutex);
            slot->result = std::move(result);
            slot->done = true;
            slot->finished.notify_all();
        });
        _queue.push_back(Pending{tag, std::move(job), std::move(slot)});
    }

    // Waits for the oldest work and hands back its tag and result; no result when the work threw.
    // Only while !empty().
    std::pair<int, std::optional<Result>> take_oldest()
    {
        Pending oldest = std::move(_queue.front());
        _queue.pop_front();
        std::unique_lock lock(oldest.slot->mutex);
        oldest.slot->finished.wait(lock, [&] { return oldest.slot->done; });
        return {oldest.tag, std::move(oldest.slot->result)};
    }

    // Drops every queued work that has not started; work already running goes on to its end,
    // which the destructor waits for.
    void withdraw()
    {
        for (const Pending& pending : _queue)
            pending.job.cancel();
        _queue.clear();
    }

private:
    struct Slot {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::optional<Result> result;
    };
    struct Pending {
        int tag;
        Job job;
        std::shared_ptr<Slot> slot;
    };

    BackgroundJobs _jobs;
    std::deque<Pending> _queue;
};

} // namespace morvane
