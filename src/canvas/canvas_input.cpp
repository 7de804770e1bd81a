// Input: the Qt handlers for mouse, pen, wheel, resize and leave, the arbitration between pen
// and mouse, and the press/move/release dispatcher that drives navigation and the tools.

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QTabletEvent>
#include <QWheelEvent>

#include "canvas/raster_canvas.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

// Some pen drivers also send mouse events for pen contact; these are dropped for this long after
// the last contact packet.
constexpr double MOUSE_BLOCK_AFTER_PEN_S = 0.035;

QRect ring_square(QPointF centre, double half_side)
{
    return QRectF(centre.x() - half_side, centre.y() - half_side, 2.0 * half_side, 2.0 * half_side).toAlignedRect();
}

} // namespace

bool RasterCanvas::_interaction_open() const
{
    return _fill_stroking || _drawing || _gradient_dragging || _selecting || _shaping || _transforming
        || _pivot_dragging || !_text_interaction.isEmpty() || _guide_drag_index != -1;
}

bool RasterCanvas::_mouse_blocked() const
{
    if (_tablet_contact_active)
        return true;
    if (!_tablet_contact_seen)
        return false;
    return _clocks.monotonic() / 1000.0 - _last_tablet_contact_time < MOUSE_BLOCK_AFTER_PEN_S;
}

void RasterCanvas::_press(double x, double y, const TabletSample& sample, Qt::MouseButton button,
                          Qt::KeyboardModifiers modifiers)
{
    setFocus(Qt::MouseFocusReason);
    const QPointF screen(x, y);
    _last_screen = screen;
    const QPointF point = to_canvas(x, y);
    const bool left = button == Qt::LeftButton;

    if (button == Qt::MiddleButton || (left && (_tool_mode == TOOL_MOVE || _temporary_pan))) {
        _navigation_mode = QStringLiteral("pan");
        return;
    }
    const bool alt_is_tool_key = _tool_mode == TOOL_TRANSFORM || is_selection_tool(_tool_mode);
    if (left && has_modifier(modifiers, Qt::AltModifier) && !alt_is_tool_key) {
        _navigation_mode = QStringLiteral("alt_pending");
        _alt_pick_point = point;
        _alt_pick_screen = screen;
        _alt_pick_moved = false;
        return;
    }
    if (button == Qt::RightButton) {
        _navigation_mode = has_modifier(modifiers, Qt::ShiftModifier) ? QStringLiteral("rotate") : QStringLiteral("zoom");
        return;
    }
    if (has_modifier(modifiers, Qt::ControlModifier) && _tool_mode != TOOL_TRANSFORM) {
        _sample(point, screen);
        return;
    }
    if (_tool_mode == TOOL_EYEDROPPER) {
        _sample(point, screen);
    } else if (_tool_mode == TOOL_TRANSFORM) {
        _begin_transform(point, modifiers);
    } else if (_tool_mode == TOOL_FILL) {
        _begin_fill_brush(point);
    } else if (_tool_mode == TOOL_TEXT) {
        _begin_text(point);
    } else if (_tool_mode == TOOL_DRAW) {
        _begin_draw(point, sample, modifiers);
    } else if (_tool_mode == TOOL_GRADIENT) {
        _begin_gradient(point);
    } else if (_tool_mode == TOOL_GUIDE_EDIT) {
        const QPointF scene = to_scene(x, y);
        const double reach = 36.0 / std::max(0.02, view_scale());
        _guide_drag_index = -2;
        double nearest = reach;
        for (int i = 0; i < std::clamp(_guide_mode, 0, 3); ++i) {
            const QPointF d = _guide_points[i] - scene;
            const double distance = std::hypot(d.x(), d.y());
            if (distance <= nearest && (_guide_drag_index == -2 || distance < nearest)) {
                nearest = distance;
                _guide_drag_index = i;
            }
        }
    } else if (is_selection_tool(_tool_mode)) {
        _begin_selection(point, modifiers);
    } else if (_tool_mode == TOOL_SHAPE) {
        _begin_shape(point);
    }
}

