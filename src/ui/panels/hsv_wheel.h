#pragma once

// The colour picker the colour panel and the colour studio share: a hue ring around a diamond
// (a square standing on a corner) in which saturation and value are picked for the ring's hue.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSize>
#include <QWidget>

class QMouseEvent;
class QPainter;
class QPaintEvent;

namespace morvane {

// `value` reduced into [0, 1): negative values wrap to the upper end, and a result that rounds up
// to 1 is 0.
double wrap_unit(double value);

// Where the parts of a wheel of a given widget size lie, in widget pixels.
struct WheelGeometry {
    double side = 0;
    double outer = 0;          // R, the ring's outer radius
    double ring = 0;           // W, the ring's width
    double inner = 0;          // r, the radius of the circle round the diamond
    double half_diagonal = 0;  // D, the distance of the diamond's corners from the centre
    QPointF centre;

    static WheelGeometry for_size(QSize size);

    // Hue of an offset from the centre (screen y down), counter-clockwise from red at the right.
    static double hue_at(QPointF offset);
    // Saturation and value of an offset inside a diamond of half-diagonal `d`, each clamped.
    static QPointF sv_at(QPointF offset, double d);
    QPointF hue_marker(double hue) const;
    QPointF sv_marker(double saturation, double value) const;
};

// Opaque colour of a hue at full saturation and value, as one ARGB32 pixel.
quint32 hsv_pixel(double hue, double saturation, double value);

// The ring cache: an n x n transparent image whose pixels at distance outer - width .. outer from
// its centre show their hue at full saturation and value.
QImage build_hue_ring(int n, double outer, double width);
// The diamond cache: an m x m transparent image holding the saturation / value diamond of `hue`.
QImage build_sv_diamond(int m, double hue);

class HsvWheel : public QWidget {
    Q_OBJECT

public:
    enum class Zone { None, Hue, Sv };

    explicit HsvWheel(QWidget* parent = nullptr);

    // Takes hue, saturation, value and alpha of a valid colour (a grey has hue 0); signals only
    // with `emit` set.
    void set_color(const QColor& color, bool emit = false);
    // No signal; repaints when the value moves by more than 0.0001.
    void set_value(double value);
    // No repaint, no signal.
    void set_alpha(double alpha);
    QColor color() const;

    double hue() const { return _hue; }
    double saturation() const { return _saturation; }
    double value() const { return _value; }
    double alpha() const { return _alpha; }
    Zone drag_mode() const { return _drag; }

    WheelGeometry geometry_now() const { return WheelGeometry::for_size(size()); }
    // The ring counts 4 pixels beyond either edge, the diamond 3 beyond its edge; the ring first.
    Zone zone_at(QPointF position) const;

    // Brings the caches up to date and draws the wheel.
    void paint(QPainter& painter);
    const QImage& ring_cache() const { return _ring; }
    const QImage& diamond_cache() const { return _diamond; }

Q_SIGNALS:
    void color_changed(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void _update_from(QPointF position, Zone mode);
    void _refresh_caches(const WheelGeometry& geometry);

    double _hue = 0.58;
    double _saturation = 0.7;
    double _value = 0.82;
    double _alpha = 1.0;
    Zone _drag = Zone::None;
    QImage _ring;
    int _ring_side = 0;
    QImage _diamond;
    double _diamond_hue = -1;
};

} // namespace morvane
