/*
 * Checks the frame-time governor and the UI event pump against time that the tests set by hand.
 * For the governor, play() turns a script into reports of paints and prefetch builds and moves a
 * ManualClock in between; the getters are then compared with worked-out numbers. For the pump,
 * handlers in an EventTarget move such a clock, post again or call the pump from inside, and the
 * tests look at what was delivered. Clock, governor and targets are locals, so no history passes
 * from one data row to the next.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QStringList>
#include <QtTest>

#include "canvas/performance_governor.h"
#include "support/test_environment.h"

using namespace morvane;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Starts far from zero, like the system's counter.
struct ManualClock {
    // In milliseconds, while the governor's finish times are in seconds: a paint recorded at
    // 50'000 is expected as 50.0. That also keeps real finish times apart from 0.0, the value
    // after a reset.
    double now_ms = 50'000.0;
    PerformanceClock function()
    {
        // Holds a pointer to this object, so it sees later changes to now_ms; the clock must
        // outlive whatever calls the function.
        return [this] { return now_ms; };
    }
};

// Plays a script against a governor: "i60" an interactive paint of 60 ms, "s20" a still paint,
// "p40" a prefetch build, "+10" ten milliseconds passing; "*n" after a step repeats it n times.
void play(PerformanceGovernor& governor, ManualClock& clock, const QString& script)
{
    for (const QString& token : script.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList parts = token.split(u'*');
        const int repeat = parts.size() > 1 ? parts[1].toInt() : 1;
        // The sign belongs to the number, not to the operation: "s-5" reports a paint of -5 ms and
        // "+-5" sets the clock back. Paint and build lengths do not move the clock.
        const QChar op = parts[0].front();
        bool ok = false;
        const double value = parts[0].mid(1).toDouble(&ok);
        // Stops a mistyped token from quietly testing something else. A failed check returns from
        // play(), not from the test that called it.
        QVERIFY2(ok && repeat > 0, qPrintable(token));
        for (int i = 0; i < repeat; ++i) {
            if (op == u'i')
                governor.record_viewport_paint(value, true);
            else if (op == u's')
                governor.record_viewport_paint(value, false);
            else if (op == u'p')
                governor.record_prefetch(value);
            else if (op == u'+')
                clock.now_ms += value;
            else
                QFAIL(qPrintable(token));
        }
    }
}

// Repeated steps of 0.07 or 0.04 gather rounding errors, so exact equality will not do. NaN
// differs even from itself, hence its own case.
bool near(double actual, double expected)
{
    return (std::isnan(actual) && std::isnan(expected)) || std::abs(actual - expected) <= 1e-9;
}

// A macro, so that a failure names the line of the test and returns from the test. The arguments
// appear twice, so pass expressions without side effects.
#define COMPARE_NEAR(actual, expected)                                                                                 \
    QVERIFY2(near((actual), (expected)),                                                                               \
             qPrintable(QStringLiteral("%1 is %2, expected %3")                                                        \
                            .arg(QStringLiteral(#actual))                                                              \
                            .arg((actual), 0, 'g', 17)                                                                 \
                            .arg((expected), 0, 'g', 17)))

// Receives posted events and hands each to a function.
class EventTarget : public QObject {
public:
    std::function<void()> on_event;
    // Qt owns the event once it is posted and discards it if the target is destroyed first, so a
    // test may end with one still queued.
    void post() { QCoreApplication::postEvent(this, new QEvent(QEvent::User)); }

protected:
    void customEvent(QEvent*) override
    {
        if (on_event)
            on_event();
    }
};

} // namespace

class TestPerformanceGovernor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows show two paths. An interactive paint is judged by the new average: over the band it
    // lengthens the over streak and, from the second on, takes 0.07 off the quality, down to 0.42;
    // under the band it lengthens the under streak and, from the fifth on, gives back 0.035. A
    // still paint is not judged: it clears the over streak, lengthens the under streak and gives
    // back 0.02 from the eighth on.
    void paint_decisions_data()
    {
        QTest::addColumn<double>("fps");
        QTest::addColumn<QString>("script");
        QTest::addColumn<double>("ema");
        QTest::addColumn<double>("quality");
        QTest::addColumn<int>("over");
        QTest::addColumn<int>("under");
        // At 24 fps the budget is 41.667 ms: below 24.167 is under, above 38.333 over.
        QTest::newRow("first slow proxy sets the average, quality stays") << 24.0 << "i60" << 60.0 << 1.0 << 1 << 0;
        QTest::newRow("second slow proxy lowers quality") << 24.0 << "i60*2" << 60.0 << 0.93 << 2 << 0;
        QTest::newRow("ninth slow proxy") << 24.0 << "i60*9" << 60.0 << 0.44 << 9 << 0;
        QTest::newRow("tenth slow proxy reaches the floor") << 24.0 << "i60*10" << 60.0 << 0.42 << 10 << 0;
        QTest::newRow("over streak stops at 120") << 24.0 << "i60*130" << 60.0 << 0.42 << 120 << 0;
        // 0.78 * 10 + 0.22 * 60 = 21, still below 24.167, so even the 60 ms paint lengthens the
        // under streak.
        QTest::newRow("proxies are smoothed by 0.22") << 24.0 << "i10 i60" << 21.0 << 1.0 << 0 << 2;
        QTest::newRow("still paints are smoothed by 0.08") << 24.0 << "s10 s60" << 14.0 << 1.0 << 0 << 2;
        QTest::newRow("proxy inside the band shortens both streaks") << 24.0 << "s30*3 i30" << 30.0 << 1.0 << 0 << 2;
        // The average goes 60, 46.8, 36.504. At 46.8 it is still over, so the streak reaches 4 and
        // the quality drops to 0.79 although that paint took no time; at 36.504 it is inside the
        // band and the streak falls back to 3.
        QTest::newRow("average falling into the band") << 24.0 << "i60*3 i0*2" << 36.504 << 0.79 << 3 << 0;
        // Three 40 ms builds first bring the quality down to 0.88, as a raise could not be seen at
        // full quality. They leave the paint average and the streaks alone.
        QTest::newRow("fast proxies: four keep quality") << 24.0 << "p40*3 i10*4" << 10.0 << 0.88 << 0 << 4;
        QTest::newRow("fast proxies: the fifth raises it") << 24.0 << "p40*3 i10*5" << 10.0 << 0.915 << 0 << 5;
        QTest::newRow("fast proxies: the sixth too") << 24.0 << "p40*3 i10*6" << 10.0 << 0.95 << 0 << 6;
        QTest::newRow("fast proxies stop at full quality") << 24.0 << "i10*20" << 10.0 << 1.0 << 0 << 20;
        QTest::newRow("still paint ends an over streak") << 24.0 << "i60*2 s60" << 60.0 << 0.93 << 0 << 1;
        QTest::newRow("seven still paints keep quality") << 24.0 << "i60*3 s60*7" << 60.0 << 0.86 << 0 << 7;
        QTest::newRow("the eighth still paint raises it") << 24.0 << "i60*3 s60*8" << 60.0 << 0.88 << 0 << 8;
        QTest::newRow("the ninth too, whatever the time") << 24.0 << "i60*3 s60*9" << 60.0 << 0.90 << 0 << 9;
        QTest::newRow("still paints from fresh stay at full") << 24.0 << "s10*8" << 10.0 << 1.0 << 0 << 8;
        QTest::newRow("under streak stops at 120") << 24.0 << "s10*130" << 10.0 << 1.0 << 0 << 120;
        QTest::newRow("over 1000 ms counts as 1000") << 24.0 << "i5000" << 1000.0 << 1.0 << 1 << 0;
        QTest::newRow("negative time counts as 0, no average yet") << 24.0 << "s-5" << 0.0 << 1.0 << 0 << 1;
        // Zero stands for no average yet; smoothing from it would give 0.08 * 20 = 1.6 instead of
        // 20.
        QTest::newRow("a zero average takes the next paint as is") << 24.0 << "s-5 s20" << 20.0 << 1.0 << 0 << 2;
        // The band scales with the budget: about 48.3 to 76.7 ms at 12 fps, and about 9.67 to
        // 15.33 ms at 60 fps.
        QTest::newRow("12 fps: 60 ms is inside the band") << 12.0 << "i60*3" << 60.0 << 1.0 << 0 << 0;
        QTest::newRow("60 fps: 15 ms is inside the band") << 60.0 << "s15 i15*3" << 15.0 << 1.0 << 0 << 0;
        QTest::newRow("60 fps: 16 ms is over") << 60.0 << "i16*2" << 16.0 << 0.93 << 2 << 0;
    }
    void paint_decisions()
    {
        QFETCH(double, fps);
        QFETCH(QString, script);
        QFETCH(double, ema);
        QFETCH(double, quality);
        QFETCH(int, over);
        QFETCH(int, under);
        ManualClock clock;
        PerformanceGovernor governor(fps, clock.function());
        play(governor, clock, script);
        const PerformanceSnapshot snapshot = governor.snapshot();
        COMPARE_NEAR(snapshot.target_frame_ms, 1000.0 / fps);
        COMPARE_NEAR(snapshot.viewport_ema_ms, ema);
        COMPARE_NEAR(snapshot.proxy_quality, quality);
        QCOMPARE(snapshot.over_budget_streak, over);
        QCOMPARE(snapshot.under_budget_streak, under);
    }

    // The numbers fit 60 % of the frame time for the slice, held to 24..50 ms, and 45 % for the
    // retry, rounded half to even and held to 6..24 ms. At 24 fps a frame is 41.667 ms, which
    // gives 25 and 18.75, rounded to 19. The rate itself is first brought into 1..240.
    void frame_rates_data()
    {
        QTest::addColumn<double>("fps");
        QTest::addColumn<int>("target_fps");
        QTest::addColumn<int>("slice_ms");
        QTest::addColumn<int>("retry_over_budget_ms"); // after one still paint of 1000 ms
        QTest::newRow("24") << 24.0 << 24 << 25 << 19;
        QTest::newRow("20: 22.5 rounds to 22") << 20.0 << 20 << 30 << 22;
        QTest::newRow("36: 12.5 rounds to 12") << 36.0 << 36 << 24 << 12;
        QTest::newRow("30") << 30.0 << 30 << 24 << 15;
        QTest::newRow("60") << 60.0 << 60 << 24 << 8;
        QTest::newRow("12: slice at most 50, retry at most 24") << 12.0 << 12 << 50 << 24;
        QTest::newRow("100: retry at least 6") << 100.0 << 100 << 24 << 6;
        QTest::newRow("fraction dropped") << 29.97 << 29 << 24 << 16;
        // The budget is 1000 ms here, as long as the longest paint that counts, so the average can
        // reach it but not pass it, and the retry stays at 1.
        QTest::newRow("0 gives 1, never over budget") << 0.0 << 1 << 50 << 1;
        QTest::newRow("negative gives 1") << -3.0 << 1 << 50 << 1;
        QTest::newRow("NaN gives 1") << NaN << 1 << 50 << 1;
        QTest::newRow("500 gives 240") << 500.0 << 240 << 24 << 6;
        QTest::newRow("infinity gives 240") << Inf << 240 << 24 << 6;
    }
    void frame_rates()
    {
        QFETCH(double, fps);
        QFETCH(int, target_fps);
        QFETCH(int, slice_ms);
        QFETCH(int, retry_over_budget_ms);
        ManualClock clock;
        // The constructor and set_target_fps() have to limit and truncate a rate alike, so both
        // are tried.
        PerformanceGovernor constructed(fps, clock.function());
        PerformanceGovernor governor(24, clock.function());
        governor.set_target_fps(fps);
        for (const PerformanceGovernor* g : {&constructed, &governor}) {
            QCOMPARE(g->target_fps(), target_fps);
            COMPARE_NEAR(g->target_frame_ms(), 1000.0 / target_fps);
            QCOMPARE(g->prefetch_slice_ms(), slice_ms);
            QCOMPARE(g->prefetch_retry_ms(), 1);
        }
        governor.record_viewport_paint(1000, false);
        QCOMPARE(governor.prefetch_retry_ms(), retry_over_budget_ms);
    }

    void frame_rate_change_and_reset()
    {
        ManualClock clock;
        PerformanceGovernor governor(24, clock.function());
        QCOMPARE(governor.snapshot(), (PerformanceSnapshot{1000.0 / 24, 0.0, 1.0, 0, 0}));
        QCOMPARE(governor.last_paint_finished(), 0.0);
        QCOMPARE(governor.last_prefetch_finished(), 0.0);

        // Leaves an average of 60, an over streak of 3 and a quality of 1 - 2 * 0.07 - 0.04 =
        // 0.82. The 7 ms tell the two finish times apart.
        play(governor, clock, "i60*3 +7 p40");
        QCOMPARE(governor.last_paint_finished(), 50.0);
        QCOMPARE(governor.last_prefetch_finished(), 50.007);
        PerformanceSnapshot before = governor.snapshot();
        governor.set_target_fps(12);
        before.target_frame_ms = 1000.0 / 12;
        QCOMPARE(governor.snapshot(), before);
        QCOMPARE(governor.last_prefetch_ms(), 40.0);
        QVERIFY(!governor.should_prefetch_now()); // the slice of the last build still runs

        governor.reset();
        QCOMPARE(governor.target_fps(), 12);
        QCOMPARE(governor.snapshot(), (PerformanceSnapshot{1000.0 / 12, 0.0, 1.0, 0, 0}));
        QCOMPARE(governor.last_prefetch_ms(), 0.0);
        QCOMPARE(governor.last_paint_finished(), 0.0);
        QCOMPARE(governor.last_prefetch_finished(), 0.0);
        // The clock has not moved since the build, so this holds only if reset() forgets the
        // finish times too.
        QVERIFY(governor.should_prefetch_now());

        play(governor, clock, "i60*3");
        governor.reset(30);
        QCOMPARE(governor.target_fps(), 30);
        QCOMPARE(governor.snapshot(), (PerformanceSnapshot{1000.0 / 30, 0.0, 1.0, 0, 0}));
    }

    // The results fit base * (0.45 + 0.55 * quality), held to the bounds. Quality 0.42 gives a
    // factor of 0.681, so 0.5 becomes 0.3405, and 0.22 becomes 0.14982, which the minimum lifts to
    // 0.18.
    void proxy_scale_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<double>("base");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("scale");
        QTest::newRow("full quality keeps the base") << "" << 0.5 << 0.18 << 0.6 << 0.5;
        QTest::newRow("full quality, above the maximum") << "" << 0.7 << 0.18 << 0.6 << 0.6;
        QTest::newRow("quality 0.42") << "i60*10" << 0.5 << 0.18 << 0.6 << 0.3405;
        QTest::newRow("quality 0.42, below the minimum") << "i60*10" << 0.22 << 0.18 << 0.6 << 0.18;
        QTest::newRow("quality 0.86") << "i60*3" << 0.42 << 0.18 << 0.6 << 0.38766;
        QTest::newRow("other bounds") << "" << 0.9 << 0.1 << 0.8 << 0.8;
        QTest::newRow("negative base gives the minimum") << "" << -1.0 << 0.18 << 0.6 << 0.18;
        QTest::newRow("NaN base gives the maximum") << "" << NaN << 0.18 << 0.6 << 0.6;
        // Pins the order of the limits: the maximum first makes 0.3 of 0.5, then the minimum makes
        // it 0.4. The other order would end at 0.3.
        QTest::newRow("inverted bounds give the minimum") << "" << 0.5 << 0.4 << 0.3 << 0.4;
    }
    void proxy_scale()
    {
        QFETCH(QString, script);
        QFETCH(double, base);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(double, scale);
        ManualClock clock;
        PerformanceGovernor governor(24, clock.function());
        play(governor, clock, script);
        COMPARE_NEAR(governor.adjusted_proxy_scale(base, minimum, maximum), scale);
        if (minimum == 0.18 && maximum == 0.6)
            COMPARE_NEAR(governor.adjusted_proxy_scale(base), scale);
    }

    // The limit is the smaller of the truncated request and an allowance of 3, 1 or 0, which falls
    // as the average rises or the quality drops. Negative and NaN requests give 0.
    void prefetch_limit_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<double>("requested");
        QTest::addColumn<int>("limit");
        // 24 fps: averages above 32.5 ms allow one frame, above 45.833 none.
        QTest::newRow("fresh") << "" << 5.0 << 3;
        QTest::newRow("20 ms, 5 asked") << "s20" << 5.0 << 3;
        QTest::newRow("20 ms, 2 asked") << "s20" << 2.0 << 2;
        QTest::newRow("20 ms, 1 asked") << "s20" << 1.0 << 1;
        QTest::newRow("20 ms, 2.9 asked") << "s20" << 2.9 << 2;
        QTest::newRow("20 ms, 0.9 asked") << "s20" << 0.9 << 0;
        QTest::newRow("20 ms, 0 asked") << "s20" << 0.0 << 0;
        QTest::newRow("20 ms, -2 asked") << "s20" << -2.0 << 0;
        QTest::newRow("NaN asked") << "s20" << NaN << 0;
        QTest::newRow("32 ms") << "s32" << 5.0 << 3;
        QTest::newRow("35 ms") << "s35" << 5.0 << 1;
        QTest::newRow("45 ms") << "s45" << 5.0 << 1;
        QTest::newRow("46 ms") << "s46" << 5.0 << 0;
        QTest::newRow("46 ms, nothing asked") << "s46" << 0.0 << 0;
        // Builds of 1000 ms take 0.04 off the quality apiece and leave the average at 20, so these
        // rows vary the quality alone.
        QTest::newRow("quality 0.8") << "s20 p1000*5" << 5.0 << 3;
        QTest::newRow("quality 0.76") << "s20 p1000*6" << 5.0 << 1;
        QTest::newRow("quality 0.6") << "s20 p1000*10" << 5.0 << 1;
        QTest::newRow("quality 0.56") << "s20 p1000*11" << 5.0 << 0;
        QTest::newRow("quality 0.48") << "s20 p1000*13" << 5.0 << 0;
    }
    void prefetch_limit()
    {
        QFETCH(QString, script);
        QFETCH(double, requested);
        QFETCH(int, limit);
        ManualClock clock;
        PerformanceGovernor governor(24, clock.function());
        play(governor, clock, script);
        QCOMPARE(governor.prefetch_limit(requested), limit);
    }

    // A build waits for the slice begun by the last build to run out, for a short gap after the
    // last paint, and for an allowance above zero. The retry time is what is left of the slice, at
    // least 1 ms; while the average is over budget it is also at least the retry listed in
    // frame_rates_data().
    void prefetch_pacing_data()
    {
        QTest::addColumn<double>("fps");
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("now");
        QTest::addColumn<int>("retry_ms");
        QTest::newRow("fresh") << 24.0 << "" << true << 1;
        QTest::newRow("right after a build") << 24.0 << "p10" << false << 25;
        QTest::newRow("10 ms after a build") << 24.0 << "p10 +10" << false << 15;
        QTest::newRow("24.5 ms after a build") << 24.0 << "p10 +24.5" << false << 1;
        QTest::newRow("25 ms after a build") << 24.0 << "p10 +25" << true << 1;
        QTest::newRow("long after a build") << 24.0 << "p10 +100" << true << 1;
        QTest::newRow("clock going back counts as no time") << 24.0 << "p10 +-5" << false << 25;
        // The gap fits a tenth of the frame time, 4.167 ms at 24 fps, held to 1..5 ms: 8.33 is cut
        // to 5 at 12 fps, and 0.417 is raised to 1 at 240 fps. The retry time does not include it.
        QTest::newRow("4 ms after a paint") << 24.0 << "s10 +4" << false << 1;
        QTest::newRow("4.2 ms after a paint") << 24.0 << "s10 +4.2" << true << 1;
        QTest::newRow("slice over, paint too recent") << 24.0 << "p10 +25 s10 +4" << false << 1;
        QTest::newRow("12 fps: 4.9 ms after a paint") << 12.0 << "s10 +4.9" << false << 1;
        QTest::newRow("12 fps: 5 ms after a paint") << 12.0 << "s10 +5" << true << 1;
        QTest::newRow("12 fps: 49 ms after a build") << 12.0 << "p10 +49" << false << 1;
        QTest::newRow("12 fps: 50 ms after a build") << 12.0 << "p10 +50" << true << 1;
        QTest::newRow("240 fps: 0.9 ms after a paint") << 240.0 << "s1 +0.9" << false << 1;
        QTest::newRow("240 fps: 1 ms after a paint") << 240.0 << "s1 +1" << true << 1;
        QTest::newRow("too slow to build ahead") << 24.0 << "s46 +100" << false << 19;
        // The longer wait wins: 25 - 5 = 20 ms of slice beats 19 here, while 25 - 10 = 15 loses to
        // 19 in the next row.
        QTest::newRow("over budget, right after a build") << 24.0 << "s42 p10 +5" << false << 20;
        QTest::newRow("over budget, 10 ms after a build") << 24.0 << "s42 p10 +10" << false << 19;
        QTest::newRow("over budget, slice over") << 24.0 << "s42 p10 +30" << true << 19;
        // Over budget means strictly above it: an average of 50 with a 50 ms budget keeps the
        // retry at 1.
        QTest::newRow("20 fps: average at the budget") << 20.0 << "s50 +5" << true << 1;
        QTest::newRow("20 fps: average above the budget") << 20.0 << "s50.5 +5" << true << 22;
    }
    void prefetch_pacing()
    {
        QFETCH(double, fps);
        QFETCH(QString, script);
        QFETCH(bool, now);
        QFETCH(int, retry_ms);
        ManualClock clock;
        PerformanceGovernor governor(fps, clock.function());
        play(governor, clock, script);
        QCOMPARE(governor.should_prefetch_now(), now);
        QCOMPARE(governor.prefetch_retry_ms(), retry_ms);
    }

    // The limit is three quarters of the 41.667 ms budget, and a build of exactly that length
    // still passes. A longer one costs a flat 0.04, whether it took 31.3 or 5000 ms.
    void prefetch_reports_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<double>("last_ms");
        QTest::addColumn<double>("quality");
        // 24 fps: builds above 31.25 ms lower the quality.
        QTest::newRow("quick build") << "p10" << 10.0 << 1.0;
        QTest::newRow("31.25 ms") << "p31.25" << 31.25 << 1.0;
        QTest::newRow("31.3 ms") << "p31.3" << 31.3 << 0.96;
        QTest::newRow("over 1000 ms counts as 1000") << "p5000" << 1000.0 << 0.96;
        QTest::newRow("negative counts as 0") << "p-5" << 0.0 << 1.0;
        QTest::newRow("down to the floor") << "p100*20" << 100.0 << 0.42;
    }
    void prefetch_reports()
    {
        QFETCH(QString, script);
        QFETCH(double, last_ms);
        QFETCH(double, quality);
        ManualClock clock;
        PerformanceGovernor governor(24, clock.function());
        play(governor, clock, script);
        COMPARE_NEAR(governor.last_prefetch_ms(), last_ms);
        COMPARE_NEAR(governor.proxy_quality(), quality);
        QCOMPARE(governor.viewport_ema_ms(), 0.0);
    }

    // The number of events shows the budget in whole milliseconds. If 3.7 were used as it is, a
    // fourth event could still start with 3 ms gone, so a count of 3 proves that the fraction was
    // dropped.
    void event_pump_budget_data()
    {
        QTest::addColumn<double>("max_time_ms");
        QTest::addColumn<int>("events");
        QTest::newRow("default 3 ms") << 3.0 << 3;
        QTest::newRow("fraction dropped") << 3.7 << 3;
        QTest::newRow("1 ms") << 1.0 << 1;
        QTest::newRow("0 gives 1 ms") << 0.0 << 1;
        QTest::newRow("negative gives 1 ms") << -4.0 << 1;
        QTest::newRow("NaN gives 1 ms") << NaN << 1;
        QTest::newRow("25 ms") << 25.0 << 25;
        QTest::newRow("25.9 gives 25 ms") << 25.9 << 25;
        QTest::newRow("100 gives 25 ms") << 100.0 << 25;
        QTest::newRow("infinity gives 25 ms") << Inf << 25;
    }
    void event_pump_budget()
    {
        QFETCH(double, max_time_ms);
        QFETCH(int, events);
        ManualClock clock;
        EventTarget target;
        int handled = 0;
        // An endless stream: each event takes 1 ms and posts the next.
        target.on_event = [&] {
            ++handled;
            clock.now_ms += 1;
            // Keeps the queue from running empty, so that time alone can end the turn. The event
            // left over goes away with the target.
            target.post();
        };
        target.post();
        process_ui_events(max_time_ms, clock.function());
        QCOMPARE(handled, events);
    }

    void event_pump_stops_when_nothing_is_left()
    {
        ManualClock clock;
        EventTarget target;
        int handled = 0;
        // Later events are posted while the turn runs; the clock never moves.
        target.on_event = [&] {
            if (++handled < 5)
                target.post();
        };
        target.post();
        process_ui_events(3, clock.function());
        QCOMPARE(handled, 5);

        // Starting at 4 makes this single event the last one, so the call with default arguments
        // does not depend on how many events fit into its time.
        handled = 4;
        target.post();
        process_ui_events();
        QCOMPARE(handled, 5);
    }

    // A call from inside a handler returns without delivering anything, and the turn already
    // running takes the new event after the handler ends. Otherwise "inner" would stand between
    // the two outer entries.
    void event_pump_never_nests()
    {
        ManualClock clock;
        EventTarget outer;
        EventTarget inner;
        QStringList log;
        outer.on_event = [&] {
            log << "outer begins";
            inner.post();
            process_ui_events(3, clock.function());
            log << "outer ends";
        };
        inner.on_event = [&] { log << "inner"; };
        outer.post();
        process_ui_events(3, clock.function());
        QCOMPARE(log, (QStringList{"outer begins", "outer ends", "inner"}));
    }

    void event_pump_failure_ends_the_turn()
    {
        EventTarget target;
        int handled = 0;
        target.on_event = [&] { ++handled; };
        int reads = 0;
        // The first read succeeds and the second throws; the event is handled between them, which
        // is why it is counted despite the exception.
        const PerformanceClock failing = [&]() -> double {
            if (++reads > 1)
                throw std::runtime_error("clock failed");
            return 0.0;
        };
        target.post();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, process_ui_events(3, failing));
        QCOMPARE(handled, 1);

        // A turn ended by an exception must not pass for one still running, or this call would
        // return like a nested one and the count would stay at 1.
        ManualClock clock;
        target.post();
        process_ui_events(3, clock.function());
        QCOMPARE(handled, 2);
    }
};

MORVANE_TEST_MAIN(TestPerformanceGovernor)

#include "test_performance_governor.moc"
