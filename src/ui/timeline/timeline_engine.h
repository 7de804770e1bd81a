#pragma once

#include <QList>
#include <QObject>

#include "core/project/time_editing.h"

namespace morvane {

class RasterProject;

// Current frame, frame selection and key clipboard of the timeline: the seam the workspace
// connects. Timeline editing is not built yet; the engine holds the selection it starts with
// and changes nothing.
class TimelineEngine : public QObject {
    Q_OBJECT

public:
    explicit TimelineEngine(RasterProject& project, QObject* parent = nullptr);

    QList<int> selected_frames;
    KeyCopyPayload clipboard;

    void set_project(RasterProject& project);
    void set_frame(int frame);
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
