#pragma once

// The eyedropper: a press takes the colour of the composited frame under the pointer. Ctrl and
// Alt presses of the other tools pick through it too.

#include "canvas/tools/canvas_tool.h"

namespace morvane {

class EyedropperTool : public CanvasTool {
public:
    using CanvasTool::CanvasTool;

    void press(const ToolPointer& pointer) override;
    std::optional<QCursor> cursor() const override { return QCursor(Qt::CrossCursor); }
};

} // namespace morvane
