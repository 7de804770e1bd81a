/*
 * Pins down the numeric rules of keyframe animation: easing curves, interpolation between keys,
 * clamping of states, their JSON form and the matrices built from them. The tests build on one
 * another: an easing amount checked alone reappears as a track value, and the short-way angle rule
 * reappears in rotation tracks. Exact keys bypass both interpolation and clamping, so several
 * cases compare a frame on a key with one just before it.
 */
#include <QGuiApplication>
#include <QtTest>

#include <cmath>
#include <limits>

#include "core/animation/easing.h"
#include "core/animation/transform_state.h"
#include "core/util/errors.h"
#include "support/test_environment.h"

using namespace morvane;

namespace {

using Track = std::map<int, LayerTransformState>;

LayerTransformState at_x(double x)
{
    LayerTransformState s;
    s.translate_x = x;
    return s;
}

LayerTransformState rotated(double degrees)
{
    LayerTransformState s;
    s.rotation = degrees;
    return s;
}

// An empty track returns the default state passed here, so its translate_x of 0 is what a track
// without keys yields.
double x_at(const Track& track, int frame, const char* mode)
{
    return evaluate_track(track, frame, QString::fromLatin1(mode), LayerTransformState{}).translate_x;
}

bool near(double a, double b, double eps = 1e-9)
{
    return std::abs(a - b) <= eps;
}

} // namespace

// Slots ending in _data are not tests of their own; Qt Test calls each to fill the table for the
// slot whose name it extends.
class AnimationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void easing_curves_data();
    void easing_curves();
    void sanitize_names();
    void angle_short_way_data();
    void angle_short_way();
    void track_evaluation_data();
    void track_evaluation();
    void track_holds_at_both_ends();
    void rotation_tracks_data();
    void rotation_tracks();
    void normalisation_and_nan();
    void json_round_trip();
    void json_reading_data();
    void json_reading();
    void json_refuses_unconvertible_data();
    void json_refuses_unconvertible();
    void transforms_about_the_centre();
    void identity_check();
};

void AnimationTest::easing_curves_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("amount");
    QTest::newRow("Hold") << "Hold" << 0.7 << 0.0;
    QTest::newRow("Linear") << "Linear" << 0.3 << 0.3;
    QTest::newRow("Ease In") << "Ease In" << 0.5 << 0.25;
    QTest::newRow("Ease Out") << "Ease Out" << 0.5 << 0.75;
    // The two halves mirror each other: 2 x 0.2² = 0.08 below the middle, and 1 - 2 x 0.2² = 0.92
    // at t = 0.8.
    QTest::newRow("Ease In Out low") << "Ease In Out" << 0.2 << 0.08;
    QTest::newRow("Ease In Out mid") << "Ease In Out" << 0.5 << 0.5;
    QTest::newRow("Ease In Out high") << "Ease In Out" << 0.8 << 0.92;
    // Matches 3t² - 2t³: 0.1875 - 0.03125 = 0.15625.
    QTest::newRow("Smooth") << "Smooth" << 0.25 << 0.15625;
    QTest::newRow("Bezier Soft") << "Bezier Soft" << 0.5 << 0.5;
    QTest::newRow("Bezier Strong low") << "Bezier Strong" << 0.25 << 0.03125;
    QTest::newRow("Bezier Strong high") << "Bezier Strong" << 0.75 << 0.96875;
    // The expected values fit t²(2.35t - 1.35) cut off at zero. At 0.5 that would be -0.04375, so
    // the result is 0; at 0.9 it is 0.81 x 0.765 = 0.61965.
    QTest::newRow("Back Ease never undershoots") << "Back Ease" << 0.5 << 0.0;
    QTest::newRow("Back Ease at 0.9") << "Back Ease" << 0.9 << 0.61965;
    QTest::newRow("Back Ease at 1") << "Back Ease" << 1.0 << 1.0;
    QTest::newRow("t clamped above") << "Linear" << 1.7 << 1.0;
    // Clamping comes before the curve; squaring -2 first would give 4.
    QTest::newRow("t clamped below") << "Ease In" << -2.0 << 0.0;
    // The curve function treats an unknown name as linear, whereas sanitize_interpolation turns it
    // into "Ease In Out". Which one sees a bad name first decides the motion.
    QTest::newRow("unknown is linear") << "Wobble" << 0.4 << 0.4;
}

