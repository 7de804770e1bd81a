/*
 * Drives a RasterCanvas with synthetic pen and mouse events and checks the pixels, undo records,
 * status texts and change signals that its brush strokes leave behind. Test points are given in
 * layer pixels, mapped to widget pixels and mostly sent as real Qt events, while a hand-driven
 * clock supplies the time between them. The canvas paints into the key image owned by the project,
 * and the tests read that image back both during a stroke and after its release. Signal handlers
 * connected in init() collect what the canvas reports, so a test must clear a list before the step
 * it wants to observe alone.
 */
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include "canvas/raster_canvas.h"
#include "canvas/tools/stroke_tool.h"
#include "canvas_fixtures.h"
#include "core/brush/tile_undo.h"
#include "core/common/image.h"
#include "core/project/raster_project.h"
#include "support/test_environment.h"

using namespace morvane;
using morvane::testing::ManualClock;
using morvane::testing::send_mouse;
using morvane::testing::SyntheticPen;

namespace {

// The using-declarations make inherited members public. stroke_patches_show_the_composite needs
// the last two to look at the patch stack and to wait for the worker at a chosen moment.
class StrokeCanvas : public RasterCanvas {
public:
    using RasterCanvas::RasterCanvas;
    using RasterCanvas::_patch_stack;
    using RasterCanvas::_background_jobs;
};

// Writes raster records into the project as the edit history does.
bool painted(const QImage& image, QPointF at)
{
    // The casts drop the fraction, so (158.0, 179.96) reads column 158, row 179. Any alpha above
    // zero counts, which includes the faint edge of a dab. The point must lie inside the image.
    return qAlpha(image.pixel(int(at.x()), int(at.y()))) > 0;
}

// Random premultiplied pixels over the key, a quarter of them transparent, some opaque.
void paint_noise(RasterProject& project, const QString& layer_id, int frame, unsigned seed)
{
    // A fixed seed gives the same pixels on each run, so a failing comparison can be repeated.
    // Calling this twice with one seed writes the same noise again.
    std::mt19937 gen(seed);
    QImage& image = *project.edit_image(frame, layer_id);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The top two bits give 0 to 3 with equal chance: 0 makes a clear pixel, 1 an opaque
            // one, and 2 and 3 draw a random alpha.
            const unsigned kind = gen() >> 30;
            const int a = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<int>(gen() >> 24);
            // The remainder keeps a channel within 0 to alpha, as premultiplied pixels require.
            // With alpha 127 a draw of 200 becomes 200 % 128 = 72. Clear pixels get zero in all
            // channels and use up no further random numbers.
            const auto channel = [&] { return a == 0 ? 0 : static_cast<int>((gen() >> 24) % (a + 1)); };
            const int r = channel(), g = channel(), b = channel();
            // qRgba only packs the four values and does not multiply by alpha, so the channels
            // must already be limited by it.
            line[x] = qRgba(r, g, b, a);
        }
    }
    // The pixels were written straight through the scan line pointer, so the project has to be
    // told about the change separately.
    project.mark_dirty(frame, layer_id);
}

bool blank(const QImage& image)
{
    // QImage equality covers size and format as well as pixels, so an image of another format is
    // not blank here even when it is fully transparent.
    return image == empty_image(image.width(), image.height());
}

} // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after each data row. A
// slot whose name ends in _data supplies the rows for the test of the same name.
class TestCanvasStroke : public QObject {
    Q_OBJECT

private:
    // Time moves only through advance(), so the intervals between packets do not depend on the
    // speed of the machine. It is declared before the canvas, which works with clocks taken from
    // it, and therefore outlives it.
    ManualClock clock;
    SyntheticPen pen;
    std::unique_ptr<RasterProject> project;
    std::unique_ptr<StrokeCanvas> canvas;
    // Copies of the records in the order the canvas emitted them. Nothing here applies them on its
    // own; record_restores_exactly plays one back by hand.
    std::vector<RasterUndoCommand> records;
    QStringList statuses;
    // One entry for each signal, repeats included, so a test can check how often a frame was
    // reported and not just which one.
    QList<int> changed_frames;

    // Follows the active layer, so the result changes when a test adds or activates a layer. Tests
    // that switch layers store the id first.
    QString layer_id() const { return project->scene().active_layer().id; }
    QImage key_image(int frame) { return project->decode(frame, layer_id()); }
    // Layer (= scene, no layer transforms here) to widget pixels.
    QPointF widget(QPointF layer) const { return canvas->canvas_transform().map(layer); }

