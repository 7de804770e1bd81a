/*
 * Turns a drag into a gradient fill of the active raster layer. The press checks the paint target
 * and opens the drag, moves only shift the end point for the dashed preview, and the release does
 * all the pixel work. It opens an edit on the current frame's key, fills the selection or the
 * frame, and compares the result with what was there. A change closes the edit and hands over an
 * undo record; no change discards the edit, so the key's marks go back.
 */
#include "canvas/tools/gradient_tool.h"

#include <QPainter>
#include <QPen>

#include "canvas/canvas_project.h"
#include "canvas/selection_geometry.h"
#include "canvas/tools/tool_context.h"
#include "core/brush/brush_engine.h"
#include "core/brush/tile_undo.h"

namespace morvane {

// An invalid secondary colour keeps the one already set, so the style can be changed alone.
void GradientTool::set_options(const QString& style, const QColor& secondary_color)
{
    _style = gradient_style_from_text(style);
    if (secondary_color.isValid())
        _secondary_color = secondary_color;
}

void GradientTool::press(const ToolPointer& pointer)
{
    const CanvasProject::PaintTarget target = _context.project().active_paint_target();
    if (!target.raster) {
        _context.status(QStringLiteral("Gradient works on raster layers"));
        return;
    }
    if (target.locked) {
        _context.status(QStringLiteral("Active layer is locked"));
        return;
    }
    _dragging = true;
    _start = pointer.point;
    _end = pointer.point;
    _context.update();
}

bool GradientTool::move(const ToolPointer& pointer)
{
    if (!_dragging)
        return false;
    _end = pointer.point;
    _context.update();
    return true;
}

void GradientTool::release()
{
    if (!_dragging)
        return;
    _dragging = false;
    const CanvasProject& project = _context.project();
    const CanvasProject::PaintTarget target = project.active_paint_target();
    const int frame = project.current_frame();
    // With alpha lock, a key created here starts from the held drawing's pixels: SourceAtop paints
    // only where there is alpha already, so a blank key would take no paint.
    PixelEdit edit = project.begin_edit(frame, target.id, target.alpha_locked);
    const bool created = edit.marks().created;
    QImage& image = edit.image();

    const int width = project.width();
    const int height = project.height();
    const QPainterPath area_path = gradient_target(_context.selection().path, width, height);
    const QRectF area = gradient_area(area_path, width, height);
    if (area.isEmpty()) {
        // Nothing to fill: a key made just for this edit is taken back.
        if (created)
            edit.discard();
        _context.update();
        return;
    }

    TileUndo undo(QSize(width, height), frame, target.id, image);
    const QBrush brush = gradient_brush(_style, _start, _end, _context.brush().color, _secondary_color);
    const auto open_painter = [&](QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        if (target.alpha_locked)
            painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    };
    // Rounded outwards to whole pixels: an area spanning x 10.2 to 20.7 gives columns 10 to 20.
    const QRect pixels = area.toAlignedRect();
    std::optional<RasterUndoCommand> record;
    if (is_pixel_rectangle(area_path, pixels)) {
        // A whole-pixel rectangle (the frame without a selection) covers the same pixels as a
        // rectangle fill, which Qt draws on its fast path. It is filled band by band on the pool,
        // each band captured, filled and compared while it is in the cache; in whole rows, as
        // Qt's gradients step along each span from its start.
        record = undo.edit_and_finish(
            pixels,
            [&](QImage& view, const QRect& band) {
                QPainter painter(&view);
                open_painter(painter);
                // The view's origin is the band's corner while the rectangle and brush stay in
                // frame coordinates. For a band starting at row 64, frame row 64 lands on view row
                // 0, and the gradient runs on unbroken from band to band.
                painter.translate(-band.topLeft());
                painter.fillRect(band, brush);
            },
            {}, TileUndo::Bands::whole_rows);
        edit.add_dirty(pixels);
        edit.flush();
    } else {
        // The old pixels must be captured before the painter below touches them.
        undo.capture(area);
        {
            QPainter painter(&image);
            open_painter(painter);
            painter.fillPath(area_path, brush);
        }
        edit.add_dirty(pixels);
        edit.flush();
        record = undo.finish();
    }
    if (record) {
        edit.close();
        record->created_key = created;
        // Matches the flag given to begin_edit: only an alpha-locked layer had the held drawing
        // copied into its new key.
        record->duplicate_held = created && target.alpha_locked;
        _context.undo_record(*record);
        _context.status(gradient_status_text(_style));
    } else {
        // No pixel changed: the key's marks go back to what they were, a created key with them.
        edit.discard();
    }
    _context.invalidate(frame);
    _context.refresh_region(area);
    _context.content_changed(frame);
    _context.update();
}

void GradientTool::paint_overlay(QPainter& painter, double cosmetic_width)
{
    if (!_dragging)
        return;
    painter.save();
    QPen pen(QColor(0xF3, 0xD1, 0x5C), cosmetic_width);
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(_start, _end);
    // Scaled with the line width, so the end marks keep their proportion to it: a width of 0.5
    // gives a radius of 2.25.
    const double radius = 4.5 * cosmetic_width;
    painter.drawEllipse(_start, radius, radius);
    painter.drawEllipse(_end, radius, radius);
    painter.restore();
}

} // namespace morvane
