// Export and import of portable library bundles: a zip archive holding "manifest.json" and the
// shape images under "shapes/". A bundle from outside is checked whole before anything is merged,
// and its ids, times and file names are never used for the store's own files.

#include <cmath>
#include <set>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/archive/safe_file.h"
#include "core/archive/zip_archive.h"
#include "core/library/library_images.h"
#include "core/library/library_items.h"
#include "core/library/user_library_store.h"
#include "core/util/errors.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

constexpr int BUNDLE_COMPRESSION = 6;

using library_items::new_item_id;
using library_items::now_seconds;
using library_items::pose_target;

// Keeps a path that already ends in zip or mvlib in any letter case, adds an ending to one
// without, and swaps any other. The swap cuts off only the last ending and leaves its dot: for
// "set.backup.png" the letters "png" go, "set.backup." stays, and the result is
// "set.backup.mvlib".
QString bundle_destination(const QString& path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("zip") || suffix == QLatin1String("mvlib"))
        return path;
    if (info.suffix().isEmpty())
        return path + QStringLiteral(".mvlib");
    return path.chopped(info.suffix().size()) + QStringLiteral("mvlib");
}

// Only the placement keys the library writes, each of its own type; numbers finite, clamped
// (sizes 1..32768, positions within a million pixels) and made whole.
Json clean_metadata(const Json& metadata)
{
    Json clean = Json::object();
    if (!metadata.is_object())
        return clean;
    for (const auto& [key, value] : metadata.items()) {
        const bool size = key == "savedWidth" || key == "savedHeight" || key == "sourceWidth" || key == "sourceHeight";
        const bool position = key == "sourceX" || key == "sourceY";
        if (size || position) {
            if (!value.is_number())
                continue;
            const double number = value.get<double>();
            // Infinity has to go before the clamp, which would otherwise turn it into a believable
            // bound such as 32768. A finite width of 50000 does become 32768, and one of 0 becomes
            // 1.
            if (!std::isfinite(number))
                continue;
            const double limited = size ? clamp(number, 1.0, 32768.0) : clamp(number, -1e6, 1e6);
            clean[key] = truncate_to_int(limited);
        } else if (key == "imported" || key == "builtin") {
            if (value.is_boolean())
                clean[key] = value;
        } else if (key == "sourceLayer" || key == "sourceFile" || key == "sourceFormat" || key == "category"
                   || key == "shapeKey") {
            if (value.is_string())
                clean[key] = value;
        }
    }
    return clean;
}

[[noreturn]] void refuse(const char* text)
{
    throw LibraryError(QString::fromLatin1(text));
}

} // namespace

// QFile::rename does not overwrite: with a file already at the target it returns false, and
// import_bundle then undoes the moves made so far.
bool UserLibraryStore::move_staged_file(const QString& from, const QString& to)
{
    return QFile::rename(from, to);
}

// Gathers the index entries that have a real image, checks the sizes, then writes the archive to a
// temporary file and puts it in place of the destination as the last step. A failure before that
// step leaves an older bundle at the destination as it was. The counts returned cover the shapes
// written, not the ones left out.
LibraryCounts UserLibraryStore::export_bundle(const QString& path) const
{
    const QString destination = bundle_destination(path);
    const QString folder = QFileInfo(destination).absolutePath();
    if (!QDir().mkpath(folder))
        throw LibraryError(QStringLiteral("%1: the folder could not be created").arg(folder));

    const Index index = load_index();
    Json shapes = Json::array();
    std::vector<std::pair<QString, QString>> files; // member name, file in the store
    // An entry whose file name is not accepted, or whose image is gone, is not a regular file or
    // is a symbolic link, is left out of the manifest too, so each listed shape has its member in
    // the archive.
    for (const Json& item : index.shapes) {
        const auto name = stored_shape_file(json_member(item, "file"));
        if (!name)
            continue;
        const QString file = shape_path(*name);
        const QFileInfo info(file);
        if (!info.isFile() || info.isSymLink())
            continue;
        Json entry = item;
        const QString member = QStringLiteral("shapes/") + *name;
        entry["file"] = to_std(member);
        shapes.push_back(std::move(entry));
        files.emplace_back(member, file);
    }
    Json manifest = Json::object();
    manifest["schema"] = LIBRARY_BUNDLE_SCHEMA;
    manifest["version"] = LIBRARY_BUNDLE_VERSION;
    manifest["exportedAt"] = now_seconds();
    Json poses = Json::array();
    for (const Json& pose : index.poses)
        poses.push_back(pose);
    manifest["poses"] = std::move(poses);
    manifest["shapes"] = std::move(shapes);
    const std::string text = dump_pretty_utf8(manifest) + '\n';
    const QByteArray encoded(text.data(), static_cast<qsizetype>(text.size()));
    if (encoded.size() > MAX_BUNDLE_MEMBER_BYTES)
        refuse("The library metadata exceeds the supported size");

    // Adds up the sizes, manifest included, before the temporary file is created, so that an
    // oversized library is refused without starting an archive.
    std::int64_t total = encoded.size();
    for (const auto& [member, file] : files) {
        const std::int64_t size = QFileInfo(file).size();
        if (size > MAX_BUNDLE_MEMBER_BYTES)
            refuse("A shape exceeds the 32 MB bundle limit");
        total += size;
    }
    if (total > MAX_BUNDLE_BYTES)
        refuse("The library exceeds the 256 MB bundle limit");

    const QString temporary = temporary_save_path(destination);
    try {
        create_exclusive(temporary);
        ZipWriter writer(temporary, BUNDLE_COMPRESSION);
        writer.add(QStringLiteral("manifest.json"), encoded);
        for (const auto& [member, file] : files) {
            QFile source(file);
            if (!source.open(QIODevice::ReadOnly))
                throw LibraryError(QStringLiteral("%1: %2").arg(file, source.errorString()));
            // Asks for one byte more than the limit: a file that has grown since the size check
            // then shows up as too long instead of being cut off unnoticed.
            const QByteArray data = source.read(MAX_BUNDLE_MEMBER_BYTES + 1);
            if (data.size() > MAX_BUNDLE_MEMBER_BYTES)
                refuse("A shape exceeds the 32 MB bundle limit");
            writer.add(member, data);
        }
        writer.close();
        replace_file(temporary, destination);
    } catch (const MorvaneError& error) {
        remove_quietly(temporary);
        throw LibraryError(error.message());
    } catch (...) {
        remove_quietly(temporary);
        throw;
    }
    return {static_cast<int>(index.poses.size()), static_cast<int>(files.size())};
}

