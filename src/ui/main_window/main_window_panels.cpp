#include "ui/main_window/main_window.h"

// Tool, brush, colour, layer and group commands. The panels subsystem is not built yet: its
// tool windows hold empty, disabled panels and these handlers are connected and do nothing.

#include "core/health/memory.h"
#include "ui/lifecycle/project_access.h"
#include "ui/panels/color_mixer_panel.h"
#include "ui/panels/colour_adjustments_panel.h"
#include "ui/panels/floating_brush_panel.h"
#include "ui/panels/floating_color_panel.h"
#include "ui/windows/floating_tool_window.h"

namespace morvane {

void MainWindow::_build_colour_dock()
{
    colour_panel = new ColourAdjustmentsPanel(this);
    colour_dock = _make_tool_window(COLOUR_ADJUSTMENTS_WINDOW, colour_panel);
    colour_dock->hide();
}

void MainWindow::_build_creative_docks()
{
    floating_color_panel = new FloatingColorPanel(this);
    floating_color_dock = _make_tool_window(COLOR_WHEEL_WINDOW, floating_color_panel);
    floating_brush_panel = new FloatingBrushPanel(this);
    floating_brush_dock = _make_tool_window(BRUSH_STUDIO_WINDOW, floating_brush_panel);
    color_mixer_panel = new ColorMixerPanel(this);
    color_mixer_dock = _make_tool_window(COLOR_MIXER_WINDOW, color_mixer_panel);
}

void MainWindow::_restore_creative_settings() { }
void MainWindow::_sync_tools() { }
void MainWindow::_sync_layers() { }
void MainWindow::_sync_layers_deferred() { }
void MainWindow::_sync_colour_panel() { }
void MainWindow::_sync_project_palette() { }
void MainWindow::_select_family(const QString&) { }
void MainWindow::_set_preset(const QString&) { }
void MainWindow::_size_changed(int) { }
void MainWindow::_choose_color() { }
void MainWindow::_pressure_options_changed(double, double, bool) { }
void MainWindow::_pressure_dynamics_changed(bool, bool, int, int) { }
void MainWindow::_stroke_taper_changed(bool, bool, int, int) { }
void MainWindow::_brush_opacity_changed(int) { }
void MainWindow::_shape_changed(const QString&) { }
void MainWindow::_choose_shape_fill_color() { }
void MainWindow::_selection_mode_changed(const QString&) { }
void MainWindow::_transform_selection() { }
void MainWindow::_transform_mode_changed(const QString&) { }
void MainWindow::_set_pivot_edit_mode(bool) { }
void MainWindow::_reset_transform_pivot() { }
void MainWindow::_flip_selection(bool) { }
void MainWindow::_rotate_selection(bool) { }
void MainWindow::_symmetry_changed(bool, bool, bool, int) { }
void MainWindow::_clear_canvas_selection() { }
void MainWindow::_onion_config_changed(int, int, int, int, const QString&, const QString&, const QString&, bool, bool)
{
}
void MainWindow::_choose_canvas_color() { }
void MainWindow::_transparent_changed(bool) { }
void MainWindow::_add_layer() { }
void MainWindow::_add_text_layer() { }
void MainWindow::_add_group() { }
void MainWindow::_assign_active_to_group() { }
void MainWindow::_ungroup_active_layer() { }
void MainWindow::_delete_active_group() { }
void MainWindow::_rasterize_text_layer() { }
void MainWindow::_edit_text_layer() { }
void MainWindow::_text_style_changed(const QVariantMap&) { }
void MainWindow::_delete_layer() { }
void MainWindow::_duplicate_layer() { }
void MainWindow::_move_layer(int) { }
void MainWindow::_reorder_layers(const QStringList&) { }
void MainWindow::_toggle_group_collapsed(const QString&) { }
void MainWindow::_layer_selected(int) { }
void MainWindow::_layer_changed(QListWidgetItem*) { }
void MainWindow::_layer_opacity_changed(int) { }
void MainWindow::_layer_lock_changed(bool) { }
void MainWindow::_layer_alpha_lock_changed(bool) { }
void MainWindow::_layer_blend_changed(const QString&) { }
void MainWindow::_layer_filter_changed(const QString&) { }
void MainWindow::_layer_filter_strength_changed(int) { }
void MainWindow::_flush_layer_filter_preview() { }
void MainWindow::_choose_filter_color() { }
void MainWindow::_brush_dynamics_changed(double, double, double, double, double, bool) { }
void MainWindow::_import_custom_stamp() { }
void MainWindow::_colordrop_options_changed(int, int, bool, const QString&, int, int) { }
void MainWindow::_gradient_tool_requested(const QString&) { }
void MainWindow::_guide_options_changed(bool, int, bool) { }
void MainWindow::_edit_guides() { }
void MainWindow::_set_color_display(const QColor&) { }
void MainWindow::_commit_color_history() { }

void MainWindow::_trim_layer_thumbnail_cache(bool aggressive)
{
    const QString level = project_access::memory_pressure_level(*project);
    const std::size_t limit = aggressive || level == QLatin1String(MEMORY_CRITICAL) ? 24
                              : level == QLatin1String(MEMORY_CONSTRAINED)           ? 64
                                                                                     : 256;
    if (_layer_thumbnail_cache.size() > limit)
        _layer_thumbnail_cache.erase(_layer_thumbnail_cache.begin(),
                                     _layer_thumbnail_cache.end() - static_cast<std::ptrdiff_t>(limit));
}

} // namespace morvane
