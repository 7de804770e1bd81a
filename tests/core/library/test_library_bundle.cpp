/*
 * Checks that a library of poses and shapes survives being packed into a bundle archive and read
 * back, and that an import which is refused or fails leaves the library as it was. A Python script
 * builds the bundles once in initTestCase(), and init() gives each test run an empty folder for
 * its stores. Export tests let Python's zipfile and json modules judge the archive; import tests
 * look at the store's index and pictures, or compare a snapshot of the folder taken before the
 * import with one taken after. The tests don't depend on each other's order, but they need the
 * script to have succeeded.
 */
#include <QGuiApplication>
#include <QtTest>

#include "core/library/user_library_store.h"
#include "core/util/errors.h"
#include "library_fixtures.h"
#include "support/test_environment.h"

using namespace morvane;
using namespace morvane::testing;

namespace {

// Turns a thrown LibraryError into its message, so a test can compare it as plain text. An import
// that succeeds gives a marker text instead, which matches none of the expected messages, so a
// missing refusal fails the comparison. Other exception types pass through.
QString failure_of(UserLibraryStore& store, const QString& bundle)
{
    try {
        store.import_bundle(bundle);
    } catch (const LibraryError& error) {
        return error.message();
    }
    return QStringLiteral("<no failure>");
}

// Fails the second move of a commit.
class FailingCommitStore : public UserLibraryStore {
public:
    using UserLibraryStore::UserLibraryStore;
    // Counts failed calls too, which lets the test prove that the commit stopped at the move that
    // failed.
    int moves = 0;

protected:
    bool move_staged_file(const QString& from, const QString& to) override
    {
        // The counter rises before it is tested: call 1 sees 1 < 2 and does the real move, call 2
        // sees 2 < 2 and returns false without touching a file. The count is not reset, so later
        // calls would fail as well.
        return ++moves < 2 && UserLibraryStore::move_staged_file(from, to);
    }
};

} // namespace

// Qt Test pairs a slot named x_data() with x(): the first fills a table, the second runs once per
// row. init() runs again before each of those rows.
class LibraryBundleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void export_read_by_python();
    void export_destinations_and_limits();
    void export_round_trip();
    void python_bundle_imports();
    void refused_bundles_data();
    void refused_bundles();
    void skipped_shapes_data();
    void skipped_shapes();
    void metadata_is_cleaned();
    void large_picture_is_fitted();
    void capacity_limits_the_merge();
    void failed_commit_rolls_back();

private:
    QString bundle(const char* name) const { return _bundles.filePath(QString::fromLatin1(name)); }
    // Lies one level below the temporary folder, so exported files and a second store can sit
    // beside it, and a snapshot of the whole folder also notices files written next to the
    // library.
    QString root() const { return _folder->filePath(QStringLiteral("lib")); }
    // A library with one pose and one shape.
    void fill(UserLibraryStore& store)
    {
        // Tests that expect an unchanged library need something in it to lose; with an empty one,
        // a wrongly cleared index could go unnoticed.
        store.save_pose(QStringLiteral("Kept"), QStringLiteral("layer"), Json::object());
        store.save_shape(QStringLiteral("Kept"), solid(3, 3, Qt::red));
    }

    // Lives as long as the test object, so the script's output is built once and shared. Tests
    // must not alter the bundles in it.
    QTemporaryDir _bundles;
    // Replaced by init(); the QTemporaryDir that is dropped deletes its folder, so no library is
    // carried over into the next run.
    std::unique_ptr<QTemporaryDir> _folder;
};

// Runs once before the tests. If a check fails here, Qt Test skips the test functions, which would
// have no bundles to read.
void LibraryBundleTest::initTestCase()
{
    QVERIFY(_bundles.isValid());
    const QString jpeg = _bundles.filePath(QStringLiteral("picture.jpg"));
    // The uneven size of 7 by 5 is the one python_bundle_imports() expects of its second shape.
    QVERIFY(solid(7, 5, QColor(20, 120, 220)).save(jpeg, "JPEG"));
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral(SOURCE_DIR "/make_bundles.py"), _bundles.path(), jpeg});
    // Three minutes instead of Qt's default of 30 seconds. The call also returns false if python3
    // could not be started.
    QVERIFY(python.waitForFinished(180000));
    // The script's error output becomes the failure text, so a Python traceback shows up in the
    // test log.
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
}

