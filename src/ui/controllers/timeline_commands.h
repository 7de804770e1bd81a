#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

// The timeline's commands: ranges, length, frame and preview rates, playback mode, the drawing
// key edits of the Edit menu, the Quick toolbar, the control bar and the view (each edit one
// timeline transaction), cycles, key jumps, the onion switch, and scrubbing.

#include <optional>
#include <utility>

#include <QAction>
#include <QList>
#include <QPointer>
#include <QString>

#include "core/timeline/timeline_engine.h"
#include "ui/controllers/command_family.h"
#include "ui/controllers/workspace.h"

namespace morvane {

class HistoryController;
class PlaybackController;
class ProjectSession;
class RasterCanvas;
class RasterProject;
class TimelineControlBar;
class TimelineWidget;
class TransformKeyCommands;

// The span a cycle repeats: the selected exact keys when two or more are selected, else the
// layer's drawing and transform keys inside IN..OUT when there are two or more.
std::optional<std::pair<int, int>> cycle_span(const RasterProject& project, const QList<int>& selected);

class TimelineCommands : public CommandFamily {
    Q_OBJECT

public:
    TimelineCommands(Workspace workspace, ProjectSession& session, HistoryController& history, TimelineEngine& engine,
                     PlaybackController& playback, RasterCanvas& canvas, TimelineControlBar& controls,
                     TimelineWidget& timeline, TransformKeyCommands& transform_keys);
    void attach(const BuiltMenus& menus) override;

    QPointer<QAction> onion_action;
    // The frame shown before the latest scrub step.
    int _last_interactive_frame = 0;

    void set_frame_range(int start, int end);
    void set_timeline_length(int length);
    void set_playback_range(int start, int end);
    void set_project_fps(int fps);
    void set_preview_fps(int fps);
    void set_preview_mode(const QString& mode);
    void set_playback_mode(const QString& mode);
    void delete_keys();
    void extend_hold(int end_frame);
    void duplicate_key();
    void copy_keys();
    void paste_keys();
    void move_keys(const QList<int>& frames, int delta);
    void retime_selected(double scale, bool ripple, bool snapping);
    void retime_keys(const QList<int>& frames, double scale, bool ripple, bool snapping, int pivot);
    void add_exposure_frame();
    void remove_exposure_frame();
    void add_frame(std::optional<int> after_frame = std::nullopt);
    void remove_frame(std::optional<int> frame = std::nullopt);
    void insert_blank_inbetween(std::optional<int> after_frame = std::nullopt);
    void remove_inbetween(std::optional<int> frame = std::nullopt);
    void cycle(int repeats);
    void break_cycle();
    void previous_key();
    void next_key();
    void toggle_onion();
    void begin_scrub();
    void end_scrub();

private:
    RasterProject& _project() const;
    template <typename Operation>
    decltype(auto) _transaction(const char* label, Operation&& operation);
    void _keys_changed();
    void _range_changed();
    void _status(const QString& text) { _workspace.status(text); }
    void _report_retime(const QList<int>& written, double scale, const QString& refusal);
    // `done` and `refusal` take the inserted frame and the project's frame limit as %1.
    void _report_insertion(const std::optional<int>& inserted, const QString& done, const QString& refusal);
    void _report_removal(const TimelineEngine::Removal& removal, const QString& done, const QString& fallback);

    Workspace _workspace;
    ProjectSession& _session;
    HistoryController& _history;
    TimelineEngine& _engine;
    PlaybackController& _playback;
    TransformKeyCommands& _transform_keys;
    QPointer<RasterCanvas> _canvas;
    QPointer<TimelineControlBar> _controls;
    QPointer<TimelineWidget> _timeline;
};

} // namespace morvane
