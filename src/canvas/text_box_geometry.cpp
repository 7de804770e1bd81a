/*
 * Turns a text layer's data into the outline and handles of its box, tells which drag a press
 * begins, and works out the text data that this drag yields. The hit test reads geometry built
 * from the data. A drag starts from the data and point of the press, not from the previous move,
 * so rounding and limits do not pile up while the pointer travels.
 */
#include "canvas/text_box_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/util/numeric.h"

namespace morvane {

TextBoxGeometry text_box_geometry(const TextData& data)
{
    TextBoxGeometry geometry;
    QTransform rotation;
    rotation.rotate(data.rotation);
    // Qt applies the leftmost factor first. Rotating before an uneven scale would shear the box.
    geometry.placement =
        QTransform::fromScale(data.scale_x, data.scale_y) * rotation * QTransform::fromTranslate(data.x, data.y);
    const QTransform& m = geometry.placement;
    geometry.box = QPolygonF{m.map(QPointF(0.0, 0.0)), m.map(QPointF(data.box_width, 0.0)),
                             m.map(QPointF(data.box_width, data.box_height)), m.map(QPointF(0.0, data.box_height))};
    geometry.scale_handle = m.map(QPointF(data.box_width, data.box_height));
    // Divided by the vertical scale, so that the handle keeps its distance in layer pixels.
    geometry.rotation_handle =
        m.map(QPointF(data.box_width / 2.0, -TEXT_ROTATION_HANDLE_OFFSET / std::max(0.02, data.scale_y)));
    geometry.top_middle = m.map(QPointF(data.box_width / 2.0, 0.0));
    return geometry;
}

double screen_to_layer_pixels(double screen_pixels, double view_scale)
{
    // The floor keeps the division finite at a zero scale. At a view scale of 0.5, 10 screen
    // pixels become 20 layer pixels.
    return screen_pixels / std::max(0.02, view_scale);
}

namespace {

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

double angle_about(QPointF centre, QPointF point)
{
    // With y pointing down the angle grows clockwise, the sense in which QTransform::rotate turns,
    // so differences can be added to the rotation.
    return std::atan2(point.y() - centre.y(), point.x() - centre.x()) * 180.0 / std::numbers::pi;
}

} // namespace

QString text_box_hit(const TextBoxGeometry& geometry, QPointF point, double view_scale)
{
    const double tolerance = screen_to_layer_pixels(TEXT_HANDLE_TOLERANCE_PX, view_scale);
    if (distance(point, geometry.rotation_handle) <= tolerance)
        return TEXT_DRAG_ROTATE;
    if (distance(point, geometry.scale_handle) <= tolerance)
        return TEXT_DRAG_SCALE;
    if (geometry.box.containsPoint(point, Qt::WindingFill))
        return TEXT_DRAG_MOVE;
    return {};
}

TextData dragged_text_data(const TextData& initial, const QString& interaction, QPointF start, QPointF point)
{
    TextData data = initial;
    // The box turns and scales about its top-left corner.
    const QPointF corner(initial.x, initial.y);
    // Each value is limited as the record's reader limits it, so the box shown while dragging
    // is the one that undo and redo put back.
    if (interaction == TEXT_DRAG_MOVE) {
        data.x = TextData::limit_x(initial.x + (point.x() - start.x()));
        data.y = TextData::limit_y(initial.y + (point.y() - start.y()));
    } else if (interaction == TEXT_DRAG_ROTATE) {
        // Only the change of angle since the press counts, so taking the handle off its centre
        // causes no jump.
        data.rotation =
            TextData::limit_rotation(initial.rotation + (angle_about(corner, point) - angle_about(corner, start)));
    } else if (interaction == TEXT_DRAG_SCALE) {
        // A press 100 pixels from the corner dragged out to 150 gives 1.5 for both axes. The 0.001
        // floors rule out a division by zero.
        const double ratio =
            clamp(std::max(0.001, distance(point, corner)) / std::max(0.001, distance(start, corner)), 0.02, 100.0);
        data.scale_x = TextData::limit_scale(initial.scale_x * ratio);
        data.scale_y = TextData::limit_scale(initial.scale_y * ratio);
    }
    return data;
}

} // namespace morvane
