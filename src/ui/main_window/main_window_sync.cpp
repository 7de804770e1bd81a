#include "ui/main_window/main_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSlider>
#include <QSpinBox>

#include "canvas/raster_canvas.h"
#include "ui/lifecycle/project_access.h"
#include "ui/panels/properties_panel.h"
#include "ui/timeline/playback_controller.h"
#include "ui/timeline/timeline_control_bar.h"
#include "ui/timeline/timeline_engine.h"
#include "ui/timeline/timeline_widget.h"

namespace morvane {

namespace {

// The colour text of the current entry of a tint list, or the fallback when it has none.
QString tint_of(const QComboBox* list, const QString& fallback)
{
    const QString data = list->currentData().toString();
    return data.isEmpty() ? fallback : data;
}

} // namespace

void MainWindow::_sync_all()
{
    _update_frame_label();

    timeline_controls->sync_from_project();
    timeline_controls->set_preview_options(playback->preview_fps, playback->preview_mode);
    timeline_controls->set_playing(playback->playing);

    timeline_widget->sync_range();
    timeline_widget->set_selected_frames(timeline_engine->selected_frames);
    timeline_widget->update();

    _sync_layers();
    _sync_tools();

    _set_color_display(canvas->color());
    _sync_project_palette();

    properties->set_canvas_color(project_access::background_color(*project));
    properties->set_transparent(project_access::transparent_background(*project));

    const PropertiesPanel& p = *properties;
    canvas->set_pressure_options(p.pressure_curve->value(), p.pressure_smoothing->value() / 100.0,
                                 p.tilt_check->isChecked());
    canvas->set_pressure_dynamics(p.size_pressure_check->isChecked(), p.opacity_pressure_check->isChecked(),
                                  p.minimum_pressure_size->value(), p.minimum_pressure_opacity->value());
    canvas->set_stroke_taper(p.start_taper_check->isChecked(), p.end_taper_check->isChecked(), p.taper_length->value(),
                             p.pressure_sensitivity->value());
    canvas->set_brush_opacity(p.brush_opacity->value());

    _sync_animation_panel();
    _sync_colour_panel();

    const QString before = project_access::onion_pre_color(*project);
    const QString after = project_access::onion_post_color(*project);
    properties->set_onion_colors(before, after);
    _onion_config_changed(p.pre_spin->value(), p.post_spin->value(), p.pre_opacity->value(), p.post_opacity->value(),
                          tint_of(p.pre_tint, before), tint_of(p.post_tint, after), p.onion_mode->currentText(),
                          p.onion_previous_enabled->isChecked(), p.onion_next_enabled->isChecked());
}

} // namespace morvane
