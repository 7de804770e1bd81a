#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <vector>

#include "bench_fixtures.h"
#include "core/common/image.h"
#include "core/common/png_writer.h"

using namespace morvane;

namespace {

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;

enum Kind { STROKES = 0, DENSE_PAINT = 1, FLAT_CEL = 2, BENCH_DRAWING = 3 };

double unit(std::mt19937& gen) { return static_cast<double>(gen() >> 8) / static_cast<double>(1u << 24); }

QPointF somewhere(std::mt19937& gen) { return {unit(gen) * WIDTH, unit(gen) * HEIGHT}; }

// Line art: thin antialiased pencil strokes on transparency.
QImage strokes()
{
    QImage image = empty_image(WIDTH, HEIGHT);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    std::mt19937 gen(11);
    for (int i = 0; i < 160; ++i) {
        QPainterPath path(somewhere(gen));
        for (int j = 0; j < 3; ++j)
            path.cubicTo(somewhere(gen), somewhere(gen), somewhere(gen));
        const int grey = static_cast<int>(unit(gen) * 60);
        painter.setPen(QPen(QColor(grey, grey, grey + 10, 150 + static_cast<int>(unit(gen) * 105)), 1.0 + unit(gen) * 3.0,
                            Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
    }
    return image;
}

// A finished painting: opaque, every pixel covered by soft overlapping dabs, with paper grain.
QImage dense_paint()
{
    QImage image = empty_image(WIDTH, HEIGHT);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, HEIGHT);
    sky.setColorAt(0, QColor(90, 130, 200));
    sky.setColorAt(1, QColor(230, 190, 140));
    painter.fillRect(image.rect(), sky);
    std::mt19937 gen(12);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 2500; ++i) {
        const QPointF c = somewhere(gen);
        const double r = 8 + unit(gen) * 90;
        QRadialGradient dab(c, r);
        const QColor colour = QColor::fromHsv(static_cast<int>(unit(gen) * 359), 80 + static_cast<int>(unit(gen) * 150),
                                              60 + static_cast<int>(unit(gen) * 190));
        QColor edge = colour;
        edge.setAlpha(0);
        QColor centre = colour;
        centre.setAlpha(60 + static_cast<int>(unit(gen) * 140));
        dab.setColorAt(0, centre);
        dab.setColorAt(1, edge);
        painter.setBrush(dab);
        painter.drawEllipse(c, r, r);
    }
    painter.end();
    for (int y = 0; y < HEIGHT; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < WIDTH; ++x) {
            const int grain = static_cast<int>((gen() >> 24) % 7) - 3;
            const QRgb p = line[x];
            line[x] = qRgba(std::clamp(qRed(p) + grain, 0, 255), std::clamp(qGreen(p) + grain, 0, 255),
                            std::clamp(qBlue(p) + grain, 0, 255), 255);
        }
    }
    return image;
}

// A cel: flat colour fills with dark outlines on transparency.
QImage flat_cel()
{
    QImage image = empty_image(WIDTH, HEIGHT);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    std::mt19937 gen(13);
    for (int i = 0; i < 30; ++i) {
        QPainterPath shape(somewhere(gen));
        for (int j = 0; j < 3; ++j)
            shape.cubicTo(somewhere(gen), somewhere(gen), somewhere(gen));
        shape.closeSubpath();
        painter.setPen(QPen(QColor(20, 15, 25), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(QColor::fromHsv(static_cast<int>(unit(gen) * 359), 90 + static_cast<int>(unit(gen) * 120),
                                         170 + static_cast<int>(unit(gen) * 85)));
        painter.drawPath(shape);
    }
    return image;
}

const QImage& drawing(Kind kind)
{
    static const std::vector<QImage> drawings = {strokes(), dense_paint(), flat_cel(), bench::sample_drawing()};
    return drawings[kind];
}

QByteArray qt_quality3(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(3);
    writer.write(image);
    return bytes;
}

struct Reference {
    double seconds = 0;
    double bytes = 0;
};

// Qt's quality-3 figures of each drawing in this run: from its own benchmark when it ran first,
// else measured here.
std::map<int, Reference>& references()
{
    static std::map<int, Reference> table;
    return table;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const Reference& reference(Kind kind)
{
    auto& table = references();
    auto found = table.find(kind);
    if (found != table.end())
        return found->second;
    std::vector<double> times;
    QByteArray bytes;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        bytes = qt_quality3(drawing(kind));
        times.push_back(seconds_since(start));
    }
    std::sort(times.begin(), times.end());
    return table[kind] = Reference{times[1], static_cast<double>(bytes.size())};
}

void check_pixels(benchmark::State& state, const QByteArray& png, Kind kind)
{
    // Qt's pixels do not depend on its quality, so its quick default stands in for quality 3.
    QByteArray reference_png;
    QBuffer buffer(&reference_png);
    buffer.open(QIODevice::WriteOnly);
    drawing(kind).save(&buffer, "PNG");
    QImage ours;
    QImage qt;
    ours.loadFromData(png, "PNG");
    qt.loadFromData(reference_png, "PNG");
    if (ours.convertToFormat(QImage::Format_ARGB32) != qt.convertToFormat(QImage::Format_ARGB32))
        state.SkipWithError("decoded pixels differ from Qt's writer");
}

} // namespace

static void BM_PngQtQuality3(benchmark::State& state)
{
    const Kind kind = static_cast<Kind>(state.range(0));
    const QImage& image = drawing(kind);
    QByteArray png;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        png = qt_quality3(image);
        total += seconds_since(start);
        benchmark::DoNotOptimize(png.constData());
    }
    references()[kind] = Reference{total / static_cast<double>(state.iterations()), static_cast<double>(png.size())};
    state.counters["bytes"] = static_cast<double>(png.size());
}

static void BM_PngOurs(benchmark::State& state)
{
    const Kind kind = static_cast<Kind>(state.range(0));
    const int bands = static_cast<int>(state.range(1));
    const QImage& image = drawing(kind);
    const Reference ref = reference(kind);
    QByteArray png;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        png = write_png(image, bands);
        total += seconds_since(start);
        benchmark::DoNotOptimize(png.constData());
    }
    state.counters["bytes"] = static_cast<double>(png.size());
    state.counters["time_ratio"] = total / static_cast<double>(state.iterations()) / ref.seconds;
    state.counters["size_ratio"] = static_cast<double>(png.size()) / ref.bytes;
    check_pixels(state, png, kind);
}

// Kinds: 0 strokes on transparency, 1 dense painted frame, 2 flat cel, 3 the bench drawing.
static void kinds(benchmark::internal::Benchmark* b)
{
    b->ArgName("kind");
    for (int kind = 0; kind < 4; ++kind)
        b->Arg(kind);
}

static void kinds_and_bands(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"kind", "bands"});
    for (int kind = 0; kind < 4; ++kind)
        for (const int bands : {8, 1})
            b->Args({kind, bands});
}

BENCHMARK(BM_PngQtQuality3)->Apply(kinds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PngOurs)->Apply(kinds_and_bands)->Unit(benchmark::kMillisecond)->UseRealTime();
