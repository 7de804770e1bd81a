/*
 * Picks a guide handle on press and rewrites the guide settings on each move until the release.
 */
#include "canvas/tools/guide_tool.h"

#include <algorithm>
#include <cmath>

#include "canvas/canvas_project.h"
#include "canvas/tools/tool_context.h"

namespace morvane {

void GuideTool::press(const ToolPointer& pointer)
{
    const GuideSettings settings = _context.guide_settings();
    // 36 screen pixels in scene units: 18 at scale 2. The floor of 0.02 caps the reach at 1800.
    const double reach = 36.0 / std::max(0.02, _context.view_scale());
    _drag_index = -2;
    double nearest = reach;
    for (int i = 0; i < std::clamp(settings.guide_mode, 0, 3); ++i) {
        const QPointF d = settings.guide_points[i] - pointer.point;
        const double distance = std::hypot(d.x(), d.y());
        // A point exactly at the reach still counts; between equally near points the lower index
        // wins. With none, -2 stays.
        if (distance <= nearest && (_drag_index == -2 || distance < nearest)) {
            nearest = distance;
            _drag_index = i;
        }
    }
}

bool GuideTool::move(const ToolPointer& pointer)
{
    // A drag begun here goes on only while guide editing stays the tool.
    if (_drag_index == -1 || _context.active_tool() != ToolId::guide_edit)
        return false;
    GuideSettings settings = _context.guide_settings();
    drag_guide(_drag_index, pointer.point, _context.project().height(), settings);
    _context.move_guides(settings);
    _context.update();
    return true;
}

} // namespace morvane
