#pragma once

#include <optional>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "core/project/animation_loop.h"
#include "core/timeline/transform_keys.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace morvane {

// The editor of camera, layer and group transform keys: shows the chosen target's values at the
// current frame and requests every transform-key operation; it changes no project itself.
class AnimationPanel : public QWidget {
    Q_OBJECT

public:
    explicit AnimationPanel(QWidget* parent = nullptr);

    // "camera", "layer" or "group".
    QString target_name() const;
    // Scales and opacity as fractions; for the camera scale_x is the zoom.
    TransformValues values() const;
    // Shows a target's state without sending any of the edit signals.
    void set_state(const TransformValues& values, const QString& interpolation, bool exact_key, int key_count,
                   bool camera_enabled, const std::optional<AnimationLoopRecord>& loop_info = std::nullopt,
                   bool target_available = true);

    QComboBox* target = nullptr;
    QCheckBox* camera_enabled = nullptr;
    QDoubleSpinBox* position_x = nullptr;
    QDoubleSpinBox* position_y = nullptr;
    QDoubleSpinBox* scale_x = nullptr;
    QDoubleSpinBox* scale_y = nullptr;
    QDoubleSpinBox* rotation = nullptr;
    QDoubleSpinBox* opacity = nullptr;
    QComboBox* interpolation = nullptr;
    QCheckBox* auto_key = nullptr;
    QComboBox* inbetween_ratio = nullptr;
    QComboBox* loop_mode = nullptr;
    QSpinBox* bake_step = nullptr;
    QLabel* key_status = nullptr;

    QPushButton* set_key_button = nullptr;
    QPushButton* delete_key_button = nullptr;
    QPushButton* copy_button = nullptr;
    QPushButton* paste_button = nullptr;
    QPushButton* previous_button = nullptr;
    QPushButton* next_button = nullptr;
    QPushButton* reset_button = nullptr;
    QPushButton* tween_button = nullptr;
    QPushButton* inbetween_button = nullptr;
    QPushButton* loop_button = nullptr;
    QPushButton* break_loop_button = nullptr;
    QPushButton* reverse_button = nullptr;
    QPushButton* bake_button = nullptr;
    QPushButton* mirror_x_button = nullptr;
    QPushButton* mirror_y_button = nullptr;

Q_SIGNALS:
    void target_changed(const QString& target);
    void values_edited();
    void interpolation_changed(const QString& mode);
    void camera_enabled_changed(bool enabled);
    void key_requested();
    void delete_requested();
    void previous_requested();
    void next_requested();
    void reset_requested();
    void tween_requested();
    void loop_requested(const QString& mode);
    void break_loop_requested();
    void copy_requested();
    void paste_requested();
    void reverse_requested();
    void bake_requested(int step);
    void inbetween_requested(double ratio);
    void mirror_requested(const QString& axis);

private:
    void _target_changed();
    void _value_edited();

    QWidget* _camera_row = nullptr;
    bool _syncing = false;
};

} // namespace morvane
