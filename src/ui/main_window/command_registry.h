#pragma once

#include <functional>
#include <map>

#include <QString>

class QAction;
class QObject;

namespace morvane {

// Handlers of the workspace's commands by id, so that menus, the Quick toolbar and shortcuts
// name a command instead of holding its handler. A command without a handler yet still gets
// its entry, disabled, with its caption.
class CommandRegistry {
public:
    using Handler = std::function<void()>;

    void add(const QString& id, Handler handler);
    bool has(const QString& id) const;

    // Runs the command's handler guarded; false when it has none.
    bool run(const QString& id) const;

    // A new action owned by `parent`: the caption, the shortcut (Qt's portable text; none when
    // empty), checkable or not; triggering runs the command. Disabled when the command has no
    // handler.
    QAction* action(QObject* parent, const QString& id, const QString& caption, const QString& shortcut = {},
                    bool checkable = false) const;

private:
    std::map<QString, Handler> _handlers;
};

} // namespace morvane
