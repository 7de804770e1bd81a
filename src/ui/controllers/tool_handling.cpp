/*
 * Turns tool choices and brush options from menu commands, the properties panel and the brush
 * studio into calls on the canvas. The canvas holds the state: a handler changes it first, stores
 * the lasting options under "creative/" in the settings, and then _sync_tools copies the canvas's
 * tool, preset and brush values back out to the rail, the panel and the studio. Those copies are
 * mostly written with signals blocked, because a widget that announced them would send the same
 * request round again. The few writes that do signal are marked where they stand. Undo steps, a
 * replaced project and a changed selection lead to the same sync, so the widgets follow changes
 * that did not start here.
 */
#include "ui/controllers/tool_handling.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStyle>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include "canvas/raster_canvas.h"
#include "canvas/tools/transform_tool.h"
#include "core/brush/presets.h"
#include "core/common/settings.h"
#include "core/util/numeric.h"
#include "ui/commands/command_registry.h"
#include "ui/controllers/history_controller.h"
#include "ui/controllers/colour_selection.h"
#include "ui/controllers/tool_panel_requests.h"
#include "ui/lifecycle/project_session.h"
#include "ui/panels/floating_brush_panel.h"
#include "ui/panels/left_tools.h"
#include "ui/panels/properties_panel.h"
#include "ui/startup/failure_hooks.h"
#include "ui/windows/floating_tool_window.h"

