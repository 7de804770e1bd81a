// The drawing selection: rectangle and lasso drags, select all, the pixel transform of the
// selection with its record, flipping, cropping the active layer, and the outline overlay.

#include <algorithm>
#include <cmath>
#include <memory>

#include <QPainter>
#include <QPen>

#include "canvas/raster_canvas.h"
#include "canvas/selection_geometry.h"
#include "canvas/transform_gizmo.h"
#include "core/common/image.h"

namespace morvane {

namespace {

// Holds the selection as one painter path in frame pixels and cuts, moves or crops the active
// raster layer's pixels through it. A drag runs begin, update, finish, and each move recombines
// the path saved at the press with the newly dragged shape. The pixel edits share an order: check
// the layer, note the key's marks, open its image, capture tiles, paint, then finish the capture.
// That last step gives an undo record only if a pixel changed; otherwise the noted marks are put
// back. A transform maps the path and pivot too, so the next one continues from the new place.
const QColor SELECTION_OUTLINE(0x20, 0xB8, 0xD8);
const QColor PIVOT_CROSS(0xF4, 0xC4, 0x43);

// The frame's pixels inside `selection`, opaque white, aliased, over `area` (frame pixels).
QImage selection_mask(const QPainterPath& selection, const QRect& area)
{
    QImage mask = empty_image(area.width(), area.height());
    QPainter painter(&mask);
    // Without antialiasing a pixel is either fully in or fully out, so cutting with this mask
    // leaves no half-transparent fringe along the outline.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Shifts frame pixels to mask pixels: with the area's corner at (40, 25), frame pixel (42, 30)
    // is mask pixel (2, 5).
    painter.translate(-area.topLeft());
    painter.fillPath(selection, Qt::white);
    return mask;
}

bool whole(double value)
{
    // There is no tolerance: 12.0 passes and 12.0001 does not, so an offset that is slightly off
    // is sampled smoothly.
    return value == std::floor(value);
}

// A quarter turn or mirror with a whole-pixel offset: every pixel lands exactly on one pixel.
bool maps_pixels_onto_pixels(const QTransform& t)
{
    // The first form covers mirrors and half turns, such as m11 = -1 with m22 = 1; the second
    // covers quarter turns, where the diagonal is zero and the other two terms are 1 or -1.
    const bool axis_aligned = (t.m12() == 0.0 && t.m21() == 0.0 && std::abs(t.m11()) == 1.0 && std::abs(t.m22()) == 1.0)
        || (t.m11() == 0.0 && t.m22() == 0.0 && std::abs(t.m12()) == 1.0 && std::abs(t.m21()) == 1.0);
    // Qt orders its transform types, so the limit shuts out shear and projection. An offset of 0.5
    // would make each pixel straddle two, hence the whole-number test.
    return t.type() <= QTransform::TxRotate && axis_aligned && whole(t.dx()) && whole(t.dy());
}

} // namespace

void RasterCanvas::set_selection_operation(const QString& text)
{
    // Takes effect at the next press; a drag under way keeps the operation it copied when it
    // began.
    _selection_operation = selection_operation_from_text(text);
    Q_EMIT status_changed(QStringLiteral("Selection mode: ") + capitalised(_selection_operation));
}

// Replaces the path whatever the selection mode is, and puts the pivot at the frame's centre,
// (960, 540) for a 1920 by 1080 frame.
void RasterCanvas::select_all()
{
    _selection_path = QPainterPath();
    _selection_path.addRect(QRectF(0.0, 0.0, _project.width(), _project.height()));
    _transform_pivot = QPointF(0.5 * _project.width(), 0.5 * _project.height());
    Q_EMIT selection_changed(true);
    update();
}

void RasterCanvas::_begin_selection(QPointF point, Qt::KeyboardModifiers modifiers)
{
    _selecting = true;
    _selection_start = point;
    _selection_points = {point};
    // Saved before the path may be cleared below, so the moves can combine with the selection as
    // it stood at the press.
    _selection_base_path = _selection_path;
    _selection_drag_operation = selection_operation_for_modifiers(modifiers, _selection_operation);
    // In replace mode the old outline goes at the press, so a click without a move ends with an
    // empty selection.
    if (_selection_drag_operation == SELECTION_REPLACE)
        _selection_path = QPainterPath();
    update();
}

// Rebuilds the result from the saved base on each move. Adding to the current path instead would
// leave every intermediate shape in it: a rectangle dragged out to 100 pixels and back to 60 has
// to end at 60.
void RasterCanvas::_update_selection(QPointF point)
{
    if (!_selecting)
        return;
    QPainterPath candidate;
    if (_tool_mode == TOOL_SELECT_LASSO) {
        // The spacing is 1.5 screen pixels, so outlines have the same density at every zoom.
        const double spacing = 1.5 / std::max(0.1, view_scale());
        // The distance is measured from the last kept point, so slow moves add up until they reach
        // the spacing. At scale 1 a move of 1 pixel is dropped; at scale 3 the spacing is only 0.5
        // frame pixels.
        if (_selection_points.isEmpty()
            || std::hypot(point.x() - _selection_points.last().x(), point.y() - _selection_points.last().y())
                >= spacing)
            _selection_points.append(point);
        candidate = lasso_selection(_selection_points);
    } else {
        candidate = rectangle_selection(_selection_start, point);
    }
    _selection_path = combine_selection(_selection_base_path, candidate, _selection_drag_operation);
    update();
}

void RasterCanvas::_finish_selection()
{
    if (!_selecting)
        return;
    _selecting = false;
    _selection_base_path = QPainterPath();
    const bool non_empty = !_selection_path.isEmpty();
    // An empty result leaves the pivot where it was, since it has no bounds to take a centre from.
    if (non_empty)
        _transform_pivot = _selection_path.boundingRect().center();
    Q_EMIT selection_changed(non_empty);
    Q_EMIT status_changed(non_empty ? QStringLiteral("Selection ") + capitalised(_selection_drag_operation)
                                          + QStringLiteral(" ready")
                                    : QStringLiteral("Selection is empty"));
    update();
}

// Copies the selected pixels, clears them from the layer and draws the copy back through the
// matrix. Refusals come before the key is touched. The result is true once the transform has run,
// even if no pixel changed.
bool RasterCanvas::apply_selection_transform(double translate_x, double translate_y, double rotation, double scale_x,
                                             double scale_y, std::optional<QPointF> pivot)
{
    const CanvasProject::PaintTarget target = _project.active_paint_target();
    if (!target.raster) {
        Q_EMIT status_changed(
            QStringLiteral("Pixel transforms require a raster layer; use layer transform keys for text"));
        return false;
    }
    if (target.locked) {
        Q_EMIT status_changed(QStringLiteral("Active layer is locked"));
        return false;
    }
    if (is_identity_transform(translate_x, translate_y, rotation, scale_x, scale_y)) {
        Q_EMIT status_changed(QStringLiteral("No transform change"));
        return false;
    }
    // A vanishing scale would leave only the hole; the interactive tool bounds it the same way.
    if (!(std::abs(scale_x) >= 0.02) || !(std::abs(scale_y) >= 0.02)) {
        // The negated tests above also refuse NaN, while negative scales pass by their absolute
        // value, which is what lets a flip use -1.
        Q_EMIT status_changed(QStringLiteral("Scale must be at least 0.02 on each axis"));
        return false;
    }
    // No selection means the whole frame; the second test stops when even that gives an empty
    // path.
    if (_selection_path.isEmpty())
        select_all();
    if (_selection_path.isEmpty())
        return false;

    const OwnEdit own(*this);
    const QPointF centre = pivot.value_or(_transform_pivot);
    const QTransform matrix = selection_transform(centre, translate_x, translate_y, rotation, scale_x, scale_y);
    // The repaint must cover both the place left and the place reached. A selection from 10 to 30
    // in x, moved right by 50, gives 7 to 83 with the margin.
    const QPainterPath mapped = matrix.map(_selection_path);
    const QRectF dirty =
        _selection_path.boundingRect().united(mapped.boundingRect()).adjusted(-3.0, -3.0, 3.0, 3.0);

    const int frame = _project.current_frame();
    const CanvasProject::EditMarks marks = _project.note_edit_marks(frame, target.id);
    // The last argument gives a newly created key the held drawing's pixels; a blank key would
    // have nothing to cut.
    const std::shared_ptr<QImage> image = _project.edit_image(frame, target.id, true);
    TileUndo undo(QSize(_project.width(), _project.height()), frame, target.id, *image);
    undo.capture(dirty);

    // Only the selection's bounds can hold selected pixels.
    const QRect area = _selection_path.boundingRect().toAlignedRect() & image->rect();
    // A selection wholly off the frame cuts nothing, but its path and pivot still move below.
    if (!area.isEmpty()) {
        QImage selected = image->copy(area);
        QPainter painter(image.get());
        if (is_pixel_rectangle(_selection_path, area)) {
            // Every pixel of the area is selected: the cut is a clear, and no mask is built.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            // Source mode writes the transparent colour itself; with the default mode this fill
            // would change nothing.
            painter.fillRect(area, Qt::transparent);
        } else {
            const QImage mask = selection_mask(_selection_path, area);
            {
                QPainter keep(&selected);
                keep.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                keep.drawImage(0, 0, mask);
            }
            // The same mask that trimmed the copy erases the layer, so each selected pixel leaves
            // exactly where it was taken.
            painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            painter.drawImage(area.topLeft(), mask);
        }
        // The copy's transparent pixels must not erase what lies under its new place.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // Qt applies the left factor first: the copy goes to the area's corner, then through the
        // matrix. The other order would turn it about the wrong point.
        const QTransform placed = QTransform::fromTranslate(area.x(), area.y()) * matrix;
        // Bilinear sampling that lands on pixel centres is the pixels themselves; Qt's filter
        // would still lose a level per channel on quarter turns and mirrors.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, !maps_pixels_onto_pixels(placed));
        painter.setTransform(placed);
        painter.drawImage(0, 0, selected);
    }

    _selection_path = mapped;
    _transform_pivot = matrix.map(centre);

    // Only a changed pixel marks the key: an unchanged blank key must not count as drawn.
    if (std::optional<RasterUndoCommand> record = undo.finish()) {
        _project.mark_dirty(frame, target.id);
        record->created_key = marks.created;
        // A key created here began as a copy of the held drawing, so both flags agree.
        record->duplicate_held = marks.created;
        Q_EMIT content_changed(frame);
        Q_EMIT undo_command(*record);
    } else {
        _project.restore_edit_marks(marks);
        Q_EMIT content_changed(frame);
    }
    invalidate(frame);
    if (marks.created)
        refresh_frame();
    else
        refresh_region(dirty);

    _transform_translate = QPointF(translate_x, translate_y);
    _transform_rotation = rotation;
    _transform_scale_x = scale_x;
    _transform_scale_y = scale_y;
    // A single scale is kept only when both axes match: 1.5 and 1.5 give 1.5, a flip's -1 and 1
    // give 1.0.
    _transform_scale = std::abs(scale_x - scale_y) < 1e-9 ? scale_x : 1.0;
    update();
    return true;
}

bool RasterCanvas::flip_selection(bool horizontal)
{
    // Mirrors about the stored pivot: with a pivot at x = 100.5, x goes to 201 - x, which keeps
    // whole pixels whole.
    return apply_selection_transform(0.0, 0.0, 0.0, horizontal ? -1.0 : 1.0, horizontal ? 1.0 : -1.0);
}

// Clears the layer outside the selection without resizing its image. An empty selection is refused
// here, unlike in the transform, where it stands for the whole frame.
bool RasterCanvas::crop_active_layer_to_selection()
{
    const CanvasProject::PaintTarget target = _project.active_paint_target();
    if (!target.raster) {
        Q_EMIT status_changed(QStringLiteral("Crop requires an active raster layer"));
        return false;
    }
    if (target.locked) {
        Q_EMIT status_changed(QStringLiteral("Active layer is locked"));
        return false;
    }
    if (_selection_path.isEmpty()) {
        Q_EMIT status_changed(QStringLiteral("Create a rectangle or lasso selection before cropping"));
        return false;
    }
    const OwnEdit own(*this);
    const int frame = _project.current_frame();
    const CanvasProject::EditMarks marks = _project.note_edit_marks(frame, target.id);
    const std::shared_ptr<QImage> image = _project.edit_image(frame, target.id, true);
    if (!_selection_path.boundingRect().intersects(QRectF(image->rect()))) {
        _project.restore_edit_marks(marks);
        if (marks.created) {
            invalidate(frame);
            refresh_frame();
        }
        Q_EMIT status_changed(QStringLiteral("The selection is outside the active layer"));
        return false;
    }
    TileUndo undo(QSize(_project.width(), _project.height()), frame, target.id, *image);
    // Pixels may vanish anywhere outside the selection, so the whole image is captured.
    undo.capture(image->rect());
    QImage kept = empty_image(image->width(), image->height());
    {
        QPainter clip(&kept);
        clip.setClipPath(_selection_path, Qt::ReplaceClip);
        clip.drawImage(0, 0, *image);
    }
    {
        QPainter painter(image.get());
        // Source mode copies the transparent pixels too; drawn over, the old pixels outside the
        // selection would remain.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, kept);
    }
    std::optional<RasterUndoCommand> record = undo.finish();
    // Happens when everything outside the selection was transparent already.
    if (!record) {
        _project.restore_edit_marks(marks);
        if (marks.created) {
            invalidate(frame);
            refresh_frame();
        }
        Q_EMIT status_changed(QStringLiteral("Crop made no pixel change"));
        return false;
    }
    record->created_key = marks.created;
    record->duplicate_held = marks.created;
    _project.mark_dirty(frame, target.id);
    Q_EMIT undo_command(*record);
    invalidate(frame);
    refresh_frame();
    Q_EMIT content_changed(frame);
    Q_EMIT status_changed(QStringLiteral("Active layer cropped to the drawing selection"));
    update();
    return true;
}

void RasterCanvas::_draw_tool_overlays(QPainter& painter, double cosmetic_width)
{
    const bool live = _transforming;
    if (live && !_transform_preview_image.isNull()) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.setOpacity(0.78);
        // The live matrix works in frame pixels, so it comes before the view's own transform.
        painter.setTransform(_transform_matrix * painter.transform());
        painter.drawImage(0, 0, _transform_preview_image);
        painter.restore();
    }
    if (!_selection_path.isEmpty()) {
        // During a live transform the stored path stays as it was and only its drawing moves;
        // afterwards the path itself is already mapped.
        const QTransform shown = live ? _transform_matrix : QTransform();
        const QPointF pivot = shown.map(_transform_pivot);
        painter.save();
        QPen outline(SELECTION_OUTLINE, cosmetic_width, Qt::DashLine);
        painter.setPen(outline);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shown.map(_selection_path));
        if (_tool_mode == TOOL_TRANSFORM) {
            _draw_transform_gizmo(painter, pivot, cosmetic_width);
        } else {
            const double half = 6.0 * cosmetic_width;
            painter.setPen(QPen(PIVOT_CROSS, cosmetic_width));
            painter.drawLine(pivot - QPointF(half, 0.0), pivot + QPointF(half, 0.0));
            painter.drawLine(pivot - QPointF(0.0, half), pivot + QPointF(0.0, half));
        }
        painter.restore();
    }
    _draw_stroke_preview(painter, cosmetic_width);
    _draw_shape_preview(painter, cosmetic_width);
    _draw_gradient_preview(painter, cosmetic_width);
    _draw_text_overlay(painter, cosmetic_width);
}

} // namespace morvane
