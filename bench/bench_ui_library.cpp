// The library window's gallery over 400 user shapes of 4096 x 4096: the time from a rebuild to
// the first batch of icons, and the longest turn of the event loop while the gallery fills, with
// the small pictures kept in the cache folder and with none kept (decoded on the workers).
//
// Widgets need a QApplication, so this program brings its own main(); the library, the cache
// and the settings go to a temporary folder. The 400 shape files are hard links of one picture.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPainter>
#include <QRadialGradient>
#include <QTemporaryDir>
#include <QTimer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QUuid>

#include "bench_fixtures.h"
#include "core/common/image.h"
#include "core/library/shape_thumbnails.h"
#include "core/util/json.h"
#include "ui/library/pose_shape_library_panel.h"

using namespace morvane;

namespace {

constexpr int SHAPES = 400;
constexpr int SIDE = 4096;

QTemporaryDir* sandbox = nullptr;

// A drawn shape: a soft disc with strokes across it, on transparency.
QImage sample_shape()
{
    QImage image(SIDE, SIDE, argb32());
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QRadialGradient disc(SIDE / 2.0, SIDE / 2.0, SIDE / 2.2);
    disc.setColorAt(0, QColor(240, 90, 120));
    disc.setColorAt(1, QColor(40, 60, 200, 0));
    painter.setBrush(disc);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(SIDE / 2.0, SIDE / 2.0), SIDE / 2.2, SIDE / 2.2);
    for (int i = 0; i < 60; ++i) {
        painter.setPen(QPen(QColor::fromHsv(i * 23 % 360, 200, 220), 4 + i % 30));
        painter.drawLine(QPointF(i * 67 % SIDE, 0), QPointF(SIDE - i * 131 % SIDE, SIDE));
    }
    return image;
}

struct LibraryFixture {
    QString root;

    LibraryFixture()
    {
        root = sandbox->filePath(QStringLiteral("library"));
        const QString shapes = root + QStringLiteral("/shapes");
        QDir().mkpath(shapes);
        const QString first = shapes + QStringLiteral("/source.png");
        QFile file(first);
        if (file.open(QIODevice::WriteOnly))
            file.write(png_bytes(sample_shape()));
        file.close();
        Json list = Json::array();
        for (int i = 0; i < SHAPES; ++i) {
            const std::string id = "shape_" + QUuid::createUuid().toString(QUuid::Id128).toStdString();
            const QString path = shapes + QLatin1Char('/') + QString::fromStdString(id) + QStringLiteral(".png");
            if (::link(QFile::encodeName(first).constData(), QFile::encodeName(path).constData()) != 0)
                QFile::copy(first, path);
            list.push_back(Json{{"id", id},
                                {"name", "Shape " + std::to_string(i)},
                                {"file", id + ".png"},
                                {"width", SIDE},
                                {"height", SIDE},
                                {"metadata", Json{{"savedWidth", SIDE}, {"savedHeight", SIDE}}},
                                {"updated", 1'700'000'000.0 + i}});
        }
        QFile index(root + QStringLiteral("/library.json"));
        if (index.open(QIODevice::WriteOnly))
            index.write(QByteArray::fromStdString(dump_pretty_utf8(Json{{"schema", 1}, {"poses", Json::array()},
                                                                        {"shapes", list}})));
    }
};

LibraryFixture& fixture()
{
    static LibraryFixture instance;
    return instance;
}

void clear_cache() { QDir(ShapeThumbnails::default_folder()).removeRecursively(); }

using Clock = std::chrono::steady_clock;

// Turns of the event loop until `done`; the longest turn.
template <typename Done>
Clock::duration run_until(Done done)
{
    Clock::duration longest{};
    while (!done()) {
        const auto start = Clock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longest = std::max(longest, Clock::now() - start);
    }
    return longest;
}

bool gallery_complete(const PoseShapeLibraryPanel& panel)
{
    return panel.pending_count() == 0 && !panel.batch_timer->isActive();
}

// Every picture of the gallery made and kept once.
void fill_cache()
{
    PoseShapeLibraryPanel warm(nullptr, fixture().root);
    warm.kind->setCurrentIndex(warm.kind->findData(QStringLiteral("shapes")));
    run_until([&warm] { return gallery_complete(warm); });
    const QDir kept(ShapeThumbnails::default_folder());
    while (kept.entryList(QDir::Files).size() < SHAPES)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// A new panel switched to "My Shapes" until its first batch of icons stands, through the event
// loop as the window shows it; with the pictures kept, or none kept (decoded on the workers).
void first_batch(benchmark::State& state, bool cached)
{
    const QString root = fixture().root;
    if (cached)
        fill_cache();
    for (auto _ : state) {
        if (!cached) {
            state.PauseTiming();
            clear_cache();
            state.ResumeTiming();
        }
        auto panel = std::make_unique<PoseShapeLibraryPanel>(nullptr, root);
        panel->kind->setCurrentIndex(panel->kind->findData(QStringLiteral("shapes")));
        run_until([&panel] { return panel->gallery->count() >= 8; });
        state.PauseTiming();
        panel.reset(); // waits for the decodes under way
        state.ResumeTiming();
    }
}
void BM_library_first_batch_cached(benchmark::State& state) { first_batch(state, true); }
void BM_library_first_batch_cold(benchmark::State& state) { first_batch(state, false); }
BENCHMARK(BM_library_first_batch_cached)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_library_first_batch_cold)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// The whole gallery of 400 rows filled through the event loop; the iteration's time is the
// longest turn of the loop meanwhile (a batch, or pictures arriving from the workers).
void longest_stall(benchmark::State& state, bool cached)
{
    const QString root = fixture().root;
    if (cached)
        fill_cache();
    double total_ms = 0.0;
    for (auto _ : state) {
        if (!cached)
            clear_cache();
        auto panel = std::make_unique<PoseShapeLibraryPanel>(nullptr, root);
        const auto begin = Clock::now();
        panel->kind->setCurrentIndex(panel->kind->findData(QStringLiteral("shapes")));
        const Clock::duration longest = run_until([&panel] { return gallery_complete(*panel); });
        total_ms += std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        if (panel->gallery->count() != SHAPES)
            state.SkipWithError("expected every shape");
        state.SetIterationTime(std::chrono::duration<double>(longest).count());
        panel.reset();
    }
    state.counters["fill_ms"] = total_ms / static_cast<double>(state.iterations());
}
void BM_library_longest_stall_cached(benchmark::State& state) { longest_stall(state, true); }
void BM_library_longest_stall_cold(benchmark::State& state) { longest_stall(state, false); }
BENCHMARK(BM_library_longest_stall_cached)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_library_longest_stall_cold)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir folder;
    sandbox = &folder;
    morvane::bench::sandbox_user_folders(folder);
    morvane::bench::default_to_offscreen_platform();
    QApplication app(argc, argv);
    return morvane::bench::run_benchmarks(argc, argv);
}
