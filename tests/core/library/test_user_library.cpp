/*
 * Exercises the library of poses and shapes as it lies on disk: the index file, the shape
 * pictures, and the rules for titles and file names. The rule tests feed tables to free functions.
 * The others open a store in a fresh temporary folder, act through its public methods and then
 * look at the index and the files directly. write_index() and parsed() go around the store, so a
 * test can set up states such as full lists or odd entries and see exactly what was written.
 */
#include <sys/stat.h>

#include <QGuiApplication>
#include <QImageWriter>
#include <QtTest>

#include "core/library/user_library_store.h"
#include "core/util/errors.h"
#include "library_fixtures.h"
#include "support/test_environment.h"

using namespace morvane;
using namespace morvane::testing;

namespace {

// Writes the lists just as given, without the store's cap or cleaning, and in the key order the
// store itself uses.
void write_index(const QString& path, const Json& poses, const Json& shapes)
{
    Json document = Json::object();
    document["schema"] = 1;
    document["poses"] = poses;
    document["shapes"] = shapes;
    write_bytes(path, QByteArray::fromStdString(dump_pretty_utf8(document)));
}

Json parsed(const QString& path)
{
    // An index that cannot be parsed gives a null Json instead of an exception.
    return parse_json(file_bytes(path)).value_or(Json());
}

} // namespace

// The tests share no state but _folder, which init() replaces before each test and each table row.
class UserLibraryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void title_rule_data();
    void title_rule();
    void member_cleaning_data();
    void member_cleaning();
    void stored_file_names_data();
    void stored_file_names();
    void kinds_and_listing_order();
    void default_root_follows_the_data_location();
    void index_form_read_by_python();
    void pose_targets_and_cap();
    void shape_fit_cap_and_deletion();
    void import_shape_file_checks();
    void shape_images();
    void delete_rules();
    void lenient_index_read_data();
    void lenient_index_read();
    void unreadable_index_is_set_aside();
    void writes_never_follow_a_planted_temporary();

private:
    std::unique_ptr<QTemporaryDir> _folder;
    // One level below the temporary folder, which leaves room for files that must lie outside the
    // library.
    QString root() const { return _folder->filePath(QStringLiteral("lib")); }
};

void UserLibraryTest::init()
{
    _folder = std::make_unique<QTemporaryDir>();
    QVERIFY(_folder->isValid());
}

void UserLibraryTest::title_rule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // The slash and the colon are removed without a substitute, and the outer spaces are trimmed.
    QTest::newRow("separators dropped") << "  a/b:c  " << "abc";
    QTest::newRow("allowed punctuation") << "Jaw_open-2.v1" << "Jaw_open-2.v1";
    // No character survives, so the fallback title is used, as for empty text.
    QTest::newRow("only non-ASCII") << QStringLiteral("ÆØÅ日本") << "Fallback";
    QTest::newRow("empty") << "" << "Fallback";
    QTest::newRow("spaces only") << "   " << "Fallback";
    QTest::newRow("120 characters") << QString(120, QLatin1Char('x')) << QString(96, QLatin1Char('x'));
    // 95 letters, a space and "yz" make 98 characters. The cut to 96 leaves the space at the end,
    // so trimming comes before the cut and is not repeated after it.
    QTest::newRow("cut may end in a space") << QString(95, QLatin1Char('x')) + QStringLiteral(" yz")
                                            << QString(95, QLatin1Char('x')) + QStringLiteral(" ");
    QTest::newRow("accents removed, not folded") << QStringLiteral("Café Noir") << "Caf Noir";
}

void UserLibraryTest::title_rule()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(safe_title(name, QStringLiteral("Fallback")), expected);
}

