#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <unordered_map>
#include <vector>

#include <QImage>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <QColor>
#include <QPointF>
#include <QRect>
#include <QVariantMap>

#include "core/animation/transform_state.h"
#include "core/project/animation_loop.h"
#include "core/project/drawing_store.h"
#include "core/project/frame_key.h"
#include "core/project/keyframe_set.h"
#include "core/project/lazy_frame_store.h"
#include "core/project/pixel_edit.h"
#include "core/project/project_change.h"
#include "core/project/project_bounds.h"
#include "core/project/records.h"
#include "core/project/scene_model.h"
#include "core/project/scene_renderer.h"
#include "core/project/time_editing.h"
#include "core/project/timeline_snapshot.h"
#include "core/util/bounded_cache.h"

namespace morvane {


// The one scene the program edits, used on the GUI thread only. Every operation that changes it
// ends in exactly one ProjectChange to the listeners; the project's own caches follow from the
// same notice.
class RasterProject : private DrawingScene {
public:
    explicit RasterProject(int width = 1920, int height = 1080, int fps = 24);
    ~RasterProject() = default;
    RasterProject(const RasterProject&) = delete;
    RasterProject& operator=(const RasterProject&) = delete;

    // The scene as it stands: size, rate, ranges, layers, keys, tracks and settings. It changes
    // only through the operations below.
    const SceneModel& scene() const { return _scene; }

    // --- Change notice (raster_project.cpp) -------------------------------------------
    // Listeners are called after the change is complete, in the order added; they must not
    // throw. A listener may edit the project, which sends a notice of its own afterwards.
    ChangeListenerToken add_change_listener(ChangeListener listener);
    void remove_change_listener(ChangeListenerToken token);
    // Sends a notice of what may look different without any state of the project changing (the
    // shell after a step through the history); the caches that depend on it follow.
    void notify_change(const ProjectChange& change);
    // The file the project was last saved to or opened from, and whether it differs from it.
    // Each sends its notice (Document) when the value changed.
    void set_path(const QString& path);
    void set_modified(bool modified);
    // The project was written to `path`: its drawings now read that archive under `entries`, the
    // path is `path` and the project no longer differs from its file, before the one notice.
    void saved_to(const QString& path, FrameArchiveSourcePtr source, InsertionOrderedMap<FrameKey, QString> entries);
    // Replaces the settings saved with the scene (audio, background, palettes, onion colours,
    // camera switch, playback mode), as a loaded archive gives them.
    void replace_settings(const SceneSettings& settings);
    // The colours last picked, newest first: saved with the scene, but no edit of it, so the
    // project is not marked modified.
    void set_color_history(const QStringList& colors);
    // Edits one layer or group record in place, then sends the notice of the change; false,
    // changing nothing, for an unknown id. The record keeps its id and a layer its group_id
    // whatever the edit does to them (see assign_layers_to_group, remove_layers_from_group).
    bool edit_layer(const QString& layer_id, const std::function<void(Layer&)>& edit);
    bool edit_group(const QString& group_id, const std::function<void(LayerGroup&)>& edit);

    // --- Drawings (drawing_store.h) ----------------------------------------------------
    const DrawingStore& store() const { return _store; }
    const LazyFrameStore& encoded() const { return _store.encoded(); }
    const BoundedCache<FrameKey, ImageHandle>& decoded() const { return _store.decoded(); }
    const std::set<FrameKey>& dirty() const { return _store.dirty(); }
    const std::set<FrameKey>& nonempty() const { return _store.nonempty(); }
    const QStringList& notices() const { return _store.notices(); }
    // Replaces every drawing with those of `store` (the keys of `drawn` marked drawn), as an
    // opened archive registers them.
    void load_drawings(LazyFrameStore store, std::set<FrameKey> drawn);
    // The renderer drawing this project's composites and frames, with its caches.
    const SceneRenderer& renderer() const { return _renderer; }

    // --- Structure (raster_project.cpp) -----------------------------------------------
    // The frame shown and edited, clamped to the frame range.
    void set_current_frame(int frame);
    // False, changing nothing, for an unknown layer.
    bool set_active_layer(const QString& layer_id);
    // An empty id or an existing group; false, changing nothing, otherwise.
    bool set_active_group(const QString& group_id);

