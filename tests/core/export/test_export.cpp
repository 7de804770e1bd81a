/*
 * Runs the export code directly and compares its output with exact expected values: file names,
 * job order, PNG files on disk, shared frame payloads, and the text of the Lottie and WebGL
 * documents. Most of the frame tests pass a FrameLoop of lambdas to the function under test; the
 * lambdas supply pictures and note which frames were rendered, reported or asked about. Pictures
 * come from test_frame, which draws the same image for the same number, so a frame can be drawn
 * again for comparison instead of being kept. Each test that writes files makes its own temporary
 * folder, so the tests share no state and can run in any order.
 */
#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <future>

#include "core/export/in_order_jobs.h"
#include "core/export/png_export.h"
#include "core/export/web_export.h"
#include "core/util/json.h"
#include "support/test_environment.h"

using namespace morvane;

namespace {

// A frame that differs from its neighbours: a moving square over a gradient, half transparent
// at the top.
QImage test_frame(int frame, int width = 48, int height = 32)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(255, 0, 0, 90));
    gradient.setColorAt(1, QColor(0, 80, 255, 255));
    painter.fillRect(QRect(0, height / 4, width, height), gradient);
    // The square moves 5 pixels per frame and wraps at the width: with 48 columns frame 9 starts
    // at x 45 and frame 10 at 50 % 48 = 2. As 5 and 48 share no factor, a position comes back only
    // after 48 frames, so the runs below never repeat a picture by accident.
    painter.fillRect(QRect((frame * 5) % width, 4, 10, 10), QColor(20, 200, 40));
    return image;
}

// QImage's comparison takes the pixel format into account, so both sides are brought to one format
// that is not premultiplied before they are compared.
QImage straight(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// QtTest runs each private slot as a test of its own. A slot ending in _data fills a table, and
// the slot of the same name without the ending runs once per row. The moc include at the end is
// needed because this Q_OBJECT class is declared in a .cpp file.
class ExportTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void frame_file_names_data();
    void frame_file_names();
    void chosen_names_data();
    void chosen_names();
    void withdrawn_jobs_never_run();
    void sequence_writes_each_frame_in_order();
    void sequence_stops_at_a_failed_write();
    void sequence_cancel();
    void distinct_frames_by_digest_then_bytes();
    void collect_embedded_frames();
    void lottie_document();
    void webgl_page();
    void saves_replace_the_target_only_when_complete();
};

// The numbers are padded with zeros to four places for a single frame and to six for a sequence.
void ExportTest::frame_file_names_data()
{
    QTest::addColumn<int>("frame");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("sequence");
    QTest::newRow("zero") << 0 << "frame_0000.png" << "frame_000000.png";
    QTest::newRow("ten") << 10 << "frame_0010.png" << "frame_000010.png";
    // The minus sign takes one of the places: -5 becomes "-005" in four and "-00005" in six.
    QTest::newRow("negative") << -5 << "frame_-005.png" << "frame_-00005.png";
    // The width is a minimum, so longer numbers are never cut.
    QTest::newRow("wide") << 1234567 << "frame_1234567.png" << "frame_1234567.png";
    QTest::newRow("wide negative") << -123456 << "frame_-123456.png" << "frame_-123456.png";
}

void ExportTest::frame_file_names()
{
    QFETCH(int, frame);
    QFETCH(QString, current);
    QFETCH(QString, sequence);
    QCOMPARE(current_frame_file_name(frame), current);
    QCOMPARE(sequence_frame_file_name(frame), sequence);
}

// Lottie and WebGL names swap a foreign extension for their own, while PNG names add ".png" after
// whatever is there.
void ExportTest::chosen_names_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("lottie");
    QTest::addColumn<QString>("webgl");
    QTest::addColumn<QString>("png");
    QTest::newRow("other extension") << "/d/scene.txt" << "/d/scene.json" << "/d/scene.html" << "/d/scene.txt.png";
    QTest::newRow("no extension") << "/d/scene" << "/d/scene.json" << "/d/scene.html" << "/d/scene.png";
    // An extension that already fits is matched in any case and keeps the spelling it was given.
    QTest::newRow("own extension") << "/d/a.JSON" << "/d/a.JSON" << "/d/a.html" << "/d/a.JSON.png";
    // Both .htm and .html count as the WebGL page's own extension.
    QTest::newRow("htm") << "/d/page.htm" << "/d/page.json" << "/d/page.htm" << "/d/page.htm.png";
    QTest::newRow("png any case") << "/d/f.PNG" << "/d/f.json" << "/d/f.html" << "/d/f.PNG";
    // A dot in a folder name must not be taken for the start of an extension, or the path would be
    // cut at "/d".
    QTest::newRow("dotted folder") << "/d.x/scene" << "/d.x/scene.json" << "/d.x/scene.html" << "/d.x/scene.png";
    // A name that starts with its only dot has no extension, so nothing is removed.
    QTest::newRow("leading dot") << "/d/.scene" << "/d/.scene.json" << "/d/.scene.html" << "/d/.scene.png";
    QTest::newRow("last of two") << "/d/a.b.c" << "/d/a.b.json" << "/d/a.b.html" << "/d/a.b.c.png";
}

