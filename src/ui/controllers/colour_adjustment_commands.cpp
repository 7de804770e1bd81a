/*
 * Writes colour adjustments into the active layer and turns the changes into undo records by three
 * routes. A slider drag runs from _begin_colour_edit through _colour_values_changed to
 * _finish_colour_edit and gives one record. Changes outside a drag gather until the idle timer
 * fires, and menu commands go through _commit_colour_adjustment at once. The routes share the
 * layer's state, so a waiting idle change is committed before a drag or command takes its own
 * starting values; otherwise two records would cover the same change.
 */
#include "ui/controllers/colour_adjustment_commands.h"

#include <set>

#include <QAction>
#include <QMainWindow>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QWidget>

#include "canvas/raster_canvas.h"
#include "core/colour/auto_color.h"
#include "core/colour/color_adjustments.h"
#include "core/common/settings.h"
#include "core/project/raster_project.h"
#include "ui/commands/command_registry.h"
#include "ui/commands/command_table.h"
#include "ui/controllers/history_controller.h"
#include "ui/controllers/layer_commands.h"
#include "ui/controllers/colour_selection.h"
#include "ui/history/colour_record.h"
#include "ui/lifecycle/project_session.h"
#include "ui/panels/colour_adjustments_panel.h"
#include "ui/panels/floating_color_panel.h"
#include "ui/panels/properties_panel.h"
#include "ui/startup/failure_hooks.h"
#include "ui/windows/floating_tool_window.h"

