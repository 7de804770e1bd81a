// The pen-to-mouse bridge sits in front of every event of the application: what it adds to an
// ordinary event, and what one bridged pen move over a slider costs in a full window.
//
// Widgets need a QApplication, so this program brings its own main(); the support library's
// main() is then not linked in.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointingDevice>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabletEvent>
#include <QToolButton>
#include <QWindow>

#include <memory>

#include "bench_fixtures.h"
#include "ui/input/tablet_ui_bridge.h"

using morvane::TabletUiBridge;

namespace {

// Set by main() before the benchmarks run and pointing to a local there; the tablet events below
// need it.
QPointingDevice* pen = nullptr;

void ordinary_events(benchmark::State& state, bool with_bridge)
{
    // Stays null in the run without the bridge, so both runs share the rest of the code.
    // Destroying the bridge at the end also removes it as an event filter.
    std::unique_ptr<TabletUiBridge> bridge;
    if (with_bridge) {
        bridge = std::make_unique<TabletUiBridge>(qApp);
        qApp->installEventFilter(bridge.get());
    }
    morvane::bench::send_ordinary_events(state);
}

void BM_ordinary_event_without_bridge(benchmark::State& state) { ordinary_events(state, false); }
void BM_ordinary_event_with_bridge(benchmark::State& state) { ordinary_events(state, true); }
// One event per iteration, 10^6 per run.
BENCHMARK(BM_ordinary_event_without_bridge)->Iterations(1'000'000)->Repetitions(9)->ReportAggregatesOnly(true);
// The same fixed counts as the run without the bridge, so that the difference between the two is
// the bridge's share per event.
BENCHMARK(BM_ordinary_event_with_bridge)->Iterations(1'000'000)->Repetitions(9)->ReportAggregatesOnly(true);

// A panel window of about 200 widgets of the usual kinds with one slider in the middle.
struct PanelWindow {
    std::unique_ptr<QWidget> root = std::make_unique<QWidget>();
    // Owned by `root` through the layout, like the other widgets, and valid only as long as the
    // window.
    QSlider* slider = nullptr;
    int widget_count = 0;

