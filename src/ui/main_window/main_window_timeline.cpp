#include "ui/main_window/main_window.h"

// The transform-key window, whose family takes its panel, and the frame label, which shows the
// project's frame and ranges.

#include <QLabel>

#include "ui/lifecycle/project_access.h"
#include "ui/timeline/animation_panel.h"
#include "ui/windows/floating_tool_window.h"

namespace morvane {

void MainWindow::_build_animation_dock()
{
    animation_panel = new AnimationPanel(this);
    animation_dock = _make_tool_window(TRANSFORM_KEYS_WINDOW, animation_panel);
}

void MainWindow::_update_frame_label()
{
    if (!frame_label)
        return;
    const RasterProject& p = project();
    frame_label->setText(QStringLiteral("Frame %1  |  Timeline %2-%3  |  Play %4-%5")
                             .arg(project_access::current_frame(p))
                             .arg(project_access::frame_start(p))
                             .arg(project_access::frame_end(p))
                             .arg(project_access::playback_start(p))
                             .arg(project_access::playback_end(p)));
}

} // namespace morvane
