/*
 * Turns a pointer drag into a single pixel transform of the selection. A press starts either a
 * pivot drag or a transform of one kind, and for the latter lifts the selected pixels into a
 * preview. Moves rebuild the matrix and the numeric values from the press point, and the release
 * hands the values on once and drops the preview. The painting methods read the same state to draw
 * the preview, the gizmo and the read-out. Outline and pivot live in the shared selection, so a
 * pivot drag takes effect as it moves and leaves nothing to apply on release.
 */
#include "canvas/tools/transform_tool.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include "canvas/canvas_project.h"
#include "canvas/tools/tool_context.h"
#include "core/common/image.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

const QColor GIZMO_HIGHLIGHT(0xF5, 0xD3, 0x4F);
const QColor GIZMO_X(0xE4, 0x5B, 0x5B);
const QColor GIZMO_Y(0x55, 0xC8, 0x78);
const QColor GIZMO_UNIFORM(0x55, 0xB9, 0xE8);
const QColor GIZMO_RING(0xA8, 0x84, 0xE8);
const QColor GIZMO_CENTRE(0xF0, 0xF2, 0xF4);
const QColor GIZMO_DARK(0x1E, 0x22, 0x27);

} // namespace

// Resets only the numbers shown and applied. The preview's _matrix is separate, and the callers
// that need it cleared do so themselves.
void TransformTool::reset_values()
{
    _translate = QPointF();
    _rotation = 0.0;
    _scale = _scale_x = _scale_y = 1.0;
}

// _kind follows the operation and the values return to identity, so the read-out doesn't pair the
// new label with the numbers of an earlier drag.
bool TransformTool::set_operation(const QString& text)
{
    const std::optional<QString> operation = transform_operation_from_text(text);
    if (!operation)
        return false;
    _operation = *operation;
    _kind = *operation;
    _hover_kind.clear();
    reset_values();
    return true;
}

void TransformTool::chosen()
{
    update_cursor_at(_context.to_canvas(_context.last_screen()));
}

void TransformTool::other_tool_chosen(ToolId)
{
    _pivot_edit_mode = false;
    _pivot_dragging = false;
}

// Closes the drag without applying anything. The lifted image may stay behind, but paint_overlay
// ignores it while _transforming is false, and the next press that lifts pixels replaces it.
void TransformTool::cancel()
{
    _transforming = false;
    _pivot_dragging = false;
}

void TransformTool::end_work()
{
    _transforming = false;
    _pivot_edit_mode = false;
    _pivot_dragging = false;
    _hover_kind.clear();
    _preview_image = QImage();
    _matrix = QTransform();
}

void TransformTool::show_applied(double translate_x, double translate_y, double rotation, double scale_x,
                                 double scale_y)
{
    _translate = QPointF(translate_x, translate_y);
    _rotation = rotation;
    _scale_x = scale_x;
    _scale_y = scale_y;
    // One uniform factor exists only when both axes agree: 1.5 and 1.5 give 1.5, while 1.5 and 2.0
    // give 1.0. The read-out uses the per-axis values either way.
    _scale = std::abs(scale_x - scale_y) < 1e-9 ? scale_x : 1.0;
}

// Returns the mode as it stands at the end, so a request refused for want of a selection yields
// false. Any pivot drag under way is closed whichever way the mode is switched.
bool TransformTool::set_pivot_edit_mode(bool enabled)
{
    if (enabled && _context.selection().path.isEmpty()) {
        _pivot_edit_mode = false;
        _pivot_dragging = false;
        _context.status(QStringLiteral("Create a rectangle or lasso selection before editing its pivot"));
        return false;
    }
    _pivot_edit_mode = enabled;
    _pivot_dragging = false;
    if (enabled) {
        if (_context.active_tool() != ToolId::transform)
            _context.choose_tool(ToolId::transform);
        _context.status(QStringLiteral("Edit Pivot: drag anywhere to reposition; Shift+D resets to selection center"));
    } else {
        _context.status(QStringLiteral("Pivot editing finished"));
    }
    update_cursor_at(std::nullopt);
    _context.update();
    return _pivot_edit_mode;
}

