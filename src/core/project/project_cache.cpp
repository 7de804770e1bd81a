// Memory levels, cache budgets, encoding of dirty drawings and eviction around a frame.
#include <algorithm>
#include <mutex>
#include <unordered_set>

#include <QMetaObject>

#include "core/common/constants.h"
#include "core/common/image.h"
#include "core/project/raster_project.h"

#include <QThread>

namespace morvane {

namespace {

enum class Level { Critical, Constrained, LowMemory, Normal };

Level level_of(const QString& pressure, bool low_memory)
{
    if (pressure == QLatin1String(PRESSURE_CRITICAL))
        return Level::Critical;
    if (pressure == QLatin1String(PRESSURE_CONSTRAINED))
        return Level::Constrained;
    return low_memory ? Level::LowMemory : Level::Normal;
}

template <typename T>
T by_level(Level level, T critical, T constrained, T low_memory, T normal)
{
    switch (level) {
    case Level::Critical: return critical;
    case Level::Constrained: return constrained;
    case Level::LowMemory: return low_memory;
    case Level::Normal: break;
    }
    return normal;
}

} // namespace

std::size_t SceneModel::decoded_cache_budget() const
{
    return by_level(level_of(memory_pressure_level, low_memory_mode), CRITICAL_DECODED_CACHE_BYTES,
                    CONSTRAINED_DECODED_CACHE_BYTES, LOW_MEMORY_DECODED_CACHE_BYTES, DECODED_CACHE_BYTES);
}

int SceneModel::cache_radius() const
{
    const Level level = level_of(memory_pressure_level, low_memory_mode);
    if (level == Level::Constrained)
        return low_memory_mode ? LOW_MEMORY_FRAME_WINDOW_RADIUS : FRAME_WINDOW_RADIUS;
    return by_level(level, 0, FRAME_WINDOW_RADIUS, LOW_MEMORY_FRAME_WINDOW_RADIUS, FRAME_WINDOW_RADIUS);
}

std::size_t SceneModel::decoded_cache_count_cap() const
{
    const std::size_t frame_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    return decoded_cache_budget() / frame_bytes + 2;
}

CacheBounds SceneModel::scene_cache_bounds() const
{
    return by_level(level_of(memory_pressure_level, low_memory_mode), CacheBounds{2, 24 * MiB},
                    CacheBounds{4, 64 * MiB}, CacheBounds{4, 48 * MiB}, CacheBounds{16, 256 * MiB});
}

CacheBounds SceneModel::text_cache_bounds() const
{
    return by_level(level_of(memory_pressure_level, low_memory_mode), CacheBounds{3, 16 * MiB},
                    CacheBounds{6, 32 * MiB}, CacheBounds{6, 32 * MiB}, CacheBounds{24, 128 * MiB});
}

CacheBounds SceneModel::filter_cache_bounds() const
{
    return by_level(level_of(memory_pressure_level, low_memory_mode), CacheBounds{2, 24 * MiB},
                    CacheBounds{4, 64 * MiB}, CacheBounds{8, 96 * MiB}, CacheBounds{24, 320 * MiB});
}

void RasterProject::_apply_cache_bounds()
{
    _renderer.apply_cache_bounds();
}

bool RasterProject::set_memory_pressure(const QString& level)
{
    QString chosen = level.toLower();
    if (chosen != QLatin1String(PRESSURE_CONSTRAINED) && chosen != QLatin1String(PRESSURE_CRITICAL))
        chosen = QString::fromLatin1(PRESSURE_NORMAL);
    const bool changed = chosen != memory_pressure_level;
    memory_pressure_level = chosen;
    if (changed) {
        cleanup_memory(current_frame, chosen != QLatin1String(PRESSURE_NORMAL));
        note_change(ProjectChange::of(ProjectChange::Settings));
    }
    return changed;
}

void RasterProject::touch_layer(const QString& layer_id)
{
    note_change(ProjectChange::of(ProjectChange::LayerRecords).layer(layer_id));
}

void RasterProject::invalidate_layer_filter_cache(const QString& layer_id)
{
    if (!layer_id.isEmpty())
        _renderer.drop_filter_entries(layer_id);
}

// --- Encoding ---------------------------------------------------------------------------

struct RasterProject::EncodeResults {
    std::mutex mutex;
    std::vector<EncodeResult> done;
};

void RasterProject::encode_in_background(const FrameKey& key, const QImage& image)
{
    if (!_encode_pool) {
        _encode_results = std::make_shared<EncodeResults>();
        _encode_receiver = std::make_unique<QObject>();
        _encode_pool = std::make_unique<QThreadPool>();
        // Painting keeps the other cores; one band per drawing on each worker.
        _encode_pool->setMaxThreadCount(std::max(1, std::min(2, QThread::idealThreadCount() - 1)));
    }
    const std::uint64_t generation = _next_encode_generation++;
    forget_pending(key);
    auto stale = std::make_shared<std::atomic_bool>(false);
    _pending_encodes.insert_or_assign(key, PendingEncode{image, generation, stale});
    std::shared_ptr<EncodeResults> results = _encode_results;
    QObject* receiver = _encode_receiver.get();
    RasterProject* project = this;
    // The pool is waited for before the receiver goes, so the receiver outlives every task; a
    // queued call to it runs on the project's thread, or not at all once it is gone.
    _encode_pool->start([results, receiver, project, key, generation, image, stale] {
        if (stale->load())
            return;
        EncodeResult result{key, generation, {}, false};
        try {
            result.bytes = png_bytes(image, 1);
            result.failed = result.bytes.isEmpty();
        } catch (...) {
            result.failed = true; // encoded again on the project's thread
        }
        {
            const std::lock_guard lock(results->mutex);
            results->done.push_back(std::move(result));
        }
        QMetaObject::invokeMethod(receiver, [project] { project->collect_encodes(); }, Qt::QueuedConnection);
    });
}

void RasterProject::collect_encodes()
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
        encoded.set(result.key, result.failed ? png_bytes(pending->second.image, 0) : std::move(result.bytes));
        dirty.erase(result.key);
        _pending_encodes.erase(pending);
    }
}

