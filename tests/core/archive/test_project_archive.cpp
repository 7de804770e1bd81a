/*
 * Saves and reloads real project archives in a temporary folder and checks what comes back:
 * description fields, stored drawing bytes, backups, notices and error texts. Input is made in two
 * ways: a RasterProject is painted and saved, or a zip is written by hand so that it can hold
 * contents a normal save would not produce. From there the usual path is save_project to a target,
 * load_project on it and decode for single pixels, while ZipReader, libzip, Python and unzip look
 * at the raw entries. Failure tests also compare the bytes at the path before and after, because a
 * refused save must leave them alone.
 */
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <map>
#include <random>

#include <signal.h>
#include <sys/stat.h>
#include <sys/mount.h>
#include <unistd.h>

#include <zip.h>
#include <zlib.h>

#include "core/archive/project_archive.h"
#include "core/common/image.h"
#include "core/archive/zip_archive.h"
#include "core/brush/tile_undo.h"
#include "core/project/pixel_edit.h"
#include "core/project/raster_project.h"
#include "core/util/errors.h"
#include "core/util/json.h"
#include "support/test_environment.h"
#include "support/test_images.h"

using namespace morvane;

namespace {

// An empty result stands for an empty file as well as for one that is absent or cannot be opened.
// Where that difference matters, as in replaced_sources after a deletion, the test asks
// QFile::exists separately.
QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Fills x 10 to 39 and y 10 to 29 on the first layer, which is why the tests probe (20, 20) or
// (15, 15) for the colour and a point such as (100, 80) for untouched canvas. Colours should be
// opaque: the painter blends over what is there, so a translucent one would not read back as
// given.
void paint(RasterProject& project, int frame, QRgb colour)
{
    const QString id = project.scene().layers().front().id;
    const ImageHandle image = project.edit_image(frame, id);
    QPainter painter(image.get());
    painter.fillRect(QRect(10, 10, 30, 20), QColor::fromRgba(colour));
    // The painter has to let go of the image before the project is told of the change; from then
    // on the project may encode or share it.
    painter.end();
    project.mark_dirty(frame, id);
}

// The parse result is dereferenced unchecked, so the archive must hold a valid project.json. Its
// callers pass archives they have just saved.
Json project_json(const QString& archive)
{
    const ZipReader zip(archive);
    return *parse_json(zip.read(QStringLiteral("project.json"), 1 << 26));
}

// Writes an archive holding the given description and extra entries.
void write_archive(const QString& path, const Json& description, const QList<QPair<QString, QByteArray>>& entries = {})
{
    ZipWriter writer(path, 3);
    writer.add(QStringLiteral("project.json"), QByteArray::fromStdString(dump_compact_ascii(description)));
    for (const auto& [name, data] : entries)
        writer.add(name, data);
    writer.close();
}

// The smallest description the tests start from: a canvas of 200 by 100 and one layer with a fixed
// id, which tests repeat literally in entry names. It has no "keys" member, so loading has to
// supply the first key itself; tests that need particular keys add them, and field_rules removes
// or spoils members.
Json minimal(int frame_start = 0, int frame_end = 20)
{
    Json json = Json::object();
    json["width"] = 200;
    json["height"] = 100;
    json["fps"] = 24;
    json["frameStart"] = frame_start;
    json["frameEnd"] = frame_end;
    json["layers"] = Json::array({Json::object({{"id", "layer_aaaaaaaaaaaa"}, {"name", "Ink"}})});
    return json;
}

// Has the same 200 by 100 size as the canvas in minimal(). The fill writes the raw pixel value
// into a premultiplied image, so the colour reads back unchanged when its alpha is 255.
QByteArray solid_png(QRgb colour)
{
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return png_bytes(image);
}

// Temporary names of a save begin with a dot, for example ".killed.morvane2d.<pid>.<hex>.tmp", and
// a plain listing would leave those out; hence the Hidden flag. A name that fits both patterns is
// listed once. An empty list is the tests' proof that a save, finished or failed, tidied up after
// itself.
QStringList temporary_files(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".*.tmp"), QStringLiteral("*.tmp")},
                                  QDir::Files | QDir::Hidden | QDir::System);
}

// Reads checksum and compressed size straight from the zip directory with libzip, independent of
// ZipReader. Equal values in two archives show that the compressed data was carried over, since a
// fresh encoding would hardly give the same size and checksum. `comp_size` must point to a
// variable. An absent entry leaves both values at the zero set by zip_stat_init.
zip_uint32_t stored_crc(const QString& archive, const QString& name, zip_uint64_t* comp_size)
{
    int code = 0;
    zip_t* z = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &code);
    zip_stat_t st;
    zip_stat_init(&st);
    zip_stat(z, name.toUtf8().constData(), 0, &st);
    // zip_discard closes the archive without writing anything, so looking at a file cannot change
    // it.
    zip_discard(z);
    *comp_size = st.comp_size;
    return st.crc;
}

// Paints `frame` of layer `id` with opaque noise (PNGs that do not compress) and marks it dirty.
void paint_noise(RasterProject& project, const QString& id, int frame, std::mt19937& gen)
{
    const ImageHandle image = project.edit_image(frame, id);
    for (int y = 0; y < image->height(); ++y) {
        // Rows are addressed as 32-bit pixels. The OR sets the alpha byte to 255 and leaves 24
        // random bits, so an image holds width x height x 3 bytes of noise that deflate cannot
        // shrink; tests below rely on that to reach a given file size.
        auto* line = reinterpret_cast<QRgb*>(image->scanLine(y));
        for (int x = 0; x < image->width(); ++x)
            line[x] = gen() | 0xff000000u;
    }
    project.mark_dirty(frame, id);
}

// Writes the archive with `damaged` (a drawing that does not compress) among its entries, then
// changes one of its stored bytes, so that the entry's zip checksum no longer matches.
void write_archive_with_bad_checksum(const QString& path, const Json& description,
                                     const QList<QPair<QString, QByteArray>>& entries, const QByteArray& damaged)
{
    write_archive(path, description, entries);
    // A QVERIFY that fails here returns from this helper alone, not from the test that called it.
    // Tests going through it therefore check QTest::currentTestFailed() before they continue.
    QVERIFY(morvane::testing::damage_stored_bytes(path, damaged));
}

// Writes a project of the layer "Ink" keyed at 0, 1 and 6: a blue drawing at 0 and at 1 one of
// noise seeded by `seed` whose stored bytes fail their checksum.
void write_project_with_damaged_drawing(const QString& path, unsigned seed)
{
    const QString id = QStringLiteral("layer_aaaaaaaaaaaa");
    const QByteArray drawing = morvane::testing::noise_png(200, 100, seed);
    Json description = minimal();
    // Key 6 has no drawing entry and ends the hold of key 1. Frames 2 to 5 thus show the damaged
    // drawing of frame 1, which the test of held frames needs.
    description["keys"] = Json::object({{to_std(id), Json::array({0, 1, 6})}});
    write_archive_with_bad_checksum(
        path, description,
        {{frame_entry_name(0, id), solid_png(qRgba(0, 0, 255, 255))}, {frame_entry_name(1, id), drawing}}, drawing);
}

} // namespace

// Qt Test runs the private slots in the order declared here and pairs a slot with the one of the
// same name ending in _data. All of them share one folder, so a file left by one test is seen by
// those after it. The checks that this folder holds no temporary files come before
// interrupted_saves_never_lose_the_file, which leaves one there on purpose; a new check of that
// kind has to go before it too.
class ProjectArchiveTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function and data row. If the folder could not be created, the failure
    // here keeps the test body from running with paths that lead nowhere.
    void init() { QVERIFY(_dir.isValid()); }
    void new_project_round_trip();
    void drawings_round_trip_without_decoding();
    void description_form_and_independent_reading();
    void unchanged_drawings_are_copied_as_stored();
    void saves_over_the_file_keep_unchanged_drawings_byte_for_byte();
    void saves_from_another_file_system_copy_the_drawings();
    void backup_keeps_the_previous_version();
    void missing_source_archive_fails_cleanly();
    void snapshots_read_the_archive_they_were_taken_with();
    void save_waits_for_background_encodes();
    void field_rules();
    void collapsed_keys_keep_their_drawings();
    void frame_entries_that_are_ignored();
    void hostile_archives_data();
    void hostile_archives();
    void vanished_archive_fails_when_read();
    void replaced_sources_data();
    void replaced_sources();
    void missing_entry_fails_the_save();
    void saves_through_symbolic_links();
    void long_file_names_data();
    void long_file_names();
    void parser_bounds_and_member_order();
    void oversized_drawing_gives_a_notice();
    void thumbnail_sizes_data();
    void thumbnail_sizes();
    void interrupted_saves_never_lose_the_file();
    void full_disk_leaves_the_previous_file();
    void damaged_drawings_are_reported_and_kept();
    void a_drawing_damaged_in_its_archive_does_not_stop_the_save();
    void a_drawing_damaged_in_its_archive_shows_blank_and_is_painted_over_data();
    void a_drawing_damaged_in_its_archive_shows_blank_and_is_painted_over();
    void a_drawing_damaged_in_its_archive_is_as_opened_once_its_strokes_are_undone_data();
    void a_drawing_damaged_in_its_archive_is_as_opened_once_its_strokes_are_undone();
    void save_failures_name_the_project_file_data();
    void save_failures_name_the_project_file();

private:
    // Joins the name to the folder and creates nothing, so tests can also use it for files that
    // must not exist.
    QString path(const QString& name) const { return _dir.filePath(name); }
    QTemporaryDir _dir;
};

// A project nobody has drawn in still has one layer with a key at frame 0, but no drawing. The
// archive therefore lists the key in its description and holds no entry under frames/, and loading
// must bring back the key without inventing a drawing for it.
void ProjectArchiveTest::new_project_round_trip()
{
    RasterProject project(320, 200, 12);
    const QString file = path(QStringLiteral("new.morvane2d"));
    // Marked as modified first, so that the check after the save shows the flag being cleared and
    // not merely never set.
    project.set_modified(true);
    save_project(project, file);
    QCOMPARE(project.scene().path, file);
    QVERIFY(!project.scene().modified);
    const ZipReader zip(file);
    // The comparison includes the order: the description comes first and the thumbnail second,
    // with drawings after them.
    QCOMPARE(zip.entry_names(), (QStringList{QStringLiteral("project.json"), QStringLiteral("thumbnail.png")}));
    const Json json = project_json(file);
    const std::string id = project.scene().layers().front().id.toStdString();
    QCOMPARE(json["keys"][id], Json::array({0}));

    const auto loaded = load_project(file);
    QCOMPARE(loaded->scene().layers().size(), std::size_t(1));
    QCOMPARE(loaded->scene().layers().front().id, project.scene().layers().front().id);
    QCOMPARE(loaded->scene().keys().at(loaded->scene().layers().front().id).sorted(), std::vector<int>{0});
    QVERIFY(loaded->encoded().keys().empty());
    QVERIFY(loaded->nonempty().empty());
    QCOMPARE(loaded->scene().width, 320);
    QCOMPARE(loaded->scene().fps(), 12);
    QVERIFY(!loaded->scene().modified);
}

