/*
 * Brings up the colour wheel and mixer windows and wires their panels to the canvas and to the
 * mixer preset. A colour picked in a panel goes to the canvas, while the wheel's mixer request
 * lands in show_color_mixer, the same method that the registered command runs.
 */
#include "ui/controllers/colour_windows.h"

#include <QMainWindow>

#include "canvas/raster_canvas.h"
#include "ui/commands/command_registry.h"
#include "ui/controllers/colour_selection.h"
#include "ui/controllers/tool_handling.h"
#include "ui/panels/color_mixer_panel.h"
#include "ui/panels/floating_color_panel.h"
#include "ui/startup/failure_hooks.h"
#include "ui/windows/floating_tool_window.h"

namespace morvane {

namespace {

// The window's object name is its settings key.
FloatingToolWindow* tool_window(QMainWindow& main, const FloatingWindowSpec& spec)
{
    // The search stops at the main window's own children, so a deeper widget with the same object
    // name is not picked up; the result is null when no such window exists.
    return main.findChild<FloatingToolWindow*>(QString::fromLatin1(spec.settings_key), Qt::FindDirectChildrenOnly);
}

} // namespace

// _workspace is declared before the panel pointers, so it already holds the window when they
// search it; the parameter has been moved from by then.
ColourWindows::ColourWindows(Workspace workspace, RasterCanvas& canvas, const ColourSelection& colours,
                             ToolHandling& tools)
    : CommandFamily(workspace.window), _workspace(std::move(workspace)), _canvas(canvas), _colours(colours),
      _tools(tools), _wheel(_workspace.window.findChild<FloatingColorPanel*>()),
      _mixer(_workspace.window.findChild<ColorMixerPanel*>())
{
    // The two panels' colours go straight to the canvas; they come back through its notice of
    // the drawing colour.
    if (_wheel) {
        connect_guarded(_wheel.data(), &FloatingColorPanel::primary_changed, &canvas, &RasterCanvas::set_color);
        connect_guarded(_wheel.data(), &FloatingColorPanel::mixer_requested, this, &ColourWindows::show_color_mixer);
    }
    if (_mixer) {
        connect_guarded(_mixer.data(), &ColorMixerPanel::mixed_color_requested, &canvas, &RasterCanvas::set_color);
        connect_guarded(_mixer.data(), &ColorMixerPanel::mixer_brush_requested, this,
                        &ColourWindows::activate_color_mixer_brush);
    }
    CommandRegistry& commands = _workspace.commands;
    commands.add(QStringLiteral("show_color_wheel"), [this] { show_color_wheel(); });
    commands.add(QStringLiteral("show_color_mixer"), [this] { show_color_mixer(); });
}

void ColourWindows::show_color_wheel()
{
    // With no wheel window the command does nothing.
    if (FloatingToolWindow* window = tool_window(_workspace.window, COLOR_WHEEL_WINDOW))
        window->show_panel();
}

void ColourWindows::show_color_mixer()
{
    if (!_mixer)
        return;
    _mixer->set_colors(_canvas.color(), _colours.secondary_color);
    if (FloatingToolWindow* window = tool_window(_workspace.window, COLOR_MIXER_WINDOW))
        window->show_panel();
}

void ColourWindows::activate_color_mixer_brush()
{
    _tools._set_preset(QStringLiteral("Colour Mixer"));
}

} // namespace morvane
