#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>

#include "core/project/frame_key.h"
#include "core/project/ordered_map.h"
#include "core/util/errors.h"

namespace morvane {

// A key that the store holds neither in memory nor in the archive.
class MissingFrameKeyError : public MorvaneError {
public:
    using MorvaneError::MorvaneError;
};

// Reads named entries of one opened project archive. Implementations throw ArchiveError
// (or a subclass) when an entry cannot be read, and MissingFrameDataError when the file no
// longer holds what it held when it was opened. Reads may come from several threads.
class FrameArchiveReader {
public:
    virtual ~FrameArchiveReader() = default;
    virtual QByteArray read_entry(const QString& name) = 0;
};

// Opens the archive at a path for reading; throws ArchiveError when it cannot.
using FrameArchiveOpener = std::function<std::unique_ptr<FrameArchiveReader>(const QString& path)>;

// One saved archive that stores read drawings from, handed to them by whoever opened it. The
// archive is opened once (by whoever made the source, or by the opener on the first read) and
// kept open: every read comes from that very file, whatever stands at its path later, so a
// store never mixes in drawings of a file saved over it since, and a snapshot taken before a
// save still reads the drawings it named.
class FrameArchiveSource {
public:
    FrameArchiveSource(QString path, FrameArchiveOpener opener);
    FrameArchiveSource(QString path, std::shared_ptr<FrameArchiveReader> opened);

    const QString& path() const { return _path; }
    // The one reader of the file; throws ArchiveError when it cannot be opened.
    std::shared_ptr<FrameArchiveReader> open() const;
    QByteArray read_entry(const QString& name) const { return open()->read_entry(name); }

private:
    QString _path;
    FrameArchiveOpener _opener;
    mutable std::mutex _mutex;
    mutable std::shared_ptr<FrameArchiveReader> _reader;
};

using FrameArchiveSourcePtr = std::shared_ptr<FrameArchiveSource>;

// The store's fields, copied; byte buffers are shared, never duplicated. The archive source is
// shared too, so that a snapshot reads the archive it was taken with.
struct FrameStoreSnapshot {
    QString archive_path;
    FrameArchiveSourcePtr archive_source;
    InsertionOrderedMap<FrameKey, QString> archive_entries;
    InsertionOrderedMap<FrameKey, QByteArray> memory;

    friend bool operator==(const FrameStoreSnapshot&, const FrameStoreSnapshot&) = default;
};

// PNG bytes per key, held in memory or read on demand from an entry of the saved archive.
// A key held in memory wins over its archive entry; nothing read from the archive is kept.
class LazyFrameStore {
public:
    LazyFrameStore() = default;
    explicit LazyFrameStore(FrameArchiveSourcePtr source, InsertionOrderedMap<FrameKey, QString> archive_entries = {},
                            InsertionOrderedMap<FrameKey, QByteArray> memory = {});

    const QString& archive_path() const { return _archive_path; }
    const FrameArchiveSourcePtr& archive_source() const { return _source; }
    const InsertionOrderedMap<FrameKey, QString>& archive_entries() const { return _archive_entries; }
    const InsertionOrderedMap<FrameKey, QByteArray>& memory() const { return _memory; }

    // The bytes of the key, read from the archive when they lie there. Throws
    // MissingFrameKeyError for an unknown key, and the archive's error when it cannot be read.
    QByteArray at(const FrameKey& key) const;
    // As at(), but an unknown key gives `fallback`; archive errors still propagate.
    QByteArray get(const FrameKey& key, const QByteArray& fallback = {}) const;
    // True when the key has bytes that are not empty, without reading the archive (its entries
    // are written for non-empty drawings only).
    bool has_nonempty_bytes(const FrameKey& key) const;

    void set(const FrameKey& key, QByteArray bytes);
    // Throws MissingFrameKeyError when the key is absent; never reads.
    void remove(const FrameKey& key);
    // Never reads; true when the key was present.
    bool remove_if_present(const FrameKey& key);
    // Removes and returns the value (read first when archive-backed); `fallback` when absent.
    QByteArray pop(const FrameKey& key, const QByteArray& fallback = {});

    bool contains(const FrameKey& key) const { return _memory.contains(key) || _archive_entries.contains(key); }
    // Memory keys in insertion order, then archive keys not held in memory.
    std::vector<FrameKey> keys() const;
    std::size_t size() const;

    // Every (key, bytes) in the order of keys(); the archive is opened once when needed.
    // Throws MissingFrameDataError up front when archive-backed keys remain and the archive
    // path is empty or not a file.
    void visit_items(const std::function<void(const FrameKey&, const QByteArray&)>& visit) const;
    std::vector<std::pair<FrameKey, QByteArray>> items() const;
    std::vector<QByteArray> values() const;

    // Records that the key's bytes are entry `name` of the archive, unless held in memory.
    void register_archive_entry(const FrameKey& key, const QString& name);

    FrameStoreSnapshot snapshot() const;
    static LazyFrameStore from_snapshot(const FrameStoreSnapshot& snapshot);
    // After a save: reads from `source` with exactly `entries`; memory is emptied.
    void rebind_archive(FrameArchiveSourcePtr source, InsertionOrderedMap<FrameKey, QString> entries);

private:
    std::shared_ptr<FrameArchiveReader> open_archive() const;

    FrameArchiveSourcePtr _source;
    QString _archive_path;
    InsertionOrderedMap<FrameKey, QString> _archive_entries;
    InsertionOrderedMap<FrameKey, QByteArray> _memory;
};

} // namespace morvane
