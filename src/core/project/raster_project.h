#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <QImage>
#include <QObject>
#include <QThreadPool>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <QColor>
#include <QPointF>
#include <QRect>
#include <QVariantMap>

#include "core/animation/transform_state.h"
#include "core/project/animation_loop.h"
#include "core/project/frame_key.h"
#include "core/project/keyframe_set.h"
#include "core/project/lazy_frame_store.h"
#include "core/project/project_change.h"
#include "core/project/project_bounds.h"
#include "core/project/records.h"
#include "core/project/scene_model.h"
#include "core/project/scene_renderer.h"
#include "core/project/time_editing.h"
#include "core/project/timeline_snapshot.h"
#include "core/util/bounded_cache.h"

namespace morvane {


// The decoded drawing of one key. The cache owns it; painters hold the handle, so a stroke
// lands in the one image the project keeps, never in a copy.
using ImageHandle = std::shared_ptr<QImage>;

// What a paint edit must put back when it changed no pixel (see note_edit_marks).
struct EditMarks {
    FrameKey key;
    bool created = false;      // the frame was not an exact key before the edit
    bool was_dirty = false;    // the key held unencoded strokes before the edit
    bool was_nonempty = false; // the key was marked or stored as holding pixels
};

// The one scene the program edits, used on the GUI thread only. Every operation that changes it
// ends in exactly one ProjectChange to the listeners; the project's own caches follow from the
// same notice.
class RasterProject : public SceneModel {
public:
    explicit RasterProject(int width = 1920, int height = 1080, int fps = 24);
    // Waits for the background encodes it started.
    ~RasterProject();
    RasterProject(const RasterProject&) = delete;
    RasterProject& operator=(const RasterProject&) = delete;

    // --- Change notice (raster_project.cpp) -------------------------------------------
    // Listeners are called after the change is complete, in the order added; they must not
    // throw. A listener may edit the project, which sends a notice of its own afterwards.
    ChangeListenerToken add_change_listener(ChangeListener listener);
    void remove_change_listener(ChangeListenerToken token);
    // Sends the notice of a change made to a field in place (layer and group records, the
    // plain fields); the caches that depend on it follow.
    void notify_change(const ProjectChange& change);
    // Edits one layer or group record in place, then sends the notice of the change; false,
    // changing nothing, for an unknown id.
    bool edit_layer(const QString& layer_id, const std::function<void(Layer&)>& edit);
    bool edit_group(const QString& group_id, const std::function<void(LayerGroup&)>& edit);

    // --- Drawings and caches ----------------------------------------------------------
    LazyFrameStore encoded;
    BoundedCache<FrameKey, ImageHandle> decoded; // least recently used evicted first
    std::set<FrameKey> dirty;
    std::set<FrameKey> nonempty;
    // The renderer drawing this project's composites and frames, with its caches.
    SceneRenderer& renderer() { return _renderer; }
    const SceneRenderer& renderer() const { return _renderer; }
    // Messages for the user about drawings that could not be shown (a stored drawing that
    // declares a size beyond the decode bounds); the shell shows and clears them.
    QStringList notices;

    int _live_edit_depth = 0;
    std::optional<FrameKey> _live_edit_key;


    // --- Structure (raster_project.cpp) -----------------------------------------------

    QString create_group(const QString& name = {});
    bool delete_group(const QString& group_id, bool keep_layers = true);
    int assign_layers_to_group(const QStringList& layer_ids, const QString& group_id);
    int remove_layers_from_group(const QStringList& layer_ids);
    bool move_group(const QString& group_id, int direction);
    // The ids deleted, in request order; a project never loses its last layer.
    QStringList delete_layers(const QStringList& layer_ids);

    // Rebuilds the stack from blocks, but only when they hold exactly the current layers.
    void _apply_blocks(const std::vector<Block>& blocks);
    // Moves the top-level block named `key` one place up (direction > 0) or down the stack;
    // false, changing nothing, when there is no such block or it is at that end already.
    bool _move_top_level_block(const QString& key, int direction);
    void _coalesce_group_members();

