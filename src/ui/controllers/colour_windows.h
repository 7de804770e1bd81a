#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

// The colour wheel's and the colour mixer's tool windows: the commands that bring them up, the
// mixer brush, and where the two panels' requests go. (The colour adjustments window and the
// brush studio are brought up by their own families.)

#include <QPointer>

#include "ui/controllers/command_family.h"
#include "ui/controllers/workspace.h"

namespace morvane {

class ColorMixerPanel;
class ColourSelection;
class FloatingColorPanel;
class RasterCanvas;
class ToolHandling;

class ColourWindows : public CommandFamily {
    Q_OBJECT

public:
    ColourWindows(Workspace workspace, RasterCanvas& canvas, const ColourSelection& colours, ToolHandling& tools);

    void show_color_wheel();
    // Hands the mixer the two drawing colours first.
    void show_color_mixer();
    // Selects the preset "Colour Mixer", whose selection brings the mixer up again.
    void activate_color_mixer_brush();

private:
    Workspace _workspace;
    RasterCanvas& _canvas;
    const ColourSelection& _colours;
    ToolHandling& _tools;
    QPointer<FloatingColorPanel> _wheel;
    QPointer<ColorMixerPanel> _mixer;
};

} // namespace morvane
