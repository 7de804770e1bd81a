/*
 * Takes the process from its arguments to a running event loop and back to an exit code.
 * run_application fixes the order: environment defaults, crash hooks and Qt attributes come before
 * the application object; style, language, splash and window come after it. The window is built
 * while the splash shows, and WorkspaceReveal joins the two, since it needs both a window and a
 * request, in either order. The self-test branches off before the splash and builds the same
 * window, while a watchdog thread can end the process.
 */
#include "ui/startup/startup.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QSaveFile>
#include <QStyleFactory>
#include <QSurfaceFormat>
#include <QTimer>

#include "core/common/background_jobs.h"
#include "core/common/constants.h"
#include "core/common/settings.h"
#include "core/health/crash_log.h"
#include "core/health/data_folder.h"
#include "core/health/platform.h"
#include "core/i18n/preference.h"
#include "ui/dialogs/dialog_support.h"
#include "ui/dialogs/startup_splash.h"
#include "ui/controllers/view_modes.h"
#include "ui/i18n/apply_language.h"
#include "ui/input/tablet_ui_bridge.h"
#include "ui/main_window/main_window.h"
#include "ui/lifecycle/project_access.h"
#include "ui/startup/failure_hooks.h"
#include "ui/startup/morvane_application.h"
#include "ui/startup/style_sheet.h"
#include "ui/timeline/timeline_widget.h"

namespace morvane {

namespace {

constexpr const char* RUNTIME_SELF_TEST = "--runtime-self-test";
constexpr const char* STARTUP_SELF_TEST = "--startup-self-test";
// Longest the start-up self-test may take before it counts as failed.
constexpr auto SELF_TEST_WATCHDOG = std::chrono::seconds(60);

std::optional<QByteArray> environment_value(const char* name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

// A variable set to an empty value counts as set and is left alone.
void set_default(const char* name, const char* value)
{
    if (!qEnvironmentVariableIsSet(name))
        qputenv(name, value);
}

// --- Crash hooks ------------------------------------------------------------------------------

std::terminate_handler previous_terminate = nullptr;

// The exception is non-null when an uncaught throw led here; a direct call to std::terminate takes
// the text record instead.
[[noreturn]] void record_terminate()
{
    if (std::current_exception())
        append_crash_record(std::current_exception());
    else
        append_crash_record(QStringLiteral("std::terminate"), QStringLiteral("called without an active exception"),
                            {});
    // The abort that follows has its record now.
    health_platform::skip_fatal_signal_record();
    if (previous_terminate)
        previous_terminate();
    // A terminate handler must not return; this covers a null previous handler and one that comes
    // back.
    std::abort();
}

void show_failure_box(const QString& log_path, bool dismiss_at_once)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Morvane 2D startup failed"), failure_box_text(log_path),
                    QMessageBox::Ok);
    // Keeps Qt from reading a path with markup characters as rich text.
    box.setTextFormat(Qt::PlainText);
    // Queued before exec(), the timer fires inside the box's own event loop and closes it.
    if (dismiss_at_once)
        QTimer::singleShot(0, &box, &QMessageBox::accept);
    box.exec();
}

bool construction_failure_injected()
{
    return qEnvironmentVariable("MORVANE_TEST_FAIL_CONSTRUCTION") == QLatin1String("1");
}

// The end-to-end check of the built program compares the drawing the program ended with against
// the saved archive. MORVANE_TEST_DUMP_DRAWING names the file that receives, when the event loop
// has ended, the active layer's drawing at the current frame: one text line "morvane-drawing
// FRAME LAYER WIDTH HEIGHT", then the premultiplied pixels as R, G, B, A bytes, row by row.
void write_drawing_dump(MainWindow& window)
{
    const QString path = qEnvironmentVariable("MORVANE_TEST_DUMP_DRAWING");
    // Without a path or an open session no file is made.
    if (path.isEmpty() || !window.session)
        return;
    RasterProject& project = window.project();
    const int frame = project_access::current_frame(project);
    const QString layer = project.scene().active_layer().id;
    const std::optional<QImage> drawing = project.display_image(frame, layer);
    // A frame without a drawing gives a null image: the header then ends in "0 0" and no pixel
    // bytes follow.
    const QImage pixels = drawing ? drawing->convertToFormat(QImage::Format_RGBA8888_Premultiplied) : QImage();
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a reader does not
    // meet a half-written dump.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QStringLiteral("morvane-drawing %1 %2 %3 %4\n")
                   .arg(frame)
                   .arg(layer)
                   .arg(pixels.width())
                   .arg(pixels.height())
                   .toUtf8());
    // Each row is 4 bytes per pixel, so a width of 640 writes 2560 bytes.
    for (int y = 0; y < pixels.height(); ++y)
        file.write(reinterpret_cast<const char*>(pixels.constScanLine(y)), qsizetype{4} * pixels.width());
    file.commit();
}

