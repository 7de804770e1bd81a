// The transform tool: the gizmo at the pivot, the drag that lifts the selected pixels into a
// preview and applies the result once on release, pivot editing, and the read-out box.

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include "canvas/raster_canvas.h"
#include "canvas/transform_gizmo.h"
#include "core/common/image.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

// Turns a pointer drag into one transform of the selected pixels about a pivot. A press picks the
// operation and lifts the pixels into a preview, moves rebuild only the matrix and the read-out
// values, and the release passes the final values to apply_selection_transform. A press can
// instead start a pivot drag, which moves _transform_pivot and leaves the pixels alone;
// _transforming and _pivot_dragging tell the two apart. _transform_operation is the chosen tool
// operation, _transform_kind the one the current or last drag uses, and _transform_hover_kind the
// gizmo part to highlight.
const QColor GIZMO_HIGHLIGHT(0xF5, 0xD3, 0x4F);
const QColor GIZMO_X(0xE4, 0x5B, 0x5B);
const QColor GIZMO_Y(0x55, 0xC8, 0x78);
const QColor GIZMO_UNIFORM(0x55, 0xB9, 0xE8);
const QColor GIZMO_RING(0xA8, 0x84, 0xE8);
const QColor GIZMO_CENTRE(0xF0, 0xF2, 0xF4);
const QColor GIZMO_DARK(0x1E, 0x22, 0x27);

} // namespace

void RasterCanvas::set_transform_operation(const QString& text)
{
    // Text that names no operation leaves the mode, the values and the cursor untouched.
    const std::optional<QString> operation = transform_operation_from_text(text);
    if (!operation)
        return;
    _transform_operation = *operation;
    _transform_kind = *operation;
    _transform_hover_kind.clear();
    // Back to the identity, so the read-out does not show the last drag's values under the new
    // operation's name.
    _transform_translate = QPointF();
    _transform_rotation = 0.0;
    _transform_scale = _transform_scale_x = _transform_scale_y = 1.0;
    set_tool_mode(TOOL_TRANSFORM);
    // The pointer has not moved, so its last screen position is used to find the gizmo part now
    // under it.
    _update_transform_cursor_at(to_canvas(_last_screen.x(), _last_screen.y()));
    Q_EMIT status_changed(QStringLiteral("Transform: ") + transform_label(_transform_operation));
}

// Returns the mode now in force, not whether the call succeeded: switching off returns false as
// well. Switching on needs a selection, and without one the mode is forced off.
bool RasterCanvas::set_pivot_edit_mode(bool enabled)
{
    if (enabled && _selection_path.isEmpty()) {
        _pivot_edit_mode = false;
        _pivot_dragging = false;
        Q_EMIT status_changed(QStringLiteral("Create a rectangle or lasso selection before editing its pivot"));
        return false;
    }
    _pivot_edit_mode = enabled;
    _pivot_dragging = false;
    if (enabled) {
        if (_tool_mode != TOOL_TRANSFORM)
            set_tool_mode(TOOL_TRANSFORM);
        Q_EMIT status_changed(
            QStringLiteral("Edit Pivot: drag anywhere to reposition; Shift+D resets to selection center"));
    } else {
        Q_EMIT status_changed(QStringLiteral("Pivot editing finished"));
    }
    // With no point there is no hit test: the cursor becomes the crosshair while pivot editing is
    // on, or the chosen operation's cursor once it is off.
    _update_transform_cursor_at(std::nullopt);
    update();
    return _pivot_edit_mode;
}

bool RasterCanvas::reset_transform_pivot()
{
    if (_selection_path.isEmpty()) {
        Q_EMIT status_changed(QStringLiteral("Create a selection before resetting its pivot"));
        return false;
    }
    // This is the middle of the bounding rectangle, which for a lasso can lie outside the selected
    // area. Bounds from (10, 20) to (110, 60) give (60, 40).
    _transform_pivot = _selection_path.boundingRect().center();
    _pivot_dragging = false;
    Q_EMIT status_changed(QStringLiteral("Transform pivot reset to selection center"));
    _update_transform_cursor_at(std::nullopt);
    update();
    return true;
}

TransformGizmoGeometry RasterCanvas::_transform_gizmo_geometry(std::optional<QPointF> pivot) const
{
    return transform_gizmo_geometry(pivot.value_or(_transform_pivot), view_scale());
}

