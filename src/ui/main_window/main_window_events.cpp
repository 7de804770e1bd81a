/*
 * Handles the main window's own Qt events by passing them on to the command families, the canvas
 * and playback. Every handler runs its body inside run_guarded. Showing the window, or a state
 * change that leaves it neither maximised nor full screen, ends in _schedule_workspace_fit.
 * Closing is a chain of steps that must all finish before the event is accepted.
 */
#include "ui/main_window/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>

#include "canvas/raster_canvas.h"
#include "core/health/memory.h"
#include "ui/controllers/canvas_commands.h"
#include "ui/controllers/project_lifecycle.h"
#include "ui/controllers/view_modes.h"
#include "ui/startup/failure_hooks.h"
#include "core/timeline/playback_controller.h"

namespace morvane {

// Keys that no shortcut, action or focused widget took.
void MainWindow::keyPressEvent(QKeyEvent* event)
{
    run_guarded([&] {
        if (event->key() == Qt::Key_Escape && isFullScreen()) {
            families.find<ViewModes>()->exit_fullscreen();
            event->accept();
            return;
        }
        // "-", "[" and "]" never get here: their shortcuts and actions take them first.
        if (event->key() == Qt::Key_Equal) {
            families.find<CanvasCommands>()->move_size_slider(25);
            event->accept();
            return;
        }
        QMainWindow::keyPressEvent(event);
    });
}

void MainWindow::showEvent(QShowEvent* event)
{
    run_guarded([&] {
        QMainWindow::showEvent(event);
        _schedule_workspace_fit();
    });
}

void MainWindow::changeEvent(QEvent* event)
{
    run_guarded([&] {
        QMainWindow::changeEvent(event);
        if (event->type() != QEvent::WindowStateChange)
            return;
        if (auto* view_modes = families.find<ViewModes>())
            view_modes->set_fullscreen_action_state(isFullScreen());
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        if (isMaximized() || isFullScreen()) {
            // The minimum size set by an earlier fit of the normal window must not bind a window
            // whose size the screen decides.
            setMinimumSize(0, 0);
            _fit_tool_windows();
        } else {
            _schedule_workspace_fit();
        }
    });
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Stays false when confirm_save declines or a step throws, since only the last step sets it.
    bool accepted = false;
    run_guarded([&] {
        if (!families.find<ProjectLifecycle>()->confirm_save())
            return;
        // Shutting down begins only after confirm_save agrees, so a cancelled close leaves the
        // families and playback running.
        families.closing();
        playback->shutdown();
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeEventFilter(this);
        canvas->release_preview_caches(true);
        reclaim_memory();
        accepted = true;
    });
    // A failed step keeps the window open rather than losing unsaved work.
    if (accepted)
        event->accept();
    else
        event->ignore();
}

} // namespace morvane