// Three keys are drawn, saved and opened again. The counts show that saving hands the drawings
// over from memory to the archive and that opening registers them without decoding; the pixels
// then show that a later decode fetches the right entry for its frame.
void ProjectArchiveTest::drawings_round_trip_without_decoding()
{
    RasterProject project(200, 100, 24);
    paint(project, 0, qRgba(255, 0, 0, 255));
    paint(project, 5, qRgba(0, 0, 255, 255));
    paint(project, 9, qRgba(0, 128, 0, 255));
    const QString file = path(QStringLiteral("drawn.morvane2d"));
    save_project(project, file);
    // After the save the store reads from the file: nothing stays in memory.
    QVERIFY(project.encoded().memory().empty());
    QCOMPARE(project.encoded().archive_entries().size(), std::size_t(3));

    const auto loaded = load_project(file);
    const QString id = loaded->scene().layers().front().id;
    // Has to be checked before the first decode below, which may fill the cache this count looks
    // at.
    QCOMPARE(loaded->decoded().size(), std::size_t(0)); // nothing decoded on open
    QCOMPARE(loaded->nonempty().size(), std::size_t(3));
    QCOMPARE(loaded->scene().keys().at(id).sorted(), (std::vector<int>{0, 5, 9}));
    QCOMPARE(loaded->decode(5, id).pixel(20, 20), qRgba(0, 0, 255, 255));
    QCOMPARE(loaded->decode(9, id).pixel(20, 20), qRgba(0, 128, 0, 255));
    // The point lies outside the painted rectangle, so it must come back fully transparent.
    QCOMPARE(loaded->decode(9, id).pixel(100, 80), 0u);
}

// Pins down the text form of project.json: pure ASCII, compact, members in a fixed order. The
// layer name mixes letters beyond ASCII with an emoji and its variation selector, so escaping is
// tried on more than one kind of character. A member added to the description, or moved, has to be
// added or moved in the list below as well.
void ProjectArchiveTest::description_form_and_independent_reading()
{
    RasterProject project(200, 100, 24);
    project.edit_layer(project.scene().layers().front().id, [&](Layer& r) { r.name = QStringLiteral("Tuš ✏️"); });
    paint(project, 3, qRgba(255, 255, 0, 255));
    const QString file = path(QStringLiteral("form.morvane2d"));
    save_project(project, file);
    const ZipReader zip(file);
    const QByteArray raw = zip.read(QStringLiteral("project.json"), 1 << 20);
    for (const char c : raw)
        QVERIFY(static_cast<unsigned char>(c) < 0x80); // plain ASCII
    // Compact output puts no space after a comma or a colon. The second pattern includes the
    // closing quote of a member name, so a colon inside a text would not trip it.
    QVERIFY(!raw.contains(", ") && !raw.contains("\": "));
    QVERIFY(raw.contains("\\u0161")); // š escaped
    QVERIFY(raw.contains("\\u270f\\ufe0f"));
    QStringList keys;
    const Json json = *parse_json(raw);
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    QCOMPARE(keys, (QStringList{
                       "app", "version", "projectName", "thumbnailFrame", "width", "height", "fps", "frameStart",
                       "frameEnd", "playbackStart", "playbackEnd", "currentFrame", "layers", "groups",
                       "activeLayerId", "activeGroupId", "keys", "audioPath", "audioWaveform", "audioDurationMs",
                       "backgroundColor", "transparentBackground", "projectPalette", "colorHistory",
                       "onionPreColor", "onionPostColor", "lowMemoryMode", "cameraEnabled", "cameraInterpolation",
                       "cameraKeys", "layerInterpolation", "layerTransformKeys", "groupInterpolation",
                       "groupTransformKeys", "animationLoops", "playbackMode"}));
    // The project was never given a name; "form" is the base name of the file it was saved to.
    QCOMPARE(json_text(json["projectName"]), QStringLiteral("form"));

    // Other tools read the same archive.
    const QString id = project.scene().layers().front().id;
    // Python's zipfile and json know nothing of this program, so they catch an archive that its
    // own reader would accept out of shared habits. testzip() reads all entries and returns None
    // when their checksums match; a failed assertion makes the exit code nonzero.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json,sys,zipfile\n"
                                 "z=zipfile.ZipFile(sys.argv[1])\n"
                                 "assert z.testzip() is None\n"
                                 "print(' '.join(z.namelist()))\n"
                                 "d=json.loads(z.read('project.json').decode('utf-8'))\n"
                                 "print(d['layers'][0]['name'], d['keys'][sys.argv[2]], d['width'])\n"),
                  file, id});
    QVERIFY(python.waitForFinished(30000));
    QCOMPARE(python.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'));
    // There is one drawing entry although the description lists keys 0 and 3: key 0 came with the
    // new project and was never drawn on, so it has nothing to store.
    QCOMPARE(lines[0], QStringLiteral("project.json thumbnail.png frames/3/%1.png").arg(id));
    QCOMPARE(lines[1], QStringLiteral("Tuš ✏️ [0, 3] 200"));
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), file});
    QVERIFY(unzip.waitForFinished(30000));
    QCOMPARE(unzip.exitCode(), 0);
}

// Opens a saved project, changes one of its four drawings and saves it under a second name. The
// other three must be taken from the first archive in their compressed form, and that archive must
// not change while it is read.
void ProjectArchiveTest::unchanged_drawings_are_copied_as_stored()
{
    RasterProject project(200, 100, 24);
    for (int f = 0; f < 4; ++f)
        paint(project, f, qRgba(40 * f, 10, 200, 255));
    const QString first = path(QStringLiteral("first.morvane2d"));
    const QString second = path(QStringLiteral("second.morvane2d"));
    save_project(project, first);
    const QByteArray first_bytes = file_bytes(first);
    auto loaded = load_project(first);
    const QString id = loaded->scene().layers().front().id;
    const ImageHandle image = loaded->edit_image(2, id);
    image->fill(Qt::black);
    loaded->mark_dirty(2, id);
    save_project(*loaded, second);
    QCOMPARE(file_bytes(first), first_bytes); // the source is untouched
    QCOMPARE(loaded->scene().path, second);
    // After saving under a new name the drawings are read from the new file. Were the store still
    // tied to the first one, deleting that file would break the open project.
    QCOMPARE(loaded->encoded().archive_path(), second);
    for (int f : {0, 1, 3}) {
        const QString name = frame_entry_name(f, id);
        zip_uint64_t a = 0, b = 0;
        // Frame 2 is left out as the one that was repainted. Checksum and compressed size are
        // compared together: the checksum covers the content, the size shows that it was not
        // compressed anew.
        QCOMPARE(stored_crc(second, name, &b), stored_crc(first, name, &a));
        QCOMPARE(b, a);
    }
    QCOMPARE(loaded->decode(2, id).pixel(0, 0), qRgba(0, 0, 0, 255));
    // Frame 3 was painted with a red of 40 * 3 = 120. Reading it through the project shows that
    // the copied entry can also be decoded, not just that its directory record matches.
    QCOMPARE(loaded->decode(3, id).pixel(20, 20), qRgba(120, 10, 200, 255));
}

// Drawings of noise (PNGs of some hundred kilobytes, so that copies are aligned in the file),
// saved over the same file again and again with one drawing changed in the middle each time:
// the unchanged ones keep their stored bytes exactly, the changed one reads as painted, the
// backup holds the version before, and other zip readers accept every version.
void ProjectArchiveTest::saves_over_the_file_keep_unchanged_drawings_byte_for_byte()
{
    RasterProject project(256, 256, 24);
    const QString id = project.scene().layers().front().id;
    std::mt19937 gen(41);
    const auto noise_drawing = [&](int frame) {
        paint_noise(project, id, frame, gen);
        // The red of the corner pixel carries the frame number, so a drawing stored under the
        // wrong frame would be noticed. paint_noise has already reported the image as changed, but
        // this pixel is set afterwards and has to be reported again.
        project.edit_image(frame, id)->setPixel(0, 0, qRgba(frame, 0, 0, 255));
        project.mark_dirty(frame, id);
    };
    for (int frame = 0; frame < 8; ++frame)
        noise_drawing(frame);
    const QString file = path(QStringLiteral("noise.morvane2d"));
    save_project(project, file);
    // Reads the eight drawings as whole byte arrays. The map makes it possible to compare one
    // entry with another version or, for the backup, the complete set at once.
    const auto stored = [&](const QString& archive) {
        const ZipReader zip(archive);
        std::map<int, QByteArray> drawings;
        for (int frame = 0; frame < 8; ++frame)
            drawings[frame] = zip.read(frame_entry_name(frame, id), 1 << 24);
        return drawings;
    };
    std::map<int, QByteArray> before = stored(file);
    // Guards the premise of the test. The noise alone is 256 x 256 x 3 = 196,608 bytes, and alpha
    // and PNG overhead take the file past 200,000; small entries would not exercise the same
    // copying.
    QVERIFY(before[3].size() > 200000);
    // The changed frames lie in the middle, so unchanged entries stand before and after the
    // rewritten one. The frames also differ from pass to pass, so a drawing that was fresh in one
    // save has to be copied in the next.
    for (const int changed : {4, 2, 5}) {
        noise_drawing(changed);
        save_project(project, file);
        const std::map<int, QByteArray> after = stored(file);
        for (int frame = 0; frame < 8; ++frame) {
            if (frame != changed)
                QVERIFY2(after.at(frame) == before.at(frame), qPrintable(QString::number(frame)));
        }
        QVERIFY(after.at(changed) != before.at(changed));
        QCOMPARE(QImage::fromData(after.at(changed)).pixel(0, 0), qRgba(changed, 0, 0, 255));
        // `before` is still the previous version here. In the first pass the backup must hold the
        // drawings of the initial save, in the second those of the pass that changed frame 4, and
        // so on; this is why `before` is replaced only at the end of the loop.
        QCOMPARE(stored(file + QStringLiteral(".bak")), before);
        QVERIFY(!ZipReader(file).first_damaged_entry(3));
        QProcess python;
        python.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                                 QStringLiteral("import sys,zipfile\n"
                                                                "assert zipfile.ZipFile(sys.argv[1]).testzip() is None\n"),
                                                 file});
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.exitCode(), 0);
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-tqq"), file});
        QVERIFY(unzip.waitForFinished(30000));
        QCOMPARE(unzip.exitCode(), 0);
        before = after;
    }
    // The project reads what it saved.
    QCOMPARE(project.decode(5, id).pixel(0, 0), qRgba(5, 0, 0, 255));
}

