/*
 * Replays one fixed, synthetic stroke through the brush engine and its tile undo: as a whole,
 * packet by packet or a segment at a time. Two neighbouring points of the path make a packet,
 * which is cut into equal segments that are painted in order. Benchmarks that replay the whole
 * stroke through the engine give each iteration an unpainted image and a new TileUndo, prepared
 * while the timer is paused. If the build provides libmypaint's headers, the same path also goes
 * through that library as a reference.
 */
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPointF>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include "bench_fixtures.h"
#include "core/brush/brush_engine.h"
#include "core/brush/tile_undo.h"
#include "core/common/image.h"

// MORVANE_BENCH_MYPAINT comes from the build when libmypaint's headers are installed.
#ifdef MORVANE_BENCH_MYPAINT
#include <dlfcn.h>
#include <libmypaint/mypaint-brush.h>
#include <libmypaint/mypaint-fixed-tiled-surface.h>
#endif

using namespace morvane;

namespace {

// The reference stroke: 1500 px along a diagonal in 2 s, sampled at 200 Hz.
constexpr int EVENTS = 400;
constexpr double EVENT_SECONDS = 0.005;

// Gives EVENTS + 1 = 401 points, both ends included, so packet i runs from point i - 1 to point i
// for i from 1 to EVENTS. Neighbours are 3.75 px apart, and the last point, near (1459, 870),
// still lies inside a 1920 x 1080 image.
std::vector<QPointF> reference_path()
{
    std::vector<QPointF> points;
    const QPointF start(160, 120);
    const double angle = 30.0 * std::numbers::pi / 180.0;
    for (int i = 0; i <= EVENTS; ++i) {
        const double d = 1500.0 * i / EVENTS;
        points.emplace_back(start.x() + d * std::cos(angle), start.y() + d * std::sin(angle));
    }
    return points;
}

TabletSample pen(double pressure)
{
    TabletSample s;
    s.pressure = pressure;
    s.device = QStringLiteral("stylus");
    return s;
}

// Steps of one packet as the stroke pipeline counts them.
int packet_steps(const BrushEngine& engine, double distance, double pressure_change, const TabletSample& sample)
{
    const double width = engine.pressure_width(sample);
    const double spacing = engine.adaptive_spacing(distance, EVENT_SECONDS, width);
    // The floor of 0.28 px keeps the divisor above zero and bounds the count: a packet of 3.75 px
    // gives at most 14 steps by distance. With a spacing of 1.5 px it gives ceil(2.5) = 3.
    const int by_distance = static_cast<int>(std::ceil(distance / std::max(0.28, spacing)));
    // A steady pressure gives 1 and a change of 0.3 gives 1 + ceil(1.5) = 3, so a packet that
    // hardly moves is still divided when its pressure jumps.
    const int by_pressure = 1 + static_cast<int>(std::ceil(5.0 * pressure_change));
    // The larger count wins, up to the limit of the brush kind. std::clamp requires that limit to
    // be at least 1.
    return std::clamp(std::max(by_distance, by_pressure), 1, packet_segment_limit(engine.spec().kind));
}

// Paints one packet cut into `steps` equal segments.
void paint_packet(BrushEngine& engine, QImage& image, QPointF a, QPointF b, int steps, const TabletSample& sample,
                  TileUndo& undo)
{
    // Both ends are computed from a by the same formula, so a segment ends exactly where the next
    // begins and no rounding error builds up. With 4 steps, s = 1 covers the part from 0.25 to
    // 0.5.
    for (int s = 0; s < steps; ++s) {
        const QPointF from = a + (b - a) * (static_cast<double>(s) / steps);
        const QPointF to = a + (b - a) * (static_cast<double>(s + 1) / steps);
        benchmark::DoNotOptimize(engine.render_segment(image, from, to, sample, &undo));
    }
}

// The position is the "kind" argument of the benchmarks below, whose ranges 0 to 11 match these
// twelve entries. A change in the number of presets must be carried into both ranges, since the
// index is not checked.
const char* const KIND_PRESETS[] = {
    "Studio Ink",          // line
    "Pencil Rough",        // textured_line
    "Dry Brush",           // dry_line
    "Soft Airbrush",       // soft_line
    "Marker Brush",        // marker
    "Star Stamp",          // stamp
    "Soft Colour Blender", // blend
    "Wet Colour Blender",  // wet_blend
    "Colour Mixer",        // color_mixer
    "Smudge Blender",      // smudge
    "Hard Eraser",         // eraser
    "Soft Eraser",         // soft_eraser
};

} // namespace

