/*
 * Builds the brush studio's controls, keeps a preview in step with them and sends the user's
 * changes as requests. The constructor creates the widgets with their start values, connects them,
 * then fills the preset list and draws the preview. A change in a control refreshes the preview
 * first and then, unless _syncing is set, emits a signal carrying the whole group the control
 * belongs to. set_state runs the other way: it writes a brush state into the widgets with _syncing
 * raised, so that nothing is sent back. Sliders hold whole numbers, mostly percentages, which are
 * converted to fractions where a request or the preview needs them.
 */
#include "ui/panels/floating_brush_panel.h"

#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include "core/brush/presets.h"
#include "core/util/numeric.h"
#include "ui/panels/brush_design_preview.h"
#include "ui/startup/failure_hooks.h"

namespace morvane {

// The label is shown and the key is stored as the combo box's item data, so a label can change
// freely while a key cannot. Row 0 is what set_state falls back to when it does not find a key.
const std::array<StudioTexture, 19> STUDIO_TEXTURES{{
    {"Preset texture", ""},     {"Dry brush", "dry"},      {"Graphite grain", "graphite"}, {"Charcoal", "charcoal"},
    {"Chalk", "chalk"},         {"Canvas", "canvas"},      {"Paper", "paper"},             {"Grain", "grain"},
    {"Crayon wax", "crayon"},   {"Soft pastel", "pastel"}, {"Felt tip", "felt"},           {"Oil bristle", "bristle"},
    {"Sponge", "sponge"},       {"Speckle", "speckle"},    {"Crosshatch", "crosshatch"},   {"Noise", "noise"},
    {"Watercolour", "watercolour"}, {"Gouache", "gouache"}, {"Custom texture", "custom"},
}};

namespace {

// The parent given here is provisional: adding the control to a form moves it under the widget
// that form lays out.
QSlider* slider(QWidget* parent, int low, int high, int value, const QString& tooltip)
{
    auto* control = new QSlider(Qt::Horizontal, parent);
    // The range has to come before the value, because setValue clamps to the range in force. With
    // Qt's default of 0 to 99, a start value of 100 would be stored as 99.
    control->setRange(low, high);
    control->setValue(value);
    control->setTracking(true);
    control->setMinimumWidth(170);
    control->setToolTip(tooltip);
    return control;
}

QCheckBox* check(QWidget* parent, const QString& text, bool on, const QString& tooltip = {})
{
    auto* control = new QCheckBox(text, parent);
    control->setChecked(on);
    if (!tooltip.isEmpty())
        control->setToolTip(tooltip);
    return control;
}

// Returns the form so that the caller can add rows; the box owns the form, and the layout's widget
// owns the box.
QFormLayout* group(QWidget* parent, QVBoxLayout* column, const QString& title)
{
    auto* box = new QGroupBox(title, parent);
    auto* form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    column->addWidget(box);
    return form;
}

// A fraction or multiplier as the whole percent a slider shows; "rounded" is halves to even.
int percent(double value) { return static_cast<int>(round_to_int(value * 100.0)); }

} // namespace

// The order matters: _build sets start values while nothing is connected, so they send no
// requests, and _connect needs the widgets to exist. The first category is already current once
// the combo box is filled, but no handler has seen it, so its presets are loaded explicitly.
FloatingBrushPanel::FloatingBrushPanel(QWidget* parent) : QWidget(parent)
{
    setMinimumWidth(430);
    _build();
    _connect();
    _rebuild_presets(category_combo->currentText());
    _refresh_preview();
}

// Creates widgets only and connects nothing. The ranges chosen here are also the limits for what
// set_state can show, since sliders and spin boxes clamp what they are given.
void FloatingBrushPanel::_build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(7, 7, 7, 7);
    outer->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Brush Studio"), this);
    title->setObjectName(QStringLiteral("PanelTitle"));
    auto* subtitle = new QLabel(QStringLiteral("Preset, stroke, pressure and grain controls"), this);
    subtitle->setObjectName(QStringLiteral("MutedLabel"));
    outer->addWidget(title);
    outer->addWidget(subtitle);
    preview = new BrushDesignPreview(this);
    outer->addWidget(preview);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the view, which is why the horizontal bar can be switched
    // off; only the height scrolls.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(2, 2, 4, 8);
    column->setSpacing(7);
    scroll->setWidget(content);
    // The stretch gives spare height to the scrolling part, so the title and the preview above it
    // stay in view.
    outer->addWidget(scroll, 1);

