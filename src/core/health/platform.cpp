#include "core/health/platform.h"

#include <cstdlib>
#include <limits>
#include <string>

#if defined(_WIN32)
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <malloc.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#endif

namespace morvane::health_platform {

namespace fs = std::filesystem;

namespace {

#if !defined(_WIN32)
fs::path environment_folder(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return {};
    fs::path path(value);
    // Relative values are invalid in the XDG scheme and would land in the working folder.
    return path.is_absolute() ? path : fs::path();
}

fs::path home_folder()
{
    if (fs::path home = environment_folder("HOME"); !home.empty())
        return home;
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir
        && *found->pw_dir)
        return fs::path(found->pw_dir);
    return {};
}
#endif

} // namespace

// ---------------------------------------------------------------------------------------------
// Memory status

#if defined(_WIN32)

MemorySnapshot measure_memory() noexcept
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return {};
    constexpr auto limit = static_cast<DWORDLONG>(std::numeric_limits<std::int64_t>::max());
    if (status.ullTotalPhys > limit || status.ullAvailPhys > limit)
        return {};
    return {static_cast<std::int64_t>(status.ullTotalPhys), static_cast<std::int64_t>(status.ullAvailPhys)};
}

#elif defined(__linux__)

MemorySnapshot measure_memory() noexcept
{
    try {
        const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return {};
        std::string text;
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                ::close(fd);
                return {};
            }
            if (got == 0)
                break;
            text.append(chunk, static_cast<std::size_t>(got));
        }
        ::close(fd);
        return parse_meminfo(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    } catch (...) {
        return {};
    }
}

#else

namespace {
// a * b, or false when the product does not fit.
bool multiply(std::int64_t a, std::int64_t b, std::int64_t& product)
{
    if (a < 0 || b < 0 || (a != 0 && b > std::numeric_limits<std::int64_t>::max() / a))
        return false;
    product = a * b;
    return true;
}
} // namespace

// Other Unix systems: the system configuration interface, where it offers the figures.
MemorySnapshot measure_memory() noexcept
{
    const long page = ::sysconf(_SC_PAGESIZE);
    const long pages = ::sysconf(_SC_PHYS_PAGES);
#if defined(_SC_AVPHYS_PAGES)
    const long free_pages = ::sysconf(_SC_AVPHYS_PAGES);
#else
    const long free_pages = -1;
#endif
    std::int64_t total = 0;
    std::int64_t available = 0;
    if (page <= 0 || pages < 0 || free_pages < 0 || !multiply(page, pages, total)
        || !multiply(page, free_pages, available))
        return {};
    return {total, available};
}

#endif

// ---------------------------------------------------------------------------------------------
// Heap release

int release_heap() noexcept
{
#if defined(_WIN32)
    return _heapmin() == 0 ? 1 : 0;
#elif defined(__GLIBC__)
    return ::malloc_trim(0);
#else
    return 0;
#endif
}

// ---------------------------------------------------------------------------------------------
// Folders

#if defined(_WIN32)

namespace {
fs::path environment_folder(const wchar_t* name)
{
    const wchar_t* value = _wgetenv(name);
    return (value && *value) ? fs::path(value) : fs::path();
}
} // namespace

fs::path preferred_base_folder() noexcept
{
    try {
        if (fs::path local = environment_folder(L"LOCALAPPDATA"); !local.empty())
            return local;
        if (fs::path home = environment_folder(L"USERPROFILE"); !home.empty())
            return home / L"AppData" / L"Local";
    } catch (...) {
    }
    return {};
}

fs::path temporary_candidate() noexcept
{
    // The Windows temporary folder already lies in the user's profile.
    try {
        const fs::path temp = temporary_folder();
        return temp.empty() ? temp : temp / L"Morvane2D";
    } catch (...) {
        return {};
    }
}

bool ensure_user_folder(const fs::path& folder, bool /*private_only*/) noexcept
{
    // The profile folders carry per-user access rules; what is checked here is that the folder
    // is a real one and not a junction or link planted in its place.
    try {
        std::error_code error;
        fs::create_directories(folder, error);
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
               && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    } catch (...) {
        return false;
    }
}

