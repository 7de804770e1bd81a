// Input: the Qt handlers for mouse, pen, wheel, resize and leave, the arbitration between pen
// and mouse, and the press/move/release dispatcher that drives navigation and the tools.

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QTabletEvent>
#include <QWheelEvent>

#include "canvas/raster_canvas.h"
#include "canvas/tools/text_tool.h"
#include "canvas/tools/tool_table.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

// Some pen drivers also send mouse events for pen contact; these are dropped for this long after
// the last contact packet.
constexpr double MOUSE_BLOCK_AFTER_PEN_S = 0.035;

} // namespace

bool RasterCanvas::_interaction_open() const
{
    // Only tools count here. A pan, zoom or rotate drag lives in _navigation_mode, which this does
    // not look at.
    return _open_tool() != nullptr;
}

// While the pen is down the mouse is blocked without a time limit; after that, only for a short
// window counted from the last contact packet.
bool RasterCanvas::_mouse_blocked() const
{
    if (_tablet_contact_active)
        return true;
    // Before any contact the stored time means nothing, and near the clock's zero it could block
    // the mouse by chance.
    if (!_tablet_contact_seen)
        return false;
    // The clock gives milliseconds and the stored time is in seconds. With the last contact at
    // 12.000, a mouse event at 12.020 is dropped and one at 12.040 goes through.
    return _clocks.monotonic() / 1000.0 - _last_tablet_contact_time < MOUSE_BLOCK_AFTER_PEN_S;
}

void RasterCanvas::_press(double x, double y, const TabletSample& sample, Qt::MouseButton button,
                          Qt::KeyboardModifiers modifiers)
{
    setFocus(Qt::MouseFocusReason);
    const QPointF screen(x, y);
    _last_screen = screen;
    const ToolPointer pointer{to_canvas(x, y), screen, sample, modifiers};
    const bool left = button == Qt::LeftButton;
    const ToolRow& row = tool_row(_tool);

    // Panning is tested first, so a temporary pan wins even with Alt or Ctrl held.
    if (button == Qt::MiddleButton || (left && (row.left_button_pans || _temporary_pan))) {
        _navigation_mode = QStringLiteral("pan");
        return;
    }
    // Alt with the left button is undecided at first: released in place it picks a colour, dragged
    // far enough it turns the view. The press point is kept for both outcomes.
    if (left && has_modifier(modifiers, Qt::AltModifier) && !row.takes_alt) {
        _navigation_mode = QStringLiteral("alt_pending");
        _alt_pick_point = pointer.point;
        _alt_pick_screen = screen;
        _alt_pick_moved = false;
        return;
    }
    if (button == Qt::RightButton) {
        _navigation_mode = has_modifier(modifiers, Qt::ShiftModifier) ? QStringLiteral("rotate") : QStringLiteral("zoom");
        return;
    }
    // Ctrl picks a colour in every tool that does not take it.
    CanvasTool& target =
        has_modifier(modifiers, Qt::ControlModifier) && !row.takes_ctrl ? tool(ToolId::eyedropper) : tool(_tool);
    // Set before the press is handed over, so code reached from it already finds its tool here. It
    // stays until _release clears it.
    _pointer_tool = &target;
    target.press(pointer);
}

