#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/media/child_process.h"
#include "core/media/frame_stream.h"
#include "core/media/media_capabilities.h"
#include "core/media/movie_commands.h"
#include "support/fake_ffmpeg.h"
#include "support/test_environment.h"

using namespace morvane;

namespace {

const QString sh = QStringLiteral("/bin/sh");

struct FakeFfmpeg : morvane::testing::FakeFfmpeg {
    FakeFfmpeg() : morvane::testing::FakeFfmpeg(MORVANE_FAKE_FFMPEG) { }
};

QImage solid(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// Frame buffers of one size, each reused as soon as the image over it is let go of.
class RecycledBuffers {
public:
    explicit RecycledBuffers(qsizetype bytes) : _bytes(bytes) { }

    // An RGBA image over a free buffer, its bytes made by `byte(i)`.
    QImage take(int width, int height, const std::function<uchar(qsizetype)>& byte)
    {
        Buffer* buffer = nullptr;
        {
            const std::lock_guard lock(_mutex);
            if (_free.empty()) {
                _all.push_back(std::make_unique<Buffer>(Buffer{this, std::make_unique<uchar[]>(std::size_t(_bytes))}));
                _free.push_back(_all.back().get());
            }
            buffer = _free.back();
            _free.pop_back();
            _most_live = std::max(_most_live, ++_live);
        }
        // From the end, where a frame's last bytes may still wait in the pipe.
        for (qsizetype i = _bytes - 1; i >= 0; --i)
            buffer->data[std::size_t(i)] = byte(i);
        return QImage(buffer->data.get(), width, height, width * 4, QImage::Format_RGBA8888, &RecycledBuffers::give_back,
                      buffer);
    }
    int live()
    {
        const std::lock_guard lock(_mutex);
        return _live;
    }
    int most_live()
    {
        const std::lock_guard lock(_mutex);
        return _most_live;
    }

private:
    struct Buffer {
        RecycledBuffers* owner;
        std::unique_ptr<uchar[]> data;
    };
    static void give_back(void* info)
    {
        auto* buffer = static_cast<Buffer*>(info);
        const std::lock_guard lock(buffer->owner->_mutex);
        buffer->owner->_free.push_back(buffer);
        --buffer->owner->_live;
    }

    const qsizetype _bytes;
    std::mutex _mutex;
    std::vector<std::unique_ptr<Buffer>> _all;
    std::vector<Buffer*> _free;
    int _live = 0;
    int _most_live = 0;
};

StreamTimeouts short_timeouts()
{
    StreamTimeouts timeouts;
    timeouts.cancel_wait_ms = 300;
    timeouts.cancel_kill_wait_ms = 2000;
    timeouts.failure_wait_ms = 300;
    timeouts.failure_terminate_wait_ms = 300;
    timeouts.failure_kill_wait_ms = 2000;
    return timeouts;
}

} // namespace

class TestProcesses : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void run_modes()
    {
        const QString script = QStringLiteral("echo out; echo err >&2; exit 4");
        const ProcessResult merged = run_process({sh, {"-c", script}, 5000, ProcessOutput::Merged, {}});
        QCOMPARE(merged.failure, ProcessFailure::None);
        QCOMPARE(merged.exit_code, 4);
        QVERIFY(merged.output.contains("out") && merged.output.contains("err"));
        const ProcessResult separate = run_process({sh, {"-c", script}, 5000, ProcessOutput::Separate, {}});
        QCOMPARE(separate.output, QByteArray("out\n"));
        QCOMPARE(separate.error_output, QByteArray("err\n"));
        const ProcessResult errors = run_process({sh, {"-c", script}, 5000, ProcessOutput::ErrorOnly, {}});
        QVERIFY(errors.output.isEmpty());
        QCOMPARE(errors.error_output, QByteArray("err\n"));
    }

