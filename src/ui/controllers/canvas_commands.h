#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

// The commands the canvas carries out itself: selecting all of the drawing, clearing the
// selection, cropping the active layer to it, resetting the perspective guide, and the brush
// size steps of "[" and "]" through the properties panel's size slider.

#include <QPointer>

#include "ui/controllers/command_family.h"
#include "ui/controllers/workspace.h"

class QSlider;

namespace morvane {

class RasterCanvas;

class CanvasCommands : public CommandFamily {
    Q_OBJECT

public:
    // A child of the window; registers its commands.
    CanvasCommands(Workspace workspace, RasterCanvas& canvas, QSlider& size_slider);

    // Moves the size slider 18 positions up for a positive direction, else down, within its
    // range; the slider's request carries the size on.
    void adjust_brush_size(int direction);
    // Moves the size slider by `positions`, kept within its range.
    void move_size_slider(int positions);

private:
    QPointer<RasterCanvas> _canvas;
    QPointer<QSlider> _size_slider;
};

} // namespace morvane
