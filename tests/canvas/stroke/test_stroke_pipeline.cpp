/*
 * Exercises the arithmetic that turns pen movement into stroke segments, calling the pipeline's
 * free functions directly with hand-made packets and no canvas. The helpers build pen samples,
 * packets along the x axis and packet shapes, so that an expected position can be read straight
 * off as a distance along the stroke. The tests follow a stroke's path: skipping and smoothing
 * moves, recording the pressure of the start taper, holding packets back near the pen, cutting
 * packets and planning segments. The taper tests depend on order, as a profile must be recorded
 * from the packets in stroke order before it can be read back mirrored for the end.
 */
#include <QtTest>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "canvas/stroke_pipeline.h"
#include "core/brush/brush_engine.h"
#include "core/util/numeric.h"
#include "support/test_environment.h"

using namespace morvane;

// Lets QVariant carry the enum, which the test tables need for their columns and QFETCH. The macro
// has to stand outside any namespace, hence the qualified name.
Q_DECLARE_METATYPE(morvane::BrushKind)

namespace {

// Fills in a device name as well as the pressure. tail_hold_back_rules relies on that: a default
// TabletSample there stands for input without a pen and gets no hold-back.
TabletSample pen(double pressure)
{
    TabletSample sample;
    sample.pressure = pressure;
    sample.device = QStringLiteral("Test Pen");
    return sample;
}

// Keeps y at 0 and uses the x coordinates as the distances along the stroke too, so packet(2, 5,
// ...) covers distance 2 to 5. Successive packets of one test stroke should therefore continue
// from the previous end, unless a gap is wanted.
PressurePacket packet(double from, double to, double p_from, double p_to, int steps = 1,
                      BrushKind kind = BrushKind::line)
{
    PressurePacket packet;
    packet.start = QPointF(from, 0.0);
    packet.end = QPointF(to, 0.0);
    packet.start_sample = pen(p_from);
    packet.end_sample = pen(p_to);
    packet.steps = steps;
    packet.kind = kind;
    packet.distance_start = from;
    packet.distance_end = to;
    return packet;
}

// The profile of a stroke of brush size 4 (sampling step 0.35) and taper length 10: a short
// first packet, a packet across the taper's end and one beyond it.
StartTaperProfile recorded_profile()
{
    // The pair a press would leave, at distance 0. Its pressure 0.1 differs from the 0.2 of the
    // first packet's start, so that a test can tell which of the two survives.
    StartTaperProfile profile{{0.0, pen(0.1)}};
    // Gives 0, 0.35, 0.7 and the packet's own end at 1.0, which is kept although it is off the
    // grid.
    record_start_taper_packet(profile, packet(0.0, 1.0, 0.2, 0.6), 10.0, 4.0);
    // Gives 9.5, the grid point 28 x 0.35 = 9.8, and 10.0, where the taper ends. The rest of the
    // packet, up to 10.5, leaves no pair.
    record_start_taper_packet(profile, packet(9.5, 10.5, 0.6, 1.0), 10.0, 4.0);
    // Starts beyond the taper length and must leave the profile as it was.
    record_start_taper_packet(profile, packet(10.5, 11.0, 1.0, 1.0), 10.0, 4.0);
    return profile;
}

// Both tapers are on by default; a test for untapered cutting clears `tapered` afterwards. `total`
// is the stroke length from which the end taper is measured back, and it counts for that only when
// `final` is set.
PacketShape shape(bool final, double taper, double total, double step)
{
    PacketShape shape;
    shape.tapered = true;
    shape.start_taper = true;
    shape.end_taper = true;
    shape.final = final;
    shape.taper_length = taper;
    shape.total = total;
    shape.step = step;
    return shape;
}

} // namespace