void RasterProject::finish_pending_encodes()
{
    if (_encode_pool)
        _encode_pool->waitForDone();
    collect_encodes();
    // A result lost to a failed task is made here, so that nothing pending remains.
    for (auto it = _pending_encodes.begin(); it != _pending_encodes.end(); it = _pending_encodes.erase(it)) {
        encoded.set(it->first, png_bytes(it->second.image, 0));
        dirty.erase(it->first);
    }
}

void RasterProject::forget_pending(const std::function<bool(const FrameKey&)>& matches)
{
    std::erase_if(_pending_encodes, [&](const auto& entry) {
        if (!matches(entry.first))
            return false;
        entry.second.stale->store(true);
        return true;
    });
}

void RasterProject::forget_pending(const FrameKey& key)
{
    const auto pending = _pending_encodes.find(key);
    if (pending == _pending_encodes.end())
        return;
    pending->second.stale->store(true);
    _pending_encodes.erase(pending);
}

bool RasterProject::take_back_pending(const FrameKey& key)
{
    const auto pending = _pending_encodes.find(key);
    if (pending == _pending_encodes.end())
        return false;
    QImage image = std::move(pending->second.image);
    forget_pending(key);
    insert_decoded(key, std::move(image), {key});
    dirty.insert(key);
    return true;
}

std::size_t RasterProject::pending_encode_bytes() const
{
    std::size_t bytes = 0;
    for (const auto& [key, pending] : _pending_encodes)
        bytes += static_cast<std::size_t>(std::max<qsizetype>(0, pending.image.sizeInBytes()));
    return bytes;
}

void RasterProject::evict_decoded(const FrameKey& key)
{
    if (const ImageHandle* image = decoded.peek(key); image && *image && dirty.count(key))
        encode_in_background(key, **image);
    decoded.remove(key);
}

void RasterProject::commit(const FrameKey& key)
{
    if (!dirty.count(key))
        return;
    if (_pending_encodes.count(key)) {
        finish_pending_encodes();
        return;
    }
    const ImageHandle* image = decoded.peek(key);
    if (!image || !*image)
        return;
    encoded.set(key, png_bytes(**image));
    dirty.erase(key);
}

void RasterProject::commit_all()
{
    finish_pending_encodes();
    const std::vector<FrameKey> pending(dirty.begin(), dirty.end());
    for (const FrameKey& key : pending)
        commit(key);
}

void RasterProject::on_decoded_evicted(const FrameKey& key, ImageHandle& image)
{
    // The cache's own trims (new limits, an insert beyond them) must not lose strokes either.
    if (dirty.count(key) && image)
        encode_in_background(key, *image);
}

