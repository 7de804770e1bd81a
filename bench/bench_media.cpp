/*
 * Times the parts of a movie export alone and together: converting pixels to straight RGBA,
 * feeding frames to a child process, and the full export beside ffmpeg encoding the same frames
 * from a file. Pictures are drawn ahead of the timed work. The export benchmark uses one project
 * for both quality settings, so it clears the project's memory before each measured export. Stream
 * hooks gather render times and the gaps between event passes while the frames flow.
 */
#include <benchmark/benchmark.h>

#include <QFile>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench_fixtures.h"
#include "core/common/image.h"
#include "core/media/child_process.h"
#include "core/media/frame_stream.h"
#include "core/media/movie_commands.h"
#include "core/project/raster_project.h"

using namespace morvane;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

QImage frame_picture(int width, int height, int index, bool opaque)
{
    // The index shifts both the colours and the circle, so each index gives a different picture.
    // It may go up to 25, where 30 + 9 * 25 reaches the channel limit of 255; the highest one used
    // here is 23.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(opaque ? QColor(250, 250, 245) : QColor(Qt::transparent));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(30 + 9 * index, 90, 200, opaque ? 255 : 160));
    gradient.setColorAt(1, QColor(240, 180, 20 + 9 * index, opaque ? 255 : 90));
    painter.fillRect(QRect(0, height / 3, width, height / 3), gradient);
    painter.setPen(QPen(QColor(20, 20, 20), 6));
    // At width 1920 the centre runs from x = 137 for index 0 to 1714 for index 23, and with a
    // radius of 180 the last circle still fits.
    painter.drawEllipse(QPoint(width * (index + 2) / 28, height / 2), height / 6, height / 6);
    return image;
}

