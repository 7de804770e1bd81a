// The exported files read by the tools people use: PNGs by a decoder of their own (Python's zlib),
// the Lottie document by lottie-web and the WebGL page by Chromium, with and without WebGL.

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "core/export/png_export.h"
#include "core/export/web_export.h"
#include "core/util/json.h"
#include "support/test_environment.h"

using namespace morvane;

namespace {

// Mean difference per channel (0..255) of two images, both premultiplied, so that the colour of
// pixels that are almost transparent weighs as little as it shows.
double mean_difference(const QImage& a, const QImage& b)
{
    // The largest possible mean makes any limit fail, and the loops below never read past the
    // smaller image. A screenshot that could not be loaded has no size and ends here too.
    if (a.size() != b.size())
        return 255.0;
    // Both images get the same byte order with four bytes per pixel, so bytes at the same index
    // belong to the same channel.
    const QImage pa = a.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const QImage pb = b.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    double sum = 0;
    for (int y = 0; y < pa.height(); ++y) {
        const uchar* ra = pa.constScanLine(y);
        const uchar* rb = pb.constScanLine(y);
        for (int i = 0; i < pa.width() * 4; ++i)
            sum += std::abs(int(ra[i]) - int(rb[i]));
    }
    // For 160 by 90 pixels there are 57600 channel values, so the limit of 1.5 used below allows a
    // total difference of 86400. Slight rounding everywhere passes, while a wrong or shifted
    // picture adds up.
    return sum / (pa.width() * pa.height() * 4.0);
}

// Frames with a transparent band, a translucent gradient and a square that moves.
QImage scene_frame(int frame, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(250, 40, 10, 110));
    gradient.setColorAt(1, QColor(10, 90, 240, 255));
    // The top fifth stays transparent, 18 rows of 90. The rectangle reaches below the image and is
    // clipped there.
    painter.fillRect(QRect(0, size.height() / 5, size.width(), size.height()), gradient);
    painter.setBrush(QColor(30, 210, 60));
    painter.setPen(Qt::NoPen);
    // The circle moves 9 pixels right per frame, and the bar below moves 3 pixels up. Frame 14,
    // the highest drawn, has the circle from x 130 to 152, still inside a width of 160.
    painter.drawEllipse(QRectF(4 + frame * 9, 6, 22, 22));
    painter.fillRect(QRect(size.width() - 20, size.height() - 14 - frame * 3, 14, 10), QColor(255, 255, 255, 200));
    return image;
}

// The frame as the page shows it: over the page's own background.
QImage over_page(const QImage& frame)
{
    QImage shown(frame.size(), QImage::Format_ARGB32_Premultiplied);
    // The fill is opaque, so the result has no transparency left, like a page on screen.
    shown.fill(QColor(0x11, 0x11, 0x11));
    QPainter painter(&shown);
    painter.drawImage(0, 0, frame);
    return shown;
}

// The environment variable wins and is taken without a check; otherwise the search path is tried
// under two names. The result is empty when none is found.
QString chromium_program()
{
    const QString given = qEnvironmentVariable("MORVANE_CHROMIUM");
    if (!given.isEmpty())
        return given;
    for (const char* name : {"chromium", "chromium-browser"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

} // namespace

// Plays real exports through outside programs. The browser tests collect frames, save a document,
// describe the wanted steps in a JSON plan and hand it to play, then check the report and the
// screenshots the plan asked for. The folder and the browser's path are shared by the tests, which
// keep apart by using different file names.
class ExportReadersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void pngs_read_by_an_independent_decoder();
    void lottie_played_by_lottie_web();
    void webgl_page_in_chromium_data();
    void webgl_page_in_chromium();
    void webgl_page_timing_and_buttons();

private:
    // Runs the browser on a plan; the report, or a failed test.
    std::optional<Json> play(Json plan);
    // Saves as Lottie or as a WebGL page and returns the path, or an empty string when saving
    // failed.
    QString write_web_files(const EmbeddedFrames& frames, const WebScene& scene, const QString& name, bool lottie);
    EmbeddedFrames collect(int first, int last, QSize size, std::function<QImage(int)> render);

    QTemporaryDir _folder;
    // Set by initTestCase, which QtTest runs before the other slots.
    QString _chromium;
};

// A failure here keeps the other tests from running, so a missing tool shows up as a failed run
// with a hint and not as a silent skip.
void ExportReadersTest::initTestCase()
{
    QVERIFY(_folder.isValid());
    _chromium = chromium_program();
    QVERIFY2(!_chromium.isEmpty(), "Chromium is missing: scripts/install-deps installs it (Debian's chromium).");
    // The macro has to be a string literal, because it is joined to the rest of the path at
    // compile time.
    QVERIFY2(QFile::exists(QStringLiteral(MORVANE_WEB_CHECKS "/node_modules/playwright-core/package.json"))
                 && QFile::exists(QStringLiteral(MORVANE_WEB_CHECKS "/node_modules/lottie-web/package.json")),
             "tests/web/node_modules is missing: scripts/install-deps installs it from tests/web/package-lock.json.");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty(), "node is missing: scripts/install-deps installs it.");
}

