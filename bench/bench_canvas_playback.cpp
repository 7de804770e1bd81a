// Playing what an animator plays: a 1920 x 1080 project of 240 frames at 24 fps with six drawn
// layers keyed on twos (120 distinct drawings per layer), opened fresh from its archive, played
// in Realtime through the real canvas on the real clock. The figures are the frames the canvas
// showed over the frames due in the first and the second cycle; the costs of one frame's parts
// tell where the time goes when they miss.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTimer>

#include "bench_fixtures.h"
#include "canvas/raster_canvas.h"
#include "core/archive/project_archive.h"
#include "core/project/raster_project.h"
#include "core/timeline/playback_controller.h"
#include "core/timeline/timeline_engine.h"

using namespace morvane;

namespace {

constexpr int FRAMES = 240;
constexpr int LAYERS = 6;
constexpr int FPS = 24;

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Reads a file through once, so that the runs read a kept fixture from memory as they read one
// just written.
void read_through(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    while (!file.read(8 << 20).isEmpty()) {
    }
}

// The archive of the project (about 1.1 GB). Writing it takes about a minute, so a build of
// this program writes it once beside itself and its later runs read it again; a rebuilt program
// writes its own and removes the older ones.
const QString& archive_path()
{
    static const QString path = [] {
        const QFileInfo program(QCoreApplication::applicationFilePath());
        const QDir folder = program.dir();
        const QString name = QStringLiteral("playback-fixture-%1.morvane2d")
                                 .arg(program.lastModified().toMSecsSinceEpoch());
        const QString file = folder.filePath(name);
        if (QFileInfo::exists(file)) {
            read_through(file);
            return file;
        }
        RasterProject project(1920, 1080, FPS);
        project.set_frame_range(0, FRAMES - 1);
        project.set_playback_range(0, FRAMES - 1);
        const QImage drawing = bench::sample_drawing();
        for (int layer = 0; layer < LAYERS; ++layer) {
            if (layer > 0)
                project.add_layer();
            const QString id = project.scene().layers().back().id;
            std::set<int> keys;
            for (int frame = 0; frame < FRAMES; frame += 2)
                keys.insert(frame);
            project.set_layer_keys(id, keys);
            for (const int frame : keys) {
                ImageHandle image = project.edit_image(frame, id);
                QPainter painter(image.get());
                painter.drawImage((frame * 7 + layer * 53) % 320 - 160, layer * 37 - 90, drawing);
                painter.end();
                project.mark_dirty(frame, id);
            }
            project.commit_all_parallel();
            project.evict_all();
        }
        project.set_current_frame(0);
        // Written under a name of its own first, so that a run cut short leaves no fixture.
        const QString partial = folder.filePath(QStringLiteral("partial-%1-%2")
                                                    .arg(QCoreApplication::applicationPid())
                                                    .arg(name));
        save_project(project, partial);
        if (!QFile::rename(partial, file)) {
            QFile::remove(partial);
            throw std::runtime_error("cannot keep the playback fixture beside the program");
        }
        for (const QString& older : folder.entryList({QStringLiteral("playback-fixture-*.morvane2d")}, QDir::Files)) {
            if (older != name)
                QFile::remove(folder.filePath(older));
        }
        return file;
    }();
    return path;
}

// Notes the frame each paint shows and how long the paint took.
class CountingCanvas : public RasterCanvas {
public:
    using RasterCanvas::RasterCanvas;
    using RasterCanvas::_interactive_proxy_scale;

    struct Paint {
        double at_ms;
        int frame;
        double took_ms;
    };
    std::vector<Paint> paints;
    Clock::time_point started;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const auto begun = Clock::now();
        const int frame = project_frame();
        RasterCanvas::paintEvent(event);
        paints.push_back({std::chrono::duration<double, std::milli>(begun - started).count(), frame, ms_since(begun)});
    }

public:
    RasterProject* project = nullptr;
    int project_frame() const { return project->scene().current_frame(); }
};

} // namespace

