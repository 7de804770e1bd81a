#pragma once

#include <QList>
#include <QObject>

#include "core/project/time_editing.h"

namespace morvane {

class RasterProject;

// Current frame, frame selection and key clipboard of the timeline: the seam the workspace
// connects. Timeline editing is not built yet; the engine keeps the selection it is given and
// changes nothing of the project.
class TimelineEngine : public QObject {
    Q_OBJECT

public:
    explicit TimelineEngine(RasterProject& project, QObject* parent = nullptr);

    QList<int> selected_frames;
    KeyCopyPayload clipboard;

    void set_project(RasterProject& project);
    void set_frame(int frame);
    // The frames clamped into the frame range, once each and ascending (the current frame when
    // none remain); selection_changed tells it.
    void set_selection(const QList<int>& frames);

Q_SIGNALS:
    void frame_changed(int frame);
    void keys_changed();
    void range_changed();
    void selection_changed(const QList<int>& frames);

private:
    RasterProject* _project;
};

} // namespace morvane