    // Input larger than several pieces arrives whole; a child that closes its input is a broken
    // pipe, not the end of this process; a hang is killed at the time-out; a missing program is
    // a start failure.
    void run_failures()
    {
        const QByteArray input(3 * PIPE_CHUNK_BYTES + 17, 'x');
        const ProcessResult counted = run_process({sh, {"-c", "wc -c"}, 10000, ProcessOutput::Separate, input});
        QVERIFY(counted.succeeded());
        QCOMPARE(counted.output.trimmed().toLongLong(), qint64(input.size()));

        const ProcessResult refused =
            run_process({sh, {"-c", "exec 0<&-; sleep 0.3"}, 10000, ProcessOutput::Merged, QByteArray(8 << 20, 'y')});
        QCOMPARE(refused.failure, ProcessFailure::BrokenPipe);

        const ProcessResult hung = run_process({sh, {"-c", "exec sleep 30"}, 200, ProcessOutput::Merged, {}});
        QCOMPARE(hung.failure, ProcessFailure::TimedOut);

        const ProcessResult missing =
            run_process({QStringLiteral("/nonexistent/ffmpeg"), {}, 2000, ProcessOutput::Merged, {}});
        QCOMPARE(missing.failure, ProcessFailure::NotStarted);
        QVERIFY(!missing.failure_text.isEmpty());
    }

    void text_drops_undecodable_bytes()
    {
        QCOMPARE(decode_process_text(QByteArray("a\xff" "b\xc3\xa9" "c\xe2\x82", 8)), QStringLiteral("ab\u00e9c"));
        QCOMPARE(decode_process_text(QByteArray("\xed\xa0\x80" "x\xc0\xaf", 6)), QStringLiteral("x"));
    }

    // The error file keeps only the tail, trimmed.
    void streaming_error_tail()
    {
        StreamingProcess child;
        QVERIFY(child.start(sh, {"-c", "printf '  '; head -c 20000 /dev/zero | tr '\\000' a >&2; printf 'END \\n' >&2"},
                            nullptr));
        QVERIFY(child.close_input().ok());
        QVERIFY(child.wait_for_end(5000));
        const QString tail = child.error_text(100);
        QCOMPARE(tail.size(), 98);
        QVERIFY(tail.endsWith(QLatin1String("aEND")));
    }

    void parse_listings()
    {
        QCOMPARE(parse_hwaccels("Hardware acceleration methods:\nvdpau\n  CUDA \nopencl\n\nsome thing\n"),
                 (std::set<QString>{"vdpau", "cuda", "opencl"}));
        MediaCapabilities opencl_only{{"opencl", "vdpau"}, {}};
        QVERIFY(!opencl_only.has_gpu_decode());
        MediaCapabilities with_cuda{{"cuda"}, {}};
        QVERIFY(with_cuda.has_gpu_decode());
        // Whole words only: libx264rgb is not libx264; hevc_nvenc does not make h264_nvenc.
        QCOMPARE(parse_known_encoders(" V..... libx264rgb  x\n V..... hevc_nvenc  y\n V.S... mpeg4 MPEG-4\n"),
                 (std::set<QString>{"hevc_nvenc", "mpeg4"}));
    }

