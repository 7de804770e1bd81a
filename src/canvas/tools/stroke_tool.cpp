#include "canvas/tools/stroke_tool.h"

#include <algorithm>

#include <QPainter>
#include <QPen>

#include "canvas/raster_canvas.h"

namespace morvane {

namespace {

const QColor RING(0xF3, 0xC8, 0x4B);

} // namespace

void StrokeTool::press(const ToolPointer& pointer)
{
    _context.canvas()._begin_draw(pointer.point, pointer.sample, pointer.modifiers);
}

bool StrokeTool::move(const ToolPointer& pointer)
{
    RasterCanvas& canvas = _context.canvas();
    if (!canvas._drawing)
        return false;
    canvas._continue_draw(pointer.point, pointer.sample, pointer.modifiers);
    return true;
}

void StrokeTool::release()
{
    RasterCanvas& canvas = _context.canvas();
    if (canvas._drawing)
        canvas._finish_draw();
}

void StrokeTool::hover(const ToolPointer& pointer, QPointF previous)
{
    // The layers under the one a stroke is about to paint blend while the pen hovers.
    _context.canvas()._prepare_patch_stack();
    CanvasTool::hover(pointer, previous);
}

bool StrokeTool::interaction_open() const
{
    return _context.canvas()._drawing;
}

void StrokeTool::cancel()
{
    RasterCanvas& canvas = _context.canvas();
    canvas._drawing = false;
    canvas._stroke = StrokeState{};
    canvas._stroke_filter_bypass = false;
    canvas._brush.end_stroke();
}

void StrokeTool::playback_changed(bool active)
{
    RasterCanvas& canvas = _context.canvas();
    if (active && canvas._drawing)
        canvas._finish_draw();
}

void StrokeTool::paint_overlay(QPainter& painter, double cosmetic_width)
{
    _context.canvas()._draw_stroke_preview(painter, cosmetic_width);
}

void StrokeTool::paint_widget_overlay(QPainter& painter)
{
    RasterCanvas& canvas = _context.canvas();
    const double radius = std::max(0.5, canvas._brush.size * canvas.view_scale() * canvas._ring_camera_zoom() * 0.5);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(RING, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(canvas._last_screen, radius, radius);
    painter.restore();
}

} // namespace morvane
