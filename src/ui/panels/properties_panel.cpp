/*
 * Shows tool, layer and onion options in widgets and turns edits into signals that carry a whole
 * option group. The _emit helpers read the current widget values at the moment of sending, so one
 * changed control still delivers its neighbours' values. Setters go the other way and block a
 * control's signals where writing to it could send a request back. Several sliders hold whole
 * percents while the signals or the layer data use fractions, so values are scaled by 100 on the
 * way in or out.
 */
#include "ui/panels/properties_panel.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/project/records.h"
#include "core/util/numeric.h"
#include "ui/panels/color_drag.h"
#include "ui/panels/ghost_colors.h"
#include "ui/startup/failure_hooks.h"

namespace morvane {

ColorPrompt default_color_prompt()
{
    // getColor is modal, so a caller such as _ghost_row_chosen waits here until the user confirms
    // or cancels.
    return [](QWidget* parent, const QColor& start, const QString& title) {
        // Qt's own dialog: a platform theme's native one can block or ignore the options.
        return QColorDialog::getColor(start, parent, title, QColorDialog::DontUseNativeDialog);
    };
}

PropertiesPanel::PropertiesPanel(QWidget* parent) : QFrame(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    tabs = new QTabWidget(this);
    tabs->setDocumentMode(true);
    tabs->setUsesScrollButtons(true);
    layout->addWidget(tabs);

    // Every control gets its value before its request is connected, so building asks for
    // nothing.
    _build_tool_page();
    tabs->addTab(tool_page, QStringLiteral("Tool"));
    _build_layers_tab();
    tabs->addTab(layers_page, QStringLiteral("Layers"));
    _connect_tool_page();

    setMinimumWidth(240);
    setMaximumWidth(370);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
}

// HexRgb leaves out alpha, so the opacity is written beside it as a rounded percent: an alpha of
// 128 out of 255 is about 0.502 and shows as 50%. The same colour also goes to the button as its
// drag colour.
void PropertiesPanel::set_color(const QColor& color)
{
    const int percent = static_cast<int>(round_to_int(color.alphaF() * 100.0));
    color_button->setText(color.name(QColor::HexRgb).toUpper() + QStringLiteral("  ") + QString::number(percent)
                          + QLatin1Char('%'));
    color_button->setStyleSheet(color_button_style(color));
    color_button->set_drag_color(color);
}

void PropertiesPanel::set_shape_fill_color(const QColor& color)
{
    // An invalid colour, such as a cancelled dialog gives, keeps the old fill and sends no
    // request.
    if (!color.isValid())
        return;
    // The property must be stored before _emit_shape_options() runs, because that method reads the
    // fill colour back from it.
    shape_fill_button->setProperty("shapeColor", color);
    shape_fill_button->setStyleSheet(color_button_style(color));
    _emit_shape_options();
}

void PropertiesPanel::set_canvas_color(const QColor& color)
{
    canvas_color_button->setText(color.name(QColor::HexRgb).toUpper());
    canvas_color_button->setStyleSheet(color_button_style(color));
}

void PropertiesPanel::set_transparent(bool transparent)
{
    const QSignalBlocker blocker(transparent_check);
    transparent_check->setChecked(transparent);
}

void PropertiesPanel::set_onion_colors(const QString& before, const QString& after)
{
    {
        // The inner scope ends this blocker before the second list gets its own; each list is
        // silent only while its row is being selected.
        const QSignalBlocker blocker(pre_tint);
        select_ghost_color(*pre_tint, before);
    }
    const QSignalBlocker blocker(post_tint);
    select_ghost_color(*post_tint, after);
}

void PropertiesPanel::set_pivot_edit_checked(bool enabled)
{
    const QSignalBlocker blocker(pivot_edit_button);
    pivot_edit_button->setChecked(enabled);
}

void PropertiesPanel::set_filter_color(const QColor& color)
{
    if (color.isValid())
        filter_color_button->setStyleSheet(color_button_style(color));
}

// The controls are enabled or disabled before the early return, so a layer without text still
// switches the section off.
void PropertiesPanel::set_text_controls(const Layer* layer)
{
    const bool text = layer && layer->is_text();
    for (QWidget* control : std::initializer_list<QWidget*>{text_font, text_size, text_letter, text_line, text_opacity,
                                                             text_alignment, edit_text_button, rasterize_text_button})
        control->setEnabled(text);
    if (!text)
        return;
    const TextData& data = layer->text_data;
    // Each control written below has its own blocker. Without them, the first setter could send a
    // style that mixes the new layer's values with those of the layer shown before.
    const QSignalBlocker font(text_font);
    const QSignalBlocker size(text_size);
    const QSignalBlocker letter(text_letter);
    const QSignalBlocker line(text_line);
    const QSignalBlocker opacity(text_opacity);
    const QSignalBlocker alignment(text_alignment);
    text_font->setCurrentFont(QFont(data.font_family));
    // Spin boxes clamp to their range, so a stored value outside it is shown as the nearest limit.
    text_size->setValue(data.font_size);
    text_letter->setValue(data.letter_spacing);
    text_line->setValue(data.line_spacing);
    text_opacity->setValue(static_cast<int>(round_to_int(data.opacity * 100.0)));
    // An alignment the list doesn't contain gives -1, and the row already shown stays.
    const int row = text_alignment->findText(data.alignment);
    if (row >= 0)
        text_alignment->setCurrentIndex(row);
}

// Inverse of the mapping in set_text_controls: an opacity slider at 85 becomes 0.85. The values
// come from the widgets, so they are returned even while the section is disabled.
TextStyleValues PropertiesPanel::text_style_values() const
{
    return {
        {QStringLiteral("font_family"), text_font->currentFont().family()},
        {QStringLiteral("font_size"), text_size->value()},
        {QStringLiteral("letter_spacing"), text_letter->value()},
        {QStringLiteral("line_spacing"), text_line->value()},
        {QStringLiteral("opacity"), text_opacity->value() / 100.0},
        {QStringLiteral("alignment"), text_alignment->currentText()},
    };
}

void PropertiesPanel::_emit_pressure()
{
    // Only the smoothing is scaled to a fraction; the curve goes out as the spin box shows it.
    Q_EMIT pressure_requested(pressure_curve->value(), pressure_smoothing->value() / 100.0, tilt_check->isChecked());
}

void PropertiesPanel::_emit_pressure_dynamics()
{
    // Both minimum values go out as whole slider values, unlike the smoothing in _emit_pressure,
    // and are sent even when their check box is off.
    Q_EMIT pressure_dynamics_requested(size_pressure_check->isChecked(), opacity_pressure_check->isChecked(),
                                       minimum_pressure_size->value(), minimum_pressure_opacity->value());
}

void PropertiesPanel::_emit_stroke_taper()
{
    Q_EMIT stroke_taper_requested(start_taper_check->isChecked(), end_taper_check->isChecked(), taper_length->value(),
                                  pressure_sensitivity->value());
}

void PropertiesPanel::_emit_brush_dynamics()
{
    // Flow, spacing, streamline and scatter become fractions, so 25 is sent as 0.25. Rotation
    // jitter is only converted to double: 25 stays 25.0.
    Q_EMIT brush_dynamics_requested(brush_flow->value() / 100.0, brush_spacing->value() / 100.0,
                                    brush_streamline->value() / 100.0, brush_scatter->value() / 100.0,
                                    double(brush_rotation_jitter->value()), follow_stroke_rotation->isChecked());
}

void PropertiesPanel::_emit_colordrop_options()
{
    // The label is refreshed together with the request, so the percent shown is the threshold
    // being sent.
    colordrop_threshold_label->setText(QString::number(colordrop_threshold->value()) + QLatin1Char('%'));
    // The reference is taken from the row's data, not its visible text. With no current row, or a
    // row without data, it falls back to "all".
    QString reference = colordrop_reference->currentData().toString();
    if (reference.isEmpty())
        reference = QStringLiteral("all");
    Q_EMIT colordrop_options_requested(colordrop_threshold->value(), colordrop_gap->value(),
                                       colordrop_contiguous->isChecked(), reference, colordrop_expand->value(),
                                       colordrop_feather->value());
}

void PropertiesPanel::_emit_symmetry()
{
    Q_EMIT symmetry_requested(symmetry_x_check->isChecked(), symmetry_y_check->isChecked(),
                              radial_symmetry_check->isChecked(), radial_copies_spin->value());
}

void PropertiesPanel::_emit_shape_options()
{
    // Until a fill colour has been set the property is missing, and white is sent in its place.
    const QVariant stored = shape_fill_button->property("shapeColor");
    const QColor fill = stored.isValid() ? stored.value<QColor>() : QColor(QStringLiteral("#FFFFFF"));
    Q_EMIT shape_options_requested(shape_stroke_check->isChecked(), shape_fill_check->isChecked(), fill);
}

void PropertiesPanel::_emit_guides()
{
    // Modes count from 1 while combo rows count from 0, so the first row sends 1. With no row
    // chosen, index -1 sends 0.
    Q_EMIT guide_requested(guides_enabled_check->isChecked(), guide_mode_combo->currentIndex() + 1,
                           rulers_enabled_check->isChecked());
}

void PropertiesPanel::_emit_onion()
{
    // Counts and opacities go out as whole widget values, and the opacities are not divided by 100
    // here. The tints are resolved through current_ghost_color instead of being read from the
    // visible text.
    Q_EMIT onion_requested(pre_spin->value(), post_spin->value(), pre_opacity->value(), post_opacity->value(),
                           current_ghost_color(*pre_tint, QStringLiteral("#D94B50")),
                           current_ghost_color(*post_tint, QStringLiteral("#3E9B72")), onion_mode->currentText(),
                           onion_previous_enabled->isChecked(), onion_next_enabled->isChecked());
}

void PropertiesPanel::_emit_text_style()
{
    Q_EMIT text_style_requested(text_style_values());
}

// The list property LAST_GHOST_COLOR remembers the last real colour, which the custom row needs
// both as the dialog's start and as the value to return to on cancel.
void PropertiesPanel::_ghost_row_chosen(QComboBox* list, int row, const QString& title)
{
    const QString data = list->itemData(row).toString();
    if (data == GHOST_CUSTOM_MARKER) {
        QString previous = list->property(LAST_GHOST_COLOR).toString();
        // Mid grey is the starting colour when the list has no remembered one, and it is also what
        // a cancelled dialog then selects.
        if (previous.isEmpty())
            previous = QStringLiteral("#808080");
        const QColor chosen = color_prompt(this, QColor::fromString(previous), title);
        // Cancelled: the last confirmed colour comes back, so "Custom…" never stays current.
        select_ghost_color(*list, chosen.isValid() ? chosen.name(QColor::HexRgb) : previous);
    } else if (const QColor color = QColor::fromString(data); color.isValid()) {
        // A preset row becomes the new colour to return to, stored as upper-case #RRGGBB. Row data
        // that is not a colour leaves the remembered one alone.
        list->setProperty(LAST_GHOST_COLOR, color.name(QColor::HexRgb).toUpper());
    }
    // Sent last, so the request reads the row as finally settled; it also goes out after a
    // cancelled dialog, with the previous colour.
    _emit_onion();
}

} // namespace morvane
