// The canvas's side of fills and colour drops: the fill tool's patch reaches the composite band
// by band as it is laid or after, and a colour dropped on the canvas asks the fill tool for a
// fill at the drop point.

#include <exception>
#include <utility>

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>

#include "canvas/raster_canvas.h"
#include "canvas/tools/fill_tool.h"
#include "core/health/crash_log.h"

namespace morvane {

void RasterCanvas::set_colordrop_options(double threshold, double gap_close, bool contiguous,
                                         const QString& reference_mode, double expand, double feather)
{
    tool<FillTool>().set_options(colordrop_options(threshold, gap_close, contiguous, reference_mode, expand, feather));
}

FillBrushController* RasterCanvas::fill_controller() const
{
    return &tool<FillTool>().controller();
}

// --- The patch in the composite ---------------------------------------------------------------

ToolContext::CompositePatch::CompositePatch(RasterCanvas& canvas, int frame, const QString& layer_id,
                                            const QImage& drawing, const QRect& area, bool may_band)
    : _canvas(canvas), _frame(frame), _layer_id(layer_id), _drawing(drawing), _area(area),
      _composite_before(canvas._composite.cacheKey())
{
    _banded = may_band && _canvas._begin_fill_bands(frame, layer_id, drawing, area, _split_kept);
    _bands_open = _banded;
}

ToolContext::CompositePatch::~CompositePatch()
{
    try {
        close_bands(false);
    } catch (...) {
        append_crash_record(std::current_exception());
    }
    try {
        release_kept_split();
    } catch (...) {
        append_crash_record(std::current_exception());
    }
}

FillBandLaid ToolContext::CompositePatch::bands()
{
    if (!_banded)
        return {};
    return [this](const QRect& band) { _canvas._patch_stack->patch_band(_drawing, band); };
}

void ToolContext::CompositePatch::close_bands(bool all)
{
    if (!std::exchange(_bands_open, false))
        return;
    _canvas._end_fill_bands();
    // Bands left unlaid leave the composite unfinished: it is made again when next shown.
    if (!all) {
        _canvas._composite = QImage();
        _canvas._composite_frame = -1;
    }
}

void ToolContext::CompositePatch::laid()
{
    close_bands(true);
    _composite_banded = _canvas._composite.cacheKey();
}

// A split kept from refused bands serves _patch_filled_layer alone, which releases it; every
// other way out lets go too, the refreshes before they composite the frame anew.
void ToolContext::CompositePatch::release_kept_split()
{
    if (!std::exchange(_split_kept, false))
        return;
    const std::optional<PatchStack>& stack = _canvas._patch_stack;
    if (stack && stack->frame() == _frame && stack->layer_id() == _layer_id)
        _canvas._patch_stack->release_layers();
}

void ToolContext::CompositePatch::drop()
{
    release_kept_split();
}

void ToolContext::CompositePatch::show(bool created_key)
{
    if (_banded && _canvas._composite.cacheKey() == _composite_banded) {
        _canvas._finish_composite_patch(_composite_before, _area, _frame, _layer_id);
        return;
    }
    if (!created_key && _canvas._patch_filled_layer(_frame, _layer_id, _drawing, _area))
        return;
    release_kept_split();
    const qint64 frame_pixels = qint64(_canvas._project.width()) * _canvas._project.height();
    if (created_key || 2 * qint64(_area.width()) * _area.height() > frame_pixels) {
        _canvas.refresh_frame();
        return;
    }
    _canvas.refresh_region(QRectF(_area));
    _canvas._refresh_timer->stop();
    _canvas._flush_refresh_region();
}

bool RasterCanvas::_patch_filled_layer(int frame, const QString& layer_id, const QImage& drawing, const QRect& area)
{
    // A stroke under way owns the stack.
    if (_live_paint || _composite.isNull() || _composite_frame != frame)
        return false;
    if (!_hold_patch_stack(frame, layer_id, std::nullopt))
        return false;
    const qint64 composite_before = _composite.cacheKey();
    const bool patched = _patch_stack->patch(_composite, drawing, area);
    // The project may evict the layers' images again; the blended layers under this one stay.
    _patch_stack->release_layers();
    if (!patched)
        return false;
    _finish_composite_patch(composite_before, area, frame, layer_id);
    return true;
}

bool RasterCanvas::_begin_fill_bands(int frame, const QString& layer_id, const QImage& drawing, const QRect& area,
                                     bool& split_kept)
{
    if (_live_paint || _composite.isNull() || _composite_frame != frame)
        return false;
    // Layers held from before may come from another split (a stroke's, bypassing a filter).
    const bool held_before = _patch_stack && _patch_stack->frame() == frame && _patch_stack->layer_id() == layer_id
        && _patch_stack->has_layers();
    if (!_hold_patch_stack(frame, layer_id, std::nullopt))
        return false;
    if (_patch_stack->begin_bands(_composite, _composite_spare, drawing, area))
        return true;
    // The fill changes only the layer's own drawing, which the split leaves to the caller: what
    // it holds is what a split after the fill would give.
    if (held_before)
        _patch_stack->release_layers();
    else
        split_kept = true;
    return false;
}

void RasterCanvas::_end_fill_bands()
{
    _patch_stack->end_bands();
    _patch_stack->release_layers();
}

// --- Colour drops -----------------------------------------------------------------------------

QPointF RasterCanvas::_fill_point_at(QPointF widget_point) const
{
    bool invertible = false;
    const QTransform widget_to_scene = canvas_transform().inverted(&invertible);
    if (!invertible)
        return QPointF();
    const QPointF scene = widget_to_scene.map(widget_point);
    bool layer_invertible = false;
    const QTransform scene_to_layer =
        _project.active_layer_transform(_project.current_frame()).inverted(&layer_invertible);
    return layer_invertible ? scene_to_layer.map(scene) : scene;
}

void RasterCanvas::dragEnterEvent(QDragEnterEvent* event)
{
    _guarded([&] {
        if (mime_colordrop_color(event->mimeData()).isValid() && !_playback)
            event->acceptProposedAction();
        else
            event->ignore();
    });
}

void RasterCanvas::dragMoveEvent(QDragMoveEvent* event)
{
    _guarded([&] {
        if (mime_colordrop_color(event->mimeData()).isValid() && !_playback)
            event->acceptProposedAction();
        else
            event->ignore();
    });
}

void RasterCanvas::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
}

void RasterCanvas::dropEvent(QDropEvent* event)
{
    _guarded([&] {
        const QColor color = mime_colordrop_color(event->mimeData());
        if (!color.isValid() || _playback) {
            event->ignore();
            return;
        }
        const QPointF point = _fill_point_at(event->position());
        set_color(color);
        tool<FillTool>().request_fill(QList<QPointF>{point}, color);
        event->acceptProposedAction();
    });
}

} // namespace morvane
