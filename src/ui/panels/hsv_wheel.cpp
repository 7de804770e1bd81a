/*
 * Draws a hue ring around a saturation and brightness diamond and turns mouse positions on them
 * into a colour. WheelGeometry derives the measures from the widget size, and painting, hit
 * testing and dragging share them, so markers and clicks agree. A press picks the zone, which
 * holds until release; each position in between goes through _update_from, which repaints and
 * sends color_changed. The ring and diamond are cached images that are rebuilt when the size, or
 * for the diamond the hue, changes.
 */
#include "ui/panels/hsv_wheel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include "core/util/numeric.h"
#include "ui/startup/failure_hooks.h"

namespace morvane {

namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;

// `fraction` must lie in 0 to 1; a larger result would spill into the neighbouring channel when
// hsv_pixel shifts it.
inline quint32 channel(double fraction) { return static_cast<quint32>(std::lrint(fraction * 255.0)); }

} // namespace

// Brings a value into 0 up to, but not including, 1: -0.25 becomes 0.75. A tiny negative value
// plus 1 can round to exactly 1.0, hence the last test.
double wrap_unit(double value)
{
    const double wrapped = floor_mod(value, 1.0);
    return wrapped >= 1.0 ? 0.0 : wrapped;
}

// A 230 x 230 widget gives side 220, outer 110, ring 20.9, inner 110 - 20.9 - 5.5 = 83.6 and
// half_diagonal 59.1. Below 58 pixels the side stays at 48 and no longer keeps the margin of 10.
WheelGeometry WheelGeometry::for_size(QSize size)
{
    WheelGeometry g;
    g.side = std::max(48, std::min(size.width(), size.height()) - 10);
    g.outer = g.side / 2.0;
    g.ring = std::max(14.0, 0.095 * g.side);
    g.inner = g.outer - g.ring - std::max(5.0, 0.025 * g.side);
    g.half_diagonal = g.inner / std::numbers::sqrt2;
    g.centre = QPointF(size.width() / 2.0, size.height() / 2.0);
    return g;
}

// Widget y grows downwards, so it is negated to make hue run anticlockwise from the right:
// straight up is 0.25, straight down 0.75.
double WheelGeometry::hue_at(QPointF offset) { return wrap_unit(std::atan2(-offset.y(), offset.x()) / TWO_PI); }

// Inverse of sv_marker, with `d` as the half diagonal. The right corner is full saturation and
// value (1, 1), the top is white (0, 1), the left (0, 0) and the bottom (1, 0), both black.
QPointF WheelGeometry::sv_at(QPointF offset, double d)
{
    return {clamp((offset.x() + offset.y()) / (2.0 * d) + 0.5, 0.0, 1.0),
            clamp((offset.x() - offset.y()) / (2.0 * d) + 0.5, 0.0, 1.0)};
}

QPointF WheelGeometry::hue_marker(double hue) const
{
    const double radius = outer - ring / 2.0;
    return centre + QPointF(std::cos(TWO_PI * hue) * radius, -std::sin(TWO_PI * hue) * radius);
}

QPointF WheelGeometry::sv_marker(double saturation, double value) const
{
    return centre + QPointF((saturation + value - 1.0) * half_diagonal, (saturation - value) * half_diagonal);
}