namespace morvane {

namespace {

// These strings are the keys of last_preset and are also matched against the family ids in
// _select_family, so a changed spelling here would cut a drawing family off from its remembered
// preset.
const QString PENCIL = QStringLiteral("Pencil");
const QString BRUSH = QStringLiteral("Brush");
const QString BLEND = QStringLiteral("Blend");
const QString ERASER_HARD = QStringLiteral("Eraser Hard");
const QString ERASER_SOFT = QStringLiteral("Eraser Soft");

// A value shown as a whole percent: "rounded" is halves to even.
int percent(double fraction) { return static_cast<int>(round_to_int(fraction * 100.0)); }

} // namespace

// The checks run from the surest to the loosest: the preset table's own category, then two exact
// eraser names, then words inside the name. A name that matches none of them, even one the table
// lacks, counts as Brush.
QString preset_family(const QString& preset)
{
    const BrushPreset* row = find_brush_preset(preset);
    // The category is tested before the name, so a preset listed under Pencils stays a pencil even
    // if its name contains a word such as Smudge.
    if (row && row->category == QLatin1String("Pencils"))
        return PENCIL;
    if (preset == QLatin1String("Hard Eraser"))
        return ERASER_HARD;
    if (preset == QLatin1String("Soft Eraser"))
        return ERASER_SOFT;
    // The match is a case-sensitive substring: "Soft Colour Blender" contains "Blender" and gives
    // Blend, while a name with "blender" in lower case would fall through to Brush.
    for (const char* word : {"Blender", "Mixer", "Smudge"})
        if (preset.contains(QLatin1String(word)))
            return BLEND;
    return BRUSH;
}

// The tool mode decides first, and the brush preset counts only when the mode is not in the table,
// as with TOOL_DRAW. With "Hard Eraser" loaded and TOOL_FILL active the answer is Fill; back in
// TOOL_DRAW it is Eraser Hard. Both selection modes share the one Select family.
QString canvas_family(const RasterCanvas& canvas)
{
    static const std::map<QString, QString> by_mode{
        {TOOL_MOVE, QStringLiteral("Hand")},          {TOOL_EYEDROPPER, QStringLiteral("Eyedropper")},
        {TOOL_TRANSFORM, QStringLiteral("Transform")}, {TOOL_SELECT_RECT, QStringLiteral("Select")},
        {TOOL_SELECT_LASSO, QStringLiteral("Select")}, {TOOL_SHAPE, QStringLiteral("Shape")},
        {TOOL_FILL, QStringLiteral("Fill")},           {TOOL_TEXT, QStringLiteral("Text")},
        {TOOL_GRADIENT, QStringLiteral("Gradient")},   {TOOL_GUIDE_EDIT, QStringLiteral("Guides")},
    };
    const auto found = by_mode.find(canvas.tool_mode());
    return found != by_mode.end() ? found->second : preset_family(canvas.brush_preset());
}

// Sets a control without letting it announce the change, so showing a value does not come back as
// a new request. The variant is converted to suit the widget's type. A null widget, or one of a
// type not tried below, is left as it is, and a combo box that is not editable keeps its choice
// when no entry has the given text.
void set_widget_value_safely(QWidget* widget, const QVariant& value)
{
    if (!widget)
        return;
    // The earlier blocked state is kept and put back instead of plain false, so a caller that had
    // already blocked the widget still has it blocked afterwards.
    const bool was_blocked = widget->blockSignals(true);
    try {
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            button->setChecked(value.toBool());
        else if (auto* slider = qobject_cast<QAbstractSlider*>(widget))
            slider->setValue(value.toInt());
        else if (auto* spin = qobject_cast<QSpinBox*>(widget))
            spin->setValue(value.toInt());
        else if (auto* real = qobject_cast<QDoubleSpinBox*>(widget))
            real->setValue(value.toDouble());
        else if (auto* list = qobject_cast<QComboBox*>(widget))
            list->setCurrentText(value.toString());
    } catch (...) {
        // Signals are restored before the exception goes on; otherwise the widget would stay mute
        // and the user's later clicks on it would do nothing.
        widget->blockSignals(was_blocked);
        throw;
    }
    widget->blockSignals(was_blocked);
}

// Flow, spacing, streamline and scatter arrive as fractions and are shown as percents, but
// rotation is only rounded, not multiplied by 100. A flow of 0.125 becomes 12.5 and shows as 12,
// while 0.375 becomes 37.5 and shows as 38.
void show_brush_dynamics(PropertiesPanel& p, double flow, double spacing, double streamline, double scatter,
                         double rotation, bool follow)
{
    set_widget_value_safely(p.brush_flow, percent(flow));
    set_widget_value_safely(p.brush_spacing, percent(spacing));
    set_widget_value_safely(p.brush_streamline, percent(streamline));
    set_widget_value_safely(p.brush_scatter, percent(scatter));
    set_widget_value_safely(p.brush_rotation_jitter, static_cast<int>(round_to_int(rotation)));
    set_widget_value_safely(p.follow_stroke_rotation, follow);
}

// The dialogs are held as replaceable functions, so the import handlers go through prompts and do
// not open a dialog class themselves.
ToolPrompts default_tool_prompts()
{
    return {
        [](QWidget* parent, const QString& title, const QString& filter) {
            // A cancelled dialog returns an empty string, which both import handlers take as the
            // sign to stop without changing anything.
            return QFileDialog::getOpenFileName(parent, title, QString(), filter);
        },
        [](QWidget* parent, const QString& title, const QString& text) {
            QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
            // By default Qt guesses whether a message is rich text; plain text makes characters
            // such as < and & appear as written.
            box.setTextFormat(Qt::PlainText);
            box.exec();
        },
    };
}

// last_preset starts with one preset for each drawing family, so choosing a family has something
// to load before the user has picked any preset in it. Stored options are not read here but on the
// first attach.
ToolHandling::ToolHandling(Workspace workspace, ProjectSession& session, LeftTools& rail, PropertiesPanel& panel,
                           RasterCanvas& canvas, FloatingBrushPanel& studio, HistoryController& history,
                           const ColourSelection& colours)
    : CommandFamily(workspace.window),
      last_preset{
          {PENCIL, QStringLiteral("Pencil Rough")},
          {BRUSH, QStringLiteral("Ink Brush")},
          {BLEND, QStringLiteral("Soft Colour Blender")},
          {ERASER_HARD, QStringLiteral("Hard Eraser")},
          {ERASER_SOFT, QStringLiteral("Soft Eraser")},
      },
      _workspace(workspace), _session(session), _rail(&rail), _panel(&panel), _canvas(&canvas), _studio(&studio),
      _colours(colours)
{
    _register_commands();
    _connect_panel();
    _connect_studio();
    // The canvas can change without a handler of this class being called. These three connections
    // cover a new or cleared selection, a history step and a replaced project; their arguments are
    // ignored because the sync reads the canvas afresh.
    connect_guarded_call(&canvas, &RasterCanvas::selection_changed, this, [this](bool) { _sync_tools(); });
    connect_guarded_call(&history, &HistoryController::stepped, this,
                         [this](const UndoCommand&, HistorySide) { _sync_tools(); });
    _session.on_replaced(this, [this] { _sync_tools(); });
}

void ToolHandling::attach(const BuiltMenus&)
{
    // Menus may be attached more than once, but the stored settings are restored only the first
    // time, so a later attach does not overwrite what the user has changed since. The flag is set
    // before the restore, so a nested attach does not start it again.
    if (!_restored) {
        _restored = true;
        _restore_creative_settings();
    }
    _sync_tools();
}

void ToolHandling::_register_commands()
{
    CommandRegistry& commands = _workspace.commands;
    // Each family gets its own command. The id is captured by value because the lambda runs long
    // after the loop's local string has gone.
    for (const ToolFamily& family : TOOL_FAMILIES) {
        const QString id = QString::fromLatin1(family.id);
        commands.add(family_command(id), [this, id] { _select_family(id); });
    }
    commands.add(QStringLiteral("activate_lasso_selection"), [this] { _activate_lasso_selection(); });
    commands.add(QStringLiteral("activate_rectangle_selection"), [this] { _activate_rectangle_selection(); });
    commands.add(QStringLiteral("gradient_tool_linear"),
                 [this] { _gradient_tool_requested(QStringLiteral("Linear Gradient")); });
    commands.add(QStringLiteral("gradient_tool_radial"),
                 [this] { _gradient_tool_requested(QStringLiteral("Radial Gradient")); });
    commands.add(QStringLiteral("edit_guides"), [this] { _edit_guides(); });
    commands.add(QStringLiteral("import_custom_stamp"), [this] { _import_custom_stamp(); });
    commands.add(QStringLiteral("import_custom_texture"), [this] { _import_custom_texture(); });
    commands.add(QStringLiteral("clear_custom_texture"), [this] { _clear_custom_texture(); });
    commands.add(QStringLiteral("show_brush_studio"), [this] {
        // The command does nothing unless the studio exists and sits in a FloatingToolWindow,
        // since only that type has show_panel.
        auto* window = _studio ? qobject_cast<FloatingToolWindow*>(_studio->window()) : nullptr;
        if (!window)
            return;
        // The window's scroll area never scrolls sideways: narrower than the studio, it would cut
        // its right side off. Widened before a first show places it, and after the geometry it
        // comes back with.
        const int wide_enough =
            _studio->minimumWidth() + window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window) + 2;
        // Only ever widens and keeps the height. With a studio minimum of 400 and a scroll bar of
        // 16 the limit is 418: a window 380 wide grows to 418, and one 500 wide is left alone.
        const auto widen = [window, wide_enough] {
            if (window->width() < wide_enough)
                window->resize(wide_enough, window->height());
        };
        widen();
        window->show_panel();
        widen();
    });
}

