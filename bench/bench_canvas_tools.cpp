// The canvas tools that rewrite whole frames: the transform drag and its apply, the region fill
// from release to patch, the gradient from release to pixels, and text keystrokes to repaint,
// each beside the reference its budget is stated against.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>

#include "bench_fixtures.h"
#include "canvas/canvas_text_editor.h"
#include "canvas/fill_support.h"
#include "canvas/raster_canvas.h"
#include "canvas/selection_geometry.h"
#include "canvas/tools/fill_tool.h"
#include "canvas/tools/gradient_tool.h"
#include "canvas/tools/transform_tool.h"
#include "canvas/transform_gizmo.h"
#include "core/fill/fill_brush.h"
#include "core/fill/region_fill.h"
#include "core/project/raster_project.h"

using namespace morvane;

namespace {

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;

using ToolCanvas = RasterCanvas;

// Takes outcomes for requests the benchmark makes up, without the worker.
class OutcomeFillTool : public FillTool {
public:
    using FillTool::FillTool;
    using FillTool::_requests;
    using FillTool::ready;
};

// A project of `layers` layers with a few inked rings each on transparency: the open space
// between them is one region that spans the frame.
std::unique_ptr<RasterProject> sparse_project(int layers)
{
    auto project = std::make_unique<RasterProject>(WIDTH, HEIGHT);
    for (int i = 0; i < layers; ++i) {
        if (i > 0)
            project->add_layer();
        const QString id = project->scene().layers().back().id;
        ImageHandle image = project->edit_image(0, id);
        QPainter painter(image.get());
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(QColor(20, 20, 30), 4.0));
        painter.setBrush(QColor(60 + 18 * i, 140, 200 - 12 * i));
        for (int k = 0; k < 3; ++k)
            painter.drawEllipse(QPointF(180 + 170 * i, 200 + 330 * k + 20 * i), 70, 55);
        painter.end();
        project->mark_dirty(0, id);
    }
    return project;
}

struct ToolScene {
    std::unique_ptr<RasterProject> project;
    std::unique_ptr<ToolCanvas> canvas;
    QImage target{1600, 900, QImage::Format_ARGB32_Premultiplied};

    explicit ToolScene(int layers, bool sparse = false) : project(sparse ? sparse_project(layers) : bench::layered_project(layers, QPoint(13, 7)))
    {
        canvas = std::make_unique<ToolCanvas>(*project);
        canvas->resize(target.size());
        canvas->refresh_frame();
        paint();
    }
    void paint()
    {
        QPainter painter(&target);
        canvas->paint_canvas(painter, target.rect());
    }
    QString layer() const { return project->scene().active_layer().id; }
};

// --- Transform drag ---------------------------------------------------------------------------

// The drag rotates a whole-frame selection about its centre; each step is one pointer move.
QPointF rotate_point(const QPointF& pivot, double radius, double degrees)
{
    const double angle = degrees * M_PI / 180.0;
    return pivot + QPointF(radius * std::cos(angle), radius * std::sin(angle));
}