    void pen_packet(QEvent::Type type, QPointF layer_point, double pressure,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Qt wants the button that changed in the first value and the buttons still held in the
        // second. A move therefore has no button but left held, and a release has left as its
        // button and nothing held.
        const Qt::MouseButton button = type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons = type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton;
        QTabletEvent event = pen.event(type, widget(layer_point), pressure, 0, 0, 0, button, buttons, modifiers);
        // sendEvent delivers at once and returns after the canvas has handled the packet, so a
        // test can check pixels on the next line without running an event loop.
        QApplication::sendEvent(canvas.get(), &event);
    }
    // Press and moves of a pen line, 5 ms apart; the release is the caller's.
    void pen_down_along(QPointF from, QPointF to, int moves, double pressure = 0.7)
    {
        pen_packet(QEvent::TabletPress, from, pressure);
        // The moves are evenly spaced and the last one lands on the end point: 16 moves from x 40
        // to 200 are 10 px apart. The cast to double matters, since integer division would leave
        // every move but the last at the start. With zero moves only the press is sent.
        for (int i = 1; i <= moves; ++i) {
            clock.advance(5.0);
            pen_packet(QEvent::TabletMove, from + (to - from) * (double(i) / moves), pressure);
        }
    }
    void pen_up(QPointF at)
    {
        // The release gets its own time, 5 ms after the last packet, and pressure 0.
        clock.advance(5.0);
        pen_packet(QEvent::TabletRelease, at, 0.0);
    }
    // Press and moves take separate modifiers, so that a test can hold Shift from the start or add
    // it after the press. straight_line_at_release needs both cases.
    void mouse_down_along(QPointF from, QPointF to, int moves, Qt::KeyboardModifiers press = Qt::NoModifier,
                          Qt::KeyboardModifiers move = Qt::NoModifier)
    {
        send_mouse(canvas.get(), QEvent::MouseButtonPress, widget(from), Qt::LeftButton, press);
        for (int i = 1; i <= moves; ++i) {
            clock.advance(5.0);
            send_mouse(canvas.get(), QEvent::MouseMove, widget(from + (to - from) * (double(i) / moves)),
                       Qt::LeftButton, move);
        }
    }
    // Unlike pen_up, this leaves the clock where the last move put it.
    void mouse_up(QPointF at) { send_mouse(canvas.get(), QEvent::MouseButtonRelease, widget(at)); }
    // The canvas as painted, at a layer point.
    QColor screen_at(QPointF layer)
    {
        // QImage does not initialise its pixels, so the colour read below is meaningful only
        // because paint_canvas draws over the sampled place.
        QImage screen(canvas->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&screen);
        canvas->paint_canvas(painter, screen.rect());
        painter.end();
        const QPointF at = widget(layer);
        return screen.pixelColor(int(at.x()), int(at.y()));
    }

private Q_SLOTS:
    void init()
    {
        project = std::make_unique<RasterProject>(256, 256, 24);
        // The canvas works on the project by reference, so the project must exist first and stay
        // alive as long as the canvas uses it. Both canvas clocks come from the one manual clock.
        canvas = std::make_unique<StrokeCanvas>(*project, nullptr, CanvasClocks{clock.clock(), clock.clock()});
        canvas->resize(300, 300);
        canvas->set_preset(QStringLiteral("Studio Ink"));
        canvas->set_brush_size(8.0);
        // Without streamline the stroke follows the sent points exactly, which lets tests name the
        // pixels it must cover. long_jumps_end_where_the_streamline_leaves_them sets its own
        // value.
        canvas->brush().set_dynamics(BrushDynamics{.streamline = 0.0});
        // One test object serves all tests, so what an earlier one collected has to go.
        records.clear();
        statuses.clear();
        changed_frames.clear();
        // The handlers are connected after the setup above, so whatever the preset and brush calls
        // report is not collected.
        connect(canvas.get(), &RasterCanvas::undo_command, this,
                [this](const RasterUndoCommand& record) { records.push_back(record); });
        connect(canvas.get(), &RasterCanvas::status_changed, this, [this](const QString& text) { statuses << text; });
        connect(canvas.get(), &RasterCanvas::content_changed, this, [this](int frame) { changed_frames << frame; });
    }
    void cleanup()
    {
        // The canvas goes before the project it refers to. This also happens while the lists its
        // handlers write to still exist.
        canvas.reset();
        project.reset();
    }

    // The dab is already in the key at the press, before any release. Frame 0 has a key from the
    // start, so the record must not claim to have created one, and content_changed comes twice
    // over press and release together.
    void mouse_click_paints_one_dab()
    {
        statuses.clear();
        mouse_down_along(QPointF(100, 100), QPointF(100, 100), 0);
        QVERIFY(painted(key_image(0), QPointF(100, 100)));
        mouse_up(QPointF(100, 100));
        QCOMPARE(records.size(), std::size_t{1});
        QCOMPARE(records[0].frame, 0);
        QCOMPARE(records[0].layer, layer_id());
        QVERIFY(!records[0].has_created_key() && !records[0].has_duplicate_held());
        QCOMPARE(statuses, QStringList{QStringLiteral("Stroke committed")});
        QCOMPARE(changed_frames, (QList<int>{0, 0}));
        QVERIFY(!canvas->drawing());
    }

