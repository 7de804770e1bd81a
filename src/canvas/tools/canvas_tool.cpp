/*
 * Supplies what a tool does unless it overrides it: repaint the brush ring on hover, show its
 * cursor when chosen, and mark the pivot with a cross.
 */
#include "canvas/tools/canvas_tool.h"

#include <QPainter>
#include <QPen>

#include "canvas/tools/tool_context.h"

namespace morvane {

namespace {

const QColor PIVOT_CROSS(0xF4, 0xC4, 0x43);

} // namespace

void CanvasTool::hover(const ToolPointer& pointer, QPointF previous)
{
    _context.repaint_brush_ring(previous, pointer.screen);
}

void CanvasTool::chosen()
{
    if (const std::optional<QCursor> shown = cursor())
        _context.set_cursor(*shown);
    else
        _context.unset_cursor();
}

void CanvasTool::paint_pivot_mark(QPainter& painter, QPointF pivot, double cosmetic_width)
{
    // Arm length follows line width: a width of 0.5 gives a cross 6 units across.
    const double half = 6.0 * cosmetic_width;
    painter.setPen(QPen(PIVOT_CROSS, cosmetic_width));
    painter.drawLine(pivot - QPointF(half, 0.0), pivot + QPointF(half, 0.0));
    painter.drawLine(pivot - QPointF(0.0, half), pivot + QPointF(0.0, half));
}

} // namespace morvane