// Works in stages, so that a refused bundle leaves the library as it was: the directory and
// manifest are checked, images are decoded into a staging folder, the finished files are moved,
// and the index is saved last. A broken archive or manifest refuses the whole bundle, whereas an
// unusable pose or picture is merely skipped.
LibraryCounts UserLibraryStore::import_bundle(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        refuse("The selected library bundle does not exist");
    if (info.size() > MAX_BUNDLE_BYTES)
        refuse("The library bundle exceeds the supported size");

    std::optional<ZipReader> archive;
    try {
        archive.emplace(path);
    } catch (const ArchiveError& error) {
        throw LibraryError(error.message());
    }
    const QStringList names = archive->entry_names();
    if (names.size() > MAX_BUNDLE_ENTRIES)
        refuse("The library bundle contains too many files");

    // The whole directory against its declared sizes before any member is read.
    std::set<QString> seen;
    std::int64_t declared_total = 0;
    for (const QString& name : names) {
        const QString clean = safe_bundle_member(name);
        if (clean.isEmpty() || archive->is_symbolic_link(name))
            refuse("The library bundle contains an unsafe path");
        if (!seen.insert(clean).second)
            refuse("The library bundle contains duplicate paths");
        const std::optional<std::uint64_t> size = archive->uncompressed_size(name);
        if (!size || *size > std::uint64_t(MAX_BUNDLE_MEMBER_BYTES))
            refuse("A library bundle member exceeds the supported size");
        // The limit per member above keeps this conversion in range, and testing the total after
        // each addition stops it at most one member past the limit, far from overflowing.
        declared_total += static_cast<std::int64_t>(*size);
        if (declared_total > MAX_BUNDLE_BYTES)
            refuse("The expanded library bundle exceeds the supported size");
    }

    // Members are read one at a time, each through a cap of its declared size: more data than
    // declared, or a CRC that disagrees, refuses the bundle.
    std::int64_t read_total = 0;
    // The size is dereferenced without a check because the loop above refused every name that has
    // none; pass only names from the directory. The total counts what is read, not what is stored:
    // a member named by ten shape entries is read and counted ten times.
    auto read_member = [&](const QString& name) {
        QByteArray bytes;
        try {
            bytes = archive->read(name, *archive->uncompressed_size(name));
        } catch (const ArchiveError& error) {
            throw LibraryError(error.message());
        }
        read_total += bytes.size();
        if (read_total > MAX_BUNDLE_BYTES)
            refuse("The expanded library bundle exceeds the supported size");
        return bytes;
    };

    const QString manifest_name = QStringLiteral("manifest.json");
    if (!names.contains(manifest_name))
        refuse("The library bundle has no manifest");
    const std::optional<Json> manifest = parse_json(read_member(manifest_name));
    if (!manifest)
        refuse("The library bundle manifest is invalid");
    if (!manifest->is_object() || json_member(*manifest, "schema") != Json(LIBRARY_BUNDLE_SCHEMA))
        refuse("This is not an Morvane pose and shape library");
    const Json& version_value = json_member(*manifest, "version");
    // A null version is taken as 0 and goes on, while a value that read_integer cannot read
    // refuses the bundle.
    const std::optional<std::int64_t> version =
        version_value.is_null() ? std::optional<std::int64_t>(0) : read_integer(version_value);
    if (!version)
        refuse("The library bundle manifest is invalid");
    if (*version > LIBRARY_BUNDLE_VERSION)
        refuse("The library bundle was created by a newer unsupported version");

    std::vector<Json> bundle_poses;
    std::vector<Json> bundle_shapes;
    for (const Json& entry : json_member(*manifest, "poses")) {
        if (entry.is_object())
            bundle_poses.push_back(entry);
    }
    for (const Json& entry : json_member(*manifest, "shapes")) {
        if (entry.is_object())
            bundle_shapes.push_back(entry);
    }
    // Iterating over a JSON object visits its values, so the loops above may have gathered entries
    // from a section that is no array; these are thrown away here.
    if (!json_member(*manifest, "poses").is_array())
        bundle_poses.clear();
    if (!json_member(*manifest, "shapes").is_array())
        bundle_shapes.clear();

    Index index = load_index_for_change();
    // The sizes are unsigned, so the inner minimum keeps the subtraction from wrapping: an index
    // already holding more than the maximum leaves room for 0, not for a huge number.
    const std::size_t pose_room = MAX_LIBRARY_ITEMS - std::min(index.poses.size(), MAX_LIBRARY_ITEMS);
    const std::size_t shape_room = MAX_LIBRARY_ITEMS - std::min(index.shapes.size(), MAX_LIBRARY_ITEMS);

    std::vector<Json> new_poses;
    for (std::size_t i = 0; i < std::min(pose_room, bundle_poses.size()); ++i) {
        const Json& entry = bundle_poses[i];
        const Json& values = json_member(entry, "values");
        if (!values.is_object())
            continue;
        Json pose = Json::object();
        pose["id"] = to_std(new_item_id("pose_"));
        pose["name"] = to_std(safe_title(json_text(json_member(entry, "name")), QStringLiteral("Imported Pose")));
        pose["target"] = to_std(pose_target(json_member(entry, "target")));
        pose["values"] = values;
        pose["updated"] = now_seconds();
        new_poses.push_back(std::move(pose));
    }

    // QTemporaryDir fills in the XXXXXX and deletes the folder with whatever is left in it when it
    // goes out of scope, so a throw further down leaves no staged images behind.
    QTemporaryDir staging(QDir(root()).filePath(QStringLiteral("import_XXXXXX")));
    if (!staging.isValid())
        throw LibraryError(QStringLiteral("%1: %2").arg(root(), staging.errorString()));
    std::vector<Json> new_shapes;
    std::vector<QString> staged;
    for (std::size_t i = 0; i < std::min(shape_room, bundle_shapes.size()); ++i) {
        const Json& entry = bundle_shapes[i];
        const QString member = safe_bundle_member(json_member(entry, "file"));
        if (member.isEmpty() || !member.startsWith(QLatin1String("shapes/")) || !names.contains(member))
            continue;
        // Data that cannot be read makes read_member throw and ends the import, while data that
        // reads well but is no acceptable picture skips this shape alone.
        const QImage image = decode_bundle_image(read_member(member));
        if (image.isNull())
            continue;
        const QString id = new_item_id("shape_");
        const QString file_name = id + QStringLiteral(".png");
        try {
            write_shape_png(image, staging.filePath(file_name));
        } catch (const LibraryError&) {
            continue;
        }
        Json shape = Json::object();
        shape["id"] = to_std(id);
        shape["name"] = to_std(safe_title(json_text(json_member(entry, "name")), QStringLiteral("Imported Shape")));
        shape["file"] = to_std(file_name);
        shape["width"] = image.width();
        shape["height"] = image.height();
        shape["metadata"] = clean_metadata(json_member(entry, "metadata"));
        shape["updated"] = now_seconds();
        new_shapes.push_back(std::move(shape));
        staged.push_back(file_name);
    }
    if (new_poses.empty() && new_shapes.empty())
        return {};

    // Full paths of the files this call has put into the store, so that undoing removes those and
    // no image that was there before.
    std::vector<QString> moved;
    auto take_back = [&] {
        for (const QString& file : moved)
            QFile::remove(file);
    };
    for (const QString& file_name : staged) {
        const QString target = shape_path(file_name);
        if (!move_staged_file(staging.filePath(file_name), target)) {
            take_back();
            throw LibraryError(QStringLiteral("%1: the imported shape could not be moved into the library").arg(target));
        }
        moved.push_back(target);
    }
    // Imports go in front, in bundle order: with A, B in the store and X, Y in the bundle the list
    // becomes X, Y, A, B.
    index.poses.insert(index.poses.begin(), new_poses.begin(), new_poses.end());
    index.shapes.insert(index.shapes.begin(), new_shapes.begin(), new_shapes.end());
    // Saved after the images are in place, so that the index never names an imported image that
    // has yet to arrive; when saving throws, the images are removed again rather than left without
    // an entry.
    try {
        save_index(index);
    } catch (...) {
        take_back();
        throw;
    }
    return {static_cast<int>(new_poses.size()), static_cast<int>(new_shapes.size())};
}

} // namespace morvane
