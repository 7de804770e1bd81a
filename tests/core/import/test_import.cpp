/*
 * Imports pictures and movies into small raster projects and checks which frame received which
 * content. Sources are drawn with ffmpeg's test patterns, run through the import, then saved as an
 * archive that a Python script compares with the sources. The smaller tests cover the parts on
 * that path: file ordering, the concat list, splitting a PNG stream and fitting one picture. A
 * scripted feedback object stands in for the progress window and can cancel an import, and a
 * failing ffmpeg substitute gives a decoder error on demand. All the tests write to one temporary
 * folder, so file names must not clash between them.
 */
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include "core/archive/project_archive.h"
#include "core/export/png_export.h"
#include "core/import/frame_import.h"
#include "core/import/import_lists.h"
#include "core/import/movie_sound.h"
#include "core/import/png_stream.h"
#include "core/media/ffmpeg_locate.h"
#include "core/project/raster_project.h"
#include "support/test_environment.h"

using namespace morvane;

namespace {

// Project size for most tests. It is 16:9, so the 320x180 movie scales evenly, while narrower
// pictures leave transparent bars.
constexpr int W = 160;
constexpr int H = 90;

bool run(const QStringList& command)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(command.front(), command.mid(1));
    // Success takes three things: the program ended within two minutes, did not crash, and
    // returned 0. A command that cannot be started fails the first of them.
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Cancels once `after` labels have been set (the stream's first report comes after its first
// picture), and counts what the import showed.
class ScriptedFeedback : public ImportFeedback {
public:
    // A negative value never cancels; 0 would cancel before any label has been set.
    int cancel_after_labels = -1;
    int labels = 0;
    int opened = 0;
    QStringList titles;

    // Counting the calls tells a test how many attempts an import made, since each attempt opens
    // the feedback again.
    void open(const QString& label, int) override
    {
        ++opened;
        titles << label;
    }
    void set_label(const QString&) override { ++labels; }
    bool cancelled() override { return cancel_after_labels >= 0 && labels >= cancel_after_labels; }
};

// The defaults give one worker and no sound folder; an empty ffmpeg path makes the import do
// without ffmpeg.
FrameImportSettings through(const QString& ffmpeg, int workers = 1, const QString& sound_folder = {})
{
    FrameImportSettings settings;
    settings.ffmpeg = ffmpeg;
    settings.workers = workers;
    settings.sound_folder = sound_folder;
    return settings;
}

quint32 crc32(const QByteArray& bytes)
{
    // The CRC that PNG chunks carry: reflected polynomial, started with all bits set and inverted
    // at the end.
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        // The cast stops a byte of 0x80 or more from being sign-extended, which would disturb the
        // upper 24 bits.
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A valid PNG whose header claims width x height, with a correct CRC, so that only its size
// can refuse it.
QByteArray claiming_size(QByteArray png, quint32 width, quint32 height)
{
    for (int i = 0; i < 4; ++i) {
        // PNG stores numbers with the highest byte first. The width starts at byte 16, after the
        // signature (8), the chunk length (4) and the chunk type (4); 60000 is 0xEA60 and becomes
        // 00 00 EA 60.
        png[16 + i] = char(width >> (24 - 8 * i));
        png[20 + i] = char(height >> (24 - 8 * i));
    }
    // The checksum covers the chunk type and its 13 data bytes, 17 from offset 12, but not the
    // length field. That puts the checksum itself at 12 + 17 = 29.
    const quint32 crc = crc32(png.mid(12, 17));
    for (int i = 0; i < 4; ++i)
        png[29 + i] = char(crc >> (24 - 8 * i));
    return png;
}

QImage filled(QColor colour, int width = W, int height = H)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

QImage stored(RasterProject& project, int frame, const QString& layer)
{
    // Reads the frame back from its encoded form, so a test sees the bytes that were stored. The
    // conversion gives the pixels one format whatever the PNG held.
    return QImage::fromData(project.encoded().get(FrameKey{frame, layer})).convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class ImportTest : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object and is deleted with it. Files therefore persist from one
    // row to the next, which the movie test uses to encode each movie once.
    QTemporaryDir _dir;
    QString _ffmpeg;

    QString path(const QString& name) const { return _dir.filePath(name); }
    // A distinct picture: the test pattern with its hues turned by `hue` degrees.
    QString picture(const QString& name, int width, int height, int hue)
    {
        const QString target = path(name);
        // ffmpeg always writes a PNG. For another format that PNG gets a name of its own,
        // "shot.jpg.src.png" for "shot.jpg", and ImageMagick's convert turns it into the target.
        const QString png = target.endsWith(QLatin1String(".png")) ? target : target + QStringLiteral(".src.png");
        if (!run({_ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                  QStringLiteral("testsrc2=size=%1x%2").arg(width).arg(height), "-vf",
                  QStringLiteral("hue=h=%1").arg(hue), "-frames:v", "1", png}))
            return {};
        // An empty path reports that a tool failed; callers check for it before they import.
        if (png != target && !run({"convert", png, "-quality", "95", target}))
            return {};
        return target;
    }
    void check_archive(RasterProject& project, const QJsonArray& frames, const QJsonArray& absent = {},
                       const QJsonValue& audio = QJsonValue::Null)
    {
        const QString archive = path(QStringLiteral("check.morvane2d"));
        // The name is the same for each check, so the archive of an earlier one is removed before
        // saving.
        QFile::remove(archive);
        save_project(project, archive);
        // The script learns from this file what to expect: which frame comes from which source and
        // how close it must be. It decides by its exit code, and its output becomes the failure
        // message.
        QJsonObject expectations{{"ffmpeg", _ffmpeg}, {"width", W}, {"height", H},
                                 {"layer", project.scene().active_layer_id()}, {"frames", frames},
                                 {"absent", absent}, {"audio", audio}};
        QFile file(path(QStringLiteral("expect.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(expectations).toJson());
        // Closing flushes the text to disk; the script, a separate process, could otherwise read
        // an incomplete file.
        file.close();
        QProcess python;
        python.setProcessChannelMode(QProcess::MergedChannels);
        python.start(QStringLiteral("python3"), {QStringLiteral(MORVANE_CHECK_IMPORT), archive, file.fileName()});
        QVERIFY(python.waitForFinished(300000));
        const QByteArray said = python.readAll();
        QVERIFY2(python.exitCode() == 0, said.constData());
    }
    static QJsonObject from(int frame, const QString& source, double min_psnr, int index = -1)
    {
        // A higher min_psnr demands a closer match: 60 where the same scaler made both pictures,
        // far less where two scalers differ. The index picks a picture within a movie and is left
        // out for still images.
        QJsonObject item{{"frame", frame}, {"source", source}, {"min_psnr", min_psnr}};
        if (index >= 0)
            item.insert("index", index);
        return item;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        _ffmpeg = find_ffmpeg();
        // A failure here makes Qt Test skip all the other tests, so they may rely on _ffmpeg being
        // set.
        QVERIFY2(!_ffmpeg.isEmpty(), "the import checks need ffmpeg");
    }

    void natural_order_data()
    {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QStringList>("sorted");
        // The file name decides and the folder does not: shot1 from /c comes before shot2 from /b.
        // Digits compare as numbers, so 10 follows 2.
        QTest::newRow("numbers by value") << QStringList{"/a/shot10.png", "/b/shot2.png", "/c/shot1.png"}
                                          << QStringList{"/c/shot1.png", "/b/shot2.png", "/a/shot10.png"};
        QTest::newRow("leading digit first") << QStringList{"b.png", "7.png", "a1.png"}
                                             << QStringList{"7.png", "a1.png", "b.png"};
        // Names that differ in case alone count as equal and must keep the order in which they
        // were chosen, so the sort has to be stable.
        QTest::newRow("case alone keeps the order") << QStringList{"Shot.png", "shot.png", "SHOT.png"}
                                                    << QStringList{"Shot.png", "shot.png", "SHOT.png"};
        // The long number does not fit in 64 bits, so digit runs cannot simply be converted to
        // integers. Leading zeros do not count: 010 is 10 and follows 9.
        QTest::newRow("long runs, zeros, a shorter text run first")
            << QStringList{"f_99999999999999999999.png", "f_010.png", "f_9.png", "f_.png"}
            << QStringList{"f_9.png", "f_010.png", "f_99999999999999999999.png", "f_.png"};
    }
    void natural_order()
    {
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, sorted);
        QCOMPARE(natural_sorted(chosen), sorted);
    }

    void concat_list_lines()
    {
        const QString quoted = path(QStringLiteral("it's 1.png"));
        // A quote cannot be escaped inside a quoted string of this format. It is written by
        // closing the string, adding an escaped quote and opening the string again.
        QCOMPARE(concat_file_line(quoted), QStringLiteral("file '") + _dir.path() + QStringLiteral("/it'\\''s 1.png'"));
        QVERIFY(!concat_safe(QStringLiteral("/x/line\nbreak.png")));
        // A line break in a name would start a new directive in the list. One such name refuses
        // the whole list, so that no picture is silently left out.
        QVERIFY(!write_concat_list({QStringLiteral("/x/a.png"), QStringLiteral("/x/b\r.png")}, 24));

        const auto list = write_concat_list({QStringLiteral("/x/a.png")}, 0);
        QVERIFY(list);
        QVERIFY(QFileInfo(list->fileName()).fileName().startsWith(QLatin1String("morvane_imgseq_")));
        QFile file(list->fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The rate of 0 given above falls back to 24 pictures a second: 1 / 24 = 0.041666667.
        QCOMPARE(file.readAll(), QByteArray("ffconcat version 1.0\nfile '/x/a.png'\nduration 0.041666667\n"));

        const QStringList command = image_sequence_command("ffmpeg", list->fileName(), 3, W, H);
        // ffmpeg applies an option to the file named after it, so the whitelist and the decoding
        // options have to stand before -i to affect the input.
        QVERIFY(command.indexOf("-protocol_whitelist") < command.indexOf("-i"));
        QVERIFY(movie_command("ffmpeg", "m.mp4", "g", 5, true, false).join(' ').contains("-hwaccel auto -threads 0 -i"));
        QVERIFY(!movie_command("ffmpeg", "m.mp4", "g", 5, false, true).contains("-hwaccel"));
    }

    void png_packets_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("whole");
        const QByteArray png = qimage_to_png(filled(Qt::red, 4, 3));
        // A signature followed by a chunk that claims 0x20000001 bytes, one more than 512 MiB. The
        // reader must stop at the claim instead of trying to allocate or wait for that much.
        QByteArray huge = png.left(8) + QByteArray::fromHex("20000001") + "IDAT";
        QTest::newRow("two, then the end") << png + png << 2;
        // Three bytes are missing from the last checksum. A packet is handed out complete or not
        // at all, so just the first picture counts.
        QTest::newRow("cut inside the second") << png + png.left(png.size() - 3) << 1;
        // The wrong header is exactly as long as a PNG signature, so a good PNG begins at the very
        // next byte. The reader still gives up and does not search for it.
        QTest::newRow("not a PNG") << QByteArray("GIF89a..") + png << 0;
        QTest::newRow("chunk above 512 MiB") << png + huge << 1;
        QTest::newRow("nothing") << QByteArray() << 0;
    }
    void png_packets()
    {
        QFETCH(QByteArray, stream);
        QFETCH(int, whole);
        QBuffer buffer(&stream);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        PipeSource source{buffer, {}, {}};
        int count = 0;
        // An empty packet ends the loop for the end of the stream and for broken data alike.
        for (QByteArray packet = read_png_packet(source); !packet.isEmpty(); packet = read_png_packet(source)) {
            QVERIFY(!QImage::fromData(packet).isNull());
            ++count;
        }
        QCOMPARE(count, whole);
        QByteArray four("abcd");
        QBuffer short_buffer(&four);
        QVERIFY(short_buffer.open(QIODevice::ReadOnly));
        PipeSource short_source{short_buffer, {}, {}};
        // Asking for 5 bytes where 4 exist gives nothing at all, not the 4 that could be read.
        QVERIFY(read_exact(short_source, 5).isEmpty());
    }

    void one_picture_fitted()
    {
        // A portrait picture: centred with transparent bars; the exact size is stored as it is.
        const QImage portrait = filled(QColor(20, 200, 40), 30, 90);
        QVERIFY(portrait.save(path("portrait.png")));
        const QImage fitted = QImage::fromData(prepare_image_png(path("portrait.png"), W, H));
        QCOMPARE(fitted.size(), QSize(W, H));
        // The 30x90 picture already has the full height and takes columns 65 to 94 of 160. Column
        // 10 is therefore a transparent bar, and column 80 shows the picture.
        QCOMPARE(qAlpha(fitted.pixel(10, 45)), 0);
        QCOMPARE(fitted.pixel(W / 2, 45), portrait.pixel(0, 0));
        // A small one is enlarged.
        QVERIFY(filled(Qt::blue, 16, 9).save(path("small.jpg"), nullptr, 100));
        const QImage enlarged = QImage::fromData(prepare_image_png(path("small.jpg"), W, H));
        // 16x9 enlarged ten times is exactly 160x90, so even the corner is opaque and there are no
        // bars.
        QCOMPARE(qAlpha(enlarged.pixel(0, 0)), 255);

        const QByteArray exact = qimage_to_png(filled(Qt::red));
        QFile file(path("exact.png"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(exact) == exact.size());
        file.close();
        // Compares the bytes, not the pixels: a PNG that already has the project's size is passed
        // on without being encoded again.
        QCOMPARE(prepare_image_png(path("exact.png"), W, H), exact);
        QFile broken(path("broken.png"));
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("\x89PNG\r\n\x1a\nrubbish") > 0);
        broken.close();
        QVERIFY(prepare_image_png(path("broken.png"), W, H).isEmpty());
        // One byte short of 160 * 90 * 4 = 57600. The size is checked before the buffer is taken
        // as pixels, as reading past its end would follow otherwise.
        QVERIFY(rgba_frame_to_png(QByteArray(W * H * 4 - 1, '\0'), W, H).isEmpty());
    }

    void large_pictures_import_and_hostile_ones_are_refused()
    {
        // 6000 x 6000 is 144 MB of pixels, above Qt's default limit of 128 MB.
        const QString large = path("large.png");
        QVERIFY(save_png(large, filled(QColor(30, 60, 90), 6000, 6000)));
        // The limit holds for the whole process, so it is set back to Qt's default first. The
        // refusal that follows shows that the raised limit is what lets this picture in.
        QImageReader::setAllocationLimit(128);
        QVERIFY(prepare_image_png(large, W, H).isEmpty());
        raise_image_allocation_limit();
        QCOMPARE(QImage::fromData(prepare_image_png(large, W, H)).pixel(W / 2, H / 2), qRgb(30, 60, 90));

        QFile hostile(path("hostile.png"));
        QVERIFY(hostile.open(QIODevice::WriteOnly));
        hostile.write(claiming_size(qimage_to_png(filled(Qt::red, 8, 8)), 60000, 60000));
        hostile.close();
        // 60000 x 60000 pixels of 4 bytes would need 14.4 GB. The raised limit must still refuse
        // that, without allocating memory for it.
        QVERIFY(prepare_image_png(hostile.fileName(), W, H).isEmpty());
    }

    void sequence_fast_path_keeps_each_file_at_its_frame_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("PNG") << ".png";
        QTest::newRow("JPEG") << ".jpg";
    }
    void sequence_fast_path_keeps_each_file_at_its_frame()
    {
        QFETCH(QString, suffix);
        // Given out of order, with sizes that all need different fitting. By number the order is
        // 1, 2, 003, 10, that is files 2, 1, 3 and 0, stored from the current frame 5 up to frame
        // 8.
        const QStringList files{picture("shot 10" + suffix, 40, 30, 200), picture("shot 2" + suffix, 60, 120, 80),
                                picture("shot 1" + suffix, W, H, 0), picture("shot 003" + suffix, 320, 90, 140)};
        for (const QString& file : files)
            QVERIFY(!file.isEmpty());
        RasterProject project(W, H, 24);
        project.set_frame_range(0, 120);
        project.set_current_frame(5);
        ScriptedFeedback feedback;
        const FrameImportResult result = import_image_files(project, files, through(_ffmpeg), feedback);
        QCOMPARE(result.count, 4);
        QCOMPARE(feedback.opened, 1); // the fast path alone
        QCOMPARE(project.scene().current_frame(), 5);
        QCOMPARE(project.scene().frame_end(), 8); // a blank project ends at the imported material
        check_archive(project, {from(5, files[2], 60), from(6, files[1], 60), from(7, files[3], 60),
                                from(8, files[0], 60)});
    }

    void sequence_per_file_path_data()
    {
        QTest::addColumn<bool>("with_ffmpeg");
        QTest::addColumn<QString>("second");
        QTest::newRow("corrupt in the middle, fast path short") << true << QString("seq 2.png");
        QTest::newRow("corrupt in the middle, no ffmpeg") << false << QString("seq 2.png");
        QTest::newRow("mixed formats") << true << QString("seq 2.jpg");
        // The line break makes the concat list impossible, so this row reaches the per-file path
        // although ffmpeg is there and the files share one format.
        QTest::newRow("a newline in a name") << true << QString("seq 2\nx.png");
    }
    void sequence_per_file_path()
    {
        QFETCH(bool, with_ffmpeg);
        QFETCH(QString, second);
        // A number made from the row's name keeps the files of the rows apart in the shared
        // folder. All files of a row get the same prefix, so their order still follows the number
        // after "seq".
        const QString tag = QString::number(QTest::currentDataTag() ? qHash(QString(QTest::currentDataTag())) : 0);
        // The order by number is files 0, 3, 1, 2, placed on frames 10 to 13. The damaged file 1
        // thus belongs to frame 12.
        const QStringList files{picture(tag + "seq 1.png", W, H, 30), picture(tag + "seq 3.png", 80, 45, 250),
                                picture(tag + "seq 10.png", 50, 90, 300), picture(tag + second, W, H, 120)};
        for (const QString& file : files)
            QVERIFY(!file.isEmpty());
        // The third file in order is unreadable; its frame keeps the drawing it had.
        QFile corrupt(files[1]);
        QVERIFY(corrupt.open(QIODevice::WriteOnly) && corrupt.write(QByteArray(3000, 'x')) > 0);
        corrupt.close();
        RasterProject project(W, H, 24);
        const QString layer = project.scene().active_layer_id();
        project.set_frame_range(0, 12);
        // An earlier drawing on the frame of the damaged file. It must survive, because a file
        // that fails neither clears its frame nor moves the later files forward.
        project.set_frame_encoded(12, layer, qimage_to_png(filled(Qt::magenta)));
        project.set_current_frame(10);

        ScriptedFeedback feedback;
        const FrameImportResult result =
            import_image_files(project, files, through(with_ffmpeg ? _ffmpeg : QString()), feedback);
        // Counts the stored pictures, not the files chosen. The last of them lies on frame 13, so
        // the range grows by one from 12.
        QCOMPARE(result.count, 3);
        QCOMPARE(stored(project, 12, layer).pixel(3, 3), QColor(Qt::magenta).rgba());
        QCOMPARE(project.scene().frame_end(), 13);
        // Qt's smooth scaler against ffmpeg's Lanczos: close, and far from any other file.
        check_archive(project, {from(10, files[0], 40), from(11, files[3], 30), from(13, files[2], 22)});
    }

    void sequence_range_end_data()
    {
        QTest::addColumn<bool>("drawn");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("expected");
        QTest::newRow("blank project shrinks to the material") << false << 120 << 0 << 9;
        // Ten files from frame 25 end at 25 + 9 = 34, past the old end of 30. In the next row they
        // end at 59, and the range keeps its 120.
        QTest::newRow("drawings: the range grows") << true << 30 << 25 << 34;
        QTest::newRow("drawings: a longer range stays") << true << 120 << 50 << 120;
    }
    void sequence_range_end()
    {
        QFETCH(bool, drawn);
        QFETCH(int, end);
        QFETCH(int, start);
        QFETCH(int, expected);
        QStringList files;
        for (int i = 0; i < 10; ++i) {
            files << path(QStringLiteral("range_%1.png").arg(i));
            QVERIFY(filled(QColor(i * 20, 0, 0)).save(files.back()));
        }
        RasterProject project(W, H, 24);
        // A single drawing on frame 0 is enough for the project not to count as blank, and then
        // the range may grow but not shrink.
        if (drawn)
            project.set_frame_encoded(0, project.scene().active_layer_id(), qimage_to_png(filled(Qt::red)));
        project.set_frame_range(0, end);
        project.set_current_frame(start);
        ImportFeedback quiet;
        QCOMPARE(import_image_files(project, files, {}, quiet).count, 10);
        QCOMPARE(project.scene().frame_end(), expected);
        QCOMPARE(project.scene().current_frame(), start);
    }

    void sequence_cancel_keeps_what_was_stored()
    {
        QStringList files;
        for (int i = 0; i < 40; ++i)
            files << picture(QStringLiteral("cancel %1.png").arg(i), 80, 45, i * 9);
        RasterProject project(W, H, 24);
        ScriptedFeedback feedback;
        // Cancels at the first progress report. By then at least one picture has been stored.
        feedback.cancel_after_labels = 1;
        const FrameImportResult result = import_image_files(project, files, through(_ffmpeg), feedback);
        QVERIFY(result.cancelled);
        // How many pictures get through before the cancel is noticed depends on timing, so a range
        // is checked. The end of the project must still match the exact count: 5 pictures end at
        // frame 4.
        QVERIFY(result.count >= 1 && result.count < 40);
        QCOMPARE(feedback.opened, 1); // no fallback after a cancel
        QCOMPARE(project.scene().frame_end(), result.count - 1);
        QCOMPARE(project.scene().current_frame(), 0);
    }

    // The import leaves the link to its caller and names the sound to link instead.
    void movie_frames_and_sound_data()
    {
        QTest::addColumn<bool>("with_sound");
        QTest::addColumn<QString>("linked_before");
        QTest::addColumn<bool>("extracted");
        QTest::newRow("sound extracted") << true << QString() << true;
        QTest::newRow("an earlier movie link gives way") << true << QString("/old/movie.mp4") << true;
        // A linked WAV file is kept, whatever the case of its extension, and no sound is
        // extracted. Any other link, such as an earlier movie, does not prevent the extraction.
        QTest::newRow("a WAV link stays") << true << QString("/music/track.WAV") << false;
        // A file called just ".wav" has no name before the dot, so it does not count as a WAV
        // link.
        QTest::newRow("a name that is only the extension") << true << QString("/music/.wav") << true;
        QTest::newRow("no sound") << false << QString() << false;
    }
    void movie_frames_and_sound()
    {
        QFETCH(bool, with_sound);
        QFETCH(QString, linked_before);
        QFETCH(bool, extracted);
        const QString movie = path(with_sound ? "tone.mp4" : "silent.mp4");
        // Encoded once for each kind of movie and used again by the later rows.
        if (!QFile::exists(movie)) {
            QStringList command{_ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi",
                                "-i", "testsrc2=size=320x180:rate=24:duration=2"};
            if (with_sound)
                command << "-f" << "lavfi" << "-i" << "sine=frequency=440:duration=2";
            command << "-pix_fmt" << "yuv420p" << "-c:v" << "libx264" << movie;
            QVERIFY(run(command));
        }
        RasterProject project(W, H, 12);
        SceneSettings settings = project.scene().settings();
        settings.audio_path = linked_before;
        project.replace_settings(settings);
        project.set_current_frame(0);
        ScriptedFeedback feedback;
        const FrameImportResult result = import_movie_file(
            project, movie, through(_ffmpeg, 2, path("sounds")), feedback);
        // The source has 48 pictures at 24 a second. At the project's rate of 12 that leaves 24,
        // on frames 0 to 23.
        QCOMPARE(result.count, 24); // two seconds at the project's rate
        QVERIFY(result.failure.isEmpty());
        QCOMPARE(project.scene().frame_end(), 23);
        // The archive must still hold the earlier link. The import reports the new sound in its
        // result and leaves the project's audio path alone.
        check_archive(project, {from(0, movie, 45, 0), from(11, movie, 45, 11), from(23, movie, 45, 23)}, {},
                      linked_before);
        if (extracted) {
            QVERIFY2(result.sound.startsWith(path("sounds")) && result.sound.endsWith(".wav"), qPrintable(result.sound));
            // A plain WAV header takes 44 bytes, so a larger file holds actual samples.
            QVERIFY(QFileInfo(result.sound).size() > 44);
        } else {
            QVERIFY2(result.sound.isEmpty(), qPrintable(result.sound));
        }
    }

    void movie_failure_keeps_and_finishes_its_frames()
    {
        RasterProject project(W, H, 24);
        project.set_frame_range(0, 40);
        project.set_current_frame(7);
        ScriptedFeedback feedback;
        // The movie file is never created: the ffmpeg substitute produces its pictures and then
        // the error by itself.
        const FrameImportResult result =
            import_movie_file(project, path("any.mp4"), through(QStringLiteral(MORVANE_FAILING_FFMPEG)), feedback);
        QCOMPARE(result.count, 2);
        QVERIFY2(result.failure.contains("decoder broke at frame 3"), qPrintable(result.failure));
        // The same title twice means that the import was started again after the first failure.
        // The count is still 2, so pictures from both attempts are not added up.
        QCOMPARE(feedback.titles, QStringList({"Importing movie frames...", "Importing movie frames..."}));
        const QString layer = project.scene().active_layer_id();
        // The second picture lands on 7 + 1 = 8. The blank project's range then shrinks from 40 to
        // that frame, as it does after an import without errors.
        QCOMPARE(stored(project, 8, layer).pixel(0, 0), qRgba(200, 40, 20, 255));
        QCOMPARE(project.scene().current_frame(), 7);
        QCOMPARE(project.scene().frame_end(), 8);
        QVERIFY(project.scene().settings().audio_path.isEmpty());
    }

    void movie_stops_at_the_last_frame()
    {
        RasterProject project(W, H, 24);
        project.set_frame_range(0, HIGHEST_FRAME);
        // Starting on the highest frame allowed leaves room for one picture. The import has to
        // stop there and not store anything beyond the limit.
        project.set_current_frame(HIGHEST_FRAME);
        ImportFeedback quiet;
        // One frame is left: the fake's first is taken, the second never read.
        const FrameImportResult result =
            import_movie_file(project, path("any.mp4"), through(QStringLiteral(MORVANE_FAILING_FFMPEG)), quiet);
        QCOMPARE(result.count, 1);
        QCOMPARE(stored(project, HIGHEST_FRAME, project.scene().active_layer_id()).pixel(0, 0), qRgba(60, 40, 20, 255));
    }
};

MORVANE_TEST_MAIN(ImportTest)
#include "test_import.moc"
