/*
 * Gives families empty default hooks and passes the menus and the closing notice along the list in
 * build order, skipping families already deleted elsewhere.
 */
#include "ui/controllers/command_family.h"

namespace morvane {

CommandFamily::CommandFamily(QObject& window) : QObject(&window) {}

void CommandFamily::attach(const BuiltMenus&) {}

void CommandFamily::closing() {}

void CommandFamilies::closing() const
{
    for (const QPointer<CommandFamily>& family : _families)
        if (family)
            family->closing();
}

void CommandFamilies::clear()
{
    // A family the window has already deleted reads as null here, and deleting null does nothing.
    while (!_families.empty()) {
        delete _families.back().data();
        _families.pop_back();
    }
}

void CommandFamilies::attach(const BuiltMenus& menus) const
{
    for (const QPointer<CommandFamily>& family : _families)
        if (family)
            family->attach(menus);
}

} // namespace morvane