// An empty expected text means that the name is refused as a whole.
void UserLibraryTest::member_cleaning_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "shapes/a.png" << "shapes/a.png";
    QTest::newRow("backslash") << "shapes\\a.png" << "shapes/a.png";
    QTest::newRow("leading slashes") << "///shapes/a.png" << "shapes/a.png";
    // Empty parts and single dots are dropped, and the remaining parts are joined again.
    QTest::newRow("doubled and dot parts") << "./shapes//./a.png" << "shapes/a.png";
    // A parent part is not resolved to "a.png"; it refuses the name.
    QTest::newRow("parent part") << "shapes/../a.png" << "";
    // Backslashes have to become slashes before the parts are examined, or this would pass as one
    // odd file name.
    QTest::newRow("parent by backslash") << "..\\a.png" << "";
    QTest::newRow("only slashes and dots") << "/././/" << "";
    QTest::newRow("empty") << "" << "";
    // Two dots are refused as a whole part only, not inside a name.
    QTest::newRow("dots in a name are fine") << "shapes/a..png" << "shapes/a..png";
}

void UserLibraryTest::member_cleaning()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(safe_bundle_member(name), expected);
    // The overload that takes a Json value must agree with the one for text on each row.
    QCOMPARE(safe_bundle_member(Json(name.toStdString())), expected);
}

// The rule looks at the last path component alone and accepts it only if it has the form of a
// stored shape's name.
void UserLibraryTest::stored_file_names_data()
{
    const QString good = hex_name(7);
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected");
    QTest::newRow("as written") << good << good;
    QTest::newRow("last component") << "shapes/" + good << good;
    // The leading folders are thrown away, so the result is a bare name that can be looked up in
    // the shapes folder.
    QTest::newRow("climbing") << "../../" + good << good;
    QTest::newRow("backslashes") << "x\\" + good << good;
    QTest::newRow("empty") << "" << "";
    QTest::newRow("dot") << "." << "";
    QTest::newRow("dot dot") << ".." << "";
    QTest::newRow("folder") << "shapes/" << "";
    QTest::newRow("other file") << "../library.json" << "";
    QTest::newRow("upper-case hex") << good.toUpper().replace(QLatin1String("SHAPE_"), QLatin1String("shape_")) << "";
    QTest::newRow("short id") << "shape_abc.png" << "";
}

void UserLibraryTest::stored_file_names()
{
    QFETCH(QString, file);
    QFETCH(QString, expected);
    // An empty expected text stands for "no value" here.
    QCOMPARE(stored_shape_file(Json(file.toStdString())).value_or(QString()), expected);
    // A value that is no text gives no file name and does not throw.
    QVERIFY(!stored_shape_file(Json(5)));
}

void UserLibraryTest::kinds_and_listing_order()
{
    UserLibraryStore store(root());
    // The order is mixed on purpose, and two entries share the time 20, so both the sorting and
    // the handling of ties are seen.
    write_index(store.index_path(),
                Json::array({index_entry("p_old", 10), index_entry("p_tie_a", 20), index_entry("p_new", 30),
                             index_entry("p_tie_b", 20), index_entry("p_text", 0)}),
                Json::array({index_entry("s_one", 1)}));
    // The text time reads as a number (25) through the lenient reader.
    Json index = parsed(store.index_path());
    // Entry 4 is p_text, written with time 0 above. Read as 25 it moves up between 30 and 20; read
    // as 0 it would come last.
    index["poses"][4]["updated"] = "25";
    write_bytes(store.index_path(), QByteArray::fromStdString(dump_pretty_utf8(index)));

    QStringList ids;
    // An empty kind lists the poses.
    for (const Json& item : store.items(QString()))
        ids << text(item["id"]);
    // Newest first; the two entries with equal times keep their order from the index.
    QCOMPARE(ids, QStringList({"p_new", "p_text", "p_tie_a", "p_tie_b", "p_old"}));
    // A kind that starts with "pose" in upper or lower case means the poses.
    for (const char* kind : {"poses", "POSE", "Poser"})
        QCOMPARE(store.items(QString::fromLatin1(kind)).size(), std::size_t(5));
    // Other kinds fall back to the shapes. "Builtin_Mouth" is among them, so the built-in kinds
    // are matched with their case.
    for (const char* kind : {"shapes", "anything", "Builtin_Mouth"})
        QCOMPARE(store.items(QString::fromLatin1(kind)).size(), std::size_t(1));
    QCOMPARE(store.items(QStringLiteral("builtin_emoji")).size(), std::size_t(12));
    QCOMPARE(store.counts(), (LibraryCounts{5, 1}));

    // Records are copies.
    std::vector<Json> listed = store.items(QStringLiteral("shapes"));
    // Changes the returned record only; the next listing must still show the stored name.
    listed[0]["name"] = "changed";
    QCOMPARE(text(store.items(QStringLiteral("shapes"))[0]["name"]), QStringLiteral("s_one"));
}