namespace {

// Plays the archive twice through and notes the shown frames per cycle; `level` 0..3 is the
// normal, low-memory, constrained and critical memory level, and `answered` whether the proxy
// requests reach the canvas.
void play_two_cycles(benchmark::State& state, bool answered, int level)
{
    const QString& archive = archive_path();
    for (auto _ : state) {
        std::unique_ptr<RasterProject> project = load_project(archive);
        project->set_low_memory_mode(level == 1);
        if (level >= 2)
            project->set_memory_pressure(QString::fromLatin1(level == 2 ? PRESSURE_CONSTRAINED : PRESSURE_CRITICAL));
        bench::reset_peak_memory();
        const std::int64_t resident_before = bench::resident_bytes();
        CountingCanvas canvas(*project, nullptr);
        canvas.project = project.get();
        canvas.resize(1600, 900);
        canvas.show();
        QApplication::processEvents();

        PlaybackController playback(*project);
        // Argument 0 leaves the proxy requests unanswered, to tell what pre-rendering on the GUI
        // thread gains or costs.
        if (answered)
            QObject::connect(&playback, &PlaybackController::precache_requested, &canvas,
                             &RasterCanvas::prewarm_proxy);
        QObject::connect(&playback, &PlaybackController::state_changed, &canvas, &RasterCanvas::set_playback);
        QObject::connect(&playback, &PlaybackController::frame_changed, &canvas, [&canvas](int) { canvas.update(); });

        const double cycle_ms = 1000.0 * FRAMES / FPS;
        canvas.paints.clear();
        canvas.started = Clock::now();
        playback.start();
        QEventLoop loop;
        // Precise: a coarse timer may end the loop up to 5% early, before the last frames are due.
        QTimer::singleShot(int(2 * cycle_ms) + 50, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        playback.stop();

        double paint_ms = 0;
        for (int cycle = 0; cycle < 2; ++cycle) {
            std::set<int> shown;
            for (const CountingCanvas::Paint& paint : canvas.paints) {
                if (paint.at_ms >= cycle * cycle_ms && paint.at_ms < (cycle + 1) * cycle_ms)
                    shown.insert(paint.frame);
            }
            state.counters[cycle == 0 ? "shown_per_due_cycle1" : "shown_per_due_cycle2"] =
                double(shown.size()) / FRAMES;
        }
        for (const CountingCanvas::Paint& paint : canvas.paints)
            paint_ms += paint.took_ms;
        state.counters["paints"] = double(canvas.paints.size());
        state.counters["paint_ms_mean"] = canvas.paints.empty() ? 0.0 : paint_ms / double(canvas.paints.size());
        state.counters["paint_share_of_run"] = paint_ms / (2 * cycle_ms);
        state.counters["proxy_scale"] = canvas._interactive_proxy_scale();
        state.counters["peak_growth_mib"] = double(bench::peak_resident_bytes() - resident_before) / (1024.0 * 1024.0);
    }
}

} // namespace

static void BM_PlaybackRealtime240Frames(benchmark::State& state) { play_two_cycles(state, state.range(0) != 0, 0); }
BENCHMARK(BM_PlaybackRealtime240Frames)->Unit(benchmark::kSecond)->Iterations(1)->Arg(1)->Arg(0);

// The same with the proxy requests answered at each memory level: 1 low-memory mode, 2
// constrained, 3 critical.
static void BM_PlaybackRealtimeAtMemoryLevel(benchmark::State& state) { play_two_cycles(state, true, int(state.range(0))); }
BENCHMARK(BM_PlaybackRealtimeAtMemoryLevel)->Unit(benchmark::kSecond)->Iterations(1)->DenseRange(1, 3);

// A scrub through the freshly opened archive at a steady rate: every 20 ms, as pointer moves
// come, the playhead moves on by `range(0)` frames through the timeline engine, as the timeline
// view moves it. The figure is the frames the canvas showed over the frames the playhead was at.
static void BM_ScrubSteadyRate(benchmark::State& state)
{
    const QString& archive = archive_path();
    const int step = int(state.range(0));
    constexpr double EVENT_MS = 20.0;
    for (auto _ : state) {
        std::unique_ptr<RasterProject> project = load_project(archive);
        CountingCanvas canvas(*project, nullptr);
        canvas.project = project.get();
        canvas.resize(1600, 900);
        canvas.show();
        QApplication::processEvents();
        TimelineEngine engine(*project);
        QObject::connect(&engine, &TimelineEngine::frame_changed, &canvas, [&canvas](int) { canvas.update(); });

        const int events = (FRAMES - 1) / step;
        canvas.set_scrubbing(true);
        canvas.paints.clear();
        canvas.started = Clock::now();
        QEventLoop loop;
        QTimer pointer;
        pointer.setTimerType(Qt::PreciseTimer);
        // The playhead is where the time says, however late the timer fires.
        QObject::connect(&pointer, &QTimer::timeout, &loop, [&] {
            const int event = std::min(events, int(ms_since(canvas.started) / EVENT_MS));
            engine.set_frame(event * step);
            if (event == events)
                loop.quit();
        });
        pointer.start(2);
        loop.exec();
        QApplication::processEvents();
        canvas.set_scrubbing(false);

        std::set<int> shown;
        std::vector<double> took;
        for (const CountingCanvas::Paint& paint : canvas.paints) {
            shown.insert(paint.frame);
            took.push_back(paint.took_ms);
        }
        std::sort(took.begin(), took.end());
        state.counters["shown_per_due"] = double(shown.size()) / double(events + 1);
        state.counters["paint_ms_p99"] = took.empty() ? 0.0 : took[std::min(took.size() - 1, took.size() * 99 / 100)];
        state.counters["paint_ms_max"] = took.empty() ? 0.0 : took.back();
    }
}
BENCHMARK(BM_ScrubSteadyRate)->Unit(benchmark::kSecond)->Iterations(1)->Arg(1)->Arg(3);

// One frame's six drawings decoded from the archive, as a frame not yet seen needs them.
static void BM_PlaybackFrameDecode(benchmark::State& state)
{
    std::unique_ptr<RasterProject> project = load_project(archive_path());
    int frame = 0;
    for (auto _ : state) {
        for (const Layer& layer : project->scene().layers())
            benchmark::DoNotOptimize(project->decode(frame, layer.id).constBits());
        state.PauseTiming();
        project->evict_all();
        frame = (frame + 2) % FRAMES;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlaybackFrameDecode)->Unit(benchmark::kMillisecond);

// One frame composited at the proxy scale from drawings decoded already.
static void BM_PlaybackFrameComposite(benchmark::State& state)
{
    std::unique_ptr<RasterProject> project = load_project(archive_path());
    const double scale = state.range(0) / 100.0;
    int frame = 0;
    for (auto _ : state) {
        // Each time the next pair of frames, whose drawings no composite holds yet.
        state.PauseTiming();
        frame = (frame + 2) % FRAMES;
        for (const Layer& layer : project->scene().layers())
            project->decode(frame, layer.id);
        state.ResumeTiming();
        benchmark::DoNotOptimize(project->frame_image(frame, scale, true).constBits());
    }
}
BENCHMARK(BM_PlaybackFrameComposite)->Unit(benchmark::kMillisecond)->Arg(18)->Arg(50)->Arg(100);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return bench::run_benchmarks(argc, argv);
}