// Ends the process with 1 when the self-test has not finished in time (a modal prompt or a
// hang must not keep it alive).
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
    {
        // Submitted from the constructor body, when the mutex, the signal and the flag already
        // exist.
        _jobs.submit([this, limit] {
            std::unique_lock lock(_mutex);
            // The predicate makes spurious wake-ups harmless and also catches a _done set before
            // the wait began; false means the limit ran out.
            if (_done_signal.wait_for(lock, limit, [this] { return _done; }))
                return;
            append_crash_record(QStringLiteral("StartupSelfTestTimeout"),
                                QStringLiteral("the start-up self-test did not finish in time"), {});
            std::fputs("Start-up self-test timed out\n", stderr);
            // Leaves without running destructors or exit handlers, which could block on the hung
            // main thread.
            std::_Exit(1);
        });
    }
    // The wait is told to end here; the job service then waits for it.
    ~Watchdog()
    {
        {
            // Changing the flag under the mutex keeps the notification from falling between the
            // job's check of _done and its sleep.
            std::lock_guard lock(_mutex);
            _done = true;
        }
        _done_signal.notify_all();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex _mutex;
    std::condition_variable _done_signal;
    bool _done = false;
    BackgroundJobs _jobs{1}; // last, so that it is gone before what its job reads
};

} // namespace

WorkspaceReveal::WorkspaceReveal(MainWindow* window) : _window(window) { }

void WorkspaceReveal::set_window(MainWindow* window)
{
    // With a request already pending, the reveal happens within this call; otherwise the window is
    // only remembered.
    _window = window;
    if (_requested)
        _reveal_now();
}

void WorkspaceReveal::reveal_workspace()
{
    _requested = true;
    _reveal_now();
}

void WorkspaceReveal::_reveal_now()
{
    // Without a window _revealed stays false, so a later set_window can still do the work. The
    // QPointer also reads as null once the window has been destroyed.
    if (_revealed || !_window)
        return;
    // Set before the window is shown, so that a nested call during the show does nothing.
    _revealed = true;
    _window->showMaximized();
    // The window is the timer's context object, so destroying it cancels the call.
    QTimer::singleShot(0, _window, guarded([window = _window] {
                           if (window)
                               window->showMaximized();
                       }));
    _window->families.find<ViewModes>()->set_fullscreen_action_state(false);
    _window->raise();
    _window->activateWindow();
    report_unusable_settings(_window);
}

void follow_splash(StartupSplash& splash, const std::shared_ptr<WorkspaceReveal>& reveal)
{
    // Connected before finished() is tested, so a continue is not lost between the two; should
    // both fire, the second reveal does nothing. The lambda shares ownership and keeps the reveal
    // object alive as long as the connection.
    connect_guarded_call(&splash, &StartupSplash::continue_requested, &splash,
                         [reveal] { reveal->reveal_workspace(); });
    if (splash.finished())
        reveal->reveal_workspace();
}

void report_unusable_settings(MainWindow* window)
{
    const QString problem = unusable_settings_problem();
    if (problem.isEmpty() || !window)
        return;
    // Deferred to the event loop, so the modal box does not hold up the caller, _reveal_now. The
    // problem text is copied into the timer's callable because the local is gone by then.
    QTimer::singleShot(0, window, guarded([window = QPointer<MainWindow>(window), problem] {
                           QMessageBox box(QMessageBox::Warning, QStringLiteral("Morvane 2D"),
                                           problem + QStringLiteral("\nMorvane 2D runs on default settings and saves "
                                                                    "none of its settings in this session."),
                                           QMessageBox::Ok, window);
                           box.setTextFormat(Qt::PlainText);
                           box.exec();
                       }));
}