void UserLibraryTest::default_root_follows_the_data_location()
{
    UserLibraryStore store;
    // The default location has to resolve inside the test sandbox; otherwise this test would work
    // on the real library of whoever runs it.
    QVERIFY(store.root().startsWith(sandbox_folder()));
    QVERIFY(store.root().endsWith(QLatin1String("/user_library")));
    // Nothing has been saved yet, so creating the store is enough to create the shapes folder.
    QVERIFY(QFileInfo(store.shapes_dir()).isDir());
    QCOMPARE(store.index_path(), store.root() + QStringLiteral("/library.json"));
}

void UserLibraryTest::index_form_read_by_python()
{
    UserLibraryStore store(root());
    Json values = Json::object();
    values["translateX"] = 12.5;
    // A whole number held as a floating-point value must keep its ".0" in the file, as checked
    // below.
    values["scaleX"] = 2.0;
    values["label"] = "Zoë";
    const Json pose = store.save_pose(QStringLiteral("Wave"), QStringLiteral("group"), values);
    store.save_shape(QStringLiteral("Dot"), solid(3, 2, Qt::red));

    const QByteArray bytes = file_bytes(store.index_path());
    QVERIFY(bytes.contains("\"label\": \"Zoë\"")); // non-ASCII as itself
    QVERIFY(bytes.contains("\"scaleX\": 2.0"));
    QString error;
    // The script checks the key order at each level and then writes the parsed document again with
    // json.dumps. Equal text means that indentation, number form, unescaped letters and the final
    // newline are what Python would write.
    const auto out = run_python(QStringLiteral(R"(
import json, sys
text = open(sys.argv[1], encoding="utf-8").read()
doc = json.loads(text)
assert list(doc) == ["schema", "poses", "shapes"], list(doc)
assert list(doc["poses"][0]) == ["id", "name", "target", "values", "updated"]
assert list(doc["shapes"][0]) == ["id", "name", "file", "width", "height", "metadata", "updated"]
assert text == json.dumps(doc, indent=2, ensure_ascii=False) + "\n", "form differs"
print(doc["poses"][0]["id"], doc["shapes"][0]["file"], doc["shapes"][0]["metadata"]["savedWidth"])
)"),
                                {store.index_path()}, &error);
    QVERIFY2(out, qPrintable(error));
    // The script prints three fields with spaces between them, and none of the three contains a
    // space.
    const QStringList fields = QString::fromUtf8(*out).trimmed().split(QLatin1Char(' '));
    QCOMPARE(fields[0], text(pose["id"]));
    QVERIFY(QRegularExpression(QStringLiteral("^pose_[0-9a-f]{32}$")).match(fields[0]).hasMatch());
    // The file name written to the index must pass the same rule that is applied when it is read
    // back.
    QVERIFY(stored_shape_file(Json(fields[1].toStdString())));
    QCOMPARE(fields[2], QStringLiteral("3"));
}

