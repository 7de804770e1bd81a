/*
 * Checks the numbers behind the brush: the preset table, the size slider, the pressure, taper and
 * spacing formulas, the clamping setters with their caches, and the turning of tablet events into
 * samples. Expected values are written out as literals or recomputed step by step, so a changed
 * constant in the engine shows up as a failed row. Pen input takes two routes: pen() fills a
 * sample by hand for the formula tests, while sample_of() sends a real QTabletEvent through
 * tablet_sample(). Replacement malloc functions at the top feed a per-thread counter, which
 * allocations_of() switches on around a piece of work.
 */
#include <QGuiApplication>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include "core/brush/brush_engine.h"
#include "core/brush/presets.h"
#include "core/brush/tablet_sample.h"
#include "core/common/constants.h"
#include "support/test_environment.h"

using namespace morvane;

// Counts the heap allocations of the current thread while it is counting: the pressure
// functions run for every pen packet and must not allocate. malloc itself is wrapped, since
// Qt's containers and strings allocate through it rather than through operator new. The
// sanitizers bring their own allocator, so there the count is not taken.
#if defined(__SANITIZE_ADDRESS__)
#define MORVANE_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVANE_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef MORVANE_COUNT_ALLOCATIONS
// Reached when neither sanitizer check above has set a value. The macro is always defined as 0 or
// 1, since it is read both by #if and by an ordinary if in the allocation test.
#define MORVANE_COUNT_ALLOCATIONS 1
#endif

namespace {
// constinit guarantees static initialisation, so malloc can read these variables before main() and
// on a new thread without first running an initialiser. thread_local keeps the allocations of
// other threads out of the count.
constinit thread_local bool counting_allocations = false;
constinit thread_local long allocations = 0;
} // namespace

#if MORVANE_COUNT_ALLOCATIONS
extern "C" {
// The allocator's own entry points in glibc. The wrappers have to forward to these names: calling
// malloc from inside malloc would recurse without end.
void* __libc_malloc(std::size_t bytes);
void* __libc_calloc(std::size_t count, std::size_t bytes);
void* __libc_realloc(void* p, std::size_t bytes);
void __libc_free(void* p);

// A definition in the executable takes the place of the C library's, so calls from Qt arrive here
// too. The count goes up before the request is forwarded, which means a failed request is counted
// as well.
void* malloc(std::size_t bytes) noexcept
{
    if (counting_allocations)
        ++allocations;
    return __libc_malloc(bytes);
}
// Counted separately because it does not pass through the malloc above. Zeroing the block and
// checking count * bytes for overflow stay with glibc.
void* calloc(std::size_t count, std::size_t bytes) noexcept
{
    if (counting_allocations)
        ++allocations;
    return __libc_calloc(count, bytes);
}
// Counts one per call, even if the block could be resized in place: a per-packet function is not
// meant to touch the heap at all.
void* realloc(void* p, std::size_t bytes) noexcept
{
    if (counting_allocations)
        ++allocations;
    return __libc_realloc(p, bytes);
}
// Not counted, but replaced together with the others so that blocks go back to the allocator they
// came from.
void free(void* p) noexcept
{
    __libc_free(p);
}
}
#endif

