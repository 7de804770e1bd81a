/*
 * Follows timeline audio from WAV bytes to the short snippets heard while scrubbing. Decoding
 * turns a file into interleaved 16-bit samples, cutting takes a stretch before or after a
 * position, reversing it for backward scrubs and fading its ends, and the bus plays the result
 * through a sink. The sample functions are checked against hand-worked values and, where it is
 * installed, against ffmpeg. The bus is checked with a recording sink factory, so no audio device
 * is needed.
 */
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

#include "core/media/ffmpeg_locate.h"
#include "core/sound/recording_sound.h"
#include "core/sound/scrub_pcm.h"
#include "core/sound/wav_file.h"
#include "core/sound/wav_scrub_bus.h"
#include "support/test_environment.h"
#include "wav_fixtures.h"

using namespace morvane;
using namespace morvane::test;

namespace {

std::vector<std::int16_t> samples_of(const QByteArray& bytes)
{
    // Halving the byte count drops an odd last byte, so the copy never reads past the payload.
    std::vector<std::int16_t> out(size_t(bytes.size() / 2));
    std::memcpy(out.data(), bytes.constData(), out.size() * 2);
    return out;
}

// A mono sound whose sample i is i, so that a cut shows where it came from.
ScrubPcm counting(int frames, int rate = 1000, int channels = 1)
{
    // Frame i holds i * 10 + c on channel c, so frame 3 in stereo is 30, 31 and swapped channels
    // show up as well as shifted frames. From frame 3277 on the values no longer fit 16 bits and
    // wrap, so in long sounds a value does not name one frame.
    std::vector<std::int16_t> samples;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples.push_back(std::int16_t(i * 10 + c));
    return {rate, channels, int16_bytes(samples)};
}

} // namespace

// The tests share one temporary directory, so each writes under file names of its own.
class ScrubBusTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString at(const QString& name) const { return dir.filePath(name); }