    auto* top = new QFormLayout();
    category_combo = new QComboBox(content);
    for (const auto& [category, names] : brush_categories())
        category_combo->addItem(category);
    preset_combo = new QComboBox(content);
    preset_combo->setMinimumContentsLength(24);
    // Positions 0 to 1000 are not pixels: brush_to_slider and slider_to_brush convert between a
    // position and a diameter, so small sizes are not squeezed into a few steps.
    size_slider = slider(content, 0, 1000, brush_to_slider(4.0), QStringLiteral("Realtime logarithmic brush diameter"));
    size_spin = new QDoubleSpinBox(content);
    // Set before range and value, because a double spin box rounds both to the decimals in force,
    // two by default; a size of 0.125 needs the third.
    size_spin->setDecimals(3);
    size_spin->setSingleStep(0.25);
    size_spin->setSuffix(QStringLiteral(" px"));
    size_spin->setRange(0.05, 256.0);
    size_spin->setValue(4.0);
    auto* diameter = new QHBoxLayout();
    diameter->addWidget(size_slider, 1);
    diameter->addWidget(size_spin);
    top->addRow(QStringLiteral("Category"), category_combo);
    top->addRow(QStringLiteral("Brush tip"), preset_combo);
    top->addRow(QStringLiteral("Diameter"), diameter);
    column->addLayout(top);

    QFormLayout* paint = group(content, column, QStringLiteral("Paint and Stroke"));
    opacity_slider = slider(content, 1, 100, 100, QStringLiteral("Final brush opacity"));
    flow_slider = slider(content, 1, 100, 100, QStringLiteral("Paint deposited by each stamp"));
    // A percentage of a multiplier, so 25 to 400 stands for 0.25 to 4.0 and 100 leaves the spacing
    // unchanged.
    spacing_slider = slider(content, 25, 400, 100, QStringLiteral("Stamp spacing multiplier"));
    streamline_slider = slider(content, 0, 95, 55, QStringLiteral("Stroke stabilization"));
    scatter_slider = slider(content, 0, 200, 0, QStringLiteral("Random offset around the stroke path"));
    rotation_slider = slider(content, 0, 180, 0, QStringLiteral("Random stamp rotation"));
    follow_check = check(content, QStringLiteral("Rotate tip along stroke"), true);
    recolor_check = check(content, QStringLiteral("Recolor Stamp With Brush Color"), false,
                          QStringLiteral("OFF preserves original stamp RGB/alpha exactly. ON tints stamps with the "
                                         "active brush color."));
    paint->addRow(QStringLiteral("Opacity"), opacity_slider);
    paint->addRow(QStringLiteral("Flow"), flow_slider);
    paint->addRow(QStringLiteral("Spacing"), spacing_slider);
    paint->addRow(QStringLiteral("StreamLine"), streamline_slider);
    paint->addRow(QStringLiteral("Scatter"), scatter_slider);
    paint->addRow(QStringLiteral("Rotation jitter"), rotation_slider);
    paint->addRow(follow_check);
    paint->addRow(recolor_check);

