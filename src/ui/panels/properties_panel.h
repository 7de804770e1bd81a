#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QListWidgetItem;
class QSlider;
class QSpinBox;

namespace morvane {

// The tool and layer properties panel right of the canvas: the seam the workspace connects and
// reads. Its pages are not built yet; it shows so, disabled. The controls the workspace reads
// exist (hidden) with their ranges and starting values, so that what the workspace pushes into
// the canvas from them is the brush's real starting state.
class PropertiesPanel : public QWidget {
    Q_OBJECT

public:
    explicit PropertiesPanel(QWidget* parent = nullptr);

    QSlider* size_slider = nullptr;
    QDoubleSpinBox* pressure_curve = nullptr;
    QSlider* pressure_smoothing = nullptr;
    QCheckBox* tilt_check = nullptr;
    QCheckBox* size_pressure_check = nullptr;
    QSlider* minimum_pressure_size = nullptr;
    QCheckBox* opacity_pressure_check = nullptr;
    QSlider* minimum_pressure_opacity = nullptr;
    QCheckBox* start_taper_check = nullptr;
    QCheckBox* end_taper_check = nullptr;
    QSlider* taper_length = nullptr;
    QSlider* pressure_sensitivity = nullptr;
    QSlider* brush_opacity = nullptr;
    QSpinBox* pre_spin = nullptr;
    QSpinBox* post_spin = nullptr;
    QSlider* pre_opacity = nullptr;
    QSlider* post_opacity = nullptr;
    QComboBox* pre_tint = nullptr;
    QComboBox* post_tint = nullptr;
    QComboBox* onion_mode = nullptr;
    QCheckBox* onion_previous_enabled = nullptr;
    QCheckBox* onion_next_enabled = nullptr;

    void set_canvas_color(const QColor& color);
    void set_transparent(bool transparent);
    void set_onion_colors(const QString& before, const QString& after);

Q_SIGNALS:
    void preset_requested(const QString& name);
    void size_requested(int value);
    void color_requested();
    void eyedropper_requested();
    void pressure_requested(double curve, double smoothing, bool tilt);
    void pressure_dynamics_requested(bool size_enabled, bool opacity_enabled, int minimum_size, int minimum_opacity);
    void stroke_taper_requested(bool start_enabled, bool end_enabled, int length, int sensitivity);
    void brush_opacity_requested(int percent);
    void shape_requested(const QString& name);
    void shape_options_requested(bool stroke, bool fill, const QColor& fill_color);
    void shape_fill_color_requested();
    void selection_requested(const QString& mode);
    void transform_requested();
    void transform_mode_requested(const QString& label);
    void pivot_edit_requested(bool enabled);
    void pivot_reset_requested();
    void flip_requested(bool horizontal);
    void rotate_requested(bool clockwise);
    void crop_selection_requested();
    void symmetry_requested(bool enabled, bool vertical, bool horizontal, int segments);
    void clear_selection_requested();
    void onion_requested(int before, int after, int opacity_before, int opacity_after, const QString& tint_before,
                         const QString& tint_after, const QString& mode, bool before_enabled, bool after_enabled);
    void canvas_color_requested();
    void transparent_requested(bool transparent);
    void add_layer_requested();
    void add_text_layer_requested();
    void add_group_requested();
    void assign_group_requested();
    void ungroup_requested();
    void delete_group_requested();
    void rasterize_text_requested();
    void edit_text_requested();
    void text_style_requested(const QVariantMap& style);
    void delete_layer_requested();
    void duplicate_layer_requested();
    void move_layer_requested(int direction);
    void layer_order_requested(const QStringList& layer_ids);
    void group_toggle_requested(const QString& group_id);
    void layer_selected(int row);
    void layer_changed(QListWidgetItem* item);
    void opacity_requested(int percent);
    void lock_requested(bool locked);
    void alpha_lock_requested(bool locked);
    void blend_requested(const QString& mode);
    void filter_requested(const QString& filter);
    void filter_strength_requested(int percent);
    void filter_color_requested();
    void brush_dynamics_requested(double flow, double spacing, double streamline, double scatter, double rotation,
                                  bool follow_rotation);
    void custom_stamp_requested();
    void colordrop_options_requested(int tolerance, int gap, bool contiguous, const QString& reference, int expand,
                                     int feather);
    void selection_operation_requested(const QString& operation);
    void gradient_requested(const QString& style);
    void guide_requested(bool enabled, int mode, bool rulers);
    void guide_edit_requested();
    void guide_reset_requested();
};

} // namespace morvane
