#include "ui/controllers/colour_windows.h"

#include <QMainWindow>

#include "ui/commands/command_registry.h"
#include "ui/windows/floating_tool_window.h"

namespace morvane {

ColourWindows::ColourWindows(Workspace workspace) : CommandFamily(workspace.window), _workspace(std::move(workspace))
{
    _workspace.commands.add(QStringLiteral("show_color_wheel"), [this] { show_color_wheel(); });
}

void ColourWindows::show_color_wheel()
{
    // The window's object name is its settings key.
    if (auto* window = _workspace.window.findChild<FloatingToolWindow*>(
            QString::fromLatin1(COLOR_WHEEL_WINDOW.settings_key), Qt::FindDirectChildrenOnly))
        window->show_panel();
}

} // namespace morvane
