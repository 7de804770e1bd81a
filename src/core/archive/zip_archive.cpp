#include "core/archive/zip_archive.h"

#include "core/archive/safe_file.h"
#include "core/archive/zip_fields.h"
#include "core/archive/worker_threads.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <QFile>

#include "core/common/parallel.h"
#include "core/util/errors.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

QString zip_error_text(zip_t* archive)
{
    return QString::fromUtf8(zip_strerror(archive));
}

QString open_error_text(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

} // namespace

ZipReader::ZipReader(const QString& path) : _path(path)
{
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking, so that a FIFO at the path cannot hang the open; it is refused below.
    _fd = open_retrying(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (_fd < 0 || ::fstat(_fd, &st) != 0) {
        const QString text = errno_text();
        if (_fd >= 0)
            ::close(_fd);
        throw ArchiveError(QStringLiteral("%1: %2").arg(path, text));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(_fd);
        throw ArchiveError(QStringLiteral("%1: Not a regular file").arg(path));
    }
    _size = st.st_size;
    _modified_ns = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // libzip gets its own descriptor of the same open file and closes it itself.
    const int handed = ::fcntl(_fd, F_DUPFD_CLOEXEC, 0);
    int code = ZIP_ER_OPEN;
    if (handed >= 0) {
        _zip = zip_fdopen(handed, ZIP_CHECKCONS, &code);
        if (!_zip)
            ::close(handed);
    }
    if (!_zip) {
        ::close(_fd);
        throw ArchiveError(QStringLiteral("%1: %2").arg(path, open_error_text(code)));
    }
    const zip_int64_t count = zip_get_num_entries(_zip, 0);
    _names.reserve(static_cast<qsizetype>(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(_zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        _names.append(name ? QString::fromUtf8(name) : QString());
    }
}

ZipReader::~ZipReader()
{
    if (_zip)
        zip_discard(_zip);
    if (_fd >= 0)
        ::close(_fd);
}

bool ZipReader::changed_since_open() const
{
    struct stat st;
    if (::fstat(_fd, &st) != 0)
        return true;
    return st.st_size != _size
        || std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec != _modified_ns;
}

namespace {

std::uint64_t little_endian(const unsigned char* at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | at[i];
    return value;
}

bool read_at(int fd, std::uint64_t offset, void* out, std::size_t length)
{
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, static_cast<char*>(out) + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes all `length` bytes; the failure's text, or an empty text. `code`, when given, gets the
// errno of a failed call (0 when nothing could be written without one).
QString write_at(int fd, std::uint64_t offset, const void* data, std::size_t length, int* code = nullptr)
{
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n =
            ::pwrite(fd, static_cast<const char*>(data) + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (code)
                *code = errno;
            return errno_text();
        }
        if (n == 0)
            return QStringLiteral("nothing could be written"); // errno is not set then
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// Local header offsets of the central directory's entries, in directory order (libzip's index
// order); empty when the directory does not read as expected.
std::vector<std::uint64_t> local_header_offsets(int fd, std::uint64_t file_size, std::uint64_t expected)
{
    constexpr std::uint64_t EOCD = 22;
    if (file_size < EOCD)
        return {};
    const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, EOCD + 0xFFFF + 20);
    std::vector<unsigned char> tail(tail_size);
    if (!read_at(fd, file_size - tail_size, tail.data(), tail.size()))
        return {};
    std::int64_t at = static_cast<std::int64_t>(tail_size - EOCD);
    while (at >= 0 && little_endian(&tail[static_cast<std::size_t>(at)], 4) != 0x06054b50)
        --at;
    if (at < 0)
        return {};
    const unsigned char* eocd = &tail[static_cast<std::size_t>(at)];
    std::uint64_t count = little_endian(eocd + 10, 2);
    std::uint64_t cd_size = little_endian(eocd + 12, 4);
    std::uint64_t cd_offset = little_endian(eocd + 16, 4);
    if (count == 0xFFFF || cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) {
        if (at < 20 || little_endian(eocd - 20, 4) != 0x07064b50)
            return {};
        unsigned char z64[56];
        if (!read_at(fd, little_endian(eocd - 20 + 8, 8), z64, sizeof z64) || little_endian(z64, 4) != 0x06064b50)
            return {};
        count = little_endian(z64 + 32, 8);
        cd_size = little_endian(z64 + 40, 8);
        cd_offset = little_endian(z64 + 48, 8);
    }
    if (count != expected || cd_size > file_size || cd_offset > file_size - cd_size || cd_size > (1ull << 31))
        return {};
    std::vector<unsigned char> cd(cd_size);
    if (!read_at(fd, cd_offset, cd.data(), cd.size()))
        return {};
    std::vector<std::uint64_t> offsets;
    offsets.reserve(count);
    std::size_t p = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (p + 46 > cd.size() || little_endian(&cd[p], 4) != 0x02014b50)
            return {};
        const std::size_t name = little_endian(&cd[p + 28], 2);
        const std::size_t extra = little_endian(&cd[p + 30], 2);
        const std::size_t comment = little_endian(&cd[p + 32], 2);
        if (p + 46 + name + extra + comment > cd.size())
            return {};
        std::uint64_t offset = little_endian(&cd[p + 42], 4);
        if (offset == 0xFFFFFFFF) {
            // The 64-bit value follows the sizes that overflowed, in the zip64 extra field.
            int skip = (little_endian(&cd[p + 24], 4) == 0xFFFFFFFF ? 8 : 0)
                + (little_endian(&cd[p + 20], 4) == 0xFFFFFFFF ? 8 : 0);
            bool found = false;
            for (std::size_t e = p + 46 + name; e + 4 <= p + 46 + name + extra;) {
                const std::size_t id = little_endian(&cd[e], 2);
                const std::size_t size = little_endian(&cd[e + 2], 2);
                if (e + 4 + size > p + 46 + name + extra)
                    break;
                if (id == 0x0001 && static_cast<std::size_t>(skip) + 8 <= size) {
                    offset = little_endian(&cd[e + 4 + static_cast<std::size_t>(skip)], 8);
                    found = true;
                    break;
                }
                e += 4 + size;
            }
            if (!found)
                return {};
        }
        offsets.push_back(offset);
        p += 46 + name + extra + comment;
    }
    return offsets;
}

} // namespace

ZipReader::StoredEntry ZipReader::stored_entry(const QString& name) const
{
    const std::lock_guard lock(_mutex);
    const auto index = locate(name);
    if (!index)
        throw ArchiveError(QStringLiteral("%1 is missing from %2").arg(name, _path));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(_zip, *index, 0, &st) != 0)
        throw ArchiveError(QStringLiteral("%1 in %2: %3").arg(name, _path, zip_error_text(_zip)));
    constexpr zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
    if ((st.valid & needed) != needed)
        throw ArchiveError(QStringLiteral("%1 in %2: the directory lacks its sizes").arg(name, _path));
    StoredEntry entry;
    const char* raw = zip_get_name(_zip, *index, ZIP_FL_ENC_RAW);
    entry.name = raw ? QByteArray(raw) : QByteArray();
    entry.size = st.size;
    entry.compressed_size = st.comp_size;
    entry.crc = st.crc;
    entry.method = st.comp_method;
    if (!_local_headers)
        _local_headers = local_header_offsets(_fd, static_cast<std::uint64_t>(_size), static_cast<std::uint64_t>(_names.size()));
    if (*index >= _local_headers->size())
        return entry;
    const std::uint64_t header = (*_local_headers)[*index];
    unsigned char local[30];
    if (!read_at(_fd, header, local, sizeof local) || little_endian(local, 4) != 0x04034b50)
        return entry;
    entry.header_offset = header;
    const std::uint64_t name_size = little_endian(local + 26, 2);
    const std::uint64_t extra_size = little_endian(local + 28, 2);
    entry.data_offset = header + 30 + name_size + extra_size;
    if (extra_size > 0) {
        std::vector<unsigned char> extra(extra_size);
        if (read_at(_fd, header + 30 + name_size, extra.data(), extra.size())) {
            for (std::size_t e = 0; e + 4 <= extra.size(); e += 4 + little_endian(&extra[e + 2], 2)) {
                if (little_endian(&extra[e], 2) == zip_fields::PADDING_FIELD) {
                    entry.padded = true;
                    break;
                }
            }
        }
    }
    entry.version_needed = static_cast<std::uint16_t>(little_endian(local + 4, 2));
    entry.flags = static_cast<std::uint16_t>(little_endian(local + 6, 2));
    entry.dos_time = static_cast<std::uint16_t>(little_endian(local + 10, 2));
    entry.dos_date = static_cast<std::uint16_t>(little_endian(local + 12, 2));
    return entry;
}

QByteArray ZipReader::read_stored(const QString& name) const
{
    const std::lock_guard lock(_mutex);
    const auto index = locate(name);
    if (!index)
        throw ArchiveError(QStringLiteral("%1 is missing from %2").arg(name, _path));
    zip_file_t* file = zip_fopen_index(_zip, *index, ZIP_FL_COMPRESSED);
    if (!file)
        throw ArchiveError(QStringLiteral("%1 in %2: %3").arg(name, _path, zip_error_text(_zip)));
    // Grown as data comes, so that a declared size alone never allocates.
    QByteArray data;
    constexpr qsizetype CHUNK = 1 << 20;
    for (;;) {
        const qsizetype at = data.size();
        data.resize(at + CHUNK);
        const zip_int64_t n = zip_fread(file, data.data() + at, CHUNK);
        if (n < 0) {
            const QString text = QString::fromUtf8(zip_file_strerror(file));
            zip_fclose(file);
            throw ArchiveError(QStringLiteral("%1 in %2: %3").arg(name, _path, text));
        }
        data.resize(at + static_cast<qsizetype>(n));
        if (n == 0)
            break;
    }
    zip_fclose(file);
    return data;
}

std::optional<std::uint64_t> ZipReader::index_of(const QString& name) const
{
    const std::lock_guard lock(_mutex);
    return locate(name);
}

std::optional<std::uint64_t> ZipReader::locate(const QString& name) const
{
    const zip_int64_t index = zip_name_locate(_zip, name.toUtf8().constData(), ZIP_FL_ENC_GUESS);
    if (index < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(index);
}

bool ZipReader::contains(const QString& name) const
{
    return index_of(name).has_value();
}

std::optional<std::uint64_t> ZipReader::uncompressed_size(const QString& name) const
{
    const std::lock_guard lock(_mutex);
    const auto index = locate(name);
    if (!index)
        return std::nullopt;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(_zip, *index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return std::nullopt;
    return st.size;
}

bool ZipReader::is_symbolic_link(const QString& name) const
{
    const std::lock_guard lock(_mutex);
    const auto index = locate(name);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (!index || zip_file_get_external_attributes(_zip, *index, 0, &system, &attributes) != 0)
        return false;
    return system == ZIP_OPSYS_UNIX && S_ISLNK(static_cast<mode_t>(attributes >> 16));
}

QByteArray ZipReader::read(const QString& name, std::uint64_t max_bytes) const
{
    const std::lock_guard lock(_mutex);
    const auto index = locate(name);
    if (!index)
        throw ArchiveError(QStringLiteral("%1 is missing from %2").arg(name, _path));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(_zip, *index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        throw DamagedEntryError(QStringLiteral("%1 in %2: %3").arg(name, _path, zip_error_text(_zip)));
    if (st.size > max_bytes)
        throw DamagedEntryError(QStringLiteral("%1 in %2 is too large").arg(name, _path));
    zip_file_t* file = zip_fopen_index(_zip, *index, 0);
    if (!file)
        throw DamagedEntryError(QStringLiteral("%1 in %2: %3").arg(name, _path, zip_error_text(_zip)));
    QByteArray data(static_cast<qsizetype>(st.size), Qt::Uninitialized);
    zip_uint64_t done = 0;
    QString failure;
    while (done < st.size) {
        const zip_int64_t n = zip_fread(file, data.data() + done, st.size - done);
        if (n < 0) {
            failure = QString::fromUtf8(zip_file_strerror(file));
            break;
        }
        if (n == 0)
            break;
        done += static_cast<zip_uint64_t>(n);
    }
    if (failure.isEmpty() && done == st.size) {
        // One more read reaches the end of the stream, where the CRC is checked; data beyond the
        // declared size is refused as damage.
        char extra = 0;
        const zip_int64_t n = zip_fread(file, &extra, 1);
        if (n < 0)
            failure = QString::fromUtf8(zip_file_strerror(file));
        else if (n > 0)
            failure = QStringLiteral("more data than declared");
    } else if (failure.isEmpty()) {
        failure = QStringLiteral("less data than declared");
    }
    zip_fclose(file);
    if (!failure.isEmpty())
        throw DamagedEntryError(QStringLiteral("%1 in %2: %3").arg(name, _path, failure));
    return data;
}

namespace {

// Reads a stored or deflated entry straight from the file, in large pieces, and tells whether it
// inflates to its declared size and CRC. Entries stored otherwise (another method, encrypted)
// give no value: the zip library checks those.
class DirectCheck {
public:
    static constexpr std::size_t PIECE = 1u << 20;

    std::optional<bool> sound(int fd, const ZipReader::StoredEntry& entry)
    {
        if (!entry.header_offset || (entry.flags & 0x0001) != 0 || (entry.method != 0 && entry.method != 8))
            return std::nullopt;
        _in.resize(PIECE);
        std::uint32_t crc = static_cast<std::uint32_t>(crc32_z(0, nullptr, 0));
        const auto take = [&](const unsigned char* data, std::size_t length) {
            crc = static_cast<std::uint32_t>(crc32_z(crc, data, length));
        };
        std::uint64_t at = entry.data_offset;
        std::uint64_t left = entry.compressed_size;
        if (entry.method == 0) {
            if (entry.compressed_size != entry.size)
                return false;
            while (left > 0) {
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, PIECE));
                if (!read_at(fd, at, _in.data(), n))
                    return false;
                take(_in.data(), n);
                at += n;
                left -= n;
            }
            return crc == entry.crc;
        }
        _out.resize(PIECE);
        z_stream stream{};
        if (inflateInit2(&stream, -15) != Z_OK)
            return std::nullopt;
        std::uint64_t produced = 0;
        int result = Z_OK;
        for (;;) {
            if (stream.avail_in == 0 && left > 0) {
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, PIECE));
                if (!read_at(fd, at, _in.data(), n)) {
                    result = Z_ERRNO;
                    break;
                }
                at += n;
                left -= n;
                stream.next_in = _in.data();
                stream.avail_in = static_cast<uInt>(n);
            }
            stream.next_out = _out.data();
            stream.avail_out = static_cast<uInt>(_out.size());
            result = inflate(&stream, Z_NO_FLUSH);
            const std::size_t n = _out.size() - stream.avail_out;
            take(_out.data(), n);
            produced += n;
            // Ended, damaged, more than declared, or the data ended before the stream did.
            if (result == Z_STREAM_END || (result != Z_OK && result != Z_BUF_ERROR) || produced > entry.size
                || (result == Z_BUF_ERROR && left == 0))
                break;
        }
        inflateEnd(&stream);
        return result == Z_STREAM_END && produced == entry.size && crc == entry.crc;
    }

private:
    std::vector<unsigned char> _in;
    std::vector<unsigned char> _out;
};

} // namespace

std::vector<QString> ZipReader::damaged_entries(int threads) const
{
    const qsizetype count = _names.size();
    std::vector<StoredEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (const QString& name : _names) {
        try {
            entries.push_back(stored_entry(name));
        } catch (const ArchiveError&) {
            entries.emplace_back(); // read through the library below, which tells what is wrong
        }
    }
    threads = static_cast<int>(std::clamp<qsizetype>(threads, 1, std::max<qsizetype>(1, count)));
    // Damaged positions per worker, merged in archive order, so the answer does not depend on
    // the thread count.
    std::vector<std::vector<qsizetype>> damaged(static_cast<std::size_t>(threads));
    std::atomic<qsizetype> next{0};
    const auto work = [&](std::size_t worker) {
        std::vector<qsizetype>& found = damaged[worker];
        DirectCheck direct;
        for (qsizetype i = next++; i < count; i = next++) {
            const auto sound = direct.sound(_fd, entries[static_cast<std::size_t>(i)]);
            if (sound == true)
                continue;
            if (!sound) {
                try {
                    (void)read(_names[i], std::numeric_limits<std::uint64_t>::max());
                    continue;
                } catch (const ArchiveError&) {
                }
            }
            found.push_back(i);
        }
    };
    // Each worker takes entries from the shared counter until none are left.
    parallel_for(static_cast<std::size_t>(threads), work, threads);
    std::vector<qsizetype> positions;
    for (const std::vector<qsizetype>& found : damaged)
        positions.insert(positions.end(), found.begin(), found.end());
    std::sort(positions.begin(), positions.end());
    std::vector<QString> names;
    names.reserve(positions.size());
    for (const qsizetype i : positions)
        names.push_back(_names[i]);
    return names;
}

std::optional<QString> ZipReader::first_damaged_entry(int threads) const
{
    std::vector<QString> damaged = damaged_entries(threads);
    if (damaged.empty())
        return std::nullopt;
    return std::move(damaged.front());
}

// --- Writing ----------------------------------------------------------------------------------

struct ZipWriter::Entry {
    QByteArray name;                  // UTF-8, as stored
    std::uint16_t method = 8;         // deflate
    std::uint16_t flags = 0;
    std::uint16_t version = 20;       // needed to extract it, at least
    bool own_time = true;             // else the source's time and date below
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;           // uncompressed
    std::uint64_t compressed_size = 0;
    // Written from memory: the stored bytes, or the data that deflate's stored blocks wrap.
    QByteArray data;
    bool stored_blocks = false;
    // Copied from another archive's file: where its local header and its stored bytes lie there,
    // and whether that header can be copied as it is (same name, sizes in the header).
    int source_fd = -1;
    std::uint64_t source_header = 0;
    std::uint64_t source_data = 0;
    bool verbatim = false;
};

namespace {

using zip_fields::put16;
using zip_fields::put32;
using zip_fields::put64;

constexpr std::uint16_t FLAG_DATA_DESCRIPTOR = 0x0008;
constexpr std::uint16_t FLAG_UTF8 = 0x0800;
constexpr std::uint16_t VERSION_ZIP64 = 45;
constexpr std::uint16_t MADE_BY = (3 << 8) | 63; // Unix, zip 6.3
constexpr std::uint32_t REGULAR_FILE_ATTRIBUTES = 0100644u << 16;
using zip_fields::PADDING_FIELD;
constexpr std::size_t STORED_BLOCK = 65535;
// Copies shorter than this are not worth aligning.
constexpr std::uint64_t ALIGN_COPIES_FROM = 64 * 1024;

[[noreturn]] void write_failed(const QString& text)
{
    throw ArchiveError(QStringLiteral("Writing the archive failed: ") + text);
}

// A failed system call of the writer, with the errno it left.
[[noreturn]] void write_failed(const QString& what, int code)
{
    const QString reason = system_text(code);
    const QString text = what.isEmpty() ? reason : what + QStringLiteral(": ") + reason;
    throw FileSystemError(QStringLiteral("Writing the archive failed: ") + text, code);
}

bool is_ascii(const QByteArray& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::uint64_t stored_blocks_size(std::uint64_t size)
{
    const std::uint64_t blocks = std::max<std::uint64_t>(1, (size + STORED_BLOCK - 1) / STORED_BLOCK);
    return size + 5 * blocks;
}

// The local time as MS-DOS stores it (from 1980, two-second steps).
std::pair<std::uint16_t, std::uint16_t> dos_time_now()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!::localtime_r(&now, &local) || local.tm_year < 80)
        return {0, (1 << 5) | 1};
    const int year = std::min(local.tm_year - 80, 127);
    return {static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2)),
            static_cast<std::uint16_t>((year << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday)};
}

