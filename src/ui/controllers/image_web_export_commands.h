#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

// The Export menu's exports that need no FFmpeg: Current Frame PNG, PNG Sequence, Lottie JSON and
// WebGL HTML5, each one operation of the workspace's export controller.

#include "ui/controllers/command_family.h"
#include "ui/controllers/workspace.h"

namespace morvane {

class ExportController;

class ImageWebExportCommands : public CommandFamily {
    Q_OBJECT

public:
    ImageWebExportCommands(Workspace workspace, ExportController& exporter);
};

} // namespace morvane
