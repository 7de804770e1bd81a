/*
 * Keeps a selection that falls back to the project's current frame: construction and a project
 * switch seed it so, and each list handed in is clamped, deduplicated and sorted through a set
 * before listeners hear of it.
 */
#include "ui/timeline/timeline_engine.h"

#include <set>

#include "core/util/numeric.h"
#include "ui/lifecycle/project_access.h"

namespace morvane {

TimelineEngine::TimelineEngine(RasterProject& project, QObject* parent)
    : QObject(parent), selected_frames{project_access::current_frame(project)}, _project(&project)
{
}

void TimelineEngine::set_project(RasterProject& project)
{
    // The switch is silent, so selected_frames has to be read again afterwards.
    _project = &project;
    selected_frames = {project_access::current_frame(project)};
    clipboard.clear();
}

void TimelineEngine::set_frame(int) { }
void TimelineEngine::set_selection(const QList<int>& frames)
{
    const int first = project_access::frame_start(*_project);
    const int last = project_access::frame_end(*_project);
    std::set<int> kept;
    for (int frame : frames)
        kept.insert(clamp(frame, first, last));
    selected_frames = kept.empty() ? QList<int>{project_access::current_frame(*_project)}
                                   : QList<int>(kept.begin(), kept.end());
    Q_EMIT selection_changed(selected_frames);
}

} // namespace morvane
