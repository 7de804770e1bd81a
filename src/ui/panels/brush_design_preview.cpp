/*
 * Paints a brush's look from a loose map of named design values. set_design merges changes into
 * that map and asks for a repaint; paintEvent then hands the widget's rectangle to paint_design,
 * which turns the map into one limited Design and draws everything from it, back to front. Values
 * are stored as given and limited only when read. The jitter in the picture depends on an item's
 * index and a salt, not on any running state, so repaints do not flicker.
 */
#include "ui/panels/brush_design_preview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "core/brush/presets.h"
#include "core/util/numeric.h"
#include "ui/startup/failure_hooks.h"

namespace morvane {

namespace {

const QColor DEFAULT_COLOUR(0x2F, 0x7F, 0xD3);

// What one paint reads of the design, limited.
struct Design {
    QString preset;
    // Null when the preset's name is not in the table; read_design then falls back to a line tip
    // at full preset opacity.
    const BrushPreset* row = nullptr;
    QString kind;
    QString stamp;
    QString texture;
    QColor colour;
    double preset_opacity = 1.0;
    // Taken from the preset row as it is; the stroke limits its product with pressure_curve
    // instead.
    double pressure_gamma = 0.8;
    double size = 4.0;
    double brush_opacity = 1.0;
    double flow = 1.0;
    double spacing = 1.0;
    double streamline = 0.55;
    double scatter = 0.0;
    double rotation_jitter = 0.0;
    double size_jitter = 0.0;
    double opacity_jitter = 0.0;
    double texture_scale = 1.0;
    double texture_strength = 1.0;
    double texture_rotation = 0.0;
    double pressure_curve = 1.0;
    double pressure_sensitivity = 1.15;
    bool size_pressure = true;
    bool opacity_pressure = true;
    double minimum_size = 0.02;
    double minimum_opacity = 0.05;
    bool start_taper = true;
    bool end_taper = true;
    double taper_length = 1.0;

