// The layer list: rebuilding it from a project of 100 layers with nothing changed, with one
// drawn layer changed (without a filter and with a Blur), and one changed 1080p layer's thumbnail
// beside a nearest-neighbour QImage::scaled of the same drawing to 52 x 34 (both in turn within
// each iteration; "ratio" is the thumbnail's time over the scaling's), plain and with a colour
// adjustment.
//
// Widgets need a QApplication, so this program brings its own main(), which points the settings
// and data folders at a temporary folder first.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>

#include "bench_fixtures.h"
#include "ui/panels/layer_list_sync.h"
#include "ui/panels/layer_list_thumbnails.h"
#include "ui/panels/layer_list_widget.h"

using namespace morvane;
using morvane::bench::default_to_offscreen_platform;
using morvane::bench::run_benchmarks;
using morvane::bench::sample_drawing;
using morvane::bench::sandbox_user_folders;
using morvane::bench::time_in_turn;

namespace {

// 1920 x 1080, `layers` layers, every fifth in one of a few groups; the top one holds the sample
// drawing, the others a blank key.
struct LayerStack {
    explicit LayerStack(int layers)
    {
        QStringList grouped;
        for (int i = 1; i < layers; ++i) {
            project.add_layer();
            if (i % 5 == 0)
                grouped.append(project.scene().active_layer_id());
        }
        for (qsizetype start = 0; start < grouped.size(); start += 4)
            project.assign_layers_to_group(grouped.mid(start, 4), project.create_group());
        drawn = project.scene().active_layer_id();
        PixelEdit edit = project.begin_edit(drawn, 0);
        QPainter painter(&edit.image());
        painter.drawImage(0, 0, sample_drawing());
        painter.end();
        edit.close();
        rebuild();
    }
    void rebuild()
    {
        rebuild_layer_rows(list, project.scene(), {},
                           [this](const Layer& layer) { return thumbnails.thumbnail(project, layer); });
    }
    const Layer& drawn_layer() const { return *project.scene().layer(drawn); }

    RasterProject project{1920, 1080};
    LayerListWidget list;
    LayerThumbnailCache thumbnails;
    QString drawn;
};

void BM_sync_100_layers_unchanged(benchmark::State& state)
{
    LayerStack stack(100);
    for (auto _ : state)
        stack.rebuild();
}
BENCHMARK(BM_sync_100_layers_unchanged)->Unit(benchmark::kMillisecond);

void BM_sync_100_layers_one_changed(benchmark::State& state)
{
    LayerStack stack(100);
    if (state.range(0) != 0) {
        stack.project.edit_layer(stack.drawn, [](Layer& l) {
            l.filter_name = QStringLiteral("Blur");
            l.filter_strength = 0.5;
        });
    }
    for (auto _ : state) {
        stack.project.touch_layer(stack.drawn);
        stack.rebuild();
    }
    state.SetLabel(state.range(0) != 0 ? "Blur" : "no filter");
}
BENCHMARK(BM_sync_100_layers_one_changed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_thumbnail_over_scaled(benchmark::State& state)
{
    LayerStack stack(1);
    if (state.range(0) != 0)
        stack.project.edit_layer(stack.drawn, [](Layer& l) { l.color_adjustments.invert = true; });
    const QImage drawing = *stack.project.display_image(0, stack.drawn);
    time_in_turn(
        state, "scaled_ms",
        [&] {
            return std::make_unique<QImage>(
                drawing.scaled(LAYER_THUMBNAIL_SIZE, Qt::KeepAspectRatio, Qt::FastTransformation));
        },
        "thumbnail_ms", [&] { return std::make_unique<QIcon>(stack.thumbnails.thumbnail(stack.project, stack.drawn_layer())); },
        [&] { stack.project.touch_layer(stack.drawn); });
    state.SetLabel(state.range(0) != 0 ? "inverted" : "plain");
}
BENCHMARK(BM_thumbnail_over_scaled)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    default_to_offscreen_platform();
    QTemporaryDir sandbox;
    sandbox_user_folders(sandbox);
    QApplication app(argc, argv);
    return run_benchmarks(argc, argv);
}