void ToolHandling::_connect_panel()
{
    using P = PropertiesPanel;
    PropertiesPanel* panel = _panel;
    connect_guarded(panel, &P::preset_requested, this, &ToolHandling::_set_preset);
    connect_guarded(panel, &P::shape_requested, this, &ToolHandling::_shape_changed);
    connect_guarded(panel, &P::selection_requested, this, &ToolHandling::_selection_mode_changed);
    connect_guarded(panel, &P::clear_selection_requested, this, &ToolHandling::_clear_canvas_selection);
    // The panel sends a slider position, while the studio sends the brush size itself, so the two
    // size requests need different handlers. Most other requests the two have in common share one.
    connect_guarded(panel, &P::size_requested, this, &ToolHandling::_size_changed);
    connect_guarded(panel, &P::pressure_requested, this, &ToolHandling::_pressure_options_changed);
    connect_guarded(panel, &P::pressure_dynamics_requested, this, &ToolHandling::_pressure_dynamics_changed);
    connect_guarded(panel, &P::stroke_taper_requested, this, &ToolHandling::_stroke_taper_changed);
    connect_guarded(panel, &P::brush_opacity_requested, this, &ToolHandling::_brush_opacity_changed);
    connect_guarded(panel, &P::brush_dynamics_requested, this, &ToolHandling::_brush_dynamics_changed);
    connect_guarded(panel, &P::colordrop_options_requested, this, &ToolHandling::_colordrop_options_changed);
    connect_guarded(panel, &P::guide_requested, this, &ToolHandling::_guide_options_changed);
}