void ExportTest::chosen_names()
{
    QFETCH(QString, chosen);
    QFETCH(QString, lottie);
    QFETCH(QString, webgl);
    QFETCH(QString, png);
    QCOMPARE(lottie_file_name(chosen), lottie);
    QCOMPARE(webgl_file_name(chosen), webgl);
    QCOMPARE(png_file_name(chosen), png);
}

void ExportTest::withdrawn_jobs_never_run()
{
    // The promises are declared outside the inner block so that they outlive the jobs, which still
    // use them while the block's end waits for the worker.
    std::promise<void> release;
    std::promise<void> started;
    // A shared future can be copied into the lambda; a plain one would make the lambda move-only.
    std::shared_future<void> released = release.get_future().share();
    std::atomic_int ran{0};
    {
        InOrderJobs<int> jobs(1);
        jobs.submit(0, [released, &started, &ran] {
            started.set_value();
            released.wait(); // holds the only worker
            return ++ran;
        });
        // With the one worker held by job 0, these two can only queue.
        jobs.submit(1, [&ran] { return ++ran; });
        jobs.submit(2, [&ran] { return ++ran; });
        QVERIFY(jobs.full());
        // Job 0 must be running before the withdrawal. If it were still queued it would be
        // withdrawn as well, and the count would end at 0 instead of 1.
        started.get_future().wait();
        jobs.withdraw();
        // Job 0 is still blocked here, so a withdrawn job that is running no longer counts as
        // held.
        QVERIFY(jobs.empty());
        // This must come before the block ends, or the wait there would never finish.
        release.set_value();
    } // waits for the running one
    QCOMPARE(ran.load(), 1);

    // Results come back in submission order, and a throwing job gives no result.
    InOrderJobs<int> jobs(4);
    // Four workers share six jobs, so jobs may finish out of turn while take_oldest still has to
    // give 0 to 5.
    for (int i = 0; i < 6; ++i)
        jobs.submit(i, [i] {
            if (i == 3)
                throw std::runtime_error("no");
            return i * 10;
        });
    for (int i = 0; i < 6; ++i) {
        const auto [tag, result] = jobs.take_oldest();
        QCOMPARE(tag, i);
        // The job that throws keeps its place: tag 3 comes back in turn with an empty result, and
        // the exception does not reach the caller.
        QCOMPARE(result.has_value(), i != 3);
        if (result)
            QCOMPARE(*result, i * 10);
    }
}

void ExportTest::sequence_writes_each_frame_in_order()
{
    QTemporaryDir folder;
    // A file of the same name is replaced.
    QFile old(QDir(folder.path()).filePath(QStringLiteral("frame_000011.png")));
    // Frame 11 lies within 10 to 17, so the first round meets this file.
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();

    // One worker, fewer workers than the eight frames, and more workers than frames must all give
    // the same result. The second and third rounds also write over the files of the round before.
    for (const int workers : {1, 6, 40}) {
        // These lists have no lock, so the test relies on render and done being called one at a
        // time.
        QList<int> rendered;
        QList<int> done;
        FrameLoop loop;
        loop.render = [&](int frame) {
            rendered << frame;
            return test_frame(frame);
        };
        loop.done = [&](int frame) { done << frame; };
        const PngSequenceResult result = write_png_sequence(folder.path(), 10, 17, workers, loop);
        QCOMPARE(result.outcome, PngSequenceResult::Outcome::Written);
        const QList<int> frames{10, 11, 12, 13, 14, 15, 16, 17};
        QCOMPARE(rendered, frames);
        QCOMPARE(done, frames);
        for (const int frame : frames) {
            const QImage read(QDir(folder.path()).filePath(sequence_frame_file_name(frame)));
            QCOMPARE(straight(read), straight(test_frame(frame))); // transparency kept
        }
    }
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 8); // no temporary file is left
}

