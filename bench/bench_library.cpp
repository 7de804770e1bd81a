#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include <QDir>
#include <QTemporaryDir>

#include "bench_fixtures.h"
#include "core/archive/zip_archive.h"
#include "core/common/image.h"
#include "core/library/builtin_catalogue.h"
#include "core/library/user_library_store.h"
#include "core/util/json.h"

using namespace morvane;

namespace {

constexpr int BUNDLE_SHAPES = 400;
constexpr int SHAPE_SIDE = 432; // noise PNGs of about 650 KiB: 400 of them nearly fill the 256 MiB limit

// A bundle of 400 shapes of incompressible noise, stored (not deflated), just under 256 MiB.
struct BundleFixture {
    QTemporaryDir dir;
    QString path;
    std::int64_t largest_member = 0;
    BundleFixture()
    {
        path = dir.filePath(QStringLiteral("full.mvlib"));
        std::mt19937 random(47);
        Json shapes = Json::array();
        std::vector<std::pair<QString, QByteArray>> members;
        for (int i = 0; i < BUNDLE_SHAPES; ++i) {
            QImage image(SHAPE_SIDE, SHAPE_SIDE, argb32());
            for (int y = 0; y < image.height(); ++y) {
                auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    row[x] = random() | 0xFF000000u;
            }
            const QString name = QStringLiteral("shapes/s%1.png").arg(i);
            members.emplace_back(name, png_bytes(image));
            largest_member = std::max<std::int64_t>(largest_member, members.back().second.size());
            Json shape = Json::object();
            shape["name"] = "Noise";
            shape["file"] = to_std(name);
            shapes.push_back(std::move(shape));
        }
        Json manifest = Json::object();
        manifest["schema"] = LIBRARY_BUNDLE_SCHEMA;
        manifest["version"] = 1;
        manifest["poses"] = Json::array();
        manifest["shapes"] = std::move(shapes);
        ZipWriter writer(path, 0);
        writer.add(QStringLiteral("manifest.json"), QByteArray::fromStdString(dump_pretty_utf8(manifest)));
        for (const auto& [name, data] : members)
            writer.add(name, data, 0);
        writer.close();
    }
};

BundleFixture& bundle()
{
    static BundleFixture instance;
    return instance;
}

} // namespace

// Importing a full bundle into an empty library: time, and the resident memory it takes above
// the baseline at its peak, against one member plus one decoded image.
static void BM_ImportBundle400Shapes(benchmark::State& state)
{
    BundleFixture& f = bundle();
    std::int64_t peak_above = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir root;
        UserLibraryStore store(root.filePath(QStringLiteral("lib")));
        bench::reset_peak_memory();
        const std::int64_t baseline = bench::resident_bytes();
        state.ResumeTiming();
        const LibraryCounts added = store.import_bundle(f.path);
        state.PauseTiming();
        peak_above = std::max(peak_above, bench::peak_resident_bytes() - baseline);
        if (added.shapes != BUNDLE_SHAPES)
            state.SkipWithError("not every shape was imported");
        state.ResumeTiming();
    }
    const double mib = 1024.0 * 1024.0;
    state.counters["bundle_MiB"] = static_cast<double>(QFileInfo(f.path).size()) / mib;
    state.counters["peak_above_MiB"] = static_cast<double>(peak_above) / mib;
    state.counters["member_plus_image_MiB"] =
        static_cast<double>(f.largest_member + std::int64_t(SHAPE_SIDE) * SHAPE_SIDE * 4) / mib;
}
BENCHMARK(BM_ImportBundle400Shapes)->Unit(benchmark::kMillisecond)->Iterations(2);

namespace {

std::vector<QString> catalogue_rows()
{
    std::vector<QString> keys;
    for (const QString& kind : all_builtin_kinds()) {
        for (const Json& item : builtin_items(kind))
            keys.push_back(json_text(item["shapeKey"]));
    }
    return keys;
}

} // namespace

// All 100 rows drawn from an empty cache (71 drawings, the repeated keys served from the cache).
static void BM_RenderBuiltinShapesCold(benchmark::State& state)
{
    const std::vector<QString> rows = catalogue_rows();
    for (auto _ : state) {
        clear_builtin_shape_cache();
        for (const QString& key : rows)
            benchmark::DoNotOptimize(render_builtin_shape(key));
    }
    state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_RenderBuiltinShapesCold)->Unit(benchmark::kMillisecond);

// A second pass over all 100 rows: 71 keys cycle through a cache of 64, so most are drawn again.
static void BM_RenderBuiltinShapesSecondPass(benchmark::State& state)
{
    const std::vector<QString> rows = catalogue_rows();
    clear_builtin_shape_cache();
    for (const QString& key : rows)
        render_builtin_shape(key);
    for (auto _ : state) {
        for (const QString& key : rows)
            benchmark::DoNotOptimize(render_builtin_shape(key));
    }
}
BENCHMARK(BM_RenderBuiltinShapesSecondPass)->Unit(benchmark::kMillisecond);

// A second pass over each category on its own (as a category's thumbnails are drawn): every
// row served from the cache.
static void BM_RenderBuiltinCategorySecondPass(benchmark::State& state)
{
    std::vector<std::vector<QString>> categories;
    for (const QString& kind : all_builtin_kinds()) {
        categories.emplace_back();
        for (const Json& item : builtin_items(kind))
            categories.back().push_back(json_text(item["shapeKey"]));
    }
    for (auto _ : state) {
        for (const std::vector<QString>& keys : categories) {
            state.PauseTiming();
            for (const QString& key : keys)
                render_builtin_shape(key);
            state.ResumeTiming();
            for (const QString& key : keys)
                benchmark::DoNotOptimize(render_builtin_shape(key));
        }
    }
}
BENCHMARK(BM_RenderBuiltinCategorySecondPass)->Unit(benchmark::kMicrosecond);
