#include "core/brush/raster_line.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/common/image.h"
#include "core/common/vector_state.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

// x * a / 255 on all four channels at once (a in 0..255), rounded as the raster engine does.
constexpr quint32 byte_mul(quint32 x, quint32 a)
{
    quint32 t = (x & 0xff00ffu) * a;
    t = (t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8;
    t &= 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a;
    x = (x + ((x >> 8) & 0xff00ffu) + 0x800080u);
    x &= 0xff00ff00u;
    return x | t;
}

// x * a / 255 + y * b / 255 on all four channels.
inline quint32 interpolate_255(quint32 x, quint32 a, quint32 y, quint32 b)
{
    quint32 t = (x & 0xff00ffu) * a + (y & 0xff00ffu) * b;
    t = (t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8;
    t &= 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a + ((y >> 8) & 0xff00ffu) * b;
    x = (x + ((x >> 8) & 0xff00ffu) + 0x800080u);
    x &= 0xff00ff00u;
    return x | t;
}

inline void blend_pixel(quint32& d, quint32 s, LineBlend mode)
{
    const quint32 inverse = 255u - (s >> 24);
    switch (mode) {
    case LineBlend::source_over:
        d = s + byte_mul(d, inverse);
        break;
    case LineBlend::source_atop:
        d = interpolate_255(s, d >> 24, d, inverse);
        break;
    case LineBlend::destination_out:
        d = byte_mul(d, inverse);
        break;
    }
}

// Length of the overlap of [c - 0.5, c + 0.5] with [lo, hi].
inline double overlap(double c, double lo, double hi)
{
    const double v = std::min(c + 0.5, hi) - std::max(c - 0.5, lo);
    return v > 0.0 ? v : 0.0;
}

struct Interval {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    bool empty() const { return !(lo <= hi); }
    void unite(double a, double b)
    {
        if (a <= b) {
            lo = std::min(lo, a);
            hi = std::max(hi, b);
        }
    }
};

constexpr double INF = std::numeric_limits<double>::infinity();

struct Geometry {
    double ax, ay, bx, by, ux, uy, length, half;
    double inv_ux, inv_uy; // 0 when the direction has no such component
    bool flat;

    explicit Geometry(const LineShape& line)
    {
        ax = line.start.x();
        ay = line.start.y();
        const double dx = line.end.x() - ax;
        const double dy = line.end.y() - ay;
        length = std::sqrt(dx * dx + dy * dy);
        if (length > 1e-12) {
            ux = dx / length;
            uy = dy / length;
        } else {
            length = 0.0;
            ux = 1.0;
            uy = 0.0;
        }
        bx = ax + ux * length;
        by = ay + uy * length;
        inv_ux = std::abs(ux) < 1e-12 ? 0.0 : 1.0 / ux;
        inv_uy = std::abs(uy) < 1e-12 ? 0.0 : -1.0 / uy;
        half = std::max(0.0, line.width) * 0.5;
        flat = line.flat_caps;
    }

    // Pixel-centre x positions where c + m x lies in [lo, hi], given 1 / m (0 for m = 0).
    static void range(double c, double inverse, double lo, double hi, double& from, double& to)
    {
        if (inverse == 0.0) {
            const bool inside = c >= lo && c <= hi;
            from = inside ? -INF : 1.0;
            to = inside ? INF : 0.0;
            return;
        }
        double a = (lo - c) * inverse;
        double b = (hi - c) * inverse;
        if (a > b)
            std::swap(a, b);
        from = a;
        to = b;
    }

    // Pixel-centre x positions on the row at py within `outer` of the line's band (running
    // along_lo..along_hi), and within `inner` of the same band shrunk (inner_lo..inner_hi): the
    // pixels that are touched and those covered whole.
    void row(double py, double outer, double outer_lo, double outer_hi, double inner, double inner_lo,
             double inner_hi, Interval& touched, Interval& whole) const
    {
        const double ry = py - ay;
        // perpendicular(x) = -(x - ax) uy + ry ux; along(x) = (x - ax) ux + ry uy
        const double cq = ry * ux + ax * uy;
        const double cs = ry * uy - ax * ux;
        double a0, a1, b0, b1;
        range(cq, inv_uy, -outer, outer, a0, a1);
        range(cs, inv_ux, outer_lo, outer_hi, b0, b1);
        touched.unite(std::max(a0, b0), std::min(a1, b1));
        const bool has_inner = inner >= 0.0 && inner_lo <= inner_hi;
        if (has_inner) {
            range(cq, inv_uy, -inner, inner, a0, a1);
            range(cs, inv_ux, inner_lo, inner_hi, b0, b1);
            whole.unite(std::max(a0, b0), std::min(a1, b1));
        }
    }
};

inline int to_pixel_floor(double v)
{
    return static_cast<int>(std::floor(clamp(v, -1e9, 1e9)));
}

inline int to_pixel_ceil(double v)
{
    return static_cast<int>(std::ceil(clamp(v, -1e9, 1e9)));
}

// Coverage of the pixels from..to of one row of a flat-ended line, handed to `source` when above
// zero. The pixel centre's position along the line and across it advance by constant steps.
template <bool Wide, typename Source>
inline void edge_run(const Geometry& g, double ry_d, int from, int to, quint32* row, Source& source, LineBlend mode)
{
    // Single precision is ample for offsets within one segment's reach.
    const float half = static_cast<float>(g.half);
    const float outer = half + 0.5f;
    const float ux = static_cast<float>(g.ux);
    const float uy = static_cast<float>(g.uy);
    const float length = static_cast<float>(g.length);
    const float ry = static_cast<float>(ry_d);
    const float rx0 = static_cast<float>(from + 0.5 - g.ax);
    for (int x = from; x <= to; ++x) {
        const float rx = rx0 + static_cast<float>(x - from);
        const float along = rx * ux + ry * uy;
        const float perpendicular = std::abs(ry * ux - rx * uy);
        // For lines at least a pixel wide the overlap across is simply outer - distance.
        const float across = Wide ? std::min(1.0f, outer - perpendicular)
                                  : std::max(0.0f, std::min(perpendicular + 0.5f, half)
                                                       - std::max(perpendicular - 0.5f, -half));
        const float lengthwise = std::max(0.0f, std::min(along + 0.5f, length) - std::max(along - 0.5f, 0.0f));
        const float c = across * lengthwise;
        const int level = static_cast<int>(c * 255.0f + 0.5f);
        if (level > 0)
            source.partial(row[x], x, static_cast<quint32>(std::min(level, 255)), mode);
    }
}

// A flat-ended line, row by row: edge pixels through edge_run, the covered run in one go.
template <bool Wide, typename Source>
void rasterise_flat(QImage& image, const QRect& area, const Geometry& g, LineBlend mode, Source& source)
{
    const double half = g.half;
    const double outer = half + 0.5;
    const double inner = half - 0.5;
    const double outer_lo = -0.5;
    const double outer_hi = g.length + 0.5;
    const double inner_lo = 0.5;
    const double inner_hi = g.length - 0.5;
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();

    for (int y = area.top(); y <= area.bottom(); ++y) {
        const double py = y + 0.5;
        Interval span;
        Interval core;
        g.row(py, outer, outer_lo, outer_hi, inner, inner_lo, inner_hi, span, core);
        if (span.empty())
            continue;
        const int x_from = std::max(area.left(), to_pixel_floor(span.lo - 0.5));
        const int x_to = std::min(area.right(), to_pixel_ceil(span.hi - 0.5));
        if (x_from > x_to)
            continue;
        auto* row = reinterpret_cast<quint32*>(bits + stride * y);
        source.begin_row(y);
        const double ry = py - g.ay;
        int core_from = x_to + 1;
        int core_to = x_to;
        if (!core.empty()) {
            core_from = std::max(x_from, to_pixel_ceil(core.lo - 0.5 + 1e-9));
            core_to = std::min(x_to, to_pixel_floor(core.hi - 0.5 - 1e-9));
        }
        if (core_from > core_to) {
            edge_run<Wide>(g, ry, x_from, x_to, row, source, mode);
            continue;
        }
        edge_run<Wide>(g, ry, x_from, core_from - 1, row, source, mode);
        source.full_run(row, core_from, core_to, mode);
        edge_run<Wide>(g, ry, core_to + 1, x_to, row, source, mode);
    }
}

template <typename Source>
void rasterise_round(QImage& image, const QRect& area, const Geometry& g, LineBlend mode, Source& source);

constexpr double LINE_REACH = 1e5;

bool within_reach(const LineShape& line)
{
    return std::abs(line.start.x()) < LINE_REACH && std::abs(line.start.y()) < LINE_REACH
        && std::abs(line.end.x()) < LINE_REACH && std::abs(line.end.y()) < LINE_REACH;
}

// Cuts the line to its part within `area` grown by `margin` on every side (Liang-Barsky); false
// when no part is.
bool clip_line(LineShape& line, const QRect& area, double margin)
{
    const double ax = line.start.x(), ay = line.start.y();
    const double dx = line.end.x() - ax, dy = line.end.y() - ay;
    const double bounds[4][2] = {{-dx, ax - (area.left() - margin)},
                                 {dx, (area.right() + 1 + margin) - ax},
                                 {-dy, ay - (area.top() - margin)},
                                 {dy, (area.bottom() + 1 + margin) - ay}};
    double t0 = 0.0, t1 = 1.0;
    for (const auto& [p, q] : bounds) {
        if (p == 0.0) {
            if (q < 0.0)
                return false;
            continue;
        }
        const double t = q / p;
        if (p < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    if (t0 > t1)
        return false;
    line.start = QPointF(ax + t0 * dx, ay + t0 * dy);
    line.end = QPointF(ax + t1 * dx, ay + t1 * dy);
    return true;
}

template <typename Source>
void rasterise(QImage& image, const LineShape& line, const QRect& bounds, LineBlend mode, Source source)
{
    if (image.isNull() || image.format() != argb32())
        return;
    const QRect area = bounds.intersected(image.rect());
    if (area.isEmpty())
        return;
    if (!(line.width > 0.0))
        return;
    // Positions are worked in single precision near the line and in 1/64 px steps for round
    // ends, so a line reaching absurdly far is first cut to the part that can reach the image
    // (its cut ends then lie beyond the image).
    LineShape near = line;
    if (!within_reach(line) && !clip_line(near, area, line.width * 0.5 + 2.0))
        return;
    const Geometry g(near);
    const bool wide = g.half >= 0.5;
    if (g.flat) {
        if (wide)
            rasterise_flat<true>(image, area, g, mode, source);
        else
            rasterise_flat<false>(image, area, g, mode, source);
    } else {
        rasterise_round(image, area, g, mode, source);
    }
}

#if defined(__SSE2__)

// byte_mul on 16-bit lanes (each channel of two pixels): exact, as no lane exceeds 16 bits.
inline __m128i byte_mul_lanes(__m128i x, __m128i a)
{
    __m128i t = _mm_mullo_epi16(x, a);
    t = _mm_add_epi16(t, _mm_srli_epi16(t, 8));
    t = _mm_add_epi16(t, _mm_set1_epi16(0x80));
    return _mm_srli_epi16(t, 8);
}

// Four pixels of a solid colour (its channels in 16-bit lanes, twice) blended over or out at
// four levels (16-bit lanes 0 to 3 of `levels`), giving the scalar blend's bits. A level of 0
// gives a pixel back unchanged, and 255 with an opaque colour gives the colour.
//
// With `Keep` true, four pixels that all equal `keep`, like four levels of 0, are left as they
// are without the work: for a colour that comes back from itself at every level.
template <bool Erase, bool Keep = false>
inline void blend_four(quint32* d, __m128i levels, __m128i colour, __m128i keep = _mm_setzero_si128())
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    if (Keep) {
        const int held = _mm_movemask_epi8(_mm_cmpeq_epi32(pixels, keep));
        const int none = _mm_movemask_epi8(_mm_cmpeq_epi16(levels, zero)) & 0xff;
        if (held == 0xffff || none == 0xff)
            return;
    }
    const __m128i l = _mm_unpacklo_epi16(levels, levels);
    const __m128i l01 = _mm_unpacklo_epi32(l, l);
    const __m128i l23 = _mm_unpackhi_epi32(l, l);
    const __m128i s01 = byte_mul_lanes(colour, l01);
    const __m128i s23 = byte_mul_lanes(colour, l23);
    const __m128i full = _mm_set1_epi16(255);
    const __m128i inverse01 = _mm_sub_epi16(full, _mm_shufflehi_epi16(_mm_shufflelo_epi16(s01, 0xff), 0xff));
    const __m128i inverse23 = _mm_sub_epi16(full, _mm_shufflehi_epi16(_mm_shufflelo_epi16(s23, 0xff), 0xff));
    __m128i d01 = byte_mul_lanes(_mm_unpacklo_epi8(pixels, zero), inverse01);
    __m128i d23 = byte_mul_lanes(_mm_unpackhi_epi8(pixels, zero), inverse23);
    if (!Erase) {
        // No channel passes 255: the colour's channels are at most its alpha.
        d01 = _mm_add_epi16(d01, s01);
        d23 = _mm_add_epi16(d23, s23);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(d01, d23));
}

// Four levels from bytes as blend_four takes them, those from `count` on as 0.
inline __m128i four_levels(const quint8* levels, int count)
{
    quint32 word;
    std::memcpy(&word, levels, 4);
    if (count < 4)
        word &= (1u << (8 * count)) - 1u;
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(word)), _mm_setzero_si128());
}

#endif

// `count` pixels set to `value`, four at a time where the processor allows.
inline void fill_pixels(quint32* d, int count, quint32 value)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i four = _mm_set1_epi32(static_cast<int>(value));
    for (; i + 4 <= count; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), four);
