#pragma once

#include <QList>
#include <QWidget>

class QPainter;
class QScrollBar;

namespace morvane {

class RasterProject;

// The timeline view: the seam the workspace connects and reads. The view is not built yet; it
// shows so, disabled, and paints no audio band.
class TimelineWidget : public QWidget {
    Q_OBJECT

public:
    explicit TimelineWidget(RasterProject& project, QWidget* parent = nullptr);

    int offset = 0;
    QScrollBar* h_scrollbar = nullptr;

    void set_project(RasterProject& project);
    void set_retime_options(bool ripple, bool snapping);
    void sync_range();
    void set_selected_frames(const QList<int>& frames);
    void set_cache_frames(const QList<int>& frames);
    void mark_frame_dirty(int frame);
    void _paint_waveform(QPainter& painter, int top, int height);

Q_SIGNALS:
    void frame_requested(int frame);
    void selection_requested(const QList<int>& frames);
    void move_requested(const QList<int>& frames, int delta);
    void retime_requested(const QList<int>& frames, double scale, bool ripple, bool snapping, int pivot);
    void copy_requested();
    void paste_requested();
    void delete_requested();
    void hold_requested(int end_frame);
    void insert_blank_requested(int after_frame);
    void remove_inbetween_requested(int frame);
    void audio_replace_requested();
    void audio_clear_requested();
    void scrub_started();
    void scrubbed(int frame);
    void scrub_finished();

private:
    RasterProject* _project;
};

} // namespace morvane