    // Listed hardware encoders that fail their test encode are never preferred; each answer is
    // asked of ffmpeg once; unknown encoders start no process.
    void probes_are_remembered()
    {
        FakeFfmpeg ffmpeg;
        ffmpeg.write("hwaccels", "Hardware acceleration methods:\ncuda\n");
        ffmpeg.write("encoders", " V..... h264_nvenc NVENC\n V..... h264_qsv QSV\n V..... libx264 x264\n");
        ffmpeg.write("working", "h264_qsv\nlibx264\n");

        const MediaCapabilities capabilities = probe_media_capabilities(ffmpeg.path);
        QCOMPARE(capabilities.encoders, (std::set<QString>{"h264_nvenc", "h264_qsv", "libx264"}));
        QVERIFY(capabilities.has_gpu_decode());
        QCOMPARE(preferred_hardware_encoder(ffmpeg.path, capabilities.encoders), QStringLiteral("h264_qsv"));
        QVERIFY(!encoder_works(ffmpeg.path, "h264_nvenc"));
        QVERIFY(encoder_works(ffmpeg.path, "libx264"));
        QVERIFY(!encoder_works(ffmpeg.path, "libx264rgb"));
        // A second export's worth of questions.
        probe_media_capabilities(ffmpeg.path);
        QCOMPARE(preferred_hardware_encoder(ffmpeg.path, capabilities.encoders), QStringLiteral("h264_qsv"));
        QVERIFY(encoder_works(ffmpeg.path, "libx264"));

        QCOMPARE(ffmpeg.calls_with("-hwaccels"), 1);
        QCOMPARE(ffmpeg.calls_with("-encoders"), 1);
        QCOMPARE(ffmpeg.calls_with("-c:v h264_nvenc"), 1);
        QCOMPARE(ffmpeg.calls_with("-c:v h264_qsv"), 1);
        QCOMPARE(ffmpeg.calls_with("-c:v libx264 -preset ultrafast -crf 30"), 1);
        QCOMPARE(ffmpeg.calls_with("libx264rgb"), 0);
        QVERIFY(ffmpeg.calls_with("format=nv12 -c:v h264_qsv") == 1);

        QVERIFY(gpu_decode_works(ffmpeg.path, ffmpeg.folder.filePath("movie.mp4"), "scale=8:8"));
        gpu_decode_works(ffmpeg.path, ffmpeg.folder.filePath("movie.mp4"), "scale=8:8");
        QCOMPARE(ffmpeg.calls_with("-hwaccel auto"), 1);
    }

    // A probe that hangs leaves its own set empty; the other still counts, and no GPU decode is
    // tried for an ffmpeg that lists no method.
    void hung_probe()
    {
        FakeFfmpeg ffmpeg;
        ffmpeg.write("slow_hwaccels", "");
        ffmpeg.write("encoders", " V..... libx264 x264\n");
        const MediaCapabilities capabilities = probe_media_capabilities(ffmpeg.path, {200, ENCODERS_TIMEOUT_MS});
        QVERIFY(capabilities.hwaccels.empty());
        QCOMPARE(capabilities.encoders, (std::set<QString>{"libx264"}));
        QVERIFY(!gpu_decode_works(ffmpeg.path, "movie.mp4", "null"));
        QCOMPARE(ffmpeg.calls_with("-hwaccel auto"), 0);
        QVERIFY(probe_media_capabilities(ffmpeg.folder.filePath("missing")).encoders.empty());
    }

    void rgba_conversion()
    {
        // Bytes R, G, B, A with straight alpha, rows from the top.
        QImage image(2, 2, QImage::Format_ARGB32_Premultiplied);
        image.setPixel(0, 0, qRgba(0x11, 0x22, 0x33, 0xFF));
        image.setPixel(1, 0, qRgba(0x40, 0x20, 0x10, 0x80));
        image.setPixel(0, 1, qRgba(0, 0, 0, 0));
        image.setPixel(1, 1, qRgba(0x01, 0x02, 0x03, 0xFF));
        QImage frame;
        QVERIFY(rgba_bytes(image, 2, 2, frame));
        QByteArray bytes = rgba_view(frame).toByteArray();
        QCOMPARE(bytes.size(), 16);
        QCOMPARE(bytes.left(4), QByteArray("\x11\x22\x33\xff", 4));
        QVERIFY(std::abs(uchar(bytes[4]) - 0x80) <= 1 && std::abs(uchar(bytes[5]) - 0x40) <= 1);
        QCOMPARE(uchar(bytes[7]), uchar(0x80));
        QCOMPARE(bytes.mid(8), QByteArray("\x00\x00\x00\x00\x01\x02\x03\xff", 8));

        // Another size is stretched over the whole target.
        QVERIFY(rgba_bytes(solid(3, 3, 0xFF0000FF), 4, 2, frame));
        bytes = rgba_view(frame).toByteArray();
        QCOMPARE(bytes.size(), 32);
        QCOMPARE(bytes.mid(28, 4), QByteArray("\x00\x00\xff\xff", 4));

        QString failure;
        QVERIFY(!rgba_bytes(QImage(), 4, 2, frame, &failure));
        QCOMPARE(failure, QStringLiteral("Rendered frame byte size is 0, expected 32"));
    }

