/*
 * Runs ExportController on small drawn projects and checks the MP4 and GIF files, the messages and
 * the encoder choice that result. Tests of picture and sound use the installed ffmpeg and ffprobe
 * and are skipped without them. Tests of failure, cancelling and encoder order use FakeFfmpeg,
 * which is told how to behave through small named texts written before the export starts.
 * AnsweredPrompts replaces the exporter's dialogs, so it must be installed before mp4() or gif()
 * is called.
 */
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

#include <cmath>

#include "core/common/image.h"
#include "core/media/child_process.h"
#include "core/media/frame_stream.h"
#include "core/project/raster_project.h"
#include "support/fake_ffmpeg.h"
#include "support/test_environment.h"
#include "ui/export/export_controller.h"
#include "ui/export/export_settings_dialog.h"

using namespace morvane;
using morvane::testing::EnvironmentOverride;

namespace {

// A project of `frames` frames whose one layer holds a different drawing on each.
std::unique_ptr<RasterProject> drawn_project(int width, int height, int frames, int fps = 24)
{
    auto project = std::make_unique<RasterProject>(width, height, fps);
    // The last frame is inclusive, so six frames are the range 0 to 5.
    project->set_frame_range(0, frames - 1);
    const QString layer = project->scene().layers().back().id;
    for (int frame = 0; frame < frames; ++frame) {
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels. The gradient covers just the upper half and the
        // ellipse part of the lower one, so the rest must be cleared to transparent first.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, width, height);
        gradient.setColorAt(0, QColor(40 * frame, 90, 200));
        gradient.setColorAt(1, QColor(250, 200 - 20 * frame, 30));
        painter.fillRect(QRect(0, 0, width, height / 2), gradient);
        painter.setBrush(QColor(20, 160, 60));
        // The ellipse moves right with each frame: at width 64 and three frames its centre is at x
        // 16, 32 and 48. A dropped or repeated picture therefore shows.
        painter.drawEllipse(QPoint(width * (frame + 1) / (frames + 1), height * 3 / 4), height / 5, height / 5);
        // The painter has to let go of the image before it is encoded as PNG below.
        painter.end();
        project->set_frame_encoded(frame, layer, png_bytes(image));
    }
    return project;
}

// Mono 16-bit PCM, a quarter second of a tone.
void write_wav(const QString& path)
{
    // 22050 / 4 is 5512 in whole numbers, which at two bytes a sample gives 11024 bytes of sound
    // and just under 0.25 seconds.
    const int rate = 22050, samples = rate / 4;
    QByteArray data;
    for (int i = 0; i < samples; ++i) {
        const qint16 value = qint16(8000 * std::sin(i * 0.05));
        data.append(reinterpret_cast<const char*>(&value), 2);
    }
    QByteArray header("RIFF");
    // WAV header numbers are little-endian, so both helpers convert before they append the raw
    // bytes.
    const auto u32 = [&header](quint32 v) { v = qToLittleEndian(v); header.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&header](quint16 v) { v = qToLittleEndian(v); header.append(reinterpret_cast<const char*>(&v), 2); };
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data chunk's header make 36, so 11024 bytes of sound give 11060.
    u32(36 + data.size());
    header += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    // Bytes per second: one channel of two-byte samples at 22050 is 44100.
    u32(rate * 2);
    u16(2);
    u16(16);
    header += "data";
    u32(data.size());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(header + data);
}

// Gives an empty string when the program is not on PATH, which is what have_ffmpeg() tests for.
QString system_program(const char* name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

QJsonObject probe(const QString& path)
{
    // With -count_frames ffprobe decodes the streams and reports nb_read_frames, so the tests
    // compare frames that can be read, not a number stored in the header.
    const ProcessResult result = run_process({system_program("ffprobe"),
                                              {"-v", "error", "-count_frames", "-show_streams", "-show_format", "-of",
                                               "json", path},
                                              30000,
                                              ProcessOutput::Separate,
                                              {}});
    // Output that is not JSON becomes an empty object, so the comparisons in the tests fail on
    // missing values.
    return QJsonDocument::fromJson(result.output).object();
}

QJsonObject stream_of(const QJsonObject& probed, const QString& type)
{
    // Returns the first stream of the type. An empty object means there is none, and mp4_export
    // relies on that for a movie without sound.
    for (const QJsonValue& stream : probed.value("streams").toArray())
        if (stream.toObject().value("codec_type").toString() == type)
            return stream.toObject();
    return {};
}

// The names of a file's top-level boxes, in order.
QStringList mp4_boxes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QStringList names;
    // Each box starts with a 4-byte big-endian size that includes the header, then a 4-byte name.
    // Adding the size to the offset leads to the next box without looking inside this one.
    for (qint64 at = 0; at + 8 <= bytes.size();) {
        quint64 size = qFromBigEndian<quint32>(bytes.constData() + at);
        // Size 1 means that the true size is the 64-bit number after the name.
        if (size == 1 && at + 16 <= bytes.size())
            size = qFromBigEndian<quint64>(bytes.constData() + at + 8);
        names << QString::fromLatin1(bytes.mid(at + 4, 4));
        // A size below 8 cannot cover the header. Size 0, which means up to the end of the file,
        // would also keep the loop on the same spot, so the walk ends after noting the name.
        if (size < 8)
            break;
        at += qint64(size);
    }
    return names;
}

// Every frame of a movie decoded to RGBA.
QByteArray decoded_rgba(const QString& path)
{
    // Raw RGBA has no headers or row padding: frames follow one another, and a pixel is found at
    // (y * width + x) * 4 within its frame.
    return run_process({system_program("ffmpeg"),
                        {"-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgba", "-"},
                        60000,
                        ProcessOutput::Separate,
                        {}})
        .output;
}

QStringList files_in(const QString& folder)
{
    // Hidden files are listed as well, so a leftover whose name starts with a dot cannot escape
    // the checks. The list is sorted by name.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Passes the path macro to the shared fake, so a test can declare one without arguments.
struct FakeFfmpeg : morvane::testing::FakeFfmpeg {
    FakeFfmpeg() : morvane::testing::FakeFfmpeg(MORVANE_FAKE_FFMPEG) { }
};

// Records what the dialogs were asked and answers them.
struct AnsweredPrompts {
    QStringList boxes;
    QStringList save_titles;
    QString save_answer;
    QString locate_answer;
    int located = 0;
    // A filled value acts as an accepted settings dialog. Resetting it, as locate_ffmpeg does,
    // acts as a dismissed one.
    std::optional<Mp4ExportSettings> settings = Mp4ExportSettings{};

    // The callbacks keep a pointer to this object, so it must stay alive and in place for as long
    // as the exporter may ask something.
    void install(ExportController& exporter)
    {
        exporter.prompts.save_file = [this](QWidget*, const QString& title, const QString& name, const QString& filter) {
            // Title, suggested name and filter are joined into one string, so a single comparison
            // covers all three.
            save_titles << title + "|" + name + "|" + filter;
            return save_answer;
        };
        exporter.prompts.locate_ffmpeg = [this](QWidget*) {
            ++located;
            return locate_answer;
        };
        exporter.prompts.mp4_settings = [this](QWidget*, const std::set<QString>&, bool) { return settings; };
        exporter.prompts.critical = [this](QWidget*, const QString& text) { boxes << "critical: " + text; };
        exporter.prompts.information = [this](QWidget*, const QString& text) { boxes << "information: " + text; };
    }
};

} // namespace

class TestExportController : public QObject {
    Q_OBJECT

