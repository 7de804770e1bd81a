#pragma once

#include <QSettings>
#include <QString>

namespace morvane {

// The file of the program's one settings store: "Morvane/Morvane2D.conf" under the user's
// configuration folder ($XDG_CONFIG_HOME or ~/.config on Linux, see user_folder). It is the file
// Qt's native format picks on Linux for organisation "Morvane" and application "Morvane2D", so
// settings written before the format was made explicit are read on. Empty when no configuration
// folder is known.
QString application_settings_file();

// Why the store at `file` cannot be used, or empty when it can: its folder, the file and the
// lock file Qt takes beside it must each be absent or (links followed) a folder, a regular file
// and a regular file. Anything else (a FIFO, a device, a socket) would make Qt wait for ever on
// reading or locking it. Only looks at the file system, never opens a file.
QString settings_store_problem(const QString& file);

// A handle on that store, in Qt's own INI format on every platform (the native format would be
// the registry on Windows). Every place that reads or writes the program's settings opens it so.
// When the store cannot be used (no configuration folder, or a problem above), the handle keeps
// the defaults and what is set during the run in memory and never touches the file system; from
// then on every later handle of the process does the same, and the problem is reported once on
// the standard error stream and by unusable_settings_problem().
class ApplicationSettings : public QSettings {
public:
    explicit ApplicationSettings(QObject* parent = nullptr);

    // Whether this handle works on the store's file.
    bool uses_store() const;
};

// What made the program run on default settings; empty while the store is in use.
QString unusable_settings_problem();

} // namespace morvane
