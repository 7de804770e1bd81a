/*
 * Waits for the canvas with one QTimer whose timeout runs the handler held by the base class, so a
 * burst of start calls ends in a single handler call.
 */
#include "canvas/refresh_timer.h"

#include <QTimer>

namespace morvane {

namespace {

class QtRefreshTimer : public RefreshTimer {
public:
    QtRefreshTimer()
    {
        _timer.setSingleShot(true);
        QObject::connect(&_timer, &QTimer::timeout, &_timer, [this] { call_handler(); });
    }

    void start(int interval_ms) override
    {
        // Setting or starting an active QTimer would restart its countdown.
        if (_timer.isActive())
            return;
        _timer.setInterval(interval_ms);
        _timer.start();
    }
    void stop() override { _timer.stop(); }
    bool waiting() const override { return _timer.isActive(); }

private:
    QTimer _timer;
};

} // namespace

std::shared_ptr<RefreshTimer> make_qt_refresh_timer()
{
    return std::make_shared<QtRefreshTimer>();
}

} // namespace morvane
