#pragma once

// The draw tool: pressure strokes of the brush into the active raster layer (canvas_stroke.cpp
// holds the stroke pipeline), the dashed Shift-line preview and the brush ring.

#include "canvas/tools/canvas_tool.h"

namespace morvane {

class StrokeTool : public CanvasTool {
public:
    using CanvasTool::CanvasTool;

    void press(const ToolPointer& pointer) override;
    bool move(const ToolPointer& pointer) override;
    void release() override;
    void hover(const ToolPointer& pointer, QPointF previous) override;
    bool interaction_open() const override;
    void cancel() override;
    void playback_changed(bool active) override;
    void paint_overlay(QPainter& painter, double cosmetic_width) override;
    void paint_widget_overlay(QPainter& painter) override;
};

} // namespace morvane
