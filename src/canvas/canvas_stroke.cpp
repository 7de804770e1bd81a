// The draw tool's strokes: the press opens the key's image and a tile capture, moves become
// smoothed pressure packets that are painted once the end taper can no longer reach them, and
// the release paints the rest (or a tap, or the Shift line) and hands over one undo record.
//
// Every dab of a stroke lands in the image the press took, whatever frame or layer becomes
// current while the pen is down, so that the capture and the record describe exactly that key.

#include <cmath>
#include <utility>

#include <QPainter>
#include <QPen>

#include "canvas/raster_canvas.h"
#include "core/health/memory.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

// Carries a pen or mouse stroke from press to release, with its state held in one structure that
// the press fills and the release resets. Each move is streamlined and smoothed into a packet at
// the back of a queue. The flush takes packets from the front once they are ready, has them
// planned into short segments, and the brush paints those, once per symmetry copy. Painted areas
// add up in the stroke until a refresh takes them. A Shift stroke queues nothing while moving; its
// whole line becomes one packet at the release. The tile capture has to exist before the first
// dab.
QRectF unite(const QRectF& a, const QRectF& b)
{
    if (b.isNull())
        return a;
    if (a.isNull())
        return b;
    return a.united(b);
}

} // namespace

// Paints one segment once for each symmetry transform, collects the painted areas for the next
// refresh, and tells whether any copy painted something.
bool RasterCanvas::_render_brush_segment(QImage& image, QPointF start, QPointF end, const TabletSample& sample,
                                         TileUndo* undo, bool alpha_locked, const QPainterPath& clip_path,
                                         bool flat_caps)
{
    bool any = false;
    for (const QTransform& copy : _symmetry_transforms()) {
        QRectF area;
        if (copy.isIdentity()) {
            area = _brush.render_segment(image, start, end, sample, undo, alpha_locked, clip_path, flat_caps);
        } else {
            // The selection clip turns with the copy.
            const QPainterPath clip = clip_path.isEmpty() ? clip_path : copy.map(clip_path);
            area = _brush.render_segment(image, copy.map(start), copy.map(end), sample, undo, alpha_locked, clip,
                                         flat_caps);
        }
        // The brush has already run by this point, so a true result from one copy does not skip
        // the later ones.
        any = any || !area.isNull();
        _stroke.refresh_area = unite(_stroke.refresh_area, QRectF(_brush.last_painted_area()));
    }
    return any;
}

void RasterCanvas::_paint_dab(QPointF point, const TabletSample& sample)
{
    // A dab is a segment with a tiny offset between its ends, which lets it use the same painting
    // and symmetry path as a move.
    _render_brush_segment(*_stroke.image, point, point + QPointF(DAB_OFFSET, DAB_OFFSET), sample,
                          _stroke.undo_builder.get(), _stroke.stroke_alpha_locked, _selection.path, false);
    _project.mark_dirty(_stroke.stroke_frame, _stroke.stroke_layer_id);
    // Taking the area and leaving an empty one behind keeps the next refresh from repeating this
    // region.
    refresh_region(std::exchange(_stroke.refresh_area, QRectF()));
}

void RasterCanvas::_send_stroke_marks()
{
    if (!_stroke.marks_pending)
        return;
    const OwnEdit own(*this);
    // Cleared here and set again by the next painted flush, so several flushes in between cost a
    // single mark.
    _stroke.marks_pending = false;
    _project.mark_dirty(_stroke.stroke_frame, _stroke.stroke_layer_id);
}

bool RasterCanvas::_background_preparation_allowed() const
{
    return !_playback && !_scrubbing && !_project.low_memory_mode()
        && _project.memory_pressure_level() != QLatin1String(MEMORY_CRITICAL);
}

