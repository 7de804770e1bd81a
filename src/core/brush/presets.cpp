/*
 * Turns a fixed list of brush rows into the program's preset table and answers lookups on it by
 * name, by category and by kind. The literal rows are converted once, on the first call to
 * brush_presets(), and the name search and category grouping both read that one shared table. Row
 * order matters, since it carries through to the order of the categories and of the names inside
 * them. The kind/text conversions, the logarithmic size slider and the per-kind segment limit
 * stand apart from the table and depend on their arguments and constants alone.
 */
#include "core/brush/presets.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/common/constants.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

// Both directions of the kind/text conversion scan this list, so one entry keeps them in
// agreement. A kind left out would be written as "line" and read back as the wrong kind. The array
// length is spelled out, so it has to change along with the entries.
constexpr std::array<std::pair<BrushKind, const char*>, 12> KIND_NAMES{{
    {BrushKind::line, "line"},
    {BrushKind::textured_line, "textured_line"},
    {BrushKind::dry_line, "dry_line"},
    {BrushKind::soft_line, "soft_line"},
    {BrushKind::marker, "marker"},
    {BrushKind::stamp, "stamp"},
    {BrushKind::blend, "blend"},
    {BrushKind::wet_blend, "wet_blend"},
    {BrushKind::color_mixer, "color_mixer"},
    {BrushKind::smudge, "smudge"},
    {BrushKind::eraser, "eraser"},
    {BrushKind::soft_eraser, "soft_eraser"},
}};

// Rows are filled by position, so reordering or inserting a field shifts the values of the rows
// below. The last four fields have defaults and may be dropped from the end only: a row that sets
// just `mix` must still pass three empty strings first, as "Wet Colour Blender" does with "", "",
// "", 0.22.
struct Row {
    const char* name;
    const char* category;
    BrushKind kind;
    double opacity;
    double spacing;
    double min_pressure;
    double gamma;
    const char* texture = "";
    const char* stamp = "";
    const char* color = "";
    double mix = -1.0;
};

using K = BrushKind;

