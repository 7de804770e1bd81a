#pragma once

#include <QColor>
#include <QSize>
#include <QString>
#include <QWidget>

class QPainter;

namespace morvane {

// "16:9": the sides divided by their greatest common divisor (each side taken as at least 1).
QString canvas_ratio_text(int width, int height);
// "Square", "Landscape" or "Portrait".
QString canvas_orientation_text(int width, int height);

// Draws a canvas of the chosen size in its true proportions, with its size, orientation and ratio.
class CanvasPreviewWidget : public QWidget {
    Q_OBJECT

public:
    explicit CanvasPreviewWidget(QWidget* parent = nullptr);

    // Sides below 1 become 1.
    void set_canvas(int width, int height, const QColor& color, bool transparent);

    int canvas_width() const { return _width; }
    int canvas_height() const { return _height; }

    // The whole picture for a widget of `size`.
    void paint(QPainter& painter, QSize size) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _width = 1920;
    int _height = 1080;
    QColor _color{0xFF, 0xFF, 0xFF};
    bool _transparent = false;
};

} // namespace morvane
