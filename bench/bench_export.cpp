#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bench_fixtures.h"
#include "core/export/png_export.h"
#include "core/export/web_export.h"

using namespace morvane;

namespace {

constexpr int FRAMES = 240;
// Qt's writer is ten times slower; it writes a fifth of the frames, compared by frames per second.
constexpr int REFERENCE_FRAMES = 48;
constexpr double FRAME_BYTES = 1920.0 * 1080.0 * 4.0;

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
        for (int k = 0; k < REFERENCE_FRAMES; ++k) {
            QImageWriter writer(QDir(folder.path()).filePath(sequence_frame_file_name(k)), "png");
            writer.setQuality(3);
            writer.write(frame(k, false));
        }
        bytes = folder_bytes(folder.path());
    }
    state.counters["fps"] = benchmark::Counter(double(REFERENCE_FRAMES) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["MB"] = double(bytes) * FRAMES / REFERENCE_FRAMES / 1e6;
}

// Peak memory is reported in frames above what the process held before: the eight source drawings
// are made first, so that they do not count.
void BM_PngSequence(benchmark::State& state)
{
    const int writers = static_cast<int>(state.range(0));
    FrameLoop loop;
    loop.render = [](int k) { return frame(k, false); };
    qint64 bytes = 0;
    std::int64_t peak = 0;
    frame(0, false);
    for (auto _ : state) {
        QTemporaryDir folder;
        bench::reset_peak_memory();
        const std::int64_t before = bench::resident_bytes();
        write_png_sequence(folder.path(), 0, FRAMES - 1, writers, loop);
        peak = std::max(peak, bench::peak_resident_bytes() - before);
        bytes = folder_bytes(folder.path());
    }
    state.counters["fps"] = benchmark::Counter(double(FRAMES) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["MB"] = double(bytes) / 1e6;
    state.counters["peak_frames"] = double(peak) / FRAME_BYTES;
}

// Collection and writing of both web files; range(0) 1 when every frame is distinct.
void BM_WebExports(benchmark::State& state)
{
    const bool distinct = state.range(0) != 0;
    FrameLoop loop;
    loop.render = [distinct](int k) { return frame(k, distinct); };
    qint64 lottie = 0;
    qint64 page = 0;
    std::int64_t peak = 0;
    frame(0, false);
    for (auto _ : state) {
        QTemporaryDir folder;
        bench::reset_peak_memory();
        const std::int64_t before = bench::resident_bytes();
        const CollectResult collected = collect_embedded_frames(0, FRAMES - 1, MAX_PNG_WRITERS, loop);
        const WebScene scene{1920, 1080, 24.0, 0, FRAMES - 1};
        save_lottie(folder.filePath("scene.json"), scene, collected.frames);
        save_webgl_page(folder.filePath("page.html"), scene, collected.frames);
        lottie = QFileInfo(folder.filePath("scene.json")).size();
        page = QFileInfo(folder.filePath("page.html")).size();
        peak = std::max(peak, bench::peak_resident_bytes() - before);
    }
    state.counters["lottie_MB"] = double(lottie) / 1e6;
    state.counters["page_MB"] = double(page) / 1e6;
    // Against the larger file: the frames are held encoded while both are written.
    state.counters["peak_per_output"] = double(peak) / double(std::max(lottie, page));
}

} // namespace

BENCHMARK(BM_PngSequenceQtQuality3)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PngSequence)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_WebExports)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
