/*
 * Gives saves the file-system steps for putting a new file in place of an old one while keeping
 * the old one as a backup. The new content goes to a uniquely named sibling from
 * temporary_save_path, is forced to disk by sync_file and takes the target's name through
 * replace_file. keep_backup has to run before that rename, because afterwards the target's name
 * already means the new file. Failures carry the errno text in an exception, except in the cleanup
 * and cache helpers, which ignore them. The functions share no state beyond errno, so it is saved
 * before any further call can change it.
 */
#include "core/archive/safe_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <signal.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUuid>

#include "core/common/exit_tasks.h"
#include "core/util/errors.h"

namespace morvane {

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Copies through a temporary sibling, renamed into place when complete.
void copy_file(const QString& from, const QString& to)
{
    const int in = open_retrying(native(from).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        throw_errno(from);
    // The temporary is named after `to`, so it lies in the same folder, as rename() cannot cross
    // file systems.
    const QString partial = temporary_save_path(to);
    const int out =
        open_retrying(native(partial).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        // Saved first, because close() may overwrite errno.
        const int code = errno;
        ::close(in);
        throw FileSystemError(QStringLiteral("%1: %2").arg(partial, system_text(code)), code);
    }
    char buffer[1 << 16];
    // `ok` and `code` hold the first failure; later steps are skipped or leave it alone, so the
    // exception names the original cause.
    bool ok = true;
    int code = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            code = errno;
            break;
        }
        if (n == 0)
            break;
        ssize_t written = 0;
        // write() may take fewer bytes than asked, so the rest is offered again from where it
        // stopped.
        while (written < n) {
            const ssize_t w = ::write(out, buffer + written, static_cast<size_t>(n - written));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                ok = false;
                code = errno;
                break;
            }
            written += w;
        }
        if (!ok)
            break;
    }
    // Flushed before the rename; otherwise a crash could leave the final name on a file whose data
    // never reached the disk.
    if (ok && ::fsync(out) != 0) {
        ok = false;
        code = errno;
    }
    ::close(in);
    // close() can report a delayed write error, so it counts as a failure of the copy. It stands
    // first in the condition so that the descriptor is closed even after an earlier failure.
    if (::close(out) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (ok && ::rename(native(partial).constData(), native(to).constData()) != 0) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        ::unlink(native(partial).constData());
        throw FileSystemError(QStringLiteral("%1: %2").arg(to, system_text(code)), code);
    }
}

} // namespace

