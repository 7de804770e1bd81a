/*
 * Checks how ffmpeg and ffprobe are located, using small files planted in a temporary folder
 * instead of real programs. The table-driven tests turn "@" into that folder's path, override the
 * environment variables the lookup reads, and compare the returned path as text. Two further tests
 * cover the list of runtime roots and the rule that the current folder is not searched. The
 * overrides must be in place before the lookup is called.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include "support/test_environment.h"
#include "core/media/ffmpeg_locate.h"

using namespace morvane;
using morvane::testing::EnvironmentOverride;

namespace {

// Creates the parent folders too, so a row can list a deep path without preparing it. The file
// gets no execute permission on Unix, so the lookups here must accept a plain file. QVERIFY
// returns from this helper only; the calling test goes on, though the failure is recorded.
void make_file(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
}

} // namespace

// Qt Test calls each slot ending in _data first, then runs the slot of the matching name once per
// row, so every row starts with a fresh temporary folder.
class TestFfmpegLocate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row plants files below a temporary folder ("@" stands for it), sets the lookup's
    // inputs and names the winner ("" for none).
    void lookup_data()
    {
        // Values in a row are streamed in the order of these columns, and QFETCH in lookup() must
        // use the same names and types.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("explicit_path");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("search_path");
        QTest::addColumn<QString>("expected");

        // The separator differs by platform, giving "@/p1:@/p2" on Unix and a semicolon on
        // Windows.
        const QString path = QStringLiteral("@/p1") + QDir::listSeparator() + QStringLiteral("@/p2");
        QTest::newRow("explicit file wins, whatever its name")
            << QStringList{"@/x/my-encoder", "@/env/ffmpeg", "@/p1/ffmpeg"} << "@/x/my-encoder" << "@/env/ffmpeg"
            << "" << path << "@/x/my-encoder";
        QTest::newRow("missing explicit path gives way to the environment")
            << QStringList{"@/env/ffmpeg", "@/p1/ffmpeg"} << "@/x/ffmpeg" << "@/env/ffmpeg" << "" << path
            << "@/env/ffmpeg";
        // Planting "keep" makes @/x/ffmpeg a folder, so the explicit path exists but must be
        // passed over for the file in p2.
        QTest::newRow("a folder is never a program")
            << QStringList{"@/x/ffmpeg/keep", "@/p2/ffmpeg"} << "@/x/ffmpeg" << "" << "" << path << "@/p2/ffmpeg";
        // The copy under tools/ffmpeg/bin beats the one directly in the home folder, and both come
        // before the search path.
        QTest::newRow("bundled below MORVANE_HOME, in order")
            << QStringList{"@/home/ffmpeg", "@/home/tools/ffmpeg/bin/ffmpeg.exe", "@/p1/ffmpeg"} << "" << "" << "@/home"
            << path << "@/home/tools/ffmpeg/bin/ffmpeg.exe";
        // The name is tried across all folders before the next name: p1 holds only ffmpeg, so
        // ffmpeg.exe in p2 wins even though p1 is listed first.
        QTest::newRow("search path: ffmpeg.exe anywhere before ffmpeg")
            << QStringList{"@/p1/ffmpeg", "@/p2/ffmpeg.exe"} << "" << "" << "" << path << "@/p2/ffmpeg.exe";
        QTest::newRow("search path in order") << QStringList{"@/p1/ffmpeg", "@/p2/ffmpeg"} << "" << "" << "" << path
                                              << "@/p1/ffmpeg";
        QTest::newRow("nothing anywhere") << QStringList{} << "" << "" << "" << path << "";
    }

    void lookup()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, explicit_path);
        QFETCH(QString, environment);
        QFETCH(QString, home);
        QFETCH(QString, search_path);
        QFETCH(QString, expected);
        QTemporaryDir folder;
        // Takes its text by value because replace() edits in place. An empty input stays empty,
        // which keeps "" meaning no value.
        const auto real = [&folder](QString text) { return text.replace(QLatin1Char('@'), folder.path()); };
        for (const QString& file : files)
            make_file(real(file));
        // The overrides are named variables so that they live until the end of the test; an
        // unnamed temporary would be gone before find_ffmpeg() runs.
        const EnvironmentOverride env("MORVANE_FFMPEG", real(environment));
        const EnvironmentOverride home_env("MORVANE_HOME", real(home));
        const EnvironmentOverride path_env("PATH", real(search_path));
        QCOMPARE(find_ffmpeg(real(explicit_path)), real(expected));
    }

    // ffprobe beside the given ffmpeg first, then ffprobe.exe or ffprobe on the search path.
    void ffprobe_lookup_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("ffmpeg");
        QTest::addColumn<QString>("expected");
        QTest::newRow("sibling first") << QStringList{"@/bin/ffmpeg", "@/bin/ffprobe", "@/p1/ffprobe"} << "@/bin/ffmpeg"
                                       << "@/bin/ffprobe";
        QTest::newRow("no sibling: search path, .exe first")
            << QStringList{"@/bin/ffmpeg", "@/p1/ffprobe", "@/p2/ffprobe.exe"} << "@/bin/ffmpeg" << "@/p2/ffprobe.exe";
        // The ffprobe in bin must not be found, since without an ffmpeg path nothing points to
        // that folder and it is not on the search path.
        QTest::newRow("no ffmpeg given") << QStringList{"@/bin/ffprobe", "@/p2/ffprobe"} << "" << "@/p2/ffprobe";
        // Neither p1 nor p2 is created in this row, so once the folder is skipped the result is
        // empty.
        QTest::newRow("a folder named ffprobe is skipped")
            << QStringList{"@/bin/ffmpeg", "@/bin/ffprobe/keep"} << "@/bin/ffmpeg" << "";
    }

    void ffprobe_lookup()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, ffmpeg);
        QFETCH(QString, expected);
        QTemporaryDir folder;
        const auto real = [&folder](QString text) { return text.replace(QLatin1Char('@'), folder.path()); };
        for (const QString& file : files)
            make_file(real(file));
        const EnvironmentOverride path_env("PATH", real(QStringLiteral("@/p1") + QDir::listSeparator() + "@/p2"));
        QCOMPARE(find_ffprobe(real(ffmpeg)), real(expected));
    }

    // The program folder and the same folder reached another way are one root.
    void roots_are_distinct()
    {
        const QString program_folder = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
        // The added "/./" names the same folder with different text, so only a comparison of
        // resolved paths can merge the two.
        const EnvironmentOverride home_env("MORVANE_HOME", QCoreApplication::applicationDirPath() + "/./");
        const QStringList roots = ffmpeg_runtime_roots();
        QCOMPARE(roots.count(program_folder), 1);
        QCOMPARE(roots.front(), program_folder);
    }

    // A program planted in the current working folder is never picked up: not through a
    // relative path, an empty or "." entry of the search path, or a relative environment value.
    void the_working_folder_is_never_searched()
    {
        // Both file names are planted, so a search of this folder would hit whichever name it
        // tried first.
        QTemporaryDir folder;
        make_file(folder.filePath(QStringLiteral("ffmpeg")));
        make_file(folder.filePath(QStringLiteral("ffmpeg.exe")));
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder.path()));
        const EnvironmentOverride env("MORVANE_FFMPEG", "ffmpeg");
        const EnvironmentOverride home_env("MORVANE_HOME", ".");
        // On Unix this is ".::bin": a dot, an empty entry and a relative folder.
        const EnvironmentOverride path_env("PATH", QString(QStringLiteral(".") + QDir::listSeparator()
                                                           + QDir::listSeparator() + QStringLiteral("bin")));
        // The result is kept and the old folder restored before comparing, because a failing
        // QCOMPARE returns at once and would leave later tests in the temporary folder.
        const QString found = find_ffmpeg(QStringLiteral("ffmpeg"));
        QVERIFY(QDir::setCurrent(before));
        QCOMPARE(found, QString());
        QVERIFY(!ffmpeg_runtime_roots().contains(QFileInfo(folder.path()).canonicalFilePath()));
    }
};

// The application object is needed for applicationDirPath().
MORVANE_TEST_MAIN_WITH(QCoreApplication, TestFfmpegLocate)
#include "test_ffmpeg_locate.moc"