// clang-format off
const Row ROWS[] = {
    {"Animation Pencil HB", "Pencils", K::line, 0.93, 0.07, 0.1, 0.62},
    {"Animation Pencil 6B", "Pencils", K::textured_line, 0.82, 0.085, 0.16, 0.7, "graphite"},
    {"Technical Pencil", "Pencils", K::line, 0.98, 0.055, 0.28, 0.82},
    {"Animation Blue Pencil", "Pencils", K::line, 0.52, 0.07, 0.15, 0.72, "", "", "#3D8FE8"},
    {"Animation Red Pencil", "Pencils", K::line, 0.52, 0.07, 0.15, 0.72, "", "", "#E05A63"},
    {"Pencil Rough", "Pencils", K::textured_line, 0.78, 0.1, 0.24, 0.78, "graphite"},
    {"Pencil Clean", "Pencils", K::line, 0.96, 0.065, 0.12, 0.64},
    {"Comics Pencil", "Pencils", K::line, 0.91, 0.07, 0.1, 0.58},

    {"Studio Ink", "Inking", K::line, 1.0, 0.045, 0.045, 0.52},
    {"Monoline Ink", "Inking", K::line, 1.0, 0.05, 0.92, 1.0},
    {"Tapered Ink", "Inking", K::line, 1.0, 0.045, 0.02, 0.46},
    {"Ink Brush", "Inking", K::line, 1.0, 0.055, 0.07, 0.56},

    {"Round Paint", "Painting", K::line, 0.8, 0.075, 0.12, 0.72},
    {"Soft Airbrush", "Painting", K::soft_line, 0.24, 0.095, 0.28, 0.92},
    {"Soft Shading", "Painting", K::soft_line, 0.16, 0.08, 0.18, 0.82},
    {"Rough Brush", "Painting", K::textured_line, 0.88, 0.095, 0.18, 0.76, "dry"},
    {"Paint Brush", "Painting", K::line, 0.78, 0.075, 0.18, 0.8},
    {"Marker Brush", "Painting", K::marker, 0.64, 0.07, 0.7, 1.0},
    {"Gouache Texture", "Painting", K::textured_line, 0.88, 0.085, 0.16, 0.72, "gouache"},
    {"Watercolour Wash", "Painting", K::textured_line, 0.34, 0.1, 0.35, 0.96, "watercolour"},

    {"Background Flat Painter", "Background Paint", K::soft_line, 0.54, 0.07, 0.18, 0.78},
    {"Background Paint Texture", "Background Paint", K::textured_line, 0.82, 0.08, 0.16, 0.74, "paint_grain"},
    {"Background Bristle Painter", "Background Paint", K::dry_line, 0.86, 0.065, 0.16, 0.72, "bristle_asset"},
    {"Background Sponge Painter", "Background Paint", K::textured_line, 0.66, 0.13, 0.24, 0.84, "sponge_asset"},
    {"Background Water Wash", "Background Paint", K::textured_line, 0.3, 0.105, 0.32, 0.96, "water_wash"},
    {"Soft Background Brush", "Background Paint", K::soft_line, 0.38, 0.07, 0.18, 0.82, "watercolour"},
    {"Hard Round Paint Brush", "Background Paint", K::line, 0.92, 0.06, 0.08, 0.62},
    {"Dry Background Brush", "Background Paint", K::dry_line, 0.78, 0.082, 0.16, 0.76, "bristle"},

    {"Texture Brush", "Textures", K::textured_line, 0.74, 0.11, 0.22, 0.84, "dry"},
    {"Paint Grain Texture", "Textures", K::textured_line, 0.78, 0.085, 0.16, 0.72, "paint_grain"},
    {"Dry Brush", "Textures", K::dry_line, 0.68, 0.12, 0.26, 0.88, "dry"},
    {"Charcoal Texture", "Textures", K::textured_line, 0.74, 0.12, 0.22, 0.82, "charcoal"},
    {"Chalk Texture", "Textures", K::textured_line, 0.7, 0.12, 0.24, 0.86, "chalk"},
    {"Canvas Paint", "Textures", K::textured_line, 0.82, 0.09, 0.18, 0.76, "canvas"},
    {"Paper Grain", "Textures", K::textured_line, 0.58, 0.11, 0.22, 0.82, "paper"},
    {"Rough Graphite Grain", "Textures", K::textured_line, 0.72, 0.085, 0.12, 0.66, "grain"},
    {"Crayon Wax", "Textures", K::textured_line, 0.78, 0.1, 0.18, 0.76, "crayon"},
    {"Soft Pastel", "Textures", K::textured_line, 0.54, 0.11, 0.24, 0.88, "pastel"},
    {"Felt Tip Texture", "Textures", K::textured_line, 0.84, 0.075, 0.16, 0.7, "felt"},
    {"Oil Bristle", "Textures", K::textured_line, 0.88, 0.07, 0.18, 0.76, "bristle"},
    {"Sponge Paint", "Textures", K::textured_line, 0.64, 0.13, 0.28, 0.9, "sponge"},
    {"Speckle Brush", "Textures", K::textured_line, 0.66, 0.15, 0.22, 0.84, "speckle"},
    {"Crosshatch Texture", "Textures", K::textured_line, 0.66, 0.1, 0.2, 0.8, "crosshatch"},
    {"Noise Shader", "Textures", K::textured_line, 0.48, 0.11, 0.26, 0.9, "noise"},
    {"Rough Pencil Texture", "Textures", K::textured_line, 0.74, 0.09, 0.12, 0.66, "graphite"},
    {"Rock Texture Brush", "Textures", K::textured_line, 0.68, 0.12, 0.22, 0.82, "rock"},
    {"Grass Texture Brush", "Textures", K::textured_line, 0.72, 0.085, 0.18, 0.74, "grass"},
    {"Comic Halftone Brush", "Textures", K::textured_line, 0.78, 0.1, 0.2, 0.82, "halftone"},
    {"Dust Dirt Brush", "Textures", K::textured_line, 0.54, 0.15, 0.22, 0.86, "speckle"},
    {"Speed-Line Brush", "Textures", K::dry_line, 0.9, 0.075, 0.18, 0.7, "crosshatch"},

    {"Soft Colour Blender", "Blend", K::blend, 0.28, 0.075, 0.28, 0.82},
    {"Wet Colour Blender", "Blend", K::wet_blend, 0.38, 0.065, 0.2, 0.76, "", "", "", 0.22},
    {"Colour Mixer", "Blend", K::color_mixer, 0.48, 0.06, 0.18, 0.72, "", "", "", 0.55},
    {"Smudge Blender", "Blend", K::smudge, 0.46, 0.055, 0.16, 0.72},

    {"Star Stamp", "Stamps", K::stamp, 0.95, 0.82, 0.45, 0.9, "", "star"},
    {"Leaf Stamp", "Stamps", K::stamp, 0.9, 0.72, 0.36, 0.84, "", "leaf"},
    {"Cloud Stamp", "Stamps", K::stamp, 0.44, 0.58, 0.42, 0.95, "", "cloud"},
    {"Spark Stamp", "Stamps", K::stamp, 0.94, 0.88, 0.4, 0.9, "", "spark"},
    {"Paint Dab Stamp", "Stamps", K::stamp, 0.82, 0.46, 0.18, 0.72, "", "paint_dab"},
    {"Foliage Stamp", "Stamps", K::stamp, 0.8, 0.55, 0.22, 0.78, "", "foliage"},
    {"Custom Stamp", "Stamps", K::stamp, 1.0, 0.76, 0.35, 0.86, "", "custom"},

    {"Hard Eraser", "Erasers", K::eraser, 1.0, 0.055, 0.18, 0.65},
    {"Soft Eraser", "Erasers", K::soft_eraser, 0.3, 0.075, 0.28, 0.9},
};
// clang-format on