#endif
    for (; i < count; ++i)
        d[i] = value;
}

// Whether an opaque colour blended over itself gives itself back at every level, so that pixels
// holding it need no blend. Each channel x comes back as byte_mul(x, L) + byte_mul(x, 255 - L),
// which is x for most values but not all (253 at L = 64 gives 63 + 189): the rounding is not
// exactly to nearest.
constexpr bool channel_keeps_itself(quint32 x)
{
    for (quint32 level = 0; level < 256; ++level) {
        if (byte_mul(x, level) + byte_mul(x, 255u - level) != x)
            return false;
    }
    return true;
}

constexpr std::array<bool, 256> CHANNEL_KEEPS_ITSELF = [] {
    std::array<bool, 256> table{};
    for (quint32 x = 0; x < 256; ++x)
        table[x] = channel_keeps_itself(x);
    return table;
}();

inline bool keeps_itself(quint32 c)
{
    return (c >> 24) == 255u && CHANNEL_KEEPS_ITSELF[(c >> 16) & 0xffu] && CHANNEL_KEEPS_ITSELF[(c >> 8) & 0xffu]
        && CHANNEL_KEEPS_ITSELF[c & 0xffu];
}

// Whether every channel of a premultiplied colour is at most its alpha.
inline bool valid_premultiplied(quint32 c)
{
    const quint32 a = c >> 24;
    return ((c >> 16) & 0xffu) <= a && ((c >> 8) & 0xffu) <= a && (c & 0xffu) <= a;
}