// Has the layers below the active one blended in the background, for one frame and layer at a
// time. Repeated calls are cheap: a stack that already matches and has settled returns early.
void RasterCanvas::_prepare_patch_stack()
{
    if (!_background_preparation_allowed())
        return;
    // While drawing, the stroke's own frame counts, even if another one has become current.
    const int frame = _drawing ? _stroke.stroke_frame : _project.current_frame();
    const CanvasProject::PaintTarget target = _project.active_paint_target();
    // If the active layer changed during a stroke, its stack would not serve the layer being
    // painted.
    if (!target.raster || target.locked || (_drawing && target.id != _stroke.stroke_layer_id))
        return;
    const bool same = _patch_stack && _patch_stack->frame() == frame && _patch_stack->layer_id() == target.id;
    if (same && _patch_stack->preparation_settled())
        return;
    // Other modes are composited in full on every refresh: no patch would use the layers.
    if (!_project.active_layer_look().normal_blend)
        return;
    // A matching stack that has not settled is kept and asked again; one for another frame or
    // layer is replaced.
    if (!same)
        _patch_stack.emplace(frame, target.id, QSize(_project.width(), _project.height()));
    // A filtered layer is shown without its filter during the stroke, so the split leaves the
    // filter out too.
    const std::optional<QStringList> bypass =
        target.filtered ? std::optional<QStringList>(QStringList{target.id}) : std::nullopt;
    std::optional<SceneRenderer::StackSplit> split = _project.split_stack(frame, target.id, bypass);
    if (!split) {
        _patch_stack->skip_preparation();
        return;
    }
    _patch_stack->prepare_below_in_background(std::move(split->below));
}

// The checks come first, so a refused press changes neither the key nor a stroke in progress.
// After them the order matters: marks, image, tile capture, brush, and only then the first dab.
void RasterCanvas::_begin_draw(QPointF point, const TabletSample& sample, Qt::KeyboardModifiers modifiers)
{
    const CanvasProject::PaintTarget target = _project.active_paint_target();
    if (!target.raster) {
        Q_EMIT status_changed(QStringLiteral("Use the Text tool or rasterize this text layer before painting"));
        return;
    }
    if (target.locked) {
        Q_EMIT status_changed(QStringLiteral("Active layer is locked"));
        return;
    }
    if (!_workspace_rect().contains(point))
        return;
    const OwnEdit own(*this);
    // A press without the release of the previous stroke (a lost pen event) closes that one first.
    if (_drawing)
        _finish_draw();
    _stroke_mapping.reset();

    const int frame = _project.current_frame();
    // The two buffers are moved out and back around the reset, which keeps their allocated memory
    // from stroke to stroke.
    std::vector<double> positions = std::move(_stroke.positions);
    std::vector<PlannedSegment> segments = std::move(_stroke.segments);
    _stroke = StrokeState{};
    _stroke.positions = std::move(positions);
    _stroke.segments = std::move(segments);
    _stroke.stroke_start = point;
    _stroke.stroke_preview_end = point;
    _stroke.stroke_straight_mode = has_modifier(modifiers, Qt::ShiftModifier);
    _stroke.stroke_start_sample = sample;
    _stroke.stroke_current_sample = sample;
    // The taper profile starts at distance 0 with the sample of the press.
    _stroke.stroke_start_taper_profile.emplace_back(0.0, sample);

    // Noted before the image is opened, so that the release can put back the key's state from
    // before the stroke.
    const CanvasProject::EditMarks marks = _project.note_edit_marks(frame, target.id);
    _stroke.stroke_frame = frame;
    _stroke.stroke_layer_id = target.id;
    _stroke.stroke_created_key = marks.created;
    _stroke.stroke_was_dirty = marks.was_dirty;
    _stroke.stroke_was_nonempty = marks.was_nonempty;
    _stroke.stroke_alpha_locked = target.alpha_locked;

    // An alpha-locked layer needs the held drawing's pixels in the new key to protect them.
    std::shared_ptr<QImage> image = _project.edit_image(frame, target.id, target.alpha_locked);
    // Paired with the end call in the release, which uses the same stored frame and layer.
    _project.begin_live_edit(frame, target.id);
    _stroke.image = image;

    _stroke_filter_bypass = target.filtered;
    if (_stroke_filter_bypass) {
        // The whole frame is composited once with this layer's filter bypassed; the release
        // composites it again with the filter.
        _composite = _project.composite(frame, 1.0, std::nullopt, true, QStringList{target.id});
        _composite_frame = frame;
        update();
    }
    // An alpha-locked new key already holds the same pixels as the held drawing, so the view does
    // not change and needs no redraw.
    if (marks.created && !target.alpha_locked && !_stroke_filter_bypass) {
        // The held drawing leaves the view at once: the new key is blank.
        invalidate(frame);
        refresh_frame();
    }

    _stroke.undo_builder =
        std::make_unique<TileUndo>(QSize(_project.width(), _project.height()), frame, target.id, *image);
    _brush.begin_stroke(*image, point);

    _drawing = true;
    // Unless the hover before the press has done so, the layers under this one are blended now,
    // beside the first packets.
    _prepare_patch_stack();
    _last_canvas = point;
    _last_time = _clocks.paint() / 1000.0;
    _last_sample = sample;

    // A straight stroke paints nothing yet: its end, and so its taper, is known only at the
    // release.
    if (_stroke.stroke_straight_mode) {
        update();
        return;
    }
    // Only this copy has its pressure lowered; the stored samples keep the real value for
    // smoothing and the taper profile.
    TabletSample dab = sample;
    // A tapered pen stroke begins at the brush's minimum width.
    if (!sample.is_mouse() && _brush.start_taper_enabled)
        dab.pressure = 0.0;
    _paint_dab(point, dab);
    Q_EMIT content_changed(frame);
}

