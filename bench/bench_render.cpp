/*
 * Measures the blending of eight full-HD layers into a frame, next to two floors that do little
 * more than move the pixels. The project-based runs start from eight_layers, whose drawings are
 * already decoded, so that decoding stays out of the figures. Their loops clear the scene cache,
 * and the filter cache where filters take part, to force fresh work; the cache hit run instead
 * fills the cache once and leaves it alone. The blend-mode runs and the read-once floor are
 * reported in real time and can be set side by side.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include <QPainter>

#include "bench_fixtures.h"
#include "core/common/parallel.h"
#include "core/project/raster_project.h"
#include "core/render/scanline_blend.h"

using namespace morvane;

namespace {

constexpr int LAYER_COUNT = 8;

// A 1920 x 1080 project of eight drawn layers in one blend mode, all decoded.
std::unique_ptr<RasterProject> eight_layers(const QString& blend_mode)
{
    auto project = std::make_unique<RasterProject>(1920, 1080);
    const QImage drawing = bench::sample_drawing();
    for (int i = 0; i < LAYER_COUNT; ++i) {
        // The project starts with one layer, so seven are added, and back() is the layer being
        // filled in this round.
        if (i > 0)
            project->add_layer();
        const Layer& layer = project->scene().layers().back();
        project->edit_layer(layer.id, [&](Layer& l) { l.blend_mode = blend_mode; });
        ImageHandle image = project->edit_image(0, layer.id);
        QPainter painter(image.get());
        painter.drawImage(i * 37, i * 23, drawing); // offset, so that the layers overlap unevenly
        // Painting has to be finished before the image is reported as changed.
        painter.end();
        project->mark_dirty(0, layer.id);
    }
    return project;
}

} // namespace

// The floor: copying the eight layers' pixels once.
static void BM_CopyEightLayersFloor(benchmark::State& state)
{
    const QImage drawing = bench::sample_drawing();
    std::vector<QImage> layers(LAYER_COUNT, drawing.copy());
    // Same size and format as the layers, so that one memcpy of sizeInBytes() covers the whole
    // image without overrunning it.
    QImage target(drawing.size(), drawing.format());
    for (auto _ : state) {
        for (const QImage& layer : layers)
            std::memcpy(target.bits(), layer.constBits(), static_cast<std::size_t>(layer.sizeInBytes()));
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_CopyEightLayersFloor)->Unit(benchmark::kMillisecond);

// The read-once floor of a composite: each of the project's decoded layers read once and the
// result written once, in the bands and on the threads the composite blends with.
static void BM_ReadEightLayersOnceFloor(benchmark::State& state)
{
    auto project = eight_layers(QStringLiteral("Normal"));
    std::vector<QImage> layers;
    for (const Layer& layer : project->scene().layers())
        layers.push_back(project->decode(0, layer.id));
    QImage target(layers.front().size(), layers.front().format());
    const int width = target.width();
    const int height = target.height();
    for (auto _ : state) {
        // Taken once, before the threads start: bits() may detach the image, which must not happen
        // inside the bands. The workers then share plain pointers.
        uchar* bits = target.bits();
        const qsizetype stride = target.bytesPerLine();
        std::vector<const uchar*> sources;
        for (const QImage& layer : layers)
            sources.push_back(layer.constBits());
        // Up to four bands per thread, but none thinner than 16 rows: a height of 1080 allows at
        // most 1080 / 16 = 67 bands. The height must be at least 16, or there would be no band at
        // all.
        const int bands = std::min(4 * MAX_PASS_THREADS, height / 16);
        parallel_for(static_cast<std::size_t>(bands), [&](std::size_t band) {
            // Each band ends where the next begins, so no row is missed or written twice and the
            // threads need no lock. With 67 bands of 1080 rows, band 7 covers rows 112 to 127 and
            // band 8 the 17 rows from 128 to 144; the last one ends at 1080.
            const int first = height * int(band) / bands;
            const int end = height * (int(band) + 1) / bands;
            for (int y = first; y < end; ++y) {
                auto* out = reinterpret_cast<std::uint32_t*>(bits + y * stride);
                // The first layer is copied rather than merged, which also overwrites what the
                // previous iteration left in the target.
                std::memcpy(out, sources.front() + y * stride, std::size_t(width) * 4);
                for (std::size_t i = 1; i < sources.size(); ++i) {
                    // The target's stride is used for the sources too, so all layers must share
                    // its size and format.
                    const auto* in = reinterpret_cast<const std::uint32_t*>(sources[i] + y * stride);
                    // OR is merely a cheap way to make every source pixel count in the result;
                    // what comes out is not a meaningful picture.
                    for (int x = 0; x < width; ++x)
                        out[x] |= in[x];
                }
            }
        }, MAX_PASS_THREADS);
        benchmark::DoNotOptimize(target.constBits());
    }
}
// Real time, because the processor time of the calling thread would leave out what the other
// threads do.
BENCHMARK(BM_ReadEightLayersOnceFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

static void composite_uncached(benchmark::State& state, const QString& blend_mode)
{
    auto project = eight_layers(blend_mode);
    for (auto _ : state) {
        // Without this, from the second iteration on the frame could come straight from the cache.
        // The clearing itself is timed.
        RasterProjectCacheAccess::renderer(*project).scene_cache().clear();
        QImage scene = project->composite(0);
        benchmark::DoNotOptimize(scene.constBits());
    }
}
static void BM_CompositeEightNormal(benchmark::State& state) { composite_uncached(state, QStringLiteral("Normal")); }
static void BM_CompositeEightMultiply(benchmark::State& state) { composite_uncached(state, QStringLiteral("Multiply")); }
static void BM_CompositeEightScreen(benchmark::State& state) { composite_uncached(state, QStringLiteral("Screen")); }
static void BM_CompositeEightOverlay(benchmark::State& state) { composite_uncached(state, QStringLiteral("Overlay")); }
BENCHMARK(BM_CompositeEightNormal)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompositeEightMultiply)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompositeEightScreen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompositeEightOverlay)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every layer adjusted and glowing, with nothing cached: the cost of a first display.
static void BM_CompositeEightAdjustedGlow(benchmark::State& state)
{
    auto project = eight_layers(QStringLiteral("Normal"));
    for (const Layer& layer : project->scene().layers()) {
        project->edit_layer(layer.id, [](Layer& l) {
            l.filter_name = QStringLiteral("Glow");
            l.color_adjustments.contrast = 0.2;
            l.color_adjustments.saturation = 0.3;
        });
    }
    for (auto _ : state) {
        RasterProjectCacheAccess::renderer(*project).scene_cache().clear();
        // The scene cache alone is not enough here: filtered layers kept from the last iteration
        // would hide the cost of the glow.
        RasterProjectCacheAccess::renderer(*project).filter_cache().clear();
        QImage scene = project->composite(0);
        benchmark::DoNotOptimize(scene.constBits());
    }
}
BENCHMARK(BM_CompositeEightAdjustedGlow)->Unit(benchmark::kMillisecond);

static void BM_CompositeCacheHit(benchmark::State& state)
{
    auto project = eight_layers(QStringLiteral("Normal"));
    // Fills the cache ahead of the loop, so that the first timed composite can already be a hit.
    project->composite(0);
    for (auto _ : state) {
        QImage scene = project->composite(0);
        benchmark::DoNotOptimize(scene.constBits());
    }
}
BENCHMARK(BM_CompositeCacheHit)->Unit(benchmark::kMicrosecond);

static void BM_FrameImageAtScale(benchmark::State& state)
{
    auto project = eight_layers(QStringLiteral("Normal"));
    // The argument is a percentage, since benchmark arguments are whole numbers: 25 becomes 0.25.
    const double scale = static_cast<double>(state.range(0)) / 100.0;
    for (auto _ : state) {
        RasterProjectCacheAccess::renderer(*project).scene_cache().clear();
        QImage frame = project->frame_image(0, scale);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_FrameImageAtScale)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond);

// One 1920 x 1080 layer through our own Multiply blender.
static void BM_BlendSeparableMultiplyOneLayer(benchmark::State& state)
{
    const QImage drawing = bench::sample_drawing();
    // Mirrored, so that the two images differ. The target is not restored between iterations, so
    // later ones multiply onto an already blended result; restoring it would add a full-HD copy to
    // the figure.
    QImage target = bench::sample_drawing().mirrored(true, false);
    for (auto _ : state) {
        blend_separable(target, drawing, QPainter::CompositionMode_Multiply, 1.0);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_BlendSeparableMultiplyOneLayer)->Unit(benchmark::kMillisecond);
