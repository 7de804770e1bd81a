/*
 * Draws one shape per drag. The press and moves only keep two end points, the second snapped to
 * the guides, and the overlay previews the outline between them. The release checks the paint
 * target, opens an edit, captures the old pixels, paints and compares. A change becomes one undo
 * record; without one, a key created for the shape is taken back.
 */
#include "canvas/tools/shape_tool.h"

#include <algorithm>

#include <QPainter>
#include <QPen>

#include "canvas/canvas_project.h"
#include "canvas/tools/tool_context.h"
#include "core/brush/brush_engine.h"
#include "core/brush/tile_undo.h"

namespace morvane {

bool ShapeTool::set_shape_type(const QString& name)
{
    if (!is_shape_type(name))
        return false;
    _shape_type = name;
    return true;
}

// An invalid fill colour leaves the last one in place.
void ShapeTool::set_options(bool stroke, bool fill, const QColor& fill_color)
{
    _shape_stroke = stroke;
    _shape_fill = fill;
    if (fill_color.isValid())
        _shape_fill_color = fill_color;
}

// Used for both the preview and the final painting, so what is committed has the outline that was
// shown.
QPainterPath ShapeTool::shape_outline() const
{
    return shape_path(_shape_type, _shape_start, _shape_end);
}

// Starting playback drops the open drag without painting it.
void ShapeTool::playback_changed(bool active)
{
    if (active)
        _shaping = false;
}

// The layer is not looked at here: a drag over a text or locked layer is previewed and then
// refused by the release.
void ShapeTool::press(const ToolPointer& pointer)
{
    _shaping = true;
    _shape_start = pointer.point;
    _shape_end = pointer.point;
    _shape_constraint_vector.reset();
    _context.update();
}

bool ShapeTool::move(const ToolPointer& pointer)
{
    if (!_shaping)
        return false;
    const CanvasProject& project = _context.project();
    const GuideSnap snap = snap_shape_end(_shape_type, project.active_layer_transform(project.current_frame()),
                                          _shape_start, pointer.point, _shape_constraint_vector,
                                          _context.guide_settings());
    _shape_end = snap.point;
    // Handed back to the snap on the next move, so it knows the direction this drag already
    // follows. The press clears it for a fresh choice.
    _shape_constraint_vector = snap.direction;
    _context.update();
    return true;
}

void ShapeTool::release()
{
    if (!_shaping)
        return;
    // Ended before the checks, so a refused shape's preview goes with the update that follows.
    _shaping = false;
    _shape_constraint_vector.reset();
    const CanvasProject& project = _context.project();
    const CanvasProject::PaintTarget target = project.active_paint_target();
    if (!target.raster) {
        _context.status(QStringLiteral("Shapes require a raster layer; rasterize the text layer first"));
        _context.update();
        return;
    }
    if (target.locked) {
        _context.status(QStringLiteral("Active layer is locked"));
        _context.update();
        return;
    }
    const BrushEngine& brush = _context.brush();
    const QPainterPath outline = shape_outline();
    // One rectangle, widened for the brush size, serves the capture, the dirty mark and the
    // refresh. Paint outside it would be missing from the undo.
    const QRectF bounds = shape_bounds(outline, brush.size);
    const int frame = project.current_frame();
    // Under alpha lock, a new key gets the held drawing's pixels, as SourceAtop needs existing
    // alpha to paint on.
    PixelEdit edit = project.begin_edit(frame, target.id, target.alpha_locked);
    const bool created = edit.marks().created;
    QImage& image = edit.image();

    TileUndo undo(QSize(project.width(), project.height()), frame, target.id, image);
    undo.capture(bounds);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        if (target.alpha_locked)
            painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        // Qt takes a pen width of 0 as a cosmetic one-pixel line, whatever the scale; the 0.05
        // floor keeps a tiny brush a true width.
        if (_shape_stroke)
            painter.setPen(QPen(brush.color, std::max(0.05, brush.size), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        else
            painter.setPen(Qt::NoPen);
        painter.setBrush(_shape_fill ? QBrush(_shape_fill_color) : QBrush(Qt::NoBrush));
        painter.drawPath(outline);
    }

    std::optional<RasterUndoCommand> record = undo.finish();
    // Reached, for one, when stroke and fill are both off, or when an alpha-locked layer is
    // transparent under the shape.
    if (!record) {
        if (created)
            edit.discard();
        _context.invalidate(frame);
        _context.refresh_region(bounds);
        _context.status(target.alpha_locked
                            ? QStringLiteral("Alpha Lock protected transparent pixels; shape made no change")
                            : QStringLiteral("Shape made no pixel change"));
        _context.update();
        return;
    }
    edit.add_dirty(bounds.toAlignedRect());
    edit.close();
    _context.content_changed(frame);
    record->created_key = created;
    record->duplicate_held = created && target.alpha_locked;
    _context.undo_record(*record);
    _context.invalidate(frame);
    _context.refresh_region(bounds);
    _context.update();
}

void ShapeTool::paint_overlay(QPainter& painter, double cosmetic_width)
{
    if (!_shaping)
        return;
    const BrushEngine& brush = _context.brush();
    painter.save();
    if (_shape_stroke) {
        // Never thinner than the cosmetic width: a brush of 1 under a width of 3 previews at 3,
        // while the release paints it at 1.
        QPen pen(brush.color, std::max(cosmetic_width, brush.size));
        pen.setStyle(Qt::DashLine);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
    } else {
        painter.setPen(Qt::NoPen);
    }
    if (_shape_fill) {
        QColor fill = _shape_fill_color;
        // 90 of 255, about a third, so the artwork shows through the preview; the release fills
        // with the colour's own alpha.
        fill.setAlpha(90);
        painter.setBrush(fill);
    } else {
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawPath(shape_outline());
    painter.restore();
}

} // namespace morvane
