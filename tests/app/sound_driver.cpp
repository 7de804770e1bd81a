// Plays a linked WAV file through the program's own playback controller and sound backend on the
// real clock, in steps whose start times it prints (milliseconds since the epoch):
//   sound_driver WAV
// Steps: link; "play" Realtime Cycle from frame 0 for 1.5 s; "stop"; "pingpong" over frames
// 12..35 for 2.2 s; "stop2"; "scrub" from frame 60 to 62, 64, ... every 200 ms; "scrub_end". Then it
// prints every status text, the number of frames published, and ends with 0.

#include <QDateTime>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <vector>

#include "core/project/raster_project.h"
#include "core/sound/qt_sound.h"
#include "core/timeline/playback_controller.h"

using namespace morvane;

namespace {

void mark(const char* name)
{
    std::printf("event %s %lld\n", name, static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
    std::fflush(stdout);
}

void set_mode(RasterProject& project, const QString& mode)
{
    SceneSettings settings = project.scene().settings();
    settings.playback_mode = mode;
    project.replace_settings(settings);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: sound_driver WAV\n");
        return 2;
    }
    RasterProject project(64, 64, 24);
    project.set_frame_range(0, 95);
    project.set_playback_range(0, 95);
    PlaybackServices services;
    services.sound = make_system_playback_sound();
    PlaybackController playback(project, std::move(services));
    QStringList statuses;
    int frames = 0;
    QObject::connect(&playback, &PlaybackController::audio_status_changed, &app,
                     [&statuses](const QString& text) { statuses << text; });
    QObject::connect(&playback, &PlaybackController::frame_changed, &app, [&frames](int) { ++frames; });

    // Each step runs `after` ms after the one before it.
    struct Step {
        int after;
        std::function<void()> run;
    };
    std::vector<Step> steps;
    steps.push_back({0, [&] { playback.link_audio(QString::fromLocal8Bit(argv[1])); }});
    // Time for the player to load.
    steps.push_back({1500, [&] {
                         project.set_current_frame(0);
                         mark("play");
                         playback.start();
                     }});
    steps.push_back({1500, [&] {
                         playback.stop();
                         mark("stop");
                     }});
    steps.push_back({1200, [&] {
                         set_mode(project, QStringLiteral("Ping Pong"));
                         project.set_playback_range(12, 35);
                         project.set_current_frame(12);
                         mark("pingpong");
                         playback.start();
                     }});
    steps.push_back({2200, [&] {
                         playback.stop();
                         mark("stop2");
                     }});
    steps.push_back({600, [&] {
                         project.set_current_frame(60);
                         mark("scrub");
                         playback.begin_scrub();
                     }});
    for (int frame = 60; frame <= 70; frame += 2)
        steps.push_back({200, [&playback, frame] { playback.scrub_to_frame(frame); }});
    steps.push_back({200, [&] {
                         playback.end_scrub();
                         mark("scrub_end");
                     }});
    steps.push_back({800, [&] {
                         playback.shutdown();
                         for (const QString& text : statuses)
                             std::printf("status %s\n", qPrintable(text));
                         std::printf("frames %d\n", frames);
                         std::fflush(stdout);
                         QCoreApplication::quit();
                     }});

    std::function<void(size_t)> run_from = [&](size_t index) {
        if (index >= steps.size())
            return;
        QTimer::singleShot(steps[index].after, &app, [&, index] {
            steps[index].run();
            run_from(index + 1);
        });
    };
    run_from(0);
    return app.exec();
}
