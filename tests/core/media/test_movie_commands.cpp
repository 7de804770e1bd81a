/*
 * Checks the argument lists and paths built for ffmpeg when exporting MP4 and GIF movies, by
 * comparing text without encoding anything. Table-driven tests cover the quality arguments and the
 * video filter for different encoders; the others check durations, whole commands, file URLs and
 * temporary output names. Expected strings are exact, so a change in the order of arguments or in
 * number formatting fails here.
 */
#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "core/media/movie_commands.h"
#include "support/test_environment.h"

using namespace morvane;

class TestMovieCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A bitrate of 0 means the quality name decides. The encoders take quality in different forms:
    // a crf, a quantiser, a fixed bitrate, a named mode or nothing at all.
    void quality_args_data()
    {
        QTest::addColumn<QString>("encoder");
        QTest::addColumn<QString>("quality");
        QTest::addColumn<int>("bitrate");
        QTest::addColumn<QString>("expected");
        QTest::newRow("x264 draft") << "libx264" << "Draft" << 0 << "-preset medium -crf 24 -tune animation";
        QTest::newRow("x264 archive") << "libx264" << "Archive" << 0 << "-preset slow -crf 8 -tune animation";
        // An empty name and an unknown one both end at crf 12, but only the empty one gets the
        // slow preset, so the two cases must stay apart.
        QTest::newRow("x264 empty is high") << "libx264" << "" << 0 << "-preset slow -crf 12 -tune animation";
        QTest::newRow("x264 unknown: high values, medium preset")
            << "libx264" << "Best" << 0 << "-preset medium -crf 12 -tune animation";
        QTest::newRow("x265 standard") << "libx265" << "Standard" << 0 << "-preset medium -crf 18";
        QTest::newRow("openh264 archive") << "libopenh264" << "Archive" << 0 << "-b:v 40M";
        QTest::newRow("mpeg4 high") << "mpeg4" << "High" << 0 << "-q:v 1";
        QTest::newRow("nvenc draft") << "hevc_nvenc" << "Draft" << 0 << "-rc vbr -cq 24 -b:v 0";
        QTest::newRow("qsv archive") << "h264_qsv" << "Archive" << 0 << "-global_quality 8";
        QTest::newRow("amf draft") << "h264_amf" << "Draft" << 0 << "-quality balanced";
        QTest::newRow("amf standard") << "hevc_amf" << "Standard" << 0 << "-quality quality";
        QTest::newRow("mf has none") << "h264_mf" << "High" << 0 << "";
        // A bitrate replaces the quality arguments, even for an encoder that has none. The buffer
        // is twice the rate: 10 gives a maximum of 10M and a buffer of 20M.
        QTest::newRow("bitrate for every encoder") << "h264_mf" << "Archive" << 10 << "-b:v 10M -maxrate 10M -bufsize 20M";
    }

    void quality_args()
    {
        QFETCH(QString, encoder);
        QFETCH(QString, quality);
        QFETCH(int, bitrate);
        QFETCH(QString, expected);
        // An empty list joins to an empty string, which is what the row without arguments expects.
        QCOMPARE(mp4_quality_args(encoder, quality, bitrate).join(QLatin1Char(' ')), expected);
    }

    void video_filter_data()
    {
        QTest::addColumn<QString>("encoder");
        QTest::addColumn<QString>("quality");
        QTest::addColumn<QString>("format");
        // The hardware rows expect nv12 whatever the quality. For x264 and x265, the Archive and
        // empty qualities keep full colour resolution with yuv444p, while openh264 stays at
        // yuv420p even for Archive.
        QTest::newRow("hardware") << "h264_nvenc" << "Archive" << "nv12";
        QTest::newRow("hevc") << "hevc_mf" << "Draft" << "nv12";
        QTest::newRow("x264 archive") << "libx264" << "Archive" << "yuv444p";
        QTest::newRow("x265 empty") << "libx265" << "" << "yuv444p";
        QTest::newRow("x264 draft") << "libx264" << "Draft" << "yuv420p";
        QTest::newRow("openh264 archive") << "libopenh264" << "Archive" << "yuv420p";
    }

    void video_filter()
    {
        QFETCH(QString, encoder);
        QFETCH(QString, quality);
        QFETCH(QString, format);
        // The padding rounds each side up to an even number, as formats with halved colour planes
        // need: a width of 801 becomes ceil(400.5) * 2 = 802, and 64 stays 64.
        QCOMPARE(mp4_video_filter(encoder, quality),
                 QStringLiteral("pad=ceil(iw/2)*2:ceil(ih/2)*2:color=black,setsar=1,format=") + format);
    }

    void duration()
    {
        QCOMPARE(movie_duration_text(120, 24), QStringLiteral("5.000000"));
        // One frame at 24 per second lasts 0.0416666... seconds, rounded to six decimals.
        QCOMPARE(movie_duration_text(1, 24), QStringLiteral("0.041667"));
        // A frame rate of 0 is treated as 1, so three frames last three seconds and nothing is
        // divided by zero.
        QCOMPARE(movie_duration_text(3, 0), QStringLiteral("3.000000"));
        // Numbers never take the user's locale.
        const QLocale before;
        // German writes a decimal comma, so text made with the default locale would read
        // "2,500000".
        QLocale::setDefault(QLocale(QLocale::German));
        QCOMPARE(movie_duration_text(5, 2), QStringLiteral("2.500000"));
        QLocale::setDefault(before);
    }

    // The whole command with sound, and the parts a silent one leaves out.
    void mp4_command_lines()
    {
        QTemporaryDir folder;
        // The resolved path is used because the expected file URLs carry the canonical folder,
        // which can differ from folder.path() when the temporary folder is reached through a link.
        const QString dir = QFileInfo(folder.path()).canonicalFilePath();
        Mp4ExportSettings settings;
        settings.quality = "Draft";
        settings.audio_bitrate = "256k";
        const QString out = folder.filePath("out.mp4");
        const QString wav = folder.filePath("a.wav");
        // The unnamed QFile creates an empty a.wav and closes it at the end of the statement.
        QFile(wav).open(QIODevice::WriteOnly);
        const QStringList with_audio = mp4_command("ffmpeg", "libx264", settings, {801, 451, 30, 1}, out, wav);
        // Raw frames from the pipe are input 0 and the sound file is input 1, which is why the
        // maps read 0:v:0 and 1:a:0. The protocol whitelist appears twice because ffmpeg applies
        // input options only to the next -i.
        const QString expected =
            "ffmpeg -y -hide_banner -loglevel error -protocol_whitelist file,pipe -f rawvideo -pix_fmt rgba -video_size "
            "801x451 -framerate 30 -i pipe:0 -protocol_whitelist file,pipe -i file:@/a.wav -map 0:v:0 -map 1:a:0 -c:a aac "
            "-b:a 256k -ar 48000 -ac 2 -af aresample=async=1:first_pts=0 -vf "
            "pad=ceil(iw/2)*2:ceil(ih/2)*2:color=black,setsar=1,format=yuv420p -c:v libx264 -preset medium -crf 24 -tune "
            "animation -threads 0 -r 30 -frames:v 1 -t 0.033333 -max_muxing_queue_size 4096 -movflags +faststart "
            "file:@/out.mp4";
        QCOMPARE(with_audio.join(' '), QString(expected).replace('@', dir));

        // The last number is the frame count. Given as 0, it is raised to one frame, so the length
        // is 1/24 = 0.041667 seconds.
        const QStringList silent = mp4_command("ffmpeg", "h264_nvenc", settings, {64, 64, 24, 0}, out);
        QVERIFY(!silent.contains("-map 1:a:0") && !silent.contains("-c:a") && !silent.contains("-threads"));
        QCOMPARE(silent.mid(silent.indexOf("-frames:v"), 4).join(' '), QStringLiteral("-frames:v 1 -t 0.041667"));
    }

    void gif_command_lines()
    {
        // The stream is split because the palette is made from one copy and then applied to the
        // other.
        const QString graph = "split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=dither=sierra2_4a";
        const QStringList at24 = gif_command("ffmpeg", {10, 10, 24, 5}, "/tmp/x.gif");
        QCOMPARE(at24.mid(at24.indexOf("-filter_complex"), 5).join(' '),
                 "-filter_complex [0:v]" + graph + " -loop 0 file:" + QFileInfo("/tmp").canonicalFilePath() + "/x.gif");
        QCOMPARE(at24[at24.indexOf("-framerate") + 1], QStringLiteral("24"));
        // GIF delays are counted in hundredths of a second, and 50 frames per second is a delay of
        // exactly 2. Input at 60 is still read at 60, then reduced by the filter; 24 needs no such
        // step.
        const QStringList at60 = gif_command("ffmpeg", {10, 10, 60, 5}, "/tmp/x.gif");
        QCOMPARE(at60[at60.indexOf("-framerate") + 1], QStringLiteral("60"));
        QCOMPARE(at60[at60.indexOf("-filter_complex") + 1], "[0:v]fps=50," + graph);
    }

    // A path that reads as another protocol or an option stays a local file.
    void paths_are_files()
    {
        QTemporaryDir folder;
        const QString dir = QFileInfo(folder.path()).canonicalFilePath();
        QCOMPARE(ffmpeg_file_url(folder.filePath("http:evil.mp4")), "file:" + dir + "/http:evil.mp4");
        // The folder "sub" is never created, so the ".." has to be removed from the text itself.
        // With the prefix and full path in front, the leading dash can no longer be read as an
        // option.
        QCOMPARE(ffmpeg_file_url(folder.filePath("sub/../-y.gif")), "file:" + dir + "/-y.gif");
        QCOMPARE(ffmpeg_input(folder.filePath("a.wav")),
                 (QStringList{"-protocol_whitelist", "file,pipe", "-i", "file:" + dir + "/a.wav"}));
    }

    void partial_path()
    {
        // The partial file sits in the same folder under a hidden name and keeps the real
        // extension last, from which ffmpeg can tell the container format.
        const QString partial = partial_output_path("/movies/clip.mp4");
        QVERIFY2(QRegularExpression("^/movies/\\.clip\\.morvane-[0-9a-f]{32}\\.partial\\.mp4$").match(partial).hasMatch(),
                 qPrintable(partial));
        // The 32 hex digits differ between calls, so two exports to the same target do not share a
        // partial file.
        QVERIFY(partial != partial_output_path("/movies/clip.mp4"));
        // Only the last suffix is split off: "a.b.gif" keeps "a.b" as its base.
        QVERIFY(partial_output_path("/m/a.b.gif").startsWith("/m/.a.b.morvane-"));
    }
};

MORVANE_TEST_MAIN_WITH(QCoreApplication, TestMovieCommands)
#include "test_movie_commands.moc"
