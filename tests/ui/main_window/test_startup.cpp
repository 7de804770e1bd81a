/*
 * Checks the parts that run around the start of the program: guarded handlers, the command
 * registry, the reading of environment values, crash records, the failure text and switch
 * matching. Exceptions from guarded code are collected by swapping the GUI failure hook for the
 * length of a scope. Tests that must end a process fork first; the parent then reads the wait
 * status and the log file the child left behind.
 */
#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <memory>
#include <optional>

#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <stdexcept>
#include <vector>

#include "core/health/platform.h"
#include "support/test_environment.h"
#include "ui/commands/command_registry.h"
#include "ui/startup/failure_hooks.h"
#include "ui/startup/startup.h"

using namespace morvane;

namespace {

// Sends two arguments, so one signal can serve slots that take fewer of them as well as a lambda
// that takes both.
class Emitter : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void two(int value, const QString& text);
};

class Receiver : public QObject {
    Q_OBJECT
public:
    int calls = 0;
    // Counts before it throws, so a failed call still shows in `calls`.
    void fail(int value)
    {
        ++calls;
        throw std::runtime_error("handler failed with " + std::to_string(value));
    }
    void count() { ++calls; }
};

// Captures what reaches the GUI-thread failure hook for one scope.
struct CapturedFailures {
    std::vector<std::string> messages;
    FailureHook previous;
    // The hook keeps a pointer to this object, so the object must stay where it is until the
    // destructor has put the previous hook back. Scopes may nest, as they unwind in reverse order.
    CapturedFailures()
    {
        previous = set_gui_failure_hook([this](std::exception_ptr failure) {
            try {
                // An exception_ptr can't be read directly; rethrowing it gives access to the type.
                // What doesn't derive from std::exception is kept as "?".
                std::rethrow_exception(failure);
            } catch (const std::exception& error) {
                messages.emplace_back(error.what());
            } catch (...) {
                messages.emplace_back("?");
            }
        });
    }
    ~CapturedFailures() { set_gui_failure_hook(std::move(previous)); }
};

// Runs `child` in a forked process and returns its wait status.
template <typename Child>
int in_child_process(Child child)
{
    // The child works on a copy of the parent's memory: it can read what `child` captured, but
    // results come back only through files and the wait status.
    const pid_t pid = fork();
    if (pid == 0) {
        child();
        // Ends the child here, without exit handlers or static destructors; otherwise it would go
        // on running the remaining tests. The parent then sees a normal exit, which a check for a
        // signal rejects.
        _exit(0);
    }
    int status = 0;
    // Waits for the child to end, so its log is finished when the caller opens it. The status is
    // raw and needs the WIF macros.
    waitpid(pid, &status, 0);
    return status;
}

// The records of a crash log: each the lines after its separator line.
QList<QStringList> crash_records(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    const QString separator = QStringLiteral("\n") + QString(72, QLatin1Char('=')) + QStringLiteral("\n");
    QList<QStringList> records;
    // Text before the first separator makes the whole log count as having no records, so a caller
    // that expects one fails.
    if (!text.startsWith(separator))
        return records;
    // A log of separator, A, separator, B splits into "", A and B; mid(1) drops the empty part in
    // front of the first separator.
    for (const QString& part : text.split(separator).mid(1)) {
        QStringList lines = part.split(QLatin1Char('\n'));
        // Drops the blank ends left by closing newlines, so that the last line is the failure
        // line.
        while (!lines.isEmpty() && lines.back().isEmpty())
            lines.pop_back();
        records.push_back(lines);
    }
    return records;
}