void RasterCanvas::_continue_draw(QPointF point, const TabletSample& sample, Qt::KeyboardModifiers)
{
    // The tile capture exists only between press and release, so it serves as the test for an open
    // stroke.
    if (!_stroke.undo_builder)
        return;
    const OwnEdit own(*this);
    // Snapping is measured from the start of the stroke. A direction once found is kept until a
    // later snap gives another, so the line does not jump between guides.
    if (_guides_enabled || _rulers_enabled) {
        const GuideSnap snap =
            _snap_to_active_guide(_stroke.stroke_start, point, _stroke.stroke_constraint_vector);
        point = snap.point;
        if (snap.direction)
            _stroke.stroke_constraint_vector = snap.direction;
    }
    _stroke.stroke_preview_end = point;
    _stroke.stroke_current_sample = sample;
    if (_stroke.stroke_straight_mode) {
        _last_canvas = point;
        _last_sample = sample;
        update();
        return;
    }

    // The packet ends at the streamlined point, not under the pen, and the next move starts from
    // there.
    const QPointF next = streamline_point(_last_canvas, point, _brush.streamline);
    const QPointF delta = next - _last_canvas;
    const double distance = std::hypot(delta.x(), delta.y());
    const TabletSample smoothed = smooth_sample(_last_sample, sample, _brush.pressure_smoothing);
    const double now = _clocks.paint() / 1000.0;
    const double width = _brush.pressure_width(smoothed);
    const double spacing = _brush.adaptive_spacing(distance, now - _last_time, width);
    const double pressure_change = std::abs(smoothed.pressure - _last_sample.pressure);
    // The last position and time stay unchanged on a skipped move, so small moves add up until one
    // is long enough to paint.
    if (skip_move(distance, spacing, pressure_change)) {
        // Smoothing runs on over skipped moves; the packet start stays put.
        _last_sample = smoothed;
        return;
    }

    PressurePacket packet;
    packet.start = _last_canvas;
    packet.end = next;
    packet.start_sample = _last_sample;
    packet.end_sample = smoothed;
    packet.kind = _brush.spec().kind;
    packet.steps = packet_steps(distance, spacing, pressure_change, packet_segment_limit(packet.kind));
    // Places the packet along the stroke: after 40 pixels, a move of 12 runs from 40 to 52. The
    // running length grows only after this.
    packet.distance_start = _stroke.stroke_distance;
    packet.distance_end = _stroke.stroke_distance + distance;
    // Has to run before the packet is moved into the queue, as it reads the packet's samples and
    // distances.
    record_start_taper_packet(_stroke.stroke_start_taper_profile, packet, _brush.taper_length_pixels(), _brush.size);
    _stroke.pressure_tail_packets.push_back(std::move(packet));
    _stroke.stroke_distance += distance;
    // One move of at least the threshold is enough; the release uses this to choose between the
    // queued packets and a single tap.
    _stroke.stroke_had_motion = _stroke.stroke_had_motion || distance >= MOTION_THRESHOLD;

    _flush_pressure_tail(false);

    _last_canvas = next;
    _last_time = now;
    _last_sample = smoothed;
}

