#include "core/archive/zip_archive.h"

#include <zip.h>

#include <limits>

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
    int code = 0;
    _zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!_zip)
        throw ArchiveError(QStringLiteral("%1: %2").arg(path, open_error_text(code)));
    const zip_int64_t count = zip_get_num_entries(_zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(_zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        _names.append(name ? QString::fromUtf8(name) : QString());
    }
}

ZipReader::~ZipReader()
{
    if (_zip)
        zip_discard(_zip);
}

std::optional<std::uint64_t> ZipReader::index_of(const QString& name) const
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
    const auto index = index_of(name);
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
    const auto index = index_of(name);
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

std::optional<QString> ZipReader::first_damaged_entry() const
{
    for (const QString& name : _names) {
        try {
            (void)read(name, std::numeric_limits<std::uint64_t>::max());
        } catch (const ArchiveError&) {
            return name;
        }
    }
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
