#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

// The requests of the tool rail and the properties panel, wired to where they are carried out:
// the option groups the canvas applies as they come (symmetry, onion skin, shape options,
// selection operation), the project's transparent background and onion tints, and the buttons
// that run a command of the registry. The drawing colour the canvas holds shows on the Tool page.
// The tool, brush, guide and transform requests are the tool handling's (tool_handling.h).
//
// The colour dialogs wait for the family that handles them: their buttons stay disabled, and a
// button whose command has no handler is disabled as its menu entry is.

#include <map>

#include <QPointer>
#include <QString>

#include "ui/controllers/command_family.h"
#include "ui/controllers/workspace.h"

class QAbstractButton;

namespace morvane {

class LeftTools;
class ProjectSession;
class PropertiesPanel;
class RasterCanvas;

// The size label's text: 3 decimals below 1 px, 2 below 10 px, else 1, trailing zeros and a
// trailing point dropped, then " px" (0.05 -> "0.05 px", 3.9978 -> "4 px", 12.34 -> "12.3 px").
QString brush_size_text(double size);

// The command a rail family runs: "select_family_" and the id in lower case, blanks as "_".
QString family_command(const QString& family);

class ToolPanelRequests : public CommandFamily {
    Q_OBJECT

public:
    ToolPanelRequests(Workspace workspace, ProjectSession& session, LeftTools& rail, PropertiesPanel& panel,
                      RasterCanvas& canvas);

    // Every handler is registered by now: buttons whose command has none are disabled.
    void attach(const BuiltMenus& menus) override;

private:
    void _connect_canvas();
    void _connect_commands();
    void _connect_rail();
    void _onion_changed(int before, int after, int opacity_before, int opacity_after, const QString& tint_before,
                        const QString& tint_after, const QString& mode, bool before_enabled, bool after_enabled);
    // The project's ghost tints into the Tool page and, with the page's other onion values, the
    // canvas.
    void _onion_from_project();
    void _run(const QString& command) const;

    CommandRegistry& _commands;
    ProjectSession& _session;
    QPointer<LeftTools> _rail;
    QPointer<PropertiesPanel> _panel;
    QPointer<RasterCanvas> _canvas;
    // Panel buttons by the command they run.
    std::multimap<QString, QPointer<QAbstractButton>> _command_buttons;
};

} // namespace morvane