void RasterCanvas::_move(double x, double y, const TabletSample& sample, Qt::KeyboardModifiers modifiers)
{
    const QPointF screen(x, y);
    const QPointF previous = _last_screen;
    _last_screen = screen;
    const QPointF delta = screen - previous;

    if (_navigation_mode == QLatin1String("alt_pending")) {
        const QPointF moved = screen - _alt_pick_screen;
        if (std::hypot(moved.x(), moved.y()) < std::max(4.0, 2.0 * devicePixelRatioF()))
            return;
        _navigation_mode = QStringLiteral("rotate");
        _alt_pick_moved = true;
    }
    if (_navigation_mode == QLatin1String("pan")) {
        pan += delta;
        if (_text_editor_open)
            _position_text_editor();
        update();
        return;
    }
    if (_navigation_mode == QLatin1String("zoom")) {
        zoom = clamp(zoom * std::exp(-0.008 * delta.y()), 0.1, 16.0);
        sync_text_editor();
        update();
        return;
    }
    if (_navigation_mode == QLatin1String("rotate")) {
        view_rotation = rotated_view_angle(view_rotation, delta.x());
        if (_text_editor_open)
            _position_text_editor();
        update();
        return;
    }

    if (_tool_mode == TOOL_GUIDE_EDIT && _guide_drag_index != -1) {
        _drag_guide(to_scene(x, y));
        update();
    } else if (_fill_stroking) {
        _continue_fill_brush(to_canvas(x, y));
    } else if (_drawing) {
        _continue_draw(to_canvas(x, y), sample, modifiers);
    } else if (_gradient_dragging) {
        _update_gradient(to_canvas(x, y));
    } else if (_selecting) {
        _update_selection(to_canvas(x, y));
    } else if (_shaping) {
        _update_shape(to_canvas(x, y));
        update();
    } else if (_pivot_dragging) {
        _update_pivot_drag(to_canvas(x, y));
    } else if (_transforming) {
        _update_transform(to_canvas(x, y));
    } else if (_tool_mode == TOOL_TRANSFORM) {
        _update_transform_cursor(to_canvas(x, y));
    } else if (!_text_interaction.isEmpty()) {
        _move_text(to_canvas(x, y));
    } else {
        // Hovering: erase the ring at its old place and draw it at the new one.
        if (_tool_mode == TOOL_DRAW)
            _prepare_patch_stack();
        const double half_side = std::max(3.0, _brush.size * view_scale() * _ring_camera_zoom() * 0.5 + 3.0);
        update(ring_square(previous, half_side));
        update(ring_square(screen, half_side));
    }
}

void RasterCanvas::_release()
{
    if (_navigation_mode == QLatin1String("alt_pending")) {
        _sample(_alt_pick_point, _alt_pick_screen);
        Q_EMIT status_changed(QStringLiteral("Color picked"));
    }
    _navigation_mode.clear();
    _alt_pick_moved = false;
    if (_pivot_dragging)
        _finish_pivot_drag();
    if (_fill_stroking)
        _finish_fill_brush();
    if (_drawing)
        _finish_draw();
    if (_gradient_dragging)
        _finish_gradient();
    _guide_drag_index = -1;
    if (_selecting)
        _finish_selection();
    if (_shaping)
        _finish_shape();
    if (_transforming)
        _finish_transform();
    if (!_text_interaction.isEmpty())
        _finish_text();
}

void RasterCanvas::finish_pending_interaction()
{
    if (_interaction_open())
        _release();
    else
        finish_text_edit();
}

void RasterCanvas::mousePressEvent(QMouseEvent* event)
{
    _guarded([&] {
        if (_playback || _mouse_blocked())
            return;
        const QPointF position = event->position();
        _press(position.x(), position.y(), mouse_sample(), event->button(), event->modifiers());
    });
}

void RasterCanvas::mouseMoveEvent(QMouseEvent* event)
{
    _guarded([&] {
        if (_playback || _mouse_blocked())
            return;
        const QPointF position = event->position();
        _move(position.x(), position.y(), mouse_sample(), event->modifiers());
    });
}

void RasterCanvas::mouseReleaseEvent(QMouseEvent*)
{
    _guarded([&] {
        if (_interaction_open() || !_mouse_blocked())
            _release();
    });
}

void RasterCanvas::tabletEvent(QTabletEvent* event)
{
    _guarded([&] {
        const QPointF position = event->position();
        const TabletSample sample = tablet_sample(*event);
        const double now = _clocks.monotonic() / 1000.0;
        const QEvent::Type type = event->type();
        const bool contact = type == QEvent::TabletPress || _tablet_contact_active || sample.pressure > 0.001
            || event->buttons() != Qt::NoButton;
        if (contact) {
            _last_tablet_contact_time = now;
            _tablet_contact_seen = true;
        }
        const bool press_or_move = type == QEvent::TabletPress || type == QEvent::TabletMove;
        if (_playback && press_or_move)
            return;
        if (type == QEvent::TabletPress) {
            _tablet_contact_active = true;
            const Qt::MouseButton button = event->button() == Qt::NoButton ? Qt::LeftButton : event->button();
            _press(position.x(), position.y(), sample, button, event->modifiers());
        } else if (type == QEvent::TabletMove) {
            _move(position.x(), position.y(), sample, event->modifiers());
        } else if (type == QEvent::TabletRelease) {
            _last_tablet_contact_time = now;
            _tablet_contact_seen = true;
            _release();
            _tablet_contact_active = false;
        }
    });
    // Accepted, so that Qt synthesises no mouse event from the packet.
    event->accept();
}

void RasterCanvas::wheelEvent(QWheelEvent* event)
{
    _guarded([&] {
        // One event is one step whatever its size; the zoom pivots about the view centre.
        zoom = event->angleDelta().y() > 0 ? zoom * 1.12 : zoom / 1.12;
        zoom = clamp(zoom, 0.1, 16.0);
        sync_text_editor();
        update();
    });
    event->accept();
}

void RasterCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _guarded([&] {
        if (_text_editor_open)
            _position_text_editor();
    });
}

void RasterCanvas::leaveEvent(QEvent* event)
{
    // The brush ring stays where the pointer left.
    QWidget::leaveEvent(event);
}

} // namespace morvane
