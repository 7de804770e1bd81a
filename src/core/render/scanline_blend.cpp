#include "core/render/scanline_blend.h"

#include <algorithm>
#include <cstdint>
#include <latch>
#include <vector>
#include <type_traits>

#include <QThread>
#include <QThreadPool>

#include "core/common/image.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

// The row loops are inlined into each build of the blenders below, so that each is compiled
// for that build's instruction set.
#if defined(__GNUC__)
#define MORVANE_ROW_INLINE [[gnu::always_inline]] inline
#else
#define MORVANE_ROW_INLINE inline
#endif

// x / 255 rounded, for 0 <= x <= 255 * 255 * 2, as the raster engine computes it.
inline int div_255(int x) { return (x + (x >> 8) + 0x80) >> 8; }

struct Multiply {
    static int op(int d, int s, int da, int sa) { return div_255(s * d + s * (255 - da) + d * (255 - sa)); }
};
struct Screen {
    static int op(int d, int s, int, int) { return s + d - div_255(s * d); }
};
struct Overlay {
    static int op(int d, int s, int da, int sa)
    {
        const int rest = s * (255 - da) + d * (255 - sa);
        const int dark = 2 * s * d;
        const int light = sa * da - 2 * (da - d) * (sa - s);
        return div_255((2 * d < da ? dark : light) + rest);
    }
};

// Branch-free over the row, so that the compiler can vectorise it; a transparent source pixel
// leaves the target as it is in every separable mode, which the formulas give by themselves.
template <typename Mode, bool Full>
MORVANE_ROW_INLINE void blend_row(std::uint32_t* dst, const std::uint32_t* src, int width, int const_alpha)
{
    const int keep = 255 - const_alpha;
    for (int x = 0; x < width; ++x) {
        const std::uint32_t s = src[x];
        const std::uint32_t d = dst[x];
        const int sa = static_cast<int>(s >> 24);
        const int da = static_cast<int>(d >> 24);
        const int sr = static_cast<int>((s >> 16) & 0xff), sg = static_cast<int>((s >> 8) & 0xff),
                  sb = static_cast<int>(s & 0xff);
        const int dr = static_cast<int>((d >> 16) & 0xff), dg = static_cast<int>((d >> 8) & 0xff),
                  db = static_cast<int>(d & 0xff);
        int a = sa + da - div_255(sa * da);
        int r = Mode::op(dr, sr, da, sa);
        int g = Mode::op(dg, sg, da, sa);
        int b = Mode::op(db, sb, da, sa);
        if constexpr (!Full) {
            a = div_255(a * const_alpha + da * keep);
            r = div_255(r * const_alpha + dr * keep);
            g = div_255(g * const_alpha + dg * keep);
            b = div_255(b * const_alpha + db * keep);
        }
        dst[x] = (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(r) << 16)
               | (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
    }
}

// Source-over: the raster engine scales the source by the constant alpha first.
template <bool Full>
MORVANE_ROW_INLINE void source_over_row(std::uint32_t* dst, const std::uint32_t* src, int width,
                                                   int const_alpha)
{
    for (int x = 0; x < width; ++x) {
        const std::uint32_t s = src[x];
        const std::uint32_t d = dst[x];
        int sa = static_cast<int>(s >> 24);
        int sr = static_cast<int>((s >> 16) & 0xff), sg = static_cast<int>((s >> 8) & 0xff),
            sb = static_cast<int>(s & 0xff);
        if constexpr (!Full) {
            sa = div_255(sa * const_alpha);
            sr = div_255(sr * const_alpha);
            sg = div_255(sg * const_alpha);
            sb = div_255(sb * const_alpha);
        }
        const int keep = 255 - sa;
        const int a = sa + div_255(static_cast<int>(d >> 24) * keep);
        const int r = sr + div_255(static_cast<int>((d >> 16) & 0xff) * keep);
        const int g = sg + div_255(static_cast<int>((d >> 8) & 0xff) * keep);
        const int b = sb + div_255(static_cast<int>(d & 0xff) * keep);
        dst[x] = (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(r) << 16)
               | (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
    }
}

struct SourceOver { };

// The rows' addresses, taken once on the calling thread: QImage::scanLine detaches and counts,
// which the bands must not do side by side.
struct Rows {
    uchar* target;
    qsizetype target_stride;
    const uchar* source;
    qsizetype source_stride;
    int width;
};

template <typename Mode>
MORVANE_ROW_INLINE void blend_span(std::uint32_t* dst, const std::uint32_t* src, int width, int const_alpha)
{
    if constexpr (std::is_same_v<Mode, SourceOver>) {
        if (const_alpha == 255)
            source_over_row<true>(dst, src, width, const_alpha);
        else
            source_over_row<false>(dst, src, width, const_alpha);
    } else {
        if (const_alpha == 255)
            blend_row<Mode, true>(dst, src, width, const_alpha);
        else
            blend_row<Mode, false>(dst, src, width, const_alpha);
    }
}

template <typename Mode>
MORVANE_ROW_INLINE void blend_rows(const Rows& rows, int const_alpha, int first_row, int end_row)
{
    for (int y = first_row; y < end_row; ++y) {
        auto* dst = reinterpret_cast<std::uint32_t*>(rows.target + y * rows.target_stride);
        const auto* src = reinterpret_cast<const std::uint32_t*>(rows.source + y * rows.source_stride);
        // Drawings are mostly transparent: runs of eight transparent source pixels are skipped.
        constexpr int RUN = 8;
        int x = 0;
        for (; x + RUN <= rows.width; x += RUN) {
            std::uint32_t any = 0;
            for (int k = 0; k < RUN; ++k)
                any |= src[x + k];
            if (any == 0)
                continue;
            blend_span<Mode>(dst + x, src + x, RUN, const_alpha);
        }
        blend_span<Mode>(dst + x, src + x, rows.width - x, const_alpha);
    }
}

// With GCC on x86-64 Linux the row loops are also built for AVX2, whose 32-bit lanes multiply
// natively, and the loader picks the build the processor runs.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define MORVANE_ROW_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MORVANE_ROW_CLONES
#endif

MORVANE_ROW_CLONES void multiply_rows(const Rows& rows, int const_alpha, int first_row, int end_row)
{
    blend_rows<Multiply>(rows, const_alpha, first_row, end_row);
}
MORVANE_ROW_CLONES void screen_rows(const Rows& rows, int const_alpha, int first_row, int end_row)
{
    blend_rows<Screen>(rows, const_alpha, first_row, end_row);
}
MORVANE_ROW_CLONES void overlay_rows(const Rows& rows, int const_alpha, int first_row, int end_row)
{
    blend_rows<Overlay>(rows, const_alpha, first_row, end_row);
}

MORVANE_ROW_CLONES void source_over_rows(const Rows& rows, int const_alpha, int first_row, int end_row)
{
    blend_rows<SourceOver>(rows, const_alpha, first_row, end_row);
}

using RowBlender = void (*)(const Rows&, int, int, int);

// Bands of rows are blended side by side on a pool of their own, so that no long task of
// another subsystem delays a frame; the calling thread blends the first band itself.
QThreadPool& band_pool()
{
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 8));
        return true;
    }();
    Q_UNUSED(sized);
    return pool;
}

