#include "ui/main_window/main_window.h"

// Pose and shape library commands. The library is not built yet: its window holds an empty,
// disabled panel.

#include "ui/library/pose_shape_library_panel.h"
#include "ui/windows/floating_tool_window.h"

namespace morvane {

void MainWindow::_build_pose_shape_library_dock()
{
    pose_shape_panel = new PoseShapeLibraryPanel(this);
    pose_shape_dock = _make_tool_window(POSE_SHAPE_LIBRARY_WINDOW, pose_shape_panel);
    pose_shape_dock->hide();
}

} // namespace morvane