BrushPresetTable build_table()
{
    // Reserving the exact row count up front means the table never reallocates while it fills.
    BrushPresetTable table;
    table.reserve(std::size(ROWS));
    for (const Row& row : ROWS) {
        BrushPreset preset;
        // Row text is read as Latin-1, one byte per character, so a name typed with characters
        // stored as several UTF-8 bytes would come out garbled.
        preset.category = QString::fromLatin1(row.category);
        preset.kind = row.kind;
        preset.opacity = row.opacity;
        preset.spacing = row.spacing;
        preset.min_pressure = row.min_pressure;
        preset.pressure_gamma = row.gamma;
        preset.texture = QString::fromLatin1(row.texture);
        preset.stamp = QString::fromLatin1(row.stamp);
        preset.preset_color = QString::fromLatin1(row.color);
        // A negative `mix` marks a row that gives none, and the preset's optional then stays
        // unset. Zero passes the test, so an explicit 0.0 remains distinct from no value: "Colour
        // Mixer" gets 0.55, "Smudge Blender" gets nothing.
        if (row.mix >= 0.0)
            preset.mix = row.mix;
        table.emplace_back(QString::fromLatin1(row.name), std::move(preset));
    }
    return table;
}

// The slider is linear in log10 of the size; these are its two ends. With the 0.05 minimum,
// LOG_MIN is about -1.301.
const double LOG_MIN = std::log10(MIN_BRUSH_SIZE);
const double LOG_MAX = std::log10(MAX_BRUSH_SIZE);

} // namespace

// Falls back to "line" for a kind with no entry, so the result is never empty, but such a kind
// would not survive a round trip through its text.
QString brush_kind_name(BrushKind kind)
{
    for (const auto& [k, name] : KIND_NAMES)
        if (k == kind)
            return QString::fromLatin1(name);
    return QStringLiteral("line");
}

// The match is exact and case-sensitive: "soft_line" is found, "Soft_Line" is not. Unlike the
// opposite conversion there is no fallback, so the caller has to handle the missing value.
std::optional<BrushKind> brush_kind_from_name(QStringView name)
{
    for (const auto& [k, text] : KIND_NAMES)
        if (name == QLatin1String(text))
            return k;
    return std::nullopt;
}

const BrushPresetTable& brush_presets()
{
    // A function-local static is built on first use, and the language makes concurrent first calls
    // wait for it. Being const and never destroyed before exit, it lets callers keep references
    // into it.
    static const BrushPresetTable table = build_table();
    return table;
}

// A linear scan with exact comparison; were a name listed twice, the earlier row would win. The
// pointer refers into the shared static table, so the caller must not delete it.
const BrushPreset* find_brush_preset(QStringView name)
{
    for (const auto& [key, preset] : brush_presets())
        if (key == name)
            return &preset;
    return nullptr;
}

// Builds new lists on each call. A category takes its place from its first row, and rows of one
// category need not be adjacent: a later one still joins the existing group.
std::vector<std::pair<QString, QStringList>> brush_categories()
{
    std::vector<std::pair<QString, QStringList>> groups;
    for (const auto& [name, preset] : brush_presets()) {
        const QString category = preset.category.isEmpty() ? QStringLiteral("Other") : preset.category;
        auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == category; });
        if (found == groups.end()) {
            groups.emplace_back(category, QStringList{});
            // emplace_back may move the vector's storage and invalidate `found`, so the iterator
            // is taken again before the append below uses it.
            found = std::prev(groups.end());
        }
        found->second.append(name);
    }
    return groups;
}

// Equal size ratios cover equal slider distances, so doubling a size moves the slider equally far
// wherever it starts within the limits. Rounding to whole steps means converting back gives a
// nearby size, not always the same one.
int brush_to_slider(double size)
{
    // Clamping comes before the logarithm, which has no finite value at zero or below. A size of 0
    // becomes 0.05 and gives position 0.
    const double s = clamp(size, MIN_BRUSH_SIZE, MAX_BRUSH_SIZE);
    return static_cast<int>(round_to_int(1000.0 * (std::log10(s) - LOG_MIN) / (LOG_MAX - LOG_MIN)));
}

double slider_to_brush(double position)
{
    // Positions off the scale stick to its ends: 1200 gives t = 1 and the largest size. Position
    // 500 gives the geometric mean of the two limits, not their average.
    const double t = clamp(position / 1000.0, 0.0, 1.0);
    // pow(10, log10(0.05)) lands one step below 0.05: keep the ends on the size limits.
    return clamp(std::pow(10.0, LOG_MIN + (LOG_MAX - LOG_MIN) * t), MIN_BRUSH_SIZE, MAX_BRUSH_SIZE);
}

int packet_segment_limit(BrushKind kind)
{
    switch (kind) {
    // These four are the kinds is_blending_kind() accepts, listed separately here, so a new
    // blending kind has to be added in both places.
    case BrushKind::blend:
    case BrushKind::smudge:
    case BrushKind::wet_blend:
    case BrushKind::color_mixer:
        return 18;
    case BrushKind::stamp:
        return 1;
    case BrushKind::dry_line:
    case BrushKind::soft_line:
    case BrushKind::textured_line:
        return 8;
    // Covers line, marker and both erasers. A newly added kind also lands here without a compiler
    // warning until it gets its own case.
    default:
        return 6;
    }
}

} // namespace morvane
