/*
 * Times opening, saving and reading project archives of several sizes, beside `cp` and Python's
 * zipfile where a reference is wanted. The large archives are built once, on first use, in
 * temporary directories held by function-local statics; the benchmarks load from there and save to
 * other names in the same directory. Preparation inside a loop runs with the library's timer
 * paused. Where a benchmark compares two jobs it also sums steady_clock times by hand and reports
 * their ratio, since the library keeps only one time per benchmark.
 */
#include <benchmark/benchmark.h>

#include <chrono>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include "bench_fixtures.h"
#include "core/common/image.h"
#include "core/archive/project_archive.h"
#include "core/archive/zip_archive.h"
#include "core/project/raster_project.h"
#include "core/util/json.h"

using namespace morvane;

namespace {

// Also the modulus that wraps the frame counters of the save benchmarks, so that the frame they
// edit always has a key.
constexpr int KEYS = 240;

// 240 keys of 1080p drawings, saved once; eight distinct drawings shared round the keys so that
// preparing the project does not dominate the run.
struct ArchiveFixture {
    // Deletes itself and its contents when destroyed, so the files the benchmarks save beside the
    // archive go with it.
    QTemporaryDir dir;
    QString path;
    ArchiveFixture()
    {
        path = dir.filePath(QStringLiteral("bench.morvane2d"));
        RasterProject project(1920, 1080, 24);
        project.set_frame_range(project.scene().frame_start(), KEYS - 1);
        const QString id = project.scene().layers().front().id;
        std::vector<QByteArray> drawings;
        for (int i = 0; i < 8; ++i) {
            QImage image = bench::sample_drawing();
            QPainter painter(&image);
            // The square moves 50 px to the right per drawing, which is what makes the eight PNGs
            // differ.
            painter.fillRect(QRect(i * 50, 0, 40, 40), Qt::black);
            painter.end();
            drawings.push_back(png_bytes(image));
        }
        // Frame 9 takes drawings[1], for example; each drawing ends up on 30 of the 240 keys.
        for (int frame = 0; frame < KEYS; ++frame)
            project.set_frame_encoded(frame, id, drawings[frame % drawings.size()]);
        save_project(project, path);
    }
};

// Built on the first call. The callers ask for it before their timing loop, so the preparation is
// never timed, and a run that selects none of them does not pay for it.
ArchiveFixture& fixture()
{
    static ArchiveFixture instance;
    return instance;
}

} // namespace

static void BM_OpenProject240Keys(benchmark::State& state)
{
    const QString path = fixture().path;
    for (auto _ : state) {
        // The project dies at the end of the iteration, so the figure covers its destruction as
        // well as the load.
        auto project = load_project(path);
        benchmark::DoNotOptimize(project.get());
    }
}
BENCHMARK(BM_OpenProject240Keys)->Unit(benchmark::kMillisecond);

static void BM_SaveProject240KeysAsNew(benchmark::State& state)
{
    ArchiveFixture& f = fixture();
    auto project = load_project(f.path);
    const QString target = f.dir.filePath(QStringLiteral("copy.morvane2d"));
    for (auto _ : state) {
        // Every drawing comes from the previous archive and is copied as stored.
        state.PauseTiming();
        // Reloaded each time so that every save starts from a project in the same just-opened
        // state. The assignment also destroys the previous project, here outside the timing.
        project = load_project(f.path);
        state.ResumeTiming();
        save_project(*project, target);
    }
}
// The fixed count bounds the untimed reloads: left free, the library would repeat until the timed
// saves alone had lasted long enough.
BENCHMARK(BM_SaveProject240KeysAsNew)->Unit(benchmark::kMillisecond)->Iterations(3);

namespace {

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `cp` of the archive file, the reference of a save: the time of one whole copy, in seconds.
double cp_seconds(const QString& from, const QString& to)
{
    // With the old copy gone, cp creates a new file each time instead of overwriting an existing
    // one.
    QFile::remove(to);
    QProcess cp;
    // The clock starts before the process does, so launching cp counts towards the copy. Elapsed
    // time is needed here, as the work is done in a child process.
    const auto start = std::chrono::steady_clock::now();
    cp.start(QStringLiteral("cp"), {from, to});
    // -1 waits without limit; the default gives up after 30 s and would return a time for an
    // unfinished copy.
    cp.waitForFinished(-1);
    return seconds_since(start);
}

} // namespace