// Navigation comes first and each of its branches returns, so a tool sees neither a move nor a
// hover while the view is being dragged.
void RasterCanvas::_move(double x, double y, const TabletSample& sample, Qt::KeyboardModifiers modifiers)
{
    const QPointF screen(x, y);
    const QPointF previous = _last_screen;
    _last_screen = screen;
    const QPointF delta = screen - previous;

    if (_navigation_mode == QLatin1String("alt_pending")) {
        const QPointF moved = screen - _alt_pick_screen;
        // Travel is measured from the press point, not the last event, so a slow drift adds up.
        // The threshold is 4 pixels at a device pixel ratio of 1 and 6 at a ratio of 3.
        if (std::hypot(moved.x(), moved.y()) < std::max(4.0, 2.0 * devicePixelRatioF()))
            return;
        // Control falls through to the rotate branch below, which turns by this event's delta
        // alone; the travel before the threshold is not made up.
        _navigation_mode = QStringLiteral("rotate");
        _alt_pick_moved = true;
    }
    if (_navigation_mode == QLatin1String("pan")) {
        pan += delta;
        tool<TextTool>().follow_view();
        update();
        return;
    }
    if (_navigation_mode == QLatin1String("zoom")) {
        // The exponential makes equal drags undo each other: 100 pixels up multiplies the zoom by
        // about 2.23, and 100 down divides it by the same, as long as neither limit is reached.
        zoom = clamp(zoom * std::exp(-0.008 * delta.y()), 0.1, 16.0);
        sync_text_editor();
        update();
        return;
    }
    if (_navigation_mode == QLatin1String("rotate")) {
        view_rotation = rotated_view_angle(view_rotation, delta.x());
        tool<TextTool>().follow_view();
        update();
        return;
    }

    const ToolPointer pointer{to_canvas(x, y), screen, sample, modifiers};
    CanvasTool* open = _open_tool();
    // An open interaction gets the move first. The selected tool hovers when nothing is open or
    // when the open tool returns false.
    if (!open || !open->move(pointer))
        tool(_tool).hover(pointer, previous);
}

void RasterCanvas::_release()
{
    // This test must come before the mode is cleared. Still being pending means the pointer never
    // passed the threshold, so the colour is taken at the press point, not where the button came
    // up.
    if (_navigation_mode == QLatin1String("alt_pending")) {
        tool(ToolId::eyedropper).press(ToolPointer{_alt_pick_point, _alt_pick_screen});
        Q_EMIT status_changed(QStringLiteral("Color picked"));
    }
    _navigation_mode.clear();
    _alt_pick_moved = false;
    // Every family is asked, not just _pointer_tool, so an interaction open in another one is
    // closed too.
    for (const std::unique_ptr<CanvasTool>& family : _families) {
        if (family->interaction_open())
            family->release();
    }
    _pointer_tool = nullptr;
}

void RasterCanvas::finish_pending_interaction()
{
    // An open interaction ends by the same path as lifting the button; the text edit is finished
    // here only when none is open.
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
        // An open interaction ends even while the mouse is blocked; otherwise a mouse drag
        // interrupted by pen contact would stay open. Playback is not tested, so a drag begun
        // before it can still end.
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
        // A pen hovering with no pressure and no button does not count as contact, so it leaves
        // the mouse usable.
        const bool contact = type == QEvent::TabletPress || _tablet_contact_active || sample.pressure > 0.001
            || event->buttons() != Qt::NoButton;
        // Noted before the playback test, so mouse events sent along with the pen are held back
        // even when the packet itself is ignored.
        if (contact) {
            _last_tablet_contact_time = now;
            _tablet_contact_seen = true;
        }
        const bool press_or_move = type == QEvent::TabletPress || type == QEvent::TabletMove;
        if (_playback && press_or_move)
            return;
        if (type == QEvent::TabletPress) {
            _tablet_contact_active = true;
            // A press that names no button is taken as the left one, so the pen tip reaches the
            // tools.
            const Qt::MouseButton button = event->button() == Qt::NoButton ? Qt::LeftButton : event->button();
            _press(position.x(), position.y(), sample, button, event->modifiers());
        } else if (type == QEvent::TabletMove) {
            _move(position.x(), position.y(), sample, event->modifiers());
        } else if (type == QEvent::TabletRelease) {
            // Restarts the blocking window even for a release that had no press before it.
            _last_tablet_contact_time = now;
            _tablet_contact_seen = true;
            _release();
            // Cleared after _release, so the mouse stays blocked while the tools finish.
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
        // Up and down steps undo each other except at a limit: from 15, a step up gives 16 instead
        // of 16.8, and the next step down about 14.29.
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
        tool<TextTool>().follow_view();
    });
}

void RasterCanvas::leaveEvent(QEvent* event)
{
    // The brush ring stays where the pointer left.
    QWidget::leaveEvent(event);
}

} // namespace morvane
