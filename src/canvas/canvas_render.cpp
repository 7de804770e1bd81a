// Rendering: the paint order, the cached composite with its full and coalesced partial refresh,
// onion ghosts, playback proxies and their prewarm queue, and the caches' upkeep.

#include <algorithm>
#include <cmath>
#include <utility>

#include <QBackingStore>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>

#include "canvas/raster_canvas.h"
#include "canvas/tools/transform_tool.h"
#include "core/common/constants.h"
#include "core/common/image.h"
#include "core/common/vector_state.h"
#include "core/health/memory.h"
#include "core/util/numeric.h"

namespace morvane {

std::size_t OnionCacheKeyHash::operator()(const OnionCacheKey& key) const noexcept
{
    return qHash(key.mode, qHash(key.tint, qHash(key.frame)));
}

std::size_t ProxyCacheKeyHash::operator()(const ProxyCacheKey& key) const noexcept
{
    return qHash(key.scale_key, qHash(key.frame));
}

namespace {

const QColor SURROUND(0x20, 0x22, 0x25);

double elapsed_since(const PerformanceClock& clock, double start_ms)
{
    return clock() - start_ms;
}

} // namespace

QRectF RasterCanvas::_resolution_gate_rect() const
{
    return QRectF(0.0, 0.0, _project.width(), _project.height());
}

QRectF RasterCanvas::_workspace_rect() const
{
    const double w = _project.width();
    const double h = _project.height();
    return _allow_offcanvas_workspace ? QRectF(-w, -h, 3.0 * w, 3.0 * h) : _resolution_gate_rect();
}

double RasterCanvas::_ring_camera_zoom() const
{
    return _project.camera_zoom(_project.current_frame());
}

void RasterCanvas::paintEvent(QPaintEvent* event)
{
    _guarded([&] {
        QPainter painter(this);
        paint_canvas(painter, event->rect());
    });
}

void RasterCanvas::paint_canvas(QPainter& painter, const QRect& exposed)
{
    const double started = _clocks.paint();
    const int frame = _project.current_frame();

    painter.save();
    if (!exposed.contains(rect()))
        painter.setClipRect(exposed, Qt::IntersectClip);

    const bool interactive = _playback || _scrubbing;
    // A scrub that outran the decodes ahead has the frame's drawings decoded now; the workers
    // do not hold that up with frames it may never show.
    if (_scrubbing && _scrub_shown_frame != frame && !_proxy_kept(frame) && !_project.frame_ready(frame))
        _project.keep_decodes_ahead_of(frame);
    const QImage proxy = interactive ? _proxy_image(frame) : QImage();
    if (_scrubbing)
        _decode_ahead_of_scrub(frame, 6);
    // Playback and scrubbing show a new frame with nearly every paint.
    const bool keep = !interactive && _keep_view_base;
    painter.save();
    if (!keep || !_draw_view_base(painter, exposed))
        _paint_underlay(painter, exposed, proxy);
    if (!interactive) {
        if (!_allow_offcanvas_workspace) {
            painter.resetTransform();
            painter.setClipPath(_canvas_clip(), Qt::IntersectClip);
        }
        const QTransform scene_to_widget = canvas_transform();
        painter.setTransform(scene_to_widget);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.setOpacity(1.0);

        painter.save();
        painter.setTransform(_project.active_layer_transform(frame) * scene_to_widget);
        const double cosmetic_width = 1.0 / std::max(0.02, view_scale());
        for (CanvasTool* family : _overlay_tools)
            family->paint_overlay(painter, cosmetic_width);
        painter.restore();
        _draw_guide_overlays(painter);
    }
    painter.restore();
    painter.setOpacity(1.0);

    if (keep)
        _draw_view_gates(painter);
    else
        _draw_gate_and_grid_overlays(painter);

    if (!_playback)
        tool(_tool).paint_widget_overlay(painter);
    painter.restore();

    _performance_governor.record_viewport_paint(elapsed_since(_clocks.paint, started), interactive);
}

QPainterPath RasterCanvas::_canvas_clip() const
{
    QPolygonF outline = canvas_polygon();
    for (QPointF& corner : outline)
        corner = QPointF(round_half_even(corner.x()), round_half_even(corner.y()));
    QPainterPath clip;
    clip.addPolygon(outline);
    return clip;
}

// Everything under the tool overlays: the surround, the background and the frame (or its proxy)
// with the ghosts. Leaves the painter clipped to the canvas outside the off-canvas workspace.
void RasterCanvas::_paint_underlay(QPainter& painter, const QRect& exposed, const QImage& proxy)
{
    const int frame = _project.current_frame();
    const QRectF gate = _resolution_gate_rect();
    const QTransform view = view_transform();
    painter.fillRect(exposed, SURROUND);

    // Filling and drawing over exactly the gate needs no clip to it. A proxy is the frame on its
    // opaque background colour over the whole gate, so the fill under it would never show.
    if (proxy.isNull()) {
        painter.save();
        painter.setTransform(view);
        if (_project.transparent_background())
            painter.fillRect(gate, _checker);
        else
            painter.fillRect(gate, _project.background_color());
        painter.restore();
    }
    // Qt's solid fills leave the vector registers dirty for the draws below.
    settle_vector_state();
    if (_playback || _scrubbing) {
        painter.setTransform(view);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(gate, proxy);
        return;
    }
    painter.save();
    if (!_allow_offcanvas_workspace) {
        painter.resetTransform();
        painter.setClipPath(_canvas_clip(), Qt::IntersectClip);
    }
    painter.setTransform(canvas_transform());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (_composite.isNull() || _composite_frame != frame) {
        _composite = _project.composite(frame);
        _composite_frame = frame;
    }
    const bool ghosts = _onion_enabled && _update_onion_stack();
    if (!ghosts)
        _ghosted_frame = QImage();
    if (ghosts && _merge_ghosts) {
        painter.drawImage(gate, _ghosted_frame_image());
    } else {
        if (ghosts)
            _draw_onion_stack(painter);
        painter.setOpacity(1.0);
        painter.drawImage(gate, _composite);
    }
    painter.restore();
}

namespace {

// The format of the pixels the painter finally lands in, so that a picture kept in it and drawn
// pixel for pixel shows what painting there directly would.
QImage::Format device_format(QPainter& painter, const QWidget& widget)
{
    QPaintDevice* device = painter.device();
    if (device->devType() == QInternal::Image)
        return static_cast<QImage*>(device)->format();
    if (widget.backingStore() && widget.backingStore()->paintDevice()->devType() == QInternal::Image)
        return static_cast<QImage*>(widget.backingStore()->paintDevice())->format();
    return QImage::Format_ARGB32_Premultiplied;
}

} // namespace

bool RasterCanvas::_draw_view_base(QPainter& painter, const QRect& exposed)
{
    const int frame = _project.current_frame();
    if (_composite.isNull() || _composite_frame != frame) {
        _composite = _project.composite(frame);
        _composite_frame = frame;
    }
    const bool ghosts = _onion_enabled && _update_onion_stack();
    ViewBaseKey key;
    key.view = view_transform();
    key.scene_to_widget = canvas_transform();
    key.size = size();
    key.device_pixel_ratio = painter.device()->devicePixelRatio();
    key.format = device_format(painter, *this);
    key.frame_size = QSize(_project.width(), _project.height());
    key.frame = frame;
    key.composite = _composite.cacheKey();
    key.ghosts = ghosts ? _onion_stack.cacheKey() : 0;
    key.merged_ghosts = _merge_ghosts;
    key.transparent = _project.transparent_background();
    key.background = _project.background_color().rgba();
    key.offcanvas = _allow_offcanvas_workspace;
    if (!_view_base_valid || !(key == _view_base_key)) {
        // A picture is made when a whole paint finds the view as the paint before it left it:
        // one that changes with every paint (a zoom or pan gesture) would never be drawn again,
        // and painting all of the widget for a small exposed part would slow that paint.
        const bool repeated = key == _view_base_key;
        _view_base_key = key;
        _view_base_valid = false;
        _view_base_stale = QRegion();
        if (!repeated || !exposed.contains(rect()))
            return false;
        const QSize pixels = QSize(width(), height()) * key.device_pixel_ratio;
        if (_view_base.size() != pixels || _view_base.format() != key.format)
            _view_base = QImage(pixels, key.format);
        _view_base.setDevicePixelRatio(key.device_pixel_ratio);
        QPainter base(&_view_base);
        _paint_underlay(base, rect(), QImage());
        base.end();
        _view_base_valid = true;
    } else if (!_view_base_stale.isEmpty()) {
        // Clipped to whole rows, a repaint puts down the pixels a whole one does there.
        QPainter base(&_view_base);
        base.setClipRegion(_view_base_stale);
        _paint_underlay(base, _view_base_stale.boundingRect(), QImage());
        base.end();
        _view_base_stale = QRegion();
    }
    painter.save();
    painter.resetTransform();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(0.0, 0.0), _view_base);
    painter.restore();
    return true;
}

