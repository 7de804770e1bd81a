#pragma once

// The gallery's operating-system touch points: file times in nanoseconds, which Qt does not
// give, and showing a folder in the system's file manager.

#include <cstdint>
#include <optional>

#include <QString>

namespace morvane::gallery_platform {

struct FileState {
    std::int64_t modified_ns = 0; // since 1970-01-01 UTC
    std::int64_t size = 0;
    friend bool operator==(const FileState&, const FileState&) = default;
};

// The status of the file at `path`, links followed; none when it cannot be read.
std::optional<FileState> file_state(const QString& path);

// Opens an existing folder in the file manager (Windows: explorer.exe; Linux and other Unix
// systems: xdg-open with the folder's file URL; macOS: the desktop's default handler). The
// folder goes as one argument, never through a shell. False when nothing could be started.
bool open_folder(const QString& folder);

} // namespace morvane::gallery_platform
