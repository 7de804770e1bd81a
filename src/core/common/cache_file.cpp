/*
 * Reads and writes one whole file by name inside a given folder, with separate implementations for
 * POSIX and Windows. The POSIX half opens the folder once and reaches files relative to that
 * descriptor, so swapping the path afterwards cannot redirect it; the Windows half checks paths
 * and then opens them. A write fills a randomly named temporary in the same folder and takes the
 * final name by a rename once its length is confirmed. Failures, exceptions included, come back as
 * nullopt or false.
 */
#include "core/common/cache_file.h"

#include <QFile>
#include <QUuid>

#if defined(_WIN32)
#include <filesystem>

#include <QDir>
#include <QFileInfo>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace morvane {

namespace {

// The random id keeps two writers of the same name from sharing a temporary. For a.png the result
// is .a.png. followed by 32 hex digits and .tmp.
QString temporary_name(const QString& name)
{
    return QLatin1Char('.') + name + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128)
        + QStringLiteral(".tmp");
}

} // namespace

#if !defined(_WIN32)

namespace {

// Returns a descriptor the caller must close, or -1. O_NOFOLLOW covers the last path component
// alone: links higher up the path are still followed.
int open_folder(const QString& folder)
{
    int fd;
    do {
        fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// One write may take fewer bytes than asked, so the loop goes on from where it stopped: of 10000
// bytes with 4096 taken, 5904 remain at data + 4096. A size of zero succeeds without a write.
bool write_all(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t done = ::write(fd, data, static_cast<size_t>(size));
        if (done < 0 && errno == EINTR)
            continue;
        // Zero progress counts as failure, or the loop could spin forever.
        if (done <= 0)
            return false;
        data += done;
        size -= done;
    }
    return true;
}

} // namespace

std::optional<QByteArray> read_cache_file(const QString& folder, const QString& name, qint64 cap) noexcept
{
    try {
        const int dir = open_folder(folder);
        if (dir < 0)
            return std::nullopt;
        // O_NONBLOCK: opening a FIFO must not wait for a writer; O_NOCTTY: nor adopt a terminal.
        const int fd = ::openat(dir, QFile::encodeName(name).constData(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        ::close(dir);
        if (fd < 0)
            return std::nullopt;
        std::optional<QByteArray> bytes;
        struct stat info{};
        // The open descriptor is examined, not the path, so the file checked is the file read. The
        // cap is tested before the buffer is allocated; a sparse file reports its full length here
        // and is refused too.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= cap) {
            // The file may grow after fstat: never more than the cap is read.
            QByteArray data(static_cast<qsizetype>(info.st_size), Qt::Uninitialized);
            qint64 got = 0;
            bool ok = true;
            while (got < data.size()) {
                const ssize_t n = ::read(fd, data.data() + got, static_cast<size_t>(data.size() - got));
                if (n < 0 && errno == EINTR)
                    continue;
                // Zero means the file shrank after fstat, which is accepted: with 100 bytes
                // expected and 60 read, the result is those 60. A negative count discards what was
                // read.
                if (n <= 0) {
                    ok = n == 0;
                    break;
                }
                got += n;
            }
            if (ok) {
                data.truncate(static_cast<qsizetype>(got));
                // An empty file gives an empty array, which is distinct from nullopt.
                bytes = std::move(data);
            }
        }
        ::close(fd);
        return bytes;
    } catch (...) {
        return std::nullopt;
    }
}

bool write_cache_file(const QString& folder, const QString& name, const QByteArray& bytes) noexcept
{
    try {
        const int dir = open_folder(folder);
        if (dir < 0)
            return false;
        struct stat info{};
        // The folder must belong to the effective user, because a folder's owner can rename or
        // replace its entries between the steps below.
        if (::fstat(dir, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
            ::close(dir);
            return false;
        }
        const QByteArray temporary = QFile::encodeName(temporary_name(name));
        int fd;
        do {
            // O_EXCL makes the open fail if anything, even a dangling link, already has this name;
            // 0600 keeps the file private to its owner.
            fd = ::openat(dir, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                          0600);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            ::close(dir);
            return false;
        }
        // Every byte written, on disk, and the file as long as the data: a full disk can fail
        // any of these, and a short file must never take the cache name.
        bool ok = write_all(fd, bytes.constData(), bytes.size()) && ::fsync(fd) == 0 && ::fstat(fd, &info) == 0
            && info.st_size == bytes.size();
        // close comes first in the expression so that it runs even after an earlier failure. It
        // can itself report a write error, which must stop the rename.
        ok = ::close(fd) == 0 && ok;
        // Both names are resolved in the same open folder, and the previous file stays in place
        // until this succeeds.
        ok = ok && ::renameat(dir, temporary.constData(), dir, QFile::encodeName(name).constData()) == 0;
        if (!ok)
            ::unlinkat(dir, temporary.constData(), 0);
        ::close(dir);
        return ok;
    } catch (...) {
        return false;
    }
}

#else

// Windows: links and junctions are refused by their attributes before use.
namespace {
// isDir also accepts a link to a folder, hence the two further tests.
bool plain_folder(const QString& folder)
{
    const QFileInfo info(folder);
    return info.isDir() && !info.isSymLink() && !info.isJunction();
}
} // namespace

std::optional<QByteArray> read_cache_file(const QString& folder, const QString& name, qint64 cap) noexcept
{
    try {
        if (!plain_folder(folder))
            return std::nullopt;
        const QString path = QDir(folder).filePath(name);
        const QFileInfo info(path);
        if (!info.isFile() || info.isSymLink() || info.size() > cap)
            return std::nullopt;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QByteArray data = file.read(cap);
        // info still holds the size seen before opening, so a file that shrank, grew or failed
        // midway is a miss here: 100 bytes expected and 150 read gives nullopt.
        if (data.size() != info.size())
            return std::nullopt;
        return data;
    } catch (...) {
        return std::nullopt;
    }
}

bool write_cache_file(const QString& folder, const QString& name, const QByteArray& bytes) noexcept
{
    try {
        if (!plain_folder(folder))
            return false;
        const QString temporary = QDir(folder).filePath(temporary_name(name));
        QFile file(temporary);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return false;
        // The flush comes before the size check so that buffered bytes have been handed to the
        // system by then.
        bool ok = file.write(bytes) == bytes.size() && file.flush() && file.size() == bytes.size();
        // Windows would refuse to rename the file while it is still open here.
        file.close();
        std::error_code error;
        // This overload reports failure through the error code instead of throwing, so the
        // temporary is still removed below.
        if (ok)
            std::filesystem::rename(temporary.toStdWString(), QDir(folder).filePath(name).toStdWString(), error);
        ok = ok && !error;
        if (!ok)
            QFile::remove(temporary);
        return ok;
    } catch (...) {
        return false;
    }
}

#endif

} // namespace morvane
