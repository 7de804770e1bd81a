#pragma once

#include <functional>
#include <memory>

#include <QDialog>
#include <QTimer>

class QCloseEvent;
class QLabel;
class QPushButton;

namespace morvane {

class BusyBar;

// The splash's countdown: one single shot at a time, restarted by each start.
class SplashTimer {
public:
    virtual ~SplashTimer() = default;
    // Starts the single shot (stopping one already running); `expired` runs when it elapses.
    virtual void start(int milliseconds, std::function<void()> expired) = 0;
    virtual void stop() = 0;
};

// The countdown on a QTimer of the GUI thread.
class QtSplashTimer final : public SplashTimer {
public:
    QtSplashTimer();
    void start(int milliseconds, std::function<void()> expired) override;
    void stop() override;

private:
    QTimer _timer;
    std::function<void()> _expired;
};

// Shown while the workspace is built. It asks once to go on (`continue_requested`) when its
// countdown ends, on "Open Workspace", or when it is closed; while the About dialog it offers
// is open the countdown waits.
class StartupSplash : public QDialog {
    Q_OBJECT

public:
    // Shortest countdown, and the one left after the About dialog has closed.
    static constexpr int MIN_AUTO_CLOSE_MS = 500;
    static constexpr int AFTER_ABOUT_MS = 1200;

    explicit StartupSplash(QWidget* parent = nullptr);
    StartupSplash(QWidget* parent, std::unique_ptr<SplashTimer> timer);
    ~StartupSplash() override;

    // Starts (or restarts) the countdown with max(500, milliseconds); nothing once finished.
    void begin_auto_close(int milliseconds = 2200);
    // Emits continue_requested and closes the splash; only the first call does anything.
    void finish();
    bool finished() const { return _finished; }

    // The About button: pauses the countdown while the About dialog runs.
    void _show_about();

    QLabel* logo = nullptr;
    BusyBar* progress = nullptr;
    QPushButton* about_button = nullptr;
    QPushButton* open_button = nullptr;

    // Any way of ending the dialog (accept, reject, Esc) goes on to the workspace first.
    void done(int result) override;

Q_SIGNALS:
    void continue_requested();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Runs the About dialog modally over the splash.
    virtual void run_about_dialog();

private:
    void _start_timer(int milliseconds);

    std::unique_ptr<SplashTimer> _timer;
    bool _finished = false;
};

} // namespace morvane
