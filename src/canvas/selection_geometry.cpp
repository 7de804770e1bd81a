/*
 * Builds selection outlines from drag points and merges them with the selection already there.
 * Text and modifier keys are first reduced to one of four operation strings, and combine_selection
 * then picks the path operation by comparing with those exact strings. The transform functions
 * take the same five values, so a caller can test for the identity before building a matrix.
 * Results depend on the arguments alone.
 */
#include "canvas/selection_geometry.h"

#include <cmath>
#include <array>

#include <QPolygonF>

namespace morvane {

QString selection_operation_from_text(const QString& text)
{
    const QString value = text.trimmed().toLower();
    if (value == SELECTION_ADD)
        return SELECTION_ADD;
    if (value == SELECTION_SUBTRACT || value == QLatin1String("remove"))
        return SELECTION_SUBTRACT;
    if (value == SELECTION_INTERSECT)
        return SELECTION_INTERSECT;
    return SELECTION_REPLACE;
}

QString selection_operation_for_modifiers(Qt::KeyboardModifiers modifiers, const QString& fallback)
{
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    // The pair is tested before the single keys, or Shift+Alt would end as a plain add.
    if (shift && alt)
        return SELECTION_INTERSECT;
    if (shift)
        return SELECTION_ADD;
    if (alt)
        return SELECTION_SUBTRACT;
    return fallback;
}

QString capitalised(const QString& text)
{
    if (text.isEmpty())
        return text;
    return text.left(1).toUpper() + text.mid(1);
}

QPainterPath combine_selection(const QPainterPath& base, const QPainterPath& candidate, const QString& operation)
{
    QPainterPath result;
    if (operation == SELECTION_ADD)
        result = base.united(candidate);
    else if (operation == SELECTION_SUBTRACT)
        result = base.subtracted(candidate);
    else if (operation == SELECTION_INTERSECT)
        result = base.intersected(candidate);
    else
        result = candidate;
    return result.simplified();
}

QPainterPath rectangle_selection(QPointF start, QPointF end)
{
    QPainterPath path;
    // A drag up or left gives a negative size: (10, 8) to (4, 2) becomes a 6 by 6 rectangle at (4,
    // 2).
    path.addRect(QRectF(start, end).normalized());
    return path;
}

QPainterPath lasso_selection(const QList<QPointF>& vertices)
{
    QPainterPath path;
    if (vertices.isEmpty())
        return path;
    path.addPolygon(QPolygonF(vertices));
    if (vertices.size() > 2)
        path.closeSubpath();
    return path;
}

bool is_pixel_rectangle(const QPainterPath& outline, const QRect& area)
{
    if (area.isEmpty() || outline.boundingRect() != QRectF(area))
        return false;
    const int count = outline.elementCount();
    // QPainterPath::addRect makes five elements, a move and four lines, while an outline left open
    // after its fourth corner has four.
    if (count < 4 || count > 5)
        return false;
    const QRectF bounds(area);
    std::array<QPointF, 5> corners;
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element element = outline.elementAt(i);
        // One leading move and then only lines: a curve or a second subpath fails here.
        if (i == 0 ? !element.isMoveTo() : !element.isLineTo())
            return false;
        if ((element.x != bounds.left() && element.x != bounds.right())
            || (element.y != bounds.top() && element.y != bounds.bottom()))
            return false;
        corners[std::size_t(i)] = QPointF(element.x, element.y);
    }
    // A fifth element can only close the outline back at its start.
    if (count == 5 && corners[4] != corners[0])
        return false;
    // Four different corners, each edge (the closing one too) along one axis.
    for (std::size_t i = 0; i < 4; ++i) {
        const QPointF a = corners[i];
        const QPointF b = corners[(i + 1) % 4];
        // Equal answers mean a diagonal edge (both coordinates change) or an edge of no length
        // (neither does).
        if ((a.x() != b.x()) == (a.y() != b.y()))
            return false;
        // Axis edges and matching bounds are not enough: an L walked out and back, A B C B, passes
        // both tests yet encloses nothing.
        for (std::size_t j = i + 1; j < 4; ++j) {
            if (corners[j] == a)
                return false;
        }
    }
    return true;
}

QTransform selection_transform(QPointF centre, double translate_x, double translate_y, double rotation,
                               double scale_x, double scale_y)
{
    // QTransform products apply left to right: scale first, then rotation, then the move back.
    QTransform rotate;
    rotate.rotate(rotation);
    // With centre (10, 10), scale 2, rotation 90 and no translation, (11, 10) becomes the offset
    // (1, 0), then (2, 0), then (0, 2), and lands on (10, 12).
    return QTransform::fromTranslate(-centre.x(), -centre.y()) * QTransform::fromScale(scale_x, scale_y) * rotate
        * QTransform::fromTranslate(centre.x() + translate_x, centre.y() + translate_y);
}

bool is_identity_transform(double translate_x, double translate_y, double rotation, double scale_x, double scale_y)
{
    // The values are compared as given, so a rotation of 360 does not count as the identity.
    constexpr double tolerance = 1e-9;
    return std::abs(translate_x) < tolerance && std::abs(translate_y) < tolerance && std::abs(rotation) < tolerance
        && std::abs(scale_x - 1.0) < tolerance && std::abs(scale_y - 1.0) < tolerance;
}

} // namespace morvane
