#include "ui/controllers/families.h"

#include <QMainWindow>
#include <QSlider>

#include "ui/controllers/audio_commands.h"
#include "ui/controllers/canvas_commands.h"
#include "ui/controllers/colour_adjustment_commands.h"
#include "ui/controllers/colour_selection.h"
#include "ui/controllers/colour_windows.h"
#include "ui/controllers/export_commands.h"
#include "ui/controllers/help_commands.h"
#include "ui/controllers/image_web_export_commands.h"
#include "ui/controllers/import_commands.h"
#include "ui/controllers/layer_commands.h"
#include "ui/controllers/library_commands.h"
#include "ui/controllers/history_controller.h"
#include "ui/controllers/language_choice.h"
#include "ui/controllers/playback_commands.h"
#include "ui/controllers/preferences_health.h"
#include "ui/controllers/project_lifecycle.h"
#include "ui/controllers/tool_handling.h"
#include "ui/controllers/timeline_commands.h"
#include "ui/controllers/tool_panel_requests.h"
#include "ui/controllers/transform_key_commands.h"
#include "ui/controllers/view_modes.h"
#include "ui/controllers/view_transform_handlers.h"
#include "ui/library/pose_shape_library_panel.h"
#include "ui/panels/colour_adjustments_panel.h"
#include "ui/panels/properties_panel.h"
#include "ui/timeline/timeline_widget.h"
#include "ui/windows/floating_tool_window.h"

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
    const Workspace& workspace = parts.workspace;
    HistoryController& history = families.add<HistoryController>(workspace, parts.session, parts.canvas);
    families.add<LanguageChoice>(workspace);
    families.add<ViewModes>(workspace, parts.canvas);
    families.add<CanvasCommands>(workspace, parts.canvas, *parts.properties.size_slider);
    families.add<HelpCommands>(workspace, parts.shortcut_rows);
    families.add<ToolPanelRequests>(workspace, parts.session, parts.tool_rail, parts.properties, parts.canvas);

    const ColourSelection& colours =
        families.add<ColourSelection>(workspace, parts.session, parts.canvas, parts.properties, parts.brush_studio);
    ToolHandling& tools = families.add<ToolHandling>(workspace, parts.session, parts.tool_rail, parts.properties,
                                                     parts.canvas, parts.brush_studio, history, colours);
    families.add<ColourWindows>(workspace, parts.canvas, colours, tools);
    LayerCommands& layers =
        families.add<LayerCommands>(workspace, parts.session, parts.canvas, parts.properties, parts.playback, history,
                                    parts.timeline_widget, [&tools] { tools._sync_tools(); });
    families.add<ViewTransformHandlers>(workspace, parts.properties, parts.canvas, tools);
    // The colour window's panel is built before the families.
    if (auto* colour_panel = workspace.window.findChild<ColourAdjustmentsPanel*>())
        families.add<ColourAdjustmentCommands>(workspace, parts.session, parts.canvas, *colour_panel, history, layers,
                                               colours, parts.timeline_widget, parts.properties);
    families.add<PlaybackCommands>(workspace, parts.timeline_engine, parts.playback, parts.canvas,
                                   parts.timeline_controls, parts.timeline_widget);
    TransformKeyCommands& transform_keys =
        families.add<TransformKeyCommands>(workspace, parts.session, history, parts.timeline_engine, parts.playback,
                                           parts.canvas, parts.animation_panel, parts.animation_window);
    families.add<TimelineCommands>(workspace, parts.session, history, parts.timeline_engine, parts.playback,
                                   parts.canvas, parts.timeline_controls, parts.timeline_widget, transform_keys);
    // The library's window and panel are built before the families.
    auto* library_panel = workspace.window.findChild<PoseShapeLibraryPanel*>();
    auto* library_window = workspace.window.findChild<FloatingToolWindow*>(
        QString::fromLatin1(POSE_SHAPE_LIBRARY_WINDOW.settings_key), Qt::FindDirectChildrenOnly);
    if (library_panel && library_window)
        families.add<LibraryCommands>(workspace, parts.session, history, parts.canvas, layers, transform_keys,
                                      *library_panel, *library_window);

    const PreferencesHealth& health =
        families.add<PreferencesHealth>(workspace, parts.session, parts.prompts, parts.canvas, parts.playback,
                                        parts.exporter, parts.timeline_controls, history, layers);
    ProjectLifecycle& lifecycle =
        families.add<ProjectLifecycle>(workspace, parts.session, parts.prompts, parts.playback, history, health);
    families.add<AudioCommands>(workspace, parts.playback, lifecycle, parts.timeline_controls, parts.timeline_widget);
    families.add<ExportCommands>(workspace, parts.exporter, parts.canvas,
                                 [&layers] { layers._flush_layer_filter_preview(); });
    families.add<ImageWebExportCommands>(workspace, parts.exporter);
    families.add<ImportCommands>(workspace, parts.session, history, parts.exporter, parts.playback);
}

} // namespace morvane