void ExportTest::sequence_stops_at_a_failed_write()
{
    QTemporaryDir folder;
    // A folder in the place of frame 3's file makes that write fail.
    QVERIFY(QDir(folder.path()).mkdir(sequence_frame_file_name(3)));
    for (const int workers : {1, 3}) {
        int rendered = 0;
        QList<int> done;
        FrameLoop loop;
        loop.render = [&](int frame) {
            ++rendered;
            return test_frame(frame);
        };
        loop.done = [&](int frame) { done << frame; };
        // Frames 0 to 3 make four renders, and the bound below allows two more per worker: 6 with
        // one worker and 10 with three, far from the 40 of a full run.
        const PngSequenceResult result = write_png_sequence(folder.path(), 0, 39, workers, loop);
        QCOMPARE(result.outcome, PngSequenceResult::Outcome::Failed);
        QCOMPARE(result.failed_frame, 3);
        // Frames before the failed one are still reported, in order. With three workers later
        // frames may be finished too, but they are not reported.
        QCOMPARE(done, (QList<int>{0, 1, 2}));
        // Rendering stops once the failure is seen: at most the frames in flight beyond it.
        QVERIFY2(rendered <= 4 + 2 * workers, qPrintable(QString::number(rendered)));
        QVERIFY(!QFile::exists(QDir(folder.path()).filePath(sequence_frame_file_name(39))));
    }
}

void ExportTest::sequence_cancel()
{
    QTemporaryDir folder;
    // Cancel before frame 2: it is never rendered, and nothing is reported after the cancel.
    int asked = 0;
    FrameLoop loop;
    loop.render = [](int frame) { return test_frame(frame); };
    // The counter makes the third question the first one answered with true, so frames 0 and 1
    // pass.
    loop.cancelled = [&] { return ++asked > 2; };
    QList<int> done;
    loop.done = [&](int frame) { done << frame; };
    PngSequenceResult result = write_png_sequence(folder.path(), 0, 9, 6, loop);
    QCOMPARE(result.outcome, PngSequenceResult::Outcome::Cancelled);
    // The question is asked once per frame, and not again after a true answer.
    QCOMPARE(asked, 3);
    // With six workers, frames 0 and 1 are handed over without waiting for their results, so
    // neither was reported before the cancel.
    QVERIFY(done.isEmpty());
    QVERIFY(!QFile::exists(QDir(folder.path()).filePath(sequence_frame_file_name(2))));

    // A cancel that comes once every frame is handed over stops nothing.
    asked = 0;
    // Three frames use up three questions; a fourth would be answered with true.
    loop.cancelled = [&] { return ++asked > 3; };
    result = write_png_sequence(folder.path(), 0, 2, 6, loop);
    QCOMPARE(result.outcome, PngSequenceResult::Outcome::Written);
    for (int frame = 0; frame <= 2; ++frame)
        QVERIFY(QFile::exists(QDir(folder.path()).filePath(sequence_frame_file_name(frame))));
}

void ExportTest::distinct_frames_by_digest_then_bytes()
{
    DistinctFrames distinct;
    const QList<QByteArray> frames{"a", "a", "b", "a", "c", "b"};
    for (const QByteArray& frame : frames)
        distinct.add(frame);
    QCOMPARE(distinct.frames().payloads, (std::vector<QByteArray>{"a", "b", "c"}));
    // Entries are payload indexes in order of first appearance: a is 0, b is 1 and c is 2, so a,
    // a, b, a, c, b gives 0, 0, 1, 0, 2, 1.
    QCOMPARE(distinct.frames().frames, (std::vector<int>{0, 0, 1, 0, 2, 1}));

    // Equal digests never join different bytes.
    DistinctFrames colliding([](const QByteArray&) { return QByteArray("same"); });
    // Here each frame has the same digest, so only comparing the bytes can tell them apart.
    for (const QByteArray& frame : frames)
        colliding.add(frame);
    QCOMPARE(colliding.frames().payloads, (std::vector<QByteArray>{"a", "b", "c"}));
    QCOMPARE(colliding.frames().frames, (std::vector<int>{0, 0, 1, 0, 2, 1}));
}

