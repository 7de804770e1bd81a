/*
 * Measures importing a movie and a PNG sequence into fresh 1080p projects. The inputs are made
 * once per process by fixtures() and shared by all three benchmarks, which fetch them before their
 * timed loops. Two of the benchmarks run a plainer comparison in the same iteration and report
 * only the import's own time, while the raw fallback is timed by the wall clock over its whole
 * loop body.
 */
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>

#include "bench_fixtures.h"
#include "core/export/png_export.h"
#include "core/health/memory.h"
#include "core/import/frame_import.h"
#include "core/media/ffmpeg_locate.h"
#include "core/project/raster_project.h"

using namespace morvane;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

constexpr int W = 1920;
constexpr int H = 1080;

struct Fixtures {
    QTemporaryDir dir;
    QString ffmpeg = find_ffmpeg();
    QString movie;
    // ffmpeg that refuses the PNG stream, so that a movie goes through the raw fallback.
    QString raw_only_ffmpeg;
    QStringList pngs;
};

// The 10 s 1080p test-pattern movie with a sine track, made once.
const Fixtures& fixtures()
{
    // The lambda runs on the first call only; later calls return the same object, so the
    // benchmarks must treat the files as read-only.
    static Fixtures* made = [] {
        auto* f = new Fixtures;
        f->movie = f->dir.filePath(QStringLiteral("pattern.mp4"));
        // execute() returns only when ffmpeg has finished, so the file is complete before a
        // benchmark opens it. 24 frames a second for 10 seconds make 240 frames, as many as the
        // PNG drawings below.
        QProcess::execute(f->ffmpeg, {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                      "testsrc2=size=1920x1080:rate=24:duration=10", "-f", "lavfi", "-i",
                                      "sine=frequency=440:duration=10", "-pix_fmt", "yuv420p", "-c:v", "libx264",
                                      "-preset", "veryfast", f->movie});
        f->raw_only_ffmpeg = f->dir.filePath(QStringLiteral("ffmpeg"));
        QFile script(f->raw_only_ffmpeg);
        if (script.open(QIODevice::WriteOnly)) {
            // The script joins its arguments and exits with 1 if image2pipe occurs among them;
            // otherwise exec hands the unchanged arguments to the real ffmpeg. The fallback is
            // reached only as long as the import's PNG command contains that word.
            script.write("#!/bin/sh\ncase \"$*\" in *image2pipe*) exit 1;; esac\nexec \"" + f->ffmpeg.toUtf8()
                         + "\" \"$@\"\n");
            // Closing writes out the buffered text, and Linux refuses to execute a file that is
            // still open for writing.
            script.close();
            script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        }
        // 240 project-size drawings: a moving disc over a gradient, half transparent.
        for (int i = 0; i < 240; ++i) {
            QImage image(W, H, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            QLinearGradient gradient(0, 0, W, H);
            gradient.setColorAt(0, QColor(30, 90, 200, 160));
            gradient.setColorAt(1, QColor(240, 180, 20, 90));
            painter.fillRect(QRect(0, H / 3, W, H / 3), gradient);
            painter.setPen(QPen(QColor(20, 20, 20), 6));
            // The centre moves 7 pixels a frame, from x = 40 to 40 + 239 * 7 = 1713. With a radius
            // of 180 the last disc ends at 1893, inside the 1920 width, and no two drawings are
            // alike.
            painter.drawEllipse(QPoint(40 + i * 7, H / 2), H / 6, H / 6);
            painter.end();
            // Padding to three digits, as in drawing_007.png, makes the order by name the same as
            // the frame order.
            f->pngs << f->dir.filePath(QStringLiteral("drawing_%1.png").arg(i, 3, 10, QLatin1Char('0')));
            save_png(f->pngs.back(), image);
        }
        return f;
    }();
    return *made;
}

FrameImportSettings settings_for(const QString& ffmpeg)
{
    FrameImportSettings settings;
    settings.ffmpeg = ffmpeg;
    // One frame takes 1920 * 1080 * 4 = 8294400 bytes; starting from a 64-bit value keeps the
    // whole product in 64 bits.
    settings.workers = recommended_worker_count(std::int64_t{W} * H * 4);
    return settings;
}

// ffmpeg alone decoding the movie to a PNG pipe, read to the end and dropped.
double ffmpeg_alone_seconds(const Fixtures& f)
{
    QStringList command = movie_command(f.ffmpeg, f.movie, movie_filter_graph(24, W, H), 240, false, false);
    const auto start = Clock::now();
    QProcess process;
    process.start(command.front(), command.mid(1), QIODevice::ReadOnly);
    process.waitForStarted();
    qint64 bytes = 0;
    // ffmpeg can exit while output is still buffered, so the loop goes on until the process has
    // stopped and nothing is left to read. Reading on each pass also keeps the pipe from filling
    // up and blocking ffmpeg.
    while (process.state() != QProcess::NotRunning || process.bytesAvailable() > 0) {
        process.waitForReadyRead(50);
        bytes += process.readAll().size();
    }
    benchmark::DoNotOptimize(bytes);
    return seconds_since(start);
}

} // namespace

