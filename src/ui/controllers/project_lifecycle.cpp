/*
 * Creates, opens, saves and replaces the current project on behalf of the registered commands. The
 * new and open paths ask confirm_save() first, then build the replacement completely, and only
 * then hand it to replace_project(), so a cancelled dialog or a failed load leaves the current
 * project in place. The session holds that project, and _project() looks it up on each call, so
 * code after a replacement sees the new one. Saving ends in save_project(), with save_project_as()
 * choosing a path beforehand. A successful open or save also updates the recent list in the
 * settings.
 */
#include "ui/controllers/project_lifecycle.h"

#include <exception>

#include <QFileInfo>
#include <QMainWindow>

#include "core/archive/project_archive.h"
#include "core/common/settings.h"
#include "core/health/memory.h"
#include "core/project/project_bounds.h"
#include "core/util/errors.h"
#include "core/util/numeric.h"
#include "ui/commands/command_registry.h"
#include "ui/controllers/history_controller.h"
#include "ui/controllers/preferences_health.h"
#include "ui/dialogs/project_manager_dialog.h"
#include "ui/lifecycle/project_access.h"
#include "ui/lifecycle/project_prompts.h"
#include "ui/lifecycle/project_session.h"
#include "ui/lifecycle/recent_projects.h"
#include "ui/startup/failure_hooks.h"
#include "core/timeline/playback_controller.h"