    QFormLayout* pressure = group(content, column, QStringLiteral("Pressure and Taper"));
    curve_spin = new QDoubleSpinBox(content);
    curve_spin->setDecimals(2);
    curve_spin->setSingleStep(0.05);
    curve_spin->setRange(0.35, 2.5);
    curve_spin->setValue(1.0);
    smoothing_slider = slider(content, 0, 92, 12, QStringLiteral("Pressure packet smoothing"));
    tilt_check = check(content, QStringLiteral("Tablet tilt enabled"), true);
    size_pressure_check = check(content, QStringLiteral("Pressure controls thickness"), true);
    opacity_pressure_check = check(content, QStringLiteral("Pressure controls opacity"), true);
    minimum_size_slider = slider(content, 0, 100, 2, QStringLiteral("Minimum pressure thickness"));
    minimum_opacity_slider = slider(content, 0, 100, 5, QStringLiteral("Minimum pressure opacity"));
    start_taper_check = check(content, QStringLiteral("Thin stroke start"), true);
    end_taper_check = check(content, QStringLiteral("Thin stroke end"), true);
    taper_slider = slider(content, 5, 200, 100, QStringLiteral("Pressure taper length"));
    sensitivity_slider = slider(content, 50, 200, 115, QStringLiteral("Pressure response sensitivity"));
    pressure->addRow(QStringLiteral("Pressure curve"), curve_spin);
    pressure->addRow(QStringLiteral("Smoothing"), smoothing_slider);
    pressure->addRow(tilt_check);
    pressure->addRow(size_pressure_check);
    pressure->addRow(opacity_pressure_check);
    pressure->addRow(QStringLiteral("Minimum thickness"), minimum_size_slider);
    pressure->addRow(QStringLiteral("Minimum opacity"), minimum_opacity_slider);
    pressure->addRow(start_taper_check);
    pressure->addRow(end_taper_check);
    pressure->addRow(QStringLiteral("Taper length"), taper_slider);
    pressure->addRow(QStringLiteral("Sensitivity"), sensitivity_slider);

    QFormLayout* dynamics = group(content, column, QStringLiteral("Dynamics"));
    size_jitter_slider = slider(content, 0, 95, 0, QStringLiteral("Random size variation"));
    opacity_jitter_slider = slider(content, 0, 95, 0, QStringLiteral("Random opacity variation"));
    tilt_influence_slider = slider(content, 0, 150, 28, QStringLiteral("Tablet tilt influence"));
    dynamics->addRow(QStringLiteral("Size jitter"), size_jitter_slider);
    dynamics->addRow(QStringLiteral("Opacity jitter"), opacity_jitter_slider);
    dynamics->addRow(QStringLiteral("Tilt influence"), tilt_influence_slider);

    QFormLayout* texture = group(content, column, QStringLiteral("Texture"));
    texture_combo = new QComboBox(content);
    // The key goes in as item data, where currentData reads it for requests and findData looks it
    // up when a state is loaded.
    for (const StudioTexture& row : STUDIO_TEXTURES)
        texture_combo->addItem(QString::fromUtf8(row.label), QString::fromLatin1(row.key));
    texture_scale_slider = slider(content, 25, 400, 100, QStringLiteral("Texture scale"));
    texture_strength_slider = slider(content, 5, 200, 100, QStringLiteral("Texture alpha strength"));
    texture_contrast_slider = slider(content, 25, 300, 100, QStringLiteral("Texture alpha contrast"));
    texture_rotation_slider = slider(content, 0, 359, 0, QStringLiteral("Texture rotation"));
    texture->addRow(QStringLiteral("Texture"), texture_combo);
    texture->addRow(QStringLiteral("Scale"), texture_scale_slider);
    texture->addRow(QStringLiteral("Strength"), texture_strength_slider);
    texture->addRow(QStringLiteral("Contrast"), texture_contrast_slider);
    texture->addRow(QStringLiteral("Rotation"), texture_rotation_slider);

    grain_status = new QLabel(QStringLiteral("No custom grain texture loaded"), content);
    grain_status->setObjectName(QStringLiteral("MutedLabel"));
    grain_status->setWordWrap(true);
    column->addWidget(grain_status);
    auto* buttons = new QHBoxLayout();
    import_stamp_button = new QPushButton(QStringLiteral("Import Stamp…"), content);
    import_grain_button = new QPushButton(QStringLiteral("Import Grain…"), content);
    remove_grain_button = new QPushButton(QStringLiteral("Remove Grain"), content);
    buttons->addWidget(import_stamp_button);
    buttons->addWidget(import_grain_button);
    buttons->addWidget(remove_grain_button);
    column->addLayout(buttons);
    column->addStretch(1);
}

