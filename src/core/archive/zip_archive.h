#pragma once

#include <cstddef>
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
    // True when the entry was made on a Unix system as a symbolic link (its stored bytes are the
    // link's target); false for a missing entry.
    bool is_symbolic_link(const QString& name) const;

    // The entry's bytes, CRC-checked. Throws ArchiveError for a missing entry, and its
    // DamagedEntryError for a declared or actual size above `max_bytes`, damaged data or a
    // failed check.
    QByteArray read(const QString& name, std::uint64_t max_bytes) const;

    // Reads every entry through its CRC check; the first damaged entry's name, or no value.
    // Entries are checked on up to `threads` threads; stored and deflated ones are read straight
    // from the file in large pieces, others through the zip library.
    std::optional<QString> first_damaged_entry(int threads = 1) const;
    // Every damaged entry's name, in the archive's order.
    std::vector<QString> damaged_entries(int threads = 1) const;

    // True when the opened file was written to since it was opened (its size or modification
    // time differs), so that entries may no longer hold what the directory read then says.
    bool changed_since_open() const;

    // An entry as it is stored, for copying it into another archive without inflating it.
    struct StoredEntry {
        QByteArray name;                 // as the directory stores it
        std::uint64_t size = 0;          // uncompressed
        std::uint64_t compressed_size = 0;
        std::uint32_t crc = 0;
        std::uint16_t method = 0;
        // From the entry's local header in the file; no header offset when that cannot be found.
        std::optional<std::uint64_t> header_offset;
        std::uint64_t data_offset = 0;
        std::uint16_t version_needed = 0;
        std::uint16_t flags = 0;
        std::uint16_t dos_time = 0;
        std::uint16_t dos_date = 0;
        bool padded = false;             // the local header carries the writer's padding field
    };
    // Throws ArchiveError for a missing entry.
    StoredEntry stored_entry(const QString& name) const;
    // The entry's stored (still compressed) bytes, read through the zip library.
    QByteArray read_stored(const QString& name) const;
    // The opened file, which stored_entry() offsets refer to.
    int file_descriptor() const { return _fd; }

private:
    std::optional<std::uint64_t> index_of(const QString& name) const; // takes the lock
    std::optional<std::uint64_t> locate(const QString& name) const;   // with the lock held

    QString _path;
    int _fd = -1;                       // the opened file, for its identity
    std::int64_t _size = 0;             // at open
    std::int64_t _modified_ns = 0;      // at open
    zip* _zip = nullptr;
    QStringList _names;
    mutable std::mutex _mutex;          // a zip handle serves one read at a time
    mutable std::optional<std::vector<std::uint64_t>> _local_headers; // per index, read on demand
};

// Writes a new zip archive at `path` on close(): a path that does not exist yet, or a file of
// its own (no second name), which is emptied first; a link is never followed. Entries are
// deflated at the given level; the 64-bit extensions are used where sizes, offsets or the
// number of entries need them. Nothing is written before close(); data handed to add() is
// shared, not copied.
class ZipWriter {
public:
    // Sizes and offsets from `zip64_from` on take their 64-bit form; lowered only by tests.
    // Copies are aligned to `alignment` bytes, 0 for the writer's own choice; set only by tests.
    ZipWriter(const QString& path, int compression_level, std::uint64_t zip64_from = 0xFFFFFFFFu,
              std::size_t alignment = 0);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    void add(const QString& name, const QByteArray& data);
    // As add(), deflated at `level` instead of the writer's own.
    void add(const QString& name, const QByteArray& data, int level);
    // As add(), for data that is compressed already (PNG): deflate's stored blocks, since
    // deflating such data again gains next to nothing and takes most of a save's time.
    // `crc` is the data's CRC-32 (zlib's crc32).
    void add_incompressible(const QString& name, const QByteArray& data, std::uint32_t crc);
    // Copies an entry of another archive as it is stored (no decompression or recompression).
    // `source` must stay open until close(). Entries copied one after another from where they
    // lie one after another in the source are copied with one call, their headers with them.
    void copy_raw(const ZipReader& source, const QString& source_name, const QString& name);
    // Writes the archive; throws ArchiveError on failure.
    void close();

    struct Entry;

private:
    void check_name(const QString& name, const QByteArray& utf8) const;

    QString _path;
    int _level;
    std::uint64_t _zip64_from;
    std::size_t _alignment;
    bool _closed = false;
    std::vector<Entry> _entries;
};

} // namespace morvane