    bool have_ffmpeg() const { return !system_program("ffmpeg").isEmpty() && !system_program("ffprobe").isEmpty(); }

private Q_SLOTS:
    // The streams ffprobe reads back, per quality: profile and pixel format, an odd width made
    // even, every frame, the rate and duration, the index in front, the sound as AAC, and the
    // pictures close to the program's own frames.
    void mp4_export_data()
    {
        QTest::addColumn<QString>("quality");
        QTest::addColumn<bool>("with_sound");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("pixel_format");
        QTest::newRow("archive") << "Archive" << true << "High 4:4:4 Predictive" << "yuv444p";
        QTest::newRow("draft") << "Draft" << false << "High" << "yuv420p";
    }

    void mp4_export()
    {
        if (!have_ffmpeg())
            QSKIP("needs ffmpeg and ffprobe");
        QFETCH(QString, quality);
        QFETCH(bool, with_sound);
        QFETCH(QString, profile);
        QFETCH(QString, pixel_format);
        QTemporaryDir folder;
        // Both sides are odd, to bring out the padding to 802 by 66. Six frames at the default 24
        // per second last 0.25 seconds, about as long as the tone.
        auto project = drawn_project(801, 65, 6);
        if (with_sound) {
            write_wav(folder.filePath("tone.WAV"));
            SceneSettings settings = project->scene().settings();
            // The spaces around the path and the capital extension must both be accepted, since
            // the export is expected to succeed with sound.
            settings.audio_path = "  " + folder.filePath("tone.WAV") + " ";
            project->replace_settings(settings);
        }
        ExportController exporter(*project);
        exporter.set_ffmpeg_path(system_program("ffmpeg"));
        Mp4ExportSettings settings;
        settings.codec = "libx264";
        settings.quality = quality;
        const QString target = folder.filePath("clip.mp4");
        const Mp4ExportResult result = exporter._export_mp4_file(target, settings);
        QVERIFY2(result.ok, qPrintable(result.detail));
        QCOMPARE(result.encoder, QStringLiteral("libx264"));
        QCOMPARE(files_in(folder.path()).filter(".partial").size(), 0);

        const QJsonObject probed = probe(target);
        const QJsonObject video = stream_of(probed, "video");
        QCOMPARE(video.value("codec_name").toString(), QStringLiteral("h264"));
        QCOMPARE(video.value("profile").toString(), profile);
        QCOMPARE(video.value("pix_fmt").toString(), pixel_format);
        QCOMPARE(video.value("width").toInt(), 802);
        QCOMPARE(video.value("height").toInt(), 66);
        QCOMPARE(video.value("r_frame_rate").toString(), QStringLiteral("24/1"));
        QCOMPARE(video.value("nb_read_frames").toString(), QStringLiteral("6"));
        const QJsonObject audio = stream_of(probed, "audio");
        if (with_sound) {
            QCOMPARE(audio.value("codec_name").toString(), QStringLiteral("aac"));
            // The tone is mono at 22050 Hz, so 48000 Hz and two channels show that the sound was
            // converted and not copied as it is.
            QCOMPARE(audio.value("sample_rate").toString(), QStringLiteral("48000"));
            QCOMPARE(audio.value("channels").toInt(), 2);
        } else {
            QVERIFY(audio.isEmpty());
        }
        // Six frames at 24 per second are 0.25 seconds. The tolerance of 0.03 is shorter than one
        // frame, which lasts about 0.042.
        QVERIFY(std::abs(probed.value("format").toObject().value("duration").toString().toDouble() - 0.25) < 0.03);
        const QStringList boxes = mp4_boxes(target);
        // A player can start before the whole file has arrived when moov precedes mdat. The
        // contains() check is needed because indexOf() gives -1 for a missing moov, which would
        // pass as being in front.
        QVERIFY2(boxes.contains("moov") && boxes.indexOf("moov") < boxes.indexOf("mdat"), qPrintable(boxes.join(',')));

        // Pixels are compared for Archive alone. Its yuv444p keeps colour for every pixel, while
        // the yuv420p of Draft shares colour among blocks of four.
        if (quality == "Archive") {
            const QByteArray decoded = decoded_rgba(target);
            // Starting with a qsizetype keeps the whole product in that type. It comes to 1270368
            // bytes.
            QCOMPARE(decoded.size(), qsizetype(802) * 66 * 4 * 6);
            double squared = 0;
            qint64 count = 0;
            QImage converted;
            for (int frame = 0; frame < 6; ++frame) {
                QVERIFY(rgba_bytes(exporter.frame_image(frame, true), 801, 65, converted));
                // The view does not own its bytes, so converted must not change until this frame
                // has been compared.
                const QByteArrayView expected = rgba_view(converted);
                // One decoded frame takes 802 * 66 * 4 = 211728 bytes, so frame 2 starts at byte
                // 423456.
                const char* movie = decoded.constData() + qsizetype(frame) * 802 * 66 * 4;
                for (int y = 0; y < 65; ++y)
                    for (int x = 0; x < 801; ++x)
                        for (int c = 0; c < 3; ++c) {
                            // The two pictures have different row lengths: the first pixel of row
                            // 1 is at byte 3208 in the movie and at 3204 in the expected frame.
                            // Using one width for both would shift each row further. Alpha is left
                            // out.
                            const double d = uchar(movie[(y * 802 + x) * 4 + c]) - uchar(expected[(y * 801 + x) * 4 + c]);
                            squared += d * d;
                            ++count;
                        }
                // The padding column and row are black.
                QVERIFY(uchar(movie[(10 * 802 + 801) * 4]) < 8);
                // Row 65 is the first one below the drawing. The limit of 8 instead of exactly 0
                // leaves room for rounding in the colour conversion and the encoder.
                QVERIFY(uchar(movie[(65 * 802 + 10) * 4 + 1]) < 8);
            }
            // Peak signal-to-noise ratio in decibels. The limit of 40 allows a mean squared error
            // of about 6.5, or some 2.5 steps of 255 per channel. The floor of 1e-9 avoids a
            // division by zero when the pictures are identical.
            const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(squared / double(count), 1e-9));
            QVERIFY2(psnr >= 40, qPrintable(QString::number(psnr)));
        }
    }

