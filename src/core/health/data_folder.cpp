/*
 * Picks the folder for the user's files by trying candidates in order: the platform's base folder,
 * then a per-user temporary one. A candidate counts only once ensure_user_folder has accepted it;
 * application_data_dir alone goes on to the temporary folder itself.
 */
#include "core/health/data_folder.h"

#include <QDir>
#include <QFile>

#include "core/health/platform.h"

namespace morvane {

namespace fs = std::filesystem;

std::optional<fs::path> user_data_folder() noexcept
{
    try {
        if (const fs::path base = health_platform::preferred_base_folder(); !base.empty()) {
            const fs::path folder = base / "Morvane2D";
            if (health_platform::ensure_user_folder(folder, false))
                return folder;
        }
        // Passing true adds the stricter check, which on POSIX refuses links and folders open to
        // others.
        if (const fs::path temp = health_platform::temporary_candidate(); !temp.empty()) {
            if (health_platform::ensure_user_folder(temp, true))
                return temp;
        }
    } catch (...) {
    }
    return std::nullopt;
}

QString application_data_dir()
{
    if (const auto folder = user_data_folder())
        return path_text(*folder);
    if (const fs::path temp = health_platform::temporary_folder(); !temp.empty())
        return path_text(temp);
    // TMPDIR names no folder.
    const QString temp = QDir::tempPath();
#if defined(_WIN32)
    return temp;
#else
    return temp.isEmpty() ? QStringLiteral("/tmp") : temp;
#endif
}

} // namespace morvane
