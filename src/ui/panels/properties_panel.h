#pragma once

#include <functional>

#include <QColor>
#include <QFrame>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QLabel;
class QListWidgetItem;
class QPushButton;
class QScrollArea;
class QSlider;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QVBoxLayout;

namespace morvane {

class ColorDropButton;
class LayerListWidget;
struct Layer;

// The six text-style values `text_style_requested` carries, keyed by the text layer's field
// names: "font_family", "font_size", "letter_spacing", "line_spacing", "opacity" (0..1) and
// "alignment".
using TextStyleValues = QVariantMap;

// Asks the user for a colour starting at `start` under `title`; an invalid colour when cancelled.
using ColorPrompt = std::function<QColor(QWidget* parent, const QColor& start, const QString& title)>;
// Qt's own colour dialog, without alpha.
ColorPrompt default_color_prompt();

// The tool and layer properties panel right of the canvas. It owns no model state: every user
// change of a control is announced as a request carrying its whole option group, and whoever
// handles it writes the result back with the control's signals blocked, so mirroring never asks
// for anything. The controls are public because the workspace reads and writes several of them.
class PropertiesPanel : public QFrame {
    Q_OBJECT

public:
    explicit PropertiesPanel(QWidget* parent = nullptr);

    QTabWidget* tabs = nullptr;
    QScrollArea* tool_page = nullptr;
    // The layer list, its structure buttons and the properties of the active layer or group.
    QWidget* layers_page = nullptr;
    QToolButton* add_raster_button = nullptr;
    QToolButton* add_text_button = nullptr;
    QToolButton* add_group_button = nullptr;
    QToolButton* duplicate_layer_button = nullptr;
    QToolButton* delete_selection_button = nullptr;
    LayerListWidget* layer_list = nullptr;
    QPushButton* move_up_button = nullptr;
    QPushButton* move_down_button = nullptr;
    QPushButton* assign_group_button = nullptr;
    QPushButton* ungroup_button = nullptr;
    QPushButton* delete_group_button = nullptr;
    QCheckBox* lock_check = nullptr;
    QCheckBox* alpha_lock_check = nullptr;
    QSlider* opacity_slider = nullptr;
    QComboBox* blend_combo = nullptr;
    QComboBox* filter_combo = nullptr;
    QSlider* filter_strength = nullptr;
    QPushButton* filter_color_button = nullptr;

    // Brush rows.
    QComboBox* preset_combo = nullptr;
    QLabel* size_label = nullptr;
    QSlider* size_slider = nullptr;
    ColorDropButton* color_button = nullptr;
    QPushButton* eyedropper_button = nullptr;

    // Fill Brush.
    QSlider* colordrop_threshold = nullptr;
    QLabel* colordrop_threshold_label = nullptr;
    QSpinBox* colordrop_gap = nullptr;
    QComboBox* colordrop_reference = nullptr;
    QCheckBox* colordrop_contiguous = nullptr;
    QSpinBox* colordrop_expand = nullptr;
    QSpinBox* colordrop_feather = nullptr;

    // Tablet response.
    QDoubleSpinBox* pressure_curve = nullptr;
    QSlider* pressure_smoothing = nullptr;
    QCheckBox* size_pressure_check = nullptr;
    QSlider* minimum_pressure_size = nullptr;
    QCheckBox* opacity_pressure_check = nullptr;
    QSlider* minimum_pressure_opacity = nullptr;
    QCheckBox* start_taper_check = nullptr;
    QCheckBox* end_taper_check = nullptr;
    QSlider* taper_length = nullptr;
    QSlider* pressure_sensitivity = nullptr;
    QCheckBox* tilt_check = nullptr;

    // Smooth brush dynamics.
    QSlider* brush_opacity = nullptr;
    QSlider* brush_flow = nullptr;
    QSlider* brush_spacing = nullptr;
    QSlider* brush_streamline = nullptr;
    QSlider* brush_scatter = nullptr;
    QSlider* brush_rotation_jitter = nullptr;
    QCheckBox* follow_stroke_rotation = nullptr;
    QPushButton* import_stamp_button = nullptr;

