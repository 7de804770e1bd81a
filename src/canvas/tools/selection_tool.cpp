/*
 * Builds the selection from rectangle and lasso drags and edits the active layer's pixels through
 * it. A drag keeps the path from before the press and recombines it with the new outline on each
 * move, writing the live selection directly; the release then passes the result through
 * set_selection. Transform and crop share one pattern: check the target, open an edit, capture the
 * old pixels, paint, finish the undo, then close the edit with a record or discard it. The outline
 * is drawn from the same live path, through the transform tool's matrix while that one is
 * dragging.
 */
#include "canvas/tools/selection_tool.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QPainter>
#include <QPen>

#include "canvas/canvas_project.h"
#include "canvas/tools/tool_context.h"
#include "canvas/tools/transform_tool.h"
#include "core/brush/tile_undo.h"
#include "core/common/image.h"

namespace morvane {

namespace {

const QColor SELECTION_OUTLINE(0x20, 0xB8, 0xD8);

// The frame's pixels inside `selection`, opaque white, aliased, over `area` (frame pixels).
QImage selection_mask(const QPainterPath& selection, const QRect& area)
{
    QImage mask = empty_image(area.width(), area.height());
    QPainter painter(&mask);
    // Without antialiasing each pixel is either fully in or fully out. A half-covered edge pixel
    // would otherwise be split between the cut layer and the moved copy, leaving a faint seam.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.translate(-area.topLeft());
    painter.fillPath(selection, Qt::white);
    return mask;
}

bool whole(double value)
{
    // Exact on purpose, with no tolerance: 3.0 passes, 2.9999 does not.
    return value == std::floor(value);
}

// A quarter turn or mirror with a whole-pixel offset: every pixel lands exactly on one pixel.
bool maps_pixels_onto_pixels(const QTransform& t)
{
    // Either the axes keep their places (m11 and m22 are 1 or -1) or they swap, as in a 90 degree
    // turn where m11 and m22 are 0. A near miss from rounding only means that smoothing stays on.
    const bool axis_aligned = (t.m12() == 0.0 && t.m21() == 0.0 && std::abs(t.m11()) == 1.0 && std::abs(t.m22()) == 1.0)
        || (t.m11() == 0.0 && t.m22() == 0.0 && std::abs(t.m12()) == 1.0 && std::abs(t.m21()) == 1.0);
    return t.type() <= QTransform::TxRotate && axis_aligned && whole(t.dx()) && whole(t.dy());
}

} // namespace

bool is_selection_tool(ToolId id)
{
    return id == ToolId::select_rect || id == ToolId::select_lasso;
}

void SelectionTool::cancel()
{
    _selecting = false;
    _base_path = QPainterPath();
    _points.clear();
}

// Going from rectangle to lasso or back also ends the drag, as both rows are served by this one
// object.
void SelectionTool::other_tool_chosen(ToolId previous)
{
    if (is_selection_tool(previous))
        cancel();
}

// The selection keeps the shape it had at the last move; the following moves and the release find
// no drag and do nothing.
void SelectionTool::playback_changed(bool active)
{
    if (active)
        _selecting = false;
}

// Applies from the next press on: an open drag goes by the operation fixed when it began.
void SelectionTool::set_operation(const QString& text)
{
    _operation = selection_operation_from_text(text);
    _context.status(QStringLiteral("Selection mode: ") + capitalised(_operation));
}

void SelectionTool::select_all()
{
    const CanvasProject& project = _context.project();
    QPainterPath frame;
    frame.addRect(QRectF(0.0, 0.0, project.width(), project.height()));
    _context.set_selection(frame);
}

void SelectionTool::press(const ToolPointer& pointer)
{
    CanvasSelection& selection = _context.selection();
    _selecting = true;
    _start = pointer.point;
    _points = {pointer.point};
    // Saved before a replace drag empties the live path. Each move starts again from this copy, so
    // pulling a drag back shrinks the result instead of leaving earlier outlines in it.
    _base_path = selection.path;
    _drag_operation = selection_operation_for_modifiers(pointer.modifiers, _operation);
    if (_drag_operation == SELECTION_REPLACE)
        selection.path = QPainterPath();
    _context.update();
}

bool SelectionTool::move(const ToolPointer& pointer)
{
    if (!_selecting)
        return false;
    const QPointF point = pointer.point;
    QPainterPath candidate;
    if (_context.active_tool() == ToolId::select_lasso) {
        // The spacing is 1.5 screen pixels, so outlines have the same density at every zoom.
        const double spacing = 1.5 / std::max(0.1, _context.view_scale());
        // At scale 3 the spacing is 0.5 scene units, and the 0.1 floor caps it at 15. Nearer
        // points are dropped, which keeps the outline short enough to recombine on each move.
        if (_points.isEmpty() || std::hypot(point.x() - _points.last().x(), point.y() - _points.last().y()) >= spacing)
            _points.append(point);
        candidate = lasso_selection(_points);
    } else {
        candidate = rectangle_selection(_start, point);
    }
    _context.selection().path = combine_selection(_base_path, candidate, _drag_operation);
    _context.update();
    return true;
}

void SelectionTool::release()
{
    if (!_selecting)
        return;
    _selecting = false;
    _base_path = QPainterPath();
    // A copy, so that set_selection is not handed a reference into the selection it replaces.
    const QPainterPath made = _context.selection().path;
    const bool non_empty = !made.isEmpty();
    _context.set_selection(made);
    _context.status(non_empty ? QStringLiteral("Selection ") + capitalised(_drag_operation) + QStringLiteral(" ready")
                              : QStringLiteral("Selection is empty"));
    _context.update();
}

// Cuts the selected pixels out of the layer, draws them back through the transform and moves the
// selection along. False means refused with nothing changed in the pixels; true is returned even
// when the pixels came out the same.
bool SelectionTool::apply_transform(double translate_x, double translate_y, double rotation, double scale_x,
                                    double scale_y, std::optional<QPointF> pivot)
{
    const CanvasProject& project = _context.project();
    const CanvasProject::PaintTarget target = project.active_paint_target();
    if (!target.raster) {
        _context.status(QStringLiteral("Pixel transforms require a raster layer; use layer transform keys for text"));
        return false;
    }
    if (target.locked) {
        _context.status(QStringLiteral("Active layer is locked"));
        return false;
    }
    if (is_identity_transform(translate_x, translate_y, rotation, scale_x, scale_y)) {
        _context.status(QStringLiteral("No transform change"));
        return false;
    }
    // A vanishing scale would leave only the hole; the interactive tool bounds it the same way.
    if (!(std::abs(scale_x) >= 0.02) || !(std::abs(scale_y) >= 0.02)) {
        // The negated tests also refuse NaN, for which each comparison is false. Mirrors pass, as
        // -1 counts by its size.
        _context.status(QStringLiteral("Scale must be at least 0.02 on each axis"));
        return false;
    }
    CanvasSelection& selection = _context.selection();
    if (selection.path.isEmpty())
        select_all();
    // The reference sees what select_all has just set; a frame without area leaves it empty still.
    if (selection.path.isEmpty())
        return false;

    const QPointF centre = pivot.value_or(selection.pivot);
    const QTransform matrix = selection_transform(centre, translate_x, translate_y, rotation, scale_x, scale_y);
    const QPainterPath mapped = matrix.map(selection.path);
    // Covers both the hole and the landing place, with 3 pixels of margin for smoothed edges. A
    // selection from x 10 to 20 moved by 30 gives 7 to 53.
    const QRectF dirty = selection.path.boundingRect().united(mapped.boundingRect()).adjusted(-3.0, -3.0, 3.0, 3.0);

    const int frame = project.current_frame();
    // A new key takes the held drawing's pixels, otherwise there would be nothing in it to move.
    PixelEdit edit = project.begin_edit(frame, target.id, true);
    const bool created = edit.marks().created;
    QImage* const image = &edit.image();
    TileUndo undo(QSize(project.width(), project.height()), frame, target.id, *image);
    undo.capture(dirty);

    // Only the selection's bounds can hold selected pixels.
    const QRect area = selection.path.boundingRect().toAlignedRect() & image->rect();
    if (!area.isEmpty()) {
        // Lifted out before the cut, since the same image is both source and destination.
        QImage selected = image->copy(area);
        QPainter painter(image);
        if (is_pixel_rectangle(selection.path, area)) {
            // Every pixel of the area is selected: the cut is a clear, and no mask is built.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(area, Qt::transparent);
        } else {
            const QImage mask = selection_mask(selection.path, area);
            {
                // DestinationIn keeps the copy only where the mask is opaque, and DestinationOut
                // below clears the layer at those same pixels. With one mask for both, each pixel
                // ends up in exactly one of them.
                QPainter keep(&selected);
                keep.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                keep.drawImage(0, 0, mask);
            }
            painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            painter.drawImage(area.topLeft(), mask);
        }
        // Back to normal blending, so the copy's transparent pixels leave the artwork under them
        // alone.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // Qt applies the left factor first: the copy goes to its place in the frame, then through
        // the transform. With the area at (10, 5) and a move of 30 to the right, its pixel (0, 0)
        // lands on (40, 5).
        const QTransform placed = QTransform::fromTranslate(area.x(), area.y()) * matrix;
        // Bilinear sampling that lands on pixel centres is the pixels themselves; Qt's filter
        // would still lose a level per channel on quarter turns and mirrors.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, !maps_pixels_onto_pixels(placed));
        painter.setTransform(placed);
        painter.drawImage(0, 0, selected);
    }

    // The path and pivot follow the pixels, so a further transform goes on from where this one
    // ended.
    selection.path = mapped;
    selection.pivot = matrix.map(centre);

    // Only a changed pixel marks the key: an unchanged blank key must not count as drawn.
    if (std::optional<RasterUndoCommand> record = undo.finish()) {
        edit.add_dirty(dirty.toAlignedRect());
        edit.close();
        record->created_key = created;
        // The edit asked for the held pixels whatever the alpha lock, so each key created here is
        // a duplicate.
        record->duplicate_held = created;
        _context.content_changed(frame);
        _context.undo_record(*record);
    } else {
        edit.discard();
        _context.content_changed(frame);
    }
    _context.invalidate(frame);
    if (created)
        _context.refresh_frame();
    else
        _context.refresh_region(dirty);

    _context.family<TransformTool>().show_applied(translate_x, translate_y, rotation, scale_x, scale_y);
    _context.update();
    return true;
}

// Clears what lies outside the selection; the layer's image keeps its size. False for a refusal
// and also when no pixel changed.
bool SelectionTool::crop_active_layer()
{
    const CanvasProject& project = _context.project();
    const CanvasProject::PaintTarget target = project.active_paint_target();
    if (!target.raster) {
        _context.status(QStringLiteral("Crop requires an active raster layer"));
        return false;
    }
    if (target.locked) {
        _context.status(QStringLiteral("Active layer is locked"));
        return false;
    }
    const QPainterPath& path = _context.selection().path;
    if (path.isEmpty()) {
        _context.status(QStringLiteral("Create a rectangle or lasso selection before cropping"));
        return false;
    }
    const int frame = project.current_frame();
    PixelEdit edit = project.begin_edit(frame, target.id, true);
    const bool created = edit.marks().created;
    QImage* const image = &edit.image();
    // Tests the bounds only. A lasso whose bounds touch the image while its shape misses it goes
    // on.
    if (!path.boundingRect().intersects(QRectF(image->rect()))) {
        edit.discard();
        if (created) {
            _context.invalidate(frame);
            _context.refresh_frame();
        }
        _context.status(QStringLiteral("The selection is outside the active layer"));
        return false;
    }
    TileUndo undo(QSize(project.width(), project.height()), frame, target.id, *image);
    // The whole image, as a crop can clear pixels anywhere in it.
    undo.capture(image->rect());
    QImage kept = empty_image(image->width(), image->height());
    {
        QPainter clip(&kept);
        // Draws only the part inside the path onto a transparent image. This painter has to end
        // before the result is read below.
        clip.setClipPath(path, Qt::ReplaceClip);
        clip.drawImage(0, 0, *image);
    }
    {
        QPainter painter(image);
        // Source copies transparent pixels too; SourceOver would leave the old artwork showing
        // through them.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, kept);
    }
    std::optional<RasterUndoCommand> record = undo.finish();
    if (!record) {
        edit.discard();
        if (created) {
            _context.invalidate(frame);
            _context.refresh_frame();
        }
        _context.status(QStringLiteral("Crop made no pixel change"));
        return false;
    }
    record->created_key = created;
    record->duplicate_held = created;
    edit.add_dirty(image->rect());
    edit.close();
    _context.undo_record(*record);
    _context.invalidate(frame);
    _context.refresh_frame();
    _context.content_changed(frame);
    _context.status(QStringLiteral("Active layer cropped to the drawing selection"));
    _context.update();
    return true;
}

void SelectionTool::paint_overlay(QPainter& painter, double cosmetic_width)
{
    const CanvasSelection& selection = _context.selection();
    if (selection.path.isEmpty())
        return;
    // While a transform drags, the outline and pivot follow its matrix.
    const TransformTool& transform = _context.family<TransformTool>();
    const QTransform shown = transform.transforming() ? transform.matrix() : QTransform();
    const QPointF pivot = shown.map(selection.pivot);
    painter.save();
    QPen outline(SELECTION_OUTLINE, cosmetic_width, Qt::DashLine);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shown.map(selection.path));
    // Asks the active tool for the mark, which need not be this one, as the outline is also shown
    // during a transform.
    _context.tool(_context.active_tool()).paint_pivot_mark(painter, pivot, cosmetic_width);
    painter.restore();
}

} // namespace morvane
