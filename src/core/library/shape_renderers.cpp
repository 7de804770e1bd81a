/*
 * Paints the built-in mouths, faces and comic symbols with QPainter. Each public draw function
 * picks the canvas size for its key and hands it to painted(), which makes a transparent image,
 * sets up a painter and runs the matching paint function on it. The painter's pen and brush are
 * state shared by the helpers: each sets what it needs and leaves it behind, so the order of the
 * steps can change how a later path is filled. Many coordinates are fixed pixels that fit one
 * canvas size, so sizes and drawings have to change together.
 */
#include "core/library/shape_renderers.h"

#include <array>
#include <cmath>
#include <unordered_map>

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QRectF>

#include "core/common/image.h"

namespace morvane {

namespace {

constexpr double pi = std::numbers::pi;

namespace mouth_colour {
const QColor outline(0x2A, 0x20, 0x25);
const QColor lips(0xB9, 0x42, 0x5B);
const QColor interior(0x40, 0x1C, 0x27);
const QColor teeth(0xFF, 0xF9, 0xF3);
const QColor tongue(0xE7, 0x7B, 0x91);
const QColor lower_lip(0xF4, 0xB2, 0xBE);
const QColor crease(0xA7, 0x43, 0x59);
} // namespace mouth_colour

namespace face_colour {
const QColor emoji_fill(0xFF, 0xD7, 0x5F);
const QColor expression_fill(0xFF, 0xE1, 0x9B);
const QColor outline(0x2A, 0x2A, 0x2A);
const QColor ink(0x29, 0x29, 0x29);
const QColor heart(0xE8, 0x4A, 0x62);
const QColor open_mouth(0x5B, 0x25, 0x30);
const QColor tongue(0xEE, 0x7E, 0x93);
const QColor tear_fill(0x56, 0xBE, 0xEB);
const QColor tear_outline(0x25, 0x88, 0xB2);
const QColor sunglasses(0x24, 0x27, 0x2D);
} // namespace face_colour

namespace comic_colour {
const QColor ink(0x20, 0x23, 0x29);
const QColor balloon(0xFF, 0xFF, 0xFF);
const QColor accent(0xFF, 0xD3, 0x4D);
const QColor blue(0x52, 0xC2, 0xED);
const QColor red(0xEF, 0x4E, 0x68);
const QColor explosion(0xFF, 0x7A, 0x45);
const QColor letters(0xFF, 0xDD, 0x4D);
const QColor blush(0xEF, 0x7C, 0x94);
} // namespace comic_colour

QImage canvas(QSize size)
{
    // The pixels of a QImage made from a size are uninitialised, so the fill is what makes the
    // background transparent.
    QImage image(size, argb32());
    image.fill(Qt::transparent);
    return image;
}

void configure(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

QPen pen(const QColor& colour, double width, Qt::PenStyle style = Qt::SolidLine)
{
    // Round caps carry a line half its width beyond both end points, which the margins of the
    // drawings have to allow for: the 34 wide stroke of the exclamation mark starts at y 48 but
    // shows from y 31.
    return QPen(QBrush(colour), width, style, Qt::RoundCap, Qt::RoundJoin);
}

// Leaves the fill as the painter's brush, as the drawings rely on.
void outlined_ellipse(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& outline, double width)
{
    painter.setBrush(fill);
    painter.setPen(pen(outline, width));
    painter.drawEllipse(rect);
}

void filled_ellipse(QPainter& painter, const QRectF& rect, const QColor& fill)
{
    painter.setBrush(fill);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(rect);
}

QPainterPath curve(QPointF from, QPointF c1, QPointF c2, QPointF to)
{
    QPainterPath path(from);
    path.cubicTo(c1, c2, to);
    return path;
}

QRectF centred(QPointF centre, double width, double height)
{
    return QRectF(centre.x() - width / 2, centre.y() - height / 2, width, height);
}

// Qt measures arcs in sixteenths of a degree, from three o'clock, with positive spans running
// anticlockwise. A span of -180 degrees becomes -2880 and follows the lower half of the ellipse,
// while 20 degrees plus a span of 140 follows the upper part, from 20 to 160.
constexpr int degrees16(double degrees) { return static_cast<int>(degrees * 16); }

// ---- mouths --------------------------------------------------------------------------------

void open_mouth_details(QPainter& painter, const QString& key, const QRectF& i, double cx)
{
    // Runs after paint_mouth has filled the dark interior, whose rectangle is i, and adds teeth or
    // tongue over it. Offsets are partly fixed and partly shares of that rectangle, so they follow
    // the mouth sizes chosen there.
    if (key == QLatin1String("mouth_e")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(mouth_colour::teeth);
        painter.drawRoundedRect(QRectF(i.left() + 6, i.top() + 4, i.width() - 12, i.height() * 0.48), 8, 8);
    } else if (key == QLatin1String("mouth_fv")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(mouth_colour::teeth);
        painter.drawRoundedRect(QRectF(i.left() + 8, i.top() + 4, i.width() - 16, i.height() * 0.42), 7, 7);
        painter.setPen(pen(mouth_colour::lower_lip, 7));
        painter.drawArc(QRectF(i.left() + 25, i.center().y() - 3, i.width() - 50, i.height() * 0.48), 0,
                        degrees16(-180));
    } else if (key == QLatin1String("mouth_l")) {
        const QRectF tongue(cx - 38, i.bottom() - 40, 76, 38);
        filled_ellipse(painter, tongue, mouth_colour::tongue);
        // The ellipse before this switched the pen off, so the crease needs its own pen set after
        // it, not before.
        painter.setPen(pen(mouth_colour::crease, 2.5));
        painter.drawLine(QPointF(cx, tongue.top() + 7), QPointF(cx, tongue.bottom() - 2));
    } else if (key == QLatin1String("mouth_th")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(mouth_colour::teeth);
        painter.drawRoundedRect(QRectF(i.left() + 10, i.top() + 4, i.width() - 20, i.height() * 0.34), 6, 6);
        filled_ellipse(painter, QRectF(cx - 42, i.bottom() - 38, 84, 36), mouth_colour::tongue);
    } else if (key == QLatin1String("mouth_smile")) {
        // The curve is open, yet drawPath also fills the area between it and the line joining its
        // ends. The brush is still the interior colour left by paint_mouth, so that area blends in
        // and the 11 wide band of teeth stands out.
        painter.setPen(pen(mouth_colour::teeth, 11));
        painter.drawPath(curve(QPointF(i.left() + 20, i.center().y() - 7), QPointF(cx - 50, i.bottom() - 8),
                               QPointF(cx + 50, i.bottom() - 8), QPointF(i.right() - 20, i.center().y() - 7)));
    } else {
        // Other open mouths, such as mouth_o and mouth_r, get a plain tongue half as wide as the
        // interior. It starts 32 % above the bottom and is 25 % high, which leaves 7 % below it.
        // For mouth_uwq the interior is 52 x 52, so the tongue is 26 wide and 13 high.
        filled_ellipse(painter,
                       QRectF(i.left() + i.width() * 0.25, i.bottom() - i.height() * 0.32, i.width() * 0.5,
                              i.height() * 0.25),
                       mouth_colour::tongue);
    }
}

// ---- faces ---------------------------------------------------------------------------------

void draw_face_mouth(QPainter& painter, const QString& name, double cx, double my)
{
    // The pen for the mouths made of a plain line or curve; the open mouths replace it through
    // outlined_ellipse.
    painter.setPen(pen(face_colour::ink, 8));
    auto is = [&](std::initializer_list<const char*> names) {
        for (const char* candidate : names) {
            if (name == QLatin1String(candidate))
                return true;
        }
        return false;
    };
    if (is({"love", "wink", "happy", "smile"})) {
        // Symmetrical about cx, with its lowest point 40 below my: (-5 + 3 * 55 + 3 * 55 - 5) / 8.
        // drawPath fills the curve with whatever brush the eyes left, ink after an open eye and
        // the heart colour after the love eyes, so this mouth depends on the eyes being drawn
        // first.
        painter.drawPath(curve(QPointF(cx - 62, my - 5), QPointF(cx - 35, my + 55), QPointF(cx + 35, my + 55),
                               QPointF(cx + 62, my - 5)));
    } else if (is({"laugh", "celebrate"})) {
        const QRectF mouth(cx - 62, my - 24, 124, 86);
        outlined_ellipse(painter, mouth, face_colour::open_mouth, face_colour::ink, 6);
        filled_ellipse(painter, QRectF(cx - 36, mouth.bottom() - 34, 72, 28), face_colour::tongue);
    } else if (is({"shock", "surprise"})) {
        outlined_ellipse(painter, QRectF(cx - 32, my - 22, 64, 82), face_colour::open_mouth, face_colour::ink, 6);
    } else if (is({"cry", "sad"})) {
        // The upper part of the ellipse, from 20 to 160 degrees, so that the corners of the mouth
        // hang down. drawArc never fills, unlike the path of the smile.
        painter.drawArc(QRectF(cx - 58, my + 5, 116, 62), degrees16(20), degrees16(140));
    } else if (is({"angry"})) {
        painter.drawArc(QRectF(cx - 55, my + 2, 110, 58), degrees16(15), degrees16(150));
    } else if (is({"sleep", "sleepy"})) {
        painter.drawLine(QPointF(cx - 30, my + 20), QPointF(cx + 30, my + 20));
    } else if (is({"confused"})) {
        painter.drawPath(curve(QPointF(cx - 55, my + 12), QPointF(cx - 25, my - 8), QPointF(cx + 3, my + 30),
                               QPointF(cx + 55, my + 5)));
    } else {
        // A straight mouth for the names not matched above, among them blink and cool, and for an
        // empty name.
        painter.drawLine(QPointF(cx - 45, my + 15), QPointF(cx + 45, my + 15));
    }
}

// Two mirrored curves that meet at both tips. The drop starts 28 below the eye's centre, which
// clears the open eye's half height of 16 by 12 pixels, and ends 86 below it.
void draw_tear(QPainter& painter, QPointF eye)
{
    const double ex = eye.x();
    const double ey = eye.y();
    QPainterPath drop(QPointF(ex, ey + 28));
    drop.cubicTo(QPointF(ex - 18, ey + 54), QPointF(ex - 10, ey + 78), QPointF(ex, ey + 86));
    drop.cubicTo(QPointF(ex + 10, ey + 78), QPointF(ex + 18, ey + 54), QPointF(ex, ey + 28));
    painter.setBrush(face_colour::tear_fill);
    painter.setPen(pen(face_colour::tear_outline, 3));
    painter.drawPath(drop);
}

// ---- comic shapes --------------------------------------------------------------------------

// The closed triangle under a balloon, with the body's brush and pen.
void balloon_tail(QPainter& painter, const QRectF& b, double height, bool right)
{
    // The two root points lie 2 and 4 pixels inside the lower edge of the body, so that the tail
    // overlaps it without a gap. The tip is measured from the canvas height instead, 24 above its
    // bottom, so the tail grows longer when the body ends higher.
    QPolygonF tail;
    if (right) {
        tail << QPointF(b.left() + b.width() * 0.7, b.bottom() - 2) << QPointF(b.right() - 52, height - 24)
             << QPointF(b.right() - 150, b.bottom() - 4);
    } else {
        tail << QPointF(b.left() + b.width() * 0.3, b.bottom() - 2) << QPointF(b.left() + 56, height - 24)
             << QPointF(b.left() + 150, b.bottom() - 4);
    }
    QPainterPath path;
    path.addPolygon(tail);
    path.closeSubpath();
    painter.drawPath(path);
}

// The text's glyph outlines, centred in `rect` as a centred text layout places them.
QPainterPath centred_text_path(const QString& text, const QFont& font, const QRectF& rect)
{
    // addText takes the left end of the baseline, not a corner of the text, hence the ascent added
    // to half the spare height. With a rectangle from 20, 240 high, and a font 140 high with an
    // ascent of 110, the baseline lies at 20 + 50 + 110 = 180.
    const QFontMetricsF metrics(font);
    const double x = rect.left() + (rect.width() - metrics.horizontalAdvance(text)) / 2;
    const double baseline = rect.top() + (rect.height() - metrics.height()) / 2 + metrics.ascent();
    QPainterPath path;
    path.addText(QPointF(x, baseline), font, text);
    return path;
}

QFont bold_font(const QString& family, int point_size, QFont::Weight weight = QFont::Bold)
{
    QFont font(installed_family(family));
    font.setPointSize(point_size);
    font.setWeight(weight);
    return font;
}

void draw_sound_word(QPainter& painter, const QString& key, QSize size)
{
    // An unlisted key with the comic_sound_ prefix still draws a word, this one, instead of an
    // empty image.
    QString word = QStringLiteral("FX!");
    if (key == QLatin1String("comic_sound_bang"))
        word = QStringLiteral("BANG!");
    else if (key == QLatin1String("comic_sound_boom"))
        word = QStringLiteral("BOOM!");
    else if (key == QLatin1String("comic_sound_wham"))
        word = QStringLiteral("WHAM!");
    // On the 280 high canvas of the listed sound words this gives 84 points; the lower bound of 34
    // takes over for heights below about 114.
    const int points = std::max(34, static_cast<int>(size.height() * 0.3));
    const QPainterPath letters = centred_text_path(word, bold_font(QStringLiteral("Arial Black"), points, QFont::Black),
                                                   QRectF(10, 20, size.width() - 20, size.height() - 40));
    // Outline first, fill second: the 8 wide stroke lies half inside the letters, and the fill
    // then covers that half, so that the letters keep their full weight with 4 pixels of ink
    // around them.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen(comic_colour::ink, 8));
    painter.drawPath(letters);
    painter.setPen(Qt::NoPen);
    painter.setBrush(comic_colour::letters);
    painter.drawPath(letters);
}

// The square and the dashed balloon have fixed layouts and return early; the others share the
// layout at the end. The tail comes straight after the body each time because it reuses the
// painter's pen and brush.
void draw_balloon(QPainter& painter, const QString& key, QSize size)
{
    const double w = size.width();
    const double h = size.height();
    painter.setBrush(comic_colour::balloon);
    if (key == QLatin1String("comic_speech_square")) {
        const QRectF b(34, 34, w - 68, h - 102);
        painter.setPen(pen(comic_colour::ink, 8));
        painter.drawRoundedRect(b, 18, 18);
        balloon_tail(painter, b, h, false);
        return;
    }
    if (key == QLatin1String("comic_whisper_dashed")) {
        const QRectF b(34, 36, w - 68, h - 108);
        painter.setPen(pen(comic_colour::ink, 6, Qt::DashLine));
        painter.drawRoundedRect(b, 48, 48);
        balloon_tail(painter, b, h, false);
        return;
    }
    // The pad is the space kept under the body for the tail. For comic_speech on 420 x 320 the
    // margin is 30 and the pad 92, so the body is 360 x 200 and ends at y 228, and the tail
    // reaches down to 296.
    const double mx = w > 330 ? 30 : 24;
    const double pad = key == QLatin1String("comic_speech_wide") ? 72 : 92;
    const QRectF b(mx, 28, w - 2 * mx, h - 28 - pad);
    // A key containing "round" and the plain, left and right balloons get the radius 54; the wide
    // and the vertical one get 28.
    const bool round = key.contains(QLatin1String("round")) || key == QLatin1String("comic_speech")
                       || key == QLatin1String("comic_speech_left") || key == QLatin1String("comic_speech_right");
    const double radius = round ? 54 : 28;
    painter.setPen(pen(comic_colour::ink, 8));
    painter.drawRoundedRect(b, radius, radius);
    balloon_tail(painter, b, h, key == QLatin1String("comic_speech_right"));
}

// Chooses the drawing by exact key, except for sound words, which go by prefix. A key that matches
// no branch paints nothing, and the image stays transparent. The size has to be the one
// comic_canvas_size gives for the key, because several branches mix fixed coordinates with shares
// of the width and height.
void draw_comic_shape(QPainter& painter, const QString& key, QSize size)
{
    const double w = size.width();
    const double h = size.height();
    const QPointF centre(w / 2, h / 2);
    const double cx = centre.x();
    const double cy = centre.y();
    const double small = std::min(w, h);
    auto is = [&](std::initializer_list<const char*> keys) {
        for (const char* candidate : keys) {
            if (key == QLatin1String(candidate))
                return true;
        }
        return false;
    };
    const QPen ink_pen = pen(comic_colour::ink, 8);

    if (is({"comic_speech", "comic_speech_left", "comic_speech_right", "comic_speech_round", "comic_speech_wide",
            "comic_speech_vertical", "comic_speech_square", "comic_whisper_dashed"})) {
        draw_balloon(painter, key, size);
    } else if (is({"comic_thought", "comic_thought_soft"})) {
        painter.setBrush(comic_colour::balloon);
        painter.setPen(pen(comic_colour::ink, 7));
        // The parts overlap, each filled and outlined on its own, so a later one hides the
        // outlines of the earlier ones beneath it. The widest comes last and covers the inner
        // lines; the two small bubbles then trail off to the lower left.
        for (const QRectF& part : {QRectF(42, 40, 116, 96), QRectF(120, 24, 168, 128), QRectF(245, 56, 130, 98),
                                   QRectF(78, 104, 246, 126)})
            painter.drawEllipse(part);
        painter.drawEllipse(QRectF(82, h - 92, 44, 36));
        painter.drawEllipse(QRectF(44, h - 52, 26, 22));
    } else if (is({"comic_burst", "comic_shout_burst"})) {
        painter.setBrush(comic_colour::balloon);
        painter.setPen(ink_pen);
        // On the 420 x 320 canvas the shorter side gives an outer radius of 144 and an inner one
        // of 99.2, so the spikes and half of the 8 wide pen stay within the 160 pixels available
        // above and below the centre.
        painter.drawPath(star_path(centre, small * 0.45, small * 0.31, 18));
    } else if (is({"comic_caption_box", "comic_caption_round"})) {
        const double radius = key == QLatin1String("comic_caption_box") ? 6 : 20;
        painter.setBrush(comic_colour::balloon);
        painter.setPen(pen(comic_colour::ink, 7));
        painter.drawRoundedRect(QRectF(24, 24, w - 48, h - 48), radius, radius);
    } else if (is({"comic_speed"})) {
        painter.setPen(ink_pen);
        // The remainders stagger the lines without any random numbers, so each drawing is the
        // same. On a 420 wide canvas the first line runs from (20, 38) to (360, 30) and the second
        // from (48, 68) to (326, 76).
        for (int i = 0; i < 9; ++i) {
            const double y = 38 + 30 * i;
            painter.drawLine(QPointF(20 + 28 * (i % 3), y), QPointF(w - 26 - 34 * ((i + 1) % 3), y - 8 + 16 * (i % 2)));
        }
    } else if (is({"comic_speed_vertical"})) {
        painter.setPen(ink_pen);
        for (int i = 0; i < 8; ++i) {
            const double x = 34 + 34 * i;
            painter.drawLine(QPointF(x, 22 + 20 * (i % 2)), QPointF(x - 8 + 8 * (i % 3), h - 28));
        }
    } else if (is({"comic_impact"})) {
        painter.setBrush(comic_colour::accent);
        painter.setPen(ink_pen);
        painter.drawPath(star_path(centre, small * 0.44, small * 0.18, 10));
    } else if (is({"comic_explosion"})) {
        painter.setBrush(comic_colour::explosion);
        painter.setPen(ink_pen);
        painter.drawPath(star_path(centre, small * 0.44, small * 0.26, 16));
    } else if (is({"comic_lightning"})) {
        QPolygonF bolt;
        bolt << QPointF(0.6 * w, 22) << QPointF(0.24 * w, 0.52 * h) << QPointF(0.48 * w, 0.52 * h)
             << QPointF(0.3 * w, h - 22) << QPointF(0.78 * w, 0.4 * h) << QPointF(0.52 * w, 0.4 * h);
        QPainterPath path;
        path.addPolygon(bolt);
        path.closeSubpath();
        painter.setBrush(comic_colour::accent);
        painter.setPen(ink_pen);
        painter.drawPath(path);
    } else if (is({"comic_sparkle"})) {
        painter.setBrush(comic_colour::accent);
        painter.setPen(pen(comic_colour::ink, 7));
        // The big star reaches 145 from the middle of the 360 x 360 canvas, from 35 to 325; the
        // two small ones sit at fixed points that suit this size alone.
        painter.drawPath(star_path(centre, 145, 30, 4));
        painter.drawPath(star_path(QPointF(76, 92), 54, 12, 4));
        painter.drawPath(star_path(QPointF(292, 266), 42, 10, 4));
    } else if (is({"comic_manga_focus"})) {
        painter.setPen(pen(comic_colour::ink, 6));
        // One ray every 10 degrees, leaving a clear circle of radius 96. The outer end at 210 is
        // half of the 420 x 420 canvas, so the rays along the axes just reach its edges.
        for (int i = 0; i < 36; ++i) {
            const double angle = i * 10 * pi / 180;
            const QPointF direction(std::cos(angle), std::sin(angle));
            painter.drawLine(centre + direction * 96, centre + direction * 210);
        }
    } else if (key.startsWith(QLatin1String("comic_sound_"))) {
        draw_sound_word(painter, key, size);
    } else if (is({"comic_heart"})) {
        // The fixed x values mirror each other around 180 on a 360 wide canvas: 35 and 325, 36 and
        // 324, 112 and 248, 160 and 200. With another width in comic_canvas_size the heart would
        // come out lopsided. The outline starts at the lower tip and returns there by way of the
        // notch at y 112.
        QPainterPath heart(QPointF(cx, h - 52));
        heart.cubicTo(QPointF(35, 0.62 * h), QPointF(36, 76), QPointF(112, 70));
        heart.cubicTo(QPointF(160, 66), QPointF(cx, 112), QPointF(cx, 112));
        heart.cubicTo(QPointF(cx, 112), QPointF(200, 66), QPointF(248, 70));
        heart.cubicTo(QPointF(324, 76), QPointF(325, 0.62 * h), QPointF(cx, h - 52));
        heart.closeSubpath();
        painter.setBrush(comic_colour::red);
        painter.setPen(pen(comic_colour::ink, 7));
        painter.drawPath(heart);
    } else if (is({"comic_tear", "comic_sweat"})) {
        QPainterPath drop(QPointF(cx, 28));
        drop.cubicTo(QPointF(54, 168), QPointF(72, 308), QPointF(cx, h - 28));
        drop.cubicTo(QPointF(w - 72, 308), QPointF(w - 54, 168), QPointF(cx, 28));
        painter.setBrush(comic_colour::blue);
        painter.setPen(pen(comic_colour::ink, 7));
        painter.drawPath(drop);
        if (key == QLatin1String("comic_sweat")) {
            QColor highlight(Qt::white);
            // Alpha 130 of 255 lets about half of the blue show through.
            highlight.setAlpha(130);
            filled_ellipse(painter, QRectF(cx - 58, 92, 40, 74), highlight);
        }
    } else if (is({"comic_question"})) {
        // No brush has been set on this painter yet, so the hook is a bare 28 wide stroke; with a
        // brush set, drawPath would also fill the inside of the bend. The hook ends at 51 % of the
        // width, where the dot is centred too.
        QPainterPath hook(QPointF(0.25 * w, 0.28 * h));
        hook.cubicTo(QPointF(0.3 * w, 30), QPointF(0.78 * w, 26), QPointF(0.78 * w, 0.28 * h));
        hook.cubicTo(QPointF(0.78 * w, 0.48 * h), QPointF(0.51 * w, 0.48 * h), QPointF(0.51 * w, 0.64 * h));
        painter.setPen(pen(comic_colour::ink, 28));
        painter.drawPath(hook);
        filled_ellipse(painter, centred(QPointF(0.51 * w, 0.84 * h), 34, 34), comic_colour::ink);
    } else if (is({"comic_exclamation"})) {
        painter.setPen(pen(comic_colour::ink, 34));
        painter.drawLine(QPointF(w / 2, 48), QPointF(w / 2, 0.68 * h));
        filled_ellipse(painter, centred(QPointF(w / 2, 0.86 * h), 40, 40), comic_colour::ink);
    } else if (is({"comic_question_exclamation"})) {
        // A heavy face at 60 % of the height fills the canvas as the neighbouring marks do.
        QFont font(installed_family(QStringLiteral("Arial Black")));
        font.setPixelSize(static_cast<int>(h * 0.6));
        font.setWeight(QFont::Black);
        painter.setFont(font);
        painter.setPen(comic_colour::ink);
        painter.drawText(QRectF(10, 20, w - 20, h - 40), Qt::AlignCenter, QStringLiteral("?!"));
    } else if (is({"comic_anger"})) {
        painter.setPen(pen(comic_colour::red, 18));
        // The four sign pairs mirror one pair of strokes into each quarter. On 360 x 360 the pair
        // (1, 1) starts at (202, 202) and runs to (272, 272) and (272, 228).
        for (const auto& [sx, sy] : std::array<std::pair<double, double>, 4>{{{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}}) {
            const QPointF start(cx + 22 * sx, cy + 22 * sy);
            painter.drawLine(start, QPointF(cx + 92 * sx, cy + 92 * sy));
            painter.drawLine(start, QPointF(cx + 92 * sx, cy + 48 * sy));
        }
    } else if (is({"comic_surprise_rays"})) {
        painter.setPen(pen(comic_colour::ink, 10));
        for (int i = 0; i < 14; ++i) {
            // Divided as a floating-point number, since 14 does not divide 360: the rays stand
            // about 25.7 degrees apart and close the circle evenly.
            const double angle = i * (360.0 / 14) * pi / 180;
            const QPointF direction(std::cos(angle), std::sin(angle));
            painter.drawLine(centre + direction * 70, centre + direction * 185);
        }
    } else if (is({"comic_halftone"})) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(comic_colour::ink);
        for (int x = 35; x < w - 20; x += 32) {
            for (int y = 35; y < h - 20; y += 32) {
                // The remainder takes just two values on this grid: the first dot has 35 + 35 =
                // 70, remainder 6 and radius 4.75, and its neighbour 102, remainder 38 and radius
                // 8.75. Small and large dots therefore alternate like a chessboard, and at 32
                // apart they never touch.
                const double radius = 4 + ((x + y) % 64) / 8.0;
                painter.drawEllipse(QPointF(x, y), radius, radius);
            }
        }
    } else if (is({"comic_sleep_z"})) {
        painter.setFont(bold_font(QStringLiteral("Arial"), 88));
        painter.setPen(comic_colour::ink);
        painter.drawText(QRectF(20, 10, w - 40, h - 20), Qt::AlignCenter, QStringLiteral("Z z z"));
    } else if (is({"comic_blush"})) {
        painter.setPen(pen(comic_colour::blush, 12));
        for (const double x : {105.0, 230.0}) {
            for (int i = 0; i < 3; ++i)
                painter.drawLine(QPointF(x + 15 * i, 98), QPointF(x - 18 + 15 * i, 148));
        }
    }
}

} // namespace

// The table is built on the first call and kept. draw_comic both allocates the image and lays out
// the drawing from this size, so a changed entry also moves what is drawn, apart from the fixed
// coordinates. A key not listed gets the default canvas instead of an error.
QSize comic_canvas_size(const QString& shape_key)
{
    static const std::unordered_map<QString, QSize> sizes = [] {
        std::unordered_map<QString, QSize> table;
        auto put = [&](QSize size, std::initializer_list<const char*> keys) {
            for (const char* key : keys)
                table.emplace(QString::fromLatin1(key), size);
        };
        put({420, 320}, {"comic_speech", "comic_speech_left", "comic_speech_right", "comic_speech_round",
                         "comic_speech_square", "comic_thought", "comic_thought_soft", "comic_burst",
                         "comic_shout_burst", "comic_whisper_dashed", "comic_speed", "comic_impact",
                         "comic_explosion", "comic_halftone"});
        put({360, 360}, {"comic_heart", "comic_sparkle", "comic_anger", "comic_sleep_z"});
        put({300, 360}, {"comic_sweat", "comic_tear"});
        put({320, 420}, {"comic_lightning", "comic_speed_vertical"});
        put({300, 420}, {"comic_question"});
        put({260, 420}, {"comic_exclamation"});
        put({340, 420}, {"comic_question_exclamation"});
        put({420, 420}, {"comic_surprise_rays", "comic_manga_focus"});
        put({420, 180}, {"comic_caption_box", "comic_caption_round"});
        put({520, 260}, {"comic_speech_wide"});
        put({300, 460}, {"comic_speech_vertical"});
        put({520, 280}, {"comic_sound_bang", "comic_sound_boom", "comic_sound_wham"});
        put({360, 260}, {"comic_blush"});
        return table;
    }();
    const auto found = sizes.find(shape_key);
    return found == sizes.end() ? DEFAULT_COMIC_CANVAS : found->second;
}

// Alternates outer and inner vertices at equal angles of pi / points, starting with an outer one
// at `rotation`, which is in radians. With 4 points, radii 145 and 30 and no rotation the path
// goes from (145, 0) to about (21.2, 21.2) and (0, 145) around the centre, clockwise on screen
// because y grows downwards. Zero points give a path without vertices.
QPainterPath star_path(QPointF center, double outer, double inner, int points, double rotation)
{
    QPainterPath path;
    for (int i = 0; i < 2 * points; ++i) {
        const double angle = rotation + pi * i / points;
        const double radius = i % 2 == 0 ? outer : inner;
        const QPointF vertex(center.x() + std::cos(angle) * radius, center.y() + std::sin(angle) * radius);
        if (i == 0)
            path.moveTo(vertex);
        else
            path.lineTo(vertex);
    }
    path.closeSubpath();
    return path;
}

// Mind the state left behind: an open or heart eye changes the brush, a closed or winking one
// changes only the pen. draw_face_mouth fills its curves with that brush, so a wink after an open
// eye still leaves ink for the mouth.
void draw_eye(QPainter& painter, QPointF center, EyeMode mode)
{
    const double x = center.x();
    const double y = center.y();
    switch (mode) {
    case EyeMode::Open:
        painter.setBrush(face_colour::ink);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(center, 11, 16);
        break;
    case EyeMode::Closed:
        painter.setPen(pen(face_colour::ink, 7));
        painter.drawArc(QRectF(x - 22, y - 7, 44, 22), degrees16(15), degrees16(150));
        break;
    case EyeMode::Wink:
        painter.setPen(pen(face_colour::ink, 7));
        painter.drawLine(QPointF(x - 19, y), QPointF(x + 19, y));
        break;
    case EyeMode::Heart: {
        // Starts and ends at the lower tip, 18 below the centre, with the notch 12 above it; the
        // second curve is the first one mirrored.
        QPainterPath heart(QPointF(x, y + 18));
        heart.cubicTo(QPointF(x - 42, y - 10), QPointF(x - 20, y - 34), QPointF(x, y - 12));
        heart.cubicTo(QPointF(x + 20, y - 34), QPointF(x + 42, y - 10), QPointF(x, y + 18));
        painter.setBrush(face_colour::heart);
        painter.setPen(Qt::NoPen);
        painter.drawPath(heart);
        break;
    }
    }
}

void draw_brow(QPainter& painter, QPointF a, QPointF b)
{
    painter.setPen(pen(face_colour::ink, 7));
    painter.drawLine(a, b);
}

QString installed_family(const QString& family)
{
    static const std::unordered_map<QString, QStringList> stand_ins = {
        {QStringLiteral("Arial Black"),
         {QStringLiteral("Arial Black"), QStringLiteral("Archivo Black"), QStringLiteral("DejaVu Sans"),
          QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans")}},
        {QStringLiteral("Arial"),
         {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans"),
          QStringLiteral("DejaVu Sans")}},
    };
    const auto found = stand_ins.find(family);
    if (found == stand_ins.end())
        return family;
    const QStringList families = QFontDatabase::families();
    for (const QString& candidate : found->second) {
        if (families.contains(candidate, Qt::CaseInsensitive))
            return candidate;
    }
    return family;
}

namespace {

// The resting and the closed mouth are complete drawings of their own and return early. The others
// are built in layers: an ellipse of lips, a smaller dark interior, and the details for the key on
// top.
void paint_mouth(QPainter& painter, const QString& shape_key)
{
    const double w = MOUTH_CANVAS.width();
    const double h = MOUTH_CANVAS.height();
    const QRectF r(35, 30, w - 70, h - 60);
    const double cx = r.center().x();
    const double cy = r.center().y();

    if (shape_key == QLatin1String("mouth_rest")) {
        // The painter has no brush at this point, so the open curve stays a line and is not
        // filled.
        painter.setPen(pen(mouth_colour::outline, 9));
        painter.drawPath(curve(QPointF(r.left() + 35, cy), QPointF(cx - 45, cy + 5), QPointF(cx + 45, cy + 5),
                               QPointF(r.right() - 35, cy)));
        return;
    }
    if (shape_key == QLatin1String("mouth_mbp")) {
        QPainterPath lips(QPointF(r.left() + 20, cy));
        // A curve with both control points at the same distance from its chord bulges three
        // quarters as far, so the upper lip rises 18 pixels above the middle and the lower one
        // drops 15 below it.
        lips.cubicTo(QPointF(cx - 70, cy - 24), QPointF(cx + 70, cy - 24), QPointF(r.right() - 20, cy));
        lips.cubicTo(QPointF(cx + 70, cy + 20), QPointF(cx - 70, cy + 20), QPointF(r.left() + 20, cy));
        lips.closeSubpath();
        painter.setBrush(mouth_colour::lips);
        painter.setPen(pen(mouth_colour::outline, 6));
        painter.drawPath(lips);
        painter.setPen(pen(mouth_colour::outline, 4));
        painter.drawLine(QPointF(r.left() + 28, cy), QPointF(r.right() - 28, cy));
        return;
    }

    // Keys not in the chain below, such as mouth_l or mouth_smile, keep this full rectangle. The
    // adjustments make mouth_ai 16 pixels taller, and mouth_e 16 wider and 28 flatter.
    QRectF m = r;
    const QPointF c(cx, cy);
    if (shape_key == QLatin1String("mouth_ai"))
        m = r.adjusted(0, -8, 0, 8);
    else if (shape_key == QLatin1String("mouth_e"))
        m = r.adjusted(-8, 14, 8, -14);
    else if (shape_key == QLatin1String("mouth_o"))
        m = centred(c, 96, 110);
    else if (shape_key == QLatin1String("mouth_uwq"))
        m = centred(c, 76, 76);
    else if (shape_key == QLatin1String("mouth_chjsh"))
        m = centred(c, 116, 68);
    else if (shape_key == QLatin1String("mouth_r"))
        m = centred(c, 124, 96);
    outlined_ellipse(painter, m, mouth_colour::lips, mouth_colour::outline, 6);
    // Twelve pixels on each side remain as lips: the 96 x 110 of mouth_o leaves an interior of 72
    // x 86. The call after this also leaves the interior colour as the brush, which the smile's
    // teeth need.
    const QRectF interior = m.adjusted(12, 12, -12, -12);
    outlined_ellipse(painter, interior, mouth_colour::interior, mouth_colour::interior, 1);
    open_mouth_details(painter, shape_key, interior, cx);
}

// Paints from back to front: head, eyes, brows, mouth, then the extras that have to lie on top.
// Features are placed by shares of the head's rectangle but drawn at fixed pixel sizes, so a
// larger canvas spreads them out without enlarging them.
void paint_face(QPainter& painter, const QString& shape_key, bool emoji, QSize size)
{
    const QRectF face = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(28, 28, -28, -28);
    outlined_ellipse(painter, face, emoji ? face_colour::emoji_fill : face_colour::expression_fill,
                     face_colour::outline, 7);

    // The name is everything after the first underscore, so keys that differ only before it get
    // the same features. Without an underscore it is empty, which gives open eyes and a straight
    // mouth.
    const qsizetype underscore = shape_key.indexOf(QLatin1Char('_'));
    const QString name = underscore < 0 ? QString() : shape_key.mid(underscore + 1);
    const double cx = face.center().x();
    const double top = face.top();
    const QPointF left_eye(cx - face.width() * 0.2, top + face.height() * 0.39);
    const QPointF right_eye(cx + face.width() * 0.2, top + face.height() * 0.39);

    EyeMode left_mode = EyeMode::Open;
    EyeMode right_mode = EyeMode::Open;
    if (name == QLatin1String("blink") || name == QLatin1String("sleep") || name == QLatin1String("sleepy")) {
        left_mode = right_mode = EyeMode::Closed;
    } else if (name == QLatin1String("wink")) {
        right_mode = EyeMode::Wink;
    } else if (name == QLatin1String("love")) {
        left_mode = right_mode = EyeMode::Heart;
    }
    draw_eye(painter, left_eye, left_mode);
    draw_eye(painter, right_eye, right_mode);

    const double lx = left_eye.x();
    const double rx = right_eye.x();
    const double ey = left_eye.y();
    if (name == QLatin1String("angry")) {
        // The inner ends lie at ey - 19 and the outer ones at ey - 33; as y grows downwards, the
        // brows slope down towards the nose. The sad ones below slope the other way.
        draw_brow(painter, QPointF(lx - 24, ey - 33), QPointF(lx + 18, ey - 19));
        draw_brow(painter, QPointF(rx - 18, ey - 19), QPointF(rx + 24, ey - 33));
    } else if (name == QLatin1String("cry") || name == QLatin1String("sad")) {
        draw_brow(painter, QPointF(lx - 22, ey - 18), QPointF(lx + 20, ey - 31));
        draw_brow(painter, QPointF(rx - 20, ey - 31), QPointF(rx + 22, ey - 18));
    } else if (name == QLatin1String("confused")) {
        draw_brow(painter, QPointF(lx - 22, ey - 30), QPointF(lx + 20, ey - 18));
        draw_brow(painter, QPointF(rx - 20, ey - 20), QPointF(rx + 22, ey - 27));
    }

    // Has to follow the eyes, whose brush fills the smiling and the confused mouth. The brows in
    // between change the pen alone.
    draw_face_mouth(painter, name, cx, top + face.height() * 0.67);

    // The tears are all that sets cry apart from sad, which shares its eyes, brows and mouth.
    if (name == QLatin1String("cry")) {
        draw_tear(painter, left_eye);
        draw_tear(painter, right_eye);
    } else if (name == QLatin1String("cool")) {
        // Drawn last to hide the open eyes: each glass reaches at least 30 pixels to either side
        // and 20 above and below the eye's centre, while the eye itself reaches 11 and 16. The
        // right glass mirrors the left.
        const QRectF left_glass(lx - 36, ey - 22, 66, 42);
        const QRectF right_glass(rx - 30, ey - 22, 66, 42);
        painter.setBrush(face_colour::sunglasses);
        painter.setPen(pen(face_colour::sunglasses, 5));
        painter.drawRoundedRect(left_glass, 8, 8);
        painter.drawRoundedRect(right_glass, 8, 8);
        painter.drawLine(QPointF(left_glass.right(), left_glass.center().y()),
                         QPointF(right_glass.left(), right_glass.center().y()));
    } else if (name == QLatin1String("celebrate")) {
        // The strokes start inside the head and end 8 pixels outside it, well within the 28 pixel
        // margin left around the face.
        painter.setPen(pen(face_colour::heart, 6));
        painter.drawLine(QPointF(face.left() + 18, top + 36), QPointF(face.left() - 8, top + 12));
        painter.drawLine(QPointF(face.right() - 18, top + 36), QPointF(face.right() + 8, top + 12));
    }
}

// A transparent canvas painted by `paint`, the painter closed before the image is handed out.
template <typename Paint>
QImage painted(QSize size, Paint paint)
{
    QImage image = canvas(size);
    {
        QPainter painter(&image);
        configure(painter);
        paint(painter);
    }
    return image;
}

} // namespace

QImage draw_mouth(const QString& shape_key)
{
    // Capturing by reference holds because painted() runs the function before it returns. An
    // unknown key gives an open mouth of full size with a plain tongue, not a null image.
    return painted(MOUTH_CANVAS, [&](QPainter& painter) { paint_mouth(painter, shape_key); });
}

QImage draw_face(const QString& shape_key, bool emoji)
{
    // One size serves both the image and the layout, so that the head keeps its even margin on
    // either canvas.
    const QSize size = emoji ? EMOJI_CANVAS : EXPRESSION_CANVAS;
    return painted(size, [&](QPainter& painter) { paint_face(painter, shape_key, emoji, size); });
}

QImage draw_comic(const QString& shape_key)
{
    const QSize size = comic_canvas_size(shape_key);
    return painted(size, [&](QPainter& painter) { draw_comic_shape(painter, shape_key, size); });
}

} // namespace morvane
