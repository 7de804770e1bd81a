// Shapes and gradients: a drag spans an outline or a gradient axis with a dashed preview, and the
// release paints it into the active raster layer at the current frame as one undo record.

#include <algorithm>

#include <QPainter>
#include <QPen>

#include "canvas/raster_canvas.h"
#include "canvas/selection_geometry.h"

namespace morvane {

// Turns a drag into a shape or gradient on the active raster layer. Begin and update only store
// the drag's points, which the dashed previews read, and no pixel changes before the finish method
// runs. Both finish methods note the key's marks, open its image, capture tiles, paint and then
// finish the capture, which gives an undo record if pixels changed; a key created for nothing is
// taken back. A shape checks its layer at the release, a gradient at the press. Choosing a shape
// type or gradient options also switches the tool.
void RasterCanvas::set_shape_type(const QString& name)
{
    if (!is_shape_type(name))
        return;
    _shape_type = name;
    set_tool_mode(TOOL_SHAPE);
    Q_EMIT status_changed(QStringLiteral("Shape: ") + name);
    update();
}

// An invalid colour keeps the previous fill colour, so callers can change the flags alone. With
// both flags off, a release paints nothing and ends as a shape without pixel change.
void RasterCanvas::set_shape_options(bool stroke, bool fill, const QColor& fill_color)
{
    _shape_stroke = stroke;
    _shape_fill = fill;
    if (fill_color.isValid())
        _shape_fill_color = fill_color;
    update();
}

void RasterCanvas::set_gradient_options(const QString& style, const QColor& secondary_color)
{
    _gradient_style = gradient_style_from_text(style);
    if (secondary_color.isValid())
        _gradient_secondary_color = secondary_color;
    // The tool switches even if the colour was invalid and the previous secondary colour stays.
    set_tool_mode(TOOL_GRADIENT);
}

// The preview and the final painting both get their outline here, so what the drag shows is the
// shape that is painted.
QPainterPath RasterCanvas::_shape_path(QPointF start, QPointF end) const
{
    return shape_path(_shape_type, start, end);
}

// --- Shape drag -------------------------------------------------------------------------------

void RasterCanvas::_begin_shape(QPointF point)
{
    _shaping = true;
    _shape_start = point;
    _shape_end = point;
    // A direction left over from the previous drag would otherwise constrain this one from its
    // first move.
    _shape_constraint_vector.reset();
    update();
}

void RasterCanvas::_update_shape(QPointF point)
{
    if (!_shaping)
        return;
    // The snap receives the direction found by the previous move and returns the one to keep, so a
    // constraint carries on through the drag.
    const GuideSnap snap =
        snap_shape_end(_shape_type, _project.active_layer_transform(_project.current_frame()), _shape_start, point,
                       _shape_constraint_vector, _guide_settings());
    _shape_end = snap.point;
    _shape_constraint_vector = snap.direction;
}

void RasterCanvas::_finish_shape()
{
    if (!_shaping)
        return;
    // Cleared before the layer checks, so a refused release still ends the drag and its preview
    // disappears with the update.
    _shaping = false;
    _shape_constraint_vector.reset();
    const CanvasProject::PaintTarget target = _project.active_paint_target();
    if (!target.raster) {
        Q_EMIT status_changed(QStringLiteral("Shapes require a raster layer; rasterize the text layer first"));
        update();
        return;
    }
    if (target.locked) {
        Q_EMIT status_changed(QStringLiteral("Active layer is locked"));
        update();
        return;
    }
    const OwnEdit own(*this);
    const QPainterPath outline = _shape_path(_shape_start, _shape_end);
    // The brush size counts because a pen paints half its width outside the outline: size 20
    // reaches 10 pixels past it.
    const QRectF bounds = shape_bounds(outline, _brush.size);
    const int frame = _project.current_frame();
    const CanvasProject::EditMarks marks = _project.note_edit_marks(frame, target.id);
    // Only an alpha-locked layer has the held drawing copied into a new key, as the lock needs
    // existing pixels to paint on.
    const std::shared_ptr<QImage> image = _project.edit_image(frame, target.id, target.alpha_locked);

    TileUndo undo(QSize(_project.width(), _project.height()), frame, target.id, *image);
    // Has to come before painting, as the record needs the pixels as they were.
    undo.capture(bounds);
    {
        QPainter painter(image.get());
        painter.setRenderHint(QPainter::Antialiasing, true);
        // SourceAtop keeps the alpha already there, so transparent pixels stay transparent and
        // opaque ones take the new colour.
        if (target.alpha_locked)
            painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        // The width stays at 0.05 or more because Qt draws a pen of width zero as a one-pixel line
        // at any scale.
        if (_shape_stroke)
            painter.setPen(QPen(_brush.color, std::max(0.05, _brush.size), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        else
            painter.setPen(Qt::NoPen);
        painter.setBrush(_shape_fill ? QBrush(_shape_fill_color) : QBrush(Qt::NoBrush));
        painter.drawPath(outline);
    }

    std::optional<RasterUndoCommand> record = undo.finish();
    if (!record) {
        // An existing key needs nothing put back here, since it is marked dirty only after this
        // check.
        if (marks.created)
            _project.restore_edit_marks(marks);
        invalidate(frame);
        refresh_region(bounds);
        Q_EMIT status_changed(target.alpha_locked
                                  ? QStringLiteral("Alpha Lock protected transparent pixels; shape made no change")
                                  : QStringLiteral("Shape made no pixel change"));
        update();
        return;
    }
    _project.mark_dirty(frame, target.id);
    Q_EMIT content_changed(frame);
    record->created_key = marks.created;
    // The held drawing was copied only if the key is new and the layer alpha-locked, the same
    // condition the image was opened with.
    record->duplicate_held = marks.created && target.alpha_locked;
    Q_EMIT undo_command(*record);
    invalidate(frame);
    refresh_region(bounds);
    update();
}

void RasterCanvas::_draw_shape_preview(QPainter& painter, double cosmetic_width)
{
    if (!_shaping)
        return;
    painter.save();
    if (_shape_stroke) {
        // A brush thinner than the cosmetic width is shown at that width, so the preview stays
        // visible when zoomed out.
        QPen pen(_brush.color, std::max(cosmetic_width, _brush.size));
        pen.setStyle(Qt::DashLine);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
    } else {
        painter.setPen(Qt::NoPen);
    }
    if (_shape_fill) {
        QColor fill = _shape_fill_color;
        // An alpha of 90 out of 255, about 35 percent, lets the layer show through while dragging.
        fill.setAlpha(90);
        painter.setBrush(fill);
    } else {
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawPath(_shape_path(_shape_start, _shape_end));
    painter.restore();
}

// --- Gradient drag ----------------------------------------------------------------------------

void RasterCanvas::_begin_gradient(QPointF point)
{
    // A refused press leaves the dragging flag unset, so the moves and the release that follow
    // return at once.
    const CanvasProject::PaintTarget target = _project.active_paint_target();
    if (!target.raster) {
        Q_EMIT status_changed(QStringLiteral("Gradient works on raster layers"));
        return;
    }
    if (target.locked) {
        Q_EMIT status_changed(QStringLiteral("Active layer is locked"));
        return;
    }
    _gradient_dragging = true;
    _gradient_start = point;
    _gradient_end = point;
    update();
}

void RasterCanvas::_update_gradient(QPointF point)
{
    if (!_gradient_dragging)
        return;
    _gradient_end = point;
    update();
}

// Fills the selection, or the whole frame without one. The drag sets only the gradient's axis, not
// the extent of the fill.
void RasterCanvas::_finish_gradient()
{
    if (!_gradient_dragging)
        return;
    _gradient_dragging = false;
    const OwnEdit own(*this);
    const CanvasProject::PaintTarget target = _project.active_paint_target();
    const int frame = _project.current_frame();
    const CanvasProject::EditMarks marks = _project.note_edit_marks(frame, target.id);
    const std::shared_ptr<QImage> image = _project.edit_image(frame, target.id, target.alpha_locked);

    const int width = _project.width();
    const int height = _project.height();
    const QPainterPath area_path = gradient_target(_selection_path, width, height);
    const QRectF area = gradient_area(area_path, width, height);
    // Nothing can be painted, so it stops before the capture and takes back a key that was created
    // for this gradient.
    if (area.isEmpty()) {
        if (marks.created)
            _project.restore_edit_marks(marks);
        update();
        return;
    }

    TileUndo undo(QSize(width, height), frame, target.id, *image);
    undo.capture(area);
    {
        QPainter painter(image.get());
        painter.setRenderHint(QPainter::Antialiasing, true);
        // As with shapes, the lock lets colour change only where the layer already has alpha.
        if (target.alpha_locked)
            painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        const QBrush brush =
            gradient_brush(_gradient_style, _gradient_start, _gradient_end, _brush.color, _gradient_secondary_color);
        // A whole-pixel rectangle (the frame without a selection) covers the same pixels as a
        // rectangle fill, which Qt draws on its fast path.
        if (is_pixel_rectangle(area_path, area.toAlignedRect()))
            painter.fillRect(area.toAlignedRect(), brush);
        else
            painter.fillPath(area_path, brush);
    }
    // The key is marked before the result is known; if no record comes out, restoring the marks
    // below undoes this.
    _project.mark_dirty(frame, target.id);

    std::optional<RasterUndoCommand> record = undo.finish();
    if (record) {
        record->created_key = marks.created;
        record->duplicate_held = marks.created && target.alpha_locked;
        Q_EMIT undo_command(*record);
        Q_EMIT status_changed(gradient_status_text(_gradient_style));
    } else {
        // No pixel changed: the key's marks go back to what they were, a created key with them.
        _project.restore_edit_marks(marks);
    }
    invalidate(frame);
    refresh_region(area);
    Q_EMIT content_changed(frame);
    update();
}

void RasterCanvas::_draw_gradient_preview(QPainter& painter, double cosmetic_width)
{
    if (!_gradient_dragging)
        return;
    painter.save();
    QPen pen(QColor(0xF3, 0xD1, 0x5C), cosmetic_width);
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(_gradient_start, _gradient_end);
    // The end circles scale with the cosmetic width: at 0.5 their radius is 2.25 frame pixels.
    const double radius = 4.5 * cosmetic_width;
    painter.drawEllipse(_gradient_start, radius, radius);
    painter.drawEllipse(_gradient_end, radius, radius);
    painter.restore();
}

} // namespace morvane