// The kernel copies only within one file system here: from a file on another (tmpfs), the
// unchanged drawings are read and written instead, in pieces, and arrive intact.
void ProjectArchiveTest::saves_from_another_file_system_copy_the_drawings()
{
    QTemporaryDir shm(QStringLiteral("/dev/shm/morvane-test-XXXXXX"));
    struct stat here, there;
    // Device numbers tell whether both folders lie on one file system. If they do, or /dev/shm
    // cannot be used, the copy between file systems would not take place and a pass would prove
    // nothing, so the test is skipped.
    if (!shm.isValid() || ::stat(QFile::encodeName(_dir.path()).constData(), &here) != 0
        || ::stat(QFile::encodeName(shm.path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
        QSKIP("no second file system at /dev/shm");
    // The size is chosen for the piece of the copy: 600 x 600 x 3 = 1,080,000 bytes of noise, just
    // above 1 << 20 = 1,048,576. The check on drawing.size() below fails if a smaller canvas ever
    // undoes this.
    RasterProject project(600, 600, 24);
    const QString id = project.scene().layers().front().id;
    std::mt19937 gen(43);
    for (int frame = 0; frame < 4; ++frame) // noise: PNGs larger than one piece of the copy
        paint_noise(project, id, frame, gen);
    const QString first = shm.filePath(QStringLiteral("elsewhere.morvane2d"));
    save_project(project, first);
    auto loaded = load_project(first);
    // Puts frame 2 into memory as a changed drawing. Frames 0, 1 and 3 stay in the file on the
    // other file system and have to be carried across by the save.
    paint(*loaded, 2, qRgba(7, 7, 7, 255));
    const QString second = path(QStringLiteral("here.morvane2d"));
    save_project(*loaded, second);
    const ZipReader before(first);
    const ZipReader after(second);
    for (const int frame : {0, 1, 3}) {
        const QByteArray drawing = before.read(frame_entry_name(frame, id), 1 << 24);
        QVERIFY(drawing.size() > (1 << 20));
        QVERIFY(after.read(frame_entry_name(frame, id), 1 << 24) == drawing);
    }
    QCOMPARE(loaded->decode(2, id).pixel(20, 20), qRgba(7, 7, 7, 255));
    QVERIFY(!after.first_damaged_entry(2));
}

// Two saves over an existing file, each compared with the bytes that stood there before. The first
// save makes no backup as there is nothing to keep; after that the .bak file is always one version
// behind: v1 after the second save, v2 after the third.
void ProjectArchiveTest::backup_keeps_the_previous_version()
{
    RasterProject project(200, 100, 24);
    const QString file = path(QStringLiteral("scene.morvane2d"));
    save_project(project, file);
    const QByteArray v1 = file_bytes(file);
    QVERIFY(!QFile::exists(file + QStringLiteral(".bak")));
    paint(project, 0, qRgba(1, 2, 3, 255));
    save_project(project, file);
    const QByteArray v2 = file_bytes(file);
    QCOMPARE(file_bytes(file + QStringLiteral(".bak")), v1);
    paint(project, 1, qRgba(1, 2, 3, 255));
    save_project(project, file);
    QCOMPARE(file_bytes(file + QStringLiteral(".bak")), v2);
    QVERIFY(temporary_files(_dir.path()).isEmpty());
}

// A timeline snapshot taken before saves over the same file still restores its own drawings,
// though the file it read them from has been replaced twice since (the backup is gone too).
void ProjectArchiveTest::snapshots_read_the_archive_they_were_taken_with()
{
    RasterProject project(200, 100, 24);
    paint(project, 0, qRgba(200, 0, 0, 255));
    const QString file = path(QStringLiteral("history.morvane2d"));
    save_project(project, file);
    auto loaded = load_project(file);
    const QString id = loaded->scene().layers().front().id;
    const TimelineSnapshot before = loaded->snapshot_timeline_state();
    // Makes sure the snapshot refers to the drawing in the archive and does not hold it in memory.
    // Otherwise the restore below would succeed without reading the replaced file, and the test
    // would show nothing.
    QVERIFY(before.encoded_store.archive_entries.contains(FrameKey{0, id}));

    // Two saves are needed. After the first, the version the snapshot refers to still exists as
    // the backup; the second save overwrites that backup, so no path leads to the old drawing any
    // more.
    paint(*loaded, 0, qRgba(0, 0, 200, 255));
    save_project(*loaded, file);
    paint(*loaded, 0, qRgba(0, 200, 0, 255));
    save_project(*loaded, file);

    loaded->restore_timeline_state(before);
    QCOMPARE(loaded->decode(0, id).pixel(20, 20), qRgba(200, 0, 0, 255));
    // And the restored drawing is saved as it shows.
    save_project(*loaded, file);
    // Opened afresh from the path, so the result comes from what was written and not from anything
    // the restored project still holds.
    QCOMPARE(load_project(file)->decode(0, id).pixel(20, 20), qRgba(200, 0, 0, 255));
}

// A drawing evicted just before the save is still being encoded: the save waits for it.
void ProjectArchiveTest::save_waits_for_background_encodes()
{
    RasterProject project(200, 100, 24);
    const QString id = project.scene().layers().front().id;
    paint(project, 0, qRgba(0, 0, 200, 255));
    // Evicting a changed drawing hands it to a background encode instead of dropping it. The count
    // of one confirms that the save below starts with that work outstanding.
    project.evict_all();
    QCOMPARE(project.pending_encode_count(), std::size_t(1));
    const QString file = path(QStringLiteral("pending.morvane2d"));
    save_project(project, file);
    // Nothing pending and nothing dirty means the save collected the encoded drawing itself. A
    // save that did not wait would write the archive without the drawing, or leave it marked as
    // unsaved.
    QCOMPARE(project.pending_encode_count(), std::size_t(0));
    QVERIFY(project.dirty().empty());
    QCOMPARE(load_project(file)->decode(0, id).pixel(20, 20), qRgba(0, 0, 200, 255));
}

// The drawings of the loaded project exist only in the file that is then deleted, so a save to
// another path has nothing to copy from. It must fail with the name of the missing source, not of
// the target, and leave neither a target nor temporary files.
void ProjectArchiveTest::missing_source_archive_fails_cleanly()
{
    RasterProject project(200, 100, 24);
    paint(project, 0, qRgba(9, 9, 9, 255));
    const QString first = path(QStringLiteral("gone.morvane2d"));
    save_project(project, first);
    auto loaded = load_project(first);
    QVERIFY(QFile::remove(first));
    const QString second = path(QStringLiteral("other.morvane2d"));
    try {
        save_project(*loaded, second);
        QFAIL("the save should have failed");
    } catch (const MorvaneError& error) {
        QVERIFY2(error.message().startsWith(QStringLiteral("Archive-backed frame source is unavailable: ")),
                 qPrintable(error.message()));
        QVERIFY(error.message().endsWith(first));
    }
    QVERIFY(!QFile::exists(second));
    QVERIFY(temporary_files(_dir.path()).isEmpty());
    // A failed save must not move the project to the new path, or the next plain save would go to
    // a file that was never written.
    QCOMPARE(loaded->scene().path, first);
}

// Shows how loading treats values that are missing, out of range or of the wrong type: they are
// brought into range or replaced by a default, and the project still opens. The first archive
// covers single fields, the second the frame range, the palette limit and a local audio path.
void ProjectArchiveTest::field_rules()
{
    const QString file = path(QStringLiteral("fields.morvane2d"));
    Json json = minimal();
    json.erase("frameStart");
    json.erase("frameEnd");
    json["width"] = 5000;
    json["height"] = 10;
    json["fps"] = "30";
    json["projectPalette"] = Json::array({"#ff0000", "#FF0000", "nonsense", "#80ffffff", 7});
    json["audioPath"] = "https://example.invalid/sound.wav";
    json["playbackMode"] = "Ping Pong";
    json["cameraEnabled"] = Json();
    json["backgroundColor"] = "not a colour";
    write_archive(file, json);
    auto p = load_project(file);
    // The width of 5000 is cut to the upper limit of 1920 and the height of 10 raised to the lower
    // limit of 64, while the frame rate is accepted although it was written as text.
    QCOMPARE(p->scene().width, 1920);
    QCOMPARE(p->scene().height, 64);
    QCOMPARE(p->scene().fps(), 30);
    // Both ends of the range were removed from the description, which gives frames 1 to 120. The
    // current frame and the first key follow that start: the layer gets its key at 1, not at 0.
    QCOMPARE(p->scene().frame_start(), 1);
    QCOMPARE(p->scene().frame_end(), 120);
    QCOMPARE(p->scene().current_frame(), 1);
    // Colours are brought to the form #AARRGGBB in capitals before duplicates are dropped, so
    // "#ff0000" and "#FF0000" become one "#FFFF0000". The word and the number are left out, and
    // "#80ffffff" keeps its alpha.
    QCOMPARE(p->scene().project_palette, (QStringList{QStringLiteral("#FFFF0000"), QStringLiteral("#80FFFFFF")}));
    QCOMPARE(p->scene().audio_path, QString());
    QCOMPARE(p->scene().playback_mode, QStringLiteral("Ping Pong"));
    QVERIFY(!p->scene().camera_enabled);
    QCOMPARE(p->scene().background_color, QStringLiteral("#FFFFFF"));
    QCOMPARE(p->scene().keys().at(QStringLiteral("layer_aaaaaaaaaaaa")).sorted(), std::vector<int>{1});

    json = minimal(10, 5);
    Json palette = Json::array();
    // Forty different colours, #000000 to #000027 in hexadecimal. As none repeats, the count of 32
    // below can come only from the limit on the palette and not from removing duplicates.
    for (int i = 0; i < 40; ++i)
        palette.push_back(QStringLiteral("#%1").arg(i, 6, 16, QLatin1Char('0')).toStdString());
    json["projectPalette"] = palette;
    json["audioPath"] = "/home/artist/sound.wav";
    write_archive(file, json);
    p = load_project(file);
    QCOMPARE(p->scene().frame_start(), 10);
    QCOMPARE(p->scene().frame_end(), 10); // an end below the start gives one frame
    QCOMPARE(p->scene().project_palette.size(), 32);
    QCOMPARE(p->scene().audio_path, QStringLiteral("/home/artist/sound.wav"));
}

// The keys 3, 7, 15, 25 and 30 are squeezed into the range 10 to 20. Keys before the start fall on
// frame 10 and keys past the end on frame 20, so two drawings compete for each of these frames.
// The red of a drawing is the frame it was stored under, which tells afterwards which one was
// kept.
void ProjectArchiveTest::collapsed_keys_keep_their_drawings()
{
    const QString file = path(QStringLiteral("collapse.morvane2d"));
    Json json = minimal(10, 20);
    json["keys"] = Json::object({{"layer_aaaaaaaaaaaa", Json::array({3, 7, 15, 25, 30})}});
    write_archive(file, json,
                  {{QStringLiteral("frames/3/layer_aaaaaaaaaaaa.png"), solid_png(qRgba(3, 0, 0, 255))},
                   {QStringLiteral("frames/7/layer_aaaaaaaaaaaa.png"), solid_png(qRgba(7, 0, 0, 255))},
                   {QStringLiteral("frames/15/layer_aaaaaaaaaaaa.png"), solid_png(qRgba(15, 0, 0, 255))},
                   {QStringLiteral("frames/25/layer_aaaaaaaaaaaa.png"), solid_png(qRgba(25, 0, 0, 255))},
                   {QStringLiteral("frames/30/layer_aaaaaaaaaaaa.png"), solid_png(qRgba(30, 0, 0, 255))}});
    QStringList notices;
    const auto p = load_project(file, &notices);
    const QString id = QStringLiteral("layer_aaaaaaaaaaaa");
    QCOMPARE(p->scene().keys().at(id).sorted(), (std::vector<int>{10, 15, 20}));
    // Frame 10 shows what it showed before (the hold of key 7); the end shows the nearest key past it.
    QCOMPARE(qRed(p->decode(10, id).pixel(0, 0)), 7);
    QCOMPARE(qRed(p->decode(15, id).pixel(0, 0)), 15);
    QCOMPARE(qRed(p->decode(20, id).pixel(0, 0)), 25);
    QCOMPARE(notices.size(), 2); // the drawings of 3 and 30 could not be kept
    QVERIFY(notices[0].contains(QStringLiteral("frame 3")));
    QVERIFY(notices[1].contains(QStringLiteral("frame 30")));
}

// Of six entries one is taken. The others name an unknown layer, a frame outside 0 to 20, a frame
// that is not a number, another file type and a path with one folder too many. The entry for frame
// 4 is accepted although the description lists no keys at all.
void ProjectArchiveTest::frame_entries_that_are_ignored()
{
    const QString file = path(QStringLiteral("ignored.morvane2d"));
    const QByteArray png = solid_png(qRgba(1, 1, 1, 255));
    write_archive(file, minimal(0, 20),
                  {{QStringLiteral("frames/7/layer_nobodynobody.png"), png},
                   {QStringLiteral("frames/99/layer_aaaaaaaaaaaa.png"), png},
                   {QStringLiteral("frames/x7/layer_aaaaaaaaaaaa.png"), png},
                   {QStringLiteral("frames/7/layer_aaaaaaaaaaaa.jpg"), png},
                   {QStringLiteral("frames/7/sub/layer_aaaaaaaaaaaa.png"), png},
                   {QStringLiteral("frames/4/layer_aaaaaaaaaaaa.png"), png}});
    const auto p = load_project(file);
    QCOMPARE(p->encoded().keys().size(), std::size_t(1));
    QVERIFY(p->encoded().contains(FrameKey{4, QStringLiteral("layer_aaaaaaaaaaaa")}));
}

// The archives come from a Python script, which is run once. The folder is static because it must
// outlive this function: the rows carry paths into it that hostile_archives opens later, and a
// local QTemporaryDir would have deleted them on return.
void ProjectArchiveTest::hostile_archives_data()
{
    static QTemporaryDir hostile;
    static bool made = false;
    if (!made) {
        QProcess python;
        python.start(QStringLiteral("python3"), {QStringLiteral(SOURCE_DIR "/make_hostile.py"), hostile.path()});
        QVERIFY(python.waitForFinished(120000));
        QCOMPARE(python.exitCode(), 0);
        made = true;
    }
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("resaves");
    QTest::addColumn<QString>("message"); // a part of the refusal, when it matters
    // The name serves both as the tag of the row and as the base name of the file, so it must
    // match a file the script writes. The values are streamed in the order in which the columns
    // were added above.
    const auto row = [](const char* name, bool opens, bool resaves, const QString& message = {}) {
        QTest::newRow(name) << hostile.filePath(QString::fromLatin1(name) + QStringLiteral(".morvane2d")) << opens
                            << resaves << message;
    };
    // Refused while parsing, before the values exist: no stack overflow, no memory exhausted.
    for (const char* name : {"deep_nesting", "deep_layer_name", "deep_text"})
        row(name, false, false, QStringLiteral("project.json nests deeper than 256 levels"));
    row("value_bomb", false, false, QStringLiteral("project.json holds more than 4000000 values"));
    for (const char* name : {"no_project_json", "invalid_json", "not_utf8", "nan_width", "text_width", "missing_fps",
                             "layers_not_list", "layers_of_numbers", "keys_not_object", "key_frame_text", "json_bomb",
                             "truncated", "not_a_zip"})
        row(name, false, false);
    // These open because their odd values are corrected or their drawings are not read on opening.
    // They must also survive a save, with the result opening again.
    for (const char* name : {"huge_numbers", "wrong_types", "hostile_ids", "huge_png", "png_bomb"})
        row(name, true, true);
    // The damaged drawing is copied on as it was stored, and the rest is saved.
    row("bad_crc", true, true);
}

void ProjectArchiveTest::hostile_archives()
{
    QFETCH(QString, file);
    QFETCH(bool, opens);
    QFETCH(bool, resaves);
    QFETCH(QString, message);
    std::unique_ptr<RasterProject> p;
    try {
        // ArchiveError is the one exception accepted as a refusal. Anything else thrown while
        // loading leaves the test function and counts as a failure.
        p = load_project(file);
    } catch (const ArchiveError& error) {
        QVERIFY2(!opens, qPrintable(error.message()));
        QVERIFY2(error.message().startsWith(file + QStringLiteral(": ")) || error.message().contains(file + u' '),
                 qPrintable(error.message())); // every refusal names the file
        // Rows without an expected text carry an empty string, which every message contains, so
        // this check has an effect only for the rows that name a reason.
        QVERIFY2(error.message().contains(message), qPrintable(error.message()));
        return;
    }
    QVERIFY(opens);
    // Whatever the archive claimed, an opened project must lie within these bounds. The rest of
    // the program can then size images and loop over frames without checking them again.
    QVERIFY(p->scene().width >= 64 && p->scene().width <= 1920 && p->scene().height >= 64 && p->scene().height <= 1920);
    QVERIFY(p->scene().fps() >= 1 && p->scene().fps() <= 240);
    QVERIFY(p->scene().frame_start() <= p->scene().frame_end() && p->scene().frame_end() - p->scene().frame_start() < 100000);
    QVERIFY(p->scene().audio_waveform.size() <= 4096);
    for (const double v : p->scene().audio_waveform)
        QVERIFY(v >= 0.0 && v <= 1.0);
    std::set<QString> ids;
    for (const Layer& layer : p->scene().layers()) {
        // Drawings are found by frame and layer id, so two layers with one id would share their
        // drawings. The id is also a part of the entry name, frames/<frame>/<id>.png, and a slash
        // or two dots in it would change where that name points.
        QVERIFY2(ids.insert(layer.id).second, "layer ids must be unique");
        QVERIFY(!layer.id.contains(QLatin1Char('/')) && !layer.id.contains(QStringLiteral("..")));
    }
    // Every drawing reads as an image or fails with a message; none crashes or hangs.
    for (const FrameKey& key : p->encoded().keys()) {
        try {
            const QImage image = p->decode(key.frame, key.layer_id);
            QVERIFY(image.width() <= 3840 && image.height() <= 3840);
        } catch (const MorvaneError&) {
        }
    }
    // The tag of the row is part of the name, so the rows do not overwrite each other's result or
    // leave a backup beside it.
    const QString resaved = path(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".resaved.morvane2d"));
    if (resaves) {
        save_project(*p, resaved);
        QVERIFY(load_project(resaved));
    } else {
        QVERIFY_THROWS_EXCEPTION(ArchiveError, save_project(*p, resaved));
        QVERIFY(!QFile::exists(resaved));
    }
}

// The entry is registered on opening but its bytes stay in the file. Deleting the file between
// opening and decoding therefore has to show up as an exception at the first decode, not as an
// empty image.
void ProjectArchiveTest::vanished_archive_fails_when_read()
{
    const QString file = path(QStringLiteral("vanished.morvane2d"));
    write_archive(file, minimal(), {{QStringLiteral("frames/0/layer_aaaaaaaaaaaa.png"), solid_png(qRgba(1, 2, 3, 255))}});
    const auto p = load_project(file);
    QVERIFY(QFile::remove(file));
    // Opening never read the drawing; the first read fails with the archive's message.
    QVERIFY_THROWS_EXCEPTION(MorvaneError, (void)p->decode(0, QStringLiteral("layer_aaaaaaaaaaaa")));
}

// The values differ in what happens to the file itself. "Written over" changes the contents of the
// very file the project has open, while "moved" and a second save put another file under the same
// name and leave the opened one intact. The rows below expect the save to succeed in the second
// case, and to fail when the opened file was altered or deleted.
enum class Replacement { SecondProject, OlderCopyWrittenOver, OlderCopyMovedBack, UnrelatedWrittenOver,
                         UnrelatedMovedOver, Deleted };
// Qt Test passes column values through QVariant, so an enum used with addColumn and QFETCH has to
// be declared as a meta type.
Q_DECLARE_METATYPE(Replacement)

void ProjectArchiveTest::replaced_sources_data()
{
    QTest::addColumn<Replacement>("replacement");
    QTest::addColumn<bool>("saves"); // false: fails with a message and leaves the file as it is
    QTest::newRow("same file saved from a second project") << Replacement::SecondProject << true;
    QTest::newRow("older copy written over it") << Replacement::OlderCopyWrittenOver << false;
    QTest::newRow("older copy moved back") << Replacement::OlderCopyMovedBack << true;
    QTest::newRow("unrelated project written over it") << Replacement::UnrelatedWrittenOver << false;
    QTest::newRow("unrelated project moved over it") << Replacement::UnrelatedMovedOver << true;
    QTest::newRow("deleted") << Replacement::Deleted << false;
}

// The file a project was opened from is replaced behind its back; its next save to the same path
// writes exactly its own drawings, or fails and leaves whatever stands at the path untouched.
void ProjectArchiveTest::replaced_sources()
{
    QFETCH(Replacement, replacement);
    QFETCH(bool, saves);
    const QString file = path(QStringLiteral("shared.morvane2d"));
    RasterProject first(200, 100, 24);
    for (int f = 0; f < 4; ++f)
        paint(first, f, qRgba(10 + f, 0, 0, 255));
    save_project(first, file);
    // Kept from before frame 2 was repainted, when its red was 12. Were this older copy taken for
    // the opened file, frame 2 would come back as 12 instead of 99.
    const QByteArray older = file_bytes(file);
    paint(first, 2, qRgba(99, 0, 0, 255));
    save_project(first, file);

    auto mine = load_project(file);
    const QString id = mine->scene().layers().front().id;
    paint(*mine, 3, qRgba(77, 0, 0, 255)); // one drawing in memory, the others in the file
    // The frames map to the red each must have after the save: 0, 1 and 2 as they stood in the
    // opened file, and 3 as painted in memory since.
    const std::map<int, int> expected{{0, 10}, {1, 11}, {2, 99}, {3, 77}};

    // Another project with other drawings at the same frames, under the same layer id.
    RasterProject other(200, 100, 24);
    // With its own layer id the other project would have different entry names, and a mix-up could
    // be noticed by a missing name. With the same id the names are identical, so nothing but the
    // content tells the two apart.
    Layer same_id = other.scene().layers().front();
    same_id.id = id;
    other.replace_stack({}, {same_id}, id, {});
    for (int f = 0; f < 6; ++f)
        paint(other, f, qRgba(0, 200, f, 255));
    const QString aside = path(QStringLiteral("aside.morvane2d"));
    const auto write_over = [&](const QByteArray& bytes) {
        // Opening with Truncate keeps the file and replaces its contents, so whoever has it open
        // sees the change. The bytes are flushed when `out` is destroyed at the end of the lambda.
        QFile out(file); // the same file, rewritten in place as cp does
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    };
    switch (replacement) {
    case Replacement::SecondProject:
        save_project(other, file);
        break;
    case Replacement::OlderCopyWrittenOver:
        write_over(older);
        break;
    case Replacement::OlderCopyMovedBack: {
        QFile out(aside);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(older);
        // Closed before the rename, so that all bytes have been written by the time the file
        // appears under the project's name.
        out.close();
        QVERIFY(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(file).constData()) == 0);
        break;
    }
    case Replacement::UnrelatedWrittenOver:
        save_project(other, aside);
        write_over(file_bytes(aside));
        break;
    case Replacement::UnrelatedMovedOver:
        save_project(other, aside);
        QVERIFY(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(file).constData()) == 0);
        break;
    case Replacement::Deleted:
        QVERIFY(QFile::remove(file));
        break;
    }
    // Taken after the replacement: this is what a refused save has to leave in place, whichever
    // project it belongs to.
    const QByteArray standing = file_bytes(file);
    if (saves) // drawings still read from the file that was opened
        QCOMPARE(qRed(mine->decode(1, id).pixel(20, 20)), 11);
    try {
        save_project(*mine, file);
        QVERIFY2(saves, "the save should have failed");
    } catch (const MorvaneError& error) {
        QVERIFY2(!saves, qPrintable(error.message()));
        // The cast of a pointer gives null for another type, so this demands the specific error
        // for unreadable drawings, which is more than the MorvaneError that was caught.
        QVERIFY(dynamic_cast<const MissingFrameDataError*>(&error));
        QVERIFY(error.message().contains(file));
        QCOMPARE(file_bytes(file), standing);
        // After a deletion both byte arrays are empty, and a save that left an empty file would
        // pass the comparison above. The existence check settles that case.
        QCOMPARE(QFile::exists(file), replacement != Replacement::Deleted);
        QCOMPARE(mine->scene().path, file);
        QVERIFY(mine->scene().modified);
        QVERIFY(temporary_files(_dir.path()).isEmpty());
        return;
    }
    const auto reopened = load_project(file);
    QCOMPARE(reopened->encoded().keys().size(), expected.size());
    for (const auto& [frame, red] : expected) {
        const QRgb pixel = reopened->decode(frame, id).pixel(20, 20);
        QCOMPARE(qRed(pixel), red);
        // The other project painted with a green of 200 and no red. Zero green rules out that any
        // of its drawings slipped into the saved file.
        QCOMPARE(qGreen(pixel), 0);
    }
    // Frame 4 was drawn in the other project and not in this one, so finding it here would mean
    // that entries had been taken from the wrong archive.
    QVERIFY(!reopened->encoded().contains(FrameKey{4, id}));
}

