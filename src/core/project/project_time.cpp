// Time editing of keys: blank and duplicated keys, copy and paste, moves, holds, exposure
// time, in-betweens, ranges and retiming. Moving a key always moves its whole frame record:
// stored drawing, decoded image and the dirty and non-empty marks.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <set>

#include <QThread>

#include "core/common/constants.h"
#include "core/common/image.h"
#include "core/project/raster_project.h"
#include "core/util/errors.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

// Edits time by moving, adding and removing keys together with the frame records stored under
// them. Edits of one layer pick their exact keys, check the targets, read the payloads, clear the
// old places and then write the new ones, so that overlapping moves lose nothing. Edits across the
// layers commit pending drawings, shift the later keys and the animation tracks, and then change
// the range end. Refusals are reported before keys are changed, as an empty result, false or a
// message.
const QString MSG_KEEP_ONE_FRAME = QStringLiteral("The timeline must keep at least one frame.");
const QString MSG_NO_TIME_AFTER = QStringLiteral("There is no exposure time after the selected frame.");
const QString MSG_NEXT_IS_KEY = QStringLiteral("The next frame contains a drawing key; no exposure time can be removed.");
const QString MSG_DRAWING_DATA =
    QStringLiteral("The selected time contains drawing data. Select a blank or held in-between frame.");

// Requested frames that are exact keys of the layer, once each, ascending.
std::vector<int> selected_keys(const SceneModel& project, const std::vector<int>& frames, const QString& layer_id)
{
    std::set<int> chosen;
    for (const int frame : frames) {
        if (project.exact(layer_id, frame))
            chosen.insert(frame);
    }
    // Callers depend on this order: they take front() and back() as lowest and highest frame, and
    // move_keys searches the list by halving.
    return {chosen.begin(), chosen.end()};
}

// Frames from `first` on may show other drawings and motion on every layer.
ProjectChange all_layers_time_change(int first)
{
    return ProjectChange::of(ProjectChange::Keys | ProjectChange::Pixels | ProjectChange::Tracks | ProjectChange::Time
                             | ProjectChange::CurrentFrame)
        .every_layer()
        .frame_span(first, HIGHEST_FRAME)
        .modifies();
}

// Frames clamped upper bound first, in 64 bits so that no sum overflows.
int clamp_frame(std::int64_t frame, int low, int high)
{
    // The value lies between two ints after clamping, so the narrowing cast loses nothing.
    return static_cast<int>(clamp<std::int64_t>(frame, low, high));
}

} // namespace

// --- Keys of one layer ------------------------------------------------------------------

void RasterProject::blank_key()
{
    const QString id = _scene._active_layer().id;
    _make_blank_key(FrameKey{_scene._current_frame, id});
    // The blank shows up to the next key: set at frame 4 between keys 1 and 9, it changes frames 4
    // to 8.
    note_change(ProjectChange::of(ProjectChange::Keys | ProjectChange::Pixels).layer(id).frame_span(_scene._current_frame, _scene.hold_end(id, _scene._current_frame)).modifies());
}

bool RasterProject::duplicate_key()
{
    const QString id = _scene._active_layer().id;
    // The search starts one frame earlier so that a key on the current frame is not taken as its
    // own source. With keys 1 and 5 and the current frame at 5, the source is 1.
    const std::optional<int> source = _scene.source_frame(id, _scene._current_frame - 1);
    // Without a source the key at this frame would lose its drawing to a blank: refuse.
    if (!source)
        return false;
    ChangeBatch batch(*this);
    commit(FrameKey{*source, id});
    _store.key_from_held(FrameKey{_scene._current_frame, id}, source, true);
    note_change(ProjectChange::of(ProjectChange::Keys | ProjectChange::Pixels).layer(id).frame_span(_scene._current_frame, _scene.hold_end(id, _scene._current_frame)).modifies());
    return true;
}

