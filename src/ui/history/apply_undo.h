#pragma once

#include "core/project/raster_project.h"
#include "ui/history/undo_command.h"

namespace morvane {

// Writes one side of a record into the project; the views are the caller's to refresh. False,
// changing nothing, when the record cannot be applied: a raster, colour or text record whose
// layer is gone, or a stored state that no longer reads.
//
// Raster records ignore locks: the layer's and its group's are lifted for the write and put back
// afterwards, also when the write fails. Going back over an edit that created its key removes
// the key; going forward creates it again (a copy of the held drawing when the edit had made
// one). A transform track emptied by the write gets an identity key at the first frame.
bool apply_undo_to_project(RasterProject& project, const UndoCommand& command, HistorySide side);

} // namespace morvane