// Handlers follow one pattern: refresh the preview, then send a request unless a state is being
// loaded. Controls that share a request are connected through the two list helpers below; the
// others have their own handler, since they send a single value or need extra steps.
void FloatingBrushPanel::_connect()
{
    using F = FloatingBrushPanel;
    // Passes `this` as the context object, which ties each connection to the panel's lifetime.
    const auto on = [this](auto* control, auto signal, auto handler) {
        connect_guarded_call(control, signal, this, handler);
    };
    // The helpers hold references to locals and are used only inside this method. The handlers
    // they connect outlive it, so those capture `this` and the member pointer by value.
    const auto each_slider = [&](std::initializer_list<QSlider*> controls, void (F::*request)()) {
        for (QSlider* control : controls)
            on(control, &QSlider::valueChanged, [this, request](int) { _changed(request); });
    };
    const auto each_check = [&](std::initializer_list<QCheckBox*> controls, void (F::*request)()) {
        for (QCheckBox* control : controls)
            on(control, &QCheckBox::toggled, [this, request](bool) { _changed(request); });
    };

    // Picking a category only refills the preset list; no preset is requested until the user picks
    // one.
    on(category_combo, &QComboBox::currentTextChanged, [this](const QString& category) {
        _rebuild_presets(category);
    });
    // Covers changes made by code as well, such as the one in set_state, and so only redraws.
    on(preset_combo, &QComboBox::currentTextChanged, [this](const QString&) { _refresh_preview(); });
    // The user's choice is the request, so the first preset a new category shows can be taken as
    // it stands.
    on(preset_combo, &QComboBox::activated, [this](int row) {
        const QString name = preset_combo->itemText(row);
        // Qt sends activated for a user's choice even when the row stays the same, so picking the
        // current preset again requests it again. A name without a preset behind it is dropped.
        if (!_syncing && find_brush_preset(name))
            Q_EMIT preset_requested(name);
    });
    // The slider follows without signalling. Otherwise its handler would turn the whole-number
    // position back into a diameter and overwrite the exact size just typed with the nearest
    // slider step.
    on(size_spin, &QDoubleSpinBox::valueChanged, [this](double size) {
        // The earlier blocking state is kept and put back, rather than set to false, so that a
        // block already set by a caller survives.
        const bool was_blocked = size_slider->blockSignals(true);
        size_slider->setValue(brush_to_slider(size));
        size_slider->blockSignals(was_blocked);
        _refresh_preview();
        if (!_syncing)
            Q_EMIT size_requested(size);
    });
    // The mirror image of the handler above, with the spin box silenced. The request carries the
    // converted size itself, while the preview reads the spin box, which has rounded it to three
    // decimals.
    on(size_slider, &QSlider::valueChanged, [this](int position) {
        const double size = slider_to_brush(position);
        const bool was_blocked = size_spin->blockSignals(true);
        size_spin->setValue(size);
        size_spin->blockSignals(was_blocked);
        _refresh_preview();
        if (!_syncing)
            Q_EMIT size_requested(size);
    });

    // Sent as a whole percentage, 1 to 100, unlike the flow in _emit_dynamics, which goes out as a
    // fraction.
    on(opacity_slider, &QSlider::valueChanged, [this](int percent) {
        _refresh_preview();
        if (!_syncing)
            Q_EMIT brush_opacity_requested(percent);
    });
    each_slider({flow_slider, spacing_slider, streamline_slider, scatter_slider, rotation_slider}, &F::_emit_dynamics);
    each_check({follow_check}, &F::_emit_dynamics);
    on(recolor_check, &QCheckBox::toggled, [this](bool on) {
        _refresh_preview();
        if (!_syncing)
            Q_EMIT stamp_recolor_requested(on);
    });
    on(curve_spin, &QDoubleSpinBox::valueChanged, [this](double) { _changed(&F::_emit_pressure); });
    each_slider({smoothing_slider}, &F::_emit_pressure);
    each_check({tilt_check}, &F::_emit_pressure);
    each_slider({minimum_size_slider, minimum_opacity_slider}, &F::_emit_pressure_dynamics);
    each_check({size_pressure_check, opacity_pressure_check}, &F::_emit_pressure_dynamics);
    each_slider({taper_slider, sensitivity_slider}, &F::_emit_stroke_taper);
    each_check({start_taper_check, end_taper_check}, &F::_emit_stroke_taper);
    // These sliders and the texture list below share one request, so moving any of them sends the
    // complete map from advanced_dynamics.
    each_slider({size_jitter_slider, opacity_jitter_slider, tilt_influence_slider, texture_scale_slider,
                 texture_strength_slider, texture_contrast_slider, texture_rotation_slider},
                &F::_emit_advanced);
    on(texture_combo, &QComboBox::currentIndexChanged, [this](int) { _changed(&F::_emit_advanced); });

    on(import_stamp_button, &QPushButton::clicked, [this] { Q_EMIT custom_stamp_requested(); });
    on(import_grain_button, &QPushButton::clicked, [this] { Q_EMIT custom_texture_requested(); });
    on(remove_grain_button, &QPushButton::clicked, [this] { Q_EMIT custom_texture_clear_requested(); });
}