// An empty string means no part was hit, which is also the answer without a selection.
QString RasterCanvas::_hit_transform_gizmo(QPointF point) const
{
    if (_selection_path.isEmpty())
        return QString();
    return hit_transform_gizmo(_transform_gizmo_geometry(), point);
}

void RasterCanvas::_update_transform_cursor(QPointF point)
{
    _update_transform_cursor_at(point);
}

void RasterCanvas::_update_transform_cursor_at(std::optional<QPointF> point)
{
    // Pivot editing goes before the hit test, so passing over a gizmo handle does not change the
    // crosshair.
    if (_pivot_edit_mode || _pivot_dragging) {
        _transform_hover_kind = TRANSFORM_HOVER_PIVOT;
        setCursor(Qt::CrossCursor);
        update();
        return;
    }
    const QString hover = point ? _hit_transform_gizmo(*point) : QString();
    // Repaints only when the highlighted part changes, not on each pointer move.
    if (hover != _transform_hover_kind) {
        _transform_hover_kind = hover;
        update();
    }
    // Set even when the hover is unchanged, because the chosen operation may have changed since.
    setCursor(cursor_for_transform(hover.isEmpty() ? _transform_operation : hover));
}

void RasterCanvas::_begin_transform(QPointF point, Qt::KeyboardModifiers modifiers)
{
    const CanvasProject::PaintTarget target = _project.active_paint_target();
    if (!target.raster) {
        Q_EMIT status_changed(
            QStringLiteral("Pixel transforms require a raster layer; use layer transform keys for text"));
        return;
    }
    // With nothing selected the drag works on everything. The test is repeated below because the
    // selection can still be empty afterwards.
    if (_selection_path.isEmpty())
        select_all();
    if (_selection_path.isEmpty() || target.locked)
        return;

    // Checked before the gizmo, so the pivot can be placed on top of a handle. This path leaves
    // _transforming unset, and the release is then handled by _finish_pivot_drag.
    if (_pivot_edit_mode || modifiers.testFlag(Qt::AltModifier)) {
        _pivot_dragging = true;
        _transform_pivot = point;
        _transform_hover_kind = TRANSFORM_HOVER_PIVOT;
        setCursor(Qt::CrossCursor);
        Q_EMIT status_changed(QStringLiteral("Transform pivot moving"));
        update();
        return;
    }

    // A handle under the pointer wins over the modifiers, and these win over the chosen operation.
    // With both Shift and Ctrl held, Shift decides and the drag rotates.
    QString operation = _hit_transform_gizmo(point);
    if (operation.isEmpty()) {
        if (modifiers.testFlag(Qt::ShiftModifier))
            operation = TRANSFORM_ROTATE;
        else if (modifiers.testFlag(Qt::ControlModifier))
            operation = TRANSFORM_SCALE;
        else
            operation = _transform_operation;
    }
    _transforming = true;
    _transform_start = point;
    _transform_translate = QPointF();
    _transform_rotation = 0.0;
    _transform_scale = _transform_scale_x = _transform_scale_y = 1.0;
    _transform_kind = operation;
    _transform_hover_kind = operation;
    setCursor(cursor_for_transform(operation));

    const std::optional<QImage> drawing = _project.display_image(_project.current_frame(), target.id);
    if (!drawing) {
        // With no image to lift, the flag is taken back so that later moves and the release do
        // nothing.
        _transforming = false;
        return;
    }
    // The selected pixels are lifted once; moves only rebuild the matrix.
    QImage preview = drawing->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage mask = empty_image(preview.width(), preview.height());
    {
        QPainter painter(&mask);
        // Without antialiasing each mask pixel is either fully inside the selection or fully
        // outside, so the lifted pixels get no half-transparent rim.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillPath(_selection_path, Qt::white);
    }
    {
        QPainter painter(&preview);
        // DestinationIn multiplies the preview by the mask's alpha: pixels under the opaque white
        // fill stay as they are and those under alpha 0 are cleared.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, mask);
    }
    _transform_preview_image = preview;
    _transform_matrix = QTransform();
    Q_EMIT status_changed(QStringLiteral("Transform: ") + transform_label(operation));
    update();
}

