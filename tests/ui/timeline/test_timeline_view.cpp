/*
 * Checks a timeline strip widget at two levels: plain arithmetic on bands, height limits and the
 * frame-to-pixel mapping, and the colours of single pixels in the painted widget. The widget tests
 * each build their own StripFixture, change the project or the strip, paint into an image and
 * compare exact colours, or read the scroll offset, scroll bar and selection back. A new frame
 * range is set on the project first and passed to the strip by sync_range before results are read.
 * Sample points are derived from bands(), x_for_frame() and cell_width(), so the expected colours
 * depend on the painter keeping the same geometry.
 */
#include <QApplication>
#include <QScrollBar>
#include <QtTest>

#include "core/util/numeric.h"
#include "support/test_environment.h"
#include "timeline_test_support.h"
#include "ui/timeline/timeline_geometry.h"

using namespace morvane;
using test::colour_at;
using test::StripFixture;

namespace {

// The cell rectangle of a column, as the strip paints it.
QRectF cell_rect(const TimelineWidget& strip, int frame)
{
    // Cells are inset by 1 px on each side, which leaves a 2 px gap between neighbours where the
    // background shows. With 28 px columns, frame 2 starts at x 56 and its cell spans 26 px from x
    // 57. The inset and the 12 px minimum height must match the painter, or most pixel checks
    // below sample the wrong place.
    const TimelineBands b = strip.bands();
    const int band = b.cell_bottom - b.cell_top;
    return QRectF(strip.x_for_frame(frame) + 1, b.cell_top + 1, strip.cell_width() - 2, std::max(12, band - 2));
}

// A pixel of the cell's own fill, clear of its border and marks.
QColor fill_of(const QImage& image, const TimelineWidget& strip, int frame)
{
    // Three pixels in from the top left corner is past the border, yet above and left of the marks
    // that other tests sample.
    const QRectF cell = cell_rect(strip, frame);
    return colour_at(image, int(cell.left()) + 3, int(cell.top()) + 3);
}

int count_of(const QImage& image, const QRect& area, QColor colour)
{
    // QRect::right() and bottom() are the last pixels inside the rectangle, so both loops include
    // them. Only exact matches count, so antialiased edge pixels are left out.
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += colour_at(image, x, y) == colour;
    return count;
}

// Blends a translucent colour over an opaque one with QPainter itself, so the expected value is
// rounded as real painting rounds it. The playback shade has alpha 34 of 255 and moves a green of
// 70 towards 96 by only about 3.5, where a hand-written formula could be off by one.
QColor over(QColor background, QColor top)
{
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(background);
    QPainter painter(&pixel);
    painter.fillRect(QRect(0, 0, 1, 1), top);
    // Painting is finished before the pixel is read back.
    painter.end();
    return colour_at(pixel, 0, 0);
}

} // namespace

