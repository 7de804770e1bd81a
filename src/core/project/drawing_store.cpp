// The drawings of a scene: decoding, the paint protocol, frame records, encoding and eviction.
#include "core/project/drawing_store.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <utility>

#include <QMetaObject>
#include <QScopeGuard>
#include <QThread>

#include "core/common/constants.h"
#include "core/common/image.h"
#include "core/common/parallel.h"
#include "core/util/errors.h"

namespace morvane {

namespace {

const QString UNKNOWN_LAYER = QStringLiteral("Unknown layer");

// Evicts least recently used, unprotected entries (through `evict`, which removes them) until
// the cache holds at most `count` entries and `bytes` bytes.
template <typename Cache, typename Evict>
void trim_to(Cache& cache, std::size_t count, std::size_t bytes, const std::vector<FrameKey>& protect, Evict evict)
{
    while (!cache.empty() && (cache.size() > count || cache.bytes() > bytes)) {
        const FrameKey* oldest = cache.oldest_where([&](const FrameKey& key) {
            return std::find(protect.begin(), protect.end(), key) == protect.end();
        });
        if (!oldest)
            return; // only protected images are left: they may exceed the budget
        const FrameKey victim = *oldest; // the eviction removes the cache's own copy
        evict(victim);
    }
}

} // namespace

DrawingStore::DrawingStore(DrawingScene& scene) : _scene(scene), _decoded(0, 0)
{
    _decoded.set_evict_handler([this](const FrameKey& key, ImageHandle& image) { on_decoded_evicted(key, image); });
    // An open edit paints into the cached image itself: dropping it would lose the strokes.
    _decoded.set_pin_check([this](const FrameKey& key) {
        return _held_for_edit.count(key) != 0
               || std::find(_pinned_now.begin(), _pinned_now.end(), key) != _pinned_now.end();
    });
    _decoded.set_limits(model().decoded_cache_count_cap(), model().decoded_cache_budget());
}

DrawingStore::~DrawingStore()
{
    _ahead_jobs.reset();
    _encode_jobs.reset();
}

// --- Decoding and painting --------------------------------------------------------------

QImage DrawingStore::decode(int frame, const QString& layer_id)
{
    const FrameKey key{frame, layer_id};
    collect_encodes();
    take_back_pending(key);
    ImageHandle handle;
    if (!_decoded.contains(key))
        take_ahead(key, {key});
    if (ImageHandle* cached = _decoded.get(key)) {
        handle = *cached;
    } else {
        // A failed archive read throws here, before anything changed. A damaged entry of the
        // opened file shows blank, as its opening said, and a drawing painted over replaces it.
        QByteArray bytes;
        try {
            bytes = _encoded.get(key);
        } catch (const DamagedEntryError&) {
            if (const QString* entry = _encoded.archive_entries().find(key))
                _damaged_entries[key] = *entry;
        }
        bool oversized = false;
        handle = insert_decoded(
            key, image_from_png(bytes, model().width, model().height, &oversized, take_spare_buffer()), {key});
        if (oversized)
            note_oversized(key);
    }
    _trim_decoded(model().current_frame(), {key});
    return *handle;
}

void DrawingStore::note_oversized(const FrameKey& key)
{
    const Layer* owner = model().layer(key.layer_id);
    _notices.append(QStringLiteral("The drawing at frame %1 of layer \"%2\" is larger than %3 x %3 pixels "
                                   "and was not opened.")
                        .arg(key.frame)
                        .arg(owner ? owner->name : key.layer_id)
                        .arg(MAX_DECODED_IMAGE_SIDE));
}

void DrawingStore::decode_missing(const std::vector<FrameKey>& keys)
{
    collect_encodes();
    for (const FrameKey& key : keys) {
        if (!_decoded.contains(key) && !_pending_encodes.count(key))
            take_ahead(key, keys);
    }
    std::vector<FrameKey> missing;
    for (const FrameKey& key : keys) {
        if (!_decoded.contains(key) && !_pending_encodes.count(key)
            && std::find(missing.begin(), missing.end(), key) == missing.end())
            missing.push_back(key);
    }
    if (missing.size() < 2)
        return;
    // The batch must stay cached beside what is protected, or decode() would evict some of it
    // again before the composite reads it.
    const std::size_t frame_bytes = drawing_bytes();
    const std::size_t reserved = missing.size() + _held_for_edit.size() + 1;
    if (reserved > model().decoded_cache_count_cap()
        || pending_encode_bytes() + ahead_bytes() + reserved * frame_bytes > model().decoded_cache_budget())
        return;

    struct Decoded {
        QImage image;
        bool oversized = false;
        bool done = false;
    };
    std::vector<Decoded> results(missing.size());
    for (Decoded& result : results)
        result.image = take_spare_buffer();
    const int width = model().width;
    const int height = model().height;
    const LazyFrameStore& encoded = _encoded;
    parallel_for(missing.size(), [&](std::size_t i) {
        try {
            Decoded& result = results[i];
            result.image = image_from_png(encoded.get(missing[i]), width, height, &result.oversized,
                                          std::move(result.image));
            result.done = true;
        } catch (...) {
            // decode() reads it again and reports the failure where it always has.
        }
    });
    // Up to the first failure, as far as decode() of each in turn gets before it throws.
    for (std::size_t i = 0; i < missing.size(); ++i) {
        if (!results[i].done)
            break;
        insert_decoded(missing[i], std::move(results[i].image), missing);
        if (results[i].oversized)
            note_oversized(missing[i]);
        _trim_decoded(model().current_frame(), missing);
    }
}

std::optional<QImage> DrawingStore::display_image(int frame, const QString& layer_id)
{
    const std::optional<int> source = model().source_frame(layer_id, frame);
    if (!source)
        return std::nullopt;
    return decode(*source, layer_id);
}

ImageHandle DrawingStore::open_for_edit(int frame, const QString& layer_id, bool duplicate_held, bool refuse_locked)
{
    const Layer* target = model().layer(layer_id);
    if (!target)
        throw UnknownLayerError(UNKNOWN_LAYER);
    if (target->is_text())
        throw TextLayerError(QStringLiteral("Text layers must be edited with the Text tool or rasterized first"));
    if (refuse_locked && model().effective_layer_locked(*target))
        throw LockedLayerError(QStringLiteral("The active layer or its group is locked"));

    const FrameKey key{frame, layer_id};
    if (!model().exact(layer_id, frame)) {
        key_from_held(key, duplicate_held ? model().source_frame(layer_id, frame - 1) : std::nullopt, false);
        // Not yet a change of the saved project: a paint that changes no pixel removes the key again.
        _scene.note_change(ProjectChange::of(ProjectChange::Keys)
                               .layer(layer_id)
                               .frame_span(frame, model().hold_end(layer_id, frame)));
    }
    decode(frame, layer_id);
    return *_decoded.peek(key);
}

void DrawingStore::key_from_held(const FrameKey& key, std::optional<int> held, bool mark_dirty_flag)
{
    QImage image;
    bool was_drawn = false;
    std::vector<FrameKey> protect{key};
    if (held) {
        const FrameKey held_key{*held, key.layer_id};
        image = decode(*held, key.layer_id).copy(); // its own pixels, never shared with the held drawing
        was_drawn = drawn(held_key);
        protect.push_back(held_key);
    } else {
        image = empty_image(model().width, model().height);
    }
    _scene.add_key(key);
    // Bytes stored under a frame that was no key belong to no drawing; left in place they
    // would reappear once the new key's clean image is evicted.
    drop_key_data(key);
    insert_decoded(key, std::move(image), protect);
    if (mark_dirty_flag)
        _dirty.insert(key);
    if (was_drawn)
        _nonempty.insert(key);
}

void DrawingStore::begin_live_edit(int frame, const QString& layer_id)
{
    if (_live_edit_depth <= 0) {
        // The layer is touched once at the start, also when the notice goes out at the end of a
        // batch that remembers the key first.
        _live_edit_depth = 0;
        ProjectChange change =
            ProjectChange::of(ProjectChange::Pixels).layer(layer_id).frame_span(frame, model().hold_end(layer_id, frame));
        change.starts_live_edit = true;
        _scene.note_change(change);
        _live_edit_key = FrameKey{frame, layer_id};
    }
    ++_live_edit_depth;
}

void DrawingStore::end_live_edit(int frame, const QString& layer_id, std::optional<QRect> area)
{
    if (_live_edit_depth <= 0) {
        _live_edit_depth = 0;
        _live_edit_key.reset();
        return;
    }
    if (--_live_edit_depth == 0) {
        const std::optional<FrameKey> ended = std::exchange(_live_edit_key, std::nullopt);
        const FrameKey key = ended.value_or(FrameKey{frame, layer_id});
        // What was shown while the stroke lasted was never cached: the finished pixels are news.
        ProjectChange change = ProjectChange::of(ProjectChange::Pixels)
                                   .layer(key.layer_id)
                                   .frame_span(key.frame, model().hold_end(key.layer_id, key.frame));
        change.pixel_rect = area;
        _scene.note_change(change);
    }
}

void DrawingStore::release_edit_hold(const FrameKey& key)
{
    const auto held = _held_for_edit.find(key);
    if (held != _held_for_edit.end() && --held->second <= 0)
        _held_for_edit.erase(held);
}

void DrawingStore::trim_after_release()
{
    // Held images may have kept the cache over its budget.
    if (_decoded.over_limits())
        _trim_decoded(std::nullopt);
}

bool DrawingStore::caches(const FrameKey& key, const ImageHandle& image) const
{
    const ImageHandle* cached = _decoded.peek(key);
    return cached && *cached == image;
}

void DrawingStore::mark_dirty(int frame, const QString& layer_id, bool nonempty_flag, std::optional<QRect> area)
{
    const FrameKey key{frame, layer_id};
    // Only a decoded image can be newer than its PNG; a dirty mark without one would never
    // be committed.
    if (_decoded.contains(key))
        _dirty.insert(key);
    if (nonempty_flag)
        _nonempty.insert(key);
    ProjectChange change = ProjectChange::of(ProjectChange::Pixels)
                               .layer(layer_id)
                               .frame_span(frame, model().hold_end(layer_id, frame))
                               .modifies();
    change.pixel_rect = area;
    _scene.note_change(change);
}

void DrawingStore::mark_restored(int frame, const QString& layer_id)
{
    mark_dirty(frame, layer_id);
    const FrameKey key{frame, layer_id};
    const auto damaged = _damaged_entries.find(key);
    if (damaged == _damaged_entries.end())
        return;
    const ImageHandle* image = _decoded.peek(key);
    if (!image || !*image || !drawn_bounds(**image).isNull())
        return;
    // Back to what the opening showed: the damaged bytes stand again in place of any encode of
    // the strokes since, which are all undone.
    if (const QString* entry = _encoded.archive_entries().find(key); !entry || *entry != damaged->second) {
        _encoded.remove_if_present(key);
        _encoded.register_archive_entry(key, damaged->second);
    }
    _dirty.erase(key);
}

EditMarks DrawingStore::note_edit_marks(int frame, const QString& layer_id) const
{
    const FrameKey key{frame, layer_id};
    return EditMarks{key, !model().exact(layer_id, frame), _dirty.count(key) != 0, drawn(key)};
}

void DrawingStore::restore_edit_marks(const EditMarks& marks)
{
    const FrameKey& key = marks.key;
    if (marks.created) {
        if (model().exact(key.layer_id, key.frame))
            clear_frame_key(key.frame, key.layer_id);
        return;
    }
    // Only this edit's own mark goes: strokes made before it and not yet encoded stay dirty.
    if (!marks.was_dirty)
        _dirty.erase(key);
    if (marks.was_nonempty)
        _nonempty.insert(key);
    else
        _nonempty.erase(key);
    _scene.note_change(ProjectChange::of(ProjectChange::Pixels)
                           .layer(key.layer_id)
                           .frame_span(key.frame, model().hold_end(key.layer_id, key.frame)));
}

void DrawingStore::clear_frame_key(int frame, const QString& layer_id)
{
    const FrameKey key{frame, layer_id};
    _scene.discard_key(key);
    drop_key_data(key);
    _scene.note_change(ProjectChange::of(ProjectChange::Keys | ProjectChange::Pixels)
                           .layer(layer_id)
                           .frame_span(frame, model().hold_end(layer_id, frame))
                           .modifies());
}

// --- Keys and frame records -------------------------------------------------------------

void DrawingStore::make_blank_key(const FrameKey& key)
{
    _scene.add_key(key);
    // No decoded image is kept: decoding a key without stored bytes gives the transparent canvas.
    drop_key_data(key);
}

void DrawingStore::store_encoded(const FrameKey& key, const QByteArray& bytes)
{
    // A pending encode of what the key held must not overwrite these bytes when it returns.
    forget_pending(key);
    _encoded.set(key, bytes);
    _damaged_entries.erase(key);
    _decoded.remove(key);
    _dirty.erase(key);
    if (bytes.isEmpty())
        _nonempty.erase(key);
    else
        _nonempty.insert(key);
}

void DrawingStore::replace_drawing(const FrameKey& key, QImage image)
{
    drop_key_data(key);
    const bool has_pixels = !image.isNull();
    insert_decoded(key, std::move(image), {key});
    _dirty.insert(key);
    if (has_pixels)
        _nonempty.insert(key);
}

void DrawingStore::drop_key_data(const FrameKey& key)
{
    forget_pending(key);
    _encoded.remove_if_present(key);
    _damaged_entries.erase(key);
    _decoded.remove(key);
    _dirty.erase(key);
    _nonempty.erase(key);
}

void DrawingStore::drop_layer(const QString& layer_id)
{
    const auto of_layer = [&](const FrameKey& key) { return key.layer_id == layer_id; };
    for (const FrameKey& key : _encoded.keys()) {
        if (of_layer(key))
            _encoded.remove_if_present(key);
    }
    _decoded.remove_if([&](const FrameKey& key, const ImageHandle&) { return of_layer(key); });
    forget_pending(of_layer);
    std::erase_if(_dirty, of_layer);
    std::erase_if(_nonempty, of_layer);
    std::erase_if(_damaged_entries, [&](const auto& entry) { return of_layer(entry.first); });
    if (_live_edit_key && of_layer(*_live_edit_key)) {
        _live_edit_key.reset();
        _live_edit_depth = 0;
    }
}

void DrawingStore::drop_outside(int first, int last)
{
    const auto outside = [&](const FrameKey& key) { return key.frame < first || key.frame > last; };
    for (const FrameKey& key : _encoded.keys()) {
        if (outside(key))
            _encoded.remove_if_present(key);
    }
    for (const FrameKey& key : _decoded.keys()) {
        if (outside(key))
            _decoded.remove(key);
    }
    std::erase_if(_dirty, outside);
    std::erase_if(_nonempty, outside);
    std::erase_if(_damaged_entries, [&](const auto& entry) { return outside(entry.first); });
    forget_pending(outside);
}

void DrawingStore::_move_frame_record(const QString& layer_id, int old_frame, int new_frame)
{
    if (old_frame == new_frame)
        return;
    const FrameKey from{old_frame, layer_id};
    const FrameKey to{new_frame, layer_id};
    // A drawing waiting for its encode moves as the decoded image it was.
    take_back_pending(from);
    forget_pending(to);

    // The stored drawing moves as it is: bytes in memory or the name of an archive entry.
    const QByteArray* memory_bytes = _encoded.memory().find(from);
    const QString* archive_entry = _encoded.archive_entries().find(from);
    const std::optional<QByteArray> bytes = memory_bytes ? std::optional<QByteArray>(*memory_bytes) : std::nullopt;
    const std::optional<QString> entry = archive_entry ? std::optional<QString>(*archive_entry) : std::nullopt;
    _encoded.remove_if_present(from);
    _encoded.remove_if_present(to);
    if (bytes)
        _encoded.set(to, *bytes);
    else if (entry)
        _encoded.register_archive_entry(to, *entry);

    ImageHandle image;
    std::size_t image_bytes = 0;
    if (ImageHandle* cached = _decoded.peek(from)) {
        image = *cached;
        image_bytes = image ? static_cast<std::size_t>(image->sizeInBytes()) : 0;
    }
    _decoded.remove(from);
    _decoded.remove(to);
    if (image)
        _decoded.insert(to, std::move(image), image_bytes);

    const auto move_mark = [&](std::set<FrameKey>& marks) {
        const bool had = marks.erase(from) != 0;
        if (had)
            marks.insert(to);
        else
            marks.erase(to);
    };
    move_mark(_dirty);
    move_mark(_nonempty);
    _damaged_entries.erase(to);
    if (auto damaged = _damaged_entries.extract(from)) {
        damaged.key() = to;
        _damaged_entries.insert(std::move(damaged));
    }
}

FramePayload DrawingStore::_frame_payload(const FrameKey& key)
{
    commit(key);
    FramePayload payload;
    if (const QByteArray* bytes = _encoded.memory().find(key))
        payload.bytes = *bytes;
    else if (const QString* entry = _encoded.archive_entries().find(key))
        payload.archive_entry = *entry;
    if (const ImageHandle* image = _decoded.peek(key); image && *image)
        payload.image = **image;
    payload.dirty = _dirty.count(key) != 0;
    payload.nonempty = _nonempty.count(key) != 0;
    return payload;
}

void DrawingStore::_write_frame_payload(const FrameKey& key, const FramePayload& payload)
{
    drop_key_data(key);
    if (payload.bytes && !payload.bytes->isEmpty())
        _encoded.set(key, *payload.bytes);
    else if (payload.archive_entry)
        _encoded.register_archive_entry(key, *payload.archive_entry);
    if (!payload.image.isNull()) {
        // Shared until written: painting detaches the painted key's pixels, so no key ever
        // shows another's strokes, and moving or cycling keys copies no pixels.
        insert_decoded(key, payload.image, {key});
        if (payload.dirty)
            _dirty.insert(key);
    }
    if (payload.nonempty)
        _nonempty.insert(key);
}

bool DrawingStore::can_copy(const QString& layer_id, const std::set<int>& frames) const
{
    // A key marked as drawn whose drawing is neither decoded nor stored cannot be copied; a copy
    // of it would be marked drawn but blank.
    return std::none_of(frames.begin(), frames.end(), [&](int frame) {
        const FrameKey key{frame, layer_id};
        return _nonempty.count(key) && !_decoded.contains(key) && !_encoded.contains(key);
    });
}

void DrawingStore::copy_drawings(const QString& from_layer, const QString& to_layer, const std::set<int>& frames)
{
    // Copies are made of stored bytes and decoded images: nothing may be half-way between.
    finish_pending_encodes();
    for (const int frame : frames) {
        const FrameKey from{frame, from_layer};
        const FrameKey to{frame, to_layer};
        // Stored drawings are immutable: the copy shares the bytes, or names the same archive
        // entry, and so never has to read them here.
        if (const QByteArray* bytes = _encoded.memory().find(from))
            _encoded.set(to, *bytes);
        else if (const QString* entry = _encoded.archive_entries().find(from))
            _encoded.register_archive_entry(to, *entry);
        _damaged_entries.erase(to);
        const bool was_drawn = drawn(from);
        const bool was_dirty = _dirty.count(from) != 0;
        if (const ImageHandle* image = _decoded.peek(from); image && *image) {
            QImage own = (*image)->copy();
            insert_decoded(to, std::move(own), {from, to});
            if (was_dirty)
                _dirty.insert(to);
        }
        if (was_drawn)
            _nonempty.insert(to);
    }
}

// --- Whole stores -----------------------------------------------------------------------

void DrawingStore::drop_all_unstored()
{
    ++_drawings_generation;
    drop_ahead([](const FrameKey&) { return true; });
    _decoded.clear();
    _dirty.clear();
    forget_pending([](const FrameKey&) { return true; });
    _nonempty.clear();
}

void DrawingStore::load_drawings(LazyFrameStore store, std::set<FrameKey> drawn_keys)
{
    // A snapshot of the same archive names the same entries; another archive none of them.
    if (store.archive_source() != _encoded.archive_source())
        _damaged_entries.clear();
    drop_all_unstored();
    _encoded = std::move(store);
    _nonempty = std::move(drawn_keys);
}

void DrawingStore::rebind_archive(FrameArchiveSourcePtr source, InsertionOrderedMap<FrameKey, QString> entries)
{
    // A damaged entry the save copied as it was is now an entry of the saved file; one painted
    // over was replaced there.
    std::map<FrameKey, QString> kept;
    for (const auto& [key, name] : _damaged_entries) {
        const QString* held = _encoded.archive_entries().find(key);
        if (const QString* saved = entries.find(key); held && *held == name && saved)
            kept.emplace(key, *saved);
    }
    _damaged_entries = std::move(kept);
    _encoded.rebind_archive(std::move(source), std::move(entries));
}

void DrawingStore::restore(const FrameStoreSnapshot& snapshot, std::set<FrameKey> drawn_keys)
{
    load_drawings(LazyFrameStore::from_snapshot(snapshot), std::move(drawn_keys));
}

// --- Encoding ---------------------------------------------------------------------------

struct DrawingStore::EncodeResults {
    std::mutex mutex;
    std::vector<EncodeResult> done;
};

void DrawingStore::encode_in_background(const FrameKey& key, const QImage& image)
{
    if (!_encode_jobs) {
        _encode_results = std::make_shared<EncodeResults>();
        _encode_receiver = std::make_unique<QObject>();
        // Painting keeps the other cores; one band per drawing on each worker.
        _encode_jobs = std::make_unique<BackgroundJobs>(std::max(1, std::min(2, QThread::idealThreadCount() - 1)));
    }
    const std::uint64_t generation = _next_encode_generation++;
    forget_pending(key);
    PendingEncode& pending = _pending_encodes.insert_or_assign(key, PendingEncode{image, generation, {}}).first->second;
    std::shared_ptr<EncodeResults> results = _encode_results;
    DrawingStore* store = this;
    // Results also go into the shared list, where decode() and commits take them before the nudge
    // arrives; the jobs are waited for before the receiver goes.
    pending.job = _encode_jobs->submit(
        _encode_receiver.get(),
        [results, key, generation, image] {
            EncodeResult result{key, generation, {}, false};
            try {
                result.bytes = png_bytes(image, 1);
                result.failed = result.bytes.isEmpty();
            } catch (...) {
                result.failed = true; // encoded again on the store's thread
            }
            const std::lock_guard lock(results->mutex);
            results->done.push_back(std::move(result));
        },
        [store] { store->collect_encodes(); });
}

void DrawingStore::collect_encodes()
{
    if (!_encode_results)
        return;
    std::vector<EncodeResult> done;
    {
        const std::lock_guard lock(_encode_results->mutex);
        done.swap(_encode_results->done);
    }
    for (EncodeResult& result : done) {
        const auto pending = _pending_encodes.find(result.key);
        if (pending == _pending_encodes.end() || pending->second.generation != result.generation)
            continue; // stale: the key was taken back, dropped or moved since
        _encoded.set(result.key, result.failed ? png_bytes(pending->second.image, 0) : std::move(result.bytes));
        _dirty.erase(result.key);
        _pending_encodes.erase(pending);
    }
}

void DrawingStore::finish_pending_encodes()
{
    if (_encode_jobs)
        _encode_jobs->wait();
    collect_encodes();
    // A result lost to a failed task is made here, so that nothing pending remains.
    for (auto it = _pending_encodes.begin(); it != _pending_encodes.end(); it = _pending_encodes.erase(it)) {
        _encoded.set(it->first, png_bytes(it->second.image, 0));
        _dirty.erase(it->first);
    }
}

void DrawingStore::forget_pending(const std::function<bool(const FrameKey&)>& matches)
{
    std::erase_if(_pending_encodes, [&](const auto& entry) {
        if (!matches(entry.first))
            return false;
        entry.second.job.cancel();
        return true;
    });
}

void DrawingStore::forget_pending(const FrameKey& key)
{
    const auto pending = _pending_encodes.find(key);
    if (pending == _pending_encodes.end())
        return;
    pending->second.job.cancel();
    _pending_encodes.erase(pending);
}

bool DrawingStore::take_back_pending(const FrameKey& key)
{
    const auto pending = _pending_encodes.find(key);
    if (pending == _pending_encodes.end())
        return false;
    QImage image = std::move(pending->second.image);
    forget_pending(key);
    insert_decoded(key, std::move(image), {key});
    _dirty.insert(key);
    return true;
}

std::size_t DrawingStore::pending_encode_bytes() const
{
    std::size_t bytes = 0;
    for (const auto& [key, pending] : _pending_encodes)
        bytes += static_cast<std::size_t>(std::max<qsizetype>(0, pending.image.sizeInBytes()));
    return bytes;
}

void DrawingStore::evict_decoded(const FrameKey& key)
{
    if (const ImageHandle* image = _decoded.peek(key); image && *image) {
        if (_dirty.count(key))
            encode_in_background(key, **image);
        else
            keep_spare_buffer(*image);
    }
    _decoded.remove(key);
}

void DrawingStore::keep_spare_buffer(const ImageHandle& image)
{
    // Only a buffer nobody else can see: the cache's handle alone, pixels not shared.
    if (!image || image.use_count() != 1 || !image->isDetached() || _spare_buffers.size() >= MAX_PASS_THREADS)
        return;
    if (image->width() != model().width || image->height() != model().height || image->format() != argb32())
        return;
    const std::size_t bytes = static_cast<std::size_t>(image->sizeInBytes());
    if (_decoded.bytes() + pending_encode_bytes() + ahead_bytes() + spare_bytes() + 2 * bytes
        > model().decoded_cache_budget())
        return;
    _spare_buffers.push_back(std::move(*image));
}

QImage DrawingStore::take_spare_buffer()
{
    if (_spare_buffers.empty())
        return {};
    QImage buffer = std::move(_spare_buffers.back());
    _spare_buffers.pop_back();
    return buffer;
}

void DrawingStore::release_spares(std::size_t incoming)
{
    // Spare buffers give way before any decoded drawing does.
    while (!_spare_buffers.empty()
           && _decoded.bytes() + pending_encode_bytes() + ahead_bytes() + spare_bytes() + incoming
                  > model().decoded_cache_budget())
        _spare_buffers.pop_back();
}

std::size_t DrawingStore::spare_bytes() const
{
    std::size_t bytes = 0;
    for (const QImage& buffer : _spare_buffers)
        bytes += static_cast<std::size_t>(buffer.sizeInBytes());
    return bytes;
}

void DrawingStore::evict(const FrameKey& key)
{
    if (!_held_for_edit.count(key))
        evict_decoded(key);
}

void DrawingStore::evict_all()
{
    for (const FrameKey& key : _decoded.keys()) {
        if (!_held_for_edit.count(key))
            evict_decoded(key);
    }
}

void DrawingStore::commit(const FrameKey& key)
{
    if (!_dirty.count(key))
        return;
    if (_pending_encodes.count(key)) {
        finish_pending_encodes();
        return;
    }
    const ImageHandle* image = _decoded.peek(key);
    if (!image || !*image)
        return;
    _encoded.set(key, png_bytes(**image));
    _dirty.erase(key);
}

void DrawingStore::commit_all()
{
    finish_pending_encodes();
    const std::vector<FrameKey> pending(_dirty.begin(), _dirty.end());
    for (const FrameKey& key : pending)
        commit(key);
}

void DrawingStore::commit_all_parallel(int max_threads)
{
    finish_pending_encodes();
    std::vector<FrameKey> pending;
    std::vector<QImage> images;
    for (const FrameKey& key : _dirty) {
        const ImageHandle* image = _decoded.peek(key);
        if (image && *image) {
            pending.push_back(key);
            images.push_back(**image); // shared, read only by the worker
        }
    }
    const int workers = std::min<int>(static_cast<int>(pending.size()),
                                      max_threads > 0 ? max_threads : std::min(QThread::idealThreadCount(), 8));
    if (workers < 2) {
        commit_all();
        return;
    }
    std::vector<QByteArray> results(pending.size());
    std::vector<char> failed(pending.size(), 0);
    parallel_for(
        pending.size(),
        [&images, &results, &failed](std::size_t i) {
            try {
                results[i] = png_bytes(images[i]);
            } catch (...) {
                failed[i] = 1; // encoded again below, on this thread
            }
        },
        workers);
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (failed[i]) {
            commit(pending[i]);
            continue;
        }
        _encoded.set(pending[i], std::move(results[i]));
        _dirty.erase(pending[i]);
    }
    commit_all(); // anything marked without a decoded image stays as commit_all leaves it
}