void ExportTest::collect_embedded_frames()
{
    FrameLoop loop;
    QList<int> done;
    loop.done = [&](int frame) { done << frame; };

    // Ten identical frames share one payload.
    loop.render = [](int) { return test_frame(0); };
    // The namespace is spelled out because inside this class the plain name finds the test slot,
    // which hides the function.
    CollectResult result = morvane::collect_embedded_frames(5, 14, 3, loop);
    QVERIFY(result.ok());
    QCOMPARE(result.frames.payloads.size(), std::size_t(1));
    // Both ends count, so 5 to 14 is ten frames. The list is indexed from 0, whereas done receives
    // the scene's own numbers, starting with 5.
    QCOMPARE(result.frames.frames, std::vector<int>(10, 0));
    QCOMPARE(done.size(), 10);
    QCOMPARE(done.front(), 5);
    QCOMPARE(QImage::fromData(result.frames.payloads[0], "PNG").convertToFormat(QImage::Format_ARGB32),
             straight(test_frame(0)));

    // A held drawing between two others.
    loop.render = [](int frame) { return test_frame(frame == 2 ? 0 : frame); };
    result = morvane::collect_embedded_frames(0, 3, 2, loop);
    // Frame 2 finds frame 0's payload again, so frame 3 gets index 2 and not 3.
    QCOMPARE(result.frames.frames, (std::vector<int>{0, 1, 0, 2}));

    // A frame that cannot be encoded ends the collection with nothing collected.
    loop.render = [](int frame) { return frame == 2 ? QImage() : test_frame(frame); };
    result = morvane::collect_embedded_frames(0, 5, 2, loop);
    QCOMPARE(result.error, QStringLiteral("A rendered frame could not be encoded as PNG"));
    QVERIFY(result.frames.payloads.empty());

    // Cancel.
    int asked = 0;
    loop.render = [](int frame) { return test_frame(frame); };
    loop.cancelled = [&] { return ++asked > 3; };
    result = morvane::collect_embedded_frames(0, 9, 2, loop);
    QVERIFY(result.cancelled);
    // Three frames pass before the cancel, yet none of them is handed back.
    QVERIFY(result.frames.frames.empty());
}

void ExportTest::lottie_document()
{
    const WebScene scene{4, 2, 24.0, 10, 12};
    // The payloads need not be real images, as the writer encodes the bytes as they are: "xy"
    // appears below as "eHk=".
    EmbeddedFrames frames{{QByteArray("\x89PNG"), QByteArray("xy")}, {0, 1, 0}};
    QByteArray text;
    QBuffer buffer(&text);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(write_lottie(buffer, scene, frames));

    // Position and anchor are both half of the 4 by 2 canvas, which puts each image exactly over
    // it.
    const QByteArray ks = R"("ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[2.0,1.0,0]},)"
                          R"("a":{"a":0,"k":[2.0,1.0,0]},"s":{"a":0,"k":[100,100,100]}})";
    // Each layer is visible for one frame, counted from 0, while its name keeps the scene's
    // number: k = 2 is named "Frame 12" and lasts from 2 to 3.
    const auto layer = [&](int k, int ref) {
        return QByteArray(R"({"ddd":0,"ind":)") + QByteArray::number(k + 1) + R"(,"ty":2,"nm":"Frame )"
            + QByteArray::number(10 + k) + R"(","refId":"image_)" + QByteArray::number(ref) + R"(","sr":1,)" + ks
            + R"(,"ao":0,"ip":)" + QByteArray::number(k) + R"(,"op":)" + QByteArray::number(k + 1) + R"(,"st":)"
            + QByteArray::number(k) + R"(,"bm":0})";
    };
    // The text is compared byte by byte, so key order and number form matter too. The end, "op":3,
    // comes from 12 - 10 + 1.
    const QByteArray expected =
        QByteArray(R"({"v":"5.12.2","fr":24.0,"ip":0,"op":3,"w":4,"h":2,"nm":"Morvane 2D Lottie Export","ddd":0,)")
        + R"("assets":[{"id":"image_0","w":4,"h":2,"u":"","p":"data:image/png;base64,iVBORw==","e":1},)"
        + R"({"id":"image_1","w":4,"h":2,"u":"","p":"data:image/png;base64,eHk=","e":1}],)"
        + R"("layers":[)" + layer(0, 0) + "," + layer(1, 1) + "," + layer(2, 0) + "],"
        + R"("markers":[],"meta":{"generator":"Morvane 2D","format":"Raster-frame Lottie with embedded PNG assets",)"
        + R"("sourceFrameStart":10,"sourceFrameEnd":12}})";
    QCOMPARE(text, expected);

    // Odd sizes give fractional halves; a fractional rate keeps its digits.
    text.clear();
    // Clearing the array does not move the buffer's position, which still stands at the end of the
    // first document.
    buffer.seek(0);
    QVERIFY(write_lottie(buffer, WebScene{1921, 1081, 29.97, 0, 0}, EmbeddedFrames{{"x"}, {0}}));
    const Json document = *parse_json(text);
    QCOMPARE(document["fr"].get<double>(), 29.97);
    // Halving as integers would give 960 and 540.
    QCOMPARE(QString::fromStdString(dump_json(document["layers"][0]["ks"]["p"]["k"], {})),
             QStringLiteral("[960.5,540.5,0]"));
}

