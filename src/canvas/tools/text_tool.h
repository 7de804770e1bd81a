#pragma once

// The text tool: placing text layers, dragging their boxes and opening the overlay editor
// (canvas_text.cpp holds the editing), and the box overlay.

#include "canvas/tools/canvas_tool.h"

namespace morvane {

class TextTool : public CanvasTool {
public:
    using CanvasTool::CanvasTool;

    void press(const ToolPointer& pointer) override;
    bool move(const ToolPointer& pointer) override;
    void release() override;
    bool interaction_open() const override;
    void cancel() override;
    void other_tool_chosen(ToolId previous) override;
    void paint_overlay(QPainter& painter, double cosmetic_width) override;
};

} // namespace morvane
