#include "bench_fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>

#include <random>

#include "core/common/image.h"

namespace morvane::bench {

QImage sample_drawing(int width, int height)
{
    QImage image = empty_image(width, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    std::mt19937 gen(1234);
    const auto unit = [&gen] { return static_cast<double>(gen() >> 8) / static_cast<double>(1u << 24); };
    for (int i = 0; i < 40; ++i) {
        QPainterPath path(QPointF(unit() * width, unit() * height));
        for (int j = 0; j < 6; ++j)
            path.cubicTo(QPointF(unit() * width, unit() * height), QPointF(unit() * width, unit() * height),
                         QPointF(unit() * width, unit() * height));
        painter.setPen(QPen(QColor::fromHsv(static_cast<int>(unit() * 359), 200, 160), 2.0 + unit() * 10.0,
                            Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
    }
    for (int i = 0; i < 12; ++i) {
        const QPointF c(unit() * width, unit() * height);
        const double r = 30 + unit() * 150;
        painter.setPen(QPen(Qt::black, 4));
        painter.setBrush(QColor::fromHsv(static_cast<int>(unit() * 359), 120, 230, 200));
        painter.drawEllipse(c, r, r);
    }
    return image;
}

std::unique_ptr<RasterProject> layered_project(int layers, QPoint step)
{
    auto project = std::make_unique<RasterProject>(1920, 1080);
    const QImage drawing = sample_drawing();
    for (int i = 0; i < layers; ++i) {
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
