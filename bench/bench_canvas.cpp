// The drawing canvas: painting the view, the partial refresh after a dab, and playback proxies,
// each beside the reference its budget is stated against.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include <QApplication>
#include <QPainter>

#include "bench_fixtures.h"
#include "canvas/raster_canvas.h"
#include "core/project/raster_project.h"

using namespace morvane;

namespace {

constexpr int LAYER_COUNT = 10;
constexpr int CURRENT_FRAME = 4;

// Opens the canvas's refresh and proxy steps to the benchmarks.
using BenchCanvas = RasterCanvas;

// A 1920 x 1080 project of ten drawn layers, the bottom one keyed on frames 0..8 so that the
// current frame 4 has four onion ghosts on each side.
std::unique_ptr<RasterProject> ten_layers()
{
    auto project = std::make_unique<RasterProject>(1920, 1080);
    project->set_frame_range(0, 240);
    const QImage drawing = bench::sample_drawing();
    for (int i = 0; i < LAYER_COUNT; ++i) {
        if (i > 0)
            project->add_layer();
        const QString id = project->scene().layers().back().id;
        const int keys = i == 0 ? 9 : 1;
        for (int frame = 0; frame < keys; ++frame) {
            ImageHandle image = project->edit_image(frame, id);
            QPainter painter(image.get());
            painter.drawImage(i * 37 + frame * 11, i * 23, drawing);
            painter.end();
            project->mark_dirty(frame, id);
        }
    }
    project->set_current_frame(CURRENT_FRAME);
    return project;
}

struct Scene {
    std::unique_ptr<RasterProject> project = ten_layers();
    std::unique_ptr<BenchCanvas> canvas;
    QImage target{1600, 900, QImage::Format_ARGB32_Premultiplied};

    explicit Scene(bool onion)
    {
        canvas = std::make_unique<BenchCanvas>(*project);
        canvas->resize(1600, 900);
        canvas->zoom = 1.37;
        canvas->view_rotation = 15.0;
        canvas->set_onion_config(onion ? 4 : 0, onion ? 4 : 0, 0.22, 0.18, "#D94B50", "#3E9B72");
        canvas->refresh_frame();
        paint(); // ghosts and composite cached
    }
    void paint()
    {
        QPainter painter(&target);
        canvas->paint_canvas(painter, target.rect());
    }
};

} // namespace

// The reference: one smooth-scaled drawImage of the composited frame into the same view.
static void BM_CanvasPaintReference(benchmark::State& state)
{
    Scene scene(false);
    const QImage frame = scene.canvas->composite();
    const QTransform transform = scene.canvas->canvas_transform();
    for (auto _ : state) {
        QPainter painter(&scene.target);
        painter.setTransform(transform);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(0, 0, 1920, 1080), frame);
        painter.end();
        benchmark::DoNotOptimize(scene.target.constBits());
    }
}
BENCHMARK(BM_CanvasPaintReference)->Unit(benchmark::kMillisecond);

// The whole paint of the view with onion 4 + 4, the view moved by a pixel before each, so that
// every paint draws the view afresh (the composite and the ghosts stay cached): at most 2x the
// reference.
static void BM_CanvasPaint(benchmark::State& state)
{
    Scene scene(true);
    for (auto _ : state) {
        scene.canvas->pan.setX(scene.canvas->pan.x() == 0.0 ? 1.0 : 0.0);
        scene.paint();
        benchmark::DoNotOptimize(scene.target.constBits());
    }
}
BENCHMARK(BM_CanvasPaint)->Unit(benchmark::kMillisecond);

// The same without ghosts, to tell their share.
static void BM_CanvasPaintNoOnion(benchmark::State& state)
{
    Scene scene(false);
    for (auto _ : state) {
        scene.canvas->pan.setX(scene.canvas->pan.x() == 0.0 ? 1.0 : 0.0);
        scene.paint();
        benchmark::DoNotOptimize(scene.target.constBits());
    }
}
BENCHMARK(BM_CanvasPaintNoOnion)->Unit(benchmark::kMillisecond);

// An ordinary repaint with onion 4 + 4 (an overlay or the ring moved, the view as it was): the
// kept view under the overlays is drawn as it is.
static void BM_CanvasRepaint(benchmark::State& state)
{
    Scene scene(true);
    for (auto _ : state) {
        scene.paint();
        benchmark::DoNotOptimize(scene.target.constBits());
    }
}
BENCHMARK(BM_CanvasRepaint)->Unit(benchmark::kMillisecond);

// The reference of the partial refresh: the full-frame composite of the ten layers, uncached.
static void BM_FullComposite(benchmark::State& state)
{
    Scene scene(false);
    for (auto _ : state) {
        QImage full = scene.project->composite(CURRENT_FRAME, 1.0, QRect(0, 0, 1920, 1080));
        benchmark::DoNotOptimize(full.constBits());
    }
}
BENCHMARK(BM_FullComposite)->Unit(benchmark::kMillisecond);

// One 64-pixel dab's refresh: the patch composited and copied into the cached composite; at
// least 20x faster than the full composite.
static void BM_PartialRefreshAfterDab(benchmark::State& state)
{
    Scene scene(false);
    double x = 300.0;
    for (auto _ : state) {
        scene.canvas->refresh_region(QRectF(x, 400.0, 64.0, 64.0));
        scene.canvas->tool_context().flush_refresh();
        x = x > 1500.0 ? 300.0 : x + 7.0;
        benchmark::DoNotOptimize(scene.canvas->composite().constBits());
    }
}
BENCHMARK(BM_PartialRefreshAfterDab)->Unit(benchmark::kMicrosecond);

// Playback: each of 240 frames builds its proxy at the governor's scale and paints it; the
// p99 must stay within half the 24 fps budget (20.8 ms).
static void BM_PlaybackProxyFrame(benchmark::State& state)
{
    Scene scene(false);
    scene.canvas->set_playback(true);
    std::vector<double> times;
    int frame = 0;
    for (auto _ : state) {
        scene.project->set_current_frame(frame);
        // A new drawing on the frame, so that no composite of an earlier frame is reused.
        scene.project->touch_layer(scene.project->scene().layers()[std::size_t(frame % LAYER_COUNT)].id);
        const auto started = std::chrono::steady_clock::now();
        scene.paint();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        frame = (frame + 1) % 240;
        benchmark::DoNotOptimize(scene.target.constBits());
    }
    std::sort(times.begin(), times.end());
    state.counters["p99_ms"] = times[std::min(times.size() - 1, std::size_t(double(times.size()) * 0.99))];
    state.counters["proxy_scale"] = scene.canvas->performance_governor().adjusted_proxy_scale(0.5);
}
BENCHMARK(BM_PlaybackProxyFrame)->Unit(benchmark::kMillisecond)->Iterations(240);

// A widget application of its own: this main is linked before the shared one, which a static
// library then leaves out.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return bench::run_benchmarks(argc, argv);
}
