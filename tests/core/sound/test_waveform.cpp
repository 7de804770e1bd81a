/*
 * Checks the waveform code from the bottom up: the rule for supported file names, the reduction of
 * samples to peaks, the WAV header reader, and then whole extractions from files on disk. The
 * fixture helpers write WAV bytes or have ffmpeg make a tone, the file goes into a temporary
 * directory, and extract_waveform turns it into peaks and a duration. A file the header reader
 * refuses goes on to ffmpeg, so later tests swap, hide or cancel that program. The directory is
 * shared by the test functions, so each file's name matters.
 */
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

#include "core/media/ffmpeg_locate.h"
#include "core/media/movie_checks.h"
#include "core/sound/wav_file.h"
#include "core/sound/waveform.h"
#include "support/test_environment.h"
#include "wav_fixtures.h"

using namespace morvane;
using namespace morvane::test;

class WaveformTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // The path lies in a directory that is removed with the test object. A name used twice is the
    // same file, overwritten by the later write.
    QString at(const QString& name) const { return dir.filePath(name); }

private Q_SLOTS:
    void wav_only_rule()
    {
        // The last case has its .wav in a directory name, so a search through the whole path would
        // wrongly accept it; "/a/.wav" is a name that starts with the dot and has no suffix after
        // a stem.
        const std::pair<const char*, bool> cases[] = {
            {"/a/voice.wav", true},  {"/a/voice.WAV", true}, {"/a/voice.Wave", true}, {"voice.tar.wav", true},
            {"/a/voice.mp3", false}, {"/a/.wav", false},     {"/a/voice", false},     {"", false},
            {"/a.wav/voice", false},
        };
        for (const auto& [path, supported] : cases)
            QVERIFY2(is_supported_timeline_audio(QString::fromUtf8(path)) == supported, path);
    }

    // The slice length is rounded up, so the peak count can fall well below the target. In the
    // last check 193 samples at a target of 64 give slices of ceil(193 / 64) = 4: 48 full slices
    // and one holding a single sample, 49 peaks.
    void peaks_cover_the_whole_sound()
    {
        QVERIFY(compress_peaks({}).empty());

        // Fewer samples than the target: one peak each, the loudest 1.0, the most negative
        // value counting as 32768.
        std::vector<std::int16_t> short_sound(1000, 0);
        short_sound[10] = -32768;
        short_sound[20] = 16384;
        std::vector<double> peaks = compress_peaks(short_sound);
        QCOMPARE(peaks.size(), size_t(1000));
        QCOMPARE(peaks[10], 1.0);
        QCOMPARE(peaks[20], 0.5);

        // 10000 samples in slices of ceil(10000 / 2048) = 5: 2000 peaks, the last slice holding
        // the last sample, which is the loudest.
        std::vector<std::int16_t> long_sound(10000, 1000);
        // The loudest sample sets the scale, so the slices of 1000 come out as 1000 / 4000 = 0.25.
        long_sound.back() = 4000;
        peaks = compress_peaks(long_sound);
        QCOMPARE(peaks.size(), size_t(2000));
        QCOMPARE(peaks.back(), 1.0);
        QCOMPARE(peaks.front(), 0.25);

        // The target is held to 64..4096; silence gives zero peaks, not a division by zero.
        const std::vector<std::int16_t> silence(4096 * 64, 0);
        // The 262144 samples divide evenly at both limits: 10 is raised to 64 for slices of 4096,
        // and 10000 is lowered to 4096 for slices of 64. The counts therefore equal the limits
        // exactly.
        QCOMPARE(compress_peaks(silence, 10).size(), size_t(64));
        QCOMPARE(compress_peaks(silence, 10000).size(), size_t(4096));
        QCOMPARE(compress_peaks(silence, 10).front(), 0.0);
        // A count just above a multiple of the target still ends in one peak of its own.
        QCOMPARE(compress_peaks(std::vector<std::int16_t>(64 * 3 + 1, 7), 64).size(), size_t(49));
    }

    void header_shapes()
    {
        std::vector<std::int16_t> samples(100, 5);
        WavSpec plain;
        plain.data = int16_bytes(samples);
        WavSpec extensible = plain;
        // This tag makes wav_bytes append the 22 byte extension, and the format is then told by
        // the sub tag, which is still 1 for PCM.
        extensible.tag = 0xFFFE;
        WavSpec odd_chunk = plain;
        // An unknown chunk of odd length is skipped with its pad byte.
        odd_chunk.before_data = QByteArray("LIST") + QByteArray::fromHex("03000000") + "abc" + QByteArray(1, '\0');
        WavSpec truncated = plain;
        // Only the size field changes. 400 bytes at 2 bytes a frame declare 200 frames, while the
        // 200 bytes written hold 100.
        truncated.declared_bytes = 400;
        WavSpec floating = plain;
        floating.tag = 3;
        floating.bits = 32;
        WavSpec extensible_float = extensible;
        // Width and outer tag match the accepted extensible case, so the sub tag alone has to
        // cause the refusal.
        extensible_float.sub_tag = 3;

        struct Case {
            const char* name;
            WavSpec spec;
            bool read;
            qint64 present;
            qint64 declared;
        };
        const Case cases[] = {
            {"plain", plain, true, 100, 100},
            {"extensible PCM", extensible, true, 100, 100},
            {"odd chunk", odd_chunk, true, 100, 100},
            {"truncated", truncated, true, 100, 200},
            {"float", floating, false, 0, 0},
            {"extensible float", extensible_float, false, 0, 0},
        };
        // Each round overwrites the same file. The QFile is local to the round, so it is closed
        // before the next write.
        for (const Case& c : cases) {
            const QString path = at(QStringLiteral("h.wav"));
            QVERIFY(write_file(path, wav_bytes(c.spec)));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const std::optional<WavHeader> header = read_wav_header(file);
            QVERIFY2(header.has_value() == c.read, c.name);
            if (!header)
                continue;
            QCOMPARE(header->present_frames, c.present);
            QCOMPARE(header->declared_frames, c.declared);
            QCOMPARE(header->sample_width, 2);
        }
        // The explicit length keeps the zero bytes of the size field; without it the array would
        // end at the first of them. The form is WAVX instead of WAVE, which the reader must
        // refuse.
        QVERIFY(write_file(at(QStringLiteral("junk.wav")), QByteArray("RIFF\x04\0\0\0WAVX", 12)));
        QFile junk(at(QStringLiteral("junk.wav")));
        QVERIFY(junk.open(QIODevice::ReadOnly));
        QVERIFY(!read_wav_header(junk));
    }

    void a_16bit_file_gives_its_first_channel()
    {
        // Left: a quiet ramp; right: loud. Only the left shapes the peaks.
        std::vector<std::int16_t> frames;
        // 4000 frames at 8000 Hz last 500 ms. Slices of ceil(4000 / 64) = 63 frames give 64 peaks,
        // the first 100 / 200 = 0.5 and the last 1.0. With the right channel mixed in, the front
        // would be about as loud as the back.
        for (int i = 0; i < 4000; ++i) {
            frames.push_back(std::int16_t(i < 2000 ? 100 : 200));
            frames.push_back(30000);
        }
        WavSpec spec;
        spec.channels = 2;
        spec.data = int16_bytes(frames);
        QVERIFY(write_file(at(QStringLiteral("stereo.wav")), wav_bytes(spec)));
        Waveform waveform = extract_waveform(at(QStringLiteral("stereo.wav")), {}, 64);
        QCOMPARE(waveform.peaks.size(), size_t(64));
        QCOMPARE(waveform.peaks.front(), 0.5);
        QCOMPARE(waveform.peaks.back(), 1.0);
        QCOMPARE(waveform.duration_ms, 500);

        // Data shorter than the header says: what is there.
        spec.declared_bytes = spec.data.size() * 2;
        QVERIFY(write_file(at(QStringLiteral("short.wav")), wav_bytes(spec)));
        waveform = extract_waveform(at(QStringLiteral("short.wav")), {}, 64);
        QCOMPARE(waveform.peaks.size(), size_t(64));
        // The header now promises 8000 frames, or 1000 ms, so 500 shows that the duration counts
        // the frames present.
        QCOMPARE(waveform.duration_ms, 500);
    }

    void other_files_go_through_ffmpeg()
    {
        if (find_ffmpeg().isEmpty() || find_ffprobe().isEmpty())
            QSKIP("ffmpeg and ffprobe are needed for this check");
        const std::pair<const char*, const char*> codecs[] = {{"pcm_u8", "u8.wav"}, {"pcm_s24le", "s24.wav"},
                                                              {"pcm_s32le", "s32.wav"}, {"pcm_s16le", "s16.wav"}};
        for (const auto& [codec, name] : codecs) {
            const QString path = at(QString::fromLatin1(name));
            QVERIFY(make_tone(path, QString::fromLatin1(codec), 44100, 2, 1.2345));
            const Waveform waveform = extract_waveform(path);
            QVERIFY2(!waveform.peaks.empty(), codec);
            // The length ffprobe reads, to the millisecond.
            const ProcessResult probe = run_process(
                {find_ffprobe(),
                 {"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", path},
                 20000, ProcessOutput::OutputOnly, {}});
            // The options leave the bare number of seconds and a line end. Output that is no
            // number converts to 0, which then fails the comparison for a tone of this length.
            const double seconds = QString::fromUtf8(probe.output).trimmed().toDouble();
            QVERIFY2(std::abs(waveform.duration_ms - seconds * 1000.0) <= 1.0, codec);
            // Peaks are scaled to the loudest one, so the maximum is exactly 1.0 although the tone
            // was made at a reduced volume.
            QCOMPARE(*std::max_element(waveform.peaks.begin(), waveform.peaks.end()), 1.0);
        }
        // A float file is refused by the reader and decoded by ffmpeg.
        QVERIFY(make_tone(at(QStringLiteral("f32.wav")), QStringLiteral("pcm_f32le"), 8000, 1, 0.5));
        QCOMPARE(extract_waveform(at(QStringLiteral("f32.wav"))).duration_ms, 500);
    }

    void nothing_readable_gives_nothing()
    {
        QVERIFY(write_file(at(QStringLiteral("song.mp3")), wav_bytes(WavSpec{})));
        QVERIFY(write_file(at(QStringLiteral("garbage.wav")), QByteArray("not a sound at all")));
        // No ffmpeg anywhere: a file the reader refuses yields nothing.
        testing::EnvironmentOverride path("PATH", "/nonexistent");
        testing::EnvironmentOverride env("MORVANE_FFMPEG", std::nullopt);
        // Three ways to fail: a suffix the reader does not take, content without a header, and no
        // file at all.
        for (const char* name : {"song.mp3", "garbage.wav", "missing.wav"}) {
            const Waveform waveform = extract_waveform(at(QString::fromLatin1(name)));
            QVERIFY2(waveform.peaks.empty() && waveform.duration_ms == 0, name);
        }
    }

    void a_cancelled_extraction_kills_ffmpeg()
    {
        // A stand-in for ffmpeg that would run for a minute.
        const QString program = at(QStringLiteral("slow_ffmpeg"));
        // With exec, sleep takes the place of the shell in the same process, so killing that
        // process leaves no child running on.
        QVERIFY(write_file(program, "#!/bin/sh\nexec sleep 60\n"));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Four bytes are too short for a header, which sends the extraction on to the given
        // program.
        QVERIFY(write_file(at(QStringLiteral("refused.wav")), QByteArray("RIFF")));
        int asked = 0;
        QElapsedTimer timer;
        timer.start();
        // The callback answers false three times and true from the fourth call on, so the program
        // is already being waited for when the cancel comes.
        const Waveform waveform =
            extract_waveform(at(QStringLiteral("refused.wav")), program, 2048, [&asked] { return ++asked > 3; });
        QVERIFY(waveform.peaks.empty());
        QVERIFY(asked > 3);
        // Well under the script's 60 seconds: waiting for its natural end would fail here.
        QVERIFY(timer.elapsed() < 20000);
    }
};

MORVANE_TEST_MAIN(WaveformTest)
#include "test_waveform.moc"
