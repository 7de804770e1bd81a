// The tool operations the dispatcher drives live with their tools: strokes and guides in
// canvas_stroke.cpp and canvas_guides.cpp, text in canvas_text.cpp, selection and transform in
// canvas_selection.cpp and canvas_transform_tool.cpp, shapes and gradients in canvas_shapes.cpp,
// fill and colour pick in canvas_fill.cpp.

#include <QPainter>

#include "canvas/raster_canvas.h"

namespace morvane {


} // namespace morvane