// Pixels set to `c` atop them. Kept out of the AVX2 build, where this loop measured about 1.4x
// slower over the wide runs of large shapes.
__attribute__((noinline)) void atop_run(quint32* d, int count, quint32 c)
{
    for (int i = 0; i < count; ++i)
        blend_pixel(d[i], c, LineBlend::source_atop);
}

struct SolidSource {
    quint32 color;
    // Pixels per row of the image: four-pixel blocks stay within it.
    int row_end = 0;
    // Over and out go four pixels at a time for colours whose channels stay within their alpha.
    bool vector_over_out = valid_premultiplied(color);
#if defined(__SSE2__)
    __m128i colour_lanes = colour_in_lanes(color);
    bool kept = keeps_itself(color);
    __m128i colour_pixels = _mm_set1_epi32(static_cast<int>(color));
    static __m128i colour_in_lanes(quint32 c)
    {
        const __m128i lanes = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(c)), _mm_setzero_si128());
        return _mm_unpacklo_epi64(lanes, lanes);
    }
    bool blends_fours(LineBlend mode) const { return vector_over_out && mode != LineBlend::source_atop; }
    // Pixels x.. of a row at the first `count` (1..4) of four levels.
    void blend_block(quint32* row, int x, __m128i levels, int count, LineBlend mode)
    {
        const bool erase = mode == LineBlend::destination_out;
        if (x + 4 <= row_end) {
            if (erase)
                blend_four<true>(row + x, levels, colour_lanes);
            else if (kept)
                blend_four<false, true>(row + x, levels, colour_lanes, colour_pixels);
            else
                blend_four<false>(row + x, levels, colour_lanes);
            return;
        }
        alignas(16) quint16 each[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(each), levels);
        for (int k = 0; k < count; ++k) {
            if (each[k] != 0u)
                blend_pixel(row[x + k], byte_mul(color, each[k]), mode);
        }
    }
#endif
    void begin_row(int) { }
    void full_run(quint32* row, int from, int to, LineBlend mode)
    {
        // A local copy: the compiler cannot tell that the row's stores leave `color` alone.
        const quint32 c = color;
        if (mode == LineBlend::source_over && (c >> 24) == 255u) {
            fill_pixels(row + from, to - from + 1, c);
            return;
        }
#if defined(__SSE2__)
        // Four at a time at level 255, which gives the colour itself as the scalar blend takes it.
        if (mode != LineBlend::source_atop && vector_over_out) {
            const quint8 full[4] = {255, 255, 255, 255};
            blend_levels(row, from, full, to - from + 1, mode, 0);
            return;
        }
#endif
        switch (mode) {
        case LineBlend::source_over:
            for (int x = from; x <= to; ++x)
                blend_pixel(row[x], c, LineBlend::source_over);
            break;
        case LineBlend::source_atop:
            atop_run(row + from, to - from + 1, c);
            break;
        case LineBlend::destination_out:
            for (int x = from; x <= to; ++x)
                blend_pixel(row[x], c, LineBlend::destination_out);
            break;
        }
    }
    void partial(quint32& d, int, quint32 level, LineBlend mode) { blend_pixel(d, byte_mul(color, level), mode); }
    // Pixels from..to at one level below 255.
    void constant_run(quint32* row, int from, int to, quint32 level, LineBlend mode)
    {
#if defined(__SSE2__)
        if (mode != LineBlend::source_atop && vector_over_out) {
            const quint8 levels[4] = {static_cast<quint8>(level), static_cast<quint8>(level),
                                      static_cast<quint8>(level), static_cast<quint8>(level)};
            blend_levels(row, from, levels, to - from + 1, mode, 0);
            return;
        }
#endif
        for (int x = from; x <= to; ++x)
            partial(row[x], x, level, mode);
    }
    // Pixels from.. of a row at the given levels (0 leaves a pixel alone). `levels` may be read
    // up to three bytes past its end.
    void partial_run(quint32* row, int from, const quint8* levels, int count, LineBlend mode)
    {
        const quint32 c = color;
        quint32* d = row + from;
#if defined(__SSE2__)
        if (mode != LineBlend::source_atop && vector_over_out) {
            blend_levels(row, from, levels, count, mode, 4);
            return;
        }
#endif
        if (mode == LineBlend::source_over) {
            const bool opaque = (c >> 24) == 255u;
            for (int i = 0; i < count; ++i) {
                const quint32 level = levels[i];
                if (level == 255u && opaque)
                    d[i] = c;
                else if (level != 0u)
                    blend_pixel(d[i], byte_mul(c, level), LineBlend::source_over);
            }
            return;
        }
        for (int i = 0; i < count; ++i) {
            if (levels[i] != 0u)
                blend_pixel(d[i], byte_mul(c, levels[i]), mode);
        }
    }

#if defined(__SSE2__)
    // Four pixels at a time over or out; `step` is 4 to walk `levels`, 0 to repeat its first four.
    // The last block may reach past `count` where the row goes on: its extra pixels get level 0,
    // which leaves them as they are.
    void blend_levels(quint32* row, int from, const quint8* levels, int count, LineBlend mode, int step)
    {
        const __m128i colour = colour_lanes;
        const bool erase = mode == LineBlend::destination_out;
        quint32* d = row + from;
        int i = 0;
        for (; i + 4 <= count; i += 4, levels += step) {
            if (erase)
                blend_four<true>(d + i, four_levels(levels, 4), colour);
            else
                blend_four<false>(d + i, four_levels(levels, 4), colour);
        }
        if (i == count)
            return;
        if (from + i + 4 <= row_end) {
            if (erase)
                blend_four<true>(d + i, four_levels(levels, count - i), colour);
            else
                blend_four<false>(d + i, four_levels(levels, count - i), colour);
            return;
        }
        for (int k = 0; i < count; ++i, ++k) {
            if (levels[k] != 0u)
                blend_pixel(d[i], byte_mul(color, levels[k]), mode);
        }
    }
#endif
};

// The painter holds the opacity in 256ths, truncated, and scales a textured pen's coverage by
// it, rounding down.
struct PatternSource {
    const QImage* tile;
    quint32 opacity256;
    quint32 alpha(quint32 level) const { return (level * opacity256) >> 8; }
    const quint32* row = nullptr;
    int width = 1;
    void begin_row(int y)
    {
        width = tile->width();
        const int h = tile->height();
        row = reinterpret_cast<const quint32*>(tile->constScanLine(((y % h) + h) % h));
    }
    quint32 texel(int x) const { return row[((x % width) + width) % width]; }
    void full_run(quint32* d, int from, int to, LineBlend mode)
    {
        const quint32 full = alpha(255u);
        int tx = ((from % width) + width) % width;
        for (int x = from; x <= to; ++x) {
            blend_pixel(d[x], byte_mul(row[tx], full), mode);
            if (++tx == width)
                tx = 0;
        }
    }
    void partial(quint32& d, int x, quint32 level, LineBlend mode)
    {
        blend_pixel(d, byte_mul(texel(x), alpha(level)), mode);
    }
    void constant_run(quint32* d, int from, int to, quint32 level, LineBlend mode)
    {
        for (int x = from; x <= to; ++x)
            partial(d[x], x, level, mode);
    }
#if defined(__SSE2__)
    bool blends_fours(LineBlend) const { return false; }
    void blend_block(quint32*, int, __m128i, int, LineBlend) { }
#endif
    void partial_run(quint32* row, int from, const quint8* levels, int count, LineBlend mode)
    {
        for (int i = 0; i < count; ++i) {
            if (levels[i] != 0u)
                partial(row[from + i], from + i, levels[i], mode);
        }
    }
};

