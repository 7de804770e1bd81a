#include "ui/main_window/main_window.h"

#include <QCheckBox>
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

void MainWindow::_sync_all()
{
    _update_frame_label();

    timeline_controls->sync_from_project();
    timeline_controls->set_preview_options(playback->preview_fps, playback->preview_mode);
    timeline_controls->set_playing(playback->playing);

    timeline_widget->sync_range();
    timeline_widget->set_selected_frames(timeline_engine->selected_frames);
    timeline_widget->update();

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

    properties->set_onion_colors(project_access::onion_pre_color(*project), project_access::onion_post_color(*project));
}

} // namespace morvane
