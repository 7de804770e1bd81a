#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QtGlobal>

namespace morvane {

// How a painted line combines with the image, as the QPainter composition modes of the same
// names: over, atop (keeps the image's alpha) and destination-out (removes alpha).
enum class LineBlend { source_over, source_atop, destination_out };

// A straight line of a given width with round or flat ends. Round-ended lines cover each pixel by
// the exact area of the outline QPainter fills for them (end arcs flattened as it flattens them);
// flat-ended lines by the box-filter cross-section at the pixel centre's distance from the line.
struct LineShape {
    QPointF start;
    QPointF end;
    double width = 1.0;
    bool flat_caps = false;
};

// The pixel rectangle that the line may touch.
QRect line_bounds(const LineShape& line);

// Blends a premultiplied colour through the line's coverage into a premultiplied ARGB32 image,
// row by row; pixels of fully covered runs take the colour directly. Gives back line_bounds(line).
QRect blend_line(QImage& image, const LineShape& line, QRgb premultiplied, LineBlend mode);

// As blend_line with a repeating premultiplied tile anchored at the image origin as the source,
// scaled by `opacity`.
QRect blend_line_pattern(QImage& image, const LineShape& line, const QImage& tile, double opacity, LineBlend mode);

} // namespace morvane