void UserLibraryTest::pose_targets_and_cap()
{
    UserLibraryStore store(root());
    Json values = Json::object();
    values["zoom"] = 3;
    // Only the three exact lower-case targets are kept. Others, "Camera" with a capital included,
    // are stored as "layer" and cause no error.
    for (const auto& [target, stored] : std::vector<std::pair<QString, QString>>{
             {"camera", "camera"}, {"group", "group"}, {"layer", "layer"}, {"Camera", "layer"}, {"", "layer"},
             {"bone", "layer"}}) {
        const Json pose = store.save_pose(QStringLiteral("p"), target, values);
        QCOMPARE(text(pose["target"]), stored);
        QCOMPARE(pose["values"], values);
    }
    // The title rule removes the only character, which leaves the fallback title for poses.
    QCOMPARE(text(store.save_pose(QStringLiteral("é"), QStringLiteral("layer"), values)["name"]),
             QStringLiteral("Untitled Pose"));

    Json full = Json::array();
    // Fills the list to its cap with falling times, from 100 for pose_0 to 60.1 for pose_399, so
    // index order and age agree.
    for (int i = 0; i < 400; ++i)
        full.push_back(index_entry(QStringLiteral("pose_%1").arg(i), 100 - i * 0.1));
    write_index(store.index_path(), full, Json::array());
    const Json added = store.save_pose(QStringLiteral("New"), QStringLiteral("layer"), values);
    const Json index = parsed(store.index_path());
    QCOMPARE(index["poses"].size(), std::size_t(400));
    QCOMPARE(index["poses"][0]["id"], added["id"]);
    // The new pose takes place 0 and moves the others down by one; pose_399 drops out and pose_398
    // becomes the last.
    QCOMPARE(text(index["poses"][399]["id"]), QStringLiteral("pose_398"));
}

void UserLibraryTest::shape_fit_cap_and_deletion()
{
    UserLibraryStore store(root());
    const Json big = store.save_shape(QStringLiteral("Wide"), solid(5000, 3000, Qt::blue));
    QCOMPARE(big["width"].get<int>(), 4096);
    // 4096 / 5000 * 3000 = 2457.6, so 2458 is expected, with one pixel of tolerance for rounding.
    QVERIFY(std::abs(big["height"].get<int>() - 2458) <= 1);
    // The metadata keeps the size from before the reduction, which placement later uses to restore
    // the shape's original size.
    QCOMPARE(big["metadata"]["savedWidth"].get<int>(), 5000);
    QCOMPARE(big["metadata"]["savedHeight"].get<int>(), 3000);
    const QImage stored = store.shape_image(big);
    QCOMPARE(stored.width(), 4096);

    // A saved size given by the caller wins over the picture's own 8 x 4.
    Json given = Json::object();
    given["savedWidth"] = 40;
    given["savedHeight"] = 20;
    given["sourceLayer"] = "Ink";
    const Json selection = store.save_shape(QStringLiteral("Sel"), solid(8, 4, Qt::green), given);
    QCOMPARE(selection["metadata"]["savedWidth"].get<int>(), 40);
    QCOMPARE(selection["metadata"]["savedHeight"].get<int>(), 20);
    QCOMPARE(text(selection["metadata"]["sourceLayer"]), QStringLiteral("Ink"));
    QVERIFY_THROWS_EXCEPTION(LibraryError, store.save_shape(QStringLiteral("x"), QImage()));

    // 400 stored: the one that drops out loses its file; a dropped entry whose "file" names
    // anything but a shape image never deletes it.
    Json full = Json::array();
    for (int i = 0; i < 400; ++i) {
        // The content need not be a picture, because only the presence of these files is checked.
        write_bytes(QDir(store.shapes_dir()).filePath(hex_name(i)), "png");
        full.push_back(index_entry(QStringLiteral("shape_%1").arg(i), 0, hex_name(i)));
    }
    // The last entry is the first to drop out, so it gets the path that leads out of the shapes
    // folder.
    full[399]["file"] = "../library.json.keep";
    write_bytes(store.root() + QStringLiteral("/library.json.keep"), "keep");
    write_index(store.index_path(), Json::array(), full);
    // This save drops entry 399. The file its path points to must stay, and so must the file of
    // entry 398, which is still listed.
    store.save_shape(QStringLiteral("a"), solid(2, 2, Qt::red));
    QVERIFY(QFile::exists(store.root() + QStringLiteral("/library.json.keep")));
    QVERIFY(QFile::exists(QDir(store.shapes_dir()).filePath(hex_name(398))));
    // This save drops entry 398, whose name is a proper shape name, so its file goes too. Entry
    // 397 is now the last and keeps its file.
    store.save_shape(QStringLiteral("b"), solid(2, 2, Qt::red));
    QVERIFY(!QFile::exists(QDir(store.shapes_dir()).filePath(hex_name(398))));
    QVERIFY(QFile::exists(QDir(store.shapes_dir()).filePath(hex_name(397))));
    QCOMPARE(parsed(store.index_path())["shapes"].size(), std::size_t(400));
}

