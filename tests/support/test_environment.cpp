/*
 * Gives a test process a private home: the first isolate_environment() call makes a temporary
 * folder, points the home, XDG and settings paths into it, and registers its removal at exit. The
 * folder pointer is shared, so later calls and sandbox_folder() return the same path.
 * EnvironmentOverride works apart from it, saving one variable's state when built and restoring it
 * when destroyed.
 */
#include "support/test_environment.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>

namespace morvane::testing {

namespace {
// Null before isolation and again after the exit handler has run; sandbox_folder() then returns an
// empty string.
QTemporaryDir* sandbox = nullptr;
}

QString isolate_environment()
{
    if (sandbox)
        return sandbox->path();
    sandbox = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/morvane-test-XXXXXX"));
    const QString root = sandbox->path();
    const auto set = [&root](const char* name, const char* sub) {
        const QString path = root + QLatin1Char('/') + QLatin1String(sub);
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    };
    set("HOME", "home");
    set("XDG_CONFIG_HOME", "config");
    set("XDG_DATA_HOME", "data");
    set("XDG_CACHE_HOME", "cache");
    set("XDG_STATE_HOME", "state");
    // A platform chosen by the caller wins, so a run can still be watched on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + QStringLiteral("/config"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root + QStringLiteral("/config"));
    // The folder goes with the process; the OS cleans temporary space for crashed runs.
    std::atexit([] {
        delete sandbox;
        sandbox = nullptr;
    });
    return root;
}

QString sandbox_folder()
{
    return sandbox ? sandbox->path() : QString();
}

// Keeps the name pointer, not a copy, so the name must outlive the object.
EnvironmentOverride::EnvironmentOverride(const char* name, const QByteArray& value)
    : _name(name), _had(qEnvironmentVariableIsSet(name)), _old(qgetenv(name))
{
    qputenv(name, value);
}

EnvironmentOverride::EnvironmentOverride(const char* name, const QString& value)
    : EnvironmentOverride(name, QFile::encodeName(value))
{
}

EnvironmentOverride::EnvironmentOverride(const char* name, std::nullopt_t)
    : _name(name), _had(qEnvironmentVariableIsSet(name)), _old(qgetenv(name))
{
    qunsetenv(name);
}

EnvironmentOverride::~EnvironmentOverride()
{
    // A variable that was set but empty is restored as empty, not removed.
    if (_had)
        qputenv(_name, _old);
    else
        qunsetenv(_name);
}

} // namespace morvane::testing
