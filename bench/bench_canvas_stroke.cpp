// Pen strokes through the canvas's event handler: recorded 2-second strokes at 200 and 1000 Hz,
// each beside the same segments painted by the brush engine alone, the handler time per packet,
// the cost of 48 symmetry copies, and the refresh and paint that bring a packet to the screen.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <latch>
#include <memory>
#include <numbers>
#include <numeric>
#include <vector>

#include <QApplication>
#include <QPainter>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QThreadPool>

#include "bench_fixtures.h"
#include "canvas/raster_canvas.h"
#include "canvas/stroke_pipeline.h"
#include "core/project/raster_project.h"

using namespace morvane;

namespace {

constexpr int LAYER_COUNT = 10;
constexpr double STROKE_SECONDS = 2.0;
constexpr double REFRESH_MS = 12.0;

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The canvas, with its background jobs to wait for.
class BenchCanvas : public RasterCanvas {
public:
    using RasterCanvas::RasterCanvas;
    using RasterCanvas::_background_jobs;
};

struct Packet {
    double time_ms;
    QEvent::Type type;
    QPointF widget;
};

// A wave across the frame with the pressure swelling and easing, as a recorded stroke.
std::vector<Packet> recorded_stroke(const RasterCanvas& canvas, int rate_hz)
{
    std::vector<Packet> packets;
    const int count = int(STROKE_SECONDS * rate_hz);
    const QTransform to_widget = canvas.canvas_transform();
    for (int i = 0; i <= count; ++i) {
        const double t = double(i) / count;
        const QPointF scene(240.0 + 1440.0 * t, 540.0 + 260.0 * std::sin(t * 3.0 * std::numbers::pi));
        const QEvent::Type type = i == 0 ? QEvent::TabletPress : i == count ? QEvent::TabletRelease : QEvent::TabletMove;
        packets.push_back({1000.0 * t * STROKE_SECONDS, type, to_widget.map(scene)});
    }
    return packets;
}

double pressure_at(std::size_t i, std::size_t count)
{
    return 0.35 + 0.55 * std::sin(std::numbers::pi * double(i) / double(std::max<std::size_t>(1, count)));
}

// The segments the pipeline cuts from the stroke, worked out without the canvas.
std::vector<PlannedSegment> stroke_segments(const BrushEngine& brush, const std::vector<QPointF>& points,
                                            const std::vector<TabletSample>& samples,
                                            const std::vector<double>& seconds)
{
    std::vector<PlannedSegment> out;
    const TabletSample& first = samples.front();
    TabletSample dab = first;
    if (!first.is_mouse() && brush.start_taper_enabled)
        dab.pressure = 0.0;
    out.push_back({points.front(), points.front() + QPointF(DAB_OFFSET, DAB_OFFSET), dab, false});

    QPointF last = points.front();
    double last_time = seconds.front();
    TabletSample last_sample = first;
    StartTaperProfile profile{{0.0, first}};
    std::deque<PressurePacket> tail;
    double distance_total = 0.0;
    double frozen = 0.0;
    std::vector<double> positions;
    std::vector<PlannedSegment> planned;
    const auto flush = [&](bool final) {
        if (tail.empty())
            return;
        const double hold = tail_hold_back(tail.back(), final, brush.end_taper_enabled, brush.taper_length_pixels());
        const std::size_t ready = packets_ready(tail, distance_total, hold, final);
        for (std::size_t i = 0; i < ready; ++i) {
            const PressurePacket packet = tail.front();
            tail.pop_front();
            PacketShape shape;
            shape.tapered = !packet.end_sample.is_mouse() && !is_untapered_kind(packet.kind)
                && (brush.size_pressure_enabled || brush.opacity_pressure_enabled);
            if (frozen <= 0.0)
                frozen = frozen_taper_length(brush.taper_length_pixels(), final, distance_total);
            shape.taper_length = std::max(1.0, frozen);
            shape.start_taper = brush.start_taper_enabled;
            shape.end_taper = brush.end_taper_enabled;
            shape.final = final;
            shape.total = distance_total;
            shape.step = taper_sampling_step(brush.size);
            plan_packet_segments(packet, shape, profile, positions, planned);
            out.insert(out.end(), planned.begin(), planned.end());
        }
    };
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        const QPointF next = streamline_point(last, points[i], brush.streamline);
        const double distance = std::hypot(next.x() - last.x(), next.y() - last.y());
        const TabletSample smoothed = smooth_sample(last_sample, samples[i], brush.pressure_smoothing);
        const double spacing = brush.adaptive_spacing(distance, seconds[i] - last_time, brush.pressure_width(smoothed));
        const double change = std::abs(smoothed.pressure - last_sample.pressure);
        if (skip_move(distance, spacing, change)) {
            last_sample = smoothed;
            continue;
        }
        PressurePacket packet;
        packet.start = last;
        packet.end = next;
        packet.start_sample = last_sample;
        packet.end_sample = smoothed;
        packet.kind = brush.spec().kind;
        packet.steps = packet_steps(distance, spacing, change, packet_segment_limit(packet.kind));
        packet.distance_start = distance_total;
        packet.distance_end = distance_total + distance;
        record_start_taper_packet(profile, packet, brush.taper_length_pixels(), brush.size);
        tail.push_back(packet);
        distance_total += distance;
        flush(false);
        last = next;
        last_time = seconds[i];
        last_sample = smoothed;
    }
    flush(true);
    return out;
}