bool TransformTool::reset_pivot()
{
    CanvasSelection& selection = _context.selection();
    if (selection.path.isEmpty()) {
        _context.status(QStringLiteral("Create a selection before resetting its pivot"));
        return false;
    }
    // This is the centre of the bounding box, not of the enclosed area: a lasso spanning 0 to 100
    // by 0 to 40 gives (50, 20), even if that point lies outside the outline.
    selection.pivot = selection.path.boundingRect().center();
    _pivot_dragging = false;
    _context.status(QStringLiteral("Transform pivot reset to selection center"));
    update_cursor_at(std::nullopt);
    _context.update();
    return true;
}

// Painting and hit testing both take their geometry from here, so for the same pivot and zoom the
// handles react where they are drawn. Without an argument the selection's pivot is used.
TransformGizmoGeometry TransformTool::gizmo_geometry(std::optional<QPointF> pivot) const
{
    return transform_gizmo_geometry(pivot.value_or(_context.selection().pivot), _context.view_scale());
}

QString TransformTool::hit_gizmo(QPointF point) const
{
    if (_context.selection().path.isEmpty())
        return QString();
    return hit_transform_gizmo(gizmo_geometry(), point);
}

void TransformTool::hover(const ToolPointer& pointer, QPointF)
{
    update_cursor_at(pointer.point);
}

// Pivot work overrides hit testing, so the crosshair stays whatever lies under the point.
// Otherwise a repaint is requested only when the hovered part changes, and with no part hit the
// cursor falls back to the chosen operation.
void TransformTool::update_cursor_at(std::optional<QPointF> point)
{
    if (_pivot_edit_mode || _pivot_dragging) {
        _hover_kind = TRANSFORM_HOVER_PIVOT;
        _context.set_cursor(Qt::CrossCursor);
        _context.update();
        return;
    }
    const QString hover = point ? hit_gizmo(*point) : QString();
    if (hover != _hover_kind) {
        _hover_kind = hover;
        _context.update();
    }
    _context.set_cursor(cursor_for_transform(hover.isEmpty() ? _operation : hover));
}

void TransformTool::press(const ToolPointer& pointer)
{
    const QPointF point = pointer.point;
    const CanvasProject& project = _context.project();
    const CanvasProject::PaintTarget target = project.active_paint_target();
    if (!target.raster) {
        _context.status(QStringLiteral("Pixel transforms require a raster layer; use layer transform keys for text"));
        return;
    }
    CanvasSelection& selection = _context.selection();
    if (selection.path.isEmpty())
        _context.select_all();
    // Checked again because select_all may still leave the path empty, and the lift below needs an
    // outline to cut with.
    if (selection.path.isEmpty() || target.locked)
        return;

    // Tested before the gizmo, so an Alt press on a handle moves the pivot instead of starting
    // that handle's transform.
    if (_pivot_edit_mode || pointer.modifiers.testFlag(Qt::AltModifier)) {
        _pivot_dragging = true;
        selection.pivot = point;
        _hover_kind = TRANSFORM_HOVER_PIVOT;
        _context.set_cursor(Qt::CrossCursor);
        _context.status(QStringLiteral("Transform pivot moving"));
        _context.update();
        return;
    }

    // A gizmo part under the pointer wins over the modifiers, then Shift means rotate and Ctrl
    // means scale; the chosen operation comes last. Only _kind takes the result, so a modifier or
    // handle changes this drag and leaves _operation alone.
    QString operation = hit_gizmo(point);
    if (operation.isEmpty()) {
        if (pointer.modifiers.testFlag(Qt::ShiftModifier))
            operation = TRANSFORM_ROTATE;
        else if (pointer.modifiers.testFlag(Qt::ControlModifier))
            operation = TRANSFORM_SCALE;
        else
            operation = _operation;
    }
    _transforming = true;
    _start = point;
    reset_values();
    _kind = operation;
    _hover_kind = operation;
    _context.set_cursor(cursor_for_transform(operation));

    const std::optional<QImage> drawing = project.display_image(project.current_frame(), target.id);
    if (!drawing) {
        _transforming = false;
        return;
    }
    // The selected pixels are lifted once; moves only rebuild the matrix.
    QImage preview = drawing->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The mask is filled without antialiasing, so a pixel is either wholly in or wholly out and
    // the lifted edge gets no half-transparent fringe.
    QImage mask = empty_image(preview.width(), preview.height());
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillPath(selection.path, Qt::white);
    }
    {
        // DestinationIn multiplies the drawing by the mask's alpha, clearing what lies outside the
        // selection. The inner scopes end each painter before its image is read or copied.
        QPainter painter(&preview);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, mask);
    }
    _preview_image = preview;
    _matrix = QTransform();
    _context.status(QStringLiteral("Transform: ") + transform_label(operation));
    _context.update();
}

