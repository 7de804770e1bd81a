/*
 * Passes the canvas's questions and edits on to one project and its scene, mostly by plain
 * forwarding, and condenses layers into small value structs. The other direction is subscribe:
 * each project notice goes through canvas_change, which works out the frames and layers it makes
 * stale, and the result reaches the listener. Edits opened with the stored editor id come back
 * marked as the canvas's own, which decides whether the canvas keeps its composite. The methods
 * are const because the wrapper holds only a pointer and that id; the project behind it may still
 * change, and it must outlive the wrapper and its subscriptions.
 */
#include "canvas/canvas_project.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <vector>

#include "core/animation/transform_state.h"
#include "core/project/project_change.h"
#include "core/project/raster_project.h"

namespace morvane {

int CanvasProject::width() const
{
    return _project->scene().width;
}

int CanvasProject::height() const
{
    return _project->scene().height;
}

int CanvasProject::fps() const
{
    return _project->scene().fps();
}

int CanvasProject::current_frame() const
{
    return _project->scene().current_frame();
}

std::pair<int, int> CanvasProject::frame_range() const
{
    return {_project->scene().frame_start(), _project->scene().frame_end()};
}

bool CanvasProject::transparent_background() const
{
    return _project->scene().transparent_background;
}

QColor CanvasProject::background_color() const
{
    return QColor(_project->scene().background_color);
}

QString CanvasProject::memory_pressure_level() const
{
    return _project->scene().memory_pressure_level();
}

bool CanvasProject::low_memory_mode() const
{
    return _project->scene().low_memory_mode();
}

QTransform CanvasProject::camera_transform(int frame) const
{
    return _project->scene().camera_qtransform(frame);
}

double CanvasProject::camera_zoom(int frame) const
{
    // The camera's state is asked for only while the camera is enabled, so a zoom stored in a
    // disabled camera has no effect.
    return _project->scene().camera_enabled ? _project->scene().camera_state(frame).zoom : 1.0;
}

QTransform CanvasProject::active_layer_transform(int frame) const
{
    return _project->scene().effective_layer_qtransform(_project->scene().active_layer().id, frame);
}

CanvasProject::ActiveLayerLook CanvasProject::active_layer_look() const
{
    const Layer& layer = _project->scene().active_layer();
    ActiveLayerLook look;
    look.id = layer.id;
    // paint_target_of makes the same test. The two must agree: this one decides whether a patch is
    // possible, the other whether the layer's filter is bypassed while painting.
    look.filtered = layer.filter_name != QLatin1String("None") || !layer.color_adjustments.is_identity();
    look.normal_blend = layer.blend_mode == QLatin1String("Normal");
    return look;
}

bool CanvasProject::any_layer_transformed(int frame) const
{
    for (const Layer& layer : _project->scene().layers()) {
        if (!identity_layer_transform(_project->scene().layer_transform_state(layer.id, frame)))
            return true;
        // A layer can be unmoved itself and still be shifted by its group. An id that finds no
        // group is passed over.
        if (!layer.group_id.isEmpty() && _project->scene().group(layer.group_id)
            && !identity_layer_transform(_project->scene().group_transform_state(layer.group_id, frame)))
            return true;
    }
    return false;
}

namespace {

// With keys at 1, 5 and 9 and a range ending at 24, frame 6 gives 5 to 8 and frame 12 gives 9 to
// 24. Frame 0 lies before the first key and gives 0 to 0.
std::pair<int, int> span_of(const RasterProject& project, const QString& layer_id, int frame)
{
    const auto found = project.scene().keys().find(layer_id);
    // A layer without a key record holds nothing over later frames, so the span is the frame
    // alone.
    if (found == project.scene().keys().end())
        return {frame, frame};
    const std::set<int>& keys = found->second.frames();
    auto next = keys.upper_bound(frame);
    // After the last key the drawing holds to the end of the range. For a frame beyond that end,
    // such as 30 with an end of 24, the maximum keeps the span from ending before it starts.
    const int last = next == keys.end() ? std::max(frame, project.scene().frame_end()) : *next - 1;
    const int first = next == keys.begin() ? frame : *std::prev(next);
    return {first, last};
}

// What a project notice means for the canvas. Pixels and keys of some frames stale the previews
// of those frames and of every later frame that holds what they show; anything else may change
// every frame.
CanvasChange canvas_change(const RasterProject& project, const ProjectChange& change, EditorId editor)
{
    CanvasChange result;
    if (change.empty())
        return result;
    // Id 0 stands for no editor. Without this test a canvas built with the default id would claim
    // every notice that also carries 0.
    result.own_edit = editor != 0 && change.editor == editor;
    // Set before the early returns, so a notice that changes everything still tells of a frame
    // change.
    result.current_frame = change.has(ProjectChange::CurrentFrame);
    constexpr std::uint32_t whole = ProjectChange::LayerRecords | ProjectChange::Structure | ProjectChange::Time
        | ProjectChange::Tracks | ProjectChange::Settings;
    const bool drawings = change.has(ProjectChange::Pixels | ProjectChange::Keys);
    // Drawings changed without named frames may be anywhere, so they count as everything. This
    // also guarantees that the frames read further down are present.
    if (change.has(whole) || (drawings && (change.all_frames || !change.frames))) {
        result.everything = true;
        return result;
    }
    if (!drawings)
        return result;
    const auto [first, last] = *change.frames;
    // Only the end is widened, as a drawing holds forward in time. With keys at 5 and 9, a change
    // of frame 5 alone becomes 5 to 8; with several layers the longest hold wins.
    int end = last;
    if (change.all_layers) {
        for (const Layer& layer : project.scene().layers())
            end = std::max(end, span_of(project, layer.id, last).second);
    } else {
        for (const QString& id : change.layer_ids)
            end = std::max(end, span_of(project, id, last).second);
    }
    result.frames.push_back({first, end});
    // Left empty for a change to all layers, which makes _on_project_change drop the patch stack
    // instead of matching it against one layer.
    if (!change.all_layers)
        result.layers.assign(change.layer_ids.begin(), change.layer_ids.end());
    // A frame change in the same notice is masked out, as it alters no drawing. Pixels together
    // with Keys fails the comparison, because a key that came or went changes which frames hold
    // what.
    result.pixels_only = (change.aspects & ~std::uint32_t(ProjectChange::CurrentFrame)) == ProjectChange::Pixels;
    // The area is passed on only for pure pixel changes; a changed key can alter the picture
    // outside the painted rectangle.
    if (result.pixels_only && change.pixel_rect)
        result.area = QRectF(*change.pixel_rect);
    return result;
}

} // namespace

std::pair<int, int> CanvasProject::shown_span(const QString& layer_id, int frame) const
{
    return span_of(*_project, layer_id, frame);
}

QImage CanvasProject::composite(int frame, double scale, const std::optional<QRect>& source_rect, bool include_text,
                                const std::optional<QStringList>& bypass_filter_layer_ids) const
{
    return _project->composite(frame, scale, source_rect, QStringLiteral("all"), include_text,
                               bypass_filter_layer_ids);
}

QImage CanvasProject::frame_image(int frame, double scale, bool force_background) const
{
    return _project->frame_image(frame, scale, force_background);
}

void CanvasProject::decode_ahead(const QList<int>& frames) const
{
    _project->decode_ahead(std::vector<int>(frames.begin(), frames.end()));
}

void CanvasProject::keep_decodes_ahead_of(int frame) const
{
    _project->keep_decodes_ahead_of(frame);
}

bool CanvasProject::frame_ready(int frame) const
{
    return _project->frame_ready(frame);
}

std::optional<SceneRenderer::StackSplit>
CanvasProject::split_stack(int frame, const QString& layer_id,
                           const std::optional<QStringList>& bypass_filter_layer_ids) const
{
    return _project->split_stack(frame, layer_id, bypass_filter_layer_ids);
}

QImage CanvasProject::reference_composite(int frame, const QString& reference_mode) const
{
    return _project->composite(frame, 1.0, std::nullopt, reference_mode);
}

std::pair<std::vector<int>, std::vector<int>> CanvasProject::neighbour_keys(int frame, int pre, int post) const
{
    return _project->scene().neighbour_keys(frame, pre, post);
}

void CanvasProject::evict_around(int frame) const
{
    _project->evict_around(frame);
}

namespace {

// Lock and opacity are asked of the scene, which takes the group into account, while visibility
// and alpha lock are the layer's own fields.
CanvasProject::PaintTarget paint_target_of(const RasterProject& project, const Layer& layer)
{
    CanvasProject::PaintTarget target;
    target.id = layer.id;
    target.raster = layer.is_raster();
    target.locked = project.scene().effective_layer_locked(layer);
    target.alpha_locked = layer.alpha_locked;
    target.filtered = layer.filter_name != QLatin1String("None") || !layer.color_adjustments.is_identity();
    target.visible = layer.visible;
    target.opacity = project.scene().effective_layer_opacity(layer);
    target.revision = layer.revision;
    return target;
}

} // namespace

CanvasProject::PaintTarget CanvasProject::active_paint_target() const
{
    return paint_target_of(*_project, _project->scene().active_layer());
}

std::optional<CanvasProject::PaintTarget> CanvasProject::paint_target(const QString& layer_id) const
{
    const Layer* layer = _project->scene().layer(layer_id);
    if (!layer)
        return std::nullopt;
    return paint_target_of(*_project, *layer);
}

std::optional<QImage> CanvasProject::display_image(int frame, const QString& layer_id) const
{
    return _project->display_image(frame, layer_id);
}

PixelEdit CanvasProject::begin_edit(int frame, const QString& layer_id, bool duplicate_held, bool live) const
{
    EditOptions options;
    options.duplicate_held = duplicate_held;
    options.live = live;
    // The id comes back in the edit's notices and sets own_edit. Without it the canvas would treat
    // its own strokes as foreign edits and refresh them a second time or throw its composite away.
    options.editor = _editor;
    return _project->begin_edit(layer_id, frame, options);
}

CanvasProject::TransformRevision CanvasProject::active_layer_transform_revision() const
{
    const Layer& layer = _project->scene().active_layer();
    // The ids belong to the comparison as well as the revisions: two layers may both be at
    // revision 3 and still have different transforms. The group's revision stays 0 when there is
    // no group.
    TransformRevision revision{layer.id, layer.revision, layer.group_id, 0};
    if (const LayerGroup* group = layer.group_id.isEmpty() ? nullptr : _project->scene().group(layer.group_id))
        revision.group_revision = group->revision;
    return revision;
}

CanvasProject::TextTarget CanvasProject::active_text_target() const
{
    const Layer& layer = _project->scene().active_layer();
    return TextTarget{layer.id, layer.is_text(), _project->scene().effective_layer_locked(layer), layer.text_data};
}

std::optional<TextData> CanvasProject::text_data(const QString& layer_id) const
{
    const Layer* layer = _project->scene().layer(layer_id);
    if (!layer || !layer->is_text())
        return std::nullopt;
    return layer->text_data;
}

SceneRenderer::TextPixels CanvasProject::text_layer_pixels(const QString& layer_id) const
{
    const Layer* layer = _project->scene().layer(layer_id);
    // Gives an empty result instead of failing, so text_layer_change can also be called for a
    // layer that is gone or is not text.
    if (!layer || !layer->is_text())
        return {};
    return _project->text_layer_pixels(*layer);
}

// Take `before` from text_layer_pixels ahead of the edit and call this after it, since the current
// pixels are read here.
QRectF CanvasProject::text_layer_change(const QString& layer_id, const SceneRenderer::TextPixels& before,
                                        int frame) const
{
    // The glyphs may run past the text box (long lines, descenders), so the drawn pixels decide.
    const QRectF changed = SceneRenderer::text_pixels_changed(before, text_layer_pixels(layer_id));
    // Returns before the margin is added: widening an empty rectangle by one pixel on each side
    // would give a 2 x 2 area and a refresh for nothing.
    if (changed.isEmpty())
        return QRectF();
    // One pixel more on each side for the smoothing of a transformed layer.
    return _project->scene().effective_layer_qtransform(layer_id, frame).mapRect(changed).adjusted(-1.0, -1.0, 1.0, 1.0);
}

bool CanvasProject::add_text_layer(QPointF position) const
{
    return _project->add_text_layer(position);
}

bool CanvasProject::update_text_layer(const QString& layer_id, const QVariantMap& values) const
{
    return _project->update_text_layer(layer_id, values);
}

bool CanvasProject::update_text_as_own_edit(const QString& layer_id, const QVariantMap& values) const
{
    // Naming the editor makes the notice count as the canvas's own, so _on_project_change keeps
    // the composite and the caller has to refresh the changed area.
    return _project->update_text_layer(layer_id, values, _editor);
}

void CanvasProject::set_text_data(const QString& layer_id, const TextData& data) const
{
    // The callback holds `data` by reference, so it may run only during this call.
    _project->edit_layer(layer_id, [&data](Layer& layer) {
        if (layer.is_text())
            layer.text_data = data;
    });
}

QTransform CanvasProject::layer_transform(const QString& layer_id, int frame) const
{
    return _project->scene().effective_layer_qtransform(layer_id, frame);
}

std::uint64_t CanvasProject::subscribe(Listener listener) const
{
    // The listener captures the project pointer and the id, not `this`, so it does not depend on
    // this wrapper staying alive or in place.
    const RasterProject* project = _project;
    const EditorId editor = _editor;
    return _project->add_change_listener(
        [project, editor, listener = std::move(listener)](const ProjectChange& change) {
            // The notice is translated on delivery, so hold spans follow the keys as they stand
            // then, not as they were at subscription.
            listener(canvas_change(*project, change, editor));
        });
}

void CanvasProject::unsubscribe(std::uint64_t token) const
{
    // Token 0 means no subscription, so a holder that never subscribed can call this too.
    if (token != 0)
        _project->remove_change_listener(token);
}

} // namespace morvane