// The reference: the lifted full-frame image drawn once through the live matrix of the drag in
// the view, at the preview's opacity and smoothing.
void BM_TransformDragReference(benchmark::State& state)
{
    ToolScene scene(1);
    scene.canvas->set_tool_mode(TOOL_TRANSFORM);
    scene.canvas->set_transform_operation(QStringLiteral("rotate"));
    const QPointF pivot(WIDTH / 2.0, HEIGHT / 2.0);
    scene.canvas->tool<TransformTool>().press(ToolPointer{rotate_point(pivot, 300, 0)});
    const QImage lifted = scene.canvas->tool<TransformTool>().preview_image();
    const QTransform view = scene.canvas->canvas_transform();
    double degrees = 0.0;
    for (auto _ : state) {
        degrees = degrees > 300.0 ? 1.0 : degrees + 7.0;
        const QTransform live = live_transform(QStringLiteral("rotate"), pivot, rotate_point(pivot, 300, 0),
                                               rotate_point(pivot, 300, degrees), QRectF(0, 0, WIDTH, HEIGHT))
                                    .matrix;
        QPainter painter(&scene.target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.setOpacity(0.78);
        painter.setTransform(live * view);
        painter.drawImage(0, 0, lifted);
        painter.end();
        benchmark::DoNotOptimize(scene.target.constBits());
    }
    scene.canvas->tool<TransformTool>().release();
}
BENCHMARK(BM_TransformDragReference)->Unit(benchmark::kMillisecond)->UseRealTime();

// One pointer move of the drag: the live matrix updated and the whole view repainted (frame,
// preview, outline, gizmo, read-out); at most 2x the reference.
void BM_TransformDragRepaint(benchmark::State& state)
{
    ToolScene scene(1);
    scene.canvas->set_tool_mode(TOOL_TRANSFORM);
    scene.canvas->set_transform_operation(QStringLiteral("rotate"));
    const QPointF pivot(WIDTH / 2.0, HEIGHT / 2.0);
    scene.canvas->tool<TransformTool>().press(ToolPointer{rotate_point(pivot, 300, 0)});
    double degrees = 0.0;
    for (auto _ : state) {
        degrees = degrees > 300.0 ? 1.0 : degrees + 7.0;
        scene.canvas->tool<TransformTool>().move(ToolPointer{rotate_point(pivot, 300, degrees)});
        scene.paint();
        benchmark::DoNotOptimize(scene.target.constBits());
    }
    scene.canvas->tool<TransformTool>().release();
}
BENCHMARK(BM_TransformDragRepaint)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- Transform apply --------------------------------------------------------------------------

// The reference: the frame drawn once, rotated 30 degrees about its centre, into a frame image.
void BM_RotateFrameReference(benchmark::State& state)
{
    const QImage frame = bench::sample_drawing();
    QImage target(WIDTH, HEIGHT, QImage::Format_ARGB32_Premultiplied);
    const QTransform matrix = selection_transform(QPointF(WIDTH / 2.0, HEIGHT / 2.0), 0, 0, 30, 1, 1);
    for (auto _ : state) {
        target.fill(Qt::transparent);
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.setTransform(matrix);
        painter.drawImage(0, 0, frame);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_RotateFrameReference)->Unit(benchmark::kMillisecond)->UseRealTime();

// apply_selection_transform of a whole-frame selection rotated 30 degrees: masks, tile capture,
// the cut and the transformed draw, the record; at most 3x the reference. Each run starts from
// the same drawing and selection.
void BM_ApplySelectionRotate30(benchmark::State& state)
{
    ToolScene scene(1);
    const QImage original = scene.project->decode(0, scene.layer()).copy();
    std::size_t records = 0;
    QObject::connect(scene.canvas.get(), &RasterCanvas::undo_command, scene.canvas.get(),
                     [&records](const RasterUndoCommand&) { ++records; });
    for (auto _ : state) {
        state.PauseTiming();
        {
            ImageHandle image = scene.project->edit_image(0, scene.layer());
            QPainter painter(image.get());
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(0, 0, original);
        }
        scene.canvas->clear_selection();
        scene.canvas->select_all();
        state.ResumeTiming();
        scene.canvas->apply_selection_transform(0.0, 0.0, 30.0);
        benchmark::DoNotOptimize(records);
    }
    state.counters["records"] = static_cast<double>(records) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ApplySelectionRotate30)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- Gradient ---------------------------------------------------------------------------------

const QPointF GRADIENT_START(200.0, 300.0);
const QPointF GRADIENT_END(1700.0, 800.0);

// The reference: one fill of the whole frame with the same linear gradient.
void BM_GradientFillReference(benchmark::State& state)
{
    QImage frame = bench::sample_drawing();
    QLinearGradient gradient(GRADIENT_START, GRADIENT_END);
    gradient.setColorAt(0.0, QColor(30, 90, 200));
    gradient.setColorAt(1.0, QColor(255, 255, 255));
    for (auto _ : state) {
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillRect(frame.rect(), gradient);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_GradientFillReference)->Unit(benchmark::kMillisecond)->UseRealTime();

// Release of a linear gradient drag over the whole frame (no selection) to the applied pixels:
// tile capture, the fill, the record; at most 2x the reference. Colours alternate so that every
// release changes the pixels.
void BM_GradientRelease(benchmark::State& state)
{
    ToolScene scene(1);
    scene.canvas->set_tool_mode(TOOL_GRADIENT);
    scene.canvas->set_gradient_options(QStringLiteral("linear"), QColor(255, 255, 255));
    std::size_t records = 0;
    QObject::connect(scene.canvas.get(), &RasterCanvas::undo_command, scene.canvas.get(),
                     [&records](const RasterUndoCommand&) { ++records; });
    bool blue = false;
    for (auto _ : state) {
        state.PauseTiming();
        blue = !blue;
        scene.canvas->set_color(blue ? QColor(30, 90, 200) : QColor(200, 60, 30));
        scene.canvas->tool<GradientTool>().press(ToolPointer{GRADIENT_START});
        scene.canvas->tool<GradientTool>().move(ToolPointer{GRADIENT_END});
        state.ResumeTiming();
        scene.canvas->tool<GradientTool>().release();
        benchmark::DoNotOptimize(records);
    }
    state.counters["records"] = static_cast<double>(records) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GradientRelease)->Unit(benchmark::kMillisecond)->UseRealTime();

using Clock = std::chrono::steady_clock;

// Both in turn within each iteration, so that the machine's load weighs on both alike: the
// counter "ratio" is the release's time over the reference fill's (at most 2).
void BM_GradientReleaseOverFill(benchmark::State& state)
{
    ToolScene scene(1);
    scene.canvas->set_tool_mode(TOOL_GRADIENT);
    scene.canvas->set_gradient_options(QStringLiteral("linear"), QColor(255, 255, 255));
    QImage frame = bench::sample_drawing();
    QLinearGradient gradient(GRADIENT_START, GRADIENT_END);
    gradient.setColorAt(0.0, QColor(30, 90, 200));
    gradient.setColorAt(1.0, QColor(255, 255, 255));
    std::size_t records = 0;
    QObject::connect(scene.canvas.get(), &RasterCanvas::undo_command, scene.canvas.get(),
                     [&records](const RasterUndoCommand&) { ++records; });
    Clock::duration reference{};
    Clock::duration release{};
    bool blue = false;
    for (auto _ : state) {
        blue = !blue;
        scene.canvas->set_color(blue ? QColor(30, 90, 200) : QColor(200, 60, 30));
        scene.canvas->tool<GradientTool>().press(ToolPointer{GRADIENT_START});
        scene.canvas->tool<GradientTool>().move(ToolPointer{GRADIENT_END});
        const auto start = Clock::now();
        {
            QPainter painter(&frame);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.fillRect(frame.rect(), gradient);
        }
        benchmark::DoNotOptimize(frame.constBits());
        const auto between = Clock::now();
        scene.canvas->tool<GradientTool>().release();
        const auto end = Clock::now();
        reference += between - start;
        release += end - between;
    }
    state.counters["fill_ms"] = bench::per_iteration_ms(state, reference);
    state.counters["release_ms"] = bench::per_iteration_ms(state, release);
    state.counters["ratio"] = static_cast<double>(release.count()) / static_cast<double>(reference.count());
    state.counters["records"] = static_cast<double>(records) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GradientReleaseOverFill)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- Fill -------------------------------------------------------------------------------------

constexpr int FILL_LAYERS = 10;
// A short gesture in the open space of the drawings; the region it finds spans the frame.
const QList<QPointF> FILL_GESTURE{QPointF(40, 1040), QPointF(60, 1040), QPointF(80, 1040), QPointF(100, 1040)};

// The reference: the region-fill kernel alone on the frame's reference composite, same seeds
// and options as the canvas sends.
void BM_FillKernelReference(benchmark::State& state)
{
    ToolScene scene(FILL_LAYERS, true);
    const QImage reference = scene.project->composite(0, 1.0, std::nullopt, FILL_REFERENCE_ALL);
    const auto [rgba, grid] = _rgba_array(reference);
    const std::vector<FillSeed> seeds = _bounded_seed_points(FILL_GESTURE, reference.width(), reference.height());
    const FillBrushOptions options;
    for (auto _ : state) {
        const std::optional<FillKernelResult> region = build_region_mask(grid, seeds, options.threshold,
                                                                         options.gap_close, options.contiguous,
                                                                         options.expand);
        benchmark::DoNotOptimize(region);
    }
    if (const std::optional<FillBrushResult> result = build_fill_brush_mask(reference, FILL_GESTURE)) {
        state.counters["region_pixels"] = result->pixel_count;
        state.counters["region_width"] = result->dirty.width();
        state.counters["region_height"] = result->dirty.height();
    }
}
BENCHMARK(BM_FillKernelReference)->Unit(benchmark::kMillisecond)->UseRealTime();

// Puts the active layer back to `original`, so that every run fills the same drawing.
void reset_fill_layer(ToolScene& scene, const QImage& original)
{
    {
        ImageHandle image = scene.project->edit_image(0, scene.layer());
        QPainter painter(image.get());
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, original);
        painter.end();
        scene.project->mark_dirty(0, scene.layer());
    }
    scene.canvas->refresh_frame();
}

// The same, and the fill gesture drawn up to its release.
void reset_and_draw_fill_gesture(ToolScene& scene, const QImage& original)
{
    reset_fill_layer(scene, original);
    CanvasTool& fill = scene.canvas->tool(ToolId::fill);
    fill.press(ToolPointer{FILL_GESTURE.front()});
    for (const QPointF& point : FILL_GESTURE)
        fill.move(ToolPointer{point});
}

// The canvas's share of the release, from the slot that receives the worker's outcome (computed
// once ahead) to the patched composite: tile capture, the laid colour, the record and the
// composite refresh. A breakdown of the release below, without the reference, the worker and the
// hop back to the GUI thread.
void BM_FillOutcomeToPatch(benchmark::State& state)
{
    ToolScene scene(FILL_LAYERS, true);
    scene.canvas->set_tool_mode(TOOL_FILL);
    const QImage original = scene.project->decode(0, scene.layer()).copy();
    const QImage reference = scene.project->composite(0, 1.0, std::nullopt, FILL_REFERENCE_ALL);
    const std::optional<FillBrushResult> result = build_fill_brush_mask(reference, FILL_GESTURE);
    if (!result) {
        state.SkipWithError("no region");
        return;
    }
    std::size_t records = 0;
    QObject::connect(scene.canvas.get(), &RasterCanvas::undo_command, scene.canvas.get(),
                     [&records](const RasterUndoCommand&) { ++records; });
    auto tool = std::make_unique<OutcomeFillTool>(scene.canvas->tool_context());
    OutcomeFillTool& fill = *tool;
    scene.canvas->install_tool(ToolId::fill, std::move(tool));
    int request_id = 0;
    for (auto _ : state) {
        state.PauseTiming();
        reset_fill_layer(scene, original);
        FillRequestContext context;
        context.project_generation = scene.canvas->project_generation();
        context.frame = 0;
        context.layer_id = scene.layer();
        context.layer_revision = scene.project->scene().active_layer().revision;
        context.color = scene.canvas->color();
        fill._requests[++request_id] = context;
        state.ResumeTiming();
        fill.ready(request_id, result);
    }
    state.counters["records"] = static_cast<double>(records) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FillOutcomeToPatch)->Unit(benchmark::kMillisecond)->UseRealTime();

// The gesture's release to the applied patch: the reference composite, the worker's mask, the
// patch, tile capture and the record, and the recomposited frame; at most 3x the kernel. The
// layer is put back between runs.
void BM_FillReleaseToPatch(benchmark::State& state)
{
    ToolScene scene(FILL_LAYERS, true);
    scene.canvas->set_tool_mode(TOOL_FILL);
    const QImage original = scene.project->decode(0, scene.layer()).copy();
    std::size_t records = 0;
    QObject::connect(scene.canvas.get(), &RasterCanvas::undo_command, scene.canvas.get(),
                     [&records](const RasterUndoCommand&) { ++records; });
    for (auto _ : state) {
        state.PauseTiming();
        reset_and_draw_fill_gesture(scene, original);
        const std::size_t before = records;
        state.ResumeTiming();
        scene.canvas->tool(ToolId::fill).release();
        while (records == before && scene.canvas->tool<FillTool>().busy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.counters["records"] = static_cast<double>(records) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FillReleaseToPatch)->Unit(benchmark::kMillisecond)->UseRealTime();

// The kernel on the reference the canvas takes and the release to the applied patch, in turn
// within each iteration so that the machine's load weighs on both alike: the counter "ratio" is
// the release's time over the kernel's (at most 3). With `after_gesture` the gesture ends only
// once the worker has worked out the region of its first point, as it has by the end of any drag
// by hand (waited for outside the timing).
void time_release_over_kernel(benchmark::State& state, bool after_gesture)
{
    ToolScene scene(FILL_LAYERS, true);
    scene.canvas->set_tool_mode(TOOL_FILL);
    const QImage original = scene.project->decode(0, scene.layer()).copy();
    const QImage reference = scene.project->composite(0, 1.0, std::nullopt, FILL_REFERENCE_ALL);
    const auto [rgba, grid] = _rgba_array(reference);
    const std::vector<FillSeed> seeds = _bounded_seed_points(FILL_GESTURE, reference.width(), reference.height());
    const FillBrushOptions options;
    std::size_t records = 0;
    QObject::connect(scene.canvas.get(), &RasterCanvas::undo_command, scene.canvas.get(),
                     [&records](const RasterUndoCommand&) { ++records; });
    Clock::duration kernel{};
    Clock::duration release{};
    for (auto _ : state) {
        // The kernel before the gesture: the press sets the worker on the same region, which
        // would run beside it and get a head start.
        const auto start = Clock::now();
        const std::optional<FillKernelResult> region =
            build_region_mask(grid, seeds, options.threshold, options.gap_close, options.contiguous, options.expand);
        benchmark::DoNotOptimize(region);
        const auto kernel_end = Clock::now();
        reset_and_draw_fill_gesture(scene, original);
        if (after_gesture)
            scene.canvas->fill_controller()->_wait_for_worker();
        const std::size_t before = records;
        const auto between = Clock::now();
        scene.canvas->tool(ToolId::fill).release();
        while (records == before && scene.canvas->tool<FillTool>().busy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const auto end = Clock::now();
        kernel += kernel_end - start;
        release += end - between;
    }
    state.counters["kernel_ms"] = bench::per_iteration_ms(state, kernel);
    state.counters["release_ms"] = bench::per_iteration_ms(state, release);
    state.counters["ratio"] = static_cast<double>(release.count()) / static_cast<double>(kernel.count());
    state.counters["records"] = static_cast<double>(records) / static_cast<double>(state.iterations());
}

// Released right after the last point, while the region of the first may still be worked out.
void BM_FillReleaseOverKernel(benchmark::State& state)
{
    time_release_over_kernel(state, false);
}
BENCHMARK(BM_FillReleaseOverKernel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FillReleaseAfterGesture(benchmark::State& state)
{
    time_release_over_kernel(state, true);
}
BENCHMARK(BM_FillReleaseAfterGesture)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- Text -------------------------------------------------------------------------------------

// 20 layers: 19 drawn ones under a text layer whose editor is open; each keystroke typed into
// the editor is timed until the canvas has repainted. The p99 over 200 keystrokes must stay
// within one 24 fps frame (41.7 ms).
void BM_TextKeystrokeToRepaint(benchmark::State& state)
{
    ToolScene scene(19);
    scene.project->add_text_layer(QPointF(500, 400));
    scene.canvas->set_tool_mode(TOOL_TEXT);
    scene.canvas->refresh_frame();
    scene.paint();
    if (!scene.canvas->edit_active_text()) {
        state.SkipWithError("no text editor");
        return;
    }
    CanvasTextEditor* editor = scene.canvas->text_editor();
    std::vector<double> times;
    int typed = 0;
    for (auto _ : state) {
        const QChar letter = typed % 17 == 16 ? QChar(u' ') : QChar(u'a' + typed % 26);
        ++typed;
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(letter));
        QCoreApplication::sendEvent(editor, &press);
        if (scene.canvas->tool_context().refresh_pending()) {
            scene.canvas->tool_context().flush_refresh();
        }
        scene.paint();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        benchmark::DoNotOptimize(scene.target.constBits());
    }
    std::sort(times.begin(), times.end());
    state.counters["p99_ms"] = times[std::min(times.size() - 1, std::size_t(double(times.size()) * 0.99))];
    state.counters["text_chars"] = typed;
}
BENCHMARK(BM_TextKeystrokeToRepaint)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

} // namespace

// A widget application of its own: this main is linked before the shared one, which a static
// library then leaves out.
int main(int argc, char** argv)
{
    bench::default_to_offscreen_platform();
    QApplication app(argc, argv);
    return bench::run_benchmarks(argc, argv);
}