    bool soft() const { return kind.contains(QLatin1String("soft")); }
    // No factor exceeds 1, so neither does the product: 0.8 x 0.5 x 0.5 gives 0.2. It can fall to
    // 0.0001 or lower, which is why the callers raise it to a small visible floor.
    double base_alpha() const { return preset_opacity * brush_opacity * flow; }
};

double real(const QVariantMap& values, const char* key, double fallback)
{
    // ok is false for a missing or non-numeric value. NaN and infinity do convert, so they need
    // the separate finite test before they can reach a clamp or the geometry.
    bool ok = false;
    const double value = values.value(QLatin1String(key)).toDouble(&ok);
    return ok && std::isfinite(value) ? value : fallback;
}

Design read_design(const QVariantMap& v)
{
    Design d;
    d.preset = v.value(QStringLiteral("preset")).toString();
    // Replaced before the lookup, so the row and the name in the header belong to the same preset.
    if (d.preset.isEmpty())
        d.preset = DEFAULT_BRUSH_PRESET;
    d.row = find_brush_preset(d.preset);
    d.kind = d.row ? brush_kind_name(d.row->kind) : QStringLiteral("line");
    d.stamp = d.row && !d.row->stamp.isEmpty() ? d.row->stamp : QStringLiteral("star");
    d.texture = v.value(QStringLiteral("texture")).toString();
    // An empty name means the preset's own texture; the brush is drawn smooth only if the preset
    // has none either.
    if (d.texture.isEmpty() && d.row)
        d.texture = d.row->texture;
    const QVariant colour = v.value(QStringLiteral("color"));
    // A variant can be convertible and still yield an invalid colour, for example from a string
    // that names none, so both are checked.
    d.colour = colour.canConvert<QColor>() && colour.value<QColor>().isValid() ? colour.value<QColor>() : DEFAULT_COLOUR;
    d.preset_opacity = clamp(d.row ? d.row->opacity : 1.0, 0.0, 1.0);
    if (d.row)
        d.pressure_gamma = d.row->pressure_gamma;
    d.size = clamp(real(v, "size", 4.0), 0.05, 256.0);
    d.brush_opacity = clamp(real(v, "brush_opacity", 1.0), 0.01, 1.0);
    d.flow = clamp(real(v, "flow", 1.0), 0.01, 1.0);
    d.spacing = clamp(real(v, "spacing", 1.0), 0.25, 4.0);
    d.streamline = real(v, "streamline", 0.55);
    d.scatter = clamp(real(v, "scatter", 0.0), 0.0, 2.0);
    d.rotation_jitter = clamp(real(v, "rotation_jitter", 0.0), 0.0, 180.0);
    d.size_jitter = clamp(real(v, "size_jitter", 0.0), 0.0, 0.95);
    d.opacity_jitter = clamp(real(v, "opacity_jitter", 0.0), 0.0, 0.95);
    d.texture_strength = clamp(real(v, "texture_strength", 1.0), 0.05, 2.0);
    d.texture_scale = clamp(real(v, "texture_scale", 1.0), 0.25, 4.0);
    // An angle needs no range, as any finite number of degrees is a valid rotation.
    d.texture_rotation = real(v, "texture_rotation", 0.0);
    d.pressure_curve = clamp(real(v, "pressure_curve", 1.0), 0.35, 2.5);
    d.pressure_sensitivity = clamp(real(v, "pressure_sensitivity", 1.15), 0.5, 2.0);
    d.size_pressure = v.value(QStringLiteral("size_pressure"), true).toBool();
    d.opacity_pressure = v.value(QStringLiteral("opacity_pressure"), true).toBool();
    d.minimum_size = clamp(real(v, "minimum_size", 0.02), 0.0, 1.0);
    d.minimum_opacity = clamp(real(v, "minimum_opacity", 0.05), 0.0, 1.0);
    d.start_taper = v.value(QStringLiteral("start_taper"), true).toBool();
    d.end_taper = v.value(QStringLiteral("end_taper"), true).toBool();
    d.taper_length = clamp(real(v, "taper_length", 1.0), 0.05, 2.0);
    return d;
}

// Replaces the alpha the colour had instead of scaling it. The colour is a copy, so the caller's
// stays unchanged.
QColor with_alpha(QColor colour, double alpha)
{
    colour.setAlphaF(static_cast<float>(clamp(alpha, 0.0, 1.0)));
    return colour;
}

// The tip of radius r centred on the origin.
QPainterPath tip_shape(const Design& d, double r)
{
    QPainterPath path;
    if (d.kind == QLatin1String("marker")) {
        // A flat bar: for r = 10 it is 20 wide and 8.4 high, with corners rounded by 1.8.
        path.addRoundedRect(QRectF(-r, -0.42 * r, 2 * r, 0.84 * r), 0.18 * r, 0.18 * r);
    } else if (d.kind == QLatin1String("stamp") && d.stamp == QLatin1String("leaf")) {
        // Two mirrored curves that meet in a point at the top and at the bottom.
        path.moveTo(0, -r);
        path.cubicTo(QPointF(r, -0.45 * r), QPointF(0.8 * r, 0.65 * r), QPointF(0, r));
        path.cubicTo(QPointF(-0.8 * r, 0.65 * r), QPointF(-r, -0.45 * r), QPointF(0, -r));
    } else if (d.kind == QLatin1String("stamp")) {
        // A five-pointed star: ten vertices 36 degrees apart, the even ones at r and the odd ones
        // at 0.42 r. The first angle is -90 degrees, which points up because y grows downwards.
        for (int i = 0; i < 10; ++i) {
            const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
            const double distance = i % 2 == 0 ? r : 0.42 * r;
            const QPointF point(std::cos(angle) * distance, std::sin(angle) * distance);
            if (i == 0)
                path.moveTo(point);
            else
                path.lineTo(point);
        }
        path.closeSubpath();
    } else {
        // Every other kind, soft ones included, has a round tip.
        path.addEllipse(QPointF(0, 0), r, r);
    }
    return path;
}

QPainterPath placed(const QPainterPath& shape, double degrees, QPointF at)
{
    // QTransform applies the last call first: the shape turns about its own origin and is then
    // moved. With the calls swapped, the tip would swing around the painter's origin.
    QTransform transform;
    transform.translate(at.x(), at.y());
    transform.rotate(degrees);
    return transform.map(shape);
}

// A filled disc. Below 2 px an octagon covers the same pixels within antialiasing, and saves
// flattening the ellipse's curves, which costs most of a fine grain's paint.
void draw_dot(QPainter& p, QPointF centre, double radius)
{
    if (radius > 2.0) {
        p.drawEllipse(centre, radius, radius);
        return;
    }
    // Built on the first call and then reused; each dot only scales and shifts these points.
    static const std::array<QPointF, 8> unit = [] {
        std::array<QPointF, 8> points;
        for (int i = 0; i < 8; ++i) {
            // Vertices a little outside the circle, so the octagon's area is the disc's.
            const double angle = std::numbers::pi / 8 + i * std::numbers::pi / 4;
            // An octagon with vertices at distance R has the area 8 R² sin(π/8) cos(π/8), about
            // 2.83 R². Setting that equal to π gives R of about 1.054.
            const double out = std::sqrt(std::numbers::pi / (8 * std::sin(std::numbers::pi / 8) * std::cos(std::numbers::pi / 8)));
            points[i] = QPointF(std::cos(angle) * out, std::sin(angle) * out);
        }
        return points;
    }();
    std::array<QPointF, 8> points;
    for (int i = 0; i < 8; ++i)
        points[i] = centre + unit[i] * radius;
    p.drawConvexPolygon(points.data(), 8);
}

// Fills the shape with a jittered grid of marks, one per cell. Pen, brush, clip and transform are
// restored at the end, so callers can go on drawing with their own.
void draw_grain(QPainter& p, const QPainterPath& shape, const Design& d)
{
    if (d.texture.isEmpty() || d.texture_strength <= 0.01)
        return;
    const QRectF rect = shape.boundingRect();
    p.save();
    // Set before the rotation below, so the clip stays on the shape while the grid of marks turns
    // about the shape's centre.
    p.setClipPath(shape, Qt::IntersectClip);
    p.translate(rect.center());
    p.rotate(d.texture_rotation);
    p.translate(-rect.center());
    // The cell's side: 9 px at scale 1 and 36 at scale 4. Scale 0.25 would give 2.25 and is raised
    // to 3, which bounds the number of marks.
    const double s = std::max(3.0, 9.0 * clamp(d.texture_scale, 0.25, 4.0));
    // The ink's alpha is 105 at strength 1 and 210 at the top strength of 2.
    const QColor ink(15, 20, 25, static_cast<int>(210.0 * clamp(d.texture_strength, 0.05, 2.0) / 2.0));
    // The two extra cells carry the grid past the far edge: a width of 88 with cells of 9 gives 11
    // columns, the last starting at 90.
    const int columns = std::max(1, static_cast<int>(rect.width() / s) + 2);
    const int rows = std::max(1, static_cast<int>(rect.height() / s) + 2);
    // Textures outside these two groups, unknown names included, are drawn as dots.
    const bool lines = d.texture == QLatin1String("bristle") || d.texture == QLatin1String("crosshatch");
    const bool bars = d.texture == QLatin1String("paper") || d.texture == QLatin1String("canvas");
    if (lines) {
        p.setPen(QPen(ink, std::max(0.7, 0.12 * s)));
        p.setBrush(Qt::NoBrush);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
    }
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            // One number per cell; the salts 1, 2 and 3 draw unrelated values from it for the x
            // shift, the y shift and the dot radius.
            const int index = row * columns + column;
            // The shift is at most 0.325 of a cell either way, about 2.9 px for a cell of 9, so
            // marks stay near their cells.
            const double x = rect.left() + column * s + (BrushDesignPreview::hash01(index, 1) - 0.5) * 0.65 * s;
            const double y = rect.top() + row * s + (BrushDesignPreview::hash01(index, 2) - 0.5) * 0.65 * s;
            if (lines) {
                p.drawLine(QPointF(x - 0.35 * s, y), QPointF(x + 0.35 * s, y + 0.18 * s));
            } else if (bars) {
                p.drawRect(QRectF(x, y, std::max(1.0, 0.12 * s), std::max(1.0, 0.45 * s)));
            } else {
                // From 0.08 to 0.2 of a cell: 0.72 to 1.8 px at scale 1, which draw_dot paints as
                // octagons. Larger scales pass its 2 px limit and get true ellipses.
                const double radius = std::max(0.65, s * (0.08 + 0.12 * BrushDesignPreview::hash01(index, 3)));
                draw_dot(p, QPointF(x, y), radius);
            }
        }
    }
    p.restore();
}

