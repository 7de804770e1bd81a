#include "core/common/background_jobs.h"

#include <algorithm>

#include <QMetaObject>
#include <QThreadPool>
#include <QtGlobal>

namespace morvane {

BackgroundJobs::BackgroundJobs(int max_threads)
    : _relay(std::make_unique<QObject>()), _pool(std::make_unique<QThreadPool>())
{
    _pool->setMaxThreadCount(std::max(1, max_threads));
}

BackgroundJobs::~BackgroundJobs()
{
    next_generation();
    _pool->clear();
    // Jobs dropped by clear() never ran, so they are counted out here.
    _pool->waitForDone();
    const std::lock_guard lock(_core->mutex);
    _core->running = 0;
}

int BackgroundJobs::max_threads() const
{
    return _pool->maxThreadCount();
}

void BackgroundJobs::start(const std::shared_ptr<detail::JobState>& state,
                           std::function<void(const std::shared_ptr<detail::JobState>&)> run)
{
    {
        const std::lock_guard lock(_core->mutex);
        ++_core->running;
    }
    const std::shared_ptr<detail::JobServiceCore> core = _core;
    try {
        _pool->start([state, run = std::move(run), core] {
            if (!state->cancelled()) {
                try {
                    run(state);
                } catch (...) {
                    // The job's own failures travel in its result; anything else ends it here.
                }
            }
            const std::lock_guard lock(core->mutex);
            if (--core->running == 0)
                core->idle.notify_all();
        });
    } catch (...) {
        const std::lock_guard lock(_core->mutex);
        --_core->running;
        throw;
    }
}

void BackgroundJobs::post(const std::shared_ptr<detail::JobState>& state, std::function<void()> deliver)
{
    if (state->cancelled())
        return;
    // The relay outlives every worker (the destructor waits for them), and a call queued to it is
    // dropped with it; the receiver is checked on the relay's own thread.
    QMetaObject::invokeMethod(
        _relay.get(),
        [state, deliver = std::move(deliver)]() mutable {
            if (state->cancelled())
                return;
            try {
                deliver();
            } catch (...) {
                qWarning("A background job's delivery failed; its result is dropped.");
            }
        },
        Qt::QueuedConnection);
}

void BackgroundJobs::wait() const
{
    std::unique_lock lock(_core->mutex);
    _core->idle.wait(lock, [this] { return _core->running == 0; });
}

} // namespace morvane
