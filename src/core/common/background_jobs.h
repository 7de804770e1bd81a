#pragma once

// The background-job service: work that is not a banded frame pass (for those, parallel_for) runs
// on a few kept worker threads, and its result comes back queued to the thread that owns the
// service, to a receiver that may be gone by then.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include <QObject>
#include <QPointer>

class QThreadPool;

namespace morvane {

namespace detail {

struct JobServiceCore {
    std::atomic<std::uint64_t> generation{0};
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0; // submitted and not finished
};

struct JobState {
    JobState(std::shared_ptr<JobServiceCore> c, std::uint64_t g) : core(std::move(c)), generation(g) { }
    bool cancelled() const
    {
        return cancel_requested.load(std::memory_order_relaxed)
            || core->generation.load(std::memory_order_relaxed) != generation;
    }
    const std::shared_ptr<JobServiceCore> core;
    const std::uint64_t generation;
    std::atomic_bool cancel_requested{false};
};

} // namespace detail

// What a running job may ask of its own state: whether it is no longer wanted, so that a long job
// can stop early. A cancelled job's result is never delivered, whether it stops or not.
class JobToken {
public:
    explicit JobToken(const detail::JobState& state) : _state(&state) { }
    bool cancelled() const { return _state->cancelled(); }

private:
    const detail::JobState* _state;
};

// A submitted job, for cancelling it. Copies name the same job; a default one names none.
class Job {
public:
    Job() = default;
    explicit Job(std::shared_ptr<detail::JobState> state) : _state(std::move(state)) { }

    // A job not started yet does not run; a running one is told through its token; either way
    // its result is dropped. Safe from any thread.
    void cancel() const
    {
        if (_state)
            _state->cancel_requested.store(true, std::memory_order_relaxed);
    }
    bool cancelled() const { return !_state || _state->cancelled(); }

private:
    std::shared_ptr<detail::JobState> _state;
};

class BackgroundJobs {
public:
    // Up to `max_threads` workers (at least one), which stay between jobs; jobs start in the order
    // they were submitted.
    explicit BackgroundJobs(int max_threads = 1);
    // Cancels every job, drops those not started and waits for the running ones: afterwards
    // nothing a job reads may still be in use, and no result is delivered.
    ~BackgroundJobs();
    BackgroundJobs(const BackgroundJobs&) = delete;
    BackgroundJobs& operator=(const BackgroundJobs&) = delete;

    int max_threads() const;

    // Starts a new generation: every job submitted before is cancelled (a replaced project, a
    // restarted request), later ones are not.
    void next_generation() { _core->generation.fetch_add(1, std::memory_order_relaxed); }
    std::uint64_t generation() const { return _core->generation.load(std::memory_order_relaxed); }

    // Runs work() or work(const JobToken&) on a worker; nothing is delivered. An exception that
    // leaves the work ends the job and goes no further.
    template <typename Work>
    Job submit(Work work)
    {
        auto state = make_state();
        start(state, [work = std::move(work)](const std::shared_ptr<detail::JobState>& s) mutable { invoke(work, *s); });
        return Job(std::move(state));
    }

    // Runs the work on a worker and calls deliver(result) on the thread that owns this service,
    // through its event loop, unless the job was cancelled, its generation has passed, the receiver
    // has been destroyed, or the work threw. `receiver` lives on the service's thread.
    template <typename Work, typename Deliver>
    Job submit(QObject* receiver, Work work, Deliver deliver)
    {
        using Result = decltype(invoke(work, std::declval<const detail::JobState&>()));
        auto state = make_state();
        start(state, [this, work = std::move(work), deliver = std::move(deliver),
                      guard = QPointer<QObject>(receiver)](const std::shared_ptr<detail::JobState>& s) mutable {
            if constexpr (std::is_void_v<Result>) {
                invoke(work, *s);
                post(s, [deliver, guard]() mutable {
                    if (guard)
                        deliver();
                });
            } else {
                auto result = std::make_shared<Result>(invoke(work, *s));
                post(s, [deliver, guard, result]() mutable {
                    if (guard)
                        deliver(std::move(*result));
                });
            }
        });
        return Job(std::move(state));
    }

    // Blocks until every job submitted so far has finished its work (deliveries stay queued). The
    // workers are kept, unlike QThreadPool::waitForDone, which lets its threads go.
    void wait() const;

private:
    template <typename Work>
    static auto invoke(Work& work, const detail::JobState& state)
    {
        if constexpr (std::is_invocable_v<Work&, const JobToken&>)
            return work(JobToken(state));
        else
            return work();
    }

    std::shared_ptr<detail::JobState> make_state() const
    {
        return std::make_shared<detail::JobState>(_core, generation());
    }
    // Queues the job; `run` is skipped when the job is cancelled before it starts.
    void start(const std::shared_ptr<detail::JobState>& state,
               std::function<void(const std::shared_ptr<detail::JobState>&)> run);
    // Queues `deliver` to the service's thread, to run there unless the job was cancelled by then.
    void post(const std::shared_ptr<detail::JobState>& state, std::function<void()> deliver);

    std::shared_ptr<detail::JobServiceCore> _core = std::make_shared<detail::JobServiceCore>();
    std::unique_ptr<QObject> _relay; // lives on the service's thread, the target of every delivery
    std::unique_ptr<QThreadPool> _pool;
};

} // namespace morvane
