/*
 * Checks the operations on transform keys of the camera, a layer or a group: the status text they
 * report, the keys they write and the change notices they cause. A test prepares a small scene,
 * resolves a word such as "layer" to a target, runs one operation on it and compares the outcome
 * and the stored tracks. Resolution looks at the scene as it is at that moment, so the active
 * group has to be settled first. The scene counts notices, and tests zero that count just before
 * the step they measure. Pure helpers that choose frames or spans are tested apart, with tables of
 * rows.
 */
#include <functional>

#include <QtTest>

#include "core/project/raster_project.h"
#include "core/timeline/transform_keys.h"
#include "support/test_environment.h"

using namespace morvane;

namespace {

// Fields not passed in keep their defaults, so a state built here can be compared whole with an
// evaluated pose and would reveal a change in scale or opacity as well.
LayerTransformState moved(double x, double y = 0.0, double rotation = 0.0)
{
    LayerTransformState s;
    s.translate_x = x;
    s.translate_y = y;
    s.rotation = rotation;
    return s;
}

CameraState panned(double x)
{
    CameraState s;
    s.pan_x = x;
    return s;
}

// A 32 x 32 scene over frames 0..200 with one layer and a group holding it; IN..OUT 0..120.
struct Scene {
    RasterProject project{32, 32};
    QString layer;
    QString group;
    int notices = 0;

    // The listener is added last, so building the scene is not counted. It captures this, so a
    // Scene has to stay at the address where it was constructed and must not be copied or moved.
    Scene()
    {
        project.set_frame_range(0, 200);
        project.set_playback_range(0, 120);
        layer = project.scene().layers().front().id;
        group = project.create_group(QStringLiteral("G"));
        project.assign_layers_to_group({layer}, group);
        project.set_active_group(group);
        project.add_change_listener([this](const ProjectChange&) { ++notices; });
    }
    // Resolves the word anew on each call. Call it after deleting or activating a group, since a
    // target taken earlier reflects the earlier scene.
    KeyTarget target(const char* word) const { return resolve_key_target(project.scene(), QString::fromLatin1(word)); }
    // Writes the whole list as one track and then zeroes the count, so a later check sees just the
    // notices of the operation under test. LayerTrack may be declared further down because member
    // function bodies are compiled with the whole class known.
    void layer_keys(std::initializer_list<std::pair<int, LayerTransformState>> keys)
    {
        project.write_transform_track(QStringLiteral("layer"), layer, LayerTrack(keys.begin(), keys.end()));
        notices = 0;
    }
    std::vector<int> keys(const char* word) const { return target_key_frames(project.scene(), target(word)); }

    using LayerTrack = std::map<int, LayerTransformState>;
};

using Operation = std::function<KeyOutcome(Scene&)>;

} // namespace
// Makes the std::function type usable as a test data column. It has to follow the alias and stand
// at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Operation)

class TransformKeysTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void status_texts_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("with_group");
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("status");

        const TransformValues identity;
        const auto set = [identity](Scene& s, const KeyTarget& t) {
            return set_transform_key(s.project, t, identity, QStringLiteral("Linear"));
        };
        // Binds an operation to its target word and adds the row. The target is resolved when the
        // row runs, not when it is listed, because the test may first delete the group. Capturing
        // word as a bare pointer works since the callers pass string literals, which last for the
        // whole program.
        const auto row = [](const char* name, const char* word, bool group, auto op, bool ok, const char* status) {
            QTest::newRow(name) << QString::fromLatin1(word) << group
                                << Operation([word, op](Scene& s) { return op(s, s.target(word)); }) << ok
                                << QString::fromUtf8(status);
        };
        row("set camera", "camera", true, set, true, "Camera animation key set on frame 7");
        row("set group", "group", true, set, true, "Group animation key set on frame 7");
        row("set layer", "layer", true, set, true, "Layer animation key set on frame 7");
        row("set group without one", "group", false, set, false,
            "Create or select a layer group before setting a group animation key");
        const auto del = [](Scene& s, const KeyTarget& t) { return delete_transform_key(s.project, t); };
        row("delete the only camera key", "camera", true, del, false, "The current frame has no removable camera key");
        row("delete group without one", "group", false, del, false, "No active group");
        row("delete no group key", "group", true, del, false, "The current frame has no removable group-transform key");
        row("delete no layer key", "layer", true, del, false, "The current frame has no removable layer-transform key");
        row("delete a second layer key", "layer", true,
            [](Scene& s, const KeyTarget& t) {
                s.layer_keys({{0, moved(1)}, {7, moved(2)}});
                return delete_transform_key(s.project, t);
            },
            true, "Animation key removed from frame 7");
        const auto previous = [](Scene& s, const KeyTarget& t) { return jump_transform_key(s.project.scene(), t, -1); };
        const auto next = [](Scene& s, const KeyTarget& t) { return jump_transform_key(s.project.scene(), t, 1); };
        // The current frame is 7 and so is the first key. A jump looks strictly before the frame,
        // so the key it stands on does not count as a previous one.
        row("previous on the first key", "layer", true,
            [previous](Scene& s, const KeyTarget& t) {
                s.layer_keys({{7, moved(1)}, {9, moved(2)}});
                return previous(s, t);
            },
            false, "No previous animation key");
        row("next after the last key", "camera", true, next, false, "No next animation key");
        row("next in a group without one", "group", false, next, false, "No next animation key");
        const auto loop = [](Scene& s, const KeyTarget& t) { return create_motion_loop(s.project, t, "Ping Pong"); };
        row("loop with one key", "layer", true, loop, false,
            "Set at least two transform keys before creating a motion loop");
        row("loop group without one", "group", false, loop, false,
            "Create or select a group before looping group motion");
        // Both keys lie inside IN..OUT, 0..120, and the loop runs from the first to the last of
        // them, 3 to 40, not over the whole playback range.
        row("loop over two keys", "layer", true,
            [loop](Scene& s, const KeyTarget& t) {
                s.layer_keys({{3, moved(1)}, {40, moved(2)}});
                return loop(s, t);
            },
            true, "Ping Pong transform loop active from frame 3 to 40");
        const auto brk = [](Scene& s, const KeyTarget& t) { return break_motion_loop(s.project, t); };
        row("break without a loop", "camera", true, brk, false, "No active transform loop for this target");
        row("break group without one", "group", false, brk, false, "No active transform loop for this target");
        const auto paste = [](Scene& s, const KeyTarget& t) { return paste_transform_key(s.project, t, std::nullopt); };
        row("paste with nothing copied", "layer", true, paste, false, "Copy an animation key or evaluated transform first");
        // A valid copy is passed in, so the missing group is the one thing left to refuse.
        row("paste group without one", "group", false,
            [](Scene& s, const KeyTarget& t) {
                return paste_transform_key(s.project, t, TransformKeyCopy{"camera", CameraState{}.to_json(), "Linear"});
            },
            false, "Select a group before pasting animation");
        row("paste", "camera", true,
            [](Scene& s, const KeyTarget& t) {
                return paste_transform_key(s.project, t, TransformKeyCopy{"camera", CameraState{}.to_json(), "Linear"});
            },
            true, "Pasted animation key on frame 7");
        const auto reverse = [](Scene& s, const KeyTarget& t) { return reverse_transform_keys(s.project, t); };
        row("reverse one key", "layer", true, reverse, false,
            "At least two animation keys are required inside the playback range");
        row("reverse group without one", "group", false, reverse, false, "Select a group before reversing animation");
        // The count in the status is the number of keys turned round, while the frames it names
        // are IN..OUT and not the span of the keys, 2 to 9.
        row("reverse", "layer", true,
            [reverse](Scene& s, const KeyTarget& t) {
                s.layer_keys({{2, moved(1)}, {9, moved(2)}});
                return reverse(s, t);
            },
            true, "Reversed 2 animation keys in frames 0-120");
        const auto bake = [](Scene& s, const KeyTarget& t) { return bake_transform_keys(s.project, t, 24); };
        row("bake group without one", "group", false, bake, false, "Select a group before baking animation");
        // Frames 0, 24, 48, 72, 96 and 120 make the six keys. OUT falls on the step here and is
        // not added a second time.
        row("bake", "camera", true, bake, true, "Baked 6 transform keys at 24-frame intervals");
        const auto inbetween = [](Scene& s, const KeyTarget& t) { return create_transform_inbetween(s.project, t, 0.5); };
        row("in-between without a right key", "layer", true, inbetween, false,
            "Set transform keys on both sides before creating an assisted in-between");
        row("in-between group without one", "group", false, inbetween, false,
            "Select a group before creating an in-between");
        // Frame 7 lies between the keys at 0 and 20, and half the way from one to the other is
        // frame 10.
        row("in-between", "layer", true,
            [inbetween](Scene& s, const KeyTarget& t) {
                s.layer_keys({{0, moved(0)}, {20, moved(20)}});
                return inbetween(s, t);
            },
            true, "Created 1/2 transform in-between on frame 10");
        const auto mirror = [](Scene& s, const KeyTarget& t) { return mirror_transform_key(s.project, t, "y"); };
        row("mirror group without one", "group", false, mirror, false, "Select a group before mirroring animation");
        row("mirror", "group", true, mirror, true, "Mirrored current transform across the Y axis");
    }

    void status_texts()
    {
        QFETCH(QString, word);
        QFETCH(bool, with_group);
        QFETCH(Operation, operation);
        QFETCH(bool, ok);
        QFETCH(QString, status);
        Scene s;
        // Deleting the group and clearing the active one makes the word "group" resolve to a
        // target with nothing behind it, the case that the "without one" rows need.
        if (!with_group) {
            s.project.delete_group(s.group);
            s.project.set_active_group({});
        }
        s.project.set_current_frame(7);
        const SceneTracks tracks = s.project.scene().tracks();
        // Setting the frame and removing the group may send notices of their own, so the count
        // restarts right before the operation.
        s.notices = 0;
        const KeyOutcome outcome = operation(s);
        QCOMPARE(outcome.status, status);
        QCOMPARE(outcome.ok, ok);
        // A refused row may still write layer keys as its preparation, as "previous on the first
        // key" does. That write does not upset these checks: layer_keys zeroes the count after it,
        // and the comparison of tracks looks at the camera keys.
        if (!ok) {
            // A refusal leaves the project as it was.
            QCOMPARE(s.notices, 0);
            QVERIFY(s.project.scene().tracks().camera_keys == tracks.camera_keys);
        }
    }

    // The same values are set three times on frame 5: first as a new key, then unchanged, then
    // with another mode. An unchanged set still succeeds with the same status but carries no edit,
    // so a caller can tell that nothing needs recording.
    void set_key_reports_an_edit_only_when_the_key_or_its_mode_changes()
    {
        Scene s;
        s.project.set_current_frame(5);
        TransformValues values;
        values.x = 12;
        values.scale_x = 2;
        const KeyTarget camera = s.target("camera");
        const KeyOutcome first = set_transform_key(s.project, camera, values, QStringLiteral("Linear"));
        // QVERIFY leaves the test when it fails, so the lines below may dereference the optional
        // edit.
        QVERIFY(first.edit);
        QCOMPARE(first.edit->frame, 5);
        QVERIFY(!first.edit->before);
        // The camera takes x as its pan and scale_x as its zoom, which gives {12, 0, 2, 0}. The
        // key had no state before, but its track already had a mode, "Ease In Out".
        QCOMPARE(*first.edit->after, CameraState({12, 0, 2, 0}).to_json());
        QCOMPARE(first.edit->before_interpolation, QStringLiteral("Ease In Out"));
        QCOMPARE(first.edit->after_interpolation, QStringLiteral("Linear"));

        const KeyOutcome again = set_transform_key(s.project, camera, values, QStringLiteral("Linear"));
        QVERIFY(again.ok && !again.edit);
        QCOMPARE(again.status, first.status);

        // Only the mode differs: still an edit, from the same key to itself.
        const KeyOutcome mode = set_transform_key(s.project, camera, values, QStringLiteral("wobble"));
        // "wobble" is not a known mode and is stored as "Ease In Out". That differs from the
        // "Linear" set before, so an edit is reported although the key itself is equal on both
        // sides.
        QVERIFY(mode.edit);
        QCOMPARE(mode.edit->before, mode.edit->after);
        QCOMPARE(mode.edit->after_interpolation, QStringLiteral("Ease In Out"));
    }

    // Looking at a target must not change the project, even for a layer that was just added and
    // has no keys written by the test. A read that filled in a missing track would show up here as
    // a notice or as a difference between the two snapshots.
    void reads_create_no_track_and_send_no_notice()
    {
        Scene s;
        s.project.add_layer();
        const QString fresh = s.project.scene().active_layer().id;
        QVERIFY(!s.project.scene().layer_transform_keys().count(fresh) || s.keys("layer").size() <= 1);
        const SceneTracks before = s.project.scene().tracks();
        s.notices = 0;
        for (const char* word : {"camera", "layer", "group"}) {
            const KeyTarget t = s.target(word);
            read_key_target(s.project.scene(), t);
            jump_transform_key(s.project.scene(), t, 1);
            QString status;
            copy_transform_key(s.project.scene(), t, status);
        }
        QCOMPARE(s.notices, 0);
        const SceneTracks after = s.project.scene().tracks();
        QVERIFY(after.layer_transform_keys == before.layer_transform_keys);
        QVERIFY(after.group_transform_keys == before.group_transform_keys);
        QVERIFY(after.layer_interpolation == before.layer_interpolation);
    }

    void panel_view_of_each_target()
    {
        Scene s;
        CameraState c;
        c.pan_x = 4;
        c.zoom = 1.5;
        s.project.write_camera_track({{0, c}, {10, c}});
        s.project.set_animation_loop(QStringLiteral("camera"), {}, 0, 10, QStringLiteral("Cycle"), true);
        const KeyTargetView camera = read_key_target(s.project.scene(), s.target("camera"));
        // The camera's single zoom, 1.5, appears as both scales, and its opacity reads 1. Both
        // keys hold the same pose, so the result does not depend on the mode.
        QCOMPARE(camera.values, (TransformValues{4, 0, 1.5, 1.5, 0, 1}));
        QVERIFY(camera.exact_key);
        QCOMPARE(camera.key_count, 2);
        QVERIFY(camera.loop && camera.loop->end == 10);

        s.project.delete_group(s.group);
        s.project.set_active_group({});
        // With no group the view is marked unavailable but still holds default values and a key
        // count of 0, so its fields can be read without a special case.
        const KeyTargetView group = read_key_target(s.project.scene(), s.target("group"));
        QVERIFY(!group.available);
        QCOMPARE(group.key_count, 0);
        QCOMPARE(group.values, TransformValues{});
    }

    // At least two keys inside IN..OUT give the span from the first to the last of them: 5..60
    // holds 10 and 50. With fewer inside, all the keys are used, so 5..30 holds just 10 and falls
    // back to 0-50. A single key in total has no span, shown as an empty string.
    void loop_span_data()
    {
        QTest::addColumn<int>("in");
        QTest::addColumn<int>("out");
        QTest::addColumn<std::vector<int>>("keys");
        QTest::addColumn<QString>("span");
        QTest::newRow("two keys inside IN..OUT") << 5 << 60 << std::vector<int>{0, 10, 50} << QStringLiteral("10-50");
        QTest::newRow("none inside: all keys") << 20 << 30 << std::vector<int>{0, 10, 50} << QStringLiteral("0-50");
        QTest::newRow("one inside: all keys") << 5 << 30 << std::vector<int>{0, 10, 50} << QStringLiteral("0-50");
        QTest::newRow("a single key") << 0 << 60 << std::vector<int>{10} << QString();
    }
    void loop_span()
    {
        QFETCH(int, in);
        QFETCH(int, out);
        QFETCH(std::vector<int>, keys);
        QFETCH(QString, span);
        const auto found = motion_loop_span(keys, in, out);
        QCOMPARE(found ? QStringLiteral("%1-%2").arg(found->first).arg(found->second) : QString(), span);
    }

    // A key at frame f moves to IN + OUT - f. With 0..10 that sends 2 to 8 and 9 to 1, while 5 is
    // the middle and stays. The key at 30 lies outside and keeps both its frame and its state. All
    // of it arrives as a single notice, so a listener sees no half-reversed track.
    void reverse_mirrors_the_keys_inside_the_range_in_one_notice()
    {
        Scene s;
        s.project.set_playback_range(0, 10);
        s.layer_keys({{2, moved(2)}, {5, moved(5)}, {9, moved(9)}, {30, moved(30)}});
        const KeyOutcome outcome = reverse_transform_keys(s.project, s.target("layer"));
        QVERIFY(outcome.ok);
        QCOMPARE(s.notices, 1);
        const auto& track = s.project.scene().layer_transform_keys().at(s.layer);
        QCOMPARE(track.size(), std::size_t{4}); // no key gained or lost
        QCOMPARE(track.at(8), moved(2));
        QCOMPARE(track.at(5), moved(5));
        QCOMPARE(track.at(1), moved(9));
        QCOMPARE(track.at(30), moved(30));
    }

    // The step is held to 1..24, so 0 acts as 1 and 30 as 24. The frames start at IN and always
    // include OUT: 0..100 by 24 reaches 96 and then adds 100, while 0..48 lands on 48 and lists it
    // once.
    void bake_frames_data()
    {
        QTest::addColumn<int>("in");
        QTest::addColumn<int>("out");
        QTest::addColumn<int>("step");
        QTest::addColumn<std::vector<int>>("frames");
        QTest::newRow("step 24 adds OUT") << 0 << 100 << 24 << std::vector<int>{0, 24, 48, 72, 96, 100};
        QTest::newRow("step 0 is every frame") << 3 << 6 << 0 << std::vector<int>{3, 4, 5, 6};
        QTest::newRow("step 30 is 24") << 0 << 50 << 30 << std::vector<int>{0, 24, 48, 50};
        QTest::newRow("landing on OUT") << 0 << 48 << 24 << std::vector<int>{0, 24, 48};
        QTest::newRow("one frame") << 7 << 7 << 5 << std::vector<int>{7};
    }
    void bake_frames()
    {
        QFETCH(int, in);
        QFETCH(int, out);
        QFETCH(int, step);
        QFETCH(std::vector<int>, frames);
        // The test slot has the same name and hides the function inside the class, so the
        // namespace has to be written out.
        QCOMPARE(morvane::bake_frames(in, out, step), frames);
    }

    void bake_writes_the_states_it_read_before_and_keeps_the_rest()
    {
        Scene s;
        s.project.set_playback_range(10, 20);
        s.layer_keys({{0, moved(0)}, {20, moved(100)}, {150, moved(7)}});
        s.project.set_animation_interpolation(QStringLiteral("layer"), QStringLiteral("Linear"), s.layer);
        s.project.set_animation_loop(QStringLiteral("layer"), s.layer, 0, 20, QStringLiteral("Cycle"), true);
        // The mode and the loop were set after layer_keys had zeroed the count, so it is zeroed
        // once more and the bake is counted alone.
        s.notices = 0;
        const KeyOutcome outcome = bake_transform_keys(s.project, s.target("layer"), 4);
        QCOMPARE(outcome.status, QStringLiteral("Baked 4 transform keys at 4-frame intervals"));
        QCOMPARE(s.notices, 1);
        const auto& track = s.project.scene().layer_transform_keys().at(s.layer);
        // Linear motion from 0 at frame 0 to 100 at frame 20 gains 5 a frame, so frames 10, 14 and
        // 18 read 50, 70 and 90. Frame 20 is the loop's end and still reads 100 instead of
        // wrapping to the start.
        QCOMPARE(track.at(10), moved(50));
        QCOMPARE(track.at(14), moved(70));
        QCOMPARE(track.at(18), moved(90));
        QCOMPARE(track.at(20), moved(100));
        QCOMPARE(track.at(150), moved(7));
        // Four baked keys join those at 0 and 150, which lie outside IN..OUT and must survive.
        QCOMPARE(track.size(), std::size_t{6});
        QVERIFY(s.project.scene().animation_loop(QStringLiteral("layer"), s.layer));
    }

    void bake_allows_exactly_the_key_limit()
    {
        Scene s;
        s.project.set_frame_range(0, 6000);
        // Both ends count, so 0 to BAKE_KEY_LIMIT - 1 at step 1 makes exactly BAKE_KEY_LIMIT keys.
        // One more frame, below, refuses the whole bake and writes nothing, and too_many_keys
        // tells this refusal from others.
        s.project.set_playback_range(0, BAKE_KEY_LIMIT - 1);
        const KeyOutcome at_limit = bake_transform_keys(s.project, s.target("camera"), 1);
        QVERIFY(at_limit.ok && !at_limit.too_many_keys);
        QCOMPARE(s.project.scene().camera_keys().size(), std::size_t(BAKE_KEY_LIMIT));

        s.project.set_playback_range(0, BAKE_KEY_LIMIT);
        s.notices = 0;
        const KeyOutcome over = bake_transform_keys(s.project, s.target("layer"), 1);
        QVERIFY(!over.ok && over.too_many_keys);
        QCOMPARE(s.notices, 0);
    }

    // The frame is left + (right - left) * ratio, with halves rounded to the even number: 11.5
    // goes up to 12 and 12.5 goes down to 12. The result is then kept strictly between the two
    // keys, so ratio 0 gives 11 and not 10. Keys at 10 and 11 leave no frame between them.
    void inbetween_frame_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("frame"); // -1: none
        QTest::newRow("11.5 rounds to even 12") << 10 << 13 << 0.5 << 12;
        QTest::newRow("12.5 rounds to even 12") << 10 << 15 << 0.5 << 12;
        QTest::newRow("a third") << 0 << 9 << 1.0 / 3.0 << 3;
        QTest::newRow("ratio 0 stays off the left key") << 10 << 20 << 0.0 << 11;
        QTest::newRow("ratio above 1 stays off the right key") << 10 << 20 << 4.0 << 19;
        QTest::newRow("adjacent keys have no frame") << 10 << 11 << 0.25 << -1;
    }
    void inbetween_frame()
    {
        QFETCH(int, left);
        QFETCH(int, right);
        QFETCH(double, ratio);
        QFETCH(int, frame);
        QCOMPARE(morvane::inbetween_frame(left, right, ratio).value_or(-1), frame);
    }

    // A quarter of the way from 10 to 14 is frame 11, where linear motion from 0 to 40 has reached
    // 10. The linear mode is set explicitly so that the expected pose is this plain proportion.
    void inbetween_keys_the_evaluated_pose_and_moves_the_frame()
    {
        Scene s;
        s.layer_keys({{10, moved(0)}, {14, moved(40)}});
        s.project.set_animation_interpolation(QStringLiteral("layer"), QStringLiteral("Linear"), s.layer);
        s.project.set_current_frame(10); // on a key: that key is the left one
        const KeyOutcome outcome = create_transform_inbetween(s.project, s.target("layer"), 0.25);
        QCOMPARE(outcome.frame.value_or(-1), 11);
        QCOMPARE(s.project.scene().current_frame(), 11);
        QCOMPARE(s.project.scene().layer_transform_keys().at(s.layer).at(11), moved(10));
        QCOMPARE(outcome.status, QStringLiteral("Created 1/4 transform in-between on frame 11"));
    }

    // A rounded frame here would land on one of the two keys. The refusal comes before any write,
    // so the key at 11, the current frame and the notice count all stay as they were.
    void inbetween_between_adjacent_keys_is_refused_and_keeps_the_frame()
    {
        Scene s;
        s.layer_keys({{10, moved(0)}, {11, moved(40)}});
        s.project.set_current_frame(10);
        s.notices = 0;
        const KeyOutcome outcome = create_transform_inbetween(s.project, s.target("layer"), 0.25);
        QVERIFY(!outcome.ok && !outcome.frame);
        QCOMPARE(s.project.scene().current_frame(), 10);
        QCOMPARE(s.notices, 0);
        QCOMPARE(s.project.scene().layer_transform_keys().at(s.layer).at(11), moved(40));
    }

    // Mirroring across "x" negates x and the rotation and leaves y alone; "y" does the same with
    // y. Turning the rotation's sign as well keeps the pose a true mirror image. Scale and zoom
    // are untouched.
    void mirror_negates_one_axis_and_the_rotation()
    {
        Scene s;
        s.layer_keys({{0, moved(30, -12, 15)}});
        QVERIFY(mirror_transform_key(s.project, s.target("layer"), QStringLiteral("x")).ok);
        QCOMPARE(s.project.scene().layer_transform_keys().at(s.layer).at(0), moved(-30, -12, -15));

        CameraState c;
        c.pan_x = 5;
        c.pan_y = 6;
        c.zoom = 2;
        c.rotation = 10;
        s.project.write_camera_track({{0, c}});
        s.project.set_current_frame(3); // no key here: the mirror creates one
        QVERIFY(mirror_transform_key(s.project, s.target("camera"), QStringLiteral("y")).ok);
        QCOMPARE(s.project.scene().camera_keys().at(3), (CameraState{5, -6, 2, -10}));
        // A zero mirrors to zero, not to a negative zero in the saved record.
        s.layer_keys({{0, moved(0)}});
        mirror_transform_key(s.project, s.target("layer"), QStringLiteral("x"));
        QCOMPARE(QString::fromStdString(s.project.scene().layer_transform_keys().at(s.layer).at(0).to_json().dump()),
                 QString::fromStdString(LayerTransformState{}.to_json().dump()));
    }

    // A camera has one zoom and no opacity. Pasted on a layer, its zoom 2.5 fills both scales and
    // opacity becomes 1. The other way, scale_x 1.5 becomes the zoom, while scale_y 2 and opacity
    // 0.5 are lost. A "group" source counts as a layer state, since both share the same fields.
    void paste_converts_between_camera_and_layers()
    {
        CameraState c{10, -4, 2.5, 30};
        const TransformKeyCopy camera{QStringLiteral("camera"), c.to_json(), QStringLiteral("Linear")};
        QCOMPARE(pasted_layer_state(camera), (LayerTransformState{10, -4, 2.5, 2.5, 30, 1}));
        QCOMPARE(pasted_camera_state(camera), c);

        const LayerTransformState l{3, 4, 1.5, 2, 45, 0.5};
        const TransformKeyCopy layer{QStringLiteral("group"), l.to_json(), QStringLiteral("Hold")};
        QCOMPARE(pasted_camera_state(layer), (CameraState{3, 4, 1.5, 45}));
        QCOMPARE(pasted_layer_state(layer), l);
        // No source and no state: a layer's default.
        QCOMPARE(pasted_camera_state(TransformKeyCopy{{}, Json(), {}}), CameraState{});

        Scene s;
        s.project.set_current_frame(9);
        QVERIFY(paste_transform_key(s.project, s.target("layer"), camera).ok);
        QCOMPARE(s.project.scene().layer_transform_keys().at(s.layer).at(9), (LayerTransformState{10, -4, 2.5, 2.5, 30, 1}));
        // Pasting carries the mode along with the pose, and the mode is stored for the layer's
        // track, not for the one key.
        QCOMPARE(s.project.scene().layer_interpolation().at(s.layer), QStringLiteral("Linear"));
    }

    // Frame 5 has no key, so the copy holds the pose computed there: halfway from 0 to 100 in
    // linear mode is 50. The status says "evaluated" to tell this from a copied key.
    void copy_takes_the_evaluated_pose_between_keys()
    {
        Scene s;
        s.project.write_camera_track({{0, panned(0)}, {10, panned(100)}});
        s.project.set_animation_interpolation(QStringLiteral("camera"), QStringLiteral("Linear"));
        s.project.set_current_frame(5);
        QString status;
        const auto copy = copy_transform_key(s.project.scene(), s.target("camera"), status);
        QVERIFY(copy);
        QCOMPARE(copy->state, panned(50).to_json());
        QCOMPARE(copy->interpolation, QStringLiteral("Linear"));
        QCOMPARE(status, QStringLiteral("Copied evaluated camera transform from frame 5"));
    }

    // Ratios with a familiar fraction are shown as that fraction, and others, such as 0.4, as a
    // decimal number.
    void labels_of_the_inbetween_ratios()
    {
        QCOMPARE(inbetween_label(0.5), QStringLiteral("1/2"));
        QCOMPARE(inbetween_label(2.0 / 3.0), QStringLiteral("2/3"));
        QCOMPARE(inbetween_label(0.4), QStringLiteral("0.4"));
    }
};

MORVANE_TEST_MAIN(TransformKeysTest)
#include "test_transform_keys.moc"
