#include <benchmark/benchmark.h>

#include <QPainter>

#include "bench_fixtures.h"
#include "core/common/image.h"
#include "core/project/raster_project.h"

using namespace morvane;

static void BM_HoldLookup10000Keys(benchmark::State& state)
{
    RasterProject project;
    const QString id = project.scene().layers().front().id;
    std::vector<int> frames;
    for (int i = 0; i < 10000; ++i)
        frames.push_back(i * 3);
    project.set_layer_keys(id, {frames.begin(), frames.end()});
    int frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(project.scene().source_frame(id, frame));
        frame = (frame + 7919) % 30000;
    }
}
BENCHMARK(BM_HoldLookup10000Keys);

static void BM_DecodeFullHdKey(benchmark::State& state)
{
    RasterProject project(1920, 1080);
    const QString id = project.scene().layers().front().id;
    project.set_frame_encoded(0, id, png_bytes(bench::sample_drawing()));
    const FrameKey key{0, id};
    for (auto _ : state) {
        project.evict(key);
        QImage image = project.decode(0, id);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_DecodeFullHdKey)->Unit(benchmark::kMillisecond);

// A painted full-HD drawing leaves the window: it is encoded, then dropped.
static void BM_EvictDirtyWithCommit(benchmark::State& state)
{
    RasterProject project(1920, 1080);
    const QString id = project.scene().layers().front().id;
    project.set_layer_keys(id, {0, 19});
    const QImage drawing = bench::sample_drawing();
    for (auto _ : state) {
        state.PauseTiming();
        project.evict(FrameKey{0, id});
        const ImageHandle image = project.edit_image(0, id);
        {
            QPainter painter(image.get());
            painter.drawImage(0, 0, drawing);
        }
        project.mark_dirty(0, id);
        state.ResumeTiming();
        project.evict_around(20);
        benchmark::DoNotOptimize(project.encoded().memory().size());
    }
}
BENCHMARK(BM_EvictDirtyWithCommit)->Unit(benchmark::kMillisecond);

static void BM_TrackEvaluation1000Keys(benchmark::State& state)
{
    RasterProject project;
    const QString id = project.scene().layers().front().id;
    std::map<int, LayerTransformState> track;
    for (int i = 0; i < 1000; ++i) {
        LayerTransformState s;
        s.translate_x = i;
        s.rotation = (i * 37) % 360;
        track.emplace(i * 5, s);
    }
    SceneTracks tracks = project.scene().tracks();
    tracks.layer_transform_keys[id] = track;
    project.replace_tracks(std::move(tracks));
    project.set_frame_range(project.scene().frame_start(), 5000);
    int frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(project.scene().layer_transform_state(id, frame));
        frame = (frame + 13) % 5000;
    }
}
BENCHMARK(BM_TrackEvaluation1000Keys);
