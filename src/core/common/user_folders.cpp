/*
 * Resolves per-user base folders from the environment, with the home folder as fallback, and turns
 * the paths into Qt text. Environment values pass through environment_folder, which maps unset,
 * empty and relative ones to an empty path, and an empty path tells the caller to try its next
 * source. The home folder feeds the defaults, so an unknown home leaves those empty too.
 */
#include "core/common/user_folders.h"

#include <cstdlib>

#include <QFile>

#if !defined(_WIN32)
#include <pwd.h>
#include <unistd.h>
#endif

namespace morvane {

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)

fs::path environment_folder(const wchar_t* name)
{
    const wchar_t* value = _wgetenv(name);
    if (!value || !*value)
        return {};
    fs::path path(value);
    return path.is_absolute() ? path : fs::path();
}

fs::path local_application_data()
{
    if (fs::path local = environment_folder(L"LOCALAPPDATA"); !local.empty())
        return local;
    const fs::path home = user_home_folder();
    // An empty home stays empty: joining the parts to it would give a relative path.
    return home.empty() ? home : home / L"AppData" / L"Local";
}

#else

fs::path environment_folder(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return {};
    fs::path path(value);
    // Relative values are invalid in the XDG scheme and would land in the working folder.
    return path.is_absolute() ? path : fs::path();
}

#endif

} // namespace

fs::path user_home_folder() noexcept
{
    try {
#if defined(_WIN32)
        return environment_folder(L"USERPROFILE");
#else
        if (fs::path home = environment_folder("HOME"); !home.empty())
            return home;
        // Reached when HOME is unset, empty or relative. getpwuid_r returns 0 with a null `found`
        // when the user has no entry, so both are tested. pw_dir points into `buffer`, hence the
        // copy into a path. An entry too long for the buffer counts as no home.
        passwd entry{};
        passwd* found = nullptr;
        char buffer[4096];
        if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir) {
            fs::path home(found->pw_dir);
            if (home.is_absolute())
                return home;
        }
#endif
    } catch (...) {
    }
    return {};
}

fs::path user_folder(UserFolder kind) noexcept
{
    try {
#if defined(_WIN32)
        const fs::path local = local_application_data();
        if (local.empty())
            return local;
        // Config, Data and State share one folder on Windows; only Cache gets its own below it.
        return kind == UserFolder::Cache ? local / L"cache" : local;
#elif defined(__APPLE__)
        const fs::path home = user_home_folder();
        if (home.empty())
            return home;
        switch (kind) {
        case UserFolder::Config: return home / "Library" / "Preferences";
        case UserFolder::Cache: return home / "Library" / "Caches";
        case UserFolder::Data:
        case UserFolder::State: return home / "Library" / "Application Support";
        }
        return {};
#else
        struct Rule {
            const char* variable;
            const char* below_home;
        };
        // With XDG_CACHE_HOME set to "cache" and HOME to /home/u, Cache gives /home/u/.cache,
        // since the relative value is dropped. State is the final else, so a new kind needs its
        // own branch.
        const Rule rule = kind == UserFolder::Config ? Rule{"XDG_CONFIG_HOME", ".config"}
            : kind == UserFolder::Cache              ? Rule{"XDG_CACHE_HOME", ".cache"}
            : kind == UserFolder::Data               ? Rule{"XDG_DATA_HOME", ".local/share"}
                                                     : Rule{"XDG_STATE_HOME", ".local/state"};
        if (fs::path folder = environment_folder(rule.variable); !folder.empty())
            return folder;
        const fs::path home = user_home_folder();
        return home.empty() ? home : home / rule.below_home;
#endif
    } catch (...) {
        return {};
    }
}

QString path_text(const fs::path& path)
{
#if defined(_WIN32)
    return QString::fromStdWString(path.native());
#else
    // Native paths are bytes here; decodeName is the inverse of the encodeName that Qt file calls
    // apply.
    return QFile::decodeName(path.native().c_str());
#endif
}

QString user_folder_text(UserFolder kind)
{
    return path_text(user_folder(kind));
}

QString user_home_text()
{
    return path_text(user_home_folder());
}

} // namespace morvane
