#pragma once

// Guide editing: a press takes the nearest vanishing point in use within reach, or else the
// horizon, and moves drag it in scene coordinates.

#include "canvas/tools/canvas_tool.h"

namespace morvane {

class GuideTool : public CanvasTool {
public:
    using CanvasTool::CanvasTool;

    void press(const ToolPointer& pointer) override;
    bool move(const ToolPointer& pointer) override;
    void release() override { _drag_index = -1; }
    bool interaction_open() const override { return _drag_index != -1; }
    void cancel() override { _drag_index = -1; }
    std::optional<QCursor> cursor() const override { return QCursor(Qt::CrossCursor); }

    // -1 none, -2 the horizon, 0..2 a vanishing point.
    int drag_index() const { return _drag_index; }

private:
    int _drag_index = -1;
};

} // namespace morvane
