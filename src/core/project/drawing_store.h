#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include "core/brush/tile_undo.h"
#include "core/common/background_jobs.h"
#include "core/project/frame_key.h"
#include "core/project/lazy_frame_store.h"
#include "core/project/project_change.h"
#include "core/project/scene_model.h"
#include "core/project/scene_renderer.h"
#include "core/project/time_editing.h"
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

// What a drawing store needs of the scene its drawings belong to: the model to read, the key
// sets it makes keys in, and the one notice each change ends in. The project is the scene.
class DrawingScene {
public:
    virtual const SceneModel& model() const = 0;
    virtual void add_key(const FrameKey& key) = 0;
    virtual void discard_key(const FrameKey& key) = 0;
    // Joins the notice of the operation under way, or is sent at once outside one.
    virtual void note_change(const ProjectChange& change) = 0;

protected:
    ~DrawingScene() = default;
};

// The drawings of a scene: the encoded store (PNG bytes in memory or entries of the saved
// archive), the bounded cache of decoded images, the dirty and non-empty marks, the live edit,
// and the background encodes of evicted dirty drawings. Used on the GUI thread only; keys are
// made and taken back through its scene, so that every change ends in the scene's notice.
class DrawingStore : public RasterEditTarget {
public:
    explicit DrawingStore(DrawingScene& scene);
    // Waits for the background encodes it started.
    ~DrawingStore() override;
    DrawingStore(const DrawingStore&) = delete;
    DrawingStore& operator=(const DrawingStore&) = delete;

    // --- Reading ----------------------------------------------------------------------
    const LazyFrameStore& encoded() const { return _encoded; }
    const BoundedCache<FrameKey, ImageHandle>& decoded() const { return _decoded; } // most recent first
    const std::set<FrameKey>& dirty() const { return _dirty; }
    const std::set<FrameKey>& nonempty() const { return _nonempty; }
    // Marked as drawn, or stored with bytes.
    bool drawn(const FrameKey& key) const { return _nonempty.count(key) || _encoded.has_nonempty_bytes(key); }
    // The key a live edit is painting into, while one is open.
    std::optional<FrameKey> live_edit_key() const { return _live_edit_depth > 0 ? _live_edit_key : std::nullopt; }
    int live_edit_depth() const { return _live_edit_depth; }
    // What a renderer reads this store's drawings through.
    const DrawingSource& source() const { return _source; }
    // Messages for the user about drawings that could not be shown (a stored drawing that
    // declares a size beyond the decode bounds); the shell shows and clears them.
    const QStringList& notices() const { return _notices; }
    void clear_notices() { _notices.clear(); }

    // --- Decoding and painting --------------------------------------------------------
    // The drawing of the key at exactly `frame` (transparent when none is stored).
    QImage decode(int frame, const QString& layer_id);
    // Decodes those of `keys` that are neither cached nor waiting for their encode side by side,
    // leaving the cache as decode() of each in turn would; when they would not all stay cached
    // together, decode() is left to take them one by one.
    void decode_missing(const std::vector<FrameKey>& keys);
    // Decodes the drawings shown at `frames` that are neither cached, waiting for their encode nor
    // on the way already, on workers, as many as the decoded budget leaves room for beside the
    // cache; a later request drops what it no longer names. A result is held until decode() asks
    // for its key, and dropped if meanwhile the key was edited, dropped or moved or the drawings
    // were replaced.
    void decode_ahead(const std::vector<int>& frames);
    // Drops the decodes ahead of every drawing not shown at `frame` and submits none, so that a
    // frame due now is decoded without the workers' other frames in the way.
    void keep_decodes_ahead_of(int frame);
    // Whether every drawing shown at `frame` is cached or decoded ahead, so that a composite of
    // it decodes nothing on this thread.
    bool frame_ready(int frame);
    // Decodes on the way or done and not yet asked for.
    std::size_t decodes_ahead() const { return _ahead.size(); }
    // Blocks until the decodes on the way are done (for tests).
    void wait_for_decodes_ahead();
    // The drawing shown at `frame`; no value before the layer's first key.
    std::optional<QImage> display_image(int frame, const QString& layer_id);
    // The cached image to paint into, making `frame` a key first. Throws UnknownLayerError,
    // TextLayerError or LockedLayerError, changing nothing.
    ImageHandle edit_image(int frame, const QString& layer_id, bool duplicate_held) override
    {
        return open_for_edit(frame, layer_id, duplicate_held, true);
    }
    // As edit_image, refusing a locked layer only when `refuse_locked`.
    ImageHandle open_for_edit(int frame, const QString& layer_id, bool duplicate_held, bool refuse_locked);
    void begin_live_edit(int frame, const QString& layer_id);
    // `area`, when given, is where the edit painted.
    void end_live_edit(int frame, const QString& layer_id, std::optional<QRect> area = std::nullopt);
    // Notes that the decoded drawing holds pixels newer than its stored bytes; `area`, when
    // given, is where they changed.
    void mark_dirty(int frame, const QString& layer_id, bool nonempty, std::optional<QRect> area = std::nullopt);
    // While a key is held for an open pixel edit, its decoded image is never evicted, so that
    // what the edit paints stays in the cache.
    void hold_for_edit(const FrameKey& key) { ++_held_for_edit[key]; }
    void release_edit_hold(const FrameKey& key);
    // Evicts what held images kept over the cache's bounds; called once a closed edit is marked.
    void trim_after_release();
    // Whether `image` is still the decoded drawing of `key`.
    bool caches(const FrameKey& key, const ImageHandle& image) const;
    void mark_dirty(int frame, const QString& layer_id) override { mark_dirty(frame, layer_id, true); }
    // The history put one side of a raster edit back into the key's drawing: marked as by
    // mark_dirty(), except that a drawing damaged in the opened file and blank again is once more
    // its stored entry, unedited, so that a save keeps those bytes and names them.
    void mark_restored(int frame, const QString& layer_id);
    // Paint edits note the key's marks before edit_image and, when no pixel changed, put back
    // exactly those: a created key is cleared, otherwise the dirty and non-empty marks return
    // to what they were (earlier unencoded strokes stay dirty).
    EditMarks note_edit_marks(int frame, const QString& layer_id) const;
    void restore_edit_marks(const EditMarks& marks);
    // Takes the key back with everything it holds.
    void clear_frame_key(int frame, const QString& layer_id) override;

