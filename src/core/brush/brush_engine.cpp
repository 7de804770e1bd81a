/*
 * Turns brush settings and pen samples into painted stroke segments. The setters keep settings in
 * range and drop cached textures or stamps that a change makes stale. render_segment then reads
 * those settings, derives width and opacity from one pressure response, records the area for undo,
 * and paints with either the direct line blender or QPainter. Mixing brushes also carry a colour
 * from segment to segment, so a stroke runs begin_stroke, then its segments in order, then
 * end_stroke. Jitter comes from the coordinates, not from a random generator.
 */
#include "core/brush/brush_engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QPen>
#include <QTransform>

#include "core/brush/raster_line.h"
#include "core/brush/tile_undo.h"
#include "core/common/constants.h"
#include "core/common/image.h"
#include "core/common/vector_state.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

// Pressure up to this value counts as no pressure; pressure_response rescales the rest so that the
// response starts at 0 just above it, without a jump.
constexpr double DEAD_ZONE = 0.0025;

// The colour's own alpha is ignored, since `alpha` replaces it. Rounding is to nearest, so a red
// of 200 at alpha 0.5 gives channel 100 and alpha 128. Colour and alpha round alike, so no channel
// can exceed the alpha, as premultiplied pixels require.
QRgb premultiplied_rgba(const QColor& colour, double alpha)
{
    const double a = clamp(alpha, 0.0, 1.0);
    const QRgb rgb = colour.rgb();
    const auto channel = [a](int c) { return static_cast<quint32>(c * a + 0.5); };
    return (static_cast<quint32>(a * 255.0 + 0.5) << 24) | (channel(qRed(rgb)) << 16) | (channel(qGreen(rgb)) << 8)
        | channel(qBlue(rgb));
}

// Replaces the colour's alpha rather than scaling it; callers have already worked the colour's
// alpha into the opacity they pass.
QColor with_alpha(QColor colour, double alpha)
{
    colour.setAlphaF(static_cast<float>(clamp(alpha, 0.0, 1.0)));
    return colour;
}

} // namespace

QString default_brush_asset_folder()
{
    // Qt can only tell the program's folder once an application object exists, so the default
    // constructor needs one too.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets/brushes"));
}

BrushEngine::BrushEngine() : BrushEngine(default_brush_asset_folder()) { }

BrushEngine::BrushEngine(const QString& asset_folder)
{
    // The default preset's name must be known to find_brush_preset, because spec() dereferences
    // this pointer without a check.
    _spec = find_brush_preset(preset);
    load_sources(asset_folder);
}

// An unknown name changes nothing, so `preset` and `_spec` stay a matching pair. A preset with its
// own colour applies it through set_color, which also drops the cached images made with the old
// colour; other presets keep the current colour.
void BrushEngine::set_preset(const QString& name)
{
    const BrushPreset* row = find_brush_preset(name);
    if (!row)
        return;
    preset = name;
    _spec = row;
    if (!row->preset_color.isEmpty())
        set_color(QColor(row->preset_color));
}

void BrushEngine::set_dynamics(const BrushDynamics& d)
{
    // Zero flow becomes 0.01, so that a brush still leaves a trace.
    if (d.flow)
        flow = clamp(*d.flow, 0.01, 1.0);
    if (d.spacing)
        spacing_multiplier = clamp(*d.spacing, 0.25, 4.0);
    if (d.streamline)
        streamline = clamp(*d.streamline, 0.0, 0.95);
    if (d.scatter)
        scatter = clamp(*d.scatter, 0.0, 2.0);
    if (d.rotation_jitter)
        rotation_jitter = clamp(*d.rotation_jitter, 0.0, 180.0);
    if (d.follow_stroke_rotation)
        follow_stroke_rotation = *d.follow_stroke_rotation;
}

