#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include "core/util/json.h"

namespace morvane {

// The one pixel format of every frame, composite, tile, stamp and mask.
constexpr QImage::Format argb32() { return QImage::Format_ARGB32_Premultiplied; }

// A transparent image of at least 1 x 1 pixels.
QImage empty_image(int width, int height);

// The bounds of the pixels of `image` that are not fully transparent; empty when none are.
QRect drawn_bounds(const QImage& image);

// The image as stored drawing PNG bytes (write_png); empty for a null image. The only encoder of
// stored drawings. The first form deflates in parallel bands, for callers that wait anyway; the
// second takes the band count, 1 for a worker thread that should leave the other cores alone.
QByteArray png_bytes(const QImage& image);
QByteArray png_bytes(const QImage& image, int bands);

// The PNG decoded into the premultiplied format at its own size, or empty_image(width, height)
// when the bytes are empty, do not decode as PNG, declare a size beyond the decode bounds, or hold
// image data that inflates past its rows. A drawing as the program writes it, at the canvas size,
// goes through read_stored_png, anything else through Qt's reader with the same pixels. Checks the
// declared size before decoding anything; never fails.
QImage image_from_png(const QByteArray& data, int width, int height);
// The same; `oversized` tells whether the fallback came from a declared size beyond the bounds.
QImage image_from_png(const QByteArray& data, int width, int height, bool* oversized);
// The same, decoding into `reuse` when it is an unshared premultiplied image of the canvas size,
// so that a buffer whose pages were touched already is filled again.
QImage image_from_png(const QByteArray& data, int width, int height, bool* oversized, QImage reuse);

// Prefix plus the first 12 lower-case hexadecimal digits of a random UUID ("layer_3f0c...").
QString new_id(const QString& prefix);

// "#RRGGBB" (upper case, alpha dropped) of any colour text Qt understands, else `fallback`.
QString _valid_color(const QString& value, const QString& fallback);
// The same for a JSON value: anything but a string yields `fallback`.
QString _valid_color(const Json& value, const QString& fallback);

} // namespace morvane