void LibraryBundleTest::init()
{
    _folder = std::make_unique<QTemporaryDir>();
    QVERIFY(_folder->isValid());
}

void LibraryBundleTest::export_read_by_python()
{
    UserLibraryStore store(root());
    Json values = Json::object();
    values["panX"] = 3.0;
    // The non-ASCII letter lets the script below see whether the manifest holds plain UTF-8 or
    // escapes.
    values["note"] = "Zoë";
    store.save_pose(QStringLiteral("Pan"), QStringLiteral("camera"), values);
    const Json first = store.save_shape(QStringLiteral("One"), solid(5, 4, Qt::blue));
    const Json second = store.save_shape(QStringLiteral("Two"), solid(6, 2, Qt::green));
    const QString out = _folder->filePath(QStringLiteral("lib.mvlib"));
    // Counts are poses first, then shapes. The extra parentheses keep the preprocessor from
    // splitting the macro's arguments at the comma inside the braces.
    QCOMPARE(store.export_bundle(out), (LibraryCounts{1, 2}));

    QString error;
    // The script pins the exact form of the manifest: it parses the text, writes it again with
    // json.dumps and wants the same characters, which fixes indentation, key order, unescaped
    // letters and the final newline. Comparing the manifest's files with names[1:] shows that the
    // archive holds the listed shapes in the listed order and nothing else after the manifest.
    const auto listing = run_python(QStringLiteral(R"(
import json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None, "bad CRC"
assert all(i.compress_type == zipfile.ZIP_DEFLATED for i in z.infolist())
names = z.namelist()
assert names[0] == "manifest.json", names
text = z.read("manifest.json").decode("utf-8")
doc = json.loads(text)
assert list(doc) == ["schema", "version", "exportedAt", "poses", "shapes"], list(doc)
assert doc["schema"] == "morvane-pose-shape-library" and doc["version"] == 1
assert text == json.dumps(doc, indent=2, ensure_ascii=False) + "\n"
assert [s["file"] for s in doc["shapes"]] == names[1:], names
for s in doc["shapes"]:
    assert z.getinfo(s["file"]).file_size == len(z.read(s["file"]))
print(" ".join(names[1:]))
print(doc["poses"][0]["values"]["note"])
)"),
                                    {out}, &error);
    // Has to come before the result is dereferenced below.
    QVERIFY2(listing, qPrintable(error));
    // The script prints two lines: the member names joined by spaces, then the note. Splitting at
    // spaces works because the member names contain none.
    const QStringList lines = QString::fromUtf8(*listing).trimmed().split(QLatin1Char('\n'));
    // Index order: the newest shape first, each member the store's file byte for byte.
    const QStringList members = lines[0].split(QLatin1Char(' '));
    QCOMPARE(members, QStringList({"shapes/" + text(second["file"]), "shapes/" + text(first["file"])}));
    QCOMPARE(lines[1], QStringLiteral("Zoë"));
    // Writes through sys.stdout.buffer because print() would add text of its own to the binary
    // data. members[1] is the older shape, saved as "One".
    const auto bytes = run_python(
        QStringLiteral("import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))"),
        {out, members[1]});
    QVERIFY(bytes);
    QCOMPARE(*bytes, file_bytes(QDir(store.shapes_dir()).filePath(text(first["file"]))));
}