bool TransformTool::move(const ToolPointer& pointer)
{
    const QPointF point = pointer.point;
    if (_pivot_dragging) {
        _context.selection().pivot = point;
        _hover_kind = TRANSFORM_HOVER_PIVOT;
        _context.status(QStringLiteral("Pivot X ") + one_decimal(point.x()) + QStringLiteral("  Y ")
                        + one_decimal(point.y()));
        _context.update();
        return true;
    }
    if (!_transforming)
        return false;
    const CanvasSelection& selection = _context.selection();
    // Computed afresh from the fixed press point rather than added to the previous step, so
    // rounding doesn't build up and dragging back to the start undoes the motion.
    const LiveTransform live = live_transform(_kind, selection.pivot, _start, point, selection.path.boundingRect());
    _matrix = live.matrix;
    _translate = live.translate;
    _rotation = live.rotation;
    _scale = live.scale;
    _scale_x = live.scale_x;
    _scale_y = live.scale_y;
    _context.update();
    return true;
}

void TransformTool::release()
{
    // The pivot was already written by press and move, so this only reports it. With the drag flag
    // cleared first, the cursor update keeps the crosshair only if pivot edit mode is still on.
    if (_pivot_dragging) {
        _pivot_dragging = false;
        const QPointF pivot = _context.selection().pivot;
        _context.status(QStringLiteral("Transform pivot set: X ") + one_decimal(pivot.x()) + QStringLiteral(", Y ")
                        + one_decimal(pivot.y()));
        update_cursor_at(std::nullopt);
    }
    if (!_transforming)
        return;
    // Cleared before the apply, so interaction_open already answers false while the transform
    // runs.
    _transforming = false;
    // Only the components belonging to the drag's kind are passed and the rest stay at identity: a
    // rotation sends zero translation and unit scales.
    if (is_move_transform(_kind))
        _context.apply_selection_transform(_translate.x(), _translate.y(), 0.0, 1.0, 1.0);
    else if (_kind == TRANSFORM_ROTATE)
        _context.apply_selection_transform(0.0, 0.0, _rotation, 1.0, 1.0);
    else
        _context.apply_selection_transform(0.0, 0.0, 0.0, _scale_x, _scale_y);
    _preview_image = QImage();
    _matrix = QTransform();
    _hover_kind.clear();
    update_cursor_at(std::nullopt);
}

void TransformTool::paint_overlay(QPainter& painter, double)
{
    if (!_transforming || _preview_image.isNull())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setOpacity(0.78);
    // Qt applies the left factor first, so the drag acts in layer pixels and the painter's own
    // mapping follows. A drag of 10 pixels under a painter scaled by 2 shows as 20.
    painter.setTransform(_matrix * painter.transform());
    painter.drawImage(0, 0, _preview_image);
    painter.restore();
}