    QString create_group(const QString& name = {});
    bool delete_group(const QString& group_id, bool keep_layers = true);
    int assign_layers_to_group(const QStringList& layer_ids, const QString& group_id);
    int remove_layers_from_group(const QStringList& layer_ids);
    bool move_group(const QString& group_id, int direction);
    // The ids deleted, in request order; a project never loses its last layer.
    QStringList delete_layers(const QStringList& layer_ids);
    // Replaces the groups and the stack (kept as it is when `layers` is empty), as a loaded
    // archive gives them: group members are gathered, the active ids fall back to the top
    // layer and its group, a layer keeps its keys when its id stays and gets one key at the
    // range start otherwise; the keys and drawings of layers that went are dropped.
    void replace_stack(std::vector<LayerGroup> groups, std::vector<Layer> layers, const QString& active_layer,
                       const QString& active_group);
    // Makes exactly `frames` (the range start when empty) the keys of a layer; the drawings of
    // keys that go are dropped. False, changing nothing, for an unknown layer.
    bool set_layer_keys(const QString& layer_id, const std::set<int>& frames);

    // --- Memory levels and caches (project_cache.cpp) ---------------------------------
    // Each is true when the setting changed; the caches are then trimmed to the new bounds.
    bool set_memory_pressure(const QString& level);
    bool set_low_memory_mode(bool enabled);
    void touch_layer(const QString& layer_id);
    void invalidate_layer_filter_cache(const QString& layer_id);

    // What the store does with drawings, on this project's drawings (see DrawingStore).
    void commit(const FrameKey& key) { _store.commit(key); }
    void commit_all() { _store.commit_all(); }
    void commit_all_parallel(int max_threads = 0) { _store.commit_all_parallel(max_threads); }
    // Evicts one decoded drawing, or all of them; a dirty one is encoded in the background.
    void evict(const FrameKey& key) { _store.evict(key); }
    void evict_all() { _store.evict_all(); }
    void finish_pending_encodes() { _store.finish_pending_encodes(); }
    std::size_t pending_encode_count() const { return _store.pending_encode_count(); }
    // Evicts drawings and filtered images away from `center`, with the cache bounds of the level.
    void evict_around(int center);
    void cleanup_memory(std::optional<int> center = std::nullopt, bool aggressive = false);

    // --- Painting (pixel_edit.h, project_frames.cpp) -----------------------------------
    // Opens an edit of the drawing of the layer's key at `frame`, making the frame a key first;
    // its one notice names the options' editor. Throws UnknownLayerError, TextLayerError or
    // LockedLayerError, changing nothing.
    PixelEdit begin_edit(const QString& layer_id, int frame, EditOptions options = {});

    // --- Keys and drawings (project_frames.cpp, drawing_store.cpp) ---------------------
    QImage decode(int frame, const QString& layer_id) { return _store.decode(frame, layer_id); }
    // The coming frames' drawings decoded on workers (DrawingStore::decode_ahead).
    void decode_ahead(const std::vector<int>& frames) { _store.decode_ahead(frames); }
    void keep_decodes_ahead_of(int frame) { _store.keep_decodes_ahead_of(frame); }
    bool frame_ready(int frame) { return _store.frame_ready(frame); }
    void wait_for_decodes_ahead() { _store.wait_for_decodes_ahead(); }
    std::optional<QImage> display_image(int frame, const QString& layer_id)
    {
        return _store.display_image(frame, layer_id);
    }
    ImageHandle edit_image(int frame, const QString& layer_id, bool duplicate_held = false)
    {
        return _store.edit_image(frame, layer_id, duplicate_held);
    }
    void begin_live_edit(int frame, const QString& layer_id) { _store.begin_live_edit(frame, layer_id); }
    void end_live_edit(int frame, const QString& layer_id) { _store.end_live_edit(frame, layer_id); }
    void mark_dirty(int frame, const QString& layer_id, bool nonempty = true)
    {
        _store.mark_dirty(frame, layer_id, nonempty);
    }
    EditMarks note_edit_marks(int frame, const QString& layer_id) const
    {
        return _store.note_edit_marks(frame, layer_id);
    }
    void restore_edit_marks(const EditMarks& marks) { _store.restore_edit_marks(marks); }
    void clear_frame_key(int frame, const QString& layer_id) { _store.clear_frame_key(frame, layer_id); }
    // Writes one side of a raster undo record into the drawing of its key (see apply_raster_undo),
    // locked or not, in one notice. Throws UnknownLayerError or TextLayerError, changing nothing.
    void apply_raster_undo(const RasterUndoCommand& command, bool forward);