// Round-capped lines are filled as the outline QPainter fills for them: the two sides, and
// each end as two quarter-circle cubics, flattened by the same subdivision rule (Manhattan
// flatness against 0.25 px) and snapped to 1/64 px. Painting the same polygon keeps faint strokes
// of many short, overlapping segments within a level of the painter's result; true circles
// differ by a few percent at the ends, and the differences add up.
struct Vertex {
    double x, y;
};

struct Cubic {
    double x1, y1, x2, y2, x3, y3, x4, y4;
};

constexpr double CAP_KAPPA = 0.5522847498;
constexpr double CURVE_FLATNESS = 0.25;

void flatten_cubic(const Cubic& curve, std::vector<Vertex>& out)
{
    Cubic stack[10];
    int levels[10];
    stack[0] = curve;
    levels[0] = 9;
    int top = 0;
    while (top >= 0) {
        const Cubic& b = stack[top];
        const double dy = b.y4 - b.y1;
        const double dx = b.x4 - b.x1;
        double l = std::abs(dx) + std::abs(dy);
        double d;
        if (l > 1.0) {
            d = std::abs(dx * (b.y1 - b.y2) - dy * (b.x1 - b.x2)) + std::abs(dx * (b.y1 - b.y3) - dy * (b.x1 - b.x3));
        } else {
            d = std::abs(b.x1 - b.x2) + std::abs(b.y1 - b.y2) + std::abs(b.x1 - b.x3) + std::abs(b.y1 - b.y3);
            l = 1.0;
        }
        if (d < CURVE_FLATNESS * l || levels[top] == 0) {
            out.push_back({b.x4, b.y4});
            --top;
            continue;
        }
        // Halve at t = 0.5; the first half is flattened first, so it goes on top.
        const double x12 = (b.x1 + b.x2) * 0.5, y12 = (b.y1 + b.y2) * 0.5;
        const double x23 = (b.x2 + b.x3) * 0.5, y23 = (b.y2 + b.y3) * 0.5;
        const double x34 = (b.x3 + b.x4) * 0.5, y34 = (b.y3 + b.y4) * 0.5;
        const double xa = (x12 + x23) * 0.5, ya = (y12 + y23) * 0.5;
        const double xb = (x23 + x34) * 0.5, yb = (y23 + y34) * 0.5;
        const double xm = (xa + xb) * 0.5, ym = (ya + yb) * 0.5;
        const Cubic first{b.x1, b.y1, x12, y12, xa, ya, xm, ym};
        const Cubic second{xm, ym, xb, yb, x34, y34, b.x4, b.y4};
        stack[top] = second;
        stack[top + 1] = first;
        levels[top + 1] = --levels[top];
        ++top;
    }
}

// The points of the line's far end cap relative to its centre, from the first side round to
// the second, and their extremes. The near cap is the same arc mirrored through its centre.
// Consecutive segments of a packet share width and direction, so the last arc is kept.
struct CapArc {
    double h = -1.0, ux = 0.0, uy = 0.0;
    std::vector<Vertex> points;
    double min_x = 0.0, max_x = 0.0, min_y = 0.0, max_y = 0.0;
};

const CapArc& cap_arc(double h, double ux, double uy)
{
    thread_local CapArc arc;
    if (arc.h == h && arc.ux == ux && arc.uy == uy)
        return arc;
    arc.h = h;
    arc.ux = ux;
    arc.uy = uy;
    arc.points.clear();
    const double nx = h * uy, ny = -h * ux; // the first side, as the stroker offsets it
    const double hx = h * ux, hy = h * uy;
    const double k = CAP_KAPPA;
    flatten_cubic({nx, ny, nx + k * hx, ny + k * hy, hx + k * nx, hy + k * ny, hx, hy}, arc.points);
    flatten_cubic({hx, hy, hx - k * nx, hy - k * ny, -nx + k * hx, -ny + k * hy, -nx, -ny}, arc.points);
    arc.min_x = arc.max_x = arc.points[0].x;
    arc.min_y = arc.max_y = arc.points[0].y;
    for (const Vertex& v : arc.points) {
        arc.min_x = std::min(arc.min_x, v.x);
        arc.max_x = std::max(arc.max_x, v.x);
        arc.min_y = std::min(arc.min_y, v.y);
        arc.max_y = std::max(arc.max_y, v.y);
    }
    return arc;
}

// A coordinate snapped to the 1/64 px grid of the painter's rasteriser (halves round up).
inline double snap(double v)
{
    const double t = v * 64.0 + 0.5;
    auto i = static_cast<std::int64_t>(t);
    if (static_cast<double>(i) > t)
        --i;
    return static_cast<double>(i) * (1.0 / 64.0);
}

// snap for |v| below NEAR_SNAP, without a round trip through the integers: adding and taking
// away 1.5 * 2^52 rounds to a whole number, and a step down where that rose gives the floor.
constexpr double NEAR_SNAP = 1e12;

inline double snap_near(double v)
{
    constexpr double WHOLE = 6755399441055744.0;
    const double t = v * 64.0 + 0.5;
    const double r = (t + WHOLE) - WHOLE;
    return (r - (r > t ? 1.0 : 0.0)) * (1.0 / 64.0);
}

template <bool Near>
inline double snapped(double v)
{
    return Near ? snap_near(v) : snap(v);
}

struct Box {
    double left, right, top, bottom;
};

// The closed outline of a round-capped line, snapped: the first side from a to b, the far cap,
// the second side back and the near cap. `out` holds room for outline_size(arc) points.
inline std::size_t outline_size(const CapArc& arc)
{
    return 3 + 2 * arc.points.size();
}

template <bool Near>
inline void round_line_outline(const Geometry& g, const CapArc& arc, Vertex* out)
{
    const double nx = g.half * g.uy, ny = -g.half * g.ux;
    *out++ = {snapped<Near>(g.ax + nx), snapped<Near>(g.ay + ny)};
    *out++ = {snapped<Near>(g.bx + nx), snapped<Near>(g.by + ny)};
    for (const Vertex& v : arc.points)
        *out++ = {snapped<Near>(g.bx + v.x), snapped<Near>(g.by + v.y)};
    *out++ = {snapped<Near>(g.ax - nx), snapped<Near>(g.ay - ny)};
    for (const Vertex& v : arc.points)
        *out++ = {snapped<Near>(g.ax - v.x), snapped<Near>(g.ay - v.y)};
}

