#pragma once

#include <map>

#include <QColor>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include "core/colour/color_adjustments.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace morvane {

// Content of the "Colour and Auto Colour" window: the drawing colours, the automatic corrections
// and the active layer's colour adjustments. It holds no layer: it sends requests and value maps
// and shows what it is given through set_adjustments.
class ColourAdjustmentsPanel : public QWidget {
    Q_OBJECT

public:
    // How long the values of a moving slider are held back before they go out.
    static constexpr int EMIT_INTERVAL_MS = 85;

    explicit ColourAdjustmentsPanel(QWidget* parent = nullptr);

    // The fourteen fields of ColorAdjustments by their field names ("black_point", ...): the
    // sliders' values as real numbers and the three switches.
    QVariantMap values() const;
    // Loads the adjustments (normalised) without sending anything; `available` enables the
    // adjustment controls.
    void set_adjustments(const ColorAdjustments& adjustments, bool available = true);
    void set_swatches(const QColor& primary, const QColor& secondary);

    // The text a slider's value is shown with.
    static QString label_text(const QString& name, int value);

    // By adjustment name, in display order of the names below.
    std::map<QString, QSlider*> controls;
    std::map<QString, QLabel*> labels;
    QCheckBox* enabled = nullptr;
    QCheckBox* grayscale = nullptr;
    QCheckBox* invert = nullptr;
    QPushButton* reset_button = nullptr;
    QLabel* status = nullptr;
    QPushButton* primary_button = nullptr;
    QPushButton* secondary_button = nullptr;
    QPushButton* swap_button = nullptr;
    QPushButton* defaults_button = nullptr;
    // Single-shot; its time-out sends the values of a moving slider.
    QTimer* emit_timer = nullptr;

Q_SIGNALS:
    void values_changed(const QVariantMap& values);
    void edit_started();
    void edit_finished();
    void auto_requested(const QString& mode);
    void reset_requested();
    void primary_requested();
    void secondary_requested();
    void swap_requested();
    void default_colors_requested();

private:
    void _slider_changed(const QString& name);
    void _slider_finished();
    void _switch_clicked();
    void _emit_values();
    void _update_labels();

    bool _syncing = false;
};

} // namespace morvane
