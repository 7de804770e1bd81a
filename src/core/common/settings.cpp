#include "core/common/settings.h"

#include <QDir>
#include <QStandardPaths>

namespace morvane {

QString application_settings_file()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/.config");
    return folder + QStringLiteral("/Morvane/Morvane2D.conf");
}

ApplicationSettings::ApplicationSettings(QObject* parent)
    : QSettings(application_settings_file(), QSettings::IniFormat, parent)
{
}

} // namespace morvane
