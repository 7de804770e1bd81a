#include "core/render/scanline_blend.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>
#include <type_traits>

#include "core/render/byte_mul.h"

#include "core/common/image.h"
#include "core/common/parallel.h"
#include "core/common/vector_state.h"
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

// Source-over: the raster engine scales the source by the constant alpha first. The channels of
// a premultiplied pixel never carry into each other here.
template <bool Full>
MORVANE_ROW_INLINE void source_over_row(std::uint32_t* dst, const std::uint32_t* src, int width,
                                                   int const_alpha)
{
    for (int x = 0; x < width; ++x) {
        std::uint32_t s = src[x];
        if constexpr (!Full)
            s = byte_mul(s, static_cast<std::uint32_t>(const_alpha));
        dst[x] = s + byte_mul(dst[x], 255u - (s >> 24));
    }
}

struct SourceOver { };

#if defined(__GNUC__)
// Every function taking or giving a vector is inlined into its row loop, so no call passes one.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
// Eight pixels in one vector, so that each build of the row loops gets its own instruction set's
// lanes for the byte multiply (the scalar loop is not vectorised by the compiler).
#define MORVANE_VECTOR_SPANS 1
typedef std::uint32_t Pixels8 __attribute__((vector_size(32)));

MORVANE_ROW_INLINE Pixels8 load8(const std::uint32_t* p)
{
    Pixels8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

MORVANE_ROW_INLINE void store8(std::uint32_t* p, Pixels8 v) { std::memcpy(p, &v, sizeof v); }

// byte_mul on eight pixels, each by its own factor.
MORVANE_ROW_INLINE Pixels8 byte_mul8(Pixels8 x, Pixels8 a)
{
    Pixels8 t = (x & 0xff00ffu) * a;
    t = ((t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a;
    x = (x + ((x >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
    return x | t;
}

template <bool Full>
MORVANE_ROW_INLINE void source_over8(std::uint32_t* dst, Pixels8 s, int const_alpha)
{
    if constexpr (!Full)
        s = byte_mul8(s, Pixels8{} + static_cast<std::uint32_t>(const_alpha));
    store8(dst, s + byte_mul8(load8(dst), 255u - (s >> 24)));
}
#endif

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
#if MORVANE_VECTOR_SPANS
        if constexpr (std::is_same_v<Mode, SourceOver>) {
            for (; x + RUN <= rows.width; x += RUN) {
                const Pixels8 s = load8(src + x);
                const Pixels8 halves = s | __builtin_shufflevector(s, s, 4, 5, 6, 7, 0, 1, 2, 3);
                const Pixels8 quarters = halves | __builtin_shufflevector(halves, halves, 2, 3, 0, 1, 2, 3, 0, 1);
                if ((quarters[0] | quarters[1]) == 0)
                    continue;
                if (const_alpha == 255)
                    source_over8<true>(dst + x, s, 255);
                else
                    source_over8<false>(dst + x, s, const_alpha);
            }
        }
#endif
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

// The rows of the target a stack starts from, when it starts from transparency.
struct Cleared {
    uchar* bits = nullptr;
    qsizetype stride = 0;
    std::size_t row_bytes = 0;
};

// A few rows of every layer in turn, so that the target rows stay in the cache between layers;
// a target to be cleared is cleared there too, instead of in a pass of its own.
void blend_band(const std::vector<Prepared>& layers, const Cleared& cleared, int first_row, int end_row)
{
    constexpr int CHUNK = 8;
    for (int y = first_row; y < end_row; y += CHUNK) {
        const int end = std::min(end_row, y + CHUNK);
        if (cleared.bits) {
            for (int row = y; row < end; ++row)
                std::memset(cleared.bits + row * cleared.stride, 0, cleared.row_bytes);
        }
        for (const Prepared& layer : layers)
            layer.blend(layer.rows, layer.const_alpha, y, end);
    }
}

constexpr int BANDS_PER_THREAD = 4;

// Runs `band(first_row, end_row)` over the rows, in bands side by side when the work is large.
template <typename Band>
void run_in_bands(int width, int height, int layer_count, const Band& band)
{
    const qsizetype work = static_cast<qsizetype>(width) * height * static_cast<qsizetype>(layer_count);
    // More bands than threads, so that a thread the machine holds back leaves the rest of its
    // share to the others instead of holding up the whole pass.
    const int bands = work < (1 << 16) ? 1 : std::clamp(height / 16, 1, BANDS_PER_THREAD * MAX_PASS_THREADS);
    parallel_for(
        static_cast<std::size_t>(bands),
        [&band, height, bands](std::size_t i) {
            // A worker may come from Qt's fills with the vector registers dirty, which would slow
            // every instruction of the band built without AVX.
            settle_vector_state();
            const int index = static_cast<int>(i);
            band(height * index / bands, height * (index + 1) / bands);
        },
        std::min(bands, MAX_PASS_THREADS));
}

void blend_in_bands(const std::vector<Prepared>& layers, const Cleared& cleared, int width, int height)
{
    run_in_bands(width, height, int(layers.size()) + (cleared.bits ? 1 : 0),
                 [&](int first, int end) { blend_band(layers, cleared, first, end); });
}

// The painter's opacity in 1/256 steps, then as the 0..255 constant alpha of its blends.
int stack_const_alpha(double opacity)
{
    const int int_opacity = static_cast<int>(round_to_int(clamp(opacity, 0.0, 1.0) * 256.0));
    return (int_opacity * 255) >> 8;
}

} // namespace

bool stack_blend_mode(QPainter::CompositionMode mode) { return row_blender(mode) != nullptr; }

bool blend_stack(QImage& target, const std::vector<BlendInput>& inputs)
{
    return blend_stack(target, inputs, target.rect());
}

namespace {

bool blend_stack_over(QImage& target, const std::vector<BlendInput>& inputs, const QRect& area, bool side_by_side,
                      bool clear_first = false)
{
    if (target.isNull() || target.format() != argb32() || !target.rect().contains(area))
        return false;
    for (const BlendInput& input : inputs) {
        if (input.image.size() != target.size() || input.image.format() != argb32() || !row_blender(input.mode))
            return false;
    }
    if (area.isEmpty())
        return true;
    uchar* bits = target.bits(); // detaches once, here
    const qsizetype offset = area.y() * target.bytesPerLine() + area.x() * qsizetype(sizeof(std::uint32_t));
    std::vector<Prepared> layers;
    layers.reserve(inputs.size());
    for (const BlendInput& input : inputs) {
        const int const_alpha = stack_const_alpha(input.opacity);
        if (const_alpha <= 0)
            continue;
        const qsizetype source_offset =
            area.y() * input.image.bytesPerLine() + area.x() * qsizetype(sizeof(std::uint32_t));
        layers.push_back(Prepared{Rows{bits + offset, target.bytesPerLine(), input.image.constBits() + source_offset,
                                       input.image.bytesPerLine(), area.width()},
                                  const_alpha, row_blender(input.mode)});
    }
    const Cleared cleared = clear_first
                              ? Cleared{bits + offset, target.bytesPerLine(), std::size_t(area.width()) * sizeof(std::uint32_t)}
                              : Cleared{};
    if (layers.empty() && !clear_first)
        return true;
    if (side_by_side)
        blend_in_bands(layers, cleared, area.width(), area.height());
    else
        blend_band(layers, cleared, 0, area.height());
    return true;
}

} // namespace

bool blend_stack_part(QImage& target, const std::vector<BlendInput>& inputs, const std::vector<QPoint>& origins,
                      QPoint at)
{
    if (target.isNull() || target.format() != argb32() || origins.size() != inputs.size())
        return false;
    const QRect part(at, target.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const BlendInput& input = inputs[i];
        if (!QRect(origins[i], input.image.size()).contains(part) || input.image.format() != argb32()
            || !row_blender(input.mode))
            return false;
    }
    uchar* bits = target.bits(); // detaches once, here
    std::vector<Prepared> layers;
    layers.reserve(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const BlendInput& input = inputs[i];
        const int const_alpha = stack_const_alpha(input.opacity);
        if (const_alpha <= 0)
            continue;
        const QPoint from = at - origins[i];
        const qsizetype source_offset =
            from.y() * input.image.bytesPerLine() + from.x() * qsizetype(sizeof(std::uint32_t));
        layers.push_back(Prepared{Rows{bits, target.bytesPerLine(), input.image.constBits() + source_offset,
                                       input.image.bytesPerLine(), target.width()},
                                  const_alpha, row_blender(input.mode)});
    }
    if (!layers.empty())
        blend_in_bands(layers, Cleared{}, target.width(), target.height());
    return true;
}

bool blend_stack(QImage& target, const std::vector<BlendInput>& inputs, const QRect& area)
{
    return blend_stack_over(target, inputs, area, true);
}

bool blend_stack_here(QImage& target, const std::vector<BlendInput>& inputs, const QRect& area)
{
    return blend_stack_over(target, inputs, area, false);
}

bool blend_stack_onto_transparency(QImage& target, const std::vector<BlendInput>& inputs)
{
    return blend_stack_over(target, inputs, target.rect(), true, true);
}

namespace {

// Where QPainter's scaled blit reads: the fixed-point (16.16) source position of the first target
// pixel and the step per pixel, and the target pixels it writes. The steps are truncated, so
// positions are accumulated from the first pixel exactly as the engine does and never recomputed
// from the scale, which would pick other pixels far from the origin.
struct ScaledBlit {
    int width = 0;  // target pixels written per row, from the origin
    int height = 0; // rows written
    std::vector<int> source_x;
    std::uint32_t first_y = 0;
    std::uint32_t step_y = 0;
};

ScaledBlit scaled_blit(QSize source, QSize target, double scale)
{
    ScaledBlit blit;
    const QRectF target_rect(0.0, 0.0, source.width() * scale, source.height() * scale);
    const double sx = source.width() / target_rect.width();
    const double sy = source.height() / target_rect.height();
    const int ix = static_cast<int>(0x00010000 * sx);
    const int iy = static_cast<int>(0x00010000 * sy);
    // The engine's own rounding of the target rectangle, not a value of the model. A source drawn
    // from (0, 0) is written from the target's origin.
    const QRect written = target_rect.normalized().toRect().intersected(QRect(QPoint(0, 0), target));
    if (written.isEmpty() || written.topLeft() != QPoint(0, 0) || ix <= 0 || iy <= 0)
        return blit;
    int w = written.width();
    int h = written.height();
    const std::uint32_t base_x = static_cast<std::uint32_t>(static_cast<int>(std::ceil(0.5 * sx * 65536)) - 1);
    const std::uint32_t base_y = static_cast<std::uint32_t>(static_cast<int>(std::ceil(0.5 * sy * 65536)) - 1);
    // Positions rounded past the last row or column drop that row or column, as there.
    const int y_end = static_cast<int>((base_y + static_cast<std::uint32_t>(iy * (h - 1))) >> 16);
    if (y_end < 0 || y_end >= source.height())
        --h;
    const int x_end = static_cast<int>((base_x + static_cast<std::uint32_t>(ix * (w - 1))) >> 16);
    if (x_end < 0 || x_end >= source.width())
        --w;
    if (w <= 0 || h <= 0)
        return blit;
    blit.width = w;
    blit.height = h;
    blit.source_x.reserve(std::size_t(w));
    std::uint32_t x = base_x;
    for (int i = 0; i < w; ++i, x += static_cast<std::uint32_t>(ix))
        blit.source_x.push_back(static_cast<int>(x >> 16));
    blit.first_y = base_y;
    blit.step_y = static_cast<std::uint32_t>(iy);
    return blit;
}

struct ScaledLayer {
    const uchar* bits;
    qsizetype stride;
    int const_alpha; // 255 for the plain blend
};

template <bool Full>
MORVANE_ROW_INLINE void scaled_over_row(std::uint32_t* dst, const std::uint32_t* src, const int* source_x, int width,
                                        int const_alpha)
{
    for (int x = 0; x < width; ++x) {
        const std::uint32_t s = src[source_x[x]];
        if (s == 0)
            continue;
        source_over_row<Full>(dst + x, &s, 1, const_alpha);
    }
}

#if MORVANE_VECTOR_SPANS
// Eight target pixels at a time from the source pixels they take; spans of transparent source
// pixels are skipped. Returns the pixels done, a whole number of spans.
template <bool Full>
MORVANE_ROW_INLINE int scaled_over_spans(std::uint32_t* dst, const std::uint32_t* src, const int* source_x, int width,
                                         int const_alpha)
{
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const int* at = source_x + x;
        const Pixels8 s{src[at[0]], src[at[1]], src[at[2]], src[at[3]],
                        src[at[4]], src[at[5]], src[at[6]], src[at[7]]};
        const Pixels8 halves = s | __builtin_shufflevector(s, s, 4, 5, 6, 7, 0, 1, 2, 3);
        const Pixels8 quarters = halves | __builtin_shufflevector(halves, halves, 2, 3, 0, 1, 2, 3, 0, 1);
        if ((quarters[0] | quarters[1]) == 0)
            continue;
        source_over8<Full>(dst + x, s, const_alpha);
    }
    return x;
}
#endif

template <bool Full>
MORVANE_ROW_INLINE void scaled_over_whole_row(std::uint32_t* dst, const std::uint32_t* src, const int* source_x,
                                              int width, int const_alpha)
{
    int done = 0;
#if MORVANE_VECTOR_SPANS
    done = scaled_over_spans<Full>(dst, src, source_x, width, const_alpha);
#endif
    scaled_over_row<Full>(dst + done, src, source_x + done, width - done, const_alpha);
}

MORVANE_ROW_CLONES void scaled_over_rows(uchar* target, qsizetype target_stride, const ScaledBlit& blit,
                                         const ScaledLayer& layer, int first_row, int end_row)
{
    std::uint32_t y_position = blit.first_y + blit.step_y * static_cast<std::uint32_t>(first_row);
    for (int y = first_row; y < end_row; ++y, y_position += blit.step_y) {
        auto* dst = reinterpret_cast<std::uint32_t*>(target + y * target_stride);
        const auto* src = reinterpret_cast<const std::uint32_t*>(layer.bits + (y_position >> 16) * layer.stride);
        if (layer.const_alpha == 255)
            scaled_over_whole_row<true>(dst, src, blit.source_x.data(), blit.width, 255);
        else
            scaled_over_whole_row<false>(dst, src, blit.source_x.data(), blit.width, layer.const_alpha);
    }
}

} // namespace

namespace {

bool scaled_stack(QImage& target, const std::vector<BlendInput>& inputs, double scale, bool clear_first)
{
    if (target.isNull() || target.format() != argb32())
        return false;
    const QSize source = inputs.empty() ? QSize() : inputs.front().image.size();
    for (const BlendInput& input : inputs) {
        if (input.image.size() != source || input.image.format() != argb32()
            || input.mode != QPainter::CompositionMode_SourceOver)
            return false;
    }
    const ScaledBlit blit = inputs.empty() ? ScaledBlit{} : scaled_blit(source, target.size(), scale);
    std::vector<ScaledLayer> layers;
    for (const BlendInput& input : inputs) {
        // The painter's opacity in 1/256 steps, truncated, as the raster engine keeps it for a
        // scaled blit, then as its 0..255 constant alpha.
        const int int_opacity = static_cast<int>(clamp(input.opacity, 0.0, 1.0) * 256.0);
        const int const_alpha = int_opacity >= 256 ? 255 : (int_opacity * 255) >> 8;
        if (const_alpha <= 0)
            continue;
        layers.push_back(ScaledLayer{input.image.constBits(), input.image.bytesPerLine(), const_alpha});
    }
    if (blit.width <= 0 || blit.height <= 0 || layers.empty()) {
        if (clear_first)
            target.fill(Qt::transparent);
        return true;
    }
    uchar* bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    const std::size_t row_bytes = std::size_t(target.width()) * sizeof(std::uint32_t);
    const auto band = [&](int first_row, int end_row) {
        constexpr int CHUNK = 8;
        for (int y = first_row; y < end_row; y += CHUNK) {
            const int end = std::min(end_row, y + CHUNK);
            // Cleared here rather than in a pass of its own, while the rows are about to be written.
            if (clear_first) {
                for (int row = y; row < end; ++row)
                    std::memset(bits + row * stride, 0, row_bytes);
            }
            for (const ScaledLayer& layer : layers)
                scaled_over_rows(bits, stride, blit, layer, y, end);
        }
    };
    run_in_bands(blit.width, blit.height, int(layers.size()) + (clear_first ? 1 : 0), band);
    // The rows past the last one the blit writes.
    if (clear_first) {
        for (int row = blit.height; row < target.height(); ++row)
            std::memset(bits + row * stride, 0, row_bytes);
    }
    return true;
}

} // namespace

bool blend_stack_scaled(QImage& target, const std::vector<BlendInput>& inputs, double scale)
{
    return scaled_stack(target, inputs, scale, false);
}

bool blend_stack_scaled_onto_transparency(QImage& target, const std::vector<BlendInput>& inputs, double scale)
{
    return scaled_stack(target, inputs, scale, true);
}

bool blend_separable(QImage& target, const QImage& source, QPainter::CompositionMode mode, double opacity)
{
    return blend_stack(target, {BlendInput{source, mode, opacity}});
}

} // namespace morvane
