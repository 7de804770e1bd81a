/*
 * Wraps Qt's event delivery in a catch-all, so an exception from a receiver ends that one delivery
 * instead of unwinding the event loop.
 */
#include "ui/startup/morvane_application.h"

#include "ui/startup/failure_hooks.h"

namespace morvane {

MorvaneApplication::MorvaneApplication(int& argc, char** argv) : QApplication(argc, argv) { }

bool MorvaneApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        report_gui_failure(std::current_exception());
        return false;
    }
}

} // namespace morvane