namespace {

// Runs the work once and returns how many allocation calls this thread made meanwhile. The counter
// restarts at zero, so calls must not be nested: an inner one would wipe the outer count and
// switch counting off early. The work must not throw either, as the flag is cleared by a plain
// statement after it.
template <typename F>
long allocations_of(F&& work)
{
    allocations = 0;
    counting_allocations = true;
    work();
    counting_allocations = false;
    return allocations;
}

// A hand-made stylus sample that skips the event conversion, so a pressure such as 0.001 reaches
// the engine exactly as given. The device name matters: a sample named "mouse" would have its
// pressure ignored.
TabletSample pen(double pressure, double tilt = 0.0)
{
    TabletSample s;
    s.pressure = pressure;
    s.tilt_amount = tilt;
    s.device = QStringLiteral("stylus");
    return s;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot it is named after. The helper and the devices sit outside the
// slots section so that they are not taken for tests.
class TestBrushSettings : public QObject {
    Q_OBJECT

private:
    // Owned here because the events hold only a pointer to their device, which must outlive them.
    // Both devices are null until initTestCase() has run.
    std::unique_ptr<QPointingDevice> _pen;
    std::unique_ptr<QPointingDevice> _unnamed;

    // Sends the values through a real event and returns what tablet_sample() makes of it. A null
    // device stands for _pen. The tilts are narrowed to float for the event, which is exact for
    // the whole degrees used below and lets the angle be compared to 1e-9.
    TabletSample sample_of(QEvent::Type type, double pressure, double xtilt = 0, double ytilt = 0,
                           double rotation = 0, const QPointingDevice* device = nullptr)
    {
        QTabletEvent event(type, device ? device : _pen.get(), QPointF(5, 6), QPointF(5, 6), pressure,
                           static_cast<float>(xtilt), static_cast<float>(ytilt), 0.0f, static_cast<float>(rotation),
                           0.0f, Qt::NoModifier, Qt::LeftButton, Qt::LeftButton);
        return tablet_sample(event);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // pen_samples() expects this name back as the sample's device, so the two have to change
        // together.
        _pen = std::make_unique<QPointingDevice>(QStringLiteral("Wacom Pen"), 7, QInputDevice::DeviceType::Stylus,
                                                 QPointingDevice::PointerType::Pen, QInputDevice::Capability::Pressure,
                                                 1, 3);
        // The empty name is the point of this device: devices_and_helpers() uses it to check the
        // fallback to "tablet".
        _unnamed = std::make_unique<QPointingDevice>(QString(), 8, QInputDevice::DeviceType::Stylus,
                                                     QPointingDevice::PointerType::Pen,
                                                     QInputDevice::Capability::Pressure, 1, 3);
    }

    void preset_table()
    {
        // Equals the sum of the group sizes below: 8 + 4 + 8 + 8 + 22 + 4 + 7 + 2 = 63. A new
        // preset therefore changes this total, the count of its group and the count of its kind.
        QCOMPARE(static_cast<int>(BRUSH_PRESETS.size()), 63);
        const auto groups = brush_categories();
        const QStringList order{"Pencils", "Inking", "Painting", "Background Paint",
                                "Textures", "Blend", "Stamps", "Erasers"};
        const QList<int> counts{8, 4, 8, 8, 22, 4, 7, 2};
        QCOMPARE(static_cast<int>(groups.size()), 8);
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(groups[static_cast<std::size_t>(i)].first, order[i]);
            QCOMPARE(static_cast<int>(groups[static_cast<std::size_t>(i)].second.size()), counts[i]);
        }
        // Group 3 is "Background Paint" with 8 names, so mid(5) yields the last three. This pins
        // the order inside a group as well as its size.
        QCOMPARE(groups[3].second.mid(5),
                 (QStringList{"Soft Background Brush", "Hard Round Paint Brush", "Dry Background Brush"}));

        int textures = 0, stamps = 0, colours = 0, mixes = 0;
        for (const auto& [name, row] : BRUSH_PRESETS) {
            textures += row.texture.isEmpty() ? 0 : 1;
            stamps += row.stamp.isEmpty() ? 0 : 1;
            colours += row.preset_color.isEmpty() ? 0 : 1;
            // Counts whether a mix is present, not how large it is, so a stored mix of 0 would
            // count too.
            mixes += row.mix ? 1 : 0;
        }
        QCOMPARE(textures, 33);
        // Rows per kind: one row of the wrong kind would paint the wrong way.
        const std::pair<BrushKind, int> kinds[] = {
            {BrushKind::line, 13},      {BrushKind::textured_line, 28}, {BrushKind::dry_line, 4},
            {BrushKind::soft_line, 4},  {BrushKind::marker, 1},         {BrushKind::stamp, 7},
            {BrushKind::blend, 1},      {BrushKind::wet_blend, 1},      {BrushKind::color_mixer, 1},
            {BrushKind::smudge, 1},     {BrushKind::eraser, 1},         {BrushKind::soft_eraser, 1}};
        // The expected counts add up to 63, the size of the table, so no row can have a kind
        // outside this list without leaving one of the counts short.
        for (const auto& [kind, expected] : kinds) {
            const auto rows = std::count_if(BRUSH_PRESETS.begin(), BRUSH_PRESETS.end(),
                                            [kind](const auto& entry) { return entry.second.kind == kind; });
            QVERIFY2(rows == expected, qPrintable(brush_kind_name(kind)));
        }
        // Holds in both directions: a stamp row must name its stamp, and a row of another kind
        // must not carry one.
        for (const auto& [name, row] : BRUSH_PRESETS)
            QCOMPARE(row.stamp.isEmpty(), row.kind != BrushKind::stamp);
        QCOMPARE(find_brush_preset(u"Animation Blue Pencil")->preset_color, QStringLiteral("#3D8FE8"));
        QCOMPARE(*find_brush_preset(u"Colour Mixer")->mix, 0.55);
        QVERIFY(!find_brush_preset(u"Smudge Blender")->mix);
        QCOMPARE(stamps, 7);
        QCOMPARE(colours, 2);
        // Wet Colour Blender and Colour Mixer, whose mixes are checked by value in this test, make
        // up the two; a third row with a mix would fail here.
        QCOMPARE(mixes, 2);

        const BrushPreset* rough = find_brush_preset(u"Pencil Rough");
        QVERIFY(rough);
        QCOMPARE(rough->kind, BrushKind::textured_line);
        QCOMPARE(rough->opacity, 0.78);
        QCOMPARE(rough->spacing, 0.1);
        QCOMPARE(rough->min_pressure, 0.24);
        QCOMPARE(rough->pressure_gamma, 0.78);
        QCOMPARE(rough->texture, QStringLiteral("graphite"));
        const BrushPreset* wet = find_brush_preset(u"Wet Colour Blender");
        QCOMPARE(wet->kind, BrushKind::wet_blend);
        QCOMPARE(*wet->mix, 0.22);
        const BrushPreset* custom = find_brush_preset(u"Custom Stamp");
        QCOMPARE(custom->stamp, QStringLiteral("custom"));
        QCOMPARE(custom->spacing, 0.76);
        QCOMPARE(find_brush_preset(u"Soft Eraser")->kind, BrushKind::soft_eraser);
        QCOMPARE(find_brush_preset(u"Soft Background Brush")->kind, BrushKind::soft_line);
        // Lookup is case-sensitive and answers an unknown name with null.
        QVERIFY(!find_brush_preset(u"pencil rough"));
        QCOMPARE(brush_kind_from_name(u"color_mixer"), std::optional<BrushKind>(BrushKind::color_mixer));
        QCOMPARE(brush_kind_name(BrushKind::textured_line), QStringLiteral("textured_line"));
    }

    // Positions follow the logarithm of the size: 1000 * ln(size / 0.05) / ln(256 / 0.05),
    // rounded. Size 1 gives 1000 * 2.9957 / 8.5409 = 350.75, hence 351, and each doubling adds
    // about 81.15 steps. Sizes outside 0.05..256 land on the ends, which also covers 0, where the
    // logarithm has no finite value.
    void slider_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("position");
        const std::pair<double, int> rows[] = {{0, 0},     {0.05, 0},  {0.1, 81},  {0.5, 270}, {1, 351},
                                               {2, 432},   {4, 513},   {8, 594},   {16, 675},  {32, 757},
                                               {64, 838},  {128, 919}, {256, 1000}, {1000, 1000}};
        for (const auto& [size, position] : rows)
            QTest::addRow("%g", size) << size << position;
    }
    void slider()
    {
        QFETCH(double, size);
        QFETCH(int, position);
        QCOMPARE(brush_to_slider(size), position);
    }