    // Frame 5 has no key of its own and shows the drawing held from frame 0, so a stroke there
    // must first create a key. Frame 0 already has one.
    void record_restores_exactly_data()
    {
        QTest::addColumn<int>("frame");
        QTest::addColumn<bool>("alpha_locked");
        QTest::addColumn<bool>("created");
        QTest::addColumn<QString>("status");
        QTest::newRow("on the key") << 0 << false << false << "Stroke committed";
        QTest::newRow("on a held frame") << 5 << false << true << "Stroke committed";
        QTest::newRow("alpha-locked on a held frame") << 5 << true << true << "Alpha-locked stroke committed";
    }
    void record_restores_exactly()
    {
        QFETCH(int, frame);
        QFETCH(bool, alpha_locked);
        QFETCH(bool, created);
        QFETCH(QString, status);
        // The key at 0 holds a drawing that the stroke crosses.
        QImage& drawing = *project->edit_image(0, layer_id());
        drawing.fill(Qt::transparent);
        // The block covers x 60 to 139 and y 80 to 119. The stroke at y 100 runs from x 40 to 200,
        // so it begins and ends outside the block and shows what the lock does on either side.
        for (int y = 80; y < 120; ++y)
            for (int x = 60; x < 140; ++x)
                drawing.setPixel(x, y, qRgba(200, 30, 30, 255));
        project->mark_dirty(0, layer_id());
        project->edit_layer(project->scene().active_layer().id, [&](Layer& r) { r.alpha_locked = alpha_locked; });
        project->set_current_frame(frame);
        // A deep copy is taken because strokes paint into the key's pixels in place, and this
        // picture has to stay as it was for the comparison after the undo.
        const QImage before = project->display_image(frame, layer_id()).value_or(QImage()).copy();

        statuses.clear();
        pen_down_along(QPointF(40, 100), QPointF(200, 100), 16);
        pen_up(QPointF(200, 100));
        QCOMPARE(records.size(), std::size_t{1});
        const RasterUndoCommand record = records[0];
        QCOMPARE(record.frame, frame);
        QCOMPARE(record.has_created_key(), created);
        // A locked stroke on a held frame needs the held drawing copied into its new key. On a
        // blank key the lock would refuse all paint, as stroke_without_change_puts_marks_back
        // shows.
        QCOMPARE(record.has_duplicate_held(), created && alpha_locked);
        QCOMPARE(statuses.last(), status);
        const QImage after = key_image(frame).copy();
        QVERIFY(after != before);
        // The lock keeps the stroke inside the drawing.
        QCOMPARE(painted(after, QPointF(180, 100)), !alpha_locked);

        // False undoes and true applies again. Undoing must also take away a key that the stroke
        // created, so that frame 5 shows the held drawing once more; on frame 0 the key remains
        // with its old pixels.
        project->apply_raster_undo(record, false);
        QCOMPARE(project->scene().exact(layer_id(), frame), !created);
        QCOMPARE(project->display_image(frame, layer_id()).value_or(QImage()), before);
        project->apply_raster_undo(record, true);
        QVERIFY(project->scene().exact(layer_id(), frame));
        QCOMPARE(key_image(frame), after);
    }

    // A stroke that changes no pixel must leave no trace: no undo record, no key that was not
    // there before, and no loss of the marks an earlier stroke had set.
    void stroke_without_change_puts_marks_back()
    {
        // An earlier stroke leaves key 0 dirty and drawn.
        mouse_down_along(QPointF(30, 30), QPointF(60, 30), 3);
        mouse_up(QPointF(60, 30));
        QCOMPARE(records.size(), std::size_t{1});
        const EditMarks earlier = project->note_edit_marks(0, layer_id());
        QVERIFY(earlier.was_dirty && earlier.was_nonempty);

        // The selection keeps every dab out.
        QPainterPath far_away;
        far_away.addRect(QRectF(240, 240, 8, 8));
        canvas->set_selection(far_away);
        statuses.clear();
        changed_frames.clear();
        mouse_down_along(QPointF(100, 100), QPointF(150, 100), 4);
        mouse_up(QPointF(150, 100));
        // Still the one record of the earlier stroke. The count stays at one through the rest of
        // this test.
        QCOMPARE(records.size(), std::size_t{1});
        QCOMPARE(statuses, QStringList{QStringLiteral("Stroke produced no pixel change")});
        QCOMPARE(changed_frames.last(), 0);
        // The marks must match those read before. Resetting them to clean or empty would be wrong,
        // because the earlier stroke is still in the key.
        const EditMarks kept = project->note_edit_marks(0, layer_id());
        QVERIFY(kept.was_dirty && kept.was_nonempty && !kept.created);

        // On a held frame the key made for the stroke goes again.
        project->set_current_frame(7);
        mouse_down_along(QPointF(100, 100), QPointF(150, 100), 4);
        // The key does exist while the button is down, since the stroke needs an image to paint
        // into. The release removes it after finding no change.
        QVERIFY(project->scene().exact(layer_id(), 7));
        mouse_up(QPointF(150, 100));
        QVERIFY(!project->scene().exact(layer_id(), 7));
        QCOMPARE(records.size(), std::size_t{1});

        // An alpha lock over transparent pixels protects them all.
        canvas->set_selection(QPainterPath());
        project->set_current_frame(0);
        project->clear_frame_key(0, layer_id());
        // Called for its effect: with the old key cleared, this gives frame 0 a blank one, so the
        // lock set next finds no pixel that may be painted.
        project->edit_image(0, layer_id());
        project->edit_layer(project->scene().active_layer().id, [&](Layer& r) { r.alpha_locked = true; });
        statuses.clear();
        mouse_down_along(QPointF(100, 100), QPointF(150, 100), 4);
        mouse_up(QPointF(150, 100));
        QCOMPARE(records.size(), std::size_t{1});
        QCOMPARE(statuses, QStringList{QStringLiteral("Alpha Lock protected transparent pixels; no paint was applied")});
    }

