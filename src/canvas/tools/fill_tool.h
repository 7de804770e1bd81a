#pragma once

// The fill tool: a gesture collects seed points and the release asks the fill controller for the
// region (canvas_fill.cpp holds the request and its outcome).

#include "canvas/tools/canvas_tool.h"

namespace morvane {

class FillTool : public CanvasTool {
public:
    using CanvasTool::CanvasTool;

    void press(const ToolPointer& pointer) override;
    bool move(const ToolPointer& pointer) override;
    void release() override;
    bool interaction_open() const override;
    void cancel() override;
    void other_tool_chosen(ToolId previous) override;
    void playback_changed(bool active) override;
    std::optional<QCursor> cursor() const override;
};

} // namespace morvane
