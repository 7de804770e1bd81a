/*
 * Builds the tool command families around real widgets, a real 64 x 48 project and a settings
 * store, so that tests can drive them without the workspace window. The constructor fills the
 * store, makes the widgets, then makes the families in the order their references require, and
 * attaches them last. Tests then act through the public pointers and read the outcome from the
 * status text, the mixer counter or the store.
 */
#pragma once

// The tool families over their own window, rail, Tool page, brush studio and canvas, with the
// families they work with; nothing of the workspace window.

#include <map>
#include <memory>

#include <QMainWindow>

#include "canvas/raster_canvas.h"
#include "core/common/settings.h"
#include "core/project/raster_project.h"
#include "ui/commands/command_registry.h"
#include "ui/commands/command_surfaces.h"
#include "ui/controllers/history_controller.h"
#include "ui/controllers/colour_selection.h"
#include "ui/controllers/tool_handling.h"
#include "ui/controllers/tool_panel_requests.h"
#include "ui/controllers/view_transform_handlers.h"
#include "ui/lifecycle/project_session.h"
#include "ui/panels/floating_brush_panel.h"
#include "ui/panels/left_tools.h"
#include "ui/panels/properties_panel.h"

namespace morvane::testing {

struct ToolFixture {
    // `stored` goes into the store, emptied first unless `keep` says so, before the families
    // read it.
    explicit ToolFixture(const QVariantMap& stored = {}, bool keep = false)
    {
        if (!keep)
            settings.clear();
        for (auto it = stored.begin(); it != stored.end(); ++it)
            settings.setValue(it.key(), it.value());
        // Stands in for the command that would open the mixer, so a test can check how often it
        // was asked for.
        commands.add(QStringLiteral("show_color_mixer"), [this] { ++mixer_shown; });
        rail = new LeftTools(&window);
        panel = new PropertiesPanel(&window);
        studio = new FloatingBrushPanel(&window);
        canvas = new RasterCanvas(session->project(), &window);
        // The callback writes into this fixture, so `status` holds only the latest message.
        const Workspace workspace{window, settings, commands, [this](const QString& text) { status = text; }};
        history = new HistoryController(workspace, *session, *canvas);
        colours = new ColourSelection(workspace, *session, *canvas, *panel, *studio);
        // Takes references to the history and colour families, so both must exist by now; the view
        // family below needs this one in turn.
        tools = new ToolHandling(workspace, *session, *rail, *panel, *canvas, *studio, *history, *colours);
        view = new ViewTransformHandlers(workspace, *panel, *canvas, *tools);
        requests = new ToolPanelRequests(workspace, *session, *rail, *panel, *canvas);
        // Attached only once all five exist, and with an empty set of menus.
        for (CommandFamily* family : std::initializer_list<CommandFamily*>{history, colours, tools, view, requests})
            family->attach(BuiltMenus{});
    }

    // Adds the "creative/" prefix itself, while the constructor's map takes full keys: a value
    // passed in as "creative/size" is read back with stored("size").
    QVariant stored(const char* key) const { return settings.value(QStringLiteral("creative/") + QLatin1String(key)); }

    // The project outlives the canvas, which goes with the window.
    std::unique_ptr<ProjectSession> session =
        std::make_unique<ProjectSession>(std::make_unique<RasterProject>(64, 48));
    QMainWindow window;
    ApplicationSettings settings;
    CommandRegistry commands;
    QString status;
    int mixer_shown = 0;
    LeftTools* rail = nullptr;
    PropertiesPanel* panel = nullptr;
    FloatingBrushPanel* studio = nullptr;
    RasterCanvas* canvas = nullptr;
    HistoryController* history = nullptr;
    ColourSelection* colours = nullptr;
    ToolHandling* tools = nullptr;
    ViewTransformHandlers* view = nullptr;
    ToolPanelRequests* requests = nullptr;
};

} // namespace morvane::testing