// A key whose entry the opened file does not hold is never saved as a blank drawing.
void ProjectArchiveTest::missing_entry_fails_the_save()
{
    RasterProject project(200, 100, 24);
    paint(project, 0, qRgba(9, 9, 9, 255));
    const QString file = path(QStringLiteral("holes.morvane2d"));
    save_project(project, file);
    auto loaded = load_project(file);
    const QString id = loaded->scene().layers().front().id;
    // The store is copied, given an entry for frame 6 that the file does not hold, and put back
    // together with the list of drawn keys. From then on the project believes in a drawing that
    // cannot be read, and the save has to notice it.
    LazyFrameStore frames = loaded->encoded();
    frames.register_archive_entry(FrameKey{6, id}, frame_entry_name(6, id));
    loaded->load_drawings(std::move(frames), {FrameKey{0, id}, FrameKey{6, id}});
    const QByteArray before = file_bytes(file);
    try {
        save_project(*loaded, file);
        QFAIL("the save should have failed");
    } catch (const MissingFrameDataError& error) {
        QVERIFY2(error.message().contains(QStringLiteral("frame 6 of layer \"%1\"").arg(loaded->scene().layers().front().name)),
                 qPrintable(error.message()));
    }
    // The project is saved over its own source, so a save that began by touching the target would
    // also have lost the intact drawing of frame 0.
    QCOMPARE(file_bytes(file), before);
    QVERIFY(temporary_files(_dir.path()).isEmpty());
}

