#include "core/library/shape_placement.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "core/util/numeric.h"

namespace morvane {

namespace {

enum class Field { Missing, Empty, Number };

struct Read {
    Field state = Field::Missing;
    double value = 0.0;
};

// A metadata number: missing when absent or not a number; empty for null, false, zero and
// empty text; finite otherwise.
Read read_field(const Json& object, const char* key)
{
    if (!object.is_object() || !object.contains(key))
        return {};
    const Json& value = object.at(key);
    if (!json_truthy(value))
        return {Field::Empty, 0.0};
    const std::optional<double> number = read_number(value);
    if (!number || !std::isfinite(*number))
        return {};
    return {Field::Number, *number};
}

int side(double value)
{
    return static_cast<int>(clamp(std::trunc(value), 1.0, static_cast<double>(MAX_PLACED_SIDE)));
}

// A logical side: the first of `keys` that holds a number other than zero, else `image` (a
// missing field falls through to the next, an empty one to the image's side).
int logical_side(const Json& metadata, const char* saved, const Json& item, const char* own, int image)
{
    const Read first = read_field(metadata, saved);
    if (first.state == Field::Number && first.value != 0.0)
        return side(first.value);
    if (first.state == Field::Missing) {
        const Read second = read_field(item, own);
        if (second.state == Field::Number && second.value != 0.0)
            return side(second.value);
    }
    return side(image);
}

int source_side(const Json& metadata, const char* key, int canvas)
{
    const Read read = read_field(metadata, key);
    return side(read.state == Field::Number && read.value != 0.0 ? read.value : canvas);
}

// The stated corner, or the logical shape centred on the source canvas, halves rounded down.
int source_corner(const Json& metadata, const char* key, int source, int logical)
{
    const Read read = read_field(metadata, key);
    if (read.state == Field::Empty)
        return 0;
    if (read.state == Field::Number)
        return static_cast<int>(clamp(std::floor(read.value), -double(MAX_SOURCE_OFFSET), double(MAX_SOURCE_OFFSET)));
    const std::int64_t spare = std::int64_t{source} - logical;
    return static_cast<int>((spare - floor_mod(spare, std::int64_t{2})) / 2);
}

// Keeps the relative centre of the shape from the source canvas on the target canvas, rounded
// to the nearest pixel with halves to even.
int centred(int corner, int logical, int source, int canvas)
{
    const double position = (corner + logical / 2.0) / source * canvas - logical / 2.0;
    const double limited = std::isfinite(position) ? position : 0.0;
    return static_cast<int>(round_half_even(
        clamp(limited, -double(MAX_SOURCE_OFFSET) * 4.0, double(MAX_SOURCE_OFFSET) * 4.0)));
}

} // namespace

QRect place_library_shape(const Json& item, QSize image_size, QSize canvas)
{
    const Json& given = json_member(item, "metadata");
    const Json metadata = given.is_object() ? given : Json::object();
    const int width = logical_side(metadata, "savedWidth", item, "width", image_size.width());
    const int height = logical_side(metadata, "savedHeight", item, "height", image_size.height());
    const int source_width = source_side(metadata, "sourceWidth", canvas.width());
    const int source_height = source_side(metadata, "sourceHeight", canvas.height());
    const int x = source_corner(metadata, "sourceX", source_width, width);
    const int y = source_corner(metadata, "sourceY", source_height, height);
    if (source_width == canvas.width() && source_height == canvas.height())
        return {x, y, width, height};
    return {centred(x, width, source_width, canvas.width()), centred(y, height, source_height, canvas.height()), width,
            height};
}

} // namespace morvane