    void stroke_paints_in_place()
    {
        const std::shared_ptr<QImage> handle = project->edit_image(0, layer_id());
        // constBits does not detach, so asking for the address cannot itself move the pixels. The
        // same address after the stroke shows that the buffer was neither copied nor replaced.
        const uchar* bits = handle->constBits();
        pen_down_along(QPointF(40, 60), QPointF(200, 60), 12);
        // While the pen is down the tool works on the very image object the project holds. The
        // check after the release shows that committing does not swap it for another.
        QCOMPARE(canvas->tool<StrokeTool>().image(), handle.get());
        pen_up(QPointF(200, 60));
        QCOMPARE(handle->constBits(), bits);
        QCOMPARE(project->edit_image(0, layer_id()).get(), handle.get());
        QVERIFY(painted(*handle, QPointF(120, 60)));
    }

    void tail_hold_back_data()
    {
        QTest::addColumn<bool>("use_pen");
        QTest::addColumn<bool>("end_taper");
        QTest::addColumn<bool>("tip_painted_while_down");
        QTest::newRow("pen with end taper holds the tail") << true << true << false;
        QTest::newRow("pen without end taper") << true << false << true;
        QTest::newRow("mouse") << false << true << true;
    }
    // With an end taper the canvas cannot know how thin to draw the last stretch until the pen
    // lifts, so it keeps that stretch back. The mouse row has the end taper switched on as well
    // and still expects paint near the tip at once.
    void tail_hold_back()
    {
        QFETCH(bool, use_pen);
        QFETCH(bool, end_taper);
        QFETCH(bool, tip_painted_while_down);
        canvas->set_stroke_taper(true, end_taper, 100, 100);
        const QPointF from(30, 100), to(220, 100);
        // Taper length 2.4 x size = 19.2 px: 10 px before the tip lies inside it.
        const QPointF near_tip(210, 100);
        if (use_pen)
            pen_down_along(from, to, 38);
        else
            mouse_down_along(from, to, 38);
        // Checked before the release: x 60 lies 160 px behind the tip, far outside the held-back
        // part, so it must be painted in every row.
        QVERIFY(painted(key_image(0), QPointF(60, 100)));
        QCOMPARE(painted(key_image(0), near_tip), tip_painted_while_down);
        if (use_pen)
            pen_up(to);
        else
            mouse_up(to);
        QVERIFY(painted(key_image(0), near_tip));
        QCOMPARE(records.size(), std::size_t{1});
    }

    void short_pen_stroke_tapers_at_release()
    {
        // Shorter than the taper length: only the press dab until the pen lifts.
        pen_down_along(QPointF(100, 100), QPointF(115, 100), 5);
        // The whole stroke is 15 px against a taper length of 19.2 px. The press dab of an 8 px
        // brush reaches about 4 px to x 104, so x 108 shows whether anything more has been
        // painted.
        QVERIFY(!painted(key_image(0), QPointF(108, 100)));
        pen_up(QPointF(115, 100));
        QVERIFY(painted(key_image(0), QPointF(108, 100)));
        QCOMPARE(records.size(), std::size_t{1});
    }

    // Recorded input in three long jumps, as a fast drag under X delivers it. The stroke ends
    // where the streamline has brought it by the last move (the release adds no point), and the
    // held-back tail of a pen is painted at the release, all of it.
    void long_jumps_end_where_the_streamline_leaves_them_data()
    {
        QTest::addColumn<bool>("pen_input");
        QTest::addColumn<double>("streamline");
        QTest::addColumn<double>("end_x");
        // 100 -> 340 -> 580 -> 820 with r = 1 - 0.82 x 0.55 = 0.549: 231.76, 422.91, 640.92.
        QTest::newRow("mouse, default streamline") << false << 0.55 << 640.92;
        QTest::newRow("pen, default streamline") << true << 0.55 << 640.92;
        QTest::newRow("mouse, no streamline") << false << 0.0 << 820.0;
        QTest::newRow("pen, no streamline") << true << 0.0 << 820.0;
    }
    void long_jumps_end_where_the_streamline_leaves_them()
    {
        QFETCH(bool, pen_input);
        QFETCH(double, streamline);
        QFETCH(double, end_x);
        auto wide = std::make_unique<RasterProject>(1000, 240, 24);
        // The canvas moves to the new project before the assignment below destroys the old one.
        // Moving the unique_ptr does not move the project itself, so the reference given to the
        // canvas stays valid.
        canvas->set_project(*wide);
        project = std::move(wide);
        canvas->resize(1040, 280);
        canvas->brush().set_dynamics(BrushDynamics{.streamline = streamline});
        const std::vector<QPointF> points{{100, 120}, {340, 120}, {580, 120}, {820, 120}};
        // Steps are named by tablet event types for both devices and translated for the mouse
        // further down, so pen and mouse receive the same points at the same times.
        const auto send = [&](QEvent::Type type, QPointF at) {
            const QPointF w = canvas->canvas_transform().map(at);
            if (pen_input) {
                const Qt::MouseButton button = type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton;
                const Qt::MouseButtons buttons = type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton;
                QTabletEvent event = pen.event(type, w, type == QEvent::TabletRelease ? 0.0 : 0.8, 0, 0, 0, button,
                                               buttons);
                QApplication::sendEvent(canvas.get(), &event);
            } else {
                const QEvent::Type mouse = type == QEvent::TabletPress ? QEvent::MouseButtonPress
                                         : type == QEvent::TabletMove  ? QEvent::MouseMove
                                                                       : QEvent::MouseButtonRelease;
                send_mouse(canvas.get(), mouse, w);
            }
            // Each jump of 240 px is thus followed by 40 ms, a speed of 6 px per millisecond.
            clock.advance(40.0);
        };
        send(QEvent::TabletPress, points[0]);
        for (std::size_t i = 1; i < points.size(); ++i)
            send(QEvent::TabletMove, points[i]);
        send(QEvent::TabletRelease, points.back());
        QCOMPARE(records.size(), std::size_t{1});

        const QImage drawn = key_image(0);
        // Columns are scanned from left to right, so the last painted one wins. If nothing was
        // painted the value stays -1 and fails the check. For an end at 640.92 columns 636 to 645
        // pass, so a stroke that stops short fails as well as one that runs on.
        int last = -1;
        for (int x = 0; x < drawn.width(); ++x) {
            for (int y = 110; y <= 130; ++y)
                if (qAlpha(drawn.pixel(x, y)) > 0)
                    last = x;
        }
        // The brush's half width past the end, at most.
        QVERIFY2(std::abs(last - end_x) <= 5.0, qPrintable(QString::number(last)));
    }

