#include "ui/main_window/main_window.h"

#include "core/common/constants.h"
#include "ui/main_window/project_access.h"

namespace morvane {

// Until the edit history is built, records are kept, newest last, within the record-count limit,
// so that a long session does not hold every tile it ever changed.
void MainWindow::_push_undo(const RasterUndoCommand& command)
{
    undo_stack.emplace_back(command);
    const std::size_t limit = static_cast<std::size_t>(
        project_access::low_memory_mode(*project) ? LOW_MEMORY_UNDO : MAX_UNDO);
    if (undo_stack.size() > limit)
        undo_stack.erase(undo_stack.begin(), undo_stack.begin() + static_cast<std::ptrdiff_t>(undo_stack.size() - limit));
    redo_stack.clear();
}

} // namespace morvane