std::optional<Json> ExportReadersTest::play(Json plan)
{
    // The plan is taken by value, so this key does not reach the caller's copy.
    plan["chromium"] = to_std(_chromium);
    // The counter gives each run a plan file of its own: plan_1.json, plan_2.json and so on.
    static int count = 0;
    const QString plan_path = _folder.filePath(QStringLiteral("plan_%1.json").arg(++count));
    QFile file(plan_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::fromStdString(dump_pretty_utf8(plan))) < 0)
        return std::nullopt;
    // Closing writes out what is still buffered, so node reads the whole plan.
    file.close();
    QProcess node;
    node.start(QStringLiteral("node"), {QStringLiteral(MORVANE_WEB_CHECKS "/play_export.mjs"), plan_path});
    // This is also false when node could not be started.
    if (!node.waitForFinished(120000)) {
        node.kill();
        // Waiting after the kill lets the process end before its QProcess object is destroyed.
        node.waitForFinished(5000);
        qWarning("the browser did not finish within two minutes");
        return std::nullopt;
    }
    // The whole output is parsed as one JSON document, so the script may print nothing but the
    // report there; messages belong on the error stream.
    const QByteArray out = node.readAllStandardOutput();
    if (node.exitCode() != 0) {
        qWarning("node failed: %s %s", out.constData(), node.readAllStandardError().constData());
        return std::nullopt;
    }
    auto report = parse_json(out);
    if (!report)
        qWarning("no report: %s %s", out.constData(), node.readAllStandardError().constData());
    return report;
}

// The size goes unused because the render function already knows it. Three workers encode the
// frames.
EmbeddedFrames ExportReadersTest::collect(int first, int last, QSize, std::function<QImage(int)> render)
{
    FrameLoop loop;
    loop.render = std::move(render);
    CollectResult result = collect_embedded_frames(first, last, 3, loop);
    return result.frames;
}

QString ExportReadersTest::write_web_files(const EmbeddedFrames& frames, const WebScene& scene, const QString& name,
                                           bool lottie)
{
    const QString path = _folder.filePath(name);
    const QString error = lottie ? save_lottie(path, scene, frames) : save_webgl_page(path, scene, frames);
    return error.isEmpty() ? path : QString();
}

void ExportReadersTest::pngs_read_by_an_independent_decoder()
{
    // Sizes that exercise every row filter and odd row lengths; opaque, translucent and noisy.
    QList<QImage> frames;
    for (const QSize size : {QSize(1, 1), QSize(37, 23), QSize(160, 90)})
        frames << scene_frame(1, size);
    QImage noise(97, 61, QImage::Format_ARGB32_Premultiplied);
    // A fixed seed gives the same noise on every run. The unsigned arithmetic wraps at 32 bits,
    // which is well defined.
    quint32 state = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            // The first 20 rows keep a random alpha and the rest are made opaque. Premultiplying
            // is needed because this format expects no colour value above its alpha.
            row[x] = qPremultiply(state | (y < 20 ? 0u : 0xff000000u));
        }
    }
    frames << noise;

    QDir folder(_folder.filePath(QStringLiteral("sequence")));
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    FrameLoop loop;
    // Frames -2 to 1 map to list entries 0 to 3, so the noise image is frame 1 and negative
    // numbers are covered as well.
    loop.render = [&](int frame) { return frames[frame + 2]; };
    QCOMPARE(write_png_sequence(folder.path(), -2, 1, 2, loop).outcome, PngSequenceResult::Outcome::Written);
    const QString current = folder.filePath(current_frame_file_name(7));
    QVERIFY(save_png(current, frames[2], 0)); // the current-frame export's banded form

    // After the script come pairs of an input PNG and the raw file to write, so one Python process
    // decodes all five images.
    QStringList arguments{QStringLiteral(MORVANE_PNG_DECODE)};
    QStringList expected_names;
    for (int frame = -2; frame <= 1; ++frame)
        expected_names << folder.filePath(sequence_frame_file_name(frame));
    expected_names << current;
    for (const QString& png : expected_names)
        arguments << png << png + QStringLiteral(".rgba");
    QProcess python;
    python.start(QStringLiteral("python3"), arguments);
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());

    // The order has to match expected_names: the four sequence frames, then the current frame,
    // which used entry 2 again.
    QList<QImage> expected = frames;
    expected << frames[2];
    for (int i = 0; i < expected_names.size(); ++i) {
        QFile raw(expected_names[i] + QStringLiteral(".rgba"));
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray bytes = raw.readAll();
        // PNG stores colours that are not premultiplied, so the expected pixels are converted to
        // that form.
        const QImage want = expected[i].convertToFormat(QImage::Format_RGBA8888);
        // The raw file starts with width and height, four bytes each with the highest first. The
        // cast to quint8 matters where char is signed: the width 160 is stored as 00 00 00 A0, and
        // A0 would otherwise be read as -96.
        const auto be32 = [&](int at) {
            return (quint32(quint8(bytes[at])) << 24) | (quint32(quint8(bytes[at + 1])) << 16)
                | (quint32(quint8(bytes[at + 2])) << 8) | quint32(quint8(bytes[at + 3]));
        };
        QCOMPARE(QSize(int(be32(0)), int(be32(4))), want.size());
        QByteArray pixels;
        // Rows are copied at their exact length of width times 4, so padding between scan lines
        // could not get in.
        for (int y = 0; y < want.height(); ++y)
            pixels.append(reinterpret_cast<const char*>(want.constScanLine(y)), want.width() * 4);
        QVERIFY2(bytes.mid(8) == pixels, qPrintable(expected_names[i])); // exactly the program's pixels
    }
}

