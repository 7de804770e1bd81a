#include <benchmark/benchmark.h>

#include <QDir>
#include <QPainter>
#include <QTemporaryDir>

#include "bench_fixtures.h"
#include "core/common/image.h"
#include "core/archive/project_archive.h"
#include "core/project/raster_project.h"

using namespace morvane;

namespace {

constexpr int KEYS = 240;

// 240 keys of 1080p drawings, saved once; eight distinct drawings shared round the keys so that
// preparing the project does not dominate the run.
struct ArchiveFixture {
    QTemporaryDir dir;
    QString path;
    ArchiveFixture()
    {
        path = dir.filePath(QStringLiteral("bench.morvane2d"));
        RasterProject project(1920, 1080, 24);
        project.frame_end = KEYS - 1;
        const QString id = project.layers().front().id;
        std::vector<QByteArray> drawings;
        for (int i = 0; i < 8; ++i) {
            QImage image = bench::sample_drawing();
            QPainter painter(&image);
            painter.fillRect(QRect(i * 50, 0, 40, 40), Qt::black);
            painter.end();
            drawings.push_back(png_bytes(image));
        }
        for (int frame = 0; frame < KEYS; ++frame)
            project.set_frame_encoded(frame, id, drawings[frame % drawings.size()]);
        save_project(project, path);
    }
};

ArchiveFixture& fixture()
{
    static ArchiveFixture instance;
    return instance;
}

} // namespace

static void BM_OpenProject240Keys(benchmark::State& state)
{
    const QString path = fixture().path;
    for (auto _ : state) {
        auto project = load_project(path);
        benchmark::DoNotOptimize(project.get());
    }
}
BENCHMARK(BM_OpenProject240Keys)->Unit(benchmark::kMillisecond);

static void BM_SaveProject240KeysAsNew(benchmark::State& state)
{
    ArchiveFixture& f = fixture();
    auto project = load_project(f.path);
    const QString target = f.dir.filePath(QStringLiteral("copy.morvane2d"));
    for (auto _ : state) {
        // Every drawing comes from the previous archive and is copied as stored.
        state.PauseTiming();
        project = load_project(f.path);
        state.ResumeTiming();
        save_project(*project, target);
    }
}
BENCHMARK(BM_SaveProject240KeysAsNew)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_SaveProject240KeysFromMemory(benchmark::State& state)
{
    ArchiveFixture& f = fixture();
    const QString target = f.dir.filePath(QStringLiteral("memory.morvane2d"));
    auto source = load_project(f.path);
    std::vector<std::pair<FrameKey, QByteArray>> items = source->encoded().items();
    for (auto _ : state) {
        // Every drawing held in memory: each one is deflated into the new archive.
        state.PauseTiming();
        RasterProject project(1920, 1080, 24);
        project.frame_end = KEYS - 1;
        const QString id = project.layers().front().id;
        for (const auto& [key, bytes] : items)
            project.set_frame_encoded(key.frame, id, bytes);
        state.ResumeTiming();
        save_project(project, target);
    }
}
BENCHMARK(BM_SaveProject240KeysFromMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_SaveAfterOneStroke(benchmark::State& state)
{
    ArchiveFixture& f = fixture();
    const QString target = f.dir.filePath(QStringLiteral("stroke.morvane2d"));
    auto project = load_project(f.path);
    save_project(*project, target);
    const QString id = project->layers().front().id;
    int frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const ImageHandle image = project->edit_image(frame, id);
        QPainter painter(image.get());
        painter.setPen(QPen(Qt::red, 6));
        painter.drawLine(100, 100 + frame, 900, 500);
        painter.end();
        project->mark_dirty(frame, id);
        frame = (frame + 17) % KEYS;
        state.ResumeTiming();
        // Includes encoding the one changed drawing.
        save_project(*project, target);
    }
}
BENCHMARK(BM_SaveAfterOneStroke)->Unit(benchmark::kMillisecond)->Iterations(3);
