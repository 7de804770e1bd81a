// The per-user folders, the thumbnail cache's files and the settings store against what a
// hostile folder or environment holds: FIFOs, links, devices, huge files, a full disk, odd
// XDG and HOME values.

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <optional>

#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/common/cache_file.h"
#include "core/common/settings.h"
#include "core/common/user_folders.h"
#include "support/test_environment.h"

using namespace morvane;
using morvane::testing::EnvironmentOverride;

namespace {

// Converts a path to the bytes that the POSIX calls expect. Callers use constData() within the
// same expression, since the temporary array is gone after it.
QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

bool make_fifo(const QString& path)
{
    return ::mkfifo(encoded(path).constData(), 0600) == 0;
}

// A short write counts as failure too, because the number of bytes written is compared with the
// number asked for.
bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Returns a marker text if the file cannot be opened, so that a failed comparison tells this apart
// from an empty file.
QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Uses lstat, which looks at the name itself: a link to a regular file gives false. The write
// tests rely on that to see that a link was replaced and not followed.
bool is_regular_file(const QString& path)
{
    struct stat info{};
    return ::lstat(encoded(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// Runs `work` on a thread and waits at most 10 s. Should it still wait then (on a FIFO), the
// FIFO at `fifo` is opened for writing and closed, which lets a blocked reader go on, so that
// the failure is reported instead of hanging the test.
bool finishes_promptly(const std::function<void()>& work, const QString& fifo)
{
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
        return true;
    // Opening for reading and writing without blocking does not wait for a partner on Linux. The
    // brief writer releases a reader stuck in open, and closing it then gives that reader the end
    // of the file.
    const int fd = ::open(encoded(fifo).constData(), O_RDWR | O_NONBLOCK);
    if (fd >= 0)
        ::close(fd);
    // The work holds references to the caller's local variables, so it has to be over before this
    // function returns. Ending late still counts as failure.
    done.wait();
    return false;
}

QString password_home()
{
    // The entry lies in storage that a later call may overwrite, so the folder is copied into a
    // QString at once. A user without an entry gives an empty text.
    const passwd* entry = ::getpwuid(::geteuid());
    return entry && entry->pw_dir ? QFile::decodeName(entry->pw_dir) : QString();
}

} // namespace

class TestUserFiles : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> work;

    // Paths are relative to the temporary folder of the running test, so two tests can use the
    // same names without meeting.
    QString at(const QString& relative) const { return work->filePath(relative); }

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row. Assigning the new folder
    // destroys the previous QTemporaryDir, which removes its contents.
    void init()
    {
        work = std::make_unique<QTemporaryDir>(morvane::testing::sandbox_folder() + QStringLiteral("/files-XXXXXX"));
        QVERIFY(work->isValid());
    }

    // --- Folders -------------------------------------------------------------------------------

    void folders_follow_the_xdg_rules_data()
    {
        // The enum goes through the table as an int, which needs no metatype declaration, and is
        // cast back in the test.
        QTest::addColumn<int>("kind_value");
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QString>("below_home");
        QTest::newRow("settings") << int(UserFolder::Config) << QByteArray("XDG_CONFIG_HOME") << ".config";
        QTest::newRow("cache") << int(UserFolder::Cache) << QByteArray("XDG_CACHE_HOME") << ".cache";
        QTest::newRow("data") << int(UserFolder::Data) << QByteArray("XDG_DATA_HOME") << ".local/share";
        QTest::newRow("state") << int(UserFolder::State) << QByteArray("XDG_STATE_HOME") << ".local/state";
    }
    void folders_follow_the_xdg_rules()
    {
        QFETCH(int, kind_value);
        const auto kind = static_cast<UserFolder>(kind_value);
        QFETCH(QByteArray, variable);
        QFETCH(QString, below_home);
        // This folder is not created: the lookup is expected to work on the text of the variables
        // alone.
        const QString home = at(QStringLiteral("home"));
        const EnvironmentOverride home_variable("HOME", home);
        {
            // An absolute value is taken as it stands, without adding the folder name used below
            // HOME.
            const EnvironmentOverride absolute(variable.constData(), at(QStringLiteral("xdg")));
            QCOMPARE(user_folder_text(kind), at(QStringLiteral("xdg")));
        }
        // Relative and empty values are ignored: they would land in the working folder.
        for (const char* ignored : {"rel/config", "", "."}) {
            const EnvironmentOverride value(variable.constData(), ignored);
            QCOMPARE(user_folder_text(kind), home + QLatin1Char('/') + below_home);
        }
        // nullopt removes the variable altogether, which is a different case from the empty value
        // in the loop above.
        const EnvironmentOverride unset(variable.constData(), std::nullopt);
        QCOMPARE(user_folder_text(kind), home + QLatin1Char('/') + below_home);

        // Without a usable HOME the password database names the home folder, never "/".
        const QString passwd_home = password_home();
        // Without a home folder in the password database there is nothing to compare the fallback
        // with, so the rest is skipped.
        if (passwd_home.isEmpty() || passwd_home == QLatin1String("/"))
            QSKIP("the password database names no home folder for this user");
        for (const std::optional<QByteArray>& value : {std::optional<QByteArray>(), std::optional<QByteArray>(""),
                                                       std::optional<QByteArray>("relative/home")}) {
            // Which constructor is needed depends on the loop value, so the override is built on
            // the heap; the pointer keeps it in force until the end of the round.
            const auto no_home = value ? std::make_unique<EnvironmentOverride>("HOME", *value)
                                       : std::make_unique<EnvironmentOverride>("HOME", std::nullopt);
            QCOMPARE(user_home_text(), passwd_home);
            QCOMPARE(user_folder_text(kind), passwd_home + QLatin1Char('/') + below_home);
        }
    }

    void settings_file_lies_in_the_resolved_folder()
    {
        const EnvironmentOverride home("HOME", at(QStringLiteral("home")));
        // A relative value is ignored, so the expected path comes from HOME and .config.
        const EnvironmentOverride config("XDG_CONFIG_HOME", "rel/config");
        QCOMPARE(application_settings_file(), at(QStringLiteral("home/.config/Morvane/Morvane2D.conf")));
    }

    // --- Reading cache files -------------------------------------------------------------------

    void reading_refuses_what_is_not_a_small_regular_file()
    {
        const QString folder = at(QStringLiteral("cache"));
        QVERIFY(QDir().mkpath(folder));
        const QString user_file = at(QStringLiteral("user.txt"));
        QVERIFY(write_file(user_file, "the user's own words"));
        QVERIFY(write_file(folder + QStringLiteral("/good.png"), "picture"));
        // One byte over the limit of 100 used below. The same file is read with a limit of 101 as
        // well, which shows that the limit itself is still allowed.
        QVERIFY(write_file(folder + QStringLiteral("/large.png"), QByteArray(101, 'x')));
        QVERIFY(make_fifo(folder + QStringLiteral("/fifo.png")));
        // Reading this device never reaches an end, so a reader without a limit would not return.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), folder + QStringLiteral("/device.png")));
        // The target is an ordinary file well under the limit, so only being a link can get this
        // name refused.
        QVERIFY(QFile::link(user_file, folder + QStringLiteral("/linked.png")));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/folder.png")));
        // 3 GB that take no room on disk.
        const QString sparse = folder + QStringLiteral("/sparse.png");
        QVERIFY(write_file(sparse, {}));
        // Growing the empty file with truncate leaves a hole that reports 3221225472 bytes; the LL
        // is needed because that does not fit an int.
        QVERIFY(::truncate(encoded(sparse).constData(), 3LL << 30) == 0);

        QCOMPARE(read_cache_file(folder, QStringLiteral("good.png"), 100), std::optional<QByteArray>("picture"));
        QCOMPARE(read_cache_file(folder, QStringLiteral("missing.png"), 100), std::nullopt);
        QCOMPARE(read_cache_file(folder, QStringLiteral("large.png"), 100), std::nullopt);
        QCOMPARE(read_cache_file(folder, QStringLiteral("large.png"), 101), std::optional<QByteArray>(QByteArray(101, 'x')));
        QCOMPARE(read_cache_file(folder, QStringLiteral("device.png"), 100), std::nullopt);
        QCOMPARE(read_cache_file(folder, QStringLiteral("linked.png"), 100), std::nullopt);
        QCOMPARE(read_cache_file(folder, QStringLiteral("folder.png"), 100), std::nullopt);
        QCOMPARE(read_cache_file(folder, QStringLiteral("sparse.png"), 100), std::nullopt);
        // Starts with a value, so that the nullopt expected below can only have come from the
        // call.
        std::optional<QByteArray> from_fifo = QByteArray("unread");
        // Opening a FIFO for reading normally waits for a writer, and none exists here; the helper
        // turns such a wait into a failed check.
        QVERIFY(finishes_promptly([&] { from_fifo = read_cache_file(folder, QStringLiteral("fifo.png"), 100); },
                                  folder + QStringLiteral("/fifo.png")));
        QCOMPARE(from_fifo, std::nullopt);

        // A cache folder swapped for a link is not read through.
        QVERIFY(QFile::link(folder, at(QStringLiteral("linked-cache"))));
        // good.png was read through the real folder above, so the refusal here is due to the link
        // alone.
        QCOMPARE(read_cache_file(at(QStringLiteral("linked-cache")), QStringLiteral("good.png"), 100), std::nullopt);
    }

    // --- Writing cache files -------------------------------------------------------------------

    void writing_replaces_planted_links_and_never_follows_them()
    {
        const QString folder = at(QStringLiteral("cache"));
        QVERIFY(QDir().mkpath(folder));
        const QString user_file = at(QStringLiteral("user.txt"));
        QVERIFY(write_file(user_file, "the user's own words"));
        QVERIFY(QFile::link(user_file, folder + QStringLiteral("/linked.png")));
        // The target's folder does not exist. Following the link would fail or create something
        // under nowhere, and the check after the loop rules out the second.
        QVERIFY(QFile::link(at(QStringLiteral("nowhere/made.png")), folder + QStringLiteral("/dangling.png")));
        QVERIFY(make_fifo(folder + QStringLiteral("/fifo.png")));

        for (const QString name : {"linked.png", "dangling.png", "fifo.png", "new.png"}) {
            QVERIFY2(write_cache_file(folder, name, "cache bytes"), qPrintable(name));
            // Had the write gone through the link, the name would still be a link and fail here,
            // even though reading it would give the right bytes.
            QVERIFY2(is_regular_file(folder + QLatin1Char('/') + name), qPrintable(name));
            QCOMPARE(read_all(folder + QLatin1Char('/') + name), QByteArray("cache bytes"));
        }
        QCOMPARE(read_all(user_file), QByteArray("the user's own words"));
        QVERIFY(!QFileInfo::exists(at(QStringLiteral("nowhere"))));
        // Exactly the four names of the loop. Hidden entries are counted too, so a leftover
        // temporary would show.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(), 4);

        // A cache folder swapped for a link: nothing is written anywhere.
        const QString elsewhere = at(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(QFile::link(elsewhere, at(QStringLiteral("linked-cache"))));
        QVERIFY(!write_cache_file(at(QStringLiteral("linked-cache")), QStringLiteral("a.png"), "bytes"));
        // The return value alone would not reveal a file left behind in the link's target, so the
        // target is inspected as well.
        QVERIFY(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    }

    // A disk that fills up during the write (here a file size limit, which fails the write
    // the same way) leaves neither the cache file nor its temporary behind.
    void a_full_disk_leaves_no_file()
    {
        const QString folder = at(QStringLiteral("cache"));
        QVERIFY(QDir().mkpath(folder));
        // Written before the limit is lowered, so that a failing replacement has an earlier
        // picture to preserve.
        QVERIFY(write_cache_file(folder, QStringLiteral("kept.png"), "earlier picture"));
        rlimit before{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &before) == 0);
        // Passing the limit raises SIGXFSZ, which by default ends the process. With the signal
        // ignored the write returns an error instead, as it would on a full disk.
        const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = before;
        // Only the soft limit is lowered, since an ordinary process may raise that again up to the
        // unchanged hard limit. The 64 KiB written below are sixteen times the 4096 allowed.
        small.rlim_cur = 4096;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        // The results are kept and checked only after the limit is back: a failing QVERIFY returns
        // at once and would leave the limit in place for the following tests.
        const bool big = write_cache_file(folder, QStringLiteral("big.png"), QByteArray(64 * 1024, 'p'));
        const bool replaced = write_cache_file(folder, QStringLiteral("kept.png"), QByteArray(64 * 1024, 'p'));
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previous_handler);
        QVERIFY(!big);
        QVERIFY(!replaced);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("kept.png")});
        // A failed replacement must leave the old picture whole, so the existing file may not be
        // touched until the new bytes are complete.
        QCOMPARE(read_all(folder + QStringLiteral("/kept.png")), QByteArray("earlier picture"));
    }

