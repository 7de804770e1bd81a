/*
 * Paints a scaled picture of a canvas above two caption lines. set_canvas() stores the values and
 * requests a repaint; Qt then calls paintEvent(), which hands a painter and the current size to
 * paint(). As paint() takes both from its caller and changes no member, it can draw on another
 * device too. The two text functions keep no state and supply the lower caption.
 */
#include "ui/dialogs/canvas_preview_widget.h"

#include <algorithm>
#include <numeric>

#include <QFont>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>

namespace morvane {

QString canvas_ratio_text(int width, int height)
{
    // Sides of at least 1 keep the divisor at 1 or more, so nothing is divided by zero. 1920 x
    // 1080 has the divisor 120 and gives 16:9; 0 x 50 counts as 1 x 50.
    const int w = std::max(1, width);
    const int h = std::max(1, height);
    const int g = std::gcd(w, h);
    return QString::number(w / g) + u':' + QString::number(h / g);
}

QString canvas_orientation_text(int width, int height)
{
    if (width == height)
        return QStringLiteral("Square");
    return width > height ? QStringLiteral("Landscape") : QStringLiteral("Portrait");
}

CanvasPreviewWidget::CanvasPreviewWidget(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(280, 195);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void CanvasPreviewWidget::set_canvas(int width, int height, const QColor& color, bool transparent)
{
    // paint() divides by both sides, so a 0 must not be stored.
    _width = std::max(1, width);
    _height = std::max(1, height);
    _color = color;
    _transparent = transparent;
    update();
}

void CanvasPreviewWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, size());
}

void CanvasPreviewWidget::paint(QPainter& painter, QSize size) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF whole(0, 0, size.width(), size.height());
    painter.fillRect(whole, QColor(0x17, 0x1A, 0x20));

    // The 62 pixels below hold the captions, which start 52 above the bottom edge. The minimum
    // size of 280 x 195 leaves 224 x 109, so a 1920 x 1080 canvas is bound by its height and drawn
    // about 194 wide.
    const QRectF available = whole.adjusted(28, 24, -28, -62);
    const double scale = std::min(available.width() / _width, available.height() / _height);
    // A thin canvas keeps one pixel: 10000 x 1 in a width of 224 would be 0.02 high.
    const double drawn_width = std::max(1.0, _width * scale);
    const double drawn_height = std::max(1.0, _height * scale);
    QRectF canvas(0, 0, drawn_width, drawn_height);
    canvas.moveCenter(available.center());

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 105));
    painter.drawRoundedRect(canvas.translated(5, 6), 4, 4);
    // The outline below would otherwise fill the canvas with the shadow colour.
    painter.setBrush(Qt::NoBrush);

    if (_transparent) {
        constexpr double cell = 12;
        const QColor even(222, 222, 222);
        const QColor odd(176, 176, 176);
        // Cells start at the canvas corner, and the intersection trims the last row and column to
        // its edge.
        for (int row = 0; row * cell < canvas.height(); ++row) {
            for (int column = 0; column * cell < canvas.width(); ++column) {
                const QRectF square(canvas.left() + column * cell, canvas.top() + row * cell, cell, cell);
                painter.fillRect(square.intersected(canvas), (row + column) % 2 == 0 ? even : odd);
            }
        }
    } else {
        painter.fillRect(canvas, _color);
    }

    painter.setPen(QPen(QColor(0x7E, 0x87, 0x96), 1.5));
    painter.drawRoundedRect(canvas, 3, 3);

    QFont size_font = painter.font();
    size_font.setPointSizeF(11);
    size_font.setBold(true);
    painter.setFont(size_font);
    painter.setPen(QColor(0xF1, 0xF3, 0xF7));
    painter.drawText(QRectF(14, size.height() - 52, size.width() - 28, 22), Qt::AlignCenter,
                     QString::number(_width) + QStringLiteral(" \u00D7 ") + QString::number(_height)
                         + QStringLiteral(" px"));

    // painter.font() is now the bold caption font, so bold has to be switched off again.
    QFont detail_font = painter.font();
    detail_font.setPointSizeF(9);
    detail_font.setBold(false);
    painter.setFont(detail_font);
    painter.setPen(QColor(0xAE, 0xB6, 0xC3));
    painter.drawText(QRectF(14, size.height() - 29, size.width() - 28, 18), Qt::AlignCenter,
                     canvas_orientation_text(_width, _height) + QStringLiteral("  \u2022  ")
                         + canvas_ratio_text(_width, _height));
    painter.restore();
}

} // namespace morvane
