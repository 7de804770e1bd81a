#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

// The application preferences, the memory clean-up command and the periodic memory-health
// check, which trims caches and the history when the machine runs short.

#include <functional>

#include <QString>

#include "ui/controllers/command_family.h"
#include "ui/controllers/workspace.h"

class QTimer;

namespace morvane {

class ApplicationSettings;
class ExportController;
class HistoryController;
class LayerCommands;
class PlaybackController;
class PreferencesDialog;
class ProjectSession;
class RasterCanvas;
class RasterProject;
class TimelineControlBar;
struct ProjectPrompts;

// The stored preferences applied at start: the low-memory mode of `project`, the preview mode
// and rate and the FFmpeg program of `playback`, and the FFmpeg program and GPU acceleration of
// `exporter`.
void apply_stored_preferences(const ApplicationSettings& settings, RasterProject& project,
                              PlaybackController& playback, ExportController& exporter);

class PreferencesHealth : public CommandFamily {
    Q_OBJECT

public:
    // Registers "preferences" and "cleanup_memory" and starts the health check; a child of the
    // window.
    PreferencesHealth(Workspace workspace, ProjectSession& session, ProjectPrompts& prompts, RasterCanvas& canvas,
                      PlaybackController& playback, ExportController& exporter, TimelineControlBar& timeline_controls,
                      HistoryController& history, LayerCommands& layers);

    // Runs the preferences dialog: true when it was accepted. Tests answer it.
    std::function<bool(PreferencesDialog&)> run_preferences_dialog;
    bool runtime_health_busy = false;
    QString last_memory_pressure;
    // Repeats at the interval of the memory level; a child of the window.
    QTimer* runtime_health_timer = nullptr;

    void preferences();
    void cleanup_memory();
    void check_runtime_health();
    void closing() override;

private:
    RasterProject& _project() const;

    Workspace _workspace;
    ProjectSession& _session;
    ProjectPrompts& _prompts;
    RasterCanvas& _canvas;
    PlaybackController& _playback;
    ExportController& _exporter;
    TimelineControlBar& _timeline_controls;
    HistoryController& _history;
    LayerCommands& _layers;
};

} // namespace morvane
