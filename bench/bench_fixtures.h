#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPoint>

class QTemporaryDir;

#include "core/project/raster_project.h"

namespace morvane {

// The project's renderer, whose caches the composite benchmarks empty between iterations.
struct RasterProjectCacheAccess {
    static SceneRenderer& renderer(RasterProject& project) { return project._renderer; }
};

} // namespace morvane

namespace morvane::bench {

// A 1920 x 1080 drawing of antialiased strokes and rings on transparency, as an animator's
// line-and-colour frame looks; deterministic.
QImage sample_drawing(int width = 1920, int height = 1080);

// A 1920 x 1080 project of `layers` raster layers keyed at frame 0, layer i holding the sample
// drawing shifted by i * `step`; the active layer is the top one.
std::unique_ptr<RasterProject> layered_project(int layers, QPoint step);

// For programs with their own main(), which make their application first: interface programs
// run on the offscreen platform unless the environment names one, and keep the user's settings
// and data untouched by pointing the XDG folders into `sandbox`.
void default_to_offscreen_platform();
void sandbox_user_folders(const QTemporaryDir& sandbox);
// Runs the benchmarks that the command line selects; gives the program's exit status.
int run_benchmarks(int& argc, char** argv);
// This process's resident and peak resident bytes (Linux); the peak restarts from the resident
// size at reset_peak_memory().
std::int64_t resident_bytes();
std::int64_t peak_resident_bytes();
void reset_peak_memory();
// A total over the run as milliseconds per iteration, for counters of a timed part.
double per_iteration_ms(const benchmark::State& state, std::chrono::steady_clock::duration total);

// Builds the result of `first`, then that of `second`, in each iteration, so that the machine's
// load weighs on both alike; both are destroyed untimed, followed by `after`. Reports each one's
// milliseconds per iteration under its counter name, and "ratio", the second's time over the
// first's.
template <typename First, typename Second, typename After>
void time_in_turn(benchmark::State& state, const char* first_name, First first, const char* second_name,
                  Second second, After after)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration first_total{};
    Clock::duration second_total{};
    for (auto _ : state) {
        const auto start = Clock::now();
        auto a = first();
        const auto between = Clock::now();
        auto b = second();
        const auto end = Clock::now();
        benchmark::DoNotOptimize(a.get());
        benchmark::DoNotOptimize(b.get());
        first_total += between - start;
        second_total += end - between;
        state.PauseTiming();
        a.reset();
        b.reset();
        after();
        state.ResumeTiming();
    }
    state.counters[first_name] = per_iteration_ms(state, first_total);
    state.counters[second_name] = per_iteration_ms(state, second_total);
    state.counters["ratio"] = static_cast<double>(second_total.count()) / static_cast<double>(first_total.count());
}

// One ordinary event per iteration, sent to an object that takes it as cheaply as an event can
// be taken: what every event filter installed on the application adds shows against it.
void send_ordinary_events(benchmark::State& state);

} // namespace morvane::bench
