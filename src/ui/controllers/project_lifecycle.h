#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

// The project commands: new scene, open, the project manager, save, save as and exit, the
// unsaved-changes question, the recent list, and the one sequence that replaces the current
// project.

#include <memory>

#include <QString>

#include "ui/controllers/command_family.h"
#include "ui/controllers/workspace.h"

namespace morvane {

class HistoryController;
class PlaybackController;
class PreferencesHealth;
class ProjectSession;
class RasterProject;
struct ProjectPrompts;

class ProjectLifecycle : public CommandFamily {
    Q_OBJECT

public:
    // Registers the File menu's project commands; a child of the window. `health` gives the
    // memory level a replacement project starts at.
    ProjectLifecycle(Workspace workspace, ProjectSession& session, ProjectPrompts& prompts,
                     PlaybackController& playback, HistoryController& history, const PreferencesHealth& health);

    void new_project();
    void open_project();
    // Opens `path` after the unsaved-changes question; an empty path does nothing.
    void open_project_path(const QString& path);
    void project_manager();
    bool save_project();
    bool save_project_as();
    // True when the project may be let go: unmodified, saved, or its changes discarded.
    bool confirm_save();
    void replace_project(std::unique_ptr<RasterProject> replacement);
    void remember_project(const QString& path);
    // Where the open and save dialogs start (project_dialog_folder).
    QString project_dialog_folder();

private:
    RasterProject& _project() const;
    // Reads the archive at `path` and makes it the project, or says why not.
    void _open_project_file(const QString& path);

    Workspace _workspace;
    ProjectSession& _session;
    ProjectPrompts& _prompts;
    PlaybackController& _playback;
    HistoryController& _history;
    const PreferencesHealth& _health;
};

} // namespace morvane
