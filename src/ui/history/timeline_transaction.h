#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include <QString>

#include "core/project/raster_project.h"
#include "ui/history/undo_command.h"

namespace morvane {

// The record of a timeline operation, or nothing when the operation left the timeline as it was.
inline std::optional<TimelineUndoCommand> timeline_change(const QString& label, TimelineSnapshot before,
                                                          TimelineSnapshot after, int frame)
{
    if (before == after)
        return std::nullopt;
    return TimelineUndoCommand{label, std::move(before), std::move(after), frame};
}

// Runs `operation` between two snapshots of the project's timeline and hands `push` the record
// when they differ; gives the operation's result. An operation that throws pushes nothing and
// its error passes on.
template <typename Operation, typename Push>
decltype(auto) run_timeline_transaction(RasterProject& project, const QString& label, Operation&& operation,
                                        Push&& push)
{
    TimelineSnapshot before = project.snapshot_timeline_state();
    const auto record = [&] {
        if (auto change = timeline_change(label, std::move(before), project.snapshot_timeline_state(),
                                          project.current_frame))
            push(UndoCommand(std::move(*change)));
    };
    if constexpr (std::is_void_v<std::invoke_result_t<Operation>>) {
        std::forward<Operation>(operation)();
        record();
    } else {
        auto result = std::forward<Operation>(operation)();
        record();
        return result;
    }
}

} // namespace morvane
