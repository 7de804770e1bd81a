// The canvas's commands for the tool families (shapes and gradients, selection and pixel
// transform, the transform tool, text editing): each hands over to its family and switches tools as the
// command says.

#include "canvas/raster_canvas.h"
#include "canvas/tools/gradient_tool.h"
#include "canvas/tools/selection_tool.h"
#include "canvas/tools/shape_tool.h"
#include "canvas/tools/text_tool.h"
#include "canvas/tools/transform_tool.h"

namespace morvane {

// Forwards each command to the tool object that tool<T>() returns, which holds the options and
// does the work, while the canvas adds the mode switch, status message or repaint that goes with
// it. Where a tool can refuse a setting, the canvas stops before changing mode, so a refused name
// leaves the current tool in place.
void RasterCanvas::set_shape_type(const QString& name)
{
    if (!tool<ShapeTool>().set_shape_type(name))
        return;
    set_tool_mode(TOOL_SHAPE);
    Q_EMIT status_changed(QStringLiteral("Shape: ") + name);
    update();
}

void RasterCanvas::set_shape_options(bool stroke, bool fill, const QColor& fill_color)
{
    tool<ShapeTool>().set_options(stroke, fill, fill_color);
    update();
}

// Setting gradient options also selects the gradient tool, whereas set_shape_options leaves the
// current mode as it is.
void RasterCanvas::set_gradient_options(const QString& style, const QColor& secondary_color)
{
    tool<GradientTool>().set_options(style, secondary_color);
    set_tool_mode(TOOL_GRADIENT);
}

void RasterCanvas::set_selection_operation(const QString& text)
{
    tool<SelectionTool>().set_operation(text);
}

const QString& RasterCanvas::selection_operation() const
{
    return tool<SelectionTool>().operation();
}

void RasterCanvas::select_all()
{
    tool<SelectionTool>().select_all();
}

bool RasterCanvas::apply_selection_transform(double translate_x, double translate_y, double rotation, double scale_x,
                                             double scale_y, std::optional<QPointF> pivot)
{
    return tool<SelectionTool>().apply_transform(translate_x, translate_y, rotation, scale_x, scale_y, pivot);
}

bool RasterCanvas::flip_selection(bool horizontal)
{
    // A flip is a scale by -1 on one axis: horizontally, a point 10 to the right of the pivot
    // lands 10 to its left and keeps its height. No pivot is passed from here.
    return apply_selection_transform(0.0, 0.0, 0.0, horizontal ? -1.0 : 1.0, horizontal ? 1.0 : -1.0);
}

bool RasterCanvas::crop_active_layer_to_selection()
{
    return tool<SelectionTool>().crop_active_layer();
}

void RasterCanvas::set_transform_operation(const QString& text)
{
    TransformTool& transform = tool<TransformTool>();
    if (!transform.set_operation(text))
        return;
    set_tool_mode(TOOL_TRANSFORM);
    // The tool is told of the choice only once the transform mode is set.
    transform.chosen();
    // The label comes from the operation the tool now holds, not from the text passed in.
    Q_EMIT status_changed(QStringLiteral("Transform: ") + transform_label(transform.operation()));
}

bool RasterCanvas::set_pivot_edit_mode(bool enabled)
{
    return tool<TransformTool>().set_pivot_edit_mode(enabled);
}

bool RasterCanvas::reset_transform_pivot()
{
    return tool<TransformTool>().reset_pivot();
}

bool RasterCanvas::edit_active_text()
{
    return tool<TextTool>().edit_active_text();
}

void RasterCanvas::sync_text_editor()
{
    tool<TextTool>().sync_editor();
}

void RasterCanvas::finish_text_edit()
{
    tool<TextTool>().finish_edit();
}

CanvasTextEditor* RasterCanvas::text_editor() const
{
    return tool<TextTool>().editor();
}

} // namespace morvane
