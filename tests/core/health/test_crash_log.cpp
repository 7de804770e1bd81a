/*
 * Tests crash recording end to end: where the log lives, what a record looks like, how the log
 * rotates, and which file system layouts make recording decline. Most tests call
 * append_crash_record() and then read the file back from disk, taking the returned path as the
 * place written and an empty string as nothing written. The path helpers ask
 * application_data_dir() again at each call, so they follow the environment in force at that
 * moment. Tests share the sandbox folder, and init() clears the logs folder between them. Fatal
 * signals are raised in a forked child, so the test process survives to inspect the result.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <functional>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/health/crash_log.h"
#include "core/health/data_folder.h"
#include "core/health/platform.h"
#include "core/util/errors.h"
#include "support/test_environment.h"

using namespace morvane;
using morvane::testing::EnvironmentOverride;

namespace {

QString logs_folder()
{
    return application_data_dir() + QStringLiteral("/logs");
}

QString log_path()
{
    return logs_folder() + QLatin1Char('/') + QLatin1String(CRASH_LOG_NAME);
}

QString previous_path()
{
    return logs_folder() + QLatin1Char('/') + QLatin1String(PREVIOUS_CRASH_LOG_NAME);
}

// A file that can't be opened reads as empty bytes, so a missing log shows up as a failed
// comparison in the caller and not as a separate error.
QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces whatever the file held. Opening for writing follows a symbolic link at the path, so
// tests pass the target's own path when they refill it.
void write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Uses lstat, so a symbolic link reports its own mode and not its target's. The failure value
// 0xFFFF lies outside the 07777 mask and so can't equal a real mode.
unsigned mode_of(const QString& path)
{
    struct stat info{};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0xFFFF;
}

// Without the multiline option, ^ matches only at the start of the text. A match therefore proves
// that the text begins with a record, while what follows the timestamp line stays unchecked.
const QRegularExpression RECORD_HEAD(QStringLiteral("^\n={72}\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n"));

// Throws from a named function so that the worker test has a real exception, raised and caught on
// a thread other than the main one.
[[noreturn]] void fail_in_worker()
{
    throw std::runtime_error("boom from worker");
}

} // namespace

class TestCrashLog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs this before each test function and each data row, so logs, rotated files and
    // planted links inside the folder don't carry over to the next.
    void init()
    {
        QDir(logs_folder()).removeRecursively();
    }

    void data_folder_is_the_user_state_folder()
    {
        const QString expected = morvane::testing::sandbox_folder() + QStringLiteral("/state/Morvane2D");
        QCOMPARE(application_data_dir(), expected);
        // Asking for the path is enough to create the folder: nothing earlier in this test makes
        // it.
        QVERIFY(QFileInfo(expected).isDir());
        {
            const EnvironmentOverride state("XDG_STATE_HOME", QByteArray());
            QCOMPARE(application_data_dir(), QDir::homePath() + QStringLiteral("/.local/state/Morvane2D"));
        }
        {
            // Relative folders are not XDG folders: they would land wherever the program runs.
            const EnvironmentOverride state("XDG_STATE_HOME", "relative/state");
            QCOMPARE(application_data_dir(), QDir::homePath() + QStringLiteral("/.local/state/Morvane2D"));
        }
    }

    void record_layout()
    {
        // The message holds a line break on purpose: it must reach the file as it is, so a
        // record's length in lines isn't fixed.
        const QString written = append_crash_record(QStringLiteral("ValueError"), QStringLiteral("bad value\nsecond line"),
                                                    {QStringLiteral("main"), QStringLiteral("open_project")});
        QCOMPARE(written, log_path());
        const QString text = QString::fromUtf8(read_all(written));
        QVERIFY2(RECORD_HEAD.match(text).hasMatch(), qPrintable(text));
        // Frames appear in the order given, each indented by two spaces, and the "type: message"
        // line closes the record.
        QVERIFY(text.endsWith(QStringLiteral("\n  main\n  open_project\nValueError: bad value\nsecond line\n")));
        QCOMPARE(mode_of(written), 0600u);
        QCOMPARE(mode_of(logs_folder()), 0700u);

        // Records follow one another, each opened by its blank line.
        append_crash_record(QStringLiteral("KeyError"), QStringLiteral("x"), {});
        const QString both = QString::fromUtf8(read_all(written));
        // count() also counts overlapping matches, so a rule of 73 signs would count as two by
        // itself. Two matches for two records thus fix the rule at exactly 72 signs.
        QCOMPARE(both.count(QString(72, QLatin1Char('='))), 2);
        QVERIFY(both.startsWith(text));
        // Cutting off the first record's length leaves the second alone, which must start with its
        // own blank line and rule.
        QVERIFY2(RECORD_HEAD.match(both.mid(text.size())).hasMatch(), qPrintable(both));
        QVERIFY(both.endsWith(QStringLiteral("\nKeyError: x\n")));
    }

    void unencodable_text_becomes_question_marks()
    {
        // Two UTF-16 surrogates without partners: a high one followed by "b" and a low one at the
        // end. Each becomes one question mark, giving "a?b?".
        const QString lone = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00);
        // The emoji is U+1F600, which QString stores as two surrogates. As a proper pair it must
        // survive, so replacement can't simply hit each surrogate.
        const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80 ü");
        append_crash_record(lone, pair, {});
        QVERIFY(read_all(log_path()).endsWith("a?b?: \xF0\x9F\x98\x80 \xC3\xBC\n"));

        QCOMPARE(valid_utf8("ok \xC3\xBC"), std::string("ok \xC3\xBC"));
        // Replacement goes byte by byte: FF can't occur in UTF-8 and C3 lacks its continuation
        // byte, so two bytes give two question marks. The longer sequences below follow the same
        // count.
        QCOMPARE(valid_utf8("\xFF\xC3"), std::string("??"));
        QCOMPARE(valid_utf8("\xED\xA0\x80"), std::string("???")); // an encoded surrogate
        QCOMPARE(valid_utf8("\xC0\xAF"), std::string("??"));       // overlong
        QCOMPARE(valid_utf8("\xF4\x90\x80\x80"), std::string("????")); // beyond U+10FFFF
    }

    void worker_thread_failure_is_recorded_with_its_stack()
    {
        QString written;
        // The record is made inside the catch block because std::current_exception() is only set
        // while the exception is being handled. Reading the captured string afterwards is sound
        // because join() comes first.
        std::thread worker([&written] {
            try {
                fail_in_worker();
            } catch (...) {
                written = append_crash_record(std::current_exception());
            }
        });
        worker.join();
        QCOMPARE(written, log_path());
        const QString text = QString::fromUtf8(read_all(written));
        QVERIFY2(RECORD_HEAD.match(text).hasMatch(), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("\nstd::runtime_error: boom from worker\n")), qPrintable(text));
        // The two spaces after the heading require at least one frame, so a heading over an empty
        // stack fails.
        QVERIFY2(text.contains(QStringLiteral("Stack (outermost call first):\n  ")), qPrintable(text));
    }

    void failure_types_are_demangled()
    {
        // typeid names come without the _Z prefix that function symbols carry, as in the next
        // check. Both forms must be accepted, and text that is neither comes back unchanged.
        QCOMPARE(demangled_name(typeid(ArchiveError).name()), std::string("morvane::ArchiveError"));
        QCOMPARE(demangled_name("_ZN7morvane14reclaim_memoryEv"), std::string("morvane::reclaim_memory()"));
        QCOMPARE(demangled_name("not_mangled"), std::string("not_mangled"));

        append_crash_record(std::make_exception_ptr(ArchiveError(QStringLiteral("Das Archiv ist beschädigt."))));
        // The literal is split after \xA4 because a hex escape takes in every hex digit that
        // follows, and the "d" of "digt" is one.
        QVERIFY(read_all(log_path()).endsWith("\nmorvane::ArchiveError: Das Archiv ist besch\xC3\xA4" "digt.\n"));
        // A thrown int has a type name but no what() text, so the message part stays empty. The
        // null pointer below has no type either and gets a fixed label.
        append_crash_record(std::make_exception_ptr(42));
        QVERIFY(read_all(log_path()).endsWith("\nint: \n"));
        append_crash_record(std::exception_ptr());
        QVERIFY(read_all(log_path()).endsWith("\nunknown failure: \n"));
    }

    void stack_is_outermost_first_and_demangled()
    {
        const std::vector<std::string> stack = current_stack();
        // Returns the index of the first frame containing the text, or -1. The check below needs
        // only start >= 0, since a missing later frame gives -1 and fails its "greater than" test.
        const auto position = [&stack](const char* part) {
            for (std::size_t i = 0; i < stack.size(); ++i)
                if (stack[i].find(part) != std::string::npos)
                    return static_cast<qsizetype>(i);
            return qsizetype(-1);
        };
        const qsizetype start = position("__libc_start_main");
        // The opening bracket and the ")+" pin down the frame format: the demangled name replaces
        // the symbol in place, with the offset still after it.
        const qsizetype exec = position("(QTest::qExec(QObject*, int, char**)+");
        const qsizetype invoke = position("(QMetaMethod::invoke(QObject*");
        QVERIFY2(start >= 0 && exec > start && invoke > exec, stack.empty() ? "" : stack.front().c_str());
    }

    void concurrent_records_do_not_interleave()
    {
        // The pattern below matches one digit and the letters a to h, so more than 8 threads would
        // need a wider pattern. The total output must also stay below the rotation limit, or early
        // records would move to the previous log.
        constexpr int threads = 8;
        constexpr int records = 25;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([t] {
                for (int r = 0; r < records; ++r)
                    append_crash_record(QStringLiteral("Worker%1").arg(t), QString(300, QChar(u'a' + t)),
                                        {QStringLiteral("frame of %1").arg(t)});
            });
        for (auto& worker : workers)
            worker.join();
        const QString text = QString::fromUtf8(read_all(log_path()));
        const QStringList parts = text.split(QStringLiteral("\n") + QString(72, QLatin1Char('=')) + QStringLiteral("\n"));
        // The file opens with a separator, so the first part is empty: 8 * 25 records give 201
        // parts. The loop below therefore starts at 1.
        QCOMPARE(parts.size(), threads * records + 1);
        // The back-references tie a record together: the digit in the frame must return in the
        // type, and one letter plus 299 repeats makes the 300-character message. Text from another
        // thread would break one of them.
        const QRegularExpression whole(QStringLiteral(
            "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\nStack \\(outermost call first\\):\n  frame of (\\d)\nWorker\\1: ([a-h])\\2{299}\n$"));
        for (qsizetype i = 1; i < parts.size(); ++i)
            QVERIFY2(whole.match(parts[i]).hasMatch(), qPrintable(parts[i]));
    }

    // The size tested is that of the log before the new record is added. A log exactly at the
    // limit is still appended to, and so ends up above it.
    void rotation_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("rotated");
        QTest::newRow("at the limit") << qint64(CRASH_LOG_ROTATE_BYTES) << false;
        QTest::newRow("one byte above") << qint64(CRASH_LOG_ROTATE_BYTES + 1) << true;
    }
    void rotation()
    {
        QFETCH(qint64, size);
        QFETCH(bool, rotated);
        QVERIFY(QDir().mkpath(logs_folder()));
        const QByteArray old(size, 'o');
        write_file(log_path(), old);
        // An earlier rotated log is already there, so the rows also show that rotation replaces it
        // and that a plain append leaves it alone.
        write_file(previous_path(), "older rotation");

        QCOMPARE(append_crash_record(QStringLiteral("T"), QStringLiteral("new"), {}), log_path());
        const QByteArray now = read_all(log_path());
        if (rotated) {
            QCOMPARE(read_all(previous_path()), old);
            QVERIFY(RECORD_HEAD.match(QString::fromUtf8(now)).hasMatch());
            QVERIFY(now.endsWith("\nT: new\n"));
            // Besides the old filler, this rules out the stack heading, whose "outermost" contains
            // an "o": a record with no frames must leave the heading out.
            QVERIFY(!now.contains('o'));
        } else {
            QCOMPARE(read_all(previous_path()), QByteArray("older rotation"));
            QVERIFY(now.startsWith(old));
            QVERIFY(now.endsWith("\nT: new\n"));
        }
    }

    void failed_rotation_still_appends()
    {
        QVERIFY(QDir().mkpath(logs_folder()));
        const QByteArray old(CRASH_LOG_ROTATE_BYTES + 10, 'o');
        write_file(log_path(), old);
        // A folder under the previous-log name can be neither deleted nor replaced.
        QVERIFY(QDir().mkpath(previous_path() + QStringLiteral("/inside")));
        // Losing the rotation is accepted, losing the record is not: the log grows past its limit
        // and keeps its old content.
        QCOMPARE(append_crash_record(QStringLiteral("T"), QStringLiteral("still written"), {}), log_path());
        const QByteArray now = read_all(log_path());
        QVERIFY(now.startsWith(old));
        QVERIFY(now.endsWith("\nT: still written\n"));
    }

    void planted_links_are_not_followed()
    {
        const QString sandbox = morvane::testing::sandbox_folder();
        const QString target = sandbox + QStringLiteral("/precious.txt");
        write_file(target, "keep me");
        QVERIFY(QDir().mkpath(logs_folder()));

        // The log itself as a link.
        QVERIFY(QFile::link(target, log_path()));
        QCOMPARE(append_crash_record(QStringLiteral("T"), QStringLiteral("m"), {}), QString());
        QCOMPARE(read_all(target), QByteArray("keep me"));
        QVERIFY(QFileInfo(log_path()).isSymLink());

        // A link to a large file is not rotated either.
        write_file(target, QByteArray(CRASH_LOG_ROTATE_BYTES + 1, 'x'));
        // The target is now one byte over the limit, so a size check that followed the link would
        // trigger rotation. The checks below show that the link stays in place, no previous log
        // appears and the target keeps its size.
        QCOMPARE(append_crash_record(QStringLiteral("T"), QStringLiteral("m"), {}), QString());
        QVERIFY(QFileInfo(log_path()).isSymLink());
        QVERIFY(!QFileInfo::exists(previous_path()));
        QCOMPARE(QFileInfo(target).size(), qint64(CRASH_LOG_ROTATE_BYTES + 1));

        // The "logs" folder as a link to another folder.
        QVERIFY(QDir(logs_folder()).removeRecursively());
        const QString elsewhere = sandbox + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(QFile::link(elsewhere, logs_folder()));
        QCOMPARE(append_crash_record(QStringLiteral("T"), QStringLiteral("m"), {}), QString());
        QVERIFY(QDir(elsewhere).isEmpty());
        // Removes the link itself, so the name is free for a real folder in later tests.
        QVERIFY(QFile::remove(logs_folder()));
    }

    // The fatal-signal record goes to the folder opened at start-up, however its path is changed
    // later: a link swapped in for the folder, or a link at the log's name, sends it nowhere else.
    void fatal_signal_record_stays_in_the_opened_folder()
    {
        const QString sandbox = morvane::testing::sandbox_folder();
        const QString logs = sandbox + QStringLiteral("/fatal-logs");
        const QString moved = sandbox + QStringLiteral("/fatal-logs-moved");
        const QString elsewhere = sandbox + QStringLiteral("/fatal-elsewhere");
        for (const QString& folder : {logs, moved, elsewhere})
            QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QDir().mkpath(logs) && QDir().mkpath(elsewhere));
        // Installing opens the folder at once, so a missing one is reported here and not when a
        // signal arrives.
        QVERIFY(!health_platform::install_fatal_signal_recording(elsewhere.toStdString() + "/no-such", CRASH_LOG_NAME));

        // Installs the recording in a forked child, changes the paths, then crashes it. The result
        // is true only if SIGSEGV ended the child, so the handler must let the signal take its
        // effect after recording. Exit codes 3 (not installed) and 4 (survived the signal) both
        // give false.
        const auto crash_after = [&](const std::function<void()>& swap) {
            const pid_t child = ::fork();
            if (child == 0) {
                if (!health_platform::install_fatal_signal_recording(logs.toStdString(), CRASH_LOG_NAME))
                    ::_exit(3);
                // The swap must come after the installation and before the signal; earlier, the
                // changed path would be the one opened.
                swap();
                std::raise(SIGSEGV);
                ::_exit(4);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            return WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV;
        };

        QVERIFY(crash_after([&] {
            ::rename(QFile::encodeName(logs).constData(), QFile::encodeName(moved).constData());
            ::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(logs).constData());
        }));
        // Hidden and System make dot files and special entries count too, so a stray file of
        // either kind would be noticed.
        QVERIFY(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        // The folder was renamed after it was opened, so the record is expected under the new
        // name.
        const QByteArray record = read_all(moved + QLatin1Char('/') + QLatin1String(CRASH_LOG_NAME));
        QVERIFY(record.contains("FatalSignal: SIGSEGV"));

        // A link planted at the log's name inside the folder is not written through.
        QVERIFY(QFile::remove(logs));
        QVERIFY(QDir(moved).removeRecursively() && QDir().mkpath(logs));
        const QString precious = sandbox + QStringLiteral("/fatal-precious.txt");
        write_file(precious, "keep me");
        QVERIFY(crash_after([&] {
            ::symlink(QFile::encodeName(precious).constData(),
                      QFile::encodeName(logs + QLatin1Char('/') + QLatin1String(CRASH_LOG_NAME)).constData());
        }));
        QCOMPARE(read_all(precious), QByteArray("keep me"));
    }

    void planted_fifo_does_not_block()
    {
        QVERIFY(QDir().mkpath(logs_folder()));
        // Nothing reads from this FIFO, so a blocking write-only open would wait for a reader. A
        // regression would then show as a hanging test, not as a failed comparison.
        QCOMPARE(::mkfifo(QFile::encodeName(log_path()).constData(), 0600), 0);
        QCOMPARE(append_crash_record(QStringLiteral("T"), QStringLiteral("m"), {}), QString());
    }

    void temporary_fallback_is_private()
    {
        const QString sandbox = morvane::testing::sandbox_folder();
        write_file(sandbox + QStringLiteral("/a-file"), "x");
        const QString temp = sandbox + QStringLiteral("/tmp");
        QVERIFY(QDir(temp).removeRecursively() || !QFileInfo::exists(temp));
        QVERIFY(QDir().mkpath(temp));
        // No state folder can be made below a file.
        const EnvironmentOverride state("XDG_STATE_HOME", QFile::encodeName(sandbox + QStringLiteral("/a-file/state")));
        const EnvironmentOverride tmpdir("TMPDIR", QFile::encodeName(temp));

        // The fallback folder carries the effective user id, which keeps users who share a
        // temporary folder apart.
        const QString own = temp + QStringLiteral("/Morvane2D-") + QString::number(::geteuid());
        QCOMPARE(application_data_dir(), own);
        QCOMPARE(mode_of(own), 0700u);
        QCOMPARE(append_crash_record(QStringLiteral("T"), QStringLiteral("m"), {}),
                 own + QStringLiteral("/logs/Morvane2D_crash.log"));

        // A folder of that name that others can enter is not used.
        QVERIFY(QDir(own).removeRecursively());
        QVERIFY(QDir().mkpath(own));
        // mkpath() is subject to the umask, so the mode is set explicitly to be sure that others
        // have access.
        QVERIFY(::chmod(QFile::encodeName(own).constData(), 0777) == 0);
        // The data folder now falls back to the bare temporary folder, yet no record is written
        // there. A usable path from application_data_dir() doesn't mean that logging is possible.
        QCOMPARE(application_data_dir(), temp);
        QCOMPARE(append_crash_record(QStringLiteral("T"), QStringLiteral("m"), {}), QString());
        QVERIFY(!QFileInfo::exists(own + QStringLiteral("/logs")));

        // Nor a link planted under that name.
        QVERIFY(QDir(own).removeRecursively());
        QVERIFY(QFile::link(sandbox + QStringLiteral("/elsewhere-tmp"), own));
        QVERIFY(QDir().mkpath(sandbox + QStringLiteral("/elsewhere-tmp")));
        // The link's target exists by now, so an empty result comes from refusing the link and not
        // from a dangling one.
        QCOMPARE(append_crash_record(QStringLiteral("T"), QStringLiteral("m"), {}), QString());
        QVERIFY(QDir(sandbox + QStringLiteral("/elsewhere-tmp")).isEmpty());
    }

    void nothing_usable_writes_nothing()
    {
        const QString sandbox = morvane::testing::sandbox_folder();
        write_file(sandbox + QStringLiteral("/a-file"), "x");
        const QByteArray blocked = QFile::encodeName(sandbox + QStringLiteral("/a-file/below"));
        const EnvironmentOverride state("XDG_STATE_HOME", blocked);
        const EnvironmentOverride tmpdir("TMPDIR", blocked);
        // Both the state folder and the temporary folder lie below a regular file, so neither can
        // be created. Both overloads must then return an empty path without throwing, since an
        // exception would fail the test.
        QCOMPARE(append_crash_record(QStringLiteral("T"), QStringLiteral("m"), {}), QString());
        QCOMPARE(append_crash_record(std::make_exception_ptr(std::logic_error("x"))), QString());
        QVERIFY(!application_data_dir().isEmpty());
        QCOMPARE(read_all(sandbox + QStringLiteral("/a-file")), QByteArray("x"));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included after
// it in the same file.
MORVANE_TEST_MAIN(TestCrashLog)
#include "test_crash_log.moc"
