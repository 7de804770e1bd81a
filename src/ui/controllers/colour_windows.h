#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

// Brings up the colour wheel's tool window. The panels' signals and the other colour commands
// wait for the colour family.

#include "ui/controllers/command_family.h"
#include "ui/controllers/workspace.h"

namespace morvane {

class ColourWindows : public CommandFamily {
    Q_OBJECT

public:
    explicit ColourWindows(Workspace workspace);

    void show_color_wheel();

private:
    Workspace _workspace;
};

} // namespace morvane
