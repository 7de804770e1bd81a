#pragma once

// The wait between the first refresh request of the canvas and the patch it asks for: a
// single-shot Qt timer unless the canvas is given another, such as a test's that ends its wait
// when told.

#include <functional>
#include <memory>
#include <utility>

namespace morvane {

class RefreshTimer {
public:
    RefreshTimer() = default;
    virtual ~RefreshTimer() = default;
    RefreshTimer(const RefreshTimer&) = delete;
    RefreshTimer& operator=(const RefreshTimer&) = delete;

    // Starts a wait of `interval_ms`; a running wait goes on as it is. At the end of the wait the
    // handler is called once.
    virtual void start(int interval_ms) = 0;
    virtual void stop() = 0;
    virtual bool waiting() const = 0;

    // What the end of a wait calls; the canvas sets it and clears it when it goes.
    void set_handler(std::function<void()> handler) { _handler = std::move(handler); }

protected:
    void call_handler() const
    {
        if (_handler)
            _handler();
    }

private:
    std::function<void()> _handler;
};

// A single-shot QTimer on the calling thread.
std::shared_ptr<RefreshTimer> make_qt_refresh_timer();

} // namespace morvane
