/*
 * Binds four export command names to operations of the export controller. The handlers capture
 * only the controller, by reference, so it must outlive the commands; the workspace is needed just
 * for registering and is not stored.
 */
#include "ui/controllers/image_web_export_commands.h"

#include <QMainWindow>

#include "ui/commands/command_registry.h"
#include "ui/export/export_controller.h"

namespace morvane {

ImageWebExportCommands::ImageWebExportCommands(Workspace workspace, ExportController& exporter)
    : CommandFamily(workspace.window)
{
    workspace.commands.add(QStringLiteral("export_current_png"), [&exporter] { exporter.current_png(); });
    workspace.commands.add(QStringLiteral("export_png_sequence"), [&exporter] { exporter.png_sequence(); });
    workspace.commands.add(QStringLiteral("export_lottie_json"), [&exporter] { exporter.lottie_json(); });
    workspace.commands.add(QStringLiteral("export_webgl_html5"), [&exporter] { exporter.webgl_html5(); });
}

} // namespace morvane
