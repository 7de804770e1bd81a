// Camera, layer and group transform tracks, their loops and the track surgery of time edits.
#include <algorithm>

#include "core/project/raster_project.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

// Targets are compared as lower-case words. The dispatching methods test for camera and group, and
// whatever is left is handled as a layer, so a misspelt word ends up on the layer path.
const QString CAMERA = QStringLiteral("camera");
const QString GROUP = QStringLiteral("group");
const QString LAYER = QStringLiteral("layer");

// An id without an entry reads as the default and nothing is inserted, which keeps the lookup
// usable from the const evaluation methods.
QString interpolation_of(const std::map<QString, QString>& names, const QString& id)
{
    const auto found = names.find(id);
    return found == names.end() ? QString::fromLatin1(DEFAULT_INTERPOLATION) : found->second;
}

template <typename State>
const std::map<int, State>& track_of(const std::map<QString, std::map<int, State>>& tracks, const QString& id)
{
    // The shared empty track lets the function return a reference even for an unknown id. There is
    // one for each State type, and it outlives every caller.
    static const std::map<int, State> none;
    const auto found = tracks.find(id);
    return found == tracks.end() ? none : found->second;
}

// Map keys can't be changed in place, so the track is rebuilt: keys before start_frame are copied
// as they are, later ones move by delta. Keys 0, 5, 9 with start 5 and delta 3 become 0, 8, 12.
// With delta -5 they become 0 and 4, and frame 0 then holds the state that was at 5. The result is
// not fitted to the scene's frame range here.
template <typename State>
void shift_track(std::map<int, State>& track, int start_frame, int delta)
{
    std::map<int, State> shifted(track.begin(), track.lower_bound(start_frame));
    for (auto it = track.lower_bound(start_frame); it != track.end(); ++it)
        shifted.insert_or_assign(it->first + delta, it->second); // lands on and replaces a key that stayed
    track = std::move(shifted);
}

// Drops the keys from start_frame to end_frame, both included, and closes the gap. count must be
// the length of that span: cutting 4..6 (count 3) from keys 2, 5, 9 leaves 2 and 6. The track can
// come out empty when all its keys lay inside the cut.
template <typename State>
void cut_track(std::map<int, State>& track, int start_frame, int end_frame, int count)
{
    std::map<int, State> cut(track.begin(), track.lower_bound(start_frame));
    // The first frame after the cut, end_frame + 1, lands on start_frame. The keys kept above all
    // lie below that, so emplace meets no occupied frame.
    for (auto it = track.upper_bound(end_frame); it != track.end(); ++it)
        cut.emplace(it->first - count, it->second);
    track = std::move(cut);
}

template <typename State>
void trim_track(std::map<int, State>& track, int first, int last)
{
    // Both ends belong to the range, so keys exactly on first or last stay.
    std::erase_if(track, [&](const auto& entry) { return entry.first < first || entry.first > last; });
}

} // namespace

int SceneModel::clamp_to_range(int frame) const
{
    return clamp(frame, _frame_start, _frame_end);
}

// --- Evaluation -------------------------------------------------------------------------