void UserLibraryTest::import_shape_file_checks()
{
    UserLibraryStore store(root());
    const QString folder = _folder->path();
    const QString png = folder + QStringLiteral("/Red Dot.v2.PNG");
    QVERIFY(solid(6, 4, Qt::red).save(png, "PNG"));
    write_bytes(folder + QStringLiteral("/broken.png"), "not an image at all");
    write_bytes(folder + QStringLiteral("/pic.gif"), "GIF89a");

    // Gives an empty text when the import succeeds, so a message that is not empty means a
    // LibraryError was thrown.
    auto failure = [&](const QString& path) {
        try {
            store.import_shape_file(path);
        } catch (const LibraryError& error) {
            return error.message();
        }
        return QString();
    };
    QCOMPARE(failure(folder + QStringLiteral("/pic.gif")),
             QStringLiteral("Only PNG and JPG images can be imported into My Shapes"));
    // The suffix is checked before existence: this path passes the first check and fails the
    // second, while the folder below exists but fails on its suffix.
    QCOMPARE(failure(folder + QStringLiteral("/missing.jpg")), QStringLiteral("The selected image does not exist"));
    QCOMPARE(failure(folder), QStringLiteral("Only PNG and JPG images can be imported into My Shapes"));
    // The wording is left open here; the test asks only that the import fails.
    QVERIFY(!failure(folder + QStringLiteral("/broken.png")).isEmpty());
    // None of the failed imports may leave an item behind.
    QCOMPARE(store.counts(), (LibraryCounts{0, 0}));

    const Json item = store.import_shape_file(png);
    // The title is the file name without its last suffix, so ".v2" stays. The upper-case ".PNG" is
    // accepted, and the format is recorded in lower case.
    QCOMPARE(text(item["name"]), QStringLiteral("Red Dot.v2"));
    const Json& meta = item["metadata"];
    QVERIFY(meta["imported"].get<bool>());
    QCOMPARE(text(meta["sourceFile"]), QStringLiteral("Red Dot.v2.PNG"));
    QCOMPARE(text(meta["sourceFormat"]), QStringLiteral("png"));
    QCOMPARE(meta["sourceWidth"].get<int>(), 6);
    QCOMPARE(meta["savedHeight"].get<int>(), 4);
    QCOMPARE(text(store.import_shape_file(png, QStringLiteral("Named"))["name"]), QStringLiteral("Named"));
}

void UserLibraryTest::shape_images()
{
    UserLibraryStore store(root());
    QImage picture = solid(5, 3, QColor(10, 20, 30, 255));
    // One fully transparent pixel among opaque ones shows whether alpha survives storage.
    picture.setPixelColor(0, 0, QColor(0, 0, 0, 0));
    const Json item = store.save_shape(QStringLiteral("P"), picture);
    const QImage back = store.shape_image(item);
    QCOMPARE(back.format(), QImage::Format_ARGB32_Premultiplied);
    // The store returns premultiplied pixels, so the original must be converted before the two can
    // be compared.
    QCOMPARE(back, picture.convertToFormat(QImage::Format_ARGB32_Premultiplied));

    Json builtin = store.items(QStringLiteral("builtin_mouth")).at(0);
    QCOMPARE(store.shape_image(builtin).size(), QSize(320, 160));
    // A built-in is chosen by its shapeKey; with a key that is not known the result is a null
    // image.
    builtin["shapeKey"] = "sticker";
    QVERIFY(store.shape_image(builtin).isNull());

    Json climbing = item;
    // The path leads to an existing file, the index, but its last component is no shape name.
    climbing["file"] = "../library.json";
    QVERIFY(store.shape_image(climbing).isNull());
    // Here the last component is a proper shape name, so the folders in front are ignored and the
    // same picture is found.
    climbing["file"] = "../../shapes/" + item["file"].get<std::string>();
    QCOMPARE(store.shape_image(climbing), back);
    // A stored file that is no PNG or JPEG is never handed to another image reader.
    const QString file = QDir(store.shapes_dir()).filePath(text(item["file"]));
    // Overwrites the stored file with BMP data under its old name, so the content and not the
    // suffix has to decide.
    QVERIFY(picture.save(file, "BMP"));
    QVERIFY(store.shape_image(item).isNull());
    QFile::remove(file);
    QVERIFY(store.shape_image(item).isNull());
    // The file was removed above because mkfifo fails on an existing path. Opening a FIFO for
    // reading blocks until a writer appears, so a store that tried it would hang the test.
    QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    QVERIFY(store.shape_image(item).isNull());
}

