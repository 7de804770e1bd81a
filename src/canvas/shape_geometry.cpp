/*
 * Turns the two end points of a drag into a shape outline or a gradient brush. shape_path picks
 * the builder by type name; some builders work in the normalised drag rectangle, while others need
 * the raw points because direction or centre matters. A Line or Arrow end can pass through
 * snap_shape_end first, whose returned direction is meant to be handed back on the next move. For
 * gradients, the target path decides what is filled and its area is then cut to the frame.
 */
#include "canvas/shape_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QLinearGradient>
#include <QPolygonF>
#include <QRadialGradient>

#include "core/util/numeric.h"

namespace morvane {

namespace {

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

QPointF on_circle(QPointF centre, double radius, double degrees)
{
    const double a = radians(degrees);
    return QPointF(centre.x() + radius * std::cos(a), centre.y() + radius * std::sin(a));
}

QPainterPath closed_polygon(const QPolygonF& points)
{
    QPainterPath path;
    path.addPolygon(points);
    path.closeSubpath();
    return path;
}

QPainterPath arrow(QPointF start, QPointF end)
{
    QPainterPath path(start);
    path.lineTo(end);
    const QPointF d = end - start;
    const double a = std::atan2(d.y(), d.x());
    // A shaft of 100 gets barbs of 22; one of 20 would get 4.4 and is raised to 8, and beyond
    // about 218 they stay at 48.
    const double length = clamp(0.22 * std::hypot(d.x(), d.y()), 8.0, 48.0);
    // Each barb is its own open subpath from the tip of the shaft.
    for (const double turn : {-28.0, 28.0}) {
        const double b = a + radians(turn);
        path.moveTo(end);
        path.lineTo(end - length * QPointF(std::cos(b), std::sin(b)));
    }
    return path;
}

QPainterPath speech_bubble(const QRectF& r)
{
    // The bottom strip is kept for the tail: 16 of a height of 100, and 8 for heights up to 50.
    const QRectF body = r.adjusted(0.0, 0.0, 0.0, -std::max(8.0, 0.16 * r.height()));
    QPainterPath path;
    path.addRoundedRect(body, std::min(24.0, 0.12 * body.width()), std::min(24.0, 0.12 * body.height()));
    // The tail is a closed outline of its own, so a stroke crosses its root.
    const double t = body.left() + 0.34 * body.width();
    path.addPath(closed_polygon(QPolygonF{QPointF(t, body.bottom()), QPointF(t + 0.08 * body.width(), r.bottom()),
                                          QPointF(t + 0.2 * body.width(), body.bottom())}));
    return path;
}

QPainterPath comic_burst(const QRectF& r)
{
    // The longer side sets the radius, so the burst can leave the drag rectangle: 100 by 40 gives
    // radius 50 and spikes 30 above and below it. Its painted area must come from the outline, as
    // in shape_bounds.
    const double outer = 0.5 * std::max(r.width(), r.height());
    const double inner = 0.58 * outer;
    QPolygonF points;
    // Twenty points 18 degrees apart, alternately outer and inner, make ten spikes with the first
    // pointing up.
    for (int i = 0; i < 20; ++i)
        points << on_circle(r.center(), i % 2 == 0 ? outer : inner, -90.0 + 18.0 * i);
    return closed_polygon(points);
}

QPainterPath pentagon(QPointF centre, QPointF end)
{
    // The drag starts at the centre and its end sets only the radius; the pentagon points up
    // whatever the drag's direction.
    const QPointF d = end - centre;
    const double radius = std::hypot(d.x(), d.y());
    QPolygonF points;
    for (int i = 0; i < 5; ++i)
        points << on_circle(centre, radius, -90.0 + 72.0 * i);
    return closed_polygon(points);
}

} // namespace

const QStringList& shape_types()
{
    static const QStringList types{SHAPE_LINE,      SHAPE_ARROW,       SHAPE_CIRCLE,      SHAPE_ELLIPSE,
                                   SHAPE_POLYGON,   SHAPE_RECTANGLE,   SHAPE_COMIC_BURST, SHAPE_SPEECH_BUBBLE};
    return types;
}

bool is_shape_type(const QString& name)
{
    return shape_types().contains(name);
}

QPainterPath shape_path(const QString& type, QPointF start, QPointF end)
{
    // Line, Arrow and the pentagon use the raw points instead, since normalising would lose which
    // end the drag began at.
    const QRectF r = QRectF(start, end).normalized();
    QPainterPath path;
    if (type == SHAPE_LINE) {
        path.moveTo(start);
        path.lineTo(end);
    } else if (type == SHAPE_ARROW) {
        path = arrow(start, end);
    } else if (type == SHAPE_CIRCLE) {
        // The circle sits at the rectangle's top left, not at the drag's start: (100, 100) to (40,
        // 60) gives side 40, spanning x 40 to 80 and y 60 to 100.
        const double side = std::min(r.width(), r.height());
        path.addEllipse(QRectF(r.topLeft(), QSizeF(side, side)));
    } else if (type == SHAPE_ELLIPSE) {
        path.addEllipse(r);
    } else if (type == SHAPE_RECTANGLE) {
        path.addRect(r);
    } else if (type == SHAPE_SPEECH_BUBBLE) {
        path = speech_bubble(r);
    } else if (type == SHAPE_COMIC_BURST) {
        path = comic_burst(r);
    } else {
        path = pentagon(start, end);
    }
    return path;
}

QRectF shape_bounds(const QPainterPath& outline, double brush_size)
{
    const double grow = brush_size + 2.0;
    return outline.boundingRect().adjusted(-grow, -grow, grow, grow);
}

GuideSnap snap_shape_end(const QString& type, const QTransform& layer_to_scene, QPointF start, QPointF pointer,
                         std::optional<QPointF> locked, const GuideSettings& settings)
{
    const bool snaps = type == SHAPE_LINE || type == SHAPE_ARROW;
    if (!snaps || !(settings.guides_enabled || settings.rulers_enabled))
        return GuideSnap{pointer, locked};
    GuideSnap snap = snap_to_guide(layer_to_scene, start, pointer, locked, settings);
    // A snap that reports no direction must not drop the one chosen earlier in the drag.
    if (!snap.direction)
        snap.direction = locked;
    return snap;
}

QString gradient_style_from_text(const QString& text)
{
    return text.toLower().startsWith(QLatin1String("rad")) ? GRADIENT_RADIAL : GRADIENT_LINEAR;
}

QBrush gradient_brush(const QString& style, QPointF start, QPointF end, const QColor& start_color,
                      const QColor& end_color)
{
    const QPointF d = end - start;
    const double length = std::hypot(d.x(), d.y());
    if (style == GRADIENT_RADIAL) {
        // The focal point equals the centre, so the colours spread evenly around the start; the
        // minimum radius keeps a click from making a gradient of no size.
        QRadialGradient gradient(start, std::max(1.0, length), start);
        gradient.setColorAt(0.0, start_color);
        gradient.setColorAt(1.0, end_color);
        return QBrush(gradient);
    }
    // So short a drag has no dependable direction, and equal end points would leave the gradient
    // without an axis.
    QLinearGradient gradient(start, length < 0.5 ? start + QPointF(1.0, 0.0) : end);
    gradient.setColorAt(0.0, start_color);
    gradient.setColorAt(1.0, end_color);
    return QBrush(gradient);
}

QPainterPath gradient_target(const QPainterPath& selection, int width, int height)
{
    if (!selection.isEmpty())
        return selection;
    QPainterPath frame;
    frame.addRect(QRectF(0.0, 0.0, width, height));
    return frame;
}

QRectF gradient_area(const QPainterPath& target, int width, int height)
{
    const QRectF area = target.boundingRect().intersected(QRectF(0.0, 0.0, width, height));
    // A target that only touches the frame's edge leaves a strip of no width or height, which is
    // returned as a null rectangle too.
    return area.isEmpty() ? QRectF() : area;
}

QString gradient_status_text(const QString& style)
{
    const QString capitalised = style.isEmpty() ? style : style.left(1).toUpper() + style.mid(1);
    return capitalised + QStringLiteral(" gradient applied");
}

} // namespace morvane
