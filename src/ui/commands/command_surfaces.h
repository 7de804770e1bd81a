#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

// Builds the menus, the Quick toolbar and the single-key shortcuts from the command table, and
// gives the rows of the shortcut help.

#include <functional>
#include <map>
#include <vector>

#include <QList>
#include <QString>

#include "ui/dialogs/shortcut_help_dialog.h"

class QAction;
class QMenu;
class QMenuBar;
class QSettings;
class QShortcut;
class QToolBar;
class QWidget;

namespace morvane {

class CommandRegistry;

// One colour command with an editable shortcut: its settings key (under "colourHotkeys/"), its
// caption, its menu action and its default shortcut in portable text.
struct ColourAction {
    QString key;
    QString caption;
    QAction* action = nullptr;
    QString default_shortcut;
};
// In the order of the Colour menu.
using ColourActionMap = std::vector<ColourAction>;

// What the menus were built into, for the families that look after their entries.
struct BuiltMenus {
    // By path in the table ("File", "Preferences/Interface Language").
    std::map<QString, QMenu*> menus;
    // The first entry of each command.
    std::map<QString, QAction*> first_actions;
    ColourActionMap colour_actions;

    QAction* action(const QString& command) const;
};

// The menus of the table on `bar`, their actions owned by `owner`; a colour command's key is the
// one stored under "colourHotkeys/" (an empty text means none), else the table's.
BuiltMenus build_menus(QMenuBar& bar, QWidget& owner, CommandRegistry& commands, const QSettings& settings);

// The Quick toolbar's entries; gives the first entry of each command.
std::map<QString, QAction*> build_toolbar(QToolBar& toolbar, QWidget& owner, CommandRegistry& commands);

// The single-key shortcuts of `owner`; each runs its command only while `allowed` says so.
QList<QShortcut*> build_single_keys(QWidget& owner, CommandRegistry& commands, const std::function<bool()>& allowed);

// False while a text or number field has the focus: single keys type there instead.
bool hotkeys_allowed();

// Every row of the shortcut help; a colour command shows the key its action has now.
QList<ShortcutRow> shortcut_help_rows(const ColourActionMap& colour_actions);

} // namespace morvane