// The outline's bounds from the arc's extremes: a sum and a snap never step back as their
// argument grows, so the extreme snapped point is the snap of the extreme one.
template <bool Near>
inline Box round_line_box(const Geometry& g, const CapArc& arc)
{
    const double nx = g.half * g.uy, ny = -g.half * g.ux;
    const auto lowest = [](double a, double b, double c, double d, double e) {
        return std::min(std::min(std::min(a, b), std::min(c, d)), e);
    };
    const auto highest = [](double a, double b, double c, double d, double e) {
        return std::max(std::max(std::max(a, b), std::max(c, d)), e);
    };
    const double x[5] = {snapped<Near>(g.ax + nx), snapped<Near>(g.bx + nx), snapped<Near>(g.ax - nx),
                         snapped<Near>(g.bx + arc.min_x), snapped<Near>(g.ax - arc.max_x)};
    const double y[5] = {snapped<Near>(g.ay + ny), snapped<Near>(g.by + ny), snapped<Near>(g.ay - ny),
                         snapped<Near>(g.by + arc.min_y), snapped<Near>(g.ay - arc.max_y)};
    const double x_far[2] = {snapped<Near>(g.bx + arc.max_x), snapped<Near>(g.ax - arc.min_x)};
    const double y_far[2] = {snapped<Near>(g.by + arc.max_y), snapped<Near>(g.ay - arc.min_y)};
    return {lowest(x[0], x[1], x[2], x[3], x[4]), highest(x[0], x[1], x[2], x_far[0], x_far[1]),
            lowest(y[0], y[1], y[2], y[3], y[4]), highest(y[0], y[1], y[2], y_far[0], y_far[1])};
}

// Exact-area polygon coverage. Each edge adds, per row it crosses, the signed change of coverage
// from one cell to the next; a running sum along the row gives each pixel's coverage. Cells no
// edge touched keep the running value, so the inside of a row is one constant run.
class PolygonCoverage {
public:
    // Prepares for the pixel rectangle `area`; everything left of it is folded into one cell.
    // `ranges`: whether the sweep will follow the cells each row's edges touched (else it takes
    // whole rows).
    void begin(const QRect& area, bool ranges)
    {
        left_ = area.left();
        top_ = area.top();
        width_ = area.width() + 2; // the fold cell, the area, one past it
        height_ = area.height();
        const std::size_t cells = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
        if (cells_.size() < cells)
            cells_.resize(cells, 0.0f);
        if (ranges) {
            if (ranges_.size() < static_cast<std::size_t>(height_))
                ranges_.resize(static_cast<std::size_t>(height_));
            std::fill_n(ranges_.begin(), height_, RowRanges{});
        }
        left_d_ = left_;
        top_d_ = top_;
        inside_limit_ = width_ - 3;
    }

    // The outline of a round-capped line, edge by edge in order; gives back its bounds.
    template <bool Ranges>
    Box add_round_line(const Geometry& g)
    {
        const CapArc& arc = cap_arc(g.half, g.ux, g.uy);
        const std::size_t count = outline_size(arc);
        if (outline_.size() < count)
            outline_.resize(count);
        const double reach = std::max(std::max(std::abs(g.ax), std::abs(g.ay)), std::max(std::abs(g.bx), std::abs(g.by)));
        if (reach + g.half < NEAR_SNAP)
            return add_round_line<Ranges, true>(g, arc, count);
        return add_round_line<Ranges, false>(g, arc, count);
    }

    template <bool Ranges, bool Near>
    Box add_round_line(const Geometry& g, const CapArc& arc, std::size_t count)
    {
        // Every point first: the edges' branches are hard to guess, and each wrong guess would
        // otherwise wait for the next points' snaps again.
        round_line_outline<Near>(g, arc, outline_.data());
        const Box box = round_line_box<Near>(g, arc);
        // A polygon clear of the area's sides by a margin that covers rounding has every piece
        // of its edges inside, so that no piece needs telling apart.
        constexpr double CLEAR = 1e-3;
        if (box.left - left_d_ >= CLEAR && box.right - left_d_ < inside_limit_ - CLEAR && box.top - top_d_ >= CLEAR
            && box.bottom - top_d_ <= height_ - CLEAR)
            add_edges<Ranges, true>(outline_.data(), count);
        else
            add_edges<Ranges, false>(outline_.data(), count);
        return box;
    }

    template <bool Ranges, bool Inside>
    void add_edges(const Vertex* v, std::size_t count)
    {
        for (std::size_t i = 0; i + 1 < count; ++i)
            add_edge<Ranges, Inside>(v[i].x, v[i].y, v[i + 1].x, v[i + 1].y);
        add_edge<Ranges, Inside>(v[count - 1].x, v[count - 1].y, v[0].x, v[0].y);
    }

    template <bool Ranges, bool Inside>
    inline __attribute__((always_inline)) void add_edge(double x0, double y0, double x1, double y1)
    {
        if (y0 == y1)
            return;
        float dir = 1.0f;
        int side = 0;
        if (y0 > y1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
            dir = -1.0f;
            side = 1;
        }
        x0 -= left_d_;
        x1 -= left_d_;
        y0 -= top_d_;
        y1 -= top_d_;
        // Inside, 0 <= y0 < y1 <= height_, and truncation floors.
        const int row_from = Inside ? static_cast<int>(y0) : std::max(0, floor_int(y0));
        const int row_to = Inside ? ceil_non_negative(y1) - 1 : std::min(height_ - 1, ceil_int(y1) - 1);
        if (row_from == row_to && y0 >= row_from && y1 <= row_from + 1) {
            // Within one row, as most edges of the flattened ends are.
            const float d = static_cast<float>(y1 - y0) * dir;
            add_piece_between<Ranges, Inside>(row_from, side, x0, x1, d);
            return;
        }
        const double dxdy = (x1 - x0) / (y1 - y0);
        // Past the first row a piece starts at the row's top, where the one before ended: its
        // start is the same sum as that end.
        double ya = std::max<double>(row_from, y0);
        double xa = x0 + (ya - y0) * dxdy;
        for (int r = row_from; r <= row_to; ++r) {
            const double yb = std::min<double>(r + 1, y1);
            const double xb = x0 + (yb - y0) * dxdy;
            if (yb > ya) {
                const float d = static_cast<float>(yb - ya) * dir;
                add_piece_between<Ranges, Inside>(r, side, xa, xb, d);
            }
            ya = yb;
            xa = xb;
        }
    }

    // Row r's touched cells as up to two ranges lo..hi in order, apart by at least one cell; gives
    // how many.
    int touched_ranges(int r, int (&lo)[2], int (&hi)[2]) const
    {
        const RowRanges& ranges = ranges_[static_cast<std::size_t>(r)];
        lo[0] = ranges.lo[0];
        lo[1] = ranges.lo[1];
        hi[0] = ranges.hi[0];
        hi[1] = ranges.hi[1];
        if (lo[0] > hi[0] && lo[1] > hi[1])
            return 0;
        if (lo[1] < lo[0]) {
            std::swap(lo[0], lo[1]);
            std::swap(hi[0], hi[1]);
        }
        if (lo[0] > hi[0]) {
            lo[0] = lo[1];
            hi[0] = hi[1];
            return 1;
        }
        if (lo[1] > hi[1])
            return 1;
        if (lo[1] <= hi[0] + 1) {
            hi[0] = std::max(hi[0], hi[1]);
            return 1;
        }
        return 2;
    }