// One layer of a stack, ready for the bands.
struct Prepared {
    Rows rows;
    int const_alpha;
    RowBlender blend;
};

RowBlender row_blender(QPainter::CompositionMode mode)
{
    switch (mode) {
    case QPainter::CompositionMode_SourceOver: return source_over_rows;
    case QPainter::CompositionMode_Multiply: return multiply_rows;
    case QPainter::CompositionMode_Screen: return screen_rows;
    case QPainter::CompositionMode_Overlay: return overlay_rows;
    default: return nullptr;
    }
}

// A few rows of every layer in turn, so that the target rows stay in the cache between layers.
void blend_band(const std::vector<Prepared>& layers, int first_row, int end_row)
{
    constexpr int CHUNK = 8;
    for (int y = first_row; y < end_row; y += CHUNK) {
        const int end = std::min(end_row, y + CHUNK);
        for (const Prepared& layer : layers)
            layer.blend(layer.rows, layer.const_alpha, y, end);
    }
}

void blend_in_bands(const std::vector<Prepared>& layers, int width, int height)
{
    QThreadPool& pool = band_pool();
    const qsizetype work = static_cast<qsizetype>(width) * height * static_cast<qsizetype>(layers.size());
    const int bands = work < (1 << 16) ? 1 : std::min(pool.maxThreadCount(), height);
    if (bands <= 1) {
        blend_band(layers, 0, height);
        return;
    }
    std::latch done(bands - 1);
    for (int band = 1; band < bands; ++band) {
        const int first = height * band / bands;
        const int end = height * (band + 1) / bands;
        pool.start([&layers, &done, first, end] {
            blend_band(layers, first, end);
            done.count_down();
        });
    }
    blend_band(layers, 0, height / bands);
    done.wait();
}

} // namespace

bool blend_stack(QImage& target, const std::vector<BlendInput>& inputs)
{
    if (target.isNull() || target.format() != argb32())
        return false;
    for (const BlendInput& input : inputs) {
        if (input.image.size() != target.size() || input.image.format() != argb32() || !row_blender(input.mode))
            return false;
    }
    uchar* bits = target.bits(); // detaches once, here
    std::vector<Prepared> layers;
    layers.reserve(inputs.size());
    for (const BlendInput& input : inputs) {
        // The painter's opacity in 1/256 steps, then as the 0..255 constant alpha of its blends.
        const int int_opacity = static_cast<int>(round_to_int(clamp(input.opacity, 0.0, 1.0) * 256.0));
        const int const_alpha = (int_opacity * 255) >> 8;
        if (const_alpha <= 0)
            continue;
        layers.push_back(Prepared{Rows{bits, target.bytesPerLine(), input.image.constBits(), input.image.bytesPerLine(),
                                       target.width()},
                                  const_alpha, row_blender(input.mode)});
    }
    if (!layers.empty())
        blend_in_bands(layers, target.width(), target.height());
    return true;
}

bool blend_separable(QImage& target, const QImage& source, QPainter::CompositionMode mode, double opacity)
{
    return blend_stack(target, {BlendInput{source, mode, opacity}});
}

} // namespace morvane
