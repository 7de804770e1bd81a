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

// Whether blend_stack blends layers drawn in `mode`.
bool stack_blend_mode(QPainter::CompositionMode mode);

// Several layers in order, bottom first, as blend_separable of each in turn, in one pass over
// the target's rows; false, doing nothing, when any input could not be blended.
bool blend_stack(QImage& target, const std::vector<BlendInput>& inputs);
// The same over `area` of the target only, from the same area of the inputs; each pixel comes
// out as the whole-image blend makes it. False, doing nothing, when the area leaves the target.
bool blend_stack(QImage& target, const std::vector<BlendInput>& inputs, const QRect& area);
// The same onto a target that shows the part of the canvas from `at` on, target.size() large: the
// input i has its pixel (0, 0) at origins[i] of the canvas and covers at least that part; each
// pixel comes out as the whole-canvas blend makes it. False, doing nothing, otherwise.
bool blend_stack_part(QImage& target, const std::vector<BlendInput>& inputs, const std::vector<QPoint>& origins,
                      QPoint at);
// The same on the calling thread alone, for callers that blend the bands of one image side by side
// themselves: each passes a view of its own over the image's pixels (a QImage on its bits), so
// that no two threads detach one QImage.
bool blend_stack_here(QImage& target, const std::vector<BlendInput>& inputs, const QRect& area);

// As blend_stack onto a target cleared to transparency first, whatever it held: the clearing is
// done row by row with the blending, so that a fresh image need not be filled in a pass of its own.
bool blend_stack_onto_transparency(QImage& target, const std::vector<BlendInput>& inputs);

// Layers of one size, bottom first, drawn onto the target from (0, 0) as QPainter's raster engine
// draws each under a scale of `scale` with source-over and without smooth transformation: every
// target pixel takes the same source pixel and the same arithmetic, so the result is QPainter's
// to the bit; the rows are blended in bands side by side. False, doing nothing, for another mode,
// format or size mismatch.
bool blend_stack_scaled(QImage& target, const std::vector<BlendInput>& inputs, double scale);
// As blend_stack_scaled onto a target cleared to transparency first, whatever it held, row by row
// with the blending.
bool blend_stack_scaled_onto_transparency(QImage& target, const std::vector<BlendInput>& inputs, double scale);

} // namespace morvane
