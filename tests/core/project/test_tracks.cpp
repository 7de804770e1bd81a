/*
 * Checks how transform and camera tracks are evaluated, edited, looped, shifted, cut, normalised
 * and read from JSON. Tests usually write a track straight into the scene through edit_tracks,
 * call one project method, then read back the stored keys or the state at a frame. Evaluation
 * first folds the frame through an enabled loop, then blends the keys around it by the track's
 * interpolation mode. Loops for the three scopes share one map, keyed "camera", "layer:" plus id,
 * or "group:" plus id, so operations on time have to treat tracks and loops together.
 */
#include <QGuiApplication>
#include <QtTest>

#include <cmath>
#include <limits>

#include "core/animation/easing.h"
#include "core/project/raster_project.h"
#include "core/project/track_json.h"
#include "core/util/errors.h"
#include "project_helpers.h"
#include "support/test_environment.h"

using namespace morvane;
using morvane::test::edit_tracks;

namespace {

// The other fields keep their defaults, so translate_x alone identifies a key. Many tests set it
// equal to the frame number, which shows where a moved key came from.
LayerTransformState moved(double x)
{
    LayerTransformState s;
    s.translate_x = x;
    return s;
}

CameraState zoomed(double zoom)
{
    CameraState s;
    s.zoom = zoom;
    return s;
}

// An absolute tolerance suits the small values compared here, where blending can leave rounding
// errors. A NaN on either side gives false and so fails the check.
bool near(double a, double b)
{
    return std::abs(a - b) < 1e-9;
}

} // namespace

