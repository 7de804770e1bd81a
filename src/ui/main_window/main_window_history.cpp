#include "ui/main_window/main_window.h"

#include "canvas/raster_canvas.h"
#include "ui/history/apply_undo.h"
#include "ui/lifecycle/project_access.h"
#include "ui/timeline/playback_controller.h"
#include "ui/timeline/timeline_control_bar.h"
#include "ui/timeline/timeline_engine.h"
#include "ui/timeline/timeline_widget.h"

namespace morvane {

HistoryLimits MainWindow::_undo_limits() const
{
    return history_limits(project_access::memory_pressure_level(*project), project_access::low_memory_mode(*project));
}

std::size_t MainWindow::_undo_limit() const { return _undo_limits().records; }
std::size_t MainWindow::_undo_byte_limit() const { return _undo_limits().bytes; }

void MainWindow::_trim_history(HistoryStack& stack)
{
    trim_history(stack, _undo_limits());
}

void MainWindow::_trim_undo_history()
{
    _trim_history(undo_stack);
    _trim_history(redo_stack);
}

void MainWindow::_push_undo(UndoCommand command)
{
    const int frame = record_frame(command).value_or(project_access::current_frame(*project));
    undo_stack.emplace_back(std::move(command));
    _trim_history(undo_stack);
    redo_stack.clear();
    timeline_widget->mark_frame_dirty(frame);
}

void MainWindow::_discard_archive_dependent_history()
{
    discard_archive_dependent_history(undo_stack, redo_stack);
    _trim_undo_history();
}

void MainWindow::_finish_pending_history_interaction()
{
    if (playback->playing)
        playback->stop();
    // Completing a stroke or a text edit pushes its record, emptying the redo stack, before
    // either stack is read.
    canvas->finish_pending_interaction();
}

void MainWindow::_undo()
{
    _step_history(undo_stack, redo_stack, HistorySide::Before);
}

void MainWindow::_redo()
{
    _step_history(redo_stack, undo_stack, HistorySide::After);
}

void MainWindow::_step_history(HistoryStack& from, HistoryStack& to, HistorySide side)
{
    const bool undoing = side == HistorySide::Before;
    _finish_pending_history_interaction();
    if (from.empty()) {
        _status(undoing ? QStringLiteral("Nothing to undo") : QStringLiteral("Nothing to redo"));
        return;
    }
    // A record that cannot be applied (its layer was deleted since) is dropped, so that the
    // records below it stay reachable; the step goes on with the next one.
    while (!from.empty()) {
        HistoryRecord record = std::move(from.back());
        from.pop_back();
        if (_apply_undo(record.command, side)) {
            to.push_back(std::move(record));
            _trim_history(to);
            _refresh_after_history(to.back().command, undoing ? QStringLiteral("Undo") : QStringLiteral("Redo"));
            return;
        }
        _status(undoing ? QStringLiteral("Undo could not be applied") : QStringLiteral("Redo could not be applied"));
    }
}

bool MainWindow::_apply_undo(const UndoCommand& command, HistorySide side)
{
    if (!apply_undo_to_project(*project, command, side))
        return false;

    if (const auto* raster = std::get_if<RasterUndoCommand>(&command)) {
        canvas->invalidate(raster->frame);
        timeline_widget->mark_frame_dirty(raster->frame);
        if (raster->frame == project_access::current_frame(*project))
            canvas->refresh_frame();
    } else if (std::holds_alternative<TimelineUndoCommand>(command)) {
        playback->project_timing_changed();
        timeline_engine->set_selection({project_access::current_frame(*project)});
    } else if (std::holds_alternative<AnimationUndoCommand>(command)) {
        // The animation views: the canvas shows the tracks, the transform-key window lists them.
        canvas->invalidate();
        canvas->refresh_frame();
    } else if (std::holds_alternative<ColourUndoCommand>(command)) {
        canvas->invalidate();
        canvas->refresh_frame();
        timeline_widget->update();
        _thumbnail_timer->start();
    } else {
        canvas->invalidate();
        canvas->refresh_frame();
    }
    return true;
}

void MainWindow::_refresh_after_history(const UndoCommand& command, const QString& word)
{
    const int frame = record_frame(command).value_or(project_access::current_frame(*project));
    // Anything in the scene may differ after a step through the history: the notice drops the
    // project's scene cache and whatever the views keep.
    project->notify_change(ProjectChange::of(ProjectChange::Keys).every_layer().every_frame());
    canvas->invalidate();
    canvas->refresh_frame();
    canvas->sync_text_editor();
    timeline_widget->sync_range();
    timeline_widget->set_selected_frames(timeline_engine->selected_frames);
    timeline_widget->mark_frame_dirty(frame);
    timeline_controls->sync_from_project();
    _update_frame_label();
    canvas->repaint();
    timeline_widget->repaint();
    _status(word + QStringLiteral(" complete"));
}

} // namespace morvane