void ToolHandling::_connect_studio()
{
    using F = FloatingBrushPanel;
    FloatingBrushPanel* studio = _studio;
    connect_guarded(studio, &F::preset_requested, this, &ToolHandling::_set_preset);
    connect_guarded(studio, &F::size_requested, this, &ToolHandling::_set_brush_size_direct);
    connect_guarded(studio, &F::brush_opacity_requested, this, &ToolHandling::_brush_opacity_changed);
    connect_guarded(studio, &F::pressure_requested, this, &ToolHandling::_pressure_options_changed);
    connect_guarded(studio, &F::pressure_dynamics_requested, this, &ToolHandling::_pressure_dynamics_changed);
    connect_guarded(studio, &F::stroke_taper_requested, this, &ToolHandling::_stroke_taper_changed);
    connect_guarded(studio, &F::dynamics_requested, this, &ToolHandling::_brush_dynamics_changed);
    // The lambda wraps the map in a QVariant, which is what _brush_advanced_changed takes and
    // checks.
    connect_guarded_call(studio, &F::advanced_dynamics_requested, this,
                         [this](const QVariantMap& values) { _brush_advanced_changed(values); });
    connect_guarded(studio, &F::custom_stamp_requested, this, &ToolHandling::_import_custom_stamp);
    connect_guarded(studio, &F::stamp_recolor_requested, this, &ToolHandling::_stamp_recolor_changed);
    connect_guarded(studio, &F::custom_texture_requested, this, &ToolHandling::_import_custom_texture);
    connect_guarded(studio, &F::custom_texture_clear_requested, this, &ToolHandling::_clear_custom_texture);
}

// The braces fill BrushStudioState by position, so this order must follow the order of its fields.
// Swapping two neighbours of the same type would still compile and show one value under the
// other's control. The last value, the colour, comes from the canvas and not from its brush.
BrushStudioState brush_studio_state(const RasterCanvas& canvas)
{
    const BrushEngine& b = canvas.brush();
    return {b.preset,
            b.size,
            b.flow,
            b.spacing_multiplier,
            b.streamline,
            b.scatter,
            b.rotation_jitter,
            b.follow_stroke_rotation,
            b.size_jitter,
            b.opacity_jitter,
            b.tilt_influence,
            b.texture_override,
            b.texture_scale,
            b.texture_strength,
            b.texture_contrast,
            b.texture_rotation,
            b.brush_opacity,
            b.stamp_recolor_enabled,
            b.pressure_curve,
            b.pressure_smoothing,
            b.tilt_enabled,
            b.size_pressure_enabled,
            b.opacity_pressure_enabled,
            b.minimum_size_ratio,
            b.minimum_opacity_ratio,
            b.start_taper_enabled,
            b.end_taper_enabled,
            b.taper_length_scale,
            b.pressure_sensitivity,
            canvas.color()};
}

// The key is given without its group: "flow" is stored as "creative/flow". Code that reads or
// removes an entry directly must spell out the whole key, as _clear_custom_texture does.
void ToolHandling::_write(const char* key, const QVariant& value)
{
    // No sync per step: Qt writes the store when the handle goes or on its own timer.
    _workspace.settings.setValue(QStringLiteral("creative/") + QLatin1String(key), value);
}

// --- Families and presets ---------------------------------------------------------------------

void ToolHandling::_select_family(const QString& family)
{
    if (!_canvas || !_panel)
        return;
    RasterCanvas& canvas = *_canvas;
    PropertiesPanel& panel = *_panel;
    // Drawing families are found in last_preset and reload the preset last used there. The
    // remaining families have no entry and fall through to the name tests, which mostly set a tool
    // mode.
    if (const auto remembered = last_preset.find(family); remembered != last_preset.end()) {
        _set_preset(remembered->second);
    } else if (family == QLatin1String("Hand")) {
        canvas.set_tool_mode(TOOL_MOVE);
    } else if (family == QLatin1String("Eyedropper")) {
        canvas.set_tool_mode(TOOL_EYEDROPPER);
    } else if (family == QLatin1String("Transform")) {
        canvas.set_tool_mode(TOOL_TRANSFORM);
    } else if (family == QLatin1String("Fill")) {
        canvas.set_tool_mode(TOOL_FILL);
    } else if (family == QLatin1String("Select")) {
        // Select, Shape and Gradient take their variant from the panel's combo box, so coming back
        // to the family brings back the variant shown there.
        _selection_mode_changed(panel.selection_combo->currentText());
    } else if (family == QLatin1String("Shape")) {
        _shape_changed(panel.shape_combo->currentText());
    } else if (family == QLatin1String("Text")) {
        // The mode is set first; editing then starts at once only if the active layer already
        // holds text.
        canvas.set_tool_mode(TOOL_TEXT);
        if (_session.project().scene().active_layer().is_text())
            canvas.edit_active_text();
    } else if (family == QLatin1String("Gradient")) {
        _gradient_tool_requested(panel.gradient_style_combo->currentText());
    } else if (family == QLatin1String("Guides")) {
        // Not silent: the toggle takes the guide route like a click.
        panel.guides_enabled_check->toggle();
    }
    // The rail is set from what the canvas is now doing, not from the id that was asked for. The
    // two can differ: Guides toggles a check box and need not change the tool mode, so the family
    // shown may stay the earlier one.
    _sync_tools();
}