// --- The decoded cache ------------------------------------------------------------------

std::vector<FrameKey> RasterProject::protected_keys(int center, const std::vector<FrameKey>& extra)
{
    std::vector<FrameKey> result = extra;
    const QString active_id = active_layer().id;
    if (const std::optional<int> source = source_frame(active_id, center))
        result.push_back(FrameKey{*source, active_id});
    return result;
}

namespace {

// Evicts least recently used, unprotected entries (through `evict`, which removes them) until
// the cache holds at most `count` entries and `bytes` bytes.
template <typename Cache, typename Evict>
void trim_to(Cache& cache, std::size_t count, std::size_t bytes, const std::vector<FrameKey>& protect, Evict evict)
{
    while (!cache.empty() && (cache.size() > count || cache.bytes() > bytes)) {
        const std::vector<FrameKey> order = cache.keys(); // most recent first
        const auto victim = std::find_if(order.rbegin(), order.rend(), [&](const FrameKey& key) {
            return std::find(protect.begin(), protect.end(), key) == protect.end();
        });
        if (victim == order.rend())
            return; // only protected images are left: they may exceed the budget
        evict(*victim);
    }
}

} // namespace

void RasterProject::sync_decoded_limits()
{
    const std::size_t count = decoded_cache_count_cap();
    const std::size_t bytes = decoded_cache_budget();
    if (decoded.max_count() == count && decoded.max_bytes() == bytes)
        return;
    // Shrink with protection first, so that the cache's own trim has nothing left to do.
    trim_to(decoded, count, bytes, protected_keys(current_frame, {}), [this](const FrameKey& key) { evict_decoded(key); });
    decoded.set_limits(count, bytes);
}

void RasterProject::_trim_decoded(std::optional<int> center, const std::vector<FrameKey>& protect)
{
    sync_decoded_limits();
    // Drawings waiting for their encode still take their room.
    const std::size_t budget = decoded_cache_budget();
    const std::size_t pending = pending_encode_bytes();
    trim_to(decoded, decoded_cache_count_cap(), budget > pending ? budget - pending : 0,
            protected_keys(center.value_or(current_frame), protect), [this](const FrameKey& key) { evict_decoded(key); });
}

ImageHandle& RasterProject::insert_decoded(const FrameKey& key, QImage image, const std::vector<FrameKey>& protect)
{
    sync_decoded_limits();
    const std::size_t bytes = static_cast<std::size_t>(image.sizeInBytes());
    std::vector<FrameKey> kept = protected_keys(current_frame, protect);
    kept.push_back(key);
    const std::size_t count_cap = decoded_cache_count_cap();
    const std::size_t budget = decoded_cache_budget();
    const std::size_t taken = bytes + pending_encode_bytes();
    trim_to(decoded, count_cap > 0 ? count_cap - 1 : 0, budget > taken ? budget - taken : 0, kept,
            [this](const FrameKey& k) { evict_decoded(k); });
    return decoded.insert(key, std::make_shared<QImage>(std::move(image)), bytes);
}

void RasterProject::evict_around(int center)
{
    const int radius = cache_radius();
    const int first = std::max(frame_start, center - radius);
    const int last = std::min(frame_end, center + radius);
    std::unordered_set<FrameKey> allowed;
    for (const Layer& l : layers) {
        for (int frame = first; frame <= last; ++frame) {
            if (const std::optional<int> source = source_frame(l.id, frame))
                allowed.insert(FrameKey{*source, l.id});
        }
    }
    const std::vector<FrameKey> kept = protected_keys(center, {});
    for (const FrameKey& key : decoded.keys()) {
        if (allowed.count(key) || std::find(kept.begin(), kept.end(), key) != kept.end())
            continue;
        evict_decoded(key);
    }
    _trim_decoded(center);

    const std::size_t filter_keep = by_level(level_of(memory_pressure_level, low_memory_mode), std::size_t{2},
                                             std::size_t{4}, std::size_t{8}, std::size_t{32});
    _renderer.keep_recent_filters(filter_keep);
    _apply_cache_bounds();
}

void RasterProject::cleanup_memory(std::optional<int> center, bool aggressive)
{
    const int frame = center.value_or(current_frame);
    evict_around(frame);
    if (aggressive || low_memory_mode || memory_pressure_level != QLatin1String(PRESSURE_NORMAL)) {
        _renderer.clear_caches();
    }
    _trim_decoded(frame);
}

} // namespace morvane
