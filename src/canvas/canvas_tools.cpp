// The tool operations the dispatcher drives. Strokes and guides live in canvas_stroke.cpp and
// canvas_guides.cpp, text in canvas_text.cpp, selection and transform in canvas_selection.cpp and
// canvas_transform_tool.cpp; the other tools (shapes and gradients, fill and colour pick)
// are not built yet: each operation below does nothing, so a press in such a tool changes
// nothing and opens no interaction.

#include <QPainter>

#include "canvas/raster_canvas.h"

namespace morvane {

void RasterCanvas::_sample(QPointF, QPointF) { }
void RasterCanvas::_begin_fill_brush(QPointF) { }
void RasterCanvas::_continue_fill_brush(QPointF) { }
void RasterCanvas::_finish_fill_brush() { }
void RasterCanvas::_begin_gradient(QPointF) { }
void RasterCanvas::_update_gradient(QPointF) { }
void RasterCanvas::_finish_gradient() { }
void RasterCanvas::_begin_shape(QPointF) { }
void RasterCanvas::_update_shape(QPointF) { }
void RasterCanvas::_finish_shape() { }
void RasterCanvas::_fill_ready(int, const std::optional<FillBrushResult>&) { }
void RasterCanvas::_fill_failed(const QString&) { }

} // namespace morvane
