#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

// The base of every command family, and the list of them the workspace window owns.

#include <utility>
#include <vector>

#include <QObject>
#include <QPointer>

namespace morvane {

struct BuiltMenus;

// A controller that holds one family's state and registers its handlers with the workspace's
// registry when it is built; a child of the workspace window.
class CommandFamily : public QObject {
    Q_OBJECT

public:
    explicit CommandFamily(QObject& window);

    // Once the menus are built: takes the entries the family looks after (check marks,
    // submenus). Most families have none.
    virtual void attach(const BuiltMenus& menus);
    // The window has agreed to close: timers stop and what can be rebuilt is let go.
    virtual void closing();
};

// The workspace's families, in the order they were built.
class CommandFamilies {
public:
    template <typename Family, typename... Args>
    Family& add(Args&&... args)
    {
        auto* family = new Family(std::forward<Args>(args)...);
        _families.emplace_back(family);
        return *family;
    }

    // The family of that class; null when there is none.
    template <typename Family>
    Family* find() const
    {
        for (const QPointer<CommandFamily>& family : _families)
            if (auto* found = qobject_cast<Family*>(family.data()))
                return found;
        return nullptr;
    }

    // Hands the built menus to every family, in order.
    void attach(const BuiltMenus& menus) const;
    void closing() const;
    // Deletes every family, the last built first.
    void clear();

private:
    std::vector<QPointer<CommandFamily>> _families;
};

} // namespace morvane
