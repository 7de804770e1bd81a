#include "canvas/tools/eyedropper_tool.h"

#include <QImage>

#include "canvas/canvas_project.h"
#include "canvas/tools/tool_context.h"
#include "core/util/numeric.h"

namespace morvane {

void EyedropperTool::press(const ToolPointer& pointer)
{
    const CanvasProject& project = _context.project();
    const QImage image = project.frame_image(project.current_frame(), 1.0, false);
    bool invertible = false;
    const QTransform widget_to_frame = _context.view_transform().inverted(&invertible);
    if (image.isNull() || !invertible)
        return;
    // Truncated toward zero, so a pointer just left of or above the frame still picks its edge.
    const QPointF at = widget_to_frame.map(pointer.screen);
    const std::int64_t x = truncate_to_int(at.x());
    const std::int64_t y = truncate_to_int(at.y());
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return;
    const QColor picked = image.pixelColor(int(x), int(y));
    if (picked.alpha() > 0)
        _context.set_color(picked);
}

} // namespace morvane
