/*
 * Keeps the user's poses and shapes in one JSON index, with the pixels of each shape in a PNG file
 * of its own. No copy of the index is held between calls: a change reads it from disk, alters the
 * lists and writes the whole of it back. A new PNG is written before the index that names it, and
 * an old one is deleted after the index without it is saved, so a failure in between leaves no
 * entry without its picture. Built-in items are read through the same calls but cannot be removed.
 */
#include "core/library/user_library_store.h"

#include <algorithm>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include "core/common/image.h"
#include "core/common/user_folders.h"
#include "core/library/builtin_catalogue.h"
#include "core/library/library_items.h"
#include "core/library/library_images.h"
#include "core/util/errors.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

// An index far beyond 800 entries is none the store wrote; it is not read into memory.
constexpr qint64 MAX_INDEX_BYTES = 128 * 1024 * 1024;

using library_items::new_item_id;
using library_items::now_seconds;
using library_items::pose_target;

// Entries that are not objects are dropped here, so the code that works on the lists can look up
// members without checking each entry again.
std::vector<Json> object_entries(const Json& list)
{
    std::vector<Json> entries;
    if (!list.is_array())
        return entries;
    for (const Json& entry : list) {
        if (entry.is_object())
            entries.push_back(entry);
    }
    return entries;
}

// The cut falls on the tail. New entries are inserted at the front, so the ones added longest ago
// go first.
void keep_first(std::vector<Json>& list)
{
    if (list.size() > MAX_LIBRARY_ITEMS)
        list.resize(MAX_LIBRARY_ITEMS);
}

// The index is empty both when the file is absent and when it is unreadable; only the flag tells
// the two apart, and load_index_for_change depends on it.
struct IndexRead {
    UserLibraryStore::Index index;
    bool unreadable = false; // present, but no JSON object could be read from it
};

IndexRead read_index(const QString& path)
{
    IndexRead result;
    const QFileInfo info(path);
    // exists() follows links, so a link to nothing would pass for an absent index. With the second
    // test it goes on to the check below and is reported as unreadable.
    if (!info.exists() && !info.isSymLink())
        return result;
    QFile file(path);
    // Only a regular file is opened: a FIFO planted at the path would block the read.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly) || file.size() > MAX_INDEX_BYTES) {
        result.unreadable = true;
        return result;
    }
    // The read has its own bound because the file can grow after its size was checked.
    const QByteArray bytes = file.read(MAX_INDEX_BYTES + 1);
    const std::optional<Json> document = parse_json(bytes);
    if (file.error() != QFileDevice::NoError || !document || !document->is_object()) {
        result.unreadable = true;
        return result;
    }
    result.index.poses = object_entries(json_member(*document, "poses"));
    result.index.shapes = object_entries(json_member(*document, "shapes"));
    keep_first(result.index.poses);
    keep_first(result.index.shapes);
    return result;
}

QString default_root()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!data.isEmpty())
        return QDir(data).filePath(QStringLiteral("user_library"));
    return QDir(user_home_text()).filePath(QStringLiteral(".morvane2d/user_library"));
}

// Lets an id that the index holds as a number or boolean be compared with text: 7 becomes "7".
// Other kinds of value give an empty text.
QString id_text(const Json& value)
{
    if (value.is_string())
        return json_text(value);
    if (value.is_number() || value.is_boolean())
        return QString::fromStdString(value.dump());
    return {};
}

} // namespace

// Characters outside the ASCII set below are dropped, not replaced, and the spaces are trimmed
// afterwards because dropping can expose them: "! Smile/2" becomes " Smile2" and then "Smile2". A
// name written wholly in another script keeps nothing and gets the fallback.
QString safe_title(const QString& text, const QString& fallback)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
                             || u == u' ' || u == u'_' || u == u'.' || u == u'-';
        if (allowed)
            kept.append(c);
    }
    qsizetype start = 0;
    qsizetype end = kept.size();
    while (start < end && kept[start] == QLatin1Char(' '))
        ++start;
    while (end > start && kept[end - 1] == QLatin1Char(' '))
        --end;
    const QString title = kept.mid(start, std::min<qsizetype>(end - start, 96));
    return title.isEmpty() ? fallback : title;
}

