/*
 * Takes the current project through its life: asking about unsaved changes, building or loading a
 * replacement, swapping it in, and writing it out. The new and open commands first pass
 * _confirm_save and end in _replace_project, so a cancelled prompt or a failed load leaves the
 * current project in place. Saving funnels into _save_project, which reads its target from the
 * project and turns to _save_project_as when there is none. Opening and saving both update the
 * recent list in the settings.
 */
#include "ui/main_window/main_window.h"

// Project commands: new scene, open, save, save as, the unsaved-changes prompt, the recent list
// and the one sequence that replaces the current project.

#include <algorithm>
#include <exception>

#include <QFileInfo>
#include <QTimer>

#include "core/archive/project_archive.h"
#include "core/project/project_bounds.h"
#include "core/util/errors.h"
#include "core/util/numeric.h"
#include "ui/controllers/history_controller.h"
#include "ui/dialogs/project_manager_dialog.h"
#include "ui/lifecycle/project_access.h"
#include "ui/lifecycle/project_session.h"
#include "ui/lifecycle/recent_projects.h"
#include "ui/startup/failure_hooks.h"
#include "ui/timeline/playback_controller.h"

namespace morvane {

namespace {

const QString RECENT_PROJECTS_KEY = QStringLiteral("recentProjects");

// A MorvaneError carries its own message; for other exceptions what() is read as UTF-8.
QString error_text(const std::exception& error)
{
    if (const auto* known = dynamic_cast<const MorvaneError*>(&error))
        return known->message();
    return QString::fromUtf8(error.what());
}

// The archive, one call each way.
std::unique_ptr<RasterProject> read_archive(const QString& path, QStringList& notices)
{
    return load_project(path, &notices);
}

void write_archive(RasterProject& project, const QString& path)
{
    save_project(project, path);
}

} // namespace

bool MainWindow::_confirm_save()
{
    if (!project_access::modified(project()))
        return true;
    switch (prompts.save_changes(this)) {
    case SaveChoice::Save:
        // The save's own result is the answer, so a failed write or a cancelled file dialog also
        // stops the caller from dropping the project.
        return _save_project();
    case SaveChoice::Discard:
        return true;
    case SaveChoice::Cancel:
        break;
    }
    return false;
}

// Takes ownership of the replacement, which must not be null, as it is dereferenced before the
// session receives it.
void MainWindow::_replace_project(std::unique_ptr<RasterProject> replacement)
{
    playback->stop();
    // Stops the timer and clears the colour together, so no colour waiting from the old project is
    // left pending for the new one.
    _color_history_timer->stop();
    _pending_history_color = QColor();

    // The stored mode and the last measured pressure are set before the swap, so those who follow
    // the session meet a project already carrying them.
    const QString low_memory_key = QStringLiteral("lowMemory");
    if (settings.contains(low_memory_key))
        project_access::set_low_memory_mode(*replacement, settings.value(low_memory_key).toBool());
    replacement->set_memory_pressure(_last_memory_pressure.isEmpty() ? QString::fromLatin1(PRESSURE_NORMAL)
                                                                     : _last_memory_pressure);

    selected_group_id.clear();
    // The holders of the project, the history and the panels follow the session.
    session->replace(std::move(replacement));
    // project() refers to the replacement from here on, so this is the new project's audio.
    if (!project_access::audio_path(project()).isEmpty())
        playback->prepare_audio(true);
}

void MainWindow::_new_project()
{
    if (!_confirm_save())
        return;
    const std::optional<NewProjectValues> values = prompts.new_scene(this);
    if (!values)
        return;
    auto scene = std::make_unique<RasterProject>(values->width, values->height, values->fps);
    // The dialog's "Frames" is the last frame: its default 120 gives the default range 0 to 120.
    project_access::set_scene_end(*scene, clamp(values->frames, project_access::frame_start(*scene), HIGHEST_FRAME));
    project_access::set_background(*scene, values->color, values->transparent);
    _replace_project(std::move(scene));
}

void MainWindow::_open_project()
{
    if (!_confirm_save())
        return;
    const QString path = prompts.open_file(this, _project_dialog_folder());
    if (path.isEmpty())
        return;
    _open_project_file(path);
}

void MainWindow::_open_project_path(const QString& path)
{
    if (path.isEmpty() || !_confirm_save())
        return;
    _open_project_file(path);
}

void MainWindow::_open_project_file(const QString& path)
{
    // Loaded in full before anything is replaced; when read_archive throws, the open project has
    // not been touched.
    std::unique_ptr<RasterProject> opened;
    QStringList notices;
    try {
        opened = read_archive(path, notices);
    } catch (const std::exception& error) {
        prompts.failure(this, QStringLiteral("Could not open project:\n") + error_text(error));
        return;
    }
    // The path is remembered only after a successful load, and the notices come last, when the new
    // project is already in place.
    _replace_project(std::move(opened));
    _remember_project(path);
    _status(QStringLiteral("Opened ") + QFileInfo(path).fileName());
    if (!notices.isEmpty())
        prompts.notice(this, notices.join(QLatin1Char('\n')));
}

void MainWindow::_project_manager()
{
    // The gallery asks and then closes itself: the command runs, prompts and all, while it is
    // still open.
    ProjectManagerDialog gallery(settings, this);
    connect_guarded(&gallery, &ProjectManagerDialog::open_requested, this, &MainWindow::_open_project_path);
    connect_guarded(&gallery, &ProjectManagerDialog::new_requested, this, &MainWindow::_new_project);
    gallery.exec();
}

bool MainWindow::_save_project()
{
    const QString path = project_access::path(project());
    if (path.isEmpty())
        return _save_project_as();
    try {
        write_archive(project(), path);
    } catch (const std::exception& error) {
        prompts.failure(this, QStringLiteral("Could not save project safely:\n") + error_text(error));
        return false;
    }
    // Reached only once the archive is written, so a failed save leaves the history and the recent
    // list as they were.
    families.find<HistoryController>()->discard_archive_dependent();
    _remember_project(path);
    _status(QStringLiteral("Project saved and verified"));
    return true;
}

QString MainWindow::_project_dialog_folder()
{
    return project_dialog_folder(project_access::path(project()), stored_recent_projects(settings.value(RECENT_PROJECTS_KEY)));
}

bool MainWindow::_save_project_as()
{
    const QString chosen = prompts.save_file(this, _project_dialog_folder());
    if (chosen.isEmpty())
        return false;
    // The dialog asked about the name it returned; a name that gains the suffix here is a
    // different file, which may exist too.
    const QString path = save_as_path(chosen);
    if (path != chosen && QFileInfo::exists(path) && !prompts.replace_file(this, path))
        return false;
    // _save_project takes its target from the project, and with a path set it does not come back
    // here.
    project_access::set_path(project(), path);
    return _save_project();
}

void MainWindow::_remember_project(const QString& path)
{
    const QStringList recent = with_recent_project(stored_recent_projects(settings.value(RECENT_PROJECTS_KEY)),
                                                   recent_normal_form(path));
    settings.setValue(RECENT_PROJECTS_KEY, recent);
}

} // namespace morvane