// The whole reference stroke with the "line" kind at full pressure, tiles captured for undo.
static void BM_ReferenceStrokeLine(benchmark::State& state)
{
    const double size = static_cast<double>(state.range(0));
    const std::vector<QPointF> path = reference_path();
    // The braces matter: with QString() this line would declare a function instead of an engine.
    BrushEngine engine(QString{});
    engine.set_preset(QStringLiteral("Studio Ink"));
    engine.set_size(size);
    engine.set_color(QColor(20, 20, 30));
    const TabletSample sample = pen(1.0);
    QImage image = empty_image(1920, 1080);
    int segments = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Cleared before the TileUndo is made, because that is handed the image as it stands
        // before the stroke. Without the clear each run would paint over the last one.
        image.fill(Qt::transparent);
        TileUndo undo(image.size(), 0, QStringLiteral("layer"), image);
        // Set back in each iteration so that the counter reports the segments of one stroke, not
        // of the whole run.
        segments = 0;
        state.ResumeTiming();
        engine.begin_stroke(image, path.front());
        for (int i = 1; i <= EVENTS; ++i) {
            const double distance = std::hypot(path[i].x() - path[i - 1].x(), path[i].y() - path[i - 1].y());
            // The pressure change is 0 because one sample serves the whole stroke. Choosing the
            // step count is part of the timed work.
            const int steps = packet_steps(engine, distance, 0.0, sample);
            paint_packet(engine, image, path[i - 1], path[i], steps, sample, undo);
            segments += steps;
        }
        engine.end_stroke();
    }
    state.counters["segments"] = segments;
    state.SetLabel("line kind, 400 events, 1500 px");
}
BENCHMARK(BM_ReferenceStrokeLine)->Arg(8)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

#ifdef MORVANE_BENCH_MYPAINT
namespace {

// libmypaint is loaded at run time so that the bench needs no link-time dependency on it.
struct MyPaint {
    // Null if the library could not be loaded. It is not closed again, so the function pointers
    // stay valid until the program ends.
    void* handle = nullptr;
    // decltype only reads the header's declaration, so each pointer gets the exact signature
    // without a reference the linker would have to resolve.
    decltype(&mypaint_brush_new) brush_new = nullptr;
    decltype(&mypaint_brush_from_defaults) from_defaults = nullptr;
    decltype(&mypaint_brush_set_base_value) set_base_value = nullptr;
    decltype(&mypaint_brush_new_stroke) new_stroke = nullptr;
    decltype(&mypaint_brush_stroke_to) stroke_to = nullptr;
    decltype(&mypaint_brush_unref) brush_unref = nullptr;
    decltype(&mypaint_fixed_tiled_surface_new) surface_new = nullptr;
    decltype(&mypaint_fixed_tiled_surface_interface) surface_interface = nullptr;
    decltype(&mypaint_surface_begin_atomic) begin_atomic = nullptr;
    decltype(&mypaint_surface_end_atomic) end_atomic = nullptr;
    decltype(&mypaint_surface_unref) surface_unref = nullptr;

    MyPaint()
    {
        // RTLD_NOW resolves the library's symbols here, so that an unresolved function fails the
        // load and no lookup falls into the timed stroke.
        handle = dlopen("libmypaint-1.5.so.1", RTLD_NOW);
        if (!handle)
            return;
        // Takes the pointer by reference and casts to that pointer's own type, so a name is paired
        // with its signature by the field alone. A name that is not found leaves null, which ok()
        // reports.
        const auto get = [this](auto& fn, const char* name) { fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name)); };
        get(brush_new, "mypaint_brush_new");
        get(from_defaults, "mypaint_brush_from_defaults");
        get(set_base_value, "mypaint_brush_set_base_value");
        get(new_stroke, "mypaint_brush_new_stroke");
        get(stroke_to, "mypaint_brush_stroke_to");
        get(brush_unref, "mypaint_brush_unref");
        get(surface_new, "mypaint_fixed_tiled_surface_new");
        get(surface_interface, "mypaint_fixed_tiled_surface_interface");
        get(begin_atomic, "mypaint_surface_begin_atomic");
        get(end_atomic, "mypaint_surface_end_atomic");
        get(surface_unref, "mypaint_surface_unref");
    }
    bool ok() const
    {
        // One missing function is enough for false, so a caller that has checked this can use
        // every pointer without further tests.
        return handle && brush_new && from_defaults && set_base_value && new_stroke && stroke_to && brush_unref
            && surface_new && surface_interface && begin_atomic && end_atomic && surface_unref;
    }
};