// Qt Test runs a slot once for each row of the slot of the same name ending in _data, so the two
// names must change together.
class TestStrokePipeline : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The brush kind enters only through packet_segment_limit, which gives the cap. Distance over
    // spacing and the pressure change each ask for a count, and the larger one is then capped: 30
    // / 0.5 asks for 60 segments, and a line gets 6.
    void segment_counts_data()
    {
        QTest::addColumn<BrushKind>("kind");
        QTest::addColumn<double>("distance");
        QTest::addColumn<double>("spacing");
        QTest::addColumn<double>("change");
        QTest::addColumn<int>("steps");
        QTest::newRow("line: distance count") << BrushKind::line << 3.0 << 0.5 << 0.1 << 6;
        QTest::newRow("dry line: same") << BrushKind::dry_line << 3.0 << 0.5 << 0.1 << 6;
        QTest::newRow("stamp: one") << BrushKind::stamp << 3.0 << 0.5 << 0.1 << 1;
        QTest::newRow("line capped at 6") << BrushKind::line << 30.0 << 0.5 << 0.0 << 6;
        QTest::newRow("textured capped at 8") << BrushKind::textured_line << 30.0 << 0.5 << 0.0 << 8;
        QTest::newRow("blend capped at 18") << BrushKind::smudge << 30.0 << 0.5 << 0.0 << 18;
        // The distance asks for a single segment, as 0.1 is below the spacing, but a pressure jump
        // of 0.5 still needs 4 to avoid a visible step in width.
        QTest::newRow("pressure count wins") << BrushKind::line << 0.1 << 0.5 << 0.5 << 4;
        // A spacing of 0.01 is raised to 0.28, so 2.8 / 0.28 gives 10 instead of 280 segments
        // running into the cap.
        QTest::newRow("spacing floor 0.28") << BrushKind::color_mixer << 2.8 << 0.01 << 0.0 << 10;
    }
    void segment_counts()
    {
        QFETCH(BrushKind, kind);
        QFETCH(double, distance);
        QFETCH(double, spacing);
        QFETCH(double, change);
        QFETCH(int, steps);
        QCOMPARE(packet_steps(distance, spacing, change, packet_segment_limit(kind)), steps);
    }

    // Two rules overlap here. A move of 0.009 is dropped whatever its pressure does, while a
    // longer one below the spacing is dropped only if the pressure changed by less than 0.018.
    // Both comparisons are strict, as the rows at exactly 0.018 and exactly at the spacing show.
    void move_skipping_data()
    {
        QTest::addColumn<double>("distance");
        QTest::addColumn<double>("spacing");
        QTest::addColumn<double>("change");
        QTest::addColumn<bool>("skipped");
        QTest::newRow("tiny move, big pressure change") << 0.009 << 0.0 << 0.5 << true;
        QTest::newRow("below spacing, small change") << 0.5 << 1.0 << 0.017 << true;
        QTest::newRow("below spacing, change 0.018") << 0.5 << 1.0 << 0.018 << false;
        QTest::newRow("at spacing") << 1.0 << 1.0 << 0.0 << false;
    }
    void move_skipping()
    {
        QFETCH(double, distance);
        QFETCH(double, spacing);
        QFETCH(double, change);
        QFETCH(bool, skipped);
        QCOMPARE(skip_move(distance, spacing, change), skipped);
    }

    void streamline_and_smoothing()
    {
        // Both responses lie on 1 - 0.82 x amount: 1 - 0.451 = 0.549 and 1 - 0.779 = 0.221. More
        // streamlining thus means a smaller step towards the pen.
        QCOMPARE(streamline_response(0.55), 0.549);
        QVERIFY(qFuzzyCompare(streamline_response(0.95), 0.221));
        // With no streamlining the point lands on the raw position; with 0.55 it covers 0.549 of
        // the way, so 10 becomes 5.49.
        QCOMPARE(streamline_point(QPointF(0, 0), QPointF(10, 20), 0.0), QPointF(10, 20));
        QCOMPARE(streamline_point(QPointF(0, 0), QPointF(10, 0), 0.55), QPointF(5.49, 0));

        TabletSample last = pen(0.2);
        last.tilt_amount = 0.1;
        TabletSample raw = pen(0.6);
        raw.tilt_amount = 0.5;
        raw.tilt_angle = 30.0;
        raw.rotation = 10.0;
        raw.device = QStringLiteral("Other Pen");
        // Pressure and tilt amount go half of the way, 0.2 to 0.6 giving 0.4 and 0.1 to 0.5 giving
        // 0.3. The angle, the rotation and the device are taken from the raw sample unblended.
        const TabletSample smoothed = smooth_sample(last, raw, 0.5);
        QVERIFY(qFuzzyCompare(smoothed.pressure, 0.4));
        QVERIFY(qFuzzyCompare(smoothed.tilt_amount, 0.3));
        QCOMPARE(smoothed.tilt_angle, 30.0);
        QCOMPARE(smoothed.rotation, 10.0);
        QCOMPARE(smoothed.device, QStringLiteral("Other Pen"));
    }

    void start_taper_profile_is_recorded_on_the_grid()
    {
        const StartTaperProfile profile = recorded_profile();
        const std::vector<double> expected{0.0, 0.35, 0.7, 1.0, 9.5, 9.8, 10.0};
        // The size is checked first, since the loop below indexes the profile by the expected
        // list.
        QCOMPARE(profile.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            QVERIFY2(std::abs(profile[i].first - expected[i]) < 1e-9, qPrintable(QString::number(i)));
        // The press pair is replaced by the first packet's start, not duplicated.
        QCOMPARE(profile.front().second.pressure, 0.2);
        // Pressure is interpolated along the packet from 9.5 to 10.5: 0.6 + 0.4 x 0.3 = 0.72 at
        // 9.8, and 0.6 + 0.4 x 0.5 = 0.8 at the taper's end.
        QVERIFY(qFuzzyCompare(profile[5].second.pressure, 0.72));
        QVERIFY(qFuzzyCompare(profile.back().second.pressure, 0.8));
    }

    void mirrored_reading_data()
    {
        QTest::addColumn<double>("distance");
        QTest::addColumn<double>("pressure");
        QTest::newRow("before the start") << -1.0 << 0.2;
        QTest::newRow("at the first pair") << 0.0 << 0.2;
        // Halfway between the pairs at 0 and 0.35, whose pressures are 0.2 and 0.34, so the
        // reading is their mean. Distances outside the recorded range take the nearest end pair
        // instead of extrapolating.
        QTest::newRow("between pairs") << 0.175 << 0.27;
        QTest::newRow("on a pair") << 1.0 << 0.6;
        QTest::newRow("across the gap") << 5.25 << 0.6;
        QTest::newRow("at the last pair") << 10.0 << 0.8;
        QTest::newRow("beyond the last pair") << 50.0 << 0.8;
    }
    void mirrored_reading()
    {
        QFETCH(double, distance);
        QFETCH(double, pressure);
        // The last argument is the fallback sample. Its 0.99 occurs nowhere in the profile, so it
        // would show at once if a recorded profile were passed over; an empty profile must return
        // it.
        const TabletSample read = mirrored_start_taper_sample(recorded_profile(), distance, pen(0.99));
        QVERIFY2(std::abs(read.pressure - pressure) < 1e-9, qPrintable(QString::number(read.pressure)));
        QCOMPARE(mirrored_start_taper_sample({}, distance, pen(0.99)).pressure, 0.99);
    }

    void tail_hold_back_rules()
    {
        const PressurePacket line = packet(0, 1, 0.5, 0.5);
        // This is the one combination that holds back the full 12. Flipping either flag, losing
        // the pen device or using one of the brush kinds below brings it to 0.
        QCOMPARE(tail_hold_back(line, false, true, 12.0), 12.0);
        QCOMPARE(tail_hold_back(line, true, true, 12.0), 0.0);
        QCOMPARE(tail_hold_back(line, false, false, 12.0), 0.0);
        PressurePacket mouse = line;
        mouse.end_sample = TabletSample{};
        QCOMPARE(tail_hold_back(mouse, false, true, 12.0), 0.0);
        for (const BrushKind kind : {BrushKind::blend, BrushKind::stamp, BrushKind::smudge, BrushKind::wet_blend,
                                     BrushKind::color_mixer})
            QCOMPARE(tail_hold_back(packet(0, 1, 0.5, 0.5, 1, kind), false, true, 12.0), 0.0);

        // The packets end at 2, 5 and 9. With a stroke length of 12 and a hold-back of 5, those
        // ending by 7 are ready; the last argument releases all of them, however large the
        // hold-back is.
        const std::deque<PressurePacket> packets{packet(0, 2, 1, 1), packet(2, 5, 1, 1), packet(5, 9, 1, 1)};
        // Stroke length 12, hold-back 5: the packet ending at 9 is too close to the pen.
        QCOMPARE(packets_ready(packets, 12.0, 5.0, false), std::size_t{2});
        QCOMPARE(packets_ready(packets, 12.0, 0.0, false), std::size_t{3});
        QCOMPARE(packets_ready(packets, 12.0, 50.0, true), std::size_t{3});

        // Without the flag the full length stands. With it the taper is 0.45 of the third
        // argument, kept between 1 and the full length: 10 gives 4.5, 1 would give 0.45 and is
        // raised to 1, and 100 would give 45 and is cut to 12.
        QCOMPARE(frozen_taper_length(12.0, false, 5.0), 12.0);
        QCOMPARE(frozen_taper_length(12.0, true, 10.0), 4.5);
        QCOMPARE(frozen_taper_length(12.0, true, 1.0), 1.0);
        QCOMPARE(frozen_taper_length(12.0, true, 100.0), 12.0);
    }

    void cut_positions_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<int>("steps");
        QTest::addColumn<bool>("tapered");
        QTest::addColumn<bool>("final");
        QTest::addColumn<double>("taper");
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("step");
        QTest::addColumn<QList<double>>("positions");
        // Four steps over a length of 2 cut at every 0.5. The taper grid of 0.35 is ignored
        // although the packet lies inside the taper length.
        QTest::newRow("untapered: native grid") << 0.0 << 2.0 << 4 << false << true << 10.0 << 2.0 << 0.35
                                                << QList<double>{0, 0.5, 1, 1.5, 2};
        // 3 x 0.35 is 1.0499999999999998 in binary; 9 decimals bring it to 1.05.
        QTest::newRow("start grid") << 0.0 << 2.0 << 1 << true << false << 10.0 << 2.0 << 0.35
                                    << QList<double>{0, 0.35, 0.7, 1.05, 1.4, 1.75, 2};
        // The end taper covers 6 to 10, and its grid is laid back from the release at 10. The
        // start taper ends at 4 and adds nothing to this packet.
        QTest::newRow("end grid at the release") << 8.0 << 10.0 << 1 << true << true << 4.0 << 10.0 << 0.5
                                                 << QList<double>{8, 8.5, 9, 9.5, 10};
        // While the stroke is still being drawn its final length is unknown, so a grid measured
        // from the end has no fixed origin yet and just the packet's ends remain.
        QTest::newRow("no end grid while drawing") << 8.0 << 10.0 << 1 << true << false << 4.0 << 10.0 << 0.5
                                                   << QList<double>{8, 10};
        // Both grids fall on the same positions here, and each may appear once; a duplicate would
        // make a segment of zero length.
        QTest::newRow("native and end grid merge") << 8.0 << 10.0 << 4 << true << true << 4.0 << 10.0 << 0.5
                                                   << QList<double>{8, 8.5, 9, 9.5, 10};
    }
    void cut_positions()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(int, steps);
        QFETCH(bool, tapered);
        QFETCH(bool, final);
        QFETCH(double, taper);
        QFETCH(double, total);
        QFETCH(double, step);
        QFETCH(QList<double>, positions);
        PacketShape packet_shape = shape(final, taper, total, step);
        packet_shape.tapered = tapered;
        std::vector<double> cut;
        packet_cut_positions(packet(from, to, 0.5, 0.5, steps), packet_shape, cut);
        QCOMPARE(QList<double>(cut.begin(), cut.end()), positions);
    }

    // The cut positions' rounding gives the very double the decimal rounding gives: at exact and
    // near halves of the 9th decimal, on taper grids, far from the origin and at -0.
    void nine_decimal_rounding_matches_the_decimal_helper()
    {
        // Negative zero, tiny negative values and 1e300 are included because a quick rounding by
        // scaling can go wrong at the sign and at the far end of the range.
        std::vector<double> values{0.0, -0.0, -1e-10, 0.0000000005, 0.0000000015, 0.0000000025, 1.2345678905,
                                   2.0000000005, 1e-9, 3 * 0.35, 7.0000000004999999, 7.0000000005000001,
                                   123456.1234567895, 1e7 + 0.0000000005, 4e6, 1e300, -2.5e-9, 0.1 + 0.2};
        for (double step : {0.35, 0.025 * 17.0, 0.5, 1.0 / 3.0}) {
            for (int i = 0; i < 400; ++i) {
                values.push_back(i * step);
                // Counts down from a large start, the way end taper positions are measured back
                // from the stroke's length.
                values.push_back(1234.5678 - i * step);
            }
        }
        // A fixed seed keeps the values the same from run to run, so that a mismatch can be
        // reproduced.
        std::mt19937 gen(7);
        for (int i = 0; i < 2000; ++i) {
            // k stays below 100,000,000, so the half lies between 0 and 0.1. Stepping towards 0.0
            // and towards 1.0 therefore gives the neighbour below and the neighbour above.
            const double k = double(gen() % 100000000u);
            // A half of the 9th decimal, and the doubles just beside it.
            const double half = (k + 0.5) / 1e9;
            values.push_back(half);
            values.push_back(std::nextafter(half, 0.0));
            values.push_back(std::nextafter(half, 1.0));
            // Setting the lowest bit keeps the divisor from being zero.
            values.push_back(double(gen()) / double(gen() | 1u));
        }
        for (double value : values) {
            const double expected = round_to_decimals(value, 9);
            const double actual = round_to_nine_decimals(value);
            // Comparing the bits is stricter than ==, which takes 0.0 and -0.0 for equal. The
            // message prints 17 significant digits, enough to identify a double.
            if (std::bit_cast<std::uint64_t>(actual) != std::bit_cast<std::uint64_t>(expected))
                QFAIL(qPrintable(QStringLiteral("%1: %2 instead of %3")
                                     .arg(value, 0, 'g', 17)
                                     .arg(actual, 0, 'g', 17)
                                     .arg(expected, 0, 'g', 17)));
        }
    }

    // A stroke pressing harder and harder up to the lift-off ends as thin as it began.
    void end_taper_mirrors_the_start()
    {
        const double taper = 10.0;
        const double step = taper_sampling_step(4.0);
        // The second packet starts at the distance and pressure where the first ends, making one
        // stroke of length 40 with tapers over 0 to 10 and 30 to 40.
        const PressurePacket first = packet(0.0, 10.0, 0.2, 0.8, 6);
        const PressurePacket second = packet(10.0, 40.0, 0.8, 1.0, 6);
        StartTaperProfile profile{{0.0, pen(0.0)}};
        // The whole profile has to be recorded before planning, because the end taper reads its
        // pressure from it and not from the pen.
        record_start_taper_packet(profile, first, taper, 4.0);
        record_start_taper_packet(profile, second, taper, 4.0);

        std::vector<double> positions;
        std::vector<PlannedSegment> start_segments, end_segments;
        const PacketShape final_shape = shape(true, taper, 40.0, step);
        // The same positions vector serves both calls, so planning must not depend on finding it
        // empty.
        plan_packet_segments(first, final_shape, profile, positions, start_segments);
        plan_packet_segments(second, final_shape, profile, positions, end_segments);
        QVERIFY(!start_segments.empty() && !end_segments.empty());

        const PlannedSegment& head = start_segments.front();
        const PlannedSegment& tail = end_segments.back();
        QCOMPARE(head.start, QPointF(0.0, 0.0));
        QCOMPARE(tail.end, QPointF(40.0, 0.0));
        // The pen itself is near full pressure at 40 and at 0.2 at the start, so the two can agree
        // only if the tail takes the mirrored start pressure.
        QVERIFY(std::abs(head.sample.pressure - tail.sample.pressure) < 1e-9);
        QVERIFY(head.sample.pressure < 0.01);
        QVERIFY(head.flat_caps && tail.flat_caps);

        // Between the tapers the pen's own pressure, with round caps.
        const auto middle = std::find_if(end_segments.begin(), end_segments.end(),
                                         [](const PlannedSegment& s) { return s.start.x() >= 20.0; });
        QVERIFY(middle != end_segments.end());
        QVERIFY(!middle->flat_caps);
        // A segment carries the pressure at its middle. The packet rises by 0.2 over 30, and
        // (start + end - 20) / 60 is the middle's share of it: for 20 to 25 that is 25 / 60,
        // giving about 0.883.
        QVERIFY(std::abs(middle->sample.pressure - (0.8 + 0.2 * (middle->start.x() + middle->end.x() - 20.0) / 60.0))
                < 1e-9);
        // The segments run end to end along the packet.
        for (std::size_t i = 1; i < end_segments.size(); ++i)
            QCOMPARE(end_segments[i].start, end_segments[i - 1].end);
    }

    void straight_line_data()
    {
        QTest::addColumn<QPointF>("end");
        QTest::addColumn<double>("width");
        QTest::addColumn<QPointF>("line_end");
        QTest::addColumn<double>("length");
        QTest::addColumn<int>("steps");
        // The spacing is 0.18 x 10 = 1.8, and 100 / 1.8 = 55.6 becomes 56 steps.
        QTest::newRow("spacing 0.18 x width") << QPointF(110, 10) << 10.0 << QPointF(110, 10) << 100.0 << 56;
        QTest::newRow("at least 4") << QPointF(11, 10) << 1.0 << QPointF(11, 10) << 1.0 << 4;
        QTest::newRow("at most 96") << QPointF(1010, 10) << 1.0 << QPointF(1010, 10) << 1000.0 << 96;
        // The line is just 0.03 long, so its end is replaced by the start moved by 0.02 on both
        // axes. The length is reported as 0.02, not as the diagonal.
        QTest::newRow("short line becomes a tap") << QPointF(10.03, 10) << 4.0 << QPointF(10.02, 10.02) << 0.02 << 4;
    }
    void straight_line()
    {
        QFETCH(QPointF, end);
        QFETCH(double, width);
        QFETCH(QPointF, line_end);
        QFETCH(double, length);
        QFETCH(int, steps);
        // The qualification is needed because this slot has the same name as the function and
        // hides it.
        const StraightLine line = morvane::straight_line(QPointF(10, 10), end, width);
        QCOMPARE(line.end, line_end);
        QVERIFY(qFuzzyCompare(line.length, length));
        QCOMPARE(line.steps, steps);
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
MORVANE_TEST_MAIN(TestStrokePipeline)
#include "test_stroke_pipeline.moc"
