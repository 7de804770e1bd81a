#include "core/archive/safe_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include "core/util/errors.h"

namespace morvane {

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

QString errno_text()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

int open_retrying(const char* path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Copies through a temporary sibling, renamed into place when complete.
void copy_file(const QString& from, const QString& to)
{
    const int in = open_retrying(native(from).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        throw ArchiveError(QStringLiteral("%1: %2").arg(from, errno_text()));
    const QString partial = temporary_save_path(to);
    const int out =
        open_retrying(native(partial).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        const QString text = errno_text();
        ::close(in);
        throw ArchiveError(QStringLiteral("%1: %2").arg(partial, text));
    }
    char buffer[1 << 16];
    bool ok = true;
    QString text;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            text = errno_text();
            break;
        }
        if (n == 0)
            break;
        ssize_t written = 0;
        while (written < n) {
            const ssize_t w = ::write(out, buffer + written, static_cast<size_t>(n - written));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                ok = false;
                text = errno_text();
                break;
            }
            written += w;
        }
        if (!ok)
            break;
    }
    if (ok && ::fsync(out) != 0) {
        ok = false;
        text = errno_text();
    }
    ::close(in);
    if (::close(out) != 0 && ok) {
        ok = false;
        text = errno_text();
    }
    if (ok && ::rename(native(partial).constData(), native(to).constData()) != 0) {
        ok = false;
        text = errno_text();
    }
    if (!ok) {
        ::unlink(native(partial).constData());
        throw ArchiveError(QStringLiteral("%1: %2").arg(to, text));
    }
}

} // namespace

QString temporary_save_path(const QString& target)
{
    const QFileInfo info(target);
    return info.absolutePath() + QLatin1String("/.") + info.fileName() + QLatin1Char('.')
        + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('.')
        + QUuid::createUuid().toString(QUuid::Id128) + QLatin1String(".tmp");
}

void create_exclusive(const QString& path)
{
    const int fd = open_retrying(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        throw ArchiveError(QStringLiteral("%1: %2").arg(path, errno_text()));
    ::close(fd);
}

void sync_file(const QString& path)
{
    const int fd = open_retrying(native(path).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw ArchiveError(QStringLiteral("%1: %2").arg(path, errno_text()));
    const bool ok = ::fsync(fd) == 0;
    const QString text = ok ? QString() : errno_text();
    ::close(fd);
    if (!ok)
        throw ArchiveError(QStringLiteral("%1: %2").arg(path, text));
}

void sync_folder(const QString& folder)
{
    const int fd = open_retrying(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

void keep_backup(const QString& target, const QString& backup)
{
    const QByteArray backup_path = native(backup);
    // An old backup that cannot be unlinked makes link() fail; the copy then renames over it.
    (void)::unlink(backup_path.constData());
    if (::link(native(target).constData(), backup_path.constData()) == 0)
        return;
    copy_file(target, backup);
}

void replace_file(const QString& from, const QString& to)
{
    if (::rename(native(from).constData(), native(to).constData()) != 0)
        throw ArchiveError(QStringLiteral("%1: %2").arg(to, errno_text()));
}

void remove_quietly(const QString& path)
{
    (void)::unlink(native(path).constData());
}

} // namespace morvane