    // --- Keys and frame records -------------------------------------------------------
    // Makes `key` a key holding its own copy of the drawing held at `held` (transparent without
    // one); the copy counts as drawn when the held drawing did.
    void key_from_held(const FrameKey& key, std::optional<int> held, bool mark_dirty);
    // Makes the frame a key without a drawing.
    void make_blank_key(const FrameKey& key);
    // Stores PNG bytes unchanged as the drawing of `key`, dropping what it held.
    void store_encoded(const FrameKey& key, const QByteArray& bytes);
    // Makes `image` the unencoded drawing of `key`, dropping what it held.
    void replace_drawing(const FrameKey& key, QImage image);
    // Drops every trace of one key: stored bytes (unread), decoded image, marks.
    void drop_key_data(const FrameKey& key);
    void drop_layer(const QString& layer_id);
    void drop_outside(int first, int last);
    // The whole frame record of a key moves; the new key's entries are replaced or removed.
    void _move_frame_record(const QString& layer_id, int old_frame, int new_frame);
    // Commits the key first, so that the payload holds its newest drawing.
    FramePayload _frame_payload(const FrameKey& key);
    void _write_frame_payload(const FrameKey& key, const FramePayload& payload);
    // Whether every drawn key of `frames` can be copied (is decoded or stored).
    bool can_copy(const QString& layer_id, const std::set<int>& frames) const;
    // Gives `to_layer` the drawings of `from_layer` at `frames`: stored bytes are shared,
    // decoded images copied.
    void copy_drawings(const QString& from_layer, const QString& to_layer, const std::set<int>& frames);

    // --- Encoding and memory ----------------------------------------------------------
    // Encodes a dirty decoded drawing into the store; nothing for a clean key. A key whose
    // encode runs in the background is waited for.
    void commit(const FrameKey& key);
    void commit_all();
    // Encodes every dirty key, several at once on worker threads; the bytes are those
    // commit_all() would store.
    void commit_all_parallel(int max_threads = 0);
    // Evicted dirty drawings are encoded on a worker thread; meanwhile decode() gives the
    // pending image back. This waits for every background encode and stores what is current.
    void finish_pending_encodes();
    std::size_t pending_encode_count() const { return _pending_encodes.size(); }
    // Evicts decoded drawings outside the cache radius around `center` and trims to the budget.
    void evict_around(int center);
    // Evicts one decoded drawing, or all of them; a dirty one is encoded in the background.
    void evict(const FrameKey& key);
    void evict_all();
    // Trims the decoded cache around `center` (default the current frame); the given keys and
    // the active layer's source key there are protected.
    void _trim_decoded(std::optional<int> center = std::nullopt, const std::vector<FrameKey>& protect = {});

    // --- Whole stores -----------------------------------------------------------------
    // Replaces every drawing with those of `store`; the keys of `drawn` are marked drawn.
    void load_drawings(LazyFrameStore store, std::set<FrameKey> drawn);
    // The stored drawings now live in the archive at `source`, under the entries given.
    void rebind_archive(FrameArchiveSourcePtr source, InsertionOrderedMap<FrameKey, QString> entries);
    // Commit first: a snapshot holds stored drawings only.
    FrameStoreSnapshot snapshot() const { return _encoded.snapshot(); }
    void restore(const FrameStoreSnapshot& snapshot, std::set<FrameKey> drawn);

private:
    const SceneModel& model() const { return _scene.model(); }
    // The bytes of one decoded drawing, the size of the canvas.
    std::size_t drawing_bytes() const
    {
        return std::size_t(std::max(0, model().width)) * std::size_t(std::max(0, model().height)) * 4;
    }

