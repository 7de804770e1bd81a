// The properties panel's Tool page: its controls, ranges, defaults and tooltips, and the request
// each control drives.

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "core/brush/presets.h"
#include "ui/panels/color_drag.h"
#include "ui/panels/ghost_colors.h"
#include "ui/panels/properties_panel.h"
#include "ui/startup/failure_hooks.h"

namespace morvane {

namespace {

// The range goes in before the value because a slider clamps to its current range, 0 to 99 by
// default. With 50 to 200 and a start of 115, setting the value first would leave it at 99.
QSlider* slider(QWidget* parent, int low, int high, int value, const QString& tip = {})
{
    auto* control = new QSlider(Qt::Horizontal, parent);
    control->setRange(low, high);
    control->setSingleStep(1);
    control->setValue(value);
    if (!tip.isEmpty())
        control->setToolTip(tip);
    return control;
}

// Range before value, as for `slider`: a start outside the default 0 to 99 would otherwise be
// clamped before the real limits are known.
QSpinBox* spin(QWidget* parent, int low, int high, int value)
{
    auto* control = new QSpinBox(parent);
    control->setRange(low, high);
    control->setValue(value);
    return control;
}

// Decimals come first because the spin box rounds its limits and value to them. Two places are
// just enough for limits such as 0.35 and steps of 0.05; a finer step such as 0.005 would need
// more.
QDoubleSpinBox* real_spin(QWidget* parent, double low, double high, double value, double step = 1.0)
{
    auto* control = new QDoubleSpinBox(parent);
    control->setDecimals(2);
    control->setRange(low, high);
    control->setSingleStep(step);
    control->setValue(value);
    return control;
}

QCheckBox* check(QWidget* parent, const QString& caption, bool checked)
{
    auto* control = new QCheckBox(caption, parent);
    control->setChecked(checked);
    return control;
}

// Adding entries to an empty combo selects the first one, so the order of `entries` also picks the
// default. Several of these combos send their visible text as the request's argument, so rewording
// an entry changes what the receiver gets.
QComboBox* combo(QWidget* parent, const QStringList& entries, const QString& tip = {})
{
    auto* control = new QComboBox(parent);
    control->addItems(entries);
    if (!tip.isEmpty())
        control->setToolTip(tip);
    return control;
}

// `checkable` decides which signal is useful: a checkable button keeps its state and emits toggled
// when it flips, while a plain one gives only clicks. Checkable buttons start unchecked.
QPushButton* button(QWidget* parent, const QString& caption, const QString& tip = {}, bool checkable = false)
{
    auto* control = new QPushButton(caption, parent);
    if (!tip.isEmpty())
        control->setToolTip(tip);
    control->setCheckable(checkable);
    return control;
}

QGroupBox* box(QWidget* parent, const QString& title)
{
    return new QGroupBox(title, parent);
}

// Installs the layout on `group`, so it is called once for a box. The growth policy lets sliders
// and combos fill the column instead of stopping at their size hint.
QFormLayout* form(QGroupBox* group)
{
    auto* layout = new QFormLayout(group);
    layout->setContentsMargins(8, 10, 8, 8);
    layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return layout;
}

// Installs the layout on `group` with margins given in Qt's order: left, top, right, bottom.
// Spacing stays at the style's default unless the caller sets it.
QGridLayout* grid(QGroupBox* group, int left, int top, int right, int bottom)
{
    auto* layout = new QGridLayout(group);
    layout->setContentsMargins(left, top, right, bottom);
    return layout;
}

} // namespace

// Creates the controls and stores them in the panel's members, with their starting values but no
// connections. `_connect_tool_page` uses those members, so it has to run after this; that order
// also keeps the starting values from being sent as requests.
void PropertiesPanel::_build_tool_page()
{
    tool_page = new QScrollArea(this);
    // The page follows the viewport's width. With the horizontal bar switched off, a page whose
    // minimum width exceeded the viewport would have its right part out of view with no bar to
    // reach it.
    tool_page->setWidgetResizable(true);
    tool_page->setFrameShape(QFrame::NoFrame);
    tool_page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tool_page->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* page = new QWidget(tool_page);
    // The vertical Maximum policy keeps the page from growing past its size hint in a tall panel,
    // so the boxes are not pulled apart.
    page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    // Placed while still empty: the page's size is worked out once, when it is first laid out
    // with the style it is shown in, rather than also here for every control.
    tool_page->setWidget(page);
    auto* rows = new QVBoxLayout(page);
    rows->setContentsMargins(8, 8, 8, 10);
    rows->setSpacing(8);
    // Each builder appends to the same column, so the order of these calls is the order of the
    // sections from top to bottom.
    _build_brush_rows(page, rows);
    _build_brush_boxes(page, rows);
    _build_selection_box(page, rows);
    _build_guide_and_text_boxes(page, rows);
    _build_onion_and_canvas_boxes(page, rows);
    rows->addStretch(1);
    // Combos sized by their longest entry would widen the page past the panel and hide its
    // right edge: they take the column's width and elide instead. (Their size-adjust policy would
    // do the same but builds every popup at once, a quarter of the panel's construction.)
    for (QComboBox* list : page->findChildren<QComboBox*>()) {
        // The search is recursive and also finds the font combo, which is a QComboBox subclass. It
        // must follow the builders, since a combo added later would keep its wide size hint.
        // Ignored drops the horizontal hint, the vertical policy is kept, and the 64 pixel minimum
        // stops a list from collapsing in a narrow column.
        list->setSizePolicy(QSizePolicy::Ignored, list->sizePolicy().verticalPolicy());
        list->setMinimumWidth(64);
    }
}

// These rows sit directly on the page, outside any group box: preset list, size with its readout,
// and the colour button beside the eyedropper.
void PropertiesPanel::_build_brush_rows(QWidget* page, QVBoxLayout* rows)
{
    rows->addWidget(new QLabel(QStringLiteral("Brush preset"), page));
    preset_combo = new QComboBox(page);
    preset_combo->setMaxVisibleItems(24);
    // The rows are made before the combo sees them: one model change instead of one per row.
    auto* presets = new QStandardItemModel(preset_combo);
    for (const auto& [category, names] : brush_categories()) {
        for (const QString& name : names) {
            // The combo shows one flat list in category order; the category survives only as the
            // row's tooltip. The model takes ownership of the row when it is appended, and the
            // model itself belongs to the combo.
            auto* row = new QStandardItem(name);
            row->setToolTip(category);
            presets->appendRow(row);
        }
    }
    // Setting the model also selects its first enabled row, so the first brush of the first
    // category becomes current. Once the combo is connected, the same call would send a preset
    // request.
    preset_combo->setModel(presets);
    rows->addWidget(preset_combo);

    auto* size_row = new QHBoxLayout();
    size_row->addWidget(new QLabel(QStringLiteral("Size"), page));
    size_row->addStretch(1);
    // Written by hand to match the slider's starting size of 4.0 below; change both together.
    // Moving the slider only emits a request, so the readout has to be updated by whoever handles
    // it.
    size_label = new QLabel(QStringLiteral("4.0 px"), page);
    size_row->addWidget(size_label);
    rows->addLayout(size_row);
    // The slider holds a position from 0 to 1000, not a pixel size; `brush_to_slider` converts the
    // size to that position.
    size_slider = slider(page, 0, 1000, brush_to_slider(4.0));
    rows->addWidget(size_slider);

    auto* color_row = new QHBoxLayout();
    color_button = new ColorDropButton(QStringLiteral("Drawing Color"), page);
    color_row->addWidget(color_button, 1);
    eyedropper_button = button(page, QStringLiteral("Eyedropper"));
    color_row->addWidget(eyedropper_button);
    rows->addLayout(color_row);
}

// Adds three boxes: fill options, tablet response and brush dynamics. Controls are created with
// their defaults first and placed afterwards, so reordering rows does not touch ranges or starting
// values.
void PropertiesPanel::_build_brush_boxes(QWidget* page, QVBoxLayout* rows)
{
    QGroupBox* fill = box(page, QStringLiteral("Fill Brush"));
    fill->setToolTip(QStringLiteral("Click or drag across enclosed regions, then release to apply the final fill."));
    QGridLayout* fill_grid = grid(fill, 8, 10, 8, 8);
    fill_grid->setHorizontalSpacing(7);
    fill_grid->setVerticalSpacing(5);
    // The start of 18 is repeated in the "18%" label next to it. The label does not follow the
    // slider by itself, so the two literals must agree.
    colordrop_threshold = slider(fill, 0, 100, 18);
    colordrop_threshold_label = new QLabel(QStringLiteral("18%"), fill);
    colordrop_gap = spin(fill, 0, 8, 0);
    colordrop_reference = new QComboBox(fill);
    // Each entry carries a key as item data beside its visible text, so the wording can change
    // without changing the key. The first entry added, "all", is the default.
    colordrop_reference->addItem(QStringLiteral("All visible layers"), QStringLiteral("all"));
    colordrop_reference->addItem(QStringLiteral("Current layer"), QStringLiteral("current"));
    colordrop_reference->addItem(QStringLiteral("Reference layers"), QStringLiteral("reference"));
    colordrop_contiguous = check(fill, QStringLiteral("Contiguous region"), true);
    colordrop_expand = spin(fill, 0, 12, 1);
    colordrop_feather = spin(fill, 0, 12, 0);
    fill_grid->addWidget(new QLabel(QStringLiteral("Threshold"), fill), 0, 0);
    fill_grid->addWidget(colordrop_threshold, 0, 1);
    fill_grid->addWidget(colordrop_threshold_label, 0, 2);
    fill_grid->addWidget(new QLabel(QStringLiteral("Close gap"), fill), 1, 0);
    fill_grid->addWidget(colordrop_gap, 1, 1);
    fill_grid->addWidget(new QLabel(QStringLiteral("Reference"), fill), 2, 0);
    fill_grid->addWidget(colordrop_reference, 2, 1);
    // Spans all three columns; the third column otherwise holds just the threshold's percentage.
    fill_grid->addWidget(colordrop_contiguous, 3, 0, 1, 3);
    fill_grid->addWidget(new QLabel(QStringLiteral("Expand"), fill), 4, 0);
    fill_grid->addWidget(colordrop_expand, 4, 1);
    fill_grid->addWidget(new QLabel(QStringLiteral("Feather"), fill), 5, 0);
    fill_grid->addWidget(colordrop_feather, 5, 1);
    rows->addWidget(fill);

    QGroupBox* tablet = box(page, QStringLiteral("Tablet response"));
    QFormLayout* tablet_form = form(tablet);
    tablet_form->setHorizontalSpacing(8);
    tablet_form->setVerticalSpacing(6);
    // The range is lopsided around the neutral-looking start of 1.0: 0.65 below it and 1.5 above,
    // in steps of 0.05.
    pressure_curve = real_spin(tablet, 0.35, 2.5, 1.0, 0.05);
    pressure_smoothing = slider(tablet, 0, 92, 12);
    size_pressure_check = check(tablet, QStringLiteral("Pressure controls size"), true);
    // This floor stops at 95 while the opacity floor below goes up to 100, so the two ranges are
    // not interchangeable.
    minimum_pressure_size =
        slider(tablet, 0, 95, 2, QStringLiteral("Minimum stroke width at the lightest tablet pressure"));
    opacity_pressure_check = check(tablet, QStringLiteral("Pressure controls opacity"), true);
    minimum_pressure_opacity =
        slider(tablet, 0, 100, 5, QStringLiteral("Minimum brush opacity at the lightest tablet pressure"));
    start_taper_check = check(tablet, QStringLiteral("Thin stroke start"), true);
    end_taper_check = check(tablet, QStringLiteral("Thin stroke ending"), true);
    taper_length = slider(tablet, 25, 200, 100, QStringLiteral("Length of the pressure taper at both ends"));
    pressure_sensitivity =
        slider(tablet, 50, 200, 115,
               QStringLiteral("Higher values keep light pressure thinner and preserve firm-pressure thickness"));
    tilt_check = check(tablet, QStringLiteral("Use pen tilt"), true);
    tablet_form->addRow(QStringLiteral("Curve"), pressure_curve);
    tablet_form->addRow(QStringLiteral("Smoothing"), pressure_smoothing);
    // A row added without a label lets the check box span both columns of the form; rows with a
    // text get a label built by the form.
    tablet_form->addRow(size_pressure_check);
    tablet_form->addRow(QStringLiteral("Minimum size"), minimum_pressure_size);
    tablet_form->addRow(opacity_pressure_check);
    tablet_form->addRow(QStringLiteral("Minimum opacity"), minimum_pressure_opacity);
    tablet_form->addRow(start_taper_check);
    tablet_form->addRow(end_taper_check);
    tablet_form->addRow(QStringLiteral("Taper length"), taper_length);
    tablet_form->addRow(QStringLiteral("Pressure sensitivity"), pressure_sensitivity);
    tablet_form->addRow(tilt_check);
    rows->addWidget(tablet);

    QGroupBox* dynamics = box(page, QStringLiteral("Smooth brush dynamics"));
    QFormLayout* dynamics_form = form(dynamics);
    // Opacity and flow start at 1 rather than 0, so neither slider can ask for a fully invisible
    // brush.
    brush_opacity = slider(dynamics, 1, 100, 100,
                           QStringLiteral("Independent brush opacity. This does not change layer opacity or selected "
                                          "colour."));
    brush_flow = slider(dynamics, 1, 100, 100);
    brush_spacing = slider(dynamics, 25, 400, 100);
    brush_streamline = slider(dynamics, 0, 95, 55);
    brush_scatter = slider(dynamics, 0, 200, 0);
    brush_rotation_jitter = slider(dynamics, 0, 180, 0);
    // On by default, and sent in the same request as the five sliders above it from flow to
    // rotation jitter.
    follow_stroke_rotation = check(dynamics, QStringLiteral("Rotate stamp along stroke"), true);
    import_stamp_button = button(dynamics, QStringLiteral("Import Custom Stamp PNG"),
                                 QStringLiteral("Load a PNG/JPG alpha shape and activate Custom Stamp"));
    dynamics_form->addRow(QStringLiteral("Brush opacity"), brush_opacity);
    dynamics_form->addRow(QStringLiteral("Flow"), brush_flow);
    dynamics_form->addRow(QStringLiteral("Spacing"), brush_spacing);
    dynamics_form->addRow(QStringLiteral("StreamLine"), brush_streamline);
    dynamics_form->addRow(QStringLiteral("Scatter"), brush_scatter);
    dynamics_form->addRow(QStringLiteral("Rotation"), brush_rotation_jitter);
    dynamics_form->addRow(follow_stroke_rotation);
    dynamics_form->addRow(import_stamp_button);
    rows->addWidget(dynamics);
}

// Builds one two-column grid for selection, transform, symmetry and shape controls. The widgets
// are created first and the grid is filled at the end, so the block of cell coordinates is the
// single place that shows the visual order.
void PropertiesPanel::_build_selection_box(QWidget* page, QVBoxLayout* rows)
{
    QGroupBox* selection = box(page, QStringLiteral("Selection and shape"));
    QGridLayout* cells = grid(selection, 8, 10, 8, 8);
    cells->setSpacing(6);
    // Equal stretch gives the paired buttons, such as the two flips, the same claim on spare width
    // whatever their captions.
    cells->setColumnStretch(0, 1);
    cells->setColumnStretch(1, 1);
    selection_combo =
        combo(selection, {QStringLiteral("Rectangle Select"), QStringLiteral("Lasso Select")},
              QStringLiteral("Rectangle Select: Shift+L. Lasso Select: L. Switching directly to Pencil/Brush releases "
                             "the selection for free drawing."));
    shape_combo = combo(selection, {QStringLiteral("Line"), QStringLiteral("Rectangle"), QStringLiteral("Circle"),
                                    QStringLiteral("Ellipse"), QStringLiteral("Polygon"), QStringLiteral("Arrow"),
                                    QStringLiteral("Speech Bubble"), QStringLiteral("Comic Burst")});
    selection_operation_combo =
        combo(selection,
              {QStringLiteral("Replace"), QStringLiteral("Add"), QStringLiteral("Subtract"), QStringLiteral("Intersect")},
              QStringLiteral("Shift temporarily adds; Alt temporarily subtracts; Shift+Alt intersects"));
    // The chosen entry's text is the argument of `transform_mode_requested`, so these strings act
    // as identifiers as well as captions. "Translate XY" is first and therefore the default.
    transform_mode_combo =
        combo(selection,
              {QStringLiteral("Translate XY"), QStringLiteral("Translate X"), QStringLiteral("Translate Y"),
               QStringLiteral("Scale Uniform"), QStringLiteral("Scale X"), QStringLiteral("Scale Y"),
               QStringLiteral("Rotate")},
              QStringLiteral("Transform gizmo: drag the center to translate freely; red/green axes translate X/Y; axis "
                             "squares scale X/Y; the diagonal square scales uniformly; the rotation ring rotates. "
                             "Alt-click moves the pivot. Shift-drag rotates and Ctrl-drag scales uniformly."));
    transform_button = button(selection, QStringLiteral("Numeric Translate / Scale / Rotate"),
                              QStringLiteral("Enter independent Translate X/Y, Scale X/Y, rotation, and pivot values"));
    // The last argument makes this button checkable: it stays pressed while pivot editing is on.
    // The reset button next to it is a plain click.
    pivot_edit_button = button(selection, QStringLiteral("Edit Pivot (D)"),
                               QStringLiteral("Toggle free pivot editing. Drag anywhere on the canvas to set the "
                                              "selected object's transform pivot."),
                               true);
    pivot_reset_button = button(selection, QStringLiteral("Reset Pivot (Shift+D)"),
                                QStringLiteral("Reset the pivot to the current selection bounding-box center"));
    flip_horizontal_button = button(selection, QStringLiteral("Flip Horizontal"));
    flip_vertical_button = button(selection, QStringLiteral("Flip Vertical"));
    rotate_ccw_button = button(selection, QStringLiteral("Rotate CCW"));
    rotate_cw_button = button(selection, QStringLiteral("Rotate CW"));
    crop_selection_button = button(selection, QStringLiteral("Crop Active Layer to Selection"),
                                   QStringLiteral("Keep only active-layer pixels inside the drawing selection"));
    clear_selection_button = button(selection, QStringLiteral("Clear Selection"));

    // A box nested inside the selection box, with its own grid; it takes one full-width cell of
    // the outer grid further down.
    QGroupBox* symmetry = box(selection, QStringLiteral("Symmetry"));
    QGridLayout* symmetry_cells = grid(symmetry, 7, 9, 7, 7);
    symmetry_x_check = check(symmetry, QStringLiteral("X symmetry"), false);
    symmetry_y_check = check(symmetry, QStringLiteral("Y symmetry"), false);
    radial_symmetry_check = check(symmetry, QStringLiteral("Radial symmetry"), false);
    radial_copies_spin = spin(symmetry, 2, 24, 6);
    // Must match the radial check box, which starts unchecked. The handler that couples them runs
    // only when the check box changes, so a different default there needs a different one here.
    radial_copies_spin->setEnabled(false);
    symmetry_cells->addWidget(symmetry_x_check, 0, 0);
    symmetry_cells->addWidget(symmetry_y_check, 0, 1);
    symmetry_cells->addWidget(radial_symmetry_check, 1, 0);
    symmetry_cells->addWidget(new QLabel(QStringLiteral("Radial copies"), symmetry), 2, 0);
    symmetry_cells->addWidget(radial_copies_spin, 2, 1);

    shape_stroke_check = check(selection, QStringLiteral("Stroke"), true);
    shape_fill_check = check(selection, QStringLiteral("Fill"), false);
    shape_fill_button = button(selection, QStringLiteral("Fill Color"));

    // Cells are row, column, then optional row and column spans; "1, 2" makes a widget fill the
    // full width. Rows are numbered by hand from 0 to 11, so inserting one means renumbering those
    // after it.
    cells->addWidget(selection_combo, 0, 0);
    cells->addWidget(shape_combo, 0, 1);
    cells->addWidget(new QLabel(QStringLiteral("Selection operation"), selection), 1, 0);
    cells->addWidget(selection_operation_combo, 1, 1);
    cells->addWidget(new QLabel(QStringLiteral("Transform mode"), selection), 2, 0);
    cells->addWidget(transform_mode_combo, 2, 1);
    cells->addWidget(transform_button, 3, 0, 1, 2);
    cells->addWidget(pivot_edit_button, 4, 0);
    cells->addWidget(pivot_reset_button, 4, 1);
    cells->addWidget(flip_horizontal_button, 5, 0);
    cells->addWidget(flip_vertical_button, 5, 1);
    cells->addWidget(rotate_ccw_button, 6, 0);
    cells->addWidget(rotate_cw_button, 6, 1);
    cells->addWidget(crop_selection_button, 7, 0, 1, 2);
    cells->addWidget(clear_selection_button, 8, 0, 1, 2);
    cells->addWidget(symmetry, 9, 0, 1, 2);
    cells->addWidget(shape_stroke_check, 10, 0);
    cells->addWidget(shape_fill_check, 10, 1);
    cells->addWidget(shape_fill_button, 11, 0, 1, 2);
    rows->addWidget(selection);
}

void PropertiesPanel::_build_guide_and_text_boxes(QWidget* page, QVBoxLayout* rows)
{
    QGroupBox* guides = box(page, QStringLiteral("Gradient, perspective, and rulers"));
    // Made directly instead of through `grid`, so this box keeps the style's own margins.
    auto* guide_cells = new QGridLayout(guides);
    gradient_style_combo = combo(guides, {QStringLiteral("Linear Gradient"), QStringLiteral("Radial Gradient")});
    gradient_button = button(guides, QStringLiteral("Use Gradient Tool"));
    // Despite the name this is a checkable push button, as is `rulers_enabled_check`. Both report
    // through QPushButton's toggled signal, and a cast to QCheckBox would give null.
    guides_enabled_check = button(guides, QStringLiteral("Perspective Guide"),
                                  QStringLiteral("Toggle perspective guide and automatic drawing snap"), true);
    guide_mode_combo = combo(guides, {QStringLiteral("1 Point"), QStringLiteral("2 Point"), QStringLiteral("3 Point")});
    // Index 1 is "2 Point"; without this line the first entry, "1 Point", would be the default.
    guide_mode_combo->setCurrentIndex(1);
    rulers_enabled_check = button(guides, QStringLiteral("Cross Rulers"),
                                  QStringLiteral("Toggle horizontal and vertical ruler snap"), true);
    guide_edit_button = button(guides, QStringLiteral("Edit Guide on Canvas"));
    guide_reset_button = button(guides, QStringLiteral("Reset Guide"));
    guide_cells->addWidget(gradient_style_combo, 0, 0);
    guide_cells->addWidget(gradient_button, 0, 1);
    guide_cells->addWidget(guides_enabled_check, 1, 0);
    guide_cells->addWidget(guide_mode_combo, 1, 1);
    guide_cells->addWidget(rulers_enabled_check, 2, 0);
    guide_cells->addWidget(guide_edit_button, 2, 1);
    guide_cells->addWidget(guide_reset_button, 3, 0, 1, 2);
    rows->addWidget(guides);

    QGroupBox* text = box(page, QStringLiteral("Editable text layer"));
    QGridLayout* text_cells = grid(text, 8, 10, 8, 8);
    text_font = new QFontComboBox(text);
    text_size = real_spin(text, 1.0, 1000.0, 72.0);
    // Negative values are allowed and tighten the letters; the suffix is display only and is not
    // part of the value.
    text_letter = real_spin(text, -20.0, 200.0, 0.0);
    text_letter->setSuffix(QStringLiteral(" px"));
    text_line = real_spin(text, 0.25, 5.0, 1.0, 0.05);
    text_opacity = slider(text, 0, 100, 100);
    text_alignment = combo(text, {QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")});
    edit_text_button = button(text, QStringLiteral("Edit Text on Canvas"));
    rasterize_text_button = button(text, QStringLiteral("Rasterize Text Layer"));
    // One table drives the labels, the placement and the initial disabling, so a new text control
    // added here gets all three.
    const std::pair<const char*, QWidget*> text_rows[] = {
        {"Font", text_font},      {"Size", text_size},       {"Letter", text_letter},
        {"Line", text_line},      {"Opacity", text_opacity}, {"Align", text_alignment},
    };
    int row = 0;
    for (const auto& [label, control] : text_rows) {
        // The six entries take rows 0 to 5, and the buttons below are fixed at rows 6 and 7. A
        // seventh entry would land on row 6, on top of the edit button, unless those rows are
        // moved too.
        text_cells->addWidget(new QLabel(QString::fromLatin1(label), text), row, 0);
        text_cells->addWidget(control, row, 1);
        control->setEnabled(false);
        ++row;
    }
    text_cells->addWidget(edit_text_button, 6, 0, 1, 2);
    text_cells->addWidget(rasterize_text_button, 7, 0, 1, 2);
    // The buttons are outside the table, so they are disabled separately to keep the whole box
    // inactive at the start.
    edit_text_button->setEnabled(false);
    rasterize_text_button->setEnabled(false);
    rows->addWidget(text);
}

// Builds mirrored control sets for previous and next ghost frames, then the canvas row. The `pre_`
// and `post_` controls share ranges and differ only in their opacity and colour lists, so a range
// change normally belongs in both.
void PropertiesPanel::_build_onion_and_canvas_boxes(QWidget* page, QVBoxLayout* rows)
{
    QGroupBox* onion = box(page, QStringLiteral("Ghost frames / Onion skin"));
    QGridLayout* cells = grid(onion, 8, 10, 8, 8);
    cells->setHorizontalSpacing(7);
    cells->setVerticalSpacing(6);
    cells->setColumnStretch(0, 1);
    pre_spin = spin(onion, 0, 4, 1);
    pre_opacity = slider(onion, 0, 100, 22);
    pre_tint = new QComboBox(onion);
    // The list is filled from the preset table instead of literal entries, which is why the combo
    // is created directly and its tooltip set by hand.
    fill_ghost_list(*pre_tint, PREVIOUS_GHOST_PRESETS);
    pre_tint->setToolTip(QStringLiteral("Previous ghost color"));
    post_spin = spin(onion, 0, 4, 1);
    post_opacity = slider(onion, 0, 100, 18);
    post_tint = new QComboBox(onion);
    fill_ghost_list(*post_tint, NEXT_GHOST_PRESETS);
    post_tint->setToolTip(QStringLiteral("Next ghost color"));
    onion_mode = combo(onion, {QStringLiteral("Line-only ghost"), QStringLiteral("Filled ghost")});
    onion_previous_enabled = check(onion, QStringLiteral("Previous frames"), true);
    onion_next_enabled = check(onion, QStringLiteral("Next frames"), true);
    cells->addWidget(new QLabel(QStringLiteral("Previous"), onion), 0, 0);
    cells->addWidget(pre_spin, 0, 1);
    // Opacity, tint and mode take the full width, while the frame count shares a row with its
    // label.
    cells->addWidget(pre_opacity, 1, 0, 1, 2);
    cells->addWidget(pre_tint, 2, 0, 1, 2);
    cells->addWidget(new QLabel(QStringLiteral("Next"), onion), 3, 0);
    cells->addWidget(post_spin, 3, 1);
    cells->addWidget(post_opacity, 4, 0, 1, 2);
    cells->addWidget(post_tint, 5, 0, 1, 2);
    cells->addWidget(onion_mode, 6, 0, 1, 2);
    cells->addWidget(onion_previous_enabled, 7, 0);
    cells->addWidget(onion_next_enabled, 7, 1);
    rows->addWidget(onion);

    QGroupBox* canvas = box(page, QStringLiteral("Canvas"));
    auto* canvas_row = new QHBoxLayout(canvas);
    canvas_row->setContentsMargins(8, 10, 8, 8);
    canvas_row->setSpacing(7);
    canvas_color_button = button(canvas, QStringLiteral("Canvas Color"));
    transparent_check = check(canvas, QStringLiteral("Transparent"), false);
    canvas_row->addWidget(canvas_color_button);
    canvas_row->addWidget(transparent_check);
    rows->addWidget(canvas);
}

// Links the controls to the panel's signals through three helpers: `on` for a custom handler,
// `ask` for a signal without arguments, `each` for a group whose members all call one function.
// The control members must exist by now. Call it once: a second call would connect everything
// again and send each request twice.
void PropertiesPanel::_connect_tool_page()
{
    using P = PropertiesPanel;
    // Each control's change becomes its group's one request; every connection is guarded.
    const auto on = [this](auto* control, auto signal, auto handler) {
        connect_guarded_call(control, signal, this, handler);
    };
    const auto ask = [this](auto* control, auto signal, void (P::*request)()) {
        // A Qt signal is an ordinary member function, so it can be passed as a pointer and called
        // to emit it. `request` is captured by value because the connection outlives this call.
        connect_guarded_call(control, signal, this, [this, request] { Q_EMIT(this->*request)(); });
    };
    const auto each = [&](std::initializer_list<QObject*> controls, void (P::*pack)()) {
        for (QObject* control : controls) {
            // `pack` receives no value, so the handler passes on only that something in the group
            // changed, not which control or its new value. It is copied into the closure because
            // the handlers run long after `each` has returned.
            const auto run = [this, pack] { (this->*pack)(); };
            // The casts pick the change signal that fits the control's type. QFontComboBox derives
            // from QComboBox, so it must be tested first, or fonts would be reported by index. A
            // type that matches no branch is left unconnected without any notice, so a new kind of
            // control needs a branch here.
            if (auto* s = qobject_cast<QSlider*>(control))
                on(s, &QSlider::valueChanged, [run](int) { run(); });
            else if (auto* i = qobject_cast<QSpinBox*>(control))
                on(i, &QSpinBox::valueChanged, [run](int) { run(); });
            else if (auto* d = qobject_cast<QDoubleSpinBox*>(control))
                on(d, &QDoubleSpinBox::valueChanged, [run](double) { run(); });
            else if (auto* c = qobject_cast<QCheckBox*>(control))
                on(c, &QCheckBox::toggled, [run](bool) { run(); });
            else if (auto* b = qobject_cast<QPushButton*>(control))
                on(b, &QPushButton::toggled, [run](bool) { run(); });
            else if (auto* f = qobject_cast<QFontComboBox*>(control))
                on(f, &QFontComboBox::currentFontChanged, [run](const QFont&) { run(); });
            else if (auto* x = qobject_cast<QComboBox*>(control))
                on(x, &QComboBox::currentIndexChanged, [run](int) { run(); });
        }
    };

    // Signals such as currentTextChanged, valueChanged and toggled also fire when code changes a
    // control. Code that updates the page to mirror outside state must block the control's signals
    // if it does not want a request sent back.
    on(preset_combo, &QComboBox::currentTextChanged, [this](const QString& name) { Q_EMIT preset_requested(name); });
    // Sends the raw slider position, 0 to 1000; the receiver has to convert it to a brush size.
    on(size_slider, &QSlider::valueChanged, [this](int value) { Q_EMIT size_requested(value); });
    ask(color_button, &QPushButton::clicked, &P::color_requested);
    ask(eyedropper_button, &QPushButton::clicked, &P::eyedropper_requested);

    // Any of the six fill controls sends the whole set through one function. A control added to
    // the box has no effect on requests until it is listed here.
    each({colordrop_threshold, colordrop_gap, colordrop_reference, colordrop_contiguous, colordrop_expand,
          colordrop_feather},
         &P::_emit_colordrop_options);
    // Pen tilt travels with the curve and smoothing, although its check box sits at the bottom of
    // the form.
    each({pressure_curve, pressure_smoothing, tilt_check}, &P::_emit_pressure);
    // Each pressure switch is grouped with its minimum slider, and the sliders stay enabled when
    // their switch is off, so moving one still sends the group.
    each({size_pressure_check, opacity_pressure_check, minimum_pressure_size, minimum_pressure_opacity},
         &P::_emit_pressure_dynamics);
    each({start_taper_check, end_taper_check, taper_length, pressure_sensitivity}, &P::_emit_stroke_taper);
    // Opacity has a request of its own carrying the value, apart from the other brush dynamics, so
    // changing it does not resend flow, spacing or the rest.
    on(brush_opacity, &QSlider::valueChanged, [this](int value) { Q_EMIT brush_opacity_requested(value); });
    each({brush_flow, brush_spacing, brush_streamline, brush_scatter, brush_rotation_jitter, follow_stroke_rotation},
         &P::_emit_brush_dynamics);
    ask(import_stamp_button, &QPushButton::clicked, &P::custom_stamp_requested);

    // The signal fires only when the text changes, so picking the entry that is already current
    // sends nothing. The same holds for the shape, operation and transform lists below.
    on(selection_combo, &QComboBox::currentTextChanged,
       [this](const QString& mode) { Q_EMIT selection_requested(mode); });
    on(shape_combo, &QComboBox::currentTextChanged, [this](const QString& name) { Q_EMIT shape_requested(name); });
    on(selection_operation_combo, &QComboBox::currentTextChanged,
       [this](const QString& operation) { Q_EMIT selection_operation_requested(operation); });
    on(transform_mode_combo, &QComboBox::currentTextChanged,
       [this](const QString& label) { Q_EMIT transform_mode_requested(label); });
    ask(transform_button, &QPushButton::clicked, &P::transform_requested);
    // Inside the handler `on` is the button's new state and hides the helper of the same name. As
    // toggled is used, releasing the button sends false.
    on(pivot_edit_button, &QPushButton::toggled, [this](bool on) { Q_EMIT pivot_edit_requested(on); });
    ask(pivot_reset_button, &QPushButton::clicked, &P::pivot_reset_requested);
    // The argument means horizontal: true here, false for the vertical button.
    on(flip_horizontal_button, &QPushButton::clicked, [this] { Q_EMIT flip_requested(true); });
    on(flip_vertical_button, &QPushButton::clicked, [this] { Q_EMIT flip_requested(false); });
    // The argument means clockwise: false for this button, true for the next.
    on(rotate_ccw_button, &QPushButton::clicked, [this] { Q_EMIT rotate_requested(false); });
    on(rotate_cw_button, &QPushButton::clicked, [this] { Q_EMIT rotate_requested(true); });
    ask(crop_selection_button, &QPushButton::clicked, &P::crop_selection_requested);
    ask(clear_selection_button, &QPushButton::clicked, &P::clear_selection_requested);
    // The copies follow the radial switch before its request reads them.
    on(radial_symmetry_check, &QCheckBox::toggled, [this](bool on) { radial_copies_spin->setEnabled(on); });
    // The radial switch now has two handlers, and Qt runs them in the order they were connected.
    // Moving this line above the previous one would send the request while the copies box still
    // had its old enabled state.
    each({symmetry_x_check, symmetry_y_check, radial_symmetry_check, radial_copies_spin}, &P::_emit_symmetry);
    each({shape_stroke_check, shape_fill_check}, &P::_emit_shape_options);
    ask(shape_fill_button, &QPushButton::clicked, &P::shape_fill_color_requested);

    // The style is read at the moment of the click. Changing the style list sends nothing by
    // itself, so a new style takes effect with the next press of the button.
    on(gradient_button, &QPushButton::clicked,
       [this] { Q_EMIT gradient_requested(gradient_style_combo->currentText()); });
    // The two toggle buttons and the mode list share one request; each is matched by its real
    // type, so the buttons use toggled and the list its index change.
    each({guides_enabled_check, guide_mode_combo, rulers_enabled_check}, &P::_emit_guides);
    ask(guide_edit_button, &QPushButton::clicked, &P::guide_edit_requested);
    ask(guide_reset_button, &QPushButton::clicked, &P::guide_reset_requested);

    // Spin boxes report while a number is being typed, by Qt's default. Replacing 72 with 120 in
    // the size box sends the style three times, for 1, 12 and 120.
    each({text_font, text_size, text_letter, text_line, text_opacity}, &P::_emit_text_style);
    // Alignment calls the same function as the group above, but is connected by its text; the
    // handler drops the argument.
    on(text_alignment, &QComboBox::currentTextChanged, [this](const QString&) { _emit_text_style(); });
    ask(edit_text_button, &QPushButton::clicked, &P::edit_text_requested);
    ask(rasterize_text_button, &QPushButton::clicked, &P::rasterize_text_requested);

    // The tint lists are left out on purpose of this group: they are handled by row below.
    each({pre_spin, post_spin, pre_opacity, post_opacity, onion_previous_enabled, onion_next_enabled},
         &P::_emit_onion);
    on(onion_mode, &QComboBox::currentTextChanged, [this](const QString&) { _emit_onion(); });
    // Unlike the index signal, activated fires only on a choice by the user, and also when the
    // current row is picked again. Filling or selecting a row from code therefore does not reach
    // `_ghost_row_chosen`, which gets the list, the row and a title for that side.
    on(pre_tint, &QComboBox::activated,
       [this](int row) { _ghost_row_chosen(pre_tint, row, QStringLiteral("Previous ghost")); });
    on(post_tint, &QComboBox::activated,
       [this](int row) { _ghost_row_chosen(post_tint, row, QStringLiteral("Next ghost")); });

    ask(canvas_color_button, &QPushButton::clicked, &P::canvas_color_requested);
    // Uses toggled, so setting the check box from code also emits the request, whereas the colour
    // button beside it reacts to clicks.
    on(transparent_check, &QCheckBox::toggled, [this](bool on) { Q_EMIT transparent_requested(on); });
}

} // namespace morvane
