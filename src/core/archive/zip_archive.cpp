#include "core/archive/zip_archive.h"

#include "core/archive/safe_file.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "core/util/errors.h"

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

bool write_at(int fd, std::uint64_t offset, const void* data, std::size_t length)
{
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n =
            ::pwrite(fd, static_cast<const char*>(data) + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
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

std::optional<std::uint64_t> ZipReader::data_offset(std::uint64_t index) const
{
    const std::lock_guard lock(_mutex);
    if (!_local_headers)
        _local_headers = local_header_offsets(_fd, static_cast<std::uint64_t>(_size), static_cast<std::uint64_t>(_names.size()));
    if (index >= _local_headers->size())
        return std::nullopt;
    const std::uint64_t header = (*_local_headers)[index];
    unsigned char local[30];
    if (!read_at(_fd, header, local, sizeof local) || little_endian(local, 4) != 0x04034b50)
        return std::nullopt;
    return header + 30 + little_endian(local + 26, 2) + little_endian(local + 28, 2);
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

QByteArray ZipReader::read(const QString& name, std::uint64_t max_bytes) const
{
    const std::lock_guard lock(_mutex);
    const auto index = locate(name);
    if (!index)
        throw ArchiveError(QStringLiteral("%1 is missing from %2").arg(name, _path));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(_zip, *index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        throw ArchiveError(QStringLiteral("%1 in %2: %3").arg(name, _path, zip_error_text(_zip)));
    if (st.size > max_bytes)
        throw ArchiveError(QStringLiteral("%1 in %2 is too large").arg(name, _path));
    zip_file_t* file = zip_fopen_index(_zip, *index, 0);
    if (!file)
        throw ArchiveError(QStringLiteral("%1 in %2: %3").arg(name, _path, zip_error_text(_zip)));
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
        throw ArchiveError(QStringLiteral("%1 in %2: %3").arg(name, _path, failure));
    return data;
}

std::optional<QString> ZipReader::first_damaged_entry(int threads) const
{
    const qsizetype count = _names.size();
    threads = static_cast<int>(std::clamp<qsizetype>(threads, 1, std::max<qsizetype>(1, count)));
    // Lowest damaged position per thread, so the answer does not depend on the thread count.
    std::vector<qsizetype> damaged(static_cast<std::size_t>(threads), count);
    std::atomic<qsizetype> next{0};
    const auto check = [&](const ZipReader& reader, qsizetype& first) {
        for (qsizetype i = next++; i < count; i = next++) {
            try {
                (void)reader.read(_names[i], std::numeric_limits<std::uint64_t>::max());
            } catch (const ArchiveError&) {
                first = std::min(first, i);
            }
        }
    };
    if (threads == 1) {
        check(*this, damaged[0]);
    } else {
        const auto worker = [&](int t) {
            try {
                // Its own handle: one libzip handle reads one entry at a time.
                const ZipReader reader(_path);
                if (reader._size != _size || reader._modified_ns != _modified_ns)
                    damaged[t] = 0;
                else
                    check(reader, damaged[t]);
            } catch (...) {
                damaged[t] = 0;
            }
        };
        std::vector<std::thread> workers;
        try {
            for (int t = 0; t < threads; ++t)
                workers.emplace_back(worker, t);
        } catch (const std::system_error&) {
            // fewer threads: the ones started take the rest
        }
        if (workers.empty())
            check(*this, damaged[0]);
        for (std::thread& worker : workers)
            worker.join();
    }
    const qsizetype first = *std::min_element(damaged.begin(), damaged.end());
    if (first < count)
        return _names[first];
    return std::nullopt;
}

namespace {

// The file a writer produces, written through a large buffer: libzip hands over its output in
// pieces of a few kilobytes, and as many system calls made a save several times slower than
// copying the file. Positions move only for libzip's rewrites of entry headers.
struct BufferedOutput {
    static constexpr std::size_t FLUSH_AT = 4u << 20;

    QByteArray path;
    int fd = -1;
    std::vector<char> buffer;
    zip_uint64_t buffer_at = 0; // file position of buffer[0]; the write position is its end
    zip_uint64_t end = 0;       // the file's length
    zip_error_t error{};
    // The next `copy_left` bytes written stand for bytes of another file, which are copied in
    // the kernel instead (copy_file_range): no trip through user space for unchanged drawings.
    int copy_fd = -1;
    zip_uint64_t copy_from = 0;
    zip_uint64_t copy_left = 0;
    bool copied = false;

    zip_uint64_t position() const { return buffer_at + buffer.size(); }

    bool fail(int code)
    {
        zip_error_set(&error, code, errno);
        return false;
    }

    bool flush()
    {
        if (!write_at(fd, buffer_at, buffer.data(), buffer.size()))
            return fail(ZIP_ER_WRITE);
        buffer_at += buffer.size();
        buffer.clear();
        return true;
    }

    bool copy_range()
    {
        if (!flush())
            return false;
        off_t in = static_cast<off_t>(copy_from);
        off_t out = static_cast<off_t>(buffer_at);
        zip_uint64_t left = copy_left;
        while (left > 0) {
            const ssize_t n = ::copy_file_range(copy_fd, &in, fd, &out, left, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            left -= static_cast<zip_uint64_t>(n);
        }
        std::vector<char> piece;
        while (left > 0) { // file systems without the call, or a source shorter than its directory
            piece.resize(std::min<zip_uint64_t>(left, 1u << 20));
            const ssize_t n = ::pread(copy_fd, piece.data(), piece.size(), in);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return fail(ZIP_ER_READ);
            if (!write_at(fd, static_cast<std::uint64_t>(out), piece.data(), static_cast<std::size_t>(n)))
                return fail(ZIP_ER_WRITE);
            out += n;
            in += n;
            left -= static_cast<zip_uint64_t>(n);
        }
        buffer_at += copy_left;
        copied = true;
        return true;
    }

    bool begin()
    {
        fd = open_retrying(path.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return fail(ZIP_ER_OPEN);
        // Never write into a file that has other names (a hard link planted in its place).
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || ::ftruncate(fd, 0) != 0) {
            errno = errno ? errno : EEXIST;
            fail(ZIP_ER_OPEN);
            ::close(fd);
            fd = -1;
            return false;
        }
        buffer.reserve(FLUSH_AT);
        buffer_at = 0;
        end = 0;
        return true;
    }

    bool finish()
    {
        const bool flushed = flush();
        const bool closed = ::close(fd) == 0;
        fd = -1;
        return (flushed && closed) || fail(ZIP_ER_WRITE);
    }

    static zip_int64_t callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto* self = static_cast<BufferedOutput*>(user);
        switch (command) {
        case ZIP_SOURCE_STAT: // nothing to read: libzip takes this for a file not there yet
            zip_error_set(&self->error, ZIP_ER_READ, ENOENT);
            return -1;
        case ZIP_SOURCE_BEGIN_WRITE:
            return self->begin() ? 0 : -1;
        case ZIP_SOURCE_WRITE: {
            if (self->copy_left > 0) {
                if (!self->copied && !self->copy_range())
                    return -1;
                const zip_uint64_t stands_for = std::min(length, self->copy_left);
                self->copy_left -= stands_for;
                self->end = std::max(self->end, self->position());
                if (stands_for == length)
                    return static_cast<zip_int64_t>(length);
                data = static_cast<char*>(data) + stands_for;
                length -= stands_for;
            }
            const char* bytes = static_cast<const char*>(data);
            self->buffer.insert(self->buffer.end(), bytes, bytes + length);
            self->end = std::max(self->end, self->position());
            if (self->buffer.size() >= FLUSH_AT && !self->flush())
                return -1;
            return static_cast<zip_int64_t>(length);
        }
        case ZIP_SOURCE_SEEK_WRITE: {
            auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &self->error);
            if (!args || !self->flush())
                return -1;
            const zip_int64_t base = args->whence == SEEK_SET   ? 0
                                   : args->whence == SEEK_CUR ? static_cast<zip_int64_t>(self->buffer_at)
                                                              : static_cast<zip_int64_t>(self->end);
            if (base + args->offset < 0) {
                zip_error_set(&self->error, ZIP_ER_INVAL, 0);
                return -1;
            }
            self->buffer_at = static_cast<zip_uint64_t>(base + args->offset);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return static_cast<zip_int64_t>(self->position());
        case ZIP_SOURCE_COMMIT_WRITE:
            return self->finish() ? 0 : -1;
        case ZIP_SOURCE_ROLLBACK_WRITE:
            if (self->fd >= 0)
                ::close(self->fd);
            self->fd = -1;
            self->buffer.clear();
            return 0;
        case ZIP_SOURCE_REMOVE:
            ::unlink(self->path.constData());
            return 0;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error, data, length);
        case ZIP_SOURCE_FREE:
            if (self->fd >= 0)
                ::close(self->fd);
            zip_error_fini(&self->error);
            delete self;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        default:
            zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

// The stored bytes of an entry of another archive, read in large pieces and handed over as they
// are, with the stat of the entry so that libzip neither decompresses nor checks them here (the
// read-back check does).
struct RawEntry {
    static constexpr std::size_t CHUNK = 1u << 20;

    zip* archive = nullptr;
    zip_uint64_t index = 0;
    zip_stat_t stat{};
    BufferedOutput* output = nullptr;      // set with a known data offset: copied by the kernel
    int source_fd = -1;
    zip_uint64_t data_offset = 0;
    zip_uint64_t placeholder_left = 0;
    zip_file_t* file = nullptr;
    std::vector<char> chunk;
    std::size_t offset = 0;
    zip_error_t error{};

    static zip_int64_t callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto* self = static_cast<RawEntry*>(user);
        switch (command) {
        case ZIP_SOURCE_OPEN:
            if (self->output) {
                // The bytes handed over are placeholders; the output copies the real ones.
                self->output->copy_fd = self->source_fd;
                self->output->copy_from = self->data_offset;
                self->output->copy_left = self->stat.comp_size;
                self->output->copied = false;
                self->placeholder_left = self->stat.comp_size;
                return 0;
            }
            self->file = zip_fopen_index(self->archive, self->index, ZIP_FL_COMPRESSED);
            if (!self->file) {
                zip_error_set(&self->error, zip_error_code_zip(zip_get_error(self->archive)), 0);
                return -1;
            }
            self->chunk.clear();
            self->offset = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            if (self->output) {
                const zip_uint64_t n = std::min(length, self->placeholder_left);
                std::memset(data, 0, n);
                self->placeholder_left -= n;
                return static_cast<zip_int64_t>(n);
            }
            if (self->offset == self->chunk.size()) {
                self->chunk.resize(CHUNK);
                const zip_int64_t n = zip_fread(self->file, self->chunk.data(), CHUNK);
                if (n < 0) {
                    zip_error_set(&self->error, zip_error_code_zip(zip_file_get_error(self->file)), 0);
                    return -1;
                }
                self->chunk.resize(static_cast<std::size_t>(n));
                self->offset = 0;
            }
            const std::size_t n = std::min<std::size_t>(length, self->chunk.size() - self->offset);
            std::memcpy(data, self->chunk.data() + self->offset, n);
            self->offset += n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_CLOSE:
            if (self->file)
                zip_fclose(self->file);
            self->file = nullptr;
            return 0;
        case ZIP_SOURCE_STAT:
            *static_cast<zip_stat_t*>(data) = self->stat;
            return sizeof(zip_stat_t);
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error, data, length);
        case ZIP_SOURCE_FREE:
            if (self->file)
                zip_fclose(self->file);
            zip_error_fini(&self->error);
            delete self;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

} // namespace

ZipWriter::ZipWriter(const QString& path, int compression_level) : _path(path), _level(compression_level)
{
    auto* output = new BufferedOutput;
    output->path = QFile::encodeName(path);
    zip_error_init(&output->error);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(&BufferedOutput::callback, output, &error);
    if (!source) {
        zip_error_fini(&output->error);
        delete output;
    } else {
        _zip = zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!_zip)
            zip_source_free(source);
        else
            _output = output;
    }
    if (!_zip) {
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw ArchiveError(QStringLiteral("%1: %2").arg(path, text));
    }
    zip_error_fini(&error);
}

ZipWriter::~ZipWriter()
{
    if (_zip)
        zip_discard(_zip);
}

void ZipWriter::add(const QString& name, const QByteArray& data)
{
    add(name, data, _level);
}

void ZipWriter::add(const QString& name, const QByteArray& data, int level)
{
    _keep_alive.push_back(data);
    const QByteArray& kept = _keep_alive.back();
    zip_source_t* source = zip_source_buffer(_zip, kept.constData(), static_cast<zip_uint64_t>(kept.size()), 0);
    if (!source)
        throw ArchiveError(zip_error_text(_zip));
    const zip_int64_t index = zip_file_add(_zip, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        throw ArchiveError(QStringLiteral("%1: %2").arg(name, zip_error_text(_zip)));
    }
    if (zip_set_file_compression(_zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                 static_cast<zip_uint32_t>(level))
        != 0)
        throw ArchiveError(QStringLiteral("%1: %2").arg(name, zip_error_text(_zip)));
}

namespace {

// A libzip source that hands over `data` as a raw deflate stream of stored blocks. Its stat says
// the data is deflated already, with the CRC and size of the original, so libzip writes it as it
// comes instead of compressing it.
struct StoredDeflate {
    QByteArray data;
    std::uint32_t crc = 0;
    z_stream stream{};
    bool open = false;
    zip_error_t error{};

    static zip_int64_t callback(void* user, void* out, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto* self = static_cast<StoredDeflate*>(user);
        switch (command) {
        case ZIP_SOURCE_OPEN:
            self->stream = z_stream{};
            if (deflateInit2(&self->stream, 0, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
                zip_error_set(&self->error, ZIP_ER_ZLIB, 0);
                return -1;
            }
            self->open = true;
            self->stream.next_in = reinterpret_cast<Bytef*>(self->data.data());
            self->stream.avail_in = static_cast<uInt>(self->data.size());
            return 0;
        case ZIP_SOURCE_READ: {
            self->stream.next_out = static_cast<Bytef*>(out);
            self->stream.avail_out = static_cast<uInt>(std::min<zip_uint64_t>(length, 1u << 30));
            const uInt before = self->stream.avail_out;
            const int result = deflate(&self->stream, Z_FINISH);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                zip_error_set(&self->error, ZIP_ER_ZLIB, result);
                return -1;
            }
            return static_cast<zip_int64_t>(before - self->stream.avail_out);
        }
        case ZIP_SOURCE_CLOSE:
            if (self->open)
                deflateEnd(&self->stream);
            self->open = false;
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(out);
            zip_stat_init(st);
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
            st->size = static_cast<zip_uint64_t>(self->data.size());
            st->crc = self->crc;
            st->comp_method = ZIP_CM_DEFLATE;
            st->encryption_method = ZIP_EM_NONE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error, out, length);
        case ZIP_SOURCE_FREE:
            if (self->open)
                deflateEnd(&self->stream);
            zip_error_fini(&self->error);
            delete self;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

} // namespace

void ZipWriter::add_incompressible(const QString& name, const QByteArray& data, std::uint32_t crc)
{
    auto* state = new StoredDeflate{data, crc};
    zip_error_init(&state->error);
    zip_source_t* source = zip_source_function(_zip, &StoredDeflate::callback, state);
    if (!source) {
        zip_error_fini(&state->error);
        delete state;
        throw ArchiveError(zip_error_text(_zip));
    }
    const zip_int64_t index = zip_file_add(_zip, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        throw ArchiveError(QStringLiteral("%1: %2").arg(name, zip_error_text(_zip)));
    }
}

void ZipWriter::copy_raw(const ZipReader& source, const QString& source_name, const QString& name)
{
    const auto index = source.index_of(source_name);
    if (!index)
        throw ArchiveError(QStringLiteral("%1 is missing from %2").arg(source_name, source.path()));
    auto* entry = new RawEntry;
    entry->archive = source.handle();
    entry->index = *index;
    zip_stat_init(&entry->stat);
    zip_error_init(&entry->error);
    if (zip_stat_index(source.handle(), *index, 0, &entry->stat) != 0) {
        zip_error_fini(&entry->error);
        delete entry;
        throw ArchiveError(QStringLiteral("%1: %2").arg(source_name, zip_error_text(source.handle())));
    }
    entry->stat.valid &= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD
        | ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_MTIME;
    entry->stat.name = nullptr;
    if ((entry->stat.valid & ZIP_STAT_COMP_SIZE) != 0) {
        if (const auto offset = source.data_offset(*index)) {
            entry->output = static_cast<BufferedOutput*>(_output);
            entry->source_fd = source.file_descriptor();
            entry->data_offset = *offset;
        }
    }
    zip_source_t* data = zip_source_function(_zip, &RawEntry::callback, entry);
    if (!data) {
        zip_error_fini(&entry->error);
        delete entry;
        throw ArchiveError(QStringLiteral("%1: %2").arg(source_name, zip_error_text(_zip)));
    }
    const zip_int64_t added = zip_file_add(_zip, name.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8);
    if (added < 0) {
        zip_source_free(data);
        throw ArchiveError(QStringLiteral("%1: %2").arg(name, zip_error_text(_zip)));
    }
}

void ZipWriter::close()
{
    if (!_zip)
        return;
    if (zip_close(_zip) != 0) {
        const QString text = zip_error_text(_zip);
        zip_discard(_zip);
        _zip = nullptr;
        _keep_alive.clear();
        throw ArchiveError(QStringLiteral("Writing the archive failed: ") + text);
    }
    _zip = nullptr;
    _keep_alive.clear();
}

} // namespace morvane
