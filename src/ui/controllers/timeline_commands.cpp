/*
 * Carries out the timeline requests that arrive from the command registry, the control bar and the
 * timeline view. Requests that edit the project run inside _transaction(), which passes them to
 * the history under a label; copying, key jumps, preview settings and scrubbing do not. Many edits
 * go to the engine, whose keys_changed and range_changed signals come back here to refresh the
 * canvas, the timeline and the bar. Edits made straight on the project, such as the FPS, the
 * playback mode and cycles, start their refresh themselves. The engine's selection is shared
 * state: moves and drag retimes set it before they write, a cycle afterwards.
 */
#include "ui/controllers/timeline_commands.h"

#include <algorithm>
#include <set>

#include <QMainWindow>

#include "canvas/raster_canvas.h"
#include "core/common/constants.h"
#include "core/common/settings.h"
#include "core/project/project_bounds.h"
#include "core/project/raster_project.h"
#include "core/timeline/playback_controller.h"
#include "core/timeline/timeline_engine.h"
#include "core/util/numeric.h"
#include "ui/commands/command_registry.h"
#include "ui/commands/command_surfaces.h"
#include "ui/controllers/history_controller.h"
#include "ui/controllers/transform_key_commands.h"
#include "ui/lifecycle/project_session.h"
#include "ui/startup/failure_hooks.h"
#include "ui/timeline/timeline_control_bar.h"
#include "ui/timeline/timeline_widget.h"

