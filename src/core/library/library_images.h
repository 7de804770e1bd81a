#pragma once

// Reading the library's images: PNG and JPEG only, chosen by their signature, with Qt's
// content-based format detection off, so that no other image plugin sees outside bytes.

#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QSize>
#include <QString>

namespace morvane {

// "png" or "jpeg" for bytes that begin with that format's signature; no value otherwise.
std::optional<QByteArray> image_format_by_signature(QByteArrayView head);

// A stored shape image in the premultiplied format, decoded straight at `scaled` when given
// rather than at its own size; null when missing or not a PNG or JPEG.
QImage read_library_image_file(const QString& path, std::optional<QSize> scaled = std::nullopt);

// A bundle member's picture in the premultiplied format, or null when it is to be skipped: no
// PNG or JPEG signature, a header size that is not valid, a side beyond 32768 or more than
// 8192 x 8192 pixels, or data that does not decode. A picture with a side beyond 4096 is decoded
// straight at its fit into 4096 x 4096, never at full size.
QImage decode_bundle_image(const QByteArray& bytes);

} // namespace morvane
