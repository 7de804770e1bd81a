/*
 * Measures a raster project whose drawings exist both encoded and decoded: compositing a frame,
 * decoding a key, evicting a painted one, and looking up held frames and layer transforms in long
 * tracks. Each benchmark builds its project ahead of the loop, then evicts, decodes or paints
 * inside it to restore the state under test. Where that preparation is costly, the timer is paused
 * around it. The two lookup benchmarks change nothing in the loop and only step through the
 * frames.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <set>

#include <QPainter>

#include "bench_fixtures.h"
#include "core/common/image.h"
#include "core/project/raster_project.h"

using namespace morvane;

// A 1920 x 1080 frame of ten drawn layers composited with none of its drawings decoded (1) and
// with all of them decoded (0); the ratio is what a frame not yet seen costs over one seen.
static void BM_TenLayerFrameComposite(benchmark::State& state)
{
    constexpr int LAYERS = 10;
    constexpr int FRAMES = 20;
    // Static, so that the 200 drawings are painted and encoded once for both arguments and for the
    // repeated calls the library makes.
    static const std::unique_ptr<RasterProject> project = [] {
        auto made = std::make_unique<RasterProject>(1920, 1080);
        const QImage drawing = bench::sample_drawing();
        for (int layer = 0; layer < LAYERS; ++layer) {
            // A new project already has one layer, so only nine are added.
            if (layer > 0)
                made->add_layer();
            const QString id = made->scene().layers().back().id;
            std::set<int> keys;
            for (int frame = 0; frame < FRAMES; ++frame)
                keys.insert(frame);
            made->set_layer_keys(id, keys);
            for (const int frame : keys) {
                ImageHandle image = made->edit_image(frame, id);
                QPainter painter(image.get());
                // Shifts the drawing to a different place in each key of a layer: layer 9, frame
                // 19 gives (133 + 477) % 320 - 160 = 130 across and 333 - 90 = 243 down.
                painter.drawImage((frame * 7 + layer * 53) % 320 - 160, layer * 37 - 90, drawing);
                painter.end();
                made->mark_dirty(frame, id);
            }
            made->commit_all_parallel();
            // Dropped layer by layer, so that about 20 decoded full-HD drawings are held at a time
            // instead of 200.
            made->evict_all();
        }
        return made;
    }();
    const bool cold = state.range(0) != 0;
    int frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        frame = (frame + 1) % FRAMES;
        // Done for both arguments: the cold case needs nothing decoded, and the warm case then
        // decodes just the frame it is about to draw.
        project->evict_all();
        if (!cold) {
            for (const Layer& layer : project->scene().layers())
                project->decode(frame, layer.id);
        }
        state.ResumeTiming();
        // Asked for the whole canvas as a rectangle, which the scene cache never keeps, so that
        // every composite is drawn whatever the cache holds at the machine's memory level.
        benchmark::DoNotOptimize(project->composite(frame, 1.0, QRect(0, 0, 1920, 1080)).constBits());
    }
}
BENCHMARK(BM_TenLayerFrameComposite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
        // The stride is prime and shares no factor with 30000, so every frame is visited before
        // one repeats. Keys sit on multiples of 3, so two lookups in three fall between keys:
        // frame 7919 lies between 7917 and 7920.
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
        // Without this, later iterations could be handed the image decoded before. The encoded
        // bytes stay in the project, and the cost of dropping the image is part of the figure.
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
    // The key at 19 is the drawing held at frame 20; without it, that frame would still hold key
    // 0, the one that is to be evicted.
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
        // Keys stand on frames 0, 5, 10 and so on up to 4995.
        track.emplace(i * 5, s);
    }
    // The tracks are copied, changed and put back whole, which writes the 1000 keys in one step.
    SceneTracks tracks = project.scene().tracks();
    tracks.layer_transform_keys[id] = track;
    project.replace_tracks(std::move(tracks));
    project.set_frame_range(project.scene().frame_start(), 5000);
    int frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(project.scene().layer_transform_state(id, frame));
        // 13 shares no factor with 5000, so all frames are visited in turn. Four in five miss a
        // key: frame 13 lies between keys 10 and 15, and 4996 to 4999 lie past the last one.
        frame = (frame + 13) % 5000;
    }
}
BENCHMARK(BM_TrackEvaluation1000Keys);
