// The input side of the timeline strip: mouse and pen share one press, move and release; the
// pen also zooms and grabs the mouse; the wheel zooms and scrolls; the context menu asks for the
// rest. Everything leaves as a request signal.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QContextMenuEvent>
#include <QMenu>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QTabletEvent>
#include <QWheelEvent>

#include "core/project/raster_project.h"
#include "core/util/numeric.h"
#include "ui/startup/failure_hooks.h"
#include "ui/timeline/timeline_widget.h"

namespace morvane {

namespace {

// Mouse events the system makes from pen input arrive within this time of the pen event.
constexpr double MOUSE_AFTER_PEN_SECONDS = 0.08;
// Pen movement that widens or narrows the cells by 2 px while zooming.
constexpr double PEN_ZOOM_STEP_PX = 6.0;

} // namespace

void TimelineWidget::_store_selection(const QList<int>& frames)
{
    _selected_frames = std::set<int>(frames.begin(), frames.end());
}

bool TimelineWidget::_past_drag_threshold(double x) const
{
    // Only sideways travel counts. The limit is 3 px, or more on dense screens: a device pixel
    // ratio of 2 makes it 4. Without it, a slight slip during a click would start a drag.
    return std::abs(x - _press_x) >= std::max(3.0, 2.0 * devicePixelRatioF());
}

// Idle means no handle was hit. The handles are the outer edges of the first and last selected
// key, each with a reach of a quarter cell but at least 5 px. With 28 px cells, keys 10 and 14 and
// a left edge at 100, the right edge lies at 100 + 4 * 28 + 28 = 240, so 93 to 107 and 233 to 247
// hit.
TimelineWidget::Mode TimelineWidget::_retime_handle_hit(double x) const
{
    const std::vector<int> keys = _selected_active_keys();
    if (keys.size() < 2)
        return Mode::Idle;
    const double left = x_for_frame(keys.front());
    const double right = x_for_frame(keys.back()) + _cell_width;
    const double tolerance = std::max(5, _cell_width / 4);
    if (std::abs(x - left) <= tolerance)
        return Mode::RetimeLeft;
    if (std::abs(x - right) <= tolerance)
        return Mode::RetimeRight;
    return Mode::Idle;
}

// Works out the selection without storing it. Ctrl toggles one frame but adds it only when the
// active layer has a key there; Shift takes the keys from an anchor to the click; a plain click
// takes the frame alone. The result is never empty: toggling off the last frame gives it back.
QList<int> TimelineWidget::_selection_for_click(int frame, Qt::KeyboardModifiers modifiers) const
{
    const SceneModel& scene = _project->scene();
    const QString active = _active_layer_id();
    if (modifiers & Qt::ControlModifier) {
        std::set<int> result = _selected_frames;
        if (result.count(frame))
            result.erase(frame);
        else if (scene.exact(active, frame))
            result.insert(frame);
        if (result.empty())
            return {frame};
        return QList<int>(result.begin(), result.end());
    }
    if ((modifiers & Qt::ShiftModifier) && !_selected_frames.empty()) {
        // The nearest selected frame to the current one; of two equally near, the earlier.
        const int current = _current_frame();
        int anchor = *_selected_frames.begin();
        for (int selected : _selected_frames)
            if (std::abs(selected - current) < std::abs(anchor - current))
                anchor = selected;
        const std::vector<int>& keys = scene.sorted_keys(active);
        // Both ends are included and the click may lie on either side of the anchor: with keys 3,
        // 8, 12 and 15, anchor 12 and a click on 3 give 3, 8, 12. The earlier selection is
        // replaced, not extended.
        const auto first = std::lower_bound(keys.begin(), keys.end(), std::min(anchor, frame));
        const auto last = std::upper_bound(keys.begin(), keys.end(), std::max(anchor, frame));
        if (first == last)
            return {frame};
        return QList<int>(first, last);
    }
    return {frame};
}

// Repeats within one frame are dropped, so a slow drag does not send the same request for each
// pixel. Press and release pass force, which sends the first and the final frame whatever was sent
// before.
void TimelineWidget::_emit_scrub(double x, bool force)
{
    const int frame = frame_at(x);
    if (!force && _last_scrub_frame == frame)
        return;
    _last_scrub_frame = frame;
    Q_EMIT frame_requested(frame);
    Q_EMIT scrubbed(frame);
}

// Sets the start values that the move and release handlers measure from, then picks the gesture by
// place: scrubbing on the ruler and from the minimap down, then retime handles, then keys, then a
// box selection.
void TimelineWidget::_pointer_press(QPointF position, Qt::KeyboardModifiers modifiers)
{
    setFocus(Qt::MouseFocusReason);
    const double x = position.x();
    const int frame = frame_at(x);
    _press_frame = _box_frame = frame;
    _press_x = x;
    _drag_delta = 0;
    _retime_scale = 1.0;

    const TimelineBands b = bands();
    if (position.y() <= b.ruler || position.y() >= b.minimap_top) {
        _mode = Mode::Scrub;
        _last_scrub_frame.reset();
        Q_EMIT scrub_started();
        _emit_scrub(x, true);
        return;
    }
    // Comes before the key test because a handle reaches into the cell of an end key; a press
    // there would otherwise select that key alone and lose the span to be retimed.
    if (const Mode handle = _retime_handle_hit(x); handle != Mode::Idle) {
        _mode = handle;
        const std::vector<int> keys = _selected_active_keys();
        // The opposite end stays where it is.
        _retime_pivot = handle == Mode::RetimeLeft ? keys.back() : keys.front();
        return;
    }
    if (_project->scene().exact(_active_layer_id(), frame)) {
        _mode = Mode::KeyPending;
        // The selection is settled on the press, so a drag that follows carries it along. Without
        // a modifier that is the pressed key alone.
        const QList<int> selection = _selection_for_click(frame, modifiers);
        _store_selection(selection);
        Q_EMIT selection_requested(_sorted_selection());
        Q_EMIT frame_requested(frame);
    } else {
        _mode = Mode::BoxPending;
        Q_EMIT frame_requested(frame);
        if (!(modifiers & Qt::ControlModifier)) {
            _store_selection({frame});
            Q_EMIT selection_requested({frame});
        }
    }
    update();
}

// A small state machine: the pending modes wait for the drag threshold, then fall through so that
// the event that crosses it already takes effect. Scrubbing and box selection send requests while
// moving; key drags and retimes only change the preview and are sent by _pointer_release.
void TimelineWidget::_pointer_move(QPointF position)
{
    const double x = position.x();
    switch (_mode) {
    case Mode::Idle:
        return;
    case Mode::Scrub:
        _emit_scrub(x, false);
        return;
    case Mode::RetimeLeft:
    case Mode::RetimeRight: {
        const std::vector<int> keys = _selected_active_keys();
        if (keys.size() < 2)
            return;
        const int moving = _mode == Mode::RetimeLeft ? keys.front() : keys.back();
        const int old_span = moving - _retime_pivot;
        const int new_span = frame_at(x) - _retime_pivot;
        // Example: keys 10 to 20 pulled by the right handle have pivot 10 and span 10, so the
        // pointer on 25 gives 15 / 10 = 1.5. The absolute value keeps the scale positive once the
        // pointer crosses the pivot, and the floor of 0.01 keeps it above zero on the pivot
        // itself.
        _retime_scale = old_span == 0 ? 1.0 : std::max(0.01, std::abs(double(new_span) / old_span));
        update();
        return;
    }
    case Mode::BoxPending:
        if (!_past_drag_threshold(x))
            return;
        _mode = Mode::BoxSelect;
        [[fallthrough]];
    case Mode::BoxSelect: {
        _box_frame = frame_at(x);
        const std::vector<int>& keys = _project->scene().sorted_keys(_active_layer_id());
        const auto first = std::lower_bound(keys.begin(), keys.end(), std::min(_press_frame, _box_frame));
        const auto last = std::upper_bound(keys.begin(), keys.end(), std::max(_press_frame, _box_frame));
        const QList<int> selection = first == last ? QList<int>{_box_frame} : QList<int>(first, last);
        _store_selection(selection);
        Q_EMIT selection_requested(selection);
        update();
        return;
    }
    case Mode::KeyPending:
        if (!_past_drag_threshold(x) || _selected_active_keys().empty())
            return;
        _mode = Mode::KeyDrag;
        [[fallthrough]];
    case Mode::KeyDrag: {
        // Measured in pixels from the press, not with frame_at, whose clamping would stop the
        // shift at the range's ends. With 28 px cells, 40 px is 1.43 cells and shifts by 1, 45 px
        // is 1.61 and shifts by 2.
        const int delta = int(round_to_int((x - _press_x) / std::max(1, _cell_width)));
        if (delta != _drag_delta) {
            _drag_delta = delta;
            update();
        }
        return;
    }
    }
}

void TimelineWidget::_pointer_release(QPointF position)
{
    const Mode mode = _mode;
    const int delta = _drag_delta;
    const double scale = _retime_scale;
    // The interaction is over before any request runs, whatever its handler does.
    _mode = Mode::Idle;
    _drag_delta = 0;
    _retime_scale = 1.0;
    if (mode == Mode::Scrub) {
        _emit_scrub(position.x(), true);
        _last_scrub_frame.reset();
        Q_EMIT scrub_finished();
    } else if (mode == Mode::KeyDrag && delta != 0) {
        Q_EMIT move_requested(_sorted_selection(), delta);
    } else if ((mode == Mode::RetimeLeft || mode == Mode::RetimeRight) && std::abs(scale - 1.0) > 0.0001) {
        Q_EMIT retime_requested(_sorted_selection(), scale, _retime_ripple, _retime_snapping, _retime_pivot);
    }
    _last_scrub_frame.reset();
    update();
}

// False until a pen event has been seen. tabletEvent renews the time on each event it gets, so
// mouse events stay out for 0.08 s after the last one and a pen stroke is not handled a second
// time as a mouse stroke.
bool TimelineWidget::_mouse_blocked_by_pen() const
{
    return _last_pen_time && _clock() - *_last_pen_time < MOUSE_AFTER_PEN_SECONDS;
}

void TimelineWidget::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    run_guarded([&] {
        if (_mouse_blocked_by_pen() || event->button() != Qt::LeftButton)
            return;
        _pointer_press(event->position(), event->modifiers());
    });
}