QString system_text(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QString errno_text()
{
    return system_text(errno);
}

void throw_errno(const QString& path)
{
    // Read before the message is built, since the string work may change errno.
    const int code = errno;
    throw FileSystemError(QStringLiteral("%1: %2").arg(path, system_text(code)), code);
}

int open_retrying(const char* path, int flags, mode_t mode)
{
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

namespace {

// Longest file name the folder's file system takes, in bytes.
qsizetype name_limit(const QString& folder)
{
    // pathconf() gives -1 both on error and when there is no fixed limit; 255 bytes is assumed
    // then.
    const long limit = ::pathconf(native(folder).constData(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<qsizetype>(limit) : 255;
}

// `name` cut to at most `bytes` bytes of its file-system form, never inside a character.
QString cut_name(const QString& name, qsizetype bytes)
{
    QByteArray encoded = native(name);
    if (encoded.size() <= bytes)
        return name;
    // encoded[end] is the first byte dropped. While it is a UTF-8 continuation byte (10xxxxxx),
    // the cut would split a character and moves back. With the bytes 61 C3 A9 and a limit of 2,
    // encoded[2] is A9, so end becomes 1 and only 61 stays.
    qsizetype end = std::max<qsizetype>(bytes, 1);
    while (end > 1 && (static_cast<unsigned char>(encoded[end]) & 0xC0) == 0x80)
        --end;
    encoded.truncate(end);
    return QFile::decodeName(encoded);
}

// "." + prefix + "." is what the temporaries of a target start with; the prefix is the target's
// name cut so that the longest temporary fits: 10 digits of process id, 32 of the random part,
// the dots, ".tmp" and the ".XXXXXX" that temporaries written through libzip carried. Keeping
// that room keeps the prefix, so such leftovers of long names are still recognised.
constexpr qsizetype TEMPORARY_OVERHEAD = 1 + 1 + 10 + 1 + 32 + 4 + 7;

QString temporary_prefix(const QString& file_name, qsizetype limit)
{
    // The overhead adds up to 56, so a limit of 255 leaves 199 bytes of the file name.
    return QLatin1Char('.') + cut_name(file_name, limit - TEMPORARY_OVERHEAD) + QLatin1Char('.');
}

QString backup_name(const QString& file_name, qsizetype limit)
{
    // The 4 bytes of ".bak" are reserved: a limit of 255 leaves 251 for the name.
    return cut_name(file_name, limit - 4) + QStringLiteral(".bak");
}

} // namespace

QString temporary_save_path(const QString& target)
{
    const QFileInfo info(target);
    return info.absolutePath() + QLatin1Char('/') + temporary_prefix(info.fileName(), name_limit(info.absolutePath()))
        + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('.')
        + QUuid::createUuid().toString(QUuid::Id128) + QLatin1String(".tmp");
}

void remove_stale_temporaries(const QString& target)
{
    const QFileInfo info(target);
    const qsizetype limit = name_limit(info.absolutePath());
    // The second prefix finds leftovers of copy_file, whose temporaries are named after the backup
    // rather than the target.
    const QStringList prefixes{temporary_prefix(info.fileName(), limit),
                               temporary_prefix(backup_name(info.fileName(), limit), limit)};
    // Matched against what follows the prefix, which keeps other targets' files out: for target
    // "a", ".a.b.123…" starts with ".a.", but the rest begins with "b" instead of a process id.
    static const QRegularExpression rest(QStringLiteral("^([0-9]{1,10})\\.[0-9a-f]{32}\\.tmp(\\.[A-Za-z0-9]{6})?$"));
    const QDir folder = info.absoluteDir();
    const qint64 own = QCoreApplication::applicationPid();
    for (const QString& name : folder.entryList({QStringLiteral(".*.tmp*")}, QDir::Files | QDir::Hidden | QDir::System)) {
        for (const QString& prefix : prefixes) {
            if (!name.startsWith(prefix))
                continue;
            const QRegularExpressionMatch match = rest.match(QStringView(name).mid(prefix.size()));
            if (!match.hasMatch())
                continue;
            const qint64 pid = match.captured(1).toLongLong();
            // This process may have a save under way, so its own files stay. Ten digits can exceed
            // pid_t, and kill() treats 0 and negative values as process groups, so the range is
            // checked before the cast.
            if (pid == own || pid <= 0 || pid > std::numeric_limits<pid_t>::max())
                continue;
            // Signal 0 only tests for existence. Other errors, such as EPERM for another user's
            // process, mean that it exists, so only ESRCH allows removal.
            if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
                const QString path = folder.filePath(name);
                struct stat st;
                if (::lstat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode))
                    remove_quietly(path);
            }
            break;
        }
    }
}

QString resolve_links(const QString& path)
{
    QString current = path;
    // The hop limit is what ends a loop of links.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (::lstat(native(current).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        QByteArray link(4096, Qt::Uninitialized);
        const ssize_t n = ::readlink(native(current).constData(), link.data(), static_cast<size_t>(link.size()));
        // readlink() cuts a long target without an error, so a completely filled buffer may hold
        // only part of it and is refused.
        if (n < 0 || n >= link.size())
            throw ArchiveError(QStringLiteral("%1: %2").arg(current, errno_text()));
        link.truncate(n);
        const QString next = QFile::decodeName(link);
        // For a link /a/b/link to "../c", this gives /a/c.
        current = QDir::cleanPath(QDir::isAbsolutePath(next) ? next : QFileInfo(current).absolutePath() + QLatin1Char('/') + next);
    }
    throw ArchiveError(QStringLiteral("%1: Too many levels of symbolic links").arg(path));
}

QString backup_path(const QString& target)
{
    const QFileInfo info(target);
    return info.absolutePath() + QLatin1Char('/') + backup_name(info.fileName(), name_limit(info.absolutePath()));
}

void create_exclusive(const QString& path)
{
    const int fd = open_retrying(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        throw_errno(path);
    ::close(fd);
}

void sync_file(const QString& path)
{
    const int fd = open_retrying(native(path).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw_errno(path);
    // The result is kept until the descriptor is closed, so that a failure does not leak it.
    const int code = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (code != 0)
        throw FileSystemError(QStringLiteral("%1: %2").arg(path, system_text(code)), code);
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
    // Freeing a large file takes a while on some file systems: the old backup is held open
    // across its unlink, and its last close (which frees it) happens on the process's exit-joined
    // thread, so that a save just before the program ends still frees it.
    const int old = open_retrying(backup_path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // Runs on the early return and also when copy_file throws.
    const auto release = qScopeGuard([old]() noexcept {
        if (old >= 0)
            run_before_exit([old] { ::close(old); });
    });
    // An old backup that cannot be unlinked makes link() fail; the copy then renames over it.
    (void)::unlink(backup_path.constData());
    // With a hard link both names share one file; a later rename over `target` moves only that
    // name, and the backup keeps the old content.
    if (::link(native(target).constData(), backup_path.constData()) == 0)
        return;
    copy_file(target, backup);
}

void replace_file(const QString& from, const QString& to)
{
    // Both paths must be on the same file system, or rename() fails with EXDEV.
    if (::rename(native(from).constData(), native(to).constData()) != 0)
        throw_errno(to);
}

void drop_cached_pages(const QString& path)
{
    const int fd = open_retrying(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat st;
    // A length of 0 means up to the end of the file. Pages not yet written out are not dropped, so
    // this helps only after a sync.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

void remove_quietly(const QString& path)
{
    (void)::unlink(native(path).constData());
}

} // namespace morvane