const MyPaint& mypaint()
{
    static const MyPaint library;
    return library;
}

} // namespace

// The same stroke through libmypaint's plain round brush (hardness 0.8, opaque).
static void BM_ReferenceStrokeLibMyPaint(benchmark::State& state)
{
    const MyPaint& mp = mypaint();
    if (!mp.ok()) {
        // Only marks the run as failed, hence the return; the other benchmarks still run.
        state.SkipWithError("libmypaint-1.5.so.1 not loadable");
        return;
    }
    const double size = static_cast<double>(state.range(0));
    const std::vector<QPointF> path = reference_path();
    MyPaintBrush* brush = mp.brush_new();
    mp.from_defaults(brush);
    // The setting takes the natural logarithm of the radius, while the argument is a diameter:
    // size 32 gives ln(16), about 2.77.
    mp.set_base_value(brush, MYPAINT_BRUSH_SETTING_RADIUS_LOGARITHMIC, static_cast<float>(std::log(size / 2.0)));
    mp.set_base_value(brush, MYPAINT_BRUSH_SETTING_HARDNESS, 0.8f);
    mp.set_base_value(brush, MYPAINT_BRUSH_SETTING_OPAQUE, 1.0f);
    mp.set_base_value(brush, MYPAINT_BRUSH_SETTING_COLOR_V, 0.1f);
    // One surface for every run, as the engine's side paints into one image: a surface made per
    // run takes its pages from the allocator as it pleases, fresh ones faulting in during the
    // stroke or not, which made this figure swing by 2-3x with what ran before it.
    MyPaintFixedTiledSurface* fixed = mp.surface_new(1920, 1080);
    // The same surface seen through its base interface, not a second object, so the one unref
    // after the loop releases both.
    MyPaintSurface* surface = mp.surface_interface(fixed);
    for (auto _ : state) {
        state.PauseTiming();
        mp.new_stroke(brush);
        state.ResumeTiming();
        // Starts at 0, unlike the engine's loops: stroke_to takes points, not segments, and the
        // first one only places the brush, with no time elapsed.
        for (int i = 0; i <= EVENTS; ++i) {
            // libmypaint queues its dabs and draws them when the atomic section ends. A section
            // per event makes it draw after each packet, as the engine does, instead of once for
            // the stroke.
            mp.begin_atomic(surface);
            mp.stroke_to(brush, surface, static_cast<float>(path[i].x()), static_cast<float>(path[i].y()), 1.0f, 0.0f,
                         0.0f, i == 0 ? 0.0 : EVENT_SECONDS);
            mp.end_atomic(surface, nullptr);
        }
    }
    mp.surface_unref(surface);
    mp.brush_unref(brush);
    state.SetLabel("libmypaint, 400 events, 1500 px");
}
BENCHMARK(BM_ReferenceStrokeLibMyPaint)->Arg(8)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);
#endif

// One segment by kind and width, with a tile capture attached; steady or varying pressure.
static void BM_Segment(benchmark::State& state)
{
    const char* preset = KIND_PRESETS[state.range(0)];
    const double width = static_cast<double>(state.range(1));
    const bool varying = state.range(2) != 0;
    BrushEngine engine(QString{});
    engine.set_preset(QString::fromLatin1(preset));
    engine.set_size(width);
    engine.set_pressure_dynamics(true, true, 0.02, 0.05);
    QImage image = bench::sample_drawing();
    TileUndo undo(image.size(), 0, QStringLiteral("layer"), image);
    const std::vector<QPointF> path = reference_path();
    // One stroke stays open for all iterations, and neither the image nor the undo is reset, so
    // later segments paint over earlier ones once the path repeats.
    engine.begin_stroke(image, path.front());
    std::size_t i = 0;
    std::int64_t segments = 0;
    for (auto _ : state) {
        // The remainder is at most 399, so the point after it is at most index 400, the last of
        // the path.
        const QPointF a = path[i % EVENTS];
        // Half a packet, 1.875 px, so the segment length is the same for every width and kind.
        const QPointF b = a + (path[i % EVENTS + 1] - a) * 0.5;
        // Varying pressure stays between 0.10 and 1.00 and completes a cycle in about 17 segments.
        const double pressure = varying ? 0.55 + 0.45 * std::sin(static_cast<double>(i) * 0.37) : 1.0;
        benchmark::DoNotOptimize(engine.render_segment(image, a, b, pen(pressure), &undo));
        ++i;
        ++segments;
    }
    engine.end_stroke();
    state.counters["segments_per_s"] = benchmark::Counter(static_cast<double>(segments), benchmark::Counter::kIsRate);
    state.SetLabel(preset);
}
// 12 kinds, 10 widths and 2 pressure modes make 240 runs; at 0.05 s each that is at least 12 s of
// timed work.
BENCHMARK(BM_Segment)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 11, 1), {1, 4, 8, 16, 20, 24, 32, 64, 128, 256}, {0, 1}})
    ->ArgNames({"kind", "width", "varying"})
    ->MinTime(0.05)
    ->Unit(benchmark::kMicrosecond);