void TimelineWidget::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    run_guarded([&] {
        if (!_mouse_blocked_by_pen())
            _pointer_move(event->position());
    });
}

void TimelineWidget::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    run_guarded([&] {
        if (!_mouse_blocked_by_pen())
            _pointer_release(event->position());
    });
}

void TimelineWidget::_release_tablet_grabs()
{
    if (!_pen_grabbed)
        return;
    _pen_grabbed = false;
    releaseMouse();
}

void TimelineWidget::tabletEvent(QTabletEvent* event)
{
    run_guarded([&] {
        _last_pen_time = _clock();
        constexpr Qt::MouseButtons barrel_buttons = Qt::RightButton | Qt::MiddleButton;
        const bool barrel = (event->button() & barrel_buttons) || (event->buttons() & barrel_buttons);
        const bool zoom_gesture = (event->modifiers() & Qt::ControlModifier) || barrel;
        const QPointF position = event->position();
        switch (event->type()) {
        case QEvent::TabletPress:
            // The pointer's events keep coming here while the pen is down; a grab that cannot
            // be had (a hidden strip) is simply not taken.
            if (isVisible()) {
                grabMouse();
                _pen_grabbed = true;
            }
            // The choice is made at the press and kept in _pen_zooming: letting go of Ctrl halfway
            // does not turn the zoom into a drag.
            if (zoom_gesture) {
                _pen_zooming = true;
                _pen_zoom_last = position;
                _pen_zoom_anchor_x = position.x();
                _pen_zoom_sum = 0.0;
                setCursor(Qt::SizeHorCursor);
            } else {
                _pointer_press(position, event->modifiers());
            }
            break;
        case QEvent::TabletMove:
            if (_pen_zooming) {
                const double dx = position.x() - _pen_zoom_last.x();
                const double dy = _pen_zoom_last.y() - position.y();
                _pen_zoom_sum += std::abs(dx) >= std::abs(dy) ? dx : dy;
                const int steps = int(truncate_to_int(_pen_zoom_sum / PEN_ZOOM_STEP_PX));
                if (steps != 0) {
                    // Taking off only the used steps keeps slow movement from being lost: a sum of
                    // 15 px gives 2 steps, 4 px more cell width, and leaves 3 px.
                    _pen_zoom_sum -= steps * PEN_ZOOM_STEP_PX;
                    set_cell_width_anchored(_cell_width + 2 * steps, _pen_zoom_anchor_x);
                }
                _pen_zoom_last = position;
            } else if (_mode != Mode::Idle || event->pressure() > 0) {
                _pointer_move(position);
            }
            break;
        case QEvent::TabletRelease:
            if (_pen_zooming) {
                _pen_zooming = false;
                _pen_zoom_sum = 0.0;
                unsetCursor();
            } else {
                _pointer_release(position);
            }
            _release_tablet_grabs();
            break;
        default:
            break;
        }
    });
    // Qt makes a mouse event of a tablet event that nobody accepts, so accepting stops the second
    // delivery at its source.
    event->accept();
}