    // Hands each row's coverage, as levels 0..255 (256 steps, rounded up, clamped), to the sink:
    // runs of one level (`constant`) and runs of differing levels (`varying`), clearing the cells.
    template <typename Sink>
    void sweep(Sink& sink)
    {
        const int last_cell = width_ - 2; // area cells are 1..width_ - 2
        // Three spare levels: blends read levels four at a time.
        if (levels_.size() < static_cast<std::size_t>(width_) + 3)
            levels_.resize(static_cast<std::size_t>(width_) + 3);
        quint8* levels = levels_.data();
        for (int r = 0; r < height_; ++r) {
            int lo[2], hi[2];
            const int count = touched_ranges(r, lo, hi);
            if (count == 0)
                continue;
            float* row = cells_.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(width_);
            sink.begin_row(top_ + r);
            float sum = 0.0f;
            for (int i = 0; i < count; ++i) {
                if (i == 1 && hi[0] + 1 <= lo[1] - 1) {
                    const int from = std::max(1, hi[0] + 1);
                    const int to = std::min(last_cell, lo[1] - 1);
                    const int level = level_of(sum);
                    if (level > 0 && from <= to)
                        sink.constant(left_ + from - 1, left_ + to - 1, level);
                }
                int c = lo[i];
                const int to = std::min(hi[i], width_ - 1);
                if (c == 0) {
                    sum += row[0];
                    row[0] = 0.0f;
                    c = 1;
                }
                const int end = std::min(to, last_cell);
                for (int x = c; x <= end; ++x) {
                    sum += row[x];
                    row[x] = 0.0f;
                    levels[x] = static_cast<quint8>(level_of(sum));
                }
                if (c <= end)
                    sink.varying(left_ + c - 1, levels + c, end - c + 1);
                for (int x = std::max(c, end + 1); x <= to; ++x) {
                    sum += row[x];
                    row[x] = 0.0f;
                }
            }
            // A shape reaching past the area's right side has no closing edge in this row.
            const int tail = std::max(1, hi[count - 1] + 1);
            if (tail <= last_cell) {
                const int level = level_of(sum);
                if (level > 0)
                    sink.constant(left_ + tail - 1, left_ + last_cell - 1, level);
            }
        }
    }

#if defined(__SSE2__)
    // The widest area the whole-rows sweep takes, in pixels; wider ones go faster by ranges.
    static constexpr int WHOLE_ROWS_WIDTH = 32;

    // The sweep for a sink that blends four at a time, over rows from..to whole (an area at most
    // WHOLE_ROWS_WIDTH wide), four rows at once (see FourRows). Cells no edge touched hold 0 and
    // leave a sum as it is, so every level comes out as the sweep by ranges gives it; pixels at
    // level 0 stay as they are.
    template <typename Sink>
    void sweep_whole_rows(Sink& sink, int from, int to)
    {
        from = std::max(0, from);
        to = std::min(to, height_ - 1);
        const int last_cell = width_ - 2;
        reserve_block_reads();
        for (int r0 = from; r0 <= to; r0 += 4) {
            FourRows group = four_rows(sink, r0, std::min(4, to - r0 + 1));
            for (int x = 1; x <= last_cell; x += 4)
                four_rows_block<false>(sink, group, x);
        }
        if (from <= to) {
            std::memset(cells_.data() + static_cast<std::size_t>(from) * static_cast<std::size_t>(width_), 0,
                        static_cast<std::size_t>(to - from + 1) * static_cast<std::size_t>(width_) * sizeof(float));
        }
    }

    // The sweep by ranges for a sink that blends four at a time, four rows at once (see
    // FourRows): blocks of four cells from the first cell any of the rows touched to the last,
    // except where none of them touched a cell between their two ranges and right of them all:
    // there each row has one level.
    template <typename Sink>
    void sweep_four_rows(Sink& sink)
    {
        const int last_cell = width_ - 2;
        reserve_block_reads();
        for (int r0 = 0; r0 < height_; r0 += 4) {
            const int rows = std::min(4, height_ - r0);
            int first = std::numeric_limits<int>::max();
            int last = -1;
            int gap_from = 0;
            int gap_to = std::numeric_limits<int>::max();
            for (int k = 0; k < rows; ++k) {
                int lo[2], hi[2];
                const int count = touched_ranges(r0 + k, lo, hi);
                if (count == 0)
                    continue;
                first = std::min(first, lo[0]);
                last = std::max(last, hi[count - 1]);
                if (count == 2) {
                    gap_from = std::max(gap_from, hi[0] + 1);
                    gap_to = std::min(gap_to, lo[1] - 1);
                } else {
                    gap_to = -1;
                }
            }
            if (last < 0)
                continue;
            last = std::min(last, width_ - 1);
            FourRows group = four_rows(sink, r0, rows);
            int x = std::max(1, first);
            while (x <= std::min(last, last_cell)) {
                if (x >= gap_from && x <= gap_to) {
                    constant_rows(sink, group, x, std::min(gap_to, last_cell));
                    x = gap_to + 1;
                    continue;
                }
                four_rows_block<true>(sink, group, x);
                x += 4;
            }
            // The past-the-area cell, where touched, needs clearing only: nothing right of it is blended.
            for (; x <= last; ++x) {
                for (int k = 0; k < rows; ++k)
                    group.cells[k][x] = 0.0f;
            }
            constant_rows(sink, group, x, last_cell);
        }
    }

    // Four rows swept at once: each lane of `sum` carries one row's running sum through the same
    // additions in the same order as a sweep row by row, so that the rows' chains of additions
    // overlap. Rows past the last of a group read zero cells and are not blended. The sink's
    // source takes no row state (begin_row does nothing for it).
    struct FourRows {
        float* cells[4];
        quint32* pixels[4];
        int rows;
        int width; // width_, kept where the pixels' stores cannot change it
        __m128 sum;
    };

    // A block reads up to three cells past a row's end, the last row's past the buffer.
    void reserve_block_reads()
    {
        const std::size_t used = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
        if (cells_.size() < used + 3)
            cells_.resize(used + 3, 0.0f);
    }

    // Rows r0..r0 + rows - 1 (rows of 1..4) with their sums started at the fold cell.
    template <typename Sink>
    FourRows four_rows(Sink& sink, int r0, int rows)
    {
        FourRows group;
        group.rows = rows;
        group.width = width_;
        for (int k = 0; k < 4; ++k) {
            group.cells[k] = k < rows ? cells_.data() + static_cast<std::size_t>(r0 + k) * static_cast<std::size_t>(width_)
                                      : spare_cells_.data();
            group.pixels[k] = k < rows ? sink.pixel_row(top_ + r0 + k) : nullptr;
        }
        // 0 + the fold cell is the fold cell, as a row's sum starts.
        group.sum = _mm_setr_ps(group.cells[0][0], group.cells[1][0], group.cells[2][0], group.cells[3][0]);
        for (int k = 0; k < rows; ++k)
            group.cells[k][0] = 0.0f;
        return group;
    }

