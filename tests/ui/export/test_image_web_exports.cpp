/*
 * Runs the image and web exports of ExportController for real, with scripted prompts, and checks
 * the files they leave in a temporary folder. Each test builds a small project, installs an
 * Answers object over the controller's prompts, sets the path the next prompt will return and
 * calls one export. It then compares the recorded prompts, boxes and status texts, and reads the
 * written files back. The answer is read at the moment a prompt is called, so it has to be set
 * before each export.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "core/common/image.h"
#include "core/export/png_export.h"
#include "core/project/raster_project.h"
#include "core/util/json.h"
#include "support/test_environment.h"
#include "ui/export/export_controller.h"

using namespace morvane;

namespace {

// A project whose one layer holds a drawing on each of `drawn` keys, from frame `first` on; the
// background is transparent when asked.
std::unique_ptr<RasterProject> drawn_project(int first, int frames, bool transparent)
{
    auto project = std::make_unique<RasterProject>(64, 36, 12);
    project->set_frame_range(first, first + frames - 1);
    if (transparent)
        project->set_background(QColor(255, 255, 255), true);
    // Every drawing goes on this one layer, so the frames differ only in the square painted below.
    const QString layer = project->scene().layers().back().id;
    for (int k = 0; k < frames; ++k) {
        QImage image(64, 36, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // The left edge cycles through 4, 10 and 16 while green grows by 40 a frame, so frame 3
        // returns to x = 4 but with green 120 instead of 0. The square never reaches past x = 27,
        // which leaves pixel (60, 30) free for the background checks.
        painter.fillRect(QRect(4 + 6 * (k % 3), 6, 12, 12), QColor(200, 40 * k % 255, 30));
        painter.end();
        project->set_frame_encoded(first + k, layer, png_bytes(image));
    }
    return project;
}

struct Answers {
    QStringList asked;
    QStringList boxes;
    QStringList statuses;
    QString answer;

    // The lambdas keep a pointer to this object, so it has to stay in place for as long as the
    // exporter may call them.
    void install(ExportController& exporter)
    {
        exporter.prompts.save_file = [this](QWidget*, const QString& title, const QString& name, const QString& filter) {
            // Title, suggested name and filter are joined into one text, so a single comparison
            // checks all three.
            asked << title + "|" + name + "|" + filter;
            return answer;
        };
        exporter.prompts.choose_folder = [this](QWidget*, const QString& title) {
            asked << title;
            return answer;
        };
        // Errors and notices share one list, so an empty `boxes` shows that neither kind appeared.
        exporter.prompts.critical = [this](QWidget*, const QString& text) { boxes << text; };
        exporter.prompts.information = [this](QWidget*, const QString& text) { boxes << text; };
        exporter.attach_window({nullptr, {}, {}, [this](const QString& text) { statuses << text; }});
    }
};

// Images of different pixel formats do not compare equal, so both sides are brought to one format
// before their pixels are compared.
QImage straight(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

} // namespace

class TestImageWebExports : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void current_frame_png();
    void png_sequence_writes_the_range();
    void png_sequence_reports_the_failed_frame();
    void lottie_and_webgl_files();
    void cancel_writes_nothing();
};

void TestImageWebExports::current_frame_png()
{
    QTemporaryDir folder;
    auto project = drawn_project(3, 3, true);
    project->set_current_frame(4);
    ExportController exporter(*project);
    Answers answers;
    answers.install(exporter);
    // The answer has no suffix, yet the file is looked for as still.png: the export has to add the
    // extension.
    answers.answer = folder.filePath("still");
    exporter.current_png();
    QCOMPARE(answers.asked, QStringList{"Export Current Frame|frame_0004.png|PNG Image (*.png)"});
    QVERIFY(answers.boxes.isEmpty());
    const QImage written(folder.filePath("still.png"));
    QCOMPARE(straight(written), straight(project->export_frame_image(4, false)));
    QCOMPARE(qAlpha(written.pixel(60, 30)), 0); // the transparent background stays transparent

    // A file that cannot be written.
    answers.answer = folder.filePath("missing/still.png");
    exporter.current_png();
    QCOMPARE(answers.boxes, QStringList{"The PNG frame could not be written."});
}

void TestImageWebExports::png_sequence_writes_the_range()
{
    QTemporaryDir folder;
    auto project = drawn_project(10, 4, false);
    ExportController exporter(*project);
    Answers answers;
    answers.install(exporter);
    answers.answer = folder.path();
    exporter.png_sequence();
    QCOMPARE(answers.asked, QStringList{"Export PNG Sequence"});
    QVERIFY(answers.boxes.isEmpty());
    // The whole listing is compared, so an extra file fails the test as much as an absent one. The
    // numbers are project frames, 10 to 13, not positions from 0.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files),
             (QStringList{"frame_000010.png", "frame_000011.png", "frame_000012.png", "frame_000013.png"}));
    for (int frame = 10; frame <= 13; ++frame)
        QCOMPARE(straight(QImage(folder.filePath(sequence_frame_file_name(frame)))),
                 straight(project->export_frame_image(frame, false)));
    QCOMPARE(qAlpha(QImage(folder.filePath("frame_000010.png")).pixel(60, 30)), 255); // the background

    // No folder chosen: nothing happens.
    answers.answer.clear();
    exporter.png_sequence();
    QVERIFY(answers.boxes.isEmpty());
}

void TestImageWebExports::png_sequence_reports_the_failed_frame()
{
    QTemporaryDir folder;
    // A folder with the name of frame 12's file makes just that one write fail, while the files
    // before it can still be written.
    QVERIFY(QDir(folder.path()).mkdir("frame_000012.png"));
    auto project = drawn_project(10, 30, false);
    ExportController exporter(*project);
    Answers answers;
    answers.install(exporter);
    answers.answer = folder.path();
    exporter.png_sequence();
    QCOMPARE(answers.boxes, QStringList{"Could not write frame 12."});
    // The range is 10 to 39, so the absence of its last file shows that the export stopped at the
    // failure instead of going on.
    QVERIFY(!QFile::exists(folder.filePath("frame_000039.png")));
}

void TestImageWebExports::lottie_and_webgl_files()
{
    QTemporaryDir folder;
    auto project = drawn_project(10, 4, false);
    // Frame 13 holds frame 10's drawing: the two share an image.
    project->set_frame_encoded(13, project->scene().layers().back().id,
                               png_bytes(project->export_frame_image(10, false).copy()));
    ExportController exporter(*project);
    Answers answers;
    answers.install(exporter);

    // The wrong suffix is replaced, not extended: scene.txt becomes scene.json, also in the status
    // text.
    answers.answer = folder.filePath("scene.txt");
    exporter.lottie_json();
    QCOMPARE(answers.asked.last(), "Export Lottie JSON|Morvane2D_Lottie.json|Lottie JSON (*.json)");
    QCOMPARE(answers.statuses, QStringList{"Lottie JSON exported: scene.json"});
    QFile lottie(folder.filePath("scene.json"));
    QVERIFY(lottie.open(QIODevice::ReadOnly));
    const Json document = *parse_json(lottie.readAll());
    // The end counts from the start of the range: frames 10 to 13 give 4, not 13. The layer name
    // below still carries the project's own frame number.
    QCOMPARE(document["op"].get<int>(), 4);
    QCOMPARE(document["fr"].get<double>(), 12.0);
    QCOMPARE(json_text(document["layers"][0]["nm"]), QStringLiteral("Frame 10"));
    // Four frames need three images. The layer at index 3 stands for frame 13 and refers back to
    // image_0, the drawing of frame 10.
    QCOMPARE(document["assets"].size(), std::size_t(3));
    QCOMPARE(json_text(document["layers"][3]["refId"]), QStringLiteral("image_0"));

    // Here the given suffix is kept, since .htm is already one for HTML.
    answers.answer = folder.filePath("page.htm");
    exporter.webgl_html5();
    QCOMPARE(answers.asked.last(), "Export WebGL HTML5|Morvane2D_WebGL.html|HTML5 Document (*.html)");
    QCOMPARE(answers.statuses.last(), QStringLiteral("WebGL HTML5 exported: page.htm"));
    QFile page(folder.filePath("page.htm"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QByteArray html = page.readAll();
    QVERIFY(html.contains(R"("firstFrame":10,)"));
    // One image index per frame; the closing 0 is frame 13 using frame 10's image again.
    QVERIFY(html.contains(R"("frames":[0,1,2,0]})"));

    // A target that cannot be written: the box names the failure, nothing is reported done.
    answers.answer = folder.filePath("missing/scene.json");
    exporter.lottie_json();
    QCOMPARE(answers.boxes.size(), 1);
    // Only the opening is compared, because the rest describes the particular failure.
    QVERIFY(answers.boxes[0].startsWith("Lottie export failed.\n\n"));
    // The two texts are those of the earlier successful exports.
    QCOMPARE(answers.statuses.size(), 2);
}

void TestImageWebExports::cancel_writes_nothing()
{
    QTemporaryDir folder;
    auto project = drawn_project(0, 40, false);
    ExportController exporter(*project);
    Answers answers;
    answers.install(exporter);
    answers.answer = folder.filePath("scene.json");
    // Cancel as soon as the progress dialog shows.
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, &cancel, [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QProgressDialog*>(widget); dialog && dialog->isVisible())
                dialog->cancel();
    });
    // A zero interval fires each time events are processed, so the cancel arrives while
    // lottie_json() is still running.
    cancel.start(0);
    exporter.lottie_json();
    cancel.stop();
    QVERIFY(answers.boxes.isEmpty());
    QVERIFY(answers.statuses.isEmpty());
    // Hidden files are listed too, so a partial file left under a dotted name would be noticed.
    QVERIFY(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

MORVANE_TEST_MAIN_WITH(QApplication, TestImageWebExports)
#include "test_image_web_exports.moc"
