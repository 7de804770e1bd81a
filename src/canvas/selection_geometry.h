#pragma once

// Selection outlines and the matrices of selection transforms, without the canvas.

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QTransform>

namespace morvane {

// SelectionOperation: how a new selection shape meets the existing selection.
inline const QString SELECTION_REPLACE = QStringLiteral("replace");
inline const QString SELECTION_ADD = QStringLiteral("add");
inline const QString SELECTION_SUBTRACT = QStringLiteral("subtract");
inline const QString SELECTION_INTERSECT = QStringLiteral("intersect");

// Stripped and lower-cased; "new" and any unknown text mean "replace", "remove" "subtract".
QString selection_operation_from_text(const QString& text);
// Shift+Alt intersect, Shift adds, Alt subtracts; otherwise `fallback`.
QString selection_operation_for_modifiers(Qt::KeyboardModifiers modifiers, const QString& fallback);
// "add" -> "Add", for status texts.
QString capitalised(const QString& text);

// The new selection, simplified so that overlaps merge into one even-odd outline.
QPainterPath combine_selection(const QPainterPath& base, const QPainterPath& candidate, const QString& operation);
// The normalised rectangle spanned by two points.
QPainterPath rectangle_selection(QPointF start, QPointF end);
// A polyline through the vertices, closed when there are more than two.
QPainterPath lasso_selection(const QList<QPointF>& vertices);

// True when the outline is exactly the pixel rectangle `area` (four corners joined by axis
// edges, as a rectangle or a whole-frame selection is): every pixel of `area` is inside and none
// outside, so a fill or a cut needs no mask.
bool is_pixel_rectangle(const QPainterPath& outline, const QRect& area);

// Maps q to centre + (translate_x, translate_y) + R(rotation) S(scale_x, scale_y) (q - centre).
QTransform selection_transform(QPointF centre, double translate_x, double translate_y, double rotation,
                               double scale_x, double scale_y);
// Every value within 1e-9 of the identity.
bool is_identity_transform(double translate_x, double translate_y, double rotation, double scale_x,
                           double scale_y);

} // namespace morvane