void DrawingStore::on_decoded_evicted(const FrameKey& key, ImageHandle& image)
{
    // The cache's own trims (new limits, an insert beyond them) must not lose strokes either.
    if (_dirty.count(key) && image)
        encode_in_background(key, *image);
    else
        keep_spare_buffer(image);
}

// --- The decoded cache ------------------------------------------------------------------

std::vector<FrameKey> DrawingStore::protected_keys(int center, const std::vector<FrameKey>& extra) const
{
    std::vector<FrameKey> result = extra;
    for (const auto& [key, count] : _held_for_edit)
        result.push_back(key);
    const QString active_id = model().active_layer().id;
    if (const std::optional<int> source = model().source_frame(active_id, center))
        result.push_back(FrameKey{*source, active_id});
    return result;
}

void DrawingStore::sync_decoded_limits()
{
    const std::size_t count = model().decoded_cache_count_cap();
    const std::size_t bytes = model().decoded_cache_budget();
    if (_decoded.max_count() == count && _decoded.max_bytes() == bytes)
        return;
    _spare_buffers.clear();
    drop_ahead([](const FrameKey&) { return true; }); // asked for again within the new budget
    // Shrink with protection first, so that the cache's own trim has nothing left to do.
    _pinned_now = protected_keys(model().current_frame(), {});
    const auto unpin = qScopeGuard([this] { _pinned_now.clear(); });
    trim_to(_decoded, count, bytes, _pinned_now, [this](const FrameKey& key) { evict_decoded(key); });
    _decoded.set_limits(count, bytes);
}

