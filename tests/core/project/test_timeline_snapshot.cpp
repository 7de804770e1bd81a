/*
 * Checks that a project's timeline state can be captured, compared and put back, and that
 * repeating or breaking cycles copies drawings and transforms. Tests start from a fresh project,
 * change it through its own methods, then read the result from the scene, the encoded store and
 * the dirty, decoded and non-empty sets. Snapshot tests mostly capture, change, restore and
 * compare; cycle tests look at which frames appear and whether their pixels are independent. In
 * the expected strings R, G and B are coloured frames and 0 is a blank one.
 */
#include <QGuiApplication>
#include <QPainter>
#include <QtTest>

#include "core/common/image.h"
#include "core/project/raster_project.h"
#include "support/test_environment.h"
#include "timeline_fixture.h"

using namespace morvane;
using morvane::test::edit_tracks;
using test::drawing_letter;
using test::filled;
using test::joined;
using test::key_list;
using test::strip;
using test::TimelineFixture;

namespace {

QString neighbours(const std::pair<std::vector<int>, std::vector<int>>& found)
{
    // The bar stays when a side is empty, so "|" means no neighbours and "|0 4" means later ones
    // only.
    return joined(found.first) + QLatin1Char('|') + joined(found.second);
}

} // namespace

// QtTest runs each private slot as a test, and a slot ending in _data fills the table for the slot
// it is named after. Q_OBJECT stands in a .cpp here, so the moc output has to be included after
// the class, at the end.
class TimelineSnapshotTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void equality_follows_strokes()
    {
        TimelineFixture f;
        RasterProject& p = f.project;
        const TimelineSnapshot first = p.snapshot_timeline_state();
        QVERIFY(p.snapshot_timeline_state() == first);

        // The snapshot shares the store's buffers rather than copying them.
        const FrameKey red{0, f.a};
        // Only comparing addresses proves the sharing; a deep copy would hold the same bytes and
        // pass an ordinary comparison.
        QVERIFY(static_cast<const void*>(first.encoded_store.memory.find(red)->constData())
                == static_cast<const void*>(p.encoded().memory().find(red)->constData()));

        // Equal bytes in another buffer are still equal; one changed byte is not.
        TimelineSnapshot copied = first;
        const QByteArray bytes = *first.encoded_store.memory.find(red);
        // Building from pointer and size forces a new buffer, where plain QByteArray assignment
        // would share the old one. Equality therefore can't rest on a pointer check alone.
        copied.encoded_store.memory.set(red, QByteArray(bytes.constData(), bytes.size()));
        QVERIFY(copied == first);
        QByteArray changed(bytes.constData(), bytes.size());
        changed[changed.size() - 5] = char(changed[changed.size() - 5] ^ 1);
        copied.encoded_store.memory.set(red, changed);
        QVERIFY(!(copied == first));

        // A stroke on the blank key changes the stored drawings and the non-empty marks only.
        *p.edit_image(4, f.a) = filled(Qt::green);
        // No separate encoding call follows, yet the next snapshot's store must already hold the
        // green drawing, so pending drawings have to be encoded by the time it is taken.
        p.mark_dirty(4, f.a);
        const TimelineSnapshot second = p.snapshot_timeline_state();
        QVERIFY(!(second == first));
        QVERIFY(second.keys == first.keys);
        QVERIFY(!(second.encoded_store == first.encoded_store));
        QVERIFY(second.nonempty != first.nonempty);
    }

    void restore_replaces_drawings_and_clears_the_caches()
    {
        TimelineFixture f;
        RasterProject& p = f.project;
        const TimelineSnapshot before = p.snapshot_timeline_state();
        // The revision must move on and not return to its old value, or anything cached by
        // revision could take the restored drawing for the earlier one.
        const int revision = p.scene().layer(f.a)->revision;
        *p.edit_image(0, f.a) = filled(Qt::yellow);
        p.mark_dirty(0, f.a);
        p.restore_timeline_state(before);
        // A dirty yellow image left behind could later be encoded over the restored red one, and a
        // leftover decoded image could be shown in its place.
        QVERIFY(p.dirty().empty());
        QVERIFY(p.decoded().empty());
        QCOMPARE(drawing_letter(p.decode(0, f.a)), QLatin1Char('R'));
        QVERIFY(p.scene().layer(f.a)->revision > revision);
        QVERIFY(p.scene().modified);
    }

    void restore_keeps_to_the_current_layers()
    {
        TimelineFixture f;
        RasterProject& p = f.project;
        const TimelineSnapshot before = p.snapshot_timeline_state();

        // A layer added since the snapshot gets one blank key at the start.
        const QString c = f.add_layer(QStringLiteral("C"), false);
        p.set_layer_keys(c, {0, 5});
        p.set_frame_encoded(5, c, png_bytes(filled(Qt::red)));
        // A deleted layer's keys and tracks are not brought back.
        p.delete_layers({f.b});
        p.restore_timeline_state(before);
        // Layer C is not in the snapshot, so its keys at 0 and 5 give way to one key at 0 with no
        // stored bytes, and its transform track has one key there too.
        QCOMPARE(key_list(p, c), QStringLiteral("0"));
        QVERIFY(!p.encoded().contains(FrameKey{0, c}));
        QCOMPARE(joined(p.scene().layer_transform_keys().at(c)), QStringLiteral("0"));
        // The snapshot still holds layer B, so the restore has to filter by the layers that exist
        // now.
        QVERIFY(!p.scene().keys().count(f.b));
        QVERIFY(!p.scene().layer_transform_keys().count(f.b));
        QCOMPARE(strip(p, f.a), QStringLiteral("RRRR0000GGGGGG"));
    }

    // A layer whose last key was deleted comes back without keys, so that redo repeats the
    // state that was taken.
    void restore_of_a_layer_without_keys()
    {
        TimelineFixture f;
        RasterProject& p = f.project;
        const TimelineSnapshot before = p.snapshot_timeline_state();
        QCOMPARE(p.delete_keys({0, 6}, f.b), 2);
        QCOMPARE(key_list(p, f.b), QString());
        const TimelineSnapshot after = p.snapshot_timeline_state();
        // Goes back and forth as undo and redo would. The second restore must tell a layer
        // recorded with no keys from one absent from the snapshot, which would get a blank key at
        // the start.
        p.restore_timeline_state(before);
        p.restore_timeline_state(after);
        QCOMPARE(key_list(p, f.b), QString());
        QVERIFY(p.snapshot_timeline_state() == after);
    }

    // Tracks left without a key at the start (a reverse moves it away) come back so.
    void restore_keeps_tracks_without_a_start_key()
    {
        TimelineFixture f;
        RasterProject& p = f.project;
        const int start = p.scene().frame_start();
        // Both tracks need a second key first, because deleting a track's only key is refused.
        p.set_camera_key(start + 5, CameraState{});
        QVERIFY(p.set_layer_transform_key(f.a, start + 3, LayerTransformState{}));
        const TimelineSnapshot before = p.snapshot_timeline_state();
        QVERIFY(p.delete_camera_key(start));
        QVERIFY(p.delete_layer_transform_key(f.a, start));
        const TimelineSnapshot after = p.snapshot_timeline_state();
        QVERIFY(!after.camera_keys.count(start));
        QVERIFY(!after.layer_transform_keys.at(f.a).count(start));
        p.restore_timeline_state(before);
        QVERIFY(p.snapshot_timeline_state() == before);
        p.restore_timeline_state(after);
        QVERIFY(p.snapshot_timeline_state() == after);
        QVERIFY(!p.scene().camera_keys().count(start));
        QVERIFY(!p.scene().layer_transform_keys().at(f.a).count(start));
    }

    void restore_limits_what_it_reads()
    {
        TimelineFixture f;
        RasterProject& p = f.project;
        TimelineSnapshot state = p.snapshot_timeline_state();
        state.fps = 500;
        state.camera_interpolation = QStringLiteral("Wobble");
        state.layer_interpolation[f.a] = QStringLiteral("Linear");
        state.layer_interpolation[f.b] = QStringLiteral("Wobble");
        // Snapshot tracks hold a key as JSON, and it may name only some fields. The zoom of 1000
        // is cut to 100, while the pan of 5 passes unchanged.
        state.camera_keys[3] = Json{{"panX", 5}, {"zoom", 1000}};
        p.restore_timeline_state(state);
        QCOMPARE(p.scene().fps(), 240);
        QCOMPARE(p.scene().camera_interpolation(), QStringLiteral("Ease In Out"));
        QCOMPARE(p.scene().layer_interpolation().at(f.a), QStringLiteral("Linear"));
        QCOMPARE(p.scene().layer_interpolation().at(f.b), QStringLiteral("Ease In Out"));
        QCOMPARE(p.scene().camera_keys().at(3).zoom, 100.0);
        QCOMPARE(p.scene().camera_keys().at(3).pan_x, 5.0);
    }

    void cycles_repeat_drawings_and_transforms()
    {
        RasterProject p(64, 64);
        const QString id = p.scene().layers().front().id;
        // Both ranges end at 5, so the growth to 10 checked below comes from the cycle.
        p.set_frame_range(p.scene().frame_start(), 5);
        p.set_playback_range(p.scene().playback_start(), 5);
        p.set_layer_keys(id, {0, 2});
        p.set_frame_encoded(0, id, png_bytes(filled(Qt::red)));
        *p.edit_image(2, id) = filled(Qt::green); // not yet encoded
        p.mark_dirty(2, id);
        edit_tracks(p, [&](SceneTracks& t) { t.layer_transform_keys[id][1] = LayerTransformState{40, 0, 1, 1, 0, 1}; });

        // Frames 0 to 3 make a span of four, repeated twice after itself: key 0 goes to 4 and 8,
        // key 2 to 6 and 10. The result lists only the new frames.
        QCOMPARE(p.cycle_keys(0, 3, 2, id), (std::vector<int>{4, 6, 8, 10}));
        QCOMPARE(strip(p, id, 12), QStringLiteral("RRGGRRGGRRGG"));
        // Transform keys 0 and 1 are copied with the same offsets, 4 and 8, so key 9 carries the
        // shift of 40 from key 1.
        QCOMPARE(joined(p.scene().layer_transform_keys().at(id)), QStringLiteral("0 1 4 5 8 9"));
        QCOMPARE(p.scene().layer_transform_keys().at(id).at(9).translate_x, 40.0);
        QCOMPARE(p.scene().frame_end(), 10); // the last drawing copy lies after the last transform copy
        QCOMPARE(p.scene().playback_end(), 10);
        QVERIFY(p.nonempty().count(FrameKey{10, id}));

        // Each copy has its own pixels.
        {
            QPainter painter(p.edit_image(6, id).get());
            painter.fillRect(0, 0, 64, 64, Qt::blue);
        }
        p.mark_dirty(6, id);
        // Blue painted at 6 must not show at its source, 2, nor at 10, the other copy of that
        // source. A shared image would turn all three blue.
        QCOMPARE(drawing_letter(p.decode(2, id)), QLatin1Char('G'));
        QCOMPARE(drawing_letter(p.decode(10, id)), QLatin1Char('G'));
        QCOMPARE(drawing_letter(p.decode(6, id)), QLatin1Char('B'));
    }

    void cycle_repeats_are_clamped()
    {
        RasterProject p(64, 64);
        const QString id = p.scene().layers().front().id;
        // A repeat count of 0 is raised to 1, so the one-frame span at 0 is copied to 1.
        QCOMPARE(p.cycle_keys(0, 0, 0, id), (std::vector<int>{1}));
        RasterProject q(64, 64);
        const std::vector<int> many = q.cycle_keys(0, 0, 5000, q.scene().layers().front().id);
        // 5000 repeats are cut to 1000. With a one-frame span that gives keys 1 to 1000, and the
        // frame range grows to match.
        QCOMPARE(many.size(), std::size_t{1000});
        QCOMPARE(many.front(), 1);
        QCOMPARE(many.back(), 1000);
        QCOMPARE(q.scene().frame_end(), 1000);
        QVERIFY(p.cycle_keys(0, 0, 1, QStringLiteral("no layer")).empty());
        QVERIFY(p.cycle_keys(50, 40, 1, id).empty());
    }

    void cycle_without_transforms_ignores_their_keys()
    {
        TimelineFixture f;
        edit_tracks(f.project, [&](SceneTracks& t) { t.layer_transform_keys[f.b][3] = LayerTransformState{}; });
        // The final false leaves transforms out. The drawing key at 0 is copied three frames on,
        // while the transform track keeps just its own 0 and 3.
        QCOMPARE(f.project.cycle_keys(0, 2, 1, f.b, false), (std::vector<int>{3}));
        QCOMPARE(joined(f.project.scene().layer_transform_keys().at(f.b)), QStringLiteral("0 3"));
        QCOMPARE(f.project.scene().layer_transform_keys().at(f.b).at(3), LayerTransformState{});
    }

    // A text layer's motion repeats like any other: its keys hold no drawing, but they and its
    // transform keys are copied after the span.
    void cycle_of_a_text_layer_repeats_its_motion()
    {
        TimelineFixture f;
        RasterProject& p = f.project;
        // Frame 2 is the last of the span 0 to 2, so its copies at 5 and 8 also show that the end
        // frame belongs to the span.
        edit_tracks(p, [&](SceneTracks& t) { t.layer_transform_keys[f.t][2] = LayerTransformState{50, 0, 1, 1, 0, 1}; });
        QCOMPARE(p.cycle_keys(0, 2, 2, f.t), (std::vector<int>{3, 6}));
        QCOMPARE(key_list(p, f.t), QStringLiteral("0 3 6"));
        QCOMPARE(joined(p.scene().layer_transform_keys().at(f.t)), QStringLiteral("0 2 3 5 6 8"));
        QCOMPARE(p.scene().layer_transform_keys().at(f.t).at(8).translate_x, 50.0);
        QVERIFY(!p.nonempty().count(FrameKey{3, f.t}));
        QVERIFY(!p.encoded().contains(FrameKey{3, f.t}));
        QVERIFY(p.scene().modified);
    }

    void break_cycle_makes_independent_keys()
    {
        TimelineFixture f;
        RasterProject& p = f.project;
        // Nothing to do at a key that already has a transform key and no loop.
        QVERIFY(!p.break_cycle(0, f.b));
        QVERIFY(!p.scene().modified);

        // Frame 3 shows the drawing held from key 0. Breaking there makes it a key with its own
        // copy of the pixels, dirty until encoded, and adds a transform key on the same frame.
        QVERIFY(p.break_cycle(3, f.b));
        const FrameKey copy{3, f.b};
        QVERIFY(p.dirty().count(copy));
        QVERIFY(p.nonempty().count(copy));
        QCOMPARE(drawing_letter(p.decode(3, f.b)), QLatin1Char('B'));
        p.edit_image(3, f.b)->fill(Qt::red);
        QCOMPARE(drawing_letter(p.decode(0, f.b)), QLatin1Char('B'));
        QCOMPARE(joined(p.scene().layer_transform_keys().at(f.b)), QStringLiteral("0 3"));

        // A text layer only gains a transform key.
        QVERIFY(p.break_cycle(5, f.t));
        QCOMPARE(key_list(p, f.t), QStringLiteral("0"));
        QCOMPARE(joined(p.scene().layer_transform_keys().at(f.t)), QStringLiteral("0 5"));

        // Before the first key the new key is transparent and not marked as drawn.
        p.set_layer_keys(f.b, {6});
        // Layer B now has its first key at 6, so frame 2 has no held drawing to copy.
        QVERIFY(p.break_cycle(2, f.b));
        QVERIFY(!p.nonempty().count(FrameKey{2, f.b}));
        QCOMPARE(drawing_letter(p.decode(2, f.b)), QLatin1Char('0'));
    }

    void neighbour_keys_data()
    {
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("pre");
        QTest::addColumn<int>("post");
        QTest::addColumn<QString>("expected");
        // The search runs over the keys of the layers together: 0, 4 and 8 from layer A with 0, 4
        // and 12 from layer B make 0, 4, 8, 12. A key on the frame itself is left out, so 8 finds
        // 0 and 4 before it and 12 after.
        QTest::newRow("on a key") << 8 << 2 << 1 << "0 4|12";
        QTest::newRow("switched off") << 8 << 0 << 0 << "|";
        QTest::newRow("more than there are") << 8 << 5 << 5 << "0 4|12";
        QTest::newRow("between keys") << 5 << 1 << 1 << "4|8";
        QTest::newRow("before every key") << -3 << 2 << 2 << "|0 4";
        // The three nearest keys are chosen, then listed in ascending order, so 0 is the one
        // dropped.
        QTest::newRow("after every key") << 30 << 3 << 1 << "4 8 12|";
    }
    void neighbour_keys()
    {
        QFETCH(int, frame);
        QFETCH(int, pre);
        QFETCH(int, post);
        QFETCH(QString, expected);
        TimelineFixture f;
        f.project.set_layer_keys(f.b, {0, 4, 12});
        QCOMPARE(neighbours(f.project.scene().neighbour_keys(frame, pre, post)), expected);
    }
};

MORVANE_TEST_MAIN(TimelineSnapshotTest)
#include "test_timeline_snapshot.moc"
