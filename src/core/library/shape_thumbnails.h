#pragma once

// Small pictures of the user's shapes for the library's gallery. A stored shape can be 4096
// pixels a side, and decoding one costs about a tenth of a second even when the reader scales
// it down, so each picture is made once and kept as a small PNG in a cache folder, named after
// the shape's file and its save time: a shape saved again misses the old picture, and a missing
// or damaged picture is made again.

#include <QImage>
#include <QSize>
#include <QString>

#include "core/util/json.h"

namespace morvane {

class UserLibraryStore;

// `size` fitted into `box` with the aspect ratio kept, each side at least 1.
QSize fit_into(QSize size, QSize box);

class ShapeThumbnails {
public:
    // The cache folder; empty keeps nothing (every picture is decoded again).
    explicit ShapeThumbnails(QString folder);

    // The program's folder in the user's cache folder; empty when no home folder is known.
    static QString default_folder();

    const QString& folder() const { return _folder; }

    // The user shape `item` of `store` fitted into `box`, premultiplied: from the cache folder
    // when it holds the picture, else decoded from the shape's file at the item's own size fitted
    // into `box` and kept. Null when the shape's file is missing or does not decode.
    QImage thumbnail(const UserLibraryStore& store, const Json& item, QSize box) const;
    // The same from the shapes folder `shapes_dir`, safe to call on any thread.
    QImage thumbnail(const QString& shapes_dir, const Json& item, QSize box) const;
    // Only the kept picture: null when the cache folder does not hold it (or holds a damaged one).
    QImage kept(const Json& item, QSize box) const;

    // The file name the picture of `item` at `box` is kept under; empty for an item without a
    // stored file.
    static QString cache_name(const Json& item, QSize box);

private:
    QString _folder;
};

} // namespace morvane