// Rounded before formatting, so round_to_decimals settles the last digit; the formatting then pads
// with zeros, as in 4.00.
QString decimals(double value, int places) { return QString::number(round_to_decimals(value, places), 'f', places); }

QString whole_percent(double fraction) { return QString::number(round_to_int(fraction * 100.0)) + QLatin1Char('%'); }

// Captions and the footer in a small face; what still does not fit ends in an ellipsis rather
// than being cut at the box's edge.
void caption(QPainter& p, const QRectF& box, const QString& text, Qt::Alignment alignment, const QColor& colour)
{
    // The same inner box serves for drawing and for measuring, so the ellipsis appears exactly
    // where the text would leave it. The font is set before the metrics are read for the same
    // reason.
    const QRectF inside = box.adjusted(6, 3, -6, -3);
    p.save();
    QFont font = p.font();
    font.setPixelSize(10);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(inside, static_cast<int>(alignment),
               p.fontMetrics().elidedText(text, Qt::ElideRight, static_cast<int>(inside.width())));
    p.restore();
}

} // namespace

BrushDesignPreview::BrushDesignPreview(QWidget* parent) : QWidget(parent)
{
    // The boxes stand at fixed offsets and end 233 px down; the rest of the 270 is room for the
    // footer, which is aligned to the bottom.
    setMinimumHeight(270);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The numbers here equal the fallbacks in read_design, so an unusable number draws like the
    // start value. Change both together.
    _design = {
        {QStringLiteral("preset"), DEFAULT_BRUSH_PRESET},
        {QStringLiteral("size"), 4.0},
        {QStringLiteral("color"), DEFAULT_COLOUR},
        {QStringLiteral("brush_opacity"), 1.0},
        {QStringLiteral("flow"), 1.0},
        {QStringLiteral("spacing"), 1.0},
        {QStringLiteral("streamline"), 0.55},
        {QStringLiteral("scatter"), 0.0},
        {QStringLiteral("rotation_jitter"), 0.0},
        {QStringLiteral("follow"), true},
        {QStringLiteral("size_jitter"), 0.0},
        {QStringLiteral("opacity_jitter"), 0.0},
        {QStringLiteral("tilt_influence"), 0.28},
        {QStringLiteral("texture"), QString()},
        {QStringLiteral("texture_scale"), 1.0},
        {QStringLiteral("texture_strength"), 1.0},
        {QStringLiteral("texture_contrast"), 1.0},
        {QStringLiteral("texture_rotation"), 0.0},
        {QStringLiteral("pressure_curve"), 1.0},
        {QStringLiteral("pressure_smoothing"), 0.12},
        {QStringLiteral("size_pressure"), true},
        {QStringLiteral("opacity_pressure"), true},
        {QStringLiteral("minimum_size"), 0.02},
        {QStringLiteral("minimum_opacity"), 0.05},
        {QStringLiteral("start_taper"), true},
        {QStringLiteral("end_taper"), true},
        {QStringLiteral("taper_length"), 1.0},
        {QStringLiteral("pressure_sensitivity"), 1.15},
    };
}

