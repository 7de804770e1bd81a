// Timeline snapshots for the edit history, baked cycles of keys, breaking a cycle at a frame
// and the neighbour keys of the onion skin.
#include "core/project/timeline_snapshot.h"

#include <algorithm>
#include <cstdint>

#include "core/animation/easing.h"
#include "core/common/constants.h"
#include "core/common/image.h"
#include "core/project/raster_project.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

// Target kind handed to animation_loop and break_animation_loop with the layer id.
const QString LAYER_TARGET = QStringLiteral("layer");

// Camera and layer states go through the same template, as both offer to_json; an empty track
// gives an empty map.
template <typename State>
std::map<int, Json> track_json(const std::map<int, State>& track)
{
    std::map<int, Json> result;
    for (const auto& [frame, state] : track)
        result.emplace(frame, state.to_json());
    return result;
}

// Undoes track_json. State appears only in the result, so it cannot be deduced and callers have to
// name it.
template <typename State>
std::map<int, State> track_from_json(const std::map<int, Json>& track)
{
    std::map<int, State> result;
    for (const auto& [frame, value] : track)
        result.emplace(frame, State::from_json(value));
    return result;
}

template <typename State>
std::map<QString, std::map<int, Json>> tracks_json(const std::map<QString, std::map<int, State>>& tracks)
{
    std::map<QString, std::map<int, Json>> result;
    for (const auto& [id, track] : tracks)
        result.emplace(id, track_json(track));
    return result;
}

template <typename State>
std::map<QString, std::map<int, State>> tracks_from_json(const std::map<QString, std::map<int, Json>>& tracks)
{
    std::map<QString, std::map<int, State>> result;
    for (const auto& [id, track] : tracks)
        result.emplace(id, track_from_json<State>(track));
    return result;
}

// Puts each name through sanitize_interpolation and leaves the ids alone, so that a restore never
// installs a raw name.
std::map<QString, QString> sanitized(const std::map<QString, QString>& names)
{
    std::map<QString, QString> result;
    for (const auto& [id, name] : names)
        result.emplace(id, sanitize_interpolation(name));
    return result;
}

} // namespace

// --- Snapshots --------------------------------------------------------------------------

TimelineSnapshot RasterProject::snapshot_timeline_state()
{
    // Commits come first: a key made by break_cycle is encoded only on the next commit, and the
    // store snapshot below has to contain it.
    commit_all_parallel();
    TimelineSnapshot state;
    state.fps = _scene._fps;
    state.frame_start = _scene._frame_start;
    state.frame_end = _scene._frame_end;
    state.playback_start = _scene._playback_start;
    state.playback_end = _scene._playback_end;
    state.current_frame = _scene._current_frame;
    state.playback_mode = _scene.playback_mode;
    // A layer with an empty key set is entered too; restore_timeline_state needs that entry to
    // tell it from a layer added later.
    for (const auto& [id, set] : _scene._keys)
        state.keys.emplace(id, set.sorted());
    state.encoded_store = _store.snapshot();
    state.nonempty = _store.nonempty();
    state.camera_keys = track_json(_scene._camera_keys);
    state.camera_interpolation = _scene._camera_interpolation;
    state.layer_transform_keys = tracks_json(_scene._layer_transform_keys);
    state.layer_interpolation = _scene._layer_interpolation;
    state.group_transform_keys = tracks_json(_scene._group_transform_keys);
    state.group_interpolation = _scene._group_interpolation;
    state.animation_loops = _scene._animation_loops;
    return state;
}