// Paints the queued packets that are ready, oldest first. The end taper is measured back from the
// stroke's end, which moves on with the pen, so the newest packets wait; the final flush has the
// end fixed.
void RasterCanvas::_flush_pressure_tail(bool final)
{
    std::deque<PressurePacket>& packets = _stroke.pressure_tail_packets;
    if (packets.empty() || !_stroke.undo_builder)
        return;
    const double total = std::max(0.0, _stroke.stroke_distance);
    const double hold_back =
        tail_hold_back(packets.back(), final, _brush.end_taper_enabled, _brush.taper_length_pixels());
    const std::size_t ready = packets_ready(packets, total, hold_back, final);
    bool painted = false;
    for (std::size_t i = 0; i < ready; ++i) {
        // Moved out before the pop, which destroys the queue's element.
        const PressurePacket packet = std::move(packets.front());
        packets.pop_front();
        // The call stands left of the operator so it runs for each packet; the other way round,
        // painting would stop after the first success.
        painted = _render_pressure_packet(packet, final, total) || painted;
    }
    if (!painted)
        return;
    // The press marked the key already; the marks and their notice follow once per refresh.
    _stroke.marks_pending = true;
    refresh_region(std::exchange(_stroke.refresh_area, QRectF()));
}

bool RasterCanvas::_render_pressure_packet(const PressurePacket& packet, bool final, double total)
{
    if (!_stroke.undo_builder || !_stroke.image)
        return false;
    PacketShape shape;
    // Tapering needs a pen, a brush kind that allows it, and pressure acting on size or opacity; a
    // mouse stroke stays even.
    shape.tapered = !packet.end_sample.is_mouse() && !is_untapered_kind(packet.kind)
        && (_brush.size_pressure_enabled || _brush.opacity_pressure_enabled);
    // Set by the first packet painted and then kept, so packets painted later do not taper by a
    // different length as the stroke grows.
    if (_stroke.stroke_symmetric_taper_length <= 0.0)
        _stroke.stroke_symmetric_taper_length = frozen_taper_length(_brush.taper_length_pixels(), final, total);
    shape.taper_length = std::max(1.0, _stroke.stroke_symmetric_taper_length);
    shape.start_taper = _brush.start_taper_enabled;
    shape.end_taper = _brush.end_taper_enabled;
    shape.final = final;
    shape.total = total;
    shape.step = taper_sampling_step(_brush.size);
    // Fills the stroke's reusable buffers; the loops below paint the planned segments in order.
    plan_packet_segments(packet, shape, _stroke.stroke_start_taper_profile, _stroke.positions, _stroke.segments);

    bool any = false;
    const std::vector<QTransform>& copies = _symmetry_transforms();
    if (copies.size() == 1 && copies.front().isIdentity()) {
        // Without symmetry the segments go straight to the brush.
        QRect painted;
        for (const PlannedSegment& segment : _stroke.segments) {
            const QRectF area = _brush.render_segment(*_stroke.image, segment.start, segment.end, segment.sample,
                                                      _stroke.undo_builder.get(), _stroke.stroke_alpha_locked,
                                                      _selection.path, segment.flat_caps);
            any = any || !area.isNull();
            painted |= _brush.last_painted_area();
        }
        _stroke.refresh_area = unite(_stroke.refresh_area, QRectF(painted));
        return any;
    }
    // With symmetry each segment is painted for all copies in turn, and the helper collects the
    // refresh area itself.
    for (const PlannedSegment& segment : _stroke.segments) {
        const bool painted = _render_brush_segment(*_stroke.image, segment.start, segment.end, segment.sample,
                                                   _stroke.undo_builder.get(), _stroke.stroke_alpha_locked,
                                                   _selection.path, segment.flat_caps);
        any = any || painted;
    }
    return any;
}

