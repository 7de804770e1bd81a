#pragma once

#include <optional>

#include <QString>

#include "core/util/json.h"
#include "ui/history/undo_record.h"

namespace morvane {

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

// A track emptied by the write gets an identity key at the first frame. A record of a layer or
// group that has gone no longer applies, so no track is written for an id the stack lacks.
class AnimationRecord final : public UndoRecordOf<AnimationUndoCommand> {
public:
    using UndoRecordOf::UndoRecordOf;

    bool apply(RasterProject& project, HistorySide side) const override;
    bool applies_to(const RasterProject& project) const override;
    std::size_t byte_estimate() const override;
    std::optional<int> frame() const override { return data.frame; }
};

template <>
struct UndoRecordKind<AnimationUndoCommand> {
    using type = AnimationRecord;
};

} // namespace morvane
