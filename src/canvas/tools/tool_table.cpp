/*
 * Keeps one fixed set of rows that tie a tool id to its mode text, the factory of its family
 * object and its view flags. Lookup by id indexes the rows directly and lookup by mode text scans
 * them, so both return data from the same static array.
 */
#include "canvas/tools/tool_table.h"

#include <array>

#include "canvas/tools/eyedropper_tool.h"
#include "canvas/tools/fill_tool.h"
#include "canvas/tools/gradient_tool.h"
#include "canvas/tools/guide_tool.h"
#include "canvas/tools/move_tool.h"
#include "canvas/tools/selection_tool.h"
#include "canvas/tools/shape_tool.h"
#include "canvas/tools/stroke_tool.h"
#include "canvas/tools/text_tool.h"
#include "canvas/tools/transform_tool.h"

namespace morvane {

namespace {

// Gives each family the one plain function signature a row can store; the two selection rows hold
// the same instantiation.
template <typename Tool>
std::unique_ptr<CanvasTool> make(ToolContext& context)
{
    return std::make_unique<Tool>(context);
}

} // namespace

// A row must sit at the index equal to its ToolId's value, because tool_row indexes without
// searching. Flags left out take ToolRow's defaults, so the fill row has overlay order 9.
std::span<const ToolRow> tool_table()
{
    // The transform's lifted pixels lie under the selection outline, the previews of open drags
    // over it, and the text box over everything.
    // id, mode, family, scene coordinates, left button pans, takes Alt, takes Ctrl, overlay order
    static const std::array<ToolRow, 11> rows{{
        {ToolId::draw, QStringLiteral("draw"), make<StrokeTool>, false, false, false, false, 2},
        {ToolId::fill, QStringLiteral("fill"), make<FillTool>},
        {ToolId::move, QStringLiteral("move"), make<MoveTool>, true, true},
        {ToolId::text, QStringLiteral("text"), make<TextTool>, false, false, false, false, 5},
        {ToolId::shape, QStringLiteral("shape"), make<ShapeTool>, false, false, false, false, 3},
        {ToolId::gradient, QStringLiteral("gradient"), make<GradientTool>, false, false, false, false, 4},
        {ToolId::transform, QStringLiteral("transform"), make<TransformTool>, false, false, true, true, 0},
        {ToolId::eyedropper, QStringLiteral("eyedropper"), make<EyedropperTool>},
        {ToolId::guide_edit, QStringLiteral("guide_edit"), make<GuideTool>, true},
        {ToolId::select_rect, QStringLiteral("select_rect"), make<SelectionTool>, false, false, true, false, 1},
        {ToolId::select_lasso, QStringLiteral("select_lasso"), make<SelectionTool>, false, false, true, false, 1},
    }};
    return rows;
}

const ToolRow& tool_row(ToolId id)
{
    return tool_table()[std::size_t(id)];
}

// The comparison is exact and case-sensitive: "draw" finds a row, "Draw" gives nullopt.
std::optional<ToolId> tool_id_for_mode(const QString& mode)
{
    for (const ToolRow& row : tool_table()) {
        if (row.mode == mode)
            return row.id;
    }
    return std::nullopt;
}

} // namespace morvane