void RasterCanvas::_draw_view_gates(QPainter& painter)
{
    // Unantialiased outlines that never cross put each pixel down once, so drawing them on
    // transparency and that over the view blends each pixel as drawing them directly does. Grid
    // lines cross each other and the gates, and so are drawn directly.
    const double line = std::max(1.0 / std::max(0.02, view_scale()), 0.35);
    const bool apart = 0.05 * std::min(_project.width(), _project.height()) > 4.0 * line + 2.0;
    if (_show_grid || !apart || !(_show_safe_action_gate || _show_resolution_gate)) {
        _view_gates_valid = false;
        _draw_gate_and_grid_overlays(painter);
        return;
    }
    ViewGatesKey key;
    key.view = view_transform();
    key.size = size();
    key.device_pixel_ratio = painter.device()->devicePixelRatio();
    key.frame_size = QSize(_project.width(), _project.height());
    key.safe_action = _show_safe_action_gate;
    key.resolution = _show_resolution_gate;
    if (!_view_gates_valid || !(key == _view_gates_key)) {
        // Made, like the base, when a paint finds the gates as the one before left them.
        const bool repeated = key == _view_gates_key;
        _view_gates_key = key;
        _view_gates_valid = false;
        if (!repeated) {
            _draw_gate_and_grid_overlays(painter);
            return;
        }
        const QSize pixels = QSize(width(), height()) * key.device_pixel_ratio;
        if (_view_gates.size() != pixels)
            _view_gates = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        _view_gates.setDevicePixelRatio(key.device_pixel_ratio);
        _view_gates.fill(Qt::transparent);
        QPainter gates(&_view_gates);
        _draw_gate_and_grid_overlays(gates);
        gates.end();
        _view_gates_valid = true;
    }
    painter.save();
    painter.resetTransform();
    painter.drawImage(QPointF(0.0, 0.0), _view_gates);
    painter.restore();
}