void LibraryBundleTest::export_destinations_and_limits()
{
    UserLibraryStore store(root());
    // Neither folder exists yet, so the export has to create both levels.
    const QString folder = _folder->filePath(QStringLiteral("out/deeper"));
    // An empty library is no error and still gives an archive. The foreign suffix is replaced, so
    // empty.txt becomes empty.mvlib.
    QCOMPARE(store.export_bundle(folder + QStringLiteral("/empty.txt")), (LibraryCounts{0, 0}));
    QVERIFY(QFile::exists(folder + QStringLiteral("/empty.mvlib")));
    QVERIFY(!QFile::exists(folder + QStringLiteral("/empty.txt")));
    const auto names = run_python(
        QStringLiteral("import json, sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nd = json.loads(z.read('manifest.json'))\n"
                       "print(z.namelist(), d['poses'], d['shapes'])"),
        {folder + QStringLiteral("/empty.mvlib")});
    QVERIFY(names);
    QCOMPARE(names->trimmed(), QByteArray("['manifest.json'] [] []"));
    // A zip suffix is kept, in upper case too, while the name without a suffix below gets .mvlib
    // added.
    store.export_bundle(folder + QStringLiteral("/Upper.ZIP"));
    QVERIFY(QFile::exists(folder + QStringLiteral("/Upper.ZIP")));
    store.export_bundle(folder + QStringLiteral("/plain"));
    QVERIFY(QFile::exists(folder + QStringLiteral("/plain.mvlib")));

    // A shape whose file was deleted by hand is left out of the bundle and its manifest.
    const Json gone = store.save_shape(QStringLiteral("Gone"), solid(2, 2, Qt::red));
    store.save_shape(QStringLiteral("Here"), solid(2, 2, Qt::red));
    // The index still lists this shape, so the export has to notice the missing file by itself.
    // The count then tells what was written, 1, and not the 2 shapes indexed.
    QFile::remove(QDir(store.shapes_dir()).filePath(text(gone["file"])));
    QCOMPARE(store.export_bundle(folder + QStringLiteral("/one.mvlib")), (LibraryCounts{0, 1}));

    // A shape file beyond 32 MiB fails the export; the earlier bundle stays, no temporary is left.
    const QString destination = folder + QStringLiteral("/one.mvlib");
    // Read before the failing export, so the comparison afterwards can show that the destination
    // was not touched.
    const QByteArray earlier = file_bytes(destination);
    const Json big = store.save_shape(QStringLiteral("Big"), solid(2, 2, Qt::red));
    QFile file(QDir(store.shapes_dir()).filePath(text(big["file"])));
    QVERIFY(file.resize(MAX_BUNDLE_MEMBER_BYTES + 1)); // sparse
    try {
        store.export_bundle(destination);
        // QFAIL returns from the test function, so an export that wrongly succeeds does not go on
        // to the checks below.
        QFAIL("exported");
    } catch (const LibraryError& error) {
        QCOMPARE(error.message(), QStringLiteral("A shape exceeds the 32 MB bundle limit"));
    }
    QCOMPARE(file_bytes(destination), earlier);
    // The four are empty.mvlib, Upper.ZIP, plain.mvlib and one.mvlib. Hidden files are listed too,
    // so a leftover temporary with a leading dot would raise the count.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

void LibraryBundleTest::export_round_trip()
{
    UserLibraryStore source(root());
    Json values = Json::object();
    values["zoom"] = 2.0;
    source.save_pose(QStringLiteral("Zoomed"), QStringLiteral("camera"), values);
    Json meta = Json::object();
    meta["sourceLayer"] = "Ink";
    meta["sourceX"] = 10;
    // Half transparent, so the image comparison at the end covers alpha as well as colour.
    QImage picture = solid(9, 4, QColor(10, 200, 30, 128));
    source.save_shape(QStringLiteral("Half"), picture, meta);
    const QString out = _folder->filePath(QStringLiteral("trip.mvlib"));
    source.export_bundle(out);

    // The second store has a folder of its own, so what it shows can only have come through the
    // bundle.
    UserLibraryStore target(_folder->filePath(QStringLiteral("other")));
    QCOMPARE(target.import_bundle(out), (LibraryCounts{1, 1}));
    const Json pose = target.items(QStringLiteral("poses")).at(0);
    const Json shape = target.items(QStringLiteral("shapes")).at(0);
    const Json original = source.items(QStringLiteral("shapes")).at(0);
    QCOMPARE(text(pose["name"]), QStringLiteral("Zoomed"));
    QCOMPARE(pose["values"], values);
    // The import gives the shape a new id and a new file name; metadata and pixels must match the
    // original all the same.
    QVERIFY(shape["id"] != original["id"]);
    QVERIFY(shape["file"] != original["file"]);
    QCOMPARE(shape["metadata"], original["metadata"]);
    QCOMPARE(target.shape_image(shape), source.shape_image(original));
    // AllEntries includes folders, so neither a file nor a folder named import_* may stay behind
    // after a successful import.
    QVERIFY(QDir(target.root()).entryList({QStringLiteral("import_*")}, QDir::AllEntries).isEmpty());
}

void LibraryBundleTest::python_bundle_imports()
{
    UserLibraryStore store(root());
    // The items named "Kept" are there to show where the imported ones are placed relative to
    // older ones.
    fill(store);
    QCOMPARE(store.import_bundle(bundle("python_made.mvlib")), (LibraryCounts{1, 2}));
    const Json index = parse_json(file_bytes(store.index_path())).value();
    // New items first, in manifest order, with new ids, names by the title rule, the import time.
    const Json& pose = index["poses"][0];
    QCOMPARE(text(pose["name"]), QStringLiteral("Look Left"));
    QCOMPARE(text(pose["target"]), QStringLiteral("camera"));
    QCOMPARE(pose["values"]["panX"].get<double>(), 1.5);
    QVERIFY(text(pose["id"]) != QStringLiteral("pose_bundle"));
    // The exact moment of the import is not known here, so a lower bound in seconds since the Unix
    // epoch has to do.
    QVERIFY(pose["updated"].get<double>() > 1.7e9);
    // The pose that was there before is pushed down to second place, not replaced.
    QCOMPARE(text(index["poses"][1]["name"]), QStringLiteral("Kept"));
    QCOMPARE(text(index["shapes"][0]["name"]), QStringLiteral("RedBox"));
    QCOMPARE(text(index["shapes"][1]["name"]), QStringLiteral("Imported Shape"));
    QCOMPARE(text(index["shapes"][1]["metadata"]["sourceLayer"]), QStringLiteral("Ink"));
    QCOMPARE(index["shapes"][0]["width"].get<int>(), 4);
    QCOMPARE(index["shapes"][1]["width"].get<int>(), 7);
    QCOMPARE(store.shape_image(index["shapes"][0]).pixelColor(1, 1), QColor(200, 40, 60));
    QCOMPARE(store.shape_image(index["shapes"][1]).size(), QSize(7, 5));
    QVERIFY(QDir(store.root()).entryList({QStringLiteral("import_*")}, QDir::AllEntries).isEmpty());
}

void LibraryBundleTest::refused_bundles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message"); // "~" and a part of the archive reader's own text
    // The file name doubles as the row name, so a failing row names its bundle in the log.
    auto row = [](const char* file, const char* message) {
        QTest::newRow(file) << QString::fromLatin1(file) << QString::fromLatin1(message);
    };
    // This row needs the file to be absent, and the next one's file is written by
    // refused_bundles() itself.
    row("missing.mvlib", "The selected library bundle does not exist");
    row("oversized.mvlib", "The library bundle exceeds the supported size");
    row("not_a_zip.mvlib", "~Not a zip archive");
    row("too_many_files.mvlib", "The library bundle contains too many files");
    row("parent_path.mvlib", "The library bundle contains an unsafe path");
    row("parent_inside.mvlib", "The library bundle contains an unsafe path");
    row("only_dots.mvlib", "The library bundle contains an unsafe path");
    row("link_entry.mvlib", "The library bundle contains an unsafe path");
    row("duplicate_backslash.mvlib", "The library bundle contains duplicate paths");
    row("duplicate_cleaned.mvlib", "The library bundle contains duplicate paths");
    // The limit on a single member and the limit on the expanded total have separate messages, so
    // these two rows tell which check refused the bundle.
    row("member_too_large.mvlib", "A library bundle member exceeds the supported size");
    row("zip_bomb.mvlib", "The expanded library bundle exceeds the supported size");
    row("no_manifest.mvlib", "The library bundle has no manifest");
    row("manifest_not_json.mvlib", "The library bundle manifest is invalid");
    row("manifest_not_utf8.mvlib", "The library bundle manifest is invalid");
    // NaN is not valid JSON, although Python's json module writes it by default.
    row("manifest_nan.mvlib", "The library bundle manifest is invalid");
    row("manifest_huge_number.mvlib", "The library bundle manifest is invalid");
    row("version_text.mvlib", "The library bundle manifest is invalid");
    // From here the message differs from the rows above: a manifest that can be read but is not
    // this kind of library is told apart from one that is invalid.
    row("manifest_array.mvlib", "This is not an Morvane pose and shape library");
    row("schema_case.mvlib", "This is not an Morvane pose and shape library");
    row("version_2.mvlib", "The library bundle was created by a newer unsupported version");
    row("size_understated.mvlib", "~more data than declared");
    row("size_overstated.mvlib", "~less data than declared");
    row("crc_wrong.mvlib", "~CRC error");
}

