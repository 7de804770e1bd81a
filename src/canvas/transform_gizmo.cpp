/*
 * Turns a pivot, a view scale and pointer positions into handle geometry, the operation under the
 * pointer, the matrix of a drag and its read-out text. The hit test takes geometry built for the
 * current pivot and scale and yields an operation string; that string then picks the label, the
 * cursor and the branch of the drag computation. The only state kept is one constant table of
 * operations, so results depend on the arguments alone. Points passed together must share one
 * coordinate space, with y growing downwards.
 */
#include "canvas/transform_gizmo.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "canvas/selection_geometry.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

struct OperationRow {
    const QString& value;
    const char* label;
    Qt::CursorShape cursor;
};

// Exact, case-sensitive match. The empty string of a missed hit test and the "pivot" hover kind
// have no row and give null, so callers must supply their own fallback.
const OperationRow* find_operation(const QString& operation)
{
    // Rows refer to the header's constants instead of copying them, and the table is static, so a
    // returned pointer outlives the call.
    static const OperationRow rows[] = {
        {TRANSFORM_MOVE, "Translate XY", Qt::SizeAllCursor},
        {TRANSFORM_MOVE_X, "Translate X", Qt::SizeHorCursor},
        {TRANSFORM_MOVE_Y, "Translate Y", Qt::SizeVerCursor},
        {TRANSFORM_SCALE, "Scale Uniform", Qt::SizeFDiagCursor},
        {TRANSFORM_SCALE_X, "Scale X", Qt::SizeHorCursor},
        {TRANSFORM_SCALE_Y, "Scale Y", Qt::SizeVerCursor},
        {TRANSFORM_ROTATE, "Rotate", Qt::CrossCursor},
    };
    for (const OperationRow& row : rows)
        if (row.value == operation)
            return &row;
    return nullptr;
}

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// Signed, one decimal, halves to even: 12 -> "+12.0".
QString signed_one_decimal(double value)
{
    // The sign is taken from the rounded value, not the input: -0.04 reads "+0.0", while -0.06
    // reads "-0.1".
    double rounded = round_to_decimals(value, 1);
    if (rounded == 0.0)
        rounded = 0.0; // no "-0.0"
    const QString text = QString::number(rounded, 'f', 1);
    return rounded >= 0.0 ? QLatin1Char('+') + text : text;
}

} // namespace

QString one_decimal(double value)
{
    double rounded = round_to_decimals(value, 1);
    // Negative zero compares equal to 0.0, so this assignment drops the sign left over from values
    // such as -0.04.
    if (rounded == 0.0)
        rounded = 0.0;
    return QString::number(rounded, 'f', 1);
}

std::optional<QString> transform_operation_from_text(const QString& text)
{
    // Only outer whitespace and letter case are forgiven: " Move_X " gives "move_x", but "move x"
    // gives nothing.
    const QString value = text.trimmed().toLower();
    if (const OperationRow* row = find_operation(value))
        return row->value;
    return std::nullopt;
}

QString transform_label(const QString& operation)
{
    const OperationRow* row = find_operation(operation);
    return QString::fromLatin1(row ? row->label : "Translate XY");
}

Qt::CursorShape cursor_for_transform(const QString& operation)
{
    const OperationRow* row = find_operation(operation);
    return row ? row->cursor : Qt::SizeAllCursor;
}

bool is_move_transform(const QString& operation)
{
    return operation == TRANSFORM_MOVE || operation == TRANSFORM_MOVE_X || operation == TRANSFORM_MOVE_Y;
}

bool is_scale_transform(const QString& operation)
{
    return operation == TRANSFORM_SCALE || operation == TRANSFORM_SCALE_X || operation == TRANSFORM_SCALE_Y;
}

