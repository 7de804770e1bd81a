/*
 * Turns the rows of the command table into Qt menus, toolbar buttons, shortcuts and help rows. The
 * three builders walk the same entry list and keep the rows whose place is theirs, so the order of
 * the list is the order on screen. A kept row that names a command is joined to it by id and
 * handed to the CommandRegistry, which makes the action or shortcut. build_menus also collects the
 * colour actions, which shortcut_help_rows reads for their present keys, so those actions must
 * still exist then.
 */
#include "ui/commands/command_surfaces.h"

#include <cstring>

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSettings>
#include <QShortcut>
#include <QTextEdit>
#include <QToolBar>

#include "ui/commands/command_registry.h"
#include "ui/commands/command_table.h"

namespace morvane {

namespace {

// A null pointer gives a null string, so optional texts of the table can pass through here
// untested.
QString text(const char* utf8) { return QString::fromUtf8(utf8); }

// Captions are shown as written: "&" is no mnemonic marker here.
QString shown_caption(const QString& caption)
{
    QString marked = caption;
    marked.replace(QLatin1Char('&'), QLatin1String("&&"));
    return marked;
}

bool is_place(const CommandEntry& entry, const char* place) { return std::strcmp(entry.place, place) == 0; }

const CommandSpec& command_of(const CommandEntry& entry)
{
    // The id must be non-null and in the table: callers that can meet separators or submenu slots
    // drop them first, and the assertion is gone in release builds.
    const CommandSpec* command = find_command(entry.command);
    Q_ASSERT(command);
    return *command;
}

QString caption_of(const CommandEntry& entry, const CommandSpec& command)
{
    return shown_caption(text(entry.caption ? entry.caption : command.caption));
}

// The menu of `path`, made in its parent where it is first named.
QMenu* menu_at(const QString& path, QMenuBar& bar, std::map<QString, QMenu*>& menus)
{
    if (const auto found = menus.find(path); found != menus.end())
        return found->second;
    // Parents are made first, by recursion: "File/Import" splits at 4 into "File", looked up or
    // added to the bar, and "Import", added to that menu. Without a slash the index is -1 and the
    // menu goes on the bar.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    QMenu* menu = slash < 0 ? bar.addMenu(path)
                            : menu_at(path.left(slash), bar, menus)->addMenu(path.mid(slash + 1));
    menus.emplace(path, menu);
    return menu;
}

} // namespace

QAction* BuiltMenus::action(const QString& command) const
{
    const auto found = first_actions.find(command);
    return found == first_actions.end() ? nullptr : found->second;
}

BuiltMenus build_menus(QMenuBar& bar, QWidget& owner, CommandRegistry& commands, const QSettings& settings)
{
    BuiltMenus built;
    for (const CommandEntry& entry : command_entries()) {
        // Left in, these two places would become menus on the bar.
        if (is_place(entry, QUICK_TOOLBAR) || is_place(entry, SINGLE_KEYS))
            continue;
        QMenu* menu = menu_at(text(entry.place), bar, built.menus);
        if (!entry.command) {
            // menu_at has made the submenu by now, so a slot needs nothing more; it stays empty
            // and can be found in `menus` by its path.
            if (!entry.slot)
                menu->addSeparator();
            continue;
        }
        const CommandSpec& command = command_of(entry);
        QString shortcut = entry.shows_key ? text(command.shortcut) : QString();
        // For "swap" this reads "colourHotkeys/swap" and falls back to "Alt+X" only when nothing
        // is stored; a stored empty text stays empty.
        if (command.hotkey && entry.shows_key)
            shortcut = settings.value(QStringLiteral("colourHotkeys/") + text(command.hotkey), shortcut).toString();
        QAction* action = commands.action(&owner, text(command.id), caption_of(entry, command), shortcut,
                                          entry.check != Check::none);
        // setChecked emits toggled but not triggered, so the initial tick does not run the
        // command.
        if (entry.check == Check::on)
            action->setChecked(true);
        menu->addAction(action);
        // emplace leaves an existing key alone, so later entries of a command do not replace its
        // first.
        built.first_actions.emplace(text(command.id), action);
        if (command.hotkey)
            built.colour_actions.push_back({text(command.hotkey), text(command.caption), action, text(command.shortcut)});
    }
    return built;
}

std::map<QString, QAction*> build_toolbar(QToolBar& toolbar, QWidget& owner, CommandRegistry& commands)
{
    std::map<QString, QAction*> first_actions;
    for (const CommandEntry& entry : command_entries()) {
        if (!is_place(entry, QUICK_TOOLBAR))
            continue;
        if (!entry.command) {
            toolbar.addSeparator();
            continue;
        }
        const CommandSpec& command = command_of(entry);
        QAction* action = commands.action(&owner, text(command.id), caption_of(entry, command),
                                          entry.shows_key ? text(command.shortcut) : QString());
        if (entry.tooltip)
            action->setToolTip(text(entry.tooltip));
        toolbar.addAction(action);
        first_actions.emplace(text(command.id), action);
    }
    return first_actions;
}

QList<QShortcut*> build_single_keys(QWidget& owner, CommandRegistry& commands, const std::function<bool()>& allowed)
{
    QList<QShortcut*> shortcuts;
    for (const CommandEntry& entry : command_entries()) {
        if (!is_place(entry, SINGLE_KEYS))
            continue;
        const CommandSpec& command = command_of(entry);
        // An entry's own sequence wins: previous_frame has "-" in the table, but its entry here
        // says "Left".
        const QString sequence = text(entry.sequence ? entry.sequence : command.shortcut);
        shortcuts.push_back(commands.shortcut(&owner, text(command.id), sequence, allowed));
    }
    return shortcuts;
}

bool hotkeys_allowed()
{
    // Null when no widget of the application has the focus; the casts then give null too and the
    // keys are allowed. Subclasses of the four field types match as well.
    const QWidget* focus = QApplication::focusWidget();
    return !(qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QTextEdit*>(focus)
             || qobject_cast<const QPlainTextEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus));
}

QList<ShortcutRow> shortcut_help_rows(const ColourActionMap& colour_actions)
{
    QList<ShortcutRow> rows;
    // Relies on HelpSection running without gaps from help to colour, with none outside that span,
    // which keeps unlisted commands out.
    for (int section = static_cast<int>(HelpSection::help); section <= static_cast<int>(HelpSection::colour);
         ++section) {
        const auto help = static_cast<HelpSection>(section);
        const QString category = text(help_section_title(help));
        for (const CommandSpec& command : command_table()) {
            if (command.help != help)
                continue;
            const QString caption = text(command.help_caption ? command.help_caption : command.caption);
            if (!command.hotkey) {
                rows.push_back({category, caption, text(command.help_shortcut ? command.help_shortcut
                                                                              : command.shortcut)});
                continue;
            }
            // A colour command's key may have been edited: its action tells.
            for (const ColourAction& entry : colour_actions) {
                // A colour command that matches no given action gets no row.
                if (entry.key != QLatin1String(command.hotkey))
                    continue;
                const QString shortcut = entry.action->shortcut().toString(QKeySequence::NativeText);
                rows.push_back({category, caption, shortcut.isEmpty() ? QStringLiteral("Unassigned") : shortcut});
            }
        }
    }
    return rows;
}

} // namespace morvane
