#include "ui/main_window/main_window.h"

// Timeline, playback and transform-key commands. The timeline and animation subsystem is not
// built yet: these handlers are connected and do nothing, except the frame label, which shows
// the project's frame and ranges.

#include <QLabel>

#include "ui/lifecycle/project_access.h"
#include "ui/timeline/animation_panel.h"
#include "ui/timeline/timeline_engine.h"
#include "ui/timeline/timeline_widget.h"
#include "ui/windows/floating_tool_window.h"

namespace morvane {

void MainWindow::_build_animation_dock()
{
    animation_panel = new AnimationPanel(this);
    animation_dock = _make_tool_window(TRANSFORM_KEYS_WINDOW, animation_panel);
}

void MainWindow::_sync_animation_panel() { }
void MainWindow::_canvas_content_changed(int) { }
void MainWindow::_frame_changed(int) { }
void MainWindow::_playback_frame(int) { }
void MainWindow::_playback_state(bool) { }
void MainWindow::_keys_changed() { }
void MainWindow::_timeline_range_changed() { }

void MainWindow::_update_frame_label()
{
    if (!frame_label)
        return;
    const RasterProject& p = *project;
    frame_label->setText(QStringLiteral("Frame %1  |  Timeline %2-%3  |  Play %4-%5")
                             .arg(project_access::current_frame(p))
                             .arg(project_access::frame_start(p))
                             .arg(project_access::frame_end(p))
                             .arg(project_access::playback_start(p))
                             .arg(project_access::playback_end(p)));
}

void MainWindow::timeline_widget_set_retime_options(bool ripple, bool snapping)
{
    if (timeline_widget)
        timeline_widget->set_retime_options(ripple, snapping);
}

void MainWindow::_begin_timeline_scrub() { }
void MainWindow::_end_timeline_scrub() { }
void MainWindow::_set_frame_range_undo(int, int) { }
void MainWindow::_set_timeline_length_undo(int) { }
void MainWindow::_set_playback_range_undo(int, int) { }
void MainWindow::_set_project_fps(int) { }
void MainWindow::_set_preview_fps(int) { }
void MainWindow::_set_preview_mode(const QString&) { }
void MainWindow::_set_playback_mode(const QString&) { }
void MainWindow::_cycle_timeline(int) { }
void MainWindow::_break_timeline_cycle() { }
void MainWindow::_previous_key() { }

void MainWindow::_previous_frame()
{
    timeline_engine->set_frame(project_access::current_frame(*project) - 1);
}

void MainWindow::_next_frame()
{
    timeline_engine->set_frame(project_access::current_frame(*project) + 1);
}

void MainWindow::_next_key() { }
void MainWindow::_replace_timeline_audio() { }
void MainWindow::_clear_timeline_audio() { }
void MainWindow::_retime_selected(double, bool, bool) { }
void MainWindow::_move_timeline_keys(const QList<int>&, int) { }
void MainWindow::_retime_timeline_keys(const QList<int>&, double, bool, bool, int) { }
void MainWindow::_copy_keys() { }
void MainWindow::_paste_keys() { }
void MainWindow::_delete_timeline_keys() { }
void MainWindow::_extend_timeline_hold(int) { }
void MainWindow::_insert_blank_inbetween(int) { }
void MainWindow::_remove_inbetween(int) { }

} // namespace morvane