    void straight_line_at_release()
    {
        // The line falls 80 px over 160 px, so at x 44 it passes y 102. This point is sampled
        // before and during the drag to catch the preview, and the points checked after the
        // release lie on the same line.
        const QColor before = screen_at(QPointF(44, 102));
        mouse_down_along(QPointF(40, 100), QPointF(200, 180), 6, Qt::ShiftModifier, Qt::ShiftModifier);
        QVERIFY(blank(key_image(0)));
        // Only the dashed preview in the brush colour shows where the line will run.
        const QColor preview = screen_at(QPointF(44, 102));
        QVERIFY(preview != before);
        QVERIFY(preview.blue() > preview.red() + 60);
        mouse_up(QPointF(200, 180));
        QVERIFY(painted(key_image(0), QPointF(120, 140)));
        QVERIFY(painted(key_image(0), QPointF(198, 179)));
        QCOMPARE(records.size(), std::size_t{1});

        // Shift held only after the press changes nothing: a freehand stroke, painted as it comes.
        mouse_down_along(QPointF(40, 40), QPointF(200, 40), 6, Qt::NoModifier, Qt::ShiftModifier);
        QVERIFY(painted(key_image(0), QPointF(120, 40)));
        mouse_up(QPointF(200, 40));
    }

    // A press and a release with no move between them must still commit the dab, and only once.
    void pen_tap_gives_one_record()
    {
        pen_packet(QEvent::TabletPress, QPointF(100, 100), 0.8);
        pen_up(QPointF(100, 100));
        QCOMPARE(records.size(), std::size_t{1});
        QVERIFY(painted(key_image(0), QPointF(100, 100)));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("layer");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QStringList>("status");
        QTest::newRow("text layer") << "text" << QPointF(100, 100)
                                    << QStringList{"Use the Text tool or rasterize this text layer before painting"};
        QTest::newRow("locked layer") << "locked" << QPointF(100, 100) << QStringList{"Active layer is locked"};
        QTest::newRow("outside the workspace") << "raster" << QPointF(-300, 100) << QStringList{};
    }
    void refusals()
    {
        QFETCH(QString, layer);
        QFETCH(QPointF, point);
        QFETCH(QStringList, status);
        if (layer == QLatin1String("text"))
            QVERIFY(project->add_text_layer());
        if (layer == QLatin1String("locked"))
            project->edit_layer(project->scene().active_layer().id, [&](Layer& r) { r.locked = true; });
        statuses.clear();
        // The tool is called directly with layer points instead of through events, so the point at
        // x -300 reaches it without having to lie inside the widget.
        CanvasTool& tool = canvas->tool(ToolId::draw);
        tool.press(ToolPointer{point});
        QCOMPARE(statuses, status);
        QVERIFY(!canvas->drawing());
        QVERIFY(!canvas->tool<StrokeTool>().image());
        // The canvas may still pass on a release after a refused press, and that must neither fail
        // nor produce a record.
        tool.release();
        QVERIFY(records.empty());
    }