// Rebuilds the path from its parts, with forward slashes: "a\.\b//c.png" becomes "a/b/c.png", and
// "/a/b" loses its leading slash. A single ".." part makes the whole result empty instead of being
// resolved.
QString safe_bundle_member(const QString& value)
{
    QString text = value;
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList parts;
    for (const QString& part : text.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return {};
        if (part != QLatin1String("."))
            parts.append(part);
    }
    return parts.join(QLatin1Char('/'));
}

QString safe_bundle_member(const Json& value)
{
    return value.is_string() ? safe_bundle_member(json_text(value)) : QString();
}

// Only the last path segment is tested and returned, so a folder written in the index has no
// effect and the result holds no slash. The reads and deletions of shape files take their names
// from here, which keeps them inside the shapes folder.
std::optional<QString> stored_shape_file(const Json& file)
{
    static const QRegularExpression form(QStringLiteral("^shape_[0-9a-f]{32}\\.png$"));
    QString text = json_text(file);
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString name = text.section(QLatin1Char('/'), -1);
    if (!form.match(name).hasMatch())
        return std::nullopt;
    return name;
}

// An empty kind means poses, and the case does not matter: "Pose" and "POSES" both match. Whatever
// else is passed is taken as shapes.
bool kind_is_poses(const QString& kind)
{
    return kind.isEmpty() || kind.startsWith(QLatin1String("pose"), Qt::CaseInsensitive);
}

// Both paths are built from _root, so the class has to declare _root before them: members are
// initialised in the order of declaration, not of this list.
UserLibraryStore::UserLibraryStore(const QString& root)
    : _root(root.isEmpty() ? default_root() : root),
      _shapes_dir(QDir(_root).filePath(QStringLiteral("shapes"))),
      _index_path(QDir(_root).filePath(QStringLiteral("library.json")))
{
    // This creates the root folder as well, since mkpath makes the missing parents.
    if (!QDir().mkpath(_shapes_dir))
        throw LibraryError(QStringLiteral("%1: the folder could not be created").arg(_shapes_dir));
}

// Drops the unreadable flag: to a caller that only reads, a damaged index looks like an empty
// library, and the file stays where it is.
UserLibraryStore::Index UserLibraryStore::load_index() const
{
    return read_index(_index_path).index;
}

// For callers that will save: writing a new index over an unreadable one would destroy whatever
// could still be recovered from it, so the old file is renamed first.
UserLibraryStore::Index UserLibraryStore::load_index_for_change()
{
    IndexRead read = read_index(_index_path);
    if (!read.unreadable)
        return std::move(read.index);
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = _index_path + QStringLiteral(".corrupt-") + stamp;
    // The stamp counts whole seconds, so a second file set aside within the same second gets "-2",
    // the next "-3".
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = _index_path + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    // Throwing here stops the change before save_index could replace the file.
    if (!QFile::rename(_index_path, aside))
        throw LibraryError(QStringLiteral("The library index %1 cannot be read, and it could not be set aside; "
                                          "nothing was changed.")
                               .arg(_index_path));
    _notices.append(QStringLiteral("The library index could not be read. It was kept as %1 and a new index was "
                                   "started.")
                        .arg(aside));
    return {};
}

void UserLibraryStore::save_index(const Index& index) const
{
    Json document = Json::object();
    document["schema"] = 1;
    Json poses = Json::array();
    for (std::size_t i = 0; i < std::min(index.poses.size(), MAX_LIBRARY_ITEMS); ++i)
        poses.push_back(index.poses[i]);
    Json shapes = Json::array();
    for (std::size_t i = 0; i < std::min(index.shapes.size(), MAX_LIBRARY_ITEMS); ++i)
        shapes.push_back(index.shapes[i]);
    document["poses"] = std::move(poses);
    document["shapes"] = std::move(shapes);
    const std::string text = dump_pretty_utf8(document) + '\n';

    if (!QDir().mkpath(_root))
        throw LibraryError(QStringLiteral("%1: the folder could not be created").arg(_root));
    // QSaveFile writes to a temporary file and replaces the index at commit, so a failed or short
    // write leaves the previous index as it was.
    QSaveFile file(_index_path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())
        || !file.commit())
        throw LibraryError(QStringLiteral("%1: %2").arg(_index_path, file.errorString()));
}