private Q_SLOTS:
    void sample_widths_decode_to_their_upper_bits()
    {
        // 8-bit WAV samples are unsigned with silence at 128, so each becomes (v - 128) * 256. The
        // top value 255 gives 127 * 256 = 32512, not 32767.
        const unsigned char u8[] = {0, 128, 255};
        std::int16_t out[3];
        pcm_to_int16(reinterpret_cast<const char*>(u8), 3, 1, out);
        QCOMPARE(out[0], std::int16_t(-32768));
        QCOMPARE(out[1], std::int16_t(0));
        QCOMPARE(out[2], std::int16_t(32512));
        // -1 in 24 and 32 bits stays -1 (sign kept); 0x123456 becomes 0x1234.
        const unsigned char s24[] = {0xFF, 0xFF, 0xFF, 0x56, 0x34, 0x12};
        pcm_to_int16(reinterpret_cast<const char*>(s24), 2, 3, out);
        QCOMPARE(out[0], std::int16_t(-1));
        QCOMPARE(out[1], std::int16_t(0x1234));
        // Little-endian 0x80000000, the lowest 32-bit value, whose upper half 0x8000 is the lowest
        // 16-bit one.
        const unsigned char s32[] = {0x00, 0x00, 0x00, 0x80};
        pcm_to_int16(reinterpret_cast<const char*>(s32), 1, 4, out);
        QCOMPARE(out[0], std::int16_t(-32768));
    }

    void decoding_matches_ffmpeg()
    {
        if (find_ffmpeg().isEmpty())
            QSKIP("ffmpeg is needed for this check");
        // One, two, three and four bytes per sample. The decoded samples must equal ffmpeg's
        // 16-bit output byte for byte, with no tolerance.
        for (const char* codec : {"pcm_u8", "pcm_s16le", "pcm_s24le", "pcm_s32le"}) {
            const QString path = at(QStringLiteral("%1.wav").arg(QString::fromLatin1(codec)));
            QVERIFY(make_tone(path, QString::fromLatin1(codec), 22050, 2, 0.3));
            const ScrubPcmLoad loaded = decode_scrub_pcm(path);
            QVERIFY2(loaded.pcm, qPrintable(loaded.error));
            QCOMPARE(loaded.pcm->channels, 2);
            QCOMPARE(loaded.pcm->sample_rate, 22050);
            bool ok = false;
            const QByteArray reference =
                ffmpeg({QStringLiteral("-i"), path, QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-")}, &ok);
            QVERIFY(ok);
            QVERIFY2(loaded.pcm->samples == reference, codec);
        }
    }

    void reversal_matches_ffmpeg()
    {
        if (find_ffmpeg().isEmpty())
            QSKIP("ffmpeg is needed for this check");
        const ScrubPcm pcm = counting(997, 48000, 2);
        const QString raw = at(QStringLiteral("forward.raw"));
        QVERIFY(write_file(raw, pcm.samples));
        bool ok = false;
        // Raw samples have no header, so format, rate and channel count must stand before -i and
        // agree with the sound built above.
        const QByteArray reference = ffmpeg({"-f", "s16le", "-ar", "48000", "-ac", "2", "-i", raw, "-af", "areverse",
                                             "-f", "s16le", "-"},
                                            &ok);
        QVERIFY(ok);
        // Whole frames are reversed, not single samples: 0, 1, 10, 11 becomes 10, 11, 0, 1, so
        // left stays left.
        QVERIFY(reverse_frames(pcm.samples, 2) == reference);
        // A partial frame at the end is cut; one frame comes back as it is.
        QCOMPARE(reverse_frames(pcm.samples.left(4 * 3 + 2), 2).size(), 12);
        // Four bytes are one stereo frame, so the 14 bytes above hold three whole frames and two
        // stray bytes.
        QCOMPARE(reverse_frames(pcm.samples.left(4), 2), pcm.samples.left(4));
    }

    void refusals()
    {
        WavSpec huge;
        huge.channels = 2;
        huge.data = QByteArray(64, '\0');
        // 600 MiB of 16-bit stereo, as the header says: refused before anything is read.
        huge.declared_bytes = 600ll * 1024 * 1024;
        WavSpec truncated;
        truncated.data = QByteArray(64, '\0');
        truncated.declared_bytes = 128;
        // 72 bytes are four whole frames of nine 16-bit samples, which leaves the channel count as
        // the reason to refuse.
        WavSpec nine;
        nine.channels = 9;
        nine.data = QByteArray(9 * 2 * 4, '\0');
        WavSpec floating;
        // Format tag 3 marks IEEE float samples in a WAV header.
        floating.tag = 3;
        floating.bits = 32;
        floating.data = QByteArray(16, '\0');
        WavSpec empty;
        WavSpec wide;
        wide.bits = 40;
        wide.data = QByteArray(20, '\0');
        const std::pair<const char*, WavSpec> cases[] = {{"over the cap", huge}, {"truncated", truncated},
                                                         {"nine channels", nine}, {"float", floating},
                                                         {"empty", empty},         {"40-bit", wide}};
        for (const auto& [name, spec] : cases) {
            QVERIFY(write_file(at(QStringLiteral("r.wav")), wav_bytes(spec)));
            QVERIFY2(!decode_scrub_pcm(at(QStringLiteral("r.wav"))).pcm, name);
        }
        QVERIFY(!decode_scrub_pcm(at(QStringLiteral("absent.wav"))).pcm);
    }

    void click_fade_ramps_both_ends()
    {
        // 24 frames at 48 kHz: F = min(max(8, 192), 24 / 3) = 8.
        QByteArray payload = int16_bytes(std::vector<std::int16_t>(24 * 2, 1000));
        click_fade(payload, 2, 48000);
        const std::vector<std::int16_t> faded = samples_of(payload);
        // The gain at k frames from either end is k / 8, the same for both channels: frames 0 and
        // 23 are silent, frames 7 and 16 hold 875.
        for (int k = 0; k < 8; ++k) {
            const std::int16_t expected = std::int16_t(1000 * k / 8);
            QCOMPARE(faded[size_t(2 * k)], expected);
            QCOMPARE(faded[size_t(2 * k + 1)], expected);
            QCOMPARE(faded[size_t(2 * (23 - k))], expected);
        }
        // Index 16 is the left sample of frame 8, the first one at full level.
        QCOMPARE(faded[16], std::int16_t(1000));
        // Products are truncated toward zero, negative ones too.
        QByteArray negative = int16_bytes(std::vector<std::int16_t>(24, -1001));
        click_fade(negative, 1, 48000);
        // -1001 * 1 / 8 is -125.125 and gives -125; an arithmetic right shift would give -126.
        QCOMPARE(samples_of(negative)[1], std::int16_t(-125));
        // Three frames get no fade, nor does an odd byte count.
        QByteArray three = int16_bytes({5, 5, 5});
        // The formula above would make F = 1 here and silence the first and last frame, so such a
        // short sound has to come back untouched.
        click_fade(three, 1, 48000);
        QCOMPARE(samples_of(three), (std::vector<std::int16_t>{5, 5, 5}));
        QByteArray odd(7, '\x10');
        click_fade(odd, 1, 48000);
        QCOMPARE(odd, QByteArray(7, '\x10'));
    }

    void auditions_cut_forward_and_backward()
    {
        // 1000 Hz, so one frame per millisecond; the fade is 8 frames.
        const ScrubPcm pcm = counting(200);
        struct Case {
            qint64 position;
            int duration;
            int direction;
            // Both ends are inclusive and in playing order, so first is the larger one in a
            // backward cut.
            int first, last; // source frames at the payload's ends, before the fade
            int frames;
        };
        const Case cases[] = {
            {50, 30, 1, 50, 79, 30},    // forward from the position
            {50, 30, -1, 50, 21, 30},   // backward, ending on the position, reversed
            {10, 30, -1, 10, 0, 11},    // backward near the start: what there is
            {500, 30, 1, 199, 199, 1},  // past the end: the last frame
            {190, 30, 1, 190, 199, 10}, // forward near the end
            {50, 5, 1, 50, 64, 15},     // at least 15 ms
        };
        for (const Case& c : cases) {
            const QByteArray payload = cut_audition(pcm, c.position, c.duration, c.direction);
            const std::vector<std::int16_t> samples = samples_of(payload);
            QCOMPARE(int(samples.size()), c.frames);
            if (c.frames >= 24) {
                // Past the fade the samples are the source frames in order or reversed.
                const int step = c.direction < 0 ? -1 : 1;
                // For the backward cut from 50, sample 8 is frame 42 and holds 420, and sample 21
                // is frame 29 and holds 290. Both lie just inside the 8-frame fades.
                QCOMPARE(samples[8], std::int16_t((c.first + 8 * step) * 10));
                QCOMPARE(samples[size_t(c.frames - 9)], std::int16_t((c.last - 8 * step) * 10));
            } else if (c.frames > 0 && c.frames < 6) {
                QCOMPARE(samples.front(), std::int16_t(c.first * 10));
            }
        }
        // A sound of one frame in all gives nothing, unlike the one-frame cut past the end of a
        // longer sound.
        QVERIFY(cut_audition(counting(1), 0, 30, 1).isEmpty());
        QVERIFY(cut_audition(ScrubPcm{}, 0, 30, 1).isEmpty());
    }

    void the_bus_decodes_on_a_worker_and_plays_one_snippet_at_a_time()
    {
        WavSpec spec;
        spec.rate = 48000;
        spec.channels = 2;
        spec.data = counting(48000, 48000, 2).samples;
        QVERIFY(write_file(at(QStringLiteral("bus.wav")), wav_bytes(spec)));
        RecordingSinkFactory sinks;
        WavScrubBus bus(sinks);
        QSignalSpy ready(&bus, &WavScrubBus::ready_changed);
        // False here means "not ready yet", not a failure: the decode has only been started.
        QVERIFY(!bus.load(at(QStringLiteral("bus.wav"))));
        // Until the decode is in, auditions say false so the caller falls back.
        QVERIFY(!bus.audition(100, 69));
        bus.wait_for_decode();
        QVERIFY(bus.is_ready());
        QCOMPARE(ready.count(), 1);
        // The same file again is free.
        QVERIFY(bus.load(at(QStringLiteral("bus.wav"))));

        QVERIFY(bus.audition(100, 69, 1, 3.0));
        // The timer outlasts the requested length by 32 ms, here 69 + 32 and below 10 + 32.
        QCOMPARE(bus.stop_timer().interval(), 101);
        QVERIFY(bus.stop_timer().isActive());
        QCOMPARE(sinks.snippets->size(), 1);
        // This is a copy, so whether the snippet was stopped later has to be read from the list
        // again.
        const RecordedSnippet first = sinks.snippets->at(0);
        QCOMPARE(first.format.sample_rate, 48000);
        QCOMPARE(first.format.channels, 2);
        // The requested volume of 3.0 is limited to full level.
        QCOMPARE(first.volume, 1.0);
        // 69 ms at 48 frames per millisecond are 3312 frames of 4 bytes.
        QCOMPARE(first.samples.size(), qsizetype(round(69 * 48.0)) * 4);
        QVERIFY(bus.audition(100, 10, -1));
        QCOMPARE(bus.stop_timer().interval(), 42);
        // Starting a snippet stops the one before it, without waiting for the timer.
        QVERIFY(sinks.snippets->at(0).stopped);
        QVERIFY(!sinks.snippets->at(1).stopped);
        QCOMPARE(sinks.snippets->at(1).volume, 0.82);
        bus.stop();
        QVERIFY(sinks.snippets->at(1).stopped);
        QVERIFY(!bus.stop_timer().isActive());

        // A sink that cannot open: false, nothing left playing.
        sinks.refuse = QStringLiteral("no device");
        QVERIFY(!bus.audition(100, 69));
        QVERIFY(!bus.snippet_playing());
        // Cleared so that the refused audition after unload() comes from the missing sound and not
        // from the sink.
        sinks.refuse.clear();

        bus.unload();
        QVERIFY(!bus.is_ready());
        QVERIFY(!bus.audition(100, 69));
        // A refused file never becomes ready.
        QVERIFY(write_file(at(QStringLiteral("bad.wav")), QByteArray("RIFF....WAVE")));
        QVERIFY(!bus.load(at(QStringLiteral("bad.wav"))));
        // load() also returns false for a good file still being decoded, so only the state after
        // the wait shows the refusal.
        bus.wait_for_decode();
        QVERIFY(!bus.is_ready());
    }
};

MORVANE_TEST_MAIN(ScrubBusTest)
#include "test_scrub_bus.moc"
