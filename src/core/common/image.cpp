/*
 * Makes blank images, finds the drawn area of an image, converts images to and from PNG bytes, and
 * supplies ids and normalised colour text. Decoding tries read_stored_png first and turns to Qt's
 * reader only for data that one does not handle. Data that is empty, refused or unreadable gives a
 * blank image of the requested size instead of an error.
 */
#include "core/common/image.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <QBuffer>
#include <QColor>
#include <QImageReader>
#include <QUuid>

#include "core/common/constants.h"
#include "core/common/png_reader.h"
#include "core/common/png_writer.h"

namespace morvane {

// Sizes below 1 become 1, so 0 x -5 gives 1 x 1. If the allocation fails, the null image is
// returned as it is.
QImage empty_image(int width, int height)
{
    QImage image(width < 1 ? 1 : width, height < 1 ? 1 : height, argb32());
    // Cleared by the C library rather than QImage::fill, whose AVX2 loop leaves the vector
    // registers dirty for the painting that follows (vector_state.h).
    if (!image.isNull())
        std::memset(image.bits(), 0, static_cast<std::size_t>(image.sizeInBytes()));
    return image;
}

// Rows are read as QRgb, so the image must have 32-bit pixels with alpha in the top byte. A fully
// transparent image gives a null QRect.
QRect drawn_bounds(const QImage& image)
{
    const int width = image.width();
    int top = image.height();
    int bottom = -1;
    int left = width;
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int first = 0;
        while (first < width && qAlpha(row[first]) == 0)
            ++first;
        if (first == width)
            continue;
        int last = width - 1;
        // Needs no bounds check: the forward scan has already found a pixel that stops it. With
        // pixels drawn from 3 to 7, first is 3, last is 7 and the width is 5.
        while (qAlpha(row[last]) == 0)
            --last;
        top = std::min(top, y);
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    return bottom < 0 ? QRect() : QRect(left, top, right - left + 1, bottom - top + 1);
}

QByteArray png_bytes(const QImage& image)
{
    return write_png(image, 0);
}

QByteArray png_bytes(const QImage& image, int bands)
{
    return write_png(image, bands);
}

QImage image_from_png(const QByteArray& data, int width, int height)
{
    return image_from_png(data, width, height, nullptr);
}

QImage image_from_png(const QByteArray& data, int width, int height, bool* oversized)
{
    return image_from_png(data, width, height, oversized, QImage());
}

QImage image_from_png(const QByteArray& data, int width, int height, bool* oversized, QImage reuse)
{
    // Cleared before the early returns; in this function it turns true only for a size declared to
    // Qt's reader.
    if (oversized)
        *oversized = false;
    if (data.isEmpty())
        return empty_image(width, height);
    // Moved, not copied, so no extra reference is made here that would force the shared pixels to
    // be detached on writing.
    QImage decoded = std::move(reuse);
    switch (read_stored_png(data, width, height, decoded)) {
    case StoredPngRead::decoded: return decoded;
    case StoredPngRead::refused: return empty_image(width, height);
    case StoredPngRead::not_handled: break;
    }
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setDecideFormatFromContent(false);
    // Comes from the header, so an excessive size is refused before its pixels are allocated. A
    // side of 3840 passes and 3841 does not.
    const QSize declared = reader.size();
    if (!declared.isValid())
        return empty_image(width, height);
    if (declared.width() > MAX_DECODED_IMAGE_SIDE || declared.height() > MAX_DECODED_IMAGE_SIDE
        || static_cast<std::int64_t>(declared.width()) * declared.height() > MAX_DECODED_IMAGE_PIXELS) {
        if (oversized)
            *oversized = true;
        return empty_image(width, height);
    }
    // On success the image keeps the size stored in the PNG; width and height shape only the blank
    // results here.
    if (!reader.read(&decoded) || decoded.isNull())
        return empty_image(width, height);
    if (decoded.format() != argb32())
        decoded.convertTo(argb32());
    return decoded;
}

QString new_id(const QString& prefix)
{
    // The first 12 hex digits of a random UUID carry 48 random bits, as its fixed version digit
    // comes 13th. Uniqueness is likely but not checked.
    return prefix + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// Named colours are accepted too: red gives #FF0000. Alpha is dropped, so #80FF0000 gives the
// same. The fallback is returned unchanged, neither checked nor put in upper case.
QString _valid_color(const QString& value, const QString& fallback)
{
    const QColor colour = QColor::fromString(value);
    if (!colour.isValid())
        return fallback;
    return colour.name(QColor::HexRgb).toUpper();
}

QString _valid_color(const Json& value, const QString& fallback)
{
    if (value.is_null())
        return _valid_color(QString(), fallback);
    if (!value.is_string())
        return fallback;
    return _valid_color(json_text(value), fallback);
}

} // namespace morvane