int RasterProject::delete_keys(const std::vector<int>& frames, const std::optional<QString>& layer_id)
{
    // The argument of value_or is evaluated even when an id is given, so the active layer is
    // looked up either way.
    const QString id = layer_id.value_or(_scene._active_layer().id);
    const auto set = _scene._keys.find(id);
    if (set == _scene._keys.end())
        return 0;
    int count = 0;
    ProjectChange change = ProjectChange::of(ProjectChange::Keys | ProjectChange::Pixels).layer(id).modifies();
    // selected_keys returns its own list, so discarding keys inside the loop does not disturb the
    // iteration.
    for (const int frame : selected_keys(_scene, frames, id)) {
        if (frame == _scene._frame_start && set->second.size() == 1)
            continue;
        set->second.discard(frame);
        _store.drop_key_data(FrameKey{frame, id});
        change.frame_span(frame, HIGHEST_FRAME); // the drawing held before shows from here on
        ++count;
    }
    // No notice goes out when nothing was deleted, which keeps the project from being flagged as
    // modified.
    if (count > 0)
        note_change(change);
    return count;
}

KeyCopyPayload RasterProject::copy_keys(const std::vector<int>& frames, const std::optional<QString>& layer_id)
{
    const QString id = layer_id.value_or(_scene._active_layer().id);
    const std::vector<int> chosen = selected_keys(_scene, frames, id);
    KeyCopyPayload payload;
    for (const int frame : chosen) {
        const FrameKey key{frame, id};
        // Committed before the stored bytes are read, so that the copy is not made from an older
        // state of the drawing.
        commit(key);
        std::optional<QByteArray> bytes;
        try {
            if (encoded().contains(key))
                bytes = encoded().get(key);
        } catch (const DamagedEntryError&) {
            // Copied as it shows, blank: the damaged bytes stay with the key they belong to.
        }
        // Frames are stored relative to the first one copied: keys 3 and 7 become offsets 0 and 4.
        // An empty entry marks a key that pastes as blank.
        payload[frame - chosen.front()] = std::move(bytes);
    }
    return payload;
}

std::vector<int> RasterProject::paste_keys(int anchor_frame, const KeyCopyPayload& payload,
                                           const std::optional<QString>& layer_id)
{
    const QString id = layer_id.value_or(_scene._active_layer().id);
    std::vector<int> written;
    if (!_scene._layer(id))
        return written;
    for (const auto& [offset, bytes] : payload) {
        // The sum is made in 64 bits and then clamped. Offsets beyond a bound land on the bound,
        // and where two meet on one frame the one written later stays.
        const int target = clamp_frame(std::int64_t{anchor_frame} + offset, _scene._frame_start, HIGHEST_FRAME);
        const FrameKey key{target, id};
        // The target is blanked first, so an entry without bytes replaces an existing drawing as
        // well.
        _make_blank_key(key);
        if (bytes && !bytes->isEmpty())
            _store.store_encoded(key, *bytes);
        written.push_back(target);
    }
    if (!written.empty()) {
        // Lowest and highest frame are searched for, so the notice does not depend on the order of
        // the payload.
        const int last = *std::max_element(written.begin(), written.end());
        const bool grew = last > _scene._frame_end;
        _scene._frame_end = std::max(_scene._frame_end, last);
        note_change(ProjectChange::of(ProjectChange::Keys | ProjectChange::Pixels | (grew ? ProjectChange::Time : 0u))
                        .layer(id)
                        .frame_span(*std::min_element(written.begin(), written.end()), HIGHEST_FRAME)
                        .modifies());
    }
    return written;
}

