#include "ui/input/tablet_ui_bridge.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include <QApplication>
#include <QPointingDevice>
#include <QTabletEvent>

#include "core/health/crash_log.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

double steady_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QPoint rounded(const QPointF& point)
{
    return QPoint(static_cast<int>(round_to_int(point.x())), static_cast<int>(round_to_int(point.y())));
}

bool property_set(const QWidget* widget, const char* name)
{
    return widget->property(name).toBool();
}

// A pen that touches nothing and holds no button is hovering.
bool pen_hovers(const QTabletEvent* tablet)
{
    return tablet->buttons() == Qt::NoButton && tablet->pressure() <= 0.0;
}

// The target's own whole pixel under `global`; the synthetic event keeps the fraction globally.
QPointF local_position(const QWidget* target, const QPointF& global)
{
    const QPointF mapped = target->mapFromGlobal(global);
    return QPointF(round_half_even(mapped.x()), round_half_even(mapped.y()));
}

const QPointingDevice* pen_device(const QTabletEvent* tablet)
{
    const QPointingDevice* device = tablet->pointingDevice();
    return device ? device : QPointingDevice::primaryPointingDevice();
}

} // namespace

TabletUiBridge::TabletUiBridge(QApplication* application, Clock monotonic_clock)
    : QObject(application), app(application), clock(monotonic_clock ? std::move(monotonic_clock) : Clock(steady_seconds))
{
}

bool TabletUiBridge::eventFilter(QObject* watched, QEvent* event)
{
    // Every event of the application passes here: anything but a pen press, move or release
    // leaves at once.
    const QEvent::Type type = event->type();
    if (type != QEvent::TabletPress && type != QEvent::TabletMove && type != QEvent::TabletRelease)
        return false;
    auto* tablet = dynamic_cast<QTabletEvent*>(event);
    if (!tablet)
        return false;
    bool delivered = false;
    try {
        return _bridge(watched, tablet, delivered);
    } catch (...) {
        append_crash_record(std::current_exception());
        // A pen event already delivered as a mouse event must not reach its widget twice.
        return delivered;
    }
}

bool TabletUiBridge::_native_tablet_target(const QWidget* widget)
{
    for (const QWidget* current = widget; current; current = current->parentWidget()) {
        if (property_set(current, FORCE_TABLET_BRIDGE_PROPERTY))
            return false;
        if (property_set(current, NATIVE_TABLET_INPUT_PROPERTY))
            return true;
    }
    return false;
}

QPointF TabletUiBridge::_global_position(const QTabletEvent* event) const
{
    return event->globalPosition();
}

QMouseEvent TabletUiBridge::_mouse_event(QEvent::Type type, const QPointF& local, const QPointF& global,
                                         Qt::MouseButton button, Qt::MouseButtons buttons,
                                         Qt::KeyboardModifiers modifiers, const QPointingDevice* device)
{
    return QMouseEvent(type, local, local, global, button, buttons, modifiers, device);
}

bool TabletUiBridge::_bridge(QObject* watched, QTabletEvent* tablet, bool& delivered)
{
    const QEvent::Type type = tablet->type();
    const QPointF global = _global_position(tablet);

    if (!press_target && pressed_buttons != Qt::NoButton) {
        // The widget that took the press is gone: drop the held state, let the pen event pass.
        _drop_press();
        return false;
    }
    // A pen that hovers has no button down, whatever releases went missing on the way: the
    // held press ends here, so a bridged control never follows a hovering pen.
    if (press_target && type == QEvent::TabletMove && pen_hovers(tablet))
        _release_held(global, tablet, delivered);

    // A stroke on a pen-reading widget (the canvas) that runs over an ordinary widget stays the
    // stroke's: bridging it would take its moves and its release away from the canvas.
    if (native_press) {
        if (type == QEvent::TabletRelease) {
            native_press = false;
            return false;
        }
        if (type != QEvent::TabletMove || !pen_hovers(tablet))
            return false;
        native_press = false; // its release never came; a hovering pen has no press
    }

    // While a press is held, every pen event belongs to its widget, wherever the pen is, until
    // the last bridged button comes up again.
    QPointer<QWidget> target = press_target;
    if (!target) {
        QWidget* under_pen = QApplication::widgetAt(rounded(global));
        const bool native = _native_tablet_target(under_pen)
                            || (watched && watched->isWidgetType()
                                && _native_tablet_target(static_cast<QWidget*>(watched)));
        if (native) {
            native_press = native_press || type == QEvent::TabletPress;
            return false;
        }
        target = under_pen;
        if (!target)
            return false;
    }

    const QPointF local = local_position(target, global);

    Qt::MouseButton button = tablet->button();
    QEvent::Type mouse_type = QEvent::MouseMove;
    if (type == QEvent::TabletPress) {
        if (button == Qt::NoButton)
            button = Qt::LeftButton;
        press_target = target;
        pressed_buttons |= button;
        try {
            target->setFocus(Qt::MouseFocusReason);
            target->activateWindow();
        } catch (...) {
            append_crash_record(std::current_exception());
        }
        const double now = clock();
        mouse_type = _is_double_click(button, global, now) ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress;
        last_press_time = now;
        last_press_global = global;
    } else if (type == QEvent::TabletRelease) {
        if (button == Qt::NoButton)
            button = Qt::LeftButton;
        mouse_type = QEvent::MouseButtonRelease;
        // As from a mouse, the release no longer counts its own button as held: controls such
        // as sliders ignore a release that still reports it, and would stay grabbed.
        pressed_buttons &= ~Qt::MouseButtons(button);
    } else {
        button = Qt::NoButton;
    }

    if (target) {
        QMouseEvent mouse = _mouse_event(mouse_type, local, global, button, pressed_buttons, tablet->modifiers(),
                                         pen_device(tablet));
        delivered = true;
        QApplication::sendEvent(target, &mouse);
    }

    if (mouse_type == QEvent::MouseButtonRelease && pressed_buttons == Qt::NoButton)
        press_target = nullptr;
    tablet->accept();
    return true;
}

bool TabletUiBridge::_is_double_click(Qt::MouseButton button, const QPointF& global, double now) const
{
    if (button != Qt::LeftButton)
        return false;
    const double interval = std::max(0.1, QApplication::doubleClickInterval() / 1000.0);
    const double distance = std::abs(global.x() - last_press_global.x()) + std::abs(global.y() - last_press_global.y());
    const double slop = std::max(4, QApplication::startDragDistance());
    return now - last_press_time <= interval && distance <= slop;
}

void TabletUiBridge::_release_held(const QPointF& global, const QTabletEvent* tablet, bool& delivered)
{
    const QPointer<QWidget> target = press_target;
    const QPointF local = local_position(target, global);
    for (quint32 bit = 1; bit != 0; bit <<= 1) {
        const auto button = static_cast<Qt::MouseButton>(bit);
        if (!(pressed_buttons & button))
            continue;
        pressed_buttons &= ~Qt::MouseButtons(button);
        if (target) {
            QMouseEvent mouse = _mouse_event(QEvent::MouseButtonRelease, local, global, button, pressed_buttons,
                                             tablet->modifiers(), pen_device(tablet));
            delivered = true;
            QApplication::sendEvent(target, &mouse);
        }
    }
    _drop_press();
}

void TabletUiBridge::_drop_press()
{
    press_target = nullptr;
    pressed_buttons = Qt::NoButton;
}

} // namespace morvane