void ExportReadersTest::lottie_played_by_lottie_web()
{
    const QSize size(160, 90);
    // Frame 3 holds frame 1's drawing: one shared asset.
    const auto render = [&](int frame) { return scene_frame(frame == 13 ? 11 : frame, size); };
    const EmbeddedFrames frames = collect(10, 14, size, render);
    // The five frames are drawn as 10, 11, 12, 11 and 14, which makes four different pictures.
    QCOMPARE(frames.payloads.size(), std::size_t(4));
    const QString path = write_web_files(frames, WebScene{size.width(), size.height(), 24.0, 10, 14},
                                         QStringLiteral("scene.json"), true);
    QVERIFY(!path.isEmpty());

    Json plan = Json::object();
    plan["mode"] = "lottie";
    plan["file"] = to_std(path);
    plan["width"] = size.width();
    plan["height"] = size.height();
    plan["steps"] = Json::array();
    // Steps count from the document's start, so 3 is scene frame 13, the one that reuses an
    // earlier drawing.
    for (const int k : {0, 2, 3, 4})
        plan["steps"].push_back(Json::object({{"frame", k}, {"shot", to_std(_folder.filePath(QStringLiteral("lottie_%1.png").arg(k)))}}));
    const auto report = play(plan);
    QVERIFY(report);
    QVERIFY2((*report)["errors"].empty(), (*report)["errors"].dump().c_str());
    // Both ends count: 14 - 10 + 1.
    QCOMPARE((*report)["totalFrames"].get<double>(), 5.0);
    for (const int k : {0, 2, 3, 4}) {
        const QImage shot(_folder.filePath(QStringLiteral("lottie_%1.png").arg(k)));
        // The screenshot is compared with the bare frame, transparency included, and not with a
        // page background as in the WebGL test.
        const double difference = mean_difference(shot, render(10 + k));
        QVERIFY2(difference <= 1.5, qPrintable(QStringLiteral("frame %1 differs by %2").arg(k).arg(difference)));
    }
}

// The same checks run once with WebGL and once with it turned off.
void ExportReadersTest::webgl_page_in_chromium_data()
{
    QTest::addColumn<bool>("webgl");
    QTest::newRow("WebGL") << true;
    QTest::newRow("2D fallback") << false;
}

void ExportReadersTest::webgl_page_in_chromium()
{
    QFETCH(bool, webgl);
    const QSize size(160, 90);
    const double fps = 12.0;
    const auto render = [&](int frame) { return scene_frame(frame == -1 ? -3 : frame + 3, size); };
    const EmbeddedFrames frames = collect(-3, 1, size, render);
    const QString path = write_web_files(frames, WebScene{size.width(), size.height(), fps, -3, 1},
                                         QStringLiteral("page.html"), false);
    QVERIFY(!path.isEmpty());

    Json plan = Json::object();
    plan["mode"] = "page";
    plan["file"] = to_std(path);
    plan["webgl"] = webgl;
    plan["width"] = size.width();
    plan["height"] = size.height();
    plan["steps"] = Json::array();
    const QList<int> offsets{0, 2, 4};
    for (const int k : offsets) {
        // The added half aims at the middle of a frame's time, so rounding cannot tip it into a
        // neighbour. At 12 frames per second, k = 2 gives 208.3 ms, and that frame lasts from
        // 166.7 to 250 ms.
        plan["steps"].push_back(Json::object({{"at", (k + 0.5) * 1000.0 / fps}}));
        plan["steps"].push_back(
            Json::object({{"shot", to_std(_folder.filePath(QStringLiteral("page_%1_%2.png").arg(webgl).arg(k)))}}));
    }
    const auto report = play(plan);
    QVERIFY(report);
    QVERIFY2((*report)["errors"].empty(), (*report)["errors"].dump().c_str());
    // Without this check the fallback row could pass while still drawing with WebGL, or the other
    // way round.
    QCOMPARE((*report)["webgl"].get<bool>(), webgl);
    QCOMPARE(json_text((*report)["title"]), QStringLiteral("Morvane 2D WebGL Animation"));
    for (int i = 0; i < offsets.size(); ++i) {
        const int k = offsets[i];
        // Each offset added two steps, a time and a screenshot, so its time step is at 2 * i. The
        // status shows scene numbers: k = 4 reads "Frame 1 / 1", where the second number is the
        // last frame and not a count.
        QCOMPARE(json_text((*report)["steps"][std::size_t(2 * i)]["status"]),
                 QStringLiteral("Frame %1 / 1").arg(k - 3));
        // The flag is part of the name, so the two rows do not overwrite each other's screenshots.
        const QImage shot(_folder.filePath(QStringLiteral("page_%1_%2.png").arg(webgl).arg(k)));
        const double difference = mean_difference(shot, over_page(render(k - 3)));
        QVERIFY2(difference <= 1.5, qPrintable(QStringLiteral("frame %1 differs by %2").arg(k).arg(difference)));
    }
}

