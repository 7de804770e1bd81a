/*
 * Makes small pictures of stored shapes and keeps them as PNG files in a cache folder. A request
 * first looks for a picture kept under a name derived from the shape's file, its save time and the
 * box. Failing that, it decodes the shape's own file, brings the result inside the box and writes
 * it to the folder for the next request. The folder path, set at construction, is the only state
 * the object holds.
 */
#include "core/library/shape_thumbnails.h"

#include <algorithm>
#include <cmath>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QImageReader>

#include "core/common/cache_file.h"
#include "core/common/constants.h"
#include "core/common/image.h"
#include "core/common/user_folders.h"
#include "core/library/library_images.h"
#include "core/library/user_library_store.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

// A kept picture is a few tens of kilobytes; anything larger is none the program wrote.
constexpr qint64 MAX_THUMBNAIL_FILE_BYTES = 4 * 1024 * 1024;

// A kept picture, refused unless it is a PNG no larger than `box`.
QImage decode_kept(const QByteArray& bytes, QSize box)
{
    if (!image_format_by_signature(bytes).has_value() || !bytes.startsWith("\x89PNG"))
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer, "png");
    // Both switches hold the reader to the PNG handler; left on, they let it choose another one
    // from the content.
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    // A PNG declares its size in the header, so an oversized picture is refused before its pixels
    // are decoded.
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.isEmpty() || declared.width() > box.width()
        || declared.height() > box.height())
        return {};
    QImage image;
    if (!reader.read(&image))
        return {};
    return image.convertToFormat(argb32());
}

// The item's "width" or "height" as a side: `fallback` when missing or zero, at least 1, and
// never beyond what the store keeps.
int item_side(const Json& item, const char* key, int fallback)
{
    // A fraction is cut, not rounded: 2.7 gives 2, while 0.4 is not zero, becomes 0 and is raised
    // to 1.
    const std::optional<double> value = read_number(json_member(item, key));
    if (!value || *value == 0.0)
        return fallback;
    return static_cast<int>(clamp(std::trunc(*value), 1.0, static_cast<double>(MAX_SHAPE_DIMENSION)));
}

} // namespace

QSize fit_into(QSize size, QSize box)
{
    // 4096 x 1024 in a 320 x 320 box gives 320 x 80. 4096 x 4 would give a height of 0, which the
    // next line raises to 1. Smaller sizes are scaled up.
    const QSize fitted = QSize(std::max(1, size.width()), std::max(1, size.height())).scaled(box, Qt::KeepAspectRatio);
    return {std::max(1, fitted.width()), std::max(1, fitted.height())};
}

ShapeThumbnails::ShapeThumbnails(QString folder) : _folder(std::move(folder)) { }

QString ShapeThumbnails::default_folder()
{
    const QString base = user_folder_text(UserFolder::Cache);
    if (base.isEmpty())
        return {};
    return base + QStringLiteral("/Morvane/") + QString::fromUtf8(APP_NAME) + QStringLiteral("/library_thumbnails");
}

QString ShapeThumbnails::cache_name(const Json& item, QSize box)
{
    const std::optional<QString> file = stored_shape_file(json_member(item, "file"));
    if (!file)
        return {};
    const double updated = read_number(json_member(item, "updated")).value_or(0.0);
    // The save time exactly: a shape saved again a moment later never meets the old picture.
    const QString key = *file + QLatin1Char('|') + QString::number(updated, 'g', 17)
                        + QLatin1Char('|') + QString::number(box.width()) + QLatin1Char('x')
                        + QString::number(box.height());
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
    // The first 40 hex digits carry 160 bits of the hash, enough to keep the names apart.
    return QString::fromLatin1(digest.toHex().left(40)) + QStringLiteral(".png");
}

QImage ShapeThumbnails::kept(const Json& item, QSize box) const
{
    const QString name = cache_name(item, box);
    if (_folder.isEmpty() || name.isEmpty())
        return {};
    const std::optional<QByteArray> bytes = read_cache_file(_folder, name, MAX_THUMBNAIL_FILE_BYTES);
    return bytes ? decode_kept(*bytes, box) : QImage();
}

QImage ShapeThumbnails::thumbnail(const UserLibraryStore& store, const Json& item, QSize box) const
{
    return thumbnail(store.shapes_dir(), item, box);
}

QImage ShapeThumbnails::thumbnail(const QString& shapes_dir, const Json& item, QSize box) const
{
    const std::optional<QString> file = stored_shape_file(json_member(item, "file"));
    if (!file)
        return {};
    if (QImage image = kept(item, box); !image.isNull())
        return image;
    // A side the item does not record is taken from the box.
    const QSize size(item_side(item, "width", box.width()), item_side(item, "height", box.height()));
    QImage image = read_library_image_file(QDir(shapes_dir).filePath(*file), fit_into(size, box));
    if (image.isNull())
        return image;
    // decode_kept refuses a picture larger than the box, so an oversized one would be kept in vain
    // and decoded anew on each call.
    if (image.width() > box.width() || image.height() > box.height())
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // A folder that cannot be made only costs the keeping; the picture is still returned.
    if (!_folder.isEmpty() && QDir().mkpath(_folder))
        write_cache_file(_folder, cache_name(item, box), png_bytes(image, 1));
    return image;
}

} // namespace morvane
