// The brush studio's design preview and the tool handling's _sync_tools.
//
// The preview paints a textured stamp design at texture scale 0.25 (its densest grain) into a
// 430 x 270 image, in turn with a reference painting the same number of antialiased discs
// (counter "primitives") into the same image, so that the machine's load weighs on both alike;
// the counter "ratio" is the preview's time over the reference's. _sync_tools runs over the
// canvas, rail, Tool page and a built brush studio, reported per call with the preset count.
//
// Widgets need a QApplication, so this program brings its own main(), which points the settings
// and data folders at a temporary folder first.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "bench_fixtures.h"
#include "core/brush/presets.h"
#include "ui/panels/brush_design_preview.h"
#include "ui/tools/tool_fixture.h"

using morvane::BrushDesignPreview;
using morvane::bench::default_to_offscreen_platform;
using morvane::bench::run_benchmarks;
using morvane::bench::sandbox_user_folders;

namespace {

QVariantMap dense_stamp_design()
{
    return {{QStringLiteral("preset"), QStringLiteral("Star Stamp")},
            {QStringLiteral("size"), 88.0},
            {QStringLiteral("texture"), QStringLiteral("grain")},
            {QStringLiteral("texture_scale"), 0.25},
            {QStringLiteral("spacing"), 0.25},
            {QStringLiteral("scatter"), 1.0},
            {QStringLiteral("rotation_jitter"), 90.0},
            {QStringLiteral("size_jitter"), 0.5}};
}

void BM_design_preview_paint(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    BrushDesignPreview preview;
    preview.set_design(dense_stamp_design());
    QImage image(430, 270, QImage::Format_ARGB32_Premultiplied);
    // Grain cells of the tip and the 28 dabs, the checker, the stroke: about this many shapes.
    constexpr int primitives = 4000;
    Clock::duration preview_total{};
    Clock::duration reference_total{};
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            QPainter painter(&image);
            preview.paint_design(painter, QRectF(0, 0, 430, 270));
        }
        const auto between = Clock::now();
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(15, 20, 25, 105));
            for (int i = 0; i < primitives; ++i)
                painter.drawEllipse(QPointF(20 + (i * 37) % 390, 20 + (i * 53) % 230), 1.2, 1.2);
        }
        const auto end = Clock::now();
        benchmark::DoNotOptimize(image.constBits());
        preview_total += between - start;
        reference_total += end - between;
    }
    const double n = static_cast<double>(state.iterations());
    const double preview_ms = std::chrono::duration<double, std::milli>(preview_total).count() / n;
    const double reference_ms = std::chrono::duration<double, std::milli>(reference_total).count() / n;
    state.counters["preview_ms"] = preview_ms;
    state.counters["reference_ms"] = reference_ms;
    state.counters["ratio"] = preview_ms / reference_ms;
    state.counters["primitives"] = primitives;
}
BENCHMARK(BM_design_preview_paint)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_sync_tools(benchmark::State& state)
{
    morvane::testing::ToolFixture f;
    const QString presets[] = {QStringLiteral("Ink Brush"), QStringLiteral("Charcoal Texture")};
    int i = 0;
    for (auto _ : state) {
        // A preset change on the canvas itself, then the sync that shows it everywhere.
        state.PauseTiming();
        f.canvas->brush().set_preset(presets[i ^= 1]);
        state.ResumeTiming();
        f.tools->_sync_tools();
    }
    state.counters["presets"] = static_cast<double>(BRUSH_PRESETS.size());
}
BENCHMARK(BM_sync_tools)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    default_to_offscreen_platform();
    QTemporaryDir sandbox;
    sandbox_user_folders(sandbox);
    QApplication app(argc, argv);
    return run_benchmarks(argc, argv);
}