int SceneModel::looped_frame(const QString& target, const QString& target_id, int frame) const
{
    // A disabled loop keeps its record but has no effect on the frame.
    const auto found = _animation_loops.find(animation_loop_key(target, target_id));
    if (found == _animation_loops.end() || !found->second.enabled)
        return frame;
    const AnimationLoopRecord& loop = found->second;
    // The arithmetic runs in 64 bits because the span, and twice the span for ping-pong, could
    // overflow an int when the loop bounds are far apart. The result lies between start and end
    // again, so the cast back loses nothing.
    const std::int64_t start = loop.start;
    const std::int64_t end = loop.end;
    // Frames before the loop play as they are, while there is no upper limit: from start onwards
    // every frame is folded back into the loop. A loop whose end does not lie after its start
    // counts as no loop.
    if (frame < start || end <= start)
        return frame;
    const std::int64_t span = end - start + 1;
    const std::int64_t offset = frame - start;
    if (loop.mode == QLatin1String(LOOP_PING_PONG) && span > 1) {
        // The turning frames are shown once per pass, hence 2 * (span - 1) and not 2 * span. Loop
        // 10..14 has span 5 and period 8. Frame 17 has offset and phase 7, which is past the span,
        // so it shows 10 + 8 - 7 = 11. The order is 10, 11, 12, 13, 14, 13, 12, 11, then 10 again.
        const std::int64_t period = 2 * (span - 1);
        const std::int64_t phase = floor_mod(offset, period);
        return static_cast<int>(phase < span ? start + phase : start + period - phase);
    }
    // Cycle mode jumps from end back to start: in loop 10..14 frame 17 has offset 7, 7 mod 5 is 2,
    // and frame 12 is shown.
    return static_cast<int>(start + floor_mod(offset, span));
}

// Without a frame the current one is taken. The loop is resolved first and the keys are evaluated
// at the looped frame, an order that the layer and group versions share.
CameraState SceneModel::camera_state(std::optional<int> frame) const
{
    const int looped = looped_frame(CAMERA, QString(), frame.value_or(_current_frame));
    return evaluate_track(_camera_keys, looped, _camera_interpolation, CameraState{});
}

QTransform SceneModel::camera_qtransform(std::optional<int> frame) const
{
    // A disabled camera gives the identity whatever its keys say. camera_state still reports the
    // keyed state in that case.
    if (!camera_enabled)
        return QTransform();
    return camera_transform(camera_state(frame), width, height);
}

LayerTransformState SceneModel::layer_transform_state(const QString& layer_id, std::optional<int> frame) const
{
    // An id that names no layer gives the default state before any track is looked up, so a track
    // left behind under such an id has no effect.
    if (!layer(layer_id))
        return LayerTransformState{};
    const int looped = looped_frame(LAYER, layer_id, frame.value_or(_current_frame));
    return evaluate_track(track_of(_layer_transform_keys, layer_id), looped,
                          interpolation_of(_layer_interpolation, layer_id), LayerTransformState{});
}

// Works as the layer version does, but on the group's own track, interpolation and loop. A group
// and its member layers can therefore loop independently.
LayerTransformState SceneModel::group_transform_state(const QString& group_id, std::optional<int> frame) const
{
    if (!group(group_id))
        return LayerTransformState{};
    const int looped = looped_frame(GROUP, group_id, frame.value_or(_current_frame));
    return evaluate_track(track_of(_group_transform_keys, group_id), looped,
                          interpolation_of(_group_interpolation, group_id), LayerTransformState{});
}

QTransform SceneModel::layer_qtransform(const QString& layer_id, std::optional<int> frame) const
{
    return layer_transform(layer_transform_state(layer_id, frame), width, height);
}

QTransform SceneModel::group_qtransform(const QString& group_id, std::optional<int> frame) const
{
    return layer_transform(group_transform_state(group_id, frame), width, height);
}

// The transform a layer is shown with: its own, followed by that of its group.
QTransform SceneModel::effective_layer_qtransform(const QString& layer_id, std::optional<int> frame) const
{
    const Layer* l = layer(layer_id);
    if (!l)
        return QTransform();
    QTransform transform = layer_qtransform(layer_id, frame);
    // QTransform products apply the left factor first, so the layer moves within its group and the
    // group then moves the result. Swapping the factors would change the picture as soon as one of
    // them rotates or scales. A group id that names no group is ignored.
    if (!l->group_id.isEmpty() && group(l->group_id))
        transform = transform * group_qtransform(l->group_id, frame);
    return transform;
}

// --- Keys -------------------------------------------------------------------------------

ProjectChange RasterProject::group_tracks_change(const QString& group_id) const
{
    return ProjectChange::of(ProjectChange::Tracks).group(group_id).every_frame().modifies();
}