    // --- Memory levels and caches (project_cache.cpp) ---------------------------------
    bool set_memory_pressure(const QString& level);
    // Sets the scene, text and filter cache bounds for the current level (trimming them).
    void _apply_cache_bounds();

    void touch_layer(const QString& layer_id);
    void invalidate_layer_filter_cache(const QString& layer_id);

    // Encodes a dirty decoded drawing into the store; nothing for a clean key. A key whose
    // encode runs in the background is waited for.
    void commit(const FrameKey& key);
    void commit_all();
    // Evicted dirty drawings are encoded on a worker thread; meanwhile decode() gives the
    // pending image back. These wait for every background encode and store what is current.
    void finish_pending_encodes();
    std::size_t pending_encode_count() const { return _pending_encodes.size(); }
    void evict_around(int center);
    void cleanup_memory(std::optional<int> center = std::nullopt, bool aggressive = false);
    // Trims the decoded cache around `center` (default the current frame); the given keys and
    // the active layer's source key there are protected.
    void _trim_decoded(std::optional<int> center = std::nullopt, const std::vector<FrameKey>& protect = {});

    // --- Keys and drawings (project_frames.cpp) ---------------------------------------

    // The drawing of the key at exactly `frame` (transparent when none is stored).
    QImage decode(int frame, const QString& layer_id);
    // The drawing shown at `frame`; no value before the layer's first key.
    std::optional<QImage> display_image(int frame, const QString& layer_id);
    // The cached image to paint into, making `frame` a key first. Throws UnknownLayerError,
    // TextLayerError or LockedLayerError, changing nothing.
    ImageHandle edit_image(int frame, const QString& layer_id, bool duplicate_held = false);
    void begin_live_edit(int frame, const QString& layer_id);
    void end_live_edit(int frame, const QString& layer_id);
    void mark_dirty(int frame, const QString& layer_id, bool nonempty = true);

    // Paint edits note the key's marks before edit_image and, when no pixel changed, put back
    // exactly those: a created key is cleared, otherwise the dirty and non-empty marks return
    // to what they were (earlier unencoded strokes stay dirty).
    EditMarks note_edit_marks(int frame, const QString& layer_id) const;
    void restore_edit_marks(const EditMarks& marks);

    // Stores PNG bytes unchanged as the drawing of a key. Throws UnknownLayerError or
    // TextLayerError; the lock is the importer's to test.
    void set_frame_encoded(int frame, const QString& layer_id, const QByteArray& encoded_png,
                           bool defer_touch = false);
    void finalize_frame_batch(const QString& layer_id);
    void clear_frame_key(int frame, const QString& layer_id);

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

    void _shift_animation_tracks(int start_frame, int delta);
    void _remove_animation_time(int start_frame, int end_frame);
    void _normalize_animation_tracks();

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
    // Converts every value first, then applies all of them or none. False for an unknown,
    // non-text or locked layer; throws ConversionError (changing nothing) for a value that
    // holds no number.
    bool update_text_layer(const QString& layer_id, const QVariantMap& values);

    QImage _apply_filter(const QImage& image, const Layer& layer, int source_frame);
    void set_colour_preview(bool active, const QString& layer_id = {});
    void set_background(const QColor& color, std::optional<bool> transparent = std::nullopt);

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
    void set_frame_range(int start, int end);
    void set_timeline_length(int length);
    void set_playback_range(int start, int end);
    std::vector<int> retime_keys(const std::vector<int>& frames, double scale,
                                 const std::optional<QString>& layer_id = std::nullopt,
                                 std::optional<int> pivot = std::nullopt, bool ripple = false, bool snapping = true);

    // Encodes every dirty key, several at once on worker threads; the bytes are those
    // commit_all() would store.
    void commit_all_parallel(int max_threads = 0);
    // The whole frame record of a key moves; the new key's entries are replaced or removed.
    void _move_frame_record(const QString& layer_id, int old_frame, int new_frame);
    // Commits the key first, so that the payload holds its newest drawing.
    FramePayload _frame_payload(const FrameKey& key);
    void _write_frame_payload(const FrameKey& key, const FramePayload& payload);
    // Makes the frame a key without a drawing.
    void _make_blank_key(const FrameKey& key);

