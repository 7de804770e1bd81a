// The library window's gallery over 400 user shapes of 4096 x 4096: the time from a rebuild to
// the first batch of icons, and the longest single batch (the longest the event loop waits while
// the gallery fills), with the small pictures in the cache folder and without them.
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

void fill_cache()
{
    PoseShapeLibraryPanel warm(nullptr, fixture().root);
    warm.kind->setCurrentIndex(warm.kind->findData(QStringLiteral("shapes")));
    warm.batch_timer->stop();
    while (warm.pending_count() > 0)
        warm._add_batch();
}

// A new panel switched to "My Shapes" until its first batch of icons stands.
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
        PoseShapeLibraryPanel panel(nullptr, root);
        panel.kind->setCurrentIndex(panel.kind->findData(QStringLiteral("shapes")));
        panel.batch_timer->stop();
        panel._add_batch();
        if (panel.gallery->count() != 8)
            state.SkipWithError("expected a batch of 8");
    }
}
void BM_library_first_batch_cached(benchmark::State& state) { first_batch(state, true); }
void BM_library_first_batch_cold(benchmark::State& state) { first_batch(state, false); }
BENCHMARK(BM_library_first_batch_cached)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_library_first_batch_cold)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The whole gallery filled batch by batch; the iteration's time is its longest batch.
void BM_library_longest_batch_cached(benchmark::State& state)
{
    const QString root = fixture().root;
    fill_cache();
    using Clock = std::chrono::steady_clock;
    double total_ms = 0.0;
    for (auto _ : state) {
        PoseShapeLibraryPanel panel(nullptr, root);
        panel.kind->setCurrentIndex(panel.kind->findData(QStringLiteral("shapes")));
        panel.batch_timer->stop();
        Clock::duration longest{};
        const auto begin = Clock::now();
        while (panel.pending_count() > 0) {
            const auto start = Clock::now();
            panel._add_batch();
            longest = std::max(longest, Clock::now() - start);
        }
        total_ms += std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        if (panel.gallery->count() != SHAPES)
            state.SkipWithError("expected every shape");
        state.SetIterationTime(std::chrono::duration<double>(longest).count());
    }
    state.counters["fill_ms"] = total_ms / static_cast<double>(state.iterations());
}
BENCHMARK(BM_library_longest_batch_cached)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)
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
