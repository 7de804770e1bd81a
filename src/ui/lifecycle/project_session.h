#pragma once

#include <exception>
#include <memory>
#include <utility>

#include <QObject>

#include "core/project/project_change.h"
#include "core/project/raster_project.h"

namespace morvane {

// The workspace's one current project. Whatever shows or keeps project state follows two
// signals instead of being handed the project or refreshed by the commands: `project_replaced`
// when another project becomes current, and `changed` with every notice of the current one.
class ProjectSession : public QObject {
    Q_OBJECT

public:
    explicit ProjectSession(std::unique_ptr<RasterProject> project, QObject* parent = nullptr);
    ~ProjectSession() override;

    RasterProject& project() const { return *_project; }

    // Makes `replacement` current. The followers of the replacement run in the order they were
    // added, while the previous project still exists; it ends once they all have let go of it.
    // When one of them fails, the previous project comes back (its followers run again for it)
    // and the failure passes to the caller.
    void replace(std::unique_ptr<RasterProject> replacement);

    // Runs `follower` whenever the project is replaced, as long as `context` lives. A failure of
    // the follower undoes the replacement (see replace); outside a replacement nothing calls it.
    template <typename Follower>
    QMetaObject::Connection on_replaced(const QObject* context, Follower follower)
    {
        return connect(this, &ProjectSession::project_replaced, context,
                       [this, follower = std::move(follower)]() mutable {
                           try {
                               follower();
                           } catch (...) {
                               _note_follower_failure(std::current_exception());
                           }
                       });
    }

Q_SIGNALS:
    // Another project is current; connect through on_replaced, so that a failure is seen.
    void project_replaced();
    // A notice of the current project, after its own caches have followed it.
    void changed(const morvane::ProjectChange& change);

private:
    void _watch();
    void _unwatch();
    void _note_follower_failure(std::exception_ptr failure) noexcept;

    std::unique_ptr<RasterProject> _project;
    ChangeListenerToken _token = 0;
    std::exception_ptr _follower_failure;
};

} // namespace morvane
