#pragma once

#include <QImage>

namespace morvane::testing {

// The drawings the decode and encode benchmarks and tests share, 1920 x 1080 unless sized.
enum DrawingKind { STROKES = 0, DENSE_PAINT = 1, FLAT_CEL = 2, BENCH_DRAWING = 3 };
inline constexpr int DRAWING_KINDS = 4;

// STROKES: thin antialiased pencil strokes on transparency; DENSE_PAINT: an opaque painting of
// soft dabs with paper grain; FLAT_CEL: flat fills with dark outlines on transparency;
// BENCH_DRAWING: sample_drawing().
QImage drawing_of_kind(DrawingKind kind);

// Coloured strokes and translucent rings on transparency.
QImage sample_drawing(int width = 1920, int height = 1080);

} // namespace morvane::testing
