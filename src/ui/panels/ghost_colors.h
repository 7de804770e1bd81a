#pragma once

// The ghost-colour lists of the onion-skin section: preset tints, at most one custom row and a
// final "Custom…" row. Each row holds the colour as upper-case "#RRGGBB" in the user role and
// "custom" in the next role on the inserted custom row; the list remembers the last confirmed
// colour in its "lastGhostColor" property.

#include <array>

#include <QString>

class QComboBox;

namespace morvane {

struct GhostPreset {
    const char* name;
    const char* color;
};

inline constexpr std::array<GhostPreset, 5> PREVIOUS_GHOST_PRESETS{{
    {"Red", "#D94B50"},
    {"Magenta", "#C94BA8"},
    {"Orange", "#F28C45"},
    {"Purple", "#9667D8"},
    {"Cyan", "#38B8C8"},
}};
inline constexpr std::array<GhostPreset, 5> NEXT_GHOST_PRESETS{{
    {"Green", "#3E9B72"},
    {"Blue", "#4A8FE7"},
    {"Cyan", "#38B8C8"},
    {"Yellow", "#D9B93E"},
    {"Violet", "#8667D8"},
}};

// The data of the "Custom…" row: no colour text.
inline const QString GHOST_CUSTOM_MARKER = QStringLiteral("__custom__");
inline constexpr const char* LAST_GHOST_COLOR = "lastGhostColor";

// Fills an empty list with the presets and "Custom…" and remembers the first preset.
void fill_ghost_list(QComboBox& list, const std::array<GhostPreset, 5>& presets);

// Selects the colour `value` names, inserting (or replacing) the custom row when no row holds it,
// and remembers it; a value that names no colour changes nothing and gives false. The caller
// blocks the list's signals where it must stay silent.
bool select_ghost_color(QComboBox& list, const QString& value);

// The current row's colour, or `fallback` when that row holds none.
QString current_ghost_color(const QComboBox& list, const QString& fallback);

} // namespace morvane
