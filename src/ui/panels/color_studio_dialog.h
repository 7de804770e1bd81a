#pragma once

// "Color Studio", the modal colour chooser: the HSV wheel, seven channel sliders whose grooves
// show the range they cover, a HEX field, the previous and current colours, the user's recent
// colours and palette (kept in the settings store, written only on OK), colour harmonies and an
// Eyedropper button that hands the choice to the canvas.

#include <QColor>
#include <QDialog>
#include <QList>
#include <QSlider>
#include <QStringList>
#include <QToolButton>

#include "core/common/settings.h"

class QComboBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLayout;
class QLineEdit;

namespace morvane {

class HsvWheel;

// A 30 x 26 swatch of one fixed colour; clicked, it offers the colour.
class ColorSwatch : public QToolButton {
    Q_OBJECT

public:
    explicit ColorSwatch(const QColor& color, QWidget* parent = nullptr);
    const QColor color;

Q_SIGNALS:
    void color_selected(const QColor& color);
};

// A slider whose groove shows a left-to-right gradient through the given colours.
class GradientSlider : public QSlider {
    Q_OBJECT

public:
    explicit GradientSlider(Qt::Orientation orientation, QWidget* parent = nullptr);
    // An empty list changes nothing.
    void set_colors(const QList<QColor>& colors);
};

// The harmony names, in the order the dialog offers them.
QStringList harmony_names();
// The colours of a harmony of `color` (a grey has hue 0); alpha is kept. Empty for an unknown name.
QList<QColor> harmony_colors(const QString& name, const QColor& color);

// Removes every item of `layout` and of the layouts nested in it, scheduling their widgets for
// deletion, so that a widget may empty the layout it sits in from its own signal.
void clear_layout(QLayout* layout);

class ProfessionalColorDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int RECENT_LIMIT = 12;
    static constexpr int PALETTE_LIMIT = 32;

    // Shows `color` (#2F7FD3 when invalid) without signalling.
    explicit ProfessionalColorDialog(const QColor& color, QWidget* parent = nullptr);

    QColor selected_color() const { return _color; }
    // Puts the colour first in the recent list, writes both lists, and closes as accepted.
    void accept() override;

    // The list under `key`, or `fallback` when the key is absent, as upper-case "#AARRGGBB",
    // unparsable entries and later duplicates dropped.
    QStringList _load_colors(const QString& key, const QStringList& fallback);
    // Every change of the colour goes through here; nothing while the dialog writes its controls.
    void _set_color(const QColor& color, bool emit = true);
    void add_current_to_palette();
    void remove_last_from_palette();

    bool eyedropper_selected = false;
    QStringList recent_colors;
    QStringList palette_colors;

    HsvWheel* wheel = nullptr;
    GradientSlider* hue_slider = nullptr;
    GradientSlider* saturation_slider = nullptr;
    GradientSlider* value_slider = nullptr;
    GradientSlider* red_slider = nullptr;
    GradientSlider* green_slider = nullptr;
    GradientSlider* blue_slider = nullptr;
    GradientSlider* alpha_slider = nullptr;
    QLineEdit* hex_edit = nullptr;
    QToolButton* previous_swatch = nullptr;
    QFrame* current_swatch = nullptr;
    QComboBox* harmony_combo = nullptr;
    QHBoxLayout* recent_row = nullptr;
    QGridLayout* palette_grid = nullptr;
    QHBoxLayout* harmony_row = nullptr;
    QPushButton* eyedropper_button = nullptr;

Q_SIGNALS:
    void color_changed(const QColor& color);

private:
    void _hsv_moved();
    void _rgb_moved();
    void _alpha_moved();
    void _hex_finished();
    void _update_gradients();
    void _rebuild_swatches();
    void _rebuild_harmonies();
    ColorSwatch* _swatch(const QColor& color);

    ApplicationSettings _settings;
    QColor _color;
    const QColor _previous;
    bool _updating = false;
};

} // namespace morvane
