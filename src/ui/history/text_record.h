#pragma once

#include "canvas/text_undo_command.h"
#include "ui/history/undo_record.h"

namespace morvane {

// A text layer's text data before and after an edit on the canvas or in the style controls.
class TextRecord final : public UndoRecordOf<TextUndoCommand> {
public:
    using UndoRecordOf::UndoRecordOf;

    bool apply(RasterProject& project, HistorySide side) const override;
    bool applies_to(const RasterProject& project) const override;
    std::size_t byte_estimate() const override;
};

template <>
struct UndoRecordKind<TextUndoCommand> {
    using type = TextRecord;
};

} // namespace morvane