bool append_record(const fs::path& folder, const char* name, const char* previous_name, std::uint64_t rotate_above,
                   std::string_view record) noexcept
{
    try {
        if (!ensure_user_folder(folder, true))
            return false;
        const fs::path log = folder / name;
        const fs::path previous = folder / previous_name;
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (GetFileAttributesExW(log.c_str(), GetFileExInfoStandard, &data)
            && !(data.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
            const std::uint64_t size = (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            if (size > rotate_above) {
                DeleteFileW(previous.c_str());
                MoveFileExW(log.c_str(), previous.c_str(), MOVEFILE_REPLACE_EXISTING);
            }
        }
        // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target; it is refused below.
        const HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        BY_HANDLE_FILE_INFORMATION info{};
        bool written = false;
        if (GetFileInformationByHandle(file, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            && record.size() <= std::numeric_limits<DWORD>::max()) {
            DWORD count = 0;
            written = WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &count, nullptr)
                      && count == record.size();
        }
        CloseHandle(file);
        return written;
    } catch (...) {
        return false;
    }
}

#else // POSIX

fs::path preferred_base_folder() noexcept
{
    try {
#if defined(__APPLE__)
        const fs::path home = home_folder();
        return home.empty() ? home : home / "Library" / "Application Support";
#else
        if (fs::path state = environment_folder("XDG_STATE_HOME"); !state.empty())
            return state;
        const fs::path home = home_folder();
        return home.empty() ? home : home / ".local" / "state";
#endif
    } catch (...) {
        return {};
    }
}

fs::path temporary_candidate() noexcept
{
    // The temporary folder is shared by every user: the folder carries the user id so that each
    // user has one of their own, and ensure_user_folder refuses one that anyone else could touch.
    try {
        const fs::path temp = temporary_folder();
        if (temp.empty())
            return temp;
        return temp / ("Morvane2D-" + std::to_string(static_cast<unsigned long>(geteuid())));
    } catch (...) {
        return {};
    }
}

namespace {
bool owned_folder(const struct stat& info, bool private_only)
{
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (!private_only || (info.st_mode & 077) == 0);
}
} // namespace

bool ensure_user_folder(const fs::path& folder, bool private_only) noexcept
{
    try {
        if (folder.empty())
            return false;
        std::error_code error;
        if (const fs::path parent = folder.parent_path(); !parent.empty())
            fs::create_directories(parent, error);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        struct stat info{};
        // A private folder must be the folder itself, not a link someone planted in its place.
        const int status = private_only ? ::lstat(folder.c_str(), &info) : ::stat(folder.c_str(), &info);
        return status == 0 && owned_folder(info, private_only);
    } catch (...) {
        return false;
    }
}

namespace {
bool write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t done = ::write(fd, data.data(), data.size());
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(done));
    }
    return true;
}
} // namespace

bool append_record(const fs::path& folder, const char* name, const char* previous_name, std::uint64_t rotate_above,
                   std::string_view record) noexcept
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    // Everything below works relative to the opened folder, so that the folder cannot be
    // swapped for a link between the checks and the write.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return false;
    struct stat info{};
    if (::fstat(dir, &info) != 0 || !owned_folder(info, false)) {
        ::close(dir);
        return false;
    }
    if (::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)
        && static_cast<std::uint64_t>(info.st_size) > rotate_above) {
        ::unlinkat(dir, previous_name, 0);
        ::renameat(dir, name, dir, previous_name);
    }
    // O_NONBLOCK: a FIFO planted under the log's name must not make a failing program wait.
    const int fd = ::openat(dir, name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC,
                            0600);
    ::close(dir);
    if (fd < 0)
        return false;
    bool written = false;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid())
        written = write_all(fd, record);
    ::close(fd);
    return written;
}

#endif

fs::path temporary_folder() noexcept
{
    try {
        std::error_code error;
        fs::path temp = fs::temp_directory_path(error);
        return error ? fs::path() : temp;
    } catch (...) {
        return {};
    }
}

} // namespace morvane::health_platform