void ToolHandling::_set_preset(const QString& name)
{
    // An unknown name is dropped before anything changes, so it neither reaches the canvas nor
    // replaces a remembered preset.
    if (!find_brush_preset(name) || !_canvas)
        return;
    _canvas->set_preset(name);
    if (name == QLatin1String("Colour Mixer"))
        _workspace.commands.run(QStringLiteral("show_color_mixer"));
    // Filed under the family worked out from the name, whichever family was active before. "Hard
    // Eraser" goes under Eraser Hard, so choosing that family later loads it again.
    last_preset[preset_family(name)] = name;
    _sync_tools();
}

// Copies state one way, from the canvas to the widgets, and can therefore be called repeatedly,
// also by handlers that call each other. The rail and the panel must exist; the studio is
// optional.
void ToolHandling::_sync_tools()
{
    if (!_canvas || !_rail || !_panel)
        return;
    const RasterCanvas& canvas = *_canvas;
    _rail->set_family(canvas_family(canvas));
    _rail->set_guide_active(canvas.guides_enabled());
    _panel->set_pivot_edit_checked(canvas.tool<TransformTool>().pivot_edit_mode());
    QComboBox* presets = _panel->preset_combo;
    // findText gives -1 for a preset the combo box does not list, and the box then keeps its
    // present entry. It is also left alone when it already shows the right row.
    if (const int row = presets->findText(canvas.brush_preset()); row >= 0 && row != presets->currentIndex())
        set_widget_value_safely(presets, canvas.brush_preset());
    if (_studio)
        _studio->set_state(brush_studio_state(canvas));
}

// --- Selection, shapes, gradient, guides ------------------------------------------------------

void ToolHandling::_shape_changed(const QString& name)
{
    if (_canvas)
        _canvas->set_shape_type(name);
    _sync_tools();
}

void ToolHandling::_selection_mode_changed(const QString& text)
{
    // Only the start of the text counts: "Lasso Select" gives the lasso, and everything else,
    // including an empty combo box, gives the rectangle.
    if (_canvas)
        _canvas->set_tool_mode(text.startsWith(QLatin1String("Lasso")) ? TOOL_SELECT_LASSO : TOOL_SELECT_RECT);
    _sync_tools();
}

void ToolHandling::_activate_lasso_selection()
{
    if (!_canvas || !_panel)
        return;
    // The combo box is changed as well as the mode because _select_family reads it later; without
    // this the Select family would return to the other kind of selection. The write is silent, as
    // the mode is set directly on the next line.
    set_widget_value_safely(_panel->selection_combo, QStringLiteral("Lasso Select"));
    _canvas->set_tool_mode(TOOL_SELECT_LASSO);
    _sync_tools();
    _workspace.status(QStringLiteral("Lasso Select (L)"));
}

void ToolHandling::_activate_rectangle_selection()
{
    if (!_canvas || !_panel)
        return;
    // Kept in step for the same reason as in the lasso command: the combo box is what the Select
    // family goes by next time.
    set_widget_value_safely(_panel->selection_combo, QStringLiteral("Rectangle Select"));
    _canvas->set_tool_mode(TOOL_SELECT_RECT);
    _sync_tools();
    _workspace.status(QStringLiteral("Rectangle Select (Shift+L)"));
}

void ToolHandling::_clear_canvas_selection()
{
    if (!_canvas)
        return;
    _canvas->clear_selection();
    _sync_tools();
    _workspace.status(QStringLiteral("Selection cleared"));
}

void ToolHandling::_gradient_tool_requested(const QString& style)
{
    if (!_canvas)
        return;
    // The gradient's second colour is read from the shared colour selection at the moment of the
    // request; the style is passed on as the text of the command or combo box.
    _canvas->set_gradient_options(style, _colours.secondary_color);
    _sync_tools();
    _workspace.status(QStringLiteral("Drag on the canvas to apply the gradient. Active selections constrain the result."));
}

void ToolHandling::_edit_guides()
{
    if (!_canvas || !_panel)
        return;
    PropertiesPanel& panel = *_panel;
    // Not silent: switching guides on here writes them like a click.
    panel.guides_enabled_check->setChecked(true);
    // Set explicitly because a check box that was already ticked emits nothing above, and the
    // guide route would then not run. The combo box counts from 0 and guide modes from 1, so its
    // first entry is mode 1.
    _canvas->set_guide_options(true, panel.guide_mode_combo->currentIndex() + 1,
                               panel.rulers_enabled_check->isChecked());
    // The mode comes after the guides are switched on, as guide editing goes with visible guides:
    // _guide_options_changed leaves this mode when they are switched off.
    _canvas->set_tool_mode(TOOL_GUIDE_EDIT);
    _sync_tools();
    _workspace.status(QStringLiteral("Drag yellow/magenta vanishing points, or drag elsewhere to move the horizon."));
}

