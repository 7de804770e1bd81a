// The timeline strip painted into a 1920 x 160 image over 200 layers of 2 000 keys each (staggered,
// so that about 4 000 frames are keys of some layer), every tenth key of each layer drawn, and a
// linked sound of 20 000 peaks: the full strip, the region one playhead step repaints, and a
// rebuild of the minimap band. One 24 fps frame is 41.7 ms, and playback repaints the strip
// every frame.
//
// Widgets need a QApplication, so this program brings its own main(), which points the settings
// and data folders at a temporary folder first.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QTemporaryDir>

#include <memory>
#include <set>

#include "bench_fixtures.h"
#include "core/common/image.h"
#include "core/project/raster_project.h"
#include "ui/timeline/timeline_widget.h"

using namespace morvane;
using morvane::bench::default_to_offscreen_platform;
using morvane::bench::run_benchmarks;
using morvane::bench::sandbox_user_folders;

namespace {

constexpr int LAYERS = 200;
constexpr int KEYS = 2000;

struct Strip {
    Strip() : project(64, 64)
    {
        project.set_frame_range(0, 2 * KEYS + LAYERS);
        project.set_playback_range(0, 2 * KEYS + LAYERS);
        QImage dot(8, 8, QImage::Format_ARGB32_Premultiplied);
        dot.fill(Qt::red);
        const QByteArray red = png_bytes(dot);
        while (int(project.scene().layers().size()) < LAYERS)
            project.add_layer();
        int index = 0;
        for (const Layer& layer : std::vector<Layer>(project.scene().layers())) {
            std::set<int> keys;
            for (int k = 0; k < KEYS; ++k)
                keys.insert(index + 2 * k);
            project.set_layer_keys(layer.id, keys);
            for (int k = 0; k < KEYS; k += 10)
                project.set_frame_encoded(index + 2 * k, layer.id, red);
            ++index;
        }
        SceneSettings settings = project.scene().settings();
        settings.audio_path = QStringLiteral("/sounds/voice.wav");
        settings.audio_duration_ms = 60000;
        settings.audio_waveform.resize(20000);
        for (std::size_t i = 0; i < settings.audio_waveform.size(); ++i)
            settings.audio_waveform[i] = double(i % 97) / 96.0;
        project.replace_settings(settings);
        project.set_current_frame(40);

        strip = std::make_unique<TimelineWidget>(project);
        strip->resize(1920, 160);
        strip->offset = 20;
        strip->sync_range();
        image = QImage(1920, 160, QImage::Format_ARGB32_Premultiplied);
        paint(QRegion(0, 0, 1920, 160)); // the band caches are warm from here on
    }

    void paint(const QRegion& region)
    {
        QPainter painter(&image);
        strip->paint_strip(painter, region);
    }

    RasterProject project;
    std::unique_ptr<TimelineWidget> strip;
    QImage image;
};

Strip& shared_strip()
{
    static Strip strip;
    return strip;
}

void BM_timeline_full_paint(benchmark::State& state)
{
    Strip& s = shared_strip();
    const QRegion all(0, 0, 1920, 160);
    for (auto _ : state) {
        s.paint(all);
        benchmark::DoNotOptimize(s.image.constBits());
    }
}
BENCHMARK(BM_timeline_full_paint)->Unit(benchmark::kMillisecond);

// What update_frame_transition(40, 41) asks for: both columns, 7 px wider on each side, over the
// whole height, and the minimap strip.
void BM_timeline_frame_transition(benchmark::State& state)
{
    Strip& s = shared_strip();
    const TimelineBands b = s.strip->bands();
    QRegion region;
    for (int frame : {40, 41})
        region += QRect(s.strip->x_for_frame(frame) - 7, 0, s.strip->cell_width() + 14, 160);
    region += QRect(0, b.minimap_top, 1920, b.minimap + 2);
    for (auto _ : state) {
        s.paint(region);
        benchmark::DoNotOptimize(s.image.constBits());
    }
}
BENCHMARK(BM_timeline_frame_transition)->Unit(benchmark::kMillisecond);

void BM_timeline_minimap_rebuild(benchmark::State& state)
{
    Strip& s = shared_strip();
    const int height = s.strip->bands().minimap;
    for (auto _ : state) {
        QImage band = s.strip->_minimap_image(1920, height);
        benchmark::DoNotOptimize(band.constBits());
    }
    state.counters["union_keys"] = double(s.project.scene().union_keys().size());
}
BENCHMARK(BM_timeline_minimap_rebuild)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    default_to_offscreen_platform();
    QTemporaryDir sandbox;
    sandbox_user_folders(sandbox);
    QApplication app(argc, argv);
    return run_benchmarks(argc, argv);
}