void BrushDesignPreview::set_design(const QVariantMap& values)
{
    // Keys not in `values` keep what they had, so a caller may pass just the one value that
    // changed.
    for (auto it = values.begin(); it != values.end(); ++it)
        _design.insert(it.key(), it.value());
    // Coalesced: a burst of control changes paints once.
    update();
}

int BrushDesignPreview::dab_count(double spacing)
{
    // Spacing 1 gives 24 dabs, 2 gives 12 and 4 gives 6. Spacing 0.25 would give 96 and is capped
    // at 28.
    return std::max(5, std::min(28, static_cast<int>(24.0 / clamp(spacing, 0.25, 4.0))));
}

double BrushDesignPreview::hash01(int index, int salt)
{
    // Adding 1 to the index keeps index 0 with salt 0 from giving sin(0), hence 0.
    const double value = std::sin((index + 1) * 12.9898 + salt * 78.233) * 43758.5453;
    // floor rounds down for negatives too, so the result lies in 0 to 1 for either sign: -3.25
    // gives -3.25 + 4 = 0.75.
    return value - std::floor(value);
}

void BrushDesignPreview::paintEvent(QPaintEvent*)
{
    run_guarded([this] {
        // Counts the widget's own paints; a direct call of paint_design leaves it alone.
        ++paint_count;
        QPainter painter(this);
        paint_design(painter, QRectF(rect()));
    });
}