    // Every frame of the range goes through, in order, with an event pass after the even frame
    // numbers only.
    void stream_whole_range()
    {
        FakeFfmpeg ffmpeg;
        ffmpeg.write("stream", "chatty");
        QList<int> passes_after;
        int last_frame = 0;
        FrameStreamHooks hooks;
        hooks.render = [](int frame) { return solid(4, 2, qRgba(frame + 10, 0, 0, 255)); };
        hooks.progress = [&](int frame) { last_frame = frame; };
        hooks.event_pass = [&] { passes_after << last_frame; };
        const StreamOutcome outcome = stream_frames_to_ffmpeg({{ffmpeg.path, "-i", "pipe:0"}, -2, 2, 4, 2}, hooks);
        QVERIFY2(outcome.ok, qPrintable(outcome.detail));
        QCOMPARE(outcome.detail, QStringLiteral("done"));
        const QByteArray received = ffmpeg.received();
        QCOMPARE(received.size(), 5 * 32);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(uchar(received[i * 32]), uchar(8 + i));
        // Extra passes may come from waits on the child; the frame passes follow -2, 0 and 2.
        QVERIFY(passes_after.contains(-2) && passes_after.contains(0) && passes_after.contains(2));
        QVERIFY(!passes_after.contains(-1) && !passes_after.contains(1));
    }

