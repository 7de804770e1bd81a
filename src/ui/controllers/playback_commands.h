#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

// Playback and frame stepping: Play / Stop, Previous and Next Frame, the control bar's play
// and step buttons, and how the canvas, the control bar and the Quick toolbar follow playback.

#include <QAction>
#include <QPointer>

#include "canvas/raster_canvas.h"
#include "ui/controllers/command_family.h"
#include "ui/controllers/workspace.h"
#include "ui/timeline/timeline_control_bar.h"
#include "ui/timeline/timeline_widget.h"

namespace morvane {

class PlaybackController;
class TimelineEngine;

class PlaybackCommands : public CommandFamily {
    Q_OBJECT

public:
    // Registers "play", "previous_frame" and "next_frame" and connects the views; a child of the
    // window.
    PlaybackCommands(Workspace workspace, TimelineEngine& engine, PlaybackController& playback, RasterCanvas& canvas,
                     TimelineControlBar& controls, TimelineWidget& timeline);

    // The Quick toolbar's Play entry, captioned "Stop" while playing and "Play" otherwise.
    void set_play_action(QAction* action);

    void previous_frame();
    void next_frame();

private:
    void _playback_state(bool playing);
    void _playback_frame(int frame);
    void _frame_changed(int frame);

    Workspace _workspace;
    TimelineEngine& _engine;
    PlaybackController& _playback;
    QPointer<RasterCanvas> _canvas;
    QPointer<TimelineControlBar> _controls;
    QPointer<TimelineWidget> _timeline;
    QPointer<QAction> _play_action;
    int _last_playback_frame = 0;
};

} // namespace morvane
