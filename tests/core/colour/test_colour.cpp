/*
 * Checks colour adjustment and automatic colour analysis against hand-worked values and a slow
 * reference. Field maps or JSON become a ColorAdjustments record, which is limited to its
 * permitted ranges and applied to a premultiplied image. The result is then compared with
 * reference_pixel, with fixed colours, or with the same picture processed tile by tile. The
 * analysis tests feed small synthetic images whose percentiles, means and colour shares can be
 * worked out on paper. The helpers in the unnamed namespace build the inputs, and the test class
 * holds no data of its own, so each slot sets up what it needs.
 */
#include <QGuiApplication>
#include <QtTest>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "core/colour/auto_color.h"
#include "core/colour/color_adjustments.h"
#include "core/common/image.h"
#include "core/util/numeric.h"
#include "support/test_environment.h"

using namespace morvane;

namespace {

// Fills in straight ARGB and converts afterwards, so the conversion does the multiplication by
// alpha. The alpha carried by `straight` is ignored; only the `alpha` argument counts.
QImage solid(int width, int height, QRgb straight, int alpha = 255)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(qRgba(qRed(straight), qGreen(straight), qBlue(straight), alpha));
    return image.convertToFormat(argb32());
}

// A varied test image: colour ramps, greys, saturated primaries and a few alpha levels.
QImage varied_image()
{
    // The factors per channel differ so that red, green and blue drift apart from pixel to pixel;
    // equal factors would give only greys, which hide mistakes in hue, saturation and vibrance.
    QImage image(48, 24, QImage::Format_ARGB32);
    const std::array<int, 5> alphas{255, 255, 200, 128, 9};
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int r = (x * 37 + y * 11) % 256;
            const int g = (x * 13 + y * 29) % 256;
            const int b = (x * 7 + y * 53) % 256;
            // The alpha follows the diagonals. At alpha 9 a premultiplied channel has only the ten
            // levels 0 to 9, which makes rounding errors in the conversion to straight colour show
            // up.
            row[x] = qRgba(r, g, b, alphas[static_cast<std::size_t>((x + y) % 5)]);
        }
    }
    return image.convertToFormat(argb32());
}

