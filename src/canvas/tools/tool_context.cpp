/*
 * Gives the drawing tools their access to the canvas: each call is passed on to the canvas
 * widget's state, methods or signals. The context holds a reference to the canvas, so its methods
 * are const and still change the canvas. Most calls are plain forwards; the ones with rules of
 * their own concern live painting, refreshing and the brush ring. A live paint runs from
 * begin_live_paint() to end_live_paint(), and the canvas keeps its data and painter in between.
 */
#include "canvas/tools/tool_context.h"

#include <algorithm>

#include "canvas/raster_canvas.h"
#include "canvas/text_undo_command.h"
#include "canvas/tools/tool_table.h"

namespace morvane {

namespace {

QRect ring_square(QPointF centre, double half_side)
{
    // Rounded outwards to whole pixels so that no edge is cut off: centre x 10.5 with half side 3
    // spans 7.5 to 13.5 and becomes 7 to 14.
    return QRectF(centre.x() - half_side, centre.y() - half_side, 2.0 * half_side, 2.0 * half_side).toAlignedRect();
}

} // namespace

const CanvasProject& ToolContext::project() const
{
    return _canvas._project;
}

std::uint64_t ToolContext::project_generation() const
{
    return _canvas._project_generation;
}

BrushEngine& ToolContext::brush() const
{
    return _canvas._brush;
}

ToolId ToolContext::active_tool() const
{
    return _canvas._tool;
}

CanvasTool& ToolContext::tool(ToolId id) const
{
    return _canvas.tool(id);
}

// Returns the first family that the predicate accepts. The result is dereferenced without a test
// for the end, so the predicate must match one of the canvas's families.
CanvasTool& ToolContext::find_family(bool (*matches)(const CanvasTool&)) const
{
    const auto found = std::find_if(_canvas._families.begin(), _canvas._families.end(),
                                    [&](const std::unique_ptr<CanvasTool>& family) { return matches(*family); });
    return **found;
}

void ToolContext::choose_tool(ToolId id) const
{
    // The canvas switches by mode, not by id, so the id is first looked up in the tool table.
    _canvas.set_tool_mode(tool_row(id).mode);
}

CanvasSelection& ToolContext::selection() const
{
    return _canvas._selection;
}

bool ToolContext::playback() const
{
    return _canvas._playback;
}

double ToolContext::paint_clock_ms() const
{
    return _canvas._clocks.paint();
}

bool ToolContext::background_preparation_allowed() const
{
    return _canvas._background_preparation_allowed();
}

double ToolContext::view_scale() const
{
    return _canvas.view_scale();
}

QTransform ToolContext::view_transform() const
{
    return _canvas.view_transform();
}

QTransform ToolContext::canvas_transform() const
{
    return _canvas.canvas_transform();
}

QPointF ToolContext::to_canvas(QPointF widget) const
{
    return _canvas.to_canvas(widget.x(), widget.y());
}

QPointF ToolContext::to_scene(QPointF widget) const
{
    return _canvas.to_scene(widget.x(), widget.y());
}

QPointF ToolContext::last_screen() const
{
    return _canvas._last_screen;
}

QRect ToolContext::widget_rect() const
{
    // In the widget's own coordinates, with the origin at its top left corner; the text tool clips
    // its editor to it.
    return _canvas.rect();
}

qreal ToolContext::device_pixel_ratio() const
{
    return _canvas.devicePixelRatioF();
}

QWidget& ToolContext::widget() const
{
    return _canvas;
}

GuideSettings ToolContext::guide_settings() const
{
    return _canvas._guide_settings();
}

// Copies only the horizon and the three guide points; other fields of the settings are ignored. No
// repaint is requested, so the caller has to ask for one.
void ToolContext::move_guides(const GuideSettings& settings) const
{
    _canvas._guide_horizon_y = settings.guide_horizon_y;
    for (int i = 0; i < 3; ++i)
        _canvas._guide_points[i] = settings.guide_points[i];
}

std::optional<GuideSnap> ToolContext::snap_to_guides(QPointF start, QPointF point,
                                                     std::optional<QPointF> locked) const
{
    // Either switch is enough to allow snapping; only with both guides and rulers off is the point
    // left to the caller unsnapped.
    if (!_canvas._guides_enabled && !_canvas._rulers_enabled)
        return std::nullopt;
    return _canvas._snap_to_active_guide(start, point, locked);
}

const std::vector<QTransform>& ToolContext::symmetry_transforms() const
{
    return _canvas._symmetry_transforms();
}

QRectF ToolContext::workspace_rect() const
{
    return _canvas._workspace_rect();
}

double ToolContext::ring_scale() const
{
    // The same product that repaint_brush_ring() uses for its area; the two have to agree, or
    // parts of the ring would fall outside the repainted squares.
    return _canvas.view_scale() * _canvas._ring_camera_zoom();
}

void ToolContext::update() const
{
    _canvas.update();
}

void ToolContext::update(const QRect& widget_area) const
{
    _canvas.update(widget_area);
}

void ToolContext::invalidate(std::optional<int> frame) const
{
    _canvas.invalidate(frame);
}

void ToolContext::refresh_frame() const
{
    _canvas.refresh_frame();
}

void ToolContext::refresh_region(const QRectF& rect) const
{
    _canvas.refresh_region(rect);
}

void ToolContext::flush_refresh() const
{
    // Stopped first, so that the timer does not fire for a region that is flushed right here.
    _canvas._refresh_timer->stop();
    _canvas._flush_refresh_region();
}

bool ToolContext::refresh_pending() const
{
    return _canvas._refresh_timer->waiting();
}

void ToolContext::prepare_patch_stack() const
{
    _canvas._prepare_patch_stack();
}

void ToolContext::begin_live_paint(CanvasTool& painter, LivePaint paint) const
{
    // What an earlier paint left behind is cleared before the new one is stored, so its mapping
    // and its refused patch do not carry over.
    _canvas._stroke_mapping.reset();
    _canvas._live_patch_refused = false;
    // Kept as a plain pointer, so the tool has to outlive the live paint or end it first.
    _canvas._live_painter = &painter;
    // Replaces a live paint that is still open. The argument is moved from here, so the code below
    // reads the stored one.
    const LivePaint& live = _canvas._live_paint.emplace(std::move(paint));
    if (live.filter_bypass) {
        // With the bypass the shown composite is made anew at once, with the painted layer named
        // in the list, and its frame is noted with it. Without the bypass the present composite
        // stays.
        _canvas._composite =
            _canvas._project.composite(live.frame, 1.0, std::nullopt, true, QStringList{live.layer_id});
        _canvas._composite_frame = live.frame;
        _canvas.update();
    }
}

void ToolContext::end_live_paint() const
{
    // Calling this without an open live paint does nothing, so a tool may call it on every way
    // out.
    if (!_canvas._live_paint)
        return;
    _canvas._live_paint.reset();
    _canvas._live_painter = nullptr;
    // The stack itself is kept; only the layers it holds are let go.
    if (_canvas._patch_stack)
        _canvas._patch_stack->release_layers();
    _canvas._stroke_mapping.reset();
}

std::unique_ptr<ToolContext::CompositePatch> ToolContext::begin_composite_patch(int frame, const QString& layer_id,
                                                                                const QImage& drawing,
                                                                                const QRect& area,
                                                                                bool may_band) const
{
    // The caller owns the patch and decides by its lifetime when it ends.
    return std::unique_ptr<CompositePatch>(new CompositePatch(_canvas, frame, layer_id, drawing, area, may_band));
}

void ToolContext::guarded(const std::function<void()>& work) const noexcept
{
    // Being noexcept, this would end the program if an exception got past _guarded. The text tool
    // runs its editor's signal handlers through it.
    _canvas._guarded(work);
}

void ToolContext::repaint_brush_ring(QPointF previous, QPointF current) const
{
    // Half the ring's width on screen plus a margin of 3 pixels: size 20 at view scale 2 and
    // camera zoom 1 gives 20 + 3 = 23.
    const double half_side =
        std::max(3.0, _canvas._brush.size * _canvas.view_scale() * _canvas._ring_camera_zoom() * 0.5 + 3.0);
    // The old place is repainted to wipe the ring and the new one to draw it. Two separate squares
    // spare the area between them on a fast move.
    _canvas.update(ring_square(previous, half_side));
    _canvas.update(ring_square(current, half_side));
}

void ToolContext::set_cursor(const QCursor& cursor) const
{
    _canvas.setCursor(cursor);
}

void ToolContext::unset_cursor() const
{
    _canvas.unsetCursor();
}

void ToolContext::status(const QString& text) const
{
    Q_EMIT _canvas.status_changed(text);
}

void ToolContext::undo_record(const RasterUndoCommand& record) const
{
    // Sent as a signal of the canvas, so listeners connect to the canvas and not to single tools.
    // Directly connected slots run before this call returns.
    Q_EMIT _canvas.undo_command(record);
}

void ToolContext::text_undo_record(const TextUndoCommand& record) const
{
    Q_EMIT _canvas.text_undo_command(record);
}

void ToolContext::content_changed(int frame) const
{
    Q_EMIT _canvas.content_changed(frame);
}

void ToolContext::layer_structure_changed() const
{
    Q_EMIT _canvas.layer_structure_changed();
}

void ToolContext::selection_changed(bool non_empty) const
{
    Q_EMIT _canvas.selection_changed(non_empty);
}

void ToolContext::set_color(const QColor& color) const
{
    _canvas.set_color(color);
}

void ToolContext::select_all() const
{
    _canvas.select_all();
}

void ToolContext::set_selection(const QPainterPath& path) const
{
    _canvas.set_selection(path);
}

bool ToolContext::apply_selection_transform(double translate_x, double translate_y, double rotation, double scale_x,
                                            double scale_y) const
{
    return _canvas.apply_selection_transform(translate_x, translate_y, rotation, scale_x, scale_y);
}

} // namespace morvane