void TransformTool::paint_pivot_mark(QPainter& painter, QPointF pivot, double cosmetic_width)
{
    const TransformGizmoGeometry gizmo = gizmo_geometry(pivot);
    const double s = std::max(0.02, _context.view_scale());
    // Widths are in layer units, so dividing by the view scale sets a floor of 1.3 widget pixels.
    // At scale 0.5 that floor is 2.6 units, and a cosmetic width of 2 gives 3.6 and wins. The 0.02
    // minimum keeps the division bounded at extreme zoom-out.
    const double w = std::max(1.8 * cosmetic_width, 1.3 / s);
    const double h = gizmo.handle_radius;
    // An open drag keeps its own part highlighted even when the pointer leaves it; otherwise the
    // hovered part is lit, then the chosen operation.
    const QString active = _transforming ? _kind : !_hover_kind.isEmpty() ? _hover_kind : _operation;
    const auto colour = [&](const QString& part, const QColor& own) { return active == part ? GIZMO_HIGHLIGHT : own; };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour(TRANSFORM_ROTATE, GIZMO_RING), w));
    painter.drawEllipse(pivot, gizmo.ring_radius, gizmo.ring_radius);

    // Each axis end carries two parts: the line and arrowhead stand for moving along the axis, the
    // square outline around them for scaling it. They take separate colours so only the active one
    // is highlighted.
    const auto axis = [&](QPointF end, const QPolygonF& head, const QColor& line, const QColor& handle) {
        painter.setPen(QPen(line, w));
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(pivot, end);
        painter.setBrush(line);
        painter.drawPolygon(head);
        painter.setPen(QPen(handle, w));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(end - QPointF(h, h), QSizeF(2 * h, 2 * h)));
    };
    const QPointF x_end = gizmo.x_end;
    axis(x_end,
         QPolygonF{x_end + QPointF(h, 0), x_end + QPointF(-0.9 * h, -0.9 * h), x_end + QPointF(-0.9 * h, 0.9 * h)},
         colour(TRANSFORM_MOVE_X, GIZMO_X), colour(TRANSFORM_SCALE_X, GIZMO_X));
    const QPointF y_end = gizmo.y_end;
    axis(y_end,
         QPolygonF{y_end + QPointF(0, -h), y_end + QPointF(-0.9 * h, 0.9 * h), y_end + QPointF(0.9 * h, 0.9 * h)},
         colour(TRANSFORM_MOVE_Y, GIZMO_Y), colour(TRANSFORM_SCALE_Y, GIZMO_Y));

    const QColor uniform = colour(TRANSFORM_SCALE, GIZMO_UNIFORM);
    painter.setPen(QPen(uniform, w));
    painter.drawLine(pivot, gizmo.uniform_end);
    painter.fillRect(QRectF(gizmo.uniform_end - QPointF(h, h), QSizeF(2 * h, 2 * h)), uniform);

    painter.setPen(QPen(GIZMO_DARK, w));
    painter.setBrush(colour(TRANSFORM_MOVE, GIZMO_CENTRE));
    painter.drawEllipse(pivot, gizmo.center_radius, gizmo.center_radius);
    const double cross = 0.62 * gizmo.center_radius;
    painter.setPen(QPen(GIZMO_DARK, std::max(cosmetic_width, 0.55 * w)));
    painter.drawLine(pivot - QPointF(cross, 0), pivot + QPointF(cross, 0));
    painter.drawLine(pivot - QPointF(0, cross), pivot + QPointF(0, cross));
    painter.restore();
}

void TransformTool::paint_widget_overlay(QPainter& painter)
{
    const QString kind = _transforming ? _kind : _operation;
    const bool show_translation = _transforming || _kind == TRANSFORM_MOVE;
    const QStringList lines = transform_readout_lines(transform_label(kind), show_translation ? _translate : QPointF(),
                                                      _scale_x, _scale_y, _rotation);
    const QPointF last = _context.last_screen();
    const QRect widget = _context.widget_rect();
    painter.save();
    // The box is laid out in widget pixels, so the view mapping is dropped and its text keeps its
    // size at any zoom.
    painter.resetTransform();
    const QFontMetrics metrics = painter.fontMetrics();
    const int line_height = metrics.height();
    const double box_width = std::max(metrics.horizontalAdvance(lines[0]), metrics.horizontalAdvance(lines[1])) + 18;
    const double box_height = 2 * line_height + 14;
    // Sits 18 pixels right of and below the pointer, held 6 pixels inside the widget. With a
    // widget 800 wide and a box 200 wide, a pointer at 700 asks for 718 and gets 594.
    const double x = clamp(last.x() + 18.0, 6.0, widget.width() - 6.0 - box_width);
    const double y = clamp(last.y() + 18.0, 6.0, widget.height() - 6.0 - box_height);
    const QRectF box(x, y, box_width, box_height);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(0x73, 0x7A, 0x82), 1.0));
    painter.setBrush(QColor(24, 27, 31, 225));
    painter.drawRoundedRect(box, 5.0, 5.0);
    painter.setPen(QColor(0xF0, 0xC8, 0x4F));
    // drawText takes the baseline, so the ascent is added to the line's top; the 9 pixel inset
    // matches the 18 added to the box width.
    painter.drawText(QPointF(x + 9.0, y + 5.0 + metrics.ascent()), lines[0]);
    painter.setPen(QColor(0xE7, 0xEA, 0xED));
    painter.drawText(QPointF(x + 9.0, y + 5.0 + line_height + metrics.ascent()), lines[1]);
    painter.restore();
}

} // namespace morvane