void BrushEngine::set_advanced_dynamics(const BrushAdvancedDynamics& d)
{
    // Values are compared after clamping, and the cache is dropped once at the end. A requested
    // scale of 9 while 4.0 is set clamps to 4.0, counts as unchanged and keeps the textures. Size,
    // opacity and tilt settings do not touch it, as they play no part in a texture.
    bool texture_changed = false;
    const auto moved = [](double before, double after) { return std::abs(before - after) > 1e-9; };
    if (d.size_jitter)
        size_jitter = clamp(*d.size_jitter, 0.0, 0.95);
    if (d.opacity_jitter)
        opacity_jitter = clamp(*d.opacity_jitter, 0.0, 0.95);
    if (d.tilt_influence)
        tilt_influence = clamp(*d.tilt_influence, 0.0, 1.5);
    if (d.texture_override) {
        texture_changed = texture_changed || *d.texture_override != texture_override;
        texture_override = *d.texture_override;
    }
    if (d.texture_scale) {
        const double v = clamp(*d.texture_scale, 0.25, 4.0);
        texture_changed = texture_changed || moved(texture_scale, v);
        texture_scale = v;
    }
    if (d.texture_strength) {
        const double v = clamp(*d.texture_strength, 0.05, 2.0);
        texture_changed = texture_changed || moved(texture_strength, v);
        texture_strength = v;
    }
    if (d.texture_contrast) {
        const double v = clamp(*d.texture_contrast, 0.25, 3.0);
        texture_changed = texture_changed || moved(texture_contrast, v);
        texture_contrast = v;
    }
    if (d.texture_rotation) {
        // Angles wrap instead of clamping, so -90 becomes 270; an infinite or NaN angle becomes 0.
        double v = std::isfinite(*d.texture_rotation) ? floor_mod(*d.texture_rotation, 360.0) : 0.0;
        // A tiny negative angle can round up to exactly 360.0 when wrapped, which would be a
        // second value for 0.
        if (v >= 360.0)
            v = 0.0;
        texture_changed = texture_changed || moved(texture_rotation, v);
        texture_rotation = v;
    }
    if (texture_changed)
        texture_cache.clear();
}

void BrushEngine::set_stamp_recolor_enabled(bool enabled)
{
    stamp_recolor_enabled = enabled;
    stamp_cache.clear();
}

void BrushEngine::clear_custom_texture()
{
    custom_texture = QImage();
    custom_texture_path.clear();
    // The override would otherwise name an image that is gone. Empty means no override, so line
    // and marker brushes return to a plain stroke; an override with another name stays.
    if (texture_override == QLatin1String("custom"))
        texture_override.clear();
    texture_cache.clear();
}

void BrushEngine::set_size(double px)
{
    size = clamp(px, MIN_BRUSH_SIZE, MAX_BRUSH_SIZE);
}

void BrushEngine::set_color(const QColor& value)
{
    color = value;
    // Texture tiles hold the brush colour, so they are always stale here. Stamps hold it only when
    // recolouring is on; otherwise they keep their artwork's colours and stay cached.
    texture_cache.clear();
    if (stamp_recolor_enabled)
        stamp_cache.clear();
}

void BrushEngine::set_pressure_curve(double factor)
{
    // Scales the preset's exponent in pressure_response: above 1 light pressure gives less, below
    // 1 it gives more.
    pressure_curve = clamp(factor, 0.35, 2.5);
}

void BrushEngine::set_pressure_smoothing(double fraction)
{
    pressure_smoothing = clamp(fraction, 0.0, 0.92);
}

void BrushEngine::set_tilt_enabled(bool enabled)
{
    tilt_enabled = enabled;
}

void BrushEngine::set_brush_opacity(double fraction)
{
    brush_opacity = clamp(fraction, 0.01, 1.0);
}

void BrushEngine::set_pressure_dynamics(bool size_enabled, bool opacity_enabled, double minimum_size,
                                        double minimum_opacity)
{
    size_pressure_enabled = size_enabled;
    opacity_pressure_enabled = opacity_enabled;
    // The size floor stops at 0.95, so pressure keeps some effect on width, while an opacity floor
    // of 1.0 is allowed and makes opacity constant.
    minimum_size_ratio = clamp(minimum_size, 0.0, 0.95);
    minimum_opacity_ratio = clamp(minimum_opacity, 0.0, 1.0);
}

void BrushEngine::set_stroke_taper(bool start_enabled, bool end_enabled, double length_scale, double sensitivity)
{
    start_taper_enabled = start_enabled;
    end_taper_enabled = end_enabled;
    taper_length_scale = clamp(length_scale, 0.25, 2.0);
    pressure_sensitivity = clamp(sensitivity, 0.5, 2.0);
}

double BrushEngine::taper_length_pixels() const
{
    // At length scale 1.0, a 4 px brush would get 9.6 and is raised to 10, a 10 px brush gets 24,
    // and from 20 px up the length stays at 48.
    return clamp(size * 2.4 * taper_length_scale, 10.0, 48.0);
}

