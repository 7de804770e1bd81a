#include "canvas/tools/fill_tool.h"

#include "canvas/raster_canvas.h"

namespace morvane {

void FillTool::press(const ToolPointer& pointer)
{
    _context.canvas()._begin_fill_brush(pointer.point);
}

bool FillTool::move(const ToolPointer& pointer)
{
    RasterCanvas& canvas = _context.canvas();
    if (!canvas._fill_stroking)
        return false;
    canvas._continue_fill_brush(pointer.point);
    return true;
}

void FillTool::release()
{
    RasterCanvas& canvas = _context.canvas();
    if (canvas._fill_stroking)
        canvas._finish_fill_brush();
}

bool FillTool::interaction_open() const
{
    return _context.canvas()._fill_stroking;
}

void FillTool::cancel()
{
    _context.canvas()._fill_stroking = false;
}

void FillTool::other_tool_chosen(ToolId)
{
    RasterCanvas& canvas = _context.canvas();
    canvas._fill_stroking = false;
    canvas._fill_stroke_points.clear();
}

void FillTool::playback_changed(bool active)
{
    RasterCanvas& canvas = _context.canvas();
    if (active)
        canvas._drop_fill_requests();
    else if (_context.active_tool() == ToolId::fill)
        _context.set_cursor(canvas._colordrop_cursor);
}

std::optional<QCursor> FillTool::cursor() const
{
    return _context.canvas()._colordrop_cursor;
}

} // namespace morvane
