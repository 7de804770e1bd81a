/*
 * Tests filling on the canvas from the press to the undo record. Pure helpers (option clamping,
 * target validation, outcome judgement, patch colouring, payload parsing) are checked through
 * tables, the rest through mouse and drop events sent to a real canvas. A click leaves a pending
 * request with the context it was made in; a worker finds the region, and its outcome is applied,
 * refused or ignored when it arrives through the event loop. Tests therefore act on the pending
 * state first, then call `wait_outcome`, and then read the key's pixels, the records and the
 * statuses.
 */
#include <cmath>
#include <vector>

#include <QApplication>
#include <QMimeData>
#include <QPainter>
#include <QtTest>

#include "canvas/fill_support.h"
#include "canvas/raster_canvas.h"
#include "canvas/tools/fill_tool.h"
#include "canvas_fixtures.h"
#include "canvas_harness.h"
#include "core/brush/tile_undo.h"
#include "core/common/image.h"
#include "core/health/memory.h"
#include "core/project/raster_project.h"
#include "support/test_environment.h"

using namespace morvane;
using morvane::testing::drop_event;
using morvane::testing::send_mouse;

namespace {


const QColor RED(220, 30, 30);
// The same colour as the payload #FF1E3CDC of the colour drop test, which compares the canvas
// colour and the filled pixel with it.
const QColor BLUE(30, 60, 220);

QPainterPath rect_path(const QRectF& rect)
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}

} // namespace

// The canvas, the project and the collected `records`, `statuses` and `changed_frames` come from
// the harness. This class adds helpers that draw directly into the key at frame 0 and send input
// in layer coordinates.
class TestCanvasFill : public QObject, public morvane::testing::CanvasHarness<RasterCanvas> {
    Q_OBJECT

private:
    // Asked of the current canvas on each call, because `open` replaces the canvas and a kept
    // reference would outlive its tool.
    FillTool& fill() const { return canvas->tool<FillTool>(); }
    // Decodes the key from the project, so it shows what was stored and not what the canvas
    // displays.
    QImage key_image(int frame) { return project->decode(frame, layer_id()); }
    QColor key_pixel(int frame, int x, int y) { return key_image(frame).pixelColor(x, y); }
    // Through the active layer's transform too, which some of these tests give the layer.
    QPointF widget(QPointF layer) const
    {
        // With Qt's transforms the left factor applies first: layer to scene, then scene to
        // widget. A layer moved 20 to the right takes (60, 60) to (80, 60) before the canvas
        // mapping. The layer's transform is read at frame 0 whatever frame is current.
        return (project->scene().effective_layer_qtransform(layer_id(), 0) * canvas->canvas_transform()).map(layer);
    }
    // A press and release at one point, without a move, so the gesture has a single seed.
    void click(QPointF at)
    {
        send_mouse(canvas.get(), QEvent::MouseButtonPress, widget(at));
        send_mouse(canvas.get(), QEvent::MouseButtonRelease, widget(at));
    }
    // Waits for the pending request's outcome to be applied (or judged).
    void wait_outcome() { QTRY_VERIFY_WITH_TIMEOUT(!fill().busy(), 20000); }
    // A black outline 3 pixels wide around (23, 23)-(97, 97) on the key at frame 0.
    void draw_outline()
    {
        {
            // The inner scope ends the painter before the project is told of the change. Without a
            // pen each rectangle covers exactly its width and height: the lines take pixels 20 to
            // 22 and 97 to 99, leaving 23 to 96 transparent inside.
            QPainter painter(project->edit_image(0, layer_id()).get());
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            painter.drawRect(20, 20, 80, 3);
            painter.drawRect(20, 97, 80, 3);
            painter.drawRect(20, 20, 3, 80);
            painter.drawRect(97, 20, 3, 80);
        }
        // Painting through `edit_image` goes past the canvas, so the change is announced to the
        // project first, and then the canvas composes the frame anew.
        project->mark_dirty(0, layer_id());
        canvas->refresh_frame();
    }
    // Blends with what is there: a translucent colour tints existing paint and does not replace
    // it.
    void paint_square(const QRect& rect, const QColor& colour)
    {
        {
            QPainter painter(project->edit_image(0, layer_id()).get());
            painter.fillRect(rect, colour);
        }
        project->mark_dirty(0, layer_id());
        canvas->refresh_frame();
    }

    // Can be called again within a test, which the large composite rows do: whatever canvas is
    // open is closed first.
    void open(QSize size)
    {
        close_canvas();
        open_canvas(size.width(), size.height());
        // Sets the spacing of the seeds a drag collects; `gesture_collects_spaced_seeds` counts on
        // this size.
        canvas->set_brush_size(8.0);
        canvas->set_tool_mode(TOOL_FILL);
        canvas->set_color(RED);
        // What choosing the tool announced is no test's: each starts from nothing collected.
        records.clear();
        statuses.clear();
        changed_frames.clear();
    }

private Q_SLOTS:
    void init() { open(QSize(128, 128)); }
    void cleanup() { close_canvas(); }

    void option_clamps_data()
    {
        QTest::addColumn<QList<double>>("numbers"); // threshold, gap close, expand, feather
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QList<int>>("stored");
        QTest::addColumn<QString>("stored_mode");
        QTest::newRow("defaults") << QList<double>{18, 0, 1, 0} << "all" << QList<int>{18, 0, 1, 0} << "all";
        // Each number is cut to its own upper limit: 150 to 100, 9 to 8, 13 to 12 and 40 to 12.
        QTest::newRow("above the ranges") << QList<double>{150, 9, 13, 40} << "reference" << QList<int>{100, 8, 12, 12}
                                          << "reference";
        QTest::newRow("below the ranges") << QList<double>{-5, -1, -3, -2} << "current" << QList<int>{0, 0, 0, 0}
                                          << "current";
        // Truncated and not rounded: 18.9 gives 18 and 2.6 gives 2.
        QTest::newRow("fractions dropped") << QList<double>{18.9, 3.99, 2.6, 1.5} << "all" << QList<int>{18, 3, 2, 1}
                                           << "all";
        QTest::newRow("unknown mode") << QList<double>{18, 0, 1, 0} << "layers" << QList<int>{18, 0, 1, 0} << "all";
        // Mode names are matched with their case, so "Current" is as unknown as "layers" and falls
        // back to "all".
        QTest::newRow("mode in another case") << QList<double>{18, 0, 1, 0} << "Current" << QList<int>{18, 0, 1, 0}
                                              << "all";
    }
    void option_clamps()
    {
        QFETCH(QList<double>, numbers);
        QFETCH(QString, mode);
        QFETCH(QList<int>, stored);
        QFETCH(QString, stored_mode);
        // The call takes expand and feather after the mode, so the four numbers are not passed in
        // one run.
        canvas->set_colordrop_options(numbers[0], numbers[1], false, mode, numbers[2], numbers[3]);
        const ColordropOptions& options = fill().options();
        // The extra parentheses keep the commas of the braced list from splitting the macro's
        // arguments.
        QCOMPARE((QList<int>{options.threshold, options.gap_close, options.expand, options.feather}), stored);
        QCOMPARE(options.reference_mode, stored_mode);
    }

