/*
 * Paints freehand and straight strokes into the active raster layer while the pointer moves. Each
 * move becomes a packet with its positions, samples and distance along the stroke; packets wait in
 * a queue until flush_tail finds them ready, are planned into segments and go to the brush, once
 * per symmetry copy. The undo builder accompanies the painting from before the first dab. A
 * straight stroke paints nothing until finish, which sends the line as a single packet. Finish
 * must take the undo record before it closes or discards the edit and clears the stroke state.
 */
#include "canvas/tools/stroke_tool.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QPainter>
#include <QPen>

#include "canvas/canvas_project.h"
#include "canvas/tools/tool_context.h"
#include "core/brush/brush_engine.h"

namespace morvane {

namespace {

const QColor RING(0xF3, 0xC8, 0x4B);

// A null rectangle means nothing was painted and leaves the other as it is, so gathering can start
// from an empty QRectF.
QRectF unite(const QRectF& a, const QRectF& b)
{
    if (b.isNull())
        return a;
    if (a.isNull())
        return b;
    return a.united(b);
}

} // namespace

// The clock gives milliseconds; times are kept in seconds here.
StrokeTool::StrokeTool(ToolContext& context) : CanvasTool(context), _last_time(context.paint_clock_ms() / 1000.0) {}

void StrokeTool::press(const ToolPointer& pointer)
{
    begin(pointer.point, pointer.sample, pointer.modifiers);
}

bool StrokeTool::move(const ToolPointer& pointer)
{
    if (!_drawing)
        return false;
    continue_to(pointer.point, pointer.sample);
    return true;
}

void StrokeTool::release()
{
    if (_drawing)
        finish();
}

void StrokeTool::hover(const ToolPointer& pointer, QPointF previous)
{
    // The layers under the one a stroke is about to paint blend while the pen hovers.
    _context.prepare_patch_stack();
    CanvasTool::hover(pointer, previous);
}

void StrokeTool::cancel()
{
    _drawing = false;
    _stroke = StrokeState{};
    _edit.close();
    _filter_bypass = false;
    _context.brush().end_stroke();
    _context.end_live_paint();
}

// The stroke is committed as far as it got, with its undo record, rather than dropped.
void StrokeTool::playback_changed(bool active)
{
    if (active && _drawing)
        finish();
}

void StrokeTool::before_refresh()
{
    send_marks();
}

// Paints one segment in each symmetry copy and adds what the brush touched to the stroke's refresh
// area, which the caller takes and clears. True when at least one copy painted.
bool StrokeTool::render_segment(QPointF start, QPointF end, const TabletSample& sample, const QPainterPath& clip_path,
                                bool flat_caps)
{
    BrushEngine& brush = _context.brush();
    QImage& image = *_stroke.image;
    bool any = false;
    for (const QTransform& copy : _context.symmetry_transforms()) {
        QRectF area;
        if (copy.isIdentity()) {
            area = brush.render_segment(image, start, end, sample, _stroke.undo_builder.get(),
                                        _stroke.stroke_alpha_locked, clip_path, flat_caps);
        } else {
            // The selection clip turns with the copy.
            const QPainterPath clip = clip_path.isEmpty() ? clip_path : copy.map(clip_path);
            area = brush.render_segment(image, copy.map(start), copy.map(end), sample, _stroke.undo_builder.get(),
                                        _stroke.stroke_alpha_locked, clip, flat_caps);
        }
        any = any || !area.isNull();
        _stroke.refresh_area = unite(_stroke.refresh_area, QRectF(brush.last_painted_area()));
    }
    return any;
}

void StrokeTool::paint_dab(QPointF point, const TabletSample& sample)
{
    // A dab is a segment of tiny length, so it takes the same path through the brush and the
    // symmetry copies as a stroke.
    render_segment(point, point + QPointF(DAB_OFFSET, DAB_OFFSET), sample, _context.selection().path, false);
    // Takes the gathered area and empties it in one step; otherwise the next refresh would cover
    // this dab again.
    const QRectF painted = std::exchange(_stroke.refresh_area, QRectF());
    _edit.add_dirty(painted.toAlignedRect());
    _edit.flush();
    _context.refresh_region(painted);
}

void StrokeTool::send_marks()
{
    _edit.flush();
}

// Opens a stroke in a fixed order: the edit gives the image, the live view is told of it, the undo
// builder is set on it, and only then may the brush paint.
void StrokeTool::begin(QPointF point, const TabletSample& sample, Qt::KeyboardModifiers modifiers)
{
    const CanvasProject& project = _context.project();
    BrushEngine& brush = _context.brush();
    const CanvasProject::PaintTarget target = project.active_paint_target();
    if (!target.raster) {
        _context.status(QStringLiteral("Use the Text tool or rasterize this text layer before painting"));
        return;
    }
    if (target.locked) {
        _context.status(QStringLiteral("Active layer is locked"));
        return;
    }
    // A press outside the workspace is ignored without a message.
    if (!_context.workspace_rect().contains(point))
        return;
    // A press without the release of the previous stroke (a lost pen event) closes that one first.
    if (_drawing)
        finish();

    const int frame = project.current_frame();
    // The two buffers are carried over the reset, so their memory is used again and a new stroke
    // need not grow them from nothing.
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
    // The taper profile begins at distance 0 with the pen as it was at the press.
    _stroke.stroke_start_taper_profile.emplace_back(0.0, sample);

    // An alpha-locked layer needs the held drawing's pixels in the new key to protect them.
    _edit = project.begin_edit(frame, target.id, target.alpha_locked, true);
    const bool created = _edit.marks().created;
    _stroke.stroke_frame = frame;
    _stroke.stroke_layer_id = target.id;
    _stroke.stroke_created_key = created;
    _stroke.stroke_alpha_locked = target.alpha_locked;
    // The brush, the undo builder and the live view all work on this one image, so each segment
    // shows without being copied.
    QImage* image = &_edit.image();
    _stroke.image = image;

    _filter_bypass = target.filtered;
    _context.begin_live_paint(*this, LivePaint{image, frame, target.id, _filter_bypass});
    if (created && !target.alpha_locked && !_filter_bypass) {
        // The held drawing leaves the view at once: the new key is blank.
        _context.invalidate(frame);
        _context.refresh_frame();
    }

    // Made while the image is still untouched: it has to know the pixels from before the first
    // dab.
    _stroke.undo_builder =
        std::make_unique<TileUndo>(QSize(project.width(), project.height()), frame, target.id, *image);
    brush.begin_stroke(*image, point);

    // Set only now, as moves and the release act on a stroke as soon as this is true.
    _drawing = true;
    // Unless the hover before the press has done so, the layers under this one are blended now,
    // beside the first packets.
    _context.prepare_patch_stack();
    // The first move measures its distance, elapsed time and smoothing from here.
    _last_point = point;
    _last_time = _context.paint_clock_ms() / 1000.0;
    _last_sample = sample;

    // Only the dashed preview is shown until the release, so there is no dab to paint now.
    if (_stroke.stroke_straight_mode) {
        _context.update();
        return;
    }
    TabletSample dab = sample;
    // A tapered pen stroke begins at the brush's minimum width.
    if (!sample.is_mouse() && brush.start_taper_enabled)
        dab.pressure = 0.0;
    paint_dab(point, dab);
    _context.content_changed(frame);
}

// Turns one pointer move into a packet, or skips it when it is too small. The point is snapped to
// the guides first and streamlined after, so spacing and distances follow the line that is really
// painted.
void StrokeTool::continue_to(QPointF point, const TabletSample& sample)
{
    if (!_stroke.undo_builder)
        return;
    const BrushEngine& brush = _context.brush();
    if (const std::optional<GuideSnap> snap =
            _context.snap_to_guides(_stroke.stroke_start, point, _stroke.stroke_constraint_vector)) {
        // A direction, once found, is kept for the rest of the stroke: a snap that returns none
        // does not clear it.
        point = snap->point;
        if (snap->direction)
            _stroke.stroke_constraint_vector = snap->direction;
    }
    _stroke.stroke_preview_end = point;
    _stroke.stroke_current_sample = sample;
    if (_stroke.stroke_straight_mode) {
        _last_point = point;
        _last_sample = sample;
        _context.update();
        return;
    }

    const QPointF next = streamline_point(_last_point, point, brush.streamline);
    const QPointF delta = next - _last_point;
    const double distance = std::hypot(delta.x(), delta.y());
    const TabletSample smoothed = smooth_sample(_last_sample, sample, brush.pressure_smoothing);
    // Elapsed time enters the spacing, so the same distance can be sampled differently in a fast
    // and a slow movement.
    const double now = _context.paint_clock_ms() / 1000.0;
    const double width = brush.pressure_width(smoothed);
    const double spacing = brush.adaptive_spacing(distance, now - _last_time, width);
    const double pressure_change = std::abs(smoothed.pressure - _last_sample.pressure);
    if (skip_move(distance, spacing, pressure_change)) {
        // Smoothing runs on over skipped moves; the packet start stays put.
        _last_sample = smoothed;
        // The packet start time stays as well, so the next distance and its elapsed time cover the
        // same stretch. After a skipped move of 1 unit in 5 ms, a second like it is judged as 2
        // units in 10 ms.
        return;
    }

    PressurePacket packet;
    packet.start = _last_point;
    packet.end = next;
    packet.start_sample = _last_sample;
    packet.end_sample = smoothed;
    packet.kind = brush.spec().kind;
    packet.steps = packet_steps(distance, spacing, pressure_change, packet_segment_limit(packet.kind));
    // Measured along the whole stroke: after 10 units, a packet of length 4 runs from 10 to 14.
    // The running total is advanced further down, once both ends are set.
    packet.distance_start = _stroke.stroke_distance;
    packet.distance_end = _stroke.stroke_distance + distance;
    // Has to read the packet before the next line moves it into the queue.
    record_start_taper_packet(_stroke.stroke_start_taper_profile, packet, brush.taper_length_pixels(), brush.size);
    _stroke.pressure_tail_packets.push_back(std::move(packet));
    _stroke.stroke_distance += distance;
    // Stays true once a single packet has been long enough. Finish uses it to tell a stroke from a
    // tap.
    _stroke.stroke_had_motion = _stroke.stroke_had_motion || distance >= MOTION_THRESHOLD;

    flush_tail(false);

    _last_point = next;
    _last_time = now;
    _last_sample = smoothed;
}

// Paints the packets that are ready, oldest first, and leaves the others queued. The last stretch
// may be held back for the end taper, whose place depends on the final length; the call with
// `final` set comes from finish, when that length is known.
void StrokeTool::flush_tail(bool final)
{
    std::deque<PressurePacket>& packets = _stroke.pressure_tail_packets;
    if (packets.empty() || !_stroke.undo_builder)
        return;
    const BrushEngine& brush = _context.brush();
    const double total = std::max(0.0, _stroke.stroke_distance);
    const double hold_back = tail_hold_back(packets.back(), final, brush.end_taper_enabled, brush.taper_length_pixels());
    const std::size_t ready = packets_ready(packets, total, hold_back, final);
    bool painted = false;
    for (std::size_t i = 0; i < ready; ++i) {
        // Moved out before the pop, which destroys the queue's own element.
        const PressurePacket packet = std::move(packets.front());
        packets.pop_front();
        // The call stands left of the `||`: the other way round, packets after the first painted
        // one would be skipped.
        painted = render_packet(packet, final, total) || painted;
    }
    if (!painted)
        return;
    // The press marked the key already; the marks and their notice follow once per refresh.
    const QRectF area = std::exchange(_stroke.refresh_area, QRectF());
    _edit.add_dirty(area.toAlignedRect());
    _context.refresh_region(area);
}

// Splits a packet into short segments shaped by the taper and paints them in each symmetry copy.
// The areas are gathered in the stroke's refresh area; the caller sends them on.
bool StrokeTool::render_packet(const PressurePacket& packet, bool final, double total)
{
    if (!_stroke.undo_builder || !_stroke.image)
        return false;
    BrushEngine& brush = _context.brush();
    PacketShape shape;
    // Only pen input tapers, and only when pressure drives the size or the opacity; otherwise the
    // taper would have nothing to act on.
    shape.tapered = !packet.end_sample.is_mouse() && !is_untapered_kind(packet.kind)
        && (brush.size_pressure_enabled || brush.opacity_pressure_enabled);
    if (_stroke.stroke_symmetric_taper_length <= 0.0)
        _stroke.stroke_symmetric_taper_length = frozen_taper_length(brush.taper_length_pixels(), final, total);
    // The length is chosen at the first packet painted and then kept, since a later change would
    // not match the segments already on the layer. Zero or less means not chosen yet; the floor of
    // 1 keeps it positive for a very small brush.
    shape.taper_length = std::max(1.0, _stroke.stroke_symmetric_taper_length);
    shape.start_taper = brush.start_taper_enabled;
    shape.end_taper = brush.end_taper_enabled;
    shape.final = final;
    shape.total = total;
    shape.step = taper_sampling_step(brush.size);
    plan_packet_segments(packet, shape, _stroke.stroke_start_taper_profile, _stroke.positions, _stroke.segments);

    const QPainterPath& clip = _context.selection().path;
    bool any = false;
    const std::vector<QTransform>& copies = _context.symmetry_transforms();
    if (copies.size() == 1 && copies.front().isIdentity()) {
        // Without symmetry the segments go straight to the brush.
        QRect painted;
        // The touched pixels are joined as whole-pixel rectangles and added to the refresh area
        // once, after the loop.
        for (const PlannedSegment& segment : _stroke.segments) {
            const QRectF area = brush.render_segment(*_stroke.image, segment.start, segment.end, segment.sample,
                                                     _stroke.undo_builder.get(), _stroke.stroke_alpha_locked, clip,
                                                     segment.flat_caps);
            any = any || !area.isNull();
            painted |= brush.last_painted_area();
        }
        _stroke.refresh_area = unite(_stroke.refresh_area, QRectF(painted));
        return any;
    }
    for (const PlannedSegment& segment : _stroke.segments)
        any = render_segment(segment.start, segment.end, segment.sample, clip, segment.flat_caps) || any;
    return any;
}

// Commits the open stroke, whether ended by the release, by playback or by a new press. The last
// pixels are painted and shown first, then the record is taken, the edit settled, the state
// cleared and the live view ended, and only after that are the undo stack and the view told.
void StrokeTool::finish()
{
    if (!_drawing)
        return;
    const CanvasProject& project = _context.project();
    BrushEngine& brush = _context.brush();
    // Cleared first, so a second call during the commit returns at the check above.
    _drawing = false;

    if (!_stroke.stroke_straight_mode) {
        // A mouse stroke without motion needs no more paint: the dab made at the press is the
        // whole mark.
        if (_stroke.stroke_had_motion)
            flush_tail(true);
        else if (_stroke.undo_builder && !_stroke.stroke_start_sample.is_mouse())
            // Held-back packets of a motionless pen stroke give way to one tap.
            paint_dab(_stroke.stroke_start, _stroke.stroke_current_sample);
    } else if (_stroke.undo_builder) {
        const StraightLine line = straight_line(_stroke.stroke_start, _stroke.stroke_preview_end,
                                                brush.pressure_width(_stroke.stroke_current_sample));
        _stroke.stroke_distance = line.length;
        PressurePacket packet;
        packet.start = _stroke.stroke_start;
        packet.end = line.end;
        packet.start_sample = _stroke.stroke_start_sample;
        packet.end_sample = _stroke.stroke_current_sample;
        packet.steps = line.steps;
        packet.kind = brush.spec().kind;
        packet.distance_start = 0.0;
        packet.distance_end = line.length;
        record_start_taper_packet(_stroke.stroke_start_taper_profile, packet, brush.taper_length_pixels(), brush.size);
        _stroke.pressure_tail_packets.push_back(std::move(packet));
        flush_tail(true);
    }

    // Dirty areas gathered by the final packets go out while the edit is still open.
    send_marks();
    // The last pixels are patched while the stroke's layers are held, instead of composited from
    // the project by the next refresh.
    if (!_filter_bypass)
        _context.flush_refresh();

    // Taken before the edit is settled: whether there is a record decides if the key's marks stay
    // or go back.
    std::optional<RasterUndoCommand> record;
    if (_stroke.undo_builder)
        record = _stroke.undo_builder->finish();
    brush.end_stroke();
    _stroke.undo_builder.reset();

    // This and the values below are copied out because the reset further down wipes them.
    const int frame = _stroke.stroke_frame;
    // Without a record the key's marks go back as they were, and a key the press made goes.
    if (record)
        _edit.close();
    else
        _edit.discard();

    const bool created = _stroke.stroke_created_key;
    const bool alpha_locked = _stroke.stroke_alpha_locked;
    const bool filter_bypass = std::exchange(_filter_bypass, false);
    std::vector<double> positions = std::move(_stroke.positions);
    std::vector<PlannedSegment> segments = std::move(_stroke.segments);
    _stroke = StrokeState{};
    // The stroke's image pointer is already cleared when the live view ends, so nothing here can
    // still paint through it.
    _context.end_live_paint();
    _stroke.positions = std::move(positions);
    _stroke.segments = std::move(segments);

    // A stroke on a filtered layer skipped the flush above, so its frame is composited in full
    // whatever the outcome.
    bool recomposite = filter_bypass;
    if (record) {
        record->created_key = created;
        // As in begin_edit, the held drawing is copied into a new key only under alpha lock; undo
        // and redo need to know which kind of key it was.
        record->duplicate_held = created && alpha_locked;
        _context.undo_record(*record);
        _context.status(alpha_locked ? QStringLiteral("Alpha-locked stroke committed")
                                     : QStringLiteral("Stroke committed"));
    } else {
        // A key taken back shows the held drawing again.
        recomposite = recomposite || created;
        _context.status(alpha_locked ? QStringLiteral("Alpha Lock protected transparent pixels; no paint was applied")
                                     : QStringLiteral("Stroke produced no pixel change"));
    }
    _context.invalidate(frame);
    // Composited anew from the project, whatever refresh was still waiting.
    if (recomposite)
        _context.refresh_frame();
    project.evict_around(frame);
    _context.content_changed(frame);
}

void StrokeTool::paint_overlay(QPainter& painter, double cosmetic_width)
{
    // A freehand stroke is already on the layer and needs no preview.
    if (!_drawing || !_stroke.stroke_straight_mode)
        return;
    const BrushEngine& brush = _context.brush();
    painter.save();
    QPen pen(brush.color, std::max(cosmetic_width, brush.size));
    pen.setStyle(Qt::DashLine);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(_stroke.stroke_start, _stroke.stroke_preview_end);
    painter.restore();
}

void StrokeTool::paint_widget_overlay(QPainter& painter)
{
    // Half the brush size in widget pixels: a brush of 20 at ring scale 2 gives a radius of 20.
    // The 0.5 floor keeps the ring visible for the smallest brushes.
    const double radius = std::max(0.5, _context.brush().size * _context.ring_scale() * 0.5);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(RING, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(_context.last_screen(), radius, radius);
    painter.restore();
}

} // namespace morvane