void RasterProject::set_camera_key(int frame, const CameraState& state)
{
    // A frame outside the range is pulled to the nearest end and replaces a key already there:
    // with range 0..23, frame 40 writes the key at 23.
    _scene._camera_keys.insert_or_assign(_scene.clamp_to_range(frame), state.normalized());
    note_change(ProjectChange::of(ProjectChange::Tracks).every_frame().modifies());
}

bool RasterProject::delete_camera_key(int frame)
{
    // The last key can't be deleted, which keeps the track from becoming empty. Unlike in the
    // setter the frame is not clamped, so it must match a key exactly.
    if (!_scene._camera_keys.count(frame) || _scene._camera_keys.size() <= 1)
        return false;
    _scene._camera_keys.erase(frame);
    note_change(ProjectChange::of(ProjectChange::Tracks).every_frame().modifies());
    return true;
}

bool RasterProject::set_layer_transform_key(const QString& layer_id, int frame, const LayerTransformState& state)
{
    // The layer is checked before the maps are indexed, since operator[] would otherwise create a
    // track for an unknown id.
    Layer* l = _scene._layer(layer_id);
    if (!l)
        return false;
    _scene._layer_transform_keys[layer_id].insert_or_assign(_scene.clamp_to_range(frame), state.normalized());
    // try_emplace fills in the default for a layer that has no interpolation yet and leaves a
    // chosen one alone.
    _scene._layer_interpolation.try_emplace(layer_id, QString::fromLatin1(DEFAULT_INTERPOLATION));
    note_change(ProjectChange::of(ProjectChange::Tracks).layer(layer_id).every_frame().modifies());
    return true;
}

bool RasterProject::delete_layer_transform_key(const QString& layer_id, int frame)
{
    // find is used in place of operator[] so that a refused deletion creates no empty track. As
    // with the camera, the last key stays.
    const auto track = _scene._layer_transform_keys.find(layer_id);
    if (track == _scene._layer_transform_keys.end() || !track->second.count(frame) || track->second.size() <= 1)
        return false;
    track->second.erase(frame);
    note_change(ProjectChange::of(ProjectChange::Tracks).layer(layer_id).every_frame().modifies());
    return true;
}

// Follows the rules of the layer version: the id must name a group, the frame is clamped, and an
// interpolation already chosen is kept.
bool RasterProject::set_group_transform_key(const QString& group_id, int frame, const LayerTransformState& state)
{
    if (!_scene._group(group_id))
        return false;
    _scene._group_transform_keys[group_id].insert_or_assign(_scene.clamp_to_range(frame), state.normalized());
    _scene._group_interpolation.try_emplace(group_id, QString::fromLatin1(DEFAULT_INTERPOLATION));
    note_change(group_tracks_change(group_id));
    return true;
}

// Refuses an unknown track, a frame without a key and the track's last key, and sends no notice in
// those cases.
bool RasterProject::delete_group_transform_key(const QString& group_id, int frame)
{
    const auto track = _scene._group_transform_keys.find(group_id);
    if (track == _scene._group_transform_keys.end() || !track->second.count(frame) || track->second.size() <= 1)
        return false;
    track->second.erase(frame);
    note_change(group_tracks_change(group_id));
    return true;
}

// Returns the key frames in ascending order, as the map holds them. layer_id carries a group id
// when the target is a group. Without it the active group or layer is used, and an id without a
// track gives an empty list.
std::vector<int> SceneModel::animation_keys(const QString& target, const std::optional<QString>& layer_id) const
{
    const QString word = target.toLower();
    std::vector<int> frames;
    // The lambda is generic because camera tracks and transform tracks hold different state types.
    const auto collect = [&](const auto& track) {
        for (const auto& entry : track)
            frames.push_back(entry.first);
    };
    if (word == CAMERA)
        collect(_camera_keys);
    else if (word == GROUP)
        collect(track_of(_group_transform_keys, layer_id.value_or(_active_group_id)));
    else
        collect(track_of(_layer_transform_keys, layer_id.value_or(_active_layer_id)));
    return frames;
}