    void stream_failures_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<int>("null_frame");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<int>("scale");
        const QString rejected = QStringLiteral("FFmpeg closed the video pipe before export completed. The selected "
                                                "codec or output settings were rejected.");
        QTest::newRow("what ffmpeg said wins") << QByteArray("reject-after-frame") << -1
                                               << "Invalid encoder settings" << 1;
        QTest::newRow("silent exit") << QByteArray("silent-exit") << -1 << "" << 1;
        QTest::newRow("input closed") << QByteArray("close-input") << -1 << rejected << 1;
        QTest::newRow("frame not rendered") << QByteArray("") << 1 << "Frame 1 could not be rendered" << 1;
        // Frames of 4 MiB, none of which fits the pipe.
        QTest::newRow("what ffmpeg said wins, large frames") << QByteArray("reject-after-frame") << -1
                                                             << "Invalid encoder settings" << 512;
        QTest::newRow("silent exit, large frames") << QByteArray("silent-exit") << -1 << "" << 512;
        QTest::newRow("input closed, large frames") << QByteArray("close-input") << -1 << rejected << 512;
    }

    void stream_failures()
    {
        QFETCH(QByteArray, mode);
        QFETCH(int, null_frame);
        QFETCH(QString, detail);
        QFETCH(int, scale);
        FakeFfmpeg ffmpeg;
        ffmpeg.write("stream", mode);
        FrameStreamHooks hooks;
        // Frames enough that a child gone early is met before the range ends.
        hooks.render = [&](int frame) {
            return frame == null_frame ? QImage() : solid(4 * scale, 2 * scale, 0xFF000000);
        };
        QElapsedTimer clock;
        clock.start();
        const StreamOutcome outcome = stream_frames_to_ffmpeg(
            {{ffmpeg.path, "-i", "pipe:0"}, 0, 400000, 4 * scale, 2 * scale}, hooks, short_timeouts());
        QVERIFY(clock.elapsed() < 10000);
        QVERIFY(!outcome.ok);
        if (mode == "silent-exit")
            QVERIFY2(outcome.detail == "FFmpeg exited with code 3 before receiving all frames"
                         || outcome.detail.startsWith("FFmpeg closed the video pipe"),
                     qPrintable(outcome.detail));
        else
            QCOMPARE(outcome.detail, detail);
    }

    // Frames larger than the pipe arrive whole and in order; Cancel is heard while a frame waits
    // on a child that never reads, and the call ends without it.
    void large_frames()
    {
        constexpr int side = 1024;
        constexpr qsizetype frame_bytes = qsizetype(side) * side * 4;
        for (const bool stalled : {false, true}) {
            FakeFfmpeg ffmpeg;
            ffmpeg.write("stream", stalled ? "stall" : "");
            int frames = 0;
            FrameStreamHooks hooks;
            hooks.render = [](int frame) { return solid(side, side, qRgba(40 + frame, 7, 9, 255)); };
            hooks.progress = [&](int) { ++frames; };
            hooks.cancelled = [&] { return stalled && frames >= 1; };
            QElapsedTimer clock;
            clock.start();
            const StreamOutcome outcome =
                stream_frames_to_ffmpeg({{ffmpeg.path, "-i", "pipe:0"}, 0, 3, side, side}, hooks, short_timeouts());
            if (stalled) {
                QVERIFY(outcome.cancelled());
                QVERIFY(clock.elapsed() < 5000);
                continue;
            }
            QVERIFY2(outcome.ok, qPrintable(outcome.detail));
            const QByteArray received = ffmpeg.received();
            QCOMPARE(received.size(), 4 * frame_bytes);
            for (int frame = 0; frame < 4; ++frame) {
                const QByteArray pixel = char(40 + frame) + QByteArray("\x07\x09\xff", 3);
                // The first and last pixel of each frame.
                QCOMPARE(received.mid(frame * frame_bytes, 4), pixel);
                QCOMPARE(received.mid((frame + 1) * frame_bytes - 4, 4), pixel);
            }
        }
    }

    void streamed_bytes_exact_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<int>("refusal"); // the errno the kernel refuses pipe references with, or 0
        // A kernel that refuses to pass buffers by reference has them copied by write().
        const std::vector<std::pair<int, QByteArray>> refusals{
            {0, ""}, {ENOSYS, ", copied (ENOSYS)"}, {EINVAL, ", copied (EINVAL)"}, {EPERM, ", copied (EPERM)"}};
        for (const auto& [refusal, copied] : refusals) {
            for (const QByteArray& mode : {QByteArray(), QByteArray("late")}) {
                const QByteArray reader =
                    (mode.isEmpty() ? QByteArray(", prompt reader") : QByteArray(", late reader")) + copied;
                // Several frames to a page, so that frames share pages of the pipe.
                QTest::newRow("under a page" + reader) << 9 << 7 << 700 << mode << refusal;
                QTest::newRow("pages and a piece" + reader) << 300 << 199 << 14 << mode << refusal;
                QTest::newRow("larger than the pipe" + reader) << 1024 << 1030 << 12 << mode << refusal;
            }
        }
    }

    // Every byte handed over reaches the child as it was, in order. Each frame differs from the
    // ones before it in every byte and is written into a buffer that is reused as soon as the
    // streaming side lets go of it, so a buffer let go of while the pipe could still read from
    // it shows on the reading side. The late reader lets the pipe fill up first. Frames larger
    // than the pipe keep at most two buffers alive: the one being filled and the one going in.
    void streamed_bytes_exact()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, frames);
        QFETCH(QByteArray, mode);
        QFETCH(int, refusal);
        const qsizetype frame_bytes = qsizetype(width) * height * 4;
        FakeFfmpeg ffmpeg;
        ffmpeg.write("stream", mode);
        RecycledBuffers buffers(frame_bytes);
        QByteArray expected;
        {
            StreamingProcess::refuse_pipe_references_for_testing(refusal);
            const auto allowed = qScopeGuard([] { StreamingProcess::refuse_pipe_references_for_testing(0); });
            StreamingProcess child;
            QVERIFY(child.start(ffmpeg.path, {"-i", "pipe:0"}, nullptr));
            for (int frame = 0; frame < frames; ++frame) {
                QImage bytes = buffers.take(width, height, [frame](qsizetype i) { return uchar(i * 31 + frame * 101); });
                expected.append(reinterpret_cast<const char*>(bytes.constBits()), frame_bytes);
                const PipeWrite written = child.write_bytes(std::move(bytes), {});
                QVERIFY2(written.ok(), qPrintable(written.message));
            }
            QVERIFY(child.finish_input({}).ok());
            QVERIFY(child.wait_for_end(30000));
            QCOMPARE(child.exit_code(), 0);
        }
        QCOMPARE(buffers.live(), 0);
        if (frame_bytes > PIPE_CHUNK_BYTES)
            QVERIFY2(buffers.most_live() <= 2, qPrintable(QString::number(buffers.most_live())));
        const QByteArray received = ffmpeg.received();
        QCOMPARE(received.size(), expected.size());
        const auto differ = std::mismatch(received.begin(), received.end(), expected.begin());
        const qsizetype at = differ.first - received.begin();
        QVERIFY2(differ.first == received.end(),
                 qPrintable(QStringLiteral("byte %1 of frame %2 differs").arg(at % frame_bytes).arg(at / frame_bytes)));
    }

