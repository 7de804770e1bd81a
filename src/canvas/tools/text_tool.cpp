#include "canvas/tools/text_tool.h"

#include "canvas/raster_canvas.h"

namespace morvane {

void TextTool::press(const ToolPointer& pointer)
{
    _context.canvas()._begin_text(pointer.point);
}

bool TextTool::move(const ToolPointer& pointer)
{
    RasterCanvas& canvas = _context.canvas();
    if (canvas._text_interaction.isEmpty())
        return false;
    canvas._move_text(pointer.point);
    return true;
}

void TextTool::release()
{
    RasterCanvas& canvas = _context.canvas();
    if (!canvas._text_interaction.isEmpty())
        canvas._finish_text();
}

bool TextTool::interaction_open() const
{
    return !_context.canvas()._text_interaction.isEmpty();
}

void TextTool::cancel()
{
    _context.canvas()._text_interaction.clear();
}

void TextTool::other_tool_chosen(ToolId)
{
    // Choosing any other tool commits the open editor, wherever it was opened from.
    _context.canvas().finish_text_edit();
}

void TextTool::paint_overlay(QPainter& painter, double cosmetic_width)
{
    _context.canvas()._draw_text_overlay(painter, cosmetic_width);
}

} // namespace morvane
