/*
 * Checks interpolation names and turns a name and a time fraction into a blend weight, with a
 * separate helper for angles.
 */
#include "core/animation/easing.h"

#include "core/util/numeric.h"

namespace morvane {

QString sanitize_interpolation(const QString& value)
{
    for (const char* name : INTERPOLATION_MODES)
        if (value == QLatin1String(name))
            return value;
    return QString::fromLatin1(DEFAULT_INTERPOLATION);
}

QString sanitize_interpolation(const Json& value)
{
    return sanitize_interpolation(json_text(value));
}

double _eased(double t, const QString& name)
{
    t = clamp(t, 0.0, 1.0);
    // Zero even at t = 1, so the earlier key's value holds until the next key's own frame.
    if (name == u"Hold")
        return 0.0;
    if (name == u"Linear")
        return t;
    if (name == u"Ease In")
        return t * t;
    if (name == u"Ease Out")
        return 1.0 - (1.0 - t) * (1.0 - t);
    if (name == u"Ease In Out") {
        if (t < 0.5)
            return 2.0 * t * t;
        // The second half mirrors the first and meets it at 0.5: t = 0.75 gives u = 0.5 and a
        // result of 0.875.
        const double u = 2.0 - 2.0 * t;
        return 1.0 - u * u / 2.0;
    }
    if (name == u"Smooth")
        return t * t * (3.0 - 2.0 * t);
    if (name == u"Bezier Soft")
        return t * t * t * (t * (6.0 * t - 15.0) + 10.0);
    if (name == u"Bezier Strong") {
        if (t < 0.5)
            return 8.0 * t * t * t * t;
        const double u = 1.0 - t;
        return 1.0 - 8.0 * u * u * u * u;
    }
    if (name == u"Back Ease") {
        constexpr double c1 = 1.35;
        constexpr double c3 = c1 + 1.0;
        // The cubic is negative until t = c1 / c3, about 0.574; the clamp holds the weight at 0 up
        // to there.
        return clamp(c3 * t * t * t - c1 * t * t, 0.0, 1.0);
    }
    return t;
}

double _angle_lerp(double start, double end, double t)
{
    // Shifting by 180 around the modulo picks the short way: 350 to 10 gives 20, so halfway is
    // 360.
    const double d = floor_mod(end - start + 180.0, 360.0) - 180.0;
    return start + d * t;
}

} // namespace morvane