    // Selection and shape, with Symmetry.
    QComboBox* selection_combo = nullptr;
    QComboBox* shape_combo = nullptr;
    QComboBox* selection_operation_combo = nullptr;
    QComboBox* transform_mode_combo = nullptr;
    QPushButton* transform_button = nullptr;
    QPushButton* pivot_edit_button = nullptr;
    QPushButton* pivot_reset_button = nullptr;
    QPushButton* flip_horizontal_button = nullptr;
    QPushButton* flip_vertical_button = nullptr;
    QPushButton* rotate_ccw_button = nullptr;
    QPushButton* rotate_cw_button = nullptr;
    QPushButton* crop_selection_button = nullptr;
    QPushButton* clear_selection_button = nullptr;
    QCheckBox* symmetry_x_check = nullptr;
    QCheckBox* symmetry_y_check = nullptr;
    QCheckBox* radial_symmetry_check = nullptr;
    QSpinBox* radial_copies_spin = nullptr;
    QCheckBox* shape_stroke_check = nullptr;
    QCheckBox* shape_fill_check = nullptr;
    // Carries the "shapeColor" property once a fill colour was set.
    QPushButton* shape_fill_button = nullptr;

    // Gradient, perspective, and rulers.
    QComboBox* gradient_style_combo = nullptr;
    QPushButton* gradient_button = nullptr;
    QPushButton* guides_enabled_check = nullptr;
    QComboBox* guide_mode_combo = nullptr;
    QPushButton* rulers_enabled_check = nullptr;
    QPushButton* guide_edit_button = nullptr;
    QPushButton* guide_reset_button = nullptr;

    // Editable text layer.
    QFontComboBox* text_font = nullptr;
    QDoubleSpinBox* text_size = nullptr;
    QDoubleSpinBox* text_letter = nullptr;
    QDoubleSpinBox* text_line = nullptr;
    QSlider* text_opacity = nullptr;
    QComboBox* text_alignment = nullptr;
    QPushButton* edit_text_button = nullptr;
    QPushButton* rasterize_text_button = nullptr;

    // Ghost frames / Onion skin. The tint lists carry the "lastGhostColor" property.
    QSpinBox* pre_spin = nullptr;
    QSlider* pre_opacity = nullptr;
    QComboBox* pre_tint = nullptr;
    QSpinBox* post_spin = nullptr;
    QSlider* post_opacity = nullptr;
    QComboBox* post_tint = nullptr;
    QComboBox* onion_mode = nullptr;
    QCheckBox* onion_previous_enabled = nullptr;
    QCheckBox* onion_next_enabled = nullptr;

    // Canvas.
    QPushButton* canvas_color_button = nullptr;
    QCheckBox* transparent_check = nullptr;

    // The custom ghost colour's dialog; tests answer it.
    ColorPrompt color_prompt = default_color_prompt();

    // Setters for composite displays; none of them asks for anything except
    // set_shape_fill_color, whose one request hands the colour to the canvas.
    void set_color(const QColor& color);
    void set_shape_fill_color(const QColor& color);
    void set_canvas_color(const QColor& color);
    void set_transparent(bool transparent);
    void set_onion_colors(const QString& before, const QString& after);
    void set_pivot_edit_checked(bool enabled);
    // The "Filter Color" button in the colour's style; an invalid colour is ignored.
    void set_filter_color(const QColor& color);
    // Enables the text section for a text layer and shows its style; otherwise disables it and
    // keeps the values shown. A null layer counts as no text layer.
    void set_text_controls(const Layer* layer);

    // The current values of the text section.
    TextStyleValues text_style_values() const;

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
    void symmetry_requested(bool x_enabled, bool y_enabled, bool radial_enabled, int copies);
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
    void colordrop_options_requested(int threshold, int gap, bool contiguous, const QString& reference, int expand,
                                     int feather);
    void selection_operation_requested(const QString& operation);
    void gradient_requested(const QString& style);
    void guide_requested(bool enabled, int mode, bool rulers);
    void guide_edit_requested();
    void guide_reset_requested();

private:
    void _build_tool_page();
    void _build_layers_tab();
    void _connect_tool_page();
    void _build_brush_rows(QWidget* page, QVBoxLayout* rows);
    void _build_brush_boxes(QWidget* page, QVBoxLayout* rows);
    void _build_selection_box(QWidget* page, QVBoxLayout* rows);
    void _build_guide_and_text_boxes(QWidget* page, QVBoxLayout* rows);
    void _build_onion_and_canvas_boxes(QWidget* page, QVBoxLayout* rows);

    void _emit_pressure();
    void _emit_pressure_dynamics();
    void _emit_stroke_taper();
    void _emit_brush_dynamics();
    void _emit_colordrop_options();
    void _emit_symmetry();
    void _emit_shape_options();
    void _emit_guides();
    void _emit_onion();
    void _emit_text_style();
    // A row of a tint list chosen by the user; "Custom…" asks for a colour first.
    void _ghost_row_chosen(QComboBox* list, int row, const QString& title);
};

} // namespace morvane