std::vector<int> RasterProject::move_keys(const std::vector<int>& frames, int delta,
                                          const std::optional<QString>& layer_id)
{
    const QString id = layer_id.value_or(_scene._active_layer().id);
    const std::vector<int> chosen = selected_keys(_scene, frames, id);
    // Nothing to do returns the selection unchanged, while a collision further down returns an
    // empty list; callers can tell the two apart when keys were selected.
    if (chosen.empty() || delta == 0)
        return chosen;
    // One shift is limited for the whole selection, which keeps the spacing. With the range
    // starting at 1, keys 3 and 6 moved by -5 get -2 and land on 1 and 4.
    const int applied = clamp_frame(delta, _scene._frame_start - chosen.front(), HIGHEST_FRAME - chosen.back());
    if (applied == 0)
        return chosen;

    std::vector<int> targets;
    targets.reserve(chosen.size());
    for (const int frame : chosen) {
        const int target = frame + applied;
        // A target held by an unselected key refuses the whole move. A target held by a selected
        // key is fine, since that key moves away too.
        if (_scene.exact(id, target) && !std::binary_search(chosen.begin(), chosen.end(), target))
            return {};
        targets.push_back(target);
    }

    std::vector<FramePayload> payloads;
    payloads.reserve(chosen.size());
    // Payloads are read before any key is dropped, because targets may overlap sources: moving 3
    // and 4 by one writes onto 4, whose drawing is still needed for 5.
    for (const int frame : chosen)
        payloads.push_back(_frame_payload(FrameKey{frame, id}));
    KeyframeSet& set = _scene._keys[id];
    // Clearing is finished before writing starts. Done key by key, moving 3 to 4 and then clearing
    // 4 would destroy what was just written.
    for (const int frame : chosen) {
        set.discard(frame);
        _store.drop_key_data(FrameKey{frame, id});
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        set.add(targets[i]);
        _write_frame_payload(FrameKey{targets[i], id}, payloads[i]);
    }

    _scene._frame_end = std::max(_scene._frame_end, targets.back());
    // The current frame travels with the keys by the shift actually applied, not by the one
    // requested.
    _scene._current_frame = _scene.clamp_to_range(_scene._current_frame + applied);
    note_change(ProjectChange::of(ProjectChange::Keys | ProjectChange::Pixels | ProjectChange::Time | ProjectChange::CurrentFrame)
                    .layer(id)
                    .frame_span(std::min(chosen.front(), targets.front()), HIGHEST_FRAME)
                    .modifies());
    return targets;
}

bool RasterProject::extend_hold(int frame, int end_frame, const std::optional<QString>& layer_id)
{
    const QString id = layer_id.value_or(_scene._active_layer().id);
    const int end = clamp(end_frame, frame, HIGHEST_FRAME);
    if (!_scene.exact(id, frame))
        return false;
    ChangeBatch batch(*this);
    const std::vector<int>& sorted = _scene.sorted_keys(id);
    const auto next = std::upper_bound(sorted.begin(), sorted.end(), frame);
    if (next != sorted.end()) {
        // Copied out before move_keys changes the key set from which the searched list was built.
        const int next_key = *next;
        // The next key belongs right after the hold, which works in both directions. With keys 1
        // and 5, a hold of 1 to frame 7 moves 5 to 8, and a hold to frame 2 moves it to 3. Later
        // keys are not pushed along.
        const int place = std::min(end + 1, HIGHEST_FRAME);
        if (place != next_key)
            move_keys({next_key}, place - next_key, id); // a refused move leaves every key in place
    }
    // The range end is raised if needed but never lowered, and this happens even when no later key
    // exists or its move was refused.
    _scene._frame_end = std::max(_scene._frame_end, end);
    note_change(ProjectChange::of(ProjectChange::Time).modifies());
    return true;
}

// --- Time across every layer ------------------------------------------------------------