void UserLibraryTest::delete_rules()
{
    UserLibraryStore store(root());
    const Json pose = store.save_pose(QStringLiteral("p"), QStringLiteral("layer"), Json::object());
    const Json shape = store.save_shape(QStringLiteral("s"), solid(2, 2, Qt::red));
    const QString file = QDir(store.shapes_dir()).filePath(text(shape["file"]));
    // The four refused removals below must return false and leave these bytes as they are.
    const QByteArray before = file_bytes(store.index_path());

    // The id exists in the shapes, but a built-in kind refuses removal whatever the id is.
    QVERIFY(!store.remove(QStringLiteral("builtin_mouth"), text(shape["id"])));
    QVERIFY(!store.remove(QStringLiteral("shapes"), QStringLiteral("builtin_mouth_o")));
    QVERIFY(!store.remove(QStringLiteral("shapes"), QStringLiteral("shape_nothing")));
    QVERIFY(!store.remove(QStringLiteral("shapes"), text(pose["id"]))); // in the other list
    QCOMPARE(file_bytes(store.index_path()), before);

    QVERIFY(store.remove(QStringLiteral("shapes"), text(shape["id"])));
    // Removing the entry deletes the picture with it.
    QVERIFY(!QFile::exists(file));
    QVERIFY(store.remove(QStringLiteral("Poses"), text(pose["id"])));
    QCOMPARE(store.counts(), (LibraryCounts{0, 0}));
}

void UserLibraryTest::lenient_index_read_data()
{
    QTest::addColumn<QByteArray>("index");
    QTest::addColumn<int>("poses");
    QTest::addColumn<int>("shapes");
    QTest::newRow("invalid JSON") << QByteArray("{\"poses\": [") << 0 << 0;
    QTest::newRow("array") << QByteArray("[{\"id\": \"a\"}]") << 0 << 0;
    // A list of the wrong type reads as empty and does not spoil the other list.
    QTest::newRow("poses a number") << QByteArray(R"({"poses": 5, "shapes": [{"id": "s"}]})") << 0 << 1;
    // One of the four elements is an object, so one pose remains. The shapes are an object instead
    // of an array and count as none.
    QTest::newRow("non-objects dropped") << QByteArray(R"({"poses": [1, "x", {"id": "p"}, null], "shapes": {}})") << 1 << 0;
    // The byte 0xFF cannot occur in UTF-8, and a single one makes the whole index unreadable.
    QTest::newRow("not UTF-8") << QByteArray("{\"poses\": [{\"id\": \"\xff\"}]}") << 0 << 0;
    QTest::newRow("missing lists") << QByteArray("{}") << 0 << 0;
    // A marker and not real content: lenient_index_read() makes a FIFO for this row.
    QTest::newRow("a FIFO") << QByteArray("fifo") << 0 << 0;
}