// The movie through the PNG stream against ffmpeg alone writing the same stream, in turn in each
// iteration; the time is the import's.
void BM_ImportMovieFastPath(benchmark::State& state)
{
    const Fixtures& f = fixtures();
    double alone = 0, imported = 0;
    int frames = 0;
    for (auto _ : state) {
        alone += ffmpeg_alone_seconds(f);
        RasterProject project(W, H, 24);
        ImportFeedback quiet;
        // The clock starts after the project is built, so neither that nor the ffmpeg run above
        // counts towards the import.
        const auto start = Clock::now();
        frames = import_movie_file(project, f.movie, settings_for(f.ffmpeg), quiet).count;
        const double took = seconds_since(start);
        imported += took;
        state.SetIterationTime(took);
    }
    state.counters["frames"] = frames;
    state.counters["ffmpeg_alone_s"] = alone / double(state.iterations());
    // Both values are sums over the iterations, so their quotient needs no division by the count:
    // 6 s against 4 s gives 1.5.
    state.counters["ratio_to_ffmpeg"] = imported / alone;
    state.counters["peak_rss_mib"] = double(bench::peak_resident_bytes()) / (1024.0 * 1024.0);
}
// UseManualTime makes the value given to SetIterationTime the reported one.
BENCHMARK(BM_ImportMovieFastPath)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(2);

// The movie through ffmpeg's raw frames and PNG encoding on the workers.
void BM_ImportMovieRawFallback(benchmark::State& state)
{
    const Fixtures& f = fixtures();
    int frames = 0;
    for (auto _ : state) {
        RasterProject project(W, H, 24);
        ImportFeedback quiet;
        frames = import_movie_file(project, f.movie, settings_for(f.raw_only_ffmpeg), quiet).count;
    }
    state.counters["frames"] = frames;
    // kIsRate divides by the elapsed time: 240 frames in each of 2 iterations over 20 s give 24
    // fps. UseRealTime below makes that the wall clock, which also covers time spent in child
    // processes and worker threads.
    state.counters["fps"] = benchmark::Counter(double(frames) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportMovieRawFallback)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

// 240 project-size PNGs through the per-file path (stored as they are) against reading the same
// files and storing their bytes, in turn in each iteration; the time is the import's.
void BM_ImportPngSequenceFallback(benchmark::State& state)
{
    const Fixtures& f = fixtures();
    double plain = 0, imported = 0;
    int frames = 0;
    for (auto _ : state) {
        {
            // The inner block destroys this project before the import starts, so the two do not
            // hold their frames in memory together.
            RasterProject project(W, H, 24);
            const QString layer = project.scene().active_layer_id();
            const auto start = Clock::now();
            for (int i = 0; i < f.pngs.size(); ++i) {
                QFile file(f.pngs[i]);
                if (file.open(QIODevice::ReadOnly))
                    project.set_frame_encoded(i, layer, file.readAll(), true);
            }
            // The finalizing call is inside the timed part, so the comparison covers reading,
            // storing and closing the batch.
            project.finalize_frame_batch(layer);
            plain += seconds_since(start);
        }
        RasterProject project(W, H, 24);
        ImportFeedback quiet;
        const auto start = Clock::now();
        frames = import_image_files(project, f.pngs, settings_for(QString()), quiet).count;
        const double took = seconds_since(start);
        imported += took;
        state.SetIterationTime(took);
    }
    state.counters["frames"] = frames;
    state.counters["read_and_store_s"] = plain / double(state.iterations());
    state.counters["ratio_to_read_and_store"] = imported / plain;
}
BENCHMARK(BM_ImportPngSequenceFallback)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