struct StrokeBench {
    std::unique_ptr<RasterProject> project = bench::layered_project(LAYER_COUNT, QPoint(37, 23));
    std::shared_ptr<double> now_ms = std::make_shared<double>(100'000.0);
    std::unique_ptr<BenchCanvas> canvas;
    std::unique_ptr<QPointingDevice> pen = std::make_unique<QPointingDevice>(
        QStringLiteral("Bench Pen"), 777, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    std::vector<Packet> packets;
    QImage screen{1280, 720, QImage::Format_ARGB32_Premultiplied};

    StrokeBench(const QString& preset, double size, int rate_hz)
    {
        const PerformanceClock clock = [now = now_ms] { return *now; };
        canvas = std::make_unique<BenchCanvas>(*project, nullptr, CanvasClocks{clock, clock});
        canvas->resize(screen.size());
        canvas->set_preset(preset);
        canvas->set_brush_size(size);
        project->set_active_layer(project->scene().layers().back().id);
        packets = recorded_stroke(*canvas, rate_hz);
        // The artist draws on a canvas already shown: its first paint has composited the frame,
        // and the pen has hovered over it before coming down, which lets the canvas blend the
        // layers under the active one on a worker thread.
        QPainter painter(&screen);
        canvas->paint_canvas(painter, screen.rect());
        QTabletEvent hover(QEvent::TabletMove, pen.get(), packets.front().widget, packets.front().widget, 0.0, 0.0f,
                           0.0f, 0.0f, 0.0, 0.0f, Qt::NoModifier, Qt::NoButton, Qt::NoButton);
        QApplication::sendEvent(canvas.get(), &hover);
        canvas->_background_jobs.wait();
        // The application's thread pool runs its threads already, as after any earlier work
        // (they expire after long idleness only): the release hands its tile comparisons to
        // them and should not pay for starting them.
        QThreadPool& pool = *QThreadPool::globalInstance();
        std::latch all_running(pool.maxThreadCount());
        for (int i = 0; i < pool.maxThreadCount(); ++i)
            pool.start([&all_running] { all_running.arrive_and_wait(); });
        pool.waitForDone();
    }

    QTabletEvent event(std::size_t i) const
    {
        const Packet& packet = packets[i];
        const double pressure = packet.type == QEvent::TabletRelease ? 0.0 : pressure_at(i, packets.size());
        const Qt::MouseButton button = packet.type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons = packet.type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton;
        return QTabletEvent(packet.type, pen.get(), packet.widget, packet.widget, pressure, 0.0f, 0.0f, 0.0f, 0.0,
                            0.0f, Qt::NoModifier, button, buttons);
    }

    struct Run {
        std::vector<double> handler_ms;
        double refresh_ms = 0.0;
        double total_ms = 0.0;
        int refreshes = 0;
    };

    // One stroke through the handler, the refresh timer fired every 12 ms of stroke time.
    Run replay()
    {
        Run run;
        const double zero = *now_ms;
        double next_refresh = zero + REFRESH_MS;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            *now_ms = zero + packets[i].time_ms;
            QTabletEvent packet = event(i);
            const Clock::time_point sent = Clock::now();
            QApplication::sendEvent(canvas.get(), &packet);
            run.handler_ms.push_back(ms_since(sent));
            if (*now_ms >= next_refresh || i + 1 == packets.size()) {
                const Clock::time_point refresh = Clock::now();
                canvas->tool_context().flush_refresh();
                run.refresh_ms += ms_since(refresh);
                ++run.refreshes;
                next_refresh = *now_ms + REFRESH_MS;
            }
        }
        // The canvas's own time: its handler and its refreshes, not the making of the events.
        run.total_ms = std::accumulate(run.handler_ms.begin(), run.handler_ms.end(), run.refresh_ms);
        *now_ms = zero + packets.back().time_ms + 1000.0;
        return run;
    }

    std::vector<PlannedSegment> segments() const
    {
        std::vector<QPointF> points;
        std::vector<TabletSample> samples;
        std::vector<double> seconds;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            points.push_back(canvas->to_canvas(packets[i].widget.x(), packets[i].widget.y()));
            samples.push_back(tablet_sample(event(i)));
            seconds.push_back(packets[i].time_ms / 1000.0);
        }
        return stroke_segments(canvas->brush(), points, samples, seconds);
    }
};

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(double(values.size()) * p))];
}

