#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <QPointer>
#include <QString>

class QAction;
class QObject;
class QShortcut;
class QWidget;

namespace morvane {

// Handlers of the workspace's commands by id, so that menus, the Quick toolbar and shortcuts
// name a command instead of holding its handler. A command without a handler yet still gets
// its entries, disabled, with their captions; adding the handler later enables them.
class CommandRegistry {
public:
    using Handler = std::function<void()>;

    // Sets the command's handler and enables every entry made for it so far.
    void add(const QString& id, Handler handler);
    bool has(const QString& id) const;

    // Runs the command's handler guarded; false when it has none.
    bool run(const QString& id) const;

    // A new action owned by `parent`: the caption, the shortcut (Qt's portable text; none when
    // empty), checkable or not; triggering runs the command. A sequence is bound once per
    // command: a later entry of the same command shows the sequence beside its caption but
    // leaves the key to the first, so one press runs the command once.
    QAction* action(QObject* parent, const QString& id, const QString& caption, const QString& shortcut = {},
                    bool checkable = false);

    // A window-wide shortcut of `parent` for `sequence`; an activation runs the command only
    // while `allowed` says so, and does nothing otherwise.
    QShortcut* shortcut(QWidget* parent, const QString& id, const QString& sequence, std::function<bool()> allowed);

private:
    void _enable_entries(const QString& id) const;

    std::map<QString, Handler> _handlers;
    // Entries per command, enabled when its handler arrives.
    std::map<QString, std::vector<QPointer<QObject>>> _entries;
    // (command, sequence in portable text) pairs that are bound to a key already.
    std::set<std::pair<QString, QString>> _bound;
};

} // namespace morvane
