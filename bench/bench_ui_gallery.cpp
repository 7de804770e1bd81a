// The project gallery over 200 archives in a folder tree: how soon the first card stands, what a
// search keystroke costs once the descriptions are known, and what one card's thumbnail costs
// against reading and scaling the stored thumbnail alone.
//
// Widgets need a QApplication, so this program brings its own main(); the cache and settings go
// to a temporary folder.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLinearGradient>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

#include "bench_fixtures.h"
#include "core/archive/zip_archive.h"
#include "core/common/image.h"
#include "core/util/json.h"
#include "ui/dialogs/gallery_cards.h"
#include "ui/dialogs/project_manager_dialog.h"

using namespace morvane;

namespace {

QTemporaryDir* sandbox = nullptr;

// A frame of a drawing: a gradient sky, shapes and strokes, as a stored thumbnail shows it.
QImage sample_picture(int width, int height, int seed)
{
    QImage image(width, height, argb32());
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 120, 240));
    sky.setColorAt(1, QColor::fromHsv((seed * 37 + 80) % 360, 160, 120));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (int i = 0; i < 24; ++i) {
        painter.setPen(QPen(QColor::fromHsv((seed * 11 + i * 29) % 360, 200, 200), 1 + i % 6));
        painter.drawEllipse(QPointF((i * 53 + seed * 7) % width, (i * 31 + seed * 3) % height), 10 + i * 2, 8 + i);
        painter.drawLine(QPointF(i * 19 % width, 0), QPointF(width - i * 23 % width, height));
    }
    return image;
}

struct GalleryFixture {
    QString root;
    QString sample; // one archive with its stored thumbnail
    std::unique_ptr<QSettings> settings;

    GalleryFixture()
    {
        root = sandbox->filePath(QStringLiteral("projects"));
        for (int i = 0; i < 200; ++i) {
            const QString folder = QStringLiteral("%1/season%2/episode%3").arg(root).arg(i % 4).arg(i % 10);
            QDir().mkpath(folder);
            const QString path = QStringLiteral("%1/scene_%2.morvane2d").arg(folder).arg(i);
            Json layers = Json::array();
            Json keys = Json::object();
            for (int layer = 0; layer < 4; ++layer) {
                const std::string id = "layer_" + std::to_string(layer);
                layers.push_back(Json{{"id", id}, {"name", "Drawing " + std::to_string(layer + 1)}, {"visible", true}});
                keys[id] = Json::array({0, 12, 24});
            }
            const Json description{{"app", "Morvane 2D"},  {"version", "3.4.273"}, {"projectName", "Scene " + std::to_string(i)},
                                   {"width", 1920},        {"height", 1080},       {"fps", 24},
                                   {"frameStart", 0},      {"frameEnd", 120},      {"currentFrame", 12},
                                   {"layers", layers},     {"keys", keys}};
            ZipWriter writer(path, 3);
            writer.add(QStringLiteral("project.json"), QByteArray::fromStdString(dump_compact_ascii(description)));
            writer.add(QStringLiteral("thumbnail.png"), png_bytes(sample_picture(512, 288, i)));
            writer.add(QStringLiteral("frames/0/layer_0.png"), png_bytes(sample_picture(1920, 1080, i + 1)));
            writer.close();
            if (i == 0)
                sample = path;
        }
        settings = std::make_unique<QSettings>(sandbox->filePath(QStringLiteral("bench.ini")), QSettings::IniFormat);
        settings->setValue(QStringLiteral("projectFolders"), QStringList{root});
    }
};

GalleryFixture& fixture()
{
    static GalleryFixture instance;
    return instance;
}

void clear_cache()
{
    QDir(gallery_cache_folder()).removeRecursively();
}