void AnimationTest::easing_curves()
{
    QFETCH(QString, name);
    QFETCH(double, t);
    QFETCH(double, amount);
    // The bound is tighter than the default, and a failure prints 17 digits, enough to identify a
    // double exactly.
    QVERIFY2(near(_eased(t, name), amount, 1e-12), qPrintable(QString::number(_eased(t, name), 'g', 17)));
}

void AnimationTest::sanitize_names()
{
    for (const char* name : INTERPOLATION_MODES)
        QCOMPARE(sanitize_interpolation(QString::fromLatin1(name)), QString::fromLatin1(name));
    // Matching is case-sensitive, so lower-case "linear" counts as unknown. Empty text and JSON
    // values that are not strings take the same fallback.
    QCOMPARE(sanitize_interpolation(QStringLiteral("linear")), QStringLiteral("Ease In Out"));
    QCOMPARE(sanitize_interpolation(QString()), QStringLiteral("Ease In Out"));
    QCOMPARE(sanitize_interpolation(Json(3)), QStringLiteral("Ease In Out"));
    QCOMPARE(sanitize_interpolation(Json("Back Ease")), QStringLiteral("Back Ease"));
}

void AnimationTest::angle_short_way_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("expected");
    QTest::newRow("full turn is no turn") << 0.0 << 360.0 << 0.5 << 0.0;
    // The difference is wrapped into -180 up to but not including 180, so an exact half turn
    // becomes -180 whichever way it was given, and its middle is -90.
    QTest::newRow("half turn goes negative") << 0.0 << 180.0 << 0.5 << -90.0;
    QTest::newRow("10 to 350 through zero") << 10.0 << 350.0 << 0.5 << 0.0;
    // From 10 to 350 the wrapped difference is -20, so the end is -10: the same direction as 350
    // but a different number.
    QTest::newRow("10 to 350 end") << 10.0 << 350.0 << 1.0 << -10.0;
    // Only the difference is wrapped; the start keeps its full turns, giving 700 + 10 / 2 = 705.
    QTest::newRow("not reduced") << 700.0 << 710.0 << 0.5 << 705.0;
    QTest::newRow("minus half turn") << 0.0 << -180.0 << 0.5 << -90.0;
}

void AnimationTest::angle_short_way()
{
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(double, t);
    QFETCH(double, expected);
    QVERIFY(near(_angle_lerp(start, end, t), expected));
}

void AnimationTest::track_evaluation_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("frame");
    QTest::addColumn<double>("expected");
    QTest::newRow("hold early") << "Hold" << 0 << 0.0;
    QTest::newRow("hold before next") << "Hold" << 9 << 0.0;
    // Hold has an amount of 0 throughout the span, so 100 can only come from the exact key at
    // frame 10.
    QTest::newRow("hold at next") << "Hold" << 10 << 100.0;
    QTest::newRow("ease in out mid") << "Ease In Out" << 5 << 50.0;
    // Frame 2 of 10 gives t = 0.2, eased to 0.08, and 0.08 of the way from 0 to 100 is 8.
    QTest::newRow("ease in out early") << "Ease In Out" << 2 << 8.0;
    QTest::newRow("linear") << "Linear" << 3 << 30.0;
    QTest::newRow("back ease flat") << "Back Ease" << 5 << 0.0;
    QTest::newRow("back ease late") << "Back Ease" << 9 << 61.965;
}

void AnimationTest::track_evaluation()
{
    QFETCH(QString, mode);
    QFETCH(int, frame);
    QFETCH(double, expected);
    const Track track{{0, at_x(0)}, {10, at_x(100)}};
    QVERIFY(near(evaluate_track(track, frame, mode, LayerTransformState{}).translate_x, expected, 1e-9));
}

void AnimationTest::track_holds_at_both_ends()
{
    QCOMPARE(x_at(Track{}, 5, "Linear"), 0.0);
    // With one key there is no span to divide by; frames before, on and after it all return that
    // key.
    const Track single{{4, at_x(7)}};
    for (int frame : {-100, 0, 4, 5, 100000})
        QCOMPARE(x_at(single, frame, "Linear"), 7.0);
    const Track two{{5, at_x(1)}, {8, at_x(2)}};
    QCOMPARE(x_at(two, 0, "Linear"), 1.0);
    QCOMPARE(x_at(two, 20, "Linear"), 2.0);
    // An exact key comes back as stored, not normalised.
    LayerTransformState wild;
    // 500 is above the limit of 100 that normalisation puts on scale, so getting it back shows the
    // key was not clamped.
    wild.scale_x = 500;
    const Track stored{{3, wild}};
    QCOMPARE(evaluate_track(stored, 3, QStringLiteral("Linear"), LayerTransformState{}).scale_x, 500.0);
    // The default fixes the record kind: camera tracks evaluate as cameras.
    const std::map<int, CameraState> camera{{0, CameraState{0, 0, 1, 0}}, {10, CameraState{0, 0, 3, 0}}};
    QCOMPARE(evaluate_track(camera, 5, QStringLiteral("Linear"), CameraState{}).zoom, 2.0);
}

