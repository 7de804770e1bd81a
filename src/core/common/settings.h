#pragma once

#include <QSettings>
#include <QString>

namespace morvane {

// The file of the program's one settings store: "Morvane/Morvane2D.conf" under the user's
// configuration folder ($XDG_CONFIG_HOME or ~/.config on Linux). It is the file Qt's native
// format picks on Linux for organisation "Morvane" and application "Morvane2D", so settings
// written before the format was made explicit are read on.
QString application_settings_file();

// A handle on that store, in Qt's own INI format on every platform (the native format would be
// the registry on Windows). Every place that reads or writes the program's settings opens it so.
class ApplicationSettings : public QSettings {
public:
    explicit ApplicationSettings(QObject* parent = nullptr);
};

} // namespace morvane