void RasterProject::set_animation_interpolation(const QString& target, const QString& mode,
                                                const std::optional<QString>& layer_id)
{
    const QString word = target.toLower();
    // The name is sanitised once up front, so all three branches store the same checked value. For
    // the camera the id is ignored.
    const QString name = sanitize_interpolation(mode);
    if (word == CAMERA)
        _scene._camera_interpolation = name;
    else if (word == GROUP)
        _scene._group_interpolation[layer_id.value_or(_scene._active_group_id)] = name;
    else
        _scene._layer_interpolation[layer_id.value_or(_scene._active_layer_id)] = name;
    note_change(ProjectChange::of(ProjectChange::Tracks).every_layer().every_frame().modifies());
}

// --- Loops ------------------------------------------------------------------------------

std::optional<AnimationLoopRecord> SceneModel::animation_loop(const QString& target, const QString& target_id) const
{
    const auto found = _animation_loops.find(animation_loop_key(target, target_id));
    if (found == _animation_loops.end())
        return std::nullopt;
    return found->second;
}

bool RasterProject::set_animation_loop(const QString& target, const QString& target_id, int start, int end,
                                       const QString& mode, bool enabled)
{
    const int first = _scene.clamp_to_range(start);
    // The end is cut to the range and then raised to at least first. With range 0..23, a request
    // for 5..40 becomes 5..23, while 30..40 becomes 23..23 and is refused below, since a single
    // frame leaves nothing to repeat.
    const int last = std::max(std::min(end, _scene._frame_end), first);
    if (last <= first)
        return false;
    AnimationLoopRecord record;
    record.enabled = enabled;
    record.start = first;
    record.end = last;
    // Any word other than the ping-pong one is stored as a cycle, so the record holds one of two
    // known modes.
    record.mode = mode == QLatin1String(LOOP_PING_PONG) ? QString::fromLatin1(LOOP_PING_PONG)
                                                        : QString::fromLatin1(LOOP_CYCLE);
    _scene._animation_loops.insert_or_assign(animation_loop_key(target, target_id), record);
    note_change(ProjectChange::of(ProjectChange::Tracks).every_layer().frame_span(first, HIGHEST_FRAME).modifies());
    return true;
}

bool RasterProject::break_animation_loop(const QString& target, const QString& target_id, std::optional<int> frame)
{
    const QString key = animation_loop_key(target, target_id);
    if (!_scene._animation_loops.count(key))
        return false;
    // The key is baked at a frame inside the range. With a cycle over 10..14, breaking at frame 17
    // writes the state of frame 12 as a key at 17.
    const int at = _scene.clamp_to_range(frame.value_or(_scene._current_frame));
    const QString word = target.toLower();
    // The state is taken with the loop still in force, then baked as a plain key.
    if (word == CAMERA)
        _scene._camera_keys.insert_or_assign(at, _scene.camera_state(at));
    else if (word == GROUP)
        _scene._group_transform_keys[target_id].insert_or_assign(at, _scene.group_transform_state(target_id, at));
    else
        _scene._layer_transform_keys[target_id].insert_or_assign(at, _scene.layer_transform_state(target_id, at));
    // The loop goes only after the state was read. Erased earlier, the evaluation above would see
    // the plain frame and bake a different state.
    _scene._animation_loops.erase(key);
    note_change(ProjectChange::of(ProjectChange::Tracks).every_layer().every_frame().modifies());
    return true;
}

// --- Track surgery ----------------------------------------------------------------------

