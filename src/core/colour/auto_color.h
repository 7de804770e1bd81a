#pragma once

#include <optional>
#include <vector>

#include <QImage>
#include <QStringList>
#include <QVariantMap>

namespace morvane {

// Straight RGB samples of a strided grid over the image (alpha above 8 only), 0..255.
struct RgbSamples {
    std::vector<float> r, g, b;
    std::size_t size() const { return r.size(); }
};
RgbSamples _sample_rgb(const QImage& image, int maximum_samples = 350000);

// Proposed ColorAdjustments fields (snake_case names -> double) for "levels", "contrast",
// "white_balance", "saturation" or "enhance"; an empty map for any other mode; no value when
// the image has fewer than 8 usable samples.
std::optional<QVariantMap> analyze_auto_adjustments(const QImage& image, const QString& mode);

// Up to max(2, min(32, count)) "#FFRRGGBB" colours, most frequent first, near-duplicates skipped.
QStringList extract_dominant_palette(const QImage& image, int count = 8);

} // namespace morvane