namespace {

// Inserting `count` frames pushes every later key and the range end; none may pass the
// highest frame.
bool insertion_fits(const SceneModel& project, int count)
{
    // Keys can lie beyond the range end, so the highest key counts as well. The 64-bit sum keeps a
    // very large count from overflowing.
    std::int64_t last = project.frame_end();
    for (const Layer& l : project.layers()) {
        if (const std::vector<int>& sorted = project.sorted_keys(l.id); !sorted.empty())
            last = std::max<std::int64_t>(last, sorted.back());
    }
    return last + count <= HIGHEST_FRAME;
}

// Moves every key of the layer from `first` on by `delta` frames, each with its frame record,
// the farthest first so that no key lands on one not yet moved.
void shift_keys_from(DrawingStore& store, const QString& layer_id, KeyframeSet& set, int first, int delta)
{
    // The frames are copied because the loop edits the set. A negative shift keeps ascending
    // order: 5 and 6 by -1 go to 4 and then 5. The caller must have made sure that the frames
    // closed up by a negative shift hold no keys.
    std::vector<int> later(set.frames().lower_bound(first), set.end());
    if (delta > 0)
        std::reverse(later.begin(), later.end());
    for (const int key : later) {
        store._move_frame_record(layer_id, key, key + delta);
        set.discard(key);
        set.add(key + delta);
    }
}

} // namespace

std::optional<int> RasterProject::insert_exposure_time(int after_frame, int count)
{
    ChangeBatch batch(*this);
    count = std::max(1, count);
    // The new time starts after the given frame. With keys 1 and 5, inserting 2 after frame 3
    // starts at 4 and moves key 5 to 7; the drawing of 1 simply holds longer.
    const int inserted = _scene.clamp_to_range(after_frame) + 1;
    if (!insertion_fits(_scene, count))
        return std::nullopt;

    // Pending drawings are committed under their old frame numbers before the records move to new
    // ones.
    commit_all_parallel();
    for (Layer& l : _scene._layers) {
        // A layer without a key set is left without one, unlike in insert_blank_inbetween, where
        // the subscript creates it.
        if (const auto set = _scene._keys.find(l.id); set != _scene._keys.end())
            shift_keys_from(_store, l.id, set->second, inserted, count);
    }
    _shift_animation_tracks(inserted, count);
    _scene._frame_end += count;
    note_change(all_layers_time_change(inserted));
    evict_around(std::min(_scene._frame_end, inserted));
    return inserted;
}

ExposureRemoval RasterProject::remove_exposure_time(int frame, int count)
{
    ChangeBatch batch(*this);
    if (_scene._frame_end <= _scene._frame_start)
        return {false, MSG_KEEP_ONE_FRAME, _scene._frame_start};
    count = std::max(1, count);
    const auto any_key_in = [&](int first, int last) {
        for (const Layer& l : _scene._layers) {
            const auto set = _scene._keys.find(l.id);
            if (set == _scene._keys.end())
                continue;
            // The first key at or after `first` is enough to decide: if it lies beyond `last`, no
            // later one can lie inside.
            const auto found = set->second.frames().lower_bound(first);
            if (found != set->second.end() && *found <= last)
                return true;
        }
        return false;
    };
    int target = _scene.clamp_to_range(frame);
    // A key on any layer counts, and its own frame is kept. With keys 1 and 6 and the end at 10,
    // removing 3 at frame 1 takes frames 2 to 4, moves 6 to 3 and ends the range at 7.
    if (any_key_in(target, target))
        ++target; // removal starts after a key
    // Reached only through the step above, since the clamped frame itself lies within the range.
    if (target > _scene._frame_end)
        return {false, MSG_NO_TIME_AFTER, _scene._frame_end};
    // The span is cut at the range end, so fewer frames than requested may go; `length` below
    // counts the real ones.
    const int span_end = clamp_frame(std::int64_t{target} + count - 1, target, _scene._frame_end);
    // One key inside the span refuses the whole removal; the span is not shortened to stop before
    // it.
    if (any_key_in(target, span_end))
        return {false, MSG_NEXT_IS_KEY, target};

    const int length = span_end - target + 1;
    commit_all_parallel();
    for (Layer& l : _scene._layers) {
        // Shifting down overwrites no key, since the span was just found empty on every layer.
        if (const auto set = _scene._keys.find(l.id); set != _scene._keys.end())
            shift_keys_from(_store, l.id, set->second, span_end + 1, -length);
    }
    _remove_animation_time(target, span_end);
    _scene._frame_end = std::max(_scene._frame_start, _scene._frame_end - length);
    _scene._current_frame = _scene.clamp_to_range(_scene._current_frame);
    note_change(all_layers_time_change(target));
    // Removing the tail can leave `target` behind the new end: taking 8 to 10 from a range ending
    // at 10 gives an end of 7, and 7 is used and returned.
    evict_around(std::min(target, _scene._frame_end));
    return {true, QString(), std::min(target, _scene._frame_end)};
}

