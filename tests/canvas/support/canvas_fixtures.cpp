/*
 * Builds Qt input events by hand and delivers them with QApplication::sendEvent, so that a widget
 * has handled an event by the time the call returns. Tablet events borrow the device of a
 * SyntheticPen, and drop events borrow the MIME data kept beside them, so these owners must
 * outlive the events. A stroke is first laid out as timed steps by pen_line and then played by
 * replay, which moves the manual clock before it sends each step.
 */
#include "canvas_fixtures.h"

#include <cmath>

#include <QApplication>
#include <QWidget>

namespace morvane::testing {

TextData upright_box()
{
    TextData data;
    data.x = 100.0;
    data.y = 100.0;
    data.box_width = 200.0;
    data.box_height = 100.0;
    return data;
}

// The device is registered nowhere; it exists so that tablet events have one to point to. It
// declares pressure, tilt and rotation, a single contact point and three buttons.
SyntheticPen::SyntheticPen(const QString& name)
    : _device(std::make_unique<QPointingDevice>(
          name, 4242, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
          QInputDevice::Capability::Position | QInputDevice::Capability::Pressure | QInputDevice::Capability::XTilt
              | QInputDevice::Capability::YTilt | QInputDevice::Capability::Rotation,
          1, 3))
{
}

QTabletEvent SyntheticPen::event(QEvent::Type type, QPointF position, double pressure, double x_tilt, double y_tilt,
                                 double rotation, Qt::MouseButton button, Qt::MouseButtons buttons,
                                 Qt::KeyboardModifiers modifiers) const
{
    // The position is passed as both the local and the global one, so code under test that reads
    // the global position sees widget coordinates. Tangential pressure and height stay 0.
    return QTabletEvent(type, _device.get(), position, position, pressure, float(x_tilt), float(y_tilt), 0.0f,
                        rotation, 0.0f, modifiers, button, buttons);
}

bool SyntheticPen::send(QWidget* widget, QEvent::Type type, QPointF position, double pressure,
                        Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) const
{
    QTabletEvent packet = event(type, position, pressure, 0.0, 0.0, 0.0, button, buttons, modifiers);
    QApplication::sendEvent(widget, &packet);
    return packet.isAccepted();
}

QMouseEvent mouse_event(QEvent::Type type, QPointF position, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    // The state after the event: a release leaves no button down. A move reports none either, even
    // in the middle of a drag, so a widget must remember its own press to follow it.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove
        ? Qt::MouseButtons(Qt::NoButton)
        : Qt::MouseButtons(button);
    const Qt::MouseButton event_button = type == QEvent::MouseMove ? Qt::NoButton : button;
    return QMouseEvent(type, position, position, event_button, buttons, modifiers);
}

void send_mouse(QWidget* widget, QEvent::Type type, QPointF position, Qt::MouseButton button,
                Qt::KeyboardModifiers modifiers)
{
    QMouseEvent event = mouse_event(type, position, button, modifiers);
    QApplication::sendEvent(widget, &event);
}

QWheelEvent wheel_event(QPointF position, int angle_delta_y, Qt::KeyboardModifiers modifiers)
{
    // The pixel delta stays empty and the angle alone carries the turn, in eighths of a degree:
    // 120 is one notch of an ordinary wheel.
    return QWheelEvent(position, position, QPoint(), QPoint(0, angle_delta_y), Qt::NoButton, modifiers,
                       Qt::NoScrollPhase, false);
}

DropFixture drop_event(QPointF position, const QString& format, const QByteArray& data, Qt::DropActions actions,
                       QEvent::Type type)
{
    // Drag enter and move events take whole pixels: the pixel that holds the point.
    const QPoint pixel(int(std::floor(position.x())), int(std::floor(position.y())));
    // The event keeps a plain pointer to the data. Moving the fixture leaves the data at its
    // address, and as the later member the event is destroyed first.
    DropFixture fixture;
    fixture.mime = std::make_unique<QMimeData>();
    fixture.mime->setData(format, data);
    if (type == QEvent::DragEnter)
        fixture.event = std::make_unique<QDragEnterEvent>(pixel, actions, fixture.mime.get(),
                                                          Qt::LeftButton, Qt::NoModifier);
    else if (type == QEvent::DragMove)
        fixture.event = std::make_unique<QDragMoveEvent>(pixel, actions, fixture.mime.get(),
                                                         Qt::LeftButton, Qt::NoModifier);
    else
        fixture.event = std::make_unique<QDropEvent>(position, actions, fixture.mime.get(), Qt::LeftButton,
                                                     Qt::NoModifier);
    return fixture;
}

StrokeFixture pen_line(QPointF from, QPointF to, int moves, double step_ms)
{
    StrokeFixture steps;
    // With the default 8 moves and 4 ms the press comes at 0, the fourth move at 16 ms with
    // pressure 0.55, the last at 32 ms with 0.9 and the release at 36 ms. Zero moves leave the
    // press and the release alone.
    steps.push_back({0.0, QEvent::TabletPress, from, 0.2, 0, 0, 0, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier});
    for (int i = 1; i <= moves; ++i) {
        const double t = double(i) / double(moves);
        // A move is caused by no button, but the left one is reported as held.
        steps.push_back({i * step_ms, QEvent::TabletMove, from + (to - from) * t, 0.2 + 0.7 * t, 0, 0, 0,
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier});
    }
    steps.push_back({(moves + 1) * step_ms, QEvent::TabletRelease, to, 0.0, 0, 0, 0, Qt::LeftButton, Qt::NoButton,
                     Qt::NoModifier});
    return steps;
}

void replay(QWidget* widget, const StrokeFixture& steps, const SyntheticPen& pen, ManualClock& clock)
{
    // Read once before the loop, as setting the clock for the first step already changes what
    // now() returns.
    const double zero = clock.now();
    for (const PointerStep& step : steps) {
        // Set before sending, so that a handler reading the clock sees the step's own time. The
        // clock stays at the last step's time afterwards.
        clock.set(zero + step.time_ms);
        switch (step.type) {
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease: {
            QTabletEvent packet = pen.event(step.type, step.position, step.pressure, step.x_tilt, step.y_tilt,
                                            step.rotation, step.button, step.buttons, step.modifiers);
            QApplication::sendEvent(widget, &packet);
            break;
        }
        default: {
            QMouseEvent event(step.type, step.position, step.position, step.button, step.buttons, step.modifiers);
            QApplication::sendEvent(widget, &event);
            break;
        }
        }
    }
}

} // namespace morvane::testing
