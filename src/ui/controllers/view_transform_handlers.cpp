/*
 * Turns requests from the properties panel and the command registry into calls on the canvas, then
 * reports the result. Panel signals and commands meet in the same handlers: the pivot command, for
 * one, works out the wanted state and goes through the handler that the panel's signal uses.
 * Selection edits show a status text only when the canvas returns true. The view commands write
 * the canvas's view fields directly and so have to refresh it themselves. Canvas and panel are
 * held as guarded pointers and tested before use, as either may be destroyed first.
 */
#include "ui/controllers/view_transform_handlers.h"

#include <map>

#include <QAction>
#include <QMainWindow>

#include "canvas/raster_canvas.h"
#include "canvas/tools/transform_tool.h"
#include "ui/commands/command_registry.h"
#include "ui/commands/command_surfaces.h"
#include "ui/controllers/tool_handling.h"
#include "ui/dialogs/transform_dialog.h"
#include "ui/panels/properties_panel.h"
#include "ui/startup/failure_hooks.h"

namespace morvane {

// The lookup is exact, case included: "Scale X" gives "scale_x", while "scale x" is not found and
// falls back to "move". The map is built on the first call and reused.
QString transform_operation(const QString& label)
{
    static const std::map<QString, QString> operations{
        {QStringLiteral("Translate XY"), QStringLiteral("move")},   {QStringLiteral("Translate X"), QStringLiteral("move_x")},
        {QStringLiteral("Translate Y"), QStringLiteral("move_y")},  {QStringLiteral("Scale Uniform"), QStringLiteral("scale")},
        {QStringLiteral("Scale X"), QStringLiteral("scale_x")},     {QStringLiteral("Scale Y"), QStringLiteral("scale_y")},
        {QStringLiteral("Rotate"), QStringLiteral("rotate")},
    };
    const auto found = operations.find(label);
    return found != operations.end() ? found->second : QStringLiteral("move");
}

ViewTransformHandlers::ViewTransformHandlers(Workspace workspace, PropertiesPanel& panel, RasterCanvas& canvas,
                                             ToolHandling& tools)
    : CommandFamily(workspace.window),
      transform_prompt([](QPointF pivot, QWidget* parent) { return TransformDialog::get_values(pivot, parent); }),
      _workspace(workspace), _panel(&panel), _canvas(&canvas), _tools(tools)
{
    using P = PropertiesPanel;
    connect_guarded(&panel, &P::transform_mode_requested, this, &ViewTransformHandlers::_transform_mode_changed);
    connect_guarded(&panel, &P::pivot_edit_requested, this, &ViewTransformHandlers::_set_pivot_edit_mode);
    connect_guarded(&panel, &P::transform_requested, this, &ViewTransformHandlers::_transform_selection);

    CommandRegistry& commands = workspace.commands;
    // The handlers capture this, so the object has to outlive any run of these commands.
    commands.add(QStringLiteral("toggle_pivot_edit_mode"), [this] { _toggle_pivot_edit_mode(); });
    commands.add(QStringLiteral("reset_transform_pivot"), [this] { _reset_transform_pivot(); });
    commands.add(QStringLiteral("rotate_selection_cw"), [this] { _rotate_selection(true); });
    commands.add(QStringLiteral("rotate_selection_ccw"), [this] { _rotate_selection(false); });
    commands.add(QStringLiteral("flip_selection_horizontal"), [this] { _flip_selection(true); });
    commands.add(QStringLiteral("flip_selection_vertical"), [this] { _flip_selection(false); });
    commands.add(QStringLiteral("reset_view"), [this] { _reset_view(); });
    commands.add(QStringLiteral("toggle_view_flip"), [this] { _toggle_view_flip(); });
}

void ViewTransformHandlers::attach(const BuiltMenus& menus)
{
    flip_view_action = menus.action(QStringLiteral("toggle_view_flip"));
}

void ViewTransformHandlers::_transform_mode_changed(const QString& label)
{
    if (_canvas)
        _canvas->set_transform_operation(transform_operation(label));
    _tools._sync_tools();
}

void ViewTransformHandlers::_set_pivot_edit_mode(bool wanted)
{
    if (!_canvas || !_panel)
        return;
    // The mark shows what the canvas call returns, not `wanted`, so the panel follows the canvas
    // when the two differ.
    _panel->set_pivot_edit_checked(_canvas->set_pivot_edit_mode(wanted));
    _tools._sync_tools();
}

void ViewTransformHandlers::_toggle_pivot_edit_mode()
{
    // The current state is read from the transform tool, not from the panel's mark, and its
    // opposite is requested.
    if (_canvas)
        _set_pivot_edit_mode(!_canvas->tool<TransformTool>().pivot_edit_mode());
}

void ViewTransformHandlers::_reset_transform_pivot()
{
    if (_canvas && _canvas->reset_transform_pivot())
        _workspace.status(QStringLiteral("Transform pivot reset to selection center"));
    // Runs even when no pivot was reset; only the status text depends on the result.
    _tools._sync_tools();
}

void ViewTransformHandlers::_transform_selection()
{
    if (!_canvas)
        return;
    // The dialog starts from the canvas's current pivot. An empty result ends the command with the
    // selection untouched and no status text.
    const std::optional<SelectionTransformValues> values =
        transform_prompt(_canvas->transform_pivot(), &_workspace.window);
    if (!values)
        return;
    if (_canvas->apply_selection_transform(values->translate_x, values->translate_y, values->rotation, values->scale_x,
                                           values->scale_y, QPointF(values->pivot_x, values->pivot_y)))
        _workspace.status(QStringLiteral("Selection transformed"));
}

void ViewTransformHandlers::_rotate_selection(bool clockwise)
{
    // A quarter turn without translation: clockwise passes 90.0, counterclockwise -90.0. Scale and
    // pivot are left to the canvas's default arguments. A false result skips both the tool refresh
    // and the status text.
    if (!_canvas || !_canvas->apply_selection_transform(0.0, 0.0, clockwise ? 90.0 : -90.0))
        return;
    _tools._sync_tools();
    _workspace.status(clockwise ? QStringLiteral("Selection rotated clockwise")
                                : QStringLiteral("Selection rotated counterclockwise"));
}

void ViewTransformHandlers::_flip_selection(bool horizontal)
{
    if (_canvas && _canvas->flip_selection(horizontal))
        _workspace.status(horizontal ? QStringLiteral("Selection flipped horizontally")
                                     : QStringLiteral("Selection flipped vertically"));
}

void ViewTransformHandlers::_reset_view()
{
    if (!_canvas)
        return;
    RasterCanvas& canvas = *_canvas;
    canvas.zoom = 1.0;
    canvas.pan = QPointF(0.0, 0.0);
    canvas.view_rotation = 0.0;
    canvas.view_flip_x = false;
    // The action is null until attach has run. Its mark has to be cleared together with
    // view_flip_x, or the menu would still show a flipped view.
    if (flip_view_action)
        flip_view_action->setChecked(false);
    // The fields above are plain assignments, so the text editor's place and the repaint have to
    // be requested here, after the last of them.
    canvas.sync_text_editor();
    canvas.update();
}

void ViewTransformHandlers::_toggle_view_flip()
{
    if (!_canvas)
        return;
    RasterCanvas& canvas = *_canvas;
    canvas.view_flip_x = !canvas.view_flip_x;
    // The mark is copied from the canvas's new value, so it ends up right whether or not the click
    // has already moved it.
    if (flip_view_action)
        flip_view_action->setChecked(canvas.view_flip_x);
    canvas.sync_text_editor();
    canvas.update();
}

} // namespace morvane