QRect RasterCanvas::_patch_screen_area(const QRect& rect) const
{
    // Smoothing carries a frame pixel into the widget pixels up to one frame pixel around it.
    return dirty_to_screen(QRectF(rect).adjusted(-1.0, -1.0, 1.0, 1.0));
}

void RasterCanvas::_finish_composite_patch(qint64 composite_before, const QRect& rect, int frame,
                                           const QString& layer_id)
{
    _patch_ghosted_frame(composite_before, rect);
    _patch_view_base(composite_before, rect);
    // Every frame that shows the painted key shows it as it was.
    const auto [first, last] = _project.shown_span(layer_id, frame);
    _drop_previews(first, last);
    update(_patch_screen_area(rect));
}

void RasterCanvas::_patch_view_base(qint64 composite_before, const QRect& rect)
{
    if (_view_base_key.composite != composite_before) {
        _view_base_valid = false;
        return;
    }
    // The view is the one the last paint left but for the patch, with or without a picture of
    // it: a paint after each keystroke or dab still finds it repeated and makes the picture once.
    _view_base_key.composite = _composite.cacheKey();
    if (!_view_base_valid)
        return;
    // Whole rows: a smooth transformed draw steps through each span from its left end, so a span
    // cut short on the left can land a level or two off the whole paint.
    const QRect area = _patch_screen_area(rect).intersected(this->rect());
    if (!area.isEmpty())
        _view_base_stale += QRect(0, area.top(), width(), area.height());
}

void RasterCanvas::_drop_view_base()
{
    _view_base = QImage();
    _view_base_valid = false;
    _view_base_stale = QRegion();
    _view_gates = QImage();
    _view_gates_valid = false;
}