static void BM_SaveAfterOneStroke(benchmark::State& state)
{
    ArchiveFixture& f = fixture();
    const QString target = f.dir.filePath(QStringLiteral("stroke.morvane2d"));
    const QString copy = f.dir.filePath(QStringLiteral("cp.morvane2d"));
    auto project = load_project(f.path);
    // Puts a file at the target before the loop: the first cp needs something to copy, and every
    // timed save then meets an existing archive.
    save_project(*project, target);
    const QString id = project->scene().layers().front().id;
    int frame = 0;
    double saving = 0;
    double copying = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const ImageHandle image = project->edit_image(frame, id);
        QPainter painter(image.get());
        painter.setPen(QPen(Qt::red, 6));
        painter.drawLine(100, 100 + frame, 900, 500);
        painter.end();
        project->mark_dirty(frame, id);
        // 17 and 240 share no factor, so all keys come up before one repeats. The five iterations
        // edit frames 0, 17, 34, 51 and 68, each for the first time.
        frame = (frame + 17) % KEYS;
        // Copies the archive as the previous save left it, while the timer is paused, so that the
        // library's figure holds the save alone.
        copying += cp_seconds(target, copy);
        state.ResumeTiming();
        // Includes encoding the one changed drawing.
        const auto start = std::chrono::steady_clock::now();
        save_project(*project, target);
        saving += seconds_since(start);
    }
    state.counters["cp_ms"] = 1000 * copying / static_cast<double>(state.iterations());
    // A ratio of sums over all iterations: 1.0 means that a save takes as long as a plain copy,
    // 0.5 half as long.
    state.counters["x_cp"] = saving / copying;
}
BENCHMARK(BM_SaveAfterOneStroke)->Unit(benchmark::kMillisecond)->Iterations(5);

// The first save of a new project whose drawings are all held in memory (no file at the target
// yet: the previous iteration's file is removed first, as cp_seconds removes its copy), and in
// turn a save after one stroke of a project read from its archive: their ratio within one run.
static void BM_FirstSaveFromMemory(benchmark::State& state)
{
    ArchiveFixture& f = fixture();
    const QString target = f.dir.filePath(QStringLiteral("memory.morvane2d"));
    const QString stroked = f.dir.filePath(QStringLiteral("stroked.morvane2d"));
    // Held by value, because the project it is read from is a temporary that dies with this
    // statement. The bytes are already encoded, so refilling a project in the loop encodes
    // nothing.
    const std::vector<std::pair<FrameKey, QByteArray>> items = load_project(f.path)->encoded().items();
    auto opened = load_project(f.path);
    save_project(*opened, stroked);
    const QString opened_id = opened->scene().layers().front().id;
    int frame = 0;
    double first = 0;
    double stroke = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);
        // Made anew in each iteration, since a project that has been saved once can no longer show
        // a first save. It is destroyed at the end of the iteration, with the library's timer
        // running but outside both sums kept by hand.
        RasterProject project(1920, 1080, 24);
        project.set_frame_range(project.scene().frame_start(), KEYS - 1);
        const QString id = project.scene().layers().front().id;
        for (const auto& [key, bytes] : items)
            project.set_frame_encoded(key.frame, id, bytes);
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        save_project(project, target);
        first += seconds_since(start);

        state.PauseTiming();
        const ImageHandle image = opened->edit_image(frame, opened_id);
        QPainter painter(image.get());
        painter.setPen(QPen(Qt::blue, 6));
        painter.drawLine(100, 100 + frame, 900, 500);
        painter.end();
        opened->mark_dirty(frame, opened_id);
        frame = (frame + 17) % KEYS;
        state.ResumeTiming();
        start = std::chrono::steady_clock::now();
        save_project(*opened, stroked);
        stroke += seconds_since(start);
    }
    // The library's own figure for this benchmark covers both saves together; only these counters
    // tell them apart.
    state.counters["first_ms"] = 1000 * first / static_cast<double>(state.iterations());
    state.counters["stroke_ms"] = 1000 * stroke / static_cast<double>(state.iterations());
    state.counters["x_stroke"] = first / stroke;
}
BENCHMARK(BM_FirstSaveFromMemory)->Unit(benchmark::kMillisecond)->Iterations(5);

namespace {

// 1 000 drawings of line art at 1080p, and the time Python's zipfile takes to read the same
// entries (measured inside Python, without its start-up).
struct ManyDrawings {
    QTemporaryDir dir;
    QString path;
    ManyDrawings()
    {
        path = dir.filePath(QStringLiteral("many.morvane2d"));
        RasterProject project(1920, 1080, 24);
        project.set_frame_range(project.scene().frame_start(), 999);
        const QString id = project.scene().layers().front().id;
        std::vector<QByteArray> drawings;
        for (int i = 0; i < 16; ++i) {
            QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
            // A QImage made from a size alone has uninitialised pixels, so the fill must come
            // before any painting.
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor(20, 20, 60), 4));
            // The drawing number i shifts the start of each line to the right and raises its end,
            // so no two of the sixteen drawings are alike. The ends stay inside the image: the
            // rightmost is at x = 300 + 41 * 29 = 1489.
            for (int line = 0; line < 30; ++line)
                painter.drawLine(100 + 37 * line + i, 80, 300 + 41 * line, 1000 - 13 * i);
            painter.end();
            drawings.push_back(png_bytes(image));
        }
        for (int frame = 0; frame < 1000; ++frame)
            project.set_frame_encoded(frame, id, drawings[frame % drawings.size()]);
        save_project(project, path);
    }
};

