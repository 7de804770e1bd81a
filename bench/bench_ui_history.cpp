// The edit history: what a push costs (the estimate and the trim) and whether it copies pixels,
// a timeline transaction against one snapshot, and undo of a full-frame stroke with its repaint.
//
// The main window needs a QApplication, so this program brings its own main().

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>

#include <memory>

#include "bench_fixtures.h"
#include "canvas/raster_canvas.h"
#include "core/common/image.h"
#include "core/timeline/transform_keys.h"
#include "ui/controllers/history_controller.h"
#include "ui/history/history_stacks.h"
#include "ui/history/raster_record.h"
#include "ui/history/timeline_transaction.h"
#include "ui/main_window/main_window.h"

using namespace morvane;

namespace {

// 64 changed tiles, each side its own images.
RasterUndoCommand record_of_64_tiles()
{
    RasterUndoCommand record;
    record.layer = QStringLiteral("layer_bench");
    for (int i = 0; i < 64; ++i) {
        QImage before(128, 128, QImage::Format_ARGB32_Premultiplied);
        before.fill(qRgba(0, 0, 0, 0));
        QImage after(128, 128, QImage::Format_ARGB32_Premultiplied);
        after.fill(qRgba(i, 40, 80, 255));
        record.before.insert({i % 8, i / 8}, before);
        record.after.insert({i % 8, i / 8}, after);
    }
    return record;
}

void BM_estimate_64_tile_record(benchmark::State& state)
{
    const RasterUndoCommand record = record_of_64_tiles();
    const UndoCommand command(record);
    for (auto _ : state)
        benchmark::DoNotOptimize(payload_bytes(command));
}
BENCHMARK(BM_estimate_64_tile_record)->Unit(benchmark::kMicrosecond);

// 40 pushes of 64-tile records at the critical limits: estimate at push, trim; the stack's
// tiles must be the records' own images (no pixel copied).
void BM_push_and_trim_40_records_critical(benchmark::State& state)
{
    const RasterUndoCommand source = record_of_64_tiles();
    const HistoryLimits limits = history_limits(QStringLiteral("critical"), false);
    std::int64_t copied = 0;
    std::size_t kept = 0;
    for (auto _ : state) {
        HistoryStack stack;
        for (int i = 0; i < 40; ++i) {
            stack.emplace_back(UndoCommand(source));
            trim_history(stack, limits);
        }
        state.PauseTiming();
        kept = stack.size();
        for (const HistoryRecord& record : stack) {
            const auto& raster = record.command.get<RasterUndoCommand>();
            auto mine = raster.after.begin();
            for (const auto& entry : source.after)
                copied += (mine++)->second.constBits() != entry.second.constBits();
        }
        state.ResumeTiming();
    }
    state.counters["push"] = benchmark::Counter(40.0 * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["records_kept"] = static_cast<double>(kept);
    state.counters["tiles_copied"] = static_cast<double>(copied);
}
BENCHMARK(BM_push_and_trim_40_records_critical)->Unit(benchmark::kMicrosecond);

// 20 layers of 100 keys, each key a stored drawing.
std::unique_ptr<RasterProject> project_of_2000_keys()
{
    auto project = std::make_unique<RasterProject>(256, 256);
    project->set_timeline_length(400);
    QImage drawing(256, 256, QImage::Format_ARGB32_Premultiplied);
    drawing.fill(qRgba(20, 60, 90, 255));
    const QByteArray png = png_bytes(drawing);
    for (int l = 0; l < 20; ++l) {
        if (l > 0)
            project->add_layer();
        const QString id = project->scene().active_layer_id();
        for (int k = 0; k < 100; ++k)
            project->set_frame_encoded(k * 3, id, png, true);
        project->finalize_frame_batch(id);
    }
    return project;
}

void BM_snapshot_2000_keys(benchmark::State& state)
{
    auto project = project_of_2000_keys();
    for (auto _ : state)
        benchmark::DoNotOptimize(project->snapshot_timeline_state());
}
BENCHMARK(BM_snapshot_2000_keys)->Unit(benchmark::kMicrosecond);

// A key moved one frame and back, each move in its own transaction, as the window runs them:
// back-to-back transactions share the snapshot between them, so each takes one. When every
// transaction follows some other change (the current frame set), both snapshots are taken.
void key_move_transactions(benchmark::State& state, bool after_other_edit)
{
    auto project = project_of_2000_keys();
    const QString id = project->scene().active_layer_id();
    TimelineSnapshotCache cache;
    std::size_t records = 0;
    int delta = 1;
    for (auto _ : state) {
        const int from = delta > 0 ? 297 : 298;
        if (after_other_edit)
            project->set_current_frame(delta > 0 ? 10 : 20);
        run_timeline_transaction(*project, QStringLiteral("move keys"),
                                 [&] { return project->move_keys({from}, delta, id); },
                                 [&](UndoCommand) { ++records; }, &cache);
        delta = -delta;
    }
    state.counters["records"] = static_cast<double>(records) / static_cast<double>(state.iterations());
}
void BM_timeline_transaction_key_move_2000_keys(benchmark::State& state) { key_move_transactions(state, false); }
void BM_timeline_transaction_key_move_2000_keys_after_other_edit(benchmark::State& state)
{
    key_move_transactions(state, true);
}
BENCHMARK(BM_timeline_transaction_key_move_2000_keys)->Unit(benchmark::kMicrosecond);

// The camera mirrored at the current frame in its transaction, back to back as the window runs
// them, on the 2 000-key project: within twice one snapshot.
void BM_timeline_transaction_transform_mirror_2000_keys(benchmark::State& state)
{
    auto project = project_of_2000_keys();
    project->set_current_frame(30);
    project->set_camera_key(30, CameraState{10, 0, 1, 0}); // each mirror flips it
    const KeyTarget camera = resolve_key_target(project->scene(), QStringLiteral("camera"));
    TimelineSnapshotCache cache;
    std::size_t records = 0;
    for (auto _ : state) {
        run_timeline_transaction(*project, QStringLiteral("mirror animation x"),
                                 [&] { return mirror_transform_key(*project, camera, QStringLiteral("x")); },
                                 [&](UndoCommand) { ++records; }, &cache);
    }
    state.counters["records"] = static_cast<double>(records) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_timeline_transaction_transform_mirror_2000_keys)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_timeline_transaction_key_move_2000_keys_after_other_edit)->Unit(benchmark::kMicrosecond);

// Undo and redo of one stroke over the whole 1920 x 1080 frame in a shown window: tiles written
// back, the canvas recomposited and repainted.
void BM_undo_full_frame_stroke(benchmark::State& state)
{
    MainWindow window;
    window.show();
    QCoreApplication::processEvents();
    RasterProject& project = window.project();
    const QString id = project.scene().active_layer_id();
    {
        ImageHandle image = project.edit_image(0, id);
        TileUndo capture(QSize(project.scene().width, project.scene().height), 0, id, *image);
        capture.capture(QRect(0, 0, project.scene().width, project.scene().height));
        QPainter(image.get()).fillRect(image->rect(), QColor(200, 30, 60));
        project.mark_dirty(0, id);
        window.families.find<HistoryController>()->push(*capture.finish());
    }
    for (auto _ : state) {
        window.families.find<HistoryController>()->undo();
        window.families.find<HistoryController>()->redo();
    }
    // One iteration is two steps.
    state.counters["step"] = benchmark::Counter(2.0 * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_undo_full_frame_stroke)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    morvane::bench::default_to_offscreen_platform();
    QApplication app(argc, argv);
    return morvane::bench::run_benchmarks(argc, argv);
}