    // Cells x..x + 3 of a group's rows into their sums, cleared within the rows if `Clear`, and
    // blended as four levels each; lanes past the area's last cell get level 0.
    template <bool Clear, typename Sink>
    inline __attribute__((always_inline)) void four_rows_block(Sink& sink, FourRows& group, int x)
    {
        __m128 c0 = _mm_loadu_ps(group.cells[0] + x);
        __m128 c1 = _mm_loadu_ps(group.cells[1] + x);
        __m128 c2 = _mm_loadu_ps(group.cells[2] + x);
        __m128 c3 = _mm_loadu_ps(group.cells[3] + x);
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
        const __m128 s0 = _mm_add_ps(group.sum, c0);
        const __m128 s1 = _mm_add_ps(s0, c1);
        const __m128 s2 = _mm_add_ps(s1, c2);
        const __m128 s3 = _mm_add_ps(s2, c3);
        group.sum = s3;
        const __m128i a = levels_of_eight(s0, s1);
        const __m128i b = levels_of_eight(s2, s3);
        // From cells by rows to four levels per row: rows 0 and 1 in one, 2 and 3 in the other.
        const __m128i lo = _mm_unpacklo_epi16(a, b);
        const __m128i hi = _mm_unpackhi_epi16(a, b);
        __m128i rows01 = _mm_unpacklo_epi16(lo, hi);
        __m128i rows23 = _mm_unpackhi_epi16(lo, hi);
        const int n = std::min(4, group.width - 1 - x);
        if (n < 4) {
            const __m128i within = _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<short>(n)),
                                                   _mm_setr_epi16(0, 1, 2, 3, 0, 1, 2, 3));
            rows01 = _mm_and_si128(rows01, within);
            rows23 = _mm_and_si128(rows23, within);
        }
        if (Clear) {
            for (int k = 0; k < group.rows; ++k) {
                if (x + 4 <= group.width) {
                    _mm_storeu_ps(group.cells[k] + x, _mm_setzero_ps());
                } else {
                    for (int c = x; c < group.width; ++c)
                        group.cells[k][c] = 0.0f;
                }
            }
        }
        const int rows = group.rows;
        sink.blend_four_in(group.pixels[0], x - 1, rows01, n);
        if (rows > 1)
            sink.blend_four_in(group.pixels[1], x - 1, _mm_unpackhi_epi64(rows01, rows01), n);
        if (rows > 2)
            sink.blend_four_in(group.pixels[2], x - 1, rows23, n);
        if (rows > 3)
            sink.blend_four_in(group.pixels[3], x - 1, _mm_unpackhi_epi64(rows23, rows23), n);
    }

    // Cells from..to (within the area) of each row of a group at the level of its sum.
    template <typename Sink>
    void constant_rows(Sink& sink, const FourRows& group, int from, int to)
    {
        if (from > to)
            return;
        alignas(16) float sums[4];
        _mm_store_ps(sums, group.sum);
        for (int k = 0; k < group.rows; ++k) {
            const int level = level_of(sums[k]);
            if (level > 0)
                sink.constant_in(group.pixels[k], left_ + from - 1, left_ + to - 1, level);
        }
    }
#endif

    // Gives back the buffers after an unusually large shape (a long straight line), so that one
    // such line does not keep megabytes for the rest of the session.
    void trim()
    {
        constexpr std::size_t KEPT_CELLS = std::size_t{1} << 18;
        if (cells_.size() > KEPT_CELLS) {
            std::vector<float>().swap(cells_);
            std::vector<RowRanges>().swap(ranges_);
            std::vector<quint8>().swap(levels_);
        }
    }

private:
    struct RowRanges {
        int lo[2] = {std::numeric_limits<int>::max(), std::numeric_limits<int>::max()};
        int hi[2] = {std::numeric_limits<int>::min(), std::numeric_limits<int>::min()};
    };

    // Rounded up, as the painter's rasteriser does for outlines of this orientation.
    static int level_of(float coverage)
    {
        const int level = static_cast<int>(std::abs(coverage) * 256.0f + 0.999f);
        return std::min(level, 255);
    }

#if defined(__SSE2__)
    // level_of for eight sums, `first`'s in 16-bit lanes 0 to 3 and `second`'s in 4 to 7: the same
    // single-precision steps, clamped as min() and the byte store clamp (a conversion out of range
    // gives 0 in both).
    static __m128i levels_of_eight(__m128 first, __m128 second)
    {
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        const __m128 scale = _mm_set1_ps(256.0f);
        const __m128 up = _mm_set1_ps(0.999f);
        const __m128i a = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_and_ps(first, magnitude), scale), up));
        const __m128i b = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_and_ps(second, magnitude), scale), up));
        return _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(a, b), _mm_setzero_si128()), _mm_set1_epi16(255));
    }
#endif

    // Floors by a shifted truncation. Values only matter within the area, so far-off values are
    // clamped to stay off it.
    static constexpr double FLOOR_SHIFT = 1 << 20;

    static int floor_int(double v)
    {
        return static_cast<int>(clamp(v, -FLOOR_SHIFT, 1e9) + FLOOR_SHIFT) - static_cast<int>(FLOOR_SHIFT);
    }

    static int ceil_int(double v) { return -floor_int(-v); }

    static int ceil_non_negative(double v)
    {
        const int i = static_cast<int>(v);
        return static_cast<double>(i) < v ? i + 1 : i;
    }

    // Antiderivative of the share of a cell right of an edge at t (cell-relative position).
    static double share_integral(double t)
    {
        if (t <= 0.0)
            return t;
        if (t >= 1.0)
            return 0.5;
        return t - 0.5 * t * t;
    }

    // The share of cell c (area-relative) right of an edge piece spread evenly over xl..xr.
    static double share(double c, double xl, double xr)
    {
        const double span = xr - xl;
        if (span < 1e-6)
            return clamp(c + 1.0 - 0.5 * (xl + xr), 0.0, 1.0);
        return (share_integral(xr - c) - share_integral(xl - c)) / span;
    }

    template <bool Ranges>
    void note_range(int r, int side, int lo, int hi)
    {
        if (!Ranges)
            return;
        RowRanges& ranges = ranges_[static_cast<std::size_t>(r)];
        ranges.lo[side] = std::min(ranges.lo[side], lo);
        ranges.hi[side] = std::max(ranges.hi[side], hi);
    }

    // add_piece for a piece between a and b in either order. Swept whole, minimum and maximum
    // beat the branch, which the processor often guesses wrong; by ranges the branch measured
    // faster.
    template <bool Ranges, bool Inside>
    inline __attribute__((always_inline)) void add_piece_between(int r, int side, double a, double b, float d)
    {
        if (!Ranges)
            add_piece<Ranges, Inside>(r, side, std::min(a, b), std::max(a, b), d);
        else if (a <= b)
            add_piece<Ranges, Inside>(r, side, a, b, d);
        else
            add_piece<Ranges, Inside>(r, side, b, a, d);
    }

    // One edge piece within row r covering xl..xr (area-relative x, the area starting at 0) with
    // signed height d. Buffer cell i holds area column i - 1; cell 0 folds in everything left of
    // the area, and columns past the area's right neighbour are dropped.
    template <bool Ranges, bool Inside>
    inline __attribute__((always_inline)) void add_piece(int r, int side, double xl, double xr, float d)
    {
        float* row = cells_.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(width_);
        if (Inside || (xl >= 0.0 && xr < inside_limit_)) {
            add_inside(row, static_cast<float>(xl), static_cast<float>(xr), d);
            note_range<Ranges>(r, side, static_cast<int>(xl) + 1, static_cast<int>(xr) + 2);
            return;
        }
        const int max_column = width_ - 2;
        const int first = floor_int(std::max(xl, -2.0));
        const int last = floor_int(std::min(xr, static_cast<double>(max_column) + 2.0));
        // Reaching past either side of the area.
        const int c_from = std::clamp(first, -1, max_column + 1);
        const int c_to = std::clamp(last + 1, -1, max_column);
        double previous = 0.0;
        if (first < c_from) {
            previous = share(c_from - 1, xl, xr);
            row[0] += d * static_cast<float>(previous);
        }
        if (c_from > c_to) {
            if (first < c_from)
                note_range<Ranges>(r, side, 0, 0);
            return;
        }
        for (int c = c_from; c <= c_to; ++c) {
            const double now = share(c, xl, xr);
            row[c + 1] += d * static_cast<float>(now - previous);
            previous = now;
        }
        note_range<Ranges>(r, side, first < c_from ? 0 : c_from + 1, c_to + 1);
    }

    // add_piece for a piece with 0 <= xl <= xr < the area's last column (single precision is
    // ample for offsets within one segment's reach).
    static void add_inside(float* row, float xl, float xr, float d)
    {
        const int first = static_cast<int>(xl);
        const int last = static_cast<int>(xr);
        if (first == last) {
            // Within one column: the edge's mean position splits its height between the column
            // and the next.
            const float right = 0.5f * (xl + xr) - static_cast<float>(first);
            row[first + 1] += d * (1.0f - right);
            row[first + 2] += d * right;
            return;
        }
        const float step = d / (xr - xl);
        const float f = 1.0f - (xl - static_cast<float>(first));
        float previous = 0.5f * f * f * step;
        row[first + 1] += previous;
        for (int c = first + 1; c < last; ++c) {
            const float now = (0.5f - xl + static_cast<float>(c)) * step;
            row[c + 1] += now - previous;
            previous = now;
        }
        const float g = xr - static_cast<float>(last);
        const float now = (g - 0.5f * g * g - xl + static_cast<float>(last)) * step;
        row[last + 1] += now - previous;
        row[last + 2] += d - now;
    }

    std::vector<Vertex> outline_;
    std::vector<float> cells_;
    std::vector<RowRanges> ranges_;
    std::vector<quint8> levels_;
