/*
 * Keeps the window, its properties panel and its tool windows fitted to the available screen area,
 * and filters application events for dialog language and Space panning. Screen changes and window
 * events only request a fit: _schedule_workspace_fit queues one for the event loop, and
 * _fit_workspace_to_screen does the work. The event filter switches the canvas's temporary pan on
 * at a Space press, and off at its release or when a window is deactivated.
 */
#include "ui/main_window/main_window.h"

#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWindow>

#include "canvas/raster_canvas.h"
#include "ui/controllers/language_choice.h"
#include "ui/i18n/apply_language.h"
#include "ui/main_window/workspace_fit.h"
#include "ui/panels/left_tools.h"
#include "ui/panels/properties_panel.h"
#include "ui/startup/failure_hooks.h"
#include "ui/windows/floating_tool_window.h"

namespace morvane {

namespace {

constexpr const char* SCREEN_SIGNALS_CONNECTED = "responsiveScreenSignalsConnected";
constexpr const char* FIT_PENDING = "workspaceFitPending";

} // namespace

// --- Screen fitting ---------------------------------------------------------------------------

void MainWindow::_configure_responsive_workspace()
{
    centralWidget()->setMinimumSize(0, 0);
    if (layout())
        layout()->setSizeConstraint(QLayout::SetNoConstraint);
    canvas->setMinimumSize(260, 150);
    properties->setMinimumWidth(190);
    // The tool rail keeps its fixed width, that of its buttons beside their scroll bar: any
    // narrower would cut them. A window too narrow for all three cuts the panel's side instead.

    if (property(SCREEN_SIGNALS_CONNECTED).toBool())
        return;
    // The mark on the window lets a second call refresh the sizes above without connecting every
    // signal twice.
    setProperty(SCREEN_SIGNALS_CONNECTED, true);
    for (QScreen* screen : QGuiApplication::screens())
        _connect_screen_signals(screen);
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect_guarded(application, &QGuiApplication::screenAdded, this, &MainWindow::_register_responsive_screen);
        connect_guarded_call(application, &QGuiApplication::screenRemoved, this,
                             [this](QScreen*) { _schedule_workspace_fit(); });
    }
}

void MainWindow::_connect_screen_signals(QScreen* screen)
{
    connect_guarded_call(screen, &QScreen::availableGeometryChanged, this,
                         [this](const QRect&) { _schedule_workspace_fit(); });
    connect_guarded_call(screen, &QScreen::geometryChanged, this, [this](const QRect&) { _schedule_workspace_fit(); });
}

void MainWindow::_register_responsive_screen(QScreen* screen)
{
    if (!screen)
        return;
    _connect_screen_signals(screen);
    _schedule_workspace_fit();
}

void MainWindow::_schedule_workspace_fit()
{
    // Requests made while one is waiting fold into it: a show event and two screen signals in the
    // same turn give one fit.
    if (property(FIT_PENDING).toBool())
        return;
    setProperty(FIT_PENDING, true);
    // With this as its context, the timer does not fire into a destroyed window.
    QTimer::singleShot(0, this, guarded([this] { _run_scheduled_workspace_fit(); }));
}

void MainWindow::_run_scheduled_workspace_fit()
{
    // Cleared before the fit, so a request raised during it queues a new one, and a fit that
    // throws does not block later ones.
    setProperty(FIT_PENDING, false);
    _fit_workspace_to_screen();
}

// Tries the native window first, then the widget's own screen, then the screen under its centre,
// and last the primary one, so the result is null only when there is no primary screen either.
QScreen* MainWindow::_screen_for_widget(const QWidget* widget)
{
    if (!widget)
        return QGuiApplication::primaryScreen();
    if (const QWindow* window = widget->windowHandle(); window && window->screen())
        return window->screen();
    if (QScreen* screen = widget->screen())
        return screen;
    if (QScreen* screen = QGuiApplication::screenAt(widget->frameGeometry().center()))
        return screen;
    return QGuiApplication::primaryScreen();
}

void MainWindow::_fit_workspace_to_screen()
{
    QScreen* screen = _screen_for_widget(this);
    if (!screen)
        return;
    const QRect area = inset_available_area(screen->availableGeometry());
    if (area.width() <= 0 || area.height() <= 0)
        return;
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (isMaximized() || isFullScreen()) {
        setMinimumSize(0, 0);
    } else {
        const WorkspaceFit fit = fit_normal_window(area, geometry());
        // The new minimum goes first because Qt bounds setGeometry by it: an old minimum width of
        // 1200 would stop a fit to 1000.
        setMinimumSize(fit.minimum_size);
        if (fit.geometry != geometry())
            setGeometry(fit.geometry);
    }
    properties->setMaximumWidth(properties_panel_max_width(area.width()));
    _fit_tool_windows();
}

void MainWindow::_fit_tool_windows()
{
    for (FloatingToolWindow* dock : findChildren<FloatingToolWindow*>(Qt::FindDirectChildrenOnly))
        dock->fit_to_screen();
}

// --- Application event filter -----------------------------------------------------------------

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Exceptions are caught here since they must not pass through Qt's event dispatch; returning
    // false lets the event go on.
    try {
        switch (event->type()) {
        case QEvent::Show:
            // Message boxes, input dialogs, our own dialogs and the tool windows alike.
            if (auto* dialog = qobject_cast<QDialog*>(watched))
                apply_language(dialog, families.find<LanguageChoice>()->code);
            return false;
        case QEvent::WindowDeactivate:
            // The release of Space may go to another window from now on, so the pan cannot wait
            // for it.
            if (canvas && canvas->temporary_pan())
                canvas->set_temporary_pan(false);
            return false;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            return _space_pan_key(*static_cast<QKeyEvent*>(event));
        default:
            return false;
        }
    } catch (...) {
        report_gui_failure(std::current_exception());
        return false;
    }
}

bool MainWindow::_space_pan_key(const QKeyEvent& key)
{
    if (key.key() != Qt::Key_Space || key.isAutoRepeat() || !canvas)
        return false;
    if (key.type() == QEvent::KeyRelease && canvas->temporary_pan()) {
        // Whatever changed since the press (modifiers, focus, pointer), its release ends the pan.
        canvas->set_temporary_pan(false);
        return true;
    }
    if (key.type() == QEvent::ShortcutOverride || key.modifiers() != Qt::NoModifier)
        return false;
    if (!(canvas->hasFocus() || canvas->underMouse()) || !_hotkeys_allowed())
        return false;
    // A press starts the pan; a release gets here only with no pan active, so it sets false again
    // and is merely consumed.
    canvas->set_temporary_pan(key.type() == QEvent::KeyPress);
    return true;
}

} // namespace morvane
