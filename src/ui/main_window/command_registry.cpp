/*
 * Maps command ids to handlers and makes menu or toolbar actions from them. An action looks its
 * handler up once, when it is made, whereas run looks it up at each call. Handlers therefore have
 * to be added before the actions that need them.
 */
#include "ui/main_window/command_registry.h"

#include <QAction>
#include <QKeySequence>

#include "ui/startup/failure_hooks.h"

namespace morvane {

void CommandRegistry::add(const QString& id, Handler handler)
{
    // Adding an id again replaces the handler for run, but actions already made keep their old
    // copy.
    _handlers[id] = std::move(handler);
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
    // True means that a handler was found, not that it succeeded.
    run_guarded(found->second);
    return true;
}

QAction* CommandRegistry::action(QObject* parent, const QString& id, const QString& caption, const QString& shortcut,
                                 bool checkable) const
{
    auto* entry = new QAction(caption, parent);
    entry->setObjectName(id);
    entry->setCheckable(checkable);
    if (!shortcut.isEmpty())
        entry->setShortcut(QKeySequence(shortcut, QKeySequence::PortableText));
    const auto found = _handlers.find(id);
    if (found == _handlers.end()) {
        // A later add does not enable this entry.
        entry->setEnabled(false);
        return entry;
    }
    // The handler is copied into the connection, so the entry works on its own.
    Handler handler = found->second;
    connect_guarded_call(entry, &QAction::triggered, entry, [handler](bool) { handler(); });
    return entry;
}

} // namespace morvane
