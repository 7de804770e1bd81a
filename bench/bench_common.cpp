/*
 * Times PNG encoding and decoding of one sample frame; the frame, and for decoding its PNG bytes,
 * are prepared outside the timed loop.
 */
#include <benchmark/benchmark.h>

#include "bench_fixtures.h"
#include "core/common/image.h"

using namespace morvane;

static void BM_PngEncodeFrame(benchmark::State& state)
{
    const QImage frame = bench::sample_drawing();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const QByteArray png = png_bytes(frame);
        // Overwritten on each pass, not summed, so the counter gives the size of one encoded
        // frame.
        bytes = png.size();
        benchmark::DoNotOptimize(png.constData());
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PngEncodeFrame)->Unit(benchmark::kMillisecond);

static void BM_PngDecodeFrame(benchmark::State& state)
{
    const QByteArray png = png_bytes(bench::sample_drawing());
    for (auto _ : state) {
        QImage image = image_from_png(png, 1920, 1080);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PngDecodeFrame)->Unit(benchmark::kMillisecond);