void RasterProject::_shift_animation_tracks(int start_frame, int delta)
{
    if (delta == 0)
        return;
    shift_track(_scene._camera_keys, start_frame, delta);
    for (auto& [id, track] : _scene._layer_transform_keys)
        shift_track(track, start_frame, delta);
    for (auto& [id, track] : _scene._group_transform_keys)
        shift_track(track, start_frame, delta);
    // A loop that starts earlier stays as it is, even when it reaches past start_frame.
    for (auto& [key, loop] : _scene._animation_loops) {
        // With start_frame 10 and delta 4, a loop over 12..20 moves as a whole to 16..24.
        if (loop.start >= start_frame) {
            loop.start += delta;
            loop.end += delta;
        }
    }
}

void RasterProject::_remove_animation_time(int start_frame, int end_frame)
{
    // Both ends are removed, so 4..6 takes out three frames. An inverted span gives zero or less
    // and changes nothing.
    const int count = end_frame - start_frame + 1;
    if (count <= 0)
        return;
    cut_track(_scene._camera_keys, start_frame, end_frame, count);
    for (auto& [id, track] : _scene._layer_transform_keys)
        cut_track(track, start_frame, end_frame, count);
    for (auto& [id, track] : _scene._group_transform_keys)
        cut_track(track, start_frame, end_frame, count);
    // A loop wholly behind the cut moves down with its keys: with 4..6 removed, 8..12 becomes
    // 5..9.
    for (auto& [key, loop] : _scene._animation_loops) {
        if (loop.start > end_frame)
            loop.start -= count;
        if (loop.end > end_frame)
            loop.end -= count;
        else
            loop.end = std::max(loop.start, loop.end);
    }
}

namespace {

template <typename State>
void write_track_key(std::map<int, State>& track, int frame, const std::optional<Json>& value, int _frame_start)
{
    // No value, or a JSON null, means that the frame has no key, so the key there is erased.
    if (!value || value->is_null())
        track.erase(frame);
    else
        track.insert_or_assign(frame, State::from_json(*value));
    // Erasing may have taken the last key. A default state at the start of the range then keeps
    // the track from staying empty.
    if (track.empty())
        track.emplace(_frame_start, State{});
}

} // namespace

// Writes one key together with the track's interpolation, so both come back in one step and under
// one notice. The frame is used as given, without clamping.
void RasterProject::restore_track_key(const QString& target, const QString& target_id, int frame,
                                      const std::optional<Json>& value, const QString& interpolation)
{
    const QString mode = sanitize_interpolation(interpolation);
    ProjectChange change = ProjectChange::of(ProjectChange::Tracks).every_frame().modifies();
    const QString kind = target.toLower();
    if (kind == QLatin1String("camera")) {
        write_track_key(_scene._camera_keys, frame, value, _scene._frame_start);
        _scene._camera_interpolation = mode;
        change.every_layer();
    } else if (kind == QLatin1String("group")) {
        write_track_key(_scene._group_transform_keys[target_id], frame, value, _scene._frame_start);
        _scene._group_interpolation[target_id] = mode;
        change.group(target_id);
        // Members are shown through the group's transform, so the notice names them along with the
        // group.
        for (const Layer& l : _scene._layers) {
            if (l.group_id == target_id)
                change.layer(l.id);
        }
    } else {
        write_track_key(_scene._layer_transform_keys[target_id], frame, value, _scene._frame_start);
        _scene._layer_interpolation[target_id] = mode;
        change.layer(target_id);
    }
    note_change(change);
}

namespace {

// The track with its states normalised in place; rebuilt only when a key lies outside the range.
template <typename State>
std::map<int, State> clamped_track(std::map<int, State> keys, int first, int last)
{
    for (auto& entry : keys)
        entry.second = entry.second.normalized();
    // The map is ordered, so checking its first and last key is enough to know that the whole
    // track lies inside the range.
    if (keys.empty() || (keys.begin()->first >= first && keys.rbegin()->first <= last))
        return keys;
    std::map<int, State> track;
    // Keys outside the range fold onto its ends, and since they come in ascending order the later
    // one wins. With range 0..10, keys -4, -1, 3, 12, 15 become 0 (from -1), 3 and 10 (from 15).
    for (auto& [frame, state] : keys)
        track.insert_or_assign(clamp(frame, first, last), state);
    return track;
}

} // namespace