namespace morvane {

namespace {

// The scene and project return std::vector, while the engine's selection is a QList.
QList<int> to_list(const std::vector<int>& frames) { return {frames.begin(), frames.end()}; }

QString limit_text() { return QString::number(HIGHEST_FRAME); }

// A scale of 1.5 gives "150.00"; the caller adds the percent sign.
QString percent_text(double scale) { return QString::number(scale * 100.0, 'f', 2); }

} // namespace

// Finds the first and last frame to repeat, in two attempts. The selection wins if it holds at
// least two drawing keys of the active layer: with 4, 9 and 12 selected and keys on 4 and 12 only,
// the span is 4 to 12. Otherwise the layer's drawing and transform keys inside the playback range
// are used. The selected keys are not checked against that range.
std::optional<std::pair<int, int>> cycle_span(const RasterProject& project, const QList<int>& selected)
{
    const SceneModel& scene = project.scene();
    const QString layer = scene.active_layer().id;
    // A set keeps the frames sorted and counts a repeated frame once, so its two ends are the
    // lowest and highest key whatever the order of the selection.
    std::set<int> exact;
    for (int frame : selected) {
        if (scene.exact(layer, frame))
            exact.insert(frame);
    }
    if (exact.size() >= 2)
        return std::pair{*exact.begin(), *exact.rbegin()};
    std::set<int> points;
    // Both ends of the playback range count as inside.
    const auto inside = [&](int f) { return f >= scene.playback_start() && f <= scene.playback_end(); };
    for (int frame : scene.sorted_keys(layer)) {
        if (inside(frame))
            points.insert(frame);
    }
    // A layer may have no transform track at all. Where it has one, its frames join the drawing
    // keys in the same set, so a drawing key and a transform key on one frame make a single point,
    // not a span.
    if (const auto track = scene.layer_transform_keys().find(layer); track != scene.layer_transform_keys().end()) {
        for (const auto& entry : track->second) {
            if (inside(entry.first))
                points.insert(entry.first);
        }
    }
    if (points.size() >= 2)
        return std::pair{*points.begin(), *points.rbegin()};
    return std::nullopt;
}

TimelineCommands::TimelineCommands(Workspace workspace, ProjectSession& session, HistoryController& history,
                                   TimelineEngine& engine, PlaybackController& playback, RasterCanvas& canvas,
                                   TimelineControlBar& controls, TimelineWidget& timeline,
                                   TransformKeyCommands& transform_keys)
    : CommandFamily(workspace.window), _workspace(std::move(workspace)), _session(session), _history(history),
      _engine(engine), _playback(playback), _transform_keys(transform_keys), _canvas(&canvas), _controls(&controls),
      _timeline(&timeline)
{
    // Needs _session, which the initialiser list has already set. Later changes come from
    // begin_scrub() and from frame changes during a scrub.
    _last_interactive_frame = _project().scene().current_frame();

    CommandRegistry& commands = _workspace.commands;
    const auto add = [&commands](const char* id, CommandRegistry::Handler handler) {
        commands.add(QString::fromLatin1(id), std::move(handler));
    };
    add("copy_keys", [this] { copy_keys(); });
    add("paste_keys", [this] { paste_keys(); });
    add("delete_timeline_keys", [this] { delete_keys(); });
    add("add_frame", [this] { add_frame(); });
    add("remove_frame", [this] { remove_frame(); });
    add("toggle_onion", [this] { toggle_onion(); });
    add("previous_key", [this] { previous_key(); });
    add("next_key", [this] { next_key(); });
    add("playback_mode_cycle", [this] { set_playback_mode(QStringLiteral("Cycle")); });
    add("playback_mode_ping_pong", [this] { set_playback_mode(QStringLiteral("Ping Pong")); });
    add("playback_mode_once", [this] { set_playback_mode(QStringLiteral("Once")); });
    add("add_exposure_frame", [this] { add_exposure_frame(); });
    add("remove_exposure_frame", [this] { remove_exposure_frame(); });
    add("duplicate_key", [this] { duplicate_key(); });

    using E = TimelineEngine;
    // These two connections are the way back from an engine edit to the views; cycle() and
    // break_cycle() emit the same signals by hand to use them.
    connect_guarded(&engine, &E::keys_changed, this, &TimelineCommands::_keys_changed);
    connect_guarded(&engine, &E::range_changed, this, &TimelineCommands::_range_changed);
    connect_guarded_call(&engine, &E::frame_changed, this, [this](int frame) {
        // Frame changes outside a scrub, such as those of running playback, leave the remembered
        // frame alone.
        if (_playback.scrubbing)
            _last_interactive_frame = frame;
    });
    connect_guarded_call(&canvas, &RasterCanvas::content_changed, this, [this](int frame) {
        if (_timeline)
            _timeline->mark_frame_dirty(frame);
    });

    using Bar = TimelineControlBar;
    connect_guarded(&controls, &Bar::frame_range_requested, this, &TimelineCommands::set_frame_range);
    connect_guarded(&controls, &Bar::length_requested, this, &TimelineCommands::set_timeline_length);
    connect_guarded(&controls, &Bar::playback_range_requested, this, &TimelineCommands::set_playback_range);
    connect_guarded(&controls, &Bar::fps_requested, this, &TimelineCommands::set_project_fps);
    connect_guarded(&controls, &Bar::preview_fps_requested, this, &TimelineCommands::set_preview_fps);
    connect_guarded(&controls, &Bar::preview_mode_requested, this, &TimelineCommands::set_preview_mode);
    connect_guarded(&controls, &Bar::playback_mode_requested, this, &TimelineCommands::set_playback_mode);
    connect_guarded(&controls, &Bar::cycle_requested, this, &TimelineCommands::cycle);
    connect_guarded(&controls, &Bar::break_cycle_requested, this, &TimelineCommands::break_cycle);
    connect_guarded(&controls, &Bar::previous_key_requested, this, &TimelineCommands::previous_key);
    connect_guarded(&controls, &Bar::next_key_requested, this, &TimelineCommands::next_key);
    connect_guarded(&controls, &Bar::retime_requested, this, &TimelineCommands::retime_selected);

    using View = TimelineWidget;
    connect_guarded(&timeline, &View::move_requested, this, &TimelineCommands::move_keys);
    connect_guarded(&timeline, &View::retime_requested, this, &TimelineCommands::retime_keys);
    connect_guarded(&timeline, &View::copy_requested, this, &TimelineCommands::copy_keys);
    connect_guarded(&timeline, &View::paste_requested, this, &TimelineCommands::paste_keys);
    connect_guarded(&timeline, &View::delete_requested, this, &TimelineCommands::delete_keys);
    connect_guarded(&timeline, &View::hold_requested, this, &TimelineCommands::extend_hold);
    // The signal carries a plain int while the method takes an optional frame, so a lambda makes
    // the conversion.
    connect_guarded_call(&timeline, &View::insert_blank_requested, this,
                         [this](int frame) { insert_blank_inbetween(frame); });
    connect_guarded_call(&timeline, &View::remove_inbetween_requested, this,
                         [this](int frame) { remove_inbetween(frame); });
    connect_guarded(&timeline, &View::scrub_started, this, &TimelineCommands::begin_scrub);
    connect_guarded(&timeline, &View::scrub_finished, this, &TimelineCommands::end_scrub);
}

void TimelineCommands::attach(const BuiltMenus& menus)
{
    // The action may be missing from the menus, so the null check matters here and again in
    // toggle_onion(). The canvas decides the first check mark.
    onion_action = menus.action(QStringLiteral("toggle_onion"));
    if (onion_action && _canvas)
        onion_action->setChecked(_canvas->onion_enabled());
}

RasterProject& TimelineCommands::_project() const { return _session.project(); }

// Returns whatever the operation returns, so callers receive the engine's result straight from the
// transaction. The deduced return type requires this definition to stand above its first use in
// the file.
template <typename Operation>
decltype(auto) TimelineCommands::_transaction(const char* label, Operation&& operation)
{
    return _history.transaction(QString::fromLatin1(label), std::forward<Operation>(operation));
}

void TimelineCommands::_keys_changed()
{
    // The canvas is invalidated before it is refreshed, so the refresh does not draw from what was
    // held before the keys changed.
    if (_canvas) {
        _canvas->invalidate();
        _canvas->refresh_frame();
    }
    if (_timeline)
        _timeline->sync_range();
    if (_controls)
        _controls->sync_from_project();
}

void TimelineCommands::_range_changed()
{
    if (_controls)
        _controls->sync_from_project();
    if (_timeline)
        _timeline->sync_range();
}

// --- Ranges and rates ---------------------------------------------------------------------

void TimelineCommands::set_frame_range(int start, int end)
{
    _transaction("timeline range change", [&] { _engine.set_frame_range(start, end); });
}

void TimelineCommands::set_timeline_length(int length)
{
    _transaction("timeline length change", [&] { _engine.set_timeline_length(length); });
}

void TimelineCommands::set_playback_range(int start, int end)
{
    _transaction("playback range change", [&] { _engine.set_playback_range(start, end); });
}

void TimelineCommands::set_project_fps(int fps)
{
    // Requests outside 1 to MAX_FPS are pulled to the nearer end, so 0 becomes 1.
    const int value = clamp(fps, 1, MAX_FPS);
    const int old = _project().scene().fps();
    // An unchanged rate makes no history entry, but the bar is still synchronised, as it may be
    // showing the number that was clamped: a request for 0 in a project at 1 FPS ends here.
    if (value == old) {
        if (_controls)
            _controls->sync_from_project();
        return;
    }
    // Must be read before the rate changes. With project and preview both at 24, a request for 30
    // moves both to 30; a preview set to 12 stays at 12.
    const bool preview_follows = _playback.preview_fps == old;
    _transaction("project FPS change", [&] { _project().set_fps(value); });
    _playback.project_timing_changed();
    if (preview_follows) {
        _playback.set_preview_fps(value);
        _workspace.settings.setValue(QStringLiteral("previewFps"), value);
    }
    if (_controls) {
        _controls->sync_from_project();
        _controls->set_preview_options(_playback.preview_fps, _playback.preview_mode);
    }
    // Audio is lined up with the current frame only while playback is stopped.
    if (!_playback.playing)
        _playback.sync_audio(_project().scene().current_frame(), true);
    _status(QStringLiteral("Project FPS: %1  |  Preview FPS: %2").arg(value).arg(_playback.preview_fps));
}

void TimelineCommands::set_preview_fps(int fps)
{
    const int value = clamp(fps, 1, MAX_FPS);
    // The preview rate belongs to the player and the stored settings, not to the project, so no
    // transaction is opened and undo does not cover it.
    _playback.set_preview_fps(value);
    _workspace.settings.setValue(QStringLiteral("previewFps"), value);
    if (_controls)
        _controls->set_preview_options(value, _playback.preview_mode);
    _status(QStringLiteral("Project FPS: %1  |  Preview FPS: %2 (%3)")
                .arg(_project().scene().fps())
                .arg(value)
                .arg(_playback.preview_mode));
}

void TimelineCommands::set_preview_mode(const QString& mode)
{
    _playback.set_preview_mode(mode);
    // Both stored values are read back from the player rather than taken from `mode`, so the
    // settings hold what the player ended up with.
    _workspace.settings.setValue(QStringLiteral("previewMode"), _playback.preview_mode);
    _workspace.settings.setValue(QStringLiteral("frameAccurate"), _playback.frame_accurate);
    if (_controls)
        _controls->set_preview_options(_playback.preview_fps, _playback.preview_mode);
    if (_playback.frame_accurate)
        _status(QStringLiteral("Frame Accurate preview: every frame at %1 FPS").arg(_playback.preview_fps));
    else
        _status(QStringLiteral("Realtime preview: project %1 FPS, viewport up to %2 FPS")
                    .arg(_project().scene().fps())
                    .arg(_playback.preview_fps));
}

void TimelineCommands::set_playback_mode(const QString& mode)
{
    // Any text other than "Once" or "Ping Pong" becomes "Cycle", so an unknown mode never reaches
    // the project.
    const QString value =
        mode == QLatin1String("Once") || mode == QLatin1String("Ping Pong") ? mode : QStringLiteral("Cycle");
    _transaction("playback loop mode", [&] {
        // The settings are changed on a copy and put back as a whole. Choosing the mode already in
        // force returns early and leaves the project untouched.
        SceneSettings settings = _project().scene().settings();
        if (settings.playback_mode == value)
            return;
        settings.playback_mode = value;
        _project().replace_settings(settings);
    });
    if (_controls)
        _controls->sync_from_project();
    _status(QStringLiteral("Playback mode: ") + value);
}

// --- Key edits ----------------------------------------------------------------------------

void TimelineCommands::delete_keys()
{
    _transaction("delete timeline keys", [&] { _engine.delete_key(); });
}

void TimelineCommands::extend_hold(int end_frame)
{
    _transaction("extend exposure hold", [&] { _engine.extend_selected_hold(end_frame); });
}

void TimelineCommands::duplicate_key()
{
    _transaction("duplicate key", [&] { _engine.duplicate_key(); });
}

void TimelineCommands::copy_keys()
{
    // Copying opens no transaction, and when the engine reports that nothing was copied the status
    // line stays as it was.
    if (_engine.copy_selected())
        _status(QStringLiteral("Selected frames copied"));
}

void TimelineCommands::paste_keys()
{
    // The number reported is that of the frames the engine returned, so a paste that wrote nothing
    // reports 0.
    const QList<int> written = _transaction("paste timeline keys", [&] { return _engine.paste_at_current(); });
    _status(QStringLiteral("Pasted %1 frame key(s)").arg(written.size()));
}

void TimelineCommands::move_keys(const QList<int>& frames, int delta)
{
    // move_selected() takes only the distance, so the dragged frames must become the selection
    // first. This happens before the transaction opens.
    _engine.set_selection(frames);
    const QList<int> moved = _transaction("move timeline keys", [&] { return _engine.move_selected(delta); });
    // An empty result is how the engine signals a refused move; a successful one gets no message.
    if (moved.isEmpty())
        _status(QStringLiteral("Key move rejected: target frames overlap or exceed the timeline range"));
}

void TimelineCommands::retime_selected(double scale, bool ripple, bool snapping)
{
    // Works on the selection as it stands and gives no pivot, unlike the drag version below, which
    // sets the selection and passes the pivot of the drag.
    _report_retime(_transaction("retime selected keys", [&] { return _engine.retime_selected(scale, ripple, snapping); }),
                   scale, QStringLiteral("Retime rejected: select at least two keys and avoid frame collisions"));
}

void TimelineCommands::retime_keys(const QList<int>& frames, double scale, bool ripple, bool snapping, int pivot)
{
    _engine.set_selection(frames);
    _report_retime(
        _transaction("drag retime keys", [&] { return _engine.retime_selected(scale, ripple, snapping, pivot); }), scale,
        QStringLiteral("Retime rejected: target frames overlap or exceed the timeline range"));
}

// An empty list means the retime was refused. Three keys written at a scale of 0.5 read "Retimed 3
// selected keyframes at 50.00%".
void TimelineCommands::_report_retime(const QList<int>& written, double scale, const QString& refusal)
{
    if (written.isEmpty())
        _status(refusal);
    else
        _status(QStringLiteral("Retimed %1 selected keyframes at %2%").arg(written.size()).arg(percent_text(scale)));
}

// Both texts need a %1, but for different numbers: `done` receives the frame that was inserted,
// `refusal` the highest frame a project may have.
void TimelineCommands::_report_insertion(const std::optional<int>& inserted, const QString& done,
                                         const QString& refusal)
{
    _status(inserted ? done.arg(*inserted) : refusal.arg(limit_text()));
}

// On failure the engine's own explanation comes first; `fallback` is used only when that is empty.
void TimelineCommands::_report_removal(const TimelineEngine::Removal& removal, const QString& done,
                                       const QString& fallback)
{
    _status(removal.ok ? done : removal.message.isEmpty() ? fallback : removal.message);
}

void TimelineCommands::add_exposure_frame()
{
    _report_insertion(_transaction("add exposure frame", [&] { return _engine.add_exposure_frame(); }),
                      QStringLiteral("Added exposure time at frame %1"),
                      QStringLiteral("Cannot add more timing beyond the %1-frame project limit"));
}

void TimelineCommands::remove_exposure_frame()
{
    _report_removal(_transaction("remove exposure frame", [&] { return _engine.remove_exposure_frame(); }),
                    QStringLiteral("Removed one exposure frame"),
                    QStringLiteral("No removable exposure frame is available"));
}

// Performs the same engine operation as insert_blank_inbetween(), and differs in the history label
// and the messages. A missing frame is passed on for the engine to resolve.
void TimelineCommands::add_frame(std::optional<int> after_frame)
{
    _report_insertion(_transaction("add frame", [&] { return _engine.insert_blank_inbetween(after_frame); }),
                      QStringLiteral("Added frame at %1; later frames shifted right"),
                      QStringLiteral("Cannot add a frame beyond the %1-frame project limit"));
}

void TimelineCommands::remove_frame(std::optional<int> frame)
{
    // Settled before the transaction so that the message names the frame that was asked for, even
    // if the current frame changes during the removal.
    const int target = frame.value_or(_project().scene().current_frame());
    _report_removal(_transaction("remove frame", [&] { return _engine.remove_inbetween(target); }),
                    QStringLiteral("Removed frame %1; later frames shifted left").arg(target),
                    QStringLiteral("The frame could not be removed"));
}

void TimelineCommands::insert_blank_inbetween(std::optional<int> after_frame)
{
    _report_insertion(
        _transaction("insert blank in-between", [&] { return _engine.insert_blank_inbetween(after_frame); }),
        QStringLiteral("Inserted blank in-between at frame %1; later keys shifted right"),
        QStringLiteral("Cannot insert an in-between beyond the %1-frame project limit"));
}

void TimelineCommands::remove_inbetween(std::optional<int> frame)
{
    // Fixed in advance for the same reason as in remove_frame(), which shares this engine call
    // under another label.
    const int target = frame.value_or(_project().scene().current_frame());
    _report_removal(_transaction("remove in-between", [&] { return _engine.remove_inbetween(target); }),
                    QStringLiteral("Removed in-between frame %1; later keys shifted left").arg(target),
                    QStringLiteral("The in-between frame could not be removed"));
}

// --- Cycles, jumps, onion, scrubbing --------------------------------------------------------

void TimelineCommands::cycle(int repeats)
{
    // The span is found before a transaction opens, so a request with too few keys leaves no trace
    // in the history.
    const auto span = cycle_span(_project(), _engine.selected_frames);
    if (!span) {
        _status(QStringLiteral(
            "Loop Cycle requires at least two drawing or transform keys in the selected/playback range"));
        return;
    }
    // The same active layer that cycle_span() searched; the keys are written to it alone.
    const QString layer = _project().scene().active_layer().id;
    const std::vector<int> written = _transaction("loop cycle", [&] {
        std::vector<int> frames = _project().cycle_keys(span->first, span->second, repeats, layer, true);
        // The switch to "Cycle" shares the transaction with the new keys, so the two form one
        // history step. When no keys were written the playback mode is left alone.
        if (!frames.empty() && _project().scene().playback_mode != QLatin1String("Cycle")) {
            SceneSettings settings = _project().scene().settings();
            settings.playback_mode = QStringLiteral("Cycle");
            _project().replace_settings(settings);
        }
        return frames;
    });
    if (written.empty()) {
        _status(QStringLiteral("Loop Cycle rejected: select a valid key range and ensure destination frames are empty"));
        return;
    }
    // The keys were written on the project, not through the engine, so the engine's selection and
    // signals have to follow by hand. The selection is set first, so that the views refreshed by
    // the signals already find the new frames selected.
    _engine.set_selection(to_list(written));
    Q_EMIT _engine.range_changed();
    Q_EMIT _engine.keys_changed();
    _status(QStringLiteral("Created %1 additional drawing and transform cycle(s)").arg(repeats));
}

void TimelineCommands::break_cycle()
{
    const QString layer = _project().scene().active_layer().id;
    const bool changed = _transaction("loop break", [&] {
        // Whether a held or looped state was actually broken decides the message and the key
        // refresh below. The playback mode is set to "Once" either way.
        const bool broke = _project().break_cycle(_project().scene().current_frame(), layer);
        SceneSettings settings = _project().scene().settings();
        settings.playback_mode = QStringLiteral("Once");
        _project().replace_settings(settings);
        return broke;
    });
    // Synchronised here because the mode may have changed even when nothing was broken, and in
    // that case keys_changed is not emitted.
    if (_controls)
        _controls->sync_from_project();
    if (changed) {
        Q_EMIT _engine.keys_changed();
        _status(QStringLiteral("Loop broken at the current frame; drawing and transform are now independent"));
    } else {
        _status(QStringLiteral("No held or looped state required breaking on this frame"));
    }
}

void TimelineCommands::previous_key()
{
    const SceneModel& scene = _project().scene();
    const std::vector<int> keys = scene.union_keys();
    // lower_bound needs the keys in ascending order and finds the first one at or after the
    // current frame, so the one before it is strictly earlier. With keys 0, 8 and 16, frame 8 goes
    // to 0 and frame 10 goes to 8. With no earlier key, or no keys at all, the jump goes to the
    // first frame of the range.
    const auto it = std::lower_bound(keys.begin(), keys.end(), scene.current_frame());
    _engine.set_frame(it == keys.begin() ? scene.frame_start() : *std::prev(it));
}

void TimelineCommands::next_key()
{
    const SceneModel& scene = _project().scene();
    const std::vector<int> keys = scene.union_keys();
    // upper_bound skips a key on the current frame, where lower_bound would stop and the jump
    // would go nowhere. With keys 0, 8 and 16, frame 8 goes to 16, and frame 16 goes to the end of
    // the range.
    const auto it = std::upper_bound(keys.begin(), keys.end(), scene.current_frame());
    _engine.set_frame(it == keys.end() ? scene.frame_end() : *it);
}

void TimelineCommands::toggle_onion()
{
    if (!_canvas)
        return;
    // The new state comes from the canvas, not from the menu's check mark, which is only made to
    // match afterwards. It therefore works before attach() has supplied an action.
    const bool enabled = !_canvas->onion_enabled();
    _canvas->set_onion_enabled(enabled);
    if (onion_action)
        onion_action->setChecked(enabled);
    _status(enabled ? QStringLiteral("Onion Skin enabled")
                    : QStringLiteral("Onion Skin disabled - previous and next ghosts are hidden"));
}

void TimelineCommands::begin_scrub()
{
    // Recorded at once, because frame changes are noted only while a scrub is running: one that
    // ends without moving still has its starting frame.
    _last_interactive_frame = _project().scene().current_frame();
    if (_canvas)
        _canvas->set_scrubbing(true);
    _playback.begin_scrub();
}

void TimelineCommands::end_scrub()
{
    // Undoes begin_scrub() in reverse order: the player finishes while the canvas is still in
    // scrubbing mode, and the transform panel is synchronised once both are done.
    _playback.end_scrub();
    if (_canvas)
        _canvas->set_scrubbing(false);
    _transform_keys.sync_panel();
}

} // namespace morvane