QString failure_box_text(const QString& log_path)
{
    if (log_path.isEmpty())
        return QStringLiteral("The workspace could not be opened. No diagnostic log could be saved.");
    return QStringLiteral("The workspace could not be opened. A diagnostic log was saved to:\n") + log_path;
}

bool has_switch(int argc, char** argv, const char* name)
{
    // Index 0 is the program's own name.
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && std::strcmp(argv[i], name) == 0)
            return true;
    }
    return false;
}

// Must run before the application object, which chooses its platform plugin from these variables.
void apply_environment_defaults(bool startup_self_test)
{
    set_default("QT_MEDIA_BACKEND", "ffmpeg");
    if (startup_self_test) {
        set_default("QT_QPA_PLATFORM", "offscreen");
        set_default("QT_OPENGL", "software");
        // Read back by apply_qt_switches, where "1" turns on Qt's software OpenGL attribute.
        set_default("MORVANE_FORCE_SOFTWARE_OPENGL", "1");
    }
}

bool software_opengl_requested(const std::optional<QByteArray>& value)
{
    if (!value)
        return false;
    // " Yes " becomes "yes" and counts; "on" and an empty value do not.
    const QByteArray text = value->trimmed().toLower();
    return text == "1" || text == "yes" || text == "true";
}

int opengl_samples(const std::optional<QByteArray>& value)
{
    if (!value)
        return 4;
    bool ok = false;
    // Parsed wider than int so that large numbers clamp instead of failing: "99999999999" gives 8,
    // and "-3" gives 0. "4.5", an empty text or a number beyond long long fails to parse and gives
    // 4.
    const long long number = value->trimmed().toLongLong(&ok);
    if (!ok)
        return 4;
    return number < 0 ? 0 : number > 8 ? 8 : static_cast<int>(number);
}

// Call it once. A second call would wrap the recorder in itself, giving two records for each
// failure, and would make record_terminate its own predecessor, so that it calls itself.
void _install_exception_recording()
{
    // The hook can only be read by replacing it, so an empty one goes in first and the old one is
    // then wrapped.
    FailureHook previous = set_gui_failure_hook({});
    set_gui_failure_hook([previous = std::move(previous)](std::exception_ptr failure) {
        append_crash_record(failure);
        if (previous)
            previous(failure);
        else
            print_failure(failure);
    });
    previous_terminate = std::set_terminate(record_terminate);
    // Without a data folder, or when the log folder cannot be prepared, only the fatal-signal
    // records are left out; the two hooks above stay in place.
    if (const auto folder = user_data_folder()) {
        const std::filesystem::path logs = *folder / CRASH_LOG_FOLDER;
        if (health_platform::ensure_user_folder(logs, true))
            health_platform::install_fatal_signal_recording(logs, CRASH_LOG_NAME);
    }
}

// Has to run before the application object: Qt reads the software OpenGL attribute while
// constructing it.
void apply_qt_switches()
{
    // With compression on, Qt merges pending move events, and a quick pen stroke would lose
    // points.
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    QCoreApplication::setAttribute(Qt::AA_CompressTabletEvents, false);
    if (software_opengl_requested(environment_value("MORVANE_FORCE_SOFTWARE_OPENGL")))
        QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL, true);
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setSamples(opengl_samples(environment_value("MORVANE_OPENGL_SAMPLES")));
    format.setSwapInterval(1);
    // Applies to OpenGL surfaces created afterwards that set no format of their own.
    QSurfaceFormat::setDefaultFormat(format);
}

void style_application(QApplication& application)
{
    QApplication::setApplicationName(QString::fromUtf8(APP_NAME));
    // The display name reads as the application name ("Morvane 2D") without being set: set, the
    // X11 and Wayland platforms append it to every window title that does not end with it.
    QApplication::setApplicationVersion(QString::fromUtf8(APP_VERSION));
    QApplication::setOrganizationName(QStringLiteral("Morvane"));
    // The application takes ownership of the style object.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    application.setStyleSheet(QString::fromUtf8(STYLE));
}

MainWindow* build_main_window()
{
    // Held by a unique_ptr so that the injected throw destroys the finished window; release() then
    // hands ownership to the caller.
    auto window = std::make_unique<MainWindow>();
    if (construction_failure_injected())
        throw std::runtime_error("main window construction failure injected by MORVANE_TEST_FAIL_CONSTRUCTION");
    return window.release();
}