bool RasterCanvas::_update_onion_stack()
{
    const int pre = _onion_previous_enabled ? std::min(_onion_pre, ONION_MAX_PRE) : 0;
    const int post = _onion_next_enabled ? std::min(_onion_post, ONION_MAX_POST) : 0;
    if (pre <= 0 && post <= 0)
        return false;
    const auto [earlier, later] = _project.neighbour_keys(_project.current_frame(), pre, post);
    OnionStackKey key;
    key.mode = _onion_mode;
    const int count = int(earlier.size());
    for (int i = 0; i < count; ++i)
        key.ghosts.push_back({earlier[std::size_t(i)], _onion_pre_tint,
                              onion_pre_ghost_opacity(_onion_pre_opacity, i, count)});
    for (int i = 0; i < int(later.size()); ++i)
        key.ghosts.push_back({later[std::size_t(i)], _onion_post_tint, onion_post_ghost_opacity(_onion_post_opacity, i)});
    if (key.ghosts.empty())
        return false;
    // The ghosts share one size and one stretch, so they are stacked once at half scale and the
    // stack is stretched over the scene in one draw instead of one per ghost.
    if (_onion_stack.isNull() || !(key == _onion_stack_key)) {
        _onion_stack = QImage();
        QPainter stack;
        for (const auto& [frame, tint, opacity] : key.ghosts) {
            const QImage ghost = _onion_image(frame, tint);
            if (ghost.isNull())
                continue;
            if (_onion_stack.isNull()) {
                _onion_stack = empty_image(ghost.width(), ghost.height());
                stack.begin(&_onion_stack);
            }
            stack.setOpacity(opacity);
            stack.drawImage(0, 0, ghost);
        }
        stack.end();
        _onion_stack_key = key;
        _onion_stack_area = _onion_stack.isNull() ? QRect() : drawn_bounds(_onion_stack);
    }
    return !_onion_stack_area.isEmpty();
}

// Only the part of the stack that holds ghost pixels is stretched, in the place it has over the
// scene, without smoothing.
void RasterCanvas::_draw_onion_stack(QPainter& painter, bool under)
{
    const double sx = double(_project.width()) / _onion_stack.width();
    const double sy = double(_project.height()) / _onion_stack.height();
    const QRectF target(_onion_stack_area.x() * sx, _onion_stack_area.y() * sy, _onion_stack_area.width() * sx,
                        _onion_stack_area.height() * sy);
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (under)
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
    painter.drawImage(target, _onion_stack, QRectF(_onion_stack_area));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

// The composite over the stretched ghosts at frame resolution. Under a fixed ghost pixel, the
// smooth stretch of "frame over ghost" is the smooth stretch of the frame over that ghost pixel,
// so drawing this one image shows what drawing the ghosts and then the frame shows, except along
// the edges of the ghosts' half-scale pixels, which it blends instead of cutting.
const QImage& RasterCanvas::_ghosted_frame_image()
{
    if (_ghosted_frame.isNull() || _ghosted_composite != _composite.cacheKey()
        || _ghosted_stack != _onion_stack.cacheKey()) {
        _ghosted_frame = _composite.copy();
        QPainter painter(&_ghosted_frame);
        _draw_onion_stack(painter, true);
        painter.end();
        _ghosted_composite = _composite.cacheKey();
        _ghosted_stack = _onion_stack.cacheKey();
    }
    return _ghosted_frame;
}

// After `rect` of the composite was replaced: the same area of the ghosted frame follows, when it
// was made from the composite as it was before.
void RasterCanvas::_patch_ghosted_frame(qint64 composite_before, const QRect& rect)
{
    if (_ghosted_frame.isNull() || _ghosted_composite != composite_before
        || _ghosted_stack != _onion_stack.cacheKey() || _ghosted_frame.size() != _composite.size()) {
        _ghosted_frame = QImage();
        return;
    }
    QPainter painter(&_ghosted_frame);
    painter.setClipRect(rect);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(rect.topLeft(), _composite, rect);
    _draw_onion_stack(painter, true);
    painter.end();
    _ghosted_composite = _composite.cacheKey();
}

void RasterCanvas::_draw_gate_and_grid_overlays(QPainter& painter)
{
    const double s = std::max(0.02, view_scale());
    const double line = std::max(1.0 / s, 0.35);
    const QRectF gate = _resolution_gate_rect();
    const QRectF workspace = _workspace_rect();
    painter.save();
    painter.setTransform(view_transform());
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);

    if (_show_grid) {
        painter.setPen(QPen(QColor(235, 235, 235, 38), line));
        const double step = grid_step(_project.width(), _project.height());
        const double first_x = std::floor(workspace.left() / step) * step;
        const double last_x = std::ceil(workspace.right() / step) * step;
        for (double x = first_x; x <= last_x; x += step)
            painter.drawLine(QPointF(x, workspace.top()), QPointF(x, workspace.bottom()));
        const double first_y = std::floor(workspace.top() / step) * step;
        const double last_y = std::ceil(workspace.bottom() / step) * step;
        for (double y = first_y; y <= last_y; y += step)
            painter.drawLine(QPointF(workspace.left(), y), QPointF(workspace.right(), y));
        painter.setPen(QPen(QColor(245, 200, 79, 70), 1.2 * line));
        const QPointF centre = gate.center();
        painter.drawLine(QPointF(centre.x(), workspace.top()), QPointF(centre.x(), workspace.bottom()));
        painter.drawLine(QPointF(workspace.left(), centre.y()), QPointF(workspace.right(), centre.y()));
    }
    if (_show_safe_action_gate) {
        QPen dashed(QColor(65, 200, 220, 120), line);
        dashed.setStyle(Qt::DashLine);
        painter.setPen(dashed);
        const double dx = 0.05 * gate.width();
        const double dy = 0.05 * gate.height();
        painter.drawRect(gate.adjusted(dx, dy, -dx, -dy));
    }
    if (_show_resolution_gate) {
        painter.setPen(QPen(QColor(232, 238, 245, 160), 1.4 * line));
        painter.drawRect(gate);
    }
    painter.restore();
}