// Saving to a link must write to the file it points to and keep the link. The backup belongs
// beside the real file, and the project goes on using the link as its path.
void ProjectArchiveTest::saves_through_symbolic_links()
{
    QDir().mkpath(path(QStringLiteral("real")));
    const QString real = path(QStringLiteral("real/scene.morvane2d"));
    const QString link = path(QStringLiteral("link.morvane2d"));
    RasterProject project(200, 100, 24);
    paint(project, 0, qRgba(1, 0, 0, 255));
    save_project(project, real);
    QVERIFY(QFile::link(QStringLiteral("real/scene.morvane2d"), link)); // relative to the link's folder
    paint(project, 0, qRgba(2, 0, 0, 255));
    save_project(project, link);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(project.scene().path, link);
    // Red 2 in the real file and red 1 in its backup show that the second save, made through the
    // link, replaced the file that was first saved directly.
    QCOMPARE(qRed(load_project(real)->decode(0, project.scene().layers().front().id).pixel(20, 20)), 2);
    QCOMPARE(qRed(load_project(real + QStringLiteral(".bak"))->decode(0, project.scene().layers().front().id).pixel(20, 20)), 1);
    QVERIFY(!QFile::exists(link + QStringLiteral(".bak")));
    // The project goes on reading what it saved.
    QCOMPARE(qRed(project.decode(0, project.scene().layers().front().id).pixel(20, 20)), 2);

    // A link to a file not there yet: the save creates that file.
    const QString dangling = path(QStringLiteral("dangling.morvane2d"));
    QVERIFY(QFile::link(path(QStringLiteral("real/new.morvane2d")), dangling));
    save_project(project, dangling);
    QVERIFY(QFileInfo(dangling).isSymLink());
    QVERIFY(load_project(path(QStringLiteral("real/new.morvane2d"))));
    // Both folders are searched, since the temporary file could be made next to the link or next
    // to its target.
    QVERIFY(temporary_files(_dir.path()).isEmpty() && temporary_files(path(QStringLiteral("real"))).isEmpty());

    // A link whose target's folder is missing: refused, naming both, and no folder is made there.
    const QString astray = path(QStringLiteral("astray.morvane2d"));
    const QString missing = path(QStringLiteral("absent/deeper/x.morvane2d"));
    QVERIFY(QFile::link(missing, astray));
    try {
        save_project(project, astray);
        QFAIL("the save through the link was not refused");
    } catch (const ArchiveError& error) {
        QVERIFY2(error.message().contains(astray) && error.message().contains(missing), qPrintable(error.message()));
    }
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("absent"))));
    // The refused save leaves the project at the path of the last one that succeeded.
    QCOMPARE(project.scene().path, dangling);
    // The same path typed by the user gets its folders.
    save_project(project, missing);
    QVERIFY(load_project(missing));
}

// The suffix is 10 bytes long and these CJK characters take 3 bytes each in UTF-8. The rows thus
// give 230 + 10 = 240, 80 * 3 + 10 = 250, 245 + 10 = 255 and 85 * 3 = 255 bytes. Counting
// characters would miss the limit, as it applies to bytes; the last row has no suffix at all.
void ProjectArchiveTest::long_file_names_data()
{
    QTest::addColumn<QString>("name");
    const QString suffix = QStringLiteral(".morvane2d");
    QTest::newRow("240 ASCII bytes") << QString(240 - suffix.size(), QLatin1Char('a')) + suffix;
    QTest::newRow("80 CJK characters") << QString(80, QChar(0x753B)) + suffix;
    QTest::newRow("255 bytes, the limit") << QString(255 - suffix.size(), QLatin1Char('b')) + suffix;
    QTest::newRow("85 CJK characters, 255 bytes") << QString(85, QChar(0x6F2B));
}

