#pragma once

#include <array>

#include <QColor>
#include <QString>
#include <QVariantMap>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSlider;

namespace morvane {

class BrushDesignPreview;

// The texture choices of the studio: label and texture key ("" the preset's own, "custom" the
// custom grain), in order.
struct StudioTexture {
    const char* label;
    const char* key;
};
extern const std::array<StudioTexture, 19> STUDIO_TEXTURES;

// Everything the studio shows of the brush, as the brush engine holds it (fractions, 1.0 =
// 100 %; rotations in degrees).
struct BrushStudioState {
    QString preset;
    double size = 4.0;
    double flow = 1.0;
    double spacing = 1.0;
    double streamline = 0.55;
    double scatter = 0.0;
    double rotation = 0.0;
    bool follow = true;
    double size_jitter = 0.0;
    double opacity_jitter = 0.0;
    double tilt_influence = 0.28;
    QString texture_override;
    double texture_scale = 1.0;
    double texture_strength = 1.0;
    double texture_contrast = 1.0;
    double texture_rotation = 0.0;
    double brush_opacity = 1.0;
    bool stamp_recolor = false;
    double pressure_curve = 1.0;
    double pressure_smoothing = 0.12;
    bool tilt_enabled = true;
    bool size_pressure = true;
    bool opacity_pressure = true;
    double minimum_size = 0.02;
    double minimum_opacity = 0.05;
    bool start_taper = true;
    bool end_taper = true;
    double taper_length = 1.0;
    double pressure_sensitivity = 1.15;
    // Invalid: the preview keeps its colour.
    QColor color;
};

// The brush studio, content of the "Brush Studio" window: a live preview of the brush design
// over a column of every brush option. It never changes the brush: each control change becomes
// its group's request, and set_state shows the brush that resulted without asking for anything.
class FloatingBrushPanel : public QWidget {
    Q_OBJECT

public:
    explicit FloatingBrushPanel(QWidget* parent = nullptr);

    BrushDesignPreview* preview = nullptr;
    QComboBox* category_combo = nullptr;
    QComboBox* preset_combo = nullptr;
    QSlider* size_slider = nullptr;
    QDoubleSpinBox* size_spin = nullptr;
    // Paint and Stroke.
    QSlider* opacity_slider = nullptr;
    QSlider* flow_slider = nullptr;
    QSlider* spacing_slider = nullptr;
    QSlider* streamline_slider = nullptr;
    QSlider* scatter_slider = nullptr;
    QSlider* rotation_slider = nullptr;
    QCheckBox* follow_check = nullptr;
    QCheckBox* recolor_check = nullptr;
    // Pressure and Taper.
    QDoubleSpinBox* curve_spin = nullptr;
    QSlider* smoothing_slider = nullptr;
    QCheckBox* tilt_check = nullptr;
    QCheckBox* size_pressure_check = nullptr;
    QCheckBox* opacity_pressure_check = nullptr;
    QSlider* minimum_size_slider = nullptr;
    QSlider* minimum_opacity_slider = nullptr;
    QCheckBox* start_taper_check = nullptr;
    QCheckBox* end_taper_check = nullptr;
    QSlider* taper_slider = nullptr;
    QSlider* sensitivity_slider = nullptr;
    // Dynamics.
    QSlider* size_jitter_slider = nullptr;
    QSlider* opacity_jitter_slider = nullptr;
    QSlider* tilt_influence_slider = nullptr;
    // Texture.
    QComboBox* texture_combo = nullptr;
    QSlider* texture_scale_slider = nullptr;
    QSlider* texture_strength_slider = nullptr;
    QSlider* texture_contrast_slider = nullptr;
    QSlider* texture_rotation_slider = nullptr;

    QLabel* grain_status = nullptr;
    QPushButton* import_stamp_button = nullptr;
    QPushButton* import_grain_button = nullptr;
    QPushButton* remove_grain_button = nullptr;

    // Shows `state` in every control without sending a request.
    void set_state(const BrushStudioState& state);
    // A valid colour becomes the preview's.
    void set_preview_color(const QColor& color);
    // Selects the texture of that key (nothing for an unknown key); a change sends the jitter and
    // texture request like a user's choice.
    void set_texture_override(const QString& key);
    // "Custom grain: " and the file name, or that none is loaded.
    void set_custom_texture_status(const QString& path = QString());

    // The jitter and texture values the request carries: size_jitter, opacity_jitter,
    // tilt_influence, texture_override, texture_scale, texture_strength, texture_contrast,
    // texture_rotation.
    QVariantMap advanced_dynamics() const;

Q_SIGNALS:
    void preset_requested(const QString& name);
    void size_requested(double size);
    void brush_opacity_requested(int percent);
    void pressure_requested(double curve, double smoothing, bool tilt);
    void pressure_dynamics_requested(bool size_enabled, bool opacity_enabled, int minimum_size, int minimum_opacity);
    void stroke_taper_requested(bool start_enabled, bool end_enabled, int length, int sensitivity);
    void dynamics_requested(double flow, double spacing, double streamline, double scatter, double rotation,
                            bool follow_rotation);
    void advanced_dynamics_requested(const QVariantMap& values);
    void custom_stamp_requested();
    void stamp_recolor_requested(bool enabled);
    void custom_texture_requested();
    void custom_texture_clear_requested();

private:
    void _build();
    void _connect();
    void _rebuild_presets(const QString& category);
    void _refresh_preview();
    // Refreshes the preview, then sends unless set_state is running.
    void _changed(void (FloatingBrushPanel::*request)());
    void _emit_pressure();
    void _emit_pressure_dynamics();
    void _emit_stroke_taper();
    void _emit_dynamics();
    void _emit_advanced();

    bool _syncing = false;
    QColor _preview_color{0x2F, 0x7F, 0xD3};
};

} // namespace morvane