bool RasterProject::write_camera_track(std::map<int, CameraState> keys)
{
    // An empty track is refused, so the camera keeps its present keys. On success the whole track
    // is replaced and the interpolation is left as it was.
    if (keys.empty())
        return false;
    _scene._camera_keys = clamped_track(std::move(keys), _scene._frame_start, _scene._frame_end);
    note_change(ProjectChange::of(ProjectChange::Tracks).every_layer().every_frame().modifies());
    return true;
}

// Replaces a whole group or layer track. Any target word other than group is taken as a layer, and
// the id must name an existing one before the maps are indexed.
bool RasterProject::write_transform_track(const QString& target, const QString& target_id,
                                          SceneModel::TransformTrack keys)
{
    if (keys.empty())
        return false;
    if (target.toLower() == GROUP) {
        if (!_scene._group(target_id))
            return false;
        _scene._group_transform_keys[target_id] = clamped_track(std::move(keys), _scene._frame_start, _scene._frame_end);
        _scene._group_interpolation.try_emplace(target_id, QString::fromLatin1(DEFAULT_INTERPOLATION));
        ProjectChange change = group_tracks_change(target_id);
        // The members are added because their effective transform contains the group's.
        for (const Layer& l : _scene._layers) {
            if (l.group_id == target_id)
                change.layer(l.id);
        }
        note_change(change);
        return true;
    }
    if (!_scene._layer(target_id))
        return false;
    _scene._layer_transform_keys[target_id] = clamped_track(std::move(keys), _scene._frame_start, _scene._frame_end);
    _scene._layer_interpolation.try_emplace(target_id, QString::fromLatin1(DEFAULT_INTERPOLATION));
    note_change(ProjectChange::of(ProjectChange::Tracks).layer(target_id).every_frame().modifies());
    return true;
}

SceneTracks SceneModel::tracks() const
{
    // The initialisers go by position and must follow the order in which SceneTracks declares its
    // members. The set matches what replace_tracks writes back.
    return SceneTracks{_camera_interpolation, _camera_keys,         _layer_transform_keys, _layer_interpolation,
                       _group_transform_keys, _group_interpolation, _animation_loops};
}

// Takes the tracks as they come: nothing is clamped, sanitised or matched against the layers here.
void RasterProject::replace_tracks(SceneTracks tracks)
{
    ChangeBatch batch(*this);
    _scene._camera_interpolation = std::move(tracks.camera_interpolation);
    _scene._camera_keys = std::move(tracks.camera_keys);
    _scene._layer_transform_keys = std::move(tracks.layer_transform_keys);
    _scene._layer_interpolation = std::move(tracks.layer_interpolation);
    _scene._group_transform_keys = std::move(tracks.group_transform_keys);
    _scene._group_interpolation = std::move(tracks.group_interpolation);
    _scene._animation_loops = std::move(tracks.animation_loops);
    note_change(every_track_change());
}

ProjectChange RasterProject::every_track_change() const
{
    ProjectChange change = ProjectChange::of(ProjectChange::Tracks).every_layer().every_frame().modifies();
    // apply_change bumps a group only when its id is named, so each group is added one by one next
    // to every_layer.
    for (const LayerGroup& g : _scene._groups)
        change.group(g.id);
    return change;
}

// The notifying form of _shift_animation_tracks. A delta of zero returns early so that nobody
// hears of a change that did not happen.
void RasterProject::shift_animation_tracks(int start_frame, int delta)
{
    if (delta == 0)
        return;
    _shift_animation_tracks(start_frame, delta);
    note_change(every_track_change());
}

