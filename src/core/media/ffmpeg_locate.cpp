/*
 * Finds the FFmpeg and ffprobe programs by trying candidate paths in a fixed order and giving back
 * the first that is an absolute path to an existing regular file. Explicit, environment, bundled
 * and search-path candidates all pass through the same check. No program is run to test it, and an
 * empty string means that no candidate passed.
 */
#include "core/media/ffmpeg_locate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace morvane {

namespace {

bool is_usable_file(const QString& path)
{
    if (path.isEmpty() || QDir::isRelativePath(path))
        return false;
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

void add_root(QStringList& roots, const QString& folder)
{
    // Refused here because canonicalFilePath() would resolve a relative folder against the current
    // working folder and make it absolute.
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        return;
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // The canonical path is empty for a folder that does not exist. Two links to one folder come
    // out equal, so the earlier one keeps its place.
    if (!canonical.isEmpty() && !roots.contains(canonical))
        roots.push_back(canonical);
}

// The first `preferred` in a folder of $PATH, else the first `plain`.
QString on_search_path(const char* preferred, const char* plain)
{
    const QStringList search_path = qEnvironmentVariable("PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    // The name is the outer loop, so `preferred` in the last folder wins over `plain` in the
    // first.
    for (const char* name : {preferred, plain}) {
        for (const QString& entry : search_path) {
            const QString candidate = QDir(entry).filePath(QString::fromLatin1(name));
            if (is_usable_file(candidate))
                return candidate;
        }
    }
    return {};
}

} // namespace

QStringList ffmpeg_runtime_roots()
{
    QStringList roots;
    add_root(roots, qEnvironmentVariable("MORVANE_HOME"));
    // applicationDirPath() needs the application object; without one, only $MORVANE_HOME can give
    // a root.
    if (QCoreApplication::instance()) {
        const QString program_folder = QCoreApplication::applicationDirPath();
        add_root(roots, program_folder);
        add_root(roots, QFileInfo(program_folder).absolutePath());
    }
    return roots;
}

QString find_ffmpeg(const QString& explicit_path)
{
    if (is_usable_file(explicit_path))
        return explicit_path;
    const QString from_environment = qEnvironmentVariable("MORVANE_FFMPEG");
    if (is_usable_file(from_environment))
        return from_environment;

    static const char* const bundled[] = {"tools/ffmpeg/ffmpeg.exe", "tools/ffmpeg/bin/ffmpeg.exe", "ffmpeg.exe",
                                          "ffmpeg"};
    for (const QString& root : ffmpeg_runtime_roots()) {
        const QDir folder(root);
        for (const char* relative : bundled) {
            const QString candidate = folder.filePath(QString::fromLatin1(relative));
            if (is_usable_file(candidate))
                return candidate;
        }
    }

    return on_search_path("ffmpeg.exe", "ffmpeg");
}

QString find_ffprobe(const QString& ffmpeg_path)
{
    if (!ffmpeg_path.isEmpty()) {
#ifdef Q_OS_WIN
        const QString sibling_name = QStringLiteral("ffprobe.exe");
#else
        const QString sibling_name = QStringLiteral("ffprobe");
#endif
        // For a bare "ffmpeg" the sibling is relative too, so it is refused and $PATH decides.
        const QString sibling = QFileInfo(ffmpeg_path).dir().filePath(sibling_name);
        if (is_usable_file(sibling))
            return sibling;
    }
    return on_search_path("ffprobe.exe", "ffprobe");
}

} // namespace morvane
