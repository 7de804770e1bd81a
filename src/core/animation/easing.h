#pragma once

#include <array>

#include <QString>

#include "core/util/json.h"

namespace morvane {

inline constexpr std::array<const char*, 9> INTERPOLATION_MODES{
    "Hold", "Linear", "Ease In", "Ease Out", "Ease In Out", "Smooth", "Bezier Soft", "Bezier Strong", "Back Ease"};

inline constexpr const char* DEFAULT_INTERPOLATION = "Ease In Out";

// The text when it is exactly one of the interpolation names, otherwise "Ease In Out".
QString sanitize_interpolation(const QString& value);
QString sanitize_interpolation(const Json& value);

// The blend amount of an easing curve at fraction t (clamped to 0..1 first). Unknown names are
// linear here; names from outside data go through sanitize_interpolation before they get here.
double _eased(double t, const QString& name);

// Rotation by the short way: start + d * t with d in [-180, 180). Not reduced into one turn.
double _angle_lerp(double start, double end, double t);

} // namespace morvane
