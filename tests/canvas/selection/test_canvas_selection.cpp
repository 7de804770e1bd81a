/*
 * Drives a 64 x 64 raster canvas through selecting, transforming, flipping and cropping, and
 * compares the resulting pixels with images computed one pixel at a time. A pixel test paints a
 * pattern on frame 0 and keeps a detached copy, selects an area, runs the operation, then reads
 * the key back and compares it with the prediction. The harness supplies the shared state: the
 * canvas, the project, the status texts and the undo records the operations leave. The baseline
 * copy has to be taken before the operation, and the lists are cleared where a test must see the
 * effects of its next step alone.
 */
#include <functional>
#include <memory>
#include <vector>

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include "canvas/raster_canvas.h"
#include "canvas/selection_geometry.h"
#include "canvas_fixtures.h"
#include "canvas/tools/selection_tool.h"
#include "canvas/tools/transform_tool.h"
#include "canvas_harness.h"
#include "core/brush/tile_undo.h"
#include "core/common/image.h"
#include "core/project/raster_project.h"
#include "support/test_environment.h"

using namespace morvane;
using morvane::testing::send_mouse;

namespace {

// Every pixel opaque and different from its neighbours, so that any misplaced pixel shows.
void fill_pattern(QImage& image)
{
    // Writes whole QRgb values through the scan line, so the image must have 32-bit pixels. With
    // alpha 255, premultiplied and plain colours are the same number. Pixel (16, 20) becomes red
    // 112, green 220 and blue 104, since 16 * 20 + 40 = 360 wraps to 104.
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgba((x * 7) & 255, (y * 11) & 255, (x * y + 40) & 255, 255);
    }
}

using PixelMap = std::function<QPoint(QPoint)>;

// The expected result of moving the pixels of `area` by `map`: the area becomes a hole, then
// every moved pixel lands opaque over what is there.
QImage moved_oracle(const QImage& start, const QRect& area, const PixelMap& map)
{
    // Two passes are needed because source and target may overlap. If each pixel were cleared and
    // moved in one go, a later clear would wipe pixels that had already landed inside the area.
    // QRect's right() and bottom() are inclusive: a left of 16 and a width of 24 end at column 39.
    QImage expected = start.copy();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            expected.setPixel(x, y, 0);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            // Colours are read from the untouched start, not from the image being built. With a
            // shift of 4 columns, pixel 16 lands on 20, which is itself still to be moved. Targets
            // outside the frame are dropped, so a block pushed over the edge loses that part.
            const QPoint to = map(QPoint(x, y));
            if (expected.rect().contains(to))
                expected.setPixel(to, start.pixel(x, y));
        }
    return expected;
}

} // namespace

// Test data columns can hold just types known to Qt's meta-type system, and the modifiers are used
// as a column below.
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

class TestCanvasSelection : public QObject, public morvane::testing::CanvasHarness<RasterCanvas> {
    Q_OBJECT

private:
    // The deep copy detaches the result, so later edits or undo steps cannot alter an image a test
    // still compares against.
    QImage key_image(int frame) { return project->decode(frame, layer_id()).copy(); }
    // Takes canvas points and converts them to widget positions, so a drag runs through the
    // canvas's own mouse handling. The release repeats the position of the move, which makes `to`
    // the final corner.
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        send_mouse(canvas.get(), QEvent::MouseButtonPress, widget(from), Qt::LeftButton, modifiers);
        send_mouse(canvas.get(), QEvent::MouseMove, widget(to), Qt::LeftButton, modifiers);
        send_mouse(canvas.get(), QEvent::MouseButtonRelease, widget(to), Qt::LeftButton, modifiers);
    }
    // Paints the key of frame 0 and returns a detached copy as the baseline. The pixels are
    // written straight into the image, so the key is marked dirty by hand afterwards.
    QImage patterned_key()
    {
        QImage& image = *project->edit_image(0, layer_id());
        fill_pattern(image);
        project->mark_dirty(0, layer_id());
        return image.copy();
    }