QString UserLibraryStore::shape_path(const QString& file_name) const
{
    return QDir(_shapes_dir).filePath(file_name);
}

void UserLibraryStore::write_shape_png(const QImage& image, const QString& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw LibraryError(QStringLiteral("%1: %2").arg(path, file.errorString()));
    QImageWriter writer(&file, "png");
    // PNG loses nothing at any setting; the quality only selects the compression, and a low value
    // means smaller files for more work.
    writer.setQuality(3);
    // Leaving before the commit discards the temporary file, so no partial PNG appears under the
    // final name.
    if (!writer.write(image))
        throw LibraryError(QStringLiteral("The shape PNG could not be written"));
    if (!file.commit())
        throw LibraryError(QStringLiteral("%1: %2").arg(path, file.errorString()));
}

std::vector<Json> UserLibraryStore::items(const QString& kind) const
{
    if (is_builtin_kind(kind))
        return builtin_items(kind);
    Index index = load_index();
    std::vector<Json> list = kind_is_poses(kind) ? std::move(index.poses) : std::move(index.shapes);
    auto updated = [](const Json& item) { return read_number(json_member(item, "updated")).value_or(0.0); };
    // Latest first. Entries with equal times keep their index order, and one without a time counts
    // as 0 and sinks to the end.
    std::stable_sort(list.begin(), list.end(),
                     [&](const Json& a, const Json& b) { return updated(a) > updated(b); });
    return list;
}

// Counts what a load yields: entries that are not objects or lie past the limit are left out, and
// an unreadable index counts as empty.
LibraryCounts UserLibraryStore::counts() const
{
    const Index index = load_index();
    return {static_cast<int>(index.poses.size()), static_cast<int>(index.shapes.size())};
}

Json UserLibraryStore::save_pose(const QString& name, const QString& target, const Json& values)
{
    Index index = load_index_for_change();
    Json item = Json::object();
    item["id"] = to_std(new_item_id("pose_"));
    item["name"] = to_std(safe_title(name, QStringLiteral("Untitled Pose")));
    item["target"] = to_std(pose_target(Json(to_std(target))));
    // Values that are not an object are stored as an empty one, so a saved pose has an object
    // under this key whatever was passed.
    item["values"] = values.is_object() ? values : Json::object();
    item["updated"] = now_seconds();
    index.poses.insert(index.poses.begin(), item);
    keep_first(index.poses);
    save_index(index);
    return item;
}

Json UserLibraryStore::save_shape(const QString& name, const QImage& image, const Json& metadata)
{
    // Tested before the index is loaded, because that load may already rename a damaged file.
    if (image.isNull())
        throw LibraryError(QStringLiteral("Cannot save an empty shape"));
    Index index = load_index_for_change();
    QImage stored = image.convertToFormat(argb32());
    Json meta = metadata.is_object() ? metadata : Json::object();
    // The saved size is noted before any shrinking, and a size the caller supplied wins. With a
    // limit of 4096, an 8192 x 2048 image records 8192 x 2048 here, while the item's own width and
    // height become 4096 x 1024.
    if (!meta.contains("savedWidth"))
        meta["savedWidth"] = stored.width();
    if (!meta.contains("savedHeight"))
        meta["savedHeight"] = stored.height();
    if (stored.width() > MAX_SHAPE_DIMENSION || stored.height() > MAX_SHAPE_DIMENSION)
        stored = stored.scaled(MAX_SHAPE_DIMENSION, MAX_SHAPE_DIMENSION, Qt::KeepAspectRatio, Qt::SmoothTransformation);

    const QString id = new_item_id("shape_");
    // The name has to match the form stored_shape_file accepts, or the shape could be neither read
    // nor deleted later.
    const QString file_name = id + QStringLiteral(".png");
    // Written ahead of the index: if this throws, no entry for the shape has been saved.
    write_shape_png(stored, shape_path(file_name));

    Json item = Json::object();
    item["id"] = to_std(id);
    item["name"] = to_std(safe_title(name, QStringLiteral("Untitled Shape")));
    item["file"] = to_std(file_name);
    item["width"] = stored.width();
    item["height"] = stored.height();
    item["metadata"] = std::move(meta);
    item["updated"] = now_seconds();
    index.shapes.insert(index.shapes.begin(), item);
    std::vector<Json> dropped;
    // The loaded list is already within the limit, so at most one entry is pushed out here. It is
    // copied before the resize because its file name is needed after the save.
    if (index.shapes.size() > MAX_LIBRARY_ITEMS) {
        dropped.assign(index.shapes.begin() + MAX_LIBRARY_ITEMS, index.shapes.end());
        index.shapes.resize(MAX_LIBRARY_ITEMS);
    }
    save_index(index);
    for (const Json& gone : dropped) {
        if (const auto file = stored_shape_file(json_member(gone, "file")))
            QFile::remove(shape_path(*file));
    }
    return item;
}

