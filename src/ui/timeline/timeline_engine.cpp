#include "ui/timeline/timeline_engine.h"

#include "ui/lifecycle/project_access.h"

namespace morvane {

TimelineEngine::TimelineEngine(RasterProject& project, QObject* parent)
    : QObject(parent), selected_frames{project_access::current_frame(project)}, _project(&project)
{
}

void TimelineEngine::set_project(RasterProject& project)
{
    _project = &project;
    selected_frames = {project_access::current_frame(project)};
    clipboard.clear();
}

void TimelineEngine::set_frame(int) { }
void TimelineEngine::set_selection(const QList<int>&) { }

} // namespace morvane