    PanelWindow()
    {
        auto* grid = new QGridLayout(root.get());
        grid->setSpacing(2);
        const int columns = 12;
        // Runs on the widget count, not on the cells: a spin box also brings its line edit, so
        // five cells add about six widgets and some 166 cells are enough.
        for (int i = 0; widget_count < 200; ++i) {
            const int row = i / columns;
            const int column = i % columns;
            QWidget* widget = nullptr;
            switch (i % 5) {
            case 0: widget = new QLabel(QStringLiteral("Label")); break;
            case 1: widget = new QPushButton(QStringLiteral("Button")); break;
            case 2: widget = new QToolButton; break;
            case 3: widget = new QCheckBox(QStringLiteral("Check")); break;
            default: widget = new QSpinBox; break; // with its line edit inside
            }
            // Cell 80 falls in row 6, column 8 (80 / 12 = 6, remainder 8), about halfway down the
            // grid.
            if (i == 80) {
                slider = new QSlider(Qt::Horizontal);
                slider->setRange(0, 1000);
                slider->setValue(500);
                widget = slider;
            }
            grid->addWidget(widget, row, column);
            // Counted anew after each cell to catch inner widgets; the 1 is the window itself.
            widget_count = int(root->findChildren<QWidget*>().size()) + 1;
        }
        root->setGeometry(10, 10, 780, 580);
        root->show();
        // The window appears only once events are processed. The limit of ten rounds keeps a
        // platform that does not expose it from hanging the run.
        for (int i = 0; i < 10 && !(root->windowHandle() && root->windowHandle()->isExposed()); ++i)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    QPointF slider_point(qreal dx) const { return QPointF(slider->mapToGlobal(slider->rect().center())) + QPointF(dx, 0); }

    // Delivers a pen event to the native window, not to the slider, so that finding the widget
    // under the pen is part of the cost. The local position is measured from the window's corner:
    // with the window at (10, 10), global (400, 300) becomes (390, 290).
    void send(QEvent::Type type, const QPointF& global, Qt::MouseButton button, Qt::MouseButtons buttons, qreal pressure)
    {
        QTabletEvent event(type, pen, global - QPointF(root->geometry().topLeft()), global, pressure, 0, 0, 0, 0, 0,
                           Qt::NoModifier, button, buttons);
        // sendEvent returns only after the event is handled, so the whole delivery falls within
        // the iteration and the event can live on the stack.
        QCoreApplication::sendEvent(root->windowHandle(), &event);
    }
};

void BM_pen_hover_over_slider(benchmark::State& state)
{
    PanelWindow window;
    // Declared after the window, so that the bridge is destroyed first and no longer filters
    // events while the widgets go away.
    TabletUiBridge bridge(qApp);
    qApp->installEventFilter(&bridge);
    int step = 0;
    // Swings half a pixel to either side of the centre, so that each move has a new position while
    // the pen stays over the slider.
    for (auto _ : state)
        window.send(QEvent::TabletMove, window.slider_point((step++ & 1) ? 0.5 : -0.5), Qt::NoButton, Qt::NoButton,
                    0.0);
    state.counters["widgets"] = window.widget_count;
}
BENCHMARK(BM_pen_hover_over_slider)->Unit(benchmark::kMicrosecond);

void BM_pen_drag_on_slider(benchmark::State& state)
{
    PanelWindow window;
    TabletUiBridge bridge(qApp);
    qApp->installEventFilter(&bridge);
    window.send(QEvent::TabletPress, window.slider_point(0), Qt::LeftButton, Qt::LeftButton, 0.5);
    // Read after the press, so that a value changed by the press alone is not taken for following
    // the pen.
    const int before = window.slider->value();
    int step = 0;
    for (auto _ : state)
        window.send(QEvent::TabletMove, window.slider_point((step++ & 1) ? 20 : -20), Qt::NoButton, Qt::LeftButton,
                    0.5);
    // Checked while the pen is still down. A run with a single move is not judged.
    const bool followed = window.slider->value() != before || step < 2;
    window.send(QEvent::TabletRelease, window.slider_point(0), Qt::LeftButton, Qt::NoButton, 0.0);
    if (!followed)
        state.SkipWithError("the slider did not follow the pen");
    state.counters["widgets"] = window.widget_count;
    // Lets events still waiting, such as repaints, be handled while the window exists.
    QCoreApplication::processEvents();
}
BENCHMARK(BM_pen_drag_on_slider)->Unit(benchmark::kMicrosecond);

// For scale: the same drag delivered by a real mouse straight to the slider.
void BM_mouse_drag_on_slider(benchmark::State& state)
{
    PanelWindow window;
    QSlider* slider = window.slider;
    const QPointF centre = QPointF(slider->rect().center());
    QMouseEvent press(QEvent::MouseButtonPress, centre, centre, slider->mapToGlobal(centre), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // Sent to the slider itself with no bridge installed, so neither the search for the widget nor
    // the translation from pen to mouse is included.
    QCoreApplication::sendEvent(slider, &press);
    int step = 0;
    for (auto _ : state) {
        // The same 20 pixels to either side as in the pen drag, so that the two figures can be
        // compared.
        const QPointF local = centre + QPointF((step++ & 1) ? 20 : -20, 0);
        // A move names no button of its own; the held left button in the second field is what
        // makes it a drag.
        QMouseEvent move(QEvent::MouseMove, local, local, slider->mapToGlobal(local), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(slider, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, centre, centre, slider->mapToGlobal(centre), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(slider, &release);
    QCoreApplication::processEvents();
}
BENCHMARK(BM_mouse_drag_on_slider)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the QApplication, which picks its platform when it is constructed.
    morvane::bench::default_to_offscreen_platform();
    QApplication app(argc, argv);
    QPointingDevice device(QStringLiteral("bench pen"), 4711, QInputDevice::DeviceType::Stylus,
                           QPointingDevice::PointerType::Pen,
                           QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    // The device lives until main() returns, which is after the last benchmark has used it.
    pen = &device;
    return morvane::bench::run_benchmarks(argc, argv);
}