    class Source : public DrawingSource {
    public:
        explicit Source(DrawingStore& store) : _store(store) { }
        QImage decode(int frame, const QString& layer_id) const override { return _store.decode(frame, layer_id); }
        std::optional<FrameKey> live_edit_key() const override { return _store.live_edit_key(); }
        void frame_drawn(int frame) const override { _store._trim_decoded(frame); }
        void prepare(const std::vector<FrameKey>& keys) const override { _store.decode_missing(keys); }

    private:
        DrawingStore& _store;
    };

    // A dirty drawing evicted from the decoded cache, encoded on a worker. Its result is stored
    // only while this entry still holds the same generation: a key taken back, dropped or moved
    // meanwhile makes the result stale.
    struct PendingEncode {
        QImage image;
        std::uint64_t generation = 0;
        // Cancelled when the entry goes stale, so that a job not yet started skips its encode
        // and lets go of its copy.
        Job job;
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
    void evict_decoded(const FrameKey& key);
    void note_oversized(const FrameKey& key);
    // Frame-sized buffers of evicted clean drawings, filled again by the next decodes so that a
    // new frame does not pay a fresh buffer's page faults. They count against the budget.
    void keep_spare_buffer(const ImageHandle& image);
    QImage take_spare_buffer();
    std::size_t spare_bytes() const;
    void release_spares(std::size_t incoming);
    void on_decoded_evicted(const FrameKey& key, ImageHandle& image);
    // Inserts a decoded image as the most recent entry, making room first without touching
    // the protected keys.
    ImageHandle& insert_decoded(const FrameKey& key, QImage image, const std::vector<FrameKey>& protect);
    std::vector<FrameKey> protected_keys(int center, const std::vector<FrameKey>& extra) const;
    void sync_decoded_limits();
    // Drops every decoded image, mark and pending encode.
    void drop_all_unstored();

    // One drawing decoded ahead, with what it was decoded from: the bytes held in memory (kept,
    // so that their address names them) or the archive and entry. Its result is taken only while
    // the key still holds those bytes and the drawings' generation is the same.
    struct AheadTask;
    struct AheadDecode {
        std::shared_ptr<AheadTask> task;
        std::uint64_t generation = 0;
        QByteArray memory;
        FrameArchiveSourcePtr archive;
        QString entry;
        Job job;
    };
    std::vector<FrameKey> shown_keys(int frame) const;
    void submit_ahead(const FrameKey& key);
    bool same_bytes(const FrameKey& key, const AheadDecode& ahead) const;
    // Takes the decode ahead of `key` into the cache when it is done or running (waiting for
    // it then) and still current; false, and nothing decoded ahead of the key, otherwise.
    bool take_ahead(const FrameKey& key, const std::vector<FrameKey>& protect);
    void drop_ahead(const std::function<bool(const FrameKey&)>& matches);
    std::size_t ahead_bytes() const;

    DrawingScene& _scene;
    LazyFrameStore _encoded;
    BoundedCache<FrameKey, ImageHandle> _decoded; // least recently used evicted first
    std::set<FrameKey> _dirty;
    std::set<FrameKey> _nonempty;
    // Keys that showed blank for a damaged entry of the archive read from, with that entry; kept
    // while the key is painted over, so that undoing back to blank can give the entry back.
    std::map<FrameKey, QString> _damaged_entries;
    QStringList _notices;
    int _live_edit_depth = 0;
    std::optional<FrameKey> _live_edit_key;
    std::map<FrameKey, int> _held_for_edit;
    std::vector<FrameKey> _pinned_now; // protected beside the held edits while the cache trims itself
    std::vector<QImage> _spare_buffers;
    Source _source{*this};

    std::map<FrameKey, PendingEncode> _pending_encodes;
    std::uint64_t _next_encode_generation = 1;
    std::shared_ptr<EncodeResults> _encode_results;
    std::unique_ptr<QObject> _encode_receiver;
    std::unique_ptr<BackgroundJobs> _encode_jobs;

    std::map<FrameKey, AheadDecode> _ahead;
    // Raised when the drawings are replaced as a whole (another project, a restored snapshot).
    std::uint64_t _drawings_generation = 0;
    std::unique_ptr<QObject> _ahead_receiver;
    std::unique_ptr<BackgroundJobs> _ahead_jobs;
};

} // namespace morvane
