#include "ui/main_window/main_window.h"

// The library's tool window, built before the families: the library commands take its panel.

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
