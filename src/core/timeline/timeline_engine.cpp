/*
 * Turns requests to move the current frame, pick frames and edit keys or timing into calls on the
 * project, then reports the outcome through signals. Scene data is read back from the project on
 * each call; only the selection and the clipboard live here between calls. A typical key edit
 * checks the active layer, calls the project, stops if nothing came back, and then updates the
 * selection before emitting signals. Inserting or removing time also shifts the playback range,
 * and that happens before the signals, so handlers see a finished edit.
 */
#include "core/timeline/timeline_engine.h"

#include <set>

#include "core/project/raster_project.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

QList<int> to_list(const std::vector<int>& frames) { return QList<int>(frames.begin(), frames.end()); }

} // namespace

// Reads the `project` parameter, not `_project`: `selected_frames` is declared first in the class
// and so is initialised before the pointer is set. The project is not owned and must outlive its
// use here.
TimelineEngine::TimelineEngine(RasterProject& project, QObject* parent)
    : QObject(parent), selected_frames{project.scene().current_frame()}, _project(&project)
{
}

void TimelineEngine::set_project(RasterProject& project)
{
    _project = &project;
    const int current = project.scene().current_frame();
    // Assigned directly rather than through set_selection, which would emit selection_changed
    // ahead of frame_changed. All state is replaced before the first signal, so a handler never
    // sees the new project with the old clipboard.
    selected_frames = {current};
    clipboard.clear();
    Q_EMIT frame_changed(current);
    Q_EMIT selection_changed(selected_frames);
    Q_EMIT range_changed();
    Q_EMIT keys_changed();
}

void TimelineEngine::set_frame(int frame)
{
    const SceneModel& scene = _project->scene();
    // With a range of 1 to 100, a request for 140 becomes 100; if 100 is already current, the call
    // ends without a signal.
    const int target = clamp(frame, scene.frame_start(), scene.frame_end());
    if (target == scene.current_frame())
        return;
    _project->set_current_frame(target);
    _project->evict_around(target);
    Q_EMIT frame_changed(target);
}

void TimelineEngine::set_selection(const QList<int>& frames)
{
    const int first = _project->scene().frame_start();
    const int last = _project->scene().frame_end();
    // The set sorts and removes duplicates after clamping: in a range of 1 to 10, the frames 12, 3
    // and 15 become 3 and 10.
    std::set<int> kept;
    for (int frame : frames)
        kept.insert(clamp(frame, first, last));
    selected_frames = kept.empty() ? QList<int>{_project->scene().current_frame()}
                                   : QList<int>(kept.begin(), kept.end());
    Q_EMIT selection_changed(selected_frames);
}

void TimelineEngine::_announce_range()
{
    set_selection({_project->scene().current_frame()});
    // Emitted directly because set_frame stays silent when the number is unchanged, as it would be
    // here.
    Q_EMIT frame_changed(_project->scene().current_frame());
    Q_EMIT range_changed();
    Q_EMIT keys_changed();
}

void TimelineEngine::set_frame_range(int start, int end)
{
    _project->set_frame_range(start, end);
    _announce_range();
}

void TimelineEngine::set_timeline_length(int length)
{
    _project->set_timeline_length(length);
    _announce_range();
}

void TimelineEngine::set_playback_range(int start, int end)
{
    _project->set_playback_range(start, end);
    Q_EMIT range_changed();
}

bool TimelineEngine::_raster_active() const { return _project->scene().active_layer().is_raster(); }
QString TimelineEngine::_active_id() const { return _project->scene().active_layer().id; }

std::vector<int> TimelineEngine::_selection() const
{
    // `selected_frames` is public and could be emptied from outside. extend_selected_hold calls
    // front() on this result, so it must hold at least one frame.
    if (selected_frames.isEmpty())
        return {_project->scene().current_frame()};
    return {selected_frames.begin(), selected_frames.end()};
}

void TimelineEngine::_keys_edited()
{
    set_selection({_project->scene().current_frame()});
    Q_EMIT keys_changed();
}

void TimelineEngine::new_blank_key()
{
    if (!_raster_active())
        return;
    _project->blank_key();
    _keys_edited();
}

void TimelineEngine::duplicate_key()
{
    if (!_raster_active())
        return;
    _project->duplicate_key();
    _keys_edited();
}

void TimelineEngine::delete_key()
{
    if (!_raster_active())
        return;
    // When no key was removed, a selection of several frames is kept instead of collapsing to the
    // current frame.
    if (_project->delete_keys(_selection(), _active_id()) > 0)
        _keys_edited();
}

bool TimelineEngine::copy_selected()
{
    if (!_raster_active())
        return false;
    clipboard = _project->copy_keys(_selection(), _active_id());
    return !clipboard.empty();
}

QList<int> TimelineEngine::paste_at_current()
{
    if (clipboard.empty() || !_raster_active())
        return {};
    const QList<int> frames = to_list(_project->paste_keys(_project->scene().current_frame(), clipboard, _active_id()));
    if (frames.isEmpty())
        return {};
    // Must come after the paste, since set_selection clamps against the frame range as the project
    // now has it.
    set_selection(frames);
    Q_EMIT range_changed();
    Q_EMIT keys_changed();
    return frames;
}