// Straight RGBA bytes of a 1080p frame, opaque or half transparent.
void BM_RgbaBytes(benchmark::State& state)
{
    const QImage image = frame_picture(1920, 1080, 3, state.range(0) != 0);
    // Declared outside the loop, so from the second iteration on the conversion receives the image
    // it filled before instead of a null one.
    QImage frame;
    for (auto _ : state) {
        rgba_bytes(image, 1920, 1080, frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
    // kIsRate with kInvert gives elapsed seconds per pixel: 10 iterations cover 20736000 pixels,
    // and 0.020736 s for them gives 1e-9, that is 1 ns.
    state.counters["ns_per_pixel"] =
        benchmark::Counter(double(state.iterations()) * 1920 * 1080, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RgbaBytes)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick for BM_RgbaBytes: the same two pictures go through Qt's own conversion, which
// makes a new image in each iteration.
void BM_QtConvertRgba8888(benchmark::State& state)
{
    const QImage image = frame_picture(1920, 1080, 3, state.range(0) != 0);
    for (auto _ : state) {
        QImage converted = image.convertToFormat(QImage::Format_RGBA8888);
        benchmark::DoNotOptimize(converted.constBits());
    }
    state.counters["ns_per_pixel"] =
        benchmark::Counter(double(state.iterations()) * 1920 * 1080, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_QtConvertRgba8888)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Right after reset_peak_memory() the peak equals the current resident size, so this also serves
// as the baseline reading in BM_Mp4Export.
double peak_rss_mib()
{
    return double(bench::peak_resident_bytes()) / (1024.0 * 1024.0);
}

constexpr int kFrames = 240;
constexpr int kDistinct = 24;

// The feeding alone: 240 prepared 1080p frames through the frame stream into a child that only
// reads them, so that what the pipe costs shows apart from ffmpeg's encoding.
void BM_FrameStreamFeed(benchmark::State& state)
{
    // With the eight pictures drawn beforehand, the render hook only hands out implicitly shared
    // copies, and no painting or pixel copying enters the measurement. Frame 9 gets picture 1.
    std::vector<QImage> pictures;
    for (int k = 0; k < 8; ++k)
        pictures.push_back(frame_picture(1920, 1080, k, true));
    double longest_stall = 0;
    for (auto _ : state) {
        Clock::time_point last_pass = Clock::now();
        FrameStreamHooks hooks;
        hooks.render = [&](int frame) { return pictures[std::size_t(frame % 8)]; };
        // Keeps the longest gap between two event passes, the first gap counting from just before
        // the stream starts. Gaps of 5, 40 and 8 ms leave 40, and the maximum carries over from
        // one iteration to the next.
        hooks.event_pass = [&] {
            longest_stall = std::max(longest_stall, seconds_since(last_pass));
            last_pass = Clock::now();
        };
        // exec replaces the shell with cat, so the child that reads the pipe is cat itself. The
        // frame range includes both ends, 0 to 239.
        const StreamOutcome outcome = stream_frames_to_ffmpeg(
            {{QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("exec cat > /dev/null")}, 0, kFrames - 1,
             1920, 1080},
            hooks);
        if (!outcome.ok)
            state.SkipWithError(outcome.detail.toStdString().c_str());
    }
    // One iteration moves 240 * 1920 * 1080 * 4 bytes, about 1.99 GB in units of 1e9, so an
    // iteration of one second reads as 1.99.
    state.counters["GB_per_s"] = benchmark::Counter(double(state.iterations()) * kFrames * 1920 * 1080 * 4 / 1e9,
                                                    benchmark::Counter::kIsRate);
    state.counters["longest_stall_ms"] = longest_stall * 1000;
}
BENCHMARK(BM_FrameStreamFeed)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 1080p project of 240 frames: 24 drawn keys, each held ten frames.
RasterProject& movie_project()
{
    static RasterProject* project = [] {
        auto* made = new RasterProject(1920, 1080, 24);
        made->set_frame_range(0, kFrames - 1);
        const QString layer = made->scene().layers().back().id;
        // 240 / 24 = 10, so the keys land on frames 0, 10, 20 and so on up to 230. kDistinct must
        // divide kFrames for the holds to be equally long.
        for (int key = 0; key < kDistinct; ++key)
            made->set_frame_encoded(key * (kFrames / kDistinct), layer, png_bytes(frame_picture(1920, 1080, key, false)));
        return made;
    }();
    return *project;
}

// The export of 240 frames at 1080p through the frame stream, at Draft (arg 0) or Archive
// (arg 1), and ffmpeg alone encoding the same raw frames from a file, in the same run.
void BM_Mp4Export(benchmark::State& state)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        state.SkipWithError("needs ffmpeg");
        return;
    }
    RasterProject& project = movie_project();
    Mp4ExportSettings settings;
    settings.codec = QStringLiteral("libx264");
    settings.quality = state.range(0) ? QStringLiteral("Archive") : QStringLiteral("Draft");
    QTemporaryDir folder;
    const QString output = folder.filePath(QStringLiteral("movie.mp4"));
    const MovieShape shape{1920, 1080, 24, kFrames};

    // The same frames, raw, for ffmpeg alone: the 24 drawings, each written ten times.
    const QString raw = folder.filePath(QStringLiteral("frames.rgba"));
    {
        // The block ends the file's life, which flushes and closes it before ffmpeg reads it. The
        // pixels come from the same export and conversion calls as those measured below.
        QFile file(raw);
        file.open(QIODevice::WriteOnly);
        QImage bytes;
        for (int frame = 0; frame < kFrames; ++frame) {
            rgba_bytes(project.export_frame_image(frame, true), 1920, 1080, bytes);
            file.write(rgba_view(bytes).data(), rgba_view(bytes).size());
        }
    }
    QStringList alone = mp4_command(ffmpeg, settings.codec, settings, shape, output);
    // Only the input changes, from standard input to the raw file, so both runs encode with the
    // same settings. This relies on the command holding "pipe:0" as an argument of its own.
    alone[alone.indexOf(QStringLiteral("pipe:0"))] = ffmpeg_file_url(raw);

    double render = 0, conversion = 0, total = 0, ffmpeg_alone = 0, longest_stall = 0, peak = 0, warm_peak = 0;
    for (auto _ : state) {
        const Clock::time_point alone_start = Clock::now();
        run_process({alone.front(), alone.mid(1), 600000, ProcessOutput::ErrorOnly, {}});
        ffmpeg_alone += seconds_since(alone_start);

        // Comes before the peak is reset, so that memory released here is already gone from the
        // baseline. Writing the raw file and earlier iterations have used the same project.
        project.cleanup_memory(0, true);
        bench::reset_peak_memory();
        const double rss_before = peak_rss_mib();
        Clock::time_point last_pass = Clock::now();
        double stall = 0;
        FrameStreamHooks hooks;
        // The hook times each frame's rendering inside the running export, so the render total can
        // be taken out of the export's total later.
        hooks.render = [&](int frame) {
            const Clock::time_point start = Clock::now();
            QImage image = project.export_frame_image(frame, true);
            render += seconds_since(start);
            return image;
        };
        hooks.event_pass = [&] {
            stall = std::max(stall, seconds_since(last_pass));
            last_pass = Clock::now();
        };
        const Clock::time_point start = Clock::now();
        const StreamOutcome outcome =
            stream_frames_to_ffmpeg({mp4_command(ffmpeg, settings.codec, settings, shape, output), 0, kFrames - 1, 1920, 1080},
                                    hooks);
        total += seconds_since(start);
        if (!outcome.ok)
            state.SkipWithError(outcome.detail.toStdString().c_str());
        longest_stall = std::max(longest_stall, stall);
        // Growth is the peak less the resident size at the start: from 300 to 520 MiB counts as
        // 220. The largest growth of the iterations is kept.
        peak = std::max(peak, peak_rss_mib() - rss_before);

        // The same export again with the project's caches as the first left them, so that the
        // export's own memory shows apart from the caches filling with decoded drawings.
        bench::reset_peak_memory();
        const double warm_before = peak_rss_mib();
        FrameStreamHooks warm_hooks;
        warm_hooks.render = [&](int frame) { return project.export_frame_image(frame, true); };
        warm_hooks.event_pass = [] {};
        stream_frames_to_ffmpeg({mp4_command(ffmpeg, settings.codec, settings, shape, output), 0, kFrames - 1, 1920, 1080},
                                warm_hooks);
        warm_peak = std::max(warm_peak, peak_rss_mib() - warm_before);

        // Conversion on its own, frame by frame.
        QImage bytes;
        // Fetching the frame stays outside the clock, so only rgba_bytes is counted.
        for (int frame = 0; frame < kFrames; ++frame) {
            const QImage image = project.export_frame_image(frame, true);
            const Clock::time_point convert_start = Clock::now();
            rgba_bytes(image, 1920, 1080, bytes);
            conversion += seconds_since(convert_start);
        }
    }
    const double runs = double(state.iterations());
    state.counters["export_s"] = total / runs;
    state.counters["ffmpeg_alone_s"] = ffmpeg_alone / runs;
    state.counters["ratio"] = total / ffmpeg_alone;
    state.counters["render_s"] = render / runs;
    state.counters["convert_s"] = conversion / runs;
    // What remains of the export after rendering and conversion: 10 s less 3 s and 1 s leaves 6 s.
    // The conversion time comes from the separate pass above, so this is an estimate, and it
    // includes starting and finishing ffmpeg.
    state.counters["write_wait_s"] = (total - render - conversion) / runs;
    state.counters["longest_stall_ms"] = longest_stall * 1000;
    state.counters["peak_rss_growth_mib"] = peak;
    state.counters["warm_peak_rss_growth_mib"] = warm_peak;
}
// A single iteration already holds one encoding by ffmpeg alone, two full exports and a conversion
// pass over 240 frames.
BENCHMARK(BM_Mp4Export)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
