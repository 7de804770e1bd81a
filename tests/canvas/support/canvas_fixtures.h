#pragma once

// Synthetic input for widget tests: a manual clock, a test-owned pen device that builds tablet
// events, builders for mouse, wheel and drop events, and a replayable stroke of pointer steps.

#include <memory>
#include <vector>

#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointF>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QWheelEvent>

#include "canvas/performance_governor.h"
#include "canvas/refresh_timer.h"
#include "core/project/records.h"

class QWidget;

namespace morvane::testing {

// The text box the drag tests work on: top-left (100, 100), 200 x 100, upright, unscaled. Its
// rotation handle lies at (200, 68), its scale handle at (300, 200).
TextData upright_box();

// Time that moves only when told, in milliseconds; starts well away from zero.
class ManualClock {
public:
    explicit ManualClock(double start_ms = 10'000.0) : _now(std::make_shared<double>(start_ms)) { }
    double now() const { return *_now; }
    void advance(double ms) { *_now += ms; }
    void set(double ms) { *_now = ms; }
    // A clock function reading this clock (valid while any copy of the clock lives).
    PerformanceClock clock() const
    {
        return [now = _now] { return *now; };
    }

private:
    std::shared_ptr<double> _now;
};

// A refresh wait that ends only when the test fires it.
class ManualRefreshTimer : public RefreshTimer {
public:
    void start(int interval_ms) override
    {
        if (_waiting)
            return;
        _waiting = true;
        _interval = interval_ms;
        ++_starts;
    }
    void stop() override { _waiting = false; }
    bool waiting() const override { return _waiting; }
    // Ends the running wait as its time would; nothing without one.
    void fire()
    {
        if (!_waiting)
            return;
        _waiting = false;
        call_handler();
    }
    // The interval of the last wait started, and how many were started.
    int interval() const { return _interval; }
    int starts() const { return _starts; }

private:
    bool _waiting = false;
    int _interval = 0;
    int _starts = 0;
};

// A pen (stylus of a tablet) owned by the test; Qt 6.4 crashes on tablet events without a device.
class SyntheticPen {
public:
    explicit SyntheticPen(const QString& name = QStringLiteral("Test Pen"));
    const QPointingDevice* device() const { return _device.get(); }

    QTabletEvent event(QEvent::Type type, QPointF position, double pressure, double x_tilt = 0.0,
                       double y_tilt = 0.0, double rotation = 0.0, Qt::MouseButton button = Qt::NoButton,
                       Qt::MouseButtons buttons = Qt::NoButton,
                       Qt::KeyboardModifiers modifiers = Qt::NoModifier) const;

    // Build and send one packet to `widget`; returns whether it was accepted.
    bool send(QWidget* widget, QEvent::Type type, QPointF position, double pressure,
              Qt::MouseButton button = Qt::NoButton, Qt::MouseButtons buttons = Qt::NoButton,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) const;

private:
    std::unique_ptr<QPointingDevice> _device;
};

QMouseEvent mouse_event(QEvent::Type type, QPointF position, Qt::MouseButton button = Qt::LeftButton,
                        Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void send_mouse(QWidget* widget, QEvent::Type type, QPointF position, Qt::MouseButton button = Qt::LeftButton,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier);
QWheelEvent wheel_event(QPointF position, int angle_delta_y, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// A drop carrying `mime`; the event refers to the data, so both live together.
struct DropFixture {
    std::unique_ptr<QMimeData> mime;
    std::unique_ptr<QDropEvent> event;
};
DropFixture drop_event(QPointF position, const QString& format, const QByteArray& data,
                       Qt::DropActions actions = Qt::CopyAction, QEvent::Type type = QEvent::Drop);

// One recorded pointer step: pen packets (TabletPress/Move/Release) or mouse events
// (MouseButtonPress/MouseMove/MouseButtonRelease), sent at `time_ms` after the replay starts.
struct PointerStep {
    double time_ms = 0.0;
    QEvent::Type type = QEvent::TabletMove;
    QPointF position;
    double pressure = 0.5;
    double x_tilt = 0.0;
    double y_tilt = 0.0;
    double rotation = 0.0;
    Qt::MouseButton button = Qt::NoButton;
    Qt::MouseButtons buttons = Qt::NoButton;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};
using StrokeFixture = std::vector<PointerStep>;

// A straight pen stroke of `moves` moves from `from` to `to`, `step_ms` apart, pressure rising
// from 0.2 to 0.9.
StrokeFixture pen_line(QPointF from, QPointF to, int moves = 8, double step_ms = 4.0);

// Sends every step to `widget`, setting `clock` to its time first (the clock's time at the call
// is the replay's zero).
void replay(QWidget* widget, const StrokeFixture& steps, const SyntheticPen& pen, ManualClock& clock);

} // namespace morvane::testing