    void slider_inverse()
    {
        // The middle of the slider is the geometric mean of the limits: 0.05 * sqrt(5120) =
        // 3.5777. The quarter points use the fourth root of 5120 and its cube in the same way.
        QVERIFY(std::abs(slider_to_brush(500) - 3.5777) < 1e-4);
        QVERIFY(std::abs(slider_to_brush(250) - 0.42295) < 1e-5);
        QVERIFY(std::abs(slider_to_brush(750) - 30.2637) < 1e-4);
        // The ends are the size limits exactly, not a rounding step beside them (QCOMPARE on
        // doubles is fuzzy, hence ==).
        QVERIFY(slider_to_brush(-5) == MIN_BRUSH_SIZE);
        QVERIFY(slider_to_brush(0) == MIN_BRUSH_SIZE);
        QVERIFY(slider_to_brush(1000) == MAX_BRUSH_SIZE);
        QVERIFY(slider_to_brush(1200) == MAX_BRUSH_SIZE);
        // Every position survives the round trip, and sizes grow with the position.
        for (int position = 0; position <= 1000; ++position) {
            // Works out because neighbouring positions differ in size by about 0.86 %, far more
            // than the rounding error of the conversion.
            QCOMPARE(brush_to_slider(slider_to_brush(position)), position);
            if (position > 0)
                QVERIFY(slider_to_brush(position) > slider_to_brush(position - 1));
        }
        // The other direction is not exact: size 4 falls on position 513 after rounding, and 513
        // stands for 3.9978. A size sent through the slider may shift a little.
        QVERIFY(std::abs(slider_to_brush(brush_to_slider(4)) - 3.9978) < 1e-4);
        QCOMPARE(brush_to_slider(slider_to_brush(500)), 500);
    }

