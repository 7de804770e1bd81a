/*
 * Turns stored files and bundle bytes into images, with the leading bytes alone deciding which Qt
 * handler runs. Both readers stop with a null image when the signature is unknown, and lock the
 * reader to the format found before reading. Only the bundle path tests the header's size before
 * it decodes.
 */
#include "core/library/library_images.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include "core/common/image.h"
#include "core/library/user_library_store.h"

namespace morvane {

namespace {

// A reader that only the given format's handler serves.
void restrict(QImageReader& reader)
{
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);
}

} // namespace

std::optional<QByteArray> image_format_by_signature(QByteArrayView head)
{
    // The lengths 8 and 3 are given by hand because each array also holds a terminating zero that
    // is no part of the signature.
    static constexpr char png[] = "\x89PNG\r\n\x1a\n";
    static constexpr char jpeg[] = "\xFF\xD8\xFF";
    if (head.startsWith(QByteArrayView(png, 8)))
        return QByteArray("png");
    if (head.startsWith(QByteArrayView(jpeg, 3)))
        return QByteArray("jpeg");
    return std::nullopt;
}

QImage read_library_image_file(const QString& path, std::optional<QSize> scaled)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    // Peeking leaves the file at its start, so that the reader still finds the signature there.
    const auto format = image_format_by_signature(file.peek(8));
    if (!format)
        return {};
    QImageReader reader(&file, *format);
    restrict(reader);
    if (scaled)
        reader.setScaledSize(*scaled);
    const QImage image = reader.read();
    return image.isNull() ? image : image.convertToFormat(argb32());
}

QImage decode_bundle_image(const QByteArray& bytes)
{
    const auto format = image_format_by_signature(bytes);
    if (!format)
        return {};
    QByteArray data = bytes; // shared, never written
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer, *format);
    restrict(reader);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0 || size.width() > MAX_BUNDLE_IMAGE_SIDE
        || size.height() > MAX_BUNDLE_IMAGE_SIDE
        || std::int64_t(size.width()) * size.height() > MAX_BUNDLE_IMAGE_PIXELS)
        return {};
    // Keeps the proportions: 8000 x 2000 is decoded at 4096 x 1024.
    if (size.width() > MAX_SHAPE_DIMENSION || size.height() > MAX_SHAPE_DIMENSION)
        reader.setScaledSize(size.scaled(MAX_SHAPE_DIMENSION, MAX_SHAPE_DIMENSION, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    return image.isNull() ? image : image.convertToFormat(argb32());
}

} // namespace morvane
