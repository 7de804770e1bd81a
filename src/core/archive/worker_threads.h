#pragma once

#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace morvane {

// Helper threads of a save, kept off both shared mechanisms: they wait in system calls (handing
// back cached pages, forcing the file to disk, starting its writeback) or run beside a caller busy
// with other work (CRCs beside the thumbnail), so on the pass pool they would hold threads that the
// thumbnail's and the composites' passes need, and the job service delivers nothing here.
//
// Helper threads for work that the calling thread shares: a copy of `work` runs on each helper as
// work(worker), numbered from 1, while the caller goes on with work of its own and usually runs
// work(0) too. Helpers that cannot be started are left out, so the work is shared among whoever
// runs it (items handed out by an atomic counter, or a task the caller does when started() is 0).
class WorkerThreads {
public:
    template <typename Work>
    WorkerThreads(int helpers, const Work& work)
    {
        try {
            for (int worker = 1; worker <= helpers; ++worker)
                _threads.emplace_back([this, work, worker] {
                    try {
                        work(worker);
                    } catch (...) {
                        const std::lock_guard lock(_mutex);
                        if (!_failure)
                            _failure = std::current_exception();
                    }
                });
        } catch (const std::system_error&) {
            // fewer helpers: the caller and those started share the work
        }
    }
    // Waits; a failure that join() did not pass on is dropped, as the caller is failing already.
    ~WorkerThreads() { wait(); }
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    int started() const { return static_cast<int>(_threads.size()); }

    // Waits for every helper, then passes on the first failure of one.
    void join()
    {
        wait();
        if (_failure)
            std::rethrow_exception(std::exchange(_failure, nullptr));
    }

private:
    void wait() noexcept
    {
        for (std::thread& thread : _threads)
            if (thread.joinable())
                thread.join();
    }

    std::vector<std::thread> _threads;
    std::mutex _mutex;
    std::exception_ptr _failure;
};

} // namespace morvane
