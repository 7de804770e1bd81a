#pragma once

#include <optional>

#include <QString>

#include "core/util/json.h"
#include "ui/history/undo_record.h"

namespace morvane {

// A layer's colour adjustments in their JSON form, before and after an edit.
struct ColourUndoCommand {
    QString layer;
    Json before;
    Json after;
    std::optional<int> frame;
    QString label;
};

class ColourRecord final : public UndoRecordOf<ColourUndoCommand> {
public:
    using UndoRecordOf::UndoRecordOf;

    bool apply(RasterProject& project, HistorySide side) const override;
    bool applies_to(const RasterProject& project) const override;
    std::size_t byte_estimate() const override;
    std::optional<int> frame() const override { return data.frame; }
};

template <>
struct UndoRecordKind<ColourUndoCommand> {
    using type = ColourRecord;
};

} // namespace morvane
