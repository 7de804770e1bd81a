/*
 * Builds four panels and wraps each in its own tool window through _make_tool_window, keeping both
 * pointers as members. A panel has to exist before its window, which is made around it.
 */
#include "ui/main_window/main_window.h"

// The colour and creative tool windows; their panels' requests are wired by the colour and tool
// families.

#include "ui/panels/color_mixer_panel.h"
#include "ui/panels/colour_adjustments_panel.h"
#include "ui/panels/floating_brush_panel.h"
#include "ui/panels/floating_color_panel.h"
#include "ui/windows/floating_tool_window.h"

namespace morvane {

void MainWindow::_build_colour_dock()
{
    colour_panel = new ColourAdjustmentsPanel(this);
    colour_dock = _make_tool_window(COLOUR_ADJUSTMENTS_WINDOW, colour_panel);
    // Starts hidden, unlike the creative windows below, whose visibility is left as
    // _make_tool_window returns it.
    colour_dock->hide();
}

void MainWindow::_build_creative_docks()
{
    floating_color_panel = new FloatingColorPanel(this);
    floating_color_dock = _make_tool_window(COLOR_WHEEL_WINDOW, floating_color_panel);
    floating_brush_panel = new FloatingBrushPanel(this);
    floating_brush_dock = _make_tool_window(BRUSH_STUDIO_WINDOW, floating_brush_panel);
    color_mixer_panel = new ColorMixerPanel(this);
    color_mixer_dock = _make_tool_window(COLOR_MIXER_WINDOW, color_mixer_panel);
}

} // namespace morvane
