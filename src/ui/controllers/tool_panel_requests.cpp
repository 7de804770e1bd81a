/*
 * Turns the signals of the properties panel and the tool rail into direct calls on the canvas,
 * changes to the project, or commands run by id from the registry. Construction makes the
 * connections and notes which panel button stands for which command id. attach reads those notes
 * later, so it has to come after the handlers are registered. Onion skin values pass through one
 * method, whether the panel changed them or a replaced project brought its own: the tints are kept
 * in the project, and the canvas receives the tints with the rest.
 */
#include "ui/controllers/tool_panel_requests.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include "canvas/raster_canvas.h"
#include "core/brush/presets.h"
#include "core/util/numeric.h"
#include "ui/commands/command_registry.h"
#include "ui/lifecycle/project_session.h"
#include "ui/panels/color_drag.h"
#include "ui/panels/left_tools.h"
#include "ui/panels/properties_panel.h"
#include "ui/startup/failure_hooks.h"

namespace morvane {

QString brush_size_text(double size)
{
    // The decimals are chosen from the size before rounding, so a size just under a limit keeps
    // the finer format: 9.996 is rounded to 2 decimals, gives "10.00" and ends as "10 px".
    const int decimals = size < 1.0 ? 3 : size < 10.0 ? 2 : 1;
    QString text = QString::number(round_to_decimals(size, decimals), 'f', decimals);
    // There is at least one decimal, so the text holds a point and this loop stops there at the
    // latest. The zeros of the whole part survive: "100.0" becomes "100." here and "100" below.
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text + QStringLiteral(" px");
}

QString family_command(const QString& family)
{
    // The rail's click handler and attach both build the id here, so a rail button is enabled by
    // the same id that its click runs. "Soft Brush" would give "select_family_soft_brush".
    return QStringLiteral("select_family_") + family.toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
}

ToolPanelRequests::ToolPanelRequests(Workspace workspace, ProjectSession& session, LeftTools& rail,
                                     PropertiesPanel& panel, RasterCanvas& canvas)
    : CommandFamily(workspace.window), _commands(workspace.commands), _session(session), _rail(&rail),
      _panel(&panel), _canvas(&canvas)
{
    // Commands need no handler yet at this point: the connections look them up by id when a signal
    // arrives, and availability is settled in attach.
    _connect_canvas();
    _connect_commands();
    _connect_rail();
}

void ToolPanelRequests::_connect_canvas()
{
    using P = PropertiesPanel;
    PropertiesPanel* panel = _panel;
    RasterCanvas* canvas = _canvas;
    // The brush, fill and guide options, the size, the tool and preset requests and the
    // selection and transform requests are the tool handling's (tool_handling.h,
    // view_transform_handlers.h).
    connect_guarded(panel, &P::symmetry_requested, canvas, &RasterCanvas::set_symmetry);
    connect_guarded(panel, &P::shape_options_requested, canvas, &RasterCanvas::set_shape_options);
    connect_guarded(panel, &P::selection_operation_requested, canvas, &RasterCanvas::set_selection_operation);
    connect_guarded(panel, &P::onion_requested, this, &ToolPanelRequests::_onion_changed);
    // The project is asked for at each signal, so the change reaches the one open at that moment.
    // set_background takes colour and transparency together, so the stored colour is passed back
    // to leave it as it was.
    connect_guarded_call(panel, &P::transparent_requested, this, [this](bool transparent) {
        RasterProject& project = _session.project();
        project.set_background(QColor::fromString(project.scene().background_color), transparent);
    });

    // A replaced project brings its own ghost tints: the Tool page shows them and the canvas
    // draws with them, with the page's counts, opacities and mode.
    _session.on_replaced(this, [this] { _onion_from_project(); });

    // The Tool page shows the colour the canvas draws with; its changes come through the colour
    // selection.
    panel->set_color(canvas->brush().color);
}

// Opacities arrive as whole percents and tints as colour text. Reached from the panel's signal and
// from _onion_from_project, so both routes apply the same normalising of tints and the same
// scaling.
void ToolPanelRequests::_onion_changed(int before, int after, int opacity_before, int opacity_after,
                                       const QString& tint_before, const QString& tint_after, const QString& mode,
                                       bool before_enabled, bool after_enabled)
{
    // Unreadable colour text falls back to the given default, and readable text becomes upper-case
    // #RRGGBB. The comparison below is one of plain text, so without this "#d94b50" would count as
    // a change from "#D94B50".
    const auto tint = [](const QString& value, const char* fallback) {
        const QColor color = QColor::fromString(value);
        return (color.isValid() ? color : QColor(QString::fromLatin1(fallback))).name(QColor::HexRgb).toUpper();
    };
    const QString pre = tint(tint_before, "#D94B50");
    const QString post = tint(tint_after, "#3E9B72");
    // The tints belong to the project; only a change is written, so that it is not marked
    // modified by a count or opacity.
    RasterProject& project = _session.project();
    if (project.scene().onion_pre_color != pre || project.scene().onion_post_color != post) {
        // replace_settings takes the whole set, so the current settings are copied and just the
        // two tints altered; the other scene settings keep their values.
        SceneSettings settings = project.scene().settings();
        settings.onion_pre_color = pre;
        settings.onion_post_color = post;
        project.replace_settings(settings);
    }
    // Runs whether or not the tints changed, since counts, mode and switches are handed to the
    // canvas here and not written to the project. Percents become fractions: 35 is passed as 0.35.
    _canvas->set_onion_config(before, after, opacity_before / 100.0, opacity_after / 100.0, pre, post, mode,
                              before_enabled, after_enabled);
}

void ToolPanelRequests::_onion_from_project()
{
    // The session's callback can come when a widget is already destroyed; the guarded pointers are
    // null then and there is nothing to show.
    if (!_panel || !_canvas)
        return;
    PropertiesPanel& p = *_panel;
    const SceneModel& scene = _session.project().scene();
    p.set_onion_colors(scene.onion_pre_color, scene.onion_post_color);
    // Called directly after the panel has its new tints, so the canvas is updated without relying
    // on the panel to send a signal. Only the tints come from the project; the other values are
    // what the page's controls hold now.
    _onion_changed(p.pre_spin->value(), p.post_spin->value(), p.pre_opacity->value(), p.post_opacity->value(),
                   scene.onion_pre_color, scene.onion_post_color, p.onion_mode->currentText(),
                   p.onion_previous_enabled->isChecked(), p.onion_next_enabled->isChecked());
}

void ToolPanelRequests::_run(const QString& command) const
{
    // The result is dropped here. The rail's handler needs it and therefore calls the registry
    // itself.
    _commands.run(command);
}

void ToolPanelRequests::_connect_commands()
{
    using P = PropertiesPanel;
    PropertiesPanel* panel = _panel;
    // A request without values runs its command; the button that sends it is the command's entry.
    const auto command = [this, panel](void (P::*request)(), QAbstractButton* button, const QString& id) {
        // Noting the button under its id is what lets attach disable it when the id has no
        // handler. A button connected without an entry here is left alone by attach.
        _command_buttons.emplace(id, button);
        connect_guarded_call(panel, request, this, [this, id] { _run(id); });
    };
    // The drawing-colour button stays usable without a colour dialog: it is dragged as well.
    connect_guarded_call(panel, &P::color_requested, this, [this] { _run(QStringLiteral("choose_color")); });
    // This is the id family_command makes of "Eyedropper", so the panel button and a rail family
    // of that name share one handler.
    command(&P::eyedropper_requested, panel->eyedropper_button, QStringLiteral("select_family_eyedropper"));
    command(&P::custom_stamp_requested, panel->import_stamp_button, QStringLiteral("import_custom_stamp"));
    command(&P::pivot_reset_requested, panel->pivot_reset_button, QStringLiteral("reset_transform_pivot"));
    command(&P::crop_selection_requested, panel->crop_selection_button,
            QStringLiteral("crop_active_layer_to_selection"));
    command(&P::guide_edit_requested, panel->guide_edit_button, QStringLiteral("edit_guides"));
    command(&P::guide_reset_requested, panel->guide_reset_button, QStringLiteral("reset_guides"));
    command(&P::edit_text_requested, panel->edit_text_button, QStringLiteral("edit_text_layer"));
    command(&P::rasterize_text_requested, panel->rasterize_text_button, QStringLiteral("rasterize_text_layer"));
    // Requests whose value picks the command.
    const auto either = [this, panel](auto request, QAbstractButton* yes_button, const QString& yes,
                                      QAbstractButton* no_button, const QString& no) {
        // Each button is filed under its own command, so one of the pair can be disabled while the
        // other stays usable. The signal's value picks the command: true is the first one named,
        // here horizontal for flipping and clockwise for rotating.
        _command_buttons.emplace(yes, yes_button);
        _command_buttons.emplace(no, no_button);
        connect_guarded_call(panel, request, this, [this, yes, no](bool value) { _run(value ? yes : no); });
    };
    either(&P::flip_requested, panel->flip_horizontal_button, QStringLiteral("flip_selection_horizontal"),
           panel->flip_vertical_button, QStringLiteral("flip_selection_vertical"));
    either(&P::rotate_requested, panel->rotate_cw_button, QStringLiteral("rotate_selection_cw"),
           panel->rotate_ccw_button, QStringLiteral("rotate_selection_ccw"));
    // The style the button carries decides the command.
    _command_buttons.emplace(QStringLiteral("gradient_tool_linear"), panel->gradient_button);
    // One button is filed under two ids, so attach keeps it usable as long as either gradient
    // command has a handler.
    _command_buttons.emplace(QStringLiteral("gradient_tool_radial"), panel->gradient_button);
    // The test is case-sensitive and looks at the start only: "Radial" and longer names beginning
    // with it run the radial command, and other text, the empty one included, runs the linear one.
    connect_guarded_call(panel, &P::gradient_requested, this, [this](const QString& style) {
        _run(style.startsWith(QLatin1String("Radial")) ? QStringLiteral("gradient_tool_radial")
                                                       : QStringLiteral("gradient_tool_linear"));
    });

    // The Layers page's requests.
    const std::pair<void (P::*)(), const char*> layer_requests[] = {
        {&P::add_layer_requested, "add_layer"},
        {&P::add_text_layer_requested, "add_text_layer"},
        {&P::add_group_requested, "add_group"},
        {&P::duplicate_layer_requested, "duplicate_layer"},
        {&P::delete_layer_requested, "delete_layer"},
        {&P::assign_group_requested, "assign_active_to_group"},
        {&P::ungroup_requested, "ungroup_active_layer"},
        {&P::delete_group_requested, "delete_active_group"},
    };
    // The id is copied into the lambda as a QString, so the connection does not depend on the
    // local table. These requests add nothing to _command_buttons, so attach does not touch their
    // buttons.
    for (const auto& [signal, id] : layer_requests)
        connect_guarded_call(panel, signal, this, [this, id = QString::fromLatin1(id)] { _run(id); });
    // Positive moves up; zero and negative values both move down.
    connect_guarded_call(panel, &P::move_layer_requested, this, [this](int direction) {
        _run(direction > 0 ? QStringLiteral("move_layer_up") : QStringLiteral("move_layer_down"));
    });
}

void ToolPanelRequests::_connect_rail()
{
    connect_guarded_call(_rail.data(), &LeftTools::family_requested, this, [this](const QString& family) {
        // The registry's answer is needed here, so _run is bypassed. When the command is taken,
        // the button's state is left to the handler.
        if (_commands.run(family_command(family)))
            return;
        // Nothing took the request: the click's own flip of the button is undone.
        if (auto found = _rail->buttons.find(family); found != _rail->buttons.end())
            found->second->setChecked(!found->second->isChecked());
    });
}

void ToolPanelRequests::attach(const BuiltMenus&)
{
    if (!_panel || !_rail)
        return;
    // Collects one answer per button over the ids filed for it. A new entry starts as false and
    // turns true with the first id that has a handler: with only "gradient_tool_linear"
    // registered, the gradient button still ends as true.
    std::map<QAbstractButton*, bool> handled;
    for (const auto& [id, button] : _command_buttons)
        if (button)
            handled[button.data()] = handled[button.data()] || _commands.has(id);
    // Buttons are only ever disabled here. One whose command exists keeps the state the panel gave
    // it, which may depend on other conditions.
    for (const auto& [button, has_handler] : handled)
        if (!has_handler)
            button->setEnabled(false);
    // Rail buttons are set both ways, unlike the panel's, so their state follows the registry
    // alone.
    for (const auto& [id, button] : _rail->buttons)
        button->setEnabled(_commands.has(family_command(id)));

    // Waiting for the colour dialogs.
    PropertiesPanel& p = *_panel;
    for (QWidget* control : std::initializer_list<QWidget*>{p.shape_fill_button, p.canvas_color_button})
        control->setEnabled(false);
}

} // namespace morvane
