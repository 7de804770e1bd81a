/*
 * Ties command ids to handlers and to the actions and shortcuts that trigger them. Entries and
 * handlers may arrive in either order: an entry starts enabled only if its id already has a
 * handler, and a later add enables those waiting. A trigger looks the handler up by id at that
 * moment, so a replacement also serves existing entries. Entries hold a plain pointer to the
 * registry, which must outlive them.
 */
#include "ui/commands/command_registry.h"

#include <QAction>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include "ui/startup/failure_hooks.h"

namespace morvane {

void CommandRegistry::add(const QString& id, Handler handler)
{
    // Stored before the entries are enabled, so that an enabled entry finds a handler; an earlier
    // handler of the same id is replaced.
    _handlers[id] = std::move(handler);
    _enable_entries(id);
}

bool CommandRegistry::has(const QString& id) const
{
    return _handlers.count(id) != 0;
}

bool CommandRegistry::run(const QString& id) const
{
    const auto found = _handlers.find(id);
    if (found == _handlers.end())
        return false;
    // A copy: the handler may replace itself while it runs.
    const Handler handler = found->second;
    run_guarded(handler);
    return true;
}

void CommandRegistry::_enable_entries(const QString& id) const
{
    const auto found = _entries.find(id);
    if (found == _entries.end())
        return;
    // An entry that has been destroyed leaves a null pointer, which fails both casts and is
    // skipped.
    for (const QPointer<QObject>& entry : found->second) {
        if (auto* action = qobject_cast<QAction*>(entry.data()))
            action->setEnabled(true);
        else if (auto* shortcut = qobject_cast<QShortcut*>(entry.data()))
            shortcut->setEnabled(true);
    }
}

QAction* CommandRegistry::action(QObject* parent, const QString& id, const QString& caption, const QString& shortcut,
                                 bool checkable)
{
    auto* entry = new QAction(caption, parent);
    entry->setObjectName(id);
    entry->setCheckable(checkable);
    if (!shortcut.isEmpty()) {
        const QKeySequence sequence(shortcut, QKeySequence::PortableText);
        entry->setShortcut(sequence);
        // Holders after the first keep the text beside their caption; their shortcut only
        // matches while the holder itself has the focus, which menus and tool buttons never
        // take, so the key stays with the first holder.
        if (!_bound.emplace(id, sequence.toString(QKeySequence::PortableText)).second)
            entry->setShortcutContext(Qt::WidgetShortcut);
    }
    entry->setEnabled(has(id));
    _entries[id].emplace_back(entry);
    // The checked state is dropped here, so the handler of a checkable action must get it
    // elsewhere.
    connect_guarded_call(entry, &QAction::triggered, entry, [this, id](bool) { run(id); });
    return entry;
}

QShortcut* CommandRegistry::shortcut(QWidget* parent, const QString& id, const QString& sequence,
                                     std::function<bool()> allowed)
{
    auto* entry = new QShortcut(QKeySequence(sequence, QKeySequence::PortableText), parent);
    entry->setObjectName(id);
    entry->setContext(Qt::WindowShortcut);
    entry->setEnabled(has(id));
    _entries[id].emplace_back(entry);
    // `allowed` is asked at each activation, so its answer may change over time. It must hold a
    // callable, since calling an empty std::function throws.
    connect_guarded_call(entry, &QShortcut::activated, entry, [this, id, allowed = std::move(allowed)] {
        if (allowed())
            run(id);
    });
    return entry;
}

} // namespace morvane