// Smoothstep: 0 and 1 map to themselves with a level slope at both ends, so a taper joins the full
// stroke without a kink. 0.25 gives about 0.156.
double BrushEngine::taper_ease(double value)
{
    const double v = clamp(value, 0.0, 1.0);
    return v * v * (3.0 - 2.0 * v);
}

// The steps run in order: dead zone, preset and user exponent, smoothstep, then sensitivity. With
// both exponent factors at 1 and sensitivity 1.15, a pressure of 0.5 is rescaled to about 0.499,
// eased to 0.498 and ends near 0.449. A mouse has no pressure and gets the full response.
double BrushEngine::pressure_response(const TabletSample& sample) const
{
    if (sample.is_mouse())
        return 1.0;
    double p = clamp(sample.pressure, 0.0, 1.0);
    if (p <= DEAD_ZONE)
        return 0.0;
    p = clamp((p - DEAD_ZONE) / (1.0 - DEAD_ZONE), 0.0, 1.0);
    // The product is clamped, not just its factors, so a preset's steep gamma with a high user
    // curve still leaves a usable range.
    const double gamma = clamp(spec().pressure_gamma * pressure_curve, 0.18, 3.5);
    double r = std::pow(p, gamma);
    r = r * r * (3.0 - 2.0 * r);
    return std::pow(clamp(r, 0.0, 1.0), pressure_sensitivity);
}

// Must return exactly what pressure_response would, so each setting that function reads has to be
// part of the key; a new one there needs a field in ResponseMemo. The remembered pressure starts
// as NaN, which equals nothing, so the first call works the value out.
inline double BrushEngine::remembered_response(const TabletSample& sample)
{
    // The segments of one pen packet share its pressure: its two powers are worked once.
    if (sample.is_mouse())
        return 1.0;
    ResponseMemo key{sample.pressure, spec().pressure_gamma, pressure_curve, pressure_sensitivity, 0.0};
    if (_response.pressure == key.pressure && _response.gamma == key.gamma && _response.curve == key.curve
        && _response.sensitivity == key.sensitivity)
        return _response.value;
    key.value = pressure_response(sample);
    _response = key;
    return key.value;
}

// Response 0 still leaves a floor: the larger of the user's minimum and the preset's, the latter
// capped at 0.035. With size 4 and a floor of 0.035, the width runs from 0.14 px to 4 px. Full
// tilt at influence 0.28 then widens it by 1.28.
inline double BrushEngine::width_for(double response, double tilt_amount) const
{
    const double r = size_pressure_enabled ? response : 1.0;
    const double floor = std::max(minimum_size_ratio, std::min(0.035, spec().min_pressure));
    const double tilt = tilt_enabled ? 1.0 + tilt_amount * tilt_influence : 1.0;
    return std::max(0.05, size * (floor + (1.0 - floor) * r) * tilt);
}

// Blends from the minimum to 1: with a minimum of 0.05, a response of 0.5 gives 0.525.
inline double BrushEngine::opacity_for(double response) const
{
    const double r = opacity_pressure_enabled ? response : 1.0;
    return minimum_opacity_ratio + (1.0 - minimum_opacity_ratio) * r;
}

// Leaves out size jitter, so a painted segment can be wider or narrower than this. The power
// functions are skipped when pressure does not drive size.
double BrushEngine::pressure_width(const TabletSample& sample) const
{
    return width_for(size_pressure_enabled ? pressure_response(sample) : 1.0, sample.tilt_amount);
}

double BrushEngine::pressure_opacity(const TabletSample& sample) const
{
    return opacity_for(opacity_pressure_enabled ? pressure_response(sample) : 1.0);
}

// Fast movement spreads the steps, up to 2.25 times from a velocity of 4000; 1600 gives 1.5 times.
// The floor on `elapsed` avoids dividing by zero for samples with equal times. The multiplier
// applies after the 0.28 floor, so the result can go down to 0.07.
double BrushEngine::adaptive_spacing(double distance, double elapsed, double width) const
{
    const double base = std::max(0.28, width * spec().spacing);
    const double velocity = distance / std::max(0.001, elapsed);
    return base * spacing_multiplier * (1.0 + std::min(1.25, velocity / 3200.0));
}

