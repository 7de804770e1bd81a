/*
 * Times two per-frame jobs of the animation core, evaluating a keyed layer track and interpolating
 * between two cameras, while the sampled position moves on each iteration.
 */
#include <benchmark/benchmark.h>

#include <QString>

#include "core/animation/transform_state.h"

using namespace morvane;

static void BM_EvaluateLayerTrack(benchmark::State& state)
{
    std::map<int, LayerTransformState> track;
    for (int k = 0; k < 64; ++k)
        track[k * 10] = LayerTransformState{k * 3.0, -k * 2.0, 1.0 + k * 0.01, 1.0, k * 15.0, 1.0};
    int frame = 0;
    const QString mode = QStringLiteral("Ease In Out");
    for (auto _ : state) {
        benchmark::DoNotOptimize(evaluate_track(track, frame, mode, LayerTransformState{}));
        // Steps of 7 land on keys, which are 10 apart, and between them; frames 631 to 639 lie
        // past the last key.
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

