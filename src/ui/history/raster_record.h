#pragma once

#include "core/brush/tile_undo.h"
#include "ui/history/undo_record.h"

namespace morvane {

// A pixel edit of one key: the changed tiles before and after. Locks do not stop it: the
// layer's and its group's are lifted for the write and put back afterwards, also when the write
// fails. Going back over an edit that created its key removes the key; going forward creates it
// again (a copy of the held drawing when the edit had made one).
class RasterRecord final : public UndoRecordOf<RasterUndoCommand> {
public:
    using UndoRecordOf::UndoRecordOf;

    bool apply(RasterProject& project, HistorySide side) const override;
    bool applies_to(const RasterProject& project) const override;
    std::size_t byte_estimate() const override;
    std::optional<int> frame() const override { return data.frame; }
};

template <>
struct UndoRecordKind<RasterUndoCommand> {
    using type = RasterRecord;
};

} // namespace morvane
