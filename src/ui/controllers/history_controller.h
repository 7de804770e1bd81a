#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

#include <utility>

#include <QString>

#include "ui/controllers/command_family.h"
#include "ui/controllers/workspace.h"
#include "ui/history/history_stacks.h"
#include "ui/history/timeline_transaction.h"
#include "ui/history/undo_record.h"

namespace morvane {

class ProjectSession;
class RasterCanvas;

// The edit history of the workspace: the two stacks, their limits, the commands "undo" and
// "redo". Records only change the project; the views follow its notices. A replaced project
// empties both stacks.
class HistoryController : public CommandFamily {
    Q_OBJECT

public:
    // Registers "undo" and "redo" and takes the records the canvas makes; a child of the
    // workspace window.
    HistoryController(Workspace workspace, ProjectSession& session, RasterCanvas& canvas);

    // Oldest first, newest last; the redo stack's last record is the one undone most recently.
    HistoryStack undo_stack;
    HistoryStack redo_stack;

    // Takes a finished record: onto the undo stack, which is trimmed; the redo stack empties.
    void push(UndoCommand command);
    // Runs `operation` and records its change of the timeline as one record; gives its result.
    template <typename Operation>
    decltype(auto) transaction(const QString& label, Operation&& operation)
    {
        return run_timeline_transaction(
            _project(), label, std::forward<Operation>(operation),
            [this](UndoCommand command) { push(std::move(command)); }, &_timeline_snapshots);
    }
    void undo();
    void redo();
    // Both stacks to the limits of the project's memory level and low-memory mode now.
    void trim();
    // What a save leaves of the stacks (see discard_archive_dependent_history), trimmed.
    void discard_archive_dependent();
    HistoryLimits limits() const;

Q_SIGNALS:
    // Before undo or redo reads the stacks: playback stops and open input completes here; a
    // completed edit pushes its record (emptying the redo stack) before the step goes on.
    void finishing_input();
    // A record was pushed; `frame` is its frame or else the current frame.
    void pushed(int frame);
    // A step through the history was applied, before its status.
    void stepped(const morvane::UndoCommand& command, morvane::HistorySide side);

private:
    RasterProject& _project() const;
    // Applies the newest record of `from` and moves it onto `to`; one that does not apply stays.
    void _step(HistoryStack& from, HistoryStack& to, HistorySide side);

    Workspace _workspace;
    ProjectSession& _session;
    // The last timeline snapshot, which the next timeline record starts from while it holds.
    TimelineSnapshotCache _timeline_snapshots;
};

} // namespace morvane
