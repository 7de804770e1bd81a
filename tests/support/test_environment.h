#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

namespace morvane::testing {

// Points HOME, the XDG folders and QSettings at a private temporary folder for the whole test
// process, so that no test reads or writes the user's real settings or data. Call before the
// application object exists. Returns the folder.
QString isolate_environment();

// The folder chosen by isolate_environment().
QString sandbox_folder();

// Sets (or, with no value, unsets) an environment variable for one scope and puts the old
// state back afterwards.
class EnvironmentOverride {
public:
    EnvironmentOverride(const char* name, const QByteArray& value);
    EnvironmentOverride(const char* name, const char* value) : EnvironmentOverride(name, QByteArray(value)) { }
    EnvironmentOverride(const char* name, const QString& value);
    EnvironmentOverride(const char* name, std::nullopt_t); // unset for the scope
    ~EnvironmentOverride();
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

private:
    const char* _name;
    bool _had;
    QByteArray _old;
};

} // namespace morvane::testing

// Test entry points: the environment is isolated before the application object is created.
#define MORVANE_TEST_MAIN_WITH(AppClass, TestClass)                                                                   \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        morvane::testing::isolate_environment();                                                                       \
        AppClass app(argc, argv);                                                                                      \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }

// Core tests: a GUI application (fonts, images) on the offscreen platform.
#define MORVANE_TEST_MAIN(TestClass) MORVANE_TEST_MAIN_WITH(QGuiApplication, TestClass)
