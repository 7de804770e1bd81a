/*
 * Times PNG encoding and decoding of a fixed set of drawings against Qt and checks that both sides
 * yield the same pixels. The two encode benchmarks share a per-kind table of Qt's time and size:
 * the Qt run stores its figures there, and the write_png run divides by them, measuring the entry
 * first when it is absent, so that it can also be run alone. The decode benchmark needs no table,
 * because it times both readers within the same iteration. The drawings are built together on
 * first use and handed out by reference.
 */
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
#include "support/drawing_kinds.h"
#include "core/common/image.h"
#include "core/common/png_writer.h"

using namespace morvane;

namespace {


using Kind = int;

// Kind is used as an index with no range check, so it must lie in 0 to DRAWING_KINDS - 1. The
// vector is not changed once built, so the returned reference stays valid for the rest of the run.
const QImage& drawing(Kind kind)
{
    static const std::vector<QImage> drawings = [] {
        std::vector<QImage> made;
        for (int kind = 0; kind < testing::DRAWING_KINDS; ++kind)
            made.push_back(testing::drawing_of_kind(static_cast<testing::DrawingKind>(kind)));
        return made;
    }();
    return drawings[kind];
}

// PNG is lossless, so the quality number trades encoding time against file size, a low one asking
// for stronger compression.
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
    // The mean over the iterations when BM_PngQtQuality3 stored it, the median of three encodes
    // when reference() did.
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

// Must be called outside a timed loop, as a missing entry costs three full encodes. Map entries
// keep their address when others are added, so the returned reference survives later insertions.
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
        // BM_PngOurs has fetched the drawing before it calls here, so building the drawings does
        // not fall into the first sample.
        bytes = qt_quality3(drawing(kind));
        times.push_back(seconds_since(start));
    }
    std::sort(times.begin(), times.end());
    // The middle of the three sorted times, so that one disturbed run does not count: 40, 52 and
    // 41 ms sort to 40, 41 and 52, and 41 is kept.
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
    // Both are brought to one format first, since images of different formats compare unequal even
    // when they look the same. Bytes that cannot be decoded leave a null image, which also differs
    // from Qt's.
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
    // The library may call this function several times while it looks for an iteration count; each
    // call overwrites the entry, so the last one stands.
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
    // Below 1 means faster than Qt: 0.3 s over 10 iterations is 0.03 s each, and against a
    // reference of 0.06 s that gives 0.5.
    state.counters["time_ratio"] = total / static_cast<double>(state.iterations()) / ref.seconds;
    state.counters["size_ratio"] = static_cast<double>(png.size()) / ref.bytes;
    check_pixels(state, png, kind);
}

// One stored drawing decoded by the program (image_from_png) and by Qt's loadFromData, in turns
// within each iteration; the time is the program's, time_ratio its share of Qt's.
static void BM_PngDecode(benchmark::State& state)
{
    const Kind kind = static_cast<Kind>(state.range(0));
    const QImage& image = drawing(kind);
    const QByteArray png = png_bytes(image);
    double ours_total = 0;
    double qt_total = 0;
    QImage ours;
    QImage qt;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        qt.loadFromData(png, "PNG");
        qt_total += seconds_since(start);
        benchmark::DoNotOptimize(qt.constBits());
        start = std::chrono::steady_clock::now();
        ours = image_from_png(png, image.width(), image.height());
        const double seconds = seconds_since(start);
        ours_total += seconds;
        // Only this span is reported, which is why the benchmark is registered with UseManualTime;
        // Qt's decode in the same iteration stays out of it.
        state.SetIterationTime(seconds);
        benchmark::DoNotOptimize(ours.constBits());
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours_total / n * 1e3;
    state.counters["qt_ms"] = qt_total / n * 1e3;
    state.counters["time_ratio"] = ours_total / qt_total;
    // Only Qt's image is converted, so the program's reader must deliver the argb32() format
    // itself to pass.
    if (ours != qt.convertToFormat(argb32()))
        state.SkipWithError("decoded pixels differ from Qt's reader");
}

// Kinds: 0 strokes on transparency, 1 dense painted frame, 2 flat cel, 3 the bench drawing.
static void kinds(benchmark::internal::Benchmark* b)
{
    b->ArgName("kind");
    // The bound may not exceed DRAWING_KINDS, because drawing() indexes with these values.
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

// Registered ahead of BM_PngOurs, so that in a full run in the default order the reference table
// is filled before it is read.
BENCHMARK(BM_PngQtQuality3)->Apply(kinds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PngOurs)->Apply(kinds_and_bands)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PngDecode)->Apply(kinds)->Unit(benchmark::kMillisecond)->UseManualTime();
