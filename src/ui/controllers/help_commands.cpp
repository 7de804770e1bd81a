/*
 * Registers the Help menu's three commands and opens a dialog over the main window for each. Every
 * handler builds its dialog afresh and blocks in exec() until it closes, so nothing is kept
 * between openings.
 */
#include "ui/controllers/help_commands.h"

#include <QMainWindow>

#include "ui/commands/command_registry.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/creative_quick_start_dialog.h"

namespace morvane {

HelpCommands::HelpCommands(Workspace workspace, std::function<QList<ShortcutRow>()> rows)
    : CommandFamily(workspace.window), _workspace(std::move(workspace)), _rows(std::move(rows))
{
    CommandRegistry& commands = _workspace.commands;
    commands.add(QStringLiteral("show_shortcut_help"), [this] { show_shortcut_help(); });
    commands.add(QStringLiteral("show_creative_quick_start"), [this] { show_creative_quick_start(); });
    commands.add(QStringLiteral("show_about"), [this] { show_about(); });
}

void HelpCommands::show_shortcut_help()
{
    // A stack dialog may have the window as parent here, because exec() returns before the dialog
    // is destroyed.
    ShortcutHelpDialog dialog(_rows(), &_workspace.window);
    dialog.setModal(true);
    dialog.exec();
}

void HelpCommands::show_about()
{
    AboutDialog dialog(&_workspace.window);
    dialog.exec();
}

void HelpCommands::show_creative_quick_start()
{
    CreativeQuickStartDialog dialog(&_workspace.window);
    dialog.setModal(true);
    dialog.exec();
}

} // namespace morvane
