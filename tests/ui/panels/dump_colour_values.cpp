// Prints the colour maths of the wheel, the studio, the colour panel and the mixer, so that
// check_colour_values.py can compare it with its own computation on Python's colorsys:
//   press <x> <y> <zone> <hue> <saturation> <value> <#AARRGGBB>   a press on a fresh 240 x 240 wheel
//   ring <x> <y> <#AARRGGBB>                                      the ring cache of that wheel
//   diamond <hue> <x> <y> <#AARRGGBB>                             diamond caches of 124 pixels
//   studio <#AARRGGBB> <H> <S> <B> <R> <G> <B> <A>                the studio's sliders for a colour
//   hsvrule <H> <S> <B> <A> <#AARRGGBB>                           the colour the studio's H slider makes
//   harmony <name> <#AARRGGBB> <#AARRGGBB>...                     a colour and its harmony
//   panel <#AARRGGBB> <H> <S> <B> <A>                             the colour panel's sliders
//   mix <#AARRGGBB> <#AARRGGBB> <slider> <#AARRGGBB>              the mixer's blend

#include <QApplication>
#include <QMouseEvent>
#include <QSlider>
#include <QTextStream>

#include "support/test_environment.h"
#include "ui/panels/color_drag.h"
#include "ui/panels/color_mixer_panel.h"
#include "ui/panels/color_studio_dialog.h"
#include "ui/panels/floating_color_panel.h"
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

// A sweep of colours: greys, pure hues, and a coarse cube with a few alphas.
QList<QColor> sweep()
{
    QList<QColor> colours;
    for (int level = 0; level < 256; level += 15)
        colours.append(QColor(level, level, level));
    for (int r = 0; r < 256; r += 51)
        for (int g = 0; g < 256; g += 51)
            for (int b = 0; b < 256; b += 51)
                colours.append(QColor(r, g, b, (r + g + b) % 256));
    for (int hue = 0; hue < 360; hue += 7)
        colours.append(QColor::fromHsv(hue, 255, 255));
    colours.append(QColor(0x2F, 0x7F, 0xD3));
    colours.append(QColor(1, 2, 3));
    // Exactly the printed 8-bit colours, not Qt's 16-bit HSV ones.
    for (QColor& colour : colours)
        colour = QColor::fromRgba(colour.rgba());
    return colours;
}

void dump_studio(QTextStream& out)
{
    ProfessionalColorDialog dialog{QColor()};
    for (const QColor& colour : sweep()) {
        dialog._set_color(colour, false);
        out << "studio " << color_hex(colour) << ' ' << dialog.hue_slider->value() << ' '
            << dialog.saturation_slider->value() << ' ' << dialog.value_slider->value() << ' '
            << dialog.red_slider->value() << ' ' << dialog.green_slider->value() << ' '
            << dialog.blue_slider->value() << ' ' << dialog.alpha_slider->value() << '\n';
    }
    dialog._set_color(QColor(0x2F, 0x7F, 0xD3, 200), false);
    for (int hue = 0; hue <= 359; ++hue) {
        const int s = dialog.saturation_slider->value(), v = dialog.value_slider->value();
        const int a = dialog.alpha_slider->value();
        dialog.hue_slider->setValue(hue);
        out << "hsvrule " << hue << ' ' << s << ' ' << v << ' ' << a << ' ' << color_hex(dialog.selected_color())
            << '\n';
    }
    for (const QString& name : harmony_names())
        for (const QColor& colour : sweep()) {
            out << "harmony " << QString(name).replace(QLatin1Char(' '), QLatin1Char('_')) << ' ' << color_hex(colour);
            for (const QColor& harmony : harmony_colors(name, colour))
                out << ' ' << color_hex(harmony);
            out << '\n';
        }
}

void dump_panel(QTextStream& out)
{
    FloatingColorPanel panel;
    for (const QColor& colour : sweep()) {
        panel.set_colors(colour, QColor());
        out << "panel " << color_hex(colour);
        for (const char* key : {"h", "s", "v", "a"})
            out << ' ' << panel.sliders.at(QString::fromLatin1(key))->value();
        out << '\n';
    }
}

void dump_mixer(QTextStream& out)
{
    ColorMixerPanel panel;
    const QList<QColor> colours = sweep();
    for (qsizetype i = 0; i + 1 < colours.size(); i += 3)
        for (const int share : {0, 13, 50, 77, 100}) {
            const QColor& primary = colours[i];
            const QColor& secondary = colours[colours.size() - 1 - i];
            panel.set_colors(primary, secondary);
            panel.mix->setValue(share);
            out << "mix " << color_hex(primary) << ' ' << color_hex(secondary) << ' ' << share << ' '
                << color_hex(panel.mixed_color()) << '\n';
        }
}

} // namespace

int main(int argc, char** argv)
{
    testing::isolate_environment();
    QApplication app(argc, argv);
    QTextStream out(stdout);
    dump_wheel(out);
    dump_studio(out);
    dump_panel(out);
    dump_mixer(out);
    return 0;
}