// Replaces the list with the presets of one category and keeps the current preset if the new list
// has it too; otherwise the first one is shown. With an unknown category the list ends up empty
// and the current text with it.
void FloatingBrushPanel::_rebuild_presets(const QString& category)
{
    // Read before clear(), which would lose it.
    const QString current = preset_combo->currentText();
    QStringList names;
    for (const auto& [name, presets] : brush_categories())
        if (name == category)
            names = presets;
    {
        // Clearing and filling would otherwise report several passing selections, each redrawing
        // the preview; a single refresh after the block replaces them.
        const bool was_blocked = preset_combo->blockSignals(true);
        preset_combo->clear();
        preset_combo->addItems(names);
        const int row = names.indexOf(current);
        preset_combo->setCurrentIndex(row >= 0 ? row : 0);
        preset_combo->blockSignals(was_blocked);
    }
    _refresh_preview();
}

// Hands over the complete design each time instead of the one value that changed, so the preview
// cannot drift from the controls. The tilt and recolour switches are not part of it. Percentages
// become fractions, as in flow 80 to 0.8, while the two rotations keep their number and are only
// made doubles.
void FloatingBrushPanel::_refresh_preview()
{
    if (!preview)
        return;
    preview->set_design({
        {QStringLiteral("preset"), preset_combo->currentText()},
        {QStringLiteral("size"), size_spin->value()},
        {QStringLiteral("color"), _preview_color},
        {QStringLiteral("brush_opacity"), opacity_slider->value() / 100.0},
        {QStringLiteral("flow"), flow_slider->value() / 100.0},
        {QStringLiteral("spacing"), spacing_slider->value() / 100.0},
        {QStringLiteral("streamline"), streamline_slider->value() / 100.0},
        {QStringLiteral("scatter"), scatter_slider->value() / 100.0},
        {QStringLiteral("rotation_jitter"), double(rotation_slider->value())},
        {QStringLiteral("follow"), follow_check->isChecked()},
        {QStringLiteral("size_jitter"), size_jitter_slider->value() / 100.0},
        {QStringLiteral("opacity_jitter"), opacity_jitter_slider->value() / 100.0},
        {QStringLiteral("tilt_influence"), tilt_influence_slider->value() / 100.0},
        {QStringLiteral("texture"), texture_combo->currentData().toString()},
        {QStringLiteral("texture_scale"), texture_scale_slider->value() / 100.0},
        {QStringLiteral("texture_strength"), texture_strength_slider->value() / 100.0},
        {QStringLiteral("texture_contrast"), texture_contrast_slider->value() / 100.0},
        {QStringLiteral("texture_rotation"), double(texture_rotation_slider->value())},
        {QStringLiteral("pressure_curve"), curve_spin->value()},
        {QStringLiteral("pressure_smoothing"), smoothing_slider->value() / 100.0},
        {QStringLiteral("size_pressure"), size_pressure_check->isChecked()},
        {QStringLiteral("opacity_pressure"), opacity_pressure_check->isChecked()},
        {QStringLiteral("minimum_size"), minimum_size_slider->value() / 100.0},
        {QStringLiteral("minimum_opacity"), minimum_opacity_slider->value() / 100.0},
        {QStringLiteral("start_taper"), start_taper_check->isChecked()},
        {QStringLiteral("end_taper"), end_taper_check->isChecked()},
        {QStringLiteral("taper_length"), taper_slider->value() / 100.0},
        {QStringLiteral("pressure_sensitivity"), sensitivity_slider->value() / 100.0},
    });
}