// Maps a seed to 0..1 through a sine. The same seed gives the same value, so a segment painted
// again at the same points gets the same jitter.
double BrushEngine::_deterministic_unit(double v)
{
    return std::sin(v * 12.9898 + 78.233) * 0.5 + 0.5;
}

// `w` is the share of the second colour: 100 and 200 at 0.38 give 138. Alpha is mixed like any
// channel and does not weight the colours.
QColor BrushEngine::_mix_colors(const QColor& first, const QColor& second, double w)
{
    const double t = clamp(w, 0.0, 1.0);
    const auto mix = [t](int a, int b) {
        return static_cast<int>(clamp(static_cast<double>(round_to_int(a * (1.0 - t) + b * t)), 0.0, 255.0));
    };
    return QColor(mix(first.red(), second.red()), mix(first.green(), second.green()), mix(first.blue(), second.blue()),
                  mix(first.alpha(), second.alpha()));
}

// Averages the pixels of a square around the point, weighted by their alpha. Returns fully
// transparent black for a null image, a point without usable coordinates, a square outside the
// image or one with only clear pixels.
QColor BrushEngine::_sample_average_color(const QImage& image, QPointF point, double radius)
{
    const QColor none(0, 0, 0, 0);
    if (image.isNull())
        return none;
    const int r = static_cast<int>(clamp(static_cast<double>(round_to_int(radius)), 1.0, 96.0));
    const double px = round_half_even(point.x());
    const double py = round_half_even(point.y());
    // Converting NaN or an out-of-range double to int is undefined; this limit also leaves room to
    // add the radius.
    if (!std::isfinite(px) || !std::isfinite(py) || std::abs(px) > 1e9 || std::abs(py) > 1e9)
        return none;
    const QRect square = QRect(static_cast<int>(px) - r, static_cast<int>(py) - r, 2 * r + 1, 2 * r + 1)
                             .intersected(image.rect());
    if (square.isEmpty())
        return none;
    // Rounding the step up gives at most 9 columns and 9 rows, so a sample reads no more than 81
    // pixels whatever the brush size: the largest square, 193 px wide, is read every 22 px.
    const int step_x = std::max(1, (square.width() + 8) / 9);
    const int step_y = std::max(1, (square.height() + 8) / 9);
    const bool premultiplied = image.format() == argb32() || image.format() == QImage::Format_RGB32;
    double red = 0.0, green = 0.0, blue = 0.0, alpha_sum = 0.0;
    int counted = 0;
    for (int y = square.top(); y <= square.bottom(); y += step_y) {
        // This pointer is only read for the 32-bit formats tested above; other formats go through
        // the slower pixel().
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = square.left(); x <= square.right(); x += step_x) {
            QRgb pixel;
            if (premultiplied)
                pixel = qUnpremultiply(row[x]);
            else
                pixel = image.pixel(x, y);
            const int a = qAlpha(pixel);
            // Clear pixels have no colour to give and are not counted either, so they do not lower
            // the resulting alpha near the edge of a painted area.
            if (a == 0)
                continue;
            const double af = a / 255.0;
            red += qRed(pixel) * af;
            green += qGreen(pixel) * af;
            blue += qBlue(pixel) * af;
            alpha_sum += af;
            ++counted;
        }
    }
    if (counted == 0 || alpha_sum <= 1e-9)
        return none;
    const auto channel = [](double v) { return static_cast<int>(clamp(static_cast<double>(round_to_int(v)), 0.0, 255.0)); };
    // Dividing by the alpha sum keeps faint pixels from pulling the colour. An opaque pixel of red
    // 200 and one of red 0 at alpha 51 sum to 200 over 1.2, giving red 167, and their mean alpha
    // gives 153.
    return QColor(channel(red / alpha_sum), channel(green / alpha_sum), channel(blue / alpha_sum),
                  channel(255.0 * std::min(1.0, alpha_sum / counted)));
}

// Loads both carried colours from the canvas under the first point, so that the first segment
// already mixes with what lies there and not with the last stroke's paint.
void BrushEngine::begin_stroke(const QImage& image, QPointF point)
{
    const QColor sampled = _sample_average_color(image, point, std::max(2.0, size * 0.55));
    stroke_mix_color = sampled;
    stroke_smudge_color = sampled;
}

void BrushEngine::end_stroke()
{
    stroke_mix_color.reset();
    stroke_smudge_color.reset();
}

