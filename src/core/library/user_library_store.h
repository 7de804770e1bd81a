#pragma once

// The per-user store of reusable poses and shapes: one folder holding the index "library.json"
// and a "shapes" folder of PNG images. Every operation reads the index afresh and every change
// writes it whole, through a unique temporary file renamed over it. Item records are JSON
// objects; the ones handed out are copies.

#include <cstdint>
#include <optional>
#include <vector>

#include <QImage>
#include <QString>
#include <QStringList>

#include "core/util/json.h"

namespace morvane {

inline constexpr std::size_t MAX_LIBRARY_ITEMS = 400;  // poses, and separately shapes
inline constexpr int MAX_SHAPE_DIMENSION = 4096;       // longest side of a stored image
inline constexpr std::int64_t MAX_BUNDLE_BYTES = 268'435'456;       // 256 MiB
inline constexpr std::int64_t MAX_BUNDLE_MEMBER_BYTES = 33'554'432; // 32 MiB
inline constexpr int MAX_BUNDLE_ENTRIES = 2 * static_cast<int>(MAX_LIBRARY_ITEMS) + 8;
inline constexpr int MAX_BUNDLE_IMAGE_SIDE = 32768;
inline constexpr std::int64_t MAX_BUNDLE_IMAGE_PIXELS = 67'108'864; // 8192 x 8192
inline constexpr char LIBRARY_BUNDLE_SCHEMA[] = "morvane-pose-shape-library";
inline constexpr int LIBRARY_BUNDLE_VERSION = 1;

struct LibraryCounts {
    int poses = 0;
    int shapes = 0;
    bool operator==(const LibraryCounts&) const = default;
};

// The title rule: only ASCII letters, digits, spaces, underscores, full stops and hyphens are
// kept, outer spaces trimmed, the first 96 characters taken; `fallback` when nothing is left.
QString safe_title(const QString& text, const QString& fallback);

// A bundle member path cleaned: backslashes made slashes, leading slashes, empty and "." parts
// dropped; empty (unsafe) when nothing is left or any part is "..". Anything but text is empty.
QString safe_bundle_member(const Json& value);
QString safe_bundle_member(const QString& value);

// The shape image file an index "file" value names: its last path component, accepted only in
// the form the store writes ("shape_" + 32 lower-case hexadecimal digits + ".png").
std::optional<QString> stored_shape_file(const Json& file);

// True when `kind` names the poses: empty, or beginning with "pose" in any case.
bool kind_is_poses(const QString& kind);

class UserLibraryStore {
public:
    // Without a root: the application-data location plus "user_library" (the home folder's
    // ".morvane2d" when there is none). Creates the root and "shapes"; throws LibraryError with
    // the system's text when it cannot.
    explicit UserLibraryStore(const QString& root = {});
    virtual ~UserLibraryStore() = default;
    UserLibraryStore(const UserLibraryStore&) = delete;
    UserLibraryStore& operator=(const UserLibraryStore&) = delete;

    const QString& root() const { return _root; }
    const QString& shapes_dir() const { return _shapes_dir; }
    const QString& index_path() const { return _index_path; }

    // A built-in kind's catalogue items, else the poses or shapes newest first ("updated"
    // greatest first, equal times in index order).
    std::vector<Json> items(const QString& kind) const;
    LibraryCounts counts() const;

    // Each returns the new item. Failures throw LibraryError with a user-readable text.
    Json save_pose(const QString& name, const QString& target, const Json& values);
    Json save_shape(const QString& name, const QImage& image, const Json& metadata = Json::object());
    Json import_shape_file(const QString& path, const QString& name = {});

    // The item's image in the premultiplied format, or a null image.
    QImage shape_image(const Json& item) const;

    // True when an item was removed; built-in items never are.
    bool remove(const QString& kind, const QString& item_id);

    // The bundle written, with the counts it holds; throws LibraryError.
    LibraryCounts export_bundle(const QString& path) const;
    // The bundle checked and merged, with the counts added; throws LibraryError, leaving the
    // library as it was.
    LibraryCounts import_bundle(const QString& path);

    // Messages for the user that operations left (an unreadable index set aside), oldest first;
    // taking them empties the list.
    QStringList take_notices();

    struct Index {
        std::vector<Json> poses;
        std::vector<Json> shapes;
    };

protected:
    // Moves one staged import file into the shapes folder; false on failure. A seam for tests
    // that make a commit fail halfway.
    virtual bool move_staged_file(const QString& from, const QString& to);

private:
    // The index as read; whatever cannot be read counts as empty.
    Index load_index() const;
    // The same before a change: an index that exists but cannot be read is first moved aside
    // as "library.json.corrupt-<time>", so that the write that follows never replaces it.
    Index load_index_for_change();
    void save_index(const Index& index) const;
    // Writes the image as PNG to "shapes/<id>.png"; throws LibraryError.
    void write_shape_png(const QImage& image, const QString& path) const;
    QString shape_path(const QString& file_name) const;

    QString _root;
    QString _shapes_dir;
    QString _index_path;
    QStringList _notices;
};

} // namespace morvane