void DrawingStore::_trim_decoded(std::optional<int> center, const std::vector<FrameKey>& protect)
{
    sync_decoded_limits();
    // Drawings waiting for their encode still take their room.
    const std::size_t budget = model().decoded_cache_budget();
    release_spares(0);
    const std::size_t pending = pending_encode_bytes() + ahead_bytes() + spare_bytes();
    trim_to(_decoded, model().decoded_cache_count_cap(), budget > pending ? budget - pending : 0,
            protected_keys(center.value_or(model().current_frame()), protect),
            [this](const FrameKey& key) { evict_decoded(key); });
}

ImageHandle& DrawingStore::insert_decoded(const FrameKey& key, QImage image, const std::vector<FrameKey>& protect)
{
    sync_decoded_limits();
    const std::size_t bytes = static_cast<std::size_t>(image.sizeInBytes());
    std::vector<FrameKey> kept = protected_keys(model().current_frame(), protect);
    kept.push_back(key);
    const std::size_t count_cap = model().decoded_cache_count_cap();
    const std::size_t budget = model().decoded_cache_budget();
    release_spares(bytes);
    const std::size_t taken = bytes + pending_encode_bytes() + ahead_bytes() + spare_bytes();
    trim_to(_decoded, count_cap > 0 ? count_cap - 1 : 0, budget > taken ? budget - taken : 0, kept,
            [this](const FrameKey& k) { evict_decoded(k); });
    _pinned_now = std::move(kept);
    const auto unpin = qScopeGuard([this] { _pinned_now.clear(); });
    return _decoded.insert(key, std::make_shared<QImage>(std::move(image)), bytes);
}

void DrawingStore::evict_around(int center)
{
    const SceneModel& scene = model();
    const int radius = scene.cache_radius();
    const int first = std::max(scene.frame_start(), center - radius);
    const int last = std::min(scene.frame_end(), center + radius);
    std::unordered_set<FrameKey> allowed;
    for (const Layer& l : scene.layers()) {
        for (int frame = first; frame <= last; ++frame) {
            if (const std::optional<int> source = scene.source_frame(l.id, frame))
                allowed.insert(FrameKey{*source, l.id});
        }
    }
    const std::vector<FrameKey> kept = protected_keys(center, {});
    for (const FrameKey& key : _decoded.keys()) {
        if (allowed.count(key) || std::find(kept.begin(), kept.end(), key) != kept.end())
            continue;
        evict_decoded(key);
    }
    _trim_decoded(center);
}

} // namespace morvane
