#include "ui/panels/properties_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSlider>
#include <QSpinBox>

#include "ui/panels/stand_in.h"

namespace morvane {

namespace {

template <typename Control>
Control* hidden(Control* control)
{
    control->setVisible(false);
    return control;
}

QSlider* slider(QWidget* parent, int low, int high, int value)
{
    auto* control = hidden(new QSlider(Qt::Horizontal, parent));
    control->setRange(low, high);
    control->setValue(value);
    return control;
}

QCheckBox* check(QWidget* parent, const QString& caption, bool checked)
{
    auto* control = hidden(new QCheckBox(caption, parent));
    control->setChecked(checked);
    return control;
}

QSpinBox* spin(QWidget* parent, int low, int high, int value)
{
    auto* control = hidden(new QSpinBox(parent));
    control->setRange(low, high);
    control->setValue(value);
    return control;
}

} // namespace

PropertiesPanel::PropertiesPanel(QWidget* parent) : QWidget(parent)
{
    show_not_built(this, QStringLiteral("Properties"));

    size_slider = slider(this, 0, 1000, 0);
    pressure_curve = hidden(new QDoubleSpinBox(this));
    pressure_curve->setRange(0.35, 2.5);
    pressure_curve->setSingleStep(0.05);
    pressure_curve->setValue(1.0);
    pressure_smoothing = slider(this, 0, 92, 12);
    size_pressure_check = check(this, QStringLiteral("Pressure controls size"), true);
    minimum_pressure_size = slider(this, 0, 95, 2);
    opacity_pressure_check = check(this, QStringLiteral("Pressure controls opacity"), true);
    minimum_pressure_opacity = slider(this, 0, 100, 5);
    start_taper_check = check(this, QStringLiteral("Thin stroke start"), true);
    end_taper_check = check(this, QStringLiteral("Thin stroke ending"), true);
    taper_length = slider(this, 25, 200, 100);
    pressure_sensitivity = slider(this, 50, 200, 115);
    tilt_check = check(this, QStringLiteral("Use pen tilt"), true);
    brush_opacity = slider(this, 1, 100, 100);

    pre_spin = spin(this, 0, 4, 1);
    pre_opacity = slider(this, 0, 100, 22);
    pre_tint = hidden(new QComboBox(this));
    post_spin = spin(this, 0, 4, 1);
    post_opacity = slider(this, 0, 100, 18);
    post_tint = hidden(new QComboBox(this));
    onion_mode = hidden(new QComboBox(this));
    onion_mode->addItems({QStringLiteral("Line-only ghost"), QStringLiteral("Filled ghost")});
    onion_previous_enabled = check(this, QStringLiteral("Previous frames"), true);
    onion_next_enabled = check(this, QStringLiteral("Next frames"), true);

    setMinimumWidth(190);
}

void PropertiesPanel::set_canvas_color(const QColor&) { }
void PropertiesPanel::set_transparent(bool) { }
void PropertiesPanel::set_onion_colors(const QString&, const QString&) { }

} // namespace morvane
