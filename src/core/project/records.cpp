/*
 * Turns layers, layer groups and text-layer content into JSON and rebuilds them from JSON that may
 * be incomplete or out of range. Each from_json pulls its fields through the small readers at the
 * top, then clamps numbers and matches names against known values, so the record it returns is
 * within bounds. Two policies for bad numbers coexist: layer and group fields raise
 * ConversionError, while text fields quietly take their defaults. Layer nests TextData in both
 * directions, and the key strings in each to_json must stay the same as those in its from_json.
 */
#include "core/project/records.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include <QRegularExpression>

#include "core/common/constants.h"
#include "core/common/image.h"
#include "core/util/errors.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

// Numeric text that names no finite value: "inf", "nan", "1e999" and the like.
bool is_nonfinite_number_text(const Json& value)
{
    if (!value.is_string())
        return false;
    const std::string text = QString::fromStdString(value.get_ref<const std::string&>()).trimmed().toStdString();
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin; // from_chars takes no leading plus
    // On overflow from_chars leaves this variable untouched, so the error code has to be tested as
    // well as the value.
    double number = 0.0;
    const auto parsed = std::from_chars(begin, end, number);
    // The number must use up the whole text: "1e999" qualifies, "1e999px" does not. A lone "+" is
    // empty once the sign is skipped and is refused too.
    if (parsed.ptr != end || begin == end)
        return false;
    // Values too small to represent read as zero (read_number), so a range error here is overflow.
    return parsed.ec == std::errc::result_out_of_range || (parsed.ec == std::errc() && !std::isfinite(number));
}

// Missing keys take the fallback, as do numbers and numeric text that are not finite; anything
// else must read as a number.
double read_real(const Json& object, const char* key, double fallback)
{
    // Only a missing key, or a parent that is not an object, ends here; a key that is present goes
    // on to be judged by its value.
    if (!object.is_object() || !object.contains(key))
        return fallback;
    const Json& value = object[key];
    if (value.is_number_float() && !std::isfinite(value.get<double>()))
        return fallback;
    // This must run before the text test below. from_chars reports the same range error for
    // "1e-999" as for "1e999"; the tiny one is already returned here as zero, so only the huge one
    // reaches that test and takes the fallback.
    const auto number = read_number(value);
    if (number)
        return *number;
    if (is_nonfinite_number_text(value))
        return fallback;
    // Text such as "abc" ends here, and the exception passes through LayerGroup::from_json or
    // Layer::from_json to their caller.
    throw ConversionError(QStringLiteral("The value of \"%1\" is not a number").arg(QLatin1String(key)));
}

// Text data is edited live and read back by undo: a value that holds no number takes the
// fallback instead of refusing the layer that carries it.
double read_real_or_default(const Json& object, const char* key, double fallback)
{
    return read_number(json_member(object, key)).value_or(fallback);
}

bool read_flag(const Json& object, const char* key, bool fallback)
{
    if (!object.is_object() || !object.contains(key))
        return fallback;
    // A key that is present but null is judged by json_truthy and does not take the fallback,
    // unlike in read_text.
    return json_truthy(object[key]);
}

// The value as text: strings as they are, other values in their JSON form; absent or null
// gives the fallback.
QString read_text(const Json& object, const char* key, const QString& fallback)
{
    const Json& value = json_member(object, key);
    if (value.is_null())
        return fallback;
    if (value.is_string())
        return json_text(value);
    return QString::fromStdString(dump_compact_ascii(value));
}

// Text that falls back when absent or empty.
QString read_name(const Json& object, const char* key, const QString& fallback)
{
    // The empty fallback makes an absent key, a null and an empty string look alike, so one test
    // covers all three. Text of spaces only is not empty and is kept.
    const QString text = read_text(object, key, QString());
    return text.isEmpty() ? fallback : text;
}

// An id of the wrong shape is replaced by a new one, so references to the old text no longer match
// this record. Only the shape is checked here, not whether another record has the same id.
QString read_id(const Json& object, const char* prefix)
{
    const QString id = json_text(json_member(object, "id"));
    return is_valid_record_id(id) ? id : new_id(QLatin1String(prefix));
}

// The match is exact and case-sensitive: "normal" does not match "Normal". The fallback is
// returned as given, without being looked up in the list.
template <std::size_t N>
QString one_of(const QString& value, const std::array<const char*, N>& allowed, const char* fallback)
{
    for (const char* name : allowed) {
        if (value == QLatin1String(name))
            return value;
    }
    return QLatin1String(fallback);
}

} // namespace