    // Stores PNG bytes unchanged as the drawing of a key. Throws UnknownLayerError or
    // TextLayerError; the lock is the importer's to test.
    void set_frame_encoded(int frame, const QString& layer_id, const QByteArray& encoded_png,
                           bool defer_touch = false);
    void finalize_frame_batch(const QString& layer_id);

    // --- Transform tracks and loops (project_tracks.cpp) ------------------------------

    void set_camera_key(int frame, const CameraState& state);
    bool delete_camera_key(int frame);
    bool set_layer_transform_key(const QString& layer_id, int frame, const LayerTransformState& state);
    bool delete_layer_transform_key(const QString& layer_id, int frame);
    bool set_group_transform_key(const QString& group_id, int frame, const LayerTransformState& state);
    bool delete_group_transform_key(const QString& group_id, int frame);
    void set_animation_interpolation(const QString& target, const QString& mode,
                                     const std::optional<QString>& layer_id = std::nullopt);

    bool set_animation_loop(const QString& target, const QString& target_id, int start, int end,
                            const QString& mode = QString::fromLatin1(LOOP_CYCLE), bool enabled = true);
    bool break_animation_loop(const QString& target, const QString& target_id, std::optional<int> frame = std::nullopt);

    // Writes one key of a track back as the history recorded it: no value (or null) removes
    // the key, and an emptied track keeps an identity key at the range start; the track's
    // interpolation becomes `interpolation`. `target` is "camera", "group" or else a layer.
    void restore_track_key(const QString& target, const QString& target_id, int frame,
                           const std::optional<Json>& value, const QString& interpolation);
    // Replaces every key of one track in one notice, keys clamped into the frame range and
    // normalised; false, changing nothing, for no keys or for a layer or group that is gone.
    bool write_camera_track(std::map<int, CameraState> keys);
    bool write_transform_track(const QString& target, const QString& target_id, SceneModel::TransformTrack keys);
    // Replaces every track and loop as given; normalize_animation_tracks() then brings them
    // within the frame range and the stack.
    void replace_tracks(SceneTracks tracks);
    // Moves every track key and loop that starts at `start_frame` or later by `delta` frames; a
    // key landing on one that stayed replaces it.
    void shift_animation_tracks(int start_frame, int delta);
    // Cuts the frames start..end out of every track and loop, pulling what follows back.
    void remove_animation_time(int start_frame, int end_frame);
    // Brings every track and loop within the frame range and the stack.
    void normalize_animation_tracks();

    // --- Compositing, text layers and layer operations (project_composite.cpp, project_layers.cpp) ---
    // The visible layers of `frame` stacked into a transparent image covering `source_rect`
    // (default the canvas) at `scale`; null when the rectangle misses the canvas. The result may
    // be the scene cache's own entry: callers that paint on it take a copy.
    QImage composite(int frame, double scale = 1.0, const std::optional<QRect>& source_rect = std::nullopt,
                     const QString& reference_mode = QStringLiteral("all"), bool include_text = true,
                     const std::optional<QStringList>& bypass_filter_layer_ids = std::nullopt);
    // The composite on the background and under the camera.
    QImage frame_image(int frame, double scale = 1.0, bool force_background = false,
                       const QString& reference_mode = QStringLiteral("all"), bool include_text = true);
    QImage export_frame_image(int frame, bool force_background = true);

