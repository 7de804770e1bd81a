/*
 * Passes tasks through a mutex-guarded queue to one worker thread, started by the first task and
 * joined when the static executor is destroyed. Tasks are counted when queued and again once run,
 * and waiting compares the two counts. If the executor is ending or gone, or its thread cannot
 * start, the task runs on the calling thread.
 */
#include "core/common/exit_tasks.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace morvane {

namespace {

// Trivially destructible, so it still reads true after the executor below has been destroyed.
std::atomic_bool executor_gone{false};

// An exception escaping the worker thread would terminate the process.
void run_quietly(const std::function<void()>& task) noexcept
{
    try {
        task();
    } catch (...) {
    }
}

class ExitTasks {
public:
    ~ExitTasks()
    {
        {
            const std::lock_guard lock(_mutex);
            // Set under the lock so the worker cannot miss it between testing its condition and
            // going to sleep.
            _ending = true;
        }
        _wake.notify_all();
        if (_thread.joinable())
            _thread.join();
        executor_gone.store(true);
        // Whatever a task queued after the thread left.
        for (const auto& task : _queue)
            run_quietly(task);
    }

    // Moves from `task` only on success; after false the caller still holds it and can run it
    // itself.
    bool queue(std::function<void()>& task)
    {
        const std::lock_guard lock(_mutex);
        if (_ending)
            return false;
        if (!_thread.joinable()) {
            try {
                _thread = std::thread([this] { run(); });
            } catch (...) {
                return false;
            }
        }
        _queue.push_back(std::move(task));
        ++_queued;
        _wake.notify_all();
        return true;
    }

    void wait()
    {
        std::unique_lock lock(_mutex);
        // Fixed on entry, so later tasks do not prolong the wait: with 5 queued and 3 done, it
        // ends at 5 even if a sixth arrives. A task must not call this, since it is not yet
        // counted as done and would wait for itself.
        const unsigned long long target = _queued;
        _done_changed.wait(lock, [&] { return _done >= target || !_thread.joinable(); });
    }

private:
    void run()
    {
        std::unique_lock lock(_mutex);
        for (;;) {
            _wake.wait(lock, [this] { return _ending || !_queue.empty(); });
            if (_queue.empty())
                return; // ending, and nothing left
            const std::function<void()> task = std::move(_queue.front());
            _queue.pop_front();
            // Run unlocked, so a task may queue another and other threads are not held up.
            lock.unlock();
            run_quietly(task);
            lock.lock();
            ++_done;
            _done_changed.notify_all();
        }
    }

    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _done_changed;
    std::deque<std::function<void()>> _queue;
    unsigned long long _queued = 0;
    unsigned long long _done = 0;
    bool _ending = false;
    std::thread _thread;
};

ExitTasks& executor()
{
    // Destroyed with the other statics at exit, which joins the thread after its queue is empty.
    static ExitTasks tasks;
    return tasks;
}

} // namespace

void run_before_exit(std::function<void()> task) noexcept
{
    if (!task)
        return;
    // Tested first because the static executor must not be touched once destroyed.
    if (!executor_gone.load()) {
        try {
            if (executor().queue(task))
                return;
        } catch (...) {
        }
    }
    run_quietly(task);
}

void wait_for_exit_tasks()
{
    if (!executor_gone.load())
        executor().wait();
}

} // namespace morvane