namespace morvane {

namespace {

constexpr int MAX_PALETTE = 32;

// Splits at underscores and capitalises each word, so "white_balance" becomes "White Balance".
QString mode_title(const QString& mode)
{
    QStringList words = mode.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    for (QString& word : words)
        word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}

// Blocks until the dialog closes. A cancelled dialog gives nullopt, which the caller can tell
// apart from a confirmed but empty list.
std::optional<std::vector<std::pair<QString, QString>>> ask_hotkeys(QWidget* parent, std::vector<ColourHotkeyRow> rows,
                                                                    std::vector<TakenShortcut> taken)
{
    ColourHotkeyDialog dialog(std::move(rows), std::move(taken), parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.sequences();
}

} // namespace

ColourAdjustmentCommands::ColourAdjustmentCommands(Workspace workspace, ProjectSession& session, RasterCanvas& canvas,
                                                   ColourAdjustmentsPanel& panel, HistoryController& history,
                                                   LayerCommands& layers, const ColourSelection& colours,
                                                   QWidget& timeline_view, PropertiesPanel& properties)
    : CommandFamily(workspace.window), hotkey_prompt(ask_hotkeys), _workspace(std::move(workspace)),
      _session(session), _canvas(canvas), _panel(panel), _history(history), _layers(layers), _colours(colours),
      _timeline_view(timeline_view), _properties(properties)
{
    // Each start() restarts this single-shot timer, so it fires only after a full interval without
    // another change.
    _idle_commit_timer = new QTimer(this);
    _idle_commit_timer->setSingleShot(true);
    _idle_commit_timer->setInterval(ColourAdjustmentsPanel::EMIT_INTERVAL_MS);
    connect_guarded(_idle_commit_timer, &QTimer::timeout, this, &ColourAdjustmentCommands::_commit_idle_change);

    using P = ColourAdjustmentsPanel;
    using C = ColourAdjustmentCommands;
    connect_guarded(&panel, &P::values_changed, this, &C::_colour_values_changed);
    connect_guarded(&panel, &P::edit_started, this, &C::_begin_colour_edit);
    connect_guarded(&panel, &P::edit_finished, this, &C::_finish_colour_edit);
    connect_guarded(&panel, &P::auto_requested, this, &C::_auto_colour);
    connect_guarded(&panel, &P::reset_requested, this, &C::_reset_colour_adjustments);
    // The drawing colours are the colour selection's commands; they act once it registers them.
    const auto run = [this](const char* id) { return [this, id] { _workspace.commands.run(QString::fromLatin1(id)); }; };
    // The ids are string literals, so the captured pointers stay valid, and each id is looked up
    // at the click. The commands may therefore be registered after this constructor has run.
    connect_guarded_call(&panel, &P::primary_requested, this, run("choose_color"));
    connect_guarded_call(&panel, &P::secondary_requested, this, run("choose_secondary_color"));
    connect_guarded_call(&panel, &P::swap_requested, this, run("swap_colours"));
    connect_guarded_call(&panel, &P::default_colors_requested, this, run("default_colours"));

    connect_guarded(&layers, &LayerCommands::active_layer_controls_synced, this, &C::_sync_colour_panel);
    // A change still waiting for the timer is recorded when the history asks for pending input to
    // be finished, so it does not land after whatever the history does next.
    connect_guarded_call(&history, &HistoryController::finishing_input, this, [this] { _commit_idle_change(); });
    connect_guarded_call(&history, &HistoryController::stepped, this, [this](const UndoCommand& command, HistorySide) {
        // The signal covers every kind of undo command; those without a colour record are ignored.
        const auto* record = dynamic_cast<const ColourRecord*>(&command.record());
        if (!record)
            return;
        // The full-quality image is rebuilt and the thumbnail follows.
        _project().touch_layer(record->data.layer);
        _project().set_modified(true);
        _timeline_view.update();
        _sync_colour_panel();
        _layers._thumbnail_timer->start();
    });
    // Waiting changes are dropped, not committed: their layer id and starting values belong to the
    // project that was replaced.
    _session.on_replaced(this, [this] {
        _idle_commit_timer->stop();
        _idle_before.reset();
        _colour_edit_before.reset();
        _sync_colour_panel();
    });

    connect_guarded(&properties, &PropertiesPanel::shape_fill_color_requested, this, &C::_choose_shape_fill_color);
    connect_guarded(&properties, &PropertiesPanel::canvas_color_requested, this, &C::_choose_canvas_color);

    CommandRegistry& commands = _workspace.commands;
    commands.add(QStringLiteral("show_colour_adjustments"), [this] { _show_colour_adjustments(); });
    commands.add(QStringLiteral("auto_colour_enhance"), [this] { _auto_colour(QStringLiteral("enhance")); });
    commands.add(QStringLiteral("auto_colour_levels"), [this] { _auto_colour(QStringLiteral("levels")); });
    commands.add(QStringLiteral("auto_colour_contrast"), [this] { _auto_colour(QStringLiteral("contrast")); });
    commands.add(QStringLiteral("auto_colour_white_balance"),
                 [this] { _auto_colour(QStringLiteral("white_balance")); });
    commands.add(QStringLiteral("auto_colour_saturation"), [this] { _auto_colour(QStringLiteral("saturation")); });
    commands.add(QStringLiteral("auto_colour_palette"), [this] { _auto_colour(QStringLiteral("palette")); });
    commands.add(QStringLiteral("toggle_grayscale"), [this] { _toggle_grayscale(); });
    commands.add(QStringLiteral("toggle_invert"), [this] { _toggle_invert(); });
    commands.add(QStringLiteral("reset_colour_adjustments"), [this] { _reset_colour_adjustments(); });
    commands.add(QStringLiteral("edit_colour_hotkeys"), [this] { _edit_colour_hotkeys(); });

    _sync_colour_panel();
}

void ColourAdjustmentCommands::attach(const BuiltMenus& menus)
{
    colour_actions = menus.colour_actions;
    // The panel's requests disabled the two colour buttons until a family took them.
    _properties.shape_fill_button->setEnabled(true);
    _properties.canvas_color_button->setEnabled(true);
    // The drawing-colour buttons run the colour selection's commands: until a family registers
    // them, a click would do nothing, so they are shown disabled.
    CommandRegistry& commands = _workspace.commands;
    // Tested once, at this call, so the colour selection has to be registered before attach for
    // its buttons to be enabled.
    for (const auto& [button, id] : _swatch_commands())
        button->setEnabled(commands.has(QString::fromLatin1(id)));
}

std::array<std::pair<QPushButton*, const char*>, 4> ColourAdjustmentCommands::_swatch_commands() const
{
    return {{{_panel.primary_button, "choose_color"},
             {_panel.secondary_button, "choose_secondary_color"},
             {_panel.swap_button, "swap_colours"},
             {_panel.defaults_button, "default_colours"}}};
}

void ColourAdjustmentCommands::closing()
{
    // A change made just before closing would otherwise be lost with the timer that was to record
    // it.
    _commit_idle_change();
    _idle_commit_timer->stop();
}

RasterProject& ColourAdjustmentCommands::_project() const { return _session.project(); }

bool ColourAdjustmentCommands::_group_selected() const { return !_layers.selected_group_id.isEmpty(); }

void ColourAdjustmentCommands::_push(const QString& layer, Json before, Json after, const QString& label)
{
    // The record carries the frame current at the time of the push. Live and idle edits leave the
    // label empty; menu commands pass their own.
    _history.push(ColourUndoCommand{layer, std::move(before), std::move(after), _project().scene().current_frame(), label});
}

// --- Live edit ------------------------------------------------------------------------------

void ColourAdjustmentCommands::_begin_colour_edit()
{
    // A second start while an edit is open is ignored, so the values from before the drag are not
    // overwritten by values from the middle of it.
    if (_group_selected() || _colour_edit_before)
        return;
    // A keyboard change still waiting is its own record, before the drag's.
    _commit_idle_change();
    // Looked up after the idle commit, since that commit calls into the project and the history.
    const SceneModel& scene = _project().scene();
    const Layer* layer = scene.layer(scene.active_layer_id());
    if (!layer)
        return;
    _colour_edit_before = layer->color_adjustments.to_json();
    _layers._thumbnail_timer->stop();
    // From here until _finish_colour_edit the layer is drawn as a preview, so each start needs a
    // finish to switch it off.
    _project().set_colour_preview(true, layer->id);
}

// Applies the panel's values to the layer at once and leaves the recording to _finish_colour_edit
// or the idle timer.
void ColourAdjustmentCommands::_colour_values_changed(const QVariantMap& values)
{
    if (_group_selected())
        return;
    RasterProject& project = _project();
    const SceneModel& scene = project.scene();
    const QString id = scene.active_layer_id();
    const Layer* layer = scene.layer(id);
    if (!layer)
        return;
    const ColorAdjustments updated = ColorAdjustments::from_fields(values);
    const Json before = layer->color_adjustments.to_json();
    // Values equal to the layer's own neither mark the project modified nor start the timer.
    if (updated.to_json() == before)
        return;
    // Outside an edit the change is recorded once the changes rest.
    if (!_colour_edit_before) {
        // One record covers one layer, so a change waiting on another layer is recorded before
        // this one begins.
        if (_idle_before && _idle_layer != id)
            _commit_idle_change();
        // Only the first change of a burst stores its starting point. If a value goes from 0 to 5
        // to 9 before the timer fires, the record runs from 0 to 9.
        if (!_idle_before) {
            _idle_before = before;
            _idle_layer = id;
        }
        _idle_commit_timer->start();
    }
    project.edit_layer(id, [&](Layer& l) { l.color_adjustments = updated; });
    // Only the filter cache is dropped for each change; touch_layer waits until the edit or the
    // idle period ends.
    project.invalidate_layer_filter_cache(id);
    project.set_modified(true);
    // The list is not rebuilt while a slider is held.
    if (scene.colour_preview_active())
        _layers._thumbnail_timer->stop();
}

void ColourAdjustmentCommands::_finish_colour_edit()
{
    RasterProject& project = _project();
    // Without an open edit, or with a group selected, there is nothing to record, but the preview
    // is still switched off.
    if (!_colour_edit_before || _group_selected()) {
        project.set_colour_preview(false);
        _colour_edit_before.reset();
        return;
    }
    // Taking the value out also closes the edit, so later changes count as idle ones and a second
    // finish records nothing.
    const Json before = *std::exchange(_colour_edit_before, std::nullopt);
    const QString id = project.scene().active_layer_id();
    const Layer* layer = project.scene().layer(id);
    // Comes before the layer test, so the preview ends even when the layer no longer exists.
    project.set_colour_preview(false, id);
    if (!layer)
        return;
    const Json after = layer->color_adjustments.to_json();
    project.touch_layer(id);
    _layers._thumbnail_timer->start();
    // A slider dragged away and back to where it began leaves no undo step.
    if (before != after)
        _push(id, before, after);
}

// Can be called at any time: with no change waiting it only stops the timer.
void ColourAdjustmentCommands::_commit_idle_change()
{
    _idle_commit_timer->stop();
    if (!_idle_before)
        return;
    // Emptied before the push, so a nested call, should the push make the history ask for pending
    // input, finds nothing waiting and returns.
    const Json before = *std::exchange(_idle_before, std::nullopt);
    const Layer* layer = _project().scene().layer(_idle_layer);
    // If the layer was deleted in the meantime, the waiting change is dropped without a record.
    if (!layer)
        return;
    const Json after = layer->color_adjustments.to_json();
    _project().touch_layer(_idle_layer);
    if (before != after)
        _push(_idle_layer, before, after);
}

// --- Commands -------------------------------------------------------------------------------

bool ColourAdjustmentCommands::_commit_colour_adjustment(const QString& label, const ColorAdjustments& updated)
{
    // Returns true only when the layer changed and a record was pushed. Callers use this to decide
    // whether to show the panel and report success.
    if (_group_selected()) {
        _workspace.status(QStringLiteral("Select an individual layer before changing colour adjustments"));
        return false;
    }
    RasterProject& project = _project();
    const QString id = project.scene().active_layer_id();
    const Layer* layer = project.scene().layer(id);
    // The normalised values are used for the comparison, the layer and the record alike, so a
    // request that differs only before normalising changes nothing.
    const ColorAdjustments normal = updated.normalized();
    if (!layer || normal.to_json() == layer->color_adjustments.to_json())
        return false;
    _commit_idle_change();
    // The layer is looked up again because the idle commit has just called into the project and
    // the history.
    const Json before = project.scene().layer(id)->color_adjustments.to_json();
    project.edit_layer(id, [&](Layer& l) { l.color_adjustments = normal; });
    project.touch_layer(id);
    project.set_modified(true);
    _push(id, before, normal.to_json(), label);
    _timeline_view.update();
    _sync_colour_panel();
    _layers._thumbnail_timer->start();
    return true;
}

// Gives a null image when there is no active layer or when the layer has no source at the current
// frame; _auto_colour reports that as no visible pixels.
QImage ColourAdjustmentCommands::_active_colour_source()
{
    RasterProject& project = _project();
    const SceneModel& scene = project.scene();
    const Layer* layer = scene.layer(scene.active_layer_id());
    if (!layer)
        return {};
    // A text layer is rendered from its text at scale 1.0 instead of being decoded from a frame.
    if (layer->is_text())
        return project.render_text_layer(*layer, 1.0);
    const std::optional<int> frame = scene.source_frame(layer->id, scene.current_frame());
    return frame ? project.decode(*frame, layer->id) : QImage();
}

void ColourAdjustmentCommands::_auto_colour(const QString& mode)
{
    // The palette mode stores colours in the project settings and leaves the layer's adjustments
    // alone; the other modes compute adjustments for the layer.
    const QImage source = _active_colour_source();
    if (mode.compare(QLatin1String("palette"), Qt::CaseInsensitive) == 0) {
        const QStringList found = source.isNull() ? QStringList() : extract_dominant_palette(source, 12);
        QStringList palette;
        for (const QString& text : found) {
            const QColor colour = QColor::fromString(text);
            // One spelling for every colour makes duplicates comparable: "#ff0000" and "#FFFF0000"
            // both become "#FFFF0000". An invalid colour would also format as black, hence the
            // validity test below.
            const QString name = colour.name(QColor::HexArgb).toUpper();
            if (colour.isValid() && !palette.contains(name) && palette.size() < MAX_PALETTE)
                palette.append(name);
        }
        if (palette.isEmpty()) {
            _workspace.status(QStringLiteral("Palette extraction requires visible coloured pixels on the active layer"));
            return;
        }
        RasterProject& project = _project();
        // The settings are replaced as a whole, so the copy keeps all the others as they were.
        SceneSettings settings = project.scene().settings();
        settings.project_palette = palette;
        project.replace_settings(settings);
        project.set_modified(true);
        if (auto* panel = _workspace.window.findChild<FloatingColorPanel*>())
            panel->set_project_palette(palette);
        _workspace.commands.run(QStringLiteral("show_color_wheel"));
        return;
    }
    // No result and an empty result are treated alike, so an analysis that finds nothing pushes no
    // record.
    const std::optional<QVariantMap> fields =
        source.isNull() ? std::nullopt : analyze_auto_adjustments(source, mode.toLower());
    if (!fields || fields->isEmpty()) {
        _workspace.status(QStringLiteral("Auto colour requires visible pixels on the active layer"));
        return;
    }
    const SceneModel& scene = _project().scene();
    const Layer* layer = scene.layer(scene.active_layer_id());
    if (!layer)
        return;
    const QString title = mode_title(mode);
    // For "white_balance" the undo label is "auto white balance" and the status begins with "White
    // Balance". When a group is selected, the commit refuses and sets its own status.
    if (_commit_colour_adjustment(QStringLiteral("auto ") + title.toLower(), layer->color_adjustments.with_fields(*fields))) {
        _show_colour_adjustments();
        _workspace.status(title + QStringLiteral(" applied non-destructively to the active layer"));
    }
}

void ColourAdjustmentCommands::_reset_colour_adjustments()
{
    // A layer already at the default values gives no record and no message.
    if (_commit_colour_adjustment(QStringLiteral("reset colour adjustments"), ColorAdjustments{}))
        _workspace.status(QStringLiteral("Active layer colour adjustments reset"));
}

void ColourAdjustmentCommands::_toggle(bool ColorAdjustments::*field, const QString& label, const QString& name)
{
    const SceneModel& scene = _project().scene();
    const Layer* layer = scene.layer(scene.active_layer_id());
    if (!layer)
        return;
    // The flip is made on a copy, so a refused commit leaves the layer as it was.
    ColorAdjustments updated = layer->color_adjustments;
    updated.*field = !(updated.*field);
    const bool now = updated.*field;
    if (_commit_colour_adjustment(label, updated)) {
        _show_colour_adjustments();
        _workspace.status(name + (now ? QStringLiteral(" enabled") : QStringLiteral(" disabled")));
    }
}

void ColourAdjustmentCommands::_toggle_grayscale()
{
    _toggle(&ColorAdjustments::grayscale, QStringLiteral("toggle grayscale"), QStringLiteral("Grayscale"));
}

void ColourAdjustmentCommands::_toggle_invert()
{
    _toggle(&ColorAdjustments::invert, QStringLiteral("toggle invert"), QStringLiteral("Invert"));
}

// Searches direct children of the main window only, and does nothing when no such window exists.
void ColourAdjustmentCommands::_show_colour_adjustments()
{
    // The window's object name is its settings key.
    if (auto* window = _workspace.window.findChild<FloatingToolWindow*>(
            QString::fromLatin1(COLOUR_ADJUSTMENTS_WINDOW.settings_key), Qt::FindDirectChildrenOnly))
        window->show_panel();
}

void ColourAdjustmentCommands::_sync_colour_panel()
{
    const SceneModel& scene = _project().scene();
    const Layer* layer = scene.layer(scene.active_layer_id());
    // Without a layer the panel shows default values, disabled. With a group selected it shows the
    // active layer's values but stays disabled, matching the edit methods, which refuse groups.
    _panel.set_adjustments(layer ? layer->color_adjustments : ColorAdjustments{}, layer && !_group_selected());
    _panel.set_swatches(_canvas.color(), _colours.secondary_color);
}

void ColourAdjustmentCommands::_choose_shape_fill_color()
{
    const QVariant stored = _properties.shape_fill_button->property("shapeColor");
    // Until a fill colour has been stored on the button, the prompt starts from the canvas's
    // drawing colour.
    const QColor start = stored.isValid() ? stored.value<QColor>() : _canvas.color();
    const QColor chosen = _properties.color_prompt(&_workspace.window, start, QStringLiteral("Shape Fill Color"));
    if (chosen.isValid())
        _properties.set_shape_fill_color(chosen);
}

void ColourAdjustmentCommands::_choose_canvas_color()
{
    RasterProject& project = _project();
    const QColor chosen = _properties.color_prompt(&_workspace.window, QColor::fromString(project.scene().background_color),
                                                   QStringLiteral("Canvas Background Color"));
    if (!chosen.isValid())
        return;
    project.set_background(chosen);
    // Read back from the scene, so the button shows the colour the project actually holds.
    _properties.set_canvas_color(QColor::fromString(project.scene().background_color));
}

// --- Hotkeys --------------------------------------------------------------------------------

std::vector<TakenShortcut> ColourAdjustmentCommands::_other_shortcuts() const
{
    // Object names are matched against both actions and window shortcuts, so a colour command is
    // not listed as a conflict with itself through either kind. Actions missing from the menus are
    // skipped.
    std::set<QString> colour_commands;
    for (const ColourAction& entry : colour_actions)
        if (entry.action)
            colour_commands.insert(entry.action->objectName());
    std::vector<TakenShortcut> taken;
    for (const QAction* action : _workspace.window.findChildren<QAction*>()) {
        if (action->shortcut().isEmpty() || colour_commands.count(action->objectName()))
            continue;
        // Removing the mnemonic mark turns "&Open" into "Open" for display.
        taken.push_back({action->shortcut().toString(QKeySequence::PortableText), action->text().remove(QLatin1Char('&'))});
    }
    for (const QShortcut* shortcut : _workspace.window.findChildren<QShortcut*>()) {
        if (shortcut->key().isEmpty() || colour_commands.count(shortcut->objectName()))
            continue;
        // Kept in a variable because find_command receives a pointer into these bytes.
        const QByteArray id = shortcut->objectName().toLatin1();
        const CommandSpec* command = find_command(id.constData());
        taken.push_back({shortcut->key().toString(QKeySequence::PortableText),
                         command ? QString::fromLatin1(command->caption) : shortcut->objectName()});
    }
    return taken;
}

void ColourAdjustmentCommands::_edit_colour_hotkeys()
{
    std::vector<ColourHotkeyRow> rows;
    // An entry without an action still gets a row, with an empty current shortcut beside its
    // default.
    for (const ColourAction& entry : colour_actions)
        rows.push_back({entry.key, entry.caption,
                        entry.action ? entry.action->shortcut().toString(QKeySequence::PortableText) : QString(),
                        entry.default_shortcut});
    const auto chosen = hotkey_prompt(&_workspace.window, std::move(rows), _other_shortcuts());
    if (!chosen)
        return;
    // Each confirmed sequence takes effect on its action at once and is stored under its key, even
    // when no action matches. An empty text removes the shortcut, and that choice is stored too.
    // The portable form does not depend on the interface language.
    for (const auto& [key, text] : *chosen) {
        for (const ColourAction& entry : colour_actions)
            if (entry.key == key && entry.action)
                entry.action->setShortcut(QKeySequence(text, QKeySequence::PortableText));
        _workspace.settings.setValue(QStringLiteral("colourHotkeys/") + key, text);
    }
    _workspace.status(QStringLiteral("Colour shortcuts updated"));
}

} // namespace morvane
