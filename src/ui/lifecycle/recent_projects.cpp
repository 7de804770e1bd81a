/*
 * Keeps the recent projects list in shape and derives the paths the file dialogs need. The
 * functions hold no state: a stored value becomes a list, a normalised path goes to its front, and
 * the result is for the caller to store. Only project_dialog_folder looks at the disk; the others
 * work on text alone.
 */
#include "ui/lifecycle/recent_projects.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "core/common/constants.h"

namespace morvane {

QString recent_normal_form(const QString& path)
{
    // An empty path stays empty; further down it would turn into ".".
    if (path.isEmpty())
        return path;
    const QString slashed = QDir::fromNativeSeparators(path);
    QString prefix;
    if (slashed.startsWith(QLatin1Char('/'))) {
#ifdef Q_OS_WIN
        // A network path keeps its two leading separators.
        prefix = slashed.startsWith(QLatin1String("//")) ? QStringLiteral("//") : QStringLiteral("/");
#else
        prefix = QStringLiteral("/");
#endif
    }
    // Splitting drops empty segments, so "/a//./b/" keeps a and b and becomes "/a/b", without the
    // trailing separator.
    QStringList kept;
    for (const QString& segment : slashed.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (segment != QLatin1String("."))
            kept.push_back(segment);
    QString normal = prefix + kept.join(QLatin1Char('/'));
    // A path such as "./" has no segments left and still has to name the current folder.
    if (normal.isEmpty())
        normal = QStringLiteral(".");
    return QDir::toNativeSeparators(normal);
}

QStringList stored_recent_projects(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() == QMetaType::QString)
        return {value.toString()};
    return value.toStringList();
}

QStringList with_recent_project(const QStringList& recent, const QString& path)
{
    QStringList result{path};
    for (const QString& entry : recent) {
        // The new path already counts, so at most 49 older entries follow it.
        if (result.size() >= RECENT_PROJECT_LIMIT)
            break;
        // The comparison is exact, case included: two spellings of one file both stay unless
        // normalised first.
        if (!entry.isEmpty() && entry != path)
            result.push_back(entry);
    }
    return result;
}

QString project_dialog_folder(const QString& project_path, const QStringList& recent)
{
    QStringList candidates{project_path};
    candidates += recent;
    for (const QString& path : candidates) {
        if (path.isEmpty())
            continue;
        // The file itself may be gone; its parent folder is enough.
        const QFileInfo folder(QFileInfo(path).absolutePath());
        if (folder.isDir())
            return folder.absoluteFilePath();
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() || !QFileInfo(documents).isDir() ? QDir::homePath() : documents;
}

QString save_as_path(const QString& chosen)
{
    const QString suffix = QString::fromLatin1(PROJECT_EXTENSION);
    // "Scene.MORVANE2D" stays as it is, while "scene.v2" becomes "scene.v2.morvane2d".
    return chosen.endsWith(suffix, Qt::CaseInsensitive) ? chosen : chosen + suffix;
}

} // namespace morvane
