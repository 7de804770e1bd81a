/*
 * Applies time edits to animation timelines, such as inserting, removing, moving, retiming and
 * cycling keys, and checks where keys, drawings, tracks and ranges end up. Drawings are plain
 * colours, so a layer can be read as a strip with one letter per frame. Table rows carry callables
 * that act on a fresh fixture; the shared slot then compares the result, or checks that a refused
 * edit changed nothing. Snapshots serve as undo and redo, which makes their equality the main test
 * of completeness. The remaining tests cover rounding, frame bounds, archived drawings and
 * parallel encoding.
 */
#include <functional>
#include <map>
#include <set>

#include <QGuiApplication>
#include <QPainter>
#include <QtTest>

#include "core/common/image.h"
#include "core/project/raster_project.h"
#include "fake_archive.h"
#include "support/test_environment.h"
#include "timeline_fixture.h"

using namespace morvane;
using morvane::test::edit_tracks;
using test::filled;
using test::joined;
using test::key_list;
using test::strip;
using test::TimelineFixture;

using Operation = std::function<void(TimelineFixture&)>;
using Query = std::function<QString(TimelineFixture&)>;
// QTest columns store their values in QVariant, which needs these function types declared as
// metatypes, at global scope and before their first use.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Query)

namespace {

// One letter per frame from 0 to 13, one frame past the fixture's end at 12. Layer A has red at
// key 0, a blank key at 4 and green at key 8, each held until the next key.
const QString ORIGINAL_A = QStringLiteral("RRRR0000GGGGGG");
const QString ORIGINAL_B = QStringLiteral("BBBBBBYYYYYYYY");

// Flattens a result into text that fits a table column: "1||2" means success, no message, frame 2.
// The calls to arg() are chained, so a message must not contain a place marker such as %3.
QString removal(const ExposureRemoval& result)
{
    return QStringLiteral("%1|%2|%3").arg(int(result.ok)).arg(result.message).arg(result.frame);
}

QString removal(const InbetweenRemoval& result)
{
    return QStringLiteral("%1|%2").arg(int(result.ok)).arg(result.message);
}

// A drawing whose PNG is not trivial: a gradient with a few shapes.
QImage busy_drawing(int seed)
{
    // The seed changes the hue, the position and the height of the shapes, so different frames
    // give different pictures. Seeds 0 to 8 give hues 0 to 320; a seed of 9 would wrap round to
    // hue 0 again.
    QImage image = empty_image(256, 256);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 256, 256);
    gradient.setColorAt(0, QColor::fromHsv(seed * 40 % 360, 200, 220));
    gradient.setColorAt(1, QColor(0, 0, 0, 40));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 8; ++i)
        painter.drawEllipse(QPointF(30 + i * 25, 40 + seed * 9), 12 + i, 8 + seed);
    return image;
}

} // namespace