    // Whatever becomes current while the pen is down, the stroke stays on its own key.
    void stroke_stays_on_its_key_data()
    {
        QTest::addColumn<bool>("change_layer");
        QTest::newRow("frame changes") << false;
        QTest::newRow("active layer changes") << true;
    }
    void stroke_stays_on_its_key()
    {
        QFETCH(bool, change_layer);
        // The id is kept because adding a layer makes the new one active, after which layer_id()
        // would return that one.
        const QString first = layer_id();
        QVERIFY(project->add_layer());
        const QString second = project->scene().active_layer().id;
        project->set_active_layer(first);
        project->edit_image(3, first); // a blank key of its own at 3
        pen_down_along(QPointF(30, 100), QPointF(120, 100), 10);
        if (change_layer)
            project->set_active_layer(second);
        else
            project->set_current_frame(3);
        // The second half, x 130 to 220, is drawn after the change. Paint at both x 60 and x 200
        // in the first key then proves that the two halves ended up together.
        for (int i = 1; i <= 10; ++i) {
            clock.advance(5.0);
            pen_packet(QEvent::TabletMove, QPointF(120.0 + 10.0 * i, 100), 0.7);
        }
        pen_up(QPointF(220, 100));

        QCOMPARE(records.size(), std::size_t{1});
        QCOMPARE(records[0].frame, 0);
        QCOMPARE(records[0].layer, first);
        const QImage key = project->decode(0, first);
        QVERIFY(painted(key, QPointF(60, 100)));
        QVERIFY(painted(key, QPointF(200, 100)));
        QVERIFY(blank(project->decode(3, first)));
        QVERIFY(blank(project->decode(0, second)));
        // The stroke must not create a key for the layer and frame that became current. The last
        // change signal likewise names frame 0, where the paint went, not the current frame.
        QVERIFY(!project->scene().exact(second, 3));
        QCOMPARE(changed_frames.last(), 0);
    }

    void playback_start_completes_the_stroke()
    {
        pen_down_along(QPointF(30, 100), QPointF(220, 100), 38);
        // The tail is still held back at this moment, so starting playback has to paint it as well
        // as commit the stroke, all without a release from the pen.
        QVERIFY(!painted(key_image(0), QPointF(210, 100)));
        changed_frames.clear();
        canvas->set_playback(true);
        QVERIFY(!canvas->drawing());
        QCOMPARE(records.size(), std::size_t{1});
        QCOMPARE(changed_frames, QList<int>{0});
        QVERIFY(painted(key_image(0), QPointF(210, 100)));
        canvas->set_playback(false);
        // The release that follows finds no stroke.
        pen_up(QPointF(220, 100));
        QCOMPARE(records.size(), std::size_t{1});
    }

    void filtered_layer_shows_plain_while_drawing()
    {
        QImage& drawing = *project->edit_image(0, layer_id());
        for (int y = 60; y < 100; ++y)
            for (int x = 60; x < 100; ++x)
                drawing.setPixel(x, y, qRgba(20, 20, 200, 255));
        project->mark_dirty(0, layer_id());
        project->edit_layer(project->scene().active_layer().id, [&](Layer& r) { r.filter_name = QStringLiteral("Blur"); });
        project->touch_layer(layer_id());
        canvas->refresh_frame();
        const QImage filtered = canvas->composite().copy();
        // Confirms that the blur alters the picture at all; otherwise the comparisons below would
        // pass without proving anything. The id list in the last argument names the layer to
        // composite without its filter.
        QVERIFY(filtered != project->composite(0, 1.0, std::nullopt, QStringLiteral("all"), true,
                                               QStringList{layer_id()}));

        // The drawing away from the fresh dab shows without its blur.
        mouse_down_along(QPointF(150, 150), QPointF(150, 150), 0);
        // The area spans 50 to 109 both ways: the drawing at 60 to 99 with 10 px around it for the
        // blur, and clear of the dab at 150.
        const QRect drawn(50, 50, 60, 60);
        QCOMPARE(canvas->composite().copy(drawn), project->composite(0, 1.0, std::nullopt, QStringLiteral("all"), true,
                                                                     QStringList{layer_id()}).copy(drawn));
        QVERIFY(canvas->composite().copy(drawn) != filtered.copy(drawn));
        mouse_up(QPointF(150, 150));
        // Once the stroke has ended the filter applies again, so the canvas must match the
        // project's ordinary composite.
        QCOMPARE(canvas->composite(), project->composite(0));
    }