// Construction to the first card standing and painted (placeholders; every description read
// afresh).
void BM_gallery_first_card(benchmark::State& state)
{
    GalleryFixture& f = fixture();
    for (auto _ : state) {
        auto dialog = std::make_unique<ProjectManagerDialog>(*f.settings);
        dialog->show();
        dialog->gallery->viewport()->repaint();
        state.PauseTiming();
        if (dialog->gallery->count() != 200)
            state.SkipWithError("expected 200 cards");
        dialog.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_gallery_first_card)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Construction to the first card with its picture, the thumbnail cache empty or filled.
void first_picture(benchmark::State& state, bool cached)
{
    GalleryFixture& f = fixture();
    if (cached) {
        ProjectManagerDialog warm(*f.settings);
        while (!warm._thumbnail_queue.empty())
            warm._load_next_thumbnail();
    }
    for (auto _ : state) {
        if (!cached) {
            state.PauseTiming();
            clear_cache();
            state.ResumeTiming();
        }
        auto dialog = std::make_unique<ProjectManagerDialog>(*f.settings);
        dialog->_load_next_thumbnail();
        benchmark::DoNotOptimize(dialog->gallery->item(0)->icon());
        state.PauseTiming();
        dialog.reset(); // waits for a cache write under way
        state.ResumeTiming();
    }
}
void BM_gallery_first_picture_cold(benchmark::State& state) { first_picture(state, false); }
void BM_gallery_first_picture_cached(benchmark::State& state) { first_picture(state, true); }
BENCHMARK(BM_gallery_first_picture_cold)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_gallery_first_picture_cached)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// One search keystroke: folders scanned again, descriptions known from the dialog's cache.
void BM_gallery_search_keystroke(benchmark::State& state)
{
    GalleryFixture& f = fixture();
    ProjectManagerDialog dialog(*f.settings);
    const QStringList texts{QStringLiteral("s"), QStringLiteral("sc"), QStringLiteral("scene 1"), QStringLiteral("")};
    int next = 0;
    for (auto _ : state) {
        dialog.search->setText(texts[next]);
        next = (next + 1) % texts.size();
        benchmark::DoNotOptimize(dialog.gallery->count());
    }
}
BENCHMARK(BM_gallery_search_keystroke)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The reference: open the archive, read "thumbnail.png", decode it and scale it to the card.
void BM_read_and_scale_stored_thumbnail(benchmark::State& state)
{
    GalleryFixture& f = fixture();
    for (auto _ : state) {
        ZipReader reader(f.sample);
        const QImage image = QImage::fromData(reader.read(QStringLiteral("thumbnail.png"), 64 << 20), "PNG");
        benchmark::DoNotOptimize(
            image.scaled(THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}
BENCHMARK(BM_read_and_scale_stored_thumbnail)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// A card's picture: from the archive (the cache file written too), and from the cache.
void card_thumbnail(benchmark::State& state, bool cached)
{
    GalleryFixture& f = fixture();
    ProjectManagerDialog dialog(*f.settings);
    const QString cache = dialog._cache_path(f.sample);
    dialog._thumbnail(f.sample);
    for (auto _ : state) {
        if (!cached) {
            state.PauseTiming();
            QFile::remove(cache);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(ProjectManagerDialog::_card_icon(dialog._thumbnail(f.sample)));
    }
}
void BM_card_thumbnail_from_archive(benchmark::State& state) { card_thumbnail(state, false); }
void BM_card_thumbnail_from_cache(benchmark::State& state) { card_thumbnail(state, true); }
BENCHMARK(BM_card_thumbnail_from_archive)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_card_thumbnail_from_cache)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// What writing a cache file costs the writer thread: the card-sized picture as PNG at Qt's
// quality value 3 (zlib level 9), against Qt's default level.
void cache_write(benchmark::State& state, int quality)
{
    GalleryFixture& f = fixture();
    const QImage image = ProjectManagerDialog(*f.settings)._thumbnail(f.sample);
    for (auto _ : state) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG", quality);
        benchmark::DoNotOptimize(bytes);
    }
}
void BM_cache_write_quality_3(benchmark::State& state) { cache_write(state, 3); }
void BM_cache_write_default_quality(benchmark::State& state) { cache_write(state, -1); }
BENCHMARK(BM_cache_write_quality_3)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_cache_write_default_quality)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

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