void LibraryBundleTest::refused_bundles()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    if (file == QLatin1String("oversized.mvlib")) {
        // Written here because a sparse file costs hardly any disk space. It goes beside the other
        // bundles and not into the folder that is snapshotted, and it is closed at the end of this
        // block, before the import opens it.
        QFile big(_bundles.filePath(file));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(MAX_BUNDLE_BYTES + 1)); // sparse
    }
    UserLibraryStore store(root());
    fill(store);
    // Taken after fill() and over the whole temporary folder, so the comparison at the end also
    // catches files left outside the library.
    const auto before = folder_snapshot(_folder->path());
    const QString failure = failure_of(store, _bundles.filePath(file));
    if (message.startsWith(QLatin1Char('~'))) {
        // mid(1) drops the mark: "~Not a zip archive" passes if the failure contains "Not a zip
        // archive" anywhere. The rest of that text is not pinned.
        QVERIFY2(failure.contains(message.mid(1)), qPrintable(failure));
    } else {
        QCOMPARE(failure, message);
    }
    QCOMPARE(folder_snapshot(_folder->path()), before);
}

void LibraryBundleTest::skipped_shapes_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("SVG, TIFF and GIF named PNG") << "disguised.mvlib";
    QTest::newRow("declared sizes beyond the limits") << "declared_huge.mvlib";
    QTest::newRow("absolute, foreign, climbing and absent files") << "foreign_paths.mvlib";
}