void RasterCanvas::_update_transform(QPointF point)
{
    if (!_transforming)
        return;
    // Worked out from the press point to the current point each time, not added to the last
    // matrix, so the result does not depend on how many moves arrive.
    const LiveTransform live =
        live_transform(_transform_kind, _transform_pivot, _transform_start, point, _selection_path.boundingRect());
    _transform_matrix = live.matrix;
    _transform_translate = live.translate;
    _transform_rotation = live.rotation;
    _transform_scale = live.scale;
    _transform_scale_x = live.scale_x;
    _transform_scale_y = live.scale_y;
    update();
}

void RasterCanvas::_finish_transform()
{
    if (!_transforming)
        return;
    _transforming = false;
    // Only the values that belong to the operation are passed on, with the others left neutral.
    // The last branch takes the uniform and both single-axis scales, as _transform_scale_x and
    // _transform_scale_y hold the factors for each of them.
    if (is_move_transform(_transform_kind))
        apply_selection_transform(_transform_translate.x(), _transform_translate.y());
    else if (_transform_kind == TRANSFORM_ROTATE)
        apply_selection_transform(0.0, 0.0, _transform_rotation);
    else
        apply_selection_transform(0.0, 0.0, 0.0, _transform_scale_x, _transform_scale_y);
    // The preview is dropped only after the result has been applied.
    _transform_preview_image = QImage();
    _transform_matrix = QTransform();
    _transform_hover_kind.clear();
    _update_transform_cursor_at(std::nullopt);
}

void RasterCanvas::_update_pivot_drag(QPointF point)
{
    _transform_pivot = point;
    _transform_hover_kind = TRANSFORM_HOVER_PIVOT;
    Q_EMIT status_changed(QStringLiteral("Pivot X ") + one_decimal(point.x()) + QStringLiteral("  Y ")
                          + one_decimal(point.y()));
    update();
}

void RasterCanvas::_finish_pivot_drag()
{
    if (!_pivot_dragging)
        return;
    // Cleared before the cursor update, which would otherwise still see a drag and keep the
    // crosshair. In pivot edit mode the crosshair stays anyway.
    _pivot_dragging = false;
    Q_EMIT status_changed(QStringLiteral("Transform pivot set: X ") + one_decimal(_transform_pivot.x())
                          + QStringLiteral(", Y ") + one_decimal(_transform_pivot.y()));
    _update_transform_cursor_at(std::nullopt);
}