void RasterProject::restore_timeline_state(const TimelineSnapshot& state)
{
    // Fps is the one number brought into range here (0 becomes 1); the frame numbers are taken as
    // recorded. They are set before the keys are rebuilt, because that step reads _frame_start.
    _scene._fps = clamp(state.fps, 1, MAX_FPS);
    _scene._frame_start = state.frame_start;
    _scene._frame_end = state.frame_end;
    _scene._playback_start = state.playback_start;
    _scene._playback_end = state.playback_end;
    _scene._current_frame = state.current_frame;
    _scene.playback_mode = state.playback_mode;

    // A layer added since the snapshot gets one key at the start. A layer listed without keys
    // had none when the snapshot was taken (its last key was deleted) and gets none back, so
    // that a restore gives exactly the state that was taken.
    std::map<QString, KeyframeSet> rebuilt;
    // Walks the layers that exist now, not those of the snapshot, so recorded keys of a layer
    // deleted since are left out.
    for (const Layer& l : _scene._layers) {
        const auto listed = state.keys.find(l.id);
        if (listed == state.keys.end())
            rebuilt.emplace(l.id, KeyframeSet{_scene._frame_start});
        else
            rebuilt.emplace(l.id, KeyframeSet(listed->second));
    }
    _scene._keys = std::move(rebuilt);

    _store.restore(state.encoded_store, state.nonempty);

    // The parsed tracks stay in locals and the scene gets copies, because normalising may alter
    // the scene's tracks and the recorded ones are put back from these locals afterwards.
    std::map<int, CameraState> camera = track_from_json<CameraState>(state.camera_keys);
    auto layer_tracks = tracks_from_json<LayerTransformState>(state.layer_transform_keys);
    auto group_tracks = tracks_from_json<LayerTransformState>(state.group_transform_keys);
    _scene._camera_keys = camera;
    _scene._camera_interpolation = sanitize_interpolation(state.camera_interpolation);
    _scene._layer_transform_keys = layer_tracks;
    _scene._layer_interpolation = sanitized(state.layer_interpolation);
    _scene._group_transform_keys = group_tracks;
    _scene._group_interpolation = sanitized(state.group_interpolation);
    _scene._animation_loops = state.animation_loops;
    _normalize_animation_tracks();
    // Normalising gives layers and groups added since their key at the start and drops what
    // no longer exists; the tracks the snapshot holds come back as taken, also without a key at
    // the start (a reverse can leave one so), so that redo repeats the state it recorded.
    _scene._camera_keys = std::move(camera);
    // The existence check keeps a deleted layer's track from coming back through operator[]. A
    // layer the snapshot has no track for keeps what normalising gave it.
    for (auto& [id, track] : layer_tracks) {
        if (_scene._layer(id))
            _scene._layer_transform_keys[id] = std::move(track);
    }
    for (auto& [id, track] : group_tracks) {
        if (_scene._group(id))
            _scene._group_transform_keys[id] = std::move(track);
    }
    // Any layer or frame may differ after a restore, so the notice covers them all.
    note_change(ProjectChange::of(ProjectChange::Keys | ProjectChange::Pixels | ProjectChange::Tracks
                                  | ProjectChange::Time | ProjectChange::CurrentFrame)
                    .every_layer()
                    .every_frame()
                    .modifies());
}

// --- Cycles -----------------------------------------------------------------------------

std::vector<int> RasterProject::cycle_keys(int start, int end, int repeats, const std::optional<QString>& layer_id,
                                           bool include_transform)
{
    // Copies the keys of the span `repeats` times behind it. All checks run before the first
    // write, so an empty result means that nothing was changed. The span is first cut to the
    // scene: on frames 0 to 20, a request for -5 to 7 becomes 0 to 7.
    const int first = std::max(_scene._frame_start, start);
    const int last = std::min(_scene._frame_end, end);
    repeats = clamp(repeats, 1, 1000);
    const QString id = layer_id.value_or(_scene._active_layer().id);
    const Layer* target_layer = _scene._layer(id);
    if (!target_layer || first > last)
        return {};
    // Both ends count: frames 2 to 6 give a span of 5. The 64-bit type keeps `source + i * span`
    // from overflowing before it is compared with HIGHEST_FRAME.
    const std::int64_t span = std::int64_t{last} - first + 1;

    // A text layer's keys hold no drawing, but they carry its motion through the copies too.
    const std::vector<int>& sorted = _scene.sorted_keys(id);
    // The two bounds include keys on `first` and on `last`. The keys are copied out, so adding
    // targets later cannot disturb the list being repeated.
    const std::vector<int> sources(std::lower_bound(sorted.begin(), sorted.end(), first),
                                   std::upper_bound(sorted.begin(), sorted.end(), last));
    if (sources.empty())
        return {};

    // Stays empty when the layer has no track, so the loops below that use `track` never run their
    // bodies with the end iterator.
    std::vector<std::pair<int, LayerTransformState>> transform_sources;
    const auto track = _scene._layer_transform_keys.find(id);
    if (track != _scene._layer_transform_keys.end()) {
        for (auto it = track->second.lower_bound(first); it != track->second.end() && it->first <= last; ++it)
            transform_sources.emplace_back(*it);
    }

    // Trial pass over every target: one frame beyond the limit or already holding a key refuses
    // the whole request. It also finds the last frame written, which may come from a transform key
    // rather than a drawing.
    std::int64_t latest = 0;
    for (int i = 1; i <= repeats; ++i) {
        for (const int source : sources) {
            const std::int64_t target = source + i * span;
            if (target > HIGHEST_FRAME)
                return {};
            // Targets lie after the span, so a key there is never one of the sources.
            if (_scene.exact(id, static_cast<int>(target)))
                return {};
            latest = std::max(latest, target);
        }
        if (!include_transform)
            continue;
        for (const auto& [source, state] : transform_sources) {
            const std::int64_t target = source + i * span;
            // The limit is tested before the cast to int. Only other transform keys count as a
            // clash here; drawing keys were checked above.
            if (target > HIGHEST_FRAME || track->second.count(static_cast<int>(target)))
                return {};
            latest = std::max(latest, target);
        }
    }

    // Each source is fetched once, before anything is written, and its payload serves all repeats.
    std::vector<FramePayload> payloads;
    payloads.reserve(sources.size());
    for (const int source : sources)
        payloads.push_back(_frame_payload(FrameKey{source, id}));

    std::vector<int> written;
    written.reserve(sources.size() * static_cast<std::size_t>(repeats));
    KeyframeSet& set = _scene._keys[id];
    // Repeats form the outer loop so that `written` ascends: keys 2 and 5 in a span of 5, repeated
    // twice, give 7, 10, 12, 15.
    for (int i = 1; i <= repeats; ++i) {
        for (std::size_t k = 0; k < sources.size(); ++k) {
            const int target = static_cast<int>(sources[k] + i * span);
            set.add(target);
            _write_frame_payload(FrameKey{target, id}, payloads[k]);
            written.push_back(target);
        }
    }
    if (include_transform) {
        for (int i = 1; i <= repeats; ++i) {
            // The states are copies taken earlier, so inserting into the same track while looping
            // over them is harmless.
            for (const auto& [source, state] : transform_sources)
                track->second.insert_or_assign(static_cast<int>(source + i * span), state);
        }
    }

    // The range only grows: an end of 12 with a last copy on 15 becomes 15, while an end of 40
    // stays.
    _scene._frame_end = std::max<int>(_scene._frame_end, static_cast<int>(latest));
    // The frame end is at least `latest` by now, so playback is extended to the last copy unless
    // it already reaches further.
    _scene._playback_end = std::max(_scene._playback_end, std::min(_scene._frame_end, static_cast<int>(latest)));
    // The sources keep their content, so the notice starts just behind the span.
    note_change(ProjectChange::of(ProjectChange::Keys | ProjectChange::Pixels | ProjectChange::Time
                                  | (include_transform ? ProjectChange::Tracks : 0u))
                    .layer(id)
                    .frame_span(last + 1, static_cast<int>(latest))
                    .modifies());
    return written; // ascending: sources ascend within the span and the spans follow one another
}