    TimelineSnapshot snapshot_timeline_state();
    void restore_timeline_state(const TimelineSnapshot& state);
    std::vector<int> cycle_keys(int start, int end, int repeats, const std::optional<QString>& layer_id = std::nullopt,
                                bool include_transform = true);
    bool break_cycle(int frame, const std::optional<QString>& layer_id = std::nullopt);

private:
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
    void note_change(const ProjectChange& change);
    void close_batch() noexcept;
    ProjectChange group_tracks_change(const QString& group_id) const;
    // The project's own response to a notice: record revisions and the caches built on them.
    void apply_change(const ProjectChange& change);
    // Makes `key` a key holding its own copy of the drawing held at `held` (transparent without
    // one); the copy counts as drawn when the held drawing did.
    void _key_from_held(const FrameKey& key, std::optional<int> held, bool mark_dirty);

    // What the renderer reads drawings through: this project's decoded cache and store.
    class Drawings : public DrawingSource {
    public:
        explicit Drawings(RasterProject& project) : _project(project) { }
        QImage decode(int frame, const QString& layer_id) const override { return _project.decode(frame, layer_id); }
        std::optional<FrameKey> live_edit_key() const override
        {
            return _project._live_edit_depth > 0 ? _project._live_edit_key : std::nullopt;
        }
        void frame_drawn(int frame) const override { _project._trim_decoded(frame); }

    private:
        RasterProject& _project;
    };
    Drawings _drawings{*this};
    SceneRenderer _renderer{*this, _drawings};

    // A dirty drawing evicted from the decoded cache, encoded on a worker. Its result is stored
    // only while this entry still holds the same generation: a key taken back, dropped or moved
    // meanwhile makes the result stale.
    struct PendingEncode {
        QImage image;
        std::uint64_t generation = 0;
        // Set when the entry goes stale, so that a task not yet started skips its encode and
        // lets go of its copy.
        std::shared_ptr<std::atomic_bool> stale;
    };
    struct EncodeResult {
        FrameKey key;
        std::uint64_t generation = 0;
        QByteArray bytes;
        bool failed = false;
    };
    struct EncodeResults;
    // Hands the evicted dirty drawing of `key` to a worker.
    void encode_in_background(const FrameKey& key, const QImage& image);
    // Stores the results that came back and are still current.
    void collect_encodes();
    // Puts a pending drawing back into the decoded cache, still dirty; its result goes stale.
    bool take_back_pending(const FrameKey& key);
    // Drops the pending encodes whose keys match, their results to be ignored.
    void forget_pending(const std::function<bool(const FrameKey&)>& matches);
    void forget_pending(const FrameKey& key);
    std::size_t pending_encode_bytes() const;
    // Evicts one decoded key, handing a dirty drawing to the background.
    void evict_decoded(const FrameKey& key);

    std::map<FrameKey, PendingEncode> _pending_encodes;
    std::uint64_t _next_encode_generation = 1;
    std::shared_ptr<EncodeResults> _encode_results;
    std::unique_ptr<QObject> _encode_receiver;
    std::unique_ptr<QThreadPool> _encode_pool;

    int _batch_depth = 0;
    ProjectChange _pending_change;
    std::vector<std::pair<ChangeListenerToken, ChangeListener>> _listeners;
    ChangeListenerToken _next_listener_token = 1;

    void on_decoded_evicted(const FrameKey& key, ImageHandle& image);
    // Inserts a decoded image as the most recent entry, making room first without touching
    // the protected keys.
    ImageHandle& insert_decoded(const FrameKey& key, QImage image, const std::vector<FrameKey>& protect);
    std::vector<FrameKey> protected_keys(int center, const std::vector<FrameKey>& extra);
    // Drops every trace of one key: stored bytes (unread), decoded image, marks.
    void drop_key_data(const FrameKey& key);
    void sync_decoded_limits();
};

} // namespace morvane