    // Rows for the engine's starting state: "Pencil Rough" with gamma 0.78, size 4 and a
    // sensitivity of 1.15. Width is 4 * (0.035 + 0.965 * response) and the opacity factor is 0.05
    // + 0.95 * response.
    void pressure_response_data()
    {
        QTest::addColumn<double>("pressure");
        QTest::addColumn<double>("response");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("factor");
        // 0.0025 is the very end of the dead zone, so the response is still 0 and the minimums
        // remain: 4 * 0.035 = 0.14 for the width and 0.05 for the opacity.
        QTest::newRow("dead zone") << 0.0025 << 0.0 << 0.14 << 0.05;
        QTest::newRow("touch") << 0.001 << 0.0 << 0.14 << 0.05;
        QTest::newRow("quarter") << 0.25 << 0.2166 << 0.976 << 0.2557;
        // Traced: (0.5 - 0.0025) / 0.9975 = 0.4987, to the power 0.78 is 0.5812, smoothstep makes
        // 0.6208, and to the power 1.15 that is 0.5779. The width is then 4 * (0.035 + 0.965 *
        // 0.5779) = 2.371.
        QTest::newRow("half") << 0.5 << 0.5779 << 2.371 << 0.599;
        QTest::newRow("three quarters") << 0.75 << 0.8797 << 3.536 << 0.8857;
        QTest::newRow("full") << 1.0 << 1.0 << 4.0 << 1.0;
    }
    void pressure_response()
    {
        QFETCH(double, pressure);
        QFETCH(double, response);
        QFETCH(double, width);
        QFETCH(double, factor);
        BrushEngine engine(QString{});
        const TabletSample s = pen(pressure);
        // The table is rounded to three or four decimals, and the tolerance leaves room for that
        // rounding. The exact formula is checked to 1e-12 in pressure_corners().
        QVERIFY2(std::abs(engine.pressure_response(s) - response) < 5e-4, qPrintable(QString::number(engine.pressure_response(s))));
        QVERIFY2(std::abs(engine.pressure_width(s) - width) < 5e-4, qPrintable(QString::number(engine.pressure_width(s))));
        QVERIFY(std::abs(engine.pressure_opacity(s) - factor) < 5e-4);
    }

    void pressure_corners()
    {
        BrushEngine engine(QString{});
        // Full tilt widens the line by 28 %: the 2.3708 of the "half" row times 1.28 is 3.0346.
        QVERIFY(std::abs(engine.pressure_width(pen(0.5, 1.0)) - 3.035) < 5e-4);
        // The mouse ignores its pressure field.
        TabletSample mouse = mouse_sample();
        mouse.pressure = 0.1;
        QCOMPARE(engine.pressure_width(mouse), 4.0);
        QCOMPARE(engine.pressure_opacity(mouse), 1.0);
        TabletSample shouting = pen(0.1);
        shouting.device = QStringLiteral("MOUSE");
        // The engine recognises a mouse by its device name in whatever case, so the pressure of
        // 0.1 is ignored here.
        QCOMPARE(engine.pressure_response(shouting), 1.0);

        // Only "Tapered Ink" has a floor below 0.035.
        engine.set_preset(QStringLiteral("Monoline Ink"));
        QVERIFY(std::abs(engine.pressure_width(pen(0.001)) - 4 * 0.035) < 1e-12);
        engine.set_preset(QStringLiteral("Tapered Ink"));
        QVERIFY(std::abs(engine.pressure_width(pen(0.001)) - 4 * 0.02) < 1e-12);

        engine.set_pressure_dynamics(true, true, 0.95, 0.0);
        QVERIFY(std::abs(engine.pressure_width(pen(0.001)) - 4 * 0.95) < 1e-12);
        // Out-of-range minimums are pulled to 0.95 and 0. With both switches off, pressure no
        // longer counts, and the width below comes from size and tilt alone: 4 * (1 + 0.5 * 0.28)
        // = 4.56.
        engine.set_pressure_dynamics(false, false, 2.0, -1.0);
        QCOMPARE(engine.minimum_size_ratio, 0.95);
        QCOMPARE(engine.minimum_opacity_ratio, 0.0);
        QVERIFY(std::abs(engine.pressure_width(pen(0.2, 0.5)) - 4 * (1 + 0.5 * 0.28)) < 1e-12);
        QCOMPARE(engine.pressure_opacity(pen(0.2)), 1.0);
        engine.set_tilt_enabled(false);
        QCOMPARE(engine.pressure_width(pen(0.2, 1.0)), 4.0);

        // The effective gamma is bounded to 0.18..3.5.
        BrushEngine eraser(QString{});
        eraser.set_preset(QStringLiteral("Hard Eraser"));
        eraser.set_pressure_curve(10);
        QCOMPARE(eraser.pressure_curve, 2.5);
        // The expected response is rebuilt by hand in the engine's order: rescale past the dead
        // zone, raise to preset gamma times curve, smoothstep, then raise to the sensitivity. The
        // curve enters as 2.5 because the 10 was clamped, giving 0.65 * 2.5 = 1.625.
        const double p = (0.5 - 0.0025) / 0.9975;
        double r = std::pow(p, 0.65 * 2.5);
        r = r * r * (3 - 2 * r);
        QVERIFY(std::abs(eraser.pressure_response(pen(0.5)) - std::pow(r, 1.15)) < 1e-12);
        eraser.set_preset(QStringLiteral("Monoline Ink"));
        eraser.set_pressure_curve(2.5);
        // The curve stands alone as the exponent, since this preset contributes a gamma of 1.
        r = std::pow(p, 2.5);
        r = r * r * (3 - 2 * r);
        QVERIFY(std::abs(eraser.pressure_response(pen(0.5)) - std::pow(r, 1.15)) < 1e-12);
        eraser.set_preset(QStringLiteral("Studio Ink"));
        eraser.set_pressure_curve(0.35); // 0.52 x 0.35 = 0.182
        eraser.set_stroke_taper(true, true, 1.0, 0.1);
        QCOMPARE(eraser.pressure_sensitivity, 0.5);
        // Takes the gamma as already bounded, because it applies no limit of its own. That is why
        // the last check passes 0.18 and not the product 0.161.
        const auto expected_response = [p](double gamma, double sensitivity) {
            double r = std::pow(p, gamma);
            r = r * r * (3 - 2 * r);
            return std::pow(r, sensitivity);
        };
        QVERIFY(std::abs(eraser.pressure_response(pen(0.5)) - expected_response(0.52 * 0.35, 0.5)) < 1e-12);
        // 0.46 x 0.35 = 0.161 is below the lowest gamma.
        eraser.set_preset(QStringLiteral("Tapered Ink"));
        QVERIFY(std::abs(eraser.pressure_response(pen(0.5)) - expected_response(0.18, 0.5)) < 1e-12);
    }

