/*
 * Checks the project gallery dialog from the files it finds to the cards, cached pictures and
 * signals it produces. A test describes archives and plain files in a Manifest, has a Python
 * script write them, puts recent paths and folders in its own settings and only then creates the
 * dialog, which scans while it is constructed. Pictures come later: the event loop works through a
 * thumbnail queue and a separate writer stores cache files. Tests therefore wait for the queue to
 * empty first and for the writer second. A fresh work folder, settings file and cleared cache
 * before each test keep results from leaking into the next.
 */
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <optional>

#include <sys/stat.h>

#include "support/test_environment.h"
#include "ui/dialogs/gallery_cards.h"
#include "ui/dialogs/project_manager_dialog.h"

using namespace morvane;
using morvane::testing::EnvironmentOverride;

namespace {

// Runs the fixture script; its standard output, or none when it failed.
std::optional<QByteArray> python(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(QStringLiteral("python3"), QStringList{QStringLiteral(GALLERY_FIXTURE_SCRIPT)} + arguments);
    if (!process.waitForStarted(10000))
        return std::nullopt;
    process.write(input);
    // Closing the channel gives the script its end of input; one that reads everything first would
    // otherwise wait until the time limit.
    process.closeWriteChannel();
    // A timeout, a crash and a non-zero exit code all count as failure, and the script's error
    // output goes to the test log so the cause can be seen.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s", process.readAllStandardError().constData());
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

// Collects what should exist on disk; nothing is written until build(). A later manifest may name
// the same path again, which is how tests imitate a project being saved anew.
struct Manifest {
    QJsonArray archives;
    QJsonArray files;

    // Tests pass falling `mtime` values where the order of the cards matters, because existing
    // projects are shown newest first. Without a value the key is left out of the manifest
    // altogether.
    void archive(const QString& path, const QJsonArray& entries, std::optional<double> mtime = std::nullopt)
    {
        QJsonObject archive{{"path", path}, {"entries", entries}};
        if (mtime)
            archive.insert("mtime", *mtime);
        archives.append(archive);
    }
    void file(const QString& path, const QString& text, std::optional<double> mtime = std::nullopt)
    {
        QJsonObject file{{"path", path}, {"text", text}};
        if (mtime)
            file.insert("mtime", *mtime);
        files.append(file);
    }
    bool build() const
    {
        const QJsonObject manifest{{"archives", archives}, {"files", files}};
        // Every kind of script failure becomes false. Callers verify it at once, so a broken setup
        // is not mistaken for a fault in the dialog.
        return python({QStringLiteral("build")}, QJsonDocument(manifest).toJson(QJsonDocument::Compact)).has_value();
    }
};

// The content is given as JSON here; entries that must be malformed use "text" or "base64"
// instead, so that their exact bytes reach the archive.
QJsonObject description(const QString& name, const QJsonObject& json) { return {{"name", name}, {"json", json}}; }
QJsonObject project_json(const QJsonObject& json) { return description(QStringLiteral("project.json"), json); }
QJsonObject solid_png(const QString& name, int width, int height, const QColor& colour)
{
    // The alpha digits go behind the colour, padded to two: QColor(220, 20, 30) becomes
    // "#dc141eff". Qt's own form with alpha would put them in front.
    const QString rgba = colour.name(QColor::HexRgb) + QStringLiteral("%1").arg(colour.alpha(), 2, 16, QLatin1Char('0'));
    return {{"name", name}, {"png", QJsonArray{width, height, rgba}}};
}
QJsonObject huge_png(const QString& name, int width, int height)
{
    // Only a width and a height are passed, no colour, so a picture can claim 100000 x 100000
    // without the test having to produce that many pixels.
    return {{"name", name}, {"png_header", QJsonArray{width, height}}};
}

// Names are read in row order, so comparing the list checks the sorting as well as the contents.
QStringList card_names(const ProjectManagerDialog& dialog)
{
    QStringList names;
    for (int row = 0; row < dialog.gallery->count(); ++row)
        names.append(dialog.gallery->item(row)->text());
    return names;
}

// Looks for the text a card displays and returns the first match, or null when there is none. The
// helpers below dereference the result, so they need a name that is really shown.
QListWidgetItem* card(const ProjectManagerDialog& dialog, const QString& name)
{
    for (int row = 0; row < dialog.gallery->count(); ++row) {
        if (dialog.gallery->item(row)->text() == name)
            return dialog.gallery->item(row);
    }
    return nullptr;
}

GalleryMetadata card_metadata(const QListWidgetItem* item)
{
    return item->data(CARD_METADATA_ROLE).value<GalleryMetadata>();
}

// Asks the icon for its picture in the given mode, at thumbnail size, in one fixed format so that
// two results can be compared directly.
QImage card_image(const QListWidgetItem* item, QIcon::Mode mode = QIcon::Normal)
{
    return item->icon()
        .pixmap(QSize(THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT), mode)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

// Compares each channel with an inclusive tolerance, which absorbs the rounding of scaling and
// blending. Alpha is not looked at.
bool near(QColor a, QColor b, int tolerance = 2)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

QStringList cache_files(const QString& folder)
{
    // Only regular, visible files are listed, sorted by name; a folder that does not exist gives
    // an empty list.
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Answers the next modal message box with OK and keeps what it showed.
struct MessageWatch {
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    int seen = 0;

    // Has to be called before the action that opens the box. A modal box runs its own event loop
    // and the call that opened it does not return until it closes, so only a timer that keeps
    // firing inside that loop can answer it.
    void arm()
    {
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // With no box yet the timer simply tries again 10 ms later. It ends only after
            // answering one, so this object must live until then.
            if (!box)
                return;
            // The texts are copied before accept(), since the box may be gone once its loop ends.
            title = box->windowTitle();
            text = box->text();
            format = box->textFormat();
            ++seen;
            box->accept();
            // The timer is inside its own signal here, so it is deleted later instead of
            // immediately.
            timer->deleteLater();
        });
        timer->start();
    }
};

// Picks `text` from the next popup menu.
void choose_from_next_menu(const QString& text, bool* shown)
{
    // Works like MessageWatch: the menu blocks its caller, so the choice is made from a timer that
    // was started beforehand. An unused timer stays armed and will answer whichever popup menu
    // comes next.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [text, shown, timer] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        *shown = true;
        for (QAction* action : menu->actions()) {
            if (action->text() == text)
                menu->setActiveAction(action);
        }
        // Return triggers the action made active above and closes the menu, which lets the blocked
        // caller continue.
        QTest::keyClick(menu, Qt::Key_Return);
        timer->deleteLater();
    });
    timer->start();
}

// Replaces the folder chooser with a list of prepared answers, taken from the front, one for each
// call. An empty text means the user cancelled, and so does a list that has run out.
class ScriptedGallery final : public ProjectManagerDialog {
public:
    using ProjectManagerDialog::ProjectManagerDialog;
    QStringList answers;

protected:
    QString _choose_folder() override { return answers.isEmpty() ? QString() : answers.takeFirst(); }
};

} // namespace

class TestGallery : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<QSettings> store;

    // Only builds a path inside the work folder; nothing is created there.
    QString at(const QString& relative) const { return work->filePath(relative); }

    // The cache lies outside the work folder, so removing that folder does not empty it. init()
    // calls this before each test.
    void clear_cache() { QDir(gallery_cache_folder()).removeRecursively(); }

