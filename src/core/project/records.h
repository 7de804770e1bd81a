#pragma once

#include <QString>

#include "core/colour/color_adjustments.h"
#include "core/util/json.h"

namespace morvane {

// Bounds of text-layer values read from outside data, so that nothing overflows once rounded
// to pixels.
inline constexpr double TEXT_POSITION_LIMIT = 100000.0;
inline constexpr double TEXT_MIN_BOX = 24.0;
inline constexpr double TEXT_MAX_BOX = 100000.0;
inline constexpr double TEXT_MIN_FONT_SIZE = 1.0;
inline constexpr double TEXT_MAX_FONT_SIZE = 2000.0;
inline constexpr double TEXT_MIN_LINE_SPACING = 0.25;
inline constexpr double TEXT_MAX_LINE_SPACING = 100.0;
inline constexpr double TEXT_MIN_SCALE = 0.02;
inline constexpr double TEXT_MAX_SCALE = 100.0;

// Ids read from outside data become archive entry names: only the shape new_id makes is taken.
bool is_valid_record_id(const QString& id);

// Content and style of a text layer. (x, y) is the top-left corner of the box before rotation
// and scale; the box turns about that corner and scales along its own axes.
struct TextData {
    QString text = QStringLiteral("Text");
    double x = 160.0;
    double y = 160.0;
    double box_width = 720.0;
    double box_height = 240.0;
    QString font_family = QStringLiteral("Arial");
    double font_size = 72.0;
    double letter_spacing = 0.0;
    double line_spacing = 1.0;
    double opacity = 1.0;
    QString alignment = QStringLiteral("Left");
    double rotation = 0.0;
    double scale_x = 1.0;
    double scale_y = 1.0;
    QString color = QStringLiteral("#202020");

    Json to_json() const;
    // Clamps and defaults every field, a numeric field that holds no number included; a value
    // that is not an object gives the defaults. Never throws.
    static TextData from_json(const Json& value);

    // The read rules of each field, shared with the text-layer editing operations.
    static double limit_x(double value);
    static double limit_y(double value);
    static double limit_box(double value);
    static double limit_font_size(double value);
    static double limit_letter_spacing(double value);
    static double limit_line_spacing(double value);
    static double limit_opacity(double value);
    static double limit_rotation(double value);
    static double limit_scale(double value);
    // Title-cased; anything but "Left", "Right" and "Center" gives "Left".
    static QString sanitize_alignment(const QString& value);

    bool operator==(const TextData&) const = default;
};

struct LayerGroup {
    QString id;
    QString name;
    bool visible = true;
    double opacity = 1.0;
    bool locked = false;
    bool collapsed = false;
    int revision = 0; // cache validator, never saved

    void touch() { ++revision; }

    Json to_json() const;
    // A value that is not an object gives a group with a new id named "Group". Throws
    // ConversionError for an opacity that holds no number.
    static LayerGroup from_json(const Json& value);

    bool operator==(const LayerGroup&) const = default;
};

inline constexpr const char* RASTER_LAYER = "raster";
inline constexpr const char* TEXT_LAYER = "text";

struct Layer {
    QString id;
    QString name;
    bool visible = true;
    double opacity = 1.0;
    bool locked = false;
    bool reference = false;
    bool alpha_locked = false;
    QString group_id;
    QString layer_type = QString::fromLatin1(RASTER_LAYER);
    TextData text_data;
    QString blend_mode = QStringLiteral("Normal");
    QString filter_name = QStringLiteral("None");
    double filter_strength = 0.5;
    QString filter_color = QStringLiteral("#F3B43F");
    ColorAdjustments color_adjustments;
    int revision = 0; // cache validator, never saved

    bool is_text() const { return layer_type == QLatin1String(TEXT_LAYER); }
    bool is_raster() const { return !is_text(); }
    void touch() { ++revision; }

    Json to_json() const;
    // Clamps and defaults every field. Throws ConversionError for a value that is not an
    // object or a numeric field that holds no number.
    static Layer from_json(const Json& value);

    bool operator==(const Layer&) const = default;
};

} // namespace morvane
