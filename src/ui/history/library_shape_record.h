#pragma once

#include <QString>

#include "core/brush/tile_undo.h"
#include "ui/history/undo_record.h"

namespace morvane {

// A library shape painted into a key: the tiles it changed, and whether the apply made the key
// (from the held drawing, when one showed there), under its label.
struct LibraryShapeUndoCommand {
    RasterUndoCommand tiles;
    QString label = QStringLiteral("apply shape library item");
};

// Applies as the raster edit it holds: going back over an apply that made its key removes the
// key, going forward makes it again from the held drawing before the tiles go back.
class LibraryShapeRecord final : public UndoRecordOf<LibraryShapeUndoCommand> {
public:
    using UndoRecordOf::UndoRecordOf;

    bool apply(RasterProject& project, HistorySide side) const override;
    bool applies_to(const RasterProject& project) const override;
    std::size_t byte_estimate() const override;
    std::optional<int> frame() const override { return data.tiles.frame; }
};

template <>
struct UndoRecordKind<LibraryShapeUndoCommand> {
    using type = LibraryShapeRecord;
};

} // namespace morvane