    // --- Settings store ------------------------------------------------------------------------

    void settings_store_checks()
    {
        const QString folder = at(QStringLiteral("config/Morvane"));
        const QString file = folder + QStringLiteral("/Morvane2D.conf");
        QCOMPARE(settings_store_problem(file), QString()); // nothing there yet
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(write_file(at(QStringLiteral("dotfiles.conf")), "[General]\n"));
        QVERIFY(QFile::link(at(QStringLiteral("dotfiles.conf")), file)); // a link to a file is fine
        QCOMPARE(settings_store_problem(file), QString());
        QVERIFY(make_fifo(file + QStringLiteral(".lock")));
        // The message has to name the lock file and not just the settings file, so the text
        // searched for includes the suffix.
        QVERIFY(settings_store_problem(file).contains(file + QStringLiteral(".lock")));
        QVERIFY(QFile::remove(file + QStringLiteral(".lock")));
        // Removes the link itself; the file it points to stays.
        QVERIFY(QFile::remove(file));
        QVERIFY(make_fifo(file));
        QVERIFY(settings_store_problem(file).contains(file));
        QVERIFY(QFile::remove(file));
        // A link was accepted above, so here it is the target that decides: a device in place of a
        // file is reported.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), file));
        QVERIFY(!settings_store_problem(file).isEmpty());

        const QString fifo_folder = at(QStringLiteral("fifo-config/Morvane"));
        QVERIFY(QDir().mkpath(at(QStringLiteral("fifo-config"))));
        // This time the FIFO takes the place of the folder, and the message is expected to name
        // the folder.
        QVERIFY(make_fifo(fifo_folder));
        QVERIFY(settings_store_problem(fifo_folder + QStringLiteral("/Morvane2D.conf")).contains(fifo_folder));
    }