// --- Size -------------------------------------------------------------------------------------

void ToolHandling::_size_changed(int position)
{
    if (!_canvas || !_panel)
        return;
    // The slider is where the value came from, so only the label is brought up to date.
    // brush_size_text gets the converted size, not the position.
    const double size = slider_to_brush(position);
    _canvas->set_brush_size(size);
    _panel->size_label->setText(brush_size_text(size));
}

void ToolHandling::_set_brush_size_direct(double size)
{
    if (!_canvas || !_panel)
        return;
    _canvas->set_brush_size(size);
    // The slider is moved silently. If it signalled, _size_changed would turn its whole-number
    // position back into a size and could replace the exact one just set.
    set_widget_value_safely(_panel->size_slider, brush_to_slider(size));
    _panel->size_label->setText(brush_size_text(size));
}

// --- Option routing ---------------------------------------------------------------------------

void ToolHandling::_pressure_options_changed(double curve, double smoothing, bool tilt)
{
    if (!_canvas || !_panel)
        return;
    // The option handlers share this order: canvas, settings, panel, sync. The panel is written
    // even though it may have sent the request, because the studio can send the same one and the
    // panel must then follow.
    _canvas->set_pressure_options(curve, smoothing, tilt);
    _write("pressureCurve", curve);
    _write("pressureSmoothing", smoothing);
    _write("tiltEnabled", tilt);
    set_widget_value_safely(_panel->pressure_curve, curve);
    // Smoothing is a fraction on the canvas and in the settings and a percent only on the panel,
    // so 0.35 is shown as 35. The curve is passed to its control unconverted.
    set_widget_value_safely(_panel->pressure_smoothing, percent(smoothing));
    set_widget_value_safely(_panel->tilt_check, tilt);
    _sync_tools();
}

void ToolHandling::_pressure_dynamics_changed(bool size_on, bool opacity_on, int minimum_size, int minimum_opacity)
{
    if (!_canvas || !_panel)
        return;
    // The two minimums are whole numbers and go unchanged to the canvas, the settings and the
    // panel; they must not be passed through percent.
    _canvas->set_pressure_dynamics(size_on, opacity_on, minimum_size, minimum_opacity);
    _write("sizePressure", size_on);
    _write("opacityPressure", opacity_on);
    _write("minimumPressureSize", minimum_size);
    _write("minimumPressureOpacity", minimum_opacity);
    set_widget_value_safely(_panel->size_pressure_check, size_on);
    set_widget_value_safely(_panel->opacity_pressure_check, opacity_on);
    set_widget_value_safely(_panel->minimum_pressure_size, minimum_size);
    set_widget_value_safely(_panel->minimum_pressure_opacity, minimum_opacity);
    _sync_tools();
}

void ToolHandling::_stroke_taper_changed(bool start, bool end, int length, int sensitivity)
{
    if (!_canvas || !_panel)
        return;
    // Length and sensitivity are already in the units the panel shows, so the same integers are
    // applied, stored and displayed.
    _canvas->set_stroke_taper(start, end, length, sensitivity);
    _write("startTaper", start);
    _write("endTaper", end);
    _write("taperLength", length);
    _write("pressureSensitivity", sensitivity);
    set_widget_value_safely(_panel->start_taper_check, start);
    set_widget_value_safely(_panel->end_taper_check, end);
    set_widget_value_safely(_panel->taper_length, length);
    set_widget_value_safely(_panel->pressure_sensitivity, sensitivity);
    _sync_tools();
}

void ToolHandling::_brush_opacity_changed(int value)
{
    if (!_canvas || !_panel)
        return;
    _canvas->set_brush_opacity(value);
    _write("brushOpacity", value);
    set_widget_value_safely(_panel->brush_opacity, value);
    _sync_tools();
}

void ToolHandling::_stamp_recolor_changed(bool on)
{
    if (!_canvas)
        return;
    // No panel control is written here; the studio learns the new state from the sync, which
    // includes the recolour flag.
    _canvas->set_stamp_recolor_enabled(on);
    _write("recolorStampWithBrushColor", on);
    _workspace.status(on ? QStringLiteral("Stamp recolour mode enabled")
                         : QStringLiteral("Stamp recolour mode disabled; source colours preserved"));
    _sync_tools();
}

