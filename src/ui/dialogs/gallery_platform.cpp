/*
 * Reads a file's modification time and size from the operating system, and shows a folder in its
 * file manager. Each function picks its platform branch at compile time and keeps no state between
 * calls. Failure comes back as an empty optional or false, so callers must test the result.
 */
#include "ui/dialogs/gallery_platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(Q_OS_MACOS)
#include <QDesktopServices>
#include <sys/stat.h>
#else
#include <sys/stat.h>
#endif

namespace morvane::gallery_platform {

std::optional<FileState> file_state(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
#if defined(Q_OS_WIN)
    WIN32_FILE_ATTRIBUTE_DATA data;
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    if (!GetFileAttributesExW(native.c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    // FILETIME counts 100 ns steps since 1601-01-01; 11644473600 s lie between the two epochs.
    const std::int64_t ticks = (static_cast<std::int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32)
        | data.ftLastWriteTime.dwLowDateTime;
    // The low half is unsigned, so widening it cannot spill sign bits over the high half.
    const std::int64_t size = (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    // The epoch offset is in 100 ns steps and must go before the scaling: 10 steps past 1970 give
    // 1000 ns.
    return FileState{(ticks - 116444736000000000LL) * 100, size};
#else
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
#if defined(Q_OS_MACOS)
    const auto& time = st.st_mtimespec;
#else
    const auto& time = st.st_mtim;
#endif
    return FileState{static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec,
                     static_cast<std::int64_t>(st.st_size)};
#endif
}

bool open_folder(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
#if defined(Q_OS_WIN)
    return QProcess::startDetached(QStringLiteral("explorer.exe"), {QDir::toNativeSeparators(folder)});
#elif defined(Q_OS_MACOS)
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
#else
    // Full encoding makes the URL plain ASCII, so a blank in a folder name arrives as %20.
    return QProcess::startDetached(QStringLiteral("xdg-open"),
                                   {QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded)});
#endif
}

} // namespace morvane::gallery_platform