    void taper_and_spacing()
    {
        BrushEngine engine(QString{});
        // The length is 2.4 times the size, but at least 10 pixels. Size 4 gives 9.6 and is lifted
        // to 10; size 4.17 gives 10.008 and is the first value here to pass the floor.
        QCOMPARE(engine.taper_length_pixels(), 10.0);
        engine.set_size(4.17);
        QCOMPARE(engine.taper_length_pixels(), 10.008);
        engine.set_size(20);
        QCOMPARE(engine.taper_length_pixels(), 48.0);
        engine.set_size(8);
        engine.set_stroke_taper(false, true, 0.1, 3);
        // The scale of 0.1 is raised to 0.25. The floor is applied after scaling: 8 * 2.4 * 0.25 =
        // 4.8 still comes out as 10.
        QCOMPARE(engine.taper_length_scale, 0.25);
        QCOMPARE(engine.taper_length_pixels(), 10.0);
        QCOMPARE(BrushEngine::taper_ease(-1), 0.0);
        QCOMPARE(BrushEngine::taper_ease(0.5), 0.5);
        // Smoothstep on a value held to 0..1: 0.25 * 0.25 * (3 - 2 * 0.25) = 0.15625.
        QCOMPARE(BrushEngine::taper_ease(0.25), 0.15625);
        QCOMPARE(BrushEngine::taper_ease(7), 1.0);

        // Preset spacing 0.1 ("Pencil Rough"), width 4.
        QVERIFY(std::abs(engine.adaptive_spacing(0, 1, 4) - 0.4) < 1e-12);
        // The base spacing of 0.4 grows in proportion to the first argument, by 0.1 for 800 and
        // 0.4 for 3200, until the growth stops at 2.25 times the base, which is 0.9.
        QVERIFY(std::abs(engine.adaptive_spacing(800, 1, 4) - 0.5) < 1e-12);
        QVERIFY(std::abs(engine.adaptive_spacing(3200, 1, 4) - 0.8) < 1e-12);
        QVERIFY(std::abs(engine.adaptive_spacing(8000, 1, 4) - 0.9) < 1e-12);
        // A zero second argument must not lead to a division by zero; it counts as fast movement
        // and gives the capped 0.9.
        QVERIFY(std::abs(engine.adaptive_spacing(4, 0, 4) - 0.9) < 1e-12);
        // Width 0.1 would give a spacing of 0.01; the floor of 0.28 keeps thin lines from being
        // split into a huge number of steps.
        QVERIFY(std::abs(engine.adaptive_spacing(0, 1, 0.1) - 0.28) < 1e-12);
        engine.set_dynamics({.spacing = 9.0});
        // The 9 is clamped to 4, so the spacing becomes 0.4 * 4 = 1.6. That is above 0.9, which
        // shows that the earlier cap limits the growth with speed and not the result itself.
        QCOMPARE(engine.spacing_multiplier, 4.0);
        QVERIFY(std::abs(engine.adaptive_spacing(0, 1, 4) - 1.6) < 1e-12);

        // The box around both points, in whichever order they come, grown on each side by 0.8 *
        // width + 2. Width 5 gives a margin of 6; width 0.1 gives 2.08, so even a dot has a
        // rectangle with an area.
        const QRectF r = BrushEngine::segment_rect(QPointF(10, 20), QPointF(4, 30), 5);
        QCOMPARE(r, QRectF(4 - 6, 20 - 6, 6 + 12, 10 + 12));
        QCOMPARE(BrushEngine::segment_rect(QPointF(0, 0), QPointF(0, 0), 0.1), QRectF(-2.08, -2.08, 4.16, 4.16));
    }