    // Every export ends in a file that decodes opaque, frame for frame, even from a project
    // with a transparent background.
    void gif_export()
    {
        if (!have_ffmpeg())
            QSKIP("needs ffmpeg and ffprobe");
        QTemporaryDir folder;
        auto project = drawn_project(64, 64, 3);
        project->set_background(QColor(Qt::white), true);
        ExportController exporter(*project);
        exporter.set_ffmpeg_path(system_program("ffmpeg"));
        AnsweredPrompts prompts;
        prompts.install(exporter);
        // A foreign extension is kept and the right one added, so loop.png is saved as
        // loop.png.gif.
        prompts.save_answer = folder.filePath("loop.png");
        exporter.gif();
        QCOMPARE(prompts.boxes, QStringList());
        QCOMPARE(prompts.save_titles, QStringList{"Export Animated GIF|Morvane2D.gif|Animated GIF (*.gif)"});
        const QString target = folder.filePath("loop.png.gif");
        QCOMPARE(files_in(folder.path()), QStringList{"loop.png.gif"});
        QCOMPARE(stream_of(probe(target), "video").value("nb_read_frames").toString(), QStringLiteral("3"));
        const QByteArray decoded = decoded_rgba(target);
        QCOMPARE(decoded.size(), 64 * 64 * 4 * 3);
        // Every fourth byte from index 3 is an alpha value, and each must be fully opaque.
        for (qsizetype i = 3; i < decoded.size(); i += 4)
            QCOMPARE(uchar(decoded[i]), uchar(255));

        // A name in capitals stays; a one-frame range gives one frame.
        project->set_frame_range(0, 0);
        prompts.save_answer = folder.filePath("ONE.GIF");
        exporter.gif();
        QCOMPARE(stream_of(probe(folder.filePath("ONE.GIF")), "video").value("nb_read_frames").toString(), QStringLiteral("1"));
    }