namespace {

// The stamp's centre in image coordinates, with scatter applied, and its rotation in degrees, as
// QTransform::rotate() takes it.
struct StampPlacement {
    double x;
    double y;
    double rotation;
};

// Also the size of render_segment's stack array. A segment that needs more stamps is still covered
// to its end, with wider gaps: 500 px at an interval of 1 px gets 96 stamps about 5.2 px apart.
constexpr int MAX_STAMPS = 96;

} // namespace

// Geometry first, pixels second: the width, opacity, stamp placements and affected area are final
// before undo captures that area, and painting starts only after that. Anything new that paints
// further out must enlarge `dirty` before the capture, or undo will not restore it.
QRectF BrushEngine::render_segment(QImage& image, QPointF start, QPointF end, const TabletSample& sample,
                                   TileUndo* undo, bool alpha_locked, const QPainterPath& clip_path, bool flat_caps)
{
    // The caller's fills may have left the vector registers dirty (the capture settles its own).
    settle_vector_state();
    const BrushPreset& row = spec();
    // One pressure response serves both width and opacity.
    const double response = (size_pressure_enabled || opacity_pressure_enabled) ? remembered_response(sample) : 1.0;
    double width = width_for(response, sample.tilt_amount);
    // Worked only for the jitters that use it.
    const auto seed = [&] { return 0.173 * end.x() + 0.319 * end.y() + 0.071 * start.x() + 0.113 * start.y(); };
    if (size_jitter > 0.0)
        width = std::max(0.05, width * (1.0 + (_deterministic_unit(seed()) - 0.5) * 2.0 * size_jitter));
    const BrushKind kind = row.kind;
    const bool stamp_kind = kind == BrushKind::stamp;
    // Taken after the jitter, so the area fits the width really painted. segment_rect's margin
    // exceeds half the width: 10 px for a 10 px line, which leaves room for antialiased edges.
    const double extent = width * (1.0 + scatter) * (stamp_kind ? 1.5 : 1.0);
    QRectF dirty = segment_rect(start, end, extent);

    double opacity = row.opacity * flow * brush_opacity * opacity_for(response) * color.alphaF();
    // The seed is shifted so that opacity does not rise and fall in step with the size jitter.
    if (opacity_jitter > 0.0)
        opacity = clamp(opacity * (1.0 + (_deterministic_unit(seed() + 9.17) - 0.5) * 2.0 * opacity_jitter), 0.0, 1.0);

    // Stamps are placed first so that the capture can cover each turned stamp whole.
    StampPlacement stamps[MAX_STAMPS]; // left uninitialised: only the first stamp_count are used
    int stamp_count = 0;
    int stamp_size = 2;
    if (stamp_kind) {
        const double dx = end.x() - start.x();
        const double dy = end.y() - start.y();
        const double length = std::hypot(dx, dy);
        const double interval = std::max(1.0, width * row.spacing * spacing_multiplier);
        // At least one stamp, so a tap without movement leaves a mark. Rounding up keeps the gaps
        // within the interval: a length of 10 at interval 4 gives 3 stamps, 3.33 apart.
        stamp_count = static_cast<int>(clamp(std::ceil(length / interval), 1.0, static_cast<double>(MAX_STAMPS)));
        const double direction = length > 0.001 ? std::atan2(dy, dx) * 180.0 / std::numbers::pi : 0.0;
        const double across = (direction + 90.0) * std::numbers::pi / 180.0;
        stamp_size = static_cast<int>(clamp(static_cast<double>(round_to_int(width * 2.0)), 2.0, 2048.0));
        // Counting from 1 skips the start point, where the previous segment placed its last stamp,
        // and puts the last one at the end point before scatter.
        for (int i = 1; i <= stamp_count; ++i) {
            const double ratio = static_cast<double>(i) / stamp_count;
            double cx = start.x() + dx * ratio;
            double cy = start.y() + dy * ratio;
            const double stamp_seed = 0.173 * cx + 0.319 * cy + 1.731 * i;
            // Moves the stamp to either side of the stroke, by at most width times scatter: 5 px
            // for a width of 10 and a scatter of 0.5.
            const double offset = (_deterministic_unit(stamp_seed) - 0.5) * 2.0 * width * scatter;
            cx += std::cos(across) * offset;
            cy += std::sin(across) * offset;
            const double rotation = (follow_stroke_rotation ? direction : 0.0)
                + (_deterministic_unit(stamp_seed + 4.13) - 0.5) * 2.0 * rotation_jitter;
            stamps[i - 1] = StampPlacement{cx, cy, rotation};
            // A turned stamp reaches (|cos| + |sin|) x half its size from its centre.
            const double turn = rotation * std::numbers::pi / 180.0;
            const double reach = stamp_size * 0.5 * (std::abs(std::cos(turn)) + std::abs(std::sin(turn))) + 1.0;
            dirty = dirty.united(QRectF(cx - reach, cy - reach, 2.0 * reach, 2.0 * reach));
        }
    }

    // The last point at which the image is still unchanged by this segment.
    if (undo)
        undo->capture(dirty);

    const bool eraser = is_eraser_kind(kind);
    const bool blending = is_blending_kind(kind);
    // Source-atop keeps the canvas alpha, so blending brushes recolour existing paint without
    // spreading onto clear areas. Erasers are decided first and use destination-out whether or not
    // alpha is locked.
    const bool atop = !eraser && (alpha_locked || blending);
    const LineBlend blend_mode = eraser ? LineBlend::destination_out
                                        : (atop ? LineBlend::source_atop : LineBlend::source_over);
    // Must stay the counterpart of `blend_mode`, since a segment may be painted by either path.
    const QPainter::CompositionMode mode = eraser ? QPainter::CompositionMode_DestinationOut
                                                  : (atop ? QPainter::CompositionMode_SourceAtop
                                                          : QPainter::CompositionMode_SourceOver);
    const double main_width = std::max(0.05, width);
    const bool clipped = !clip_path.isEmpty();

    // Solid lines and unrotated textures are blended directly row by row. QPainter keeps
    // everything clipped, and lines narrower than 1.5 px: it rasterises lines up to 1 px wide
    // with their thickness measured along the major axis, which the direct blender would not
    // match. Once a painter is open, the rest of the segment goes through it too.
    const bool direct = !clipped && image.format() == argb32();
    constexpr double DIRECT_MIN_WIDTH = 1.5;
    std::optional<QPainter> painter; // made only when needed: a painter allocates
    const auto open_painter = [&]() -> QPainter& {
        if (!painter) {
            painter.emplace(&image);
            painter->setRenderHint(QPainter::Antialiasing, true);
            if (clipped)
                painter->setClipPath(clip_path);
            painter->setCompositionMode(mode);
        }
        return *painter;
    };
    const Qt::PenCapStyle cap = flat_caps ? Qt::FlatCap : Qt::RoundCap;
    QRect painted;
    // Once a painter is open the rest of the segment goes through it, so no line follows this.
    const auto painted_by_painter = [&] { painted = dirty.toAlignedRect(); };
    // `alpha` replaces the alpha of `colour`. Areas are joined with |=, because some brushes draw
    // several lines per segment.
    const auto solid_line = [&](double line_width, const QColor& colour, double alpha) {
        const double a = clamp(alpha, 0.0, 1.0);
        if (direct && !painter && line_width >= DIRECT_MIN_WIDTH) {
            painted |= blend_line(image, {start, end, line_width, flat_caps}, premultiplied_rgba(colour, a), blend_mode);
            return;
        }
        painted_by_painter();
        QPainter& p = open_painter();
        QPen pen(with_alpha(colour, a), line_width, Qt::SolidLine, cap, Qt::RoundJoin);
        p.setPen(pen);
        p.drawLine(start, end);
    };

    switch (kind) {
    case BrushKind::eraser:
    case BrushKind::soft_eraser:
        // The black is arbitrary: destination-out uses only the source's alpha.
        solid_line(main_width, QColor(0, 0, 0), opacity);
        break;
    case BrushKind::blend:
    case BrushKind::smudge:
    case BrushKind::wet_blend:
    case BrushKind::color_mixer: {
        // Read before this segment paints, so it sees the canvas and the earlier segments but not
        // itself.
        const QColor sampled = _sample_average_color(image, end, std::max(2.0, width * 0.62));
        QColor paint;
        const double mix = row.mix.value_or(0.35);
        if (kind == BrushKind::blend) {
            paint = sampled;
        } else if (kind == BrushKind::smudge) {
            // Paints the colour carried so far, then moves that colour 38% towards what lies here,
            // which drags paint along and lets it fade into its surroundings.
            paint = stroke_smudge_color.value_or(sampled);
            stroke_smudge_color = _mix_colors(paint, sampled, 0.38);
        } else if (kind == BrushKind::color_mixer) {
            paint = _mix_colors(sampled, color, mix);
            stroke_mix_color = paint;
        } else {
            paint = _mix_colors(sampled, color, mix);
            // Wet blending keeps 66% of the colour carried from the previous segment and takes 34%
            // of the new mixture, so changes under the brush show gradually.
            if (stroke_mix_color)
                paint = _mix_colors(*stroke_mix_color, paint, 0.34);
            stroke_mix_color = paint;
        }
        // Faint surroundings weaken the stroke in proportion, but not below 15% of its opacity.
        solid_line(main_width, paint, opacity * std::max(0.15, static_cast<double>(sampled.alphaF())));
        break;
    }
    case BrushKind::soft_line: {
        // Width and opacity factors of three nested lines that build a soft edge. At opacity 1 on
        // a clear canvas they stack to 0.16 at the rim, about 0.41 further in and about 0.73 in
        // the middle.
        constexpr std::array<std::pair<double, double>, 3> passes{{{1.0, 0.16}, {0.66, 0.3}, {0.34, 0.54}}};
        for (const auto& [factor, alpha_factor] : passes)
            solid_line(std::max(0.05, width * factor), color, opacity * alpha_factor);
        break;
    }
    case BrushKind::stamp: {
        const QString name = row.stamp.isEmpty() ? QStringLiteral("round") : row.stamp;
        // Stamps are cached at full opacity; the segment's opacity is the painter's.
        const QImage& stamp = _colored_stamp(name, stamp_size, 1.0);
        painted_by_painter();
        QPainter& p = open_painter();
        // Antialiased like every segment, so a turned stamp whose artwork reaches its image's
        // border gets a smooth edge; smooth sampling keeps turned artwork from shimmering.
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.setOpacity(clamp(opacity, 0.0, 1.0));
        const QPointF corner(-stamp_size / 2.0, -stamp_size / 2.0);
        for (int i = 0; i < stamp_count; ++i) {
            const StampPlacement& placement = stamps[i];
            // A fresh transform per stamp, so rotations do not add up. QTransform applies the
            // rotation to the points first, so the image, drawn centred on the origin, turns about
            // its own centre and then moves into place.
            QTransform turn;
            turn.translate(placement.x, placement.y);
            turn.rotate(placement.rotation);
            p.setTransform(turn);
            p.drawImage(corner, stamp);
        }
        p.resetTransform();
        p.setOpacity(1.0);
        break;
    }
    case BrushKind::dry_line:
    case BrushKind::textured_line:
    case BrushKind::line:
    case BrushKind::marker:
        if (kind == BrushKind::dry_line || kind == BrushKind::textured_line || !texture_override.isEmpty()) {
            const bool dry = kind == BrushKind::dry_line;
            // A narrower, fainter solid line goes under the texture, so the gaps in the grain are
            // not left bare.
            solid_line(std::max(0.05, width * (dry ? 0.6 : 0.72)), color, opacity * (dry ? 0.3 : 0.42));
            const QString texture_name = row.texture.isEmpty() ? QStringLiteral("dry") : row.texture;
            const double texture_opacity = clamp(opacity * (dry ? 0.78 : 0.92), 0.0, 1.0);
            const TextureTile& texture = _texture_brush(texture_name);
            // The line before may already have opened the painter: at width 2 it is 1.44 px or
            // narrower, below the direct limit, so the texture goes through QPainter too although
            // it is wide enough itself.
            if (direct && !painter && texture.rotation == 0 && main_width >= DIRECT_MIN_WIDTH) {
                painted |= blend_line_pattern(image, {start, end, main_width, flat_caps}, texture.tile, texture_opacity,
                                              blend_mode);
            } else {
                painted_by_painter();
                QPainter& p = open_painter();
                p.setPen(QPen(texture.brush, main_width, Qt::SolidLine, cap, Qt::RoundJoin));
                p.setOpacity(texture_opacity);
                p.drawLine(start, end);
                p.setOpacity(1.0);
            }
        } else {
            solid_line(main_width, color, opacity);
        }
        break;
    }
    if (painter)
        painter->end();
    // Cropped to the image, unlike the returned area, which may reach past its borders.
    _last_painted = painted.intersected(image.rect());
    return dirty;
}

} // namespace morvane
