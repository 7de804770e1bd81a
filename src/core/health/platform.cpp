#include "core/health/platform.h"

#include "core/common/user_folders.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

#if defined(_WIN32)
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <sys/stat.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <execinfo.h>
#include <malloc.h>
#endif
#endif

namespace morvane::health_platform {

namespace fs = std::filesystem;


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

namespace {
// The folder itself (a link in its place is refused), opened when it is a folder of the current
// user; -1 otherwise.
int open_owned_folder(const fs::path& folder)
{
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return -1;
    struct stat info{};
    if (::fstat(dir, &info) != 0 || !owned_folder(info, false)) {
        ::close(dir);
        return -1;
    }
    return dir;
}
} // namespace

bool append_record(const fs::path& folder, const char* name, const char* previous_name, std::uint64_t rotate_above,
                   std::string_view record) noexcept
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    // Everything below works relative to the opened folder, so that the folder cannot be
    // swapped for a link between the checks and the write.
    const int dir = open_owned_folder(folder);
    if (dir < 0)
        return false;
    struct stat info{};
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

fs::path preferred_base_folder() noexcept
{
    return user_folder(UserFolder::State);
}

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

// ---------------------------------------------------------------------------------------------
// Fatal signals. Everything the handler needs is prepared at installation: the handler itself
// formats into a static buffer and calls only open, write, close, time, backtrace and raise.

namespace {

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGILL, SIGFPE, SIGABRT
#if !defined(_WIN32)
                                 , SIGBUS
#endif
};

#if defined(_WIN32)
char fatal_log_file[4096];
#else
// The log's folder, opened once at installation: the handler writes relative to it, so that
// swapping the folder for a link later cannot send the record elsewhere.
int fatal_log_folder = -1;
char fatal_log_name[256];
#endif
long fatal_utc_offset = 0; // seconds east of UTC when the handler was installed
std::atomic<bool> fatal_record_skipped{false};

const char* signal_name(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGABRT: return "SIGABRT (abort)";
#if !defined(_WIN32)
    case SIGBUS: return "SIGBUS (bus error)";
#endif
    default: return "unknown signal";
    }
}

// Appends text to a fixed buffer, cutting what does not fit.
struct SignalText {
    char data[512];
    std::size_t size = 0;
    void add(const char* text)
    {
        while (*text && size < sizeof data)
            data[size++] = *text++;
    }
    void add_number(long value, int width)
    {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0 && count < 20);
        while (count < width && count < 20)
            digits[count++] = '0';
        while (count > 0 && size < sizeof data)
            data[size++] = digits[--count];
    }
};

// "YYYY-MM-DD HH:MM:SS" of a local time given as seconds since 1970, without the C library's
// time zone code (not async-signal-safe).
void add_local_time(SignalText& text, long long seconds)
{
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days to a civil date (proleptic Gregorian calendar).
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long day_of_era = days - era * 146097;
    const long long year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const long long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const long long month_index = (5 * day_of_year + 2) / 153;
    const long long day = day_of_year - (153 * month_index + 2) / 5 + 1;
    const long long month = month_index < 10 ? month_index + 3 : month_index - 9;
    const long long year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    text.add_number(static_cast<long>(year), 4);
    text.add("-");
    text.add_number(static_cast<long>(month), 2);
    text.add("-");
    text.add_number(static_cast<long>(day), 2);
    text.add(" ");
    text.add_number(static_cast<long>(rest / 3600), 2);
    text.add(":");
    text.add_number(static_cast<long>(rest / 60 % 60), 2);
    text.add(":");
    text.add_number(static_cast<long>(rest % 60), 2);
}

#if defined(_WIN32)
void write_text(int fd, const char* data, std::size_t size)
{
    _write(fd, data, static_cast<unsigned>(size));
}
#else
void write_text(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return;
        data += done;
        size -= static_cast<std::size_t>(done);
    }
}
#endif