// --- Refresh ----------------------------------------------------------------------------------

void RasterCanvas::refresh_frame()
{
    _refresh_timer->stop();
    _pending_dirty = QRectF();
    const int frame = _project.current_frame();
    _project.evict_around(frame);
    if (!_playback && !_scrubbing) {
        _composite = _project.composite(frame);
        _composite_frame = frame;
    }
    update();
}

void RasterCanvas::refresh_region(const QRectF& rect)
{
    const QRectF clipped = rect.intersected(_resolution_gate_rect());
    if (clipped.isEmpty())
        return;
    _refresh_timer->start(BRUSH_REFRESH_INTERVAL_MS);
    _pending_dirty = _pending_dirty.isEmpty() ? clipped : _pending_dirty.united(clipped);
}

void RasterCanvas::_flush_refresh_region()
{
    if (_live_painter)
        _live_painter->before_refresh();
    const QRect gate(0, 0, _project.width(), _project.height());
    const QRect rect = _pending_dirty.toAlignedRect().intersected(gate);
    _pending_dirty = QRectF();
    if (rect.isEmpty())
        return;
    const int frame = _project.current_frame();
    const CanvasProject::ActiveLayerLook look = _project.active_layer_look();
    // The split the open stroke holds found every layer it blends unmoved already.
    const bool split_held = _live_paint && _patch_stack && _patch_stack->has_layers()
        && _patch_stack->frame() == frame && _patch_stack->layer_id() == look.id;
    // A patch is exact only where the active layer adds its pixels plainly and nothing moves.
    const bool filter_bypass = _live_paint && _live_paint->filter_bypass;
    const bool full = (look.filtered && !filter_bypass) || !look.normal_blend
        || (!split_held && _project.any_layer_transformed(frame)) || _composite.isNull() || _composite_frame != frame;
    if (full) {
        refresh_frame();
        return;
    }
    const qint64 composite_before = _composite.cacheKey();
    if (!_patch_stroke_layer(frame, look.id, rect)) {
        const std::optional<QStringList> bypass =
            filter_bypass ? std::optional<QStringList>(QStringList{look.id}) : std::nullopt;
        const QImage patch = _project.composite(frame, 1.0, rect, true, bypass);
        QPainter painter(&_composite);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(rect.topLeft(), patch);
    }
    _finish_composite_patch(composite_before, rect, frame, look.id);
}

bool RasterCanvas::_background_preparation_allowed() const
{
    return !_playback && !_scrubbing && !_project.low_memory_mode()
        && _project.memory_pressure_level() != QLatin1String(MEMORY_CRITICAL);
}

void RasterCanvas::_prepare_patch_stack()
{
    if (!_background_preparation_allowed())
        return;
    const int frame = _live_paint ? _live_paint->frame : _project.current_frame();
    const CanvasProject::PaintTarget target = _project.active_paint_target();
    if (!target.raster || target.locked || (_live_paint && target.id != _live_paint->layer_id))
        return;
    const bool same = _patch_stack && _patch_stack->frame() == frame && _patch_stack->layer_id() == target.id;
    if (same && _patch_stack->preparation_settled())
        return;
    // Other modes are composited in full on every refresh: no patch would use the layers.
    if (!_project.active_layer_look().normal_blend)
        return;
    if (!same)
        _patch_stack.emplace(frame, target.id, QSize(_project.width(), _project.height()));
    const std::optional<QStringList> bypass =
        target.filtered ? std::optional<QStringList>(QStringList{target.id}) : std::nullopt;
    std::optional<SceneRenderer::StackSplit> split = _project.split_stack(frame, target.id, bypass);
    if (!split) {
        _patch_stack->skip_preparation();
        return;
    }
    _patch_stack->prepare_below_in_background(std::move(split->below), _background_jobs);
}

