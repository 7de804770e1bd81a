#include "core/common/settings.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include <QFile>
#include <QFileInfo>

#include "core/common/user_folders.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace morvane {

namespace {

// A name whose folder can never be created (it lies below a device): Qt finds it neither
// readable nor writable, so a handle on it keeps its values in memory and never writes.
#if defined(_WIN32)
constexpr const char* VOID_STORE = "\\\\.\\NUL\\Morvane2D.conf";
#else
constexpr const char* VOID_STORE = "/dev/null/Morvane2D.conf";
#endif

std::mutex problem_mutex;
QString& recorded_problem()
{
    static QString problem;
    return problem;
}

// What stands at `path`, links followed: 1 of the wanted kind, -1 of another kind, 0 nothing that
// can be looked at (Qt then fails on it without waiting).
int kind_at(const QString& path, bool folder)
{
#if defined(_WIN32)
    const QFileInfo info(path);
    if (!info.exists())
        return 0;
    return (folder ? info.isDir() : info.isFile()) ? 1 : -1;
#else
    struct stat status{};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return (folder ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode)) ? 1 : -1;
#endif
}

// The file this process's handles use: the store, or the void once the store was refused.
QString store_for_handle()
{
    std::lock_guard lock(problem_mutex);
    QString& problem = recorded_problem();
    if (!problem.isEmpty())
        return QString::fromLatin1(VOID_STORE);
    const QString file = application_settings_file();
    problem = file.isEmpty() ? QStringLiteral("No folder for the settings is known (HOME is not set).")
                             : settings_store_problem(file);
    if (problem.isEmpty())
        return file;
    const QByteArray text = (problem + QStringLiteral(" Morvane 2D runs on default settings and saves none.\n"))
                                .toLocal8Bit();
    std::fputs(text.constData(), stderr);
    return QString::fromLatin1(VOID_STORE);
}

} // namespace

QString application_settings_file()
{
    const QString folder = user_folder_text(UserFolder::Config);
    if (folder.isEmpty())
        return {};
    return folder + QStringLiteral("/Morvane/Morvane2D.conf");
}

QString settings_store_problem(const QString& file)
{
    const QString folder = QFileInfo(file).absolutePath();
    if (kind_at(folder, true) < 0)
        return QStringLiteral("The settings folder %1 is not a folder.").arg(folder);
    for (const QString& path : {file, file + QStringLiteral(".lock")}) {
        if (kind_at(path, false) < 0)
            return QStringLiteral("The settings file %1 is not a regular file.").arg(path);
    }
    return {};
}

ApplicationSettings::ApplicationSettings(QObject* parent)
    : QSettings(store_for_handle(), QSettings::IniFormat, parent)
{
}

bool ApplicationSettings::uses_store() const
{
    return fileName() != QLatin1String(VOID_STORE);
}

QString unusable_settings_problem()
{
    std::lock_guard lock(problem_mutex);
    return recorded_problem();
}

} // namespace morvane
