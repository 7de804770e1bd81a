// The properties panel: building it with all its controls beside an empty QWidget holding as many
// child widgets (both in turn within each iteration, so that the machine's load weighs on both
// alike; the counter "ratio" is the panel's time over the plain one's), and one drawing-colour
// change shown on the Tool page.
//
// Widgets need a QApplication, so this program brings its own main(), which points the settings
// and data folders at a temporary folder first.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QColor>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

#include "bench_fixtures.h"
#include "ui/panels/properties_panel.h"

using morvane::PropertiesPanel;
using morvane::bench::default_to_offscreen_platform;
using morvane::bench::run_benchmarks;
using morvane::bench::sandbox_user_folders;
using morvane::bench::time_in_turn;

namespace {

int panel_widget_count()
{
    PropertiesPanel panel;
    return static_cast<int>(panel.findChildren<QWidget*>().size()) + 1;
}

std::unique_ptr<QWidget> plain_widget(int widgets)
{
    auto root = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(root.get());
    for (int i = 1; i < widgets; ++i)
        layout->addWidget(new QWidget(root.get()));
    return root;
}

void BM_properties_panel_over_plain(benchmark::State& state)
{
    const int widgets = panel_widget_count();
    time_in_turn(
        state, "plain_ms", [widgets] { return plain_widget(widgets); }, "panel_ms",
        [] { return std::make_unique<PropertiesPanel>(); }, [] { QCoreApplication::processEvents(); });
    state.counters["widgets"] = widgets;
}
BENCHMARK(BM_properties_panel_over_plain)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Caption, style sheet and drag colour of the drawing-colour button, alternating two colours so
// that each call restyles it.
void BM_properties_panel_set_color(benchmark::State& state)
{
    PropertiesPanel panel;
    panel.resize(320, 900);
    panel.show();
    QCoreApplication::processEvents();
    const QColor colours[] = {QColor(47, 127, 211), QColor(255, 0, 0, 128)};
    int i = 0;
    for (auto _ : state) {
        panel.set_color(colours[i ^= 1]);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_properties_panel_set_color)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    default_to_offscreen_platform();
    QTemporaryDir sandbox;
    sandbox_user_folders(sandbox);
    QApplication app(argc, argv);
    return run_benchmarks(argc, argv);
}