void AnimationTest::rotation_tracks_data()
{
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("second");
    QTest::addColumn<int>("frame");
    QTest::addColumn<double>("expected");
    QTest::newRow("0-360 between") << 0.0 << 360.0 << 5 << 0.0;
    // Compare with the row above: between the keys 0 to 360 is no turn at all, but on the key the
    // stored 360 comes back.
    QTest::newRow("0-360 key") << 0.0 << 360.0 << 10 << 360.0;
    QTest::newRow("0-180 middle") << 0.0 << 180.0 << 5 << -90.0;
    QTest::newRow("0-180 key") << 0.0 << 180.0 << 10 << 180.0;
    // 10 + 0.9 x -20 = -8. One frame later the value is the stored 350, so the number jumps
    // although the angle moves on by only 2 degrees.
    QTest::newRow("10-350 near end") << 10.0 << 350.0 << 9 << -8.0;
    QTest::newRow("10-350 key") << 10.0 << 350.0 << 10 << 350.0;
}

void AnimationTest::rotation_tracks()
{
    QFETCH(double, first);
    QFETCH(double, second);
    QFETCH(int, frame);
    QFETCH(double, expected);
    const Track track{{0, rotated(first)}, {10, rotated(second)}};
    QVERIFY(near(evaluate_track(track, frame, QStringLiteral("Linear"), LayerTransformState{}).rotation, expected));
}

void AnimationTest::normalisation_and_nan()
{
    const double nan_value = std::numeric_limits<double>::quiet_NaN();
    // NaN ends up at a field's upper limit: 100000 for translate_x, 1 for opacity, and 100 for the
    // camera zoom below. Finite values go to the nearer bound.
    const LayerTransformState layer =
        LayerTransformState{nan_value, -1e9, 0.0, 1e9, 720.0, nan_value}.normalized();
    QCOMPARE(layer.translate_x, 100000.0);
    QCOMPARE(layer.translate_y, -100000.0);
    QCOMPARE(layer.scale_x, 0.01);
    QCOMPARE(layer.scale_y, 100.0);
    // Rotation is limited in size but not reduced to one turn, so 720 survives.
    QCOMPARE(layer.rotation, 720.0);
    QCOMPARE(layer.opacity, 1.0);
    const CameraState camera = CameraState{0, 0, nan_value, -5e5}.normalized();
    QCOMPARE(camera.zoom, 100.0);
    QCOMPARE(camera.rotation, -100000.0);
    // Interpolation clamps its amount and normalises.
    const auto mid = CameraState::interpolate(CameraState{0, 0, 1, 0}, CameraState{10, 0, 3, 0}, 7.0);
    // Without the clamp an amount of 7 would overshoot to a pan of 70 and a zoom of 15.
    QCOMPARE(mid.pan_x, 10.0);
    QCOMPARE(mid.zoom, 3.0);
}

void AnimationTest::json_round_trip()
{
    const LayerTransformState layer{12.5, -3, 2, 0.5, 45, 0.25};
    const Json json = layer.to_json();
    // Comparing the text also fixes the key order and the float form, so an integer -3 must be
    // written as -3.0.
    QCOMPARE(QString::fromStdString(json.dump()),
             QStringLiteral(R"({"translateX":12.5,"translateY":-3.0,"scaleX":2.0,"scaleY":0.5,"rotation":45.0,"opacity":0.25})"));
    // Exact equality holds because every field is already within its limits; a value outside them
    // would come back clamped.
    QCOMPARE(LayerTransformState::from_json(json), layer);
    const CameraState camera{1, 2, 0.5, -30};
    QCOMPARE(QString::fromStdString(camera.to_json().dump()),
             QStringLiteral(R"({"panX":1.0,"panY":2.0,"zoom":0.5,"rotation":-30.0})"));
    QCOMPARE(CameraState::from_json(camera.to_json()), camera);
    // Written from the normalised state.
    QCOMPARE((CameraState{0, 0, 0, 0}.to_json()["zoom"].get<double>()), 0.01);
}

