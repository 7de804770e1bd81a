#pragma once

// The canvas's text vocabularies and the small tables its rendering reads by memory level.

#include <cstddef>

#include <QString>
#include <QStringList>

namespace morvane {

// ToolMode: the mode texts of the tool table's rows (tools/tool_table.h), in the order of the tool panel.
inline const QString TOOL_DRAW = QStringLiteral("draw");
inline const QString TOOL_FILL = QStringLiteral("fill");
inline const QString TOOL_MOVE = QStringLiteral("move");
inline const QString TOOL_TEXT = QStringLiteral("text");
inline const QString TOOL_SHAPE = QStringLiteral("shape");
inline const QString TOOL_GRADIENT = QStringLiteral("gradient");
inline const QString TOOL_TRANSFORM = QStringLiteral("transform");
inline const QString TOOL_EYEDROPPER = QStringLiteral("eyedropper");
inline const QString TOOL_GUIDE_EDIT = QStringLiteral("guide_edit");
inline const QString TOOL_SELECT_RECT = QStringLiteral("select_rect");
inline const QString TOOL_SELECT_LASSO = QStringLiteral("select_lasso");

const QStringList& tool_modes();
bool is_tool_mode(const QString& mode);
bool is_selection_tool(const QString& mode);
// Underscores become blanks and every word is capitalised: "guide_edit" -> "Guide Edit".
QString tool_mode_status_text(const QString& mode);
// Every tool but "move" and "guide_edit" works in the active layer's own pixels.
bool tool_works_in_layer_coordinates(const QString& mode);

// OnionMode: ghosts as one-pixel outlines or as tinted silhouettes.
inline const QString ONION_LINE = QStringLiteral("line");
inline const QString ONION_FILLED = QStringLiteral("filled");

// "filled" for a text beginning with "fill" in any case, else "line".
QString onion_mode_from_text(const QString& text);
// The tint as "#RRGGBB" in upper case; text that is no colour takes the fallback of its side
// (earlier ghosts: "#C94BA8" for text beginning with m, else "#D94B50"; later ghosts: "#4A8FE7"
// for text beginning with b, else "#3E9B72").
QString onion_pre_tint_from_text(const QString& text);
QString onion_post_tint_from_text(const QString& text);

// Opacity of the earlier ghost at list position `index` (0 = oldest) of `count`, and of the
// later ghost at `index` (0 = nearest): each step away from the current frame keeps 0.72.
double onion_pre_ghost_opacity(double pre_opacity, int index, int count);
double onion_post_ghost_opacity(double post_opacity, int index);

struct PreviewCacheLimits {
    std::size_t proxy_count;
    std::size_t proxy_bytes;
    std::size_t onion_count;
    std::size_t onion_bytes;
    int prewarm_request;
    double base_proxy_scale;
};

// The first matching row: critical, constrained, low-memory mode, scrubbing, otherwise.
PreviewCacheLimits preview_cache_limits(const QString& pressure_level, bool low_memory_mode, bool scrubbing);

// Large frames get smaller proxies: at most 0.24 from 12 megapixels, 0.3 from 8, 0.4 from 4.
double size_capped_proxy_scale(double base_scale, int width, int height);

// Grid spacing in frame pixels: the smaller side over 16, rounded, at least 25.
double grid_step(int width, int height);

// Rotation of the view after a rotate-gesture step, kept in [0, 360).
double rotated_view_angle(double rotation, double delta_x);

} // namespace morvane