// QtTest runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the slot it is named after. QFETCH and QTEST look columns up by name, so a renamed column
// must be changed in both slots.
class TestTimelineView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bands_follow_the_font_height_data()
    {
        QTest::addColumn<int>("font");
        QTest::addColumn<int>("height");
        QTest::addColumn<QList<int>>("expected"); // ruler, waveform, minimap, cell bottom
        // The cells end where the lower bands begin: 160 less the 16 px scroll bar, 30 of waveform
        // and 12 of minimap gives 102.
        QTest::newRow("16 px") << 16 << 160 << QList<int>{24, 30, 12, 102};
        QTest::newRow("small font keeps the floors") << 8 << 142 << QList<int>{24, 30, 12, 84};
        QTest::newRow("0.65 x 30 = 19.5 rounds to 20") << 30 << 260 << QList<int>{38, 44, 20, 180};
        // Together with the row above, this pins rounding of halves to the even neighbour: 19.5
        // goes up to 20 and 32.5 goes down to 32, where rounding halves up would give 33.
        QTest::newRow("0.65 x 50 = 32.5 rounds to 32") << 50 << 300 << QList<int>{58, 64, 32, 188};
        // The lower bands would leave 80 - 16 - 30 - 12 = 22, which is above the end of the ruler,
        // so the cell bottom is held at 24 + 34 = 58 instead.
        QTest::newRow("too short keeps 34 px of cells") << 16 << 80 << QList<int>{24, 30, 12, 58};
    }
    void bands_follow_the_font_height()
    {
        QFETCH(int, font);
        QFETCH(int, height);
        QFETCH(QList<int>, expected);
        const TimelineBands b = timeline_bands(font, 16, height);
        // The extra parentheses keep the commas of the braced list from splitting the macro's
        // arguments.
        QCOMPARE((QList<int>{b.ruler, b.waveform, b.minimap, b.cell_bottom}), expected);
        QCOMPARE(b.cell_top, b.ruler);
        // The minimap position is not held back when the strip is too short. In the 80 px row it
        // is 22 while the cell bottom is 58, so the two values may differ and must not be used for
        // each other.
        QCOMPARE(b.minimap_top, height - 16 - b.waveform - b.minimap);
    }

    void height_limits_data()
    {
        QTest::addColumn<int>("font");
        QTest::addColumn<int>("extent");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::newRow("16 px font, 16 px bar") << 16 << 16 << 142 << 182;
        QTest::newRow("small font: 142 and 22 more") << 10 << 16 << 142 << 164;
        QTest::newRow("large font") << 24 << 16 << 180 << 238;
        // The bar is 14 px wider than in the first row. The maximum grows by all 14, from 182 to
        // 196, but the minimum by only 12, from 142 to 154, because the first row rests on the 142
        // floor that the small font also meets.
        QTest::newRow("wide bar") << 16 << 30 << 154 << 196;
    }
    void height_limits()
    {
        QFETCH(int, font);
        QFETCH(int, extent);
        const TimelineHeightLimits limits = timeline_height_limits(font, extent);
        QTEST(limits.minimum, "minimum");
        QTEST(limits.maximum, "maximum");
    }

    void mapping_data()
    {
        QTest::addColumn<QList<int>>("state"); // frame_start, frame_end, offset, cell width, width
        QTest::addColumn<int>("visible");
        QTest::addColumn<int>("maximum_offset");
        QTest::addColumn<QList<double>>("xs");
        QTest::addColumn<QList<int>>("frames");
        // The visible count is the whole cells in the width plus one: 400 / 28 gives 14, so 15.
        // The largest offset is 120 - 15 + 1 = 106. Positions left of the strip count as the first
        // visible frame, 10, and positions past it as the last counted one, 10 + 14 = 24.
        QTest::newRow("scrolled") << QList<int>{0, 120, 10, 28, 400} << 15 << 106
                                  << QList<double>{-50, 0, 27.9, 28, 399, 5000} << QList<int>{10, 10, 10, 11, 24, 24};
        // Here the range is shorter than the view, so the largest offset stops at 0 instead of
        // going negative. Pixel 168 is where a frame 6 would begin, but the result stays at the
        // last frame, 5.
        QTest::newRow("range ends on screen")
            << QList<int>{0, 5, 0, 28, 400} << 15 << 0 << QList<double>{0, 167, 168, 399} << QList<int>{0, 5, 5, 5};
        // Offsets count from the start of the range, not from frame 0. Pixel 159 lies in column 9,
        // so the frame is 10 + 3 + 9 = 22. An exact fit of ten 16 px cells still counts 11.
        QTest::newRow("later start") << QList<int>{10, 60, 3, 16, 160} << 11 << 40
                                     << QList<double>{0, 16, 159} << QList<int>{13, 14, 22};
        QTest::newRow("narrower than a cell") << QList<int>{0, 50, 0, 96, 40} << 1 << 50 << QList<double>{0, 39, 90}
                                              << QList<int>{0, 0, 0};
    }
    void mapping()
    {
        QFETCH(QList<int>, state);
        QFETCH(QList<double>, xs);
        QFETCH(QList<int>, frames);
        TimelineMapping map{state[0], state[1], state[2], state[3], state[4]};
        QTEST(map.visible_count(), "visible");
        QTEST(map.maximum_offset(), "maximum_offset");
        for (qsizetype i = 0; i < xs.size(); ++i)
            QCOMPARE(map.frame_at(xs[i]), frames[i]);
        // Two columns after the first visible frame lie two cell widths from the left edge,
        // whatever the range start and offset are.
        QCOMPARE(map.x_for_frame(state[0] + state[2] + 2), 2 * state[3]);
    }

    void zoom_clamps_the_cell_width_and_keeps_the_anchored_frame()
    {
        StripFixture f;
        f.project().set_frame_range(0, 300);
        f.strip->sync_range();
        // The offset is written directly, without the scroll bar. The last check of this test
        // shows that zooming brings the two back together.
        f.strip->offset = 10;
        QCOMPARE(f.strip->cell_width(), 28);
        QCOMPARE(f.strip->frame_at(100), 13);
        // At 28 px, x 100 falls in column 3, so the anchored frame is 10 + 3 = 13. At 56 px the
        // same x falls in column 1, so the offset has to become 12 to keep frame 13 there.
        QVERIFY(f.strip->set_cell_width_anchored(56, 100));
        QCOMPARE(f.strip->frame_at(100), 13);
        QCOMPARE(f.strip->offset, 12);
        QVERIFY(f.strip->set_cell_width_anchored(500, 100));
        QCOMPARE(f.strip->cell_width(), 96);
        // The request is clamped to 96 before it is compared. The width is already 96, so nothing
        // changes and the call returns false.
        QVERIFY(!f.strip->set_cell_width_anchored(97, 100));
        QVERIFY(f.strip->set_cell_width_anchored(1, 0));
        QCOMPARE(f.strip->cell_width(), 16);
        QCOMPARE(f.strip->h_scrollbar->value(), f.strip->offset);
    }

    void the_scroll_bar_follows_the_range_and_moves_the_view()
    {
        StripFixture f;
        QCOMPARE(f.strip->h_scrollbar->maximum(), 0); // 13 frames fit
        f.project().set_frame_range(0, 120);
        f.strip->sync_range();
        QCOMPARE(f.strip->h_scrollbar->maximum(), 106);
        QCOMPARE(f.strip->h_scrollbar->pageStep(), 15);
        f.strip->h_scrollbar->setValue(40);
        QCOMPARE(f.strip->offset, 40);
        f.strip->ensure_frame_visible(10);
        QCOMPARE(f.strip->offset, 10);
        // Frame 60 is brought in at the right edge with as little scrolling as possible: 60 - 15 +
        // 1 = 46. Frame 50 then already lies within 46 to 60, so the next call leaves the offset
        // alone.
        f.strip->ensure_frame_visible(60);
        QCOMPARE(f.strip->offset, 46); // the last counted cell
        f.strip->ensure_frame_visible(50);
        QCOMPARE(f.strip->offset, 46);
        QCOMPARE(f.strip->h_scrollbar->value(), 46);
        f.project().set_frame_range(0, 20);
        f.strip->sync_range();
        // Shrinking the range pulls the offset back to the new largest value, 20 - 15 + 1 = 6.
        QCOMPARE(f.strip->offset, 6);
    }

    void cells_are_filled_by_what_the_frame_holds_data()
    {
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("setup"); // 1: B active, 2: A's first key at 4
        QTest::addColumn<QColor>("fill");
        // Fixture state these rows rely on: the current frame is 2, layer A has keys at 0, 4 and
        // 8, and frame 4 is a key with nothing drawn on it. Frame 6 is gold although its drawing
        // is on another layer, while a frame that only holds an earlier drawing stays dark.
        QTest::newRow("current, nothing drawn") << 2 << 0 << QColor(0x4A, 0x55, 0x5E);
        QTest::newRow("drawn key") << 0 << 0 << QColor(0xE6, 0xB9, 0x3E);
        QTest::newRow("drawn on another layer") << 6 << 0 << QColor(0xE6, 0xB9, 0x3E);
        QTest::newRow("blank key") << 4 << 0 << QColor(0x37, 0x3E, 0x44);
        QTest::newRow("held from a drawn key is not gold") << 1 << 0 << QColor(0x30, 0x36, 0x3B);
        QTest::newRow("held") << 7 << 0 << QColor(0x30, 0x36, 0x3B);
        QTest::newRow("key of another layer") << 4 << 1 << QColor(0x34, 0x3A, 0x40);
        QTest::newRow("before the first key") << 1 << 2 << QColor(0x29, 0x2E, 0x33);
    }
    void cells_are_filled_by_what_the_frame_holds()
    {
        QFETCH(int, frame);
        QFETCH(int, setup);
        StripFixture f;
        if (setup == 1)
            f.project().set_active_layer(f.timeline.b);
        // Moving A's first key to 4 leaves frames 0 to 3 without a key to hold, which is the state
        // the last row needs.
        if (setup == 2)
            f.project().set_layer_keys(f.timeline.a, {4, 8});
        QFETCH(QColor, fill);
        QCOMPARE(fill_of(f.painted(), *f.strip, frame), fill);
    }

    void the_current_drawn_frame_is_bright_gold_and_borders_tell_the_state()
    {
        StripFixture f;
        f.project().set_current_frame(0);
        f.strip->set_selected_frames({4});
        const QImage image = f.painted();
        QCOMPARE(fill_of(image, *f.strip, 0), QColor(0xFF, 0xD4, 0x5E));
        // Samples the leftmost pixel column of the cell at half height, where only the border is
        // drawn. Frame 0 is current, frame 4 is selected and frame 5 is neither, so the three
        // border colours can be told apart in one image.
        const auto border = [&](int frame) {
            const QRectF cell = cell_rect(*f.strip, frame);
            return colour_at(image, int(cell.left()), int(cell.center().y()));
        };
        QCOMPARE(border(0), QColor(0xF4, 0xF7, 0xF8));
        QCOMPARE(border(4), QColor(0x66, 0xBD, 0xE7));
        QCOMPARE(border(5), QColor(0x59, 0x61, 0x68));
    }

    void marks_show_keys_tracks_and_the_cache()
    {
        StripFixture f;
        f.strip->set_cache_frames({3});
        const QImage image = f.painted();
        const auto centre = [&](int frame) { return int(cell_rect(*f.strip, frame).center().x()); };
        const QRectF cell3 = cell_rect(*f.strip, 3);
        QCOMPARE(colour_at(image, int(cell3.left()) + 4, int(cell3.bottom()) - 5), QColor(0x49, 0xC6, 0xA2));
        QCOMPARE(colour_at(image, centre(10), int(cell_rect(*f.strip, 10).top()) + 7), QColor(0x42, 0xD4, 0xF4));
        QCOMPARE(colour_at(image, centre(5), int(cell_rect(*f.strip, 5).bottom()) - 6), QColor(0xD7, 0x7B, 0xFF));
        const int key_y = int(cell_rect(*f.strip, 0).top()) + 12;
        // Both frames are keys, and the mark's colour tells them apart: dark on the gold cell of
        // frame 0, light grey on the blank key at 4.
        QCOMPARE(colour_at(image, centre(0), key_y), QColor(0x2A, 0x24, 0x14));
        QCOMPARE(colour_at(image, centre(4), key_y), QColor(0x8A, 0x93, 0x99));
        // A held frame shows its dotted line; a key shows none.
        const QColor hold(0x78, 0x80, 0x87);
        // Counts along a whole row at mid-height because a dotted line has gaps, so one sampled
        // pixel could miss it. Leaving out 3 px at each end keeps the borders out of the count.
        const auto hold_dots = [&](int frame) {
            const QRectF cell = cell_rect(*f.strip, frame);
            const int y = int(std::floor(cell.center().y()));
            return count_of(image, QRect(int(cell.left()) + 3, y, int(cell.width()) - 6, 1), hold);
        };
        QVERIFY(hold_dots(7) > 0);
        QCOMPARE(hold_dots(8), 0);
    }

    void a_group_transform_key_shows_a_circle()
    {
        StripFixture f;
        RasterProject& p = f.project();
        const QString group = p.create_group(QStringLiteral("G"));
        QCOMPARE(p.assign_layers_to_group({f.timeline.a}, group), 1);
        // The key is set on the group, but the circle is looked for while a layer of that group is
        // active.
        p.set_active_layer(f.timeline.a);
        p.set_group_transform_key(group, 3, LayerTransformState{});
        const QRectF cell = cell_rect(*f.strip, 3);
        QCOMPARE(colour_at(f.painted(), int(cell.right()) - 6, int(cell.bottom()) - 7), QColor(0x65, 0xE0, 0x8A));
    }

    void the_ruler_numbers_the_first_frame_and_multiples_of_five()
    {
        StripFixture f;
        f.project().set_frame_range(3, 40);
        f.strip->sync_range();
        const QImage image = f.painted();
        const QColor text(0xF2, 0xF4, 0xF5);
        // Searches the ruler part of one column for any pixel in the full text colour, as the
        // exact place of the digits depends on the font. The first 2 px are skipped to stay clear
        // of the column's edge.
        const auto numbered = [&](int frame) {
            return count_of(image, QRect(f.strip->x_for_frame(frame) + 2, 0, f.strip->cell_width() - 2,
                                         f.strip->bands().ruler), text) > 0;
        };
        // Frame 3 gets a number only because the range starts there. The others are multiples of
        // five in absolute frame numbers, not counted from the start.
        for (int frame : {3, 5, 10, 15})
            QVERIFY2(numbered(frame), qPrintable(QString::number(frame)));
        for (int frame : {4, 6, 9})
            QVERIFY2(!numbered(frame), qPrintable(QString::number(frame)));
    }

    void playback_range_shade_and_markers()
    {
        StripFixture f;
        f.project().set_playback_range(4, 4);
        QImage image = f.painted();
        const int cw = f.strip->cell_width();
        // A one-frame range shows both edges of its cell.
        QCOMPARE(colour_at(image, f.strip->x_for_frame(4), 5), QColor(0x55, 0xC6, 0x7A));
        // The end marker belongs to the right edge of the last frame. On the left edge it would
        // share a pixel with the start marker whenever the range is one frame long.
        QCOMPARE(colour_at(image, f.strip->x_for_frame(4) + cw, 5), QColor(0xE4, 0xA8, 0x4D));

        // Between two cells the shade shows inside the range and the background outside.
        f.project().set_playback_range(3, 5);
        image = f.painted();
        const int y = int(f.in_cell(4).y());
        const QColor background(0x40, 0x46, 0x4B);
        // The left edge of column 4 is in the gap between two cells and away from both range
        // markers, so only the shade covers the background there.
        QCOMPARE(colour_at(image, f.strip->x_for_frame(4), y), over(background, QColor(60, 96, 74, 34)));
        QCOMPARE(colour_at(image, f.strip->x_for_frame(7), y), background);
        QCOMPARE(colour_at(image, f.strip->x_for_frame(3), 5), QColor(0x55, 0xC6, 0x7A));
        QCOMPARE(colour_at(image, f.strip->x_for_frame(5) + cw, 5), QColor(0xE4, 0xA8, 0x4D));
    }

    void the_playhead_shows_only_on_screen_but_the_minimap_always_has_it()
    {
        StripFixture f;
        const QColor yellow(0xFF, 0xD8, 0x4A);
        const int x = f.strip->x_for_frame(2) + f.strip->cell_width() / 2;
        QImage image = f.painted();
        QCOMPARE(colour_at(image, x, 3), yellow);
        QCOMPARE(colour_at(image, x, f.strip->bands().cell_top + 2), yellow);

        f.project().set_frame_range(0, 120);
        f.project().set_current_frame(100);
        // Moving the current frame does not scroll the view. The offset stays 0, about 15 columns
        // show, and frame 100 is off screen.
        f.strip->sync_range();
        image = f.painted();
        const TimelineBands b = f.strip->bands();
        // Scans the full width of one row, so a playhead wrongly held at either edge would be
        // found too.
        QCOMPARE(count_of(image, QRect(0, b.cell_top + 2, 400, 1), yellow), 0);
        // The minimap maps the range to pixels 0 to 399, so frame 100 of 120 lands on 332.5.
        // Rounding halves to even gives 332; rounding up would sample the pixel beside the line.
        const int minimap_x = int(round_half_even(100.0 / 120.0 * 399.0));
        QCOMPARE(colour_at(image, minimap_x, b.cell_bottom + b.minimap / 2), yellow);
    }

    void no_cells_are_drawn_past_the_last_frame()
    {
        StripFixture f;
        f.project().set_frame_range(0, 5);
        f.strip->sync_range();
        const QImage image = f.painted();
        QCOMPARE(f.strip->h_scrollbar->maximum(), 0);
        // Column 8 would still fit in the 400 px strip, at x 224, so an empty background there
        // shows that cells stop at the end of the range and not at the widget's edge.
        QCOMPARE(colour_at(image, f.strip->x_for_frame(8) + 5, int(f.in_cell(8).y())), QColor(0x40, 0x46, 0x4B));
    }

    void minimap_lines_map_the_range_ends_to_the_first_and_last_pixel()
    {
        StripFixture f;
        // A width of 121 gives exactly 10 px for each frame, so no rounding enters these checks.
        const QImage band = f.strip->_minimap_image(121, 12);
        const QColor gold(0xF0, 0xC8, 0x4F);
        const QColor grey(0x89, 0x91, 0x97);
        const QColor ground(0x3C, 0x42, 0x47);
        // Union keys 0, 4, 6, 8 of 0..12: x = frame / 12 * 120.
        QCOMPARE(colour_at(band, 0, 5), gold);
        // Frame 4 is a key without a drawing, hence grey where the drawn keys are gold.
        QCOMPARE(colour_at(band, 40, 5), grey);
        QCOMPARE(colour_at(band, 60, 5), gold);
        QCOMPARE(colour_at(band, 80, 2), gold);
        QCOMPARE(colour_at(band, 80, 10), gold);
        // In a 12 px band the lines cover rows 2 to 10 and leave the ground visible above and
        // below.
        QCOMPARE(colour_at(band, 80, 1), ground);
        QCOMPARE(colour_at(band, 80, 11), ground);
        // Frame 5 carries a mark in its cell but is not a layer key, so the minimap has no line
        // for it.
        QCOMPARE(colour_at(band, 50, 5), ground);
        QCOMPARE(colour_at(band, 120, 5), ground);
    }

    void the_minimap_cache_follows_keys_and_drawings()
    {
        StripFixture f;
        const TimelineBands b = f.strip->bands();
        const int y = b.cell_bottom + b.minimap / 2;
        const int x10 = int(round_half_even(10.0 / 12.0 * 399.0));
        // The first paint gives the cache a picture without a line at frame 10. The range and size
        // then stay the same, so the later colours can appear only if a changed key list and a new
        // drawing each cause a rebuild.
        QCOMPARE(colour_at(f.painted(), x10, y), QColor(0x3C, 0x42, 0x47));
        f.project().set_layer_keys(f.timeline.a, {0, 4, 8, 10});
        QCOMPARE(colour_at(f.painted(), x10, y), QColor(0x89, 0x91, 0x97));
        f.project().mark_dirty(10, f.timeline.a);
        QCOMPARE(colour_at(f.painted(), x10, y), QColor(0xF0, 0xC8, 0x4F));
    }

    void the_waveform_is_drawn_against_time()
    {
        // 24 fps, 28 px cells: one second of sound covers 24 cells, 672 px; its first half is
        // loud and its second half quieter; nothing is drawn after it although the range goes on.
        StripFixture f;
        f.strip->resize(900, 160);
        RasterProject& p = f.project();
        // At 900 px the view counts 33 cells, so this range allows offsets up to 95 - 33 + 1 = 63
        // and leaves room for the scroll to 12 below.
        p.set_frame_range(0, 95);
        test::edit_settings(p, [](SceneSettings& s) {
            s.audio_path = QStringLiteral("/sounds/voice.wav");
            s.audio_duration_ms = 1000;
            s.audio_waveform = {1.0, 0.5};
        });
        f.strip->sync_range();
        const TimelineBands b = f.strip->bands();
        const int top = b.cell_bottom + b.minimap;
        const int middle = top + b.waveform / 2;
        // A full peak reaches 0.45 of the band height either side of the middle. For a 30 px band
        // that is 13.5, cut to 13, less 1 for the edge, so 12. The half-height peaks reach less
        // than 7 px and leave this row empty.
        const int loud_reach = int(0.45 * b.waveform) - 1;
        const QColor peak(0xB9, 0xDD, 0xE5);
        const QColor ground(0x50, 0x57, 0x5D);
        QImage image = f.painted();
        QCOMPARE(colour_at(image, 100, middle), peak);
        QCOMPARE(colour_at(image, 100, middle - loud_reach), peak);
        QCOMPARE(colour_at(image, 400, middle), peak);
        QCOMPARE(colour_at(image, 400, middle - loud_reach), ground);
        QCOMPARE(colour_at(image, 700, middle), ground);

        // Scrolled by 12 frames, the left edge is half a second in.
        f.strip->h_scrollbar->setValue(12);
        QCOMPARE(f.strip->offset, 12);
        image = f.painted();
        // With 12 cells of 28 px scrolled away, x 2 stands for 338 px into the sound, just past
        // the change to quieter sound at 336. In the same way x 400 stands for 736, beyond the end
        // at 672.
        QCOMPARE(colour_at(image, 2, middle - loud_reach), ground);
        QCOMPARE(colour_at(image, 2, middle), peak);
        QCOMPARE(colour_at(image, 400, middle), ground);
    }

    void the_waveform_band_background_tells_whether_peaks_arrived()
    {
        StripFixture f;
        const TimelineBands b = f.strip->bands();
        const int y = b.cell_bottom + b.minimap + 2;
        QCOMPARE(colour_at(f.painted(), 390, y), QColor(0x55, 0x5C, 0x62));
        test::edit_settings(f.project(), [](SceneSettings& s) { s.audio_path = QStringLiteral("a.wav"); });
        QCOMPARE(colour_at(f.painted(), 390, y), QColor(0x55, 0x5C, 0x62));
        test::edit_settings(f.project(), [](SceneSettings& s) {
            // One silent peak is enough to change the background. The 500 ms of sound end at 336
            // px, so the check at x 390 also shows that the colour fills the band beyond the
            // sound.
            s.audio_waveform = {0.0};
            s.audio_duration_ms = 500;
        });
        QCOMPARE(colour_at(f.painted(), 390, y), QColor(0x50, 0x57, 0x5D));

        // The start-up self-test paints the band alone.
        QImage band(640, 44, QImage::Format_ARGB32_Premultiplied);
        // Starting from black makes sure the colour checked below was put there by the paint call.
        band.fill(Qt::black);
        QPainter painter(&band);
        f.strip->_paint_waveform(painter, 0, 44);
        painter.end();
        QCOMPARE(colour_at(band, 300, 2), QColor(0x50, 0x57, 0x5D));
    }

    void partial_repaints_stay_within_their_columns()
    {
        StripFixture f;
        f.strip->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.strip.get()));
        QRegion painted;
        struct Recorder : QObject {
            QRegion* region;
            explicit Recorder(QRegion* r) : region(r) { }
            // Adds up the regions of all paint events and returns false, so the strip still
            // receives them and paints.
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Paint)
                    *region += static_cast<QPaintEvent*>(event)->region();
                return false;
            }
        } recorder(&painted);
        f.strip->installEventFilter(&recorder);
        // Paint events still waiting from showing the window are delivered first and then
        // discarded, otherwise they would count as part of the transition's repaint.
        QCoreApplication::processEvents();
        painted = QRegion();
        f.strip->update_frame_transition(2, 3);
        QCoreApplication::processEvents();
        const TimelineBands b = f.strip->bands();
        const QRect columns(f.strip->x_for_frame(2) - 7, 0, 2 * 28 + 14, 160);
        QVERIFY(!painted.isEmpty());
        QVERIFY(columns.united(QRect(0, b.minimap_top, 400, b.minimap + 2)).contains(painted.boundingRect()));
        QVERIFY(!painted.contains(QPoint(f.strip->x_for_frame(9), 5)));

        painted = QRegion();
        // The update is only queued until events are processed. A changed drawing repaints the
        // cell of frame 8, but not the ruler above it or a distant column.
        f.strip->mark_frame_dirty(8);
        QCoreApplication::processEvents();
        QVERIFY(painted.contains(QPoint(f.strip->x_for_frame(8) + 5, b.cell_top + 5)));
        QVERIFY(!painted.contains(QPoint(f.strip->x_for_frame(8) + 5, 2)));
        QVERIFY(!painted.contains(QPoint(f.strip->x_for_frame(2), b.cell_top + 5)));
    }

    void a_new_project_resets_the_view()
    {
        StripFixture f;
        f.project().set_frame_range(0, 120);
        f.strip->sync_range();
        f.strip->h_scrollbar->setValue(30);
        f.strip->set_selected_frames({4, 8});
        RasterProject other(32, 32);
        other.set_frame_range(0, 200);
        other.set_current_frame(7);
        f.strip->set_project(other);
        QCOMPARE(f.strip->offset, 0);
        // The old selection of 4 and 8 means nothing in the new project, so its current frame
        // takes over.
        QCOMPARE(f.strip->selected_frames(), std::set<int>{7});
        QCOMPARE(f.strip->h_scrollbar->maximum(), 200 - 15 + 1);
        // Clearing the selection falls back to the current frame, so the selection is not left
        // empty.
        f.strip->set_selected_frames({});
        QCOMPARE(f.strip->selected_frames(), std::set<int>{7});
        f.strip->set_project(f.project()); // the fixture's project outlives `other`
    }
};

// Widgets need a QApplication rather than a plain core application. The moc output is included
// below because the Q_OBJECT class is declared in a source file and not in a header.
MORVANE_TEST_MAIN_WITH(QApplication, TestTimelineView)
#include "test_timeline_view.moc"