void RasterCanvas::_draw_transform_gizmo(QPainter& painter, QPointF pivot, double cosmetic_width)
{
    const TransformGizmoGeometry gizmo = _transform_gizmo_geometry(pivot);
    // The floor keeps the division below finite: at a scale of 0 the width term is 1.3 / 0.02 =
    // 65.
    const double s = std::max(0.02, view_scale());
    // The wider of two widths is used. A cosmetic_width of 0.5 at scale 2 compares 0.9 with 0.65
    // and draws 0.9.
    const double w = std::max(1.8 * cosmetic_width, 1.3 / s);
    const double h = gizmo.handle_radius;
    // One part is highlighted at a time: the running drag's kind first, then the part under the
    // pointer, then the chosen operation.
    const QString active = _transforming ? _transform_kind
        : !_transform_hover_kind.isEmpty() ? _transform_hover_kind
                                           : _transform_operation;
    const auto colour = [&](const QString& part, const QString& other_part, const QColor& own) {
        return active == part || (!other_part.isEmpty() && active == other_part) ? GIZMO_HIGHLIGHT : own;
    };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour(TRANSFORM_ROTATE, QString(), GIZMO_RING), w));
    painter.drawEllipse(pivot, gizmo.ring_radius, gizmo.ring_radius);

    // Each axis end carries two handles, so they take separate colours: the line and filled head
    // stand for moving along the axis, the square outline for scaling it. The outline is drawn
    // last to stay visible over the head.
    const auto axis = [&](QPointF end, const QPolygonF& head, const QColor& line, const QColor& handle) {
        painter.setPen(QPen(line, w));
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(pivot, end);
        painter.setBrush(line);
        painter.drawPolygon(head);
        painter.setPen(QPen(handle, w));
        painter.setBrush(Qt::NoBrush);
        // The square is centred on the axis end with side 2h, so a handle radius of 6 gives 12 by
        // 12.
        painter.drawRect(QRectF(end - QPointF(h, h), QSizeF(2 * h, 2 * h)));
    };
    const QPointF x_end = gizmo.x_end;
    axis(x_end,
         QPolygonF{x_end + QPointF(h, 0), x_end + QPointF(-0.9 * h, -0.9 * h), x_end + QPointF(-0.9 * h, 0.9 * h)},
         colour(TRANSFORM_MOVE_X, QString(), GIZMO_X), colour(TRANSFORM_SCALE_X, QString(), GIZMO_X));
    // The y head points towards smaller y, which is up on an unrotated canvas.
    const QPointF y_end = gizmo.y_end;
    axis(y_end,
         QPolygonF{y_end + QPointF(0, -h), y_end + QPointF(-0.9 * h, 0.9 * h), y_end + QPointF(0.9 * h, 0.9 * h)},
         colour(TRANSFORM_MOVE_Y, QString(), GIZMO_Y), colour(TRANSFORM_SCALE_Y, QString(), GIZMO_Y));

    const QColor uniform = colour(TRANSFORM_SCALE, QString(), GIZMO_UNIFORM);
    painter.setPen(QPen(uniform, w));
    painter.drawLine(pivot, gizmo.uniform_end);
    painter.fillRect(QRectF(gizmo.uniform_end - QPointF(h, h), QSizeF(2 * h, 2 * h)), uniform);

    // The centre disc comes after the axes and the uniform line, covering the point where they all
    // start.
    painter.setPen(QPen(GIZMO_DARK, w));
    painter.setBrush(colour(TRANSFORM_MOVE, QString(), GIZMO_CENTRE));
    painter.drawEllipse(pivot, gizmo.center_radius, gizmo.center_radius);
    const double cross = 0.62 * gizmo.center_radius;
    painter.setPen(QPen(GIZMO_DARK, std::max(cosmetic_width, 0.55 * w)));
    painter.drawLine(pivot - QPointF(cross, 0), pivot + QPointF(cross, 0));
    painter.drawLine(pivot - QPointF(0, cross), pivot + QPointF(0, cross));
    painter.restore();
}

void RasterCanvas::_draw_transform_readout(QPainter& painter)
{
    const QString kind = _transforming ? _transform_kind : _transform_operation;
    // During a drag the live translation is shown. Otherwise it appears only if the last kind was
    // the free move, and other kinds read as zero.
    const bool show_translation = _transforming || _transform_kind == TRANSFORM_MOVE;
    const QStringList lines =
        transform_readout_lines(transform_label(kind), show_translation ? _transform_translate : QPointF(),
                                _transform_scale_x, _transform_scale_y, _transform_rotation);
    painter.save();
    // The box is placed from the pointer's screen position and the widget's size, so the canvas
    // zoom and rotation must not apply to it.
    painter.resetTransform();
    const QFontMetrics metrics = painter.fontMetrics();
    const int line_height = metrics.height();
    // Sized for two lines of text: 18 is 9 pixels of padding on each side, and 14 is 5 above and 9
    // below. A line height of 16 makes the box 46 high.
    const double box_width = std::max(metrics.horizontalAdvance(lines[0]), metrics.horizontalAdvance(lines[1])) + 18;
    const double box_height = 2 * line_height + 14;
    // The box sits 18 pixels right of and below the pointer, but is held 6 pixels inside the
    // widget. In an 800 wide widget with a 150 wide box, a pointer at 790 asks for 808 and gets
    // 644.
    const double x = clamp(_last_screen.x() + 18.0, 6.0, width() - 6.0 - box_width);
    const double y = clamp(_last_screen.y() + 18.0, 6.0, height() - 6.0 - box_height);
    const QRectF box(x, y, box_width, box_height);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(0x73, 0x7A, 0x82), 1.0));
    painter.setBrush(QColor(24, 27, 31, 225));
    painter.drawRoundedRect(box, 5.0, 5.0);
    painter.setPen(QColor(0xF0, 0xC8, 0x4F));
    // Qt places text by its baseline, so the ascent is added to the top of the line.
    painter.drawText(QPointF(x + 9.0, y + 5.0 + metrics.ascent()), lines[0]);
    painter.setPen(QColor(0xE7, 0xEA, 0xED));
    painter.drawText(QPointF(x + 9.0, y + 5.0 + line_height + metrics.ascent()), lines[1]);
    painter.restore();
}

} // namespace morvane
