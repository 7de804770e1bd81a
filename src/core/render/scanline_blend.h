#pragma once

#include <QImage>
#include <QPainter>

#include <vector>

namespace morvane {

// Blends `source` onto `target` at (0, 0) with SourceOver, Multiply, Screen or Overlay at `opacity`, as
// QPainter's raster engine does (within 1 per channel), walking scanlines and skipping
// transparent source pixels. Both images must be in the project format and of one size; false,
// doing nothing, otherwise or for any other mode.
bool blend_separable(QImage& target, const QImage& source, QPainter::CompositionMode mode, double opacity);

struct BlendInput {
    QImage image; // shared, read only
    QPainter::CompositionMode mode;
    double opacity;
};

// Several layers in order, bottom first, as blend_separable of each in turn, in one pass over
// the target's rows; false, doing nothing, when any input could not be blended.
bool blend_stack(QImage& target, const std::vector<BlendInput>& inputs);

} // namespace morvane
