#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

namespace morvane {

// How a preset paints a segment.
enum class BrushKind {
    line,
    textured_line,
    dry_line,
    soft_line,
    marker,
    stamp,
    blend,
    wet_blend,
    color_mixer,
    smudge,
    eraser,
    soft_eraser,
};

// The kind's own text ("textured_line", "color_mixer", ...).
QString brush_kind_name(BrushKind kind);
// The kind named by `name`; no value for unknown text.
std::optional<BrushKind> brush_kind_from_name(QStringView name);

constexpr bool is_blending_kind(BrushKind kind)
{
    return kind == BrushKind::blend || kind == BrushKind::smudge || kind == BrushKind::wet_blend
        || kind == BrushKind::color_mixer;
}
constexpr bool is_eraser_kind(BrushKind kind)
{
    return kind == BrushKind::eraser || kind == BrushKind::soft_eraser;
}
// The most segments one pen packet of a stroke is cut into for a kind (outside taper zones).
int packet_segment_limit(BrushKind kind);

struct BrushPreset {
    QString category;
    BrushKind kind = BrushKind::line;
    double opacity = 1.0;
    double spacing = 0.07;
    double min_pressure = 0.1;
    double pressure_gamma = 1.0;
    QString texture;      // empty when the row names none
    QString stamp;        // empty when the row names none
    QString preset_color; // "#RRGGBB" or empty
    std::optional<double> mix;
};

using BrushPresetTable = std::vector<std::pair<QString, BrushPreset>>;

// The fixed, ordered table of every brush preset, keyed by display name.
const BrushPresetTable& brush_presets();
#define BRUSH_PRESETS (::morvane::brush_presets())

// The row named `name`, or null when the table has none.
const BrushPreset* find_brush_preset(QStringView name);

inline const QString DEFAULT_BRUSH_PRESET = QStringLiteral("Pencil Rough");

// Category name to the preset names of that category, both in table order.
std::vector<std::pair<QString, QStringList>> brush_categories();

// Logarithmic size slider: position 0..1000 of a size, and its inverse.
int brush_to_slider(double size);
double slider_to_brush(double position);

} // namespace morvane