// Zooms so that the frame under anchor_x stays under it, and reports whether the width changed.
// With a range from 1, offset 10 and 28 px cells, x = 100 shows frame 14; at 40 px that x is in
// column 2, so the offset becomes 14 - 1 - 2 = 11.
bool TimelineWidget::set_cell_width_anchored(int width, double anchor_x)
{
    const int new_width = clamp(width, TIMELINE_MIN_CELL_WIDTH, TIMELINE_MAX_CELL_WIDTH);
    if (new_width == _cell_width)
        return false;
    // Has to be read before the width changes, since frame_at uses the old cells.
    const int anchor_frame = frame_at(anchor_x);
    _cell_width = new_width;
    const int columns = int(std::floor(std::max(0.0, anchor_x) / new_width));
    offset = std::max(0, anchor_frame - _project->scene().frame_start() - columns);
    // Near the end of the range the clamping in here wins over the anchor.
    _sync_scrollbar();
    _drop_band_caches();
    update();
    return true;
}

void TimelineWidget::wheelEvent(QWheelEvent* event)
{
    run_guarded([&] {
        const QPoint pixels = event->pixelDelta();
        const QPoint angle = event->angleDelta();
        const bool has_pixels = !pixels.isNull();
        if (event->modifiers() & Qt::ControlModifier) {
            int delta = has_pixels ? pixels.y() : angle.y();
            if (delta == 0)
                delta = has_pixels ? pixels.x() : angle.x();
            // Pixel scrolling changes the width by 1 px per 24 px of travel, at least 1, so 60 px
            // gives 2; a wheel without pixel data gives 2 per event.
            const int step = has_pixels ? std::max(1, std::abs(delta) / 24) : 2;
            set_cell_width_anchored(delta > 0 ? _cell_width + step : _cell_width - step, event->position().x());
        } else {
            double frames = 0.0;
            if (has_pixels) {
                const int raw = std::abs(pixels.x()) >= std::abs(pixels.y()) ? pixels.x() : pixels.y();
                // Positive travel lowers the offset, hence the minus sign. Cells of 28 px need
                // 0.65 * 28 = 18.2 px of travel per frame.
                frames = -raw / std::max(8.0, 0.65 * _cell_width);
            } else {
                const int raw = angle.x() != 0 ? angle.x() : angle.y();
                frames = -raw / 120.0 * ((event->modifiers() & Qt::ShiftModifier) ? 6 : 3);
            }
            // The fraction is carried over between events, so fine movement adds up: -30 px at
            // 18.2 px a frame is 1.65 frames, of which 1 scrolls now and 0.65 waits.
            _wheel_remainder += frames;
            const int whole = int(truncate_to_int(_wheel_remainder));
            if (whole != 0) {
                _wheel_remainder -= whole;
                offset = clamp(offset + whole, 0, _mapping().maximum_offset());
                _sync_scrollbar();
            }
        }
        update();
    });
    event->accept();
}

