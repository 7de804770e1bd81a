#include "ui/controllers/command_family.h"

namespace morvane {

CommandFamily::CommandFamily(QObject& window) : QObject(&window) {}

void CommandFamily::attach(const BuiltMenus&) {}

void CommandFamilies::attach(const BuiltMenus& menus) const
{
    for (const QPointer<CommandFamily>& family : _families)
        if (family)
            family->attach(menus);
}

} // namespace morvane
