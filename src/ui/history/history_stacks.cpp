/*
 * Picks the limits for a history stack and removes records that exceed them or depend on a
 * replaced archive. It relies on each stack being ordered oldest first, and on the byte estimates
 * stored in the records.
 */
#include "ui/history/history_stacks.h"

#include <algorithm>

#include "core/common/constants.h"
#include "core/project/scene_model.h"

namespace morvane {

HistoryLimits history_limits(const QString& pressure_level, bool low_memory_mode)
{
    if (pressure_level == QLatin1String(PRESSURE_CRITICAL))
        return {static_cast<std::size_t>(CRITICAL_UNDO), CRITICAL_UNDO_BYTES};
    if (pressure_level == QLatin1String(PRESSURE_CONSTRAINED))
        return {static_cast<std::size_t>(CONSTRAINED_UNDO), CONSTRAINED_UNDO_BYTES};
    if (low_memory_mode)
        return {static_cast<std::size_t>(LOW_MEMORY_UNDO), LOW_MEMORY_UNDO_BYTES};
    return {static_cast<std::size_t>(MAX_UNDO), MAX_UNDO_BYTES};
}

void trim_history(HistoryStack& stack, HistoryLimits limits)
{
    // The test also keeps the unsigned subtraction from wrapping. With 12 records and a limit of
    // 10, the 2 oldest go.
    if (stack.size() > limits.records)
        stack.erase(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(stack.size() - limits.records));
    std::size_t total = 0;
    for (const HistoryRecord& record : stack)
        total += record.bytes;
    std::size_t dropped = 0;
    // Counts first and erases once, so the remaining records shift a single time. Records of 50,
    // 30 and 40 bytes under a limit of 80 total 120; dropping the first leaves 70.
    while (dropped < stack.size() && total > limits.bytes)
        total -= stack[dropped++].bytes;
    stack.erase(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(dropped));
}

void discard_archive_dependent_history(HistoryStack& undo_stack, HistoryStack& redo_stack)
{
    const auto dependent = [](const HistoryRecord& record) { return record.command.record().archive_dependent(); };
    std::erase_if(undo_stack, dependent);
    std::erase_if(redo_stack, dependent);
}

} // namespace morvane