    // Most refused rows break several conditions at once, and the expected message shows which
    // check comes first: pending, raster layer, lock, visibility, position, colour.
    void validation_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("raster");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("message");
        QTest::newRow("fine") << false << true << false << true << 1.0 << QPointF(5, 5) << 255 << true << "";
        // On a frame 128 wide, x = 128 still counts as inside, while the 128.5 of a later row does
        // not.
        QTest::newRow("frame edges count as inside") << false << true << false << true << 1.0 << QPointF(128, 0)
                                                     << 255 << true << "";
        // Everything is wrong here except the layer's kind, which this row also sets to
        // raster-less; the pending request still wins.
        QTest::newRow("pending first") << true << false << true << false << 0.0 << QPointF(-1, 5) << 0 << false
                                       << "Fill Brush is processing";
        QTest::newRow("text layer before lock") << false << false << true << false << 0.0 << QPointF(5, 5) << 255
                                                << false << "Fill Brush requires a raster layer";
        QTest::newRow("lock before visibility") << false << true << true << false << 1.0 << QPointF(5, 5) << 255
                                                << false << "Active layer is locked";
        QTest::newRow("hidden") << false << true << false << false << 1.0 << QPointF(5, 5) << 255 << false
                                << "Active layer is hidden or fully transparent";
        QTest::newRow("fully transparent") << false << true << false << true << 0.0 << QPointF(5, 5) << 255 << false
                                           << "Active layer is hidden or fully transparent";
        // The colour is transparent too, yet the message stays empty: the position is judged
        // first, and a point outside is refused without a word.
        QTest::newRow("outside the frame, silently, before the colour")
            << false << true << false << true << 1.0 << QPointF(128.5, 5) << 0 << false << "";
        QTest::newRow("transparent colour") << false << true << false << true << 0.4 << QPointF(0, 128) << 0 << false
                                            << "Choose a visible fill color";
    }
    void validation()
    {
        QFETCH(bool, busy);
        QFETCH(bool, raster);
        QFETCH(bool, locked);
        QFETCH(bool, visible);
        QFETCH(double, opacity);
        QFETCH(QPointF, point);
        QFETCH(int, alpha);
        QFETCH(bool, accepted);
        QFETCH(QString, message);
        const FillCheck check =
            validate_fill_target(FillTargetFacts{busy, raster, locked, visible, opacity, point, QSize(128, 128), alpha});
        QCOMPARE(check.accepted, accepted);
        QCOMPARE(check.message, message);
    }

    // The request is fixed in the test: generation 3, frame 4, layer "a", revision 7. A row that
    // differs in several facts shows which of them is judged first.
    void outcome_judgement_data()
    {
        QTest::addColumn<bool>("context");
        QTest::addColumn<bool>("same_project");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("layer_exists");
        QTest::addColumn<int>("frame");
        QTest::addColumn<QString>("active");
        QTest::addColumn<int>("revision");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("message");
        // The actions travel through the table as plain integers, so the enum needs no
        // registration as a metatype.
        const int ignore = int(FillOutcomeAction::ignore);
        const int refuse = int(FillOutcomeAction::refuse);
        const int apply = int(FillOutcomeAction::apply);
        QTest::newRow("applied") << true << true << true << true << 4 << "a" << 7 << false << apply << "";
        QTest::newRow("no context") << false << true << true << true << 4 << "a" << 7 << false << ignore << "";
        // A replaced project silences even the message about a missing region.
        QTest::newRow("another project, even without a region")
            << true << false << false << true << 4 << "a" << 7 << false << ignore << "";
        // The layer is gone as well, but the missing region is judged before it and is reported.
        QTest::newRow("no region before a gone layer")
            << true << true << false << false << 5 << "b" << 7 << false << refuse << "No enclosed fill region found";
        // Frame, active layer, revision and lock all differ too; a layer that no longer exists
        // ends the matter without a message.
        QTest::newRow("layer gone") << true << true << true << false << 5 << "b" << 8 << true << ignore << "";
        QTest::newRow("frame changed before an edit") << true << true << true << true << 5 << "a" << 8 << true
                                                      << refuse << "Fill cancelled because the target changed";
        QTest::newRow("active layer changed") << true << true << true << true << 4 << "b" << 7 << false << refuse
                                              << "Fill cancelled because the target changed";
        QTest::newRow("drawing changed before a lock") << true << true << true << true << 4 << "a" << 8 << true
                                                       << refuse << "Fill cancelled because the drawing changed";
        QTest::newRow("locked") << true << true << true << true << 4 << "a" << 7 << true << refuse
                                << "Fill cancelled because the layer is locked";
    }
    void outcome_judgement()
    {
        QFETCH(bool, context);
        QFETCH(bool, same_project);
        QFETCH(bool, result);
        QFETCH(bool, layer_exists);
        QFETCH(int, frame);
        QFETCH(QString, active);
        QFETCH(int, revision);
        QFETCH(bool, locked);
        QFETCH(int, action);
        QFETCH(QString, message);
        FillRequestContext request;
        request.project_generation = 3;
        request.frame = 4;
        request.layer_id = QStringLiteral("a");
        request.layer_revision = 7;
        // An empty optional stands for a layer that no longer exists.
        const std::optional<FillLayerNow> layer =
            layer_exists ? std::optional<FillLayerNow>(FillLayerNow{revision, locked}) : std::nullopt;
        // Generation 3 matches the request and 4 stands for another project; a null context stands
        // for an outcome whose request has been dropped.
        const FillOutcome outcome = judge_fill_outcome(context ? &request : nullptr, same_project ? 3 : 4, result,
                                                       frame, active, layer);
        QCOMPARE(int(outcome.action), action);
        QCOMPARE(outcome.message, message);
    }

    // A hard-edged mask without a selection is coloured in one pass; the result is the general
    // way's (here reached through a selection that covers the whole patch), for any alpha.
    void patch_of_a_hard_edged_mask_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::newRow("opaque") << QColor(200, 40, 90);
        QTest::newRow("translucent") << QColor(200, 40, 90, 77);
        QTest::newRow("transparent") << QColor(200, 40, 90, 0);
    }
    void patch_of_a_hard_edged_mask()
    {
        QFETCH(QColor, color);
        QImage mask(37, 21, QImage::Format_RGBA8888);
        mask.fill(Qt::transparent);
        // Scatters set pixels over rows with shifting starts: row 0 begins at x = 0, row 1 at 5,
        // row 2 at 3, each going on in steps of 3. Row 0 thus has pixel 0 set and pixel 1 clear,
        // which the last two checks use.
        for (int y = 0; y < mask.height(); ++y)
            for (int x = (y * 5) % 7; x < mask.width(); x += 3)
                mask.setPixel(x, y, 0xFFFFFFFFu);
        const QRect area(10, 4, 37, 21);
        QPainterPath everything;
        // Reaches 2 pixels past the patch on all sides, so no edge of the selection falls on a
        // patch pixel and the two results can be equal.
        everything.addRect(QRectF(area).adjusted(-2, -2, 2, 2));
        const QImage fast = fill_patch(mask, area, QPainterPath(), color);
        QCOMPARE(fast, fill_patch(mask, area, everything, color));
        QCOMPARE(qAlpha(fast.pixel(0, 0)), color.alpha()); // set in the mask
        QCOMPARE(fast.pixel(1, 0), 0u);                      // not set
    }

    void fills_the_enclosed_region()
    {
        draw_outline();
        QCOMPARE(canvas->cursor().shape(), Qt::BitmapCursor);
        click(QPointF(60, 60));
        // The click returns before the outcome is applied, so the busy state, the cursor and the
        // request can be examined here, before the event loop runs.
        QVERIFY(fill().busy());
        QCOMPARE(canvas->cursor().shape(), Qt::BusyCursor);
        QCOMPARE(fill().requests().size(), std::size_t{1});
        // Refers to an entry of the pending requests, which are gone once the outcome is applied;
        // it must not be read after `wait_outcome`.
        const FillRequestContext& context = fill().requests().begin()->second;
        QCOMPARE(context.project_generation, canvas->project_generation());
        QCOMPARE(context.frame, 0);
        QCOMPARE(context.layer_id, layer_id());
        QCOMPARE(context.layer_revision, project->scene().active_layer().revision);
        QCOMPARE(context.color, RED);
        wait_outcome();
        QCOMPARE(key_pixel(0, 60, 60), RED);
        // One pixel in from the inner corner at (23, 23): the fill has to reach into the corners,
        // while (21, 60) on the line stays black.
        QCOMPARE(key_pixel(0, 24, 24), RED);
        QCOMPARE(key_pixel(0, 21, 60), QColor(Qt::black));
        QCOMPARE(key_pixel(0, 10, 10).alpha(), 0);
        QCOMPARE(records.size(), std::size_t{1});
        // Frame 0 already had its key, so the record covers a change of pixels alone.
        QVERIFY(!records[0].has_created_key());
        QCOMPARE(changed_frames, QList<int>{0});
        QVERIFY(statuses.isEmpty());
        QVERIFY(fill().requests().empty());
        QCOMPARE(canvas->cursor().shape(), Qt::BitmapCursor);
        // The composite shows the fill at once.
        QCOMPARE(canvas->composite().pixelColor(60, 60), RED);
    }

    void composite_after_a_fill_is_the_full_composite_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QList<QPointF>>("seeds"); // one fill each
        const QSize small(128, 128);
        const QList<QPointF> inside{QPointF(60, 60)};
        QTest::newRow("plain stack of ten") << "plain" << small << inside;
        QTest::newRow("filled layer in Multiply") << "multiply" << small << inside;
        QTest::newRow("a moved layer") << "moved" << small << inside;
        QTest::newRow("a new key on a held frame") << "new key" << small << inside;
        // The seed lies outside the outline, which ends at 99, so the fill takes nearly the whole
        // 640 x 480 frame.
        QTest::newRow("filled layer on top, most of a large frame")
            << "top" << QSize(640, 480) << QList<QPointF>{QPointF(300, 300)};
        // Frames this large are composited band by band as the fill is laid, side by side.
        QTest::newRow("layers over it, most of a large frame")
            << "plain" << QSize(640, 480) << QList<QPointF>{QPointF(300, 300), QPointF(5, 470)};
        QTest::newRow("filled layer in Multiply, most of a large frame")
            << "multiply" << QSize(640, 480) << QList<QPointF>{QPointF(300, 300)};
        QTest::newRow("alpha-locked, most of a large frame")
            << "alpha lock" << QSize(640, 480) << QList<QPointF>{QPointF(300, 200)};
        QTest::newRow("translucent colour on top, most of a large frame")
            << "translucent" << QSize(640, 480) << QList<QPointF>{QPointF(300, 300)};
        QTest::newRow("twice on the same layer") << "plain" << small << QList<QPointF>{QPointF(60, 60), QPointF(5, 120)};
        QTest::newRow("a layer under it changes between fills")
            << "under changes" << small << QList<QPointF>{QPointF(60, 60), QPointF(5, 120)};
    }
    // The canvas may composite only the fill's patch; whatever it does, its composite must be the
    // project's full composite of the frame afterwards. Noise under and over the filled layer:
    // Multiply, Screen, hidden, half opacity.
    void composite_after_a_fill_is_the_full_composite()
    {
        QFETCH(QString, variant);
        QFETCH(QSize, size);
        QFETCH(QList<QPointF>, seeds);
        const QSize small_frame(128, 128);
        // `init` has opened a 128 x 128 canvas; the large rows replace it.
        if (size != QSize(project->scene().width, project->scene().height))
            open(size);
        std::vector<QString> ids{layer_id()};
        // A new layer becomes the active one, so `layer_id()` gives its id right after it is
        // added. With the first layer that makes ten, from the bottom up.
        for (int i = 1; i < 10; ++i) {
            QVERIFY(project->add_layer());
            ids.push_back(layer_id());
        }
        const bool on_top = variant == u"top" || variant == u"translucent";
        // Index 9 leaves nothing above the filled layer; index 5 has layers on both sides, so the
        // composite has to blend what lies over the fill as well.
        const QString filled = ids[on_top ? 9 : 5];
        const char* modes[] = {"Normal", "Multiply", "Normal", "Screen", "Normal",
                               "Normal", "Normal", "Normal", "Multiply", "Normal"};
        for (int i = 0; i < 10; ++i) {
            const QString& id = ids[std::size_t(i)];
            if (id != filled) {
                QPainter painter(project->edit_image(0, id).get());
                // Under the filled layer on large frames, colour everywhere for its bands to take.
                if (i == 1 && size != small_frame)
                    painter.fillRect(QRect(QPoint(0, 0), size), QColor(90, 140, 200, 90));
                // Each layer's block moves 7 right and 5 down from the one before, with its own
                // hue and an alpha from 120 up to 228, so overlaps show a wrong order or blend
                // mode.
                painter.fillRect(QRect(7 * i, 5 * i + 3, 40, 30), QColor::fromHsv(36 * i, 200, 230, 120 + 12 * i));
                painter.end();
                project->mark_dirty(0, id);
            }
            project->edit_layer(id, [&](Layer& layer) {
                layer.blend_mode = QString::fromLatin1(modes[i]);
                layer.opacity = i == 7 ? 0.5 : 1.0;
                layer.visible = i != 2;
            });
        }
        // Must come before `draw_outline`, which draws on the active layer.
        project->set_active_layer(filled);
        draw_outline();
        // Set after the loop, which has just given this layer the Normal mode.
        if (variant == u"multiply")
            project->edit_layer(filled, [](Layer& layer) { layer.blend_mode = QStringLiteral("Multiply"); });
        if (variant == u"moved")
            QVERIFY(project->set_layer_transform_key(ids[8], 0, LayerTransformState{3, -2, 1, 1, 0, 1}));
        if (variant == u"alpha lock") {
            // An alpha-locked fill needs paint to colour. This covers rows 0 to 299, and the row's
            // seed at (300, 200) lies in it.
            paint_square(QRect(0, 0, 640, 300), QColor(40, 160, 90, 200));
            project->edit_layer(filled, [](Layer& layer) { layer.alpha_locked = true; });
        }
        int frame = 0;
        if (variant == u"new key") {
            // Frame 1 has no key of its own and shows the one at 0, so the fill has to create a
            // key there.
            frame = 1;
            project->set_current_frame(frame);
        }
        canvas->refresh_frame();
        // Both composites must agree before any fill, so that a later difference can be put down
        // to the fill.
        QCOMPARE(canvas->composite(), project->composite(frame));
        const QImage layer_before_fills = project->display_image(frame, filled).value_or(QImage()).copy();

        for (qsizetype i = 0; i < seeds.size(); ++i) {
            // Changes a layer below the filled one between the two fills, so anything kept from
            // the first fill's compositing would be out of date.
            if (i > 0 && variant == u"under changes") {
                QPainter painter(project->edit_image(0, ids[1]).get());
                painter.fillRect(QRect(0, 100, 128, 20), QColor(20, 220, 90, 200));
                painter.end();
                project->mark_dirty(0, ids[1]);
                canvas->refresh_frame();
            }
            // Outside the translucent row the colours alternate, red for the first seed and blue
            // for the second, so that each fill can be told apart.
            canvas->set_color(variant == u"translucent" ? QColor(30, 60, 220, 140) : i % 2 ? BLUE : RED);
            const QImage before = canvas->composite().copy();
            click(seeds[i]);
            wait_outcome();
            // No refresh may be waiting: the composite compared below has to be the one the fill
            // itself left.
            QVERIFY(!canvas->tool_context().refresh_pending());
            QCOMPARE(records.size(), std::size_t(i + 1));
            QCOMPARE(records.back().has_created_key(), variant == u"new key");
            // Keeps the next comparison from passing on a fill that did nothing.
            QVERIFY(canvas->composite() != before);
            QCOMPARE(canvas->composite(), project->composite(frame));
        }

        // The records take the layer back and forth exactly.
        const QImage filled_image = project->display_image(frame, filled).value_or(QImage()).copy();
        // Undone from the newest to the oldest, then redone in the order they were made, as each
        // record continues from the state the one before it left.
        for (auto record = records.rbegin(); record != records.rend(); ++record)
            project->apply_raster_undo(*record, false);
        QCOMPARE(project->display_image(frame, filled).value_or(QImage()), layer_before_fills);
        for (const RasterUndoCommand& record : records)
            project->apply_raster_undo(record, true);
        QCOMPARE(project->display_image(frame, filled).value_or(QImage()), filled_image);
    }

    // Laying the colour band by band gives the image and the record of drawing the whole patch
    // with a painter over a captured area, for every kind of mask and both blends.
    void laid_patch_is_the_painted_patch_data()
    {
        QTest::addColumn<QString>("mask_kind");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<bool>("alpha_locked");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("bits"); // the mask's pixels also given as bits
        // Bits are passed just in rows whose mask pixels are fully set or fully clear, since one
        // bit cannot hold partial coverage.
        QTest::newRow("hard mask, opaque colour") << "hard" << RED << false << false << false;
        // Tiles of the colour already, of another colour, partly covered, reaching past the image.
        QTest::newRow("bits, over grounds of one colour") << "grounds" << RED << false << false << true;
        QTest::newRow("hard mask, translucent colour") << "hard" << QColor(30, 60, 220, 120) << false << false << false;
        QTest::newRow("alpha lock") << "hard" << RED << true << false << false;
        QTest::newRow("cut to a selection") << "hard" << RED << false << true << false;
        QTest::newRow("feathered mask") << "feathered" << RED << false << false << false;
        QTest::newRow("partly set pixels") << "mixed" << RED << false << false << false;
        QTest::newRow("mask of another size") << "small" << RED << false << false << false;
        QTest::newRow("bits, opaque colour") << "hard" << RED << false << false << true;
        QTest::newRow("bits, translucent colour") << "hard" << QColor(30, 60, 220, 120) << false << false << true;
        QTest::newRow("bits, alpha lock") << "hard" << RED << true << false << true;
        QTest::newRow("bits, cut to a selection") << "hard" << RED << false << true << true;
    }
    void laid_patch_is_the_painted_patch()
    {
        QFETCH(QString, mask_kind);
        QFETCH(QColor, color);
        QFETCH(bool, alpha_locked);
        QFETCH(bool, selected);
        QFETCH(bool, bits);
        const QSize size(1000, 600);
        // Ink over the upper half, transparent below, so that some tiles change and some do not.
        QImage original = empty_image(size.width(), size.height());
        {
            QPainter painter(&original);
            // Forty blocks 30 wide at steps of 25, so neighbours can overlap. Their tops stay
            // below 300 and they end above row 340; alpha rises from 60 to 216.
            for (int i = 0; i < 40; ++i)
                painter.fillRect(QRect(25 * i, (i * 37) % 300, 30, 40), QColor::fromHsv(9 * i, 180, 200, 60 + 4 * i));
            if (mask_kind == u"grounds") {
                // The left half is already in the fill colour, so laying an opaque colour there
                // changes nothing, while the right half changes fully.
                painter.fillRect(QRect(0, 256, 512, 344), color);
                painter.fillRect(QRect(512, 256, 488, 344), BLUE);
            }
        }
        const QRect area(10, 20, 980, 560);
        QImage mask(area.size(), QImage::Format_RGBA8888);
        mask.fill(Qt::transparent);
        {
            QPainter painter(&mask);
            painter.setBrush(Qt::white);
            painter.setPen(Qt::NoPen);
            // In image coordinates the mask covers x 10 to 609 over the full height of the area,
            // plus a separate block at (710, 120) of 200 x 100. The rest stays clear.
            painter.drawRect(QRect(0, 0, 600, 560));
            painter.drawRect(QRect(700, 100, 200, 100));
        }
        // One row with alpha running from 0 to 255 and starting over at x = 256, which gives each
        // degree of coverage among otherwise hard pixels.
        if (mask_kind == u"mixed")
            for (int x = 0; x < 300; ++x)
                mask.setPixel(x, 50, qRgba(255, 255, 255, x % 256));
        // Scaled to a quarter, 245 x 140, and smoothly back up, which turns the hard edges into
        // gradients.
        if (mask_kind == u"feathered")
            mask = mask.scaled(245, 140, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .scaled(area.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(argb32());
        // Half the area's size each way, so the mask has to be brought to the area before it is
        // laid.
        if (mask_kind == u"small")
            mask = mask.scaled(490, 280);
        // The left and right edges fall on half pixels, 100.5 and 600.5, so the selection also
        // cuts pixels partly.
        const QPainterPath selection = selected ? rect_path(QRectF(100.5, 30, 500, 400)) : QPainterPath();

        QImage painted = original.copy();
        TileUndo painted_undo(size, 0, QStringLiteral("l"), painted);
        // The area is captured before anything is painted, as the record's earlier tiles must hold
        // the untouched pixels.
        painted_undo.capture(area);
        {
            QPainter painter(&painted);
            // Source-atop keeps the alpha of the picture below, which is what the alpha lock asks
            // for.
            if (alpha_locked)
                painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            painter.drawImage(area.topLeft(), fill_patch(mask, area, selection, color));
        }
        const std::optional<RasterUndoCommand> expected = painted_undo.finish();

        QImage laid = original.copy();
        TileUndo laid_undo(size, 0, QStringLiteral("l"), laid);
        // The plane has the size of the image, not of the mask, so mask pixel (0, 0) goes to (10,
        // 20). A bit is set for full alpha and nothing less.
        BoolPlane plane(size.width(), size.height());
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x)
                plane.set(area.left() + x, area.top() + y, qAlpha(mask.pixel(x, y)) == 255);
        const std::optional<RasterUndoCommand> got =
            lay_fill_patch(laid_undo, mask, area, selection, color, alpha_locked, bits ? &plane : nullptr);
        QCOMPARE(laid, painted);
        // Both must hold a record before either is read below.
        QVERIFY(got && expected);
        // The same tiles must be recorded on both sides. It also makes sure the lookups in the
        // loops below find a tile for each key.
        QVERIFY(got->before.keys() == expected->before.keys());
        QVERIFY(got->after.keys() == expected->after.keys());
        for (const auto& [key, tile] : expected->before)
            QCOMPARE(*got->before.find(key), tile);
        for (const auto& [key, tile] : expected->after)
            QCOMPARE(*got->after.find(key), tile);
        // The earlier tiles alone must bring back the whole original, which shows that no changed
        // pixel was left out of the record.
        restore_tiles(laid, got->before);
        QCOMPARE(laid, original);
    }

    void gesture_collects_spaced_seeds()
    {
        draw_outline();
        // Brush size 8: seeds at least 6 pixels apart; points outside the frame are skipped.
        send_mouse(canvas.get(), QEvent::MouseButtonPress, widget(QPointF(30, 60)));
        // Distance counts from the last seed kept: 32 is 2 from 30 and is dropped, 37 is 7 away
        // and is kept, 200 is outside the frame, 41 is 4 from 37 and is dropped, 44 is 7 away and
        // is kept.
        for (const QPointF at : {QPointF(32, 60), QPointF(37, 60), QPointF(200, 60), QPointF(41, 60), QPointF(44, 60)})
            send_mouse(canvas.get(), QEvent::MouseMove, widget(at));
        QVERIFY(fill().interaction_open());
        const QList<QPointF> seeds = fill().seeds();
        QCOMPARE(seeds.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QPointF expected = QList<QPointF>{{30, 60}, {37, 60}, {44, 60}}[i];
            // The points went to widget coordinates and back, so they are compared with a
            // tolerance.
            QVERIFY(std::abs(seeds[i].x() - expected.x()) < 1e-6 && std::abs(seeds[i].y() - expected.y()) < 1e-6);
        }
        send_mouse(canvas.get(), QEvent::MouseButtonRelease, widget(QPointF(44, 60)));
        QVERIFY(!fill().interaction_open());
        QVERIFY(fill().seeds().isEmpty());
        QVERIFY(fill().busy());
        wait_outcome();
        // Three seeds from one gesture make one fill and one undo step.
        QCOMPARE(records.size(), std::size_t{1});

        // A press outside the frame starts nothing and says nothing.
        statuses.clear();
        send_mouse(canvas.get(), QEvent::MouseButtonPress, widget(QPointF(-10, 60)));
        QVERIFY(!fill().interaction_open());
        send_mouse(canvas.get(), QEvent::MouseButtonRelease, widget(QPointF(-10, 60)));
        QVERIFY(!fill().busy());
        QVERIFY(statuses.isEmpty());
    }

    // The press has the worker look for the region while the gesture goes on, unless work ahead
    // of an edit is held back; the release fills the same either way.
    void press_prepares_the_region_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("prepared");
        QTest::newRow("drawing") << "" << true;
        QTest::newRow("low-memory mode") << "low" << false;
        QTest::newRow("critical memory pressure") << "critical" << false;
        QTest::newRow("scrubbing") << "scrub" << false;
        QTest::newRow("drawn on between press and release") << "drawn" << true;
    }
    void press_prepares_the_region()
    {
        QFETCH(QString, mode);
        QFETCH(bool, prepared);
        draw_outline();
        if (mode == u"low")
            project->set_low_memory_mode(true);
        else if (mode == u"critical")
            project->set_memory_pressure(QString::fromLatin1(MEMORY_CRITICAL));
        else if (mode == u"scrub")
            canvas->set_scrubbing(true);
        send_mouse(canvas.get(), QEvent::MouseButtonPress, widget(QPointF(60, 60)));
        QVERIFY(fill().interaction_open());
        // Read straight after the press, before the event loop runs again.
        QCOMPARE(canvas->fill_controller()->_preparation_waiting(), prepared);
        // A line across the inside, drawn while the pen is down: the release fills above it only.
        if (mode == u"drawn") {
            // Lets the work started by the press finish on the old drawing, so that the line
            // painted next makes its result out of date.
            canvas->fill_controller()->_wait_for_worker();
            // Covers rows 70 to 72 from one side of the outline to the other and cuts the inside
            // in two. Both the press at (60, 60) and the release at (66, 62) are above it.
            paint_square(QRect(20, 70, 80, 3), Qt::black);
        }
        send_mouse(canvas.get(), QEvent::MouseMove, widget(QPointF(66, 62)));
        send_mouse(canvas.get(), QEvent::MouseButtonRelease, widget(QPointF(66, 62)));
        QVERIFY(!canvas->fill_controller()->_preparation_waiting());
        wait_outcome();
        QCOMPARE(key_pixel(0, 60, 60), RED);
        QCOMPARE(key_pixel(0, 24, 24), RED);
        // Below the added line nothing may be filled; a region prepared at the press and used
        // unchanged would colour this pixel.
        QCOMPARE(key_pixel(0, 60, 90).alpha(), mode == u"drawn" ? 0 : 255);
        QCOMPARE(key_pixel(0, 10, 10).alpha(), 0);
        QCOMPARE(records.size(), std::size_t{1});
    }

    void second_fill_while_pending_is_refused()
    {
        draw_outline();
        click(QPointF(60, 60));
        // Outside the outline, so a second fill that got through would show at (10, 10).
        click(QPointF(10, 10));
        QCOMPARE(statuses, QStringList{QStringLiteral("Fill Brush is processing")});
        QCOMPARE(fill().requests().size(), std::size_t{1});
        wait_outcome();
        QCOMPARE(records.size(), std::size_t{1});
        QCOMPARE(key_pixel(0, 10, 10).alpha(), 0);
    }

    // What happens between the request and its outcome decides whether the outcome is applied.
    void late_outcomes_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QStringList>("status");
        QTest::newRow("frame changed") << "frame" << QStringList{"Fill cancelled because the target changed"};
        QTest::newRow("layer switched") << "layer" << QStringList{"Fill cancelled because the target changed"};
        QTest::newRow("drawn on") << "drawn" << QStringList{"Fill cancelled because the drawing changed"};
        // Locking goes through the layer record, whose revision the fill was judged on.
        QTest::newRow("locked") << "locked" << QStringList{"Fill cancelled because the drawing changed"};
        QTest::newRow("project replaced") << "project" << QStringList{};
        QTest::newRow("no region") << "nothing" << QStringList{"No enclosed fill region found"};
    }
    void late_outcomes()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QStringList, status);
        draw_outline();
        const QString id = layer_id();
        // Declared before the canvas is pointed at it, and alive until the test returns; the end
        // of the test takes the canvas off it first.
        RasterProject other(64, 64, 24);
        if (meanwhile == QLatin1String("nothing"))
            // The far frame edge counts as inside, but its pixel lies beyond the image: no seed.
            fill().request_fill(QList<QPointF>{QPointF(128, 128)}, RED);
        else
            click(QPointF(60, 60));
        QVERIFY(fill().busy());
        // The change below follows the request without the event loop running in between, so the
        // outcome meets the changed state.
        statuses.clear();
        if (meanwhile == QLatin1String("frame")) {
            project->set_current_frame(3);
        } else if (meanwhile == QLatin1String("layer")) {
            QVERIFY(project->add_layer());
        } else if (meanwhile == QLatin1String("drawn")) {
            // No pixel changes here: marking the key as changed is enough for the fill to be
            // cancelled.
            project->mark_dirty(0, id);
        } else if (meanwhile == QLatin1String("locked")) {
            project->edit_layer(id, [&](Layer& r) { r.locked = true; });
        } else if (meanwhile == QLatin1String("project")) {
            canvas->set_project(other);
            QVERIFY(!fill().busy());
            // Replacing the project has already ended the busy state, so `wait_outcome` would
            // return at once. Waiting for the signal makes sure the late result really arrives and
            // is ignored.
            QSignalSpy delivered(canvas->fill_controller(), &FillBrushController::fill_ready);
            QTRY_COMPARE_WITH_TIMEOUT(delivered.count(), 1, 20000);
        }
        wait_outcome();
        QCOMPARE(statuses, status);
        QVERIFY(records.empty());
        QCOMPARE(project->decode(0, id).pixelColor(60, 60).alpha(), 0);
        if (meanwhile == QLatin1String("project")) {
            canvas->set_project(*project);
            canvas.reset(); // before the other project goes
        }
    }

    void selection_at_request_time_limits_the_fill()
    {
        draw_outline();
        // Covers pixels 40 to 59. The click at (70, 70) is outside it but inside the outline: the
        // seed finds the region, and the selection then limits what is coloured.
        canvas->set_selection(rect_path(QRectF(40, 40, 20, 20)));
        click(QPointF(70, 70));
        // A selection changed before the mask arrives does not count.
        canvas->set_selection(QPainterPath());
        wait_outcome();
        QCOMPARE(key_pixel(0, 50, 50), RED);
        QCOMPARE(key_pixel(0, 70, 70).alpha(), 0);
        QCOMPARE(key_pixel(0, 30, 30).alpha(), 0);
        QCOMPARE(records.size(), std::size_t{1});
    }

    void alpha_lock_and_held_frames_data()
    {
        QTest::addColumn<bool>("alpha_locked");
        QTest::addColumn<int>("frame");
        QTest::addColumn<QPointF>("seed");
        QTest::addColumn<QString>("status");
        QTest::newRow("painted square, alpha-locked") << true << 0 << QPointF(55, 55) << "";
        QTest::newRow("transparent area, alpha-locked") << true << 0 << QPointF(30, 30) << "Fill made no pixel change";
        QTest::newRow("held frame, alpha-locked: a copy") << true << 5 << QPointF(55, 55) << "";
        QTest::newRow("held frame: a blank key") << false << 5 << QPointF(55, 55) << "";
        QTest::newRow("held frame, nothing to colour") << true << 5 << QPointF(30, 30) << "Fill made no pixel change";
    }
    void alpha_lock_and_held_frames()
    {
        QFETCH(bool, alpha_locked);
        QFETCH(int, frame);
        QFETCH(QPointF, seed);
        QFETCH(QString, status);
        draw_outline();
        // Pixels 50 to 59 in blue inside the outline. A seed at (55, 55) finds this square as its
        // region, one at (30, 30) the transparent ground around it.
        paint_square(QRect(50, 50, 10, 10), BLUE);
        if (alpha_locked)
            project->edit_layer(layer_id(), [](Layer& layer) { layer.alpha_locked = true; });
        project->set_current_frame(frame);
        canvas->refresh_frame();
        click(seed);
        wait_outcome();
        QCOMPARE(statuses, status.isEmpty() ? QStringList{} : QStringList{status});
        if (!status.isEmpty()) {
            QVERIFY(records.empty());
            // A fill that changed nothing must not leave a key behind on the held frame.
            QCOMPARE(project->scene().exact(layer_id(), frame), frame == 0);
            return;
        }
        QCOMPARE(records.size(), std::size_t{1});
        QCOMPARE(records[0].has_created_key(), frame != 0);
        // With the alpha lock the new key begins as a copy of the held drawing, since a blank one
        // would have no painted pixels to colour. Without it the key begins blank.
        QCOMPARE(records[0].has_duplicate_held(), frame != 0 && alpha_locked);
        QCOMPARE(key_pixel(frame, 55, 55), RED);
        // Around the square only pixels already painted took colour.
        QCOMPARE(key_pixel(frame, 30, 30).alpha(), 0);
        // The outline is there on frame 0 and in a copied key; a key that began blank holds the
        // filled square and nothing else.
        QCOMPARE(key_pixel(frame, 21, 60), frame != 0 && !alpha_locked ? QColor(Qt::transparent) : QColor(Qt::black));
        // The fill went to the new key, so the drawing that was held keeps its blue.
        if (frame != 0)
            QCOMPARE(key_pixel(0, 55, 55), BLUE);
    }

    void transformed_layer_fills_where_the_artwork_shows()
    {
        draw_outline();
        LayerTransformState moved;
        moved.translate_x = 20.0;
        QVERIFY(project->set_layer_transform_key(layer_id(), 0, moved));
        canvas->refresh_frame();
        // (60, 60) of the layer shows at (80, 60) of the scene; click() maps through the layer.
        click(QPointF(60, 60));
        wait_outcome();
        QCOMPARE(key_pixel(0, 60, 60), RED);
        // On screen the moved inside spans x 43 to 116. A region laid without mapping it back to
        // the layer would miss 25 and colour 105, which this check and the next rule out.
        QCOMPARE(key_pixel(0, 25, 60), RED);
        QCOMPARE(key_pixel(0, 105, 60).alpha(), 0);
    }

    void reference_layers_only_with_none_fills_the_frame()
    {
        draw_outline();
        // No layer is marked as a reference, so no line bounds the region and even the outline's
        // own pixels are coloured.
        canvas->set_colordrop_options(18, 0, true, QStringLiteral("reference"));
        click(QPointF(60, 60));
        wait_outcome();
        QCOMPARE(key_pixel(0, 5, 5), RED);
        QCOMPARE(key_pixel(0, 21, 60), RED);
        QCOMPARE(key_pixel(0, 127, 127), RED);
    }

    void failure_drops_every_request()
    {
        draw_outline();
        click(QPointF(60, 60));
        // Emits the controller's failure signal by hand while the real request is still under way,
        // so its result arrives afterwards.
        Q_EMIT canvas->fill_controller()->failed(QStringLiteral("out of memory"));
        QCOMPARE(statuses, QStringList{QStringLiteral("Fill failed safely: out of memory")});
        QVERIFY(!fill().busy());
        QVERIFY(fill().requests().empty());
        // The late outcome finds no context.
        QSignalSpy delivered(canvas->fill_controller(), &FillBrushController::fill_ready);
        QTRY_COMPARE_WITH_TIMEOUT(delivered.count(), 1, 20000);
        QVERIFY(records.empty());
        // The late result adds no second message to that of the failure.
        QCOMPARE(statuses.size(), 1);
        QCOMPARE(key_pixel(0, 60, 60).alpha(), 0);
    }

    void cursor_follows_the_request()
    {
        const QImage bucket = colordrop_cursor_image();
        QCOMPARE(bucket.size(), QSize(32, 32));
        QCOMPARE(bucket.pixelColor(14, 12), QColor(0x39, 0x41, 0x49));
        QCOMPARE(bucket.pixelColor(24, 23), QColor(0xE8, 0xBE, 0x45));
        QCOMPARE(bucket.pixelColor(1, 1).alpha(), 0);
        QCOMPARE(bucket.pixelColor(30, 3).alpha(), 0);
        QCOMPARE(canvas->cursor().hotSpot(), QPoint(COLORDROP_CURSOR_HOT_X, COLORDROP_CURSOR_HOT_Y));

        draw_outline();
        click(QPointF(60, 60));
        QCOMPARE(canvas->cursor().shape(), Qt::BusyCursor);
        // Leaves the tool while the fill is pending. Once the outcome is in, the cursor must be
        // the drawing tool's and not the bucket.
        canvas->set_tool_mode(TOOL_DRAW);
        wait_outcome();
        QCOMPARE(canvas->cursor().shape(), Qt::ArrowCursor);
    }

    void eyedropper_data()
    {
        QTest::addColumn<QPointF>("frame_point");
        QTest::addColumn<bool>("transparent_background");
        QTest::addColumn<bool>("camera");
        QTest::addColumn<QColor>("picked");
        QTest::newRow("drawn pixel") << QPointF(60.5, 21.5) << false << false << QColor(Qt::black);
        QTest::newRow("opaque background where nothing is drawn") << QPointF(10.5, 10.5) << false << false
                                                                  << QColor(Qt::white);
        QTest::newRow("transparent pixel ignored") << QPointF(10.5, 10.5) << true << false << RED;
        // Converting -0.6 to a whole number gives 0, the column painted blue in the test, while
        // the -1.2 of the next row gives -1 and misses the frame.
        QTest::newRow("just left of the frame truncates onto it") << QPointF(-0.6, 60.5) << true << false << BLUE;
        QTest::newRow("a pixel left of the frame") << QPointF(-1.2, 60.5) << true << false << RED;
        QTest::newRow("camera zoomed and panned") << QPointF(21.5, 60.5) << false << true << QColor(Qt::black);
    }
    void eyedropper()
    {
        QFETCH(QPointF, frame_point);
        QFETCH(bool, transparent_background);
        QFETCH(bool, camera);
        QFETCH(QColor, picked);
        draw_outline();
        // A strip one pixel wide in column 0, rows 55 to 64, for the rows that test the left edge.
        paint_square(QRect(0, 55, 1, 10), BLUE);
        if (transparent_background)
            project->set_background(QColor(Qt::white), true);
        QPointF at = canvas->view_transform().map(frame_point);
        if (camera) {
            CameraState state;
            state.zoom = 1.5;
            state.pan_x = 12.0;
            state.pan_y = -7.0;
            project->set_camera_key(0, state);
            // The same drawn pixel, wherever the camera shows it.
            at = canvas->canvas_transform().map(frame_point);
        }
        canvas->set_tool_mode(TOOL_EYEDROPPER);
        QSignalSpy colours(canvas.get(), &RasterCanvas::color_changed);
        send_mouse(canvas.get(), QEvent::MouseButtonPress, at);
        send_mouse(canvas.get(), QEvent::MouseButtonRelease, at);
        QCOMPARE(canvas->color(), picked);
        // Red is the colour set when the canvas was opened, so a row expecting red means nothing
        // was picked and no change may be announced.
        QCOMPARE(colours.count(), picked == RED ? 0 : 1);
    }

    void colour_drop_payload_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QColor>("colour");
        const QString drop = COLORDROP_MIME_TYPE;
        QTest::newRow("#AARRGGBB") << drop << QByteArray("#80FF0000") << QColor(255, 0, 0, 128);
        QTest::newRow("white space around") << drop << QByteArray(" \n#00ff00\t") << QColor(0, 255, 0);
        // Without the bytes 0xFF, 0xFE and 0xC3 the text reads #0000FF. The literal is split
        // because the digits after \xc3 would otherwise be read as part of the escape.
        QTest::newRow("undecodable bytes dropped") << drop << QByteArray("\xff#00\xfe\xc3" "00FF") << QColor(0, 0, 255);
        QTest::newRow("a colour name") << drop << QByteArray("red") << QColor(Qt::red);
        QTest::newRow("not a colour") << drop << QByteArray("#GG0000") << QColor();
        QTest::newRow("markup") << drop << QByteArray("<b>#FF0000</b>") << QColor();
        // The length is given because a NUL would end the string early, and the literal is split
        // so that the zeros do not join the octal escape.
        QTest::newRow("a NUL byte stays") << drop << QByteArray("#FF\0" "0000", 7) << QColor();
        QTest::newRow("empty") << drop << QByteArray() << QColor();
        QTest::newRow("another type") << QStringLiteral("text/plain") << QByteArray("#FF0000") << QColor();
    }
    void colour_drop_payload()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, bytes);
        QFETCH(QColor, colour);
        QMimeData mime;
        mime.setData(format, bytes);
        QCOMPARE(mime_colordrop_color(&mime), colour);
    }

    void colour_drag_enter_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("playback");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("a colour") << QByteArray("#FF3366CC") << false << true;
        QTest::newRow("no colour") << QByteArray("nonsense") << false << false;
        QTest::newRow("during playback") << QByteArray("#FF3366CC") << true << false;
    }
    void colour_drag_enter()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, playback);
        QFETCH(bool, accepted);
        canvas->set_playback(playback);
        for (const QEvent::Type type : {QEvent::DragEnter, QEvent::DragMove, QEvent::Drop}) {
            auto fixture = drop_event(QPointF(150, 150), COLORDROP_MIME_TYPE, bytes, Qt::CopyAction, type);
            // Starts each event as refused, so that acceptance has to come from the canvas.
            fixture.event->setAccepted(false);
            QApplication::sendEvent(canvas.get(), fixture.event.get());
            QCOMPARE(fixture.event->isAccepted(), accepted);
        }
        // An accepted drop may have started a fill; it is finished before the colour is checked
        // and the canvas closed.
        wait_outcome();
        QCOMPARE(canvas->color(), accepted ? QColor(0x33, 0x66, 0xCC) : RED);
    }

    void colour_drop_fills_in_any_tool_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::newRow("fills at the drop point") << false;
        QTest::newRow("locked layer: the colour stays, nothing fills") << true;
    }
    void colour_drop_fills_in_any_tool()
    {
        QFETCH(bool, locked);
        draw_outline();
        canvas->set_tool_mode(TOOL_MOVE);
        if (locked)
            project->edit_layer(layer_id(), [](Layer& layer) { layer.locked = true; });
        statuses.clear();
        // A drop follows the drag's entry, as it does on screen.
        auto entry = drop_event(widget(QPointF(60, 60)), COLORDROP_MIME_TYPE, QByteArray("#FF1E3CDC"),
                                Qt::CopyAction, QEvent::DragEnter);
        QApplication::sendEvent(canvas.get(), entry.event.get());
        QVERIFY(entry.event->isAccepted());
        auto fixture = drop_event(widget(QPointF(60, 60)), COLORDROP_MIME_TYPE, QByteArray("#FF1E3CDC"));
        QApplication::sendEvent(canvas.get(), fixture.event.get());
        QVERIFY(fixture.event->isAccepted());
        // Holds for the locked row too: the dropped colour is taken over before the fill is
        // judged, and the tool stays as it was.
        QCOMPARE(canvas->color(), BLUE);
        QCOMPARE(canvas->tool_mode(), TOOL_MOVE);
        if (locked) {
            QCOMPARE(statuses, QStringList{QStringLiteral("Active layer is locked")});
            QVERIFY(!fill().busy());
            return;
        }
        wait_outcome();
        QCOMPARE(key_pixel(0, 60, 60), BLUE);
        QCOMPARE(key_pixel(0, 10, 10).alpha(), 0);
        QCOMPARE(records.size(), std::size_t{1});
    }
};

// Runs the tests under a `QApplication`, as the canvas is a widget. The moc output is included
// below because the test class is declared in this source file.
MORVANE_TEST_MAIN_WITH(QApplication, TestCanvasFill)
#include "test_canvas_fill.moc"