std::optional<int> RasterProject::insert_blank_inbetween(int after_frame, int count)
{
    ChangeBatch batch(*this);
    count = std::max(1, count);
    const int inserted = _scene.clamp_to_range(after_frame) + 1;
    if (!insertion_fits(_scene, count))
        return std::nullopt;

    commit_all_parallel();
    for (Layer& l : _scene._layers) {
        shift_keys_from(_store, l.id, _scene._keys[l.id], inserted, count);
        // The blank is made after the shift, when its frame is free. One key is enough for any
        // count: it holds over the other inserted frames and on to the layer's next key.
        _make_blank_key(FrameKey{inserted, l.id});
    }
    _shift_animation_tracks(inserted, count);
    _scene._frame_end += count;
    note_change(all_layers_time_change(inserted));
    evict_around(inserted);
    return inserted;
}

InbetweenRemoval RasterProject::remove_inbetween(int frame, int count)
{
    ChangeBatch batch(*this);
    if (_scene._frame_end <= _scene._frame_start)
        return {false, MSG_KEEP_ONE_FRAME};
    const int first = _scene.clamp_to_range(frame);
    // At least one frame is removed and none past the range end: from frame 8 of a range ending at
    // 10, at most 3.
    count = clamp(count, 1, _scene._frame_end - first + 1);
    const int last = first + count - 1;
    for (const Layer& l : _scene._layers) {
        const auto set = _scene._keys.find(l.id);
        if (set == _scene._keys.end())
            continue;
        // Blank keys may be removed with the time, drawn ones may not. Every layer is checked
        // before the first key goes, so a refusal changes no key.
        for (auto it = set->second.frames().lower_bound(first); it != set->second.end() && *it <= last; ++it) {
            const FrameKey key{*it, l.id};
            // Stored bytes count as drawing data too, so that no drawing is removed unseen.
            if (_store.drawn(key))
                return {false, MSG_DRAWING_DATA};
        }
    }

    commit_all_parallel();
    for (Layer& l : _scene._layers) {
        KeyframeSet& set = _scene._keys[l.id];
        // Copied into a list because the loop discards from the set. The bounds take in keys on
        // both `first` and `last`.
        const std::vector<int> inside(set.frames().lower_bound(first), set.frames().upper_bound(last));
        for (const int key : inside) {
            set.discard(key);
            _store.drop_key_data(FrameKey{key, l.id});
        }
        // The span is empty by now, so later keys can close up. Removing frames 3 to 5 with a
        // blank on 4 and a key on 7 drops 4 and moves 7 to 4.
        shift_keys_from(_store, l.id, set, last + 1, -count);
        // A layer may have had its only key inside the span; it gets a blank at the range start so
        // that it keeps at least one key.
        if (set.empty())
            _make_blank_key(FrameKey{_scene._frame_start, l.id});
    }
    _remove_animation_time(first, last);
    // Removing the whole range would put the end one frame before the start; the maximum leaves a
    // single frame.
    _scene._frame_end = std::max(_scene._frame_start, _scene._frame_end - count);
    note_change(all_layers_time_change(first));
    evict_around(std::min(first, _scene._frame_end));
    return {true, QString()};
}

// --- Ranges -----------------------------------------------------------------------------