bool is_valid_record_id(const QString& id)
{
    // Built once and reused by later calls. Anchoring makes the whole id match, so "layer_1/x"
    // fails on the slash instead of passing on its first part. Empty text and ids of 65 characters
    // fail as well.
    static const QRegularExpression shape(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,64}")));
    return shape.match(id).hasMatch();
}

// --- TextData ---------------------------------------------------------------------------

double TextData::limit_x(double value) { return clamp(value, -TEXT_POSITION_LIMIT, TEXT_POSITION_LIMIT); }
double TextData::limit_y(double value) { return clamp(value, -TEXT_POSITION_LIMIT, TEXT_POSITION_LIMIT); }
double TextData::limit_box(double value) { return clamp(value, TEXT_MIN_BOX, TEXT_MAX_BOX); }
double TextData::limit_font_size(double value) { return clamp(value, TEXT_MIN_FONT_SIZE, TEXT_MAX_FONT_SIZE); }
double TextData::limit_letter_spacing(double value)
{
    return clamp(value, -TEXT_POSITION_LIMIT, TEXT_POSITION_LIMIT);
}
double TextData::limit_line_spacing(double value)
{
    return clamp(value, TEXT_MIN_LINE_SPACING, TEXT_MAX_LINE_SPACING);
}
double TextData::limit_opacity(double value) { return clamp(value, 0.0, 1.0); }
// Angles are limited but not wrapped into one turn: 450 stays 450.
double TextData::limit_rotation(double value) { return clamp(value, -TEXT_POSITION_LIMIT, TEXT_POSITION_LIMIT); }
// The lower bound is positive, so 0 and -1 both become 0.02. A scale therefore never collapses the
// box or mirrors it.
double TextData::limit_scale(double value) { return clamp(value, TEXT_MIN_SCALE, TEXT_MAX_SCALE); }

QString TextData::sanitize_alignment(const QString& value)
{
    // Only the case is normalised, so "rIGHT" becomes "Right". Surrounding spaces are not removed,
    // and " right" ends up as "Left".
    const QString titled = value.isEmpty() ? value : value.left(1).toUpper() + value.mid(1).toLower();
    if (titled == QLatin1String("Right") || titled == QLatin1String("Center"))
        return titled;
    return QStringLiteral("Left");
}

Json TextData::to_json() const
{
    Json out = Json::object();
    out["text"] = to_std(text);
    out["x"] = x;
    out["y"] = y;
    out["boxWidth"] = box_width;
    out["boxHeight"] = box_height;
    out["fontFamily"] = to_std(font_family);
    out["fontSize"] = font_size;
    out["letterSpacing"] = letter_spacing;
    out["lineSpacing"] = line_spacing;
    out["opacity"] = opacity;
    out["alignment"] = to_std(alignment);
    out["rotation"] = rotation;
    out["scaleX"] = scale_x;
    out["scaleY"] = scale_y;
    out["color"] = to_std(color);
    return out;
}

TextData TextData::from_json(const Json& value)
{
    // A default-built record supplies the fallbacks, so the defaults are kept in one place, the
    // member initialisers in the header.
    const TextData d;
    if (!value.is_object())
        return d;
    TextData t;
    // Empty text is a legitimate value and is kept, whereas an empty font family below is replaced
    // by the default.
    t.text = read_text(value, "text", d.text);
    // The limit is applied last, to whatever the reader returned: 250000 becomes 100000, and text
    // such as "abc" gives the default 160.
    t.x = limit_x(read_real_or_default(value, "x", d.x));
    t.y = limit_y(read_real_or_default(value, "y", d.y));
    t.box_width = limit_box(read_real_or_default(value, "boxWidth", d.box_width));
    t.box_height = limit_box(read_real_or_default(value, "boxHeight", d.box_height));
    t.font_family = read_name(value, "fontFamily", d.font_family);
    t.font_size = limit_font_size(read_real_or_default(value, "fontSize", d.font_size));
    t.letter_spacing = limit_letter_spacing(read_real_or_default(value, "letterSpacing", d.letter_spacing));
    t.line_spacing = limit_line_spacing(read_real_or_default(value, "lineSpacing", d.line_spacing));
    t.opacity = limit_opacity(read_real_or_default(value, "opacity", d.opacity));
    t.alignment = sanitize_alignment(json_text(json_member(value, "alignment")));
    t.rotation = limit_rotation(read_real_or_default(value, "rotation", d.rotation));
    t.scale_x = limit_scale(read_real_or_default(value, "scaleX", d.scale_x));
    t.scale_y = limit_scale(read_real_or_default(value, "scaleY", d.scale_y));
    t.color = _valid_color(json_member(value, "color"), d.color);
    return t;
}