    using TextLine = SceneRenderer::TextLine;
    // The lines of a text layer that are drawn and where; shared by rendering and the text tool.
    static std::vector<TextLine> text_layer_lines(const TextData& data);
    QImage render_text_layer(const Layer& layer, double scale = 1.0);
    // The pixels render_text_layer draws at full size and their bounds (SceneRenderer's).
    using TextPixels = SceneRenderer::TextPixels;
    TextPixels text_layer_pixels(const Layer& layer);
    // Converts every value first, then applies all of them or none. False for an unknown,
    // non-text or locked layer; throws ConversionError (changing nothing) for a value that
    // holds no number. The notice names `editor`.
    bool update_text_layer(const QString& layer_id, const QVariantMap& values, EditorId editor = 0);

    // The layer's filter and colour adjustments applied to `image` (its drawing at
    // `source_frame`), through the filter cache.
    QImage filtered_image(const QImage& image, const Layer& layer, int source_frame);
    // The full-size stack of `frame` split around one layer (see SceneRenderer::split_stack).
    std::optional<SceneRenderer::StackSplit>
    split_stack(int frame, const QString& layer_id, const std::optional<QStringList>& bypass_filter_layer_ids = std::nullopt)
    {
        return _renderer.split_stack(frame, layer_id, bypass_filter_layer_ids);
    }
    void set_colour_preview(bool active, const QString& layer_id = {});
    void set_background(const QColor& color, std::optional<bool> transparent = std::nullopt);
    // The last frame (the playback end with it) and the background a new scene is made with, in
    // one notice; making the scene is no edit of it, so it stays unmodified.
    void set_up_new_scene(int last_frame, const QColor& background, bool transparent);

    bool add_layer(const QString& layer_type = QStringLiteral("raster"), std::optional<QPointF> position = std::nullopt,
                   const std::optional<QString>& group_id = std::nullopt);
    bool add_text_layer(std::optional<QPointF> position = std::nullopt,
                        const std::optional<QString>& group_id = std::nullopt);
    // The ids of the copies in request order; empty, changing nothing, when none can be made.
    QStringList duplicate_layers(const QStringList& layer_ids);
    bool rasterize_text_layer(const std::optional<QString>& layer_id = std::nullopt);
    bool move_layer(int direction);
    bool reorder_layers(const QStringList& top_to_bottom_ids);

    // --- Time editing and timeline snapshots (project_time.cpp, timeline_snapshot.cpp) ---
    // Frames in a list are taken once each, ascending; only exact keys of the layer count.
    // A missing layer id means the active layer. None of these raises; a refusal changes nothing.
    void blank_key();
    // False, changing nothing, when no key is held before the current frame.
    bool duplicate_key();
    int delete_keys(const std::vector<int>& frames, const std::optional<QString>& layer_id = std::nullopt);
    KeyCopyPayload copy_keys(const std::vector<int>& frames, const std::optional<QString>& layer_id = std::nullopt);
    std::vector<int> paste_keys(int anchor_frame, const KeyCopyPayload& payload,
                                const std::optional<QString>& layer_id = std::nullopt);
    std::vector<int> move_keys(const std::vector<int>& frames, int delta,
                               const std::optional<QString>& layer_id = std::nullopt);
    bool extend_hold(int frame, int end_frame, const std::optional<QString>& layer_id = std::nullopt);
    std::optional<int> insert_exposure_time(int after_frame, int count = 1);
    ExposureRemoval remove_exposure_time(int frame, int count = 1);
    std::optional<int> insert_blank_inbetween(int after_frame, int count = 1);
    InbetweenRemoval remove_inbetween(int frame, int count = 1);
    // Clamped to 1..MAX_FPS.
    void set_fps(int fps);
    void set_frame_range(int start, int end);
    void set_timeline_length(int length);
    void set_playback_range(int start, int end);
    std::vector<int> retime_keys(const std::vector<int>& frames, double scale,
                                 const std::optional<QString>& layer_id = std::nullopt,
                                 std::optional<int> pivot = std::nullopt, bool ripple = false, bool snapping = true);

