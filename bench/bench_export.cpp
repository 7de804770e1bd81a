#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

#include <vector>

#include "bench_fixtures.h"
#include "core/export/png_export.h"
#include "core/export/web_export.h"

using namespace morvane;

namespace {

constexpr int FRAMES = 48;

// Eight 1080p drawings that the frames cycle through; with `distinct`, every frame differs from
// the others in one pixel, so that no two embed as one.
QImage frame(int k, bool distinct)
{
    static const std::vector<QImage> drawings = [] {
        std::vector<QImage> made;
        const QImage base = bench::sample_drawing();
        for (int i = 0; i < 8; ++i) {
            QImage shifted(base.size(), QImage::Format_ARGB32_Premultiplied);
            shifted.fill(Qt::white);
            QPainter painter(&shifted);
            painter.drawImage(QPoint(i * 24, i * 12), base);
            made.push_back(shifted);
        }
        return made;
    }();
    QImage image = drawings[static_cast<std::size_t>(k % 8)];
    if (distinct)
        reinterpret_cast<QRgb*>(image.scanLine(0))[k] = qRgb(k, 0, 0);
    return image;
}

qint64 folder_bytes(const QString& path)
{
    qint64 total = 0;
    for (const QFileInfo& file : QDir(path).entryInfoList(QDir::Files))
        total += file.size();
    return total;
}

// Qt's writer at quality 3 on one thread: the reference.
void BM_PngSequenceQtQuality3(benchmark::State& state)
{
    qint64 bytes = 0;
    for (auto _ : state) {
        QTemporaryDir folder;
        for (int k = 0; k < FRAMES; ++k) {
            QImageWriter writer(QDir(folder.path()).filePath(sequence_frame_file_name(k)), "png");
            writer.setQuality(3);
            writer.write(frame(k, false));
        }
        bytes = folder_bytes(folder.path());
    }
    state.counters["fps"] = benchmark::Counter(double(FRAMES) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["MB"] = double(bytes) / 1e6;
}

void BM_PngSequence(benchmark::State& state)
{
    const int writers = static_cast<int>(state.range(0));
    FrameLoop loop;
    loop.render = [](int k) { return frame(k, false); };
    qint64 bytes = 0;
    for (auto _ : state) {
        QTemporaryDir folder;
        write_png_sequence(folder.path(), 0, FRAMES - 1, writers, loop);
        bytes = folder_bytes(folder.path());
    }
    state.counters["fps"] = benchmark::Counter(double(FRAMES) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["MB"] = double(bytes) / 1e6;
}

// Collection and writing of both web files; range(0) 1 when every frame is distinct.
void BM_WebExports(benchmark::State& state)
{
    const bool distinct = state.range(0) != 0;
    FrameLoop loop;
    loop.render = [distinct](int k) { return frame(k, distinct); };
    qint64 lottie = 0;
    qint64 page = 0;
    for (auto _ : state) {
        QTemporaryDir folder;
        const CollectResult collected = collect_embedded_frames(0, FRAMES - 1, MAX_PNG_WRITERS, loop);
        const WebScene scene{1920, 1080, 24.0, 0, FRAMES - 1};
        save_lottie(folder.filePath("scene.json"), scene, collected.frames);
        save_webgl_page(folder.filePath("page.html"), scene, collected.frames);
        lottie = QFileInfo(folder.filePath("scene.json")).size();
        page = QFileInfo(folder.filePath("page.html")).size();
    }
    state.counters["lottie_MB"] = double(lottie) / 1e6;
    state.counters["page_MB"] = double(page) / 1e6;
}

} // namespace

BENCHMARK(BM_PngSequenceQtQuality3)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PngSequence)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_WebExports)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
