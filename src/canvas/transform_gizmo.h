#pragma once

// The transform tool's vocabulary, its gizmo's geometry and hit test, and the live matrix of a
// drag, without the canvas.

#include <optional>

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTransform>

namespace morvane {

// TransformOperation
inline const QString TRANSFORM_MOVE = QStringLiteral("move");
inline const QString TRANSFORM_MOVE_X = QStringLiteral("move_x");
inline const QString TRANSFORM_MOVE_Y = QStringLiteral("move_y");
inline const QString TRANSFORM_SCALE = QStringLiteral("scale");
inline const QString TRANSFORM_SCALE_X = QStringLiteral("scale_x");
inline const QString TRANSFORM_SCALE_Y = QStringLiteral("scale_y");
inline const QString TRANSFORM_ROTATE = QStringLiteral("rotate");
// The hover kind of pivot editing; not an operation.
inline const QString TRANSFORM_HOVER_PIVOT = QStringLiteral("pivot");

// The stripped, lower-cased operation, or nothing for a text outside the vocabulary.
std::optional<QString> transform_operation_from_text(const QString& text);
// "Translate XY" for any unknown text.
QString transform_label(const QString& operation);
// SizeAllCursor for any unknown text.
Qt::CursorShape cursor_for_transform(const QString& operation);
bool is_move_transform(const QString& operation);
bool is_scale_transform(const QString& operation);

// Sizes are screen pixels over max(0.02, view scale), so the gizmo keeps its size on screen.
struct TransformGizmoGeometry {
    QPointF pivot;
    double length = 0.0;
    QPointF x_end;
    QPointF y_end; // upwards on screen
    QPointF uniform_end;
    double center_radius = 0.0;
    double handle_radius = 0.0;
    double ring_radius = 0.0;
    double hit_radius = 0.0;
};
TransformGizmoGeometry transform_gizmo_geometry(QPointF pivot, double view_scale);

// Distance to the segment a..b; a segment of squared length up to 1e-12 is its start point.
double distance_to_segment(QPointF point, QPointF a, QPointF b);
// The gizmo part under `point`: handle ends before the centre, the centre before the ring, the
// ring before the axis shafts; empty off the gizmo.
QString hit_transform_gizmo(const TransformGizmoGeometry& gizmo, QPointF point);

// Clamped to -20..20; magnitudes below 0.02 become 0.02 with their sign, and 0 becomes +0.02.
double bounded_interactive_scale(double factor);

// The live state of a drag of `kind` from `start` to `point` about `pivot`.
struct LiveTransform {
    QTransform matrix;
    QPointF translate;
    double rotation = 0.0;
    double scale = 1.0;
    double scale_x = 1.0;
    double scale_y = 1.0;
};
LiveTransform live_transform(const QString& kind, QPointF pivot, QPointF start, QPointF point,
                             const QRectF& selection_bounds);

// One decimal, halves to even, never "-0.0": the numbers of the read-out and the pivot texts.
QString one_decimal(double value);

// The two lines of the read-out box.
QStringList transform_readout_lines(const QString& label, QPointF translate, double scale_x, double scale_y,
                                    double rotation);

} // namespace morvane
