// The tool operations the dispatcher drives. Strokes and guides live in canvas_stroke.cpp and
// canvas_guides.cpp; the other tools (selection, shapes and gradients, fill and colour pick, text,
// transform) are not built yet: each operation below does nothing, so a press in such a tool
// changes nothing and opens no interaction.

#include <QPainter>

#include "canvas/raster_canvas.h"

namespace morvane {

void RasterCanvas::_sample(QPointF, QPointF) { }
void RasterCanvas::_begin_transform(QPointF, Qt::KeyboardModifiers) { }
void RasterCanvas::_update_transform(QPointF) { }
void RasterCanvas::_update_transform_cursor(QPointF) { }
void RasterCanvas::_finish_transform() { }
void RasterCanvas::_update_pivot_drag(QPointF) { }
void RasterCanvas::_finish_pivot_drag() { }
void RasterCanvas::_begin_fill_brush(QPointF) { }
void RasterCanvas::_continue_fill_brush(QPointF) { }
void RasterCanvas::_finish_fill_brush() { }
void RasterCanvas::_begin_text(QPointF) { }
void RasterCanvas::_move_text(QPointF) { }
void RasterCanvas::_finish_text() { }
void RasterCanvas::_begin_gradient(QPointF) { }
void RasterCanvas::_update_gradient(QPointF) { }
void RasterCanvas::_finish_gradient() { }
void RasterCanvas::_begin_selection(QPointF, Qt::KeyboardModifiers) { }
void RasterCanvas::_update_selection(QPointF) { }
void RasterCanvas::_finish_selection() { }
void RasterCanvas::_begin_shape(QPointF) { }
void RasterCanvas::_update_shape(QPointF) { }
void RasterCanvas::_finish_shape() { }
void RasterCanvas::_position_text_editor() { }
void RasterCanvas::_commit_text_editor() { }
void RasterCanvas::_discard_text_editor() { }
void RasterCanvas::_fill_ready(int, const std::optional<FillBrushResult>&) { }
void RasterCanvas::_fill_failed(const QString&) { }
void RasterCanvas::_draw_tool_overlays(QPainter& painter, double cosmetic_width)
{
    _draw_stroke_preview(painter, cosmetic_width);
}
void RasterCanvas::_draw_transform_readout(QPainter&) { }

} // namespace morvane
