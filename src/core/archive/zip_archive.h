#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

struct zip;

namespace morvane {

// Read access to a zip archive's directory and entries. Every failure throws ArchiveError with
// a readable message. Entry names are archive names only; they are never used as file paths.
class ZipReader {
public:
    // Opens and checks the archive's directory; throws ArchiveError when it is no readable zip.
    // The file stays open: every read comes from the file opened here, even when another file
    // takes its path later.
    explicit ZipReader(const QString& path);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    const QString& path() const { return _path; }
    // After the opened file was moved: messages name its new path.
    void set_path(const QString& path) { _path = path; }
    // Names in directory order.
    const QStringList& entry_names() const { return _names; }
    bool contains(const QString& name) const;
    // The declared uncompressed size, or no value for a missing entry.
    std::optional<std::uint64_t> uncompressed_size(const QString& name) const;

    // The entry's bytes, CRC-checked. Throws ArchiveError for a missing entry, a declared or
    // actual size above `max_bytes`, damaged data or a failed check.
    QByteArray read(const QString& name, std::uint64_t max_bytes) const;

    // Reads every entry through its CRC check; the first damaged entry's name, or no value.
    // Entries are checked on up to `threads` threads, each through its own handle of the file.
    std::optional<QString> first_damaged_entry(int threads = 1) const;

    // True when the opened file was written to since it was opened (its size or modification
    // time differs), so that entries may no longer hold what the directory read then says.
    bool changed_since_open() const;

    zip* handle() const { return _zip; }
    std::optional<std::uint64_t> index_of(const QString& name) const;
    // The opened file, and where the stored bytes of entry `index` begin in it (from the
    // directory and the entry's local header); no value when they cannot be found.
    int file_descriptor() const { return _fd; }
    std::optional<std::uint64_t> data_offset(std::uint64_t index) const;

private:
    std::optional<std::uint64_t> locate(const QString& name) const; // with the lock held

    QString _path;
    int _fd = -1;                       // the opened file, for its identity
    std::int64_t _size = 0;             // at open
    std::int64_t _modified_ns = 0;      // at open
    zip* _zip = nullptr;
    QStringList _names;
    mutable std::mutex _mutex;          // a zip handle serves one read at a time
    mutable std::optional<std::vector<std::uint64_t>> _local_headers; // per index, read on demand
};

// Writes a new zip archive at `path`, which must not exist yet or is replaced by libzip's own
// exclusively created temporary file on close. Entries are deflated at the given level; 64-bit
// extensions are used when sizes need them. Data handed to add() is shared, not copied.
class ZipWriter {
public:
    ZipWriter(const QString& path, int compression_level);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    void add(const QString& name, const QByteArray& data);
    // As add(), deflated at `level` instead of the writer's own.
    void add(const QString& name, const QByteArray& data, int level);
    // As add(), for data that is compressed already (PNG): deflate level 0 (stored blocks),
    // since deflating such data again gains next to nothing and takes most of a save's time.
    // `crc` is the data's CRC-32 (zlib's crc32).
    void add_incompressible(const QString& name, const QByteArray& data, std::uint32_t crc);
    // Copies an entry of another archive as it is stored (no decompression or recompression).
    // `source` must stay open until close().
    void copy_raw(const ZipReader& source, const QString& source_name, const QString& name);
    // Writes the archive; throws ArchiveError on failure.
    void close();

private:
    QString _path;
    int _level;
    zip* _zip = nullptr;
    void* _output = nullptr; // the file being written, owned by libzip
    std::vector<QByteArray> _keep_alive;
};

} // namespace morvane