void write_fatal_record(int signal)
{
#if defined(_WIN32)
    const int fd = _open(fatal_log_file, _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    const int fd = ::openat(fatal_log_folder, fatal_log_name,
                            O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
#endif
    if (fd < 0)
        return;
#if !defined(_WIN32)
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return;
    }
#endif
    SignalText head;
    head.add("\n");
    for (int i = 0; i < 72; ++i)
        head.add("=");
    head.add("\n");
    add_local_time(head, static_cast<long long>(std::time(nullptr)) + fatal_utc_offset);
    head.add("\n");
    write_text(fd, head.data, head.size);
#if defined(__GLIBC__)
    void* addresses[64];
    const int count = ::backtrace(addresses, 64);
    // Frame 0 is this function, frame 1 the handler.
    if (count > 2) {
        const char* title = "Stack (outermost call first):\n";
        write_text(fd, title, std::strlen(title));
        for (int i = count - 1; i >= 2; --i) {
            write_text(fd, "  ", 2);
            ::backtrace_symbols_fd(&addresses[i], 1, fd);
        }
    }
#endif
    SignalText tail;
    tail.add("FatalSignal: ");
    tail.add(signal_name(signal));
    tail.add("\n");
    write_text(fd, tail.data, tail.size);
#if defined(_WIN32)
    _close(fd);
#else
    ::close(fd);
#endif
}

extern "C" void fatal_signal_handler(int signal)
{
    if (!fatal_record_skipped.exchange(true))
        write_fatal_record(signal);
    // End the process the way the signal would have without this handler.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

bool install_fatal_signal_recording(const std::filesystem::path& folder, const char* name) noexcept
{
    try {
#if defined(_WIN32)
        const std::string path = (folder / name).string();
        if (path.empty() || path.size() >= sizeof fatal_log_file)
            return false;
        std::memcpy(fatal_log_file, path.c_str(), path.size() + 1);
#else
        const std::size_t length = std::strlen(name);
        if (length == 0 || length >= sizeof fatal_log_name || std::strchr(name, '/'))
            return false;
        const int opened = open_owned_folder(folder);
        if (opened < 0)
            return false;
        // Signals may arrive while this runs: the old folder stays valid until the new one is set.
        const int previous = fatal_log_folder;
        std::memcpy(fatal_log_name, name, length + 1);
        fatal_log_folder = opened;
        if (previous >= 0)
            ::close(previous);
#endif
        const std::time_t now = std::time(nullptr);
        std::tm local{};
#if defined(_WIN32)
        long offset = 0;
        if (localtime_s(&local, &now) == 0 && _get_timezone(&offset) == 0)
            fatal_utc_offset = -offset + (local.tm_isdst > 0 ? 3600 : 0);
#else
        if (localtime_r(&now, &local))
            fatal_utc_offset = local.tm_gmtoff;
#endif
#if defined(__GLIBC__)
        // The first backtrace loads the unwinder, which allocates: never inside the handler.
        void* warm[2];
        ::backtrace(warm, 2);
#endif
        bool installed = false;
#if defined(_WIN32)
        for (const int signal : FATAL_SIGNALS)
            installed = std::signal(signal, fatal_signal_handler) != SIG_ERR || installed;
#else
        // A stack of its own, so that a stack overflow can still be recorded.
        static char alternate_stack[64 * 1024];
        stack_t stack{};
        stack.ss_sp = alternate_stack;
        stack.ss_size = sizeof alternate_stack;
        ::sigaltstack(&stack, nullptr);
        struct sigaction action{};
        action.sa_handler = fatal_signal_handler;
        action.sa_flags = SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (const int signal : FATAL_SIGNALS)
            installed = ::sigaction(signal, &action, nullptr) == 0 || installed;
#endif
        return installed;
    } catch (...) {
        return false;
    }
}

void skip_fatal_signal_record() noexcept
{
    fatal_record_skipped.store(true);
}

} // namespace morvane::health_platform
