#include <QtTest>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_environment.h"
#include "ui/startup/failure_hooks.h"
#include "ui/startup/morvane_application.h"

using namespace morvane;

namespace {

// Fails in its event handler, as a handler the guards do not cover might.
class FailingObject : public QObject {
public:
    int seen = 0;
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        ++seen;
        throw std::runtime_error("event handler failed");
    }
};

} // namespace

class TestApplication : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The application's event delivery catches what escapes a handler, hands it to the failure
    // hook, and the event loop goes on with the next event.
    void escaping_failures_reach_the_hook()
    {
        std::vector<std::string> messages;
        FailureHook previous = set_gui_failure_hook([&messages](std::exception_ptr failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& error) {
                messages.emplace_back(error.what());
            }
        });
        FailingObject object;
        QEvent direct(QEvent::User);
        QVERIFY(!QCoreApplication::sendEvent(&object, &direct));
        QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
        QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
        QCoreApplication::processEvents();
        set_gui_failure_hook(std::move(previous));
        QCOMPARE(object.seen, 3);
        QCOMPARE(messages, std::vector<std::string>(3, "event handler failed"));
    }
};

MORVANE_TEST_MAIN_WITH(MorvaneApplication, TestApplication)
#include "test_application.moc"