// The pipeline written out in double precision, pixel by pixel, as the reference.
QRgb reference_pixel(QRgb premultiplied, const ColorAdjustments& adjustments)
{
    // Normalised here as well, so that both sides work with the same limited values. The limits
    // themselves are therefore not tested by this comparison but by normalisation().
    const ColorAdjustments n = adjustments.normalized();
    const int alpha = qAlpha(premultiplied);
    const double a = alpha / 255.0;
    // At alpha 0 there is no colour to recover and the division would be by zero, so the channels
    // start at black; the final multiplication by alpha brings them back to 0 whatever the steps
    // add.
    double c[3] = {0, 0, 0};
    if (alpha > 0) {
        // Recovers straight colour without rounding it: a premultiplied 100 at alpha 128 becomes
        // 100 / 0.50196, about 199.2.
        c[0] = qRed(premultiplied) / a;
        c[1] = qGreen(premultiplied) / a;
        c[2] = qBlue(premultiplied) / a;
    }
    // Steps whose setting lies within 1e-6 of neutral are left out, so a neutral setting adds no
    // rounding of its own.
    const auto on = [](double v, double neutral) { return std::abs(v - neutral) > 1e-6; };
    // The floor of 1 keeps the division below finite. With black 16 and white 235 the span is 219,
    // so 16 maps to 0 and 235 to 255.
    const double span = std::max(1.0, n.white_point - n.black_point);
    for (double& v : c) {
        v = (v - n.black_point) * 255.0 / span;
        // Exposure works in powers of two: 1 doubles the value and -1 halves it.
        v *= std::pow(2.0, n.exposure);
        // This clamp loses overshoot for good: 200 at exposure 1 becomes 400 and goes on as 255.
        // After this loop nothing is clamped until the end, so the later steps may pass through
        // values below 0 or above 255.
        v = std::clamp(v, 0.0, 255.0);
        if (on(n.gamma, 1.0))
            v = 255.0 * std::pow(std::clamp(v / 255.0, 0.0, 1.0), 1.0 / n.gamma);
    }
    // Each row of the matrix sums to 1 at any angle, because its cosine and sine parts cancel out.
    // A grey pixel therefore keeps its value when the hue turns.
    if (on(n.hue_shift, 0.0)) {
        const double rad = n.hue_shift * M_PI / 180.0, co = std::cos(rad), si = std::sin(rad);
        const double m[9] = {0.213 + co * 0.787 - si * 0.213, 0.715 - co * 0.715 - si * 0.715,
                             0.072 - co * 0.072 + si * 0.928, 0.213 - co * 0.213 + si * 0.143,
                             0.715 + co * 0.285 + si * 0.140, 0.072 - co * 0.072 - si * 0.283,
                             0.213 - co * 0.213 - si * 0.787, 0.715 - co * 0.715 + si * 0.715,
                             0.072 + co * 0.928 + si * 0.072};
        // The three old values are copied first, since each new channel needs all of them.
        const double r = c[0], g = c[1], b = c[2];
        c[0] = m[0] * r + m[1] * g + m[2] * b;
        c[1] = m[3] * r + m[4] * g + m[5] * b;
        c[2] = m[6] * r + m[7] * g + m[8] * b;
    }
    // Taken after the hue step and used by both saturation and vibrance. It stays valid in between
    // because the weights sum to 1: spreading the channels around `l` leaves their weighted sum at
    // `l`.
    const double l = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
    if (on(n.saturation, 0.0))
        for (double& v : c)
            v = l + (v - l) * (1.0 + n.saturation);
    // A positive setting acts less on colours that are already saturated. For (200, 100, 100) the
    // saturation `s` is 0.5, so vibrance 0.5 gives a factor of 1.25, while a grey would get 1.5. A
    // negative setting uses the same factor for any colour. The check on `mx` avoids dividing by
    // zero for black and also covers a maximum pushed below zero by the hue step.
    if (on(n.vibrance, 0.0)) {
        const double mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
        const double s = mx > 0.00001 ? (mx - mn) / mx : 0.0;
        const double f = n.vibrance >= 0 ? 1.0 + n.vibrance * (1.0 - s) : 1.0 + n.vibrance;
        for (double& v : c)
            v = l + (v - l) * f;
    }
    // Warmth moves red and blue in opposite directions by the same amount and leaves green alone;
    // tint below moves green against the other two.
    if (on(n.temperature, 0.0)) {
        c[0] += 42 * n.temperature;
        c[2] -= 42 * n.temperature;
    }
    if (on(n.tint, 0.0)) {
        c[0] += 20 * n.tint;
        c[2] += 20 * n.tint;
        c[1] -= 32 * n.tint;
    }
    if (on(n.brightness, 0.0))
        for (double& v : c)
            v += 255 * n.brightness;
    // The floor of 0.05 limits the factor: contrast 1 gives 2 / 0.05 = 40 instead of a division by
    // zero. Contrast -1 gives factor 0, which puts each channel at 127.5.
    if (on(n.contrast, 0.0)) {
        const double f = (1 + n.contrast) / std::max(0.05, 1 - n.contrast);
        for (double& v : c)
            v = (v - 127.5) * f + 127.5;
    }
    // The luminance is computed again, because the steps since `l` was taken have moved the
    // channels.
    if (n.grayscale) {
        const double g = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
        c[0] = c[1] = c[2] = g;
    }
    // Works on unclamped values without harm: 300 becomes -45 and ends at 0, just as a value
    // clamped to 255 first would.
    if (n.invert)
        for (double& v : c)
            v = 255 - v;
    // Clamped as straight colour, then premultiplied and rounded once. Clamping before the
    // multiplication matters: 400 at alpha 128 must become 128, not 201, which would exceed its
    // alpha. Halves go to the even neighbour in the default rounding mode, so 127.5 becomes 128.
    int out[3];
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<int>(std::clamp(std::nearbyint(std::clamp(c[i], 0.0, 255.0) * a), 0.0, 255.0));
    return qRgba(out[0], out[1], out[2], alpha);
}

