#pragma once

#include <concepts>
#include <cstdint>
#include <optional>

#include <QString>
#include <QVariant>

#include "core/util/json.h"

namespace morvane {

// Nearest whole value, exact halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
// Non-finite values pass through unchanged.
double round_half_even(double value);

// round_half_even as an integer, saturated at the limits of the type; NaN gives 0.
std::int64_t round_to_int(double value);

// Rounds to `decimals` digits after the point, exact decimal halves to the even neighbour,
// judged on the exact binary value (0.125 -> 0.12, 2.675 -> 2.67 since 2.675 is stored below).
double round_to_decimals(double value, int decimals);

// Drops the fraction toward zero.
double truncate(double value);

// Truncated to an integer, saturated; NaN gives 0.
std::int64_t truncate_to_int(double value);

// Modulo whose result takes the sign of the divisor: floor_mod(-30, 360) == 330.
double floor_mod(double value, double divisor);
std::int64_t floor_mod(std::int64_t value, std::int64_t divisor);

// The greater of `low` and (the smaller of `high` and `value`): the upper bound applies first,
// so NaN lands on `high`, and a range with low > high gives `low`.
constexpr double clamp(double value, double low, double high)
{
    const double upper = (value < high) ? value : high;
    return (upper > low) ? upper : low;
}

template <std::integral T>
constexpr T clamp(T value, T low, T high)
{
    const T upper = (value < high) ? value : high;
    return (upper > low) ? upper : low;
}

// Lenient number reading for outside data. Grammar:
//   JSON number          -> its value, when finite
//   JSON boolean         -> 1 or 0
//   text                 -> optional blanks, [+-], digits with an optional fraction
//                           (".5" and "5." allowed), optional exponent [eE][+-]digits,
//                           optional blanks; the value must be finite
//   anything else (null, list, object, "abc", "inf", "nan", "") -> no value
std::optional<double> read_number(const Json& value);
std::optional<double> read_number(QStringView text);
inline std::optional<double> read_number(const QString& text) { return read_number(QStringView(text)); }
std::optional<double> read_number(const QVariant& value);

// Integer reading with the same inputs: a JSON integer as is, a finite JSON float truncated
// toward zero, a boolean as 1 or 0, text of optional sign and digits only (with blanks around).
// Values outside the 64-bit range give no value.
std::optional<std::int64_t> read_integer(const Json& value);
std::optional<std::int64_t> read_integer(QStringView text);
inline std::optional<std::int64_t> read_integer(const QString& text) { return read_integer(QStringView(text)); }
std::optional<std::int64_t> read_integer(const QVariant& value);

// JSON truthiness: false, null, 0, 0.0, "", [] and {} are false; everything else is true.
bool json_truthy(const Json& value);

} // namespace morvane