int _run_startup_self_test(QApplication& application)
{
    std::vector<std::exception_ptr> captured;
    // Failures inside guarded handlers do not reach the catch below, so the hook collects them
    // too. It holds a reference to the local vector and must be replaced before this function
    // returns.
    FailureHook remembered = set_gui_failure_hook([&captured](std::exception_ptr failure) {
        captured.push_back(failure);
        append_crash_record(failure);
    });

    // Stays null when construction throws, which the closing step tests.
    QPointer<MainWindow> window;
    try {
        window = build_main_window();
        QImage band(640, 44, QImage::Format_ARGB32_Premultiplied);
        band.fill(QColor(QStringLiteral("#24272B")));
        QPainter painter(&band);
        try {
            // Called directly on an image, so the waveform code runs without the window being
            // shown.
            window->timeline_widget->_paint_waveform(painter, 0, band.height());
        } catch (...) {
            painter.end();
            throw;
        }
        painter.end();
        // Lets the window's queued events and due timers run, for at most about 100 ms.
        application.processEvents(QEventLoop::AllEvents, 100);
    } catch (...) {
        captured.push_back(std::current_exception());
        append_crash_record(std::current_exception());
    }

    // The collecting hook is still installed here, so a failure while closing also makes the test
    // fail.
    run_guarded([&] {
        if (window) {
            window->close();
            window->deleteLater();
        }
        application.processEvents(QEventLoop::AllEvents, 100);
        // processEvents() leaves deferred deletions alone when no event loop is running, so the
        // window is destroyed by this call.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    set_gui_failure_hook(std::move(remembered));
    return captured.empty() ? 0 : 1;
}

int run_application(int argc, char** argv)
{
    const bool startup_self_test = has_switch(argc, argv, STARTUP_SELF_TEST);
    apply_environment_defaults(startup_self_test);
    // Getting this far shows that the program loads and starts. With both switches given, this one
    // wins.
    if (has_switch(argc, argv, RUNTIME_SELF_TEST))
        return 0;
    // Armed before anything reads a file (the settings among them) that could keep it waiting.
    std::optional<Watchdog> watchdog;
    // Declared ahead of the application object, the watchdog is destroyed after it, so the limit
    // covers the application's teardown as well.
    if (startup_self_test)
        watchdog.emplace(SELF_TEST_WATCHDOG);

    _install_exception_recording();
    apply_qt_switches();
    // Qt keeps a reference to argc; this function's own parameter outlives the application object.
    MorvaneApplication application(argc, argv);
    style_application(application);
    ApplicationSettings language_settings;
    const QString language = load_language_preference(&language_settings);
    const QString icon_path = application_logo_path();
    if (QFileInfo::exists(icon_path))
        QApplication::setWindowIcon(QIcon(icon_path));

    auto* bridge = new TabletUiBridge(&application);
    // A filter on the application object sees events for the GUI thread's objects before their
    // receivers do.
    application.installEventFilter(bridge);

    if (startup_self_test)
        return _run_startup_self_test(application);

    // Followed before any event is processed: the user may press Escape as soon as it shows.
    auto splash = std::make_unique<StartupSplash>();
    auto reveal = std::make_shared<WorkspaceReveal>();
    follow_splash(*splash, reveal);
    apply_language(splash.get(), language);
    // Painted once before the long construction of the window.
    splash->show();
    // An Escape handled here requests the reveal before a window exists; set_window carries it out
    // later.
    QCoreApplication::processEvents();

    // Declared after the splash and the application, so the window is destroyed before them.
    std::unique_ptr<MainWindow> window;
    try {
        window.reset(build_main_window());
    } catch (...) {
        const QString log_path = append_crash_record(std::current_exception());
        splash->close();
        show_failure_box(log_path, construction_failure_injected());
        return 1;
    }

    // Reveals at once if the splash has already let go.
    reveal->set_window(window.get());
    splash->begin_auto_close(2200);
    const int status = application.exec();
    // Runs after the loop has ended but while the window still exists; a failure here is reported
    // and leaves the exit code as it was.
    run_guarded([&] { write_drawing_dump(*window); });
    return status;
}

} // namespace morvane
