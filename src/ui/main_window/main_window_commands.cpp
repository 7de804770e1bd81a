#include "ui/main_window/main_window.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "ui/commands/command_surfaces.h"
#include "ui/controllers/playback_commands.h"
#include "ui/main_window/toolbar_end_label.h"

namespace morvane {

// The families registered their handlers when they were built; every entry none registers stays
// disabled with its caption until its family lands (timeline, panels, export and library).
void MainWindow::_build_menus()
{
    BuiltMenus built = build_menus(*menuBar(), *this, commands, settings);
    colour_actions = built.colour_actions;
    families.attach(built);
}

void MainWindow::_build_top_toolbar()
{
    top_toolbar = new QToolBar(QStringLiteral("Quick"), this);
    top_toolbar->setObjectName(QStringLiteral("Quick"));
    top_toolbar->setMovable(false);
    top_toolbar->setFloatable(false);
    top_toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    addToolBar(Qt::TopToolBarArea, top_toolbar);
    play_action = build_toolbar(*top_toolbar, *this, commands).at(QStringLiteral("play"));
    families.find<PlaybackCommands>()->set_play_action(play_action);
    frame_label = new ToolbarEndLabel(QStringLiteral("Frame 1 / 120"), top_toolbar);
}

void MainWindow::_build_shortcuts()
{
    _shortcuts = build_single_keys(*this, commands, [] { return _hotkeys_allowed(); });
}

bool MainWindow::_hotkeys_allowed() { return hotkeys_allowed(); }

QList<ShortcutRow> MainWindow::_shortcut_help_rows() const { return shortcut_help_rows(colour_actions); }

} // namespace morvane