void AnimationTest::json_reading_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("pan_x");
    // JSON that is not an object reads as the default state instead of throwing, just like an
    // object without the expected keys.
    QTest::newRow("list") << QByteArray("[1,2]") << 1.0 << 0.0;
    QTest::newRow("number") << QByteArray("3") << 1.0 << 0.0;
    QTest::newRow("empty object") << QByteArray("{}") << 1.0 << 0.0;
    QTest::newRow("zoom zero clamps") << QByteArray(R"({"zoom":0})") << 0.01 << 0.0;
    QTest::newRow("numeric text") << QByteArray(R"({"panX":"12.5"})") << 1.0 << 12.5;
    QTest::newRow("boolean") << QByteArray(R"({"panX":true})") << 1.0 << 1.0;
}

void AnimationTest::json_reading()
{
    QFETCH(QByteArray, json);
    QFETCH(double, zoom);
    QFETCH(double, pan_x);
    // The parse result is dereferenced unchecked, so each row must hold valid JSON.
    const CameraState state = CameraState::from_json(*parse_json(json));
    QCOMPARE(state.zoom, zoom);
    QCOMPARE(state.pan_x, pan_x);
    QCOMPARE(LayerTransformState::from_json(*parse_json(QByteArray(R"({"opacity":2})"))).opacity, 1.0);
}

void AnimationTest::json_refuses_unconvertible_data()
{
    QTest::addColumn<QByteArray>("json");
    // Each row spoils one field of either record kind.
    QTest::newRow("text") << QByteArray(R"({"translateX":"abc","zoom":"abc"})");
    // A null is not the same as a missing key: the missing one takes its default, the null throws.
    QTest::newRow("null") << QByteArray(R"({"opacity":null,"panX":null})");
    // Both record kinds read "rotation", so one bad entry is enough for both to throw; the other
    // rows need one key for each kind.
    QTest::newRow("list") << QByteArray(R"({"rotation":[1]})");
    QTest::newRow("infinite text") << QByteArray(R"({"scaleX":"inf","panY":"-inf"})");
}

void AnimationTest::json_refuses_unconvertible()
{
    QFETCH(QByteArray, json);
    const Json value = *parse_json(json);
    // Unrelated keys are no reason to throw, so each record kind must meet a bad field of its own.
    QVERIFY_THROWS_EXCEPTION(ConversionError, LayerTransformState::from_json(value));
    QVERIFY_THROWS_EXCEPTION(ConversionError, CameraState::from_json(value));
}

void AnimationTest::transforms_about_the_centre()
{
    // The centre only moves by the pan; a point right of it turns to below it at 90 degrees.
    const CameraState camera{10, 20, 2, 90};
    const QTransform c = camera_transform(camera, 200, 100);
    QCOMPARE(c.map(QPointF(100, 50)), QPointF(110, 70));
    // 10 right of the centre doubles to 20 and turns downward, so the point lands 20 below the
    // moved centre (110, 70).
    const QPointF p = c.map(QPointF(110, 50));
    QVERIFY(near(p.x(), 110) && near(p.y(), 90));

    // Scale acts along the canvas axes before the rotation.
    const LayerTransformState layer{5, 0, 2, 1, 90, 0.3};
    const QTransform l = layer_transform(layer, 100, 100);
    // This tells the order apart: rotating first would point the offset down, where scale_y is 1,
    // and give y = 60 instead of 70.
    const QPointF q = l.map(QPointF(60, 50)); // 10 right of centre, scaled to 20, turned down
    QVERIFY2(near(q.x(), 55) && near(q.y(), 70), qPrintable(QStringLiteral("%1 %2").arg(q.x()).arg(q.y())));
    const QPointF r = l.map(QPointF(50, 60)); // 10 below centre, unscaled, turned left
    QVERIFY(near(r.x(), 45) && near(r.y(), 50));
    QVERIFY(layer_transform(LayerTransformState{}, 640, 480).isIdentity());
}

void AnimationTest::identity_check()
{
    QVERIFY(identity_layer_transform(LayerTransformState{}));
    // A tiny tolerance absorbs rounding noise in the translation.
    QVERIFY(identity_layer_transform(LayerTransformState{1e-10, 0, 1, 1, 0, 1}));
    LayerTransformState faded;
    faded.opacity = 0.999999;
    // Opacity counts here although it has no effect on the matrix, so a layer that is only
    // slightly faded is not treated as identity.
    QVERIFY(!identity_layer_transform(faded));
    QVERIFY(!identity_layer_transform(rotated(0.001)));
}

MORVANE_TEST_MAIN(AnimationTest)
#include "test_animation.moc"