void ExportTest::webgl_page()
{
    const QByteArray page_template = webgl_page_template();
    // The writer puts the manifest where the placeholder stands, so it has to occur exactly once.
    QCOMPARE(page_template.count(WEBGL_MANIFEST_PLACEHOLDER), 1);
    for (const char* id : {"id=\"stage\"", "id=\"play\"", "id=\"restart\"", "id=\"status\""})
        QVERIFY2(page_template.contains(id), id);
    QVERIFY(page_template.contains("<title>Morvane 2D WebGL Animation</title>"));

    // The manifest takes the placeholder's place; a payload that holds the placeholder's text
    // or markup cannot break out of the script.
    const WebScene scene{4, 2, 12.0, -3, -1};
    const QByteArray hostile = QByteArray("</script><script>alert(1)</script>") + WEBGL_MANIFEST_PLACEHOLDER;
    EmbeddedFrames frames{{QByteArray("ab"), hostile}, {0, 1, 1}};
    QByteArray page;
    QBuffer buffer(&page);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(write_webgl_page(buffer, scene, frames));
    QVERIFY(!page.contains(WEBGL_MANIFEST_PLACEHOLDER));
    // The payload goes in as base64, which has no angle brackets, so the number of closing tags
    // stays that of the template.
    QCOMPARE(page.count("</script>"), page_template.count("</script>"));
    // The searched text is 18 characters long, so start is the manifest's first byte.
    const qsizetype start = page.indexOf("const ANIMATION = ") + 18;
    // The semicolon in each "data:image/png;base64" is not followed by a line break, so the search
    // passes over it to the end of the statement.
    const qsizetype end = page.indexOf(";\n", start);
    const QByteArray manifest = page.mid(start, end - start);
    QCOMPARE(manifest,
             QByteArray(R"({"width":4,"height":2,"fps":12.0,"firstFrame":-3,"assets":["data:image/png;base64,YWI=",)")
                 + "\"data:image/png;base64," + hostile.toBase64() + "\"],\"frames\":[0,1,1]}");
    // Everything ahead of the manifest must be the template unchanged.
    QCOMPARE(page.left(start), page_template.left(page_template.indexOf(WEBGL_MANIFEST_PLACEHOLDER)));
}

void ExportTest::saves_replace_the_target_only_when_complete()
{
    QTemporaryDir folder;
    const QString target = QDir(folder.path()).filePath(QStringLiteral("scene.json"));
    QFile existing(target);
    QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write("before") == 6);
    existing.close();
    const WebScene scene{2, 2, 24.0, 0, 0};
    const EmbeddedFrames frames{{"p"}, {0}};

    // An empty string means success; otherwise the text is the error.
    QCOMPARE(save_lottie(target, scene, frames), QString());
    QFile written(target);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(parse_json(written.readAll()).has_value());
    // Hidden files are listed as well, so a leftover temporary file with a leading dot would be
    // noticed.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"scene.json"});

    const QString page = QDir(folder.path()).filePath(QStringLiteral("page.html"));
    QCOMPARE(save_webgl_page(page, scene, frames), QString());
    QVERIFY(QFileInfo(page).size() > webgl_page_template().size());

    // A target that cannot be written is reported, and nothing is left behind.
    const QString missing = QDir(folder.path()).filePath(QStringLiteral("no/such/scene.json"));
    QVERIFY(!save_lottie(missing, scene, frames).isEmpty());
    QVERIFY(!save_webgl_page(missing, scene, frames).isEmpty());
    // The two files are scene.json and page.html from the saves that succeeded.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

MORVANE_TEST_MAIN(ExportTest)
#include "test_export.moc"
