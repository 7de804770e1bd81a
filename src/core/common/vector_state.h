#pragma once

namespace morvane {

// Qt 6.4's AVX2 memory fill (behind QImage::fill and solid QPainter fills) returns with the upper
// halves of the vector registers dirty. Until something clears them, every SSE instruction of
// code built without AVX (ours, most of Qt's, other libraries) on this thread pays a merge with
// them: the brush's rasteriser ran 1.6x slower after a fill. This clears them where the CPU has
// AVX and does nothing elsewhere; hot paths call it on entry and after the fills they make.
void settle_vector_state() noexcept;

} // namespace morvane
