// The HSV wheel: one ring drag move in a 600 x 600 wheel with its paint, and building its ring
// cache beside the least a ring can cost (one atan2 per pixel written through scanLine), in turn
// within each iteration; the counter "ratio" is the ring's time over that floor's.
//
// Widgets need a QApplication, so this program brings its own main(), which points the settings
// and data folders at a temporary folder first.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <numbers>

#include "bench_fixtures.h"
#include "ui/panels/hsv_wheel.h"

using morvane::HsvWheel;
using morvane::WheelGeometry;
using morvane::bench::default_to_offscreen_platform;
using morvane::bench::run_benchmarks;
using morvane::bench::sandbox_user_folders;

namespace {

void send(QWidget& widget, QEvent::Type type, QPointF position)
{
    QMouseEvent event(type, position, position, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

// Each move goes to a new angle on the ring, so each rebuilds the diamond of its hue.
void BM_wheel_ring_drag_move(benchmark::State& state)
{
    HsvWheel wheel;
    wheel.resize(600, 600);
    QImage target(wheel.size(), QImage::Format_ARGB32_Premultiplied);
    const WheelGeometry g = wheel.geometry_now();
    const double radius = g.outer - g.ring / 2;
    send(wheel, QEvent::MouseButtonPress, g.centre + QPointF(radius, 0));
    int step = 0;
    for (auto _ : state) {
        const double angle = 2 * std::numbers::pi * (++step % 997) / 997.0;
        send(wheel, QEvent::MouseMove, g.centre + QPointF(std::cos(angle) * radius, -std::sin(angle) * radius));
        QPainter painter(&target);
        wheel.paint(painter);
    }
}
BENCHMARK(BM_wheel_ring_drag_move)->Unit(benchmark::kMillisecond);

QImage atan2_floor(int n)
{
    QImage image(n, n, QImage::Format_ARGB32_Premultiplied);
    const double c = (n - 1) / 2.0;
    for (int y = 0; y < n; ++y) {
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < n; ++x)
            row[x] = static_cast<quint32>(std::atan2(c - y, x - c) * 1e6);
    }
    return image;
}

void BM_ring_cache_over_atan2(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const WheelGeometry g = WheelGeometry::for_size(QSize(600, 600));
    const int n = static_cast<int>(std::ceil(2 * g.outer));
    Clock::duration floor_total{}, ring_total{};
    for (auto _ : state) {
        const auto start = Clock::now();
        QImage floor = atan2_floor(n);
        const auto between = Clock::now();
        QImage ring = morvane::build_hue_ring(n, g.outer, g.ring);
        const auto end = Clock::now();
        benchmark::DoNotOptimize(floor.constBits());
        benchmark::DoNotOptimize(ring.constBits());
        floor_total += between - start;
        ring_total += end - between;
    }
    const auto ms = [&](Clock::duration total) {
        return std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(state.iterations());
    };
    state.counters["atan2_ms"] = ms(floor_total);
    state.counters["ring_ms"] = ms(ring_total);
    state.counters["ratio"] = static_cast<double>(ring_total.count()) / static_cast<double>(floor_total.count());
}
BENCHMARK(BM_ring_cache_over_atan2)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    default_to_offscreen_platform();
    QTemporaryDir sandbox;
    sandbox_user_folders(sandbox);
    QApplication app(argc, argv);
    return run_benchmarks(argc, argv);
}
