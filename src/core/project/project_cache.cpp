// Memory levels, cache budgets and eviction around a frame.
#include "core/common/constants.h"
#include "core/project/raster_project.h"

namespace morvane {

namespace {

enum class Level { Critical, Constrained, LowMemory, Normal };

// Memory pressure outranks the low-memory flag: constrained pressure gives Constrained whether the
// flag is set or not. The flag counts only when the pressure is neither critical nor constrained.
Level level_of(const QString& pressure, bool low_memory)
{
    if (pressure == QLatin1String(PRESSURE_CRITICAL))
        return Level::Critical;
    if (pressure == QLatin1String(PRESSURE_CONSTRAINED))
        return Level::Constrained;
    return low_memory ? Level::LowMemory : Level::Normal;
}

// All four values must have the same type, because T is deduced from each of them.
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
    return by_level(level_of(_memory_pressure_level, _low_memory_mode), CRITICAL_DECODED_CACHE_BYTES,
                    CONSTRAINED_DECODED_CACHE_BYTES, LOW_MEMORY_DECODED_CACHE_BYTES, DECODED_CACHE_BYTES);
}

int SceneModel::cache_radius() const
{
    // Constrained is handled apart because level_of() hides the low-memory flag at that level.
    // Constrained pressure alone keeps the normal radius, and together with low-memory mode it
    // takes the smaller mode's radius; critical pressure gives 0 in either case.
    const Level level = level_of(_memory_pressure_level, _low_memory_mode);
    if (level == Level::Constrained)
        return _low_memory_mode ? LOW_MEMORY_FRAME_WINDOW_RADIUS : FRAME_WINDOW_RADIUS;
    return by_level(level, 0, FRAME_WINDOW_RADIUS, LOW_MEMORY_FRAME_WINDOW_RADIUS, FRAME_WINDOW_RADIUS);
}

std::size_t SceneModel::decoded_cache_count_cap() const
{
    // Four bytes per pixel, so 1920 by 1080 takes 8,294,400 bytes. The sides are widened before
    // multiplying to keep large canvases from overflowing int, and neither may be 0 because the
    // product is a divisor.
    const std::size_t frame_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    // The quotient rounds down, and the added 2 leaves room for two drawings even when a single
    // one is larger than the whole budget.
    return decoded_cache_budget() / frame_bytes + 2;
}

CacheBounds SceneModel::scene_cache_bounds() const
{
    return by_level(level_of(_memory_pressure_level, _low_memory_mode), CacheBounds{2, 24 * MiB},
                    CacheBounds{4, 64 * MiB}, CacheBounds{4, 48 * MiB}, CacheBounds{16, 256 * MiB});
}

CacheBounds SceneModel::text_cache_bounds() const
{
    return by_level(level_of(_memory_pressure_level, _low_memory_mode), CacheBounds{3, 16 * MiB},
                    CacheBounds{6, 32 * MiB}, CacheBounds{6, 32 * MiB}, CacheBounds{24, 128 * MiB});
}

CacheBounds SceneModel::filter_cache_bounds() const
{
    // Low-memory mode gets more here than constrained pressure (96 against 64 MiB), the reverse of
    // the scene cache (48 against 64 MiB), so the levels cannot be treated as one falling scale.
    return by_level(level_of(_memory_pressure_level, _low_memory_mode), CacheBounds{2, 24 * MiB},
                    CacheBounds{4, 64 * MiB}, CacheBounds{8, 96 * MiB}, CacheBounds{24, 320 * MiB});
}

void RasterProject::_apply_cache_bounds()
{
    _renderer.apply_cache_bounds();
}

bool RasterProject::set_memory_pressure(const QString& level)
{
    QString chosen = level.toLower();
    // An unknown level is not an error: it is stored as normal, so the field only takes one of the
    // three known values here.
    if (chosen != QLatin1String(PRESSURE_CONSTRAINED) && chosen != QLatin1String(PRESSURE_CRITICAL))
        chosen = QString::fromLatin1(PRESSURE_NORMAL);
    const bool changed = chosen != _scene._memory_pressure_level;
    // Stored before the cleanup, which reads the level again to work out its budgets.
    _scene._memory_pressure_level = chosen;
    if (changed) {
        cleanup_memory(_scene._current_frame, chosen != QLatin1String(PRESSURE_NORMAL));
        note_change(ProjectChange::of(ProjectChange::Settings));
    }
    return changed;
}

bool RasterProject::set_low_memory_mode(bool enabled)
{
    if (enabled == _scene._low_memory_mode)
        return false;
    // Set before the cleanup, so that eviction already works with the new mode's limits. Switching
    // the mode off under normal pressure trims the renderer's caches but does not clear them.
    _scene._low_memory_mode = enabled;
    cleanup_memory(_scene._current_frame);
    note_change(ProjectChange::of(ProjectChange::Settings));
    return true;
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

void RasterProject::evict_around(int center)
{
    _store.evict_around(center);

    // The literals are spelled as std::size_t to give by_level() one type. Low-memory mode keeps 8
    // recent filter results, while constrained pressure keeps 4 even with that mode on.
    const std::size_t filter_keep = by_level(level_of(_scene._memory_pressure_level, _scene._low_memory_mode), std::size_t{2},
                                             std::size_t{4}, std::size_t{8}, std::size_t{32});
    _renderer.keep_recent_filters(filter_keep);
    _apply_cache_bounds();
}

// Without a centre, the current frame is used. Eviction around it always runs; the renderer's
// caches are cleared as well when asked for, in low-memory mode, or under pressure of either
// level.
void RasterProject::cleanup_memory(std::optional<int> center, bool aggressive)
{
    const int frame = center.value_or(_scene._current_frame);
    evict_around(frame);
    if (aggressive || _scene._low_memory_mode || _scene._memory_pressure_level != QLatin1String(PRESSURE_NORMAL)) {
        _renderer.clear_caches();
    }
    // Trims around the same frame that the eviction used, not necessarily the current one.
    _trim_decoded(frame);
}

} // namespace morvane