void UserLibraryTest::lenient_index_read()
{
    QFETCH(QByteArray, index);
    QFETCH(int, poses);
    QFETCH(int, shapes);
    UserLibraryStore store(root());
    if (index == "fifo") {
        // Never opened, so never blocks; a change moves it aside like any unreadable index.
        QCOMPARE(::mkfifo(QFile::encodeName(store.index_path()).constData(), 0600), 0);
        QCOMPARE(store.counts(), (LibraryCounts{0, 0}));
        store.save_pose(QStringLiteral("p"), QStringLiteral("layer"), Json::object());
        QCOMPARE(store.counts(), (LibraryCounts{1, 0}));
        QCOMPARE(store.take_notices().size(), 1);
        // The checks below write the row's bytes and compare them afterwards, which has no meaning
        // for a FIFO.
        return;
    }
    write_bytes(store.index_path(), index);
    QCOMPARE(store.counts(), (LibraryCounts{poses, shapes}));
    // counts() and items() must agree about what the index holds.
    QCOMPARE(int(store.items(QStringLiteral("poses")).size()), poses);
    QCOMPARE(file_bytes(store.index_path()), index); // reading never writes
}

void UserLibraryTest::unreadable_index_is_set_aside()
{
    UserLibraryStore store(root());
    // Starts as a good index but ends in an open array, so it does not parse, although it still
    // holds a pose worth recovering by hand.
    const QByteArray damaged = "{\"poses\": [{\"id\": \"pose_1\", \"name\": \"Kept\"}], \"shapes\": [\x01";
    write_bytes(store.index_path(), damaged);
    // Reading leaves a damaged index alone; it is the change that first moves it aside and then
    // writes a new one.
    store.save_pose(QStringLiteral("After"), QStringLiteral("layer"), Json::object());

    const QStringList aside = QDir(store.root()).entryList({QStringLiteral("library.json.corrupt-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    // The moved file must hold the damaged bytes unaltered.
    QCOMPARE(file_bytes(QDir(store.root()).filePath(aside[0])), damaged);
    const QStringList notices = store.take_notices();
    QCOMPARE(notices.size(), 1);
    QVERIFY(notices[0].contains(aside[0]));
    // Notices are handed out once; taking them empties the list.
    QVERIFY(store.take_notices().isEmpty());
    // Just the new pose counts, as nothing is carried over from the damaged index.
    QCOMPARE(store.counts(), (LibraryCounts{1, 0}));

    // A readable index is never set aside; a second damage gets a name of its own.
    store.save_pose(QStringLiteral("Again"), QStringLiteral("layer"), Json::object());
    // Valid JSON, but not an object, which is enough to count as unreadable.
    write_bytes(store.index_path(), "[]");
    store.save_shape(QStringLiteral("s"), solid(1, 1, Qt::red));
    QCOMPARE(QDir(store.root()).entryList({QStringLiteral("library.json.corrupt-*")}, QDir::Files).size(), 2);
    QCOMPARE(store.take_notices().size(), 1);
}

void UserLibraryTest::writes_never_follow_a_planted_temporary()
{
    UserLibraryStore store(root());
    // Lies beside the library, so a write that followed one of the links would show up here as
    // changed text.
    const QString outside = _folder->filePath(QStringLiteral("outside.txt"));
    write_bytes(outside, "untouched");
    // On Unix this makes a symbolic link. It is planted before the first save, so writing the
    // index has to cope with a file already at that name.
    QVERIFY(QFile::link(outside, store.index_path() + QStringLiteral(".tmp")));
    const Json shape = store.save_shape(QStringLiteral("s"), solid(2, 2, Qt::red));
    QVERIFY(QFile::link(outside, QDir(store.shapes_dir()).filePath(text(shape["file"]) + QStringLiteral(".tmp"))));
    store.save_pose(QStringLiteral("p"), QStringLiteral("layer"), Json::object());
    QCOMPARE(file_bytes(outside), QByteArray("untouched"));
    QCOMPARE(store.counts(), (LibraryCounts{1, 1}));
    // Nothing but the index, the shapes folder and the planted link is left beside them.
    QCOMPARE(QDir(store.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3);
}

MORVANE_TEST_MAIN(UserLibraryTest)
#include "test_user_library.moc"