// Any name the file system takes can be saved, and saved again over itself with a backup.
void ProjectArchiveTest::long_file_names()
{
    QFETCH(QString, name);
    QVERIFY(QFile::encodeName(name).size() >= 240 && QFile::encodeName(name).size() <= 255);
    // One folder per row, so that the search for *.bak below finds the backup of this row and no
    // other.
    const QString folder = path(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QLatin1Char('/') + name;
    RasterProject project(200, 100, 24);
    paint(project, 0, qRgba(3, 0, 0, 255));
    save_project(project, file);
    paint(project, 0, qRgba(4, 0, 0, 255));
    save_project(project, file);
    QCOMPARE(qRed(load_project(file)->decode(0, project.scene().layers().front().id).pixel(20, 20)), 4);
    // The backup is looked up by its ending because its full name is not fixed: with a name of 255
    // bytes, adding ".bak" would give 259, more than the file system takes, so the front part has
    // to be shortened.
    const QStringList backups = QDir(folder).entryList({QStringLiteral("*.bak")}, QDir::Files);
    QCOMPARE(backups.size(), 1);
    QCOMPARE(qRed(load_project(folder + QLatin1Char('/') + backups.front())->decode(0, project.scene().layers().front().id).pixel(20, 20)), 3);
    QVERIFY(temporary_files(folder).isEmpty());
}

void ProjectArchiveTest::parser_bounds_and_member_order()
{
    // Depth: exactly the limit parses, one more is refused with the reason.
    const JsonLimits limits{8, 100};
    QString error;
    QVERIFY(parse_json(std::string(8, '[') + std::string(8, ']'), &error, limits));
    QVERIFY(!parse_json(std::string(9, '[') + std::string(9, ']'), &error, limits));
    QCOMPARE(error, QStringLiteral("nests deeper than 8 levels"));
    // The object is the first level and the eight arrays make nine. The text also breaks off in
    // the middle, yet the reason given is the depth: the limit is applied while reading, before
    // the end of the input is reached.
    QVERIFY(!parse_json(QByteArray("{\"a\":") + QByteArray(8, '['), &error, limits));
    QCOMPARE(error, QStringLiteral("nests deeper than 8 levels"));
    // Values: keys and containers count as well.
    QVERIFY(parse_json(QByteArray("[") + QByteArray("0,").repeated(98) + "0]", &error, limits));
    QVERIFY(!parse_json(QByteArray("[") + QByteArray("0,").repeated(99) + "0]", &error, limits));
    QCOMPARE(error, QStringLiteral("holds more than 100 values"));
    QVERIFY(!parse_json(QByteArray("{\"a\":1,"), &error));
    QCOMPARE(error, QStringLiteral("is not valid UTF-8 JSON"));

    // Large objects with repeated keys read as nlohmann's own parser reads them: first place,
    // last value, at every size of object.
    std::string text = "{";
    std::mt19937 gen(5);
    // 5000 members draw their names from 3000 possible ones, so at least 2000 are repeats. Every
    // seventh value is a nested object that itself holds a repeated key, for which the last value,
    // 4, must win.
    for (int i = 0; i < 5000; ++i) {
        const unsigned k = gen() % 3000;
        text += (i ? "," : "") + ("\"k" + std::to_string(k) + "\":") + (i % 7 ? std::to_string(i) : "{\"n\":[1,{\"k\":2},{\"k\":3,\"k\":4}]}");
    }
    text += ",\"small\":{\"b\":1,\"a\":2,\"b\":3}}";
    const auto ours = parse_json(text);
    QVERIFY(ours);
    const Json theirs = Json::parse(text);
    // The dumped texts are compared because equal text also means the same order of members. The
    // object "small", for example, has to come out as b with 3 and then a with 2: b keeps its
    // first place and takes its last value.
    QCOMPARE(ours->dump(), theirs.dump());
}

// The first drawing declares 60000 by 60000 pixels in its header. Decoding must refuse it and hand
// back a blank image of the canvas size with a notice naming frame and layer, while the normal
// drawing beside it adds no second notice.
void ProjectArchiveTest::oversized_drawing_gives_a_notice()
{
    const QString file = path(QStringLiteral("oversized.morvane2d"));
    Json json = minimal();
    json["keys"] = Json::object({{"layer_aaaaaaaaaaaa", Json::array({0, 1})}});
    write_archive(file, json,
                  {{QStringLiteral("frames/0/layer_aaaaaaaaaaaa.png"), testing::png_with_declared_size(60000, 60000)},
                   {QStringLiteral("frames/1/layer_aaaaaaaaaaaa.png"), solid_png(qRgba(5, 6, 7, 255))}});
    const auto p = load_project(file);
    QVERIFY(p->notices().isEmpty()); // nothing is read on open
    const QImage refused = p->decode(0, QStringLiteral("layer_aaaaaaaaaaaa"));
    QCOMPARE(refused.size(), QSize(200, 100));
    QCOMPARE(refused.pixel(0, 0), 0u);
    QCOMPARE(p->notices().size(), 1);
    QVERIFY2(p->notices()[0].contains(QStringLiteral("frame 0")) && p->notices()[0].contains(QStringLiteral("\"Ink\"")),
             qPrintable(p->notices()[0]));
    (void)p->decode(1, QStringLiteral("layer_aaaaaaaaaaaa"));
    QCOMPARE(p->notices().size(), 1);
}

// The expected sizes keep the proportions of the canvas. 1920 by 1080 is scaled by 512 / 1920 to
// 512 by 288; the portrait canvas is limited by its height and scaled by 1/6 to 180 by 320. The
// small canvas keeps its size, as thumbnails are not enlarged.
void ProjectArchiveTest::thumbnail_sizes_data()
{
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<QSize>("thumbnail");
    QTest::newRow("full HD") << QSize(1920, 1080) << QSize(512, 288);
    QTest::newRow("small") << QSize(100, 100) << QSize(100, 100);
    QTest::newRow("portrait") << QSize(1080, 1920) << QSize(180, 320);
}

void ProjectArchiveTest::thumbnail_sizes()
{
    QFETCH(QSize, canvas);
    QFETCH(QSize, thumbnail);
    RasterProject project(canvas.width(), canvas.height(), 24);
    const QImage image = QImage::fromData(gallery_thumbnail_png(project));
    QCOMPARE(image.size(), thumbnail);
}

// Starts the save worker over and over on one file and kills it at random moments. After every
// kill the file must open, pass its checksums and hold drawings and layer name of the same
// generation. The count of leftover temporary files shows that enough kills really fell inside a
// save.
void ProjectArchiveTest::interrupted_saves_never_lose_the_file()
{
    const QString file = path(QStringLiteral("killed.morvane2d"));
    std::mt19937 gen(20261221);
    int kills = 0;
    int cut = 0;
    int last_generation = 0;
    qint64 dead = 0;
    for (int attempt = 0; attempt < 400 && kills < 50; ++attempt) {
        QProcess worker;
        worker.start(QStringLiteral(SAVE_WORKER), {file, QStringLiteral("50")});
        QVERIFY(worker.waitForStarted(10000));
        // Once it has finished one save it is saving almost all the time: kill at a random moment.
        QVERIFY(worker.waitForReadyRead(120000));
        QTest::qWait(static_cast<int>(gen() % 100));
        // Read before the kill, since QProcess reports 0 once the process has ended; the number is
        // needed afterwards to recognise its temporary files.
        const qint64 pid = worker.processId();
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        worker.waitForFinished(10000);
        dead = pid;
        ++kills;
        // A kill inside a save leaves its temporary files behind: proof that saves were cut.
        const QString mark = QStringLiteral(".killed.morvane2d.%1.").arg(pid);
        // The name contains the process id, so files left by earlier workers are not counted. The
        // loop stops at the first match because one save may leave several files, and `cut` counts
        // kills.
        for (const QString& name : temporary_files(_dir.path())) {
            if (name.startsWith(mark)) {
                ++cut;
                break;
            }
        }
        // The file opens, verifies and holds one whole generation.
        const auto p = load_project(file);
        const QString name = p->scene().layers().front().name;
        QVERIFY2(name.startsWith(QStringLiteral("generation ")), qPrintable(name));
        // "generation " is 11 characters long, so the number starts at index 11.
        const int generation = name.mid(11).toInt();
        QVERIFY(generation >= 1);
        QCOMPARE(p->encoded().keys().size(), std::size_t(50));
        const QString id = p->scene().layers().front().id;
        // Samples frames 0, 7, 14 and so on up to 49. The worker stores generation % 4 as red and
        // the frame as blue in the corner pixel: generation 6 must show red 2, and frame 21 must
        // show blue 21. A drawing from the generation before or after would differ in red.
        for (int frame = 0; frame < 50; frame += 7) {
            const QRgb pixel = p->decode(frame, id).pixel(0, 0);
            QCOMPARE(qRed(pixel), generation % 4);
            QCOMPARE(qBlue(pixel), frame);
        }
        QVERIFY(!ZipReader(file).first_damaged_entry());
        last_generation = generation;
    }
    QCOMPARE(kills, 50);
    QVERIFY(last_generation >= 1);
    // Without this the test could pass with all kills falling between two saves. At least 10 of
    // the 50 must have interrupted one.
    QVERIFY2(cut >= 10, qPrintable(QString::number(cut)));
    // A later save removes what the killed processes left, and nothing of another target.
    const QString other = path(QStringLiteral(".other.morvane2d.%1.0123456789abcdef0123456789abcdef.tmp").arg(dead));
    QVERIFY(QFile(other).open(QIODevice::WriteOnly));
    auto p = load_project(file);
    save_project(*p, file);
    QCOMPARE(temporary_files(_dir.path()), QStringList{QFileInfo(other).fileName()});
}

// Mounts a file system of one megabyte, saves a small project there and then tries to save one
// that cannot fit. The failed save has to name the file and the full disk, keep the earlier
// version and free the space its temporary file took.
void ProjectArchiveTest::full_disk_leaves_the_previous_file()
{
    if (::geteuid() != 0)
        QSKIP("needs root to mount a small file system");
    const QString mount_point = path(QStringLiteral("small"));
    QDir().mkpath(mount_point);
    if (::mount("tmpfs", QFile::encodeName(mount_point).constData(), "tmpfs", 0, "size=1m") != 0)
        QSKIP("cannot mount a tmpfs here");
    // Runs on every way out, including a failed check, so that the temporary folder can be removed
    // later. It is declared before the project and thus runs after the project is destroyed.
    // MNT_DETACH takes the mount away even if a file on it is still open.
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(mount_point).constData(), MNT_DETACH); });
    const QString file = mount_point + QStringLiteral("/scene.morvane2d");
    RasterProject project(400, 400, 24);
    paint(project, 0, qRgba(200, 0, 0, 255));
    save_project(project, file);
    const QByteArray before = file_bytes(file);
    // Drawings of noise do not compress: far more than the space left.
    std::mt19937 gen(7);
    const QString id = project.scene().layers().front().id;
    // Eleven drawings of 400 x 400 x 3 = 480,000 bytes of noise come to more than 5 MB for a disk
    // of 1 MB, so the save runs out of space whatever the compression does.
    for (int frame = 1; frame < 12; ++frame)
        paint_noise(project, id, frame, gen);
    try {
        save_project(project, file);
        QFAIL("the save went through");
    } catch (const ArchiveError& error) {
        QVERIFY2(error.message().startsWith(file + QStringLiteral(": the disk is full (")), qPrintable(error.message()));
    }
    QCOMPARE(file_bytes(file), before);
    QVERIFY(temporary_files(mount_point).isEmpty());
    QCOMPARE(project.scene().path, file);
    QVERIFY(load_project(file));
}

