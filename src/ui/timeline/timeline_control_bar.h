#pragma once

#include <QFrame>
#include <QIcon>
#include <QMetaMethod>
#include <QString>

#include <utility>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QHBoxLayout;
class QPushButton;
class QResizeEvent;
class QSpinBox;
class QToolButton;
class QWidget;

namespace morvane {

class RasterProject;

// The row of controls above the timeline: transport, sound, rates, preview and playback modes,
// the frame and playback ranges, and the retime and cycle tools. It shows the project's values
// and turns each user edit into a request; it never changes the project. A control whose
// request nobody has connected to yet stays disabled.
class TimelineControlBar : public QFrame {
    Q_OBJECT

public:
    explicit TimelineControlBar(RasterProject& project, QWidget* parent = nullptr);

    QToolButton* previous_key_button = nullptr;
    QToolButton* previous_frame_button = nullptr;
    QToolButton* play_pause_button = nullptr;
    QToolButton* next_frame_button = nullptr;
    QToolButton* next_key_button = nullptr;
    QPushButton* audio_button = nullptr;
    QSpinBox* fps_spin = nullptr;
    QSpinBox* preview_fps_spin = nullptr;
    QComboBox* preview_mode_combo = nullptr;
    QComboBox* playback_mode_combo = nullptr;
    QSpinBox* start_spin = nullptr;
    QSpinBox* end_spin = nullptr;
    QSpinBox* length_spin = nullptr;
    QSpinBox* in_spin = nullptr;
    QSpinBox* out_spin = nullptr;
    QDoubleSpinBox* retime_scale_spin = nullptr;
    QSpinBox* cycle_count_spin = nullptr;
    QPushButton* cycle_button = nullptr;
    QPushButton* break_button = nullptr;
    // "Rip" and "Snap": the retime options the workspace reads once for the timeline view.
    QToolButton* ripple_check = nullptr;
    QToolButton* snap_check = nullptr;
    QPushButton* retime_button = nullptr;

    void set_project(RasterProject& project);
    // Shows the project's ranges, rate and playback mode without requesting anything.
    void sync_from_project();
    // Shows the preview rate clamped to 1..240 and "Frame Accurate" or "Realtime", silently.
    void set_preview_options(int rate, const QString& mode);
    void set_playing(bool playing);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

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

protected:
    void connectNotify(const QMetaMethod& signal) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _build();
    // Narrower than its controls, the bar takes its greatest height, so that the scroll bar
    // under the row leaves the controls whole; otherwise they sit within 5 px margins.
    void _fit_height();
    // Reads the pair; a second value below the first is raised to it in its box first.
    void _emit_range(QSpinBox* first, QSpinBox* second, void (TimelineControlBar::*signal)(int, int));
    void _enable_handled();
    template <typename Signal>
    void _controls_of(Signal signal, std::vector<QWidget*> controls)
    {
        _requests.emplace_back(QMetaMethod::fromSignal(signal), std::move(controls));
    }

    RasterProject* _project;
    QWidget* _controls = nullptr; // the scrolled row
    QHBoxLayout* _row = nullptr;
    // Each request signal and the controls that send it.
    std::vector<std::pair<QMetaMethod, std::vector<QWidget*>>> _requests;
};

// The style's standard icon at `size` px with every drawn pixel #AEB4BA, keeping its alpha.
QIcon grey_standard_icon(const QWidget& widget, int standard_pixmap, int size = 16);

} // namespace morvane
