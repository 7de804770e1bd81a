#include "core/brush/raster_line.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/common/image.h"

namespace morvane {

namespace {

// x * a / 255 on all four channels at once (a in 0..255), rounded as the raster engine does.
inline quint32 byte_mul(quint32 x, quint32 a)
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

    // Pixel-centre x positions on the row at py within `outer` of the line (round ends) or of
    // its band (flat ends, the band running along_lo..along_hi), and within `inner` of the
    // same shape shrunk (inner_lo..inner_hi): the pixels that are touched and those covered whole.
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
        if (flat)
            return;
        const double ey = py - by;
        const double ry2 = ry * ry;
        const double ey2 = ey * ey;
        const double o2 = outer * outer;
        if (o2 >= ry2) {
            const double s = std::sqrt(o2 - ry2);
            touched.unite(ax - s, ax + s);
        }
        if (o2 >= ey2) {
            const double s = std::sqrt(o2 - ey2);
            touched.unite(bx - s, bx + s);
        }
        if (has_inner) {
            const double i2 = inner * inner;
            if (i2 >= ry2) {
                const double s = std::sqrt(i2 - ry2);
                whole.unite(ax - s, ax + s);
            }
            if (i2 >= ey2) {
                const double s = std::sqrt(i2 - ey2);
                whole.unite(bx - s, bx + s);
            }
        }
    }
};

inline int to_pixel_floor(double v)
{
    return static_cast<int>(std::floor(std::clamp(v, -1e9, 1e9)));
}

inline int to_pixel_ceil(double v)
{
    return static_cast<int>(std::ceil(std::clamp(v, -1e9, 1e9)));
}

// Coverage of the pixels from..to of one row, handed to `source` when above zero. The pixel
// centre's position along the line and across it advance by constant steps.
template <bool Flat, bool Wide, typename Source>
inline void edge_run(const Geometry& g, double ry_d, double ry_b_d, int from, int to, quint32* row, Source& source,
                     LineBlend mode)
{
    // Single precision is ample for offsets within one segment's reach and halves the cost of
    // the square roots at the ends.
    const float half = static_cast<float>(g.half);
    const float outer = half + 0.5f;
    const float ux = static_cast<float>(g.ux);
    const float uy = static_cast<float>(g.uy);
    const float length = static_cast<float>(g.length);
    const float ry = static_cast<float>(ry_d);
    const float ry_b = static_cast<float>(ry_b_d);
    const float end_offset = static_cast<float>(g.ax - g.bx);
    const float rx0 = static_cast<float>(from + 0.5 - g.ax);
    for (int x = from; x <= to; ++x) {
        const float rx = rx0 + static_cast<float>(x - from);
        const float along = rx * ux + ry * uy;
        const float perpendicular = std::abs(ry * ux - rx * uy);
        float c;
        if constexpr (Flat) {
            const float across = Wide ? std::min(1.0f, outer - perpendicular)
                                      : std::max(0.0f, std::min(perpendicular + 0.5f, half)
                                                           - std::max(perpendicular - 0.5f, -half));
            const float lengthwise = std::max(0.0f, std::min(along + 0.5f, length) - std::max(along - 0.5f, 0.0f));
            c = across * lengthwise;
        } else {
            float distance;
            if (along <= 0.0f) {
                distance = std::sqrt(rx * rx + ry * ry);
            } else if (along >= length) {
                const float ex = rx + end_offset;
                distance = std::sqrt(ex * ex + ry_b * ry_b);
            } else {
                distance = perpendicular;
            }
            // For lines at least a pixel wide the overlap is simply outer - distance.
            c = Wide ? std::min(1.0f, outer - distance)
                     : std::max(0.0f, std::min(distance + 0.5f, half) - std::max(distance - 0.5f, -half));
        }
        const int level = static_cast<int>(c * 255.0f + 0.5f);
        if (level > 0)
            source.partial(row[x], x, static_cast<quint32>(std::min(level, 255)), mode);
    }
}