// What copies are aligned to: the page, but no more than 4 KiB (the block of common file systems),
// so that the padding before a copy stays far below what a header's extra field can hold on
// kernels with 64 KiB pages.
std::size_t copy_alignment()
{
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? std::min<std::size_t>(static_cast<std::size_t>(size), 4096) : 4096;
}

// Starts the kernel's writing out of the archive's pages behind the writer, on a helper thread,
// so that forcing the file to disk at the end finds little left to do: left to the end, that
// writing out takes about as long again as writing the file.
class Writeback {
public:
    static constexpr std::uint64_t STEP = 32u << 20;

    explicit Writeback(int fd) : _fd(fd), _helper(1, [this](int) { run(); }) { }
    ~Writeback()
    {
        {
            const std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _wake.notify_one();
    }
    Writeback(const Writeback&) = delete;
    Writeback& operator=(const Writeback&) = delete;

    // Everything before `end` has been written.
    void written_up_to(std::uint64_t end)
    {
        if (end < _announced + STEP || _helper.started() == 0)
            return;
        _announced = end;
        {
            const std::lock_guard lock(_mutex);
            _end = end;
        }
        _wake.notify_one();
    }

private:
    void run()
    {
        std::uint64_t started = 0;
        std::unique_lock lock(_mutex);
        for (;;) {
            _wake.wait(lock, [&] { return _stopping || _end > started; });
            if (_stopping)
                return;
            const std::uint64_t end = _end;
            lock.unlock();
            // Failures show when the file is forced to disk.
            (void)::sync_file_range(_fd, static_cast<off_t>(started), static_cast<off_t>(end - started),
                                    SYNC_FILE_RANGE_WRITE);
            started = end;
            lock.lock();
        }
    }

    const int _fd;
    std::uint64_t _announced = 0; // the writer's side
    std::mutex _mutex;
    std::condition_variable _wake;
    std::uint64_t _end = 0;
    bool _stopping = false;
    WorkerThreads _helper; // last: started once the rest exists, stopped before it goes
};

// The archive file being written: bytes from memory are gathered and written with few system
// calls; ranges of another file are copied by the kernel (copy_file_range), which never moves
// them through this process and, on file systems that share blocks, shares them.
class Output {
public:
    explicit Output(const QString& path)
    {
        _fd = open_retrying(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (_fd < 0)
            write_failed(path, errno);
        // Never write into a file that has other names (a hard link planted in its place). An
        // empty file is left as it is: on ext4, truncating makes the close write out the whole
        // file on this thread.
        struct stat st;
        int code = 0;
        bool refused = false;
        if (::fstat(_fd, &st) != 0)
            code = errno;
        else if (!S_ISREG(st.st_mode) || st.st_nlink != 1)
            refused = true;
        else if (st.st_size != 0 && ::ftruncate(_fd, 0) != 0)
            code = errno;
        if (code != 0 || refused) {
            ::close(_fd);
            _fd = -1;
            if (code != 0)
                write_failed(path, code);
            write_failed(QStringLiteral("%1: not a file of its own").arg(path));
        }
        _writeback.emplace(_fd);
    }
    ~Output()
    {
        _writeback.reset();
        if (_fd >= 0)
            ::close(_fd);
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    std::uint64_t position() const { return _flushed + _queued; }

    // Queues `length` bytes at `data`, which must stay as they are until the next flush.
    void bytes(const char* data, std::size_t length)
    {
        if (length == 0)
            return;
        if (_queue.size() == MAX_QUEUE || _queued >= Writeback::STEP)
            flush();
        _queue.push_back(iovec{const_cast<char*>(data), length});
        _queued += length;
    }

    void copy(int from_fd, std::uint64_t from, std::uint64_t length)
    {
        flush();
        auto in = static_cast<off_t>(from);
        std::uint64_t left = length;
        while (left > 0 && _kernel_copies) {
            auto out = static_cast<off_t>(_flushed);
            const ssize_t n = ::copy_file_range(from_fd, &in, _fd, &out, std::min(left, Writeback::STEP), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG || errno == EIO))
                write_failed(QString(), errno);
            if (n < 0)
                _kernel_copies = false; // not between these files: read and write instead
            if (n <= 0)
                break;
            advance(static_cast<std::uint64_t>(n));
            left -= static_cast<std::uint64_t>(n);
        }
        std::vector<char> piece;
        while (left > 0) {
            piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left, 1u << 20)));
            const ssize_t n = ::pread(from_fd, piece.data(), piece.size(), in);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                write_failed(QStringLiteral("reading the source archive: ") + errno_text());
            if (n == 0)
                write_failed(QStringLiteral("the source archive is shorter than its directory says"));
            int code = 0;
            if (const QString failure = write_at(_fd, _flushed, piece.data(), static_cast<std::size_t>(n), &code);
                !failure.isEmpty()) {
                if (code != 0)
                    write_failed(QString(), code);
                write_failed(failure);
            }
            in += n;
            advance(static_cast<std::uint64_t>(n));
            left -= static_cast<std::uint64_t>(n);
        }
    }

    void flush()
    {
        std::size_t first = 0;
        while (first < _queue.size()) {
            const int count = static_cast<int>(_queue.size() - first);
            const ssize_t n = ::pwritev(_fd, &_queue[first], count, static_cast<off_t>(_flushed));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                write_failed(QString(), errno);
            if (n == 0)
                write_failed(QStringLiteral("nothing could be written"));
            _queued -= static_cast<std::uint64_t>(n);
            advance(static_cast<std::uint64_t>(n));
            // Past what was written: whole pieces dropped, a piece written in part shortened.
            auto done = static_cast<std::size_t>(n);
            while (done > 0 && done >= _queue[first].iov_len)
                done -= _queue[first++].iov_len;
            if (done > 0) {
                _queue[first].iov_base = static_cast<char*>(_queue[first].iov_base) + done;
                _queue[first].iov_len -= done;
            }
        }
        _queue.clear();
    }

    void finish()
    {
        flush();
        _writeback.reset();
        const int fd = std::exchange(_fd, -1);
        // Linux closes the file also when close() is interrupted, and retrying could close another
        // thread's file: EINTR is no failure here.
        if (::close(fd) != 0 && errno != EINTR)
            write_failed(QString(), errno);
    }

