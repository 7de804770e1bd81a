#pragma once

#include <QImage>
#include <QPainter>
#include <QString>

namespace morvane {

// The painter composition mode of a layer blend mode; unknown names draw normally.
QPainter::CompositionMode blend_composition_mode(const QString& blend_mode);

// Blur by scaling down and up again with smooth filtering: factor 1 / (1 + 10 amount) clamped
// to 0.08..0.85. An amount of 0.01 or less gives an unchanged copy.
QImage _blur_image(const QImage& image, double amount);

// The 64 x 64 opaque grey noise tile, the same in every run.
QImage noise_tile();

// Applies a layer filter ("Blur", "Glow", "Shadow", "Color Tint", "Noise", "Line Sharpen") with
// strength clamped to 0..1 and the filter colour text. `image` must be in the project format and
// owned by the caller (it is painted on); the result is returned. "None", "Opacity FX" and
// unknown names return the image as it is.
QImage apply_layer_filter(QImage image, const QString& filter_name, double strength, const QString& filter_color);

} // namespace morvane
