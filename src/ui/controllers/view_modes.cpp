/*
 * Keeps the window's full-screen state and four canvas overlay switches in step with their menu
 * check marks. The constructor loads the switches from the settings and registers the commands;
 * attach then fetches the menu actions and hands the loaded switches to the canvas. An overlay
 * command flips one switch, then passes all four to the canvas and the settings. Full screen is
 * not stored: the window itself is asked for it each time. attach has to run before an overlay
 * command, because it supplies the action whose mark the command sets.
 */
#include "ui/controllers/view_modes.h"

#include <QAction>
#include <QMainWindow>
#include <QTimer>

#include "core/common/settings.h"
#include "ui/commands/command_registry.h"
#include "ui/commands/command_surfaces.h"
#include "ui/startup/failure_hooks.h"

namespace morvane {

// The base class is built before the members, so it reads workspace.window ahead of the move. The
// body then uses _workspace, as the parameter has been moved from.
ViewModes::ViewModes(Workspace workspace, RasterCanvas& canvas)
    : CommandFamily(workspace.window), _workspace(std::move(workspace)), _canvas(&canvas)
{
    const ApplicationSettings& settings = _workspace.settings;
    // The second argument counts while nothing is stored under the key: the grid starts off, the
    // other three on.
    show_resolution_gate = settings.value(QStringLiteral("view/showResolutionGate"), true).toBool();
    show_safe_action_gate = settings.value(QStringLiteral("view/showSafeActionGate"), true).toBool();
    show_grid = settings.value(QStringLiteral("view/showGrid"), false).toBool();
    allow_offcanvas_workspace = settings.value(QStringLiteral("view/allowOffcanvasWorkspace"), true).toBool();

    CommandRegistry& commands = _workspace.commands;
    commands.add(QStringLiteral("toggle_fullscreen"), [this] { toggle_fullscreen(); });
    commands.add(QStringLiteral("toggle_resolution_gate"), [this] { toggle_resolution_gate(); });
    commands.add(QStringLiteral("toggle_safe_action_gate"), [this] { toggle_safe_action_gate(); });
    commands.add(QStringLiteral("toggle_grid"), [this] { toggle_grid(); });
    commands.add(QStringLiteral("toggle_offcanvas_workspace"), [this] { toggle_offcanvas_workspace(); });
}

void ViewModes::attach(const BuiltMenus& menus)
{
    // The constructor only loaded the switches; here they first reach the canvas.
    if (_canvas)
        _canvas->set_display_overlays(show_resolution_gate, show_safe_action_gate, show_grid,
                                      allow_offcanvas_workspace);
    fullscreen_action = menus.action(QStringLiteral("toggle_fullscreen"));
    resolution_gate_action = menus.action(QStringLiteral("toggle_resolution_gate"));
    resolution_gate_action->setChecked(show_resolution_gate);
    safe_action_gate_action = menus.action(QStringLiteral("toggle_safe_action_gate"));
    safe_action_gate_action->setChecked(show_safe_action_gate);
    grid_action = menus.action(QStringLiteral("toggle_grid"));
    grid_action->setChecked(show_grid);
    offcanvas_workspace_action = menus.action(QStringLiteral("toggle_offcanvas_workspace"));
    offcanvas_workspace_action->setChecked(allow_offcanvas_workspace);
}

// --- Full screen ------------------------------------------------------------------------------

void ViewModes::set_fullscreen_action_state(bool checked)
{
    if (!fullscreen_action)
        return;
    // blockSignals returns the earlier state. Putting that back, instead of a plain false, keeps a
    // block that was already in place.
    const bool blocked = fullscreen_action->blockSignals(true);
    fullscreen_action->setChecked(checked);
    fullscreen_action->blockSignals(blocked);
}

void ViewModes::enter_fullscreen()
{
    QMainWindow& window = _workspace.window;
    // When the window is full screen already, only the mark is corrected, so
    // fullscreen_restore_maximized keeps what was noted on the way in.
    if (window.isFullScreen()) {
        set_fullscreen_action_state(true);
        return;
    }
    // Has to be read before showFullScreen, which clears the maximized state; exit_fullscreen
    // needs the answer later.
    fullscreen_restore_maximized = window.isMaximized();
    window.showFullScreen();
    // Some window systems drop the state of the first request while the window is remapped;
    // the repeat is skipped when full screen was left meanwhile.
    QTimer::singleShot(0, this, guarded([this] {
                           if (fullscreen_action && fullscreen_action->isChecked())
                               _workspace.window.setWindowState(_workspace.window.windowState()
                                                                | Qt::WindowFullScreen);
                       }));
    // The zero timer fires only once control is back in the event loop, so it finds this mark set
    // unless exit_fullscreen has cleared it by then.
    set_fullscreen_action_state(true);
    _workspace.status(QStringLiteral("Full Screen Workspace enabled - press F11 or Esc to exit"));
}

void ViewModes::exit_fullscreen()
{
    QMainWindow& window = _workspace.window;
    if (!window.isFullScreen()) {
        set_fullscreen_action_state(false);
        return;
    }
    window.showNormal();
    // showNormal clears the maximized state as well, so it is asked for again from the event loop,
    // unless the window has gone back to full screen in the meantime.
    if (fullscreen_restore_maximized)
        QTimer::singleShot(0, this, guarded([this] {
                               if (!_workspace.window.isFullScreen())
                                   _workspace.window.showMaximized();
                           }));
    set_fullscreen_action_state(false);
    _workspace.status(QStringLiteral("Full Screen Workspace disabled"));
}

void ViewModes::toggle_fullscreen()
{
    // Qt has flipped the check mark already; both branches set it from the real state.
    if (_workspace.window.isFullScreen())
        exit_fullscreen();
    else
        enter_fullscreen();
}

// --- View overlays ----------------------------------------------------------------------------

void ViewModes::_apply_overlays()
{
    if (_canvas)
        _canvas->set_display_overlays(show_resolution_gate, show_safe_action_gate, show_grid,
                                      allow_offcanvas_workspace);
    ApplicationSettings& settings = _workspace.settings;
    settings.setValue(QStringLiteral("view/showResolutionGate"), show_resolution_gate);
    settings.setValue(QStringLiteral("view/showSafeActionGate"), show_safe_action_gate);
    settings.setValue(QStringLiteral("view/showGrid"), show_grid);
    settings.setValue(QStringLiteral("view/allowOffcanvasWorkspace"), allow_offcanvas_workspace);
    settings.sync();
}

// `flag` refers to one of the members that _apply_overlays reads, so the flip has to come first.
// With show_grid false, toggle_grid turns it true, ticks the entry, applies and stores it, and
// reports "Grid shown".
void ViewModes::_toggle_overlay(bool& flag, QAction* action, const char* what, const char* on, const char* off)
{
    flag = !flag;
    action->setChecked(flag);
    _apply_overlays();
    _workspace.status(QString::fromUtf8(what) + QLatin1Char(' ') + QString::fromUtf8(flag ? on : off));
}

void ViewModes::toggle_resolution_gate()
{
    _toggle_overlay(show_resolution_gate, resolution_gate_action, "Resolution gate", "shown", "hidden");
}

void ViewModes::toggle_safe_action_gate()
{
    _toggle_overlay(show_safe_action_gate, safe_action_gate_action, "Safe action gate", "shown", "hidden");
}

void ViewModes::toggle_grid() { _toggle_overlay(show_grid, grid_action, "Grid", "shown", "hidden"); }

void ViewModes::toggle_offcanvas_workspace()
{
    _toggle_overlay(allow_offcanvas_workspace, offcanvas_workspace_action, "Unclipped camera workspace", "enabled",
                    "disabled");
}

} // namespace morvane