void BM_StrokeThroughCanvas(benchmark::State& state, const char* preset)
{
    const double size = double(state.range(0));
    const int rate = int(state.range(1));
    StrokeBench bench(QString::fromLatin1(preset), size, rate);
    const std::vector<PlannedSegment> segments = bench.segments();
    const auto engine_stroke = [&](QImage& image) {
        BrushEngine& brush = bench.canvas->brush();
        brush.begin_stroke(image, segments.front().start);
        for (const PlannedSegment& segment : segments)
            brush.render_segment(image, segment.start, segment.end, segment.sample, nullptr, false, QPainterPath(),
                                 segment.flat_caps);
        brush.end_stroke();
    };
    // The brush's textures and stamps are made before either side is timed: they are the
    // engine's own first costs, and the side timed first would pay them for both.
    {
        QImage scratch = bench.project->decode(0, bench.project->scene().active_layer().id).copy();
        engine_stroke(scratch);
    }

    double canvas_ms = 0.0, engine_ms = 0.0, refresh_ms = 0.0, release_ms = 0.0;
    std::vector<double> handler;
    int strokes = 0;
    for (auto _ : state) {
        const StrokeBench::Run run = bench.replay();
        canvas_ms += run.total_ms;
        refresh_ms += run.refresh_ms;
        release_ms += run.handler_ms.back();
        handler.insert(handler.end(), run.handler_ms.begin(), run.handler_ms.end());

        // The same segments by the engine alone, into a copy of the key, without capture.
        state.PauseTiming();
        QImage image = bench.project->decode(0, bench.project->scene().active_layer().id).copy();
        const Clock::time_point started = Clock::now();
        engine_stroke(image);
        engine_ms += ms_since(started);
        benchmark::DoNotOptimize(image.constBits());
        state.ResumeTiming();
        ++strokes;
    }
    state.counters["canvas_ms"] = canvas_ms / strokes;
    state.counters["engine_ms"] = engine_ms / strokes;
    state.counters["ratio"] = canvas_ms / std::max(1e-9, engine_ms);
    state.counters["refresh_ms"] = refresh_ms / strokes;
    // The pen's release, where the stroke's record is made: a part of canvas_ms.
    state.counters["release_ms"] = release_ms / strokes;
    state.counters["packet_p99_ms"] = percentile(handler, 0.99);
    state.counters["segments"] = double(segments.size());
}

// Handler time per packet with 48 copies over the same stroke without symmetry.
void BM_SymmetryCopies(benchmark::State& state)
{
    StrokeBench plain(QStringLiteral("Studio Ink"), 32.0, 200);
    StrokeBench mirrored(QStringLiteral("Studio Ink"), 32.0, 200);
    mirrored.canvas->set_symmetry(true, true, true, 24);
    double plain_ms = 0.0, mirrored_ms = 0.0;
    std::vector<double> handler;
    for (auto _ : state) {
        plain_ms += plain.replay().total_ms;
        const StrokeBench::Run run = mirrored.replay();
        mirrored_ms += run.total_ms;
        handler.insert(handler.end(), run.handler_ms.begin(), run.handler_ms.end());
    }
    state.counters["copies"] = 48;
    state.counters["cost_ratio"] = mirrored_ms / std::max(1e-9, plain_ms);
    state.counters["packet_p99_ms"] = percentile(handler, 0.99);
}

// From a painted packet to its pixels: the patch recomposited on the refresh timer, then one
// paint of the widget.
void BM_PacketToScreen(benchmark::State& state)
{
    StrokeBench bench(QStringLiteral("Studio Ink"), 32.0, 200);
    std::size_t i = 0;
    std::vector<double> times;
    QTabletEvent press = bench.event(0);
    QApplication::sendEvent(bench.canvas.get(), &press);
    for (auto _ : state) {
        i = i + 1 < bench.packets.size() - 1 ? i + 1 : 1;
        *bench.now_ms += 5.0;
        QTabletEvent packet = bench.event(i);
        const Clock::time_point started = Clock::now();
        QApplication::sendEvent(bench.canvas.get(), &packet);
        bench.canvas->tool_context().flush_refresh();
        QPainter painter(&bench.screen);
        bench.canvas->paint_canvas(painter, bench.screen.rect());
        painter.end();
        times.push_back(ms_since(started));
    }
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["refresh_window_ms"] = REFRESH_MS;
}

} // namespace

BENCHMARK_CAPTURE(BM_StrokeThroughCanvas, line, "Studio Ink")
    ->ArgsProduct({{8, 32, 64}, {200, 1000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_StrokeThroughCanvas, textured, "Pencil Rough")
    ->ArgsProduct({{8, 32, 64}, {200, 1000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_StrokeThroughCanvas, soft, "Soft Airbrush")
    ->ArgsProduct({{8, 32, 64}, {200, 1000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_StrokeThroughCanvas, stamp, "Star Stamp")
    ->ArgsProduct({{8, 32, 64}, {200, 1000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_SymmetryCopies)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PacketToScreen)->Unit(benchmark::kMillisecond)->Iterations(300);

// A widget application of its own: this main is linked before the shared one, which a static
// library then leaves out.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return bench::run_benchmarks(argc, argv);
}