void LibraryBundleTest::skipped_shapes()
{
    QFETCH(QString, file);
    UserLibraryStore store(root());
    fill(store);
    const auto before = folder_snapshot(_folder->path());
    // Unlike a refused bundle, one whose shapes are all unusable does not throw; the import skips
    // them and returns zero counts.
    QCOMPARE(store.import_bundle(_bundles.filePath(file)), (LibraryCounts{0, 0}));
    QCOMPARE(folder_snapshot(_folder->path()), before);
}

void LibraryBundleTest::metadata_is_cleaned()
{
    UserLibraryStore store(root());
    QCOMPARE(store.import_bundle(bundle("metadata_numbers.mvlib")), (LibraryCounts{0, 1}));
    const Json meta = store.items(QStringLiteral("shapes")).at(0)["metadata"];
    // Comparing the compact text pins the key order and the integer form, so 32768 written as
    // 32768.0 would fail.
    QCOMPARE(QString::fromStdString(dump_compact_ascii(meta)),
             QStringLiteral(R"({"savedWidth":32768,"savedHeight":1,"sourceX":-1000000,"sourceY":12,"sourceFile":"a.png"})"));
}

void LibraryBundleTest::large_picture_is_fitted()
{
    UserLibraryStore store(root());
    QCOMPARE(store.import_bundle(bundle("large_picture.mvlib")), (LibraryCounts{0, 1}));
    const Json shape = store.items(QStringLiteral("shapes")).at(0);
    // The index, and further down the decoded picture, must both give the fitted size; if the two
    // differed, the entry would describe another picture than the stored one.
    QCOMPARE(shape["width"].get<int>(), 4096);
    QCOMPARE(shape["height"].get<int>(), 4096);
    const QImage image = store.shape_image(shape);
    QCOMPARE(image.size(), QSize(4096, 4096));
    QCOMPARE(image.pixelColor(2000, 2000), QColor(200, 40, 60));
}