TransformGizmoGeometry transform_gizmo_geometry(QPointF pivot, double view_scale)
{
    // The floor keeps the divisions below finite for a zero or negative scale, and caps the arm at
    // 3600 units. At a view scale of 2 the arm is 36 units, which cover 72 pixels.
    const double s = std::max(0.02, view_scale);
    TransformGizmoGeometry gizmo;
    gizmo.pivot = pivot;
    gizmo.length = 72.0 / s;
    gizmo.x_end = pivot + QPointF(gizmo.length, 0.0);
    gizmo.y_end = pivot + QPointF(0.0, -gizmo.length);
    // On the up-right diagonal, about 1.02 arm lengths from the pivot, which puts the handle
    // outside the ring.
    gizmo.uniform_end = pivot + QPointF(0.72 * gizmo.length, -0.72 * gizmo.length);
    gizmo.center_radius = 8.0 / s;
    gizmo.handle_radius = 7.0 / s;
    gizmo.ring_radius = 50.0 / s;
    gizmo.hit_radius = 10.0 / s;
    return gizmo;
}

double distance_to_segment(QPointF point, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const double length_squared = ab.x() * ab.x() + ab.y() * ab.y();
    if (length_squared <= 1e-12)
        return distance(point, a);
    const QPointF ap = point - a;
    // The projection of the point as a fraction of the segment. Clamping makes points beyond an
    // end measure to that end: for (0,0)..(10,0) and the point (13,4), t = 1.3 becomes 1 and the
    // distance is 5.
    const double t = clamp((ap.x() * ab.x() + ap.y() * ab.y()) / length_squared, 0.0, 1.0);
    return distance(point, a + ab * t);
}

QString hit_transform_gizmo(const TransformGizmoGeometry& gizmo, QPointF point)
{
    // The tolerances derive from this radius and so follow the view scale. At scale 1, handles
    // catch within 10 units, the centre within 11.5, the ring from 42.8 to 57.2, and the shafts
    // 6.5 to either side.
    const double hit = gizmo.hit_radius;
    if (distance(point, gizmo.x_end) <= hit)
        return TRANSFORM_SCALE_X;
    if (distance(point, gizmo.y_end) <= hit)
        return TRANSFORM_SCALE_Y;
    if (distance(point, gizmo.uniform_end) <= hit)
        return TRANSFORM_SCALE;
    const double from_pivot = distance(point, gizmo.pivot);
    if (from_pivot <= gizmo.center_radius + 0.35 * hit)
        return TRANSFORM_MOVE;
    // The ring crosses both shafts and wins there. At scale 1, a point exactly on the X shaft
    // moves along X only between 11.5 and 42.8 units from the pivot, and again from 57.2 to the
    // end handle's reach at 62.
    if (std::abs(from_pivot - gizmo.ring_radius) <= 0.72 * hit)
        return TRANSFORM_ROTATE;
    if (distance_to_segment(point, gizmo.pivot + QPointF(gizmo.center_radius, 0.0), gizmo.x_end) <= 0.65 * hit)
        return TRANSFORM_MOVE_X;
    if (distance_to_segment(point, gizmo.pivot + QPointF(0.0, -gizmo.center_radius), gizmo.y_end) <= 0.65 * hit)
        return TRANSFORM_MOVE_Y;
    // Test for this empty result before using it: transform_label and cursor_for_transform answer
    // it as if it were a plain move.
    return QString();
}

double bounded_interactive_scale(double factor)
{
    const double bounded = clamp(factor, -20.0, 20.0);
    // Negative factors pass, so dragging past the pivot mirrors the selection; the gap around zero
    // keeps an axis from collapsing to nothing.
    if (std::abs(bounded) < 0.02)
        return bounded < 0.0 ? -0.02 : 0.02;
    return bounded;
}