// Values missing from `fields` take their defaults, so a test names only the settings it is about.
ColorAdjustments adjusted(const QVariantMap& fields)
{
    return ColorAdjustments::from_fields(fields);
}

// One row of `count` pixels, for tests where the exact number of samples matters. Alpha is forced
// to 255, where straight and premultiplied values are equal and can be written directly.
QImage opaque_pixels(int count, QRgb colour)
{
    QImage image = empty_image(count, 1);
    for (int x = 0; x < count; ++x)
        image.setPixel(x, 0, colour | 0xFF000000u);
    return image;
}

} // namespace

// QtTest runs each private slot as a test. Where a slot of the same name with the suffix _data
// exists, it is called first and the test is repeated for each row it adds. A failed QCOMPARE or
// QVERIFY returns from the slot at once, so the checks after it are not reached.
class ColourTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The black point is limited first, to 254 at most, and the white point is then kept at least
    // 1 above it: black 250 with white 100 gives white 251. This leaves the levels step a span of
    // 1 or more.
    void normalisation_data()
    {
        QTest::addColumn<QVariantMap>("fields");
        QTest::addColumn<double>("black");
        QTest::addColumn<double>("white");
        QTest::addColumn<double>("gamma");
        QTest::newRow("black above white") << QVariantMap{{"black_point", 250}, {"white_point", 100}} << 250.0 << 251.0
                                           << 1.0;
        QTest::newRow("black beyond range") << QVariantMap{{"black_point", 300}} << 254.0 << 255.0 << 1.0;
        QTest::newRow("gamma too large") << QVariantMap{{"gamma", 9}} << 0.0 << 255.0 << 4.0;
        QTest::newRow("gamma too small") << QVariantMap{{"gamma", 0}} << 0.0 << 255.0 << 0.1;
    }
    void normalisation()
    {
        QFETCH(QVariantMap, fields);
        QFETCH(double, black);
        QFETCH(double, white);
        QFETCH(double, gamma);
        const ColorAdjustments n = adjusted(fields);
        QCOMPARE(n.black_point, black);
        QCOMPARE(n.white_point, white);
        QCOMPARE(n.gamma, gamma);
    }

    // Equal constBits means the very same pixel buffer, not just equal pixels: with nothing to do,
    // the image has to come back without a copy.
    void identity_passes_the_image_through()
    {
        const QImage image = varied_image();
        QVERIFY(ColorAdjustments{}.is_identity());
        ColorAdjustments disabled = adjusted({{"contrast", 0.7}, {"invert", true}});
        disabled.enabled = false;
        QVERIFY(disabled.is_identity());
        QCOMPARE(apply_color_adjustments(image, disabled).constBits(), image.constBits());
        QCOMPARE(apply_color_adjustments(image, ColorAdjustments{}).constBits(), image.constBits());
        QVERIFY(apply_color_adjustments(QImage(), adjusted({{"invert", true}})).isNull());
        // These two pin the tolerance from both sides: a gamma 0.00001 away from 1 counts as a
        // change, one 0.0000001 away does not.
        QVERIFY(!adjusted({{"gamma", 1.00001}}).is_identity());
        QVERIFY(adjusted({{"gamma", 1.0000001}}).is_identity());
        // A disabled record keeps its values in the cache key.
        QVERIFY(disabled.cache_key() != ColorAdjustments{false}.cache_key());
    }

    void json_reading_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<double>("gamma");
        QTest::addColumn<double>("contrast");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("invert");
        // One unreadable number discards the whole record: contrast is expected at its default 0
        // although the 0.5 beside the bad gamma is readable.
        QTest::newRow("text that is no number") << QByteArray(R"({"gamma":"abc","contrast":0.5})") << 1.0 << 0.0
                                                << true << false;
        QTest::newRow("a list") << QByteArray(R"([1,2])") << 1.0 << 0.0 << true << false;
        QTest::newRow("gamma beyond range") << QByteArray(R"({"gamma":9})") << 4.0 << 0.0 << true << false;
        // Numbers are read leniently, with spaces trimmed and true taken as 1. Flags follow
        // truthiness, so 0 is false and any of the non-empty text "x" or the list [0] further down
        // is true.
        QTest::newRow("numeric text and truthy flags")
            << QByteArray(R"({"gamma":" 2.5 ","contrast":true,"enabled":0,"invert":"x"})") << 2.5 << 1.0 << false
            << true;
        QTest::newRow("null number") << QByteArray(R"({"contrast":null})") << 1.0 << 0.0 << true << false;
        QTest::newRow("nested object") << QByteArray(R"({"contrast":{}})") << 1.0 << 0.0 << true << false;
        QTest::newRow("missing keys") << QByteArray(R"({"invert":[0]})") << 1.0 << 0.0 << true << true;
    }
    void json_reading()
    {
        QFETCH(QByteArray, json);
        QFETCH(double, gamma);
        QFETCH(double, contrast);
        QFETCH(bool, enabled);
        QFETCH(bool, invert);
        // parse_json returns something that has to be dereferenced, so the rows must hold
        // well-formed JSON; it is the meaning that is odd in them, not the syntax.
        const ColorAdjustments value = ColorAdjustments::from_json(*parse_json(json));
        QCOMPARE(value.gamma, gamma);
        QCOMPARE(value.contrast, contrast);
        QCOMPARE(value.enabled, enabled);
        QCOMPARE(value.invert, invert);
    }

    void json_round_trip()
    {
        // Each setting has a value within its range, so normalising changes nothing and the record
        // read back can equal the original exactly.
        const ColorAdjustments value = adjusted({{"black_point", 12.5}, {"white_point", 240}, {"gamma", 1.4},
                                                 {"exposure", -0.5}, {"brightness", 0.1}, {"contrast", -0.3},
                                                 {"hue_shift", 45}, {"saturation", 0.2}, {"vibrance", -0.1},
                                                 {"temperature", 0.4}, {"tint", -0.2}, {"grayscale", true}});
        const Json json = value.to_json();
        // Fixes the stored text itself: the order of the keys, their camel-case names in place of
        // the field names, and whole numbers written with a decimal point, as in 240.0.
        QCOMPARE(QString::fromStdString(dump_compact_ascii(json)),
                 QStringLiteral(R"({"enabled":true,"blackPoint":12.5,"whitePoint":240.0,"gamma":1.4,"exposure":-0.5,)"
                                R"("brightness":0.1,"contrast":-0.3,"hueShift":45.0,"saturation":0.2,"vibrance":-0.1,)"
                                R"("temperature":0.4,"tint":-0.2,"grayscale":true,"invert":false})"));
        QCOMPARE(ColorAdjustments::from_json(json), value);
        // Written from the normalised record.
        ColorAdjustments raw;
        // Set directly on the member, which skips the limits; writing must still bring 20 down to
        // 4.
        raw.gamma = 20;
        QCOMPARE(raw.to_json()["gamma"].get<double>(), 4.0);
    }

    void merging_fields_keeps_the_rest()
    {
        const ColorAdjustments base = adjusted({{"invert", true}, {"gamma", 2}});
        // Unlike reading from JSON, an unreadable value here affects only its own field: gamma
        // stays at 2 while the contrast beside it is taken over. The unknown key is ignored.
        const ColorAdjustments merged = base.with_fields({{"contrast", 0.25}, {"gamma", "x"}, {"unknown", 3}});
        QCOMPARE(merged.contrast, 0.25);
        QCOMPARE(merged.gamma, 2.0);
        QVERIFY(merged.invert);
    }

    // The first rows switch on one step each, so that a failure names the step; the last two
    // combine steps and so also check their order. large_image_matches_its_tiles uses the same
    // rows.
    void pipeline_matches_reference_data()
    {
        QTest::addColumn<QVariantMap>("fields");
        QTest::newRow("levels") << QVariantMap{{"black_point", 16}, {"white_point", 235}};
        QTest::newRow("exposure") << QVariantMap{{"exposure", 0.7}};
        QTest::newRow("exposure down") << QVariantMap{{"exposure", -1.3}};
        QTest::newRow("gamma") << QVariantMap{{"gamma", 2.2}};
        QTest::newRow("gamma low") << QVariantMap{{"gamma", 0.3}};
        QTest::newRow("gamma lowest") << QVariantMap{{"gamma", 0.1}};
        QTest::newRow("gamma highest") << QVariantMap{{"gamma", 4}};
        QTest::newRow("brightness") << QVariantMap{{"brightness", -0.35}};
        QTest::newRow("contrast") << QVariantMap{{"contrast", 0.6}};
        QTest::newRow("contrast full") << QVariantMap{{"contrast", 1}};
        QTest::newRow("hue") << QVariantMap{{"hue_shift", 120}};
        QTest::newRow("hue negative") << QVariantMap{{"hue_shift", -75}};
        QTest::newRow("saturation") << QVariantMap{{"saturation", 0.8}};
        QTest::newRow("desaturation") << QVariantMap{{"saturation", -0.6}};
        QTest::newRow("vibrance") << QVariantMap{{"vibrance", 0.5}};
        QTest::newRow("vibrance negative") << QVariantMap{{"vibrance", -0.5}};
        QTest::newRow("temperature") << QVariantMap{{"temperature", -0.7}};
        QTest::newRow("tint") << QVariantMap{{"tint", 0.45}};
        QTest::newRow("grayscale") << QVariantMap{{"grayscale", true}};
        QTest::newRow("invert") << QVariantMap{{"invert", true}};
        QTest::newRow("all together") << QVariantMap{
            {"black_point", 10}, {"white_point", 230}, {"gamma", 1.3}, {"exposure", 0.4}, {"brightness", 0.05},
            {"contrast", 0.2}, {"hue_shift", 33}, {"saturation", 0.3}, {"vibrance", 0.4}, {"temperature", 0.2},
            {"tint", -0.3}, {"grayscale", false}, {"invert", true}};
        QTest::newRow("all with grayscale") << QVariantMap{
            {"black_point", 30}, {"white_point", 200}, {"gamma", 0.6}, {"exposure", -0.4}, {"brightness", -0.1},
            {"contrast", -0.4}, {"hue_shift", -160}, {"saturation", -0.2}, {"vibrance", -0.3},
            {"temperature", -0.5}, {"tint", 0.6}, {"grayscale", true}};
    }
    void pipeline_matches_reference()
    {
        QFETCH(QVariantMap, fields);
        const ColorAdjustments adjustments = adjusted(fields);
        const QImage image = varied_image();
        const QImage result = apply_color_adjustments(image, adjustments);
        QCOMPARE(result.format(), argb32());
        QCOMPARE(result.size(), image.size());
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb got = result.pixel(x, y);
                // QImage::pixel returns the stored value unchanged for a premultiplied image,
                // which is the form reference_pixel expects.
                const QRgb want = reference_pixel(image.pixel(x, y), adjustments);
                QCOMPARE(qAlpha(got), qAlpha(want));
                const int diff = std::max({std::abs(qRed(got) - qRed(want)), std::abs(qGreen(got) - qGreen(want)),
                                           std::abs(qBlue(got) - qBlue(want))});
                // One level of difference per channel is allowed, since the reference computes in
                // double precision and rounds only at the end. Alpha gets no such allowance.
                if (diff > 1)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2: got %3 want %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(got, 8, 16)
                                         .arg(want, 8, 16)));
            }
        }
        // The source image is untouched.
        QCOMPARE(image, varied_image());
    }

    // A frame-sized image goes through a table of the per-channel steps and in parallel bands;
    // its tiles, too small for either, through the direct path: both give the same bytes, also
    // for a source in another format, which is converted first.
    void large_image_matches_its_tiles_data() { pipeline_matches_reference_data(); }
    void large_image_matches_its_tiles()
    {
        QFETCH(QVariantMap, fields);
        const ColorAdjustments adjustments = adjusted(fields);
        // Every alpha down the rows and every channel value across the left half; runs of one
        // value, some of them transparent, on the right.
        QImage image(512, 256, argb32());
        // A fixed seed, so that a failure can be repeated.
        std::mt19937 gen(5);
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
            quint32 run = 0;
            for (int x = 0; x < image.width(); ++x) {
                if (x < 256) {
                    // Red and green pass through all 256 values in opposite directions. Blue does
                    // too, in jumps, because 7 has no common factor with 256. With the alpha taken
                    // from `y`, each row holds one alpha.
                    row[x] = qPremultiply(qRgba(x, 255 - x, (x * 7) % 256, y));
                } else {
                    // A new run starts every 8 pixels, and the first one at x = 256, so `run` is
                    // set before it is used. About one run in three is fully transparent. The
                    // shift by 24 keeps the top 8 bits of the generator's 32.
                    if (x % 8 == 0)
                        run = gen() % 3 == 0 ? 0u : qPremultiply(qRgba(gen() >> 24, gen() >> 24, gen() >> 24, gen() >> 24));
                    row[x] = run;
                }
            }
        }
        // A large image with other settings first, so that no table of these settings is kept.
        apply_color_adjustments(solid(300, 300, qRgb(1, 2, 3)), adjusted({{"black_point", 77.5}, {"invert", true}}));
        constexpr int TILE = 64;
        // The tiles are processed before the whole image, so they cannot pick up a table that the
        // large pass with the same settings leaves behind.
        std::vector<QImage> tiles;
        for (int y = 0; y < image.height(); y += TILE)
            for (int x = 0; x < image.width(); x += TILE)
                tiles.push_back(apply_color_adjustments(image.copy(x, y, TILE, TILE), adjustments));
        const QImage whole = apply_color_adjustments(image, adjustments);
        // Compared with the picture after the same trip through straight colour, not with `whole`,
        // so any rounding in the conversions is the same on both sides.
        const QImage straight = image.convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(apply_color_adjustments(straight, adjustments),
                 apply_color_adjustments(straight.convertToFormat(argb32()), adjustments));
        // The loops run in the order in which the tiles were pushed, so a running index finds the
        // matching one: 4 rows of 8 tiles, 32 in all.
        std::size_t index = 0;
        for (int y = 0; y < image.height(); y += TILE)
            for (int x = 0; x < image.width(); x += TILE)
                QCOMPARE(tiles[index++], whole.copy(x, y, TILE, TILE));
    }

    void exact_cases_data()
    {
        QTest::addColumn<QVariantMap>("fields");
        QTest::addColumn<QRgb>("input");
        QTest::addColumn<QRgb>("expected");
        // Factor 0 leaves 127.5 in each channel, which rounds to 128 whatever the input was.
        QTest::newRow("contrast -1 gives 128") << QVariantMap{{"contrast", -1}} << qRgb(10, 200, 255)
                                               << qRgb(128, 128, 128);
        QTest::newRow("temperature on grey") << QVariantMap{{"temperature", 1}} << qRgb(128, 128, 128)
                                             << qRgb(170, 128, 86);
        QTest::newRow("tint on grey") << QVariantMap{{"tint", 1}} << qRgb(128, 128, 128) << qRgb(148, 96, 148);
        QTest::newRow("levels low end") << QVariantMap{{"black_point", 16}, {"white_point", 235}}
                                        << qRgb(16, 235, 16) << qRgb(0, 255, 0);
        // Saturation -1 puts each channel on the luminance, so vibrance has no distance left to
        // enlarge.
        QTest::newRow("desaturated grey ignores vibrance") << QVariantMap{{"saturation", -1}, {"vibrance", 1}}
                                                           << qRgb(100, 100, 100) << qRgb(100, 100, 100);
    }
    void exact_cases()
    {
        QFETCH(QVariantMap, fields);
        QFETCH(QRgb, input);
        QFETCH(QRgb, expected);
        const QImage result = apply_color_adjustments(solid(3, 2, input), adjusted(fields));
        // Reads the last pixel of the last row, which a loop that stops one short would miss.
        QCOMPARE(result.pixel(2, 1), expected);
    }

    void half_transparent_pixel_keeps_alpha()
    {
        const QImage image = solid(2, 2, qRgb(200, 100, 50), 128);
        const QImage result = apply_color_adjustments(image, adjusted({{"invert", true}}));
        const QRgb pixel = result.pixel(0, 0);
        QCOMPARE(qAlpha(pixel), 128);
        // Straight colour inverted, then premultiplied again.
        const QRgb straight = result.convertToFormat(QImage::Format_ARGB32).pixel(0, 0);
        // At alpha 128 one premultiplied level is worth about two straight ones, hence the
        // tolerance. Red 200 is stored as 100, read as 199.2, inverted to 55.8, stored as 28 and
        // read back as about 56 instead of 55.
        QVERIFY(std::abs(qRed(straight) - 55) <= 2);
        QVERIFY(std::abs(qBlue(straight) - 205) <= 2);
        // A fully transparent pixel stays fully transparent.
        const QImage clear = apply_color_adjustments(empty_image(2, 2), adjusted({{"brightness", 1}}));
        QCOMPARE(clear.pixel(1, 1), 0u);
    }

    void analysis_refusals()
    {
        // Seven samples are too few, while eight are enough for the call with "palette" below.
        QVERIFY(!analyze_auto_adjustments(opaque_pixels(7, qRgb(1, 2, 3)), QStringLiteral("levels")));
        QVERIFY(!analyze_auto_adjustments(QImage(), QStringLiteral("levels")));
        // Faint pixels (alpha 8) are not samples.
        QVERIFY(!analyze_auto_adjustments(solid(10, 10, qRgb(255, 0, 0), 8), QStringLiteral("levels")));
        // Tells two outcomes apart: a refusal is an empty optional, whereas this mode succeeds and
        // proposes no changes.
        const auto palette_mode = analyze_auto_adjustments(opaque_pixels(8, qRgb(1, 2, 3)), QStringLiteral("palette"));
        QVERIFY(palette_mode && palette_mode->isEmpty());
    }

    void analysis_values()
    {
        // Half black, half white rows of greys: percentiles 0 and 255, sigma 127.5.
        QImage image = empty_image(100, 10);
        for (int x = 0; x < 100; ++x)
            for (int y = 0; y < 10; ++y)
                image.setPixel(x, y, x < 50 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        // The mode name is accepted with spaces around it and in any case.
        const auto levels = analyze_auto_adjustments(image, QStringLiteral(" Levels "));
        QVERIFY(levels);
        QCOMPARE(levels->keys(), (QStringList{"black_point", "white_point"}));
        QCOMPARE(levels->value("black_point").toDouble(), 0.0);
        QVERIFY(std::abs(levels->value("white_point").toDouble() - 255.0) < 1e-3);
        const auto contrast = analyze_auto_adjustments(image, QStringLiteral("contrast"));
        QCOMPARE(contrast->value("contrast").toDouble(), -0.2);

        // A warm flat image: mean R 200, G 100, B 20.
        const QImage warm = solid(20, 20, qRgb(200, 100, 20));
        const auto balance = analyze_auto_adjustments(warm, QStringLiteral("white_balance"));
        // The strong red asks for a negative temperature, which lowers red and raises blue. Tint
        // compares green with the mean of red and blue: (100 - 110) / 180 is about -0.056.
        QVERIFY(std::abs(balance->value("temperature").toDouble() - (-0.55)) < 1e-9);
        QVERIFY(std::abs(balance->value("tint").toDouble() - (100.0 - 110.0) / 180.0) < 1e-6);
        const auto vibrance = analyze_auto_adjustments(warm, QStringLiteral("saturation"));
        // The saturation of the flat colour is (200 - 20) / 200 = 0.9. (0.34 - 0.9) * 1.45 gives
        // -0.812, which the lower limit turns into -0.3.
        QVERIFY(std::abs(vibrance->value("vibrance").toDouble() - clamp((0.34 - 0.9) * 1.45, -0.3, 0.48)) < 1e-6);
        const auto enhance = analyze_auto_adjustments(warm, QStringLiteral("ENHANCE"));
        QCOMPARE(enhance->size(), 6);

        // Percentiles interpolate between ranks: greys 0..99 once each.
        QImage ramp = empty_image(100, 1);
        for (int x = 0; x < 100; ++x)
            ramp.setPixel(x, 0, qRgb(x, x, x));
        const auto ramp_levels = analyze_auto_adjustments(ramp, QStringLiteral("levels"));
        // With 100 greys the ranks run from 0 to 99, and rank and grey are the same number. One
        // percent of 99 is 0.99, between greys 0 and 1; 99 percent is 98.01.
        QVERIFY(std::abs(ramp_levels->value("black_point").toDouble() - 0.99) < 1e-3);
        QVERIFY(std::abs(ramp_levels->value("white_point").toDouble() - 98.01) < 1e-3);
    }

    void sampling_stride()
    {
        QImage image = empty_image(1920, 1080);
        image.fill(qRgb(5, 5, 5));
        // An image of this size is sampled at every second pixel in both directions, a quarter of
        // its 2,073,600 pixels.
        QCOMPARE(_sample_rgb(image).size(), std::size_t(960 * 540));
    }

    void dominant_palette()
    {
        // Clusters of 50 %, 30 % and 20 % plus a near twin of the largest (distance < 34).
        QImage image = empty_image(100, 10);
        for (int x = 0; x < 100; ++x) {
            // The twin differs by 15 in red and 10 in green, a distance of about 18, so its 5
            // columns join the 45 of the first colour.
            QRgb colour = x < 45 ? qRgb(200, 30, 30) : x < 50 ? qRgb(215, 40, 30)
                        : x < 80 ? qRgb(20, 180, 40) : qRgb(30, 30, 220);
            for (int y = 0; y < 10; ++y)
                image.setPixel(x, y, colour);
        }
        // Ordered by share, largest first, as #AARRGGBB. The merged cluster keeps the colour of
        // its larger part, C8 = 200, and not an average with the twin's 215.
        QCOMPARE(extract_dominant_palette(image, 8), (QStringList{"#FFC81E1E", "#FF14B428", "#FF1E1EDC"}));
        // A request for one colour still returns two.
        QCOMPARE(extract_dominant_palette(image, 1), (QStringList{"#FFC81E1E", "#FF14B428"}));
        QVERIFY(extract_dominant_palette(opaque_pixels(7, qRgb(1, 1, 1))).isEmpty());

        // 40 distinct, far-apart colours: at most 32 are returned.
        QImage many = empty_image(40, 4);
        // `x` is split into base-4 digits, which makes the 40 colours distinct. The closest pairs
        // are 80 apart in one channel, well beyond the merging distance of 34.
        for (int x = 0; x < 40; ++x)
            for (int y = 0; y < 4; ++y)
                many.setPixel(x, y, qRgb((x % 4) * 80, ((x / 4) % 4) * 80, (x / 16) * 120));
        QCOMPARE(extract_dominant_palette(many, 100).size(), 32);
    }
};

// Q_OBJECT in a source file needs the generated moc code in the same translation unit, hence the
// include after the class.
MORVANE_TEST_MAIN(ColourTest)
#include "test_colour.moc"