void ToolHandling::_brush_dynamics_changed(double flow, double spacing, double streamline, double scatter,
                                           double rotation, bool follow)
{
    if (!_canvas || !_panel)
        return;
    // The canvas and the settings get the unrounded fractions. Rounding to percents happens only
    // for display in show_brush_dynamics, so it does not creep into the stored values.
    _canvas->set_brush_dynamics(flow, spacing, streamline, scatter, rotation, follow);
    _write("flow", flow);
    _write("spacing", spacing);
    _write("streamline", streamline);
    _write("scatter", scatter);
    _write("rotation", rotation);
    _write("followStrokeRotation", follow);
    show_brush_dynamics(*_panel, flow, spacing, streamline, scatter, rotation, follow);
    _sync_tools();
}

void ToolHandling::_brush_advanced_changed(const QVariant& values)
{
    // Anything other than a QVariantMap is ignored whole, before the canvas or the settings are
    // touched.
    if (!_canvas || values.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap map = values.toMap();
    // Gives the fallback when the key is absent or its value is not a number. The text "0.5"
    // converts to 0.5, while "abc" or a missing entry for tilt_influence gives 0.28.
    const auto real = [&map](const char* key, double fallback) {
        const QVariant value = map.value(QLatin1String(key));
        bool ok = false;
        const double number = value.toDouble(&ok);
        return value.isValid() && ok ? number : fallback;
    };
    // All eight values are set and stored on each call, so a sender must pass the complete map: a
    // key left out goes back to the fallback and does not keep its present value.
    const double size_jitter = real("size_jitter", 0.0);
    const double opacity_jitter = real("opacity_jitter", 0.0);
    const double tilt_influence = real("tilt_influence", 0.28);
    const QString texture = map.value(QStringLiteral("texture_override")).toString();
    const double scale = real("texture_scale", 1.0);
    const double strength = real("texture_strength", 1.0);
    const double contrast = real("texture_contrast", 1.0);
    const double rotation = real("texture_rotation", 0.0);
    _canvas->set_brush_advanced_dynamics(size_jitter, opacity_jitter, tilt_influence, texture, scale, strength,
                                         contrast, rotation);
    _write("sizeJitter", size_jitter);
    _write("opacityJitter", opacity_jitter);
    _write("tiltInfluence", tilt_influence);
    _write("textureOverride", texture);
    _write("textureScale", scale);
    _write("textureStrength", strength);
    _write("textureContrast", contrast);
    _write("textureRotation", rotation);
    // Only a repaint is asked for. Without a sync, this handler does not write the values back
    // into the studio that is sending them.
    _canvas->update();
}

void ToolHandling::_colordrop_options_changed(int threshold, int gap, bool contiguous, const QString& reference,
                                              int expand, int feather)
{
    if (!_canvas)
        return;
    // Applied and stored only. None of these options is part of what _sync_tools shows, so no sync
    // follows.
    _canvas->set_colordrop_options(threshold, gap, contiguous, reference, expand, feather);
    _write("colorDropThreshold", threshold);
    _write("colorDropGap", gap);
    _write("colorDropContiguous", contiguous);
    _write("colorDropReference", reference);
    _write("colorDropExpand", expand);
    _write("colorDropFeather", feather);
}

void ToolHandling::_guide_options_changed(bool enabled, int mode, bool rulers)
{
    if (!_canvas)
        return;
    _canvas->set_guide_options(enabled, mode, rulers);
    // Switching the guides off while they are being edited would leave a tool with nothing to
    // edit, so the canvas returns to drawing. Other modes are kept. This comes before the sync,
    // which then shows the family of the current preset.
    if (!enabled && _canvas->tool_mode() == TOOL_GUIDE_EDIT)
        _canvas->set_tool_mode(TOOL_DRAW);
    _write("perspectiveGuides", enabled);
    _write("guideMode", mode);
    _write("crossRulers", rulers);
    _sync_tools();
}

// --- Custom stamp and grain -------------------------------------------------------------------

void ToolHandling::_import_custom_stamp()
{
    if (!_canvas)
        return;
    const QString path = prompts.open_image(&_workspace.window, QStringLiteral("Import Custom Stamp"),
                                            QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp)"));
    if (path.isEmpty())
        return;
    // The path is stored only after a successful load, so a file that cannot be read leaves the
    // remembered stamp setting as it was.
    if (!_canvas->load_custom_stamp(path)) {
        prompts.warn(&_workspace.window, QStringLiteral("Custom Stamp"),
                     QStringLiteral("The selected image could not be loaded."));
        return;
    }
    // Remembered by its source; no copy is kept.
    _write("customStampPath", path);
    _sync_tools();
    _workspace.status(QStringLiteral("Custom stamp loaded. Adjust spacing, scatter, and rotation in Brush Studio."));
}

void ToolHandling::_import_custom_texture()
{
    if (!_canvas)
        return;
    const QString source = prompts.open_image(&_workspace.window, QStringLiteral("Import Custom Brush Grain"),
                                              QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.tif *.tiff)"));
    if (source.isEmpty())
        return;
    if (!_canvas->load_custom_texture(source)) {
        prompts.warn(&_workspace.window, QStringLiteral("Custom Grain"),
                     QStringLiteral("The selected texture could not be normalized and loaded."));
        return;
    }
    BrushEngine& brush = _canvas->brush();
    // The normalised mask is kept, not the source, so the grain comes back even when the source
    // has gone; the copy replaces the earlier one only once completely written.
    QString path = _custom_texture_storage_path();
    // The steps stop at the first failure, and without a commit QSaveFile discards what it has
    // written, leaving an earlier copy in place. An empty path means the folder could not be made
    // and counts as not saved.
    bool saved = false;
    if (!path.isEmpty()) {
        QSaveFile file(path);
        saved = file.open(QIODevice::WriteOnly) && brush.custom_texture.save(&file, "PNG") && file.commit();
    }
    // A failed save does not undo the import: the grain stays in use and the source's path is
    // remembered instead, so the setting may name either the program's copy or the user's own
    // file.
    if (!saved) {
        prompts.warn(&_workspace.window, QStringLiteral("Custom Grain"),
                     QStringLiteral("The texture loaded for this session, but its normalized copy could not be saved."));
        path = source;
    }
    // The path and the cache are settled before the studio is told, since its signal can lead
    // straight back into the canvas through _brush_advanced_changed.
    brush.custom_texture_path = path;
    // Successive imports are saved under the same file name, so the path alone cannot tell a new
    // grain from the one before it.
    brush.texture_cache.clear();
    _write("customTexturePath", path);
    _write("textureOverride", QStringLiteral("custom"));
    if (_studio) {
        // Not silent: a changed choice sends the studio's jitter and texture values on.
        _studio->set_texture_override(QStringLiteral("custom"));
        _studio->set_custom_texture_status(path);
    }
    _sync_tools();
    _workspace.status(QStringLiteral("Custom brush grain loaded and applied to compatible pencil and brush presets"));
}

void ToolHandling::_clear_custom_texture()
{
    if (!_canvas)
        return;
    _canvas->clear_custom_texture();
    const QString key = QStringLiteral("creative/customTexturePath");
    // Read before the entry is removed, because the path is still needed below to decide whether a
    // file is to be deleted.
    const QString stored = _workspace.settings.value(key).toString();
    _workspace.settings.remove(key);
    _write("textureOverride", QString());
    if (_studio) {
        _studio->set_texture_override(QString());
        _studio->set_custom_texture_status(QString());
    }
    // Only the program's own copy is deleted: a grain remembered by its source stays the user's.
    if (!stored.isEmpty()) {
        // Canonical paths resolve links and relative parts, so two spellings of one file compare
        // equal. A missing file gives an empty path, and the isEmpty test keeps two missing files
        // from counting as a match. A stored path to a picture in the user's own folder differs
        // from the program's copy and is kept.
        const QString own = QFileInfo(_custom_texture_storage_path()).canonicalFilePath();
        const QString named = QFileInfo(stored).canonicalFilePath();
        if (!own.isEmpty() && own == named && QFileInfo(named).isFile())
            QFile::remove(named);
    }
    _sync_tools();
    _workspace.status(QStringLiteral("Custom brush grain removed"));
}

// Names the one file that holds the saved grain, in the application data folder or, if the
// platform gives none, in a folder under the home directory. It also creates the folder, even when
// called only to compare paths, but does not promise that the file exists.
QString ToolHandling::_custom_texture_storage_path()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty())
        base = QDir::home().filePath(QStringLiteral(".morvane2d"));
    const QString folder = QDir(base).filePath(QStringLiteral("brush_textures"));
    // mkpath also succeeds when the folder is already there, so the empty result means that it
    // could not be created.
    if (!QDir().mkpath(folder))
        return {};
    return QDir(folder).filePath(QStringLiteral("custom_grain.png"));
}

} // namespace morvane
