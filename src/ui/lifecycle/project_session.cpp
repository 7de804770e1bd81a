#include "ui/lifecycle/project_session.h"

#include "ui/startup/failure_hooks.h"

namespace morvane {

ProjectSession::ProjectSession(std::unique_ptr<RasterProject> project, QObject* parent)
    : QObject(parent), _project(std::move(project))
{
    if (!_project)
        _project = std::make_unique<RasterProject>();
    _watch();
}

ProjectSession::~ProjectSession() { _unwatch(); }

void ProjectSession::_watch()
{
    // The project's listeners must not throw; the receivers of `changed` are guarded, and this
    // is the net below them.
    _token = _project->add_change_listener([this](const ProjectChange& change) {
        run_guarded([&] { Q_EMIT changed(change); });
    });
}

void ProjectSession::_unwatch()
{
    if (_project)
        _project->remove_change_listener(_token);
    _token = 0;
}

void ProjectSession::_note_follower_failure(std::exception_ptr failure) noexcept
{
    if (!_follower_failure)
        _follower_failure = std::move(failure);
}

void ProjectSession::replace(std::unique_ptr<RasterProject> replacement)
{
    if (!replacement)
        return;
    _unwatch();
    std::unique_ptr<RasterProject> previous = std::exchange(_project, std::move(replacement));
    _watch();
    _follower_failure = nullptr;
    Q_EMIT project_replaced();
    if (std::exception_ptr failure = std::exchange(_follower_failure, nullptr)) {
        // Nobody may be left holding the project about to be destroyed: the previous one comes
        // back to everyone, and the new one goes.
        _unwatch();
        _project.swap(previous);
        _watch();
        Q_EMIT project_replaced();
        if (std::exception_ptr again = std::exchange(_follower_failure, nullptr))
            report_gui_failure(again);
        std::rethrow_exception(failure);
    }
}

} // namespace morvane
