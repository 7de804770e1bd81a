#include "ui/controllers/history_controller.h"

#include <QMainWindow>

#include "canvas/raster_canvas.h"
#include "core/project/raster_project.h"
#include "ui/commands/command_registry.h"
#include "ui/history/raster_record.h"
#include "ui/history/text_record.h"
#include "ui/lifecycle/project_session.h"
#include "ui/startup/failure_hooks.h"

namespace morvane {

HistoryController::HistoryController(Workspace workspace, ProjectSession& session, RasterCanvas& canvas)
    : CommandFamily(workspace.window), _workspace(std::move(workspace)), _session(session)
{
    connect_guarded_call(&canvas, &RasterCanvas::undo_command, this,
                         [this](const RasterUndoCommand& command) { push(command); });
    // Text edits are the canvas's other kind of record.
    connect_guarded_call(&canvas, &RasterCanvas::text_undo_command, this,
                         [this](const TextUndoCommand& command) { push(command); });
    // Records of the old project hold its archive and keys: they go before it does.
    _session.on_replaced(this, [this] {
        undo_stack.clear();
        redo_stack.clear();
    });
    _workspace.commands.add(QStringLiteral("undo"), [this] { undo(); });
    _workspace.commands.add(QStringLiteral("redo"), [this] { redo(); });
}

RasterProject& HistoryController::_project() const { return _session.project(); }

HistoryLimits HistoryController::limits() const
{
    const RasterProject& project = _project();
    return history_limits(project.scene().memory_pressure_level(), project.scene().low_memory_mode());
}

void HistoryController::trim()
{
    const HistoryLimits now = limits();
    trim_history(undo_stack, now);
    trim_history(redo_stack, now);
}

void HistoryController::push(UndoCommand command)
{
    const int frame = command.record().frame().value_or(_project().scene().current_frame());
    undo_stack.emplace_back(std::move(command));
    trim_history(undo_stack, limits());
    redo_stack.clear();
    Q_EMIT pushed(frame);
}

void HistoryController::discard_archive_dependent()
{
    discard_archive_dependent_history(undo_stack, redo_stack);
    trim();
}

void HistoryController::undo() { _step(undo_stack, redo_stack, HistorySide::Before); }

void HistoryController::redo() { _step(redo_stack, undo_stack, HistorySide::After); }

void HistoryController::_step(HistoryStack& from, HistoryStack& to, HistorySide side)
{
    const bool undoing = side == HistorySide::Before;
    Q_EMIT finishing_input();
    if (from.empty()) {
        _workspace.status(undoing ? QStringLiteral("Nothing to undo") : QStringLiteral("Nothing to redo"));
        return;
    }
    // A record that cannot be applied (its layer was deleted since) stays on top, so every
    // further step reports the same until a new record is pushed above it.
    if (!apply_undo_to_project(_project(), from.back().command, side)) {
        _workspace.status(undoing ? QStringLiteral("Undo could not be applied")
                                  : QStringLiteral("Redo could not be applied"));
        return;
    }
    HistoryRecord record = std::move(from.back());
    from.pop_back();
    // The trim may let the record go at once (alone over the budget).
    const UndoCommand applied = record.command;
    to.push_back(std::move(record));
    trim_history(to, limits());
    Q_EMIT stepped(applied, side);
    _workspace.status((undoing ? QStringLiteral("Undo") : QStringLiteral("Redo")) + QStringLiteral(" complete"));
}

} // namespace morvane
