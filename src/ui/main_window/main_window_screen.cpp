#include "ui/main_window/main_window.h"

#include <algorithm>

#include <QAction>
#include <QGuiApplication>
#include <QScreen>

#include "canvas/raster_canvas.h"
#include "ui/panels/left_tools.h"
#include "ui/panels/properties_panel.h"
#include "ui/windows/floating_tool_window.h"

namespace morvane {

void MainWindow::_configure_responsive_workspace()
{
    canvas->setMinimumSize(260, 150);
    properties->setMinimumWidth(190);
    left_tools->setMinimumWidth(64);
}

void MainWindow::_fit_workspace_to_screen()
{
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const int inset_width = std::max(0, screen->availableGeometry().width() - 12);
    properties->setMaximumWidth(std::max(230, std::min(350, static_cast<int>(0.27 * inset_width))));
    for (FloatingToolWindow* dock :
         {animation_dock, colour_dock, floating_color_dock, floating_brush_dock, color_mixer_dock, pose_shape_dock}) {
        if (dock)
            dock->fit_to_screen();
    }
}

void MainWindow::_set_fullscreen_action_state(bool checked)
{
    if (!fullscreen_action)
        return;
    const bool blocked = fullscreen_action->blockSignals(true);
    fullscreen_action->setChecked(checked);
    fullscreen_action->blockSignals(blocked);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    return QMainWindow::eventFilter(watched, event);
}

} // namespace morvane