private:
    static constexpr std::size_t MAX_QUEUE = IOV_MAX;

    void advance(std::uint64_t written)
    {
        _flushed += written;
        _writeback->written_up_to(_flushed);
    }

    int _fd = -1;
    std::uint64_t _flushed = 0; // file position where the queued bytes go
    std::uint64_t _queued = 0;
    std::vector<iovec> _queue;
    bool _kernel_copies = true;
    std::optional<Writeback> _writeback;
};

QByteArray raw_deflate(const QByteArray& data, int level, const QString& name)
{
    z_stream stream{};
    if (deflateInit2(&stream, clamp(level, 0, 9), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw ArchiveError(QStringLiteral("%1: the compressor cannot be started").arg(name));
    QByteArray out;
    out.resize(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const auto written = static_cast<qsizetype>(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw ArchiveError(QStringLiteral("%1: compressing failed").arg(name));
    out.truncate(written);
    return out;
}

} // namespace

ZipWriter::ZipWriter(const QString& path, int compression_level, std::uint64_t zip64_from, std::size_t alignment)
    : _path(path),
      _level(compression_level),
      _zip64_from(std::min<std::uint64_t>(zip64_from, 0xFFFFFFFFu)),
      _alignment(alignment > 0 ? alignment : copy_alignment())
{
}

ZipWriter::~ZipWriter() = default;

void ZipWriter::check_name(const QString& name, const QByteArray& utf8) const
{
    if (_closed)
        throw ArchiveError(QStringLiteral("%1: the archive is closed already").arg(name));
    if (utf8.size() > 0xFFFF)
        throw ArchiveError(QStringLiteral("%1: the entry name is too long").arg(name.left(64)));
}

void ZipWriter::add(const QString& name, const QByteArray& data)
{
    add(name, data, _level);
}

void ZipWriter::add(const QString& name, const QByteArray& data, int level)
{
    Entry entry;
    entry.name = name.toUtf8();
    check_name(name, entry.name);
    entry.size = static_cast<std::uint64_t>(data.size());
    entry.crc = static_cast<std::uint32_t>(
        crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.constData()), static_cast<z_size_t>(data.size())));
    // zlib counts in 32 bits: data of 2 GiB and more goes into stored blocks.
    if (data.size() >= std::numeric_limits<uInt>::max() / 2) {
        entry.data = data;
        entry.stored_blocks = true;
        entry.compressed_size = stored_blocks_size(entry.size);
    } else {
        entry.data = raw_deflate(data, level, name);
        entry.compressed_size = static_cast<std::uint64_t>(entry.data.size());
    }
    _entries.push_back(std::move(entry));
}

void ZipWriter::add_incompressible(const QString& name, const QByteArray& data, std::uint32_t crc)
{
    Entry entry;
    entry.name = name.toUtf8();
    check_name(name, entry.name);
    entry.size = static_cast<std::uint64_t>(data.size());
    entry.crc = crc;
    entry.data = data;
    entry.stored_blocks = true;
    entry.compressed_size = stored_blocks_size(entry.size);
    _entries.push_back(std::move(entry));
}

void ZipWriter::copy_raw(const ZipReader& source, const QString& source_name, const QString& name)
{
    const ZipReader::StoredEntry stored = source.stored_entry(source_name);
    Entry entry;
    entry.name = name.toUtf8();
    check_name(name, entry.name);
    entry.method = stored.method;
    entry.crc = stored.crc;
    entry.size = stored.size;
    entry.compressed_size = stored.compressed_size;
    if (stored.header_offset) {
        entry.source_fd = source.file_descriptor();
        entry.source_header = *stored.header_offset;
        entry.source_data = stored.data_offset;
        entry.version = stored.version_needed;
        entry.flags = stored.flags;
        entry.own_time = false;
        entry.dos_time = stored.dos_time;
        entry.dos_date = stored.dos_date;
        // A header padded for an earlier copy gets a fresh one: copied on, its padding would stay
        // in every later file, and every save would add some. So does a name that is not ASCII
        // without the UTF-8 flag, which other readers take for code page 437.
        entry.verbatim = entry.name == stored.name && (stored.flags & FLAG_DATA_DESCRIPTOR) == 0 && !stored.padded
            && (is_ascii(entry.name) || (stored.flags & FLAG_UTF8) != 0);
    } else {
        // Its header was not where the directory says: its stored bytes come through the library.
        entry.data = source.read_stored(source_name);
        if (static_cast<std::uint64_t>(entry.data.size()) != entry.compressed_size)
            throw ArchiveError(QStringLiteral("%1 in %2: the stored size differs from the directory")
                                   .arg(source_name, source.path()));
    }
    _entries.push_back(std::move(entry));
}

void ZipWriter::close()
{
    if (_closed)
        return;
    _closed = true;
    const std::vector<Entry> entries = std::move(_entries);
    _entries.clear();
    Output out(_path);
    const auto [now_time, now_date] = dos_time_now();
    const std::size_t alignment = _alignment;
    const auto fits = [this](std::uint64_t value) { return value < _zip64_from; };
    std::vector<QByteArray> written; // headers and block markers, alive until they are written
    written.reserve(entries.size() * 2 + 2);
    QByteArray directory;

    const auto central_record = [&](const Entry& e, std::uint16_t version, std::uint16_t flags, std::uint16_t time,
                                    std::uint16_t date, std::uint64_t offset) {
        QByteArray zip64;
        if (!fits(e.size))
            put64(zip64, e.size);
        if (!fits(e.compressed_size))
            put64(zip64, e.compressed_size);
        if (!fits(offset))
            put64(zip64, offset);
        const QByteArray extra = zip64.isEmpty() ? QByteArray() : [&] {
            QByteArray field;
            put16(field, 0x0001);
            put16(field, static_cast<std::uint64_t>(zip64.size()));
            return field + zip64;
        }();
        put32(directory, 0x02014b50);
        put16(directory, MADE_BY);
        put16(directory, std::max<std::uint16_t>(version, zip64.isEmpty() ? 20 : VERSION_ZIP64));
        put16(directory, flags);
        put16(directory, e.method);
        put16(directory, time);
        put16(directory, date);
        put32(directory, e.crc);
        put32(directory, fits(e.compressed_size) ? e.compressed_size : 0xFFFFFFFFu);
        put32(directory, fits(e.size) ? e.size : 0xFFFFFFFFu);
        put16(directory, static_cast<std::uint64_t>(e.name.size()));
        put16(directory, static_cast<std::uint64_t>(extra.size()));
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, REGULAR_FILE_ATTRIBUTES);
        put32(directory, fits(offset) ? offset : 0xFFFFFFFFu);
        directory += e.name;
        directory += extra;
    };

    for (std::size_t i = 0; i < entries.size();) {
        const Entry& first = entries[i];
        // A run: the entries after `first` that lie right behind it in the same source, each
        // with a header that can be copied as it is. Their bytes go over with one copy.
        std::size_t end = i + 1;
        if (first.source_fd >= 0) {
            while (end < entries.size()) {
                const Entry& previous = entries[end - 1];
                const Entry& next = entries[end];
                if (next.source_fd != first.source_fd || !next.verbatim
                    || next.source_header != previous.source_data + previous.compressed_size)
                    break;
                ++end;
            }
        }
        const Entry& last = entries[end - 1];
        const std::uint64_t copy_length =
            first.source_fd >= 0 ? last.source_data + last.compressed_size - first.source_data : 0;

        // The first entry's local header, ours.
        const std::uint64_t header_at = out.position();
        const std::uint16_t flags = static_cast<std::uint16_t>(
            (first.flags & ~(FLAG_DATA_DESCRIPTOR | FLAG_UTF8)) | (is_ascii(first.name) ? 0 : FLAG_UTF8));
        const bool zip64 = !fits(first.size) || !fits(first.compressed_size);
        const std::uint16_t version = std::max<std::uint16_t>(first.version, zip64 ? VERSION_ZIP64 : 20);
        const std::uint16_t time = first.own_time ? now_time : first.dos_time;
        const std::uint16_t date = first.own_time ? now_date : first.dos_date;
        std::uint64_t extra_size = zip64 ? 20 : 0;
        std::uint64_t padding = 0;
        // A run that lay right behind the one before it only lost a padded header: it keeps its
        // place in the file, unaligned for this copy, rather than take the old padding again.
        const bool follows_in_source = i > 0 && entries[i - 1].source_fd == first.source_fd && first.source_fd >= 0
            && first.source_header == entries[i - 1].source_data + entries[i - 1].compressed_size;
        if (copy_length >= ALIGN_COPIES_FROM && !follows_in_source) {
            // The copy lands at the same place within an alignment block as in the source: the kernel
            // then moves whole pages, which is much faster than stitching every one of them.
            const std::uint64_t data_at = header_at + 30 + static_cast<std::uint64_t>(first.name.size()) + extra_size;
            padding = (first.source_data % alignment + alignment - data_at % alignment) % alignment;
            if (padding > 0 && padding < 4)
                padding += alignment;
            if (extra_size + padding > 0xFFFF)
                padding = 0; // the copy goes unaligned rather than overflow the header
        }
        QByteArray header;
        put32(header, 0x04034b50);
        put16(header, version);
        put16(header, flags);
        put16(header, first.method);
        put16(header, time);
        put16(header, date);
        put32(header, first.crc);
        put32(header, zip64 ? 0xFFFFFFFFu : first.compressed_size);
        put32(header, zip64 ? 0xFFFFFFFFu : first.size);
        put16(header, static_cast<std::uint64_t>(first.name.size()));
        put16(header, extra_size + padding);
        header += first.name;
        if (zip64) {
            put16(header, 0x0001);
            put16(header, 16);
            put64(header, first.size);
            put64(header, first.compressed_size);
        }
        if (padding > 0) {
            put16(header, PADDING_FIELD);
            put16(header, padding - 4);
            header.append(static_cast<qsizetype>(padding - 4), '\0');
        }
        written.push_back(std::move(header));
        out.bytes(written.back().constData(), static_cast<std::size_t>(written.back().size()));
        central_record(first, version, flags, time, date, header_at);
        const std::uint64_t data_at = out.position();

        if (first.source_fd >= 0) {
            out.copy(first.source_fd, first.source_data, copy_length);
            for (std::size_t k = i + 1; k < end; ++k) {
                const Entry& e = entries[k];
                central_record(e, e.version, e.flags, e.dos_time, e.dos_date, data_at + (e.source_header - first.source_data));
            }
        } else if (first.stored_blocks) {
            // Deflate's stored blocks: a 5-byte marker before each piece of at most 65535 bytes.
            const auto size = static_cast<std::size_t>(first.data.size());
            const std::size_t blocks = std::max<std::size_t>(1, (size + STORED_BLOCK - 1) / STORED_BLOCK);
            QByteArray markers;
            markers.reserve(static_cast<qsizetype>(5 * blocks));
            for (std::size_t b = 0; b < blocks; ++b) {
                const std::size_t length = std::min(STORED_BLOCK, size - b * STORED_BLOCK);
                markers.append(static_cast<char>(b + 1 == blocks ? 1 : 0));
                put16(markers, length);
                put16(markers, ~length & 0xFFFF);
            }
            written.push_back(std::move(markers));
            const char* marker = written.back().constData();
            for (std::size_t b = 0; b < blocks; ++b) {
                out.bytes(marker + 5 * b, 5);
                out.bytes(first.data.constData() + b * STORED_BLOCK, std::min(STORED_BLOCK, size - b * STORED_BLOCK));
            }
        } else {
            out.bytes(first.data.constData(), static_cast<std::size_t>(first.data.size()));
        }
        i = end;
    }

    const std::uint64_t count = entries.size();
    const std::uint64_t directory_at = out.position();
    const auto directory_size = static_cast<std::uint64_t>(directory.size());
    QByteArray tail;
    if (count >= 0xFFFF || !fits(directory_size) || !fits(directory_at)) {
        const std::uint64_t record_at = directory_at + directory_size;
        put32(tail, 0x06064b50);
        put64(tail, 44); // the size of the rest of the record
        put16(tail, MADE_BY);
        put16(tail, VERSION_ZIP64);
        put32(tail, 0); // this disk
        put32(tail, 0); // the directory's disk
        put64(tail, count);
        put64(tail, count);
        put64(tail, directory_size);
        put64(tail, directory_at);
        put32(tail, 0x07064b50);
        put32(tail, 0);
        put64(tail, record_at);
        put32(tail, 1); // disks
    }
    put32(tail, 0x06054b50);
    put16(tail, 0);
    put16(tail, 0);
    put16(tail, std::min<std::uint64_t>(count, 0xFFFF));
    put16(tail, std::min<std::uint64_t>(count, 0xFFFF));
    put32(tail, fits(directory_size) ? directory_size : 0xFFFFFFFFu);
    put32(tail, fits(directory_at) ? directory_at : 0xFFFFFFFFu);
    put16(tail, 0); // comment
    out.bytes(directory.constData(), static_cast<std::size_t>(directory.size()));
    out.bytes(tail.constData(), static_cast<std::size_t>(tail.size()));
    out.finish();
}

} // namespace morvane
