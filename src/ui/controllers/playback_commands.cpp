/*
 * Routes play and step requests to the playback controller and the timeline engine, and passes
 * their signals back to the views. Play requests end in the controller's toggle, steps in the
 * engine's set_frame; canvas, control bar and timeline then follow the resulting signals.
 * _last_playback_frame ties the two playback handlers together: the state handler sets the
 * starting frame, and each playback step repaints from it and moves it on.
 */
#include "ui/controllers/playback_commands.h"

#include <QAction>
#include <QMainWindow>

#include "canvas/raster_canvas.h"
#include "core/timeline/playback_controller.h"
#include "core/timeline/timeline_engine.h"
#include "ui/commands/command_registry.h"
#include "ui/lifecycle/project_access.h"
#include "ui/startup/failure_hooks.h"
#include "ui/timeline/timeline_control_bar.h"
#include "ui/timeline/timeline_widget.h"

namespace morvane {

PlaybackCommands::PlaybackCommands(Workspace workspace, TimelineEngine& engine, PlaybackController& playback,
                                   RasterCanvas& canvas, TimelineControlBar& controls, TimelineWidget& timeline)
    : CommandFamily(workspace.window), _workspace(std::move(workspace)), _engine(engine), _playback(playback),
      _canvas(&canvas), _controls(&controls), _timeline(&timeline)
{
    CommandRegistry& commands = _workspace.commands;
    commands.add(QStringLiteral("play"), [this] { _playback.toggle(); });
    commands.add(QStringLiteral("previous_frame"), [this] { previous_frame(); });
    commands.add(QStringLiteral("next_frame"), [this] { next_frame(); });

    using Pb = PlaybackController;
    connect_guarded(&playback, &Pb::state_changed, this, &PlaybackCommands::_playback_state);
    connect_guarded(&playback, &Pb::frame_changed, this, &PlaybackCommands::_playback_frame);
    connect_guarded(&engine, &TimelineEngine::frame_changed, this, &PlaybackCommands::_frame_changed);

    using Bar = TimelineControlBar;
    connect_guarded_call(&controls, &Bar::play_pause_requested, this, [this] { _playback.toggle(); });
    connect_guarded(&controls, &Bar::previous_frame_requested, this, &PlaybackCommands::previous_frame);
    connect_guarded(&controls, &Bar::next_frame_requested, this, &PlaybackCommands::next_frame);
    // A requested frame or selection goes straight to the engine, while scrubbing goes through the
    // playback controller.
    connect_guarded(&timeline, &TimelineWidget::frame_requested, &engine, &TimelineEngine::set_frame);
    connect_guarded(&timeline, &TimelineWidget::selection_requested, &engine, &TimelineEngine::set_selection);
    connect_guarded(&timeline, &TimelineWidget::scrubbed, &playback, &PlaybackController::scrub_to_frame);
    connect_guarded(&controls, &Bar::retime_options_changed, &timeline, &TimelineWidget::set_retime_options);
}

void PlaybackCommands::set_play_action(QAction* action)
{
    _play_action = action;
    // Captioned at once, because the action may arrive during playback, when no state change is
    // due to correct it.
    if (_play_action)
        _play_action->setText(_playback.playing ? QStringLiteral("Stop") : QStringLiteral("Play"));
}

void PlaybackCommands::previous_frame()
{
    // From frame 12 the engine is asked for 11. The timeline's limits are not checked here.
    _engine.set_frame(project_access::current_frame(_engine.project()) - 1);
}

void PlaybackCommands::next_frame() { _engine.set_frame(project_access::current_frame(_engine.project()) + 1); }

void PlaybackCommands::_playback_state(bool playing)
{
    // Without this the first step would repaint the column where an earlier playback ended instead
    // of the one now marked.
    _last_playback_frame = project_access::current_frame(_engine.project());
    // The canvas leaves playback mode here, before the refresh at the end asks it for the full
    // frame.
    if (_canvas)
        _canvas->set_playback(playing);
    if (_play_action)
        _play_action->setText(playing ? QStringLiteral("Stop") : QStringLiteral("Play"));
    if (_controls)
        _controls->set_playing(playing);
    // Stopped: the full composite of the frame playback left replaces its proxy.
    if (!playing && _canvas)
        _canvas->refresh_frame();
}

void PlaybackCommands::_playback_frame(int frame)
{
    // The canvas follows the project's frame itself; the view follows it and, unless it had to
    // scroll, repaints only the two columns and the minimap strip the step changes.
    if (_timeline) {
        // Kept to detect scrolling: a new offset shifts each visible column, so a partial repaint
        // would leave stale ones.
        const int offset = _timeline->offset;
        _timeline->ensure_frame_visible(frame);
        if (_timeline->offset != offset)
            _timeline->update();
        else
            _timeline->update_frame_transition(_last_playback_frame, frame);
    }
    // After a step from 7 to 8 this holds 8, so the next step repaints columns 8 and 9.
    _last_playback_frame = frame;
}

void PlaybackCommands::_frame_changed(int frame)
{
    // The frame may jump any distance here, so the whole widget is repainted.
    if (_timeline) {
        _timeline->ensure_frame_visible(frame);
        _timeline->update();
    }
    // During playback the audio is left alone, so the frame changes that playback causes do not
    // re-sync it at each step.
    if (!_playback.playing)
        _playback.sync_audio(frame, true);
}

} // namespace morvane
