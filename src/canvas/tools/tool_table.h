#pragma once

// The tool table: one row per tool, naming its mode text (the text the shell and saved settings
// use), its family class and what it needs of the view. The canvas builds one object per family
// and dispatches by the row of the active tool; the tool rail and the properties pages read the
// same rows.

#include <memory>
#include <optional>
#include <span>

#include <QString>

#include "canvas/tools/canvas_tool.h"

namespace morvane {

struct ToolRow {
    ToolId id;
    QString mode;
    // The family object serving the row, made once per canvas; rows may share one.
    std::unique_ptr<CanvasTool> (*make)(ToolContext& context);
    // Points reach the tool in scene coordinates rather than in the active layer's pixels.
    bool scene_coordinates = false;
    // The left button pans the view instead of reaching the tool.
    bool left_button_pans = false;
    // Alt and Ctrl presses reach the tool instead of picking a colour.
    bool takes_alt = false;
    bool takes_ctrl = false;
    // Where the family's overlays go among the others: lower paints first.
    int overlay_order = 9;
};

// Every row, in the order of the tool panel.
std::span<const ToolRow> tool_table();
const ToolRow& tool_row(ToolId id);
std::optional<ToolId> tool_id_for_mode(const QString& mode);

} // namespace morvane