QList<int> TimelineEngine::move_selected(int delta)
{
    if (!_raster_active())
        return {};
    const QList<int> frames = to_list(_project->move_keys(_selection(), delta, _active_id()));
    if (frames.isEmpty())
        return {};
    set_selection(frames);
    // The current frame follows the first moved key. front() relies on the empty check above.
    set_frame(frames.front());
    Q_EMIT range_changed();
    Q_EMIT keys_changed();
    return frames;
}

// The project call takes the pivot before the two flags, unlike this method. Both flags are bool,
// so swapping them would still compile.
QList<int> TimelineEngine::retime_selected(double scale, bool ripple, bool snapping, std::optional<int> pivot)
{
    // The project refuses layers that are not raster itself.
    const QList<int> frames =
        to_list(_project->retime_keys(_selection(), scale, _active_id(), pivot, ripple, snapping));
    if (frames.isEmpty())
        return {};
    set_selection(frames);
    set_frame(frames.front());
    Q_EMIT range_changed();
    Q_EMIT keys_changed();
    return frames;
}

bool TimelineEngine::extend_selected_hold(int end_frame)
{
    if (!_raster_active())
        return false;
    // Only the first selected frame counts, which is the earliest because set_selection keeps them
    // ascending. Selection and current frame stay put.
    if (!_project->extend_hold(_selection().front(), end_frame, _active_id()))
        return false;
    Q_EMIT range_changed();
    Q_EMIT keys_changed();
    return true;
}

void TimelineEngine::_follow_time(int frame, int delta)
{
    // IN and OUT stay on the content they framed, so that an insertion and the matching removal
    // give back the range they started from.
    const SceneModel& scene = _project->scene();
    int in = scene.playback_start();
    int out = scene.playback_end();
    if (delta > 0) {
        // The comparisons differ so that a frame inserted exactly at IN falls inside the range.
        // With IN 5 and OUT 10, inserting at 5 gives 5 to 11, while inserting at 4 gives 6 to 11.
        // Removing the same frame undoes either.
        out += frame <= out ? 1 : 0;
        in += frame < in ? 1 : 0;
    } else {
        out -= frame <= out ? 1 : 0;
        in -= frame < in ? 1 : 0;
    }
    // OUT is settled first because it is the upper limit for IN. Removing frame 5 from a range of
    // 5 to 5 gives OUT 4, and IN is then pulled down to 4 rather than left behind it.
    out = clamp(out, scene.frame_start(), scene.frame_end());
    in = clamp(in, scene.frame_start(), out);
    if (in != scene.playback_start() || out != scene.playback_end())
        _project->set_playback_range(in, out);
}

void TimelineEngine::_show_edit(int frame)
{
    set_frame(frame);
    set_selection({frame});
    Q_EMIT range_changed();
    Q_EMIT keys_changed();
}

std::optional<int> TimelineEngine::_inserted(std::optional<int> inserted)
{
    // A refusal passes through without a signal.
    if (inserted) {
        _follow_time(*inserted, 1);
        _show_edit(*inserted);
    }
    return inserted;
}

std::optional<int> TimelineEngine::add_exposure_frame(std::optional<int> after_frame)
{
    return _inserted(_project->insert_exposure_time(after_frame.value_or(_project->scene().current_frame()), 1));
}

std::optional<int> TimelineEngine::insert_blank_inbetween(std::optional<int> after_frame)
{
    return _inserted(_project->insert_blank_inbetween(after_frame.value_or(_project->scene().current_frame()), 1));
}

TimelineEngine::Removal TimelineEngine::remove_exposure_frame(std::optional<int> frame)
{
    const SceneModel& scene = _project->scene();
    // The frame the project takes out: a key of any layer at the target keeps its frame and the
    // removal starts after it.
    int removed = clamp(frame.value_or(scene.current_frame()), scene.frame_start(), scene.frame_end());
    // Worked out before the removal, which may change the keys read here. One key is enough: with
    // keys at 5 and 6, removing at 5 gives 6, and the break stops a later layer from pushing it to
    // 7.
    for (const Layer& layer : scene.layers()) {
        if (scene.exact(layer.id, removed)) {
            ++removed;
            break;
        }
    }
    // The project gets the requested frame, not `removed`, because it makes the same shift itself;
    // `removed` serves only _follow_time.
    const ExposureRemoval result = _project->remove_exposure_time(frame.value_or(scene.current_frame()), 1);
    if (!result.ok)
        return {false, result.message};
    _follow_time(removed, -1);
    _show_edit(result.frame);
    return {true, {}};
}

TimelineEngine::Removal TimelineEngine::remove_inbetween(std::optional<int> frame)
{
    const SceneModel& scene = _project->scene();
    const int target = clamp(frame.value_or(scene.current_frame()), scene.frame_start(), scene.frame_end());
    const InbetweenRemoval result = _project->remove_inbetween(target, 1);
    if (!result.ok)
        return {false, result.message};
    _follow_time(target, -1);
    // Clamped again because `scene` is a live reference and the range may have shrunk: a target of
    // 10 becomes 9 if the range now ends at 9.
    _show_edit(clamp(target, scene.frame_start(), scene.frame_end()));
    return {true, {}};
}

} // namespace morvane
