// Fill, eyedropper and colour drops: a fill gesture collects seed points, the fill controller
// computes the mask from the visible artwork on its worker, and the outcome, arriving later, is
// composed into the frame and layer the request was made for, if they are still as they were.

#include <cmath>
#include <utility>

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QScopeGuard>

#include "canvas/raster_canvas.h"
#include "core/health/crash_log.h"
#include "core/util/numeric.h"

namespace morvane {

void RasterCanvas::set_colordrop_options(double threshold, double gap_close, bool contiguous,
                                         const QString& reference_mode, double expand, double feather)
{
    const ColordropOptions options =
        colordrop_options(threshold, gap_close, contiguous, reference_mode, expand, feather);
    _colordrop_threshold = options.threshold;
    _colordrop_gap_close = options.gap_close;
    _colordrop_contiguous = options.contiguous;
    _colordrop_reference_mode = options.reference_mode;
    _colordrop_expand = options.expand;
    _colordrop_feather = options.feather;
}

bool RasterCanvas::_validate_fill_target(QPointF point)
{
    const CanvasProject::PaintTarget target = _project.active_paint_target();
    FillTargetFacts facts;
    facts.busy = _fill_busy;
    facts.raster = target.raster;
    facts.locked = target.locked;
    facts.visible = target.visible;
    facts.opacity = target.opacity;
    facts.point = point;
    facts.frame = QSize(_project.width(), _project.height());
    facts.color_alpha = _brush.color.alpha();
    const FillCheck check = validate_fill_target(facts);
    if (!check.accepted && !check.message.isEmpty())
        Q_EMIT status_changed(check.message);
    return check.accepted;
}

// --- Gesture ----------------------------------------------------------------------------------

void RasterCanvas::_begin_fill_brush(QPointF point)
{
    if (!_validate_fill_target(point))
        return;
    _fill_stroking = true;
    _fill_stroke_points = QList<QPointF>{point};
    _prepare_fill_region(point);
}

void RasterCanvas::_prepare_fill_region(QPointF point)
{
    if (!_background_preparation_allowed())
        return;
    // A moved layer's reference is drawn anew at the release, so nothing prepared would match it.
    const int frame = _project.current_frame();
    if (!_project.active_layer_transform(frame).isIdentity())
        return;
    const QImage reference = _fill_reference_image();
    if (!reference.isNull())
        _fill_controller->prepare_fill(reference, point, _fill_options(_colordrop_threshold));
}

void RasterCanvas::_continue_fill_brush(QPointF point)
{
    if (!_fill_stroking || !inside_frame(point, QSize(_project.width(), _project.height())))
        return;
    if (!_fill_stroke_points.isEmpty()) {
        const QPointF d = point - _fill_stroke_points.back();
        if (std::hypot(d.x(), d.y()) < fill_seed_spacing(_brush.size))
            return;
    }
    _fill_stroke_points.append(point);
}

void RasterCanvas::_finish_fill_brush()
{
    if (!_fill_stroking)
        return;
    _fill_stroking = false;
    const QList<QPointF> points = std::exchange(_fill_stroke_points, {});
    if (!points.isEmpty())
        _request_fill_commit(points, _colordrop_threshold, _brush.color);
}

// --- Request ----------------------------------------------------------------------------------

QImage RasterCanvas::_fill_reference_image()
{
    // The latest strokes must be in the project's images before the scene is taken.
    if (_refresh_timer->isActive()) {
        _refresh_timer->stop();
        _flush_refresh_region();
    }
    const int frame = _project.current_frame();
    const QImage scene = _project.reference_composite(frame, _colordrop_reference_mode);
    return fill_reference_in_layer(scene, _project.active_layer_transform(frame),
                                   QSize(_project.width(), _project.height()));
}

FillBrushOptions RasterCanvas::_fill_options(int threshold) const
{
    FillBrushOptions options;
    options.threshold = clamp(threshold, 0, 100);
    options.gap_close = _colordrop_gap_close;
    options.contiguous = _colordrop_contiguous;
    options.expand = _colordrop_expand;
    options.feather = _colordrop_feather;
    return options;
}

void RasterCanvas::_request_fill_commit(const QList<QPointF>& points, int threshold, const QColor& color)
{
    if (points.isEmpty() || !_validate_fill_target(points.front())) {
        _fill_controller->cancel_preparation();
        return;
    }
    const QImage reference = _fill_reference_image();
    if (reference.isNull()) {
        _fill_controller->cancel_preparation();
        Q_EMIT status_changed(QStringLiteral("Fill reference could not be prepared"));
        return;
    }
    const int request_id = _fill_controller->request_fill(reference, points, _fill_options(threshold));

    const CanvasProject::PaintTarget target = _project.active_paint_target();
    FillRequestContext context;
    context.project_generation = _project_generation;
    context.frame = _project.current_frame();
    context.layer_id = target.id;
    context.layer_revision = target.revision;
    context.color = color;
    context.selection = _selection.path;
    _fill_request_context[request_id] = context;
    _fill_busy = true;
    setCursor(Qt::BusyCursor);
    // The layers under the filled one blend before the outcome arrives, for the patch that
    // refreshes the composite.
    _prepare_patch_stack();
}

void RasterCanvas::_restore_fill_cursor()
{
    if (_tool == ToolId::fill)
        setCursor(_colordrop_cursor);
    else
        setCursor(Qt::ArrowCursor);
}

// --- Outcome ----------------------------------------------------------------------------------

void RasterCanvas::_fill_ready(int request_id, const std::optional<FillBrushResult>& result)
{
    std::optional<FillRequestContext> context;
    if (const auto found = _fill_request_context.find(request_id); found != _fill_request_context.end()) {
        context = std::move(found->second);
        _fill_request_context.erase(found);
    }
    _fill_busy = false;
    _restore_fill_cursor();

    std::optional<CanvasProject::PaintTarget> layer;
    std::optional<FillLayerNow> layer_now;
    if (context) {
        layer = _project.paint_target(context->layer_id);
        if (layer)
            layer_now = FillLayerNow{layer->revision, layer->locked};
    }
    const FillOutcome outcome =
        judge_fill_outcome(context ? &*context : nullptr, _project_generation, result.has_value(),
                           _project.current_frame(), _project.active_paint_target().id, layer_now);
    if (outcome.action != FillOutcomeAction::apply) {
        if (!outcome.message.isEmpty())
            Q_EMIT status_changed(outcome.message);
        return;
    }

    const OwnEdit own(*this);
    const int frame = context->frame;
    const QString layer_id = context->layer_id;
    const bool alpha_locked = layer->alpha_locked;
    const CanvasProject::EditMarks marks = _project.note_edit_marks(frame, layer_id);
    const std::shared_ptr<QImage> image = _project.edit_image(frame, layer_id, alpha_locked);
    if (!image || image->isNull()) {
        Q_EMIT status_changed(QStringLiteral("Fill could not edit the target layer"));
        return;
    }
    // A key made for this fill goes again on every way out before the record does, a failure
    // thrown while laying the patch included.
    bool key_settled = !marks.created;
    const auto give_back_key = [&] {
        if (key_settled)
            return;
        key_settled = true;
        _project.restore_edit_marks(marks);
    };
    const auto give_back_on_failure = qScopeGuard([&]() noexcept {
        try {
            give_back_key();
        } catch (...) {
            append_crash_record(std::current_exception());
        }
    });
    const QRect area = fill_area(result->dirty, image->rect());
    if (area.isEmpty() || result->mask.isNull()) {
        give_back_key();
        Q_EMIT status_changed(QStringLiteral("Fill produced an invalid mask"));
        return;
    }
    // The patch is laid along scanlines of the one pixel format.
    if (image->format() != QImage::Format_ARGB32_Premultiplied) {
        give_back_key();
        Q_EMIT status_changed(QStringLiteral("Fill could not open the target raster"));
        return;
    }
    TileUndo undo(QSize(_project.width(), _project.height()), frame, layer_id, *image);
    const bool current = frame == _project.current_frame();
    // Inside a key the frame already had, the composite takes the filled layer band by band as
    // the patch is laid, while those rows are in the cache.
    const qint64 composite_before = _composite.cacheKey();
    bool split_kept = false;
    const bool banded = current && !marks.created && _begin_fill_bands(frame, layer_id, *image, area, split_kept);
    // A split kept from refused bands serves _patch_filled_layer alone, which releases it; every
    // other way out lets go too, the refreshes below before they composite the frame anew.
    const auto release_kept_split = [&] {
        if (!std::exchange(split_kept, false))
            return;
        if (_patch_stack && _patch_stack->frame() == frame && _patch_stack->layer_id() == layer_id)
            _patch_stack->release_layers();
    };
    const auto release_on_exit = qScopeGuard([&]() noexcept { release_kept_split(); });
    FillBandLaid laid;
    if (banded)
        laid = [this, &drawing = std::as_const(*image)](const QRect& band) { _patch_stack->patch_band(drawing, band); };
    // Captured, coloured, laid and compared in one pass; under alpha lock only pixels already
    // painted take the colour.
    std::optional<RasterUndoCommand> record;
    {
        bool laid_all = false;
        const auto close_bands = qScopeGuard([&] {
            if (!banded)
                return;
            _end_fill_bands();
            // Bands left unlaid leave the composite unfinished: it is made again when next shown.
            if (!laid_all) {
                _composite = QImage();
                _composite_frame = -1;
            }
        });
        record = lay_fill_patch(undo, result->mask, area, context->selection, context->color, alpha_locked,
                                result->selected.get(), laid);
        laid_all = true;
    }
    const qint64 composite_banded = _composite.cacheKey();
    if (!record) {
        release_kept_split();
        give_back_key();
        invalidate(frame);
        if (current)
            refresh_frame();
        Q_EMIT status_changed(QStringLiteral("Fill made no pixel change"));
        return;
    }
    key_settled = true;
    _project.mark_dirty(frame, layer_id);
    record->created_key = marks.created;
    record->duplicate_held = marks.created && alpha_locked;
    Q_EMIT undo_command(*record);
    Q_EMIT content_changed(frame);
    invalidate(frame);
    if (!current)
        return;
    // A new key shows another drawing across the whole frame. Inside a key it already had, the
    // layer changed only in the patch: blended onto the kept layers under it where that is exact
    // (as it was laid, unless the composite was replaced since), else composited alone, or whole
    // when it covers most of the frame.
    if (banded && _composite.cacheKey() == composite_banded) {
        _finish_composite_patch(composite_before, area, frame, layer_id);
        return;
    }
    if (!marks.created && _patch_filled_layer(frame, layer_id, *image, area))
        return;
    release_kept_split();
    const qint64 frame_pixels = qint64(_project.width()) * _project.height();
    if (marks.created || 2 * qint64(area.width()) * area.height() > frame_pixels) {
        refresh_frame();
        return;
    }
    refresh_region(QRectF(area));
    _refresh_timer->stop();
    _flush_refresh_region();
}

bool RasterCanvas::_patch_filled_layer(int frame, const QString& layer_id, const QImage& drawing, const QRect& area)
{
    // A stroke under way owns the stack.
    if (_drawing || _composite.isNull() || _composite_frame != frame)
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
    if (_drawing || _composite.isNull() || _composite_frame != frame)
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

void RasterCanvas::_fill_failed(const QString& message)
{
    _fill_request_context.clear();
    _fill_busy = false;
    _restore_fill_cursor();
    Q_EMIT status_changed(QStringLiteral("Fill failed safely: ") + message);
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
        _request_fill_commit(QList<QPointF>{point}, _colordrop_threshold, color);
        event->acceptProposedAction();
    });
}

} // namespace morvane