// A new project has one layer and a frame range of 0 to 120; the clamping checks rely on those
// limits.
class TracksTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void evaluation_by_mode_data()
    {
        QTest::addColumn<QString>("mode");
        // Taking the rows from the shared list means a mode added there is tested here without
        // further work.
        for (const char* mode : INTERPOLATION_MODES)
            QTest::newRow(mode) << QString::fromLatin1(mode);
        QTest::newRow("unknown reads as Ease In Out") << QStringLiteral("wobble");
    }
    void evaluation_by_mode()
    {
        QFETCH(QString, mode);
        RasterProject project;
        const QString id = project.scene().layers().front().id;
        edit_tracks(project, [&](SceneTracks& t) { t.layer_transform_keys[id] = {{10, moved(100)}, {20, moved(200)}}; });
        // Scope names are matched without regard to case; "Layer", "layer" and "GROUP" are all
        // used in these tests.
        project.set_animation_interpolation(QStringLiteral("Layer"), mode, id);
        const QString stored = sanitize_interpolation(mode);
        QCOMPARE(project.scene().layer_interpolation().at(id), stored);
        // On keys and outside the keyed span: the keys themselves.
        QCOMPARE(project.scene().layer_transform_state(id, 10).translate_x, 100.0);
        QCOMPARE(project.scene().layer_transform_state(id, 20).translate_x, 200.0);
        QCOMPARE(project.scene().layer_transform_state(id, 0).translate_x, 100.0);
        QCOMPARE(project.scene().layer_transform_state(id, 90).translate_x, 200.0);
        // Between keys: the eased blend.
        for (int frame : {12, 15, 19}) {
            // Frame 12 is 0.2 of the way from 10 to 20. The expected value uses _eased too, so
            // this checks how the blend is applied and not the curve itself; Hold and Linear are
            // pinned to plain numbers below.
            const double t = (frame - 10) / 10.0;
            QVERIFY(near(project.scene().layer_transform_state(id, frame).translate_x, 100 + 100 * _eased(t, stored)));
        }
        if (stored == QLatin1String("Hold"))
            QCOMPARE(project.scene().layer_transform_state(id, 19).translate_x, 100.0);
        if (stored == QLatin1String("Linear"))
            QCOMPARE(project.scene().layer_transform_state(id, 15).translate_x, 150.0);

        edit_tracks(project, [&](SceneTracks& t) { t.camera_keys = {{0, zoomed(1)}, {10, zoomed(3)}}; });
        project.set_animation_interpolation(QStringLiteral("camera"), mode);
        // Frame 5 is halfway from zoom 1 at 0 to zoom 3 at 10, hence 1 plus twice the eased half.
        QVERIFY(near(project.scene().camera_state(5).zoom, 1 + 2 * _eased(0.5, stored)));
        QCOMPARE(project.scene().camera_state(-3).zoom, 1.0);
    }

    void missing_tracks_and_ids()
    {
        RasterProject project;
        const QString id = project.scene().layers().front().id;
        // Unknown ids give the default state and not an error, so a caller may evaluate without
        // first checking that the layer or group exists.
        QCOMPARE(project.scene().layer_transform_state(QStringLiteral("nobody"), 3), LayerTransformState{});
        QCOMPARE(project.scene().group_transform_state(QStringLiteral("nobody"), 3), LayerTransformState{});
        edit_tracks(project, [&](SceneTracks& t) { t.layer_transform_keys.erase(id); });
        edit_tracks(project, [&](SceneTracks& t) { t.layer_interpolation.erase(id); });
        QCOMPARE(project.scene().layer_transform_state(id, 3), LayerTransformState{});
        QVERIFY(project.scene().effective_layer_qtransform(QStringLiteral("nobody")).isIdentity());
        // Switching the camera off only makes its matrix the identity. The track is still
        // evaluated, so camera_state goes on returning the stored zoom of 2.
        test::edit_settings(project, [](SceneSettings& s) { s.camera_enabled = false; });
        edit_tracks(project, [&](SceneTracks& t) { t.camera_keys = {{0, zoomed(2)}}; });
        QVERIFY(project.scene().camera_qtransform(0).isIdentity());
        QCOMPARE(project.scene().camera_state(0).zoom, 2.0);
    }

    void setting_and_deleting_keys()
    {
        RasterProject project;
        const QString id = project.scene().layers().front().id;
        QVERIFY(!project.delete_camera_key(0)); // the only key
        QVERIFY(!project.delete_camera_key(7)); // no key there
        // Frame 500 is clamped to 120, the end of the range. The key at 0 remains beside it, which
        // is why the new one can be deleted again below.
        project.set_camera_key(500, zoomed(1000));
        QVERIFY(project.scene().camera_keys().count(120));
        QCOMPARE(project.scene().camera_keys().at(120).zoom, 100.0); // normalised
        QVERIFY(project.scene().modified);
        QVERIFY(project.delete_camera_key(120));

        QVERIFY(!project.set_layer_transform_key(QStringLiteral("ghost"), 5, moved(1)));
        // Removes the mode so that the next call has to put the default back together with the
        // key.
        edit_tracks(project, [&](SceneTracks& t) { t.layer_interpolation.erase(id); });
        // Frame -10 is clamped to 0, so this replaces the start key and adds none; the offset is
        // cut to 100000.
        QVERIFY(project.set_layer_transform_key(id, -10, moved(1e9)));
        QCOMPARE(project.scene().layer_transform_keys().at(id).at(0).translate_x, 100000.0);
        QCOMPARE(project.scene().layer_interpolation().at(id), QStringLiteral("Ease In Out"));
        QCOMPARE(project.scene().layers().front().revision, 1);
        QVERIFY(project.set_layer_transform_key(id, 30, moved(5)));
        QCOMPARE(project.scene().animation_keys(QStringLiteral("layer")), (std::vector<int>{0, 30}));
        QVERIFY(project.delete_layer_transform_key(id, 30));
        QVERIFY(!project.delete_layer_transform_key(id, 0));
        // Two keys set and one deleted make 3. The refused deletion of the last key must not
        // count, since nothing changed.
        QCOMPARE(project.scene().layers().front().revision, 3);

        const QString g = project.create_group();
        QVERIFY(project.set_group_transform_key(g, 8, moved(3)));
        QCOMPARE(project.scene().group(g)->revision, 1);
        QCOMPARE(project.scene().animation_keys(QStringLiteral("GROUP")), (std::vector<int>{0, 8}));
        QVERIFY(project.delete_group_transform_key(g, 8));
        QVERIFY(!project.delete_group_transform_key(g, 0));
        QVERIFY(!project.set_group_transform_key(QStringLiteral("nope"), 8, moved(3)));
        QVERIFY(project.scene().animation_keys(QStringLiteral("group"), QStringLiteral("nope")).empty());
    }

    void loop_folding_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QList<int>>("frames");
        QTest::addColumn<QList<int>>("mapped");
        // The span 10 to 13 has four frames, so a later frame maps to 10 + (frame - 10) % 4: 15
        // gives 11 and 22 gives 10. Frames before the span, such as 5, are left alone.
        QTest::newRow("cycle") << "Cycle" << 10 << 13 << QList<int>{5, 10, 13, 14, 15, 16, 17, 18, 22}
                               << QList<int>{5, 10, 13, 10, 11, 12, 13, 10, 10};
        // There and back without repeating the end frames takes 2 * 3 = 6 frames. Frame 14 is 4
        // past the start, which turns back to 6 - 4 = 2 and gives 12; frame 16 is at 10 again.
        QTest::newRow("ping pong") << "Ping Pong" << 10 << 13 << QList<int>{9, 12, 14, 15, 16, 17, 18, 19, 20}
                                   << QList<int>{9, 12, 12, 11, 10, 11, 12, 13, 12};
        // With two frames both modes have a period of 2, so the rows must agree.
        QTest::newRow("two-frame cycle") << "Cycle" << 4 << 5 << QList<int>{6, 7, 8} << QList<int>{4, 5, 4};
        QTest::newRow("two-frame ping pong") << "Ping Pong" << 4 << 5 << QList<int>{6, 7, 8} << QList<int>{4, 5, 4};
    }
    void loop_folding()
    {
        QFETCH(QString, mode);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QList<int>, frames);
        QFETCH(QList<int>, mapped);
        RasterProject project;
        const QString id = project.scene().layers().front().id;
        QVERIFY(project.set_animation_loop(QStringLiteral("Layer"), id, start, end, mode));
        QCOMPARE(project.scene().animation_loop(QStringLiteral("layer"), id)->mode, mode);
        // The two lists are read side by side, so a row needs as many mapped frames as frames.
        for (qsizetype i = 0; i < frames.size(); ++i)
            QCOMPARE(project.scene().looped_frame(QStringLiteral("layer"), id, frames[i]), mapped[i]);
        // The loop drives evaluation: a track that moves one unit per frame.
        edit_tracks(project, [&](SceneTracks& t) { t.layer_transform_keys[id] = {{0, moved(0)}, {100, moved(100)}}; });
        // Only Linear makes the translation equal to the frame number, so that the value read
        // below is the folded frame itself. For the first row, frame 22 reads as 10.
        project.set_animation_interpolation(QStringLiteral("layer"), QStringLiteral("Linear"), id);
        QCOMPARE(project.scene().layer_transform_state(id, frames.last()).translate_x, double(mapped.last()));
    }

    void loop_rules()
    {
        RasterProject project;
        // A loop needs at least two frames; equal start and end are refused.
        QVERIFY(!project.set_animation_loop(QStringLiteral("camera"), QString(), 10, 10));
        QVERIFY(project.set_animation_loop(QStringLiteral("camera"), QString(), 10, 500, QStringLiteral("ping pong")));
        const AnimationLoopRecord loop = *project.scene().animation_loop(QStringLiteral("camera"));
        QCOMPARE(loop.end, 120);
        // Unlike scope names, mode names must match exactly: the lower-case "ping pong" is not
        // recognised and becomes Cycle.
        QCOMPARE(loop.mode, QStringLiteral("Cycle"));
        QVERIFY(!project.set_animation_loop(QStringLiteral("camera"), QString(), 130, 140)); // both clamp to 120
        QVERIFY(!project.scene().animation_loop(QStringLiteral("group"), QStringLiteral("g")));

        QVERIFY(project.set_animation_loop(QStringLiteral("camera"), QString(), 10, 13, QStringLiteral("Cycle"), false));
        // A disabled loop stays stored but no longer folds. If enabled, it would turn frame 15
        // into 11.
        QCOMPARE(project.scene().looped_frame(QStringLiteral("camera"), QString(), 15), 15);
        // The copy handed out is the caller's own.
        AnimationLoopRecord copy = *project.scene().animation_loop(QStringLiteral("camera"));
        copy.enabled = true;
        QCOMPARE(project.scene().looped_frame(QStringLiteral("camera"), QString(), 15), 15);
    }

    void breaking_a_loop_bakes_its_state()
    {
        RasterProject project;
        const QString id = project.scene().layers().front().id;
        edit_tracks(project, [&](SceneTracks& t) { t.layer_transform_keys[id] = {{0, moved(0)}, {100, moved(100)}}; });
        edit_tracks(project, [&](SceneTracks& t) { t.layer_interpolation[id] = QStringLiteral("Linear"); });
        project.set_animation_loop(QStringLiteral("layer"), id, 10, 13);
        QVERIFY(!project.break_animation_loop(QStringLiteral("camera"), QString(), 15));
        // Read after the loop is set, so that only the break is measured. Baking keeps what is
        // shown at that frame, and the revision stays the same, whereas set_layer_transform_key
        // raises it.
        const int revision = project.scene().layers().front().revision;
        QVERIFY(project.break_animation_loop(QStringLiteral("layer"), id, 15));
        // Frame 15 folds to 11, where the track is worth 11. The state has to be worked out before
        // the loop is removed; afterwards the plain track would give 15.
        QCOMPARE(project.scene().layer_transform_keys().at(id).at(15).translate_x, 11.0);
        QVERIFY(!project.scene().animation_loop(QStringLiteral("layer"), id));
        // The baked key splits the track, so from 15 to 100 it now climbs 100 - 11 = 89 over 85
        // frames.
        QVERIFY(near(project.scene().layer_transform_state(id, 57).translate_x, 11.0 + (57 - 15) * 89.0 / 85.0));
        QCOMPARE(project.scene().layers().front().revision, revision);

        // Camera and group loops bake into their own tracks, created when needed.
        edit_tracks(project, [&](SceneTracks& t) { t.camera_keys = {{0, zoomed(1)}, {10, zoomed(2)}}; });
        edit_tracks(project, [&](SceneTracks& t) { t.camera_interpolation = QStringLiteral("Linear"); });
        project.set_animation_loop(QStringLiteral("camera"), QString(), 0, 10, QStringLiteral("Ping Pong"));
        QVERIFY(project.break_animation_loop(QStringLiteral("camera"), QString(), 15));
        // Ping Pong over 0 to 10 has a period of 20, so frame 15 runs back to 5, halfway from zoom
        // 1 to 2. Cycle would reach frame 4 and give 1.4.
        QCOMPARE(project.scene().camera_keys().at(15).zoom, 1.5);
        const QString g = project.create_group();
        edit_tracks(project, [&](SceneTracks& t) { t.group_transform_keys.erase(g); });
        project.set_animation_loop(QStringLiteral("group"), g, 3, 6);
        // Frame 200 is clamped to 120, and the erased group track is created again to hold the
        // key.
        QVERIFY(project.break_animation_loop(QStringLiteral("group"), g, 200));
        QVERIFY(project.scene().group_transform_keys().at(g).count(120));
    }

    void shifting_tracks()
    {
        RasterProject project;
        const QString id = project.scene().layers().front().id;
        edit_tracks(project, [&](SceneTracks& t) { t.layer_transform_keys[id] = {{2, moved(2)}, {5, moved(5)}, {8, moved(8)}}; });
        edit_tracks(project, [&](SceneTracks& t) { t.camera_keys = {{0, zoomed(1)}, {5, zoomed(2)}}; });
        edit_tracks(project, [&](SceneTracks& t) { t.animation_loops[QStringLiteral("layer:") + id] = {true, 6, 9, QStringLiteral("Cycle")}; });
        edit_tracks(project, [&](SceneTracks& t) { t.animation_loops[QStringLiteral("camera")] = {true, 2, 9, QStringLiteral("Cycle")}; });
        // Keys from frame 5 on move by 3. Key 5 lands on 8 while the old key 8 goes to 11, so
        // moving them in place in ascending order would lose one; the value at 8 guards against
        // that.
        project.shift_animation_tracks(5, 3);
        QCOMPARE(project.scene().animation_keys(QStringLiteral("layer"), id), (std::vector<int>{2, 8, 11}));
        QCOMPARE(project.scene().layer_transform_keys().at(id).at(8).translate_x, 5.0);
        QCOMPARE(project.scene().animation_keys(QStringLiteral("camera")), (std::vector<int>{0, 8}));
        // This loop starts past the shift frame and moves as a whole, from 6 to 9 into 9 to 12.
        QCOMPARE(project.scene().animation_loops().at(QStringLiteral("layer:") + id).start, 9);
        QCOMPARE(project.scene().animation_loops().at(QStringLiteral("layer:") + id).end, 12);
        QCOMPARE(project.scene().animation_loops().at(QStringLiteral("camera")).end, 9); // starts earlier: kept

        edit_tracks(project, [&](SceneTracks& t) { t.layer_transform_keys[id] = {{3, moved(3)}, {5, moved(5)}}; });
        // Key 5 moves onto the key at 3. The moved key wins, leaving one key with the value 5.
        project.shift_animation_tracks(5, -2);
        QCOMPARE(project.scene().layer_transform_keys().at(id).size(), std::size_t(1));
        QCOMPARE(project.scene().layer_transform_keys().at(id).at(3).translate_x, 5.0);
        project.shift_animation_tracks(0, 0);
        QCOMPARE(project.scene().layer_transform_keys().at(id).size(), std::size_t(1));
    }

    void removing_time()
    {
        RasterProject project;
        const QString id = project.scene().layers().front().id;
        edit_tracks(project, [&](SceneTracks& t) { t.layer_transform_keys[id] = {{0, moved(0)}, {7, moved(7)}, {12, moved(12)}}; });
        const auto loop = [&](int start, int end) {
            return AnimationLoopRecord{true, start, end, QStringLiteral("Cycle")};
        };
        edit_tracks(project, [&](SceneTracks& t) { t.animation_loops = {{"a", loop(5, 8)}, {"b", loop(12, 20)}, {"c", loop(8, 15)}}; });
        // Cuts five frames, 6 to 10 inclusive. Key 7 lies inside and goes; key 12 moves back to 7
        // and keeps its value of 12.
        project.remove_animation_time(6, 10);
        QCOMPARE(project.scene().animation_keys(QStringLiteral("layer"), id), (std::vector<int>{0, 7}));
        QCOMPARE(project.scene().layer_transform_keys().at(id).at(7).translate_x, 12.0);
        // Loop ends beyond the cut move back by 5 and those up to frame 10 stay. So 5 to 8 is
        // unchanged, 12 to 20 becomes 7 to 15, and 8 to 15 becomes 8 to 10.
        QCOMPARE(project.scene().animation_loops().at("a"), loop(5, 8));
        QCOMPARE(project.scene().animation_loops().at("b"), loop(7, 15));
        QCOMPARE(project.scene().animation_loops().at("c"), loop(8, 10));
        project.remove_animation_time(9, 8); // nothing to cut
        QCOMPARE(project.scene().animation_keys(QStringLiteral("layer"), id), (std::vector<int>{0, 7}));
    }

    void normalising_after_a_range_change()
    {
        RasterProject project;
        const QString id = project.scene().layers().front().id;
        edit_tracks(project, [&](SceneTracks& t) { t.camera_keys = {{0, zoomed(1)}, {20, zoomed(2)}}; });
        edit_tracks(project, [&](SceneTracks& t) { t.camera_interpolation = QStringLiteral("Linear"); });
        edit_tracks(project, [&](SceneTracks& t) { t.layer_transform_keys[id] = {{0, moved(0)}, {20, moved(20)}}; });
        edit_tracks(project, [&](SceneTracks& t) { t.layer_interpolation[id] = QStringLiteral("Bogus"); });
        // No layer has this id, so normalising has to drop its track, mode and loop.
        edit_tracks(project, [&](SceneTracks& t) { t.layer_transform_keys[QStringLiteral("gone")] = {{0, moved(1)}}; });
        edit_tracks(project, [&](SceneTracks& t) { t.layer_interpolation[QStringLiteral("gone")] = QStringLiteral("Linear"); });
        const QString g = project.create_group();
        edit_tracks(project, [&](SceneTracks& t) { t.group_transform_keys.erase(g); });
        edit_tracks(project, [&](SceneTracks& t) {
            t.animation_loops = {
                {QStringLiteral("camera"), {true, 2, 200, QStringLiteral("Cycle")}},
                {QStringLiteral("layer:gone"), {true, 12, 14, QStringLiteral("Cycle")}},
                {QStringLiteral("group:") + g, {true, 50, 60, QStringLiteral("Cycle")}},
                {QStringLiteral("weird"), {true, 12, 14, QStringLiteral("Cycle")}},
            };
        });
        project.set_frame_range(10, project.scene().frame_end());
        project.set_frame_range(project.scene().frame_start(), 55);
        project.normalize_animation_tracks();

        QCOMPARE(project.scene().animation_keys(QStringLiteral("camera")), (std::vector<int>{10, 20}));
        // Frame 10 lay halfway between the old keys, so the camera's new start key takes the blend
        // of 1 and 2, not the value of either.
        QCOMPARE(project.scene().camera_keys().at(10).zoom, 1.5);
        QCOMPARE(project.scene().animation_keys(QStringLiteral("layer"), id), (std::vector<int>{10, 20}));
        // The layer's new start key takes the value of the first key still in range, 20, and not a
        // blend with the dropped key at 0.
        QCOMPARE(project.scene().layer_transform_keys().at(id).at(10).translate_x, 20.0);
        QCOMPARE(project.scene().layer_interpolation().at(id), QStringLiteral("Ease In Out"));
        QVERIFY(!project.scene().layer_transform_keys().count(QStringLiteral("gone")));
        QVERIFY(!project.scene().layer_interpolation().count(QStringLiteral("gone")));
        // The group's track was erased above; it gets a default key at the new start, 10, not at
        // 0.
        QCOMPARE(project.scene().group_transform_keys().at(g).at(10), LayerTransformState{});
        QCOMPARE(project.scene().group_interpolation().at(g), QStringLiteral("Ease In Out"));
        // The camera and group loops remain, cut to the range 10 to 55. The loop of the missing
        // layer and the one whose name fits no scope are dropped, although their frames were in
        // range.
        QCOMPARE(project.scene().animation_loops().size(), std::size_t(2));
        QCOMPARE(project.scene().animation_loops().at(QStringLiteral("camera")).start, 10);
        QCOMPARE(project.scene().animation_loops().at(QStringLiteral("camera")).end, 55);
        QCOMPARE(project.scene().animation_loops().at(QStringLiteral("group:") + g).start, 50);
        QCOMPARE(project.scene().animation_loops().at(QStringLiteral("group:") + g).end, 55);
    }

    void layer_offset_turns_with_its_group()
    {
        RasterProject project(200, 100);
        const QString id = project.scene().layers().front().id;
        const QString g = project.create_group();
        project.assign_layers_to_group({id}, g);
        edit_tracks(project, [&](SceneTracks& t) { t.layer_transform_keys[id] = {{0, moved(10)}}; });
        LayerTransformState turned;
        turned.rotation = 90;
        edit_tracks(project, [&](SceneTracks& t) { t.group_transform_keys[g] = {{0, turned}}; });
        const QTransform transform = project.scene().effective_layer_qtransform(id, 0);
        const QPointF centre(100, 50);
        const QPointF shown = transform.map(centre) - centre;
        // The layer's offset is applied first and the group then turns about the canvas centre:
        // the centre moves to (110, 50) and from there to (100, 60). A shift of 10 right thus
        // becomes 10 down. In the other order it would stay 10 right.
        QVERIFY(std::abs(shown.x()) < 1e-9 && std::abs(shown.y() - 10) < 1e-9);
        const QPointF pointer(37, 81);
        // The inverse takes a point on the canvas back into the layer; mapping it forward again
        // has to return the same point.
        const QPointF back = transform.inverted().map(pointer);
        QVERIFY(QLineF(transform.map(back), pointer).length() < 1e-9);
    }

    void tracks_and_loops_as_json()
    {
        const std::map<int, LayerTransformState> track{{12, moved(3)}, {2, moved(1)}};
        const Json json = track_to_json(track);
        // Keys are written in numeric order. Sorted as text, "12" would come before "2".
        QCOMPARE(QString::fromStdString(json.begin().key()), QStringLiteral("2"));
        QCOMPARE(track_from_json<LayerTransformState>(json), track);
        // A value that is not an object reads as an empty track, but a key that is not a number
        // throws.
        QVERIFY(track_from_json<CameraState>(Json::array()).empty());
        QVERIFY_THROWS_EXCEPTION(ConversionError,
                                 track_from_json<CameraState>(*parse_json(std::string_view(R"({"x1":{}})"))));
        // Whole numbers too long for 64 bits are still frames: they clamp, to be dropped by the range.
        const auto far = track_from_json<CameraState>(
            *parse_json(std::string_view(R"({"3":{},"99999999999999999999":{},"-99999999999999999999":{}})")));
        QCOMPARE(far.size(), std::size_t(3));
        QVERIFY(far.count(3) && far.count(1000000000) && far.count(-1000000000));

        const std::map<QString, AnimationLoopRecord> loops{
            {QStringLiteral("camera"), {false, 3, 9, QStringLiteral("Ping Pong")}}};
        // The false flag matters here: true is what a record without the field gets, so only false
        // shows that it is really stored.
        QCOMPARE(loops_from_json(loops_to_json(loops), 0), loops);
        const auto read = loops_from_json(
            *parse_json(std::string_view(R"({"layer:a":{"start":4,"mode":"ping pong"},"bad":[1]})")), 0);
        QCOMPARE(read.size(), std::size_t(1));
        // The missing end takes the record's own start, 4, and not the fallback 0. The entry that
        // is not an object is skipped without an error.
        QCOMPARE(read.at(QStringLiteral("layer:a")), (AnimationLoopRecord{true, 4, 4, QStringLiteral("Cycle")}));
    }

    void loop_frames_read_leniently_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        // Cutting toward zero turns -2.5 into -2, where rounding down would give -3. An end before
        // the start is kept as read.
        QTest::newRow("fraction cut toward zero") << QByteArray(R"({"start":7.9,"end":-2.5})") << 7 << -2;
        QTest::newRow("integer text") << QByteArray(R"({"start":" 12 ","end":"+30"})") << 12 << 30;
        // The end fits an unsigned 64-bit integer but not a signed one; converted carelessly it
        // would wrap to -1 and miss the upper limit.
        QTest::newRow("beyond 64 bits, clamped")
            << QByteArray(R"({"start":-1e20,"end":18446744073709551615})") << -1000000000 << 1000000000;
    }
    void loop_frames_read_leniently()
    {
        QFETCH(QByteArray, record);
        QFETCH(int, start);
        QFETCH(int, end);
        const std::optional<AnimationLoopRecord> read = AnimationLoopRecord::from_json(*parse_json(record), 5);
        QVERIFY(read);
        QCOMPARE(read->start, start);
        QCOMPARE(read->end, end);
    }

    void loop_frames_that_are_not_finite_take_the_defaults()
    {
        Json record = Json::object();
        // JSON text has no infinity, so the record is built in memory. Converting infinity to an
        // integer is undefined in C++, so it must be caught first.
        record["start"] = std::numeric_limits<double>::infinity();
        record["end"] = -std::numeric_limits<double>::infinity();
        const std::optional<AnimationLoopRecord> read = AnimationLoopRecord::from_json(record, 5);
        QVERIFY(read);
        // Infinity is not clamped as -1e20 is: both frames take the fallback of 5 passed to
        // from_json.
        QCOMPARE(read->start, 5);
        QCOMPARE(read->end, 5);
    }
};

MORVANE_TEST_MAIN(TracksTest)
#include "test_tracks.moc"
