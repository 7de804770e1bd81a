/*
 * Keeps camera and layer transform states within fixed limits, converts them to and from JSON,
 * blends pairs of them and builds their matrices. A state may hold out-of-range values while it is
 * being edited, because the limits are applied by normalized(), which each conversion, blend,
 * matrix and identity test here calls itself. Blending expects a weight that is already eased, as
 * evaluate_track supplies it.
 */
#include "core/animation/transform_state.h"

#include <cmath>

#include "core/util/errors.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

constexpr double POSITION_LIMIT = 100000.0;
// Strictly positive, so a normalised scale can neither vanish nor mirror: -2 becomes 0.01.
constexpr double MIN_SCALE = 0.01;
constexpr double MAX_SCALE = 100.0;

double position(double value) { return clamp(value, -POSITION_LIMIT, POSITION_LIMIT); }
double scale(double value) { return clamp(value, MIN_SCALE, MAX_SCALE); }

// Missing keys take the default; anything present must read as a finite number.
double read_field(const Json& object, const char* key, double fallback)
{
    // A value that is not an object counts as having no keys, so from_json turns it into the
    // default state instead of throwing.
    if (!object.is_object() || !object.contains(key))
        return fallback;
    const auto number = read_number(object[key]);
    if (!number)
        throw ConversionError(QStringLiteral("The value of \"%1\" is not a number").arg(QLatin1String(key)));
    return *number;
}

double lerp(double a, double b, double t)
{
    return a + (b - a) * t;
}

} // namespace

CameraState CameraState::normalized() const
{
    // Rotation is in degrees and shares the wide position limit. It is not wrapped into one turn:
    // 725 stays 725.
    return CameraState{position(pan_x), position(pan_y), scale(zoom), position(rotation)};
}

Json CameraState::to_json() const
{
    const CameraState s = normalized();
    Json json = Json::object();
    json["panX"] = s.pan_x;
    json["panY"] = s.pan_y;
    json["zoom"] = s.zoom;
    json["rotation"] = s.rotation;
    return json;
}

CameraState CameraState::from_json(const Json& value)
{
    // The header's member initialisers supply the fallbacks, so defaults are set in one place.
    // Clamping follows reading: a stored zoom of 500 is accepted and becomes 100.
    const CameraState d;
    return CameraState{read_field(value, "panX", d.pan_x), read_field(value, "panY", d.pan_y),
                       read_field(value, "zoom", d.zoom), read_field(value, "rotation", d.rotation)}
        .normalized();
}

CameraState CameraState::interpolate(const CameraState& first, const CameraState& second, double amount)
{
    // Clamped so that a weight outside 0..1 cannot extrapolate past either key. Zoom blends
    // linearly: halfway from 1 to 4 is 2.5.
    const double t = clamp(amount, 0.0, 1.0);
    return CameraState{lerp(first.pan_x, second.pan_x, t), lerp(first.pan_y, second.pan_y, t),
                       lerp(first.zoom, second.zoom, t), _angle_lerp(first.rotation, second.rotation, t)}
        .normalized();
}

LayerTransformState LayerTransformState::normalized() const
{
    return LayerTransformState{position(translate_x), position(translate_y), scale(scale_x),
                               scale(scale_y),        position(rotation),    clamp(opacity, 0.0, 1.0)};
}

Json LayerTransformState::to_json() const
{
    const LayerTransformState s = normalized();
    Json json = Json::object();
    json["translateX"] = s.translate_x;
    json["translateY"] = s.translate_y;
    json["scaleX"] = s.scale_x;
    json["scaleY"] = s.scale_y;
    json["rotation"] = s.rotation;
    json["opacity"] = s.opacity;
    return json;
}

LayerTransformState LayerTransformState::from_json(const Json& value)
{
    // Each field falls back on its own: an object holding only "scaleX": 2 keeps scale_y and
    // opacity at 1.
    const LayerTransformState d;
    return LayerTransformState{read_field(value, "translateX", d.translate_x),
                               read_field(value, "translateY", d.translate_y),
                               read_field(value, "scaleX", d.scale_x),
                               read_field(value, "scaleY", d.scale_y),
                               read_field(value, "rotation", d.rotation),
                               read_field(value, "opacity", d.opacity)}
        .normalized();
}

LayerTransformState LayerTransformState::interpolate(const LayerTransformState& first,
                                                     const LayerTransformState& second, double amount)
{
    // Rotation alone takes the short way, so keys at 0 and 360 degrees hold still between them
    // instead of spinning once.
    const double t = clamp(amount, 0.0, 1.0);
    return LayerTransformState{lerp(first.translate_x, second.translate_x, t),
                               lerp(first.translate_y, second.translate_y, t),
                               lerp(first.scale_x, second.scale_x, t),
                               lerp(first.scale_y, second.scale_y, t),
                               _angle_lerp(first.rotation, second.rotation, t),
                               lerp(first.opacity, second.opacity, t)}
        .normalized();
}

QTransform camera_transform(const CameraState& state, double width, double height)
{
    const CameraState s = state.normalized();
    const double cx = width / 2.0;
    const double cy = height / 2.0;
    QTransform transform;
    // QTransform applies the last call to a point first, so read these upwards: centre to origin,
    // zoom, rotate, then back with the pan, which is therefore neither zoomed nor rotated. On a
    // 200 by 100 canvas with zoom 2 and no pan or rotation, (150,50) maps to (200,50).
    transform.translate(cx + s.pan_x, cy + s.pan_y);
    transform.rotate(s.rotation);
    transform.scale(s.zoom, s.zoom);
    transform.translate(-cx, -cy);
    return transform;
}

QTransform layer_transform(const LayerTransformState& state, double width, double height)
{
    const LayerTransformState s = state.normalized();
    const double cx = width / 2.0;
    const double cy = height / 2.0;
    QTransform transform;
    transform.translate(cx + s.translate_x, cy + s.translate_y);
    transform.rotate(s.rotation);
    // Scaling must reach the point before the rotation does. Swapped, unequal scales would act
    // along the canvas axes and shear a rotated layer.
    transform.scale(s.scale_x, s.scale_y);
    transform.translate(-cx, -cy);
    return transform;
}

bool identity_layer_transform(const LayerTransformState& state)
{
    // Compares fields, not matrices: a rotation of 360 is not reported as identity although it
    // maps points the same way, and neither is an opacity below 1.
    const LayerTransformState s = state.normalized();
    const LayerTransformState d;
    constexpr double eps = 1e-9;
    return std::abs(s.translate_x - d.translate_x) < eps && std::abs(s.translate_y - d.translate_y) < eps
        && std::abs(s.scale_x - d.scale_x) < eps && std::abs(s.scale_y - d.scale_y) < eps
        && std::abs(s.rotation - d.rotation) < eps && std::abs(s.opacity - d.opacity) < eps;
}

} // namespace morvane
