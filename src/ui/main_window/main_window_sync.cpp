#include "ui/main_window/main_window.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QSlider>
#include <QSpinBox>

#include "canvas/raster_canvas.h"
#include "ui/controllers/colour_selection.h"
#include "ui/controllers/history_controller.h"
#include "ui/export/export_controller.h"
#include "ui/lifecycle/project_access.h"
#include "ui/lifecycle/project_session.h"
#include "ui/panels/properties_panel.h"
#include "ui/startup/failure_hooks.h"
#include "core/timeline/playback_controller.h"
#include "ui/timeline/timeline_control_bar.h"
#include "core/timeline/timeline_engine.h"
#include "ui/timeline/timeline_widget.h"

namespace morvane {

RasterProject& MainWindow::project() const { return session->project(); }

void MainWindow::_follow_session()
{
    // Replacement: the history has emptied itself already (it follows on its own); each holder
    // of the project is handed the new one, in this order, and then every panel is refreshed.
    session->on_replaced(canvas, [this] { canvas->set_project(project()); });
    session->on_replaced(timeline_engine, [this] { timeline_engine->set_project(project()); });
    session->on_replaced(playback, [this] { playback->set_project(project()); });
    session->on_replaced(this, [this] { exporter->set_project(project()); });
    session->on_replaced(timeline_widget, [this] { timeline_widget->set_project(project()); });
    session->on_replaced(timeline_controls, [this] {
        timeline_controls->set_project(project());
        timeline_controls->set_preview_options(playback->preview_fps, playback->preview_mode);
    });
    session->on_replaced(this, [this] { _sync_all(); });

    // The canvas follows the project's notice itself; the rest of what shows project state
    // follows it here.
    connect_guarded_call(session, &ProjectSession::changed, this, [this](const ProjectChange& change) {
        if (change.has(ProjectChange::Time | ProjectChange::CurrentFrame))
            _update_frame_label();
        if (change.has(ProjectChange::Time)) {
            playback->project_timing_changed();
            timeline_controls->sync_from_project();
            timeline_widget->sync_range();
        }
        if (change.has(ProjectChange::Keys | ProjectChange::Structure | ProjectChange::Time | ProjectChange::Tracks))
            timeline_widget->update();
        if (change.has(ProjectChange::Settings)) {
            const RasterProject& p = project();
            properties->set_canvas_color(project_access::background_color(p));
            properties->set_transparent(project_access::transparent_background(p));
            properties->set_onion_colors(project_access::onion_pre_color(p), project_access::onion_post_color(p));
        }
    });

    HistoryController* history = families.find<HistoryController>();
    // The history: a pushed record marks its frame; a step first completes open input, and its
    // result is composited and painted at once rather than on the next scheduled update.
    connect_guarded_call(history, &HistoryController::pushed, timeline_widget,
                         [this](int frame) { timeline_widget->mark_frame_dirty(frame); });
    connect_guarded_call(history, &HistoryController::finishing_input, this, [this] {
        if (playback->playing)
            playback->stop();
        canvas->finish_pending_interaction();
    });
    connect_guarded_call(history, &HistoryController::stepped, this, [this](const UndoCommand& command, HistorySide) {
        const int current = project_access::current_frame(project());
        if (command.holds<TimelineUndoCommand>())
            timeline_engine->set_selection({current});
        timeline_widget->set_selected_frames(timeline_engine->selected_frames);
        timeline_widget->mark_frame_dirty(command.record().frame().value_or(current));
        canvas->refresh_frame();
        canvas->repaint();
        timeline_widget->repaint();
    });
}

void MainWindow::_sync_all()
{
    _update_frame_label();

    timeline_controls->sync_from_project();
    timeline_controls->set_preview_options(playback->preview_fps, playback->preview_mode);
    timeline_controls->set_playing(playback->playing);

    timeline_widget->sync_range();
    timeline_widget->set_selected_frames(timeline_engine->selected_frames);
    timeline_widget->update();

    properties->set_canvas_color(project_access::background_color(project()));
    properties->set_transparent(project_access::transparent_background(project()));

    // The brush options are the canvas's own across projects: the tool handling restored them.
    properties->set_onion_colors(project_access::onion_pre_color(project()), project_access::onion_post_color(project()));
    families.find<ColourSelection>()->sync();
}

} // namespace morvane
