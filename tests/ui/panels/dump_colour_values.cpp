// Prints the colour maths of the wheel, so that check_colour_values.py can compare it with its
// own computation on Python's colorsys:
//   press <x> <y> <zone> <hue> <saturation> <value> <#AARRGGBB>   a press on a fresh 240 x 240 wheel
//   ring <x> <y> <#AARRGGBB>                                      the ring cache of that wheel
//   diamond <hue> <x> <y> <#AARRGGBB>                             diamond caches of 124 pixels

#include <QApplication>
#include <QMouseEvent>
#include <QTextStream>

#include "support/test_environment.h"
#include "ui/panels/color_drag.h"
#include "ui/panels/hsv_wheel.h"

using namespace morvane;

namespace {

QString number(double value) { return QString::number(value, 'g', 17); }

QString pixel_text(QRgb pixel) { return color_hex(QColor::fromRgba(pixel)); }

void dump_wheel(QTextStream& out)
{
    for (int y = 0; y <= 240; y += 6)
        for (int x = 0; x <= 240; x += 6) {
            HsvWheel wheel;
            wheel.resize(240, 240);
            const QPointF position(x + 0.25, y + 0.5);
            QMouseEvent press(QEvent::MouseButtonPress, position, position, Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(&wheel, &press);
            out << "press " << number(position.x()) << ' ' << number(position.y()) << ' '
                << static_cast<int>(wheel.drag_mode()) << ' ' << number(wheel.hue()) << ' '
                << number(wheel.saturation()) << ' ' << number(wheel.value()) << ' ' << color_hex(wheel.color())
                << '\n';
        }
    const QImage ring = build_hue_ring(230, 115, 21.85);
    for (int y = 0; y < ring.height(); y += 3)
        for (int x = 0; x < ring.width(); x += 3)
            out << "ring " << x << ' ' << y << ' ' << pixel_text(ring.pixel(x, y)) << '\n';
    for (const double hue : {0.0, 0.13, 0.58, 0.9})
        for (int y = 0; y < 124; y += 5)
            for (int x = 0; x < 124; x += 5)
                out << "diamond " << number(hue) << ' ' << x << ' ' << y << ' '
                    << pixel_text(build_sv_diamond(124, hue).pixel(x, y)) << '\n';
}

} // namespace

int main(int argc, char** argv)
{
    testing::isolate_environment();
    QApplication app(argc, argv);
    QTextStream out(stdout);
    dump_wheel(out);
    return 0;
}