void RasterProject::set_fps(int fps)
{
    const int chosen = clamp(fps, 1, MAX_FPS);
    // Setting the same rate again sends no notice and does not flag the project as modified.
    if (chosen == _scene._fps)
        return;
    _scene._fps = chosen;
    note_change(ProjectChange::of(ProjectChange::Time).modifies());
}

void RasterProject::set_frame_range(int start, int end)
{
    const int s = clamp(start, LOWEST_FRAME, HIGHEST_FRAME);
    // The end is clamped from the accepted start upwards, so a reversed range becomes a single
    // frame.
    int e = clamp(end, s, HIGHEST_FRAME);
    // An overlong range keeps its start and gives up frames at the end. The difference is taken in
    // 64 bits.
    if (std::int64_t{e} - s + 1 > MAX_TIMELINE_LENGTH)
        e = s + MAX_TIMELINE_LENGTH - 1;
    _scene._frame_start = s;
    _scene._frame_end = e;

    _store.drop_outside(s, e);

    for (const Layer& l : _scene._layers) {
        std::vector<int> inside;
        if (l.is_raster()) {
            if (const auto set = _scene._keys.find(l.id); set != _scene._keys.end())
                inside.assign(set->second.frames().lower_bound(s), set->second.frames().upper_bound(e));
        }
        // A drawing held into the range from an earlier key is not carried over: keys 1 and 20
        // with a new range of 5 to 10 leave a raster layer with a blank at 5.
        if (inside.empty()) {
            // A text layer always keeps its one key at the start; a raster layer gets a blank there.
            _store.drop_key_data(FrameKey{s, l.id});
            inside.push_back(s);
        }
        _scene._keys.insert_or_assign(l.id, KeyframeSet(inside));
    }

    // These clamps need the new range, which was stored above. The playback end comes after the
    // playback start because the start is its lower bound.
    _scene._current_frame = _scene.clamp_to_range(_scene._current_frame);
    _scene._playback_start = _scene.clamp_to_range(_scene._playback_start);
    _scene._playback_end = clamp(_scene._playback_end, _scene._playback_start, _scene._frame_end);
    _normalize_animation_tracks();
    note_change(all_layers_time_change(s));
}

void RasterProject::set_timeline_length(int length)
{
    length = clamp(length, 1, MAX_TIMELINE_LENGTH);
    // The start frame is part of the length: a start of 1 and a length of 24 end at frame 24.
    set_frame_range(_scene._frame_start, clamp_frame(std::int64_t{_scene._frame_start} + length - 1, _scene._frame_start, HIGHEST_FRAME));
}

void RasterProject::set_playback_range(int start, int end)
{
    _scene._playback_start = _scene.clamp_to_range(start);
    _scene._playback_end = clamp(end, _scene._playback_start, _scene._frame_end);
    note_change(ProjectChange::of(ProjectChange::Time).modifies());
}

// --- Retiming ---------------------------------------------------------------------------

