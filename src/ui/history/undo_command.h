#pragma once

// The records of the edit history, one type per kind. Records are immutable once pushed: their
// size estimate is taken once, at push, and never goes stale.

#include <cstddef>
#include <memory>
#include <optional>
#include <variant>

#include <QString>

#include "canvas/text_undo_command.h"
#include "core/brush/tile_undo.h"
#include "core/project/timeline_snapshot.h"
#include "core/util/json.h"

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

// One transform key set or deleted. A side without a value had no key at that frame.
struct AnimationUndoCommand {
    QString target = QStringLiteral("camera"); // "camera", "group", anything else a layer track
    QString layer;                             // the group or layer id; empty for the camera
    std::optional<int> frame;                  // absent: the current frame
    std::optional<Json> before;
    std::optional<Json> after;
    std::optional<QString> before_interpolation;
    std::optional<QString> after_interpolation;
};

// A layer's colour adjustments in their JSON form.
struct ColourUndoCommand {
    QString layer;
    Json before;
    Json after;
    std::optional<int> frame;
    QString label;
};

using UndoCommand =
    std::variant<RasterUndoCommand, TimelineUndoCommand, AnimationUndoCommand, ColourUndoCommand, TextUndoCommand>;

enum class HistorySide { Before, After };

// The frame the record belongs to, when it names one (text records do not).
std::optional<int> record_frame(const UndoCommand& command);

inline bool is_timeline_record(const UndoCommand& command)
{
    return std::holds_alternative<TimelineUndoCommand>(command);
}

} // namespace morvane
