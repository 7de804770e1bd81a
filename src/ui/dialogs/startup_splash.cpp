/*
 * Builds the splash window and brings every way of leaving it together in finish(). The countdown,
 * the Open Workspace button, a window close and any accept or reject all end there. It marks the
 * splash finished, stops the timer, emits continue_requested and accepts, which comes back through
 * done() and closes the dialog. The countdown is reached through the SplashTimer interface, so the
 * second constructor can be given another one.
 */
#include "ui/dialogs/startup_splash.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/common/constants.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/busy_bar.h"
#include "ui/dialogs/dialog_support.h"

namespace morvane {

QtSplashTimer::QtSplashTimer()
{
    _timer.setSingleShot(true);
    // The lambda holds this object's address; the connection ends with _timer, which is a member,
    // so it cannot fire after destruction.
    QObject::connect(&_timer, &QTimer::timeout, &_timer, [this] {
        run_guarded([&] {
            if (_expired)
                _expired();
        });
    });
}

void QtSplashTimer::start(int milliseconds, std::function<void()> expired)
{
    // The callback is replaced before the timer is armed, so a restart runs the new one.
    _expired = std::move(expired);
    _timer.start(milliseconds);
}

void QtSplashTimer::stop()
{
    _timer.stop();
}

StartupSplash::StartupSplash(QWidget* parent) : StartupSplash(parent, std::make_unique<QtSplashTimer>()) { }

StartupSplash::StartupSplash(QWidget* parent, std::unique_ptr<SplashTimer> timer)
    : QDialog(parent), _timer(std::move(timer))
{
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    // Closing only hides the splash, so finished() can still be read afterwards and the owner
    // decides when to delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(560, 330);
    setWindowIcon(application_icon());

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("SplashFrame"));
    frame->setStyleSheet(
        QStringLiteral("QFrame#SplashFrame { background: #202328; border: 2px solid #C79B2F; border-radius: 10px; }"
                       // Without this each label shows the sheet's window colour as a box.
                       "QFrame#SplashFrame QLabel { background: transparent; }"));
    outer->addWidget(frame);

    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(28, 24, 28, 20);
    layout->setSpacing(10);

    logo = new QLabel(frame);
    logo->setAlignment(Qt::AlignCenter);
    show_logo(logo, 100);
    layout->addWidget(logo, 0, Qt::AlignHCenter);

    auto* title = new QLabel(QString::fromUtf8(APP_NAME), frame);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 28px; font-weight: 700; color: #F1C75B;"));
    layout->addWidget(title, 0, Qt::AlignHCenter);

    auto* subtitle = new QLabel(
        QStringLiteral("Professional 2D Animation Software  |  Version ") + QString::fromUtf8(APP_VERSION), frame);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setStyleSheet(QStringLiteral("color: #D2D6DA; font-size: 12px;"));
    layout->addWidget(subtitle, 0, Qt::AlignHCenter);

    progress = new BusyBar(frame);
    progress->setFixedHeight(7);
    layout->addWidget(progress);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    about_button = new QPushButton(QStringLiteral("About"), frame);
    about_button->setMinimumWidth(110);
    buttons->addWidget(about_button);
    open_button = new QPushButton(QStringLiteral("Open Workspace"), frame);
    open_button->setMinimumWidth(145);
    buttons->addWidget(open_button);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    connect(about_button, &QPushButton::clicked, this, [this] { run_guarded([&] { _show_about(); }); });
    connect(open_button, &QPushButton::clicked, this, [this] { run_guarded([&] { finish(); }); });
}

StartupSplash::~StartupSplash() = default;

void StartupSplash::begin_auto_close(int milliseconds)
{
    if (_finished)
        return;
    // A request of 200 ms becomes 500, while the default 2200 stays as it is.
    _start_timer(std::max(MIN_AUTO_CLOSE_MS, milliseconds));
}

void StartupSplash::_start_timer(int milliseconds)
{
    _timer->start(milliseconds, [this] { finish(); });
}

void StartupSplash::_show_about()
{
    if (_finished)
        return;
    // With the countdown stopped, the splash cannot finish underneath the open About dialog.
    _timer->stop();
    run_about_dialog();
    // The modal About dialog runs its own event loop, in which the splash may have been finished,
    // so the flag is read again. The new countdown is a fixed 1200 ms, not the time that was left.
    if (!_finished)
        _start_timer(AFTER_ABOUT_MS);
}

void StartupSplash::run_about_dialog()
{
    AboutDialog about(this);
    about.exec();
}

void StartupSplash::finish()
{
    if (_finished)
        return;
    // Set before the signal and accept(), because both can lead back here: accept() calls done(),
    // which would otherwise call finish() without end.
    _finished = true;
    _timer->stop();
    Q_EMIT continue_requested();
    accept();
}

void StartupSplash::done(int result)
{
    // A reject, such as Esc, is turned into an accept, so the dialog's result is Accepted even
    // then.
    if (!_finished) {
        finish(); // accepts, coming back here finished
        return;
    }
    QDialog::done(result);
}

void StartupSplash::closeEvent(QCloseEvent* event)
{
    run_guarded([&] {
        // Going on comes first, so the base class handles the close of a splash that has already
        // finished.
        if (!_finished)
            finish();
    });
    QDialog::closeEvent(event);
}

} // namespace morvane