Json UserLibraryStore::import_shape_file(const QString& path, const QString& name)
{
    const QFileInfo info(path);
    const QString extension = info.suffix().toLower();
    if (extension != QLatin1String("jpg") && extension != QLatin1String("jpeg") && extension != QLatin1String("png"))
        throw LibraryError(QStringLiteral("Only PNG and JPG images can be imported into My Shapes"));
    if (!info.isFile())
        throw LibraryError(QStringLiteral("The selected image does not exist"));
    QImageReader reader(path);
    // Applies the orientation stored in the file: a 4000 x 3000 photo marked with a quarter turn
    // is read as 3000 x 4000, and the source size below records the turned values.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        const QString text = reader.errorString().trimmed();
        throw LibraryError(text.isEmpty() ? QStringLiteral("The selected image could not be decoded") : text);
    }
    if (image.width() <= 0 || image.height() <= 0)
        throw LibraryError(QStringLiteral("The selected image has invalid dimensions"));
    Json metadata = Json::object();
    metadata["imported"] = true;
    metadata["sourceFile"] = to_std(info.fileName());
    metadata["sourceFormat"] = to_std(extension);
    metadata["sourceWidth"] = image.width();
    metadata["sourceHeight"] = image.height();
    // The complete base name drops only the last extension, so "cat.v2.png" is offered as
    // "cat.v2"; save_shape then filters it as a title.
    return save_shape(name.isEmpty() ? info.completeBaseName() : name, image, metadata);
}

QImage UserLibraryStore::shape_image(const Json& item) const
{
    // A built-in item is drawn from its key and has no file in the shapes folder.
    if (json_truthy(json_member(item, "builtin"))) {
        const QImage image = render_builtin_shape(json_text(json_member(item, "shapeKey")));
        return image.isNull() ? image : image.convertToFormat(argb32());
    }
    const auto file = stored_shape_file(json_member(item, "file"));
    if (!file)
        return {};
    return read_library_image_file(shape_path(*file));
}

bool UserLibraryStore::remove(const QString& kind, const QString& item_id)
{
    if (is_builtin_kind(kind) || item_id.startsWith(QLatin1String("builtin_")))
        return false;
    const bool poses = kind_is_poses(kind);
    // The plain load is enough: an unreadable index gives empty lists, the item is not found, and
    // the method returns before anything is written over the damaged file.
    Index index = load_index();
    std::vector<Json>& list = poses ? index.poses : index.shapes;
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const Json& item) { return id_text(json_member(item, "id")) == item_id; });
    if (found == list.end())
        return false;
    // Copied because erasing invalidates the iterator, and the file name is still needed
    // afterwards.
    const Json removed = *found;
    list.erase(found);
    // Saved before the PNG is deleted: if this throws, the entry on disk still has its picture.
    save_index(index);
    if (!poses) {
        if (const auto file = stored_shape_file(json_member(removed, "file")))
            QFile::remove(shape_path(*file));
    }
    return true;
}

// The swap empties the store's list, so a notice is handed over once.
QStringList UserLibraryStore::take_notices()
{
    QStringList notices;
    notices.swap(_notices);
    return notices;
}

} // namespace morvane