void LibraryBundleTest::capacity_limits_the_merge()
{
    UserLibraryStore store(root());
    Json poses = Json::array();
    // A list holds at most 400 items, so 398 poses leave two places. Writing the index directly
    // avoids 398 separate saves.
    for (int i = 0; i < 398; ++i)
        poses.push_back(index_entry(QStringLiteral("pose_%1").arg(i), 1));
    Json document = Json::object();
    document["schema"] = 1;
    document["poses"] = poses;
    document["shapes"] = Json::array();
    write_bytes(store.index_path(), QByteArray::fromStdString(dump_pretty_utf8(document)));
    // Two places: the first entry has no values and is skipped without giving its place away.
    QCOMPARE(store.import_bundle(bundle("five_poses.mvlib")), (LibraryCounts{1, 0}));
    // Of the five poses the first two take the free places. The first is skipped, the second is
    // p0, and the other three are not considered, which gives 398 + 1 = 399 below.
    QCOMPARE(text(store.items(QStringLiteral("poses")).at(0)["name"]), QStringLiteral("p0"));
    QCOMPARE(store.counts(), (LibraryCounts{399, 0}));

    // The second half fills both lists to exactly 400 and overwrites the index, which also removes
    // the p0 imported above.
    Json shapes = Json::array();
    for (int i = 0; i < 400; ++i)
        shapes.push_back(index_entry(QStringLiteral("shape_%1").arg(i), 1, hex_name(i)));
    poses.push_back(index_entry(QStringLiteral("pose_a"), 1));
    poses.push_back(index_entry(QStringLiteral("pose_b"), 1));
    document["poses"] = poses;
    document["shapes"] = shapes;
    write_bytes(store.index_path(), QByteArray::fromStdString(dump_pretty_utf8(document)));
    const auto before = folder_snapshot(store.root());
    // A full list takes in nothing from a bundle. Saving a single item differs: there the new one
    // goes in and the last one drops out.
    QCOMPARE(store.import_bundle(bundle("two_shapes.mvlib")), (LibraryCounts{0, 0}));
    QCOMPARE(folder_snapshot(store.root()), before);
}

// The bundle needs two shapes: the first move really happens, the second fails, and so there is a
// file already in place that must be taken back.
void LibraryBundleTest::failed_commit_rolls_back()
{
    FailingCommitStore store(root());
    fill(store);
    const auto before = folder_snapshot(store.root());
    const QString failure = failure_of(store, bundle("two_shapes.mvlib"));
    QVERIFY2(failure.contains(QLatin1String("could not be moved")), qPrintable(failure));
    // Exactly two calls mean that the commit gave up at once, and also that the saves in fill()
    // did not use this function.
    QCOMPARE(store.moves, 2);
    QCOMPARE(folder_snapshot(store.root()), before);
}

// The test class is defined in a source file, so the generated .moc file has to be included after
// it; otherwise the code behind Q_OBJECT is missing at link time.
MORVANE_TEST_MAIN(LibraryBundleTest)
#include "test_library_bundle.moc"