// The tests work on a TimelineFixture or a small project of their own, so their order does not
// matter and no edit leaks from one into another.
class TimeEditingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each operation on the fixture: the keys, holds and drawings of both raster layers, the
    // camera and layer tracks and the loop afterwards; then undo and redo by snapshots give
    // back exactly the states before and after, drawings included.
    void operations_data()
    {
        // The columns after the operation hold the expected state. Key lists are frames separated
        // by spaces, transforms are the keys of layer A, a slash and those of layer B, and an
        // empty loop text means that no loop is set. Literals in the rows are stored as QString,
        // so text columns must have that type.
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("keysA");
        QTest::addColumn<QString>("keysB");
        QTest::addColumn<QString>("keysT");
        QTest::addColumn<QString>("stripA");
        QTest::addColumn<QString>("stripB");
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QString>("transforms");
        QTest::addColumn<QString>("loop");
        QTest::addColumn<int>("frameEnd");
        QTest::addColumn<int>("current");

        // clang-format off
        QTest::newRow("blank key") << Operation([](TimelineFixture& f) { f.project.blank_key(); })
            << "0 2 4 8" << "0 6" << "0" << "RR000000GGGGGG" << ORIGINAL_B << "0 10" << "0 5/0" << "5-9" << 12 << 2;
        // Frame 10 shows the drawing held from key 8. Duplicating makes it a key of its own with
        // the same picture, so the key list grows and the strip stays the same.
        QTest::newRow("duplicate the unencoded drawing") << Operation([](TimelineFixture& f) {
                f.project.set_current_frame(10);
                QVERIFY(f.project.duplicate_key());
            })
            << "0 4 8 10" << "0 6" << "0" << ORIGINAL_A << ORIGINAL_B << "0 10" << "0 5/0" << "5-9" << 12 << 10;
        // Only 4 is a key among the three frames, so one deletion is reported, and the red of key
        // 0 now holds up to frame 7.
        QTest::newRow("delete keys") << Operation([](TimelineFixture& f) { QCOMPARE(f.project.delete_keys({4, 5, 99}, f.a), 1); })
            << "0 8" << "0 6" << "0" << "RRRRRRRRGGGGGG" << ORIGINAL_B << "0 10" << "0 5/0" << "5-9" << 12 << 2;
        // The copy stores offsets from the earliest key, 0 and 8, so pasting at 10 gives keys 10
        // and 18. The second lies beyond the old end, which grows from 12 to 18.
        QTest::newRow("copy and paste to another layer") << Operation([](TimelineFixture& f) {
                const KeyCopyPayload payload = f.project.copy_keys({8, 0}, f.a);
                QCOMPARE(f.project.paste_keys(10, payload, f.b), (std::vector<int>{10, 18}));
            })
            << "0 4 8" << "0 6 10 18" << "0" << ORIGINAL_A << "BBBBBBYYYYRRRR" << "0 10" << "0 5/0" << "5-9" << 18 << 2;
        // The frames may come in any order and the targets are returned sorted. The current frame
        // moves along by the same 2, from 2 to 4.
        QTest::newRow("move keys") << Operation([](TimelineFixture& f) {
                QCOMPARE(f.project.move_keys({8, 4}, 2, f.a), (std::vector<int>{6, 10}));
            })
            << "0 6 10" << "0 6" << "0" << "RRRRRR0000GGGG" << ORIGINAL_B << "0 10" << "0 5/0" << "5-9" << 12 << 4;
        // The second argument is the last frame of the longer hold, so the next key goes from 4 to
        // 6. The key at 8 stays, and the current frame follows the shift of 2.
        QTest::newRow("extend a hold") << Operation([](TimelineFixture& f) { QVERIFY(f.project.extend_hold(0, 5, f.a)); })
            << "0 6 8" << "0 6" << "0" << "RRRRRR00GGGGGG" << ORIGINAL_B << "0 10" << "0 5/0" << "5-9" << 12 << 4;
        // Two frames are inserted after frame 2 for the whole scene: later keys of the layers, the
        // camera and the transforms, the loop and the end all move by 2. The result is the first
        // inserted frame, 3.
        QTest::newRow("insert exposure time") << Operation([](TimelineFixture& f) {
                QCOMPARE(f.project.insert_exposure_time(2, 2), std::optional<int>(3));
            })
            << "0 6 10" << "0 8" << "0" << "RRRRRR0000GGGG" << "BBBBBBBBYYYYYY" << "0 12" << "0 7/0" << "7-11" << 14 << 2;
        // The reverse of the insertion: what lies after frame 2 moves one frame earlier, the loop
        // and the end included. The result is the selected frame.
        QTest::newRow("remove exposure time") << Operation([](TimelineFixture& f) {
                QCOMPARE(removal(f.project.remove_exposure_time(2)), QStringLiteral("1||2"));
            })
            << "0 3 7" << "0 5" << "0" << "RRR0000GGGGGGG" << "BBBBBYYYYYYYYY" << "0 9" << "0 4/0" << "4-8" << 11 << 2;
        // With a count of 2 the keys at 4 and 8 land on 2 and 6, and the end drops from 12 to 10.
        QTest::newRow("remove two frames of exposure") << Operation([](TimelineFixture& f) {
                QCOMPARE(removal(f.project.remove_exposure_time(1, 2)), QStringLiteral("1||1"));
            })
            << "0 2 6" << "0 4" << "0" << "RR0000GGGGGGGG" << "BBBBYYYYYYYYYY" << "0 8" << "0 3/0" << "3-7" << 10 << 2;
        // Besides shifting later time, this sets a blank key at frame 2 on all three layers. The
        // old hold does not resume after the gap: A stays blank until green arrives at 10, and B
        // until yellow arrives at 8.
        QTest::newRow("insert blank in-betweens") << Operation([](TimelineFixture& f) {
                QCOMPARE(f.project.insert_blank_inbetween(1, 2), std::optional<int>(2));
            })
            << "0 2 6 10" << "0 2 8" << "0 2" << "RR00000000GGGG" << "BB000000YYYYYY" << "0 12" << "0 7/0" << "7-11" << 14 << 2;
        // Frame 4 carries A's blank key, which disappears with the frame. Red then holds until
        // green, now at 7.
        QTest::newRow("remove a blank in-between") << Operation([](TimelineFixture& f) {
                QCOMPARE(removal(f.project.remove_inbetween(4)), QStringLiteral("1|"));
            })
            << "0 7" << "0 5" << "0" << "RRRRRRRGGGGGGG" << "BBBBBYYYYYYYYY" << "0 9" << "0 4/0" << "4-8" << 11 << 2;
        // Keys outside 2 to 9 are dropped. The text layer, the camera and the transform tracks
        // have a key at the new start, but a raster layer that still has keys gets none, so frames
        // before its first key show nothing.
        QTest::newRow("set the frame range") << Operation([](TimelineFixture& f) { f.project.set_frame_range(2, 9); })
            << "4 8" << "6" << "2" << "....0000GGGGGG" << "......YYYYYYYY" << "2" << "2 5/2" << "5-9" << 9 << 2;
        // A length of 6 means frames 0 to 5, so keys at 6, 8 and 10 go and the loop shrinks to
        // 5-5. The strip runs on past the end and shows the last drawing still held.
        QTest::newRow("set the timeline length") << Operation([](TimelineFixture& f) { f.project.set_timeline_length(6); })
            << "0 4" << "0" << "0" << "RRRR0000000000" << "BBBBBBBBBBBBBB" << "0" << "0 5/0" << "5-5" << 5 << 2;
        // Without a pivot the first selected frame is the fixed point: 4 times 1.5 is 6, and 8
        // times 1.5 is 12.
        QTest::newRow("retime keys") << Operation([](TimelineFixture& f) {
                QCOMPARE(f.project.retime_keys({0, 4, 8}, 1.5, f.a), (std::vector<int>{0, 6, 12}));
            })
            << "0 6 12" << "0 6" << "0" << "RRRRRR000000GG" << ORIGINAL_B << "0 10" << "0 5/0" << "5-9" << 12 << 2;
        // With pivot 2, key 4 goes to 2 + 2 * 2 = 6. The ripple moves the unselected key at 8 by
        // the same distance, to 10.
        QTest::newRow("retime with ripple") << Operation([](TimelineFixture& f) {
                QCOMPARE(f.project.retime_keys({4}, 2.0, f.a, 2, true), (std::vector<int>{6}));
            })
            << "0 6 10" << "0 6" << "0" << "RRRRRR0000GGGG" << ORIGINAL_B << "0 10" << "0 5/0" << "5-9" << 12 << 2;
        // Frames 0 to 2 form a cycle of three frames, so one repeat copies key 0 to 3. The layer's
        // transform key at 0 is copied there as well.
        QTest::newRow("cycle keys with transforms") << Operation([](TimelineFixture& f) {
                QCOMPARE(f.project.cycle_keys(0, 2, 1, f.b), (std::vector<int>{3}));
            })
            << "0 4 8" << "0 3 6" << "0" << ORIGINAL_A << ORIGINAL_B << "0 10" << "0 5/0 3" << "5-9" << 12 << 2;
        // Both ends belong to the cycle, so 8 to 12 is five frames long and the copy of key 8
        // lands on 13, which also raises the end of the scene.
        QTest::newRow("cycle drawings only") << Operation([](TimelineFixture& f) {
                QCOMPARE(f.project.cycle_keys(8, 12, 1, f.a, false), (std::vector<int>{13}));
            })
            << "0 4 8 13" << "0 6" << "0" << ORIGINAL_A << ORIGINAL_B << "0 10" << "0 5/0" << "5-9" << 13 << 2;
        // Frame 6 lies inside the loop 5-9, so breaking the cycle clears the loop in addition to
        // setting a drawing key and a transform key at 6.
        QTest::newRow("break a looped cycle") << Operation([](TimelineFixture& f) { QVERIFY(f.project.break_cycle(6, f.a)); })
            << "0 4 6 8" << "0 6" << "0" << ORIGINAL_A << ORIGINAL_B << "0 10" << "0 5 6/0" << "" << 12 << 2;
        // Frame 2 lies outside the loop, so the loop stays; the held blue becomes a key and a
        // transform key is added.
        QTest::newRow("break a hold") << Operation([](TimelineFixture& f) { QVERIFY(f.project.break_cycle(2, f.b)); })
            << "0 4 8" << "0 2 6" << "0" << ORIGINAL_A << ORIGINAL_B << "0 10" << "0 5/0 2" << "5-9" << 12 << 2;
        // clang-format on
    }
    void operations()
    {
        QFETCH(Operation, operation);
        QFETCH(QString, keysA);
        QFETCH(QString, keysB);
        QFETCH(QString, keysT);
        QFETCH(QString, stripA);
        QFETCH(QString, stripB);
        QFETCH(QString, camera);
        QFETCH(QString, transforms);
        QFETCH(QString, loop);
        QFETCH(int, frameEnd);
        QFETCH(int, current);

        TimelineFixture f;
        RasterProject& p = f.project;
        // A failing QCOMPARE leaves this lambda and not the test slot, so the statements after a
        // call to it still run.
        const auto check = [&](const QString& a, const QString& b, const QString& t, const QString& sa,
                               const QString& sb, const QString& cam, const QString& tracks, const QString& lp,
                               int end, int frame) {
            QCOMPARE(key_list(p, f.a), a);
            QCOMPARE(key_list(p, f.b), b);
            QCOMPARE(key_list(p, f.t), t);
            QCOMPARE(strip(p, f.a), sa);
            QCOMPARE(strip(p, f.b), sb);
            QCOMPARE(joined(p.scene().camera_keys()), cam);
            QCOMPARE(f.transforms(), tracks);
            QCOMPARE(f.loop(), lp);
            QCOMPARE(p.scene().frame_end(), end);
            QCOMPARE(p.scene().current_frame(), frame);
        };

        // Must be taken before the operation, as it is the state that the undo below has to bring
        // back.
        const TimelineSnapshot before = p.snapshot_timeline_state();
        QVERIFY(p.dirty().empty()); // the snapshot encoded the painted key
        operation(f);
        // The checks inside an operation return from its lambda alone, so a failure there has to
        // be picked up here to stop the test.
        if (QTest::currentTestFailed())
            return;
        check(keysA, keysB, keysT, stripA, stripB, camera, transforms, loop, frameEnd, current);
        QVERIFY(p.scene().modified);
        const TimelineSnapshot after = p.snapshot_timeline_state();
        QVERIFY(!(after == before));

        // The snapshot comparison covers the stored state, and the check after it decodes the
        // drawings and compares them with the fixture's known layout.
        p.restore_timeline_state(before);
        QVERIFY(p.snapshot_timeline_state() == before);
        check(QStringLiteral("0 4 8"), QStringLiteral("0 6"), QStringLiteral("0"), ORIGINAL_A, ORIGINAL_B,
              QStringLiteral("0 10"), QStringLiteral("0 5/0"), QStringLiteral("5-9"), 12, 2);

        // Redo starts from the undone state, so this snapshot has to be complete in itself and
        // cannot rely on what the operation left behind.
        p.restore_timeline_state(after);
        QVERIFY(p.snapshot_timeline_state() == after);
        check(keysA, keysB, keysT, stripA, stripB, camera, transforms, loop, frameEnd, current);
    }

    // Keys closer together than the shift: each key must move before another lands on it, and
    // every drawing must stay with its own key. Layout: a letter is a key of that colour, '0' a
    // blank key, '-' no key.
    void shifts_past_neighbouring_keys_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("shown");
        // B goes from 2 to 3, where Y stands, so Y has to move to 4 first: a shift to later frames
        // must start with the last key.
        QTest::newRow("insert exposure time") << "RGBY" << Operation([](TimelineFixture& f) {
            QCOMPARE(f.project.insert_exposure_time(1, 1), std::optional<int>(2));
        }) << "RGGBYY";
        // The same shift as above, with a blank key then placed on the freed frame 2.
        QTest::newRow("insert blank in-betweens") << "RGBY" << Operation([](TimelineFixture& f) {
            QCOMPARE(f.project.insert_blank_inbetween(1, 1), std::optional<int>(2));
        }) << "RG0BYY";
        // B goes from 4 to 2 and Y from 6 to 4, where B stood, so a shift to earlier frames must
        // start with the first key.
        QTest::newRow("remove exposure time") << "RG--B-Y" << Operation([](TimelineFixture& f) {
            QCOMPARE(removal(f.project.remove_exposure_time(2, 2)), QStringLiteral("1||2"));
        }) << "RGBBYY";
        // The blank key at 1 goes with the two removed frames; G moves from 3 to 1 before B moves
        // from 5 to 3.
        QTest::newRow("remove an in-between") << "R0-G-B" << Operation([](TimelineFixture& f) {
            QCOMPARE(removal(f.project.remove_inbetween(1, 2)), QStringLiteral("1|"));
        }) << "RGGBB";
    }
    void shifts_past_neighbouring_keys()
    {
        QFETCH(QString, layout);
        QFETCH(Operation, operation);
        QFETCH(QString, shown);
        TimelineFixture f;
        const QString c = f.add_layer(QStringLiteral("C"), false);
        const std::map<QChar, QColor> colours = {{QLatin1Char('R'), Qt::red}, {QLatin1Char('G'), Qt::green},
                                                 {QLatin1Char('B'), Qt::blue}, {QLatin1Char('Y'), Qt::yellow}};
        std::set<int> keys;
        for (int frame = 0; frame < layout.size(); ++frame) {
            if (layout[frame] != QLatin1Char('-'))
                keys.insert(frame);
        }
        // The keys are created first, and those with a colour letter then get a drawing.
        f.project.set_layer_keys(c, keys);
        for (const int frame : keys) {
            // The letter '0' is not in the map, so its key is left blank.
            if (const auto colour = colours.find(layout[frame]); colour != colours.end())
                f.project.set_frame_encoded(frame, c, png_bytes(filled(colour->second)));
        }
        operation(f);
        QCOMPARE(strip(f.project, c, int(shown.size())), shown);
    }

    // Refused operations report it and leave the timeline exactly as it was.
    void refusals_data()
    {
        // Results are turned into text so that different return types fit one column: a refused
        // flag or count reads "0", an empty list "" and a missing optional "-1".
        QTest::addColumn<Operation>("setup");
        QTest::addColumn<Query>("query");
        QTest::addColumn<QString>("expected");

        const Operation none = [](TimelineFixture&) {};
        const QString keep_one = QStringLiteral("The timeline must keep at least one frame.");
        // clang-format off
        QTest::newRow("duplicate with nothing held") << Operation([](TimelineFixture& f) { f.project.set_current_frame(0); })
            << Query([](TimelineFixture& f) { return QString::number(f.project.duplicate_key()); }) << "0";
        // Frame 3 is no key, and the single key at the start must stay, so nothing is deleted.
        QTest::newRow("delete the only key at the start") << none
            << Query([](TimelineFixture& f) { return QString::number(f.project.delete_keys({0, 3}, f.t)); }) << "0";
        QTest::newRow("copy without keys") << none
            << Query([](TimelineFixture& f) { return QString::number(f.project.copy_keys({1, 2}, f.a).size()); }) << "0";
        // 4 + 4 is 8, which is already a key and is not part of the move.
        QTest::newRow("move onto a key") << none
            << Query([](TimelineFixture& f) { return joined(f.project.move_keys({4}, 4, f.a)); }) << "";
        // Frame 2 shows a held drawing without being a key, so there is no hold that starts there.
        QTest::newRow("extend the hold of a held frame") << none
            << Query([](TimelineFixture& f) { return QString::number(f.project.extend_hold(2, 5, f.a)); }) << "0";
        // About pivot 0, key 4 goes to 8, where an unselected key stays in place.
        QTest::newRow("retime onto a key that stays") << none
            << Query([](TimelineFixture& f) { return joined(f.project.retime_keys({4}, 2.0, f.a, 0)); }) << "";
        QTest::newRow("retime a text layer") << none
            << Query([](TimelineFixture& f) { return joined(f.project.retime_keys({0}, 2.0, f.t)); }) << "";
        // Seen from the pivot 99999, key 99998 rounds to 99999 as well. The second key would have
        // to move on to 100000 to stay apart, past the last allowed frame.
        QTest::newRow("retime past the last frame")
            << Operation([](TimelineFixture& f) { f.project.set_layer_keys(f.a, {0, 4, 8, 99998, 99999}); })
            << Query([](TimelineFixture& f) { return joined(f.project.retime_keys({99998, 99999}, 0.01, f.a, 99999)); }) << "";
        // Key 4 moves to 8 and the ripple shifts the later keys by 4 too, which would push 99999
        // out of bounds. The whole edit is refused, including the part that would fit.
        QTest::newRow("ripple past the last frame")
            << Operation([](TimelineFixture& f) { f.project.set_layer_keys(f.a, {0, 4, 8, 99999}); })
            << Query([](TimelineFixture& f) { return joined(f.project.retime_keys({4}, 2.0, f.a, 0, true)); }) << "";
        // The cycle is four frames long, so copies of key 0 would land on 4 and 8, both of them
        // taken.
        QTest::newRow("cycle onto a key") << none
            << Query([](TimelineFixture& f) { return joined(f.project.cycle_keys(0, 3, 2, f.a)); }) << "";
        // Frame 3 of layer B has no drawing key, but a transform key there is enough to block the
        // copy.
        QTest::newRow("cycle onto a transform key")
            << Operation([](TimelineFixture& f) { edit_tracks(f.project, [&](SceneTracks& t) { t.layer_transform_keys[f.b][3] = LayerTransformState{}; }); })
            << Query([](TimelineFixture& f) { return joined(f.project.cycle_keys(0, 2, 1, f.b)); }) << "";
        // A cycle of 60000 frames repeated twice would put its last copy at 120000. The first copy
        // at 60000 would fit, but none is made.
        QTest::newRow("cycle past the last frame") << Operation([](TimelineFixture& f) { f.project.set_frame_range(f.project.scene().frame_start(), 60000); })
            << Query([](TimelineFixture& f) { return joined(f.project.cycle_keys(0, 59999, 2, f.a)); }) << "";
        // The blocking key is on layer B and no layer was passed, so the check looks across
        // layers. The reported frame is the blocking one, 5.
        QTest::newRow("remove exposure before a key")
            << Operation([](TimelineFixture& f) { f.project.set_frame_encoded(5, f.b, png_bytes(filled(Qt::red))); })
            << Query([](TimelineFixture& f) { return removal(f.project.remove_exposure_time(4)); })
            << "0|The next frame contains a drawing key; no exposure time can be removed.|5";
        // Frame 3 lies outside the one-frame range, and the answer names frame 0, the frame that
        // exists.
        QTest::newRow("remove exposure of a one-frame timeline")
            << Operation([](TimelineFixture& f) { f.project.set_frame_range(0, 0); })
            << Query([](TimelineFixture& f) { return removal(f.project.remove_exposure_time(3)); })
            << "0|" + keep_one + "|0";
        QTest::newRow("remove exposure after the last key")
            << Operation([](TimelineFixture& f) { f.project.set_frame_encoded(12, f.b, png_bytes(filled(Qt::red))); })
            << Query([](TimelineFixture& f) { return removal(f.project.remove_exposure_time(12)); })
            << "0|There is no exposure time after the selected frame.|12";
        // The range covers frames 0 and 1, and the drawings at key 0 are enough to refuse both.
        QTest::newRow("remove a stored drawing as in-between") << none
            << Query([](TimelineFixture& f) { return removal(f.project.remove_inbetween(0, 2)); })
            << "0|The selected time contains drawing data. Select a blank or held in-between frame.";
        QTest::newRow("remove an unencoded drawing as in-between") << none
            << Query([](TimelineFixture& f) { return removal(f.project.remove_inbetween(8)); })
            << "0|The selected time contains drawing data. Select a blank or held in-between frame.";
        QTest::newRow("remove an in-between of a one-frame timeline")
            << Operation([](TimelineFixture& f) { f.project.set_frame_range(0, 0); })
            << Query([](TimelineFixture& f) { return removal(f.project.remove_inbetween(0)); })
            << "0|" + keep_one;
        // The scene already ends at 99999, so one more frame would pass the bound; the missing
        // result becomes -1.
        QTest::newRow("insert exposure at the upper bound")
            << Operation([](TimelineFixture& f) { f.project.set_frame_range(0, 99999); })
            << Query([](TimelineFixture& f) { return QString::number(f.project.insert_exposure_time(5).value_or(-1)); })
            << "-1";
        QTest::newRow("insert an in-between at the upper bound")
            << Operation([](TimelineFixture& f) { f.project.set_frame_range(0, 99999); })
            << Query([](TimelineFixture& f) { return QString::number(f.project.insert_blank_inbetween(5).value_or(-1)); })
            << "-1";
        // clang-format on
    }
    void refusals()
    {
        QFETCH(Operation, setup);
        QFETCH(Query, query);
        QFETCH(QString, expected);
        TimelineFixture f;
        setup(f);
        // Taken after the setup, so that the comparison below sees nothing but the effect of the
        // refused query.
        const TimelineSnapshot before = f.project.snapshot_timeline_state();
        const QString stripA = strip(f.project, f.a);
        // Read after the setup as well, because a refused edit must leave the flag as it was,
        // whether set or not.
        const bool modified = f.project.scene().modified;
        QCOMPARE(query(f), expected);
        QVERIFY(f.project.snapshot_timeline_state() == before);
        QCOMPARE(strip(f.project, f.a), stripA);
        QCOMPARE(f.project.scene().modified, modified);
    }

    void retime_data()
    {
        QTest::addColumn<std::vector<int>>("frames");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("pivot"); // -1: the first selected frame
        QTest::addColumn<bool>("snapping");
        QTest::addColumn<QString>("targets");
        // About frame 0, 2 becomes 3 and 4 becomes 6.
        QTest::newRow("stretch") << std::vector<int>{0, 2, 4} << 1.5 << -1 << true << "0 3 6";
        // About frame 4, key 2 goes to 4 - 2 * 1.5 = 1 and key 0 to -2, which is raised to the
        // start at 0.
        QTest::newRow("stretch about a later pivot") << std::vector<int>{0, 2, 4} << 1.5 << 4 << true << "0 1 4";
        // 1 times 2.5 is 2.5 and rounds to 2, while 3 times 2.5 is 7.5 and rounds to 8: halves go
        // to the even neighbour.
        QTest::newRow("halves to even") << std::vector<int>{0, 1, 3} << 2.5 << -1 << true << "0 2 8";
        // With snapping off the fraction is cut, so 7.5 becomes 7.
        QTest::newRow("truncated") << std::vector<int>{0, 1, 3} << 2.5 << -1 << false << "0 2 7";
        // 0.01 rounds to 0, which the first key already holds, so the second is pushed on to 1 and
        // no key is lost.
        QTest::newRow("squeezed apart") << std::vector<int>{0, 1} << 0.01 << -1 << true << "0 1";
        // A factor of 1000 is limited to 100.
        QTest::newRow("scale clamped") << std::vector<int>{0, 1} << 1000.0 << -1 << true << "0 100";
    }
    void retime()
    {
        QFETCH(std::vector<int>, frames);
        QFETCH(double, scale);
        QFETCH(int, pivot);
        QFETCH(bool, snapping);
        QFETCH(QString, targets);
        RasterProject p(64, 64);
        const QString id = p.scene().layers().front().id;
        p.set_layer_keys(id, {frames.begin(), frames.end()});
        // Colours alternate by position, starting with green, so a drawing that ended up on its
        // neighbour's key would show the wrong letter.
        for (std::size_t i = 0; i < frames.size(); ++i)
            p.set_frame_encoded(frames[i], id, png_bytes(filled(i % 2 ? Qt::red : Qt::green)));
        const std::optional<int> centre = pivot < 0 ? std::nullopt : std::optional<int>(pivot);
        const std::vector<int> result = p.retime_keys(frames, scale, id, centre, false, snapping);
        QCOMPARE(joined(result), targets);
        // The keys of the layer must equal the targets, which also proves that none is left behind
        // at an old frame.
        QCOMPARE(key_list(p, id), targets);
        for (std::size_t i = 0; i < result.size(); ++i) {
            QCOMPARE(test::drawing_letter(p.decode(result[i], id)), QLatin1Char(i % 2 ? 'R' : 'G'));
            QVERIFY(p.nonempty().count(FrameKey{result[i], id}));
        }
        // The project ends at frame 120 by default, and an edit may raise that end but must not
        // lower it.
        QCOMPARE(p.scene().frame_end(), std::max(120, result.back()));
    }

    void copy_and_paste_keep_offsets()
    {
        TimelineFixture f;
        RasterProject& p = f.project;
        p.set_layer_keys(f.a, {3, 5, 9});
        p.set_frame_encoded(3, f.a, png_bytes(filled(Qt::red)));
        p.set_frame_encoded(9, f.a, png_bytes(filled(Qt::green)));
        // The selection is unsorted, names 3 twice and includes 4, which is no key. The payload
        // still has one entry per key, as offsets from 3.
        const KeyCopyPayload payload = p.copy_keys({9, 3, 4, 5, 3}, f.a);
        QCOMPARE(joined(payload), QStringLiteral("0 2 6"));
        QVERIFY(!payload.at(2)); // key 5 has no stored drawing
        QCOMPARE(p.paste_keys(20, payload, f.b), (std::vector<int>{20, 22, 26}));
        // Frames 20 to 27: red for two frames, the blank key 22 for four, then green from 26.
        QCOMPARE(strip(p, f.b, 28).right(8), QStringLiteral("RR0000GG"));
        QVERIFY(p.nonempty().count(FrameKey{20, f.b}));
        // A pasted blank key is a key but must not be listed among the frames with a drawing.
        QVERIFY(!p.nonempty().count(FrameKey{22, f.b}));

        // Far below the start every entry lands on the start: the last one wins.
        p.set_frame_range(10, 30);
        // The result keeps one target per entry, even though the three fall together. The entry
        // with the largest offset, green, is written last.
        QCOMPARE(p.paste_keys(-1000, payload, f.b), (std::vector<int>{10, 10, 10}));
        QCOMPARE(test::drawing_letter(p.decode(10, f.b)), QLatin1Char('G'));
        QCOMPARE(p.scene().frame_end(), 30);
    }

    // A move that would leave the allowed frames is shortened for the whole selection, so the
    // distance between the keys is kept.
    void moves_are_limited_by_the_bounds()
    {
        RasterProject p(64, 64);
        const QString id = p.scene().layers().front().id;
        p.set_layer_keys(id, {5, 6});
        p.set_frame_encoded(6, id, png_bytes(filled(Qt::red)));
        p.set_current_frame(3);
        // Moving 5 by -10 would give -5, so the applied step is -5 and the pair lands on 0 and 1.
        QCOMPARE(p.move_keys({5, 6}, -10, id), (std::vector<int>{0, 1}));
        QCOMPARE(p.scene().current_frame(), 0); // moved by the applied -5, clamped into the range
        QCOMPARE(test::drawing_letter(p.decode(1, id)), QLatin1Char('R'));
        // A step of 0 is not a refusal: the selected frames are returned unchanged.
        QCOMPARE(p.move_keys({0, 1}, 0, id), (std::vector<int>{0, 1}));
        // The step is cut to 99998, which puts the later key exactly on the last allowed frame.
        QCOMPARE(p.move_keys({0, 1}, 1000000, id), (std::vector<int>{99998, 99999}));
        QCOMPARE(p.scene().frame_end(), 99999);
        QCOMPARE(test::drawing_letter(p.decode(99999, id)), QLatin1Char('R'));
        // Frame 7 is not a key, so there is nothing to move.
        QVERIFY(p.move_keys({7}, 3, id).empty());
    }

    void extend_hold_moves_only_the_next_key()
    {
        RasterProject p(64, 64);
        const QString id = p.scene().layers().front().id;
        p.set_layer_keys(id, {0, 5, 7});
        p.set_frame_encoded(0, id, png_bytes(filled(Qt::red)));
        p.set_frame_encoded(5, id, png_bytes(filled(Qt::green)));
        p.set_frame_encoded(7, id, png_bytes(filled(Qt::blue)));
        // The hold of key 0 is to last through 9, so the next key goes from 5 to 10 and passes the
        // one at 7, which keeps its place and cuts the hold short.
        QVERIFY(p.extend_hold(0, 9, id));
        QCOMPARE(key_list(p, id), QStringLiteral("0 7 10"));
        QCOMPARE(strip(p, id, 12), QStringLiteral("RRRRRRRBBBGG"));
    }

    void ranges()
    {
        RasterProject p(64, 64);
        // An end before the start is raised to the start, so the range never turns round.
        p.set_playback_range(50, 10);
        QCOMPARE(p.scene().playback_start(), 50);
        QCOMPARE(p.scene().playback_end(), 50);
        p.set_frame_range(-5, 200000);
        QCOMPARE(p.scene().frame_start(), 0);
        QCOMPARE(p.scene().frame_end(), 99999);
        // The end is raised to the start here as well, and the current frame and the playback
        // range are pulled into the single frame that remains.
        p.set_frame_range(7, 3);
        QCOMPARE(p.scene().frame_end(), 7);
        QCOMPARE(p.scene().current_frame(), 7);
        QCOMPARE(p.scene().playback_start(), 7);
        QCOMPARE(p.scene().playback_end(), 7);
        // A raster layer left without keys gets a blank one at the start.
        QCOMPARE(key_list(p, p.scene().layers().front().id), QStringLiteral("7"));
        // A length of 0 is treated as one frame, so with a start of 7 the end stays at 7.
        p.set_timeline_length(0);
        QCOMPARE(p.scene().frame_end(), 7);
        p.set_timeline_length(1000000);
        QCOMPARE(p.scene().frame_end(), 99999);
    }

    // Keys whose drawings lie in the saved archive move by name: nothing is read.
    void archived_drawings_move_unread()
    {
        test::FakeArchives archives;
        const QString path = QStringLiteral("/projects/scene.mv2d");
        archives.archives[path][QStringLiteral("frames/a.png")] = png_bytes(filled(Qt::blue));
        RasterProject p(64, 64);
        const QString id = p.scene().layers().front().id;
        p.set_layer_keys(id, {0, 4});
        InsertionOrderedMap<FrameKey, QString> entries;
        entries.set(FrameKey{4, id}, QStringLiteral("frames/a.png"));
        // The set names the frames that have a drawing, so the project knows this without opening
        // the archive.
        p.load_drawings(LazyFrameStore(archives.source(path), entries), {FrameKey{4, id}});

        // Three frames are inserted after frame 1, so key 4 moves to 7; retiming by 2 then takes
        // it to 14.
        QCOMPARE(p.insert_exposure_time(1, 3), std::optional<int>(2));
        QCOMPARE(p.retime_keys({0, 7}, 2.0, id), (std::vector<int>{0, 14}));
        const TimelineSnapshot snapshot = p.snapshot_timeline_state();
        // Counted after the snapshot too: taking one must not read archived drawings either.
        QCOMPARE(archives.opens, 0);
        // The entry has a new key and its old name in the archive.
        QCOMPARE(*p.encoded().archive_entries().find(FrameKey{14, id}), QStringLiteral("frames/a.png"));
        QVERIFY(p.nonempty().count(FrameKey{14, id}));
        QCOMPARE(test::drawing_letter(p.decode(14, id)), QLatin1Char('B'));
        // The restored state still refers to the archive entry, so the drawing can be decoded
        // after an undo.
        p.restore_timeline_state(snapshot);
        QCOMPARE(test::drawing_letter(p.decode(14, id)), QLatin1Char('B'));
    }

    void parallel_commit_stores_the_serial_bytes()
    {
        RasterProject p(256, 256);
        const QString id = p.scene().layers().front().id;
        std::vector<QByteArray> expected;
        for (int frame = 0; frame < 9; ++frame) {
            const QImage drawing = busy_drawing(frame);
            *p.edit_image(frame, id) = drawing;
            p.mark_dirty(frame, id);
            // The reference bytes are encoded one by one here, so the parallel path has to match
            // them exactly, frame by frame.
            expected.push_back(png_bytes(drawing));
        }
        // Confirms that all nine drawings are waiting, so that the commit really has them to
        // encode.
        QCOMPARE(p.dirty().size(), std::size_t{9});
        p.commit_all_parallel(4);
        // The commit may return only when the work is done: nothing is left waiting and the bytes
        // can be read at once.
        QVERIFY(p.dirty().empty());
        for (int frame = 0; frame < 9; ++frame)
            QCOMPARE(p.encoded().get(FrameKey{frame, id}), expected[frame]);
    }
};

MORVANE_TEST_MAIN(TimeEditingTest)
#include "test_time_editing.moc"
