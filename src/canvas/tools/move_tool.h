#pragma once

// The move tool: its row has the left button pan the view, so it keeps only its cursor.

#include "canvas/tools/canvas_tool.h"

namespace morvane {

class MoveTool : public CanvasTool {
public:
    using CanvasTool::CanvasTool;

    void press(const ToolPointer&) override {}
    std::optional<QCursor> cursor() const override { return QCursor(Qt::OpenHandCursor); }
};

} // namespace morvane
