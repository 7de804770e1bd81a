/*
 * Connects the export controller to the workspace window and registers the two export commands;
 * the controller is given callbacks for syncing the text editor and flushing the layer filter
 * preview.
 */
#include "ui/controllers/export_commands.h"

#include <utility>

#include <QMainWindow>
#include <QPointer>

#include "canvas/raster_canvas.h"
#include "ui/commands/command_registry.h"
#include "ui/export/export_controller.h"

namespace morvane {

ExportCommands::ExportCommands(Workspace workspace, ExportController& exporter, RasterCanvas& canvas,
                               std::function<void()> flush_layer_filter_preview)
    : CommandFamily(workspace.window)
{
    // The callback may be called after the canvas is gone; the QPointer is null then and the call
    // does nothing.
    const QPointer<RasterCanvas> guarded_canvas(&canvas);
    exporter.attach_window({&workspace.window,
                            [guarded_canvas] {
                                if (guarded_canvas)
                                    guarded_canvas->sync_text_editor();
                            },
                            std::move(flush_layer_filter_preview),
                            workspace.status});
    // Both commands hold the exporter by reference, so it must outlive their registration.
    workspace.commands.add(QStringLiteral("export_mp4"), [&exporter] { exporter.mp4(); });
    workspace.commands.add(QStringLiteral("export_gif"), [&exporter] { exporter.gif(); });
}

} // namespace morvane