// Drawings that cannot be decoded are named once at opening, show blank, and are saved as they
// were stored until something is drawn on them.
void ProjectArchiveTest::damaged_drawings_are_reported_and_kept()
{
    const QString id = QStringLiteral("layer_aaaaaaaaaaaa");
    const QByteArray sound = solid_png(qRgba(0, 0, 255, 255));
    // The end chunk is 12 bytes long, so the cut also takes the checksum of the data chunk and the
    // last 4 bytes of its data.
    QByteArray cut = sound.left(sound.size() - 20); // the end chunk and part of the data gone
    QByteArray flipped = sound;
    flipped[20] = char(flipped[20] ^ 0x10); // the height in the header chunk: its CRC no longer matches
    const QByteArray junk("not a drawing at all");
    // Every chunk whole and matching its CRC, but the image data no longer inflates.
    QByteArray uninflatable = sound;
    // A PNG chunk is a length of 4 bytes, a type of 4 bytes, the data and a checksum of 4 bytes.
    // `idat` points to the type, so the length is read at idat - 4, the data begins at idat + 4
    // and the checksum stands at idat + 4 + length.
    const qsizetype idat = uninflatable.indexOf("IDAT");
    QVERIFY(idat > 0);
    const auto be32 = [&uninflatable](qsizetype at) {
        return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(uninflatable.constData() + at));
    };
    const quint32 idat_length = be32(idat - 4);
    // One byte in the middle of the compressed data is changed. The checksum then has to be
    // computed again over type and data, hence length + 4 bytes from `idat`; otherwise the decoder
    // would stop at the checksum and the inflating would not be put to the test.
    uninflatable[idat + 4 + idat_length / 2] = char(uninflatable[idat + 4 + idat_length / 2] ^ 0x5a);
    const quint32 idat_crc = static_cast<quint32>(
        crc32(0, reinterpret_cast<const Bytef*>(uninflatable.constData() + idat), static_cast<uInt>(idat_length + 4)));
    qToBigEndian(idat_crc, reinterpret_cast<uchar*>(uninflatable.data() + idat + 4 + idat_length));
    const QList<QPair<QString, QByteArray>> entries{
        {frame_entry_name(0, id), sound},   {frame_entry_name(2, id), junk},   {frame_entry_name(3, id), cut},
        {frame_entry_name(4, id), flipped}, {frame_entry_name(5, id), {}},     {frame_entry_name(6, id), junk},
        {frame_entry_name(7, id), junk},    {frame_entry_name(8, id), junk},   {frame_entry_name(9, id), junk},
        {frame_entry_name(10, id), uninflatable}};
    Json description = minimal();
    description["keys"] = Json::object({{to_std(id), Json::array({0, 2, 3, 4, 5, 6, 7, 8, 9, 10})}});
    const QString file = path(QStringLiteral("damaged.morvane2d"));
    write_archive(file, description, entries);

    QStringList notices;
    std::unique_ptr<RasterProject> project = load_project(file, &notices);
    QCOMPARE(notices.size(), 1);
    // Frames 2, 3, 4, 6, 7, 8, 9 and 10 are damaged. The empty entry of frame 5 is not counted,
    // and after five names the rest is given as a number: 8 - 5 = 3 more.
    QCOMPARE(notices.front(), QStringLiteral("8 drawings could not be read and show blank:\n"
                                             "Frame 2 of layer \"Ink\"\nFrame 3 of layer \"Ink\"\n"
                                             "Frame 4 of layer \"Ink\"\nFrame 6 of layer \"Ink\"\n"
                                             "Frame 7 of layer \"Ink\"\nand 3 more"));
    QVERIFY(load_project(file)); // no notices asked for: nothing is read
    // One frame for each kind of damage: junk, cut, broken header and data that does not inflate.
    // Decoding gives a blank canvas for each and does not throw.
    for (const int frame : {2, 3, 4, 10})
        QCOMPARE(project->decode(frame, id), empty_image(200, 100));

    // Saved elsewhere and over itself, the damaged entries stay as stored; a drawing on one of
    // them replaces it with what was drawn.
    const QString copy = path(QStringLiteral("damaged copy.morvane2d"));
    // The first save copies from the opened file to another, the second from that copy over
    // itself. Both ways have to carry the damaged bytes along unchanged.
    save_project(*project, copy);
    save_project(*project, copy);
    for (const auto& [name, bytes] : entries) {
        if (!bytes.isEmpty())
            QCOMPARE(ZipReader(copy).read(name, 1 << 24), bytes);
    }
    paint(*project, 3, qRgba(200, 0, 0, 255));
    save_project(*project, copy);
    QStringList again;
    QVERIFY(load_project(copy, &again));
    // Frame 3 now holds what was painted, so one of the eight is gone from the notice and seven
    // remain.
    QVERIFY2(again.size() == 1 && again.front().startsWith(QStringLiteral("7 drawings")), qPrintable(again.join('|')));
    QCOMPARE(QImage::fromData(ZipReader(copy).read(frame_entry_name(3, id), 1 << 24)).pixel(15, 15),
             qRgba(200, 0, 0, 255));
    QCOMPARE(ZipReader(copy).read(frame_entry_name(2, id), 1 << 24), junk);

    // One damaged drawing is told in the singular; a sound archive gives no notice.
    write_archive(file, description, {{frame_entry_name(0, id), junk}});
    QStringList one;
    QVERIFY(load_project(file, &one));
    QCOMPARE(one, QStringList{QStringLiteral("1 drawing could not be read and shows blank:\nFrame 0 of layer \"Ink\"")});
    write_archive(file, description, {{frame_entry_name(0, id), sound}});
    QStringList none;
    QVERIFY(load_project(file, &none));
    QVERIFY(none.isEmpty());
}

// A drawing entry whose zip checksum no longer matches its bytes cannot be read, but the other
// drawings are still saved: the damaged entry goes into the new file as it was stored, is named
// in a notice, and stays reported when the file opens again.
void ProjectArchiveTest::a_drawing_damaged_in_its_archive_does_not_stop_the_save()
{
    const QString id = QStringLiteral("layer_aaaaaaaaaaaa");
    const QByteArray drawing = morvane::testing::noise_png(200, 100, 3);
    Json description = minimal();
    description["keys"] = Json::object({{to_std(id), Json::array({0, 1, 2})}});
    const QString file = path(QStringLiteral("bad checksum.morvane2d"));
    write_archive_with_bad_checksum(file, description,
                                    {{frame_entry_name(0, id), solid_png(qRgba(0, 0, 255, 255))},
                                     {frame_entry_name(1, id), drawing}},
                                    drawing);
    // The helper's checks return only from the helper, so a failed setup has to be caught here
    // before the test opens an archive that may not be damaged as planned.
    if (QTest::currentTestFailed())
        return;
    const QString damaged_name = frame_entry_name(1, id);
    // The raw stored bytes of the entry, taken before the save can replace the file. An ordinary
    // read is of no use here, because the checksum no longer matches.
    const QByteArray stored = ZipReader(file).read_stored(damaged_name);

    std::unique_ptr<RasterProject> project = load_project(file);
    paint(*project, 2, qRgba(200, 0, 0, 255));
    const QString notice = QStringLiteral("1 damaged drawing was saved as it was stored and shows blank:\n"
                                          "Frame 1 of layer \"Ink\"");
    // The first target is the opened file itself, the second a new one. The second pass copies the
    // damaged entry from the archive the first pass wrote, so the entry has to survive being
    // copied twice.
    for (const QString& target : {file, path(QStringLiteral("elsewhere.morvane2d"))}) {
        QStringList notices;
        save_project(*project, target, &notices);
        QCOMPARE(notices, QStringList{notice});
        // A notice is not a failure: the save counts as complete although one drawing could not be
        // read.
        QVERIFY(!project->scene().modified);
        const ZipReader saved(target);
        QCOMPARE(saved.read_stored(damaged_name), stored);
        // The new archive must not carry a fresh, matching checksum for the damaged bytes, or the
        // damage would be hidden from later readers. It is the one entry reported.
        QCOMPARE(saved.damaged_entries(), std::vector<QString>{damaged_name});
        QStringList opened;
        std::unique_ptr<RasterProject> again = load_project(target, &opened);
        QCOMPARE(opened, QStringList{QStringLiteral("1 drawing could not be read and shows blank:\n"
                                                    "Frame 1 of layer \"Ink\"")});
        QCOMPARE(again->decode(0, id).pixel(15, 15), qRgba(0, 0, 255, 255));
        QCOMPARE(again->decode(2, id).pixel(15, 15), qRgba(200, 0, 0, 255));
    }
    QVERIFY(QFile::exists(file + QStringLiteral(".bak")));

    // Replaced, the damaged drawing is gone and nothing is left to report.
    project->set_frame_encoded(1, id, solid_png(qRgba(0, 200, 0, 255)));
    QStringList notices;
    save_project(*project, file, &notices);
    QVERIFY(notices.isEmpty());
    QVERIFY(!ZipReader(file).first_damaged_entry());
}

// What cannot be read of a drawing in the opened file shows blank, as the opening says, and is
// edited from blank: what is painted, pasted or stored over it replaces the damaged bytes on
// the next save, which then no longer names it. A file gone from its path still fails the read.
void ProjectArchiveTest::a_drawing_damaged_in_its_archive_shows_blank_and_is_painted_over_data()
{
    QTest::addColumn<QString>("edit");
    QTest::newRow("painted over") << "paint";
    QTest::newRow("painted at its hold, starting from a copy") << "paint held";
    QTest::newRow("a pixel edit opened on it") << "pixel edit";
    QTest::newRow("a copied key pasted over it") << "paste";
    QTest::newRow("copied and pasted elsewhere") << "copy";
}

// Each row edits the project in another way after the same opening. Two questions are then asked
// of the saved file: whether the damaged entry is still there, and whether the edited pixels are.
// The first depends on whether the edit changed key 1 itself or made a key elsewhere.
void ProjectArchiveTest::a_drawing_damaged_in_its_archive_shows_blank_and_is_painted_over()
{
    QFETCH(QString, edit);
    const QString id = QStringLiteral("layer_aaaaaaaaaaaa");
    const QRgb blue = qRgba(0, 0, 255, 255);
    const QRgb red = qRgba(200, 0, 0, 255);
    const QString file = path(QStringLiteral("painted over.morvane2d"));
    write_project_with_damaged_drawing(file, 5);
    if (QTest::currentTestFailed())
        return;
    const QString opened_notice = QStringLiteral("1 drawing could not be read and shows blank:\nFrame 1 of layer \"Ink\"");
    QStringList notices;
    std::unique_ptr<RasterProject> project = load_project(file, &notices);
    QCOMPARE(notices, QStringList{opened_notice});
    const QImage blank = empty_image(200, 100);
    QCOMPARE(project->decode(1, id), blank);
    // Frame 4 has no key of its own and shows key 1, because the next key is at 6. The blank image
    // must reach frames that hold the drawing too.
    QCOMPARE(project->display_image(4, id).value(), blank); // held from frame 1
    QCOMPARE(project->decode(0, id).pixel(15, 15), blue);

    // Where the edit put its pixels, and their colour.
    int painted_frame = 1;
    QRgb expected = red;
    if (edit == u"paint") {
        const ImageHandle image = project->edit_image(1, id);
        QCOMPARE(*image, blank);
        paint(*project, 1, red);
    } else if (edit == u"paint held") {
        // Editing frame 3 with the last argument set gives it a key of its own, starting from what
        // it showed, which is blank. The damaged drawing at frame 1 is not altered by this and is
        // therefore still stored and named after the save.
        const ImageHandle image = project->edit_image(3, id, true);
        QCOMPARE(*image, blank);
        paint(*project, 3, red);
        painted_frame = 3;
    } else if (edit == u"pixel edit") {
        PixelEdit pixels = project->begin_edit(id, 1, {.live = true});
        QCOMPARE(pixels.image(), blank);
        pixels.image().fill(red);
        // The edit is told which area was filled; without that it would not know about pixels
        // written directly into its image.
        pixels.add_dirty(pixels.image().rect());
        pixels.close();
    } else if (edit == u"paste") {
        // The sound blue drawing of frame 0 is pasted over the damaged one, so frame 1 must come
        // back blue instead of red.
        project->paste_keys(1, project->copy_keys({0}, id), id);
        expected = blue;
    } else {
        // The damaged drawing is copied as what it shows: a blank key.
        const std::vector<int> pasted = project->paste_keys(8, project->copy_keys({1}, id), id);
        QCOMPARE(pasted, std::vector<int>{8});
        QCOMPARE(project->decode(8, id), blank);
        painted_frame = 8;
    }
    notices.clear();
    save_project(*project, file, &notices);
    // Painting from a held frame and copying elsewhere leave key 1 as it was. The other three
    // edits change key 1 itself, and then neither the save nor the next opening may mention
    // damage.
    const bool replaced = edit != u"paint held" && edit != u"copy";
    if (replaced)
        QCOMPARE(notices, QStringList{});
    else
        QCOMPARE(notices, QStringList{QStringLiteral("1 damaged drawing was saved as it was stored and shows blank:\n"
                                                     "Frame 1 of layer \"Ink\"")});
    QCOMPARE(ZipReader(file).first_damaged_entry().has_value(), !replaced);
    notices.clear();
    std::unique_ptr<RasterProject> again = load_project(file, &notices);
    QCOMPARE(notices, replaced ? QStringList{} : QStringList{opened_notice});
    if (edit == u"copy")
        QCOMPARE(again->decode(8, id), blank);
    else
        QCOMPARE(again->decode(painted_frame, id).pixel(15, 15), expected);
    QCOMPARE(again->decode(0, id).pixel(15, 15), blue);

    // Moved away, the file can no longer be read: that is no damage to show blank.
    const std::unique_ptr<RasterProject> unread = load_project(file);
    const QString moved = path(QStringLiteral("moved away.morvane2d"));
    // QFile::rename does not overwrite an existing file. The file moved here by the previous data
    // row has to go first.
    QFile::remove(moved);
    QVERIFY(QFile::rename(file, moved));
    // Blank is shown only for a drawing whose bytes were found and are damaged. With the whole
    // file gone, a blank image would pass off lost access as an empty drawing, so the decode has
    // to throw.
    QVERIFY_THROWS_EXCEPTION(MissingFrameDataError, (void)unread->decode(1, id));
}

