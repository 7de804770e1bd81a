// Compositing of frames, the layer filter pipeline and text layers, from a scene model and its drawings.
#include <algorithm>
#include <cmath>
#include <tuple>
#include <unordered_set>

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QTransform>

#include "core/colour/color_adjustments.h"
#include "core/common/image.h"
#include "core/project/scene_renderer.h"
#include "core/render/layer_filters.h"
#include "core/render/scanline_blend.h"
#include "core/util/errors.h"
#include "core/util/numeric.h"
#include "core/util/text.h"

namespace morvane {

namespace {

constexpr double MIN_RENDER_SCALE = 0.02;
constexpr double MAX_RENDER_SCALE = 4.0;
constexpr int LOW_MEMORY_PREVIEW_DIMENSION = 640;

// Separates the parts of a cache key; no id, name or number ever holds it.
const QChar FIELD_SEPARATOR(0x1F);
const QChar ENTRY_SEPARATOR(0x1E);

QString number_text(double value, int decimals)
{
    return QString::number(round_to_decimals(value, decimals), 'g', 17);
}

// A product rounded to a whole pixel size, never below 1.
int pixel_size(double value)
{
    return static_cast<int>(std::max<std::int64_t>(1, round_to_int(value)));
}

QString join_fields(const QStringList& fields) { return fields.join(FIELD_SEPARATOR); }

QString flag(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

QString adjustments_text(const ColorAdjustments& adjustments)
{
    if (adjustments.is_identity())
        return QStringLiteral("identity"); // the common case, and the cheap one on every cache hit
    QStringList parts;
    std::apply(
        [&](const auto&... value) {
            ((parts << QString::number(static_cast<double>(value), 'g', 17)), ...);
        },
        adjustments.cache_key());
    return parts.join(QLatin1Char(','));
}

QString transform_signature(const LayerTransformState& state)
{
    if (identity_layer_transform(state))
        return QStringLiteral("identity");
    const LayerTransformState s = state.normalized();
    return join_fields({number_text(s.translate_x, 4), number_text(s.translate_y, 4), number_text(s.scale_x, 6),
                        number_text(s.scale_y, 6), number_text(s.rotation, 5), number_text(s.opacity, 6)});
}

// No movement, turn or scale; the state's opacity may be anything.
bool geometric_identity(LayerTransformState state)
{
    state.opacity = 1.0;
    return identity_layer_transform(state);
}

// Stores an entry under the cache's bounds, which the caller first brings up to the current memory
// level (low-memory mode and the pressure level are plain fields). An image larger than the byte
// bound on its own is handed back by the caller but not kept, and everything older goes with it,
// as the least-recent-first trim would have it.
template <typename Key>
void store_bounded(BoundedCache<Key, QImage>& cache, const Key& key, const QImage& image)
{
    const auto bytes = static_cast<std::size_t>(std::max<qsizetype>(0, image.sizeInBytes()));
    if (bytes > cache.max_bytes() || cache.max_count() == 0) {
        cache.clear();
        return;
    }
    cache.insert(key, image, bytes);
}

// Arial is no font of a Linux desktop: a metric-compatible free family stands in for it, so
// that text measures the same on every machine.
void install_font_substitutions()
{
    static const bool installed = [] {
        QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
        return true;
    }();
    Q_UNUSED(installed);
}

QFont text_font(const TextData& data)
{
    install_font_substitutions();
    QFont font(data.font_family);
    font.setPixelSize(static_cast<int>(std::max<std::int64_t>(1, round_to_int(data.font_size))));
    font.setLetterSpacing(QFont::AbsoluteSpacing, data.letter_spacing);
    return font;
}

// The placement of a text layer's lines on the canvas at full size.
QTransform text_placement(const TextData& data)
{
    QTransform placement;
    placement.translate(data.x, data.y);
    placement.rotate(data.rotation);
    placement.scale(data.scale_x, data.scale_y);
    return placement;
}

// Paints a text layer into `image`, whose pixel (0, 0) lies at `origin` of the canvas drawn at
// `scale`. Only the translation changes with the origin, by whole pixels, so every pixel comes
// out as it does in an image of the whole canvas.
void paint_text_layer(QImage& image, const TextData& data, double scale, QPoint origin)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    if (!origin.isNull())
        painter.translate(-origin.x(), -origin.y());
    painter.scale(scale, scale);
    painter.translate(data.x, data.y);
    painter.rotate(data.rotation);
    painter.scale(data.scale_x, data.scale_y);
    painter.setOpacity(clamp(data.opacity, 0.0, 1.0));
    painter.setFont(text_font(data));
    painter.setPen(QColor::fromString(data.color));
    for (const SceneRenderer::TextLine& line : SceneRenderer::text_layer_lines(data))
        painter.drawText(line.baseline, line.text);
}

} // namespace

struct SceneRenderer::LayerPlan {
    const Layer* layer;
    int source_frame;
    bool bypassed;
    LayerTransformState layer_state;
    const LayerGroup* group;
    LayerTransformState group_state;
};

// One planned layer as it is drawn: its pixels (filtered, or already scaled when `stretched`),
// its strength and mode, and whether it lies on the canvas unmoved.
struct SceneRenderer::LayerInput {
    QImage image;
    bool stretched = false;
    double opacity = 1.0;
    QPainter::CompositionMode composition = QPainter::CompositionMode_SourceOver;
    bool unmoved = false;
    QPoint origin; // where the image's first pixel lies on the canvas, unscaled
    bool part_only = false; // the image covers the part of the canvas asked for, not all of it
};


SceneRenderer::SceneRenderer(const SceneModel& model, const DrawingSource& drawings)
    : _model(model), _drawings(drawings), _filter_cache(0, 0), _scene_cache(0, 0), _text_cache(0, 0)
{
    apply_cache_bounds();
}

void SceneRenderer::apply_cache_bounds()
{
    const CacheBounds scene = _model.scene_cache_bounds();
    const CacheBounds text = _model.text_cache_bounds();
    const CacheBounds filter = _model.filter_cache_bounds();
    _scene_cache.set_limits(scene.count, scene.bytes);
    _text_cache.set_limits(text.count, text.bytes);
    _filter_cache.set_limits(filter.count, filter.bytes);
}

void SceneRenderer::on_change(const ProjectChange& change)
{
    const std::optional<FrameKey> live = _drawings.live_edit_key();
    if (live && is_live_piece(change, *live))
        return;
    for (const Layer& l : _model.layers()) {
        if (touches_layer_record(change, l.id))
            drop_layer_entries(l.id);
    }
    if (change.has(ProjectChange::Structure)) {
        _filter_cache.clear();
        _text_cache.clear();
        _text_pixels.clear();
    }
    // Scene entries name the revisions they were built from; dropping them frees what no key
    // can reach any more.
    if (change.has(ProjectChange::Pixels | ProjectChange::Keys | ProjectChange::LayerRecords | ProjectChange::Structure))
        _scene_cache.clear();
}

void SceneRenderer::drop_layer_entries(const QString& layer_id)
{
    const auto of_layer = [&](const LayerCacheKey& key, const QImage&) { return key.layer_id == layer_id; };
    _filter_cache.remove_if(of_layer);
    _text_cache.remove_if(of_layer);
    std::erase_if(_text_pixels, [&](const auto& entry) { return entry.first.layer_id == layer_id; });
}

void SceneRenderer::drop_filter_entries(const QString& layer_id)
{
    if (layer_id.isEmpty()) {
        _filter_cache.clear();
        return;
    }
    _filter_cache.remove_if([&](const LayerCacheKey& key, const QImage&) { return key.layer_id == layer_id; });
}

void SceneRenderer::keep_recent_filters(std::size_t count)
{
    const std::vector<LayerCacheKey> recent = _filter_cache.keys();
    for (std::size_t i = count; i < recent.size(); ++i)
        _filter_cache.remove(recent[i]);
}

void SceneRenderer::clear_caches()
{
    _filter_cache.clear();
    _scene_cache.clear();
    _text_cache.clear();
    _text_pixels.clear();
}

std::vector<SceneRenderer::LayerPlan> SceneRenderer::plan_layers(int frame, const QString& mode, bool include_text,
                                                               const std::unordered_set<QString>& bypass,
                                                               QStringList* signature) const
{
    const QString active_id = _model.active_layer().id;
    std::vector<LayerPlan> plan;
    for (const Layer& l : _model.layers()) {
        if (l.is_text() && !include_text)
            continue;
        if (!_model.effective_layer_visible(l) || !(_model.effective_layer_opacity(l) > 0.0))
            continue;
        if (mode == u"reference" && !l.reference)
            continue;
        if (mode == u"current" && l.id != active_id)
            continue;
        std::optional<int> source = l.is_text() ? std::optional<int>(_model.frame_start()) : _model.source_frame(l.id, frame);
        if (!source)
            continue;
        const LayerGroup* g = l.group_id.isEmpty() ? nullptr : _model.group(l.group_id);
        LayerPlan entry{&l, *source, bypass.count(l.id) != 0, _model.layer_transform_state(l.id, frame), g,
                        g ? _model.group_transform_state(g->id, frame) : LayerTransformState{}};
        if (signature)
            *signature << join_fields({l.id, QString::number(l.revision), QString::number(*source), l.layer_type,
                                       flag(true), number_text(_model.effective_layer_opacity(l), 6), l.blend_mode,
                                       l.filter_name, number_text(l.filter_strength, 5), l.filter_color,
                                       adjustments_text(l.color_adjustments), flag(entry.bypassed),
                                       transform_signature(entry.layer_state), g ? g->id : QString(),
                                       QString::number(g ? g->revision : 0), transform_signature(entry.group_state)});
        plan.push_back(entry);
    }
    return plan;
}

bool SceneRenderer::filter_required(const LayerPlan& entry)
{
    const Layer& l = *entry.layer;
    return !entry.bypassed && (l.filter_name != u"None" || !l.color_adjustments.is_identity());
}

double SceneRenderer::planned_opacity(const LayerPlan& entry) const
{
    return _model.effective_layer_opacity(*entry.layer) * entry.layer_state.normalized().opacity
         * entry.group_state.normalized().opacity;
}

std::optional<SceneRenderer::LayerInput> SceneRenderer::layer_input(const LayerPlan& entry, double scale,
                                                                   const std::optional<QRect>& area)
{
    const Layer& l = *entry.layer;
    const QSize canvas_size(_model.width, _model.height);
    LayerInput input;
    input.unmoved = (!entry.group || geometric_identity(entry.group_state)) && geometric_identity(entry.layer_state);
    if (l.is_text() && area && scale == 1.0 && input.unmoved && !filter_required(entry)) {
        // A part of the canvas needs no more of the text than lies there, which the drawing that
        // found the text's bounds holds after a keystroke.
        const LayerCacheKey key = text_pixels_key(l);
        const auto held = std::find_if(_text_pixels.begin(), _text_pixels.end(), [&](const auto& entry) {
            return entry.first == key && entry.second.area.contains(*area);
        });
        input.image = held != _text_pixels.end()
                        ? held->second.image.copy(area->translated(-held->second.area.topLeft()))
                        : render_text_area(l, *area);
        input.origin = area->topLeft();
        input.part_only = true;
    } else if (l.is_text()) {
        input.stretched = scale < 0.999;
        input.image = render_text_layer(l, input.stretched ? scale : 1.0);
    } else {
        input.image = _drawings.decode(entry.source_frame, l.id);
    }
    if (input.image.isNull())
        return std::nullopt;
    if (filter_required(entry) && scale < 0.999 && input.image.size() == canvas_size) {
        // Filters and adjustments of a preview run on the small image.
        input.image = input.image.scaled(pixel_size(_model.width * scale), pixel_size(_model.height * scale),
                                         Qt::IgnoreAspectRatio,
                                         scale < 0.6 ? Qt::FastTransformation : Qt::SmoothTransformation);
        if (input.image.format() != argb32())
            input.image.convertTo(argb32());
        input.stretched = true;
    }
    if (!entry.bypassed)
        input.image = filtered_image(input.image, l, entry.source_frame);
    input.opacity = planned_opacity(entry);
    if (!(input.opacity > 0.0))
        return std::nullopt;
    input.composition = blend_composition_mode(l.blend_mode);
    return input;
}

QImage SceneRenderer::composite(int frame, double scale, const std::optional<QRect>& source_rect,
                                const QString& reference_mode, bool include_text,
                                const std::optional<QStringList>& bypass_filter_layer_ids)
{
    scale = clamp(scale, MIN_RENDER_SCALE, MAX_RENDER_SCALE);
    const QRect canvas(0, 0, _model.width, _model.height);
    const QRect rect = source_rect ? source_rect->intersected(canvas) : canvas;
    if (rect.isEmpty())
        return {};
    QString mode = reference_mode;
    if (mode != u"reference" && mode != u"current")
        mode = QStringLiteral("all");
    std::unordered_set<QString> bypass;
    if (bypass_filter_layer_ids)
        bypass.insert(bypass_filter_layer_ids->begin(), bypass_filter_layer_ids->end());

    QStringList signature;
    const std::vector<LayerPlan> plan = plan_layers(frame, mode, include_text, bypass, &signature);

    const bool cacheable = !source_rect && bypass.empty() && !_drawings.live_edit_key();
    QString key;
    if (cacheable) {
        key = join_fields({QStringLiteral("composite"), number_text(scale, 4), mode,
                           flag(include_text), signature.join(ENTRY_SEPARATOR), QString::number(_model.width),
                           QString::number(_model.height), flag(_model.low_memory_mode()), _model.memory_pressure_level(),
                           flag(_model.colour_preview_active()), _model.colour_preview_layer_id()});
        if (const QImage* hit = _scene_cache.get(key))
            return *hit;
    }

    std::vector<FrameKey> drawings;
    for (const LayerPlan& entry : plan) {
        if (!entry.layer->is_text())
            drawings.push_back(FrameKey{entry.source_frame, entry.layer->id});
    }
    _drawings.prepare(drawings);

    // Left unfilled until something draws: a first run of our own blends clears it row by row as
    // it blends, instead of in a pass over the whole frame first.
    QImage result(pixel_size(rect.width() * scale), pixel_size(rect.height() * scale), argb32());
    bool cleared = false;
    const auto clear_result = [&] {
        if (!cleared)
            result.fill(Qt::transparent);
        cleared = true;
    };
    QPainter painter;
    const bool smooth = scale >= 0.75;
    const auto open_painter = [&] {
        if (painter.isActive())
            return;
        clear_result();
        painter.begin(&result);
        painter.setRenderHint(QPainter::Antialiasing, smooth);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    };
    // Runs of layers drawn unmoved onto the whole canvas go through our own blenders in one pass:
    // at full size the raster engine's generic path for Multiply, Screen and Overlay is several
    // times slower, and one pass keeps the target rows in the cache from layer to layer; a preview
    // drawn without smoothing takes the painter's own pixels for source-over, in bands side by side.
    const bool whole_canvas = rect == canvas;
    const bool full_size = whole_canvas && scale == 1.0;
    const bool unsmoothed_preview = whole_canvas && !smooth;
    // A part of the canvas at full size is blended as the whole canvas is, so that a patch shows
    // the pixels of the whole composite.
    const bool full_size_part = !whole_canvas && scale == 1.0;
    std::vector<BlendInput> run;
    std::vector<QPoint> run_origins;
    const auto flush_run = [&] {
        if (run.empty())
            return;
        if (painter.isActive())
            painter.end();
        bool blended = false;
        if (full_size && !cleared) {
            blended = cleared = blend_stack_onto_transparency(result, run);
        } else if (unsmoothed_preview && !full_size && !cleared) {
            blended = cleared = blend_stack_scaled_onto_transparency(result, run, scale);
        } else {
            clear_result();
            if (full_size_part)
                blended = blend_stack_part(result, run, run_origins, rect.topLeft());
            else
                blended = full_size ? blend_stack(result, run) : blend_stack_scaled(result, run, scale);
        }
        if (!blended) {
            open_painter();
            for (std::size_t i = 0; i < run.size(); ++i) {
                painter.save();
                painter.setOpacity(run[i].opacity);
                painter.setCompositionMode(run[i].mode);
                painter.scale(scale, scale);
                painter.translate(-rect.x(), -rect.y());
                painter.drawImage(QPointF(run_origins[i]), run[i].image);
                painter.restore();
            }
        }
        run.clear();
        run_origins.clear();
    };
    const QSize canvas_size(_model.width, _model.height);
    const QRectF canvas_rect(0, 0, _model.width, _model.height);

    const std::optional<QRect> text_area = whole_canvas ? std::nullopt : std::optional<QRect>(rect);
    for (const LayerPlan& entry : plan) {
        std::optional<LayerInput> input = layer_input(entry, scale, text_area);
        if (!input)
            continue;
        // A text layer drawn over the part alone covers it as a drawing covers the canvas.
        const bool covers = input->part_only ? QRect(input->origin, input->image.size()).contains(rect)
                                             : input->image.size() == canvas_size;
        const bool plain = input->unmoved && !input->stretched && covers && input->image.format() == argb32();
        if (plain
            && (full_size || full_size_part
                || (unsmoothed_preview && input->composition == QPainter::CompositionMode_SourceOver))) {
            run.push_back(BlendInput{input->image, input->composition, input->opacity});
            run_origins.push_back(input->origin);
            continue;
        }
        flush_run();
        open_painter();
        painter.save();
        painter.setOpacity(input->opacity);
        painter.setCompositionMode(input->composition);
        painter.scale(scale, scale);
        painter.translate(-rect.x(), -rect.y());
        if (entry.group && !identity_layer_transform(entry.group_state))
            painter.setWorldTransform(layer_transform(entry.group_state, _model.width, _model.height), true);
        if (!identity_layer_transform(entry.layer_state))
            painter.setWorldTransform(layer_transform(entry.layer_state, _model.width, _model.height), true);
        if (input->stretched)
            painter.drawImage(canvas_rect, input->image);
        else
            painter.drawImage(QPointF(input->origin), input->image);
        painter.restore();
    }
    flush_run();
    if (painter.isActive())
        painter.end();
    clear_result();

    _drawings.frame_drawn(frame);
    if (cacheable) {
        apply_cache_bounds();
        store_bounded(_scene_cache, key, result);
    }
    return result;
}

std::optional<SceneRenderer::StackSplit> SceneRenderer::split_stack(int frame, const QString& layer_id,
                                                                    const std::optional<QStringList>& bypass_filter_layer_ids)
{
    const auto position = [&](const QString& id) {
        const auto found = std::find_if(_model.layers().begin(), _model.layers().end(),
                                        [&](const Layer& l) { return l.id == id; });
        return found == _model.layers().end() ? -1 : int(found - _model.layers().begin());
    };
    const int split_at = position(layer_id);
    if (split_at < 0)
        return std::nullopt;
    std::unordered_set<QString> bypass;
    if (bypass_filter_layer_ids)
        bypass.insert(bypass_filter_layer_ids->begin(), bypass_filter_layer_ids->end());
    const QSize canvas_size(_model.width, _model.height);
    StackSplit split;
    for (const LayerPlan& entry : plan_layers(frame, QStringLiteral("all"), true, bypass, nullptr)) {
        const Layer& l = *entry.layer;
        if (l.id == layer_id) {
            // Its drawing is the caller's to blend; only how it is blended is told.
            const QPainter::CompositionMode composition = blend_composition_mode(l.blend_mode);
            if (filter_required(entry) || !stack_blend_mode(composition) || !geometric_identity(entry.layer_state)
                || (entry.group && !geometric_identity(entry.group_state)))
                return std::nullopt;
            split.layer = BlendInput{QImage(), composition, planned_opacity(entry)};
            continue;
        }
        std::optional<LayerInput> input = layer_input(entry, 1.0);
        if (!input)
            continue;
        if (!input->unmoved || input->stretched || input->image.size() != canvas_size
            || input->image.format() != argb32() || !stack_blend_mode(input->composition))
            return std::nullopt;
        const BlendInput blend{input->image, input->composition, input->opacity};
        if (position(l.id) < split_at)
            split.below.push_back(blend);
        else
            split.above.push_back(blend);
    }
    return split;
}

QImage SceneRenderer::frame_image(int frame, double scale, bool force_background, const QString& reference_mode,
                                  bool include_text)
{
    scale = clamp(scale, MIN_RENDER_SCALE, MAX_RENDER_SCALE);
    const int out_width = pixel_size(_model.width * scale);
    const int out_height = pixel_size(_model.height * scale);
    const QString mode = reference_mode.isEmpty() ? QStringLiteral("all") : reference_mode;
    const QImage scene = composite(frame, scale, std::nullopt, mode, include_text);
    const CameraState camera = _model.camera_enabled ? _model.camera_state(frame).normalized() : CameraState{};
    const bool transparent = _model.transparent_background && !force_background;

    // A scene drawn during a live edit is new on every request; an output keyed on it would
    // never be hit again.
    const bool cacheable = !_drawings.live_edit_key();
    const QString key = join_fields(
        {QStringLiteral("frame-output"), QString::number(scene.cacheKey()), QString::number(out_width),
         QString::number(out_height), flag(force_background),
         flag(_model.transparent_background), _model.background_color, mode, flag(include_text),
         flag(_model.camera_enabled), number_text(camera.pan_x, 4), number_text(camera.pan_y, 4),
         number_text(camera.zoom, 6), number_text(camera.rotation, 5)});
    if (cacheable) {
        if (const QImage* hit = _scene_cache.get(key))
            return *hit;
    }

    QImage output(out_width, out_height, argb32());
    output.fill(transparent ? QColor(Qt::transparent) : QColor::fromString(_model.background_color));
    if (!scene.isNull()) {
        QPainter painter(&output);
        painter.setClipRect(output.rect());
        const bool smooth = scale >= 0.75;
        painter.setRenderHint(QPainter::Antialiasing, smooth);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        if (_model.camera_enabled) {
            // The camera acts in canvas coordinates on the scaled scene.
            painter.scale(scale, scale);
            painter.setWorldTransform(_model.camera_qtransform(frame), true);
            painter.scale(1.0 / scale, 1.0 / scale);
        }
        painter.drawImage(QPointF(0, 0), scene);
        painter.end();
    }
    if (cacheable) {
        apply_cache_bounds();
        store_bounded(_scene_cache, key, output);
    }
    return output;
}

QImage SceneRenderer::export_frame_image(int frame, bool force_background)
{
    return frame_image(frame, 1.0, force_background, QStringLiteral("all"), true);
}

// --- Filters ----------------------------------------------------------------------------

QImage SceneRenderer::filtered_image(const QImage& image, const Layer& l, int source_frame)
{
    const ColorAdjustments& adjustments = l.color_adjustments;
    if (image.isNull() || (l.filter_name == u"None" && adjustments.is_identity()))
        return image;
    double preview_scale = 1.0;
    if (_model.colour_preview_active() && _model.colour_preview_layer_id() == l.id && !adjustments.is_identity()) {
        const int limit = _model.low_memory_mode() ? LOW_MEMORY_PREVIEW_DIMENSION : _model.colour_preview_max_dimension();
        preview_scale = std::min(1.0, limit / static_cast<double>(std::max(1, std::max(image.width(), image.height()))));
    }
    const double strength = clamp(l.filter_strength, 0.0, 1.0);
    const LayerCacheKey key{
        l.id, join_fields({QString::number(source_frame), QString::number(l.revision), QString::number(image.width()),
                           QString::number(image.height()), l.filter_name, number_text(strength, 4), l.filter_color,
                           adjustments_text(adjustments), number_text(preview_scale, 4)})};
    // The key of an open live edit changes with every piece painted and raises no revision: its
    // output is made afresh and kept nowhere.
    const std::optional<FrameKey> live_key = _drawings.live_edit_key();
    const bool live = live_key && *live_key == FrameKey{source_frame, l.id};
    if (!live) {
        if (const QImage* hit = _filter_cache.get(key))
            return *hit;
    }

    QImage work = image;
    const bool reduced = preview_scale < 0.999;
    if (reduced) {
        work = image.scaled(pixel_size(image.width() * preview_scale), pixel_size(image.height() * preview_scale),
                            Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    // Painting below detaches from the source, which therefore stays as it is.
    QImage output = apply_color_adjustments(work, adjustments);
    if (output.format() != argb32())
        output.convertTo(argb32());
    if (l.filter_name == u"Noise" && _noise_tile.isNull())
        _noise_tile = noise_tile();
    output = apply_layer_filter(std::move(output), l.filter_name, strength, l.filter_color);
    if (reduced && output.size() != image.size()) {
        output = output.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        if (output.format() != argb32())
            output.convertTo(argb32());
    }
    if (!live) {
        apply_cache_bounds();
        store_bounded(_filter_cache, key, output);
    }
    return output;
}


// --- Text _model.layers() ------------------------------------------------------------------------

std::vector<SceneRenderer::TextLine> SceneRenderer::text_layer_lines(const TextData& data)
{
    std::vector<TextLine> lines;
    const QFontMetricsF metrics(text_font(data));
    const double baseline = metrics.ascent();
    const double step = std::max(metrics.height(), metrics.height() * data.line_spacing);
    const QStringList parts = split_lines(data.text);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const double y = baseline + static_cast<double>(i) * step;
        if (y > data.box_height + metrics.descent())
            break;
        const double line_width = metrics.horizontalAdvance(parts[i]);
        double x = 0.0;
        if (data.alignment == u"Center")
            x = (data.box_width - line_width) / 2.0;
        else if (data.alignment == u"Right")
            x = data.box_width - line_width;
        lines.push_back(TextLine{parts[i], QPointF(x, y)});
    }
    return lines;
}

QImage SceneRenderer::render_text_layer(const Layer& l, double scale)
{
    scale = clamp(scale, MIN_RENDER_SCALE, MAX_RENDER_SCALE);
    const LayerCacheKey key{l.id, join_fields({QString::number(l.revision), number_text(scale, 4),
                                               QString::number(_model.width), QString::number(_model.height)})};
    if (const QImage* hit = _text_cache.get(key))
        return *hit;
    QImage image = empty_image(pixel_size(_model.width * scale), pixel_size(_model.height * scale));
    if (!l.is_text() || l.text_data.text.isEmpty())
        return image;

    paint_text_layer(image, l.text_data, scale, QPoint());
    apply_cache_bounds();
    store_bounded(_text_cache, key, image);
    return image;
}

QImage SceneRenderer::render_text_area(const Layer& l, const QRect& area) const
{
    QImage image = empty_image(area.width(), area.height());
    if (l.is_text() && !l.text_data.text.isEmpty() && !area.isEmpty())
        paint_text_layer(image, l.text_data, 1.0, area.topLeft());
    return image;
}

std::optional<QRect> SceneRenderer::text_reach(const TextData& data)
{
    const QFont font = text_font(data);
    const QFontMetricsF metrics(font);
    QRectF box;
    const std::vector<TextLine> lines = text_layer_lines(data);
    if (lines.empty())
        return QRect();
    for (const TextLine& line : lines) {
        const QRectF advance(line.baseline.x(), line.baseline.y() - metrics.ascent(),
                             metrics.horizontalAdvance(line.text), metrics.ascent() + metrics.descent());
        box |= advance | metrics.boundingRect(line.text).translated(line.baseline);
    }
    // Glyphs may overhang their advance and their ink box a little: an em and the letter spacing
    // beyond on every side take in far more than any font draws there.
    const double margin = font.pixelSize() + std::abs(data.letter_spacing) + 2.0;
    const QRectF reach = text_placement(data).mapRect(box.adjusted(-margin, -margin, margin, margin));
    constexpr double LIMIT = 1 << 24;
    if (!(std::abs(reach.left()) < LIMIT && std::abs(reach.right()) < LIMIT && std::abs(reach.top()) < LIMIT
          && std::abs(reach.bottom()) < LIMIT))
        return std::nullopt;
    return reach.adjusted(-2.0, -2.0, 2.0, 2.0).toAlignedRect();
}

LayerCacheKey SceneRenderer::text_pixels_key(const Layer& l) const
{
    return LayerCacheKey{l.id, join_fields({QString::number(l.revision), QString::number(_model.width),
                                            QString::number(_model.height)})};
}

SceneRenderer::TextPixels SceneRenderer::text_layer_pixels(const Layer& l)
{
    if (!l.is_text() || l.text_data.text.isEmpty())
        return {};
    const LayerCacheKey key = text_pixels_key(l);
    for (const auto& [known, pixels] : _text_pixels) {
        if (known == key)
            return pixels;
    }
    const QRect canvas(0, 0, _model.width, _model.height);
    const std::optional<QRect> reach = text_reach(l.text_data);
    TextPixels pixels;
    bool found = reach.has_value();
    if (const QRect area = reach ? reach->intersected(canvas) : QRect(); !area.isEmpty()) {
        pixels.area = area;
        pixels.image = render_text_area(l, area);
        QRect bounds = drawn_bounds(pixels.image);
        // Pixels against an edge of the area that is no edge of the canvas may go on past it:
        // then the whole canvas is looked at.
        found = bounds.isEmpty()
             || ((bounds.left() > 0 || area.left() == 0) && (bounds.top() > 0 || area.top() == 0)
                 && (bounds.right() < area.width() - 1 || area.right() == canvas.right())
                 && (bounds.bottom() < area.height() - 1 || area.bottom() == canvas.bottom()));
        if (!bounds.isEmpty())
            pixels.bounds = bounds.translated(area.topLeft());
    }
    if (!found) {
        pixels.area = canvas;
        pixels.image = render_text_layer(l, 1.0);
        pixels.bounds = drawn_bounds(pixels.image);
    }
    _text_pixels.insert(_text_pixels.begin(), {key, pixels});
    if (_text_pixels.size() > TEXT_PIXELS_KEPT)
        _text_pixels.pop_back();
    return pixels;
}

QRect SceneRenderer::text_pixels_changed(const TextPixels& before, const TextPixels& after)
{
    const QRect region = before.bounds | after.bounds;
    // Each drawing holds every pixel of its bounds; around them the text is transparent.
    const auto pixel = [](const TextPixels& pixels, int x, int y) -> QRgb {
        if (!pixels.bounds.contains(x, y))
            return 0;
        return reinterpret_cast<const QRgb*>(pixels.image.constScanLine(y - pixels.area.top()))[x - pixels.area.left()];
    };
    QRect changed;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        int first = region.left();
        while (first <= region.right() && pixel(before, first, y) == pixel(after, first, y))
            ++first;
        if (first > region.right())
            continue;
        int last = region.right();
        while (pixel(before, last, y) == pixel(after, last, y))
            --last;
        changed |= QRect(first, y, last - first + 1, 1);
    }
    return changed;
}


} // namespace morvane