void TimelineWidget::_numeric_retime()
{
    // No prompt and a cancelled prompt both end here without a request. An answer of 150 is sent
    // as scale 1.5, with the first selected frame as the pivot.
    const std::optional<double> percent = retime_prompt ? retime_prompt(this) : std::nullopt;
    if (!percent)
        return;
    const int pivot = _selected_frames.empty() ? _current_frame() : *_selected_frames.begin();
    Q_EMIT retime_requested(_sorted_selection(), *percent / 100.0, _retime_ripple, _retime_snapping, pivot);
}

void TimelineWidget::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    run_guarded([&] {
        const int frame = frame_at(event->pos().x());
        const bool audio_band = event->pos().y() >= bands().minimap_top;
        // An entry whose request nobody handles yet is shown disabled.
        const auto handled = [this](auto signal) { return isSignalConnected(QMetaMethod::fromSignal(signal)); };

        QMenu menu(this);
        QAction* replace_audio = nullptr;
        QAction* clear_audio = nullptr;
        if (audio_band) {
            replace_audio = menu.addAction(QStringLiteral("Change / Replace Timeline WAV Audio"));
            replace_audio->setEnabled(handled(&TimelineWidget::audio_replace_requested));
            clear_audio = menu.addAction(QStringLiteral("Remove Timeline Audio"));
            clear_audio->setEnabled(!_project->scene().audio_path.trimmed().isEmpty()
                                    && handled(&TimelineWidget::audio_clear_requested));
            menu.addSeparator();
        }
        QAction* copy = menu.addAction(QStringLiteral("Copy Selected Frames"));
        copy->setEnabled(handled(&TimelineWidget::copy_requested));
        QAction* paste = menu.addAction(QStringLiteral("Paste at Current Frame"));
        paste->setEnabled(handled(&TimelineWidget::paste_requested));
        QAction* remove = menu.addAction(QStringLiteral("Delete Selected Frames"));
        remove->setEnabled(handled(&TimelineWidget::delete_requested));
        menu.addSeparator();
        QAction* numeric = menu.addAction(QStringLiteral("Numeric Retime Selected..."));
        numeric->setEnabled(handled(&TimelineWidget::retime_requested));
        QAction* ripple = menu.addAction(QStringLiteral("Ripple Retime"));
        ripple->setCheckable(true);
        ripple->setChecked(_retime_ripple);
        QAction* snap = menu.addAction(QStringLiteral("Snap Retime to Frames"));
        snap->setCheckable(true);
        snap->setChecked(_retime_snapping);
        menu.addSeparator();
        const QString number = QString::number(frame);
        QAction* insert = menu.addAction(QStringLiteral("Add Frame After ") + number);
        insert->setEnabled(handled(&TimelineWidget::insert_blank_requested));
        QAction* remove_frame = menu.addAction(QStringLiteral("Remove Frame ") + number);
        remove_frame->setEnabled(handled(&TimelineWidget::remove_inbetween_requested));
        QAction* hold = menu.addAction(QStringLiteral("Extend Hold to Frame ") + number);
        hold->setEnabled(handled(&TimelineWidget::hold_requested));

        // Qt flips a checkable entry when it is triggered, so isChecked() below already gives the
        // new choice. The two options only change what later retime requests carry.
        QAction* chosen = run_menu ? run_menu(menu, event->globalPos()) : nullptr;
        if (!chosen || !chosen->isEnabled())
            return;
        if (chosen == replace_audio)
            Q_EMIT audio_replace_requested();
        else if (chosen == clear_audio)
            Q_EMIT audio_clear_requested();
        else if (chosen == copy)
            Q_EMIT copy_requested();
        else if (chosen == paste)
            Q_EMIT paste_requested();
        else if (chosen == remove)
            Q_EMIT delete_requested();
        else if (chosen == numeric)
            _numeric_retime();
        else if (chosen == ripple)
            _retime_ripple = ripple->isChecked();
        else if (chosen == snap)
            _retime_snapping = snap->isChecked();
        else if (chosen == insert)
            Q_EMIT insert_blank_requested(frame);
        else if (chosen == remove_frame)
            Q_EMIT remove_inbetween_requested(frame);
        else if (chosen == hold)
            Q_EMIT hold_requested(frame);
    });
}

} // namespace morvane