// Works from the drag's start on each call instead of accumulating steps, so repeated calls do not
// drift. Fields a branch leaves alone keep their defaults, and an unknown kind yields the identity
// matrix.
LiveTransform live_transform(const QString& kind, QPointF pivot, QPointF start, QPointF point,
                             const QRectF& selection_bounds)
{
    LiveTransform live;
    const QPointF delta = point - start;
    if (is_move_transform(kind)) {
        live.translate = QPointF(kind == TRANSFORM_MOVE_Y ? 0.0 : delta.x(), kind == TRANSFORM_MOVE_X ? 0.0 : delta.y());
        live.matrix = QTransform::fromTranslate(live.translate.x(), live.translate.y());
    } else if (kind == TRANSFORM_ROTATE) {
        const double now = std::atan2(point.y() - pivot.y(), point.x() - pivot.x());
        const double then = std::atan2(start.y() - pivot.y(), start.x() - pivot.x());
        // Degrees, clockwise on screen because y grows downwards. The difference is not reduced to
        // the short way: from 170 to -170 degrees it is -340, the same orientation as +20.
        live.rotation = (now - then) * 180.0 / std::numbers::pi;
        live.matrix = selection_transform(pivot, 0.0, 0.0, live.rotation, 1.0, 1.0);
    } else if (kind == TRANSFORM_SCALE) {
        // Ratio of the distances to the pivot: from 50 to 75 units gives 1.5. The 0.001 floors
        // prevent a division by zero when the drag starts on the pivot. Distances carry no sign,
        // so uniform scaling cannot mirror.
        const double factor =
            clamp(std::max(0.001, distance(point, pivot)) / std::max(0.001, distance(start, pivot)), 0.02, 20.0);
        live.scale = live.scale_x = live.scale_y = factor;
        live.matrix = selection_transform(pivot, 0.0, 0.0, 0.0, factor, factor);
    } else if (kind == TRANSFORM_SCALE_X || kind == TRANSFORM_SCALE_Y) {
        // live.scale stays 1.0 for a single-axis drag; only scale_x or scale_y carries the factor.
        const bool x_axis = kind == TRANSFORM_SCALE_X;
        const double from = x_axis ? start.x() - pivot.x() : start.y() - pivot.y();
        const double offset = x_axis ? delta.x() : delta.y();
        const double to = x_axis ? point.x() - pivot.x() : point.y() - pivot.y();
        const double half = 0.5 * (x_axis ? selection_bounds.width() : selection_bounds.height());
        // Normally a signed ratio: from 40 to 60 gives 1.5, from 40 to -20 gives -0.5. A start
        // within half a unit of the pivot would make that ratio explode, so the offset is measured
        // against half the selection instead: 50 units on a width of 200 gives 1.5. The floor of
        // 1.0 covers an empty selection.
        const double factor = std::abs(from) >= 0.5 ? to / from : 1.0 + offset / std::max(1.0, half);
        (x_axis ? live.scale_x : live.scale_y) = bounded_interactive_scale(factor);
        live.matrix = selection_transform(pivot, 0.0, 0.0, 0.0, live.scale_x, live.scale_y);
    }
    return live;
}

QStringList transform_readout_lines(const QString& label, QPointF translate, double scale_x, double scale_y,
                                    double rotation)
{
    const QString three = QStringLiteral("   ");
    const QString first = label + three + QStringLiteral("TX ") + signed_one_decimal(translate.x()) + three
        + QStringLiteral("TY ") + signed_one_decimal(translate.y());
    const double percent_x = scale_x * 100.0;
    const double percent_y = scale_y * 100.0;
    const QString rotation_part = QStringLiteral("Rotation ") + signed_one_decimal(rotation) + QChar(0x00B0);
    QString second;
    // Factors less than 0.05 percentage points apart share one figure, taken from X: 1.5 and
    // 1.5004 read "Scale 150.0%".
    if (std::abs(percent_x - percent_y) < 0.05)
        second = QStringLiteral("Scale ") + one_decimal(percent_x) + QStringLiteral("%") + three + rotation_part;
    else
        second = QStringLiteral("Scale X ") + one_decimal(percent_x) + QStringLiteral("%  Y ") + one_decimal(percent_y)
            + QStringLiteral("%") + three + rotation_part;
    return {first, second};
}

} // namespace morvane
