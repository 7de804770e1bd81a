#include <benchmark/benchmark.h>

#include <QList>
#include <QPointF>

#include "bench_fixtures.h"
#include "core/fill/fill_brush.h"

#if defined(MORVANE_BENCH_OPENCV)
#include <opencv2/imgproc.hpp>
#endif

using namespace morvane;

namespace {

// Seeds on the sample drawing: 0 lies on the transparent background between strokes,
// 1 on a dark ring outline that joins a large web of strokes.
const FillSeed kSeeds[] = {{820, 1020}, {700, 700}};

QList<QPointF> diagonal_gesture(int points)
{
    QList<QPointF> gesture;
    for (int i = 0; i < points; ++i) {
        const double t = double(i) / double(points - 1);
        gesture.append(QPointF(40 + t * 1840, 40 + t * 1000));
    }
    return gesture;
}

} // namespace

// The kernel alone on a prepared grid: one seed, gap 0, tolerance 50.
static void BM_FillKernelOneSeed(benchmark::State& state)
{
    const QImage frame = bench::sample_drawing();
    const auto [pixels, grid] = _rgba_array(frame);
    const FillSeed seed = kSeeds[state.range(0)];
    std::int64_t region = 0;
    for (auto _ : state) {
        const auto result = build_region_mask(grid, {seed}, 50, 0, true, 1);
        region = result ? result->selected.count() : 0;
        benchmark::DoNotOptimize(region);
    }
    state.counters["region_px"] = double(region);
}
BENCHMARK(BM_FillKernelOneSeed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One request's whole work (grid conversion, kernel, mask image) for one seed at the
// default tolerance.
static void BM_FillMaskOneSeed(benchmark::State& state)
{
    const QImage frame = bench::sample_drawing();
    const FillSeed seed = kSeeds[state.range(0)];
    const QList<QPointF> points{QPointF(seed.x, seed.y)};
    const int gap = int(state.range(1));
    int pixels = 0;
    for (auto _ : state) {
        const auto result = build_fill_brush_mask(frame, points, 18, gap, true, 1, 0);
        pixels = result ? result->pixel_count : 0;
        benchmark::DoNotOptimize(pixels);
    }
    state.counters["region_px"] = pixels;
}
BENCHMARK(BM_FillMaskOneSeed)->ArgNames({"seed", "gap"})->ArgsProduct({{0, 1}, {0, 8}})->Unit(benchmark::kMillisecond);

// The worst case for one seed: a blank frame, so the region, its safe plane and its growth
// cover every pixel.
static void BM_FillMaskBlankFrame(benchmark::State& state)
{
    const QImage frame = bench::sample_drawing().copy();
    QImage blank(frame.size(), frame.format());
    blank.fill(Qt::transparent);
    const QList<QPointF> points{QPointF(960, 540)};
    const int gap = int(state.range(0));
    int pixels = 0;
    for (auto _ : state) {
        const auto result = build_fill_brush_mask(blank, points, 18, gap, true, 1, 0);
        pixels = result ? result->pixel_count : 0;
        benchmark::DoNotOptimize(pixels);
    }
    state.counters["region_px"] = pixels;
}
BENCHMARK(BM_FillMaskBlankFrame)->ArgName("gap")->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond);

// A fill stroke across the whole drawing, thinned to 48 seeds over many colours.
static void BM_FillMaskGesture48(benchmark::State& state)
{
    const QImage frame = bench::sample_drawing();
    const QList<QPointF> gesture = diagonal_gesture(200);
    const int gap = int(state.range(0));
    int pixels = 0, seeds = 0;
    for (auto _ : state) {
        const auto result = build_fill_brush_mask(frame, gesture, 18, gap, true, 1, 0);
        pixels = result ? result->pixel_count : 0;
        seeds = result ? result->seed_count : 0;
        benchmark::DoNotOptimize(pixels);
    }
    state.counters["region_px"] = pixels;
    state.counters["accepted_seeds"] = seeds;
}
BENCHMARK(BM_FillMaskGesture48)->ArgName("gap")->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond);

#if defined(MORVANE_BENCH_OPENCV)

// OpenCV's flood fill on the same drawing and seed: 4-connected, fixed range 50 per channel
// on the colour channels (its fill takes at most 3), into a mask only.
static void BM_OpenCvFloodFill(benchmark::State& state)
{
    const QImage frame = bench::sample_drawing();
    const auto [pixels, grid] = _rgba_array(frame);
    const cv::Mat rgba(grid.height, grid.width, CV_8UC4, const_cast<std::uint8_t*>(grid.data),
                       std::size_t(grid.bytes_per_line));
    cv::Mat bgr;
    cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
    const FillSeed seed = kSeeds[state.range(0)];
    const int flags = 4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (255 << 8);
    int region = 0;
    for (auto _ : state) {
        cv::Mat mask = cv::Mat::zeros(grid.height + 2, grid.width + 2, CV_8UC1);
        region = cv::floodFill(bgr, mask, cv::Point(seed.x, seed.y), cv::Scalar(), nullptr, cv::Scalar::all(50),
                               cv::Scalar::all(50), flags);
        benchmark::DoNotOptimize(region);
    }
    state.counters["region_px"] = region;
}
BENCHMARK(BM_OpenCvFloodFill)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same on the alpha plane with range 38, which is exactly the kernel's test for the
// transparent seed 0 at tolerance 50: both fill the same region.
static void BM_OpenCvFloodFillAlpha(benchmark::State& state)
{
    const QImage frame = bench::sample_drawing();
    const auto [pixels, grid] = _rgba_array(frame);
    const cv::Mat rgba(grid.height, grid.width, CV_8UC4, const_cast<std::uint8_t*>(grid.data),
                       std::size_t(grid.bytes_per_line));
    cv::Mat alpha;
    cv::extractChannel(rgba, alpha, 3);
    const int flags = 4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (255 << 8);
    int region = 0;
    for (auto _ : state) {
        cv::Mat mask = cv::Mat::zeros(grid.height + 2, grid.width + 2, CV_8UC1);
        region = cv::floodFill(alpha, mask, cv::Point(kSeeds[0].x, kSeeds[0].y), cv::Scalar(), nullptr,
                               cv::Scalar::all(38), cv::Scalar::all(38), flags);
        benchmark::DoNotOptimize(region);
    }
    state.counters["region_px"] = region;
}
BENCHMARK(BM_OpenCvFloodFillAlpha)->Unit(benchmark::kMillisecond);

#endif
