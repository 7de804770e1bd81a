#pragma once

// What the project gallery knows of one project without any widget: where projects are found,
// the metadata of a card, the thumbnail cache's file names, and the pictures of a card.

#include <cstdint>
#include <optional>

#include <QIcon>
#include <QImage>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include "core/util/json.h"
#include "ui/dialogs/gallery_platform.h"

class QSettings;

namespace morvane {

class GalleryArchive;

inline constexpr int THUMBNAIL_WIDTH = 272;
inline constexpr int THUMBNAIL_HEIGHT = 164;
inline constexpr int CARD_WIDTH = 300;
inline constexpr int CARD_HEIGHT = 228;
inline constexpr int MAX_LEGACY_PREVIEW_LAYERS = 12;
// Largest thumbnail cache file read: above any card-sized PNG, even one stored uncompressed.
inline constexpr qint64 MAX_CACHE_FILE_BYTES = 256 * 1024;

// Most UTF-16 units of a name and of a path a card, its tooltip or its search text hold: one line
// of a few hundred characters, so that a huge or many-lined name is never laid out whole.
inline constexpr qsizetype MAX_SHOWN_NAME_UNITS = 256;
inline constexpr qsizetype MAX_SHOWN_PATH_UNITS = 1024;

// Item data of a card: the project's path and a copy of its metadata.
inline constexpr int CARD_PATH_ROLE = Qt::UserRole;
inline constexpr int CARD_METADATA_ROLE = Qt::UserRole + 1;

// One card's metadata, every value as the card shows it ("?" where the archive was not read);
// the name is one line of at most MAX_SHOWN_NAME_UNITS.
struct GalleryMetadata {
    QString name;
    QString width = QStringLiteral("?");
    QString height = QStringLiteral("?");
    QString fps = QStringLiteral("?");
    QString start = QStringLiteral("?");
    QString end = QStringLiteral("?");
    QString current = QStringLiteral("?");
    QString layers = QStringLiteral("?");
    QString modified = QStringLiteral("Missing");
    QString size = QStringLiteral("0 B");
    QString path;
    bool exists = false;
    bool thumbnail = false;

    // The thirteen values in this order, joined by single blanks, in lower case.
    QString searchable_text() const;
    friend bool operator==(const GalleryMetadata&, const GalleryMetadata&) = default;
};

// A settings list of paths: a single text counts as a one-entry list; empty entries are dropped.
QStringList settings_path_list(const QSettings& settings, const QString& key);

// "~" and a leading "~/" stand for the home folder.
QString expand_home(const QString& path);

// The path with the platform's separators, repeated separators and "." and ".." segments folded.
QString normal_path(const QString& path);

// The final extension of a file name with its dot ("" for ".hidden" or "name."), as the file
// name's own rules see it, and the name without it.
QString path_suffix(const QString& path);
QString path_stem(const QString& path);

// "3.4 MB" from 1,048,576 bytes on (one decimal, halves to even), else "12 KB" (whole, halves
// to even: 512 bytes give "0 KB").
QString size_text(std::int64_t bytes);
// Local time "yyyy-MM-dd HH:mm".
QString modified_text(std::int64_t modified_ns);

// The projects of the recent list and of recursive scans of the folders (files whose names end
// in the project extensions, case-sensitively; symbolic links below a folder are not followed),
// one per resolved path, newest first.
QStringList candidate_paths(const QStringList& recent, const QStringList& folders);

// The metadata of a file whose status is `state`: the archive's description read for the
// project fields; any failure keeps their defaults.
GalleryMetadata read_metadata(const QString& path, const gallery_platform::FileState& state);
// Defaults for a path that is no file or whose status cannot be read.
GalleryMetadata default_metadata(const QString& path);

// The folder of the thumbnail cache, "project_gallery" in the program's folder of the user's
// cache folder (created by the caller); empty when the user has no cache folder.
QString gallery_cache_folder();
// The text whose SHA-256 names a project's cache file: resolved path, "|", modification time
// in nanoseconds, "|", size; the path alone when the status cannot be read.
QString cache_key_text(const QString& path);
// The 64 lower-case hexadecimal digits of that text's digest followed by ".png".
QString cache_file_name(const QString& path);

// A PNG decoded (optionally scaled, orientation applied) when its declared size lies within the
// decode bounds; null otherwise or when it does not decode.
QImage decode_bounded_png(const QByteArray& bytes, QSize scaled = {});

// The picture of an archive: its "thumbnail.png" when usable, else the preview composed from its
// description and drawings; null when neither gives one.
QImage archive_picture(const QString& path);
// The preview composed of at most MAX_LEGACY_PREVIEW_LAYERS drawings at the saved current frame.
QImage composed_preview(const GalleryArchive& archive, const Json& description);

// `image` scaled down smoothly to fit a card's picture (each side at least 1 pixel); itself when
// it fits already.
QImage fitted_to_card(const QImage& image);

// The picture of a card still waiting for its thumbnail, and of a card with one.
QImage placeholder_picture(const GalleryMetadata& metadata);
QImage card_picture(const QImage& image);
// A card's icon: the picture as it is in every state, so that a selected card keeps its colours
// (the selection shows on the card's frame) instead of the view's tinted selected icon.
QIcon card_icon(const QPixmap& picture);

// The card's tooltip as rich text with every value escaped.
QString card_tooltip(const GalleryMetadata& metadata);

// The folder "Open Folder" shows: the parent of a path with an extension, else the path.
QString folder_to_reveal(const QString& path);

} // namespace morvane

Q_DECLARE_METATYPE(morvane::GalleryMetadata)