// Undoing every stroke over a damaged drawing leaves it as the opening did: unedited, the save
// keeping the bytes it was stored with and naming it, however often the strokes were encoded or
// the key moved meanwhile. Strokes left or redone replace the damaged bytes.
void ProjectArchiveTest::a_drawing_damaged_in_its_archive_is_as_opened_once_its_strokes_are_undone_data()
{
    // The text is a small script of words separated by spaces, which the test carries out one
    // after the other on the damaged drawing. `replaced` tells whether a stroke is left at the
    // end.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("a stroke undone") << "stroke undo" << false;
    QTest::newRow("two strokes undone") << "stroke stroke undo undo" << false;
    QTest::newRow("encoded before the undo") << "stroke commit undo" << false;
    QTest::newRow("evicted and encoded before the undo") << "stroke evict commit undo" << false;
    QTest::newRow("shown and saved as stored first") << "show save stroke commit undo" << false;
    QTest::newRow("its key moved on between strokes") << "stroke undo move stroke commit undo" << false;
    QTest::newRow("undone and redone") << "stroke undo redo" << true;
    QTest::newRow("encoded, undone and redone") << "stroke commit undo redo" << true;
    QTest::newRow("one of two strokes undone") << "stroke stroke undo" << true;
}

// Runs the steps of the row and then asks whether the damaged drawing counts as edited. With all
// strokes undone it has to be neither dirty nor rewritten: the save copies the original bytes and
// names the drawing. With a stroke left, the painted image takes the place of the damaged bytes.
void ProjectArchiveTest::a_drawing_damaged_in_its_archive_is_as_opened_once_its_strokes_are_undone()
{
    QFETCH(QString, steps);
    QFETCH(bool, replaced);
    const QString id = QStringLiteral("layer_aaaaaaaaaaaa");
    const QRgb blue = qRgba(0, 0, 255, 255);
    const QRgb red = qRgba(200, 0, 0, 255);
    const QString file = path(QStringLiteral("undone.morvane2d"));
    write_project_with_damaged_drawing(file, 7);
    if (QTest::currentTestFailed())
        return;
    // The bytes as they stood before any step, for comparison at the end. The archive may be saved
    // over in between.
    const QByteArray stored = ZipReader(file).read_stored(frame_entry_name(1, id));
    const auto opened_notice = [](int frame) {
        return QStringList{QStringLiteral("1 drawing could not be read and shows blank:\nFrame %1 of layer \"Ink\"")
                               .arg(frame)};
    };
    const auto kept_notice = [](int frame) {
        return QStringList{
            QStringLiteral("1 damaged drawing was saved as it was stored and shows blank:\nFrame %1 of layer \"Ink\"")
                .arg(frame)};
    };
    QStringList notices;
    std::unique_ptr<RasterProject> project = load_project(file, &notices);
    QCOMPARE(notices, opened_notice(1));
    const QImage blank = empty_image(200, 100);

    // Each stroke paints a bar of its own, through the tile record the canvas's strokes make.
    int frame = 1;
    std::vector<RasterUndoCommand> done;
    std::vector<RasterUndoCommand> undone;
    for (const QString& step : steps.split(u' ')) {
        if (step == u"stroke") {
            const ImageHandle image = project->edit_image(frame, id);
            // The record has to be made from the image before painting, and the area captured
            // before the fill, because undo restores the pixels held at that moment.
            TileUndo tiles(QSize(200, 100), frame, id, *image);
            // The bars lie 20 rows apart and are 12 high: the first covers rows 10 to 21, the
            // second rows 30 to 41. They do not overlap, so undoing the second leaves the first
            // whole, and the point (20, 15) tells whether the first is there.
            const QRect bar(10, 10 + 20 * int(done.size()), 150, 12);
            tiles.capture(bar);
            QPainter painter(image.get());
            painter.fillRect(bar, QColor::fromRgba(red));
            painter.end();
            project->mark_dirty(frame, id);
            std::optional<RasterUndoCommand> record = tiles.finish();
            QVERIFY(record);
            done.push_back(std::move(*record));
            // A new stroke ends the chance to redo, as in any undo history; the old records would
            // no longer match the image.
            undone.clear();
        } else if (step == u"undo") {
            project->apply_raster_undo(done.back(), false);
            undone.push_back(std::move(done.back()));
            done.pop_back();
        } else if (step == u"redo") {
            project->apply_raster_undo(undone.back(), true);
            done.push_back(std::move(undone.back()));
            undone.pop_back();
        } else if (step == u"show") {
            QCOMPARE(project->decode(frame, id), blank);
        } else if (step == u"commit") {
            project->commit_all();
        } else if (step == u"evict") {
            project->evict(FrameKey{frame, id});
        } else if (step == u"save") {
            notices.clear();
            save_project(*project, file, &notices);
            // In the row that uses this step the drawing has been shown but not painted on.
            // Showing it blank must not turn it into an edit that is then saved as a blank
            // drawing.
            QCOMPARE(notices, kept_notice(frame));
        } else {
            // The remaining word is "move". One frame is inserted at 0, which shifts the damaged
            // key from 1 to 2. The finished strokes are dropped because their records name the old
            // frame.
            QCOMPARE(project->insert_exposure_time(0), std::optional<int>(1));
            ++frame;
            done.clear();
        }
    }
    const FrameKey key{frame, id};
    // A drawing is dirty if the save would write it anew. After the undo this must be withdrawn,
    // even if the stroke was encoded in the meantime.
    QCOMPARE(project->dirty().count(key) != 0, replaced);
    QCOMPARE(project->decode(frame, id).pixel(20, 15), replaced ? red : qRgba(0, 0, 0, 0));

    notices.clear();
    save_project(*project, file, &notices);
    QCOMPARE(notices, replaced ? QStringList{} : kept_notice(frame));
    QCOMPARE(ZipReader(file).first_damaged_entry().has_value(), !replaced);
    // Compared under the current frame: after a move the same bytes have to stand under the new
    // entry name.
    if (!replaced)
        QCOMPARE(ZipReader(file).read_stored(frame_entry_name(frame, id)), stored);
    notices.clear();
    std::unique_ptr<RasterProject> again = load_project(file, &notices);
    QCOMPARE(notices, replaced ? QStringList{} : opened_notice(frame));
    if (replaced)
        QCOMPARE(again->decode(frame, id).pixel(20, 15), red);
    else
        QCOMPARE(again->decode(frame, id), blank);
    QCOMPARE(again->decode(0, id).pixel(15, 15), blue);
}

void ProjectArchiveTest::save_failures_name_the_project_file_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected"); // after the file's name
    const QString plain = path(QStringLiteral("plain"));
    // Creates an empty file. Used as a folder in the row below, it makes the system report "Not a
    // directory", which even root gets.
    QVERIFY(QFile(plain).open(QIODevice::WriteOnly));
    QTest::newRow("a file where a folder should be")
        << plain + QStringLiteral("/inner/scene.morvane2d")
        << QStringLiteral(": the folder %1/inner does not exist and cannot be made (Not a directory)").arg(plain);
    // A folder that exists and takes no new files, whoever asks.
    if (QFileInfo(QStringLiteral("/proc/self")).isDir())
        QTest::newRow("a folder that takes no files") << QStringLiteral("/proc/scene.morvane2d")
                                                      << QStringLiteral(": the folder /proc is not writable (");
    // Root may write into a folder whatever its permissions say, so this row would fail to fail
    // there and is added for other users only.
    if (::geteuid() != 0) {
        const QString locked = path(QStringLiteral("locked"));
        QDir().mkpath(locked);
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
        QTest::newRow("a folder without write permission")
            << locked + QStringLiteral("/scene.morvane2d")
            << QStringLiteral(": the folder %1 is not writable (Permission denied)").arg(locked);
    }
}

// The message must begin with the path the user chose and then give the reason. A save first
// writes to a temporary file, but that name means nothing to the user and must not appear.
void ProjectArchiveTest::save_failures_name_the_project_file()
{
    QFETCH(QString, file);
    QFETCH(QString, expected);
    RasterProject project(64, 64, 24);
    paint(project, 0, qRgba(10, 20, 30, 255));
    try {
        save_project(project, file);
        QFAIL("the save went through");
    } catch (const ArchiveError& error) {
        QVERIFY2(error.message().startsWith(file + expected), qPrintable(error.message()));
        QVERIFY2(!error.message().contains(QStringLiteral(".tmp")), qPrintable(error.message()));
    }
    // After the failure the project is still modified and has no path, as before. Otherwise it
    // would look saved, although nothing was written.
    QVERIFY(project.scene().modified);
    QVERIFY(project.scene().path.isEmpty());
}

MORVANE_TEST_MAIN(ProjectArchiveTest)
#include "test_project_archive.moc"