    void per_packet_functions_allocate_nothing()
    {
        if (!MORVANE_COUNT_ALLOCATIONS)
            QSKIP("allocations are not counted under the sanitizers");
        // The engine and the samples are built before counting starts, so that their own
        // allocations do not show up in the result.
        BrushEngine engine(QString{});
        const TabletSample stylus = pen(0.6, 0.3);
        TabletSample shouting = pen(0.6);
        // A mixed-case name, so that the case-insensitive comparison is measured too: folding it
        // through a temporary QString would allocate.
        shouting.device = QStringLiteral("MoUsE");
        const TabletSample mouse = mouse_sample();
        const TabletSample* samples[] = {&stylus, &shouting, &mouse};
        // Collects the results so that the compiler cannot drop the calls as unused; the check
        // that it is positive reads it afterwards.
        double sink = 0.0;
        const long counted = allocations_of([&] {
            for (const TabletSample* s : samples) {
                sink += engine.pressure_response(*s);
                sink += engine.pressure_width(*s);
                sink += engine.pressure_opacity(*s);
            }
            sink += engine.adaptive_spacing(12.0, 0.005, 3.0);
            sink += engine.taper_length_pixels() + BrushEngine::taper_ease(0.4);
            sink += BrushEngine::segment_rect(QPointF(1, 2), QPointF(30, 40), 6.0).width();
        });
        QCOMPARE(counted, 0L);
        QVERIFY(sink > 0.0);
        // The counter sees the allocations of a Qt string.
        QVERIFY(allocations_of([&] { sink += stylus.device.toUpper().size(); }) > 0);
    }

