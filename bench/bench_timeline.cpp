// Time editing and timeline snapshots on projects of the size animators reach.
#include <benchmark/benchmark.h>

#include "bench_fixtures.h"
#include "core/common/image.h"
#include "core/project/raster_project.h"
#include "core/timeline/playback_controller.h"
#include "core/timeline/transform_keys.h"

using namespace morvane;

namespace {

// `layer_count` raster layers with `keys_per_layer` stored keys each, on every other frame.
// With `own_buffers` every key holds its own copy of the PNG, as after loading or painting.
void fill_project(RasterProject& project, int layer_count, int keys_per_layer, const QByteArray& png, bool own_buffers)
{
    for (int i = 1; i < layer_count; ++i)
        project.add_layer();
    for (const Layer& layer : project.scene().layers()) {
        std::vector<int> frames;
        for (int k = 0; k < keys_per_layer; ++k)
            frames.push_back(2 * k);
        project.set_layer_keys(layer.id, {frames.begin(), frames.end()});
        for (const int frame : frames) {
            const QByteArray bytes = own_buffers ? QByteArray(png.constData(), png.size()) : png;
            project.set_frame_encoded(frame, layer.id, bytes, true);
        }
    }
    project.set_frame_range(project.scene().frame_start(), 2 * keys_per_layer);
    project.set_playback_range(project.scene().playback_start(), project.scene().frame_end());
}

QByteArray small_png()
{
    return png_bytes(bench::sample_drawing(480, 270));
}

} // namespace

// Taking the before and after snapshots of a timeline edit and comparing them.
static void BM_SnapshotAndEquality2000Keys(benchmark::State& state)
{
    RasterProject project(1920, 1080);
    fill_project(project, 20, 100, small_png(), true);
    for (auto _ : state) {
        const TimelineSnapshot before = project.snapshot_timeline_state();
        const TimelineSnapshot after = project.snapshot_timeline_state();
        benchmark::DoNotOptimize(before == after);
    }
}
BENCHMARK(BM_SnapshotAndEquality2000Keys)->Unit(benchmark::kMillisecond);

static void BM_InsertExposureTime10000Keys(benchmark::State& state)
{
    RasterProject project(1920, 1080);
    fill_project(project, 20, 500, small_png(), false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(project.insert_exposure_time(0));
        state.PauseTiming();
        project.remove_exposure_time(1);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InsertExposureTime10000Keys)->Unit(benchmark::kMillisecond);

static void BM_RemoveInbetween10000Keys(benchmark::State& state)
{
    RasterProject project(1920, 1080);
    fill_project(project, 20, 500, small_png(), false);
    for (auto _ : state) {
        state.PauseTiming();
        project.insert_blank_inbetween(0);
        state.ResumeTiming();
        benchmark::DoNotOptimize(project.remove_inbetween(1).ok);
    }
}
BENCHMARK(BM_RemoveInbetween10000Keys)->Unit(benchmark::kMillisecond);

// 24 painted full-HD keys encoded before a timeline edit; argument 0 is one by one.
static void BM_Commit24DirtyFullHdKeys(benchmark::State& state)
{
    RasterProject project(1920, 1080);
    const QString id = project.scene().layers().front().id;
    const QImage drawing = bench::sample_drawing();
    for (auto _ : state) {
        state.PauseTiming();
        for (int frame = 0; frame < 24; ++frame) {
            *project.edit_image(frame, id) = drawing.copy();
            project.mark_dirty(frame, id);
        }
        state.ResumeTiming();
        if (state.range(0) == 0)
            project.commit_all();
        else
            project.commit_all_parallel();
    }
}
BENCHMARK(BM_Commit24DirtyFullHdKeys)->Arg(0)->Arg(1)->ArgName("parallel")->Unit(benchmark::kMillisecond)->UseRealTime();

// One playback tick with nothing connected (no canvas): a 1920 x 1080 project of six layers
// keyed on twos over 240 frames, the clock moved one frame per tick so that every tick publishes
// a new frame and asks for proxies. Under 0.1 ms.
static void BM_PlaybackTick(benchmark::State& state)
{
    RasterProject project(1920, 1080, 24);
    fill_project(project, 6, 120, small_png(), false);
    project.set_playback_range(0, 239);
    double now = 0;
    PlaybackServices services;
    services.clock = [&now] { return now; };
    PlaybackController playback(project, std::move(services));
    playback.start();
    for (auto _ : state) {
        now += 1.0 / 24;
        playback.tick();
    }
    benchmark::DoNotOptimize(project.scene().current_frame());
}
BENCHMARK(BM_PlaybackTick)->Unit(benchmark::kMicrosecond);

// Baking a layer's eased tween into a key on every one of 5 000 frames (the most a bake may
// write): every state evaluated, then the track written once. Against writing the same 5 000
// states into a plain map; the bake should stay within 5 times that.
static void BM_Bake5000TransformKeys(benchmark::State& state)
{
    RasterProject project(1920, 1080);
    project.set_frame_range(0, BAKE_KEY_LIMIT);
    project.set_playback_range(0, BAKE_KEY_LIMIT - 1);
    const QString layer = project.scene().active_layer().id;
    LayerTransformState far;
    far.translate_x = 500;
    far.rotation = 90;
    project.write_transform_track(QStringLiteral("layer"), layer, {{0, LayerTransformState{}}, {BAKE_KEY_LIMIT - 1, far}});
    const SceneTracks tracks = project.scene().tracks();
    const KeyTarget target = resolve_key_target(project.scene(), QStringLiteral("layer"));
    for (auto _ : state) {
        state.PauseTiming();
        project.replace_tracks(tracks);
        state.ResumeTiming();
        benchmark::DoNotOptimize(bake_transform_keys(project, target, 1));
    }
    state.counters["keys"] = static_cast<double>(project.scene().layer_transform_keys().at(layer).size());
}
BENCHMARK(BM_Bake5000TransformKeys)->Unit(benchmark::kMicrosecond);

static void BM_Map5000TransformStates(benchmark::State& state)
{
    LayerTransformState far;
    far.translate_x = 500;
    std::vector<LayerTransformState> states;
    for (int frame = 0; frame < BAKE_KEY_LIMIT; ++frame)
        states.push_back(LayerTransformState::interpolate(LayerTransformState{}, far, frame / 5000.0));
    for (auto _ : state) {
        std::map<int, LayerTransformState> track;
        for (int frame = 0; frame < BAKE_KEY_LIMIT; ++frame)
            track.insert_or_assign(frame, states[static_cast<std::size_t>(frame)]);
        benchmark::DoNotOptimize(track);
    }
}
BENCHMARK(BM_Map5000TransformStates)->Unit(benchmark::kMicrosecond);
