/*
 * Takes a main window through new, open, save and save-as, and checks the project, the files on
 * disk, the status bar and the recent list afterwards. window_for clears the stored settings,
 * builds the window and replaces its prompts with functions that answer from a Script and count
 * the questions. A test fills in the answers, calls ProjectLifecycle and reads the counts back;
 * changing an answer between two calls plays the next step. An empty path or an unset scene stands
 * for a cancelled dialog. One test uses the default prompts with real file dialogs instead.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "core/archive/project_archive.h"
#include "core/archive/zip_archive.h"
#include "core/common/settings.h"
#include "core/project/raster_project.h"
#include "support/test_environment.h"
#include "ui/controllers/history_controller.h"
#include "ui/history/text_record.h"
#include "ui/lifecycle/project_access.h"
#include "ui/lifecycle/project_prompts.h"
#include "ui/lifecycle/recent_projects.h"
#include "ui/controllers/project_lifecycle.h"
#include "ui/main_window/main_window.h"

using namespace morvane;

namespace {

const QString RECENT = QStringLiteral("recentProjects");

// What the window asked and what the test answers.
struct Script {
    // Cancel by default, so a question a test did not plan for leaves the project where it is.
    SaveChoice choice = SaveChoice::Cancel;
    QString open_path;
    QString save_path;
    bool replace = false;
    std::optional<NewProjectValues> scene =
        NewProjectValues{640, 480, 12, 48, QStringLiteral("#112233"), true};

    int save_questions = 0;
    int save_dialogs = 0;
    int replace_questions = 0;
    // Holds notices as well as failures, so an empty list means that neither was shown.
    QStringList failures;
    QStringList dialog_folders; // where each open and save dialog started
};

// The prompts keep a reference to the script, so it must outlive the window: the tests declare it
// first, and it is then destroyed after the window.
std::unique_ptr<MainWindow> window_for(Script& script)
{
    {
        // The settings are emptied and written out before the window is built, so it cannot pick
        // up recent projects from an earlier test. Settings a test needs must be stored after this
        // call.
        ApplicationSettings settings;
        settings.clear();
        settings.sync();
    }
    auto window = std::make_unique<MainWindow>();
    ProjectPrompts& prompts = window->prompts;
    prompts.save_changes = [&script](QWidget*) {
        ++script.save_questions;
        return script.choice;
    };
    prompts.open_file = [&script](QWidget*, const QString& folder) {
        script.dialog_folders.push_back(folder);
        return script.open_path;
    };
    prompts.save_file = [&script](QWidget*, const QString& folder) {
        script.dialog_folders.push_back(folder);
        ++script.save_dialogs;
        return script.save_path;
    };
    prompts.replace_file = [&script](QWidget*, const QString&) {
        ++script.replace_questions;
        return script.replace;
    };
    prompts.new_scene = [&script](QWidget*) { return script.scene; };
    prompts.failure = [&script](QWidget*, const QString& text) { script.failures.push_back(text); };
    prompts.notice = [&script](QWidget*, const QString& text) { script.failures.push_back(text); };
    return window;
}

// A failed QVERIFY returns from this helper alone; the test is marked as failed, but its body runs
// on.
void make_modified(MainWindow& window)
{
    window.project().notify_change(ProjectChange::of(ProjectChange::Settings).modifies());
    QVERIFY(project_access::modified(window.project()));
}

QString saved_file(const QString& path)
{
    RasterProject project(320, 200);
    save_project(project, path);
    return path;
}

// Opens the settings anew, so it sees what was stored and not what the window holds in memory.
QStringList recent_projects()
{
    ApplicationSettings settings;
    return stored_recent_projects(settings.value(RECENT));
}

} // namespace

class TestLifecycle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Before a replacement the prompt decides: Save saves (or, without a path, asks for a file,
    // and a cancelled dialog cancels everything), Discard goes on, Cancel stops.
    void prompt_before_replacement_data()
    {
        QTest::addColumn<SaveChoice>("choice");
        QTest::addColumn<bool>("has_path");
        QTest::addColumn<bool>("save_dialog_cancelled");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("save to the project's file") << SaveChoice::Save << true << false << true;
        QTest::newRow("save as, dialog cancelled") << SaveChoice::Save << false << true << false;
        QTest::newRow("save as a new file") << SaveChoice::Save << false << false << true;
        QTest::newRow("discard") << SaveChoice::Discard << true << false << true;
        QTest::newRow("cancel") << SaveChoice::Cancel << true << false << false;
    }
    void prompt_before_replacement()
    {
        QFETCH(SaveChoice, choice);
        QFETCH(bool, has_path);
        QFETCH(bool, save_dialog_cancelled);
        QFETCH(bool, replaced);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("before.morvane2d"));
        Script script;
        script.choice = choice;
        // An empty path is a cancelled dialog. "chosen" has no extension, so the file expected on
        // disk is "chosen.morvane2d".
        script.save_path = save_dialog_cancelled ? QString() : folder.filePath(QStringLiteral("chosen"));
        auto window = window_for(script);
        if (has_path)
            project_access::set_path(window->project(), path);
        make_modified(*window);
        const RasterProject* before = &window->project();

        window->families.find<ProjectLifecycle>()->new_project();
        QCOMPARE(script.save_questions, 1);
        QCOMPARE(&window->project() != before, replaced);
        // The dialog belongs to Save without a path; with a path Save writes straight to it, and
        // Discard and Cancel open no dialog.
        QCOMPARE(script.save_dialogs, choice == SaveChoice::Save && !has_path ? 1 : 0);
        const bool saved = choice == SaveChoice::Save && !save_dialog_cancelled;
        // Also checks the rows that must write nothing: after Discard and Cancel no file stands at
        // the project's path.
        QCOMPARE(QFile::exists(has_path ? path : folder.filePath(QStringLiteral("chosen.morvane2d"))), saved);
        QVERIFY(script.failures.isEmpty());

        // The same prompt guards closing.
        if (!replaced) {
            // Runs for the cancelled dialog and for Cancel. The same answers make confirm_save
            // return false, and the changes stay marked as unsaved.
            QVERIFY(!window->families.find<ProjectLifecycle>()->confirm_save());
            QVERIFY(project_access::modified(window->project()));
        }
    }

    // Without unsaved changes no prompt; the new scene has the dialog's values, no path, is not
    // modified, empties both stacks and keeps the title; its first Save asks for a file.
    void new_scene()
    {
        Script script;
        auto window = window_for(script);
        const QString title = window->windowTitle();
        // One entry on either stack gives the new scene something to empty. The push must not mark
        // the project as modified, or the count of questions below would be 1.
        window->families.find<HistoryController>()->push(TextUndoCommand{window->project().scene().layers().front().id, Json::object(), Json::object()});
        window->families.find<HistoryController>()->redo_stack.emplace_back(TextUndoCommand{});

        window->families.find<ProjectLifecycle>()->new_project();
        QCOMPARE(script.save_questions, 0);
        const RasterProject& project = window->project();
        QCOMPARE(project.scene().width, 640);
        QCOMPARE(project.scene().height, 480);
        QCOMPARE(project.scene().fps(), 12);
        // The script's 48 is the last frame, not a count: the scene runs from 0 to 48 and playback
        // ends there too.
        QCOMPARE(project.scene().frame_start(), 0);
        QCOMPARE(project.scene().frame_end(), 48);
        QCOMPARE(project.scene().playback_end(), 48);
        QCOMPARE(project.scene().background_color, QStringLiteral("#112233"));
        QVERIFY(project.scene().transparent_background);
        QVERIFY(project.scene().path.isEmpty() && !project.scene().modified);
        QVERIFY(window->families.find<HistoryController>()->undo_stack.empty() && window->families.find<HistoryController>()->redo_stack.empty());
        QCOMPARE(window->windowTitle(), title);
        QVERIFY(recent_projects().isEmpty());

        // The scene has no path, so Save falls back to the dialog; the empty answer cancels it and
        // makes save_project return false.
        script.save_path.clear();
        QVERIFY(!window->families.find<ProjectLifecycle>()->save_project());
        QCOMPARE(script.save_dialogs, 1);

        // A cancelled new-scene dialog leaves the project.
        script.scene.reset();
        const RasterProject* kept = &window->project();
        window->families.find<ProjectLifecycle>()->new_project();
        QCOMPARE(&window->project(), kept);
    }

    // Pairs a name from the dialog with the name written. The extension is recognised whatever its
    // letter case and kept as typed; otherwise .morvane2d is appended, even after another
    // extension.
    void save_as_names_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("no extension") << "C:/work/scene" << "C:/work/scene.morvane2d";
        QTest::newRow("extension") << "/work/scene.morvane2d" << "/work/scene.morvane2d";
        QTest::newRow("extension in capitals") << "/work/scene.MORVANE2D" << "/work/scene.MORVANE2D";
        QTest::newRow("mixed case") << "scene.Morvane2d" << "scene.Morvane2d";
        // .morvane2dvesk merely begins like the current extension, so it does not count and the
        // full one is added.
        QTest::newRow("older extension") << "scene.morvane2dvesk" << "scene.morvane2dvesk.morvane2d";
        QTest::newRow("other extension") << "scene.png" << "scene.png.morvane2d";
        QTest::newRow("extension of the folder") << "/a.morvane2d/scene" << "/a.morvane2d/scene.morvane2d";
    }
    void save_as_names()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QCOMPARE(save_as_path(chosen), written);
    }

    // The appended name is another file: replacing it is asked first, and a No writes nothing.
    void save_as_asks_before_replacing_the_appended_name()
    {
        QTemporaryDir folder;
        const QString existing = saved_file(folder.filePath(QStringLiteral("scene.morvane2d")));
        const QByteArray before = [&] {
            QFile file(existing);
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        }();
        Script script;
        // "scene" becomes "scene.morvane2d", which exists although the dialog never returned that
        // name, so the window has to ask.
        script.save_path = folder.filePath(QStringLiteral("scene"));
        auto window = window_for(script);
        make_modified(*window);

        QVERIFY(!window->families.find<ProjectLifecycle>()->save_project_as());
        QCOMPARE(script.replace_questions, 1);
        QFile file(existing);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        QVERIFY(project_access::modified(window->project()));

        script.replace = true;
        QVERIFY(window->families.find<ProjectLifecycle>()->save_project_as());
        QCOMPARE(project_access::path(window->project()), existing);
        QVERIFY(!project_access::modified(window->project()));
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Project saved and verified"));

        // A name the dialog returned with the suffix was asked about by the dialog itself.
        script.save_path = existing;
        QVERIFY(window->families.find<ProjectLifecycle>()->save_project_as());
        // The 2 are the No and the Yes above; the third save added no question.
        QCOMPARE(script.replace_questions, 2);
    }

    void save_failure_keeps_the_project_modified()
    {
        QTemporaryDir folder;
        Script script;
        auto window = window_for(script);
        // A folder that cannot exist: its name is taken by a file.
        QFile blocker(folder.filePath(QStringLiteral("taken")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The path's parent is the file "taken", so making the folder fails whatever the user's
        // rights are.
        project_access::set_path(window->project(), folder.filePath(QStringLiteral("taken/scene.morvane2d")));
        make_modified(*window);
        QVERIFY(!window->families.find<ProjectLifecycle>()->save_project());
        QCOMPARE(script.failures.size(), 1);
        // The project file, in plain words, the system's reason after them; never a temporary file.
        QCOMPARE(script.failures.front(),
                 QStringLiteral("Could not save project safely:\n%1: the folder %2 does not exist and cannot be made "
                                "(Not a directory)")
                     .arg(folder.filePath(QStringLiteral("taken/scene.morvane2d")), folder.filePath(QStringLiteral("taken"))));
        QVERIFY(project_access::modified(window->project()));
        QVERIFY(recent_projects().isEmpty());
    }

    // A file that is no archive is refused with the reader's text; the project and the recent
    // list stay.
    void open_failure_keeps_the_project()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("notes.morvane2d"));
        {
            // The inner block closes the file, so its text is on disk before the window opens it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("plain text, not a zip archive\n");
        }
        Script script;
        script.open_path = path;
        auto window = window_for(script);
        const RasterProject* before = &window->project();
        window->families.find<ProjectLifecycle>()->open_project();
        QCOMPARE(&window->project(), before);
        QCOMPARE(script.failures.size(), 1);
        // The reader's own text is not fixed here, but something must follow the heading.
        QVERIFY(script.failures.front().startsWith(QStringLiteral("Could not open project:\n")));
        QVERIFY(script.failures.front().size() > QStringLiteral("Could not open project:\n").size());
        QVERIFY(recent_projects().isEmpty());
    }

    // A drawing that cannot be read is told once, and the project opens and is remembered as usual.
    void damaged_drawing_is_told_once()
    {
        QTemporaryDir folder;
        const QString sound = folder.filePath(QStringLiteral("sound.morvane2d"));
        QString id;
        {
            RasterProject source(320, 200);
            id = source.scene().layers().front().id;
            for (const int frame : {0, 4}) {
                source.edit_image(frame, id)->fill(qRgba(0, 0, 255, 255));
                source.mark_dirty(frame, id);
            }
            save_project(source, sound);
        }
        // The same archive with frame 4's drawing replaced by bytes that are no PNG.
        const QString path = folder.filePath(QStringLiteral("damaged.morvane2d"));
        {
            // Entries are copied one by one, so the zip stays valid and only the drawing inside it
            // cannot be decoded. Overwriting bytes in the finished file could break the archive
            // and lead to the refusal tested above.
            const ZipReader from(sound);
            ZipWriter to(path, 3);
            for (const QString& name : from.entry_names())
                to.add(name, name == frame_entry_name(4, id) ? QByteArray("not a drawing") : from.read(name, 1 << 26));
            // A zip keeps its directory at the end, so the writer has to finish before the window
            // reads the file.
            to.close();
        }
        Script script;
        script.open_path = path;
        auto window = window_for(script);
        window->families.find<ProjectLifecycle>()->open_project();
        QCOMPARE(script.failures,
                 QStringList{QStringLiteral("1 drawing could not be read and shows blank:\nFrame 4 of layer \"Drawing 1\"")});
        QCOMPARE(window->project().scene().width, 320);
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Opened damaged.morvane2d"));
        QCOMPARE(recent_projects(), QStringList{path});
    }

    // An older-extension file opens, and Save writes the current format to that same path.
    void open_and_save_back()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("old.morvane2dvesk"));
        RasterProject source(320, 200, 30);
        // save_project takes the path as it stands, with no extension added, which gives a
        // readable file under the older extension.
        save_project(source, path);
        Script script;
        script.open_path = path;
        auto window = window_for(script);
        window->families.find<ProjectLifecycle>()->open_project();
        QVERIFY(script.failures.isEmpty());
        QCOMPARE(window->project().scene().width, 320);
        QCOMPARE(window->project().scene().fps(), 30);
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Opened old.morvane2dvesk"));
        QCOMPARE(recent_projects(), QStringList{path});

        make_modified(*window);
        QVERIFY(window->families.find<ProjectLifecycle>()->save_project());
        // The opened path is the save target, so no dialog appears and no extension is appended.
        // Loading the file again shows that it is still a complete project.
        QCOMPARE(script.save_dialogs, 0);
        QCOMPARE(load_project(path)->scene().fps(), 30);

        // An empty path, as a cancelled dialog returns, is passed over without a question.
        window->families.find<ProjectLifecycle>()->open_project_path(QString());
        QCOMPARE(script.save_questions, 0);
    }

    // Newest first, one entry per file, at most 50; a single stored text is a one-entry list.
    void recent_list()
    {
        QTemporaryDir folder;
        Script script;
        auto window = window_for(script);
        {
            // Stored after window_for, which clears the settings, and as a bare text instead of a
            // list.
            ApplicationSettings settings;
            settings.setValue(RECENT, QStringLiteral("/elsewhere/first.morvane2d"));
        }
        const QString a = saved_file(folder.filePath(QStringLiteral("a.morvane2d")));
        const QString b = saved_file(folder.filePath(QStringLiteral("b.morvane2d")));
        // The list grows from first to a, first, then b, a, first; opening a again moves it to the
        // front instead of adding it twice.
        window->families.find<ProjectLifecycle>()->open_project_path(a);
        window->families.find<ProjectLifecycle>()->open_project_path(b);
        window->families.find<ProjectLifecycle>()->open_project_path(a);
        QCOMPARE(recent_projects(), (QStringList{a, b, QStringLiteral("/elsewhere/first.morvane2d")}));

        // The same file under another spelling is one entry.
        window->families.find<ProjectLifecycle>()->remember_project(folder.path() + QStringLiteral("//./b.morvane2d"));
        // The other spelling normalises to b's path, so b moves to the front and the list stays at
        // 3.
        QCOMPARE(recent_projects().front(), b);
        QCOMPARE(recent_projects().size(), 3);

        // Numbers 0 to 50 are 51 entries on top of the 3 already there. The limit of 50 keeps 50
        // down to 1 and drops /p/0 with the older three. The files need not exist to be
        // remembered.
        for (int i = 0; i < 51; ++i)
            window->families.find<ProjectLifecycle>()->remember_project(QStringLiteral("/p/%1.morvane2d").arg(i));
        const QStringList full = recent_projects();
        QCOMPARE(full.size(), RECENT_PROJECT_LIMIT);
        QCOMPARE(full.front(), QStringLiteral("/p/50.morvane2d"));
        QCOMPARE(full.back(), QStringLiteral("/p/1.morvane2d"));
    }

    // The open and save dialogs start in the current project's folder, else in the folder of the
    // newest recent project that still has one, else in the documents (or home) folder.
    void dialogs_start_in_the_project_folder()
    {
        QTemporaryDir root;
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // Worked out by the rule under test, since a machine may have no documents folder.
        const QString fallback = QFileInfo(documents).isDir() ? documents : QDir::homePath();
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("recent")));
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("current")));
        const QString recent = QFileInfo(root.filePath(QStringLiteral("recent"))).absoluteFilePath();
        const QString current = QFileInfo(root.filePath(QStringLiteral("current"))).absoluteFilePath();
        // Its folder is never made, so this entry must be skipped although it is the newest.
        const QString gone = root.filePath(QStringLiteral("gone/old.morvane2d"));

        Script script;
        auto window = window_for(script);
        // open_path stays empty in this test, so open_project records its starting folder and then
        // stops as cancelled.
        window->families.find<ProjectLifecycle>()->open_project();
        {
            ApplicationSettings settings;
            settings.setValue(RECENT, QStringList{gone, recent + QStringLiteral("/a.morvane2d")});
        }
        window->families.find<ProjectLifecycle>()->open_project();
        script.save_path = current + QStringLiteral("/b.morvane2d");
        // This dialog still starts in the recent folder, as the project gets its path from this
        // very save; the two calls after it start in current.
        QVERIFY(window->families.find<ProjectLifecycle>()->save_project_as());
        window->families.find<ProjectLifecycle>()->open_project();
        window->families.find<ProjectLifecycle>()->save_project_as();
        QCOMPARE(script.dialog_folders, (QStringList{fallback, recent, recent, current, current}));
    }

    // The real dialogs open where they are told, large enough for their columns.
    void file_dialogs_open_in_the_folder_given_and_large()
    {
        QTemporaryDir folder;
        const ProjectPrompts prompts = default_project_prompts();
        for (const auto& ask : {prompts.open_file, prompts.save_file}) {
            QString started;
            QSize size;
            // The dialog blocks in an event loop of its own, so the timer is set before the call
            // and fires inside it. It notes folder and size, then rejects, which makes ask return
            // an empty path.
            QTimer::singleShot(0, qApp, [&] {
                if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                    started = dialog->directory().absolutePath();
                    size = dialog->size();
                    dialog->reject();
                }
            });
            QCOMPARE(ask(nullptr, folder.path()), QString());
            QCOMPARE(started, QDir(folder.path()).absolutePath());
            // 960 x 600 is cut to nine tenths of the free screen: 1024 x 600 allows 922 x 540, so
            // the dialog gets that size.
            const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size() * 0.9;
            QCOMPARE(size, QSize(960, 600).boundedTo(screen));
        }
    }

    void recent_normal_forms_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("normal");
        QTest::newRow("plain") << "/a/b.morvane2d" << "/a/b.morvane2d";
        QTest::newRow("repeated separators") << "/a//b///c.morvane2d" << "/a/b/c.morvane2d";
        QTest::newRow("dot segments") << "/a/./b/./c.morvane2d" << "/a/b/c.morvane2d";
        // /a may be a symbolic link, and then /a/../b need not be /b, so the dots have to stay.
        QTest::newRow("dot-dot kept") << "/a/../b.morvane2d" << "/a/../b.morvane2d";
        QTest::newRow("relative") << "./x/./y.morvane2d" << "x/y.morvane2d";
        QTest::newRow("trailing separator") << "/a/b/" << "/a/b";
    }
    void recent_normal_forms()
    {
        QFETCH(QString, path);
        QFETCH(QString, normal);
        // Expected values are written with forward slashes and turned into the platform's own
        // separators here.
        QCOMPARE(recent_normal_form(path), QDir::toNativeSeparators(normal));
    }
};

MORVANE_TEST_MAIN_WITH(QApplication, TestLifecycle)
#include "test_lifecycle.moc"