    TimelineSnapshot snapshot_timeline_state();
    void restore_timeline_state(const TimelineSnapshot& state);
    std::vector<int> cycle_keys(int start, int end, int repeats, const std::optional<QString>& layer_id = std::nullopt,
                                bool include_transform = true);
    bool break_cycle(int frame, const std::optional<QString>& layer_id = std::nullopt);

private:
    // Lets tests and benchmarks reach the renderer's caches, which no operation fills or empties
    // by itself.
    friend struct RasterProjectCacheAccess;

    friend class PixelEdit;
    // The steps of an open pixel edit, each in one notice named by the edit's editor. An edit
    // whose image the project no longer caches (its key was taken back or replaced meanwhile)
    // marks nothing.
    void flush_edit(const PixelEdit& edit, const QRect& area);
    void close_edit(const PixelEdit& edit, const std::optional<QRect>& area);
    void discard_edit(const PixelEdit& edit);
    // Names `editor` in every change noted while it lives.
    class EditorScope {
    public:
        EditorScope(RasterProject& project, EditorId editor)
            : _project(project), _previous(std::exchange(project._acting_editor, editor))
        {
        }
        ~EditorScope() { _project._acting_editor = _previous; }
        EditorScope(const EditorScope&) = delete;
        EditorScope& operator=(const EditorScope&) = delete;

    private:
        RasterProject& _project;
        EditorId _previous;
    };

    // Rebuilds the stack from blocks, but only when they hold exactly the current layers.
    void _apply_blocks(const std::vector<SceneModel::Block>& blocks);
    // Moves the top-level block named `key` one place up (direction > 0) or down the stack;
    // false, changing nothing, when there is no such block or it is at that end already.
    bool _move_top_level_block(const QString& key, int direction);
    void _coalesce_group_members();
    // Sets the scene, text and filter cache bounds for the current level (trimming them).
    void _apply_cache_bounds();
    void _trim_decoded(std::optional<int> center = std::nullopt, const std::vector<FrameKey>& protect = {})
    {
        _store._trim_decoded(center, protect);
    }
    // The steps of the track operations above, inside the notice of the operation using them.
    void _shift_animation_tracks(int start_frame, int delta);
    void _remove_animation_time(int start_frame, int end_frame);
    void _normalize_animation_tracks();
    void _move_frame_record(const QString& layer_id, int old_frame, int new_frame)
    {
        _store._move_frame_record(layer_id, old_frame, new_frame);
    }
    FramePayload _frame_payload(const FrameKey& key) { return _store._frame_payload(key); }
    void _write_frame_payload(const FrameKey& key, const FramePayload& payload)
    {
        _store._write_frame_payload(key, payload);
    }
    void _make_blank_key(const FrameKey& key) { _store.make_blank_key(key); }

    // Gathers the notices of one public operation, however many steps it takes, into one.
    class ChangeBatch {
    public:
        explicit ChangeBatch(RasterProject& project) : _project(project) { ++_project._batch_depth; }
        ~ChangeBatch() { _project.close_batch(); }
        ChangeBatch(const ChangeBatch&) = delete;
        ChangeBatch& operator=(const ChangeBatch&) = delete;

    private:
        RasterProject& _project;
    };
    // Notes a change for the notice of the current batch (or sends it at once outside one).
    void note_change(const ProjectChange& change) override;
    void close_batch() noexcept;
    ProjectChange group_tracks_change(const QString& group_id) const;
    // Every track of every layer and group, at every frame.
    ProjectChange every_track_change() const;
    // The project's own response to a notice: record revisions and the caches built on them.
    void apply_change(const ProjectChange& change);

    // The scene of the drawing store.
    const SceneModel& model() const override { return _scene; }
    void add_key(const FrameKey& key) override;
    void discard_key(const FrameKey& key) override;

    SceneModel _scene;
    DrawingStore _store{*this};
    SceneRenderer _renderer{_scene, _store.source()};

    int _batch_depth = 0;
    EditorId _acting_editor = 0;
    // Expires with the project, so that an edit outliving it sends nothing.
    std::shared_ptr<const bool> _alive = std::make_shared<const bool>(true);
    ProjectChange _pending_change;
    std::vector<std::pair<ChangeListenerToken, ChangeListener>> _listeners;
    ChangeListenerToken _next_listener_token = 1;
};

} // namespace morvane
