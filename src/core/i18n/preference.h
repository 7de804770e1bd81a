#pragma once

#include <optional>

#include <QSettings>
#include <QString>
#include <QStringList>

namespace morvane {

inline constexpr const char* LANGUAGE_SETTINGS_KEY = "language";
inline constexpr const char* LANGUAGE_FILE_NAME = "interface_language.txt";

// Where a language file may name the interface language, in search order: "Morvane" in APPDATA,
// "Morvane" in LOCALAPPDATA (each only when the variable is set and not empty), and the folder
// of the running program (when it can be resolved).
QStringList _installer_language_files();

// The language to start with: a "--language=" argument (never stored), else the settings value,
// else the first readable, non-blank language file (then stored in the settings), else the
// system locale. `arguments` defaults to the program's command line.
QString load_language_preference(QSettings* settings = nullptr,
                                 const std::optional<QStringList>& arguments = std::nullopt);

// Stores a choice in the settings (flushed at once) and in the first writable per-user language
// file; returns the normalised code. Failures to write are silent.
QString save_language_preference(const QString& code, QSettings* settings = nullptr);

} // namespace morvane