    // Each partial refresh of a stroke shows exactly the frame the project composites, whichever
    // way the canvas makes it, across strokes and after other edits.
    void stroke_patches_show_the_composite_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::newRow("plain stack") << "plain";
        QTest::newRow("painted layer on top at full opacity") << "top";
        QTest::newRow("onion skin") << "onion";
        QTest::newRow("moved layer") << "moved";
        QTest::newRow("multiply on the painted layer") << "multiply";
        QTest::newRow("layers over it transparent in places") << "partly clear";
        QTest::newRow("textured brush") << "Pencil Rough";
        QTest::newRow("soft brush") << "Soft Airbrush";
        QTest::newRow("stamp brush") << "Star Stamp";
        QTest::newRow("prepared while hovering") << "hover";
        QTest::newRow("prepared, then a layer under it changes") << "hover, change";
        QTest::newRow("preparing while a layer under it changes") << "hover, change at once";
    }
    void stroke_patches_show_the_composite()
    {
        QFETCH(QString, variant);
        // Noise under and over the painted layer: Multiply, hidden, nearly opaque, Screen, faint.
        std::vector<QString> ids{layer_id()};
        for (int i = 1; i < 6; ++i) {
            QVERIFY(project->add_layer());
            ids.push_back(layer_id());
        }
        // Two layers lie over the painted one in most variants. In the top variant nothing does,
        // and its opacity is then 1.0.
        const QString painted_id = variant == u"top" ? ids[5] : ids[3];
        const bool partly_clear = variant == u"partly clear";
        const double opacities[] = {1.0, 0.7, 1.0, partly_clear ? 1.0 : 0.999, 0.6, variant == u"top" ? 1.0 : 0.4};
        const char* modes[] = {"Normal", "Multiply", "Normal", "Normal", "Screen", "Normal"};
        for (int i = 0; i < 6; ++i) {
            const QString& id = ids[std::size_t(i)];
            // The painted layer gets no noise, so all it holds later comes from the strokes.
            if (id != painted_id)
                paint_noise(*project, id, 0, 50u + unsigned(i));
            project->edit_layer(id, [&](Layer& layer) {
                layer.opacity = opacities[i];
                layer.blend_mode = QString::fromLatin1(modes[i]);
                layer.visible = i != 2;
            });
        }
        if (partly_clear) {
            // Patches over the cleared parts leave those layers out, and where neither covers
            // the patch the drawing goes straight over the layers under it.
            const QRect cleared[] = {QRect(0, 0, 110, 1000), QRect(0, 100, 1000, 1000)};
            // The first clears the left 110 columns of one layer, the second everything from row
            // 100 down in the other. Both layers cover the top right, one covers the top left or
            // bottom right, and neither covers the bottom left. The oversized rectangles are
            // clipped to the image.
            for (int i = 0; i < 2; ++i) {
                QImage& image = *project->edit_image(0, ids[std::size_t(4 + i)]);
                QPainter painter(&image);
                // With the default mode, filling with a transparent colour would leave the pixels
                // as they are. Source mode overwrites them.
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.fillRect(cleared[i], Qt::transparent);
                painter.end();
                project->mark_dirty(0, ids[std::size_t(4 + i)]);
            }
        }
        paint_noise(*project, ids[0], 2, 60u); // a later key for the ghosts
        // The transform goes on a layer over the painted one, so the strokes still land where
        // widget() maps them.
        if (variant == u"moved")
            QVERIFY(project->set_layer_transform_key(ids[4], 0, LayerTransformState{3, -2, 1, 1, 0, 1}));
        if (variant == u"multiply") {
            project->edit_layer(painted_id, [](Layer& layer) { layer.blend_mode = QStringLiteral("Multiply"); });
        }
        // Adding the layers left the last one active, so the target has to be chosen before any
        // stroke.
        project->set_active_layer(painted_id);
        canvas->set_onion_enabled(variant == u"onion");
        canvas->set_onion_config(0, 1, 0.22, 0.5, QStringLiteral("#D94B50"), QStringLiteral("#3E9B72"));
        // Brushes that blend more than one line per segment, or stamp through a painter.
        if (QStringList{"Pencil Rough", "Soft Airbrush", "Star Stamp"}.contains(variant))
            canvas->set_preset(variant);
        canvas->set_brush_size(14.0);
        canvas->refresh_frame();

        const auto screen = [&] {
            QImage image(canvas->size(), QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            canvas->paint_canvas(painter, image.rect());
            return image;
        };
        // The screen is grabbed after the partial refresh but before the full one, which would
        // hide a wrong patch. The full refresh then gives the reference picture, and later patches
        // start from it. A failed QCOMPARE leaves just this lambda; the test goes on but is
        // reported as failed.
        const auto flush_and_compare = [&] {
            canvas->tool_context().flush_refresh();
            const QImage shown = screen();
            QCOMPARE(canvas->composite(), project->composite(0));
            canvas->refresh_frame();
            QCOMPARE(shown, screen());
        };
        const bool hover = variant.startsWith(u"hover");
        const auto stroke = [&](QPointF from, QPointF to) {
            if (hover) {
                // The layers under the painted one are blended on a worker while the mouse hovers.
                send_mouse(canvas.get(), QEvent::MouseMove, widget(from), Qt::NoButton);
                QVERIFY(canvas->_patch_stack && canvas->_patch_stack->preparation_settled());
                // This variant changes the lower layer before waiting, so the worker may still be
                // blending it. The plain change variant does so after the worker has finished. The
                // text "change at once" does not end in "change", so one variant never takes both
                // branches.
                if (variant.endsWith(u"change at once"))
                    paint_noise(*project, ids[1], 0, 80u);
                canvas->_background_jobs.wait();
                if (variant.endsWith(u"change"))
                    paint_noise(*project, ids[1], 0, 80u);
            }
            mouse_down_along(from, to, 3);
            flush_and_compare();
            clock.advance(5.0);
            // One more segment of 50 px after the first comparison checks a patch laid over a
            // frame that was just rebuilt in full.
            send_mouse(canvas.get(), QEvent::MouseMove, widget(to + QPointF(30, 40)));
            flush_and_compare();
            mouse_up(to + QPointF(30, 40));
            flush_and_compare();
        };
        stroke(QPointF(20, 30), QPointF(120, 90));
        // The second stroke crosses what the first one left, on the same layer.
        stroke(QPointF(140, 40), QPointF(60, 150));
        // Another layer changes under the painted one; the stroke ends over the first one.
        paint_noise(*project, ids[1], 0, 70u);
        stroke(QPointF(200, 220), QPointF(100, 60));
    }

    void symmetry_copies_data()
    {
        QTest::addColumn<bool>("x");
        QTest::addColumn<bool>("radial");
        QTest::addColumn<int>("copies");
        QTest::addColumn<QList<QPointF>>("expected");
        QList<QPointF> radial;
        // Six points 60 degrees apart on a circle of radius 60 around the frame centre. The first
        // is (188, 128), the click itself, and the next is about (158, 180).
        for (int i = 0; i < 6; ++i) {
            const double a = i * std::numbers::pi / 3.0;
            radial << QPointF(128.0 + 60.0 * std::cos(a), 128.0 + 60.0 * std::sin(a));
        }
        QTest::newRow("radial 6") << false << true << 6 << radial;
        QTest::newRow("mirror x") << true << false << 6 << QList<QPointF>{{188, 128}, {68, 128}};
    }
    void symmetry_copies()
    {
        QFETCH(bool, x);
        QFETCH(bool, radial);
        QFETCH(int, copies);
        QFETCH(QList<QPointF>, expected);
        canvas->set_symmetry(x, false, radial, copies);
        mouse_down_along(QPointF(188, 128), QPointF(188, 128), 0);
        mouse_up(QPointF(188, 128));
        const QImage image = key_image(0);
        // All expected places must hold paint; the mirror row expects 256 - 188 = 68 as the
        // second. Paint elsewhere is not looked for. All copies together make a single undo
        // record.
        for (const QPointF& point : expected)
            QVERIFY2(painted(image, point), qPrintable(QStringLiteral("%1, %2").arg(point.x()).arg(point.y())));
        QCOMPARE(records.size(), std::size_t{1});
    }

    void symmetry_follows_the_layer_transform()
    {
        canvas->set_symmetry(true, false, false);
        QCOMPARE(statuses.last(), QStringLiteral("Symmetry: X"));
        // The mirror axis is the frame centre, x 128, so 100 maps to 256 - 100 = 156.
        QCOMPARE(canvas->tool_context().symmetry_transforms()[1].map(QPointF(100, 50)), QPointF(156, 50));
        // Moved 20 px right, the layer's own centre lies 20 px left of the frame centre.
        LayerTransformState moved;
        moved.translate_x = 20.0;
        QVERIFY(project->set_layer_transform_key(layer_id(), 0, moved));
        // The axis stays at the frame centre, which is now x 108 in the layer's own pixels, so 100
        // maps to 2 x 108 - 100 = 116.
        QCOMPARE(canvas->tool_context().symmetry_transforms()[1].map(QPointF(100, 50)), QPointF(116, 50));
        canvas->set_symmetry(false, false, true, 30);
        QCOMPARE(statuses.last(), QStringLiteral("Symmetry: radial 24"));
        // The 30 copies asked for are limited to 24, in the transforms as well as in the status
        // text.
        QCOMPARE(canvas->tool_context().symmetry_transforms().size(), std::size_t{24});
    }

    void rulers_hold_the_stroke_straight()
    {
        canvas->set_guide_options(false, 2, true);
        mouse_down_along(QPointF(50, 50), QPointF(150, 62), 10);
        mouse_up(QPointF(150, 62));
        // The drag sinks 12 px over 100, so without the ruler it would pass y 60.8 at x 140. With
        // it the stroke keeps to the height of the press, y 50.
        const QImage image = key_image(0);
        QVERIFY(painted(image, QPointF(140, 50)));
        QVERIFY(!painted(image, QPointF(140, 61)));
    }

    void guide_options_and_editing()
    {
        canvas->set_guide_options(true, 7, false);
        // The second option is limited to 1 to 3: 7 becomes 3 and 0 becomes 1.
        QCOMPARE(canvas->guide_settings().guide_mode, 3);
        canvas->set_guide_options(true, 0, false);
        QCOMPARE(canvas->guide_settings().guide_mode, 1);
        canvas->set_tool_mode(TOOL_GUIDE_EDIT);
        // Far from every vanishing point the press takes the horizon, clamped to the frame.
        send_mouse(canvas.get(), QEvent::MouseButtonPress, canvas->canvas_transform().map(QPointF(128, 240)));
        send_mouse(canvas.get(), QEvent::MouseMove, canvas->canvas_transform().map(QPointF(128, 400)));
        send_mouse(canvas.get(), QEvent::MouseButtonRelease, canvas->canvas_transform().map(QPointF(128, 400)));
        // The drag ends at y 400 in a frame 256 px high, so the horizon stops at 256 and takes the
        // vanishing point with it. After the reset it is back at half the height, 128.
        QCOMPARE(canvas->guide_settings().guide_horizon_y, 256.0);
        QCOMPARE(canvas->guide_settings().guide_points[1].y(), 256.0);
        canvas->reset_guides();
        QCOMPARE(canvas->guide_settings().guide_horizon_y, 128.0);
        QCOMPARE(canvas->guide_settings().guide_points[0], QPointF(0.22 * 256, 128));
    }
};

// The canvas is a widget and needs a full QApplication. Because the Q_OBJECT class is defined in a
// source file, its generated moc code has to be included here, after the class.
MORVANE_TEST_MAIN_WITH(QApplication, TestCanvasStroke)
#include "test_canvas_stroke.moc"
