#pragma once

// The two history stacks, their limits and how they shrink; no widget or project involved.

#include <cstddef>
#include <vector>

#include <QString>

#include "ui/history/undo_record.h"

namespace morvane {

// Bytes a record holds (see PayloadEstimate).
inline std::size_t payload_bytes(const UndoCommand& command) { return command.record().byte_estimate(); }

// A record as the stacks hold it, with its estimate taken once.
struct HistoryRecord {
    explicit HistoryRecord(UndoCommand record) : command(std::move(record)), bytes(payload_bytes(command)) { }

    UndoCommand command;
    std::size_t bytes;
};

// Oldest first, newest last.
using HistoryStack = std::vector<HistoryRecord>;

struct HistoryLimits {
    std::size_t records;
    std::size_t bytes;
    friend bool operator==(const HistoryLimits&, const HistoryLimits&) = default;
};

// The limits of one stack for a memory pressure level ("critical", "constrained"; any other
// text counts as normal) and the low-memory mode, which matters only at the normal level.
HistoryLimits history_limits(const QString& pressure_level, bool low_memory_mode);

// Drops the oldest records until at most `limits.records` remain and their estimates total at
// most `limits.bytes`; a newest record over the budget alone goes too.
void trim_history(HistoryStack& stack, HistoryLimits limits);

// What a save leaves behind: records that restore drawings through the archive the save has
// replaced (timeline records) leave both stacks; the others stay, in their order.
void discard_archive_dependent_history(HistoryStack& undo_stack, HistoryStack& redo_stack);

} // namespace morvane
