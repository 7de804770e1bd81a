#pragma once

// Content of the "Color Mixer" window: blends the primary and secondary colours by a slider into
// one colour, which a click offers as the drawing colour and a drag drops onto the canvas. The
// window pushes the two colours in; setting them never signals.

#include <QColor>
#include <QWidget>

class QPushButton;
class QSlider;

namespace morvane {

class DragColorButton;

// Each channel, alpha included, as fractions: primary x (1 - t) + secondary x t, on the stored
// (not premultiplied) values.
QColor mix_colors(const QColor& primary, const QColor& secondary, double t);

class ColorMixerPanel : public QWidget {
    Q_OBJECT

public:
    explicit ColorMixerPanel(QWidget* parent = nullptr);

    // Each valid colour replaces the stored one.
    void set_colors(const QColor& primary, const QColor& secondary);
    // The blend at the slider's share of the secondary colour.
    QColor mixed_color() const;

    QPushButton* primary_button = nullptr;
    QPushButton* secondary_button = nullptr;
    // The share of the secondary colour in per cent.
    QSlider* mix = nullptr;
    DragColorButton* preview = nullptr;
    QPushButton* brush_button = nullptr;

Q_SIGNALS:
    void mixed_color_requested(const QColor& color);
    void mixer_brush_requested();

private:
    void _refresh();

    QColor _primary;
    QColor _secondary;
};

} // namespace morvane