quint32 hsv_pixel(double hue, double saturation, double value)
{
    const double h6 = hue * 6.0;
    const double sector = std::floor(h6);
    const double f = h6 - sector;
    const double p = value * (1.0 - saturation);
    const double q = value * (1.0 - saturation * f);
    const double t = value * (1.0 - saturation * (1.0 - f));
    double r = value, g = t, b = p;
    switch (static_cast<int>(sector) % 6) {
    case 1: r = q; g = value; b = p; break;
    case 2: r = p; g = value; b = t; break;
    case 3: r = p; g = q; b = value; break;
    case 4: r = t; g = p; b = value; break;
    case 5: r = value; g = p; b = q; break;
    default: break;
    }
    return 0xFF000000u | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

QImage build_hue_ring(int n, double outer, double width)
{
    QImage image(n, n, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Pixel indices run from 0 to n - 1, so their middle is (n - 1) / 2. Distances are compared
    // squared, which saves a root per pixel.
    const double c = (n - 1) / 2.0;
    const double low = (outer - width) * (outer - width);
    const double high = outer * outer;
    for (int y = 0; y < n; ++y) {
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        const double dy = c - y;
        for (int x = 0; x < n; ++x) {
            const double dx = x - c;
            const double d2 = dx * dx + dy * dy;
            if (d2 < low || d2 > high)
                continue;
            row[x] = hsv_pixel(wrap_unit(std::atan2(dy, dx) / TWO_PI), 1.0, 1.0);
        }
    }
    return image;
}

QImage build_sv_diamond(int m, double hue)
{
    QImage image(m, m, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const double k = m / 2.0;
    for (int y = 0; y < m; ++y) {
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        // Half a pixel is added to measure from pixel centres. Passing `k` to sv_at below spans
        // the full colour range over the image at any size.
        const double dy = y - k + 0.5;
        for (int x = 0; x < m; ++x) {
            const double dx = x - k + 0.5;
            if (std::abs(dx) + std::abs(dy) > k)
                continue;
            const QPointF sv = WheelGeometry::sv_at(QPointF(dx, dy), k);
            row[x] = hsv_pixel(hue, sv.x(), sv.y());
        }
    }
    return image;
}

HsvWheel::HsvWheel(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(224, 224);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMouseTracking(true);
    setAttribute(Qt::WA_TabletTracking, true);
    setToolTip(QStringLiteral("Outer ring: hue. Inner diamond: saturation and brightness."));
}

void HsvWheel::set_color(const QColor& color, bool emit)
{
    if (!color.isValid())
        return;
    const double hue = color.hsvHueF();
    _hue = hue < 0 ? 0.0 : clamp(static_cast<double>(hue), 0.0, 1.0);
    _saturation = clamp(static_cast<double>(color.hsvSaturationF()), 0.0, 1.0);
    _value = clamp(static_cast<double>(color.valueF()), 0.0, 1.0);
    _alpha = clamp(static_cast<double>(color.alphaF()), 0.0, 1.0);
    update();
    if (emit)
        Q_EMIT color_changed(this->color());
}

void HsvWheel::set_value(double value)
{
    const double clamped = clamp(value, 0.0, 1.0);
    if (std::abs(clamped - _value) > 0.0001) {
        _value = clamped;
        update();
    }
}

// Needs no repaint, since alpha is not drawn.
void HsvWheel::set_alpha(double alpha) { _alpha = clamp(alpha, 0.0, 1.0); }

QColor HsvWheel::color() const { return QColor::fromHsvF(_hue, _saturation, _value, _alpha); }

// Both zones reach a few pixels past their drawn edges, and the ring is tested first, so it wins
// where they overlap.
HsvWheel::Zone HsvWheel::zone_at(QPointF position) const
{
    const WheelGeometry g = geometry_now();
    const QPointF offset = position - g.centre;
    const double d = std::hypot(offset.x(), offset.y());
    if (d >= g.outer - g.ring - 4.0 && d <= g.outer + 4.0)
        return Zone::Hue;
    if (std::abs(offset.x()) + std::abs(offset.y()) <= g.half_diagonal + 3.0)
        return Zone::Sv;
    return Zone::None;
}

// `mode` comes from the press, not from the position, so a hue drag goes on when the pointer
// leaves the ring.
void HsvWheel::_update_from(QPointF position, Zone mode)
{
    const WheelGeometry g = geometry_now();
    QPointF offset = position - g.centre;
    if (mode == Zone::Hue) {
        _hue = WheelGeometry::hue_at(offset);
    } else if (mode == Zone::Sv) {
        const double sum = std::abs(offset.x()) + std::abs(offset.y());
        // Outside the diamond the point slides along its ray onto the edge.
        if (sum > g.half_diagonal && sum > 0)
            offset *= g.half_diagonal / sum;
        // With a half diagonal of 60, the point (90, 30) has sum 120 and is halved to (45, 15),
        // giving saturation 1.0 and value 0.75.
        const QPointF sv = WheelGeometry::sv_at(offset, g.half_diagonal);
        _saturation = sv.x();
        _value = sv.y();
    } else {
        return;
    }
    update();
    Q_EMIT color_changed(color());
}

void HsvWheel::_refresh_caches(const WheelGeometry& g)
{
    const int n = std::max(1, static_cast<int>(std::ceil(2.0 * g.outer)));
    if (_ring.isNull() || n != _ring_side) {
        _ring = build_hue_ring(n, g.outer, g.ring);
        _ring_side = n;
        // No hue is -1, so this forces the diamond to be rebuilt too. Dragging inside the diamond
        // changes neither size nor hue and reuses both images.
        _diamond_hue = -1;
    }
    const int m = std::max(2, static_cast<int>(std::ceil(2.0 * g.half_diagonal)));
    if (_diamond.isNull() || _diamond.width() != m || std::abs(_hue - _diamond_hue) > 0.00001) {
        _diamond = build_sv_diamond(m, _hue);
        _diamond_hue = _hue;
    }
}

void HsvWheel::paint(QPainter& painter)
{
    const WheelGeometry g = geometry_now();
    _refresh_caches(g);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPointF c = g.centre;
    const double R = g.outer;
    const double D = g.half_diagonal;
    painter.drawImage(QRectF(c.x() - R, c.y() - R, 2 * R, 2 * R), _ring);
    painter.drawImage(QRectF(c.x() - D, c.y() - D, 2 * D, 2 * D), _diamond);

    const QPolygonF diamond{c + QPointF(D, 0), c + QPointF(0, -D), c + QPointF(-D, 0), c + QPointF(0, D)};
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(245, 245, 245, 175), 1));
    painter.drawPolygon(diamond);

    const QPointF hue = g.hue_marker(_hue);
    // The wider dark outline goes first and shows on both sides of the white one.
    painter.setPen(QPen(QColor(0x10, 0x12, 0x16), 4.5));
    painter.drawEllipse(hue, 6.0, 6.0);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawEllipse(hue, 6.0, 6.0);

    const QPointF sv = g.sv_marker(_saturation, _value);
    painter.setPen(QPen(QColor(0x09, 0x0B, 0x0D), 4));
    painter.drawEllipse(sv, 5.5, 5.5);
    painter.setPen(QPen(Qt::white, 1.6));
    painter.drawEllipse(sv, 5.5, 5.5);
}

void HsvWheel::paintEvent(QPaintEvent*)
{
    run_guarded([&] {
        QPainter painter(this);
        paint(painter);
    });
}

void HsvWheel::mousePressEvent(QMouseEvent* event)
{
    run_guarded([&] {
        if (event->button() != Qt::LeftButton) {
            QWidget::mousePressEvent(event);
            return;
        }
        _drag = zone_at(event->position());
        if (_drag == Zone::None) {
            QWidget::mousePressEvent(event);
            return;
        }
        _update_from(event->position(), _drag);
        event->accept();
    });
}

void HsvWheel::mouseMoveEvent(QMouseEvent* event)
{
    run_guarded([&] {
        // Mouse tracking also delivers moves with no button held; without a drag they must not
        // change the colour.
        if (_drag == Zone::None) {
            QWidget::mouseMoveEvent(event);
            return;
        }
        _update_from(event->position(), _drag);
        event->accept();
    });
}

void HsvWheel::mouseReleaseEvent(QMouseEvent* event)
{
    run_guarded([&] {
        if (event->button() != Qt::LeftButton || _drag == Zone::None) {
            QWidget::mouseReleaseEvent(event);
            return;
        }
        // The release position is applied before the drag ends, so color_changed is sent once more
        // even if the pointer did not move.
        _update_from(event->position(), _drag);
        _drag = Zone::None;
        event->accept();
    });
}

} // namespace morvane