bool RasterCanvas::_patch_stroke_layer(int frame, const QString& layer_id, const QRect& rect)
{
    if (!_live_paint || frame != _live_paint->frame || layer_id != _live_paint->layer_id)
        return false;
    // A split refused once is not asked for again in the same stroke.
    if (_live_patch_refused)
        return false;
    const std::optional<QStringList> bypass =
        _live_paint->filter_bypass ? std::optional<QStringList>(QStringList{layer_id}) : std::nullopt;
    if (!_hold_patch_stack(frame, layer_id, bypass)) {
        _live_patch_refused = true;
        return false;
    }
    return _patch_stack->patch(_composite, *_live_paint->image, rect);
}

bool RasterCanvas::_hold_patch_stack(int frame, const QString& layer_id, const std::optional<QStringList>& bypass)
{
    if (_patch_stack && (_patch_stack->frame() != frame || _patch_stack->layer_id() != layer_id))
        _patch_stack.reset();
    if (!_patch_stack)
        _patch_stack.emplace(frame, layer_id, QSize(_project.width(), _project.height()));
    if (_patch_stack->has_layers())
        return true;
    std::optional<SceneRenderer::StackSplit> split = _project.split_stack(frame, layer_id, bypass);
    if (!split)
        return false;
    _patch_stack->take_layers(std::move(*split));
    return true;
}

// --- Onion ghosts -----------------------------------------------------------------------------