std::vector<int> RasterProject::retime_keys(const std::vector<int>& frames, double scale,
                                            const std::optional<QString>& layer_id, std::optional<int> pivot,
                                            bool ripple, bool snapping)
{
    const QString id = layer_id.value_or(_scene._active_layer().id);
    const Layer* target_layer = _scene._layer(id);
    if (!target_layer || !target_layer->is_raster())
        return {};
    const std::vector<int> chosen = selected_keys(_scene, frames, id);
    if (chosen.empty())
        return {};
    // The factor stays positive, so scaling cannot reverse the order of the keys.
    scale = clamp(scale, 0.01, 100.0);
    const double centre = pivot.value_or(chosen.front());

    std::vector<int> targets;
    targets.reserve(chosen.size());
    for (const int frame : chosen) {
        // Distances from the centre are scaled, and without a pivot the first key stays put: 1, 3
        // and 5 doubled become 1, 5 and 9.
        const double raw = centre + (frame - centre) * scale;
        const double whole = snapping ? round_half_even(raw) : truncate(raw);
        // Clamped while still a double, because casting a value outside the integer range is
        // undefined.
        std::int64_t target = static_cast<std::int64_t>(clamp(whole, double(_scene._frame_start), double(HIGHEST_FRAME)));
        // Keys that fall together are pushed apart in order. Halving 1, 2, 3 with snapping gives
        // 1, 1.5 and 2, rounds to 1, 2, 2 and ends as 1, 2, 3.
        if (!targets.empty() && target <= targets.back())
            target = std::int64_t{targets.back()} + 1;
        if (target > HIGHEST_FRAME)
            return {};
        targets.push_back(static_cast<int>(target));
    }

    const std::vector<int>& sorted = _scene.sorted_keys(id);
    std::vector<int> rippled_from;
    std::vector<int> rippled_to;
    // Later keys follow the last selected one. When 1, 3, 5 become 1, 5, 9 the shift is 4, so a
    // later key at 8 moves to 12.
    const int end_shift = targets.back() - chosen.back();
    if (ripple && end_shift != 0) {
        for (auto it = std::upper_bound(sorted.begin(), sorted.end(), chosen.back()); it != sorted.end(); ++it) {
            const std::int64_t moved = std::int64_t{*it} + end_shift;
            // One later key leaving the allowed frames refuses the retiming as a whole.
            if (moved < _scene._frame_start || moved > HIGHEST_FRAME)
                return {};
            rippled_from.push_back(*it);
            rippled_to.push_back(static_cast<int>(moved));
        }
    }

    // Keys that neither move nor ripple stay where they are.
    std::set<int> staying(sorted.begin(), sorted.end());
    for (const int frame : chosen)
        staying.erase(frame);
    for (const int frame : rippled_from)
        staying.erase(frame);
    std::set<int> taken;
    // Moved keys may not meet each other or a key that stays. Halving 1 and 3 while 2 is not
    // selected aims at 1 and 2, and is refused because 2 is occupied.
    for (const int target : targets) {
        if (!taken.insert(target).second || staying.count(target))
            return {};
    }
    for (const int moved : rippled_to) {
        if (!taken.insert(moved).second || staying.count(moved))
            return {};
    }

    std::vector<FramePayload> selected_payloads;
    std::vector<FramePayload> rippled_payloads;
    // Both groups are read before either is cleared, since new places of one group can be old
    // places of the other.
    for (const int frame : chosen)
        selected_payloads.push_back(_frame_payload(FrameKey{frame, id}));
    for (const int frame : rippled_from)
        rippled_payloads.push_back(_frame_payload(FrameKey{frame, id}));
    KeyframeSet& set = _scene._keys[id];
    for (const std::vector<int>* group : std::initializer_list<const std::vector<int>*>{&chosen, &rippled_from}) {
        for (const int frame : *group) {
            set.discard(frame);
            _store.drop_key_data(FrameKey{frame, id});
        }
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        set.add(targets[i]);
        _write_frame_payload(FrameKey{targets[i], id}, selected_payloads[i]);
    }
    for (std::size_t i = 0; i < rippled_to.size(); ++i) {
        set.add(rippled_to[i]);
        _write_frame_payload(FrameKey{rippled_to[i], id}, rippled_payloads[i]);
    }

    // The set holds at least the targets just added, so its highest key exists. The range grows to
    // reach it and does not shrink when keys move closer.
    _scene._frame_end = std::max(_scene._frame_end, *set.frames().rbegin());
    note_change(ProjectChange::of(ProjectChange::Keys | ProjectChange::Pixels | ProjectChange::Time)
                    .layer(id)
                    .frame_span(std::min(chosen.front(), targets.front()), HIGHEST_FRAME)
                    .modifies());
    // Only the new frames of the selected keys are returned; the caller does not learn here which
    // later keys were shifted.
    return targets;
}

} // namespace morvane
