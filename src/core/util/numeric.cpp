/*
 * Rounding, modulo and lenient number reading that settle awkward input such as NaN, overflow or
 * malformed text. Text takes one path: it is trimmed, checked against a hand-written grammar,
 * copied to ASCII and converted by std::from_chars. The JSON and QVariant readers switch on the
 * stored type and hand strings to the text readers, so the same grammar holds for every source.
 * Rounding to an integer saturates at the 64-bit limits, whereas the integer readers give no value
 * beyond them. The functions keep no state and need no order of calls.
 */
#include "core/util/numeric.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace morvane {

namespace {

std::int64_t saturate_to_int(double value)
{
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value))
        return 0;
    // 2^63 is exactly representable; anything at or above it saturates.
    constexpr double limit = 9223372036854775808.0;
    // The bounds differ because 2^63 itself does not fit the type while -2^63 does: hence >= here
    // and < below. Infinities are caught by the same tests.
    if (value >= limit)
        return std::numeric_limits<std::int64_t>::max();
    if (value < -limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

bool is_blank(QChar c)
{
    return c.isSpace();
}

// The result is a view into the caller's text and lives only as long as that text; all-blank text
// gives an empty view.
QStringView trimmed(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_blank(text[begin]))
        ++begin;
    while (end > begin && is_blank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

bool is_ascii_digit(QChar c)
{
    // QChar::isDigit would also accept digits of other scripts, which toLatin1 cannot carry over
    // to from_chars.
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Checks the documented decimal grammar; std::from_chars alone would accept "inf" and hex.
bool is_decimal_number(QStringView t)
{
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    qsizetype int_digits = 0;
    while (i < n && is_ascii_digit(t[i])) {
        ++i;
        ++int_digits;
    }
    qsizetype frac_digits = 0;
    if (i < n && t[i] == u'.') {
        ++i;
        while (i < n && is_ascii_digit(t[i])) {
            ++i;
            ++frac_digits;
        }
    }
    // One digit on either side of the point is enough, so ".5" and "5." pass while "", "+" and "."
    // fail.
    if (int_digits + frac_digits == 0)
        return false;
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < n && (t[i] == u'+' || t[i] == u'-'))
            ++i;
        qsizetype exp_digits = 0;
        while (i < n && is_ascii_digit(t[i])) {
            ++i;
            ++exp_digits;
        }
        // "1e" and "1e+" are refused. decimal_magnitude relies on this when it looks at the
        // character after the exponent mark.
        if (exp_digits == 0)
            return false;
    }
    // Leftover characters refuse the whole text: "12abc" stops at i = 2 with n = 5.
    return i == n;
}

// Position of the first significant digit relative to the decimal point (1 for "5", 0 for
// "0.5", -1 for "0.05"), shifted by the exponent. Only called for text out of double's range.
long long decimal_magnitude(const std::string& t)
{
    long long position = 0;
    bool in_fraction = false;
    bool found = false;
    long long exponent = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == 'e' || c == 'E') {
            // from_chars takes a minus but no plus, so the start moves one further on '+'.
            const auto e = std::from_chars(t.data() + i + 1 + (t[i + 1] == '+'), t.data() + t.size(), exponent);
            // On overflow from_chars leaves `exponent` at 0, which would hide its size. The int
            // limits keep its direction and leave room for adding `position`.
            if (e.ec == std::errc::result_out_of_range)
                exponent = (t[i + 1] == '-') ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
            break;
        }
        if (c == '.') {
            in_fraction = true;
        } else if (c >= '0' && c <= '9' && !found) {
            // Leading zeros of the integer part count for nothing, while each zero between the
            // point and the first significant digit lowers the position by one.
            if (c != '0') {
                found = true;
                if (!in_fraction)
                    ++position;
            } else if (in_fraction) {
                --position;
            }
        } else if (c >= '0' && c <= '9' && !in_fraction) {
            // Integer digits after the first significant one raise the position: "500" gives 1 + 1
            // + 1 = 3.
            ++position;
        }
    }
    return position + exponent;
}

} // namespace

double round_half_even(double value)
{
    // nearbyint honours the current rounding mode, which is round-to-nearest-even by default.
    return std::nearbyint(value);
}

std::int64_t round_to_int(double value)
{
    return saturate_to_int(round_half_even(value));
}

double round_to_decimals(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    // Fixed-precision formatting rounds the exact binary value correctly, ties to even.
    char buffer[512];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                       clamp(decimals, 0, 300));
    // A huge value with many decimals can exceed the buffer: 1e250 with 300 decimals needs 251 + 1
    // + 300 = 552 characters. That takes over 200 integer digits, and a double so large has no
    // fraction to round, so it is returned as it is.
    if (written.ec != std::errc())
        return value;
    double result = value;
    // Reading the text back gives the double nearest to the rounded decimal. The sign survives:
    // -0.001 to 2 decimals is written "-0.00" and becomes -0.0.
    std::from_chars(buffer, written.ptr, result);
    return result;
}

double truncate(double value)
{
    return std::trunc(value);
}

std::int64_t truncate_to_int(double value)
{
    return saturate_to_int(std::trunc(value));
}