QImage RasterCanvas::_onion_image(int frame, const QString& tint)
{
    const OnionCacheKey key{frame, tint, _onion_mode};
    if (const QImage* hit = _onion_cache.get(key))
        return *hit;
    const QImage base = _project.composite(frame, ONION_SCALE, std::nullopt, false);
    if (base.isNull())
        return {};
    QImage silhouette = empty_image(base.width(), base.height());
    {
        QPainter painter(&silhouette);
        painter.drawImage(0, 0, base);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(silhouette.rect(), QColor(tint));
    }
    QImage ghost;
    if (_onion_mode == ONION_FILLED) {
        ghost = silhouette;
    } else {
        // The silhouette spread by one pixel each way, less the silhouette: its rim.
        ghost = empty_image(base.width(), base.height());
        QPainter painter(&ghost);
        static constexpr int offsets[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        for (const auto& offset : offsets)
            painter.drawImage(offset[0], offset[1], silhouette);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        painter.drawImage(0, 0, silhouette);
    }
    _trim_onion_cache();
    _onion_cache.insert(key, ghost, std::size_t(ghost.sizeInBytes()));
    return ghost;
}

void RasterCanvas::_trim_onion_cache()
{
    const PreviewCacheLimits limits =
        preview_cache_limits(_project.memory_pressure_level(), _project.low_memory_mode(), _scrubbing);
    _onion_cache.set_limits(limits.onion_count, limits.onion_bytes);
}

// --- Proxies ----------------------------------------------------------------------------------

double RasterCanvas::_interactive_proxy_scale() const
{
    const PreviewCacheLimits limits =
        preview_cache_limits(_project.memory_pressure_level(), _project.low_memory_mode(), _scrubbing);
    const double capped = size_capped_proxy_scale(limits.base_proxy_scale, _project.width(), _project.height());
    return _performance_governor.adjusted_proxy_scale(capped, 0.18, 0.6);
}

QImage RasterCanvas::_proxy_image(int frame)
{
    const double scale = _interactive_proxy_scale();
    const ProxyCacheKey key{frame, round_to_int(scale * 1000.0)};
    if (const QImage* hit = _proxy_cache.get(key))
        return *hit;
    QImage image = _project.frame_image(frame, scale, true);
    const PreviewCacheLimits limits =
        preview_cache_limits(_project.memory_pressure_level(), _project.low_memory_mode(), _scrubbing);
    _proxy_cache.set_limits(limits.proxy_count, limits.proxy_bytes);
    _insert_proxy(key, image);
    return image;
}

void RasterCanvas::_insert_proxy(const ProxyCacheKey& key, const QImage& image)
{
    _drop_orphaned_proxies();
    const qint64 shared = image.cacheKey();
    const auto owner = _proxy_owners.find(shared);
    const bool alias = owner != _proxy_owners.end() && !(owner->second == key) && _proxy_cache.contains(owner->second);
    _proxy_aliases.erase(key);
    _proxy_cache.insert(key, image, alias ? 0 : std::size_t(image.sizeInBytes()));
    if (alias)
        _proxy_aliases.insert(key);
    else
        _proxy_owners[shared] = key;
    // The insert may have evicted owners.
    _drop_orphaned_proxies();
}

void RasterCanvas::_drop_orphaned_proxies()
{
    std::erase_if(_proxy_owners, [this](const auto& owner) {
        const QImage* held = _proxy_cache.peek(owner.second);
        return !held || held->cacheKey() != owner.first || _proxy_aliases.count(owner.second);
    });
    std::erase_if(_proxy_aliases, [this](const ProxyCacheKey& key) {
        const QImage* alias = _proxy_cache.peek(key);
        if (!alias)
            return true;
        if (_proxy_owners.count(alias->cacheKey()))
            return false;
        _proxy_cache.remove(key);
        return true;
    });
}

void RasterCanvas::prewarm_proxy(const QList<int>& frames)
{
    _guarded([&] {
        if (_scrubbing)
            return;
        // The coming frames' drawings are decoded on workers whatever the governor allows to be
        // built ahead here, so that a proxy made when due decodes nothing on this thread.
        _decode_ahead_for_proxies(frames);
        const PreviewCacheLimits limits =
            preview_cache_limits(_project.memory_pressure_level(), _project.low_memory_mode(), _scrubbing);
        const int limit = _performance_governor.prefetch_limit(limits.prewarm_request);
        if (limit <= 0)
            return;
        const int current = _project.current_frame();
        for (const int frame : frames) {
            if (frame == current || _proxy_prewarm_pending.count(frame))
                continue;
            _proxy_prewarm_queue.push_back(frame);
            _proxy_prewarm_pending.insert(frame);
            if (int(_proxy_prewarm_queue.size()) >= limit)
                break;
        }
        while (_proxy_prewarm_queue.size() > 6) {
            _proxy_prewarm_pending.erase(_proxy_prewarm_queue.front());
            _proxy_prewarm_queue.pop_front();
        }
        if (!_proxy_prewarm_queue.empty() && !_proxy_prewarm_timer->isActive())
            _proxy_prewarm_timer->start(1);
    });
}

void RasterCanvas::_decode_ahead_of_scrub(int frame, int steps)
{
    if (_scrub_shown_frame == frame)
        return;
    if (_scrub_shown_frame)
        _scrub_step = frame - *_scrub_shown_frame;
    _scrub_shown_frame = frame;
    // No proxies are built ahead while scrubbing, but the drawings of the frames the scrub will
    // reach at its latest step are decoded on workers, so that their proxies, made when shown,
    // decode nothing here. Before the first step either way may come, the nearest first.
    const auto [first, last] = _project.frame_range();
    QList<int> frames;
    const auto add = [&](int ahead) {
        if (ahead >= first && ahead <= last)
            frames.push_back(ahead);
    };
    for (int i = 1; i <= steps; ++i) {
        if (_scrub_step == 0) {
            add(frame + i);
            add(frame - i);
        } else {
            add(frame + i * _scrub_step);
        }
    }
    _decode_ahead_for_proxies(frames);
}

void RasterCanvas::_decode_ahead_for_proxies(const QList<int>& frames)
{
    // A frame whose proxy is kept at the scale it would be shown at needs no drawing: a second
    // cycle of a loop keeps the workers and the decoded budget free.
    QList<int> wanted;
    for (const int frame : frames) {
        if (!_proxy_kept(frame))
            wanted.push_back(frame);
    }
    _project.decode_ahead(wanted);
}

bool RasterCanvas::_proxy_kept(int frame) const
{
    return _proxy_cache.contains(ProxyCacheKey{frame, round_to_int(_interactive_proxy_scale() * 1000.0)});
}

void RasterCanvas::_prewarm_next_proxy()
{
    if (!_playback || _scrubbing) {
        _proxy_prewarm_queue.clear();
        _proxy_prewarm_pending.clear();
        return;
    }
    if (_proxy_prewarm_queue.empty())
        return;
    if (!_performance_governor.should_prefetch_now()) {
        _proxy_prewarm_timer->start(_performance_governor.prefetch_retry_ms());
        return;
    }
    const int frame = _proxy_prewarm_queue.front();
    _proxy_prewarm_queue.pop_front();
    _proxy_prewarm_pending.erase(frame);
    // A frame whose drawings are still being decoded would be waited for here, holding up the
    // paints; it is made when due instead.
    if (!_proxy_kept(frame) && !_project.frame_ready(frame)) {
        if (!_proxy_prewarm_queue.empty())
            _proxy_prewarm_timer->start(_performance_governor.prefetch_retry_ms());
        return;
    }
    const double started = _clocks.paint();
    _proxy_image(frame);
    _performance_governor.record_prefetch(elapsed_since(_clocks.paint, started));
    if (!_proxy_prewarm_queue.empty())
        _proxy_prewarm_timer->start(_performance_governor.prefetch_retry_ms());
}

// --- Cache upkeep -----------------------------------------------------------------------------

void RasterCanvas::invalidate(std::optional<int> frame)
{
    if (!frame) {
        _proxy_cache.clear();
        _clear_onion_ghosts();
        return;
    }
    const int f = *frame;
    _proxy_cache.remove_if([f](const ProxyCacheKey& key, const QImage&) { return key.frame == f; });
    _drop_orphaned_proxies();
    _onion_cache.remove_if([f](const OnionCacheKey& key, const QImage&) { return key.frame == f; });
    _drop_onion_stack(f, f);
}

void RasterCanvas::_drop_previews(int first, int last)
{
    const auto inside = [first, last](int frame) { return frame >= first && frame <= last; };
    _proxy_cache.remove_if([&](const ProxyCacheKey& key, const QImage&) { return inside(key.frame); });
    _drop_orphaned_proxies();
    _onion_cache.remove_if([&](const OnionCacheKey& key, const QImage&) { return inside(key.frame); });
    _drop_onion_stack(first, last);
}

// A stack without a ghost of those frames still shows its keys as they are; which keys are the
// neighbours is checked at every paint.
void RasterCanvas::_drop_onion_stack(int first, int last)
{
    for (const auto& ghost : _onion_stack_key.ghosts) {
        const int frame = std::get<0>(ghost);
        if (frame >= first && frame <= last) {
            _onion_stack = QImage();
            _ghosted_frame = QImage();
            return;
        }
    }
}

void RasterCanvas::_clear_onion_ghosts()
{
    _onion_cache.clear();
    _onion_stack = QImage();
    _ghosted_frame = QImage();
}

void RasterCanvas::release_preview_caches(bool aggressive)
{
    _clear_onion_ghosts();
    _proxy_cache.clear();
    _drop_view_base();
    _composite_spare = QImage();
    if (aggressive && !_playback)
        tool<TransformTool>().drop_preview();
    update();
}

void RasterCanvas::set_display_overlays(bool resolution_gate, bool safe_action_gate, bool grid,
                                        bool offcanvas_workspace)
{
    _show_resolution_gate = resolution_gate;
    _show_safe_action_gate = safe_action_gate;
    _show_grid = grid;
    _allow_offcanvas_workspace = offcanvas_workspace;
    update();
}

void RasterCanvas::_on_project_change(const CanvasChange& change)
{
    // Pixels reach the base through the composite and the ghosts, whose cache keys it checks;
    // anything else may change what it shows in ways no key tells, except an edit of the
    // canvas's own (a keystroke into a text layer), whose tool patches the composite it shows.
    if (!change.pixels_only) {
        if (!(change.everything && change.own_edit))
            _drop_view_base();
        _stroke_mapping.reset();
    }
    // Only the painted layer's own pixels leave the layers around it as they were.
    if (_patch_stack
        && !(change.pixels_only && change.layers.size() == 1 && change.layers.front() == _patch_stack->layer_id()))
        _patch_stack.reset();
    if (change.everything) {
        _proxy_cache.clear();
        _clear_onion_ghosts();
        _composite_spare = QImage();
        // The canvas's own tools patch the shown composite where their edit changed it.
        if (!change.own_edit) {
            _composite = QImage();
            _composite_frame = -1;
        }
        update();
        return;
    }
    const int current = _project.current_frame();
    bool shows_current = false;
    for (const auto& [first, last] : change.frames) {
        _drop_previews(first, last);
        shows_current = shows_current || (current >= first && current <= last);
    }
    if (shows_current) {
        if (change.pixels_only && (change.own_edit || change.area)) {
            // The canvas's own tools ask for the patches they paint; another edit that names its
            // area is patched on the refresh timer.
            if (!change.own_edit && change.area)
                refresh_region(*change.area);
        } else {
            _composite = QImage();
            _composite_frame = -1;
            update();
        }
    }
    if (change.current_frame)
        update();
}

} // namespace morvane