void BrushDesignPreview::paint_design(QPainter& p, const QRectF& bounds) const
{
    const Design d = read_design(_design);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // One pixel in, so that the antialiased border line stays inside the bounds.
    const QRectF frame = bounds.adjusted(1, 1, -1, -1);

    // 1. Background and checker.
    // The even cells are the ground; the odd ones go in one call.
    p.fillRect(frame, QColor(0x1A, 0x20, 0x26));
    p.save();
    // The counts are rounded up, so the last row and column can reach past the frame and are cut
    // here.
    p.setClipRect(frame);
    // Off for the cells, so that their edges stay hard; the restore brings it back for the rest.
    p.setRenderHint(QPainter::Antialiasing, false);
    const int columns = static_cast<int>(std::ceil(frame.width() / 12.0));
    const int rows = static_cast<int>(std::ceil(frame.height() / 12.0));
    QVector<QRectF> odd;
    // At most half the cells are odd, rounded down: a grid of 5 by 3 has 7. The reserve therefore
    // avoids regrowth.
    odd.reserve(columns * rows / 2 + 1);
    for (int m = 0; m < rows; ++m)
        for (int k = (m + 1) % 2; k < columns; k += 2)
            odd.append(QRectF(frame.left() + k * 12, frame.top() + m * 12, 12, 12));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x26, 0x2D));
    p.drawRects(odd);
    p.restore();
    p.setPen(QPen(QColor(0x3A, 0x44, 0x4E), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, 5, 5);

    // 2. Header.
    p.setPen(QColor(0xE8, 0xEF, 0xF4));
    p.drawText(QRectF(frame.left() + 10, frame.top() + 7, frame.width() - 20, 22), Qt::AlignLeft | Qt::AlignTop,
               d.preset + QStringLiteral("  •  ") + decimals(d.size, 2) + QStringLiteral(" px  •  Opacity ")
                   + whole_percent(d.brush_opacity) + QStringLiteral("  •  Flow ") + whole_percent(d.flow));

    // 3. Tip box.
    const QRectF tip_box(frame.left() + 12, frame.top() + 34, 126, 118);
    p.fillRect(tip_box, QColor(9, 13, 17, 115));
    caption(p, tip_box, QStringLiteral("BRUSH TIP"), Qt::AlignHCenter | Qt::AlignTop, QColor(0x8B, 0x98, 0xA3));
    // The tip has its real size between 2 and 88 px. At 88 and centred 8 px low to clear the
    // caption, it ends 52 px below the middle of a box that has 59 px there.
    const double display = std::min(88.0, std::max(2.0, d.size));
    const QPointF tip_centre = tip_box.center() + QPointF(0, 8);
    const QColor tip_colour = with_alpha(d.colour, clamp(d.base_alpha(), 0.03, 1.0));
    // A soft tip fades out through a gradient and gets no grain; the others have a hard outline
    // with the grain clipped to it.
    if (d.soft()) {
        QRadialGradient gradient(tip_centre, 0.52 * display);
        gradient.setColorAt(0, tip_colour);
        gradient.setColorAt(1, with_alpha(tip_colour, 0.0));
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawEllipse(tip_centre, 0.52 * display, 0.52 * display);
    } else {
        // The angle goes into the path, not into the painter, so the rotation draw_grain makes by
        // the same angle is not added to it.
        const QPainterPath tip = placed(tip_shape(d, display / 2), d.texture_rotation, tip_centre);
        p.setPen(QPen(QColor(235, 247, 252, 180), 1));
        p.setBrush(tip_colour);
        p.drawPath(tip);
        draw_grain(p, tip, d);
    }

    // 4. Stroke box: a rise and fall of pressure through the design's response.
    const QRectF stroke_box(QPointF(tip_box.right() + 13, tip_box.top()),
                            QPointF(frame.right() - 12, tip_box.bottom()));
    p.fillRect(stroke_box, QColor(9, 13, 17, 105));
    caption(p, stroke_box, QStringLiteral("PRESSURE / TAPER / OPACITY"), Qt::AlignLeft | Qt::AlignTop,
            QColor(0x8B, 0x98, 0xA3));
    const double gamma = clamp(d.pressure_gamma * d.pressure_curve, 0.18, 3.5);
    // The tapered share of the stroke at each end: a quarter at length 1. Length 2 would give 0.5
    // and is cut to 0.48, so the two tapers never meet.
    const double zone = std::min(0.48, 0.25 * d.taper_length);
    // Size 4 gives 1.44, raised to 2; size 100 gives 36; from about 117 up the cap of 42 holds.
    const double full_width = std::min(42.0, std::max(2.0, 0.36 * d.size));
    // Every fifth point at scale 1, every twentieth at 4. The floor of 2 also keeps the modulo
    // below away from zero.
    const int dot_every = std::max(2, static_cast<int>(5.0 * d.texture_scale));
    const QColor dot_colour(0x15, 0x1A, 0x20, static_cast<int>(255 * clamp(d.texture_strength * 0.25, 0.04, 0.48)));
    QPointF previous;
    // 72 points make 71 segments, so dividing by 71 puts the ends at exactly 0 and 1.
    for (int i = 0; i < 72; ++i) {
        const double t = i / 71.0;
        // Pressure rises from 0 to 1 at the middle and falls again. Rounding must not leave it
        // below 0, since pow of a negative base with a fractional exponent is NaN.
        const double pressure = std::max(0.0, std::sin(std::numbers::pi * t));
        // The two powers multiply: with the defaults 0.8 x 1.15 = 0.92, so pressure 0.5 gives
        // about 0.53. Larger exponents weaken light pressure further.
        const double response = std::pow(std::pow(pressure, gamma), d.pressure_sensitivity);
        const double width_factor = d.size_pressure ? std::max(d.minimum_size, response) : 1.0;
        double taper = 1.0;
        if (d.start_taper && t < zone)
            taper *= std::max(0.04, t / std::max(0.001, zone));
        // Mirrors the start taper. With a zone of 0.25, t = 0.875 halves the width; the floor of
        // 0.04 keeps the very tip from vanishing.
        if (d.end_taper && t > 1.0 - zone)
            taper *= std::max(0.04, (1.0 - t) / std::max(0.001, zone));
        // A size jitter of 0.5 gives factors from 0.5 to 1.5; the limit of 0.95 keeps the factor
        // positive.
        const double jitter = 1.0 + (hash01(i, 7) - 0.5) * 2.0 * d.size_jitter;
        const double width = std::max(0.7, full_width * width_factor * taper * jitter);
        double opacity = d.opacity_pressure ? std::max(d.minimum_opacity, response) : 1.0;
        // Opacity jitter only ever lowers the opacity, unlike size jitter, which works both ways.
        opacity *= 1.0 - hash01(i, 8) * d.opacity_jitter;
        const double alpha = clamp(d.base_alpha() * opacity, 0.02, 1.0);
        // One full sine wave, 12 px below the middle to clear the caption. Streamline 0.55 gives a
        // height of 22 x 0.6625, about 14.6 px. The inner max keeps the points running left to
        // right in a very narrow box.
        const QPointF point(stroke_box.left() + 12 + t * std::max(1.0, stroke_box.width() - 24),
                            stroke_box.center().y() + 12
                                - std::sin(2 * std::numbers::pi * t) * 22 * (0.25 + 0.75 * d.streamline));
        if (i > 0) {
            // A line has a single width and alpha, so each segment gets its own pen, taken from
            // its end point; round caps cover the steps between widths.
            p.setPen(QPen(with_alpha(d.colour, alpha), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawLine(previous, point);
            if (!d.texture.isEmpty() && i % dot_every == 0) {
                const double radius = std::max(0.6, 0.12 * width);
                p.setPen(Qt::NoPen);
                p.setBrush(dot_colour);
                p.drawEllipse(point, radius, radius);
            }
        }
        previous = point;
    }
    caption(p, stroke_box, QStringLiteral("thin → thick → thin   |   pressure opacity and dual-end taper"),
            Qt::AlignLeft | Qt::AlignBottom, QColor(0x93, 0xA1, 0xAC));

    // 5. Dab row.
    const QRectF dab_box(frame.left() + 12, frame.top() + 162, frame.width() - 24, 70);
    p.fillRect(dab_box, QColor(9, 13, 17, 95));
    caption(p, dab_box, QStringLiteral("SPACING / SCATTER / ROTATION / TEXTURE"), Qt::AlignLeft | Qt::AlignTop,
            QColor(0x8B, 0x98, 0xA3));
    const int dabs = dab_count(d.spacing);
    // A copy for tip_shape only; colour and grain still come from d. A soft brush's dabs are flat
    // discs, without the gradient of its tip.
    Design dab_design = d;
    if (d.soft())
        dab_design.kind = QStringLiteral("line");
    for (int i = 0; i < dabs; ++i) {
        const double t = i / static_cast<double>(std::max(1, dabs - 1));
        // The row's width is fixed, so wider spacing shows as fewer dabs further apart. Scatter
        // moves a dab up or down by at most 12 px at 1 and 24 px at 2.
        const QPointF at(dab_box.left() + 18 + t * (dab_box.width() - 36),
                         dab_box.center().y() + 9 + (hash01(i, 10) - 0.5) * 24 * d.scatter);
        // Size 100 gives a radius of 8; small brushes are held at 2 and large ones at 12, before
        // the jitter.
        const double radius =
            std::max(2.0, std::min(12.0, 0.08 * d.size)) * (1.0 + (hash01(i, 11) - 0.5) * d.size_jitter);
        // The jitter is the whole range, so 180 turns a dab by up to 90 degrees either way.
        const double angle = (hash01(i, 12) - 0.5) * d.rotation_jitter;
        const QPainterPath dab = placed(tip_shape(dab_design, radius), angle, at);
        p.setPen(Qt::NoPen);
        p.setBrush(with_alpha(d.colour, clamp(d.base_alpha() * (1.0 - hash01(i, 13) * d.opacity_jitter), 0.03, 1.0)));
        p.drawPath(dab);
        draw_grain(p, dab, d);
    }

    // 6. Footer.
    const QString factor = QStringLiteral("×");
    // The box spans nearly the whole frame, and the bottom alignment alone places the text under
    // the dab row.
    caption(p, QRectF(frame.left() + 4, frame.top(), frame.width() - 8, frame.height() - 5),
            QStringLiteral("Texture: ") + (d.texture.isEmpty() ? QStringLiteral("Smooth") : d.texture)
                + QStringLiteral("  •  Scale ") + decimals(d.texture_scale, 2) + factor
                + QStringLiteral("  •  Strength ") + decimals(d.texture_strength, 2) + factor
                + QStringLiteral("  •  Spacing ") + decimals(d.spacing, 2) + factor
                + QStringLiteral("  •  Scatter ") + decimals(d.scatter, 2) + factor,
            Qt::AlignLeft | Qt::AlignBottom, QColor(0xAE, 0xB9, 0xC2));
    p.restore();
}

} // namespace morvane
