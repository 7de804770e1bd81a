#pragma once

#include <filesystem>
#include <optional>

#include <QString>

#include "core/common/user_folders.h"

namespace morvane {

// The per-user data folder: the platform's state folder plus "Morvane2D" (Windows: LOCALAPPDATA;
// macOS: Library/Application Support; elsewhere XDG_STATE_HOME or ~/.local/state), else a private
// per-user folder in the temporary folder. Created when missing. When neither can be used, the
// temporary folder itself, which may not be writable.
QString application_data_dir();

// The same choice without the last fallback: no value when no folder of the user's own can be
// used. For writers that must not put files into a shared folder.
std::optional<std::filesystem::path> user_data_folder() noexcept;

} // namespace morvane
