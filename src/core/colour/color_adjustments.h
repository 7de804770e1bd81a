#pragma once

#include <tuple>

#include <QImage>
#include <QString>
#include <QVariantMap>

#include "core/util/json.h"

namespace morvane {

// Non-destructive colour correction of one layer. The default record is the identity.
struct ColorAdjustments {
    bool enabled = true;
    double black_point = 0.0;
    double white_point = 255.0;
    double gamma = 1.0;
    double exposure = 0.0;
    double brightness = 0.0;
    double contrast = 0.0;
    double hue_shift = 0.0;
    double saturation = 0.0;
    double vibrance = 0.0;
    double temperature = 0.0;
    double tint = 0.0;
    bool grayscale = false;
    bool invert = false;

    using CacheKey = std::tuple<bool, double, double, double, double, double, double, double, double, double, double,
                                double, bool, bool>;

    // Every number clamped into its range (upper bound first); the white point's lower bound
    // is the clamped black point + 1.
    ColorAdjustments normalized() const;
    bool is_identity() const;
    CacheKey cache_key() const;

    Json to_json() const;
    // A normalised record; anything but an object reads as {}, and any value that is not a
    // number gives the identity record. Never throws.
    static ColorAdjustments from_json(const Json& payload);

    // A normalised copy with the named fields (snake_case field names) replaced; names that
    // are no field are ignored, values that do not convert keep the field as it was.
    ColorAdjustments with_fields(const QVariantMap& fields) const;
    static ColorAdjustments from_fields(const QVariantMap& fields) { return ColorAdjustments{}.with_fields(fields); }

    bool operator==(const ColorAdjustments&) const = default;
};

// The image with the pipeline applied, alpha unchanged, in the project format; the input image
// itself for a null image or an identity record.
QImage apply_color_adjustments(const QImage& image, const ColorAdjustments& adjustments);

} // namespace morvane
