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

// Values of x (pixel-centre coordinate) where c + m x lies in [lo, hi].
inline void linear_range(double c, double m, double lo, double hi, double& from, double& to)
{
    if (std::abs(m) < 1e-12) {
        if (c >= lo && c <= hi) {
            from = -std::numeric_limits<double>::infinity();
            to = std::numeric_limits<double>::infinity();
        } else {
            from = 1.0;
            to = 0.0;
        }
        return;
    }
    double a = (lo - c) / m;
    double b = (hi - c) / m;
    if (a > b)
        std::swap(a, b);
    from = a;
    to = b;
}

struct Geometry {
    double ax, ay, ux, uy, length, half;
    bool flat;

    explicit Geometry(const LineShape& line)
    {
        ax = line.start.x();
        ay = line.start.y();
        const double dx = line.end.x() - ax;
        const double dy = line.end.y() - ay;
        length = std::hypot(dx, dy);
        if (length > 1e-12) {
            ux = dx / length;
            uy = dy / length;
        } else {
            length = 0.0;
            ux = 1.0;
            uy = 0.0;
        }
        half = std::max(0.0, line.width) * 0.5;
        flat = line.flat_caps;
    }

    // Centre x positions on row centre py where the shape grown by `grow` contains the point;
    // with `core`, only where the pixel is covered completely.
    Interval row(double py, double radius, double along_lo, double along_hi) const
    {
        Interval result;
        if (radius < 0.0)
            return result;
        const double ry = py - ay;
        // Band: |perpendicular| <= radius and along in [along_lo, along_hi].
        double a0, a1, b0, b1;
        linear_range(ry * ux - ax * (-uy), -uy, -radius, radius, a0, a1); // perpendicular: -(x-ax)uy + ry ux
        linear_range(ry * uy - ax * ux, ux, along_lo, along_hi, b0, b1);  // along: (x-ax)ux + ry uy
        result.unite(std::max(a0, b0), std::min(a1, b1));
        if (!flat) {
            const double bx = ax + ux * length;
            const double by = ay + uy * length;
            const double da = radius * radius - ry * ry;
            if (da >= 0.0) {
                const double s = std::sqrt(da);
                result.unite(ax - s, ax + s);
            }
            const double db = radius * radius - (py - by) * (py - by);
            if (db >= 0.0) {
                const double s = std::sqrt(db);
                result.unite(bx - s, bx + s);
            }
        }
        return result;
    }

    double coverage(double px, double py) const
    {
        const double rx = px - ax;
        const double ry = py - ay;
        const double along = rx * ux + ry * uy;
        const double perpendicular = std::abs(ry * ux - rx * uy);
        if (flat)
            return overlap(perpendicular, -half, half) * overlap(along, 0.0, length);
        double distance;
        if (along <= 0.0)
            distance = std::hypot(rx, ry);
        else if (along >= length)
            distance = std::hypot(px - (ax + ux * length), py - (ay + uy * length));
        else
            distance = perpendicular;
        return overlap(distance, -half, half);
    }
};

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
    const double outer = g.half + 0.5;
    const double inner = g.half - 0.5;
    const double outer_lo = g.flat ? -0.5 : 0.0;
    const double outer_hi = g.flat ? g.length + 0.5 : g.length;
    const double inner_lo = g.flat ? 0.5 : 0.0;
    const double inner_hi = g.flat ? g.length - 0.5 : g.length;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const double py = y + 0.5;
        const Interval span = g.row(py, outer, outer_lo, outer_hi);
        if (span.empty())
            continue;
        const int x_from = std::max(area.left(), static_cast<int>(std::floor(std::max(-1e9, span.lo) - 0.5)));
        const int x_to = std::min(area.right(), static_cast<int>(std::ceil(std::min(1e9, span.hi) - 0.5)));
        if (x_from > x_to)
            continue;
        int core_from = x_to + 1;
        int core_to = x_to;
        if (inner >= 0.0 && inner_lo <= inner_hi) {
            // The shape is convex, so slightly shrinking the full-coverage run keeps it exact.
            const Interval core = g.row(py, inner, inner_lo, inner_hi);
            if (!core.empty()) {
                core_from = std::max(x_from, static_cast<int>(std::ceil(std::max(-1e9, core.lo) - 0.5 + 1e-9)));
                core_to = std::min(x_to, static_cast<int>(std::floor(std::min(1e9, core.hi) - 0.5 - 1e-9)));
            }
        }
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        source.begin_row(y);
        for (int x = x_from; x <= x_to; ++x) {
            if (x >= core_from && x <= core_to) {
                source.full(row[x], x, mode);
                continue;
            }
            const double c = g.coverage(x + 0.5, py);
            if (c <= 0.0)
                continue;
            const int level = static_cast<int>(c * 255.0 + 0.5);
            if (level <= 0)
                continue;
            source.partial(row[x], x, static_cast<quint32>(std::min(level, 255)), mode);
        }
    }
}

struct SolidSource {
    quint32 color;
    void begin_row(int) { }
    void full(quint32& d, int, LineBlend mode)
    {
        if (mode == LineBlend::source_over && (color >> 24) == 255u)
            d = color;
        else
            blend_pixel(d, color, mode);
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
    void full(quint32& d, int x, LineBlend mode) { blend_pixel(d, byte_mul(texel(x), opacity), mode); }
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
