#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

// The Export menu's commands: each runs one export of the workspace's export controller, which
// this family connects to the window (dialog parent, text editor, pending layer-filter preview,
// status channel).

#include <functional>

#include "ui/controllers/command_family.h"
#include "ui/controllers/workspace.h"

namespace morvane {

class ExportController;
class RasterCanvas;

class ExportCommands : public CommandFamily {
    Q_OBJECT

public:
    ExportCommands(Workspace workspace, ExportController& exporter, RasterCanvas& canvas,
                   std::function<void()> flush_layer_filter_preview);
};

} // namespace morvane
