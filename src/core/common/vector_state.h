#pragma once

namespace morvane {

// Qt 6.4's AVX2 memory fill (behind QImage::fill and solid QPainter fills) returns with the upper
// halves of the vector registers dirty. Until something clears them, every SSE instruction of
// code built without AVX (ours, most of Qt's, other libraries) on this thread pays a merge with
// them: the brush's rasteriser ran 1.6x slower after a fill. This clears them where the CPU has
// AVX and does nothing elsewhere; hot paths call it on entry and after the fills they make.
void settle_vector_state() noexcept;

} // namespace morvane

// With GCC on x86-64 Linux a function marked so is also built for AVX2 (wider lanes, 32-bit lanes
// that multiply natively), and the loader picks the build the processor runs.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define MORVANE_ROW_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MORVANE_ROW_CLONES
#endif
