// The workspace window: what building it costs beside an empty QMainWindow with as many
// widgets, a key press on its way through the shortcut map to a command handler, and one
// memory-health check when the level stays.
//
// Widgets need a QApplication, so this program brings its own main(), which points the settings
// and data folders at a temporary folder first.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <memory>

#include "bench_fixtures.h"
#include "canvas/raster_canvas.h"
#include "core/health/memory.h"
#include "ui/controllers/history_controller.h"
#include "ui/history/colour_record.h"
#include "ui/controllers/preferences_health.h"
#include "ui/controllers/layer_commands.h"
#include "ui/main_window/main_window.h"

using morvane::MainWindow;
using morvane::MemoryProbe;
using morvane::MemorySnapshot;
using morvane::bench::default_to_offscreen_platform;
using morvane::bench::run_benchmarks;
using morvane::bench::sandbox_user_folders;
using morvane::bench::time_in_turn;
using morvane::bench::send_ordinary_events;

namespace {

constexpr std::int64_t MiB = 1024 * 1024;
constexpr std::int64_t GiB = 1024 * MiB;

// Every widget the workspace owns, its tool windows and menus included.
int workspace_widget_count()
{
    MainWindow window;
    return static_cast<int>(window.findChildren<QWidget*>().size()) + 1;
}

std::unique_ptr<QMainWindow> empty_main_window(int widgets)
{
    auto window = std::make_unique<QMainWindow>();
    auto* central = new QWidget(window.get());
    auto* layout = new QVBoxLayout(central);
    for (int i = 2; i < widgets; ++i)
        layout->addWidget(new QWidget(central));
    window->setCentralWidget(central);
    return window;
}

void BM_empty_main_window(benchmark::State& state)
{
    const int widgets = workspace_widget_count();
    for (auto _ : state) {
        auto window = empty_main_window(widgets);
        benchmark::DoNotOptimize(window.get());
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    state.counters["widgets"] = widgets;
}
BENCHMARK(BM_empty_main_window)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_workspace_window(benchmark::State& state)
{
    for (auto _ : state) {
        auto window = std::make_unique<MainWindow>();
        benchmark::DoNotOptimize(window.get());
        state.PauseTiming();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_workspace_window)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Both in turn within each iteration, so that the machine's load weighs on both alike: the
// counter "ratio" is the workspace's construction time over the empty window's.
void BM_workspace_window_over_empty(benchmark::State& state)
{
    const int widgets = workspace_widget_count();
    time_in_turn(
        state, "empty_ms", [widgets] { return empty_main_window(widgets); }, "workspace_ms",
        [] { return std::make_unique<MainWindow>(); }, [] { QCoreApplication::processEvents(); });
}
BENCHMARK(BM_workspace_window_over_empty)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Construction, show and the first paint of every widget, as the user first sees the window.
void BM_workspace_window_shown(benchmark::State& state)
{
    for (auto _ : state) {
        auto window = std::make_unique<MainWindow>();
        window->show();
        QCoreApplication::processEvents();
        window->grab();
        state.PauseTiming();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_workspace_window_shown)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

std::unique_ptr<MainWindow> active_window()
{
    auto window = std::make_unique<MainWindow>();
    window->show();
    QApplication::setActiveWindow(window.get());
    if (!QTest::qWaitForWindowActive(window.get()))
        return nullptr;
    window->canvas->setFocus();
    return window;
}

// Presses keys through `press` once per iteration in the shown, active window; the handler
// registered for `command` must run once per press.
template <typename Press>
void keys_to_handler(benchmark::State& state, const char* command, Press press)
{
    auto window = active_window();
    if (!window) {
        state.SkipWithError("window not active");
        return;
    }
    int runs = 0;
    window->commands.add(QString::fromLatin1(command), [&runs] { ++runs; });
    for (auto _ : state)
        press(*window);
    if (runs != static_cast<int>(state.iterations()))
        state.SkipWithError("the handler did not run once per press");
}

// One click (press and release) of a sequence that four entries show, through the shortcut map
// to its handler.
void BM_shared_sequence_to_handler(benchmark::State& state)
{
    keys_to_handler(state, "show_pose_shape_library", [](MainWindow& window) {
        QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    });
}
BENCHMARK(BM_shared_sequence_to_handler)->Unit(benchmark::kMicrosecond);

// A single key with the focus gate, pressed over the canvas.
void BM_gated_single_key_to_handler(benchmark::State& state)
{
    keys_to_handler(state, "select_family_pencil",
                    [](MainWindow& window) { QTest::keyClick(window.canvas, Qt::Key_P); });
}
BENCHMARK(BM_gated_single_key_to_handler)->Unit(benchmark::kMicrosecond);

// What the workspace's application event filter adds to an ordinary event.
void ordinary_events(benchmark::State& state, bool with_window)
{
    std::unique_ptr<MainWindow> window;
    if (with_window)
        window = std::make_unique<MainWindow>();
    send_ordinary_events(state);
}
void BM_ordinary_event_without_window_filter(benchmark::State& state) { ordinary_events(state, false); }
void BM_ordinary_event_with_window_filter(benchmark::State& state) { ordinary_events(state, true); }
BENCHMARK(BM_ordinary_event_without_window_filter)->Iterations(1'000'000)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ordinary_event_with_window_filter)->Iterations(1'000'000)->Repetitions(5)->ReportAggregatesOnly(true);

class FixedProbe final : public MemoryProbe {
public:
    explicit FixedProbe(MemorySnapshot snapshot) : _snapshot(snapshot) { }
    MemorySnapshot measure() const noexcept override { return _snapshot; }

private:
    MemorySnapshot _snapshot;
};

// One check at a steady level: measure, classify, and at a pressure level the history and
// thumbnail trims, over a full undo stack of small records.
void health_check(benchmark::State& state, const MemoryProbe* probe)
{
    const MemoryProbe* before = morvane::set_memory_probe(probe);
    auto window = std::make_unique<MainWindow>();
    for (int i = 0; i < 40; ++i)
        window->families.find<morvane::HistoryController>()->undo_stack.emplace_back(
            morvane::ColourUndoCommand{QStringLiteral("layer"), morvane::Json::object(), morvane::Json::object(), i, {}});
    for (int i = 0; i < 64; ++i)
        window->families.find<morvane::LayerCommands>()->_layer_thumbnail_cache.insert({.layer_id = QString::number(i)}, QIcon(),
                                                                                      QStringLiteral("normal"));
    window->families.find<morvane::PreferencesHealth>()->check_runtime_health();
    for (auto _ : state)
        window->families.find<morvane::PreferencesHealth>()->check_runtime_health();
    morvane::set_memory_probe(before);
}

void BM_health_check_steady_normal_system_probe(benchmark::State& state) { health_check(state, nullptr); }
void BM_health_check_steady_constrained(benchmark::State& state)
{
    const FixedProbe probe({16 * GiB, 1 * GiB});
    health_check(state, &probe);
}
void BM_health_check_steady_critical(benchmark::State& state)
{
    const FixedProbe probe({16 * GiB, 500 * MiB});
    health_check(state, &probe);
}
BENCHMARK(BM_health_check_steady_normal_system_probe)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_health_check_steady_constrained)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_health_check_steady_critical)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    default_to_offscreen_platform();
    QTemporaryDir sandbox;
    sandbox_user_folders(sandbox);
    QApplication app(argc, argv);
    return run_benchmarks(argc, argv);
}