// All steps act on one loaded page in order, so each expected row depends on those before it, and
// a step put in between changes the ones that follow.
void ExportReadersTest::webgl_page_timing_and_buttons()
{
    const QSize size(16, 16);
    const auto render = [&](int frame) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // Hues 15 degrees apart give 24 different colours, from 0 to 345, all within the valid
        // range below 360.
        image.fill(QColor::fromHsv(frame * 15, 200, 220));
        return image;
    };
    const EmbeddedFrames frames = collect(0, 23, size, render);
    const QString path = write_web_files(frames, WebScene{size.width(), size.height(), 24.0, 0, 23},
                                         QStringLiteral("timing.html"), false);
    QVERIFY(!path.isEmpty());

    // One frame lasts about 41.7 ms and the loop 1000 ms, so 1000 + 7.5 periods is 31.5 periods,
    // and 31 - 24 = 7. A click on restart leaves the old status until the next time step, which is
    // why the same time is given again after it. The last restart happens at 5000 plus one period,
    // so 5000 + 4.5 periods is 3.5 periods later and shows frame 3.
    const double period = 1000.0 / 24.0;
    // (step, status after it, play button after it)
    const std::vector<std::tuple<Json, QString, QString>> steps{
        {Json::object({{"at", 0.0}}), "Frame 0 / 23", "Pause"},
        {Json::object({{"at", 23.5 * period}}), "Frame 23 / 23", "Pause"},
        {Json::object({{"at", 24.5 * period}}), "Frame 0 / 23", "Pause"}, // around again
        {Json::object({{"at", 1000.0 + 7.5 * period}}), "Frame 7 / 23", "Pause"},
        {Json::object({{"click", "play"}}), "Frame 7 / 23", "Play"},
        {Json::object({{"at", 5000.0}}), "Frame 7 / 23", "Play"}, // paused: the picture stays
        {Json::object({{"click", "play"}}), "Frame 7 / 23", "Pause"},
        {Json::object({{"at", 5000.0 + period}}), "Frame 8 / 23", "Pause"}, // goes on from 7
        {Json::object({{"click", "restart"}}), "Frame 8 / 23", "Pause"},
        {Json::object({{"at", 5000.0 + period}}), "Frame 0 / 23", "Pause"},
        {Json::object({{"click", "play"}}), "Frame 0 / 23", "Play"},
        {Json::object({{"click", "restart"}}), "Frame 0 / 23", "Pause"}, // restart also resumes
        {Json::object({{"at", 5000.0 + 4.5 * period}}), "Frame 3 / 23", "Pause"},
    };
    Json plan = Json::object();
    plan["mode"] = "page";
    plan["file"] = to_std(path);
    plan["webgl"] = true;
    plan["width"] = size.width();
    plan["height"] = size.height();
    plan["steps"] = Json::array();
    for (const auto& step : steps)
        plan["steps"].push_back(std::get<0>(step));
    const auto report = play(plan);
    QVERIFY(report);
    QVERIFY2((*report)["errors"].empty(), (*report)["errors"].dump().c_str());
    // The report holds one entry per step in the same order, so the index pairs them.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Json& seen = (*report)["steps"][i];
        // Status and button are joined into one text, so a mismatch shows both at once.
        QCOMPARE(json_text(seen["status"]) + QStringLiteral(" | ") + json_text(seen["button"]),
                 std::get<1>(steps[i]) + QStringLiteral(" | ") + std::get<2>(steps[i]));
    }
}

MORVANE_TEST_MAIN(ExportReadersTest)
#include "test_export_readers.moc"