    void setters_clamp_and_caches()
    {
        BrushEngine engine(QString{});
        // The pressure, taper and spacing tests rely on these starting values without setting
        // them, so a new default would invalidate their numbers.
        QCOMPARE(engine.preset, QStringLiteral("Pencil Rough"));
        QCOMPARE(engine.size, 4.0);
        QCOMPARE(engine.color, QColor(0x2F7FD3));

        engine.set_size(0);
        QCOMPARE(engine.size, 0.05);
        engine.set_size(1e6);
        QCOMPARE(engine.size, 256.0);
        // Comparisons with NaN are false, so a clamp built from them would let it through. The
        // previous size has to remain.
        engine.set_size(std::numeric_limits<double>::quiet_NaN());
        QCOMPARE(engine.size, 256.0);
        engine.set_size(4);
        engine.set_brush_opacity(0);
        QCOMPARE(engine.brush_opacity, 0.01);
        engine.set_pressure_smoothing(5);
        QCOMPARE(engine.pressure_smoothing, 0.92);

        engine.set_preset(QStringLiteral("Animation Red Pencil"));
        QCOMPARE(engine.color, QColor(0xE05A63));
        // A preset without a colour of its own leaves the current colour alone, so the red of the
        // preset before it persists.
        engine.set_preset(QStringLiteral("Pencil Clean"));
        QCOMPARE(engine.color, QColor(0xE05A63));
        QCOMPARE(engine.spec().kind, BrushKind::line);
        // An unknown name changes neither the preset nor the spec behind it.
        engine.set_preset(QStringLiteral("No Such Brush"));
        QCOMPARE(engine.preset, QStringLiteral("Pencil Clean"));
        QCOMPARE(engine.spec().opacity, 0.96);

        engine.set_dynamics({.flow = 0.0, .streamline = 2.0, .scatter = -1.0, .rotation_jitter = 500.0,
                             .follow_stroke_rotation = false});
        QCOMPARE(engine.flow, 0.01);
        QCOMPARE(engine.streamline, 0.95);
        QCOMPARE(engine.scatter, 0.0);
        QCOMPARE(engine.rotation_jitter, 180.0);
        QCOMPARE(engine.follow_stroke_rotation, false);
        QCOMPARE(engine.spacing_multiplier, 1.0);

        // Texture settings: the cache is emptied only by an effective change.
        const BrushAdvancedDynamics same{.texture_scale = 1.0, .texture_strength = 1.0, .texture_contrast = 1.0,
                                         .texture_rotation = 725.0};
        engine.set_advanced_dynamics(same);
        // Rotation wraps into one turn: 725 - 2 * 360 = 5. Further down, -30 becomes 330 the same
        // way.
        QCOMPARE(engine.texture_rotation, 5.0);
        // Called directly to put one entry into the cache, so that the next setter has something
        // to empty or keep.
        engine._texture_brush(QStringLiteral("chalk"));
        QCOMPARE(engine.texture_cache.size(), std::size_t{1});
        // The raw 725 differs from the stored 5, so a change has to be judged on the wrapped
        // value; comparing the raw one would empty the cache on each call.
        engine.set_advanced_dynamics(same);
        QCOMPARE(engine.texture_cache.size(), std::size_t{1});
        // The texture fields are left out here, and that must not count as resetting them: the
        // rotation still stands at 5, and falling back to a default would have emptied the cache.
        engine.set_advanced_dynamics({.size_jitter = 2.0, .opacity_jitter = -1.0, .tilt_influence = 9.0});
        QCOMPARE(engine.texture_cache.size(), std::size_t{1});
        QCOMPARE(engine.size_jitter, 0.95);
        QCOMPARE(engine.opacity_jitter, 0.0);
        QCOMPARE(engine.tilt_influence, 1.5);
        engine.set_advanced_dynamics({.texture_rotation = -30.0});
        QCOMPARE(engine.texture_rotation, 330.0);
        QCOMPARE(engine.texture_cache.size(), std::size_t{0});
        engine._texture_brush(QStringLiteral("chalk"));
        engine.set_advanced_dynamics({.texture_override = QStringLiteral("noise")});
        QCOMPARE(engine.texture_cache.size(), std::size_t{0});
        engine._texture_brush(QStringLiteral("chalk"));
        // Opacity, flow and size are applied outside the cached texture, so these three setters
        // have to keep the entry. The colour set after them is part of it and must drop it.
        engine.set_brush_opacity(0.5);
        engine.set_dynamics({.flow = 0.5});
        engine.set_size(5);
        QCOMPARE(engine.texture_cache.size(), std::size_t{1});
        engine.set_color(QColor(0, 0, 0, 100));
        QCOMPARE(engine.texture_cache.size(), std::size_t{0});
        QCOMPARE(engine.color.alpha(), 100);

        // A colour change leaves this stamp cached, whereas after recolouring is switched on below
        // it empties the cache. Calling the switch drops the stamps too, so none made under the
        // other setting is reused.
        engine._colored_stamp(QStringLiteral("star"), 20, 1.0);
        engine.set_color(Qt::red);
        QCOMPARE(engine.stamp_cache.size(), std::size_t{1});
        engine.set_stamp_recolor_enabled(false);
        QCOMPARE(engine.stamp_cache.size(), std::size_t{0});
        engine.set_stamp_recolor_enabled(true);
        engine._colored_stamp(QStringLiteral("star"), 20, 1.0);
        engine.set_color(Qt::green);
        QCOMPARE(engine.stamp_cache.size(), std::size_t{0});
    }

