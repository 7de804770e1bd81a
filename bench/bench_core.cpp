/*
 * Times PNG encoding and decoding, track evaluation and camera interpolation, and supplies the
 * main() that runs them. The BENCHMARK macros register each function during static initialisation,
 * before main() starts. Inputs are built ahead of each timed loop; the two animation benchmarks
 * advance their frame or t inside it, so successive calls differ.
 */
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include "bench_fixtures.h"
#include "core/animation/transform_state.h"
#include "core/common/image.h"

using namespace morvane;

static void BM_PngEncodeFrame(benchmark::State& state)
{
    const QImage frame = bench::sample_drawing();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const QByteArray png = png_bytes(frame);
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

static void BM_EvaluateLayerTrack(benchmark::State& state)
{
    std::map<int, LayerTransformState> track;
    for (int k = 0; k < 64; ++k)
        track[k * 10] = LayerTransformState{k * 3.0, -k * 2.0, 1.0 + k * 0.01, 1.0, k * 15.0, 1.0};
    int frame = 0;
    const QString mode = QStringLiteral("Ease In Out");
    for (auto _ : state) {
        benchmark::DoNotOptimize(evaluate_track(track, frame, mode, LayerTransformState{}));
        // 7 and 640 share no factor, so 640 passes visit every frame from 0 to 639; the last key
        // is at 63 * 10 = 630.
        frame = (frame + 7) % 640;
    }
}
BENCHMARK(BM_EvaluateLayerTrack);

static void BM_InterpolateCamera(benchmark::State& state)
{
    const CameraState a{0, 0, 1, 10};
    const CameraState b{100, -50, 2, 350};
    double t = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CameraState::interpolate(a, b, t));
        t = t > 1.0 ? 0.0 : t + 0.001;
    }
}
BENCHMARK(BM_InterpolateCamera);

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // Removes the flags it recognises from argv, after Qt has taken its own; whatever remains is
    // reported and ends the run with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
