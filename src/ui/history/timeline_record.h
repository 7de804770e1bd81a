#pragma once

#include <memory>
#include <optional>

#include <QString>

#include "core/project/timeline_snapshot.h"
#include "ui/history/undo_record.h"

namespace morvane {

// A snapshot is never changed once taken, so records may share one: the after side of one
// timeline record is the before side of the next when nothing happened in between.
using SharedTimelineSnapshot = std::shared_ptr<const TimelineSnapshot>;

// The whole timeline state around one timeline operation.
struct TimelineUndoCommand {
    QString label; // lower-case description of the operation; stored, never shown
    SharedTimelineSnapshot before;
    SharedTimelineSnapshot after;
    int frame = 0; // the current frame after the operation
};

// Its snapshots name drawings by the archive they were read from, so a save, which replaces
// that archive, drops it. A side without a snapshot is not applied.
class TimelineRecord final : public UndoRecordOf<TimelineUndoCommand> {
public:
    using UndoRecordOf::UndoRecordOf;

    bool apply(RasterProject& project, HistorySide side) const override;
    bool applies_to(const RasterProject&) const override { return true; }
    std::size_t byte_estimate() const override;
    std::optional<int> frame() const override { return data.frame; }
    bool archive_dependent() const override { return true; }
};

template <>
struct UndoRecordKind<TimelineUndoCommand> {
    using type = TimelineRecord;
};

} // namespace morvane
