#pragma once

// The per-user folders the program reads and writes: settings, caches, data and state. One
// resolver for all of them, so that every writer follows the same rules for the environment.

#include <filesystem>

#include <QString>

namespace morvane {

enum class UserFolder {
    Config, // settings: $XDG_CONFIG_HOME or ~/.config
    Cache,  // rebuildable files: $XDG_CACHE_HOME or ~/.cache
    Data,   // the user's own data: $XDG_DATA_HOME or ~/.local/share
    State,  // logs and state: $XDG_STATE_HOME or ~/.local/state
};

// The user's home folder: $HOME when it is an absolute path, else the home folder of the
// password database; empty when neither names one. Never "/" for want of a value.
std::filesystem::path user_home_folder() noexcept;

// The base folder of that kind (before the program's own folder names). On Linux and other
// Unix systems the XDG variable when it holds an absolute path (relative or empty values are
// ignored, as the XDG rules say), else the default below the home folder; on Windows the local
// application data folder, on macOS the folders of the user's Library. Empty when no home
// folder is known: callers then keep nothing rather than write into the working folder or "/".
std::filesystem::path user_folder(UserFolder kind) noexcept;

// The same as text; empty when unknown.
QString user_folder_text(UserFolder kind);
QString user_home_text();

// A native path as text.
QString path_text(const std::filesystem::path& path);

} // namespace morvane
