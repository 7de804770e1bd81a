/*
 * Keeps a colour correction record within its ranges and converts it to and from JSON and field
 * maps. Two tables tie each external name to a member, so the readers can loop over them instead
 * of naming fields. Both readers overwrite fields of a starting record and normalise only at the
 * end, because the white point's range depends on the final black point. The identity test, cache
 * key and JSON output also work on a normalised copy, so raw out-of-range members never reach
 * them.
 */
#include "core/colour/color_adjustments.h"

#include <cmath>
#include <optional>

#include "core/util/numeric.h"

namespace morvane {

namespace {

struct NumberField {
    const char* name;       // field name
    const char* json_key;   // key in the JSON form
    double ColorAdjustments::*member;
};

// A new number needs a row here for JSON and field maps, but normalized(), is_identity() and
// cache_key() list their fields by hand and must be extended too.
constexpr NumberField NUMBER_FIELDS[] = {
    {"black_point", "blackPoint", &ColorAdjustments::black_point},
    {"white_point", "whitePoint", &ColorAdjustments::white_point},
    {"gamma", "gamma", &ColorAdjustments::gamma},
    {"exposure", "exposure", &ColorAdjustments::exposure},
    {"brightness", "brightness", &ColorAdjustments::brightness},
    {"contrast", "contrast", &ColorAdjustments::contrast},
    {"hue_shift", "hueShift", &ColorAdjustments::hue_shift},
    {"saturation", "saturation", &ColorAdjustments::saturation},
    {"vibrance", "vibrance", &ColorAdjustments::vibrance},
    {"temperature", "temperature", &ColorAdjustments::temperature},
    {"tint", "tint", &ColorAdjustments::tint},
};

struct FlagField {
    const char* name;
    const char* json_key;
    bool ColorAdjustments::*member;
};

// Used for reading only; to_json() writes the flags by name, so a new flag must be added there as
// well.
constexpr FlagField FLAG_FIELDS[] = {
    {"enabled", "enabled", &ColorAdjustments::enabled},
    {"grayscale", "grayscale", &ColorAdjustments::grayscale},
    {"invert", "invert", &ColorAdjustments::invert},
};

// The same tolerance as the pipeline uses to decide whether a step is active.
bool near_neutral(double value, double neutral)
{
    return std::abs(value - neutral) <= 1e-6;
}

} // namespace

ColorAdjustments ColorAdjustments::normalized() const
{
    ColorAdjustments n = *this;
    // Stopping at 254 leaves room for a white point one higher. Black 300 with white 100 becomes
    // 254 and 255.
    n.black_point = clamp(black_point, 0.0, 254.0);
    n.white_point = clamp(white_point, n.black_point + 1.0, 255.0);
    // The pipeline raises to 1 / gamma: the lower limit keeps that finite, and the upper one keeps
    // the exponent at 0.25 or more, as pow_unit requires.
    n.gamma = clamp(gamma, 0.1, 4.0);
    n.exposure = clamp(exposure, -4.0, 4.0);
    n.brightness = clamp(brightness, -1.0, 1.0);
    n.contrast = clamp(contrast, -1.0, 1.0);
    n.hue_shift = clamp(hue_shift, -180.0, 180.0);
    n.saturation = clamp(saturation, -1.0, 1.0);
    n.vibrance = clamp(vibrance, -1.0, 1.0);
    n.temperature = clamp(temperature, -1.0, 1.0);
    n.tint = clamp(tint, -1.0, 1.0);
    return n;
}

bool ColorAdjustments::is_identity() const
{
    const ColorAdjustments n = normalized();
    // A disabled record changes nothing, whatever its other fields hold.
    if (!n.enabled)
        return true;
    return near_neutral(n.black_point, 0.0) && near_neutral(n.white_point, 255.0) && near_neutral(n.gamma, 1.0)
        && near_neutral(n.exposure, 0.0) && near_neutral(n.brightness, 0.0) && near_neutral(n.contrast, 0.0)
        && near_neutral(n.hue_shift, 0.0) && near_neutral(n.saturation, 0.0) && near_neutral(n.vibrance, 0.0)
        && near_neutral(n.temperature, 0.0) && near_neutral(n.tint, 0.0) && !n.grayscale && !n.invert;
}

ColorAdjustments::CacheKey ColorAdjustments::cache_key() const
{
    const ColorAdjustments n = normalized();
    // The order must follow CacheKey; swapped numbers would still compile. Rounding lets tiny
    // differences share a key: contrast 0.123456 and 0.123457 both give 0.12346.
    return {n.enabled,
            round_to_decimals(n.black_point, 4),
            round_to_decimals(n.white_point, 4),
            round_to_decimals(n.gamma, 5),
            round_to_decimals(n.exposure, 5),
            round_to_decimals(n.brightness, 5),
            round_to_decimals(n.contrast, 5),
            round_to_decimals(n.hue_shift, 4),
            round_to_decimals(n.saturation, 5),
            round_to_decimals(n.vibrance, 5),
            round_to_decimals(n.temperature, 5),
            round_to_decimals(n.tint, 5),
            n.grayscale,
            n.invert};
}

Json ColorAdjustments::to_json() const
{
    const ColorAdjustments n = normalized();
    Json out = Json::object();
    out["enabled"] = n.enabled;
    for (const NumberField& field : NUMBER_FIELDS)
        out[field.json_key] = n.*field.member;
    out["grayscale"] = n.grayscale;
    out["invert"] = n.invert;
    return out;
}

ColorAdjustments ColorAdjustments::from_json(const Json& payload)
{
    ColorAdjustments result;
    if (!payload.is_object())
        return result;
    for (const FlagField& field : FLAG_FIELDS) {
        const Json& value = json_member(payload, field.json_key);
        // An absent key keeps the default, so a payload without "enabled" stays enabled.
        if (payload.contains(field.json_key))
            result.*field.member = json_truthy(value);
    }
    for (const NumberField& field : NUMBER_FIELDS) {
        if (!payload.contains(field.json_key))
            continue;
        const std::optional<double> number = read_number(json_member(payload, field.json_key));
        // One unreadable number discards the whole record, including flags and numbers already
        // read, so no half-read correction is returned.
        if (!number)
            return ColorAdjustments{};
        result.*field.member = *number;
    }
    return result.normalized();
}

ColorAdjustments ColorAdjustments::with_fields(const QVariantMap& fields) const
{
    ColorAdjustments result = *this;
    for (const FlagField& field : FLAG_FIELDS) {
        const auto found = fields.constFind(QLatin1String(field.name));
        // A present flag is always converted by QVariant::toBool(), with no check whether the
        // value suits a flag.
        if (found != fields.constEnd())
            result.*field.member = found->toBool();
    }
    for (const NumberField& field : NUMBER_FIELDS) {
        const auto found = fields.constFind(QLatin1String(field.name));
        if (found == fields.constEnd())
            continue;
        // Unlike from_json(), an unreadable number here costs only its own field.
        if (const std::optional<double> number = read_number(*found))
            result.*field.member = *number;
    }
    // Changing one field can move another: setting black_point to 200 on a record with white point
    // 150 returns a white point of 201.
    return result.normalized();
}

} // namespace morvane