// Time line, stack (title and indented frames) and failure line of one record.
void check_record(const QStringList& lines, const QString& failure)
{
    // QVERIFY leaves this function on failure, so the accesses below can count on a time line, a
    // title and a failure line.
    QVERIFY(lines.size() >= 3);
    const QDateTime time = QDateTime::fromString(lines.front(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY2(time.isValid(), qPrintable(lines.front()));
    QVERIFY(qAbs(time.secsTo(QDateTime::currentDateTime())) < 120);
    QCOMPARE(lines.at(1), QStringLiteral("Stack (outermost call first):"));
    // Runs from the third line to the last but one. With exactly three lines it checks nothing, so
    // a stack without frames passes.
    for (qsizetype i = 2; i + 1 < lines.size(); ++i)
        QVERIFY2(lines.at(i).startsWith(QStringLiteral("  ")) && lines.at(i).size() > 2, qPrintable(lines.at(i)));
    QCOMPARE(lines.back(), failure);
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A failing handler is recorded and the emitter goes on to its next receiver.
    void guarded_connections_contain_failures()
    {
        // Declared first and so destroyed last: the hook stays in place while the connected
        // objects go away.
        CapturedFailures captured;
        Emitter emitter;
        Receiver receiver;
        // Direct connections run in the order they were made: `fail` throws, `count` still runs,
        // then the lambda throws. That gives two calls and the messages in this order.
        connect_guarded(&emitter, &Emitter::two, &receiver, &Receiver::fail);
        connect_guarded(&emitter, &Emitter::two, &receiver, &Receiver::count);
        connect_guarded_call(&emitter, &Emitter::two, &receiver, [](int, const QString& text) {
            throw std::runtime_error(text.toStdString());
        });
        Q_EMIT emitter.two(7, QStringLiteral("lambda failed"));
        QCOMPARE(receiver.calls, 2);
        QCOMPARE(captured.messages, (std::vector<std::string>{"handler failed with 7", "lambda failed"}));
    }

    void guarded_timer_callbacks()
    {
        CapturedFailures captured;
        QObject context;
        // The timer fires once QTRY_COMPARE runs the event loop. `guarded` catches the exception
        // before it can pass through Qt's event dispatch, which doesn't support that.
        QTimer::singleShot(0, &context, guarded([] { throw std::runtime_error("timer failed"); }));
        QTRY_COMPARE(captured.messages.size(), std::size_t(1));
        QCOMPARE(captured.messages.front(), std::string("timer failed"));
    }

    void commands_without_a_handler_are_disabled()
    {
        CapturedFailures captured;
        CommandRegistry commands;
        int runs = 0;
        commands.add(QStringLiteral("run"), [&runs] { ++runs; });
        commands.add(QStringLiteral("fail"), [] { throw std::runtime_error("command failed"); });
        QObject owner;
        // An id without a handler still yields an action with its text and shortcut, but a
        // disabled one. Handlers are therefore added before the actions are made.
        QAction* missing = commands.action(&owner, QStringLiteral("missing"), QStringLiteral("Missing Command"),
                                           QStringLiteral("Ctrl+M"));
        QAction* run = commands.action(&owner, QStringLiteral("run"), QStringLiteral("Run"), {}, true);
        QAction* fail = commands.action(&owner, QStringLiteral("fail"), QStringLiteral("Fail"));
        QCOMPARE(missing->text(), QStringLiteral("Missing Command"));
        QCOMPARE(missing->shortcut(), QKeySequence(QStringLiteral("Ctrl+M")));
        QVERIFY(!missing->isEnabled());
        QVERIFY(run->isEnabled() && run->isCheckable());
        run->trigger();
        // The exception ends in the failure hook and doesn't leave trigger().
        fail->trigger();
        QCOMPARE(runs, 1);
        QCOMPARE(captured.messages, std::vector<std::string>{"command failed"});
        // The result of run() tells whether a handler was found; here just the second call adds to
        // `runs`.
        QVERIFY(!commands.run(QStringLiteral("missing")));
        QVERIFY(commands.run(QStringLiteral("run")));
        QCOMPARE(runs, 2);
    }

    void opengl_samples_data()
    {
        // The optional keeps an unset variable apart from an empty one. Both give the default of
        // 4, as does text that is no whole number; numbers are limited to 0 through 8.
        QTest::addColumn<std::optional<QByteArray>>("value");
        QTest::addColumn<int>("samples");
        QTest::newRow("unset") << std::optional<QByteArray>() << 4;
        QTest::newRow("in range") << std::optional<QByteArray>("2") << 2;
        QTest::newRow("above") << std::optional<QByteArray>("12") << 8;
        QTest::newRow("below") << std::optional<QByteArray>("-3") << 0;
        QTest::newRow("blanks") << std::optional<QByteArray>(" 6 ") << 6;
        QTest::newRow("no whole number") << std::optional<QByteArray>("many") << 4;
        QTest::newRow("fraction") << std::optional<QByteArray>("2.5") << 4;
        QTest::newRow("empty") << std::optional<QByteArray>("") << 4;
        // Too large for a 32-bit int, yet treated as a number above the range and not as
        // unreadable text: 8, not 4.
        QTest::newRow("huge") << std::optional<QByteArray>("99999999999999") << 8;
    }

    void opengl_samples()
    {
        QFETCH(std::optional<QByteArray>, value);
        QFETCH(int, samples);
        // The qualifier is needed because this test slot has the same name and would hide the free
        // function.
        QCOMPARE(morvane::opengl_samples(value), samples);
    }

    void software_opengl_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("value");
        QTest::addColumn<bool>("on");
        QTest::newRow("unset") << std::optional<QByteArray>() << false;
        QTest::newRow("1") << std::optional<QByteArray>("1") << true;
        QTest::newRow("Yes with blanks") << std::optional<QByteArray>(" Yes ") << true;
        QTest::newRow("TRUE") << std::optional<QByteArray>("TRUE") << true;
        // Not among the accepted words, unlike "1", "yes" and "true", for which case and
        // surrounding blanks don't matter.
        QTest::newRow("on") << std::optional<QByteArray>("on") << false;
        QTest::newRow("0") << std::optional<QByteArray>("0") << false;
    }

    void software_opengl()
    {
        QFETCH(std::optional<QByteArray>, value);
        QFETCH(bool, on);
        QCOMPARE(software_opengl_requested(value), on);
    }

    void environment_defaults_keep_what_is_set()
    {
        using morvane::testing::EnvironmentOverride;
        EnvironmentOverride media("QT_MEDIA_BACKEND", "gstreamer");
        EnvironmentOverride platform("QT_QPA_PLATFORM", "minimal");
        EnvironmentOverride opengl("QT_OPENGL", std::nullopt);
        EnvironmentOverride software("MORVANE_FORCE_SOFTWARE_OPENGL", std::nullopt);
        // The call with false must come first: it has to leave QT_OPENGL unset, which could no
        // longer be seen after the call with true sets it.
        apply_environment_defaults(false);
        QCOMPARE(qgetenv("QT_MEDIA_BACKEND"), QByteArray("gstreamer"));
        QVERIFY(!qEnvironmentVariableIsSet("QT_OPENGL"));
        apply_environment_defaults(true);
        QCOMPARE(qgetenv("QT_QPA_PLATFORM"), QByteArray("minimal"));
        QCOMPARE(qgetenv("QT_OPENGL"), QByteArray("software"));
        QCOMPARE(qgetenv("MORVANE_FORCE_SOFTWARE_OPENGL"), QByteArray("1"));
    }

    void environment_defaults_set_the_media_backend()
    {
        morvane::testing::EnvironmentOverride media("QT_MEDIA_BACKEND", std::nullopt);
        apply_environment_defaults(false);
        QCOMPARE(qgetenv("QT_MEDIA_BACKEND"), QByteArray("ffmpeg"));
    }

    // A fatal signal leaves one record in the log and still ends the process with that signal.
    void fatal_signal_leaves_a_record()
    {
        QTemporaryDir folder;
        const QString log = folder.filePath(QStringLiteral("crash.log"));
        // The signal ends the child without running destructors, so the folder is removed by the
        // parent alone, after the log has been read.
        const int status = in_child_process([&folder] {
            health_platform::install_fatal_signal_recording(folder.path().toStdString(), "crash.log");
            std::raise(SIGSEGV);
        });
        // WTERMSIG has a meaning only when a signal ended the process, so this is checked first.
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGSEGV);
        const QList<QStringList> records = crash_records(log);
        QCOMPARE(records.size(), 1);
        check_record(records.front(), QStringLiteral("FatalSignal: SIGSEGV (invalid memory access)"));
    }

    // A failure that reaches terminate is recorded once: the abort that follows adds nothing.
    void terminate_records_the_failure_once()
    {
        const QString log = morvane::testing::sandbox_folder()
                            + QStringLiteral("/state/Morvane2D/logs/Morvane2D_crash.log");
        // Removes records already in the log, which would otherwise count towards the one expected
        // below.
        QFile::remove(log);
        const int status = in_child_process([] {
            _install_exception_recording();
            try {
                throw std::runtime_error("nobody caught this");
            } catch (...) {
                // Called inside the handler, so the exception is still the current one and
                // terminate handling can read its type and text.
                std::terminate();
            }
        });
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGABRT);
        const QList<QStringList> records = crash_records(log);
        QCOMPARE(records.size(), 1);
        check_record(records.front(), QStringLiteral("std::runtime_error: nobody caught this"));
    }

    void failure_box_names_the_log_or_says_there_is_none()
    {
        QCOMPARE(failure_box_text(QStringLiteral("/home/ann/.local/state/Morvane2D/logs/Morvane2D_crash.log")),
                 QStringLiteral("The workspace could not be opened. A diagnostic log was saved to:\n"
                                "/home/ann/.local/state/Morvane2D/logs/Morvane2D_crash.log"));
        // A null path stands for a log that couldn't be saved.
        QCOMPARE(failure_box_text(QString()),
                 QStringLiteral("The workspace could not be opened. No diagnostic log could be saved."));
    }

    void switches_are_whole_arguments()
    {
        QByteArray program("morvane2d"), exact("--startup-self-test"), longer("--startup-self-test=1");
        // Has no closing null pointer, so has_switch must keep to the count it is given.
        char* argv[] = {program.data(), longer.data(), exact.data()};
        QVERIFY(has_switch(3, argv, "--startup-self-test"));
        // A count of 2 hides the exact switch and leaves the form with "=1", which must not match
        // by its beginning.
        QVERIFY(!has_switch(2, argv, "--startup-self-test"));
        QVERIFY(!has_switch(3, argv, "--runtime-self-test"));
    }
};

MORVANE_TEST_MAIN_WITH(QApplication, TestStartup)
#include "test_startup.moc"