namespace morvane {

namespace {

const QString RECENT_PROJECTS_KEY = QStringLiteral("recentProjects");

QString error_text(const std::exception& error)
{
    // The application's own errors carry their text as a QString; other exceptions offer only
    // what(), whose bytes are read as UTF-8.
    if (const auto* known = dynamic_cast<const MorvaneError*>(&error))
        return known->message();
    return QString::fromUtf8(error.what());
}

} // namespace

ProjectLifecycle::ProjectLifecycle(Workspace workspace, ProjectSession& session, ProjectPrompts& prompts,
                                   PlaybackController& playback, HistoryController& history,
                                   const PreferencesHealth& health)
    : CommandFamily(workspace.window),
      _workspace(std::move(workspace)),
      _session(session),
      _prompts(prompts),
      _playback(playback),
      _history(history),
      _health(health)
{
    // Taken from the member, because the `workspace` parameter has been moved from by now. The
    // base class reads workspace.window before that move, since bases are initialised ahead of
    // members.
    CommandRegistry& commands = _workspace.commands;
    commands.add(QStringLiteral("new_project"), [this] { new_project(); });
    commands.add(QStringLiteral("open_project"), [this] { open_project(); });
    commands.add(QStringLiteral("project_manager"), [this] { project_manager(); });
    commands.add(QStringLiteral("save_project"), [this] { save_project(); });
    commands.add(QStringLiteral("save_project_as"), [this] { save_project_as(); });
    commands.add(QStringLiteral("exit"), [this] { _workspace.window.close(); });
}

RasterProject& ProjectLifecycle::_project() const { return _session.project(); }

// A Save answer counts as consent only if the save succeeds: a failed write, or a cancelled file
// dialog for an unnamed project, returns false and the caller stops.
bool ProjectLifecycle::confirm_save()
{
    if (!project_access::modified(_project()))
        return true;
    switch (_prompts.save_changes(&_workspace.window)) {
    case SaveChoice::Save:
        return save_project();
    case SaveChoice::Discard:
        return true;
    case SaveChoice::Cancel:
        break;
    }
    return false;
}

// Playback stops while the old project is still current. The memory settings go onto `replacement`
// before the session takes it, since the pointer is empty after the move and the followers of the
// session should meet a project already set up.
void ProjectLifecycle::replace_project(std::unique_ptr<RasterProject> replacement)
{
    _playback.stop();

    const QString low_memory_key = QStringLiteral("lowMemory");
    // Without a stored choice the replacement keeps the mode it was made or loaded with, which a
    // default of false would overwrite.
    if (_workspace.settings.contains(low_memory_key))
        project_access::set_low_memory_mode(*replacement, _workspace.settings.value(low_memory_key).toBool());
    const QString& pressure = _health.last_memory_pressure;
    // The level is an empty string until one has been recorded, and that case counts as normal
    // pressure.
    replacement->set_memory_pressure(pressure.isEmpty() ? QString::fromLatin1(PRESSURE_NORMAL) : pressure);

    // The holders of the project, the history and the panels follow the session.
    _session.replace(std::move(replacement));
    // _project() now returns the replacement, so this looks at the new project's audio, not the
    // old one's.
    if (!project_access::audio_path(_project()).isEmpty())
        _playback.prepare_audio(true);
}

void ProjectLifecycle::new_project()
{
    // Nothing is let go yet: after a Discard answer, cancelling the scene dialog below still
    // leaves the old project and its unsaved changes open.
    if (!confirm_save())
        return;
    const std::optional<NewProjectValues> values = _prompts.new_scene(&_workspace.window);
    if (!values)
        return;
    // The last frame is clamped when the scene is set up, so a value below the scene's first frame
    // becomes that frame and one above HIGHEST_FRAME becomes HIGHEST_FRAME.
    auto scene = std::make_unique<RasterProject>(values->width, values->height, values->fps);
    // The dialog's "Frames" is the last frame: its default 120 gives the default range 0 to 120.
    project_access::set_up_new_scene(*scene, clamp(values->frames, project_access::frame_start(*scene), HIGHEST_FRAME),
                                     values->color, values->transparent);
    replace_project(std::move(scene));
}

void ProjectLifecycle::open_project()
{
    if (!confirm_save())
        return;
    const QString path = _prompts.open_file(&_workspace.window, project_dialog_folder());
    if (path.isEmpty())
        return;
    _open_project_file(path);
}

void ProjectLifecycle::open_project_path(const QString& path)
{
    if (path.isEmpty() || !confirm_save())
        return;
    _open_project_file(path);
}

void ProjectLifecycle::_open_project_file(const QString& path)
{
    // Loaded into a local, so an exception returns before playback, the session or the recent list
    // is touched.
    std::unique_ptr<RasterProject> opened;
    QStringList notices;
    try {
        opened = load_project(path, &notices);
    } catch (const std::exception& error) {
        _prompts.failure(&_workspace.window, QStringLiteral("Could not open project:\n") + error_text(error));
        return;
    }
    replace_project(std::move(opened));
    remember_project(path);
    _workspace.status(QStringLiteral("Opened ") + QFileInfo(path).fileName());
    // Notices come from a load that succeeded, so they are shown once the project is in place and
    // do not hold up the replacement.
    if (!notices.isEmpty())
        _prompts.notice(&_workspace.window, notices.join(QLatin1Char('\n')));
}

void ProjectLifecycle::project_manager()
{
    // The gallery asks and then closes itself: the command runs, prompts and all, while it is
    // still open.
    ProjectManagerDialog gallery(_workspace.settings, &_workspace.window);
    connect_guarded(&gallery, &ProjectManagerDialog::open_requested, this, &ProjectLifecycle::open_project_path);
    connect_guarded(&gallery, &ProjectManagerDialog::new_requested, this, &ProjectLifecycle::new_project);
    gallery.exec();
}

bool ProjectLifecycle::save_project()
{
    // An unnamed project takes the detour through save_project_as(), which sets a path and calls
    // back here.
    const QString path = project_access::path(_project());
    if (path.isEmpty())
        return save_project_as();
    QStringList notices;
    try {
        // The namespace is spelled out because the member function of the same name hides the free
        // one that writes the archive.
        morvane::save_project(_project(), path, &notices);
    } catch (const std::exception& error) {
        _prompts.failure(&_workspace.window, QStringLiteral("Could not save project safely:\n") + error_text(error));
        return false;
    }
    // Reached only after the archive has been written; a failed save returns above and leaves the
    // history as it was.
    _history.discard_archive_dependent();
    remember_project(path);
    _workspace.status(QStringLiteral("Project saved and verified"));
    if (!notices.isEmpty())
        _prompts.notice(&_workspace.window, notices.join(QLatin1Char('\n')));
    return true;
}

QString ProjectLifecycle::project_dialog_folder()
{
    // Qualified for the same reason as in save_project(): unqualified, the name would find this
    // member, which takes no arguments.
    return morvane::project_dialog_folder(project_access::path(_project()),
                                          stored_recent_projects(_workspace.settings.value(RECENT_PROJECTS_KEY)));
}

bool ProjectLifecycle::save_project_as()
{
    const QString chosen = _prompts.save_file(&_workspace.window, project_dialog_folder());
    if (chosen.isEmpty())
        return false;
    // The dialog asked about the name it returned; a name that gains the suffix here is a
    // different file, which may exist too.
    const QString path = save_as_path(chosen);
    if (path != chosen && QFileInfo::exists(path) && !_prompts.replace_file(&_workspace.window, path))
        return false;
    // save_project() takes its target from the project, so the path must be set before the call;
    // while it is empty the two methods would keep calling each other.
    project_access::set_path(_project(), path);
    return save_project();
}

void ProjectLifecycle::remember_project(const QString& path)
{
    // The list is read from the settings on each call rather than kept in a member, and the path
    // is put in its normal form before it is merged.
    const QStringList recent = with_recent_project(
        stored_recent_projects(_workspace.settings.value(RECENT_PROJECTS_KEY)), recent_normal_form(path));
    _workspace.settings.setValue(RECENT_PROJECTS_KEY, recent);
}

} // namespace morvane