double floor_mod(double value, double divisor)
{
    double r = std::fmod(value, divisor);
    // fmod takes the sign of `value`, so a remainder on the wrong side of zero moves by one
    // divisor: -90 by 360 leaves -90, then 270. NaN, as from a zero divisor, also enters this
    // branch and stays NaN.
    if (r != 0.0) {
        if ((r < 0.0) != (divisor < 0.0))
            r += divisor;
    } else {
        // fmod gives -0.0 for -360 by 360; the zero takes the divisor's sign instead.
        r = std::copysign(0.0, divisor);
    }
    return r;
}

std::int64_t floor_mod(std::int64_t value, std::int64_t divisor)
{
    // Integer division by zero is undefined, so it is answered with 0; the double overload gives
    // NaN.
    if (divisor == 0)
        return 0;
    if (divisor == -1)
        return 0; // avoids the overflow of INT64_MIN % -1
    std::int64_t r = value % divisor;
    // The two have opposite signs here, so the sum cannot overflow: 7 by -3 leaves 1, then -2.
    if (r != 0 && ((r < 0) != (divisor < 0)))
        r += divisor;
    return r;
}

std::optional<double> read_number(QStringView text)
{
    const QStringView t = trimmed(text);
    // Text that passes is non-empty and pure ASCII, so the Latin-1 copy below loses nothing and
    // its first character may be read.
    if (!is_decimal_number(t))
        return std::nullopt;
    const std::string ascii = t.toLatin1().toStdString();
    const char* begin = ascii.data();
    if (*begin == '+')
        ++begin; // from_chars takes no leading plus
    double value = 0.0;
    const auto parsed = std::from_chars(begin, ascii.data() + ascii.size(), value);
    // "1e-400" has magnitude 1 - 400 = -399 and reads as 0.0; "1e400" has 401 and gives no value.
    if (parsed.ec == std::errc::result_out_of_range) {
        // Too small to represent reads as a signed zero; too large is not finite.
        return decimal_magnitude(ascii) < 0 ? std::optional<double>(*begin == '-' ? -0.0 : 0.0) : std::nullopt;
    }
    if (parsed.ec != std::errc() || parsed.ptr != ascii.data() + ascii.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> read_number(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::boolean:
        return value.get<bool>() ? 1.0 : 0.0;
    case Json::value_t::number_integer:
        // Integers beyond 2^53 may be rounded to a neighbouring double.
        return static_cast<double>(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return static_cast<double>(value.get<std::uint64_t>());
    case Json::value_t::number_float: {
        const double d = value.get<double>();
        if (!std::isfinite(d))
            return std::nullopt;
        return d;
    }
    case Json::value_t::string:
        // The temporary QString lives until the call returns, long enough for the view taken of
        // it.
        return read_number(QString::fromStdString(value.get_ref<const std::string&>()));
    default:
        return std::nullopt;
    }
}

std::optional<double> read_number(const QVariant& value)
{
    // An invalid QVariant matches no case and gives no value, as JSON null does.
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        return d;
    }
    case QMetaType::QString:
        return read_number(value.toString());
    case QMetaType::QByteArray:
        return read_number(QString::fromUtf8(value.toByteArray()));
    default:
        return std::nullopt;
    }
}

std::optional<std::int64_t> read_integer(QStringView text)
{
    const QStringView t = trimmed(text);
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    // Nothing follows the sign: the text was blank, or a lone "+" or "-".
    if (i == t.size())
        return std::nullopt;
    for (qsizetype j = i; j < t.size(); ++j)
        if (!is_ascii_digit(t[j]))
            return std::nullopt;
    const std::string ascii = t.toLatin1().toStdString();
    const char* begin = ascii.data();
    if (*begin == '+')
        ++begin;
    std::int64_t result = 0;
    const auto parsed = std::from_chars(begin, ascii.data() + ascii.size(), result);
    // Digits alone can still be out of range: "9223372036854775808" gives no value rather than the
    // largest integer.
    if (parsed.ec != std::errc() || parsed.ptr != ascii.data() + ascii.size())
        return std::nullopt;
    return result;
}

std::optional<std::int64_t> read_integer(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer:
        return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    case Json::value_t::number_float: {
        const double d = std::trunc(value.get<double>());
        // The limits are those of saturate_to_int, but here crossing them gives no value; NaN and
        // infinities survive trunc and fail isfinite.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    case Json::value_t::string:
        return read_integer(QString::fromStdString(value.get_ref<const std::string&>()));
    default:
        return std::nullopt;
    }
}

std::optional<std::int64_t> read_integer(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return value.toLongLong();
    case QMetaType::ULongLong: {
        const auto u = value.toULongLong();
        if (u > static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        // Wrapped as a JSON float to share its truncation and range check: 2.9 gives 2.
        return read_integer(Json(value.toDouble()));
    case QMetaType::QString:
        return read_integer(value.toString());
    case QMetaType::QByteArray:
        return read_integer(QString::fromUtf8(value.toByteArray()));
    default:
        return std::nullopt;
    }
}

bool json_truthy(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return false;
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
        return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
        return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
        return value.get<double>() != 0.0; // NaN is true, as in every JSON-reading language
    case Json::value_t::string:
        // Only emptiness counts, so the texts "0" and "false" are true.
        return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
    case Json::value_t::binary:
        return !value.empty();
    }
    return true;
}

} // namespace morvane
