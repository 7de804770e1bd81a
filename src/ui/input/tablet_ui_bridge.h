#pragma once

#include <functional>

#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

class QApplication;
class QPointingDevice;
class QTabletEvent;

namespace morvane {

// Widget properties read by the bridge. A widget that reads pen events itself (and everything
// inside it) carries the native one; a widget inside such a surface that should behave like an
// ordinary control carries the force one. The nearest widget with either decides.
inline constexpr const char* NATIVE_TABLET_INPUT_PROPERTY = "_mv2d_native_tablet_input";
inline constexpr const char* FORCE_TABLET_BRIDGE_PROPERTY = "_mv2d_force_tablet_bridge";

// Application event filter that turns pen presses, moves and releases aimed at ordinary widgets
// into synthetic mouse events delivered at once to the widget concerned, and consumes the pen
// event. A bridged press fixes its widget as the target of every pen event until every bridged
// button is released again.
class TabletUiBridge : public QObject {
    Q_OBJECT

public:
    // Seconds on a monotonic clock.
    using Clock = std::function<double()>;

    // Installs nothing itself. Without a clock, the steady clock is read.
    explicit TabletUiBridge(QApplication* app, Clock clock = {});

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Whether pen events for `widget` stay native.
    static bool _native_tablet_target(const QWidget* widget);
    QPointF _global_position(const QTabletEvent* event) const;
    static QMouseEvent _mouse_event(QEvent::Type type, const QPointF& local, const QPointF& global,
                                    Qt::MouseButton button, Qt::MouseButtons buttons,
                                    Qt::KeyboardModifiers modifiers, const QPointingDevice* device);

private:
    bool _bridge(QObject* watched, QTabletEvent* tablet, bool& delivered);
    bool _is_double_click(Qt::MouseButton button, const QPointF& global, double now) const;
    // Releases every held button at the press target and makes the bridge idle.
    void _release_held(const QPointF& global, const QTabletEvent* tablet, bool& delivered);
    void _drop_press();

    QApplication* app;
    Clock clock;
    QPointer<QWidget> press_target;
    Qt::MouseButtons pressed_buttons = Qt::NoButton;
    // A pen-reading widget took the press: the pen stays native until the release, wherever it goes.
    bool native_press = false;
    double last_press_time = 0.0;
    QPointF last_press_global{-10000.0, -10000.0};
};

} // namespace morvane