    // A failed export leaves the file it was to replace as it was, and no partial file.
    void failures_keep_the_target()
    {
        QTemporaryDir folder;
        auto project = drawn_project(4, 2, 3);
        FakeFfmpeg ffmpeg;
        ffmpeg.write("encoders", " V..... libx264 x\n V..... mpeg4 y\n");
        // The encoders text lists what the fake offers, and the working text names those whose
        // test encode succeeds. Both encoders pass here, so the failure comes from the export
        // itself.
        ffmpeg.write("working", "libx264\nmpeg4\n");
        ffmpeg.write("stream", "reject-after-frame");
        ExportController exporter(*project);
        exporter.stream_timeouts.failure_wait_ms = 2000;
        exporter.set_ffmpeg_path(ffmpeg.path);
        AnsweredPrompts prompts;
        prompts.install(exporter);
        for (const char* name : {"old.mp4", "old.gif"}) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("previous export");
        }
        prompts.save_answer = folder.filePath("old");
        exporter.mp4();
        prompts.save_answer = folder.filePath("old.gif");
        exporter.gif();
        // A failed MP4 encoder is followed by the next candidate, so the message has one line for
        // each one tried. GIF has no such list and gives the bare reason.
        QCOMPARE(prompts.boxes,
                 (QStringList{"critical: MP4 export failed.\n\nlibx264: Invalid encoder settings\nmpeg4: Invalid "
                              "encoder settings",
                              "critical: GIF export failed.\n\nInvalid encoder settings"}));
        QCOMPARE(files_in(folder.path()), (QStringList{"old.gif", "old.mp4"}));
        for (const char* name : {"old.mp4", "old.gif"}) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("previous export"));
        }
    }

    // Cancel on the progress dialog ends the export at once and says nothing.
    void cancel_says_nothing()
    {
        QTemporaryDir folder;
        auto project = drawn_project(4, 2, 200);
        FakeFfmpeg ffmpeg;
        ffmpeg.write("encoders", " V..... libx264 x\n V..... mpeg4 y\n");
        ffmpeg.write("working", "libx264\nmpeg4\n");
        ffmpeg.write("stream", "ignore-term");
        QWidget window;
        ExportController exporter(*project);
        // The progress dialog becomes a child of this window, which is how the timer below finds
        // it. The other members stay empty, so no preparation steps run.
        exporter.attach_window({&window, {}, {}, {}});
        exporter.stream_timeouts.cancel_wait_ms = 200;
        exporter.set_ffmpeg_path(ffmpeg.path);
        AnsweredPrompts prompts;
        prompts.install(exporter);
        prompts.save_answer = folder.filePath("c.mp4");
        QString label;
        QTimer press;
        // mp4() does not return until the export is over, so Cancel has to be pressed from a timer
        // that runs while the exporter handles events. It ticks until the dialog exists, reads the
        // label before the dialog goes away, then stops itself.
        connect(&press, &QTimer::timeout, &window, [&] {
            if (auto* progress = window.findChild<QProgressDialog*>()) {
                label = progress->labelText();
                progress->cancel();
                press.stop();
            }
        });
        press.start(0);
        exporter.mp4();
        // The label also proves that the timer met the dialog, as it would be empty otherwise.
        QCOMPARE(label, QStringLiteral("Exporting MP4 (libx264)..."));
        QCOMPARE(prompts.boxes, QStringList());
        QCOMPARE(files_in(folder.path()), QStringList());
        // No other encoder was tried after Cancel.
        QCOMPARE(ffmpeg.calls_with("-c:v mpeg4 -q:v 1"), 0);
        QVERIFY(!window.findChild<QProgressDialog*>());
    }

    // Which encoders are tried, in order: the automatic choice, the hardware one when the GPU
    // switch is on, then the CPU ones, each only when its test encode works.
    void codec_candidates_data()
    {
        QTest::addColumn<QString>("requested");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<bool>("gpu");
        QTest::addColumn<QStringList>("expected");
        // The automatic choice goes on to the CPU encoders even with fallback off. h264_qsv is
        // listed by the fake but does not work, so it is left out.
        QTest::newRow("auto with GPU") << "__auto__" << false << true
                                       << QStringList{"h264_nvenc", "libx264", "mpeg4"};
        QTest::newRow("auto without GPU") << "__auto__" << true << false << QStringList{"libx264", "mpeg4"};
        // The chosen encoder moves to the front and is not repeated at its usual place at the end.
        QTest::newRow("chosen with fallback") << "mpeg4" << true << true
                                              << QStringList{"mpeg4", "h264_nvenc", "libx264"};
        // libx265 is listed but fails its test encode, and without fallback nothing else may take
        // its place.
        QTest::newRow("chosen alone") << "libx265" << false << true << QStringList{};
        QTest::newRow("unknown name") << "libx264rgb" << false << false << QStringList{};
    }

    void codec_candidates()
    {
        QFETCH(QString, requested);
        QFETCH(bool, fallback);
        QFETCH(bool, gpu);
        QFETCH(QStringList, expected);
        FakeFfmpeg ffmpeg;
        ffmpeg.write("encoders", " V h264_nvenc\n V h264_qsv\n V libx264\n V libx265\n V mpeg4\n");
        ffmpeg.write("working", "h264_nvenc\nlibx264\nmpeg4\n");
        auto project = drawn_project(4, 2, 1);
        ExportController exporter(*project);
        exporter.set_ffmpeg_path(ffmpeg.path);
        exporter.set_gpu_media_acceleration(gpu);
        QCOMPARE(exporter._codec_candidates(ffmpeg.path, requested, fallback), expected);
    }

    // The linked sound decides before anything is streamed.
    void sound_rules_data()
    {
        QTest::addColumn<QString>("audio");
        QTest::addColumn<QString>("detail");
        // The folder is not known while the rows are built, so sound_rules() puts its path in
        // place of each @, in the audio path and in the expected text.
        QTest::newRow("not a WAV") << "@/song.mp3"
                                   << "Final MP4 audio export supports WAV timeline audio only. Replace the timeline "
                                      "audio with a .wav file.";
        QTest::newRow("a name that is only the extension")
            << "@/.wav"
            << "Final MP4 audio export supports WAV timeline audio only. Replace the timeline audio with a .wav file.";
        QTest::newRow("missing") << "@/gone.wav" << "Linked WAV audio was not found: @/gone.wav";
        // The .wave extension passes the check on the name, so this row gets as far as reading the
        // contents, which are plain text.
        QTest::newRow("no audio stream") << "@/text.wave"
                                         << "Linked WAV audio is unreadable or does not contain an audio stream.";
    }

    void sound_rules()
    {
        if (!have_ffmpeg())
            QSKIP("needs ffprobe");
        QFETCH(QString, audio);
        QFETCH(QString, detail);
        QTemporaryDir folder;
        // gone.wav is left out on purpose, as its row needs a file that does not exist.
        for (const char* name : {"song.mp3", "text.wave", ".wav"}) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not sound at all");
        }
        auto project = drawn_project(4, 2, 1);
        SceneSettings settings = project->scene().settings();
        settings.audio_path = audio.replace('@', folder.path());
        project->replace_settings(settings);
        ExportController exporter(*project);
        exporter.set_ffmpeg_path(system_program("ffmpeg"));
        const Mp4ExportResult result = exporter._export_mp4_file(folder.filePath("out.mp4"), {});
        QVERIFY(!result.ok);
        QCOMPARE(result.detail, detail.replace('@', folder.path()));
        QVERIFY(!QFile::exists(folder.filePath("out.mp4")));
    }

    // Without a found ffmpeg the commands ask for one; a chosen file is kept only when it says it
    // is ffmpeg, and then lasts for the run.
    void locate_ffmpeg()
    {
        QTemporaryDir empty;
        // With the variable unset and both home and PATH pointing at an empty folder, an ffmpeg
        // installed on the machine cannot be found, and the exporter has to ask.
        const EnvironmentOverride env("MORVANE_FFMPEG", std::nullopt);
        const EnvironmentOverride home("MORVANE_HOME", empty.path());
        const EnvironmentOverride path("PATH", empty.path());
        auto project = drawn_project(4, 2, 1);
        ExportController exporter(*project);
        exporter.set_ffmpeg_path({});
        QCOMPARE(exporter.ffmpeg_path, QString());
        AnsweredPrompts prompts;
        prompts.install(exporter);
        const QString impostor = empty.filePath("not-ffmpeg");
        QFile script(impostor);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The full path to the shell and its built-in echo let the script run although PATH leads
        // to an empty folder. It must run and give the wrong answer, not fail to start.
        script.write("#!/bin/sh\necho hello\n");
        // The text has to be written out and the file closed before the exporter runs it, because
        // a system may refuse to start a file that is still open for writing.
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        prompts.locate_answer = impostor;
        exporter.gif();
        QCOMPARE(prompts.boxes, QStringList{"information: GIF export requires FFmpeg."});
        QCOMPARE(exporter.ffmpeg_path, QString());
        QVERIFY(exporter.available_encoders().empty());

        FakeFfmpeg ffmpeg;
        ffmpeg.write("encoders", " V libx264\n");
        prompts.locate_answer = ffmpeg.path;
        // With the settings dialog dismissed, mp4() goes no further than finding ffmpeg, so no
        // movie is made.
        prompts.settings.reset();
        exporter.mp4();
        QCOMPARE(exporter.ffmpeg_path, ffmpeg.path);
        QCOMPARE(exporter.available_encoders(), std::set<QString>{"libx264"});
        QCOMPARE(exporter._ffmpeg(true), ffmpeg.path);
        // One question came from gif() and one from mp4(). The call to _ffmpeg(true) just above
        // used the path already kept.
        QCOMPARE(prompts.located, 2);
    }

    void settings_dialog_data()
    {
        QTest::addColumn<QStringList>("available");
        QTest::addColumn<bool>("gpu");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("selected");
        const QStringList every{"libx264", "h264_nvenc", "h264_qsv", "h264_amf", "h264_mf", "libopenh264",
                                "mpeg4", "libx265", "hevc_nvenc", "hevc_qsv", "hevc_amf"};
        // libx264 is preselected wherever it is offered, even ahead of the automatic entry. In the
        // other rows the first entry is selected.
        QTest::newRow("everything, GPU on")
            << every << true
            << QStringList{"__auto__", "h264_amf", "h264_qsv", "h264_nvenc", "h264_mf", "hevc_amf", "hevc_qsv",
                           "hevc_nvenc", "libx264", "libopenh264", "libx265", "mpeg4"}
            << "libx264";
        QTest::newRow("no x264, GPU off") << QStringList{"mpeg4", "libopenh264"} << false
                                          << QStringList{"libopenh264", "mpeg4"} << "libopenh264";
        QTest::newRow("no x264, GPU on") << QStringList{"mpeg4"} << true << QStringList{"__auto__", "mpeg4"}
                                         << "__auto__";
        QTest::newRow("nothing, GPU on") << QStringList{} << true << QStringList{"__auto__"} << "__auto__";
        // With no encoders and no automatic entry the list still offers mpeg4, so there is
        // something to select.
        QTest::newRow("nothing, GPU off") << QStringList{} << false << QStringList{"mpeg4"} << "mpeg4";
    }

    void settings_dialog()
    {
        QFETCH(QStringList, available);
        QFETCH(bool, gpu);
        QFETCH(QStringList, entries);
        QFETCH(QString, selected);
        // The set sorts the names, so the order of the entries in the combo box comes from the
        // dialog and not from the order in the row.
        ExportSettingsDialog dialog(std::set<QString>(available.begin(), available.end()), gpu);
        QStringList shown;
        for (int i = 0; i < dialog.codec_combo->count(); ++i)
            shown << dialog.codec_combo->itemData(i).toString();
        QCOMPARE(shown, entries);
        const Mp4ExportSettings values = dialog.values();
        QCOMPARE(values.codec, selected);
        QCOMPARE(values.quality, QStringLiteral("Archive"));
        QCOMPARE(values.bitrate, 0);
        QCOMPARE(values.audio_bitrate, QStringLiteral("192k"));
        QVERIFY(values.fallback);
    }

    // The preparation runs the window's steps in order and names the one that failed.
    void preparation()
    {
        auto project = drawn_project(4, 2, 1);
        ExportController exporter(*project);
        QStringList ran;
        // Without an attached window there are no steps to run, and the preparation succeeds.
        QCOMPARE(exporter._prepare_export_state().ok, true);
        exporter.attach_window({nullptr, [&ran] { ran << "text"; },
                                [&ran] {
                                    ran << "filter";
                                    throw std::runtime_error("preview is gone");
                                },
                                {}});
        const PreparedExport prepared = exporter._prepare_export_state();
        // The text step comes first, and the exception from the filter step is caught and turned
        // into a message that ends with its own text.
        QCOMPARE(ran, (QStringList{"text", "filter"}));
        QVERIFY(!prepared.ok);
        QCOMPARE(prepared.message, QStringLiteral("Could not finalize the layer filter preview before export: preview is gone"));
        AnsweredPrompts prompts;
        prompts.install(exporter);
        exporter.mp4();
        QCOMPARE(prompts.boxes, QStringList{"critical: " + prepared.message});
        // mp4() runs the steps again and stops at the same failure, before it asks where ffmpeg
        // is.
        QCOMPARE(prompts.located, 0);
    }
};

// The dialogs are widgets and need a full QApplication. The .moc include below is required because
// the Q_OBJECT class is defined in a .cpp file.
MORVANE_TEST_MAIN_WITH(QApplication, TestExportController)
#include "test_export_controller.moc"