// Takes the request as a member pointer so that the list helpers in _connect can share it. The
// preview is refreshed even while a state is loading; only the request is held back.
void FloatingBrushPanel::_changed(void (FloatingBrushPanel::*request)())
{
    _refresh_preview();
    if (!_syncing)
        (this->*request)();
}

// Units differ between the requests: smoothing is sent as a fraction here, so 12 on the slider
// goes out as 0.12.
void FloatingBrushPanel::_emit_pressure()
{
    Q_EMIT pressure_requested(curve_spin->value(), smoothing_slider->value() / 100.0, tilt_check->isChecked());
}

// The two minimums go out as whole percentages, straight from the sliders, and not as fractions.
void FloatingBrushPanel::_emit_pressure_dynamics()
{
    Q_EMIT pressure_dynamics_requested(size_pressure_check->isChecked(), opacity_pressure_check->isChecked(),
                                       minimum_size_slider->value(), minimum_opacity_slider->value());
}

// Taper length and sensitivity are whole percentages too; 115 means 1.15 times.
void FloatingBrushPanel::_emit_stroke_taper()
{
    Q_EMIT stroke_taper_requested(start_taper_check->isChecked(), end_taper_check->isChecked(), taper_slider->value(),
                                  sensitivity_slider->value());
}

// The first four numbers are fractions or multipliers; the rotation is the slider's own number,
// not divided.
void FloatingBrushPanel::_emit_dynamics()
{
    Q_EMIT dynamics_requested(flow_slider->value() / 100.0, spacing_slider->value() / 100.0,
                              streamline_slider->value() / 100.0, scatter_slider->value() / 100.0,
                              rotation_slider->value(), follow_check->isChecked());
}

void FloatingBrushPanel::_emit_advanced() { Q_EMIT advanced_dynamics_requested(advanced_dynamics()); }

// The body of the request sent by _emit_advanced, also callable by itself to read the current
// settings. The texture key is named "texture_override" here but "texture" in the preview's map,
// so the two maps are not interchangeable.
QVariantMap FloatingBrushPanel::advanced_dynamics() const
{
    return {
        {QStringLiteral("size_jitter"), size_jitter_slider->value() / 100.0},
        {QStringLiteral("opacity_jitter"), opacity_jitter_slider->value() / 100.0},
        {QStringLiteral("tilt_influence"), tilt_influence_slider->value() / 100.0},
        {QStringLiteral("texture_override"), texture_combo->currentData().toString()},
        {QStringLiteral("texture_scale"), texture_scale_slider->value() / 100.0},
        {QStringLiteral("texture_strength"), texture_strength_slider->value() / 100.0},
        {QStringLiteral("texture_contrast"), texture_contrast_slider->value() / 100.0},
        {QStringLiteral("texture_rotation"), double(texture_rotation_slider->value())},
    };
}