// --- LayerGroup -------------------------------------------------------------------------

Json LayerGroup::to_json() const
{
    // The revision is left out, so a group read back starts again at 0. The defaulted comparison
    // does include it: a group touched once differs from its reloaded copy even when the saved
    // fields agree.
    Json out = Json::object();
    out["id"] = to_std(id);
    out["name"] = to_std(name);
    out["visible"] = visible;
    out["opacity"] = opacity;
    out["locked"] = locked;
    out["collapsed"] = collapsed;
    return out;
}

LayerGroup LayerGroup::from_json(const Json& value)
{
    // No object check is needed, because the readers give their fallbacks when the value is not an
    // object.
    LayerGroup g;
    g.id = read_id(value, "group_");
    g.name = read_name(value, "name", QStringLiteral("Group"));
    g.visible = read_flag(value, "visible", true);
    // An opacity of 1.7 becomes 1.0, and so does "1e999" by way of the fallback.
    g.opacity = clamp(read_real(value, "opacity", 1.0), 0.0, 1.0);
    g.locked = read_flag(value, "locked", false);
    g.collapsed = read_flag(value, "collapsed", false);
    return g;
}

// --- Layer ------------------------------------------------------------------------------

Json Layer::to_json() const
{
    Json out = Json::object();
    out["id"] = to_std(id);
    out["name"] = to_std(name);
    out["visible"] = visible;
    out["opacity"] = opacity;
    out["locked"] = locked;
    out["reference"] = reference;
    out["alphaLocked"] = alpha_locked;
    // An ungrouped layer writes an empty string, which fails the id check on reading and so comes
    // back as ungrouped.
    out["groupId"] = to_std(group_id);
    out["layerType"] = to_std(layer_type);
    // Written for raster layers as well, so their text fields survive a save and reload.
    out["textData"] = text_data.to_json();
    out["blendMode"] = to_std(blend_mode);
    out["filterName"] = to_std(filter_name);
    out["filterStrength"] = filter_strength;
    out["filterColor"] = to_std(filter_color);
    out["colorAdjustments"] = color_adjustments.to_json();
    return out;
}

Layer Layer::from_json(const Json& value)
{
    // This has to come first: the readers below accept a non-object and would turn a broken entry
    // into a blank default layer.
    if (!value.is_object())
        throw ConversionError(QStringLiteral("A layer entry is not an object"));
    Layer l;
    l.id = read_id(value, "layer_");
    l.name = read_name(value, "name", QStringLiteral("Drawing"));
    l.visible = read_flag(value, "visible", true);
    l.opacity = clamp(read_real(value, "opacity", 1.0), 0.0, 1.0);
    l.locked = read_flag(value, "locked", false);
    l.reference = read_flag(value, "reference", false);
    l.alpha_locked = read_flag(value, "alphaLocked", false);
    // A group id of another shape can name no group: the layer is ungrouped.
    const QString group = json_text(json_member(value, "groupId"));
    // A well-formed id is kept even if no group has it, since the groups are not known here; code
    // that looks the group up must allow for finding none.
    l.group_id = is_valid_record_id(group) ? group : QString();
    // Case is ignored on reading but the exact constant is stored, because is_text compares
    // exactly. "TEXT" gives a text layer, and any other value gives a raster one.
    l.layer_type = json_text(json_member(value, "layerType")).toLower() == QLatin1String(TEXT_LAYER)
        ? QString::fromLatin1(TEXT_LAYER)
        : QString::fromLatin1(RASTER_LAYER);
    // Bad numbers inside the text data do not reject the layer, while a bad opacity or
    // filterStrength on the layer itself does.
    l.text_data = TextData::from_json(json_member(value, "textData"));
    l.blend_mode = one_of(json_text(json_member(value, "blendMode")), BLEND_MODES, "Normal");
    l.filter_name = one_of(json_text(json_member(value, "filterName")), LAYER_FILTERS, "None");
    l.filter_strength = clamp(read_real(value, "filterStrength", 0.5), 0.0, 1.0);
    l.filter_color = _valid_color(json_member(value, "filterColor"), QStringLiteral("#F3B43F"));
    l.color_adjustments = ColorAdjustments::from_json(json_member(value, "colorAdjustments"));
    return l;
}

} // namespace morvane