// Pins what the layer shows at a frame by giving it keys of its own there, for the drawing and for
// the transform. Returns false for an unknown layer or when there was nothing to add.
bool RasterProject::break_cycle(int frame, const std::optional<QString>& layer_id)
{
    const int at = _scene.clamp_to_range(frame);
    const QString id = layer_id.value_or(_scene._active_layer().id);
    const Layer* target_layer = _scene._layer(id);
    if (!target_layer)
        return false;
    ChangeBatch batch(*this);
    bool changed = false;

    // Raster layers only, since a text layer's keys hold no drawing. The new key takes over the
    // drawing of the key that source_frame names.
    if (target_layer->is_raster() && !_scene.exact(id, at)) {
        _store.key_from_held(FrameKey{at, id}, _scene.source_frame(id, at), true); // encoded on the next commit
        changed = true;
    }

    if (_scene.animation_loop(LAYER_TARGET, id)) {
        // The call stands left of `||` so that it runs even when a drawing key has already set
        // `changed`.
        changed = break_animation_loop(LAYER_TARGET, id, at) || changed;
    } else if (!_scene._layer_transform_keys[id].count(at)) {
        // The state is sampled before the key goes in, so the key records the motion as it was at
        // that frame.
        const LayerTransformState state = _scene.layer_transform_state(id, at);
        _scene._layer_transform_keys[id].emplace(at, state);
        changed = true;
    }

    // A new key can alter what is held or interpolated after it, so the notice runs from `at` to
    // the highest frame.
    if (changed)
        note_change(ProjectChange::of(ProjectChange::Keys | ProjectChange::Tracks).layer(id).frame_span(at, HIGHEST_FRAME).modifies());
    return changed;
}

// --- Onion skin -------------------------------------------------------------------------

std::pair<std::vector<int>, std::vector<int>> SceneModel::neighbour_keys(int frame, int pre, int post) const
{
    // The lower bound stops before a key on `frame` and the upper bound starts after it, so that
    // key lands in neither list.
    const std::vector<int> all = union_keys();
    const auto below = std::lower_bound(all.begin(), all.end(), frame);
    const auto above = std::upper_bound(all.begin(), all.end(), frame);
    // Negative counts act as 0, and a count larger than the keys on that side takes those there
    // are.
    const auto earlier_count = std::min<std::ptrdiff_t>(std::max(0, pre), below - all.begin());
    const auto later_count = std::min<std::ptrdiff_t>(std::max(0, post), all.end() - above);
    // Both lists ascend, so the nearest earlier key is the last of the first list. With keys 0, 4,
    // 8, 12 and frame 8, `pre` 1 and `post` 5 give {4} and {12}.
    return {std::vector<int>(below - earlier_count, below), std::vector<int>(above, above + later_count)};
}

} // namespace morvane