private Q_SLOTS:
    void init()
    {
        // QTemporaryDir replaces the X letters with a unique suffix, so every test gets a folder
        // of its own.
        work = std::make_unique<QTemporaryDir>(morvane::testing::sandbox_folder() + QStringLiteral("/gallery-XXXXXX"));
        QVERIFY(work->isValid());
        store = std::make_unique<QSettings>(at(QStringLiteral("gallery.ini")), QSettings::IniFormat);
        clear_cache();
    }

    void cleanup()
    {
        // The settings go first: destroying them writes pending changes to gallery.ini, which lies
        // in the folder that the next line deletes.
        store.reset();
        work.reset();
    }

    void candidates()
    {
        const QString root = at(QStringLiteral("projects"));
        const QString elsewhere = at(QStringLiteral("elsewhere"));
        Manifest manifest;
        // Short texts are enough here, as being listed depends on the path and not on the content.
        // The files that should be found are dated 5000 down to 2000, which fixes their order.
        manifest.file(root + QStringLiteral("/a.morvane2d"), QStringLiteral("a"), 5000);
        manifest.file(root + QStringLiteral("/sub/b.morvane2dvesk"), QStringLiteral("b"), 4000);
        manifest.file(root + QStringLiteral("/sub/deeper/c.morvane2d"), QStringLiteral("c"), 3000);
        // The files that must not appear are dated 9000, so any one wrongly accepted would head
        // the list. This one shows that the suffix is matched with its case.
        manifest.file(root + QStringLiteral("/UPPER.MORVANE2D"), QStringLiteral("no"), 9000);
        manifest.file(root + QStringLiteral("/notes.morvane2d.bak"), QStringLiteral("no"), 9000);
        manifest.file(elsewhere + QStringLiteral("/linked.morvane2d"), QStringLiteral("no"), 9000);
        manifest.file(elsewhere + QStringLiteral("/inner/deep.morvane2d"), QStringLiteral("no"), 9000);
        manifest.file(at(QStringLiteral("home/h.morvane2d")), QStringLiteral("h"), 2000);
        QVERIFY(manifest.build());
        // A folder with a project's suffix is not a project, and the two links below show that the
        // scan neither enters linked folders nor lists linked files.
        QVERIFY(QDir().mkpath(root + QStringLiteral("/folder.morvane2d")));
        QVERIFY(QFile::link(elsewhere + QStringLiteral("/inner"), root + QStringLiteral("/linked_dir")));
        QVERIFY(QFile::link(elsewhere + QStringLiteral("/linked.morvane2d"), root + QStringLiteral("/link.morvane2d")));

        // The home folder is set before the dialog exists, because the "~/" entry below is
        // expanded while the dialog gathers its paths.
        EnvironmentOverride home("HOME", at(QStringLiteral("home")));
        const QString missing = at(QStringLiteral("gone/missing.morvane2d"));
        // The first recent entry names a.morvane2d the long way round: one card, with the path the
        // folder scan found.
        store->setValue("recentProjects",
                        QStringList{root + QStringLiteral("/sub/../a.morvane2d"), missing, QString(),
                                    QStringLiteral("~/h.morvane2d")});
        store->setValue("projectFolders", root); // a single text counts as a list
        ProjectManagerDialog dialog(*store);

        const QStringList expected{root + QStringLiteral("/a.morvane2d"), root + QStringLiteral("/sub/b.morvane2dvesk"),
                                   root + QStringLiteral("/sub/deeper/c.morvane2d"),
                                   at(QStringLiteral("home/h.morvane2d")), missing};
        // The missing file comes last, although it is second in the recent list, and the empty
        // entry is dropped.
        QCOMPARE(dialog._candidate_paths(), expected);
        QCOMPARE(card_names(dialog), (QStringList{"a", "b", "c", "h", "missing"}));
        QCOMPARE(dialog.summary->text(), QStringLiteral("5 projects"));
        QCOMPARE(dialog.gallery->currentRow(), 0);

        const GalleryMetadata gone = card_metadata(card(dialog, QStringLiteral("missing")));
        QCOMPARE(gone.modified, QStringLiteral("Missing"));
        // A missing file shows "0 B", whereas size_text() gives "0 KB" for a file that exists but
        // is empty.
        QCOMPARE(gone.size, QStringLiteral("0 B"));
        QVERIFY(!gone.exists);
        QCOMPARE(card(dialog, QStringLiteral("missing"))->foreground().color(), QColor(0x8E, 0x98, 0xA5));
        // No picture can be made for a file that is gone, so the card keeps the drawn placeholder.
        QCOMPARE(card_image(card(dialog, QStringLiteral("missing"))),
                 ProjectManagerDialog::_placeholder(gone).convertToFormat(QImage::Format_ARGB32));
    }

    void metadata_data()
    {
        QTest::addColumn<QJsonObject>("entry");
        QTest::addColumn<bool>("with_thumbnail");
        QTest::addColumn<QStringList>("fields"); // name width height fps start end current layers
        QTest::addColumn<bool>("thumbnail_flag");

        // What a card shows when the description cannot be used: the name falls back to the file
        // name without its suffix, here "scene", and each number becomes a question mark.
        const QStringList unread{"scene", "?", "?", "?", "?", "?", "?", "?"};
        QTest::newRow("complete") << project_json({{"projectName", "Walk cycle"}, {"width", 1920}, {"height", 1080},
                                                   {"fps", 24}, {"frameStart", 0}, {"frameEnd", 48},
                                                   {"currentFrame", 12}, {"layers", QJsonArray{1, 2, 3}}})
                                  << true << QStringList{"Walk cycle", "1920", "1080", "24", "0", "48", "12", "3"}
                                  << true;
        // An empty object is still a readable description. Sizes, rate and layer count fall back
        // to 0, and start, end and current frame to 1.
        QTest::newRow("absent fields") << project_json({}) << false
                                       << QStringList{"scene", "0", "0", "0", "1", "1", "1", "0"} << false;
        // Without a current frame the start is used, 5 here. The end keeps its own default of 1
        // even though that lies before the start, and an empty name is treated like an absent one.
        QTest::newRow("current from start") << project_json({{"frameStart", 5}, {"projectName", ""}}) << false
                                            << QStringList{"scene", "0", "0", "0", "5", "1", "5", "0"} << false;
        // Numbers are converted leniently: the text "640" is parsed, 480.9 is cut to 480 and true
        // counts as 1. Layers that are not a list count as 0.
        QTest::newRow("lenient numbers") << project_json({{"width", "640"}, {"height", 480.9}, {"fps", true},
                                                          {"layers", QJsonObject{{"a", 1}}}})
                                         << false << QStringList{"scene", "640", "480", "1", "1", "1", "1", "0"}
                                         << false;
        // One value that cannot be converted makes the whole description unread, including the
        // good name and height. The thumbnail is still reported.
        QTest::newRow("not a number") << project_json({{"projectName", "Kept?"}, {"width", "wide"}, {"height", 480}})
                                      << true << unread << true;
        // Null is not the same as absent: a missing current frame would take the start, but an
        // explicit null makes the description unread.
        QTest::newRow("null current frame") << project_json({{"width", 10}, {"currentFrame", QJsonValue()}}) << false
                                            << unread << false;
        // This parses as JSON but is no object. The thumbnail flag stays true, unlike in the next
        // row, where parsing itself fails.
        QTest::newRow("not an object") << QJsonObject{{"name", "project.json"}, {"text", "[1,2]"}} << true << unread
                                       << true;
        // Broken JSON also clears the thumbnail flag, although the archive does hold a thumbnail.
        QTest::newRow("corrupt json") << QJsonObject{{"name", "project.json"}, {"text", "{\"width\": 19"}} << true
                                      << unread << false;
        // The byte 0xFF never occurs in valid UTF-8. It travels as base64 because the manifest is
        // itself JSON text and could not carry it directly.
        QTest::newRow("not utf-8") << QJsonObject{{"name", "project.json"},
                                                  {"base64", QString::fromLatin1(
                                                                 QByteArray("{\"projectName\":\"\xff\"}").toBase64())}}
                                   << false << unread << false;
        // 64 MiB plus a single byte, 67108865 in all, so the description is just over the limit.
        QTest::newRow("description above its cap")
            << QJsonObject{{"name", "project.json"}, {"filler", 64 * 1024 * 1024 + 1}} << true << unread << false;
        // The archive can be read and has a thumbnail, but without project.json the flag stays
        // false.
        QTest::newRow("no description") << QJsonObject{{"name", "other.json"}, {"text", "{}"}} << true << unread
                                        << false;
    }

    void metadata()
    {
        QFETCH(QJsonObject, entry);
        QFETCH(bool, with_thumbnail);
        QFETCH(QStringList, fields);
        QFETCH(bool, thumbnail_flag);

        const QString path = at(QStringLiteral("scene.morvane2d"));
        QJsonArray entries{entry};
        if (with_thumbnail)
            entries.append(solid_png(QStringLiteral("thumbnail.png"), 4, 4, Qt::red));
        Manifest manifest;
        manifest.archive(path, entries);
        QVERIFY(manifest.build());

        // The settings name no projects, so the dialog starts without cards and _metadata() is
        // called directly on the file.
        ProjectManagerDialog dialog(*store);
        const GalleryMetadata m = dialog._metadata(path);
        QCOMPARE((QStringList{m.name, m.width, m.height, m.fps, m.start, m.end, m.current, m.layers}), fields);
        QCOMPARE(m.thumbnail, thumbnail_flag);
        QVERIFY(m.exists);
        QCOMPARE(m.path, path);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d$")).match(m.modified).hasMatch());
        // The pattern above checks only the shape of the text; this line checks that it is the
        // file's own modification time.
        QCOMPARE(m.modified, QFileInfo(path).lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    }

    void size_text_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << qint64(0) << "0 KB";
        QTest::newRow("under half a kilobyte") << qint64(511) << "0 KB";
        // Exactly half rounds to the even neighbour: 512 bytes are 0.5 KB and give 0, 1536 are 1.5
        // and give 2, while 2560 are 2.5 and also give 2.
        QTest::newRow("half a kilobyte to even") << qint64(512) << "0 KB";
        QTest::newRow("one and a half to even") << qint64(1536) << "2 KB";
        QTest::newRow("two and a half to even") << qint64(2560) << "2 KB";
        // The unit is chosen from the byte count before rounding. One byte below 1048576 still
        // counts in KB, and 1023.999 then rounds to 1024.
        QTest::newRow("just below a megabyte") << qint64(1048575) << "1024 KB";
        QTest::newRow("one megabyte") << qint64(1048576) << "1.0 MB";
        QTest::newRow("tie to even") << qint64(2359296) << "2.2 MB"; // 2.25 exactly
        // Slightly under 3.4 when divided by 1048576, so one decimal rounds it up to 3.4.
        QTest::newRow("3.4 MB") << qint64(3565158) << "3.4 MB";
    }

    void size_text()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(morvane::size_text(bytes), text);
    }

    void thumbnails()
    {
        const QString folder = at(QStringLiteral("scenes"));
        Manifest manifest;

        // A stored thumbnail is fitted and centred on the card.
        manifest.archive(folder + QStringLiteral("/stored.morvane2d"),
                         {project_json({{"width", 1920}, {"height", 1080}}),
                          solid_png(QStringLiteral("thumbnail.png"), 600, 300, QColor(220, 20, 30))},
                         9000);

        // Thirteen raster layers above layers that are never drawn: the twelfth raster layer is on
        // top, showing its latest key at or before the saved current frame.
        QJsonArray layers{QJsonObject{{"id", "T"}, {"type", "text"}},
                          QJsonObject{{"id", "U"}, {"layerType", "text"}},
                          QJsonObject{{"id", "V"}, {"visible", false}}, QJsonObject{{"name", "no id"}}};
        // The text layers and the hidden one have black drawings at frame 0. If one of them were
        // wrongly drawn over the others, the centre of the card would turn black.
        QJsonObject keys{{"T", QJsonArray{0}}, {"U", QJsonArray{0}}, {"V", QJsonArray{0}}};
        QJsonArray entries;
        for (const QString id : {"T", "U", "V"})
            entries.append(solid_png(QStringLiteral("frames/0/%1.png").arg(id), 8, 8, Qt::black));
        // Each layer gets its own hue, 27 degrees apart: layer 12 has 324 and layer 13 has 351.
        // The centre colour therefore tells which layer ended on top.
        const auto colour = [](int layer) { return QColor::fromHsv(layer * 27, 255, 230); };
        for (int layer = 1; layer <= 13; ++layer) {
            const QString id = QStringLiteral("L%1").arg(layer);
            layers.append(QJsonObject{{"id", id}});
            if (layer == 12) {
                // The current frame is 5, so key 3 must win: 1 is older, 7 is still to come, and
                // "x" and 4.5 are not whole frame numbers. The drawings at 1 and 7 are black, so
                // either wrong choice shows.
                keys.insert(id, QJsonArray{1, 3, 7, "x", 4.5});
                entries.append(solid_png(QStringLiteral("frames/1/L12.png"), 8, 8, Qt::black));
                entries.append(solid_png(QStringLiteral("frames/3/L12.png"), 8, 8, colour(12)));
                entries.append(solid_png(QStringLiteral("frames/7/L12.png"), 8, 8, Qt::black));
            } else {
                keys.insert(id, QJsonArray{0});
                entries.append(solid_png(QStringLiteral("frames/0/%1.png").arg(id), 8, 8, colour(layer)));
            }
        }
        // The description is added last but placed first, because `layers` and `keys` are complete
        // only after the loop.
        entries.prepend(project_json({{"width", 1920}, {"height", 1080}, {"currentFrame", 5},
                                      {"layers", layers}, {"keys", keys}}));
        manifest.archive(folder + QStringLiteral("/layers.morvane2d"), entries, 8000);

        // A thumbnail and a drawing that declare enormous sizes are not decoded; the preview is
        // composed from what remains.
        manifest.archive(folder + QStringLiteral("/huge.morvane2d"),
                         {project_json({{"width", 400}, {"height", 400},
                                        {"layers", QJsonArray{QJsonObject{{"id", "A"}}, QJsonObject{{"id", "B"}}}},
                                        {"keys", QJsonObject{{"A", QJsonArray{0}}, {"B", QJsonArray{0}}}}}),
                          huge_png(QStringLiteral("thumbnail.png"), 100000, 100000),
                          solid_png(QStringLiteral("frames/0/A.png"), 8, 8, QColor(0, 200, 0)),
                          huge_png(QStringLiteral("frames/0/B.png"), 60000, 60000)},
                         7000);

        // Opacity over the background colour.
        manifest.archive(folder + QStringLiteral("/faded.morvane2d"),
                         {project_json({{"width", 200}, {"height", 100}, {"backgroundColor", "#0000FF"},
                                        {"layers", QJsonArray{QJsonObject{{"id", "A"}, {"opacity", 0.5}}}},
                                        {"keys", QJsonObject{{"A", QJsonArray{0}}}}}),
                          solid_png(QStringLiteral("frames/0/A.png"), 8, 8, QColor(255, 0, 0))},
                         6000);

        // Nothing to show: these keep their placeholders and write no cache file.
        manifest.archive(folder + QStringLiteral("/clear.morvane2d"),
                         {project_json({{"width", 300}, {"height", 200}, {"transparentBackground", true},
                                        {"layers", QJsonArray{QJsonObject{{"id", "A"}}}},
                                        {"keys", QJsonObject{{"A", QJsonArray{0}}}}})},
                         5000);
        // A good drawing does not help here: without a readable description there are no layers to
        // compose it from.
        manifest.archive(folder + QStringLiteral("/corrupt.morvane2d"),
                         {QJsonObject{{"name", "project.json"}, {"text", "{\"width\":"}},
                          solid_png(QStringLiteral("frames/0/A.png"), 8, 8, Qt::red)},
                         4000);
        manifest.file(folder + QStringLiteral("/notes.morvane2d"), QStringLiteral("not an archive\n"), 3000);
        QVERIFY(manifest.build());

        store->setValue("projectFolders", QStringList{folder});
        ProjectManagerDialog dialog(*store);
        QCOMPARE(card_names(dialog),
                 (QStringList{"stored", "layers", "huge", "faded", "clear", "corrupt", "notes"}));
        // All seven are queued at first, including the three that will keep placeholders. None has
        // been worked on, since the event loop has not run since the dialog was created.
        QCOMPARE(dialog._thumbnail_queue.size(), std::size_t(7));
        QTRY_VERIFY(dialog._thumbnail_queue.empty());

        const QPoint centre(THUMBNAIL_WIDTH / 2, THUMBNAIL_HEIGHT / 2);
        const QImage stored = card_image(card(dialog, QStringLiteral("stored")));
        QVERIFY(near(stored.pixelColor(centre), QColor(220, 20, 30)));
        // The picture is 136 high on a card of 164, which leaves 14 rows of backdrop above it. Row
        // 8 therefore shows the card's colour, not the thumbnail's.
        QCOMPARE(stored.pixelColor(THUMBNAIL_WIDTH / 2, 8), QColor(0x16, 0x1A, 0x20)); // 272 x 136, centred
        // Selected, the card keeps its colours: the view draws the icon's selected picture.
        QCOMPARE(dialog.gallery->currentItem(), card(dialog, QStringLiteral("stored")));
        QCOMPARE(card_image(dialog.gallery->currentItem(), QIcon::Selected), stored);

        // The project has no stored thumbnail, so its size comes from the canvas: 1920 x 1080
        // fitted to a width of 272 gives a height of 153.
        QCOMPARE(dialog._thumbnail(folder + QStringLiteral("/layers.morvane2d")).size(), QSize(272, 153));
        QVERIFY2(near(card_image(card(dialog, QStringLiteral("layers"))).pixelColor(centre), colour(12)),
                 qPrintable(card_image(card(dialog, QStringLiteral("layers"))).pixelColor(centre).name()));
        // A square canvas is limited by the height of the card, hence 164 x 164. The green centre
        // shows that layer A was drawn although layer B above it could not be.
        QCOMPARE(dialog._thumbnail(folder + QStringLiteral("/huge.morvane2d")).size(), QSize(164, 164));
        QVERIFY(near(card_image(card(dialog, QStringLiteral("huge"))).pixelColor(centre), QColor(0, 200, 0)));
        // Half of red over blue gives about (128, 0, 127). The wider tolerance of 3 leaves room
        // for rounding in the blend.
        QVERIFY(near(card_image(card(dialog, QStringLiteral("faded"))).pixelColor(centre), QColor(128, 0, 127), 3));

        for (const QString name : {"clear", "corrupt", "notes"}) {
            const QListWidgetItem* item = card(dialog, name);
            QCOMPARE(card_image(item),
                     ProjectManagerDialog::_placeholder(card_metadata(item)).convertToFormat(QImage::Format_ARGB32));
            QCOMPARE(card_image(item, QIcon::Selected), card_image(item));
        }
        // The file cannot be opened as an archive, yet it exists: its size and time are shown, and
        // only the values from the description are unknown. Its 15 bytes round to "0 KB".
        const GalleryMetadata notes = card_metadata(card(dialog, QStringLiteral("notes")));
        QCOMPARE((QStringList{notes.width, notes.height, notes.size}), (QStringList{"?", "?", "0 KB"}));
        QVERIFY(notes.exists);
        QVERIFY(notes.modified != QLatin1String("Missing"));

        // An empty queue means that the pictures are made, not that they are stored. Counting
        // files before the writer is done could find too few.
        dialog._cache_writer.wait();
        // One file each for stored, layers, huge and faded; the three placeholder cards add none.
        QCOMPARE(cache_files(dialog._cache_dir).size(), 4);
        // The cache keeps no more than the card shows.
        QCOMPARE(QImage(dialog._cache_path(folder + QStringLiteral("/stored.morvane2d"))).size(), QSize(272, 136));
    }

    void cache_file_named_by_path_time_and_size()
    {
        // Reached through a linked folder: the name uses the resolved path.
        const QString real = at(QStringLiteral("real/scene.morvane2d"));
        Manifest manifest;
        manifest.archive(real, {project_json({{"width", 64}, {"height", 64}}),
                                solid_png(QStringLiteral("thumbnail.png"), 20, 20, QColor(200, 0, 0))});
        QVERIFY(manifest.build());
        QVERIFY(QFile::link(at(QStringLiteral("real")), at(QStringLiteral("link"))));
        const QString linked = at(QStringLiteral("link/scene.morvane2d"));

        // The expected name is worked out separately in Python, so a change to the naming scheme
        // on one side alone makes the test fail.
        const auto expected = python({QStringLiteral("hash"), linked});
        QVERIFY(expected);
        store->setValue("recentProjects", QStringList{linked});
        {
            ProjectManagerDialog dialog(*store);
            QVERIFY(dialog._cache_dir.startsWith(qEnvironmentVariable("XDG_CACHE_HOME") + QLatin1Char('/')));
            QVERIFY(dialog._cache_dir.endsWith(QStringLiteral("/project_gallery")));
            // The script's output is trimmed because a line break may follow the name.
            QCOMPARE(QFileInfo(dialog._cache_path(linked)).fileName(), QString::fromLatin1(expected->trimmed()));
            QTRY_VERIFY(dialog._thumbnail_queue.empty());
            dialog._cache_writer.wait();
            QCOMPARE(cache_files(dialog._cache_dir), QStringList{QString::fromLatin1(expected->trimmed())});
            QVERIFY(near(QImage(dialog._cache_path(linked)).pixelColor(10, 10), QColor(200, 0, 0)));

            // An unchanged project shows what the cache holds, without opening the archive.
            QImage planted(20, 20, QImage::Format_ARGB32);
            // The archive's thumbnail is red, so blue on the next dialog's card can only have come
            // from the cache. Replacing the cached picture leaves the project's path, time and
            // size as they were, and so the cache name too.
            planted.fill(QColor(0, 0, 210));
            QVERIFY(planted.save(dialog._cache_path(linked), "PNG"));
        }
        {
            ProjectManagerDialog dialog(*store);
            QTRY_VERIFY(dialog._thumbnail_queue.empty());
            QVERIFY(near(card_image(card(dialog, QStringLiteral("scene"))).pixelColor(136, 82), QColor(0, 0, 210)));
        }

        // Saved again: a new time and size give a new cache file; the old one stays.
        Manifest resave;
        // The added project name and the new colour change the content, and the file is written
        // again, so it no longer matches the first cache name.
        resave.archive(real, {project_json({{"width", 64}, {"height", 64}, {"projectName", "scene"}}),
                              solid_png(QStringLiteral("thumbnail.png"), 20, 20, QColor(0, 180, 0))});
        QVERIFY(resave.build());
        const auto renamed = python({QStringLiteral("hash"), linked});
        QVERIFY(renamed && *renamed != *expected);
        ProjectManagerDialog dialog(*store);
        QTRY_VERIFY(dialog._thumbnail_queue.empty());
        QVERIFY(near(card_image(card(dialog, QStringLiteral("scene"))).pixelColor(136, 82), QColor(0, 180, 0)));
        dialog._cache_writer.wait();
        QStringList both{QString::fromLatin1(expected->trimmed()), QString::fromLatin1(renamed->trimmed())};
        // The order of two hashed names is not known in advance, and cache_files() returns them
        // sorted, so the expected pair is sorted as well.
        both.sort();
        QCOMPARE(cache_files(dialog._cache_dir), both);
    }

    // Whatever was planted under the cache names (a FIFO, a link to a device or to a user's file,
    // a dangling link, a huge sparse file) counts as a miss: the card shows the archive's picture,
    // and the program's own file takes the name without writing through the link.
    void planted_cache_files_are_misses_and_are_replaced()
    {
        const QString folder = at(QStringLiteral("planted"));
        const QStringList names{"fifo", "device", "sparse", "linked", "dangling"};
        Manifest manifest;
        for (const QString& name : names)
            manifest.archive(folder + QLatin1Char('/') + name + QStringLiteral(".morvane2d"),
                             {project_json({{"width", 64}, {"height", 64}}),
                              solid_png(QStringLiteral("thumbnail.png"), 20, 20, QColor(0, 160, 90))});
        // The archives must exist before any cache name is computed, since the name depends on
        // each file's time and size.
        QVERIFY(manifest.build());
        const QString user_file = at(QStringLiteral("user-notes.txt"));
        {
            QFile notes(user_file);
            QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("keep me") == 7);
        }
        const QString cache_folder = gallery_cache_folder();
        // init() removed the cache folder, so it is made here. The entries are planted before the
        // dialog is created because they have to be there at its first lookup.
        QVERIFY(QDir().mkpath(cache_folder));
        const auto cached = [&](const QString& name) {
            return QDir(cache_folder).filePath(cache_file_name(folder + QLatin1Char('/') + name + QStringLiteral(".morvane2d")));
        };
        // Opening a FIFO for reading normally blocks until someone writes to it, so a plain open
        // would hang the gallery here.
        QCOMPARE(::mkfifo(QFile::encodeName(cached("fifo")).constData(), 0600), 0);
        // This device never reaches an end, so reading it whole would never finish.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), cached("device")));
        {
            QFile sparse(cached("sparse"));
            // The file claims 3 GiB but takes up almost no disk space. The LL suffix is needed
            // because 3 shifted by 30 does not fit in an int.
            QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(3LL << 30));
        }
        QVERIFY(QFile::link(user_file, cached("linked")));
        QVERIFY(QFile::link(at(QStringLiteral("nowhere/x.png")), cached("dangling")));

        store->setValue("projectFolders", QStringList{folder});
        ProjectManagerDialog dialog(*store);
        QTRY_VERIFY(dialog._thumbnail_queue.empty());
        dialog._cache_writer.wait();
        const QPoint centre(THUMBNAIL_WIDTH / 2, THUMBNAIL_HEIGHT / 2);
        for (const QString& name : names) {
            QVERIFY2(near(card_image(card(dialog, name)).pixelColor(centre), QColor(0, 160, 90)), qPrintable(name));
            const QFileInfo info(cached(name));
            // isFile() follows links and would be true for a link to a normal file, so isSymLink()
            // has to be checked as well.
            QVERIFY2(info.isFile() && !info.isSymLink() && info.size() < MAX_CACHE_FILE_BYTES, qPrintable(name));
            QVERIFY2(near(QImage(cached(name)).pixelColor(10, 10), QColor(0, 160, 90)), qPrintable(name));
        }
        QFile notes(user_file);
        QVERIFY(notes.open(QIODevice::ReadOnly));
        // The link named "linked" pointed at this file. Unchanged text shows that the cache entry
        // was replaced and not written through.
        QCOMPARE(notes.readAll(), QByteArray("keep me"));
        QVERIFY(!QFileInfo::exists(at(QStringLiteral("nowhere"))));
    }

    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("summary");
        QTest::newRow("everything") << "" << QStringList{"Walk", "Run", "Jump", "gone"} << "4 projects";
        // One text is matched against both dimensions: 1920 is the width of Walk and the height of
        // Jump.
        QTest::newRow("a size either way") << "1920" << QStringList{"Walk", "Jump"} << "2 projects";
        QTest::newRow("trimmed, any case") << "  wALK  " << QStringList{"Walk"} << "1 project";
        // The word is part of no file name here; it matches the status that a card shows in place
        // of a date.
        QTest::newRow("missing files") << "missing" << QStringList{"gone"} << "1 project";
        QTest::newRow("the folder path") << "/sub/" << QStringList{"Jump"} << "1 project";
        // Only Run has 123 frames per second. The spaces around the text are removed before
        // matching.
        QTest::newRow("frame rate") << " 123 " << QStringList{"Run"} << "1 project";
        QTest::newRow("nothing") << "zzz" << QStringList{} << "0 projects";
    }

    void search()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QFETCH(QString, summary);

        const QString folder = at(QStringLiteral("lib"));
        Manifest manifest;
        // Builds the entry list of an archive that holds nothing but a description, which is all
        // that searching needs.
        const auto scene = [](const char* name, int width, int height, int fps) {
            return QJsonArray{project_json({{"projectName", name}, {"width", width}, {"height", height}, {"fps", fps}})};
        };
        manifest.archive(folder + QStringLiteral("/walk.morvane2d"), scene("Walk", 1920, 1080, 24), 3000);
        manifest.archive(folder + QStringLiteral("/run.morvane2d"), scene("Run", 1280, 720, 123), 2000);
        manifest.archive(folder + QStringLiteral("/sub/jump.morvane2d"), scene("Jump", 1080, 1920, 30), 1000);
        QVERIFY(manifest.build());
        store->setValue("projectFolders", QStringList{folder});
        // This file is never created. It gives the search a missing project, which sorts behind
        // the three existing ones.
        store->setValue("recentProjects", QStringList{at(QStringLiteral("gone.morvane2d"))});

        ProjectManagerDialog dialog(*store);
        dialog.search->setText(text);
        // No event loop runs in between, so the list has to be rebuilt within setText() itself.
        QCOMPARE(card_names(dialog), names);
        QCOMPARE(dialog.summary->text(), summary);
        // The first match becomes current, and with no matches the row is -1.
        QCOMPARE(dialog.gallery->currentRow(), names.isEmpty() ? -1 : 0);
    }

    void search_rescans_and_keeps_the_selection()
    {
        const QString folder = at(QStringLiteral("lib"));
        Manifest manifest;
        manifest.archive(folder + QStringLiteral("/walk.morvane2d"),
                         {project_json({{"projectName", "Walk"}, {"width", 1920}})}, 3000);
        manifest.archive(folder + QStringLiteral("/jump.morvane2d"),
                         {project_json({{"projectName", "Jump"}, {"height", 1920}})}, 2000);
        QVERIFY(manifest.build());
        store->setValue("projectFolders", QStringList{folder});
        ProjectManagerDialog dialog(*store);
        dialog.gallery->setCurrentItem(card(dialog, QStringLiteral("Jump")));
        dialog.search->setText(QStringLiteral("1920"));
        // Walk is newer and comes first, so a current row reset to 0 would show up here. Jump
        // stays current because the selection follows the project and not the row.
        QCOMPARE(dialog.gallery->currentItem()->text(), QStringLiteral("Jump"));

        // Each keystroke scans again and notices changed descriptions.
        Manifest later;
        later.archive(folder + QStringLiteral("/new/stroll.morvane2d"),
                      {project_json({{"projectName", "Stroll"}, {"width", 1920}})}, 4000);
        later.archive(folder + QStringLiteral("/walk.morvane2d"),
                      {project_json({{"projectName", "Walk again"}, {"width", 1920}})}, 3500);
        QVERIFY(later.build());
        // "192" still matches 1920, so all three stay in the results. The new times 4000 and 3500
        // put Stroll and the renamed Walk ahead of Jump at 2000.
        dialog.search->setText(QStringLiteral("192"));
        QCOMPARE(card_names(dialog), (QStringList{"Stroll", "Walk again", "Jump"}));
        QCOMPARE(dialog.gallery->currentItem()->text(), QStringLiteral("Jump"));
    }

    void newer_refresh_voids_older_queue()
    {
        const QString folder = at(QStringLiteral("lib"));
        Manifest manifest;
        for (const char* name : {"one", "two", "three"})
            manifest.archive(folder + QStringLiteral("/%1.morvane2d").arg(QLatin1String(name)),
                             {project_json({{"width", 64}, {"height", 64}}),
                              solid_png(QStringLiteral("thumbnail.png"), 8, 8, Qt::red)});
        QVERIFY(manifest.build());
        store->setValue("projectFolders", QStringList{folder});
        ProjectManagerDialog dialog(*store);
        // Nothing has been worked on yet, as the event loop has not run. That makes it certain
        // that the search below arrives while all three are waiting.
        QCOMPARE(dialog._thumbnail_queue.size(), std::size_t(3));
        dialog.search->setText(QStringLiteral("two"));
        // The search replaces the queue instead of adding to it, which would have given 4.
        QCOMPARE(dialog._thumbnail_queue.size(), std::size_t(1));
        // The entry carries the number of the latest refresh, by which work queued for an older
        // one can be told apart.
        QCOMPARE(dialog._thumbnail_queue.front().generation, dialog._thumbnail_generation);
        QTRY_VERIFY(dialog._thumbnail_queue.empty());
        dialog._cache_writer.wait();
        // Just one cache file exists, so the voided entries for "one" and "three" were not
        // processed after all.
        QCOMPARE(cache_files(dialog._cache_dir),
                 QStringList{QFileInfo(dialog._cache_path(folder + QStringLiteral("/two.morvane2d"))).fileName()});
    }

    void open_new_and_close()
    {
        const QString path = at(QStringLiteral("scene.morvane2d"));
        Manifest manifest;
        manifest.archive(path, {project_json({{"width", 64}})}, 2000);
        QVERIFY(manifest.build());
        const QString missing = at(QStringLiteral("gone.morvane2d"));
        store->setValue("recentProjects", QStringList{path, missing});

        {
            ProjectManagerDialog dialog(*store);
            QSignalSpy open(&dialog, &ProjectManagerDialog::open_requested);
            QSignalSpy fresh(&dialog, &ProjectManagerDialog::new_requested);
            dialog.gallery->setCurrentItem(card(dialog, QStringLiteral("gone")));
            MessageWatch watch;
            // The click blocks inside the message box, so the watch has to be armed first.
            watch.arm();
            dialog.open_button->click();
            QCOMPARE(watch.seen, 1);
            QCOMPARE(watch.title, QStringLiteral("Project Gallery"));
            QCOMPARE(watch.text, QStringLiteral("Select an existing project file."));
            QCOMPARE(watch.format, Qt::PlainText);
            QCOMPARE(open.count(), 0);
            // Rejected is also the initial result, so this shows that the failed attempt did not
            // accept the dialog. The same dialog is then used for a successful one.
            QCOMPARE(dialog.result(), int(QDialog::Rejected));

            dialog.gallery->setCurrentItem(card(dialog, QStringLiteral("scene")));
            dialog.open_button->click();
            QCOMPARE(open.count(), 1);
            QCOMPARE(open.at(0).at(0).toString(), path);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(fresh.count(), 0);
        }
        {
            ProjectManagerDialog dialog(*store);
            QSignalSpy open(&dialog, &ProjectManagerDialog::open_requested);
            // The signal is emitted by hand in place of a real double click. The current card is
            // "scene" in row 0, since the missing project sorts last.
            Q_EMIT dialog.gallery->itemDoubleClicked(dialog.gallery->currentItem());
            QCOMPARE(open.count(), 1);
        }
        {
            ProjectManagerDialog dialog(*store);
            QSignalSpy fresh(&dialog, &ProjectManagerDialog::new_requested);
            // As the default button it is also the one that Return presses in the dialog.
            QVERIFY(dialog.new_button->isDefault());
            dialog.new_button->click();
            QCOMPARE(fresh.count(), 1);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        {
            ProjectManagerDialog dialog(*store);
            QSignalSpy open(&dialog, &ProjectManagerDialog::open_requested);
            QSignalSpy fresh(&dialog, &ProjectManagerDialog::new_requested);
            // The dialog is shown first, because isVisible() would be false anyway for one that
            // never appeared.
            dialog.show();
            dialog.close_button->click();
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QVERIFY(!dialog.isVisible());
            QCOMPARE(open.count() + fresh.count(), 0);
        }
    }

    void empty_gallery()
    {
        ProjectManagerDialog dialog(*store);
        QCOMPARE(dialog.summary->text(), QStringLiteral("0 projects"));
        QCOMPARE(dialog.gallery->currentRow(), -1);
        QSignalSpy open(&dialog, &ProjectManagerDialog::open_requested);
        MessageWatch watch;
        // With no cards at all, opening still asks the user to select a project, so a box must be
        // expected here too.
        watch.arm();
        dialog._open_selected();
        QCOMPARE(watch.seen, 1);
        QCOMPARE(open.count(), 0);
        dialog._reveal_selected(); // nothing to reveal, nothing happens
    }

    void add_folder()
    {
        const QString folder = at(QStringLiteral("more"));
        Manifest manifest;
        manifest.archive(folder + QStringLiteral("/found.morvane2d"), {project_json({})});
        QVERIFY(manifest.build());
        // This folder is never created. It adds no cards, but it has to stay in the setting when
        // another folder is added.
        store->setValue("projectFolders", QStringList{at(QStringLiteral("first"))});

        ScriptedGallery dialog(*store);
        QCOMPARE(dialog.summary->text(), QStringLiteral("0 projects"));
        // One answer for each of the three clicks: a new folder, the same one again, and a cancel.
        dialog.answers = QStringList{folder, folder, QString()};
        dialog.add_folder_button->click();
        QCOMPARE(store->value("projectFolders").toStringList(), (QStringList{at(QStringLiteral("first")), folder}));
        QCOMPARE(card_names(dialog), QStringList{"found"});
        dialog.add_folder_button->click(); // already there
        dialog.add_folder_button->click(); // cancelled
        QCOMPARE(store->value("projectFolders").toStringList(), (QStringList{at(QStringLiteral("first")), folder}));
    }

    void remove_missing_and_from_recents()
    {
        const QString kept = at(QStringLiteral("a/kept.morvane2d"));
        const QString other = at(QStringLiteral("a/other.morvane2d"));
        Manifest manifest;
        manifest.archive(kept, {project_json({})}, 2000);
        manifest.archive(other, {project_json({})}, 1000);
        manifest.archive(at(QStringLiteral("scan/found.morvane2d")), {project_json({})}, 3000);
        QVERIFY(manifest.build());
        const QString gone = at(QStringLiteral("a/gone.morvane2d"));
        // A second spelling of the kept project's path. The setting holds both texts while the
        // gallery shows a single card.
        const QString kept_long = at(QStringLiteral("a//./kept.morvane2d"));
        store->setValue("recentProjects", QStringList{kept, gone, other, kept_long});
        store->setValue("projectFolders", QStringList{at(QStringLiteral("scan"))});

        ProjectManagerDialog dialog(*store);
        QCOMPARE(card_names(dialog), (QStringList{"found", "kept", "other", "gone"}));
        dialog.remove_missing_button->click();
        // Only the path of the file that is gone leaves the list. The others keep their order and
        // exact spelling, even the doubled one.
        QCOMPARE(store->value("recentProjects").toStringList(), (QStringList{kept, other, kept_long}));
        QCOMPARE(card_names(dialog), (QStringList{"found", "kept", "other"}));

        // Every spelling of the card's path leaves the list.
        dialog.gallery->setCurrentItem(card(dialog, QStringLiteral("kept")));
        dialog._remove_selected_from_recents();
        QCOMPARE(store->value("recentProjects").toStringList(), QStringList{other});
        // A card that came from a folder scan is not in the list.
        dialog.gallery->setCurrentItem(card(dialog, QStringLiteral("found")));
        dialog._remove_selected_from_recents();
        QCOMPARE(store->value("recentProjects").toStringList(), QStringList{other});
        // The card "found" survives because its folder is still scanned; removing a recent entry
        // cannot hide it.
        QCOMPARE(card_names(dialog), (QStringList{"found", "other"}));
    }

    void reveal_folder()
    {
        // A recording xdg-open first on PATH.
        const QString bin = at(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        QFile script(bin + QStringLiteral("/xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Each run appends the number of arguments and then the arguments themselves. A leading
        // "1:" therefore shows that a path with a space arrived as one argument.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$#:$@\" >> \"$GALLERY_RECORD\"\n");
        // The script is closed before it is used, so that all its text is on disk and the file is
        // no longer open for writing when it is run.
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString record = at(QStringLiteral("record.txt"));
        // The new folder goes in front so that this xdg-open is found first, while the rest of
        // PATH stays usable.
        EnvironmentOverride path("PATH", bin + QLatin1Char(':') + qEnvironmentVariable("PATH"));
        EnvironmentOverride target("GALLERY_RECORD", record);

        const QString folder = at(QStringLiteral("my projects"));
        Manifest manifest;
        manifest.archive(folder + QStringLiteral("/scene.morvane2d"), {project_json({})}, 3000);
        QVERIFY(manifest.build());
        QVERIFY(QDir().mkpath(at(QStringLiteral("plain"))));
        store->setValue("recentProjects",
                        QStringList{folder + QStringLiteral("/scene.morvane2d"), at(QStringLiteral("nowhere/x.morvane2d")),
                                    at(QStringLiteral("plain"))});

        ProjectManagerDialog dialog(*store);
        // A folder's time can be read: it sorts by it.
        QCOMPARE(card_names(dialog), (QStringList{"plain", "scene", "x"}));
        dialog.gallery->setCurrentItem(card(dialog, QStringLiteral("x")));
        dialog.open_folder_button->click(); // its folder does not exist
        dialog.gallery->clearSelection();
        dialog.open_folder_button->click(); // no card selected
        // A program started by mistake would need a moment to write its line, so the check that
        // nothing was recorded waits a little.
        QTest::qWait(300);
        QVERIFY(!QFileInfo::exists(record));

        dialog.gallery->setCurrentItem(card(dialog, QStringLiteral("scene")));
        dialog.open_folder_button->click();
        // A URL cannot hold the space in "my projects", so it is expected as %20. The copy matters
        // because replace() changes the string it is called on.
        const QString scene_line = QStringLiteral("1:file://") + QString(folder).replace(' ', QStringLiteral("%20"));
        // The opener runs as a separate process, so the record is read afresh on each attempt
        // until the line has arrived. A file that does not exist yet reads as empty.
        QTRY_COMPARE(QString::fromUtf8([&] {
                         QFile file(record);
                         return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                     }()),
                     scene_line + QLatin1Char('\n'));

        // A path without an extension is the folder itself.
        dialog.gallery->setCurrentItem(card(dialog, QStringLiteral("plain")));
        dialog.open_folder_button->click();
        // The whole record is compared again, so the first line must still be there just once and
        // exactly one more must follow.
        QTRY_COMPARE(QString::fromUtf8([&] {
                         QFile file(record);
                         return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                     }()),
                     scene_line + QStringLiteral("\n1:file://") + at(QStringLiteral("plain")) + QLatin1Char('\n'));
    }

    void context_menu()
    {
        const QString first = at(QStringLiteral("first.morvane2d"));
        const QString second = at(QStringLiteral("second.morvane2d"));
        Manifest manifest;
        manifest.archive(first, {project_json({})}, 2000);
        manifest.archive(second, {project_json({})}, 1000);
        QVERIFY(manifest.build());
        store->setValue("recentProjects", QStringList{first, second});

        ProjectManagerDialog dialog(*store);
        dialog.show();
        // Card positions are needed below, so the window has to be shown and laid out first.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QSignalSpy open(&dialog, &ProjectManagerDialog::open_requested);

        // Over empty space: no menu.
        bool shown = false;
        choose_from_next_menu(QStringLiteral("Open Project"), &shown);
        // Two cards do not reach the bottom right corner of the view, so this point lies on none
        // of them.
        dialog._show_context_menu(QPoint(dialog.gallery->viewport()->width() - 5, dialog.gallery->viewport()->height() - 5));
        QTest::qWait(50);
        QVERIFY(!shown);

        // Over a card: it becomes the selected one and the chosen command runs on it.
        QListWidgetItem* item = card(dialog, QStringLiteral("second"));
        // No new timer is started: the one armed above found no menu and is still waiting, so it
        // picks "Open Project" from this one. The call returns after the menu has closed, and the
        // results can be checked straight away.
        dialog._show_context_menu(dialog.gallery->visualItemRect(item).center());
        QVERIFY(shown);
        QCOMPARE(open.count(), 1);
        QCOMPARE(open.at(0).at(0).toString(), second);

        // Opening the project finished the first dialog, so the second command is tried on a new
        // one.
        ProjectManagerDialog again(*store);
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        shown = false;
        choose_from_next_menu(QStringLiteral("Remove from Recent Projects"), &shown);
        again._show_context_menu(again.gallery->visualItemRect(card(again, QStringLiteral("first"))).center());
        QVERIFY(shown);
        // The command ran on "first", the card under the pointer, and left the other entry alone.
        QCOMPARE(store->value("recentProjects").toStringList(), QStringList{second});
    }

    // Names are cut to one short line before anything lays them out: a card, its tooltip and the
    // search text hold a few hundred characters however long or many-lined the stored name is.
    void huge_names_are_bounded()
    {
        const QString folder = at(QStringLiteral("names"));
        Manifest manifest;
        manifest.archive(folder + QStringLiteral("/long.morvane2d"),
                         {project_json({{"projectName", QString(2'000'000, QLatin1Char('n'))}, {"width", 64}, {"height", 64}})},
                         3000);
        manifest.archive(folder + QStringLiteral("/lines.morvane2d"),
                         {project_json({{"projectName", QStringLiteral("Walk") + QString(400'000, QLatin1Char('\n'))},
                                        {"width", 64}, {"height", 64}})},
                         2000);
        manifest.archive(folder + QStringLiteral("/marks.morvane2d"),
                         {project_json({{"projectName", QStringLiteral("e") + QString(300'000, QChar(0x0301))},
                                        {"width", 64}, {"height", 64}})},
                         1000);
        QVERIFY(manifest.build());
        store->setValue("projectFolders", QStringList{folder});
        ProjectManagerDialog dialog(*store);
        QCOMPARE(dialog.gallery->count(), 3);
        for (int row = 0; row < dialog.gallery->count(); ++row) {
            const QListWidgetItem* item = dialog.gallery->item(row);
            const GalleryMetadata metadata = card_metadata(item);
            // One unit more than the limit is allowed for the ellipsis that marks a cut name.
            QVERIFY(metadata.name.size() <= MAX_SHOWN_NAME_UNITS + 1);
            QVERIFY(!metadata.name.contains(QLatin1Char('\n')));
            QVERIFY(item->text().size() <= metadata.name.size());
            // The card's text may be shorter than the stored name, since it must also fit the
            // card's width in the view's font.
            QVERIFY(dialog.gallery->fontMetrics().horizontalAdvance(item->text()) <= CARD_WIDTH);
            QVERIFY(item->toolTip().size() < 4 * MAX_SHOWN_NAME_UNITS + MAX_SHOWN_PATH_UNITS);
            QVERIFY(metadata.searchable_text().size() < MAX_SHOWN_NAME_UNITS + MAX_SHOWN_PATH_UNITS);
        }
        // The 400,000 line breaks behind the word vanish without leaving an ellipsis.
        QCOMPARE(card_metadata(dialog.gallery->item(1)).name, QStringLiteral("Walk"));
        QVERIFY(card_metadata(dialog.gallery->item(0)).name.startsWith(QStringLiteral("nnnn")));
        // Of the 300,000 accents stacked on the letter only four remain, followed by the ellipsis.
        // Limiting the length alone would still have left a very tall stack.
        QCOMPARE(card_metadata(dialog.gallery->item(2)).name, QStringLiteral("e\u0301\u0301\u0301\u0301\u2026"));
    }

    // Pictures are held for the cards near the view, within a bound: a large gallery holds no
    // more of them than the bound however many cards it has, and the cards in view keep theirs.
    void pictures_are_kept_near_the_view()
    {
        const QString folder = at(QStringLiteral("many"));
        Manifest manifest;
        constexpr int COUNT = 40;
        for (int i = 0; i < COUNT; ++i)
            manifest.archive(folder + QStringLiteral("/p%1.morvane2d").arg(i, 2, 10, QLatin1Char('0')),
                             {project_json({{"width", 64}, {"height", 64}}),
                              solid_png(QStringLiteral("thumbnail.png"), 20, 20, QColor(200, 40, 40))},
                             10000 - i);
        QVERIFY(manifest.build());
        store->setValue("projectFolders", QStringList{folder});
        ProjectManagerDialog dialog(*store);
        constexpr std::size_t HELD = 12;
        // The limits are set before the event loop makes any picture. The byte limit is far above
        // what 12 small pictures need, so the count is the limit that takes effect.
        dialog._card_pictures.set_limits(HELD, std::size_t(1) << 30);
        // A fixed small window keeps most of the 40 cards out of view, among them row 20, which is
        // checked below.
        dialog.resize(760, 480);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_VERIFY(dialog._thumbnail_queue.empty());

        const QPoint centre(THUMBNAIL_WIDTH / 2, THUMBNAIL_HEIGHT / 2);
        const auto pictured = [&](int row) {
            // The picture is a plain red, so its colour at the centre tells a card that holds it
            // from one with a placeholder.
            return near(card_image(dialog.gallery->item(row)).pixelColor(centre), QColor(200, 40, 40));
        };
        const auto count_pictured = [&] {
            int count = 0;
            for (int row = 0; row < dialog.gallery->count(); ++row)
                count += pictured(row) ? 1 : 0;
            return count;
        };
        QCOMPARE(dialog.gallery->count(), COUNT);
        QVERIFY(dialog._card_pictures.size() <= HELD);
        QVERIFY(count_pictured() <= int(HELD));
        // Pictures were made for more cards than may be held, so these two show that the first
        // rows, which are in view, were not the ones given up.
        QVERIFY(pictured(0) && pictured(1));
        QVERIFY(!pictured(COUNT / 2));

        // Scrolled to the end: the cards there get their pictures back from the cache, within
        // the same bound.
        dialog.gallery->scrollToItem(dialog.gallery->item(COUNT - 1));
        // Both conditions are waited for together, since the picture of the last card may arrive
        // while its neighbours are still queued.
        QTRY_VERIFY(pictured(COUNT - 1) && dialog._thumbnail_queue.empty());
        QVERIFY(count_pictured() <= int(HELD));
        QVERIFY(dialog._card_pictures.size() <= HELD);
    }

    void archive_texts_are_plain()
    {
        const QString path = at(QStringLiteral("odd.morvane2d"));
        // Unlike a real markup text, this name must appear letter for letter, tags and ampersand
        // included.
        const QString name = QStringLiteral("<b>Bold</b> & <img src=x>");
        Manifest manifest;
        manifest.archive(path, {project_json({{"projectName", name}, {"width", 64}, {"height", 48}})});
        QVERIFY(manifest.build());
        store->setValue("recentProjects", QStringList{path});
        ProjectManagerDialog dialog(*store);
        const QListWidgetItem* item = dialog.gallery->item(0);
        QCOMPARE(item->text(), name);
        const QString tip = item->toolTip();
        // The tooltip itself is rich text, so a name from the archive would be interpreted unless
        // escaped. The next two checks look for the escaped form and for the absence of the raw
        // tags.
        QVERIFY(Qt::mightBeRichText(tip));
        QVERIFY(tip.contains(QStringLiteral("&lt;b&gt;Bold&lt;/b&gt; &amp; &lt;img src=x&gt;")));
        QVERIFY(!tip.contains(QStringLiteral("<b>")) && !tip.contains(QStringLiteral("<img")));
        // The description gives only a name and a size, so the rate and the frame range show their
        // defaults: 0 and 1-1.
        QVERIFY(tip.contains(QStringLiteral("64 \u00D7 48  \u2022  0 FPS  \u2022  Frames 1-1")));
        QVERIFY(tip.contains(QStringLiteral("0 layers  \u2022  ")));
    }
};

// The dialog is made of widgets, so the tests run under a QApplication and not a plain core
// application.
MORVANE_TEST_MAIN_WITH(QApplication, TestGallery)

#include "test_gallery.moc"