// The reference stroke replayed with the most segments per packet the canvas uses; reports the
// 99th percentile of the time per packet.
static void BM_PacketReplay(benchmark::State& state)
{
    const char* preset = KIND_PRESETS[state.range(0)];
    const double size = static_cast<double>(state.range(1));
    BrushEngine engine(QString{});
    engine.set_preset(QString::fromLatin1(preset));
    engine.set_size(size);
    const std::vector<QPointF> path = reference_path();
    const QImage drawing = bench::sample_drawing();
    QImage image = drawing.copy();
    const int steps = packet_segment_limit(engine.spec().kind);
    std::vector<double> packet_us;
    // Room for 64 strokes, where the 3 iterations need 1200 values, so push_back never reallocates
    // during a timed stroke.
    packet_us.reserve(static_cast<std::size_t>(EVENTS) * 64);
    for (auto _ : state) {
        state.PauseTiming();
        // A deep copy. A plain assignment would share the pixels until the first write, and the
        // first packet would then pay for copying the whole frame.
        image = drawing.copy();
        TileUndo undo(image.size(), 0, QStringLiteral("layer"), image);
        state.ResumeTiming();
        engine.begin_stroke(image, path.front());
        for (int i = 1; i <= EVENTS; ++i) {
            const double pressure = 0.6 + 0.4 * std::sin(i * 0.05);
            // This pair of clock readings encloses the painting of one packet; begin_stroke and
            // end_stroke stay outside it.
            const auto t0 = std::chrono::steady_clock::now();
            paint_packet(engine, image, path[i - 1], path[i], steps, pen(pressure), undo);
            const auto t1 = std::chrono::steady_clock::now();
            packet_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
        engine.end_stroke();
    }
    std::sort(packet_us.begin(), packet_us.end());
    if (!packet_us.empty()) {
        // Indexes into the sorted times: of 1200 packets the median is at 600 and the 99th
        // percentile at 1188, with 11 slower packets above it.
        state.counters["p50_packet_us"] = packet_us[packet_us.size() / 2];
        state.counters["p99_packet_us"] = packet_us[std::min(packet_us.size() - 1, packet_us.size() * 99 / 100)];
        state.counters["max_packet_us"] = packet_us.back();
    }
    state.counters["segments_per_packet"] = steps;
    state.SetLabel(preset);
}
BENCHMARK(BM_PacketReplay)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 11, 1), {8, 32, 64, 128}})
    ->ArgNames({"kind", "size"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Tile capture, finish and restore for a stroke across a full 1920 x 1080 frame (painting is
// not timed).
static void BM_TileUndoFullFrameStroke(benchmark::State& state)
{
    const QImage drawing = bench::sample_drawing();
    const std::vector<QPointF> path = reference_path();
    BrushEngine engine(QString{});
    engine.set_preset(QStringLiteral("Studio Ink"));
    engine.set_size(32);
    // The finished stroke, painted once ahead of the timing and without an undo. The loop copies
    // it in where the painting would have been.
    QImage painted = drawing.copy();
    for (int i = 1; i <= EVENTS; ++i)
        engine.render_segment(painted, path[i - 1], path[i], pen(1.0), nullptr);
    QImage image;
    std::size_t tiles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        image = drawing.copy();
        state.ResumeTiming();
        TileUndo undo(image.size(), 0, QStringLiteral("layer"), image);
        // The width 32 repeats the size set on the engine above; the two must stay equal for the
        // captured tiles to cover the painted stroke.
        for (int i = 1; i <= EVENTS; ++i)
            undo.capture(BrushEngine::segment_rect(path[i - 1], path[i], 32));
        state.PauseTiming();
        // Has to come after the captures, which save the unpainted pixels, and before finish(),
        // just as real painting would.
        image = painted.copy();
        state.ResumeTiming();
        auto command = undo.finish();
        // Puts back the pixels from before the stroke, so the figure includes one undo.
        restore_tiles(image, command->before);
        tiles = command->before.size();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["tiles"] = static_cast<double>(tiles);
}
BENCHMARK(BM_TileUndoFullFrameStroke)->Unit(benchmark::kMillisecond);
