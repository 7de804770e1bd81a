#include "core/archive/zip_archive.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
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
    do {
        _fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    } while (_fd < 0 && errno == EINTR);
    struct stat st;
    if (_fd < 0 || ::fstat(_fd, &st) != 0) {
        const QString text = QString::fromLocal8Bit(std::strerror(errno));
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
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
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
            });
        }
        for (std::thread& worker : workers)
            worker.join();
    }
    const qsizetype first = *std::min_element(damaged.begin(), damaged.end());
    if (first < count)
        return _names[first];
    return std::nullopt;
}

ZipWriter::ZipWriter(const QString& path, int compression_level) : _path(path), _level(compression_level)
{
    int code = 0;
    _zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!_zip)
        throw ArchiveError(QStringLiteral("%1: %2").arg(path, open_error_text(code)));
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
    zip_source_t* data = zip_source_zip(_zip, source.handle(), *index, ZIP_FL_COMPRESSED, 0, -1);
    if (!data)
        throw ArchiveError(QStringLiteral("%1: %2").arg(source_name, zip_error_text(_zip)));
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