#if defined(__SSE2__)
    // Zero cells standing in for rows past the last in a group of four: read, never written.
    std::array<float, WHOLE_ROWS_WIDTH + 8> spare_cells_{};
#endif
    int left_ = 0;
    int top_ = 0;
    double left_d_ = 0.0;
    double top_d_ = 0.0;
    double inside_limit_ = 0.0; // the last area column - 1, as a double
    int width_ = 0;
    int height_ = 0;
};

template <typename Source>
void rasterise_round(QImage& image, const QRect& area, const Geometry& g, LineBlend mode, Source& source)
{
    thread_local PolygonCoverage coverage;
    // Small shapes are swept over whole rows, which costs less than noting the cells each row's
    // edges touch.
#if defined(__SSE2__)
    const bool whole_rows = area.width() <= PolygonCoverage::WHOLE_ROWS_WIDTH && source.blends_fours(mode);
#else
    constexpr bool whole_rows = false;
#endif
    coverage.begin(area, !whole_rows);
    const Box outline = whole_rows ? coverage.add_round_line<false>(g) : coverage.add_round_line<true>(g);
    struct Sink {
        uchar* bits;
        qsizetype stride;
        LineBlend mode;
        Source& source;
        quint32* row = nullptr;
        void begin_row(int y)
        {
            row = reinterpret_cast<quint32*>(bits + stride * y);
            source.begin_row(y);
        }
        void constant(int from, int to, int level) { constant_in(row, from, to, level); }
        void constant_in(quint32* pixels, int from, int to, int level)
        {
            if (level == 255) {
                source.full_run(pixels, from, to, mode);
                return;
            }
            source.constant_run(pixels, from, to, static_cast<quint32>(level), mode);
        }
        void varying(int from, const quint8* levels, int count) { source.partial_run(row, from, levels, count, mode); }
#if defined(__SSE2__)
        quint32* pixel_row(int y) const { return reinterpret_cast<quint32*>(bits + stride * y); }
        // `from` relative to the area's left.
        void blend_four_in(quint32* pixels, int from, __m128i levels, int count)
        {
            source.blend_block(pixels, left + from, levels, count, mode);
        }
#endif
        int left;
    } sink{image.bits(), image.bytesPerLine(), mode, source, nullptr, area.left()};
#if defined(__SSE2__)
    if (whole_rows) {
        // Held to the area before the conversion, so that an outline reaching far off it (or not
        // a number at all) converts to rows within it, or to none.
        const double height = area.height();
        const double first = clamp(std::floor(outline.top) - area.top(), 0.0, height);
        const double last = clamp(std::ceil(outline.bottom) - 1.0 - area.top(), -1.0, height - 1.0);
        coverage.sweep_whole_rows(sink, static_cast<int>(first), static_cast<int>(last));
        coverage.trim();
        return;
    }
    // Sources that blend four at a time go four rows at once.
    if (source.blends_fours(mode)) {
        coverage.sweep_four_rows(sink);
        coverage.trim();
        return;
    }
#endif
    coverage.sweep(sink);
    coverage.trim();
}

} // namespace

namespace {

// line_bounds inlined where it is called, so that the AVX2 build rounds in single instructions.
inline __attribute__((always_inline)) QRect bounds_of(const LineShape& line)
{
    // min and max pass over a NaN in their second place, so the ends are checked themselves.
    if (!std::isfinite(line.start.x()) || !std::isfinite(line.start.y()) || !std::isfinite(line.end.x())
        || !std::isfinite(line.end.y()))
        return {};
    const double margin = std::max(0.0, line.width) * 0.5 + 1.0;
    const double left = std::min(line.start.x(), line.end.x()) - margin;
    const double right = std::max(line.start.x(), line.end.x()) + margin;
    const double top = std::min(line.start.y(), line.end.y()) - margin;
    const double bottom = std::max(line.start.y(), line.end.y()) + margin;
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) || !std::isfinite(bottom))
        return {};
    // Both sides of each edge are held in int range: a line wholly beyond one side keeps bounds
    // beyond it.
    const double limit = 1e9;
    const auto held = [limit](double v) { return std::clamp(v, -limit, limit); };
    return QRect(QPoint(static_cast<int>(std::floor(held(left))), static_cast<int>(std::floor(held(top)))),
                 QPoint(static_cast<int>(std::ceil(held(right))), static_cast<int>(std::ceil(held(bottom)))));
}

} // namespace

QRect line_bounds(const LineShape& line)
{
    return bounds_of(line);
}

namespace {

// The whole solid-colour path in one body, so that the AVX2 build covers every step of it.
MORVANE_ROW_CLONES __attribute__((flatten)) QRect rasterise_solid(QImage& image, const LineShape& line, LineBlend mode,
                                                                  QRgb colour)
{
    const QRect bounds = bounds_of(line);
    SolidSource source{colour};
    source.row_end = image.width();
    rasterise(image, line, bounds, mode, source);
    return bounds;
}

} // namespace

QRect blend_line(QImage& image, const LineShape& line, QRgb premultiplied, LineBlend mode)
{
    if ((premultiplied >> 24) == 0u)
        return line_bounds(line);
    return rasterise_solid(image, line, mode, premultiplied);
}

QRect blend_line_pattern(QImage& image, const LineShape& line, const QImage& tile, double opacity, LineBlend mode)
{
    const QRect bounds = line_bounds(line);
    if (tile.isNull() || tile.format() != argb32())
        return bounds;
    const double o = clamp(opacity, 0.0, 1.0);
    const auto opacity256 = static_cast<quint32>(o * 256.0);
    if (opacity256 == 0u)
        return bounds;
    rasterise(image, line, bounds, mode, PatternSource{&tile, opacity256});
    return bounds;
}

} // namespace morvane