template <bool Flat, bool Wide, typename Source>
void rasterise_rows(QImage& image, const QRect& area, const Geometry& g, LineBlend mode, Source& source)
{
    const double half = g.half;
    const double outer = half + 0.5;
    const double inner = half - 0.5;
    const double outer_lo = Flat ? -0.5 : 0.0;
    const double outer_hi = Flat ? g.length + 0.5 : g.length;
    const double inner_lo = Flat ? 0.5 : 0.0;
    const double inner_hi = Flat ? g.length - 0.5 : g.length;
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
        const double ry_b = py - g.by;
        int core_from = x_to + 1;
        int core_to = x_to;
        if (!core.empty()) {
            core_from = std::max(x_from, to_pixel_ceil(core.lo - 0.5 + 1e-9));
            core_to = std::min(x_to, to_pixel_floor(core.hi - 0.5 - 1e-9));
        }
        if (core_from > core_to) {
            edge_run<Flat, Wide>(g, ry, ry_b, x_from, x_to, row, source, mode);
            continue;
        }
        edge_run<Flat, Wide>(g, ry, ry_b, x_from, core_from - 1, row, source, mode);
        source.full_run(row, core_from, core_to, mode);
        edge_run<Flat, Wide>(g, ry, ry_b, core_to + 1, x_to, row, source, mode);
    }
}

template <typename Source>
void rasterise(QImage& image, const LineShape& line, LineBlend mode, Source source)
{
    if (image.isNull() || image.format() != argb32())
        return;
    const QRect area = line_bounds(line).intersected(image.rect());
    if (area.isEmpty())
        return;
    const Geometry g(line);
    if (g.half <= 0.0)
        return;
    const bool wide = g.half >= 0.5;
    if (g.flat) {
        if (wide)
            rasterise_rows<true, true>(image, area, g, mode, source);
        else
            rasterise_rows<true, false>(image, area, g, mode, source);
    } else {
        if (wide)
            rasterise_rows<false, true>(image, area, g, mode, source);
        else
            rasterise_rows<false, false>(image, area, g, mode, source);
    }
}

struct SolidSource {
    quint32 color;
    void begin_row(int) { }
    void full_run(quint32* row, int from, int to, LineBlend mode)
    {
        if (mode == LineBlend::source_over && (color >> 24) == 255u) {
            std::fill(row + from, row + to + 1, color);
            return;
        }
        switch (mode) {
        case LineBlend::source_over:
            for (int x = from; x <= to; ++x)
                blend_pixel(row[x], color, LineBlend::source_over);
            break;
        case LineBlend::source_atop:
            for (int x = from; x <= to; ++x)
                blend_pixel(row[x], color, LineBlend::source_atop);
            break;
        case LineBlend::destination_out:
            for (int x = from; x <= to; ++x)
                blend_pixel(row[x], color, LineBlend::destination_out);
            break;
        }
    }
    void partial(quint32& d, int, quint32 level, LineBlend mode) { blend_pixel(d, byte_mul(color, level), mode); }
};

struct PatternSource {
    const QImage* tile;
    quint32 opacity;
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
        int tx = ((from % width) + width) % width;
        for (int x = from; x <= to; ++x) {
            blend_pixel(d[x], byte_mul(row[tx], opacity), mode);
            if (++tx == width)
                tx = 0;
        }
    }
    void partial(quint32& d, int x, quint32 level, LineBlend mode)
    {
        const quint32 combined = (opacity * level + 127u) / 255u;
        blend_pixel(d, byte_mul(texel(x), combined), mode);
    }
};

} // namespace

QRect line_bounds(const LineShape& line)
{
    const double margin = std::max(0.0, line.width) * 0.5 + 1.0;
    const double left = std::min(line.start.x(), line.end.x()) - margin;
    const double right = std::max(line.start.x(), line.end.x()) + margin;
    const double top = std::min(line.start.y(), line.end.y()) - margin;
    const double bottom = std::max(line.start.y(), line.end.y()) + margin;
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) || !std::isfinite(bottom))
        return {};
    const double limit = 1e9;
    return QRect(QPoint(static_cast<int>(std::floor(std::max(-limit, left))),
                        static_cast<int>(std::floor(std::max(-limit, top)))),
                 QPoint(static_cast<int>(std::ceil(std::min(limit, right))),
                        static_cast<int>(std::ceil(std::min(limit, bottom)))));
}

void blend_line(QImage& image, const LineShape& line, QRgb premultiplied, LineBlend mode)
{
    if ((premultiplied >> 24) == 0u)
        return;
    rasterise(image, line, mode, SolidSource{premultiplied});
}

void blend_line_pattern(QImage& image, const LineShape& line, const QImage& tile, double opacity, LineBlend mode)
{
    if (tile.isNull() || tile.format() != argb32())
        return;
    const double o = std::clamp(opacity, 0.0, 1.0);
    const auto level = static_cast<quint32>(o * 255.0 + 0.5);
    if (level == 0u)
        return;
    rasterise(image, line, mode, PatternSource{&tile, level});
}

} // namespace morvane
