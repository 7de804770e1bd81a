#include "canvas/tools/tool_context.h"

#include <algorithm>

#include "canvas/raster_canvas.h"
#include "canvas/text_undo_command.h"
#include "canvas/tools/tool_table.h"

namespace morvane {

namespace {

QRect ring_square(QPointF centre, double half_side)
{
    return QRectF(centre.x() - half_side, centre.y() - half_side, 2.0 * half_side, 2.0 * half_side).toAlignedRect();
}

} // namespace

ToolContext::OwnEdit::OwnEdit(const ToolContext& context) : _canvas(context._canvas)
{
    ++_canvas._own_edit_depth;
}

ToolContext::OwnEdit::~OwnEdit()
{
    --_canvas._own_edit_depth;
}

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

CanvasTool& ToolContext::find_family(bool (*matches)(const CanvasTool&)) const
{
    const auto found = std::find_if(_canvas._families.begin(), _canvas._families.end(),
                                    [&](const std::unique_ptr<CanvasTool>& family) { return matches(*family); });
    return **found;
}

void ToolContext::choose_tool(ToolId id) const
{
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

void ToolContext::move_guides(const GuideSettings& settings) const
{
    _canvas._guide_horizon_y = settings.guide_horizon_y;
    for (int i = 0; i < 3; ++i)
        _canvas._guide_points[i] = settings.guide_points[i];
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
    _canvas._refresh_timer->stop();
    _canvas._flush_refresh_region();
}

void ToolContext::update_text_keeping_composite(const QString& layer_id, const QVariantMap& values) const
{
    const QImage composite = _canvas._composite;
    const int composite_frame = _canvas._composite_frame;
    _canvas._project.update_text_layer(layer_id, values);
    _canvas._composite = composite;
    _canvas._composite_frame = composite_frame;
}

void ToolContext::guarded(const std::function<void()>& work) const noexcept
{
    _canvas._guarded(work);
}

void ToolContext::repaint_brush_ring(QPointF previous, QPointF current) const
{
    const double half_side =
        std::max(3.0, _canvas._brush.size * _canvas.view_scale() * _canvas._ring_camera_zoom() * 0.5 + 3.0);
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

bool ToolContext::apply_selection_transform(double translate_x, double translate_y, double rotation, double scale_x,
                                            double scale_y) const
{
    return _canvas.apply_selection_transform(translate_x, translate_y, rotation, scale_x, scale_y);
}

} // namespace morvane