// Writes the state through the ordinary setters, so the widgets' handlers still run but find
// _syncing set and send nothing. The guard's destructor drops the flag and then redraws once,
// which also brings in the preview colour: that is assigned last and has no signal of its own.
// Values outside a control's range are clamped, so a spacing of 5.0 becomes 500 and shows as 400.
void FloatingBrushPanel::set_state(const BrushStudioState& s)
{
    // Cleared however the writes end, so that the studio never stays mute.
    struct Syncing {
        FloatingBrushPanel& panel;
        explicit Syncing(FloatingBrushPanel& p) : panel(p) { panel._syncing = true; }
        ~Syncing()
        {
            panel._syncing = false;
            panel._refresh_preview();
        }
    } syncing(*this);

    // A null result means the preset is unknown; a fixed category is then shown so that the lists
    // still have content.
    const BrushPreset* row = find_brush_preset(s.preset);
    const QString category = row ? row->category : QStringLiteral("Pencils");
    {
        // Silenced because the list is rebuilt explicitly below. Relying on the signal would not
        // be enough, as it is not sent when the category stays the same.
        const bool was_blocked = category_combo->blockSignals(true);
        category_combo->setCurrentText(category);
        category_combo->blockSignals(was_blocked);
    }
    _rebuild_presets(category);
    // The list must already hold the right category, since a combo box that is not editable
    // ignores a text it does not contain. For an unknown preset the row chosen by _rebuild_presets
    // therefore stays.
    preset_combo->setCurrentText(s.preset);
    size_spin->setValue(s.size);
    // The spin box's handler has normally moved the slider here already, so this changes nothing
    // and the slider does not write its stepped size over the exact one.
    size_slider->setValue(brush_to_slider(s.size));

    recolor_check->setChecked(s.stamp_recolor);
    opacity_slider->setValue(percent(s.brush_opacity));
    flow_slider->setValue(percent(s.flow));
    spacing_slider->setValue(percent(s.spacing));
    streamline_slider->setValue(percent(s.streamline));
    scatter_slider->setValue(percent(s.scatter));
    rotation_slider->setValue(static_cast<int>(round_to_int(s.rotation)));
    follow_check->setChecked(s.follow);
    size_jitter_slider->setValue(percent(s.size_jitter));
    opacity_jitter_slider->setValue(percent(s.opacity_jitter));
    tilt_influence_slider->setValue(percent(s.tilt_influence));
    // findData gives -1 for a key that is not in the list, and setting that index would leave the
    // combo box without a selection.
    const int texture = texture_combo->findData(s.texture_override);
    texture_combo->setCurrentIndex(texture >= 0 ? texture : 0);
    texture_scale_slider->setValue(percent(s.texture_scale));
    texture_strength_slider->setValue(percent(s.texture_strength));
    texture_contrast_slider->setValue(percent(s.texture_contrast));
    // Wrapped instead of clamped, because angles repeat: -30 becomes 330 and 360 becomes 0. The %
    // operator would leave -30, which the slider would clamp to 0.
    texture_rotation_slider->setValue(static_cast<int>(floor_mod(round_to_int(s.texture_rotation), std::int64_t{360})));
    curve_spin->setValue(s.pressure_curve);
    smoothing_slider->setValue(percent(s.pressure_smoothing));
    tilt_check->setChecked(s.tilt_enabled);
    size_pressure_check->setChecked(s.size_pressure);
    opacity_pressure_check->setChecked(s.opacity_pressure);
    minimum_size_slider->setValue(percent(s.minimum_size));
    minimum_opacity_slider->setValue(percent(s.minimum_opacity));
    start_taper_check->setChecked(s.start_taper);
    end_taper_check->setChecked(s.end_taper);
    taper_slider->setValue(percent(s.taper_length));
    sensitivity_slider->setValue(percent(s.pressure_sensitivity));
    // An invalid colour keeps the one shown before.
    if (s.color.isValid())
        _preview_color = s.color;
}

// Changes only the preview and sends no request, as no control is involved.
void FloatingBrushPanel::set_preview_color(const QColor& color)
{
    if (!color.isValid())
        return;
    _preview_color = color;
    _refresh_preview();
}

// Does not raise _syncing, unlike set_state: a change of row runs the combo box's handler and so
// sends advanced_dynamics_requested. Choosing the row already current sends nothing, and an
// unknown key leaves the selection alone.
void FloatingBrushPanel::set_texture_override(const QString& key)
{
    const int row = texture_combo->findData(key);
    if (row >= 0)
        texture_combo->setCurrentIndex(row);
}

// Only changes the text; the texture selection is left as it is.
void FloatingBrushPanel::set_custom_texture_status(const QString& path)
{
    // The part after the last slash, so "grain/paper.png" shows as "paper.png". An empty path, or
    // one ending in a slash, has no file name and brings back the text for no texture.
    const QString name = QFileInfo(path).fileName();
    grain_status->setText(name.isEmpty() ? QStringLiteral("No custom grain texture loaded")
                                         : QStringLiteral("Custom grain: ") + name);
}

} // namespace morvane
