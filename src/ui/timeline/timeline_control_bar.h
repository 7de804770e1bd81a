#pragma once

#include <QString>
#include <QWidget>

class QCheckBox;

namespace morvane {

class RasterProject;

// The timeline control bar: the seam the workspace connects and reads. Its controls are not
// built yet; it shows so, disabled, and keeps the two retime toggles the workspace reads.
class TimelineControlBar : public QWidget {
    Q_OBJECT

public:
    explicit TimelineControlBar(RasterProject& project, QWidget* parent = nullptr);

    QCheckBox* ripple_check = nullptr;
    QCheckBox* snap_check = nullptr;

    void set_project(RasterProject& project);
    void sync_from_project();
    void set_preview_options(int rate, const QString& mode);
    void set_playing(bool playing);

Q_SIGNALS:
    void frame_range_requested(int start, int end);
    void length_requested(int length);
    void playback_range_requested(int start, int end);
    void fps_requested(int rate);
    void preview_fps_requested(int rate);
    void preview_mode_requested(const QString& mode);
    void playback_mode_requested(const QString& mode);
    void cycle_requested(int repeats);
    void break_cycle_requested();
    void play_pause_requested();
    void previous_key_requested();
    void previous_frame_requested();
    void next_frame_requested();
    void next_key_requested();
    void audio_replace_requested();
    void retime_requested(double scale, bool ripple, bool snapping);
    void retime_options_changed(bool ripple, bool snapping);

private:
    RasterProject* _project;
};

} // namespace morvane