    // A pen that is touching, on press or move, reports at least 0.001, while a release may go
    // down to 0. NaN is treated like 0. The 0.001 lies inside the engine's dead zone of 0.0025, so
    // such a touch draws at the minimum width.
    void pen_samples_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("pressure");
        QTest::addColumn<double>("expected");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("press at zero") << int(QEvent::TabletPress) << 0.0 << 0.001;
        QTest::newRow("move at zero") << int(QEvent::TabletMove) << 0.0 << 0.001;
        QTest::newRow("release at zero") << int(QEvent::TabletRelease) << 0.0 << 0.0;
        QTest::newRow("above one") << int(QEvent::TabletMove) << 1.3 << 1.0;
        QTest::newRow("negative move") << int(QEvent::TabletMove) << -0.4 << 0.001;
        QTest::newRow("nan move") << int(QEvent::TabletMove) << nan << 0.001;
        QTest::newRow("nan release") << int(QEvent::TabletRelease) << nan << 0.0;
        QTest::newRow("plain") << int(QEvent::TabletMove) << 0.42 << 0.42;
    }
    void pen_samples()
    {
        QFETCH(int, type);
        QFETCH(double, pressure);
        QFETCH(double, expected);
        const TabletSample s = sample_of(static_cast<QEvent::Type>(type), pressure);
        QVERIFY2(std::abs(s.pressure - expected) < 1e-12, qPrintable(QString::number(s.pressure)));
        QCOMPARE(s.device, QStringLiteral("Wacom Pen"));
        QVERIFY(!s.is_mouse());
    }

    // The amount is the length of the tilt vector over 60 degrees, held to 1; the angle is its
    // direction. For 30 and 30 that is 42.426 / 60 = 0.70711 at 45 degrees. For 60 and 60 the
    // length is capped while the angle is kept.
    void pen_tilt_data()
    {
        QTest::addColumn<double>("xtilt");
        QTest::addColumn<double>("ytilt");
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("angle");
        QTest::newRow("60 0") << 60.0 << 0.0 << 1.0 << 0.0;
        QTest::newRow("30 30") << 30.0 << 30.0 << 0.70711 << 45.0;
        QTest::newRow("0 -45") << 0.0 << -45.0 << 0.75 << -90.0;
        QTest::newRow("60 60") << 60.0 << 60.0 << 1.0 << 45.0;
        QTest::newRow("upright") << 0.0 << 0.0 << 0.0 << 0.0;
    }
    void pen_tilt()
    {
        QFETCH(double, xtilt);
        QFETCH(double, ytilt);
        QFETCH(double, amount);
        QFETCH(double, angle);
        // The rotation of 33 matches none of the tilt angles in the table, so a mix-up of the two
        // fields would be noticed.
        const TabletSample s = sample_of(QEvent::TabletMove, 0.5, xtilt, ytilt, 33.0);
        QVERIFY(std::abs(s.tilt_amount - amount) < 1e-5);
        QVERIFY(std::abs(s.tilt_angle - angle) < 1e-9);
        QCOMPARE(s.rotation, 33.0);
    }

    // "mouse" in any case, letters folded one by one (the long s folds to s); nothing longer,
    // shorter or merely alike.
    void mouse_device_names_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("mouse");
        QTest::newRow("lower") << QStringLiteral("mouse") << true;
        QTest::newRow("upper") << QStringLiteral("MOUSE") << true;
        QTest::newRow("mixed") << QStringLiteral("mOuSe") << true;
        // The long s is already a lower-case letter, so converting the name to lower case would
        // not match it; case folding does.
        QTest::newRow("long s") << QStringLiteral("mou\u017Fe") << true;
        QTest::newRow("trailing space") << QStringLiteral("mouse ") << false;
        QTest::newRow("numbered") << QStringLiteral("Mouse 2") << false;
        QTest::newRow("short") << QStringLiteral("mous") << false;
        // As long as "mouse" and different only in its last letter, so neither a length check nor
        // a prefix check is enough.
        QTest::newRow("five other letters") << QStringLiteral("mousy") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("pen") << QStringLiteral("stylus") << false;
    }
    void mouse_device_names()
    {
        QFETCH(QString, device);
        QFETCH(bool, mouse);
        TabletSample sample;
        sample.device = device;
        QCOMPARE(sample.is_mouse(), mouse);
    }

    void devices_and_helpers()
    {
        QCOMPARE(sample_of(QEvent::TabletMove, 0.5, 0, 0, 0, _unnamed.get()).device, QStringLiteral("tablet"));
        QPointingDevice mouse_named(QStringLiteral("Mouse"), 9, QInputDevice::DeviceType::Stylus,
                                    QPointingDevice::PointerType::Pen, QInputDevice::Capability::Pressure, 1, 3);
        // The device is declared as a stylus, yet its name alone makes the sample a mouse, and
        // with that the engine ignores its pressure.
        QVERIFY(sample_of(QEvent::TabletMove, 0.5, 0, 0, 0, &mouse_named).is_mouse());
        QCOMPARE(mouse_sample(), mouse_sample());
        QCOMPARE(mouse_sample().pressure, 1.0);
        QCOMPARE(mouse_sample().device, QStringLiteral("mouse"));

        // Local and global positions differ here, unlike in sample_of(), so that returning the
        // wrong one would fail.
        QTabletEvent event(QEvent::TabletMove, _pen.get(), QPointF(5.25, 6.5), QPointF(50, 60), 0.5, 0, 0, 0, 0, 0,
                           Qt::NoModifier, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(event_position(event), (std::pair<double, double>(5.25, 6.5)));
        // Two modifiers are held at once, so the helper has to test for the one flag and not for
        // equality.
        QVERIFY(has_modifier(Qt::ShiftModifier | Qt::AltModifier, Qt::AltModifier));
        QVERIFY(!has_modifier(Qt::ShiftModifier, Qt::ControlModifier));
    }
};

// The .moc include after this line is needed because the Q_OBJECT class is defined in a source
// file: the generated code must come after the full class definition.
MORVANE_TEST_MAIN(TestBrushSettings)
#include "test_brush_settings.moc"
