#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

// The Help menu: the shortcut help, the creative tools quick start and About, each a modal
// dialog over the window.

#include <functional>

#include <QList>

#include "ui/controllers/command_family.h"
#include "ui/controllers/workspace.h"
#include "ui/dialogs/shortcut_help_dialog.h"

namespace morvane {

class HelpCommands : public CommandFamily {
    Q_OBJECT

public:
    // `rows` gives the shortcut help's rows as they are when it opens. A child of the window;
    // registers its commands.
    HelpCommands(Workspace workspace, std::function<QList<ShortcutRow>()> rows);

    void show_shortcut_help();
    void show_about();
    void show_creative_quick_start();

private:
    Workspace _workspace;
    std::function<QList<ShortcutRow>()> _rows;
};

} // namespace morvane