#ifdef Q_OS_LINUX
    // Refused pipe references of any other kind fail the write instead of going on by copies.
    void other_refusals_fail_the_write()
    {
        FakeFfmpeg ffmpeg;
        ffmpeg.write("stream", "");
        StreamingProcess::refuse_pipe_references_for_testing(EFAULT);
        const auto allowed = qScopeGuard([] { StreamingProcess::refuse_pipe_references_for_testing(0); });
        StreamingProcess child;
        QVERIFY(child.start(ffmpeg.path, {"-i", "pipe:0"}, nullptr));
        (void)child.write_bytes(solid(4, 2, 0xFF000000), {});
        const PipeWrite finished = child.finish_input({});
        QVERIFY(!finished.ok());
        QCOMPARE(finished.message, QStringLiteral("FFmpeg stopped accepting frame data"));
        (void)child.close_input(0);
        QVERIFY(child.wait_for_end(30000));
        QVERIFY(ffmpeg.received().isEmpty());
    }
#endif

    // Cancel while writing, and Cancel while waiting for a child that ignores the request to end:
    // both give "Export cancelled" and leave no child behind.
    void cancel()
    {
        for (const bool during_wait : {false, true}) {
            FakeFfmpeg ffmpeg;
            ffmpeg.write("stream", "ignore-term");
            int frames = 0;
            bool waiting = false;
            FrameStreamHooks hooks;
            hooks.render = [](int) { return solid(4, 2, 0xFF000000); };
            hooks.progress = [&](int) { ++frames; };
            hooks.event_pass = [&] { waiting = frames == 10; };
            hooks.cancelled = [&] { return during_wait ? waiting : frames == 3; };
            QElapsedTimer clock;
            clock.start();
            const StreamOutcome outcome =
                stream_frames_to_ffmpeg({{ffmpeg.path, "-i", "pipe:0"}, 1, 10, 4, 2}, hooks, short_timeouts());
            QVERIFY(outcome.cancelled());
            QCOMPARE(frames, during_wait ? 10 : 3);
            QVERIFY(clock.elapsed() < 5000);
        }
    }
};

MORVANE_TEST_MAIN_WITH(QCoreApplication, TestProcesses)
#include "test_processes.moc"
