/*
 * Draws tool icons and colour chips with plain painter calls in fixed pixel coordinates, then
 * wraps them as icons. The two icon functions hand their paint function to `icon_of`, which
 * supplies a transparent image and a painter and converts the result. The paint functions change
 * the painter's pen, brush, hints and sometimes font without restoring them, so a caller that goes
 * on drawing must save and restore the painter itself.
 */
#include "ui/panels/tool_icons.h"

#include <functional>

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

namespace morvane {

namespace {

QIcon icon_of(int width, int height, const std::function<void(QPainter&)>& paint)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is read, so the drawing is finished
        // when the pixmap is made from it.
        QPainter painter(&image);
        paint(painter);
    }
    return QIcon(QPixmap::fromImage(image));
}

} // namespace

void paint_tool_icon(QPainter& painter, const QString& family)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(QColor(QStringLiteral("#E7EBF0")), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const auto line = [&](double x1, double y1, double x2, double y2) {
        painter.drawLine(QPointF(x1, y1), QPointF(x2, y2));
    };

    // The three share two parallel diagonals as a shaft. Pencil is just those; Brush adds an
    // ellipse at the lower left, Blend a circle at the upper right.
    if (family == QLatin1String("Pencil") || family == QLatin1String("Brush") || family == QLatin1String("Blend")) {
        line(8, 22, 22, 8);
        line(10, 24, 24, 10);
        if (family == QLatin1String("Brush"))
            painter.drawEllipse(QPointF(7, 23), 3, 2);
        else if (family == QLatin1String("Blend"))
            painter.drawEllipse(QPointF(22, 8), 3, 3);
    } else if (family.startsWith(QLatin1String("Eraser"))) {
        // Matched by prefix, so any family whose name begins with "Eraser" gets this drawing.
        painter.drawRoundedRect(QRectF(7, 10, 17, 11), 3, 3);
        line(14, 10, 21, 21);
    } else if (family == QLatin1String("Select")) {
        // The painter holds its own copy of the pen, so the dashed style takes effect only once
        // the pen is set again.
        pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        painter.drawRect(QRectF(6, 6, 18, 18));
    } else if (family == QLatin1String("Transform")) {
        line(15, 4, 15, 26);
        line(4, 15, 26, 15);
        line(15, 4, 12, 8);
        line(15, 4, 18, 8);
        line(26, 15, 22, 12);
        line(26, 15, 22, 18);
    } else if (family == QLatin1String("Shape")) {
        painter.drawEllipse(QRectF(6, 6, 18, 18));
        painter.drawRect(QRectF(10, 10, 14, 14));
    } else if (family == QLatin1String("Fill")) {
        painter.drawRoundedRect(QRectF(7, 7, 15, 13), 2, 2);
        line(10, 7, 22, 19);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(QStringLiteral("#55C8E8")));
        // Centre y 23 less radius 4 gives 19, so the drop begins where the diagonal ends, at (22,
        // 19).
        painter.drawEllipse(QPointF(22, 23), 3, 4);
    } else if (family == QLatin1String("Text")) {
        QFont font = painter.font();
        font.setBold(true);
        font.setPointSize(17);
        painter.setFont(font);
        painter.drawText(QRectF(0, 0, TOOL_ICON_SIDE, TOOL_ICON_SIDE), Qt::AlignCenter, QStringLiteral("T"));
    } else if (family == QLatin1String("Gradient")) {
        QLinearGradient gradient(QPointF(5, 15), QPointF(25, 15));
        gradient.setColorAt(0, QColor(QStringLiteral("#FFFFFF")));
        gradient.setColorAt(1, QColor(QStringLiteral("#3C4653")));
        // The gradient runs from x 5 to 25, the same span as the rectangle, so both end colours
        // are reached exactly at its edges.
        painter.setBrush(gradient);
        painter.drawRoundedRect(QRectF(5, 8, 20, 14), 3, 3);
    } else if (family == QLatin1String("Guides")) {
        line(4, 24, 15, 5);
        line(26, 24, 15, 5);
        line(4, 24, 26, 24);
    } else if (family == QLatin1String("Eyedropper")) {
        line(7, 22, 22, 7);
        painter.drawEllipse(QPointF(23, 6), 3, 3);
    } else if (family == QLatin1String("Hand")) {
        painter.drawRoundedRect(QRectF(8, 9, 14, 15), 5, 5);
        line(8, 15, 5, 13);
    }
}

QIcon tool_icon(const QString& family)
{
    return icon_of(TOOL_ICON_SIDE, TOOL_ICON_SIDE, [&](QPainter& painter) { paint_tool_icon(painter, family); });
}

void paint_color_chip(QPainter& painter, const QString& value)
{
    QColor color = QColor::fromString(value);
    if (!color.isValid())
        color = QColor(QStringLiteral("#808080"));
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(QStringLiteral("#B8BDC2")), 1));
    painter.setBrush(color);
    // Ends at x 21 and y 13, leaving one pixel free on each side of a 22 x 14 chip, so the outline
    // is not cut off.
    painter.drawRoundedRect(QRectF(1, 1, 20, 12), 3, 3);
}

QIcon color_swatch_icon(const QString& value)
{
    return icon_of(COLOR_CHIP_WIDTH, COLOR_CHIP_HEIGHT, [&](QPainter& painter) { paint_color_chip(painter, value); });
}

} // namespace morvane