// Ends the stroke in one of three ways: it flushes the held packets, paints a tap, or paints the
// Shift line. Then it refreshes, closes the capture, resets the state, and reports a record or
// restores the marks.
void RasterCanvas::_finish_draw()
{
    if (!_drawing)
        return;
    const OwnEdit own(*this);
    _drawing = false;

    if (!_stroke.stroke_straight_mode) {
        if (_stroke.stroke_had_motion)
            _flush_pressure_tail(true);
        else if (_stroke.undo_builder && !_stroke.stroke_start_sample.is_mouse())
            // Held-back packets of a motionless pen stroke give way to one tap.
            _paint_dab(_stroke.stroke_start, _stroke.stroke_current_sample);
    } else if (_stroke.undo_builder) {
        const StraightLine line = straight_line(_stroke.stroke_start, _stroke.stroke_preview_end,
                                                _brush.pressure_width(_stroke.stroke_current_sample));
        // The flush reads this as the stroke's total length, so it has to be set before the packet
        // is queued.
        _stroke.stroke_distance = line.length;
        PressurePacket packet;
        packet.start = _stroke.stroke_start;
        packet.end = line.end;
        // The line runs from the press sample to the latest one, so pressure can change along its
        // length.
        packet.start_sample = _stroke.stroke_start_sample;
        packet.end_sample = _stroke.stroke_current_sample;
        packet.steps = line.steps;
        packet.kind = _brush.spec().kind;
        packet.distance_start = 0.0;
        packet.distance_end = line.length;
        record_start_taper_packet(_stroke.stroke_start_taper_profile, packet, _brush.taper_length_pixels(),
                                  _brush.size);
        _stroke.pressure_tail_packets.push_back(std::move(packet));
        _flush_pressure_tail(true);
    }

    // Marks still waiting from the last flush go out before the record is made.
    _send_stroke_marks();
    // The last pixels are patched while the stroke's layers are held, instead of composited from
    // the project by the next refresh.
    if (!_pending_dirty.isEmpty() && !_stroke_filter_bypass) {
        // The refresh runs right here, so the timer has nothing left to do. A filtered stroke
        // skips this and is composited in full below.
        _refresh_timer->stop();
        _flush_refresh_region();
    }

    std::optional<RasterUndoCommand> record;
    if (_stroke.undo_builder)
        record = _stroke.undo_builder->finish();
    _brush.end_stroke();
    _stroke.undo_builder.reset();

    // These values are copied out because the stroke state is reset below, before they are used
    // for the last time.
    const int frame = _stroke.stroke_frame;
    const QString layer_id = _stroke.stroke_layer_id;
    _project.end_live_edit(frame, layer_id);

    const bool created = _stroke.stroke_created_key;
    const bool alpha_locked = _stroke.stroke_alpha_locked;
    // Rebuilt from what the press stored; noting the marks now would describe the key after
    // painting.
    const CanvasProject::EditMarks marks{frame, layer_id, created, _stroke.stroke_was_dirty,
                                         _stroke.stroke_was_nonempty};
    const bool filter_bypass = _stroke_filter_bypass;
    std::vector<double> positions = std::move(_stroke.positions);
    std::vector<PlannedSegment> segments = std::move(_stroke.segments);
    _stroke = StrokeState{};
    // Comes after the last refresh above, which still patches from these layers.
    if (_patch_stack)
        _patch_stack->release_layers();
    _stroke.positions = std::move(positions);
    _stroke.segments = std::move(segments);
    _stroke_filter_bypass = false;
    _stroke_mapping.reset();

    // The view still shows the layer without its filter, so a bypassed stroke needs a full
    // composite whether or not it painted.
    bool recomposite = filter_bypass;
    if (record) {
        record->created_key = created;
        record->duplicate_held = created && alpha_locked;
        Q_EMIT undo_command(*record);
        Q_EMIT status_changed(alpha_locked ? QStringLiteral("Alpha-locked stroke committed")
                                           : QStringLiteral("Stroke committed"));
    } else {
        _project.restore_edit_marks(marks);
        // A key taken back shows the held drawing again.
        recomposite = recomposite || created;
        Q_EMIT status_changed(alpha_locked ? QStringLiteral("Alpha Lock protected transparent pixels; no paint was applied")
                                           : QStringLiteral("Stroke produced no pixel change"));
    }
    invalidate(frame);
    if (recomposite) {
        // The whole frame is redrawn next, so the waiting partial refresh is dropped.
        _refresh_timer->stop();
        _pending_dirty = QRectF();
        refresh_frame();
    }
    _project.evict_around(frame);
    Q_EMIT content_changed(frame);
}

// Shows the Shift line from the press to the latest, possibly snapped, point. Freehand strokes
// need no preview, as their pixels are painted during the drag.
void RasterCanvas::_draw_stroke_preview(QPainter& painter, double cosmetic_width)
{
    if (!_drawing || !_stroke.stroke_straight_mode)
        return;
    painter.save();
    QPen pen(_brush.color, std::max(cosmetic_width, _brush.size));
    pen.setStyle(Qt::DashLine);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(_stroke.stroke_start, _stroke.stroke_preview_end);
    painter.restore();
}

} // namespace morvane