private Q_SLOTS:
    // Qt Test runs init and cleanup around each data row as well as each plain test, so no row
    // sees the selection or the keys of the row before.
    void init() { open_canvas(64, 64); }
    void cleanup() { close_canvas(); }

    void drags_combine_by_modifiers_data()
    {
        // The first drag selects 10..30 and the second 20..40 on both axes. The three bools say
        // whether a point in the first square alone, in the overlap and in the second square alone
        // ends up selected.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("old_only");
        QTest::addColumn<bool>("both");
        QTest::addColumn<bool>("new_only");
        QTest::addColumn<QString>("status");
        // The modifiers are streamed as Qt::KeyboardModifiers, not as the bare enum, because Qt
        // Test requires the value's type to match the column's type exactly.
        const Qt::KeyboardModifiers none = Qt::NoModifier;
        QTest::newRow("plain drag replaces") << "Replace" << none << false << true << true << "Selection Replace ready";
        QTest::newRow("plain drag takes the mode") << "Intersect" << none << false << true << false
                                                   << "Selection Intersect ready";
        QTest::newRow("shift adds") << "Replace" << Qt::KeyboardModifiers(Qt::ShiftModifier) << true << true << true
                                    << "Selection Add ready";
        QTest::newRow("alt subtracts") << "Add" << Qt::KeyboardModifiers(Qt::AltModifier) << true << false << false
                                       << "Selection Subtract ready";
        // Subtract would have kept the part covered by the first square alone; with both keys held
        // just the overlap 20..30 survives, so the keys win over the mode.
        QTest::newRow("shift+alt intersects whatever the mode")
            << "Subtract" << Qt::KeyboardModifiers(Qt::ShiftModifier | Qt::AltModifier) << false << true << false
            << "Selection Intersect ready";
    }
    void drags_combine_by_modifiers()
    {
        QFETCH(QString, mode);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, old_only);
        QFETCH(bool, both);
        QFETCH(bool, new_only);
        QFETCH(QString, status);
        canvas->set_tool_mode(TOOL_SELECT_RECT);
        drag(QPointF(10, 10), QPointF(30, 30));
        // Set after the first drag, so the mode under test affects the second drag alone. The spy
        // and the cleared statuses below likewise leave the first drag out.
        canvas->set_selection_operation(mode);
        QSignalSpy changed(canvas.get(), &RasterCanvas::selection_changed);
        statuses.clear();
        drag(QPointF(20, 20), QPointF(40, 40), modifiers);
        QCOMPARE(canvas->selection_path().contains(QPointF(15, 15)), old_only);
        QCOMPARE(canvas->selection_path().contains(QPointF(25, 25)), both);
        QCOMPARE(canvas->selection_path().contains(QPointF(35, 35)), new_only);
        QCOMPARE(statuses.last(), status);
        // One signal for the whole gesture: press, move and release together must not announce the
        // selection more than once. Its argument tells whether anything is selected.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toBool(), true);
        QVERIFY(!canvas->tool<SelectionTool>().interaction_open());
        // The pivot follows the finished selection to the centre of its bounds.
        QCOMPARE(canvas->transform_pivot(), canvas->selection_path().boundingRect().center());
    }

    void selection_texts_and_empty_results()
    {
        // Spaces and letter case are ignored and synonyms accepted: "remove" means subtract and
        // "new" means replace. The status shows the canonical name, not the text passed in. An
        // unknown word ends in replace.
        canvas->set_selection_operation(QStringLiteral("  REMOVE "));
        QCOMPARE(canvas->tool<SelectionTool>().operation(), QStringLiteral("subtract"));
        QCOMPARE(statuses.last(), QStringLiteral("Selection mode: Subtract"));
        canvas->set_selection_operation(QStringLiteral("new"));
        QCOMPARE(canvas->tool<SelectionTool>().operation(), QStringLiteral("replace"));
        canvas->set_selection_operation(QStringLiteral("whatever"));
        QCOMPARE(canvas->tool<SelectionTool>().operation(), QStringLiteral("replace"));

        // Subtracting from nothing leaves nothing.
        canvas->set_tool_mode(TOOL_SELECT_RECT);
        QSignalSpy changed(canvas.get(), &RasterCanvas::selection_changed);
        drag(QPointF(10, 10), QPointF(30, 30), Qt::AltModifier);
        QVERIFY(canvas->selection_path().isEmpty());
        QCOMPARE(statuses.last(), QStringLiteral("Selection is empty"));
        QCOMPARE(changed.last()[0].toBool(), false);
        // With nothing selected the pivot is the centre of the 64 x 64 frame.
        QCOMPARE(canvas->transform_pivot(), QPointF(32, 32));
    }

    void lasso_follows_spacing_and_even_odd()
    {
        canvas->set_tool_mode(TOOL_SELECT_LASSO);
        // The tool is called directly with canvas points, skipping the widget conversion that
        // drag() goes through, so that steps smaller than a screen pixel can be given.
        canvas->tool<SelectionTool>().press(ToolPointer{QPointF(10, 10), QPointF(), mouse_sample(), Qt::NoModifier});
        // A step shorter than 1.5 screen pixels adds no vertex.
        const double spacing = 1.5 / canvas->view_scale();
        // Half the spacing is 0.75 screen pixels, so the path still holds nothing but its starting
        // point.
        canvas->tool<SelectionTool>().move(ToolPointer{QPointF(10 + 0.5 * spacing, 10)});
        QCOMPARE(canvas->selection_path().elementCount(), 1);
        // A spiral around the centre twice: the inner square is encircled twice and so unselected.
        for (QPointF p : {QPointF(50, 10), QPointF(50, 50), QPointF(10, 50), QPointF(10, 14), QPointF(46, 14),
                          QPointF(46, 46), QPointF(14, 46), QPointF(14, 16)})
            canvas->tool<SelectionTool>().move(ToolPointer{p});
        canvas->tool<SelectionTool>().release();
        // Going right from (30, 48) crosses the outline once, at x = 50, so the point is inside.
        // From (30, 30) it crosses at x = 46 and x = 50, an even count, so the point is outside.
        QVERIFY(canvas->selection_path().contains(QPointF(30, 48)));
        QVERIFY(!canvas->selection_path().contains(QPointF(30, 30)));
        QVERIFY(!canvas->selection_path().contains(QPointF(55, 30)));
    }

    void select_all_and_clear()
    {
        QSignalSpy changed(canvas.get(), &RasterCanvas::selection_changed);
        canvas->select_all();
        QCOMPARE(canvas->selection_path().boundingRect(), QRectF(0, 0, 64, 64));
        QCOMPARE(canvas->transform_pivot(), QPointF(32, 32));
        canvas->clear_selection();
        canvas->clear_selection();
        QVERIFY(canvas->selection_path().isEmpty());
        // One signal from selecting and one from each clear: clearing an already empty selection
        // still announces it.
        QCOMPARE(changed.size(), 3);
        QCOMPARE(changed[0][0].toBool(), true);
        QCOMPARE(changed[1][0].toBool(), false);
        QCOMPARE(changed[2][0].toBool(), false);
    }

    void transform_moves_pixels_and_undoes_exactly_data()
    {
        QTest::addColumn<double>("tx");
        QTest::addColumn<double>("ty");
        QTest::addColumn<double>("rotation");
        QTest::addColumn<double>("sx");
        QTest::addColumn<double>("sy");
        // An index into the list of pixel maps in the test body, since a plain int can be stored
        // in a column without registering a type.
        QTest::addColumn<int>("oracle");
        // The selection is pixels 16..39 x 20..35, the pivot (28, 28).
        QTest::newRow("rotate clockwise") << 0.0 << 0.0 << 90.0 << 1.0 << 1.0 << 0;
        QTest::newRow("rotate counter-clockwise") << 0.0 << 0.0 << -90.0 << 1.0 << 1.0 << 1;
        QTest::newRow("mirror x") << 0.0 << 0.0 << 0.0 << -1.0 << 1.0 << 2;
        QTest::newRow("mirror y") << 0.0 << 0.0 << 0.0 << 1.0 << -1.0 << 3;
        QTest::newRow("translate") << 5.0 << -3.0 << 0.0 << 1.0 << 1.0 << 4;
    }
    void transform_moves_pixels_and_undoes_exactly()
    {
        QFETCH(double, tx);
        QFETCH(double, ty);
        QFETCH(double, rotation);
        QFETCH(double, sx);
        QFETCH(double, sy);
        QFETCH(int, oracle);
        // Screen-clockwise turn with y down: (dx, dy) -> (-dy, dx) about the pivot.
        const std::vector<PixelMap> maps = {
            [](QPoint p) { return QPoint(28 + 28 - p.y() - 1, 28 + p.x() - 28); },
            [](QPoint p) { return QPoint(28 + p.y() - 28, 28 + 28 - p.x() - 1); },
            [](QPoint p) { return QPoint(2 * 28 - p.x() - 1, p.y()); },
            [](QPoint p) { return QPoint(p.x(), 2 * 28 - p.y() - 1); },
            [](QPoint p) { return QPoint(p.x() + 5, p.y() - 3); },
        };
        const QImage start = patterned_key();
        select_rect(QRectF(16, 20, 24, 16));
        QCOMPARE(canvas->transform_pivot(), QPointF(28, 28));
        QVERIFY(canvas->apply_selection_transform(tx, ty, rotation, sx, sy));
        const QImage after = key_image(0);
        QCOMPARE(after, moved_oracle(start, QRect(16, 20, 24, 16), maps[std::size_t(oracle)]));
        // Turning and mirroring about the pivot leave it in place, and a translation carries it
        // along: (28, 28) becomes (33, 25) in the last row.
        QCOMPARE(canvas->transform_pivot(), QPointF(28 + tx, 28 + ty));
        const QPoint moved_corner = maps[std::size_t(oracle)](QPoint(16, 20));
        // The selection outline has to travel with the pixels. The half pixel of slack absorbs
        // rounding, because the moved corner can lie exactly on the edge of the bounds.
        QVERIFY(canvas->selection_path().boundingRect().adjusted(-0.5, -0.5, 0.5, 0.5).contains(moved_corner));
        QCOMPARE(canvas->tool<TransformTool>().rotation(), rotation);
        // The mirror rows have unequal factors, which the tool's single scale value does not take
        // over, so 1.0 is expected there.
        QCOMPARE(canvas->tool<TransformTool>().scale(), sx == sy ? sx : 1.0);

        QCOMPARE(records.size(), std::size_t{1});
        // Frame 0 already had a key, so the record covers a change of pixels and not the making of
        // a key.
        QVERIFY(!records[0].has_created_key());
        // False takes the change back and true applies it again. Both results must match bit for
        // bit.
        project->apply_raster_undo(records[0], false);
        QCOMPARE(key_image(0), start);
        project->apply_raster_undo(records[0], true);
        QCOMPARE(key_image(0), after);
    }

    void pixel_rectangles_data()
    {
        QTest::addColumn<QPainterPath>("outline");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<bool>("rectangle");
        QPainterPath frame;
        frame.addRect(QRectF(0, 0, 64, 64));
        QTest::newRow("whole frame") << frame << QRect(0, 0, 64, 64) << true;
        // Dragged from the bottom right to the top left: the order of the corners must not matter.
        QTest::newRow("rectangle drag") << rectangle_selection(QPointF(40, 36), QPointF(16, 20)) << QRect(16, 20, 24, 16)
                                        << true;
        QTest::newRow("lasso through the corners")
            << lasso_selection({QPointF(16, 20), QPointF(40, 20), QPointF(40, 36), QPointF(16, 36)})
            << QRect(16, 20, 24, 16) << true;
        QTest::newRow("another area") << frame << QRect(0, 0, 32, 64) << false;
        // Columns 16.5 to 40.5 touch 25 pixel columns, so the area fits the bounds, but the outer
        // columns are covered by half and the outline is refused.
        QTest::newRow("half pixels") << rectangle_selection(QPointF(16.5, 20), QPointF(40.5, 36))
                                     << QRect(16, 20, 25, 16) << false;
        // The right four corners in the wrong order: the outline has the bounds of the area, yet
        // its edges run diagonally like a bow tie.
        QTest::newRow("crossed corners")
            << lasso_selection({QPointF(16, 20), QPointF(40, 36), QPointF(40, 20), QPointF(16, 36)})
            << QRect(16, 20, 24, 16) << false;
        // Four points on one line enclose nothing, although two different corners keep coming up.
        QTest::newRow("back and forth")
            << lasso_selection({QPointF(16, 20), QPointF(40, 20), QPointF(16, 20), QPointF(40, 20)})
            << QRect(16, 20, 24, 1) << false;
        // Covers exactly the same pixels as the plain rectangle but has five corners. The answer
        // is still false, which sends such an outline through the mask; the next test relies on
        // that.
        QTest::newRow("extra vertex on an edge")
            << lasso_selection({QPointF(16, 20), QPointF(28, 20), QPointF(40, 20), QPointF(40, 36), QPointF(16, 36)})
            << QRect(16, 20, 24, 16) << false;
        QTest::newRow("rotated") << QTransform().rotate(30).map(frame) << QRect(0, 0, 64, 64) << false;
    }
    void pixel_rectangles()
    {
        QFETCH(QPainterPath, outline);
        QFETCH(QRect, area);
        QFETCH(bool, rectangle);
        QCOMPARE(is_pixel_rectangle(outline, area), rectangle);
    }

    // A rectangle is cut without a mask; an outline of the same pixels that is no plain rectangle
    // goes through the mask: both give the same pixels.
    void rectangle_and_masked_cuts_agree()
    {
        const QImage start = patterned_key();
        const auto turned = [&](const QPainterPath& outline) {
            {
                // Puts the baseline back, so the second cut does not start from the result of the
                // first. Source mode replaces pixels instead of blending them. The inner block
                // ends the painter before the transform works on the image.
                ImageHandle image = project->edit_image(0, layer_id());
                QPainter painter(image.get());
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.drawImage(0, 0, start);
            }
            canvas->set_selection(outline);
            // Both outlines have the same bounds, so resetting the pivot gives (28, 28) for each
            // and the two turns are comparable.
            canvas->reset_transform_pivot();
            canvas->apply_selection_transform(0, 0, 90);
            return key_image(0);
        };
        const QImage plain = turned(rectangle_selection(QPointF(16, 20), QPointF(40, 36)));
        const QImage masked = turned(
            lasso_selection({QPointF(16, 20), QPointF(28, 20), QPointF(40, 20), QPointF(40, 36), QPointF(16, 36)}));
        // Agreement alone would also hold if both ways were wrong alike, so the result is checked
        // against the computed image as well.
        QCOMPARE(plain, masked);
        QCOMPARE(plain, moved_oracle(start, QRect(16, 20, 24, 16),
                                     [](QPoint p) { return QPoint(28 + 28 - p.y() - 1, 28 + p.x() - 28); }));
    }

    void flip_mirrors_about_the_pivot()
    {
        const QImage start = patterned_key();
        select_rect(QRectF(16, 20, 24, 16));
        // Zero offsets, zero rotation and factors of 1 count as no change: the call returns false
        // and leaves no undo record.
        QVERIFY(!canvas->apply_selection_transform(0, 0, 0, 1, 1));
        QCOMPARE(statuses.last(), QStringLiteral("No transform change"));
        QVERIFY(records.empty());
        // The pivot sits right of the selection: the mirror lands beside it, and the pivot stays.
        canvas->reset_transform_pivot();
        canvas->apply_selection_transform(0, 0, 0, 1, 1);
        // False mirrors top to bottom. Rows 20..35 map onto themselves about 28, row 20 going to
        // 56 - 20 - 1 = 35, so the block stays in place.
        QVERIFY(canvas->flip_selection(false));
        QCOMPARE(canvas->transform_pivot(), QPointF(28, 28));
        QCOMPARE(key_image(0), moved_oracle(start, QRect(16, 20, 24, 16),
                                            [](QPoint p) { return QPoint(p.x(), 2 * 28 - p.y() - 1); }));
        records.clear();
        const QImage before = key_image(0);
        select_rect(QRectF(16, 20, 24, 16));
        // An explicit pivot replaces the centre of the selection. About x = 40, column 39 lands on
        // 40 and column 16 on 63, so the block just fits inside the frame.
        QVERIFY(canvas->apply_selection_transform(0, 0, 0, -1, 1, QPointF(40, 28)));
        QCOMPARE(canvas->transform_pivot(), QPointF(40, 28));
        QCOMPARE(key_image(0), moved_oracle(before, QRect(16, 20, 24, 16),
                                            [](QPoint p) { return QPoint(2 * 40 - p.x() - 1, p.y()); }));
    }

    void transform_on_a_held_frame_makes_and_takes_back_a_key()
    {
        const QImage start = patterned_key();
        // Frame 5 has no key of its own and shows the drawing held from frame 0. The transform
        // must therefore work on a duplicate and leave frame 0 as it was.
        project->set_current_frame(5);
        select_rect(QRectF(16, 20, 24, 16));
        QVERIFY(canvas->apply_selection_transform(4, 0));
        QVERIFY(project->scene().exact(layer_id(), 5));
        QCOMPARE(records.size(), std::size_t{1});
        QVERIFY(records[0].has_created_key());
        QVERIFY(records[0].has_duplicate_held());
        const QImage moved = key_image(5);
        QCOMPARE(moved, moved_oracle(start, QRect(16, 20, 24, 16), [](QPoint p) { return p + QPoint(4, 0); }));
        QCOMPARE(key_image(0), start);
        // Undo has to remove the key itself, not just restore its pixels, or frame 5 would stop
        // following frame 0. Redo brings back both the key and the moved pixels.
        project->apply_raster_undo(records[0], false);
        QVERIFY(!project->scene().exact(layer_id(), 5));
        project->apply_raster_undo(records[0], true);
        QVERIFY(project->scene().exact(layer_id(), 5));
        QCOMPARE(key_image(5), moved);
    }

    void transform_without_pixel_change_leaves_the_key_unmarked_data()
    {
        QTest::addColumn<int>("frame");
        QTest::newRow("blank key") << 0;
        QTest::newRow("held blank frame") << 5;
    }
    void transform_without_pixel_change_leaves_the_key_unmarked()
    {
        QFETCH(int, frame);
        project->set_current_frame(frame);
        const FrameKey key{frame, layer_id()};
        // Read before the transform, because the expected answer differs by row and a key left
        // behind on the held frame has to be noticed.
        const bool was_key = project->scene().exact(layer_id(), frame);
        QSignalSpy changed(canvas.get(), &RasterCanvas::selection_changed);
        // No selection: the whole frame is selected first.
        QVERIFY(canvas->apply_selection_transform(0, 0, 30));
        QCOMPARE(changed.size(), 1);
        QVERIFY(records.empty());
        QCOMPARE(project->scene().exact(layer_id(), frame), was_key);
        // A key without a changed pixel must not be listed as dirty or nonempty, and no undo
        // record may exist for it.
        QVERIFY(!project->dirty().contains(key));
        QVERIFY(!project->nonempty().contains(key));
    }

    void transform_refusals()
    {
        project->edit_layer(project->scene().active_layer().id, [&](Layer& r) { r.locked = true; });
        QVERIFY(!canvas->apply_selection_transform(5, 0));
        QCOMPARE(statuses.last(), QStringLiteral("Active layer is locked"));
        QVERIFY(!canvas->crop_active_layer_to_selection());
        QCOMPARE(statuses.last(), QStringLiteral("Active layer is locked"));
        project->edit_layer(project->scene().active_layer().id, [&](Layer& r) { r.locked = false; });
        // A factor of 0.01 is refused on an unlocked layer. The selection must still be empty
        // afterwards, whereas an accepted transform without a selection selects the whole frame.
        QVERIFY(!canvas->apply_selection_transform(0, 0, 0, 0.01, 1));
        QVERIFY(canvas->selection_path().isEmpty());
        QVERIFY(records.empty());
    }

    void crop_keeps_the_selection_only()
    {
        const QImage start = patterned_key();
        // Unlike a transform, a crop does not fall back to the whole frame when nothing is
        // selected.
        QVERIFY(!canvas->crop_active_layer_to_selection());
        QCOMPARE(statuses.last(), QStringLiteral("Create a rectangle or lasso selection before cropping"));
        // Reaching past the frame keeps what lies inside it.
        select_rect(QRectF(40, -10, 40, 30));
        QVERIFY(canvas->crop_active_layer_to_selection());
        QCOMPARE(statuses.last(), QStringLiteral("Active layer cropped to the drawing selection"));
        // The selection spans x 40..80 and y -10..20; cut to the frame, that leaves columns 40..63
        // and rows 0..19. Pixels elsewhere become transparent.
        QImage expected = empty_image(64, 64);
        for (int y = 0; y < 20; ++y)
            for (int x = 40; x < 64; ++x)
                expected.setPixel(x, y, start.pixel(x, y));
        QCOMPARE(key_image(0), expected);
        QVERIFY(!canvas->selection_path().isEmpty());
        QCOMPARE(records.size(), std::size_t{1});
        project->apply_raster_undo(records[0], false);
        QCOMPARE(key_image(0), start);
        project->apply_raster_undo(records[0], true);
        QCOMPARE(key_image(0), expected);

        // Cropping again changes nothing.
        records.clear();
        // What lies outside the selection is already transparent, so the second crop reports no
        // change and must not add an undo step that does nothing.
        QVERIFY(!canvas->crop_active_layer_to_selection());
        QCOMPARE(statuses.last(), QStringLiteral("Crop made no pixel change"));
        QVERIFY(records.empty());
    }

    void crop_refusals_take_back_a_created_key_data()
    {
        QTest::addColumn<QRectF>("selection");
        QTest::addColumn<QString>("status");
        // Two ways for a crop to come to nothing: the selection misses the 64 x 64 frame, or it
        // covers the frame completely and there is nothing to remove.
        QTest::newRow("outside") << QRectF(100, 100, 10, 10) << "The selection is outside the active layer";
        QTest::newRow("no change") << QRectF(0, 0, 64, 64) << "Crop made no pixel change";
    }
    void crop_refusals_take_back_a_created_key()
    {
        QFETCH(QRectF, selection);
        QFETCH(QString, status);
        // The returned copy is not needed here; the call gives frame 5 a visible drawing to hold,
        // so a crop has real pixels to work on.
        patterned_key();
        project->set_current_frame(5);
        select_rect(selection);
        QVERIFY(!canvas->crop_active_layer_to_selection());
        QCOMPARE(statuses.last(), status);
        // A refused crop must leave frame 5 still holding frame 0, with neither a key nor an undo
        // record to show for it.
        QVERIFY(!project->scene().exact(layer_id(), 5));
        QVERIFY(records.empty());
    }
};

// The test class uses Q_OBJECT inside a .cpp, so its generated moc code is included below, after
// the class definition it depends on.
MORVANE_TEST_MAIN_WITH(QApplication, TestCanvasSelection)
#include "test_canvas_selection.moc"
