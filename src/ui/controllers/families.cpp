#include "ui/controllers/families.h"

#include <QMainWindow>
#include <QSlider>

#include "ui/controllers/canvas_commands.h"
#include "ui/controllers/help_commands.h"
#include "ui/controllers/history_controller.h"
#include "ui/controllers/language_choice.h"
#include "ui/controllers/view_modes.h"
#include "ui/panels/properties_panel.h"

namespace morvane {

// Adding a family: write it as one class deriving from CommandFamily (its own file under
// ui/controllers/, or a folder of its subsystem there) whose constructor takes what it needs
// of `parts`, keeps its own state and registers its handlers; override attach() if it looks
// after menu entries. Then add one line below. The window's header does not change: code that
// needs the family finds it with families.find<Family>(). A part the window does not hand out
// yet goes into WorkspaceParts.
//
// Order matters where families follow the session: the history empties itself on a replaced
// project before any later family or view sees the new one.
void build_command_families(CommandFamilies& families, const WorkspaceParts& parts)
{
    families.add<HistoryController>(parts.workspace, parts.session, parts.canvas);
    families.add<LanguageChoice>(parts.workspace);
    families.add<ViewModes>(parts.workspace, parts.canvas);
    families.add<CanvasCommands>(parts.workspace, parts.canvas, *parts.properties.size_slider);
    families.add<HelpCommands>(parts.workspace, parts.shortcut_rows);
}

} // namespace morvane