double python_read_seconds(const QString& archive)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys,time,zipfile\n"
                                 "z=zipfile.ZipFile(sys.argv[1])\n"
                                 "names=[n for n in z.namelist() if n.startswith('frames/')]\n"
                                 "t=time.perf_counter()\n"
                                 "for n in names: z.read(n)\n"
                                 "print(time.perf_counter()-t)\n"),
                  archive});
    python.waitForFinished(-1);
    // The script prints one number, in seconds. Output that does not parse as one, such as the
    // empty output when python3 cannot start, gives 0.
    return python.readAllStandardOutput().trimmed().toDouble();
}

} // namespace

static void BM_ReadEveryDrawing1000(benchmark::State& state)
{
    static ManyDrawings many;
    auto project = load_project(many.path);
    const std::vector<FrameKey> keys = project->encoded().keys();
    double ours = 0;
    double python = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Summing the sizes gives each read a result that is used, so the compiler cannot drop the
        // reads.
        std::size_t bytes = 0;
        for (const FrameKey& key : keys)
            bytes += static_cast<std::size_t>(project->encoded().at(key).size());
        ours += seconds_since(start);
        benchmark::DoNotOptimize(bytes);
        state.PauseTiming();
        // Runs in turn with our own reads, so that a change in the machine's load during the run
        // touches both sides of the ratio.
        python += python_read_seconds(many.path);
        state.ResumeTiming();
    }
    state.counters["python_ms"] = 1000 * python / static_cast<double>(state.iterations());
    state.counters["x_python"] = ours / python;
}
BENCHMARK(BM_ReadEveryDrawing1000)->Unit(benchmark::kMillisecond)->Iterations(5);

// An archive of 20 000 drawing entries (20 layers of 1 000 keys), small drawings.
static void BM_OpenArchive20000Entries(benchmark::State& state)
{
    // Declared before path, whose initialiser writes into it; being static, it needs no capture in
    // the lambda.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("entries.morvane2d"));
        RasterProject project(640, 360, 24);
        project.set_frame_range(project.scene().frame_start(), 999);
        QImage image(640, 360, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(200, 30, 30, 255));
        const QByteArray png = png_bytes(image);
        // Counts up to 20 layers in total, because a new project already has at least one.
        while (project.scene().layers().size() < 20)
            project.add_layer();
        for (const Layer& layer : project.scene().layers())
            for (int frame = 0; frame < 1000; ++frame)
                project.set_frame_encoded(frame, layer.id, png);
        save_project(project, file);
        return file;
    }();
    for (auto _ : state) {
        auto project = load_project(path);
        benchmark::DoNotOptimize(project.get());
    }
}
BENCHMARK(BM_OpenArchive20000Entries)->Unit(benchmark::kMillisecond);

// A description with n camera keys: opening grows with n, not with its square.
static void BM_OpenDescriptionMembers(benchmark::State& state)
{
    const int members = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("members.morvane2d"));
    {
        // This block ends before the timing, so the JSON tree and the writer are gone and the
        // archive is complete when the first load reads it.
        Json json = Json::object();
        json["width"] = 640;
        json["height"] = 360;
        json["fps"] = 24;
        json["frameStart"] = 0;
        // The last frame of the largest run: 100 000 members use frames 0 to 99999.
        json["frameEnd"] = 99999;
        json["layers"] = Json::array({Json::object({{"id", "layer_aaaaaaaaaaaa"}, {"name", "Ink"}})});
        Json keys = Json::object();
        for (int frame = 0; frame < members; ++frame) {
            CameraState camera;
            camera.pan_x = frame;
            append_member(keys, std::to_string(frame), camera.to_json());
        }
        json["cameraKeys"] = std::move(keys);
        ZipWriter writer(path, 3);
        writer.add(QStringLiteral("project.json"), QByteArray::fromStdString(dump_compact_ascii(json)));
        writer.close();
    }
    for (auto _ : state) {
        auto project = load_project(path);
        benchmark::DoNotOptimize(project.get());
    }
    // Pairs this run's time with its n, from which the library fits one curve through the three
    // sizes.
    state.SetComplexityN(members);
}
// From 10 000 to 100 000 keys n log n predicts about 12.5 times the time (10 * 5 / 4), while a
// square would take 100 times, so the two are easy to tell apart in the fit.
BENCHMARK(BM_OpenDescriptionMembers)
    ->Arg(10000)
    ->Arg(80000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);
