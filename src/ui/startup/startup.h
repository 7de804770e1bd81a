#pragma once

#ifndef MORVANE_UI_WINDOW_LAYER
#error "a header of the window layer is included from a library below it"
#endif

// The program's start: process environment and Qt switches before the application object,
// crash hooks, the styled application, the splash, the workspace window and its reveal, and the
// two self-test switches.

#include <memory>
#include <optional>

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>

class QApplication;

namespace morvane {

class MainWindow;
class StartupSplash;

// The one-shot reveal of the workspace when the splash lets go: shown maximised (and once more
// from a zero-delay timer), "Full Screen Workspace" unchecked, raised and activated. Only the
// first call does anything. The splash may let go before the window is built (Escape pressed at
// once): the reveal is then kept and happens when the window is set.
class WorkspaceReveal {
public:
    explicit WorkspaceReveal(MainWindow* window = nullptr);
    void set_window(MainWindow* window);
    void reveal_workspace();
    bool requested() const { return _requested; }
    bool revealed() const { return _revealed; }

private:
    void _reveal_now();

    QPointer<MainWindow> _window;
    bool _requested = false;
    bool _revealed = false;
};

// Makes the splash's continue_requested reveal the workspace. A continue that came before the
// connection (the splash has finished already) is honoured at once.
void follow_splash(StartupSplash& splash, const std::shared_ptr<WorkspaceReveal>& reveal);

// Shows, once and after the workspace is revealed, why the settings could not be used, when
// they could not.
void report_unusable_settings(MainWindow* window);

// The whole start-up; the process exit code.
int run_application(int argc, char** argv);

// Whether `name` is one of the arguments, compared exactly.
bool has_switch(int argc, char** argv, const char* name);

// Steps before Qt: the media backend default, and with "--startup-self-test" the offscreen,
// software-rendering defaults. Each variable only when not set.
void apply_environment_defaults(bool startup_self_test);

// "1", "yes" or "true" after trimming and lowering the case.
bool software_opengl_requested(const std::optional<QByteArray>& value);

// Multisample count of the default surface: the value as a whole number clamped to 0..8; 4 when
// unset or not a whole number.
int opengl_samples(const std::optional<QByteArray>& value);

// Installs the crash hooks: the GUI-thread failure hook that records and passes on, the
// terminate handler and the fatal-signal records.
void _install_exception_recording();

// Event compression off, software OpenGL when asked, the default surface format.
void apply_qt_switches();

// Identity, style and style sheet.
void style_application(QApplication& application);

// The text of the box shown when the workspace could not be built: the crash log's path, or,
// when no record could be written (an empty path), that no log could be saved.
QString failure_box_text(const QString& log_path);

// Builds the workspace window (not shown). MORVANE_TEST_FAIL_CONSTRUCTION=1 makes it fail after
// building, so that the failure path can be tested on the real program.
MainWindow* build_main_window();

// Builds the window, lets its timeline paint the audio band and runs its start-up timers and its
// closing; 0 when nothing failed, else 1. run_application arms a watchdog before it reads the
// settings, which ends the process with 1 should the test hang.
int _run_startup_self_test(QApplication& application);

} // namespace morvane
