/*
 * Provides what the benchmarks share: sample drawings and layered projects, the process
 * environment, the run itself and memory figures read from /proc. A program with its own
 * application must call the two environment functions before constructing it, because Qt reads
 * those variables at start-up. A memory measurement resets the peak, takes the resident size as
 * baseline, does the work and then reads the peak.
 */
#include "bench_fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>

#include <random>

#include "core/common/image.h"
#include "support/drawing_kinds.h"

namespace morvane::bench {

QImage sample_drawing(int width, int height)
{
    return morvane::testing::sample_drawing(width, height);
}

std::unique_ptr<RasterProject> layered_project(int layers, QPoint step)
{
    auto project = std::make_unique<RasterProject>(1920, 1080);
    const QImage drawing = sample_drawing();
    for (int i = 0; i < layers; ++i) {
        // The project starts with one layer, so only later passes add one. With step (10, 5),
        // three layers are shifted by (0, 0), (10, 5) and (20, 10).
        if (i > 0)
            project->add_layer();
        const QString id = project->scene().layers().back().id;
        ImageHandle image = project->edit_image(0, id);
        QPainter painter(image.get());
        painter.drawImage(step * i, drawing);
        painter.end();
        project->mark_dirty(0, id);
    }
    return project;
}

void default_to_offscreen_platform()
{
    // A variable that is set but empty counts as unset here.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

void sandbox_user_folders(const QTemporaryDir& sandbox)
{
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
        const QString folder = sandbox.filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        qputenv(name, QFile::encodeName(folder));
    }
}

int run_benchmarks(int& argc, char** argv)
{
    // Initialize takes the flags it knows out of argv, so whatever is left afterwards is
    // unrecognised.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

double per_iteration_ms(const benchmark::State& state, std::chrono::steady_clock::duration total)
{
    return std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(state.iterations());
}

namespace {

std::int64_t status_bytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // A line such as "VmRSS:   1234 kB" loses its label and padding, and its first word, 1234,
    // times 1024 gives 1263616 bytes. Without a matching line the result is 0.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(qstrlen(field))).trimmed().split(' ').front().toLongLong() * 1024;
    return 0;
}

} // namespace

std::int64_t resident_bytes()
{
    return status_bytes("VmRSS:");
}

std::int64_t peak_resident_bytes()
{
    return status_bytes("VmHWM:");
}

void reset_peak_memory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

namespace {

class Sink : public QObject {
public:
    bool event(QEvent*) override { return true; }
};

} // namespace

void send_ordinary_events(benchmark::State& state)
{
    Sink sink;
    QEvent event(QEvent::User);
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoreApplication::sendEvent(&sink, &event));
}

} // namespace morvane::bench