    // Last: once refused, the store stays refused for the rest of the process.
    void a_fifo_settings_file_runs_on_defaults()
    {
        const QString file = application_settings_file();
        // Has to come before anything is created: the FIFO may only be placed in the sandbox, not
        // in the user's own configuration.
        QVERIFY(file.startsWith(morvane::testing::sandbox_folder()));
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        // mkfifo fails if the name already exists, so this also requires that no earlier test has
        // left a settings file here.
        QVERIFY(make_fifo(file));
        // Shows that nothing has been refused in this process yet, so the problem found later
        // stems from the FIFO.
        QVERIFY(unusable_settings_problem().isEmpty());

        // These start with the opposite of what is expected, so values that the thread did not set
        // would fail the checks.
        bool used_store = true;
        QVariant read_back;
        QSettings::Status status = QSettings::NoError;
        // Runs on a thread because opening the FIFO as a settings file could wait without end. The
        // handle is created, used and destroyed there.
        QVERIFY(finishes_promptly(
            [&] {
                ApplicationSettings settings;
                used_store = settings.uses_store();
                settings.setValue(QStringLiteral("lowMemory"), true);
                settings.sync();
                // Taken after sync(): the status has to say that nothing was stored, although the
                // value can still be read back from the handle.
                status = settings.status();
                read_back = settings.value(QStringLiteral("lowMemory"));
            },
            file));
        QVERIFY(!used_store);
        QCOMPARE(read_back.toBool(), true); // kept for the run
        QCOMPARE(status, QSettings::AccessError);
        QVERIFY(unusable_settings_problem().contains(file));

        // The FIFO is left alone and nothing was written beside it.
        struct stat info{};
        QVERIFY(::lstat(encoded(file).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
        // The FIFO is the only entry, so no lock file or temporary was made next to it.
        QCOMPARE(QDir(QFileInfo(file).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                                 | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(file).fileName()});

        // Later handles keep to the defaults without looking again.
        QVERIFY(QFile::remove(file));
        ApplicationSettings later;
        QVERIFY(!later.uses_store());
    }
};

MORVANE_TEST_MAIN(TestUserFiles)
#include "test_user_files.moc"