void RasterProject::remove_animation_time(int start_frame, int end_frame)
{
    // The same test guards the inner method, but here it also holds back the notice.
    if (end_frame < start_frame)
        return;
    _remove_animation_time(start_frame, end_frame);
    note_change(every_track_change());
}

void RasterProject::normalize_animation_tracks()
{
    _normalize_animation_tracks();
    note_change(every_track_change());
}

// Fits all tracks and loops to the frame range and to the layers and groups that exist. Afterwards
// each track has a key at the first frame, each layer and group has an interpolation, and loops
// lie inside the range. It sends no notice itself.
void RasterProject::_normalize_animation_tracks()
{
    const int s = _scene._frame_start;
    const int e = _scene._frame_end;

    // The camera keeps showing at s what it showed there before the trim.
    const CameraState camera_at_start = _scene.camera_state(s);
    // Trimming must follow the sampling above, because the keys before s that shaped the state at
    // s are lost here.
    trim_track(_scene._camera_keys, s, e);
    if (!_scene._camera_keys.count(s))
        _scene._camera_keys.emplace(s, camera_at_start);
    _scene._camera_interpolation = sanitize_interpolation(_scene._camera_interpolation);

    // Entries of layers that no longer exist go first, since the loop below visits only existing
    // layers and would leave them behind.
    std::erase_if(_scene._layer_transform_keys, [&](const auto& entry) { return !_scene._layer(entry.first); });
    std::erase_if(_scene._layer_interpolation, [&](const auto& entry) { return !_scene._layer(entry.first); });
    for (const Layer& l : _scene._layers) {
        // operator[] gives a layer without a track an empty one, which then receives its key at s
        // like any other.
        auto& track = _scene._layer_transform_keys[l.id];
        trim_track(track, s, e);
        if (!track.count(s)) {
            // Evaluated after the trim, so only keys within s..e have a part in the state written
            // at s.
            const LayerTransformState state = _scene.layer_transform_state(l.id, s);
            _scene._layer_transform_keys[l.id].emplace(s, state);
        }
        // A layer without an entry gets the default, and a stored name is sanitised again.
        _scene._layer_interpolation[l.id] = sanitize_interpolation(interpolation_of(_scene._layer_interpolation, l.id));
    }

    // Groups go through the same steps as layers: drop the orphans, trim, add a key at s, settle
    // the interpolation.
    std::erase_if(_scene._group_transform_keys, [&](const auto& entry) { return !_scene._group(entry.first); });
    std::erase_if(_scene._group_interpolation, [&](const auto& entry) { return !_scene._group(entry.first); });
    for (const LayerGroup& g : _scene._groups) {
        auto& track = _scene._group_transform_keys[g.id];
        trim_track(track, s, e);
        if (!track.count(s)) {
            const LayerTransformState state = _scene.group_transform_state(g.id, s);
            _scene._group_transform_keys[g.id].emplace(s, state);
        }
        _scene._group_interpolation[g.id] = sanitize_interpolation(interpolation_of(_scene._group_interpolation, g.id));
    }

    // Loops share one map for all targets, so the key tells the owner. The camera's loop stays, a
    // layer's or group's stays while its owner exists, and a key of no known form is dropped.
    std::erase_if(_scene._animation_loops, [&](const auto& entry) {
        const QString& key = entry.first;
        if (key == CAMERA)
            return false;
        if (const std::optional<QString> id = layer_of_track_key(key))
            return !_scene._layer(*id);
        if (const std::optional<QString> id = group_of_track_key(key))
            return !_scene._group(*id);
        return true;
    });
    for (auto& [key, loop] : _scene._animation_loops) {
        loop.start = clamp(loop.start, s, e);
        // The end is clamped against the new start, so the order of these two lines matters. With
        // range 0..20, loop 15..40 becomes 15..20, and 30..40 becomes 20..20, which looped_frame
        // treats as no loop.
        loop.end = clamp(loop.end, loop.start, e);
    }
}

} // namespace morvane
