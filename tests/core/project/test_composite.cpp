/*
 * Checks the pixels, cache behaviour and refusals of scene rendering through RasterProject:
 * blending, opacities, transforms, camera and background, filters and text. A test builds a small
 * project, paints or writes into it, asks for a composite, frame image, filtered image or text
 * drawing, and compares the result with hand-worked numbers or with a second drawing made another
 * way. QtTest pairs a slot with the `_data` slot of the same name and runs it once for each row.
 * Drawing follows a fixed order: edit_image, write the pixels, mark_dirty. QImage::cacheKey tells
 * a cached image from a fresh one with equal pixels.
 */
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QtTest>

#include <functional>
#include <random>

#include "core/common/image.h"
#include "core/project/raster_project.h"
#include "project_helpers.h"
#include "core/render/layer_filters.h"
#include "core/render/scanline_blend.h"
#include "core/util/errors.h"
#include "support/test_environment.h"

using namespace morvane;

namespace {

// Paints through the editing protocol, as a tool would.
void paint(RasterProject& project, const QString& layer_id, int frame, const QRect& rect, const QColor& colour)
{
    // Source mode replaces what lies under the rectangle, alpha included, so a half-covered colour
    // is stored as given instead of being blended with the old pixels. The painter is ended before
    // mark_dirty, so that the drawing is complete when the project is told of it.
    ImageHandle image = project.edit_image(frame, layer_id);
    QPainter painter(image.get());
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect, colour);
    painter.end();
    project.mark_dirty(frame, layer_id);
}

QString add_raster(RasterProject& project)
{
    // Relies on add_layer making the new layer the active one; its id is read from there.
    project.add_layer();
    return project.scene().active_layer_id();
}

// Holds one pixel's stored channels. The defaulted == serves QCOMPARE, and toString below gives a
// failed comparison readable numbers.
struct Rgba {
    int r, g, b, a;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Reads the stored 32-bit word with no conversion, so the colours stay multiplied by alpha:
// QColor(100, 150, 250, 128) reads back as (50, 75, 125, 128). The cast is valid only for a 32-bit
// image, and x and y must lie inside it.
Rgba premultiplied(const QImage& image, int x, int y)
{
    const QRgb value = reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
    return {qRed(value), qGreen(value), qBlue(value), qAlpha(value)};
}

// QtTest finds this overload through the argument's type and takes ownership of the returned
// buffer, which QTest::toString has allocated for it.
char* toString(const Rgba& c)
{
    return QTest::toString(QStringLiteral("(%1, %2, %3, %4)").arg(c.r).arg(c.g).arg(c.b).arg(c.a));
}

// The bounding box of pixels with any coverage.
QRect ink_box(const QImage& image)
{
    // Starts as a null rectangle, and uniting a null rectangle with a pixel gives that pixel. An
    // image with no coverage therefore returns a null box, for which isEmpty() is true.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) > 0)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Random premultiplied pixels over the whole key, a quarter of them transparent, some opaque.
void paint_noise(RasterProject& project, const QString& layer_id, int frame, unsigned seed)
{
    // The generator's sequence is fixed by the standard for a given seed, so a seed yields the
    // same drawing in every run and a failure can be repeated.
    std::mt19937 gen(seed);
    ImageHandle image = project.edit_image(frame, layer_id);
    for (int y = 0; y < image->height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image->scanLine(y));
        for (int x = 0; x < image->width(); ++x) {
            // The top two bits give 0 to 3 with equal chance: 0 is transparent, 1 opaque, and 2
            // and 3 draw an alpha from 0 to 255.
            const unsigned kind = gen() >> 30;
            const int a = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<int>(gen() >> 24);
            // A premultiplied channel may not exceed its alpha, which the remainder ensures: with
            // alpha 100, a draw of 230 becomes 230 % 101 = 28. At alpha 0 nothing is drawn from
            // the generator.
            const auto channel = [&] { return a == 0 ? 0 : static_cast<int>((gen() >> 24) % (a + 1)); };
            // The three are separate initialisers and so run in order. As arguments of a single
            // call their order would be unspecified, and the noise could differ between compilers.
            const int r = channel(), g = channel(), b = channel();
            line[x] = qRgba(r, g, b, a);
        }
    }
    project.mark_dirty(frame, layer_id);
}

// Six noisy layers: plain, nearly opaque, Multiply, hidden, faint, Screen.
std::vector<QString> noisy_stack(RasterProject& project)
{
    // The ids are collected from the bottom upwards, relying on each added layer landing on top.
    // Callers use the index as the depth in the stack and draw in this order.
    std::vector<QString> ids{project.scene().layers().front().id};
    for (int i = 1; i < 6; ++i)
        ids.push_back(add_raster(project));
    const double opacities[] = {1.0, 0.999, 1.0, 1.0, 0.4, 0.8};
    const char* modes[] = {"Normal", "Normal", "Multiply", "Normal", "Normal", "Screen"};
    // Each layer gets its own seed, 100 to 105, so no two drawings are alike and layers blended in
    // the wrong order would show. Layer 3 is painted as well although it is hidden, so drawing it
    // by mistake would change the result.
    for (int i = 0; i < 6; ++i) {
        paint_noise(project, ids[std::size_t(i)], 0, 100u + unsigned(i));
        project.edit_layer(ids[std::size_t(i)], [&](Layer& layer) {
            layer.opacity = opacities[i];
            layer.blend_mode = QString::fromLatin1(modes[i]);
            layer.visible = i != 3;
        });
    }
    return ids;
}

// Returns a pointer into the scene, not a copy. Callers read later edits through it, and a test
// that adds another layer afterwards looks the layer up again by id.
const Layer* text_layer(RasterProject& project, const QString& text)
{
    // The new text layer is reached through the active id, so add_text_layer has to have made it
    // active. The family is named outright and the box is 200 x 200, so that neither depends on
    // the defaults.
    project.add_text_layer(QPointF(8, 8));
    project.edit_layer(project.scene().active_layer_id(), [&](Layer& layer) {
        layer.text_data.text = text;
        layer.text_data.font_family = QStringLiteral("Liberation Sans");
        layer.text_data.font_size = 20;
        layer.text_data.box_width = 200;
        layer.text_data.box_height = 200;
    });
    return project.scene().layer(project.scene().active_layer_id());
}

} // namespace

// Lets an Rgba travel inside a QVariant, as the data columns need. It specialises a Qt template,
// so it has to stand at global scope and not in the unnamed namespace above.
Q_DECLARE_METATYPE(Rgba)

class CompositeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows give a blend mode, the upper layer's colour and the stored pixel expected over the
    // fixed bottom colour. The numbers are worked per channel on a 0 to 255 scale and rounded.
    void blend_modes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QColor>("top");
        QTest::addColumn<Rgba>("expected");
        // Bottom: opaque (200, 100, 50).
        const QColor top(100, 150, 250);
        // An opaque top in Normal mode replaces the bottom entirely.
        QTest::newRow("normal") << "Normal" << top << Rgba{100, 150, 250, 255};
        // Product over 255: 200 x 100 / 255 = 78.4, 100 x 150 / 255 = 58.8 and 50 x 250 / 255 =
        // 49.0.
        QTest::newRow("multiply") << "Multiply" << top << Rgba{78, 59, 49, 255};
        // Sum less product: 200 + 100 - 78 = 222, 100 + 150 - 59 = 191, 50 + 250 - 49 = 251.
        QTest::newRow("screen") << "Screen" << top << Rgba{222, 191, 251, 255};
        // The bottom channel picks the formula. The bright 200 is screened, 255 - 2 x 55 x 155 /
        // 255 = 188; the darker 100 and 50 are multiplied, 2 x 100 x 150 / 255 = 118 and 2 x 50 x
        // 250 / 255 = 98.
        QTest::newRow("overlay") << "Overlay" << top << Rgba{188, 118, 98, 255};
        // A mode name the renderer does not know falls back to Normal and is not an error.
        QTest::newRow("unknown mode draws normally") << "Dissolve" << top << Rgba{100, 150, 250, 255};
        // Half-covered top (premultiplied 50, 75, 125, 128).
        const QColor half(100, 150, 250, 128);
        // The premultiplied top is added to the part of the bottom that shows through, 127 / 255
        // of it: 50 + 99.6 = 150, 75 + 49.8 = 125, 125 + 24.9 = 150.
        QTest::newRow("normal, half alpha") << "Normal" << half << Rgba{150, 125, 150, 255};
        // The covered part is multiplied and the rest shows through: 50 x 200 / 255 + 200 x 127 /
        // 255 = 39.2 + 99.6, which rounds to 139.
        QTest::newRow("multiply, half alpha") << "Multiply" << half << Rgba{139, 79, 49, 255};
        // A moved layer goes through the painter rather than the scanline blender.
        QTest::newRow("multiply, moved") << "Multiply, moved" << top << Rgba{78, 59, 49, 255};
        // The expected pixel is the one of the unmoved row, so both drawing routes are held to the
        // same result.
        QTest::newRow("overlay, moved") << "Overlay, moved" << top << Rgba{188, 118, 98, 255};
    }
    // Fills both layers completely, so the probed pixel has the two colours over one another even
    // when the upper layer is shifted by (3, 2).
    void blend_modes()
    {
        QFETCH(QString, mode);
        QFETCH(QColor, top);
        QFETCH(Rgba, expected);
        RasterProject project(64, 64);
        const QString bottom = project.scene().layers().front().id;
        paint(project, bottom, 0, QRect(0, 0, 64, 64), QColor(200, 100, 50));
        const QString upper = add_raster(project);
        paint(project, upper, 0, QRect(0, 0, 64, 64), top);
        // The row's text carries two things: the part before the comma is the blend mode, and the
        // ending ", moved" asks for a transform key. "Overlay, moved" thus sets the mode
        // "Overlay".
        const bool moved = mode.endsWith(u", moved");
        project.edit_layer(upper, [&](Layer& r) { r.blend_mode = mode.section(QLatin1Char(','), 0, 0); });
        project.touch_layer(upper);
        if (moved)
            project.set_layer_transform_key(upper, 0, LayerTransformState{3, 2, 1, 1, 0, 1});
        const QImage scene = project.composite(0);
        // The format is compared first because premultiplied() reads the row as 32-bit words. A
        // failed QCOMPARE returns from the test, so the read below is not reached with another
        // format.
        QCOMPARE(scene.format(), argb32());
        QCOMPARE(premultiplied(scene, 20, 20), expected);
    }

    // Shows which opacities belong to effective_layer_opacity (layer, filter strength of "Opacity
    // FX", group) and which come in only while drawing (the keys of the layer and the group).
    void opacities_multiply()
    {
        RasterProject project(64, 64);
        const QString id = project.scene().layers().front().id;
        paint(project, id, 0, QRect(0, 0, 64, 64), Qt::white);
        const QString gid = project.create_group();
        project.assign_layers_to_group({id}, gid);
        project.edit_layer(id, [](Layer& l) {
            l.opacity = 0.5;
            l.filter_name = QStringLiteral("Opacity FX");
            l.filter_strength = 0.5;
        });
        // A reference into the scene, not a copy: the last check of effective_layer_opacity sees
        // the filter strength set to 0 further down through it.
        const Layer& layer = *project.scene().layer(id);
        project.edit_group(gid, [&](LayerGroup& r) { r.opacity = 0.5; });
        project.set_layer_transform_key(id, 0, LayerTransformState{0, 0, 1, 1, 0, 0.8});
        project.set_group_transform_key(gid, 0, LayerTransformState{0, 0, 1, 1, 0, 0.5});
        // 0.5 for the layer x 0.5 for the filter x 0.5 for the group = 0.125. The 0.8 and 0.5 in
        // the transform keys are not part of it.
        QCOMPARE(project.scene().effective_layer_opacity(layer), 0.125);
        // 0.125 x 0.8 x 0.5 = 0.05 of full coverage.
        const int alpha = premultiplied(project.composite(0), 5, 5).a;
        // 0.05 x 255 = 12.75, hence 13. The margin of 2 takes up the rounding at each step.
        QVERIFY2(qAbs(alpha - 13) <= 2, qPrintable(QString::number(alpha))); // Qt steps opacity in 1/256

        // A key with opacity 0 hides the layer even though its effective opacity is still 0.125.
        project.set_layer_transform_key(id, 0, LayerTransformState{0, 0, 1, 1, 0, 0.0});
        QCOMPARE(premultiplied(project.composite(0), 5, 5).a, 0);
        // Puts the layer's key back to the default state first, so that the empty result below can
        // come only from the effective opacity.
        project.set_layer_transform_key(id, 0, LayerTransformState{});
        // Effective opacity 0: skipped although the track says 1.
        project.edit_layer(id, [](Layer& l) { l.filter_strength = 0.0; });
        QCOMPARE(project.scene().effective_layer_opacity(layer), 0.0);
        QCOMPARE(premultiplied(project.composite(0), 5, 5).a, 0);
    }

    void layer_selection()
    {
        // Three layers are drawn apart from one another so that one pixel tells whether a layer
        // was used: a red square at x 0 to 7, a green one at x 8 to 15, and text from (20, 20).
        RasterProject project(64, 64);
        project.set_frame_range(project.scene().frame_start(), 20);
        const QString early = project.scene().layers().front().id;
        paint(project, early, 0, QRect(0, 0, 8, 8), Qt::red);
        // Set before the layer is added, since a new layer gets its first key at the current
        // frame.
        project.set_current_frame(10);
        const QString late = add_raster(project); // keyed at frame 10 only
        paint(project, late, 10, QRect(8, 0, 8, 8), Qt::green);
        const Layer* text = text_layer(project, QStringLiteral("Hi"));
        project.edit_layer(text->id, [](Layer& l) {
            l.text_data.x = 20;
            l.text_data.y = 20;
        });
        project.touch_layer(text->id);
        project.edit_layer(early, [&](Layer& r) { r.reference = true; });
        project.set_active_layer(late);

        const auto drawn = [&](const QImage& scene, int x, int y) { return qAlpha(scene.pixel(x, y)) > 0; };
        // Frame 9 has no key of its own on the early layer, so its drawing from frame 0 is held
        // there. The late layer has nothing to hold before frame 10.
        QImage at9 = project.composite(9);
        QVERIFY(drawn(at9, 2, 2));
        QVERIFY(!drawn(at9, 10, 2)); // first key at 10
        QVERIFY(!ink_box(at9.copy(16, 16, 48, 48)).isEmpty()); // text on every frame
        QImage at10 = project.composite(10);
        QVERIFY(drawn(at10, 10, 2));
        // The fifth argument set to false leaves text layers out. The area from (16, 16) on
        // contains nothing but text, so it has to come out empty.
        QVERIFY(ink_box(project.composite(10, 1.0, std::nullopt, QStringLiteral("all"), false)
                            .copy(16, 16, 48, 48))
                    .isEmpty());
        // "reference" keeps the layers flagged as reference, here the early one; "current" keeps
        // the active layer, here the late one.
        const QImage reference = project.composite(10, 1.0, std::nullopt, QStringLiteral("reference"));
        QVERIFY(drawn(reference, 2, 2));
        QVERIFY(!drawn(reference, 10, 2));
        const QImage current = project.composite(10, 1.0, std::nullopt, QStringLiteral("current"));
        QVERIFY(!drawn(current, 2, 2));
        QVERIFY(drawn(current, 10, 2));
        // Hidden after it was drawn and cached at this frame, so this also needs the earlier
        // composite of frame 10 to be dropped.
        project.edit_layer(early, [&](Layer& r) { r.visible = false; });
        project.touch_layer(early);
        QVERIFY(!drawn(project.composite(10), 2, 2));
    }

    void transforms_act_about_the_centre_layer_first()
    {
        // The ink covers x 32 to 33 and y 30 to 33, with its left edge on the canvas centre, where
        // scaling alone leaves that edge in place and only the order of the two steps moves it.
        RasterProject project(64, 64);
        const QString id = project.scene().layers().front().id;
        paint(project, id, 0, QRect(32, 30, 2, 4), Qt::black);
        const QString gid = project.create_group();
        project.assign_layers_to_group({id}, gid);
        project.set_layer_transform_key(id, 0, LayerTransformState{8, 0, 1, 1, 0, 1});
        project.set_group_transform_key(gid, 0, LayerTransformState{0, 0, 2, 1, 0, 1});
        // x: 32 -> 40 by the layer, then 32 + 2 (40 - 32) = 48 by the group; the other order
        // would give 40.
        const QImage scene = project.composite(0);
        // The two columns become four, x 48 to 51. Scaling first would put them at 40 to 43, which
        // the probe at 42 rules out; the probe at 33 rules out an unmoved drawing.
        QCOMPARE(qAlpha(scene.pixel(49, 31)), 255);
        QCOMPARE(qAlpha(scene.pixel(50, 31)), 255);
        QCOMPARE(qAlpha(scene.pixel(42, 31)), 0);
        QCOMPARE(qAlpha(scene.pixel(33, 31)), 0);

        // Scale and rectangle: the canvas (32, 24)..(64, 40) at half size.
        const QImage part = project.composite(0, 0.5, QRect(32, 24, 32, 16));
        QCOMPARE(part.size(), QSize(16, 8));
        // From the part's corner at half size: x (48 - 32) / 2 = 8 and y (30 - 24) / 2 = 3, with
        // the 4 x 4 ink reduced to 2 x 2.
        QCOMPARE(ink_box(part), QRect(8, 3, 2, 2));
        // A rectangle wholly outside the canvas gives a null image, not a transparent one.
        QVERIFY(project.composite(0, 1.0, QRect(100, 100, 10, 10)).isNull());
        QCOMPARE(project.composite(0, 100.0, QRect(0, 0, 8, 8)).size(), QSize(32, 32)); // scale clamped to 4
    }

    // Previews are composited at their own scale; what they show is what the painter draws of
    // each layer scaled, to the bit, whichever way the renderer gets there.
    void preview_composite_is_the_painters_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("scale");
        // The sides are odd, so the scaled size is not whole, for example 641 x 0.5 = 320.5. The
        // edge pixels then depend on how positions are rounded.
        for (const double scale : {0.22, 0.3405, 0.5})
            QTest::addRow("641x359 at %g", scale) << QSize(641, 359) << scale;
        QTest::addRow("onion scale") << QSize(320, 180) << 0.5;
    }
    void preview_composite_is_the_painters()
    {
        QFETCH(QSize, size);
        QFETCH(double, scale);
        RasterProject project(size.width(), size.height());
        const std::vector<QString> ids = noisy_stack(project);
        const QImage scene = project.composite(0, scale);

        // Takes the size the renderer chose, so the comparison is about pixels. The size itself is
        // not worked out here.
        QImage expected = empty_image(scene.width(), scene.height());
        QPainter painter(&expected);
        for (const QString& id : ids) {
            const Layer& layer = *project.scene().layer(id);
            if (!layer.visible)
                continue;
            // Opacity, mode and scale are set afresh for each layer. Without the save and restore
            // the scale would multiply from layer to layer.
            painter.save();
            painter.setOpacity(layer.opacity);
            painter.setCompositionMode(blend_composition_mode(layer.blend_mode));
            painter.scale(scale, scale);
            // No smooth-transform hint is set, so the painter picks single source pixels instead
            // of averaging. The renderer has to pick the same ones for the images to be equal.
            painter.drawImage(QPointF(0, 0), project.decode(0, id));
            painter.restore();
        }
        painter.end();
        QCOMPARE(scene, expected);
    }

    void split_stack_adds_up_to_the_composite_data()
    {
        // `painted` is an index into noisy_stack, counted from the bottom. `shown` is false for
        // the hidden layer, whose split has no entry of its own.
        QTest::addColumn<int>("painted");
        QTest::addColumn<bool>("shown");
        QTest::newRow("bottom layer") << 0 << true;
        QTest::newRow("nearly opaque layer") << 1 << true;
        QTest::newRow("multiply layer") << 2 << true;
        QTest::newRow("hidden layer") << 3 << false;
        QTest::newRow("top layer") << 5 << true;
    }
    // Puts a composite together by hand the way a caller with its own pixels for one layer would:
    // the layers below, then that layer, then the layers above.
    void split_stack_adds_up_to_the_composite()
    {
        QFETCH(int, painted);
        QFETCH(bool, shown);
        RasterProject project(160, 90);
        const std::vector<QString> ids = noisy_stack(project);
        const QString id = ids[std::size_t(painted)];
        // For a hidden layer the split still succeeds and gives what is below and above; only its
        // `layer` stays empty.
        const std::optional<SceneRenderer::StackSplit> split = project.split_stack(0, id);
        QVERIFY(split);
        QCOMPARE(split->layer.has_value(), shown);

        // Starts away from the origin and has odd sides, so blending limited to a rectangle is
        // tested away from the image's edges.
        const QRect area(13, 7, 101, 67);
        QImage ours = empty_image(160, 90);
        QVERIFY(blend_stack(ours, split->below, area));
        std::vector<BlendInput> rest;
        // The split supplies the layer's mode and opacity, and the caller supplies the image. The
        // layer has to come before the ones above it, because blending runs in the order of the
        // list.
        if (split->layer)
            rest.push_back(BlendInput{project.decode(0, id), split->layer->mode, split->layer->opacity});
        rest.insert(rest.end(), split->above.begin(), split->above.end());
        QVERIFY(blend_stack(ours, rest, area));
        // Only the area is compared, since nothing was blended outside it and `ours` is still
        // empty there.
        QCOMPARE(ours.copy(area), project.composite(0).copy(area));
    }

    // A split is only given when blending its parts one after another would equal the full
    // composite. Otherwise an empty optional tells the caller to draw the whole frame.
    void split_stack_refuses_what_it_cannot_add_up()
    {
        RasterProject project(64, 64);
        const std::vector<QString> ids = noisy_stack(project);
        // An unknown layer id is refused in the same way, without an exception.
        QVERIFY(!project.split_stack(0, QStringLiteral("no such layer")));
        // A moved layer is drawn by the painter on its own.
        project.set_layer_transform_key(ids[4], 0, LayerTransformState{3, 2, 1, 1, 0, 1});
        // One moved layer rules out the split for every layer asked about here, not only for
        // itself: layer 1 is refused because of layer 4.
        QVERIFY(!project.split_stack(0, ids[1]));
        QVERIFY(!project.split_stack(0, ids[4]));
        // A key in the default state moves nothing, so the split is possible again although the
        // key is still there.
        project.set_layer_transform_key(ids[4], 0, LayerTransformState{});
        QVERIFY(project.split_stack(0, ids[1]));
        // A filtered layer is left to the full composite unless its filter is bypassed.
        project.edit_layer(ids[1], [](Layer& l) { l.filter_name = QStringLiteral("Blur"); });
        QVERIFY(!project.split_stack(0, ids[1]));
        // The third argument lists layers whose filter is bypassed. With its filter out of play
        // the layer can be blended directly again.
        QVERIFY(project.split_stack(0, ids[1], QStringList{ids[1]}));
    }

    // Covers what frame_image adds to a composite: the background colour and the camera. The ink
    // lies at 30 to 33 both ways, and red tells black ink (0) from the background (10).
    void frame_image_background_and_camera()
    {
        RasterProject project(64, 64);
        const QString id = project.scene().layers().front().id;
        paint(project, id, 0, QRect(30, 30, 4, 4), Qt::black);
        project.set_background(QColor(10, 20, 30));
        project.set_camera_key(0, CameraState{10, 0, 1, 0});
        QImage frame = project.frame_image(0);
        QCOMPARE(premultiplied(frame, 0, 0), (Rgba{10, 20, 30, 255}));
        QCOMPARE(ink_box(frame), QRect(0, 0, 64, 64));
        // The camera's 10 moves the ink to x 40 to 43, so 41 is black and the old place at 31
        // shows the background.
        QCOMPARE(qRed(frame.pixel(41, 31)), 0); // panned by 10
        QCOMPARE(qRed(frame.pixel(31, 31)), 10);

        const QImage half = project.frame_image(0, 0.5);
        QCOMPARE(half.size(), QSize(32, 32));
        // In canvas units the ink lands at 40 / 2 = 20 and 30 / 2 = 15. A shift by 10 output
        // pixels would put it at x 25 instead.
        QCOMPARE(qRed(half.pixel(20, 15)), 0); // the camera acts in canvas units

        // With the camera switched off the key stays in the project but has no effect, and the ink
        // is back at 31.
        test::edit_settings(project, [](SceneSettings& s) { s.camera_enabled = false; });
        frame = project.frame_image(0);
        QCOMPARE(qRed(frame.pixel(31, 31)), 0);

        // An invalid colour leaves the stored one alone, (10, 20, 30) being #0A141E, while the
        // second argument turns transparency on.
        project.set_background(QColor(), true);
        QCOMPARE(project.scene().background_color, QStringLiteral("#0A141E"));
        QCOMPARE(qAlpha(project.frame_image(0).pixel(0, 0)), 0);
        // The flag true paints the background in spite of the transparency setting. Exporting does
        // so by default and needs false to keep the frame transparent.
        QCOMPARE(premultiplied(project.frame_image(0, 1.0, true), 0, 0), (Rgba{10, 20, 30, 255}));
        QCOMPARE(premultiplied(project.export_frame_image(0), 0, 0), (Rgba{10, 20, 30, 255}));
        QCOMPARE(qAlpha(project.export_frame_image(0, false).pixel(0, 0)), 0);
    }

    // Colours are stored in upper-case hex. A call with an invalid colour keeps the stored one but
    // still marks the scene as modified.
    void set_background()
    {
        RasterProject project(64, 64);
        project.set_background(QColor(QStringLiteral("#abcdef")));
        QCOMPARE(project.scene().background_color, QStringLiteral("#ABCDEF"));
        QVERIFY(!project.scene().transparent_background);
        project.set_modified(false);
        project.set_background(QColor());
        QCOMPARE(project.scene().background_color, QStringLiteral("#ABCDEF"));
        QVERIFY(project.scene().modified);
    }

    // Sets length, playback end and background in one call. Listeners hear of it once, not once
    // for each value, and the scene stays unmodified.
    void new_scene_is_set_up_unmodified()
    {
        RasterProject project(64, 64);
        project.set_modified(false);
        int notices = 0;
        project.add_change_listener([&](const ProjectChange&) { ++notices; });
        project.set_up_new_scene(48, QColor(QStringLiteral("#102030")), true);
        QCOMPARE(notices, 1);
        QVERIFY(!project.scene().modified);
        QCOMPARE(project.scene().frame_end(), 48);
        QCOMPARE(project.scene().playback_end(), 48);
        QCOMPARE(project.scene().background_color, QStringLiteral("#102030"));
        QVERIFY(project.scene().transparent_background);
    }

    // Uses cacheKey as identity: copies of one cached image share the key, while a new rendering
    // has another even if its pixels are equal.
    void scene_cache_use()
    {
        RasterProject project(64, 64);
        const QString id = project.scene().layers().front().id;
        paint(project, id, 0, QRect(0, 0, 8, 8), Qt::red);
        const QImage first = project.composite(0);
        QCOMPARE(project.composite(0).cacheKey(), first.cacheKey());
        // Noted before the special requests below, so that the later comparison shows none of them
        // added an entry.
        const std::size_t entries = project.renderer().scene_cache().size();
        // Giving a rectangle bypasses the cache even when it covers the whole canvas: the pixels
        // are the same, the image is a new one.
        const QImage explicit_rect = project.composite(0, 1.0, QRect(0, 0, 64, 64));
        QVERIFY(explicit_rect.cacheKey() != first.cacheKey());
        QCOMPARE(explicit_rect, first);
        // A list of bypassed layers keeps a request out of the cache too, even where it changes
        // nothing: here the layer has no filter, and below the list names an id that is not in the
        // scene.
        QVERIFY(project.composite(0, 1.0, std::nullopt, QStringLiteral("all"), true, QStringList{id}).cacheKey()
                != first.cacheKey());
        QVERIFY(project.composite(0, 1.0, std::nullopt, QStringLiteral("all"), true, QStringList{QStringLiteral("x")})
                    .cacheKey()
                != first.cacheKey());
        QCOMPARE(project.renderer().scene_cache().size(), entries);
        // The finished frame is cached too, and follows a new composite.
        const QImage output = project.frame_image(0);
        QCOMPARE(project.frame_image(0).cacheKey(), output.cacheKey());

        // A caller painting on a returned image paints on its own copy.
        QImage mine = project.composite(0);
        // QImage shares its pixels until one holder writes. The fill gives `mine` its own copy, so
        // the cached image still has nothing at (20, 20), outside the 8 x 8 square.
        mine.fill(Qt::blue);
        QCOMPARE(project.composite(0).pixel(20, 20), QColor(Qt::transparent).rgba());
    }

    // Rows hold a change to run on the project and whether the picture differs afterwards. Where
    // it does not, the image still has to be rendered anew.
    void scene_cache_invalidation_data()
    {
        QTest::addColumn<std::function<void(RasterProject&)>>("change");
        QTest::addColumn<bool>("pixels_change");
        using Change = std::function<void(RasterProject&)>;
        // QtTest checks row values against the column's exact type, so the lambdas are wrapped in
        // the std::function type before they are streamed.
        QTest::newRow("stroke") << Change([](RasterProject& p) {
            paint(p, p.scene().layers().front().id, 0, QRect(20, 20, 4, 4), Qt::green);
        }) << true;
        QTest::newRow("layer field and touch") << Change([](RasterProject& p) {
            p.edit_layer(p.scene().layers().front().id, [&](Layer& r) { r.opacity = 0.5; });
            p.touch_layer(p.scene().layers().front().id);
        }) << true;
        // Only edit_group is called here, so it has to make the cached composite out of date by
        // itself.
        QTest::newRow("group field and touch") << Change([](RasterProject& p) {
            p.edit_group(p.scene().groups().front().id, [](LayerGroup& g) { g.opacity = 0.5; });
        }) << true;
        QTest::newRow("group transform key") << Change([](RasterProject& p) {
            p.set_group_transform_key(p.scene().groups().front().id, 0, LayerTransformState{5, 0, 1, 1, 0, 1});
        }) << true;
        // Gives frame 3 a key of its own. Until then it held the drawing of frame 0, which the new
        // key no longer shows.
        QTest::newRow("new key") << Change([](RasterProject& p) {
            p.set_current_frame(0);
            p.set_frame_range(p.scene().frame_start(), 10);
            const QString id = p.scene().layers().front().id;
            p.edit_image(3, id);
            p.mark_dirty(3, id, false);
        }) << true;
        QTest::newRow("memory level") << Change([](RasterProject& p) { p.set_memory_pressure(QString::fromLatin1(PRESSURE_CONSTRAINED)); })
                                      << false;
        QTest::newRow("colour preview") << Change([](RasterProject& p) { p.set_colour_preview(true, QStringLiteral("x")); })
                                        << false;
    }
    // Composites the same frame before and after the change: the key has to differ each time, the
    // pixels only where the row says so.
    void scene_cache_invalidation()
    {
        QFETCH(std::function<void(RasterProject&)>, change);
        QFETCH(bool, pixels_change);
        RasterProject project(64, 64);
        const QString id = project.scene().layers().front().id;
        paint(project, id, 0, QRect(0, 0, 8, 8), Qt::red);
        // The group rows change groups().front(), so a group holding the painted layer has to
        // exist before the change runs.
        project.assign_layers_to_group({id}, project.create_group());
        // Frame 3 has no key at first and shows the drawing held from frame 0. The stroke made on
        // frame 0 therefore has to reach a composite of another frame.
        const int frame = 3;
        project.set_frame_range(project.scene().frame_start(), 10);
        const QImage before = project.composite(frame);
        change(project);
        const QImage after = project.composite(frame);
        QVERIFY(after.cacheKey() != before.cacheKey());
        QCOMPARE(after != before, pixels_change);
    }

    // While a live edit lasts, every composite is made from the current pixels and nothing is
    // stored; caching resumes once it ends.
    void live_edit_shows_strokes_without_caching()
    {
        RasterProject project(64, 64);
        const QString id = project.scene().layers().front().id;
        // Puts an entry in the cache before the edit begins. The count of 0 further down shows
        // that this one has gone too.
        project.composite(0);
        project.begin_live_edit(0, id);
        const int revision = project.scene().layers().front().revision;
        paint(project, id, 0, QRect(0, 0, 4, 4), Qt::red);
        // The revision stands still during the edit, so it cannot be what tells the renderer that
        // the pixels have changed.
        QCOMPARE(project.scene().layers().front().revision, revision); // no touch during the edit
        QCOMPARE(qAlpha(project.composite(0).pixel(1, 1)), 255);
        paint(project, id, 0, QRect(10, 0, 4, 4), Qt::red);
        QCOMPARE(qAlpha(project.composite(0).pixel(11, 1)), 255);
        QCOMPARE(project.renderer().scene_cache().size(), std::size_t(0));
        project.end_live_edit(0, id);
        QCOMPARE(qAlpha(project.composite(0).pixel(11, 1)), 255);
        QCOMPARE(project.renderer().scene_cache().size(), std::size_t(1));
    }

    // A stroke on a layer whose image passes a filter or colour adjustments shows while it lasts,
    // and no repaint during it leaves a cache entry that no later request can hit.
    void live_edit_through_filters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<double>("gamma");
        // Each row leaves the other setting neutral, so the filter and the colour adjustments are
        // each tested on their own.
        QTest::newRow("colour tint") << "Color Tint" << 1.0;
        QTest::newRow("colour adjustments") << "None" << 2.0;
    }
    void live_edit_through_filters()
    {
        QFETCH(QString, filter);
        QFETCH(double, gamma);
        RasterProject project(64, 64);
        // On an opaque background every pixel of frame_image has alpha 255, and the strokes below
        // could not be told from it.
        test::edit_settings(project, [](SceneSettings& s) { s.transparent_background = true; });
        const QString id = project.scene().layers().front().id;
        QVERIFY(project.edit_layer(id, [&](Layer& layer) {
            layer.filter_name = filter;
            layer.color_adjustments.gamma = gamma;
        }));
        paint(project, id, 0, QRect(0, 0, 4, 4), Qt::red);
        // Fills the caches before the sizes are noted, so that the edit is measured against a
        // project already drawn once.
        project.frame_image(0);
        const std::size_t scene_entries = project.renderer().scene_cache().size();
        const std::size_t filter_entries = project.renderer().filter_cache().size();

        project.begin_live_edit(0, id);
        // The pieces start at x 10, 20 and 30. Each is looked for right after it is painted, so an
        // image left from the piece before would fail.
        for (int piece = 0; piece < 3; ++piece) {
            const int x = 10 + piece * 10;
            paint(project, id, 0, QRect(x, 0, 4, 4), Qt::red);
            QCOMPARE(qAlpha(project.frame_image(0, 1.0, false).pixel(x + 1, 1)), 255);
            QCOMPARE(qAlpha(project.composite(0).pixel(x + 1, 1)), 255);
        }
        // At most, not equal: beginning the edit may drop entries, but the repaints must not leave
        // more than there were.
        QVERIFY(project.renderer().scene_cache().size() <= scene_entries);
        QVERIFY(project.renderer().filter_cache().size() <= filter_entries);
        // The last piece, at x 30 to 33, has to be in the stored drawing after the edit and not
        // only in the live picture.
        project.end_live_edit(0, id);
        QCOMPARE(qAlpha(project.composite(0).pixel(31, 1)), 255);
    }

    // An image above the cache's byte limit is returned to the caller but not kept. The small 480
    // x 270 entry is gone afterwards as well.
    void oversized_entries_are_not_retained()
    {
        RasterProject project(1920, 1080);
        project.set_memory_pressure(QStringLiteral("critical"));
        project.composite(0, 0.25);
        QCOMPARE(project.renderer().scene_cache().size(), std::size_t(1));
        const QImage big = project.composite(0, 2.0); // 3840 x 2160 x 4 bytes > 24 MiB
        QCOMPARE(big.size(), QSize(3840, 2160));
        QCOMPARE(project.renderer().scene_cache().size(), std::size_t(0));
    }

    void cache_bounds_follow_the_memory_setting_data()
    {
        // The last three columns are the greatest number of entries each cache may hold. Where
        // low-memory mode and a pressure level meet, the filter cache shows the tighter one: 4,
        // not 8.
        QTest::addColumn<bool>("low_memory");
        QTest::addColumn<QString>("pressure");
        QTest::addColumn<int>("scene");
        QTest::addColumn<int>("text");
        QTest::addColumn<int>("filter");
        QTest::newRow("normal") << false << QString::fromLatin1(PRESSURE_NORMAL) << 16 << 24 << 24;
        QTest::newRow("low-memory mode") << true << QString::fromLatin1(PRESSURE_NORMAL) << 4 << 6 << 8;
        QTest::newRow("constrained") << true << QString::fromLatin1(PRESSURE_CONSTRAINED) << 4 << 6 << 4;
        QTest::newRow("critical") << false << QString::fromLatin1(PRESSURE_CRITICAL) << 2 << 3 << 2;
    }
    // Sends each cache more distinct requests than it may hold, so its size at the end is the
    // bound itself.
    void cache_bounds_follow_the_memory_setting()
    {
        QFETCH(bool, low_memory);
        QFETCH(QString, pressure);
        QFETCH(int, scene);
        QFETCH(int, text);
        QFETCH(int, filter);
        RasterProject project(64, 64);
        const QString id = project.scene().layers().front().id;
        paint(project, id, 0, QRect(0, 0, 8, 8), Qt::red);
        // Switched after the project was made, as the settings and the health check do.
        project.set_low_memory_mode(low_memory);
        project.set_memory_pressure(pressure);
        // Gives 30 different scales from 0.05 to 1.5. Thirty is more than the largest bound, 24,
        // so every cache is filled to its limit.
        const auto scale = [](int i) { return 0.05 * (i + 1); };
        for (int i = 0; i < 30; ++i)
            project.composite(0, scale(i));
        QCOMPARE(static_cast<int>(project.renderer().scene_cache().size()), scene);

        const Layer* words = text_layer(project, QStringLiteral("Hi"));
        for (int i = 0; i < 30; ++i)
            project.render_text_layer(*words, scale(i));
        QCOMPARE(static_cast<int>(project.renderer().text_cache().size()), text);

        // Looked up by id after the text layer was added, and read again in the loop below once
        // the filter has been set on it.
        const Layer& blurred = *project.scene().layer(id);
        project.edit_layer(blurred.id, [&](Layer& l) { l.filter_name = QStringLiteral("Blur"); });
        project.touch_layer(id);
        // The same drawing is filtered each time and only the source frame differs, which is
        // enough to make 30 separate entries.
        const QImage drawing = project.decode(0, id);
        for (int i = 0; i < 30; ++i)
            project.filtered_image(drawing, blurred, i);
        QCOMPARE(static_cast<int>(project.renderer().filter_cache().size()), filter);
    }

    void filters_take_effect_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QPoint>("probe");
        QTest::addColumn<bool>("changed");
        // Fixture: an opaque grey square (24, 24)..(40, 40) on 64 x 64.
        QTest::newRow("None") << "None" << QPoint(20, 32) << false;
        // The probe lies three pixels left of the square, where there is nothing unless the filter
        // spreads the ink.
        QTest::newRow("Blur spreads") << "Blur" << QPoint(21, 32) << true;
        QTest::newRow("Glow spreads") << "Glow" << QPoint(21, 32) << true;
        // The square ends at 39 both ways, so (42, 42) is reached only by something falling to the
        // right and down.
        QTest::newRow("Shadow falls right and down") << "Shadow" << QPoint(42, 42) << true;
        QTest::newRow("Opacity FX lowers coverage") << "Opacity FX" << QPoint(32, 32) << true;
        QTest::newRow("Color Tint colours covered") << "Color Tint" << QPoint(32, 32) << true;
        QTest::newRow("Color Tint leaves empty") << "Color Tint" << QPoint(10, 10) << false;
        QTest::newRow("Noise") << "Noise" << QPoint(32, 32) << true;
        // Probes the square's edge, because inside an even grey there is no contrast to sharpen.
        QTest::newRow("Line Sharpen") << "Line Sharpen" << QPoint(24, 32) << true;
        QTest::newRow("unknown filter") << "Sparkle" << QPoint(32, 32) << false;
    }
    // Compares one pixel of the composite before and after the filter is set; strength 0.7 and
    // pure red are the same for all rows.
    void filters_take_effect()
    {
        QFETCH(QString, filter);
        QFETCH(QPoint, probe);
        QFETCH(bool, changed);
        RasterProject project(64, 64);
        const QString id = project.scene().layers().front().id;
        paint(project, id, 0, QRect(24, 24, 16, 16), QColor(128, 128, 128));
        const QRgb plain = project.composite(0).pixel(probe);
        // A deep copy on purpose. A shared image could change together with the stored drawing,
        // and the last comparison would then prove nothing.
        const QImage drawing = project.decode(0, id).copy();
        const Layer& layer = project.scene().layers().front();
        project.edit_layer(layer.id, [&](Layer& l) { l.filter_name = filter; });
        project.edit_layer(layer.id, [&](Layer& l) { l.filter_strength = 0.7; });
        project.edit_layer(layer.id, [&](Layer& l) { l.filter_color = QStringLiteral("#FF0000"); });
        project.touch_layer(id);
        const QImage filtered = project.composite(0);
        QCOMPARE(filtered.pixel(probe) != plain, changed);
        // The stored drawing is never painted on.
        QCOMPARE(project.decode(0, id), drawing);
    }

    // Follows one layer through filtered_image: untouched, adjusted and filtered, taken from the
    // cache, and dropped from it by a touch.
    void filter_pipeline_and_cache()
    {
        RasterProject project(64, 64);
        const QString id = project.scene().layers().front().id;
        paint(project, id, 0, QRect(24, 24, 16, 16), Qt::white);
        const Layer& layer = project.scene().layers().front();
        const QImage drawing = project.decode(0, id);
        // Neither filter nor adjustments: the image itself, nothing cached.
        QCOMPARE(project.filtered_image(drawing, layer, 0).cacheKey(), drawing.cacheKey());
        QCOMPARE(project.renderer().filter_cache().size(), std::size_t(0));
        // A null drawing gives a null image, even with nothing to apply.
        QVERIFY(project.filtered_image(QImage(), layer, 0).isNull());

        // Adjustments first, then the filter: inverted white is black, then tinted.
        project.edit_layer(layer.id, [&](Layer& l) { l.color_adjustments.invert = true; });
        project.edit_layer(layer.id, [&](Layer& l) { l.filter_name = QStringLiteral("Color Tint"); });
        project.edit_layer(layer.id, [&](Layer& l) { l.filter_strength = 1.0; });
        project.edit_layer(layer.id, [&](Layer& l) { l.filter_color = QStringLiteral("#0000FF"); });
        project.touch_layer(id);
        // The order shows in the result. Tinting first would turn the white towards blue and the
        // inversion would then turn it towards yellow, with red high instead of 0.
        const QImage result = project.filtered_image(drawing, layer, 0);
        const QColor centre = result.pixelColor(32, 32);
        QCOMPARE(centre.red(), 0);
        QVERIFY(centre.blue() > 200);
        // The drawing passed in is still white, so the filter has worked on its own copy.
        QCOMPARE(qRed(drawing.pixel(32, 32)), 255);
        QCOMPARE(project.filtered_image(drawing, layer, 0).cacheKey(), result.cacheKey());
        QCOMPARE(project.renderer().filter_cache().size(), std::size_t(1));
        // The source frame is part of the cache's key, so the same drawing asked for at frame 1 is
        // a second entry.
        QVERIFY(project.filtered_image(drawing, layer, 1).cacheKey() != result.cacheKey()); // source frame
        // Touching the layer drops its entries for both frames, not only the latest one.
        project.touch_layer(id);
        QCOMPARE(project.renderer().filter_cache().size(), std::size_t(0));

        // Blur at strength 0 leaves the pixels as they were.
        project.edit_layer(layer.id, [&](Layer& l) { l.color_adjustments = {}; });
        project.edit_layer(layer.id, [&](Layer& l) { l.filter_name = QStringLiteral("Blur"); });
        project.edit_layer(layer.id, [&](Layer& l) { l.filter_strength = 0.0; });
        project.touch_layer(id);
        QCOMPARE(project.filtered_image(drawing, layer, 0), drawing);
    }

    // While an adjustment is being tried out, one layer can be drawn in a quicker preview. Full
    // and preview results must not stand in for each other, so turning the preview on or off for a
    // layer drops its entries.
    void colour_preview_reduces_and_drops_entries()
    {
        RasterProject project(1920, 1080);
        const QString id = project.scene().layers().front().id;
        paint(project, id, 0, QRect(0, 0, 960, 1080), Qt::white);
        const Layer& layer = project.scene().layers().front();
        project.edit_layer(layer.id, [&](Layer& l) { l.color_adjustments.brightness = -0.5; });
        project.touch_layer(id);
        const QImage drawing = project.decode(0, id);
        // Leaves one full-quality entry in the cache, which starting the preview then has to
        // remove.
        const QImage full = project.filtered_image(drawing, layer, 0);

        project.set_colour_preview(true, id);
        QCOMPARE(project.scene().colour_preview_layer_id(), id);
        QCOMPARE(project.renderer().filter_cache().size(), std::size_t(0));
        const QImage preview = project.filtered_image(drawing, layer, 0);
        // However the preview is worked out, it comes back in the drawing's own size and format,
        // so callers can use it in place of the full result.
        QCOMPARE(preview.size(), drawing.size());
        QCOMPARE(preview.format(), argb32());
        QVERIFY(preview.cacheKey() != full.cacheKey());
        // Both probes keep well away from the edge at x 960, where a reduced preview may differ:
        // 100 is deep in the white half, 1500 deep in the empty one.
        QCOMPARE(preview.pixel(100, 100), full.pixel(100, 100));
        QCOMPARE(qAlpha(preview.pixel(1500, 100)), 0);

        project.set_colour_preview(true, id); // no change: entries stay
        QCOMPARE(project.renderer().filter_cache().size(), std::size_t(1));
        // The entry that stays is this layer's preview. It goes two steps later, when the preview
        // returns to this layer.
        project.set_colour_preview(true, QStringLiteral("other"));
        QCOMPARE(project.renderer().filter_cache().size(), std::size_t(1)); // the other layer's entries only
        project.set_colour_preview(true, id);
        QCOMPARE(project.renderer().filter_cache().size(), std::size_t(0));
        // Makes an entry again, so that switching the preview off has something to drop.
        project.filtered_image(drawing, layer, 0);
        project.set_colour_preview(false);
        QVERIFY(!project.scene().colour_preview_active());
        QVERIFY(project.scene().colour_preview_layer_id().isEmpty());
        QCOMPARE(project.renderer().filter_cache().size(), std::size_t(0));
    }

    // --- Text -----------------------------------------------------------------------
    void text_lines_data()
    {
        // Each kind of line break counts once, "\r\n" included. A break at the very end opens no
        // further line, while an empty line between two others is kept.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("line feed") << "ab\ncd" << QStringList{"ab", "cd"};
        QTest::newRow("carriage return and pair") << "a\rb\r\nc" << QStringList{"a", "b", "c"};
        QTest::newRow("unicode separators") << QStringLiteral("a\u2028b\u2029c") << QStringList{"a", "b", "c"};
        QTest::newRow("final break adds nothing") << "a\n" << QStringList{"a"};
        QTest::newRow("empty middle line kept") << "a\n\nb" << QStringList{"a", "", "b"};
    }
    void text_lines()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        TextData data;
        data.text = text;
        // High enough that no line is cut off at the bottom, so only the splitting is tested.
        data.box_height = 1000;
        QStringList found;
        for (const RasterProject::TextLine& line : RasterProject::text_layer_lines(data))
            found << line.text;
        QCOMPARE(found, lines);
    }

    void text_alignment_and_cut_data()
    {
        QTest::addColumn<QString>("alignment");
        QTest::newRow("left") << "Left";
        QTest::newRow("center") << "Center";
        QTest::newRow("right") << "Right";
    }
    void text_alignment_and_cut()
    {
        // Works out the line positions from the font's metrics and compares them with the layout.
        // The text asks for Arial while the metrics come from Liberation Sans, so both names have
        // to measure alike.
        QFETCH(QString, alignment);
        TextData data;
        data.text = QStringLiteral("Wide line\nii\nthird");
        data.font_family = QStringLiteral("Arial");
        data.font_size = 40;
        data.box_width = 400;
        data.alignment = alignment;
        QFont font(QStringLiteral("Liberation Sans"));
        font.setPixelSize(40);
        const QFontMetricsF metrics(font);
        // The third baseline lies below the box plus the descent: two lines only.
        data.box_height = metrics.ascent() + 2 * metrics.height() - metrics.descent() - 1;
        // The third baseline is at ascent + 2 heights. The box plus the descent reaches ascent + 2
        // heights - 1, one short of it, so the line is dropped.
        const std::vector<RasterProject::TextLine> lines = RasterProject::text_layer_lines(data);
        QCOMPARE(lines.size(), std::size_t(2));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const double width = metrics.horizontalAdvance(lines[i].text);
            const double x = alignment == u"Left" ? 0.0 : alignment == u"Right" ? 400 - width : (400 - width) / 2;
            QCOMPARE(lines[i].baseline.x(), x);
            QCOMPARE(lines[i].baseline.y(), metrics.ascent() + static_cast<double>(i) * metrics.height());
        }
        // A line spacing below 1 keeps the font's own line height.
        data.line_spacing = 0.5;
        // Raised again so that the cut tested above cannot take away the second line, which is
        // read by index below.
        data.box_height = 1000;
        QCOMPARE(RasterProject::text_layer_lines(data)[1].baseline.y(), metrics.ascent() + metrics.height());
        data.line_spacing = 2.0;
        QCOMPARE(RasterProject::text_layer_lines(data)[1].baseline.y(), metrics.ascent() + 2 * metrics.height());
    }

    void arial_measures_as_its_free_twin()
    {
        // A text is rendered before the font is looked up, so that whatever drawing text sets up
        // for font names is in place by then.
        RasterProject project(64, 64);
        const Layer* layer = text_layer(project, QStringLiteral("x"));
        project.render_text_layer(*layer);
        QCOMPARE(QFontInfo(QFont(QStringLiteral("Arial"))).family(), QStringLiteral("Liberation Sans"));
    }

    void render_text_layer()
    {
        // A layer that is not text gives an empty image of the canvas size times the scale, not a
        // null one, so callers can draw it without a special case.
        RasterProject project(200, 100);
        QVERIFY(ink_box(project.render_text_layer(project.scene().layers().front())).isEmpty());
        QCOMPARE(project.render_text_layer(project.scene().layers().front(), 0.5).size(), QSize(100, 50));
        const Layer* layer = text_layer(project, QStringLiteral("Hello"));
        project.edit_layer(layer->id, [](Layer& l) {
            l.text_data.x = 50;
            l.text_data.y = 30;
            l.text_data.color = QStringLiteral("#FF0000");
        });
        const QImage plain = project.render_text_layer(*layer);
        QCOMPARE(plain.size(), QSize(200, 100));
        const QRect box = ink_box(plain);
        // The ink may start a little right of the box at 50, since glyphs have a margin of their
        // own. It must not start left of it.
        QVERIFY(box.left() >= 50 && box.left() <= 53);
        QVERIFY(box.top() >= 30);
        QVERIFY(qRed(plain.pixel(box.center())) >= qBlue(plain.pixel(box.center())));
        // Asking again for unchanged text returns the cached image.
        QCOMPARE(project.render_text_layer(*layer).cacheKey(), plain.cacheKey());

        // Rotation turns about the box's top-left corner: 90 degrees puts the text below
        // and left of it.
        project.edit_layer(layer->id, [](Layer& l) { l.text_data.rotation = 90; });
        // No touch follows the edit: edit_layer alone has to keep the renderer from returning the
        // unturned drawing. The edits below rely on the same.
        const QRect turned = ink_box(project.render_text_layer(*layer));
        QVERIFY(turned.right() <= 51);
        QVERIFY(turned.top() >= 29);
        project.edit_layer(layer->id, [](Layer& l) {
            l.text_data.rotation = 0;
            l.text_data.scale_x = 2;
        });
        // Twice the width is expected; one and a half times is enough to prove the stretch without
        // depending on glyph margins and rounding.
        QVERIFY(ink_box(project.render_text_layer(*layer)).width() > box.width() * 3 / 2);
        project.edit_layer(layer->id, [](Layer& l) {
            l.text_data.scale_x = 1;
            l.text_data.opacity = 0.5;
        });
        const QImage faint = project.render_text_layer(*layer);
        // Half of 255 rounds to 128 at most, so the strongest pixel shows that the text's own
        // opacity was applied.
        int strongest = 0;
        for (int y = 0; y < faint.height(); ++y)
            for (int x = 0; x < faint.width(); ++x)
                strongest = std::max(strongest, qAlpha(faint.pixel(x, y)));
        QVERIFY(strongest <= 128);

        // Half scale: a half-size image, and the composite stretches it back.
        const QImage small = project.render_text_layer(*layer, 0.5);
        QCOMPARE(small.size(), QSize(100, 50));
        // The box starts at 50 x 0.5 = 25. The margin of 2 allows for the glyph's own spacing and
        // rounding.
        QVERIFY(qAbs(ink_box(small).left() - 25) <= 2);
        QVERIFY(qAbs(ink_box(project.composite(0, 0.5)).left() - 25) <= 2);
        project.edit_layer(layer->id, [](Layer& l) { l.text_data.text.clear(); });
        QVERIFY(ink_box(project.render_text_layer(*layer)).isEmpty());
    }

    // A part of the canvas takes the text's pixels there from a drawing of that part alone, and the
    // drawn bounds are found without drawing the whole canvas: both must give the pixels and the
    // bounds of the whole-canvas drawing, wherever the text lies and however it is placed, and the
    // part composited must equal that part of the whole composite.
    void text_drawn_over_a_part_as_over_the_canvas_data()
    {
        // Rows vary what can move ink away from a simple estimate: positions between pixels,
        // rotation, mirroring, letter spacing, and text beyond the edges. The last two leave
        // nothing on the canvas.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QPointF>("position");
        QTest::addColumn<double>("rotation");
        QTest::addColumn<QPointF>("scale");
        QTest::addColumn<double>("spacing");
        QTest::addColumn<QString>("alignment");
        QTest::addColumn<double>("size");
        const QPointF one(1.0, 1.0);
        QTest::newRow("plain, between pixels") << "Hello gjpq" << QPointF(40.3, 30.7) << 0.0 << one << 0.0 << "Left" << 20.0;
        QTest::newRow("two lines, right aligned") << "Wide line\nq" << QPointF(17.5, 12.25) << 0.0 << one << 0.0 << "Right" << 20.0;
        QTest::newRow("turned") << "Turned text" << QPointF(120.6, 20.2) << 33.0 << one << 0.0 << "Left" << 20.0;
        QTest::newRow("stretched and mirrored") << "Stretch" << QPointF(180.4, 60.1) << 0.0 << QPointF(-1.7, 0.6) << 0.0 << "Center" << 20.0;
        QTest::newRow("tight letters") << "Tight WAVY" << QPointF(30.0, 50.0) << 0.0 << one << -6.0 << "Left" << 20.0;
        QTest::newRow("wide letters") << "spaced" << QPointF(10.0, 40.0) << 0.0 << one << 9.5 << "Left" << 20.0;
        QTest::newRow("past the left and top edges") << "Edge" << QPointF(-30.4, -12.6) << 0.0 << one << 0.0 << "Left" << 40.0;
        QTest::newRow("past the right and bottom edges") << "Corner" << QPointF(170.2, 80.9) << 0.0 << one << 0.0 << "Left" << 40.0;
        QTest::newRow("larger than the canvas") << "M" << QPointF(-20.0, -90.0) << 0.0 << one << 0.0 << "Left" << 260.0;
        QTest::newRow("off the canvas") << "Gone" << QPointF(400.0, 300.0) << 0.0 << one << 0.0 << "Left" << 20.0;
        QTest::newRow("spaces only") << "   " << QPointF(40.0, 30.0) << 0.0 << one << 0.0 << "Left" << 20.0;
    }
    // Sets the text between a half-covered layer and a Multiply layer, then compares the bounds
    // and several parts with the drawing of the whole canvas.
    void text_drawn_over_a_part_as_over_the_canvas()
    {
        QFETCH(QString, text);
        QFETCH(QPointF, position);
        QFETCH(double, rotation);
        QFETCH(QPointF, scale);
        QFETCH(double, spacing);
        QFETCH(QString, alignment);
        QFETCH(double, size);
        RasterProject project(200, 100);
        const QString below = project.scene().layers().front().id;
        paint(project, below, 0, QRect(10, 10, 150, 70), QColor(20, 120, 200, 170));
        const QString id = text_layer(project, text)->id;
        project.edit_layer(id, [&](Layer& l) {
            l.text_data.x = position.x();
            l.text_data.y = position.y();
            l.text_data.rotation = rotation;
            l.text_data.scale_x = scale.x();
            l.text_data.scale_y = scale.y();
            l.text_data.letter_spacing = spacing;
            l.text_data.alignment = alignment;
            l.text_data.font_size = size;
            l.text_data.box_height = 400;
            l.text_data.color = QStringLiteral("#E04010");
            l.opacity = 0.8;
        });
        // A patch blends every layer as the whole composite does, at any opacity and in any mode.
        const QString above = add_raster(project);
        paint(project, above, 0, QRect(60, 0, 100, 90), QColor(200, 180, 40, 210));
        project.edit_layer(above, [](Layer& l) {
            l.blend_mode = QStringLiteral("Multiply");
            l.opacity = 0.6;
        });
        // Looked up only now, after the upper layer has been added, instead of keeping the pointer
        // from before.
        const Layer* layer = project.scene().layer(id);
        const QImage whole = project.render_text_layer(*layer);
        // Found the slow way, pixel by pixel. With nothing drawn it stays a null rectangle, and
        // the renderer's bounds have to be exactly that.
        QRect expected;
        for (int y = 0; y < whole.height(); ++y) {
            for (int x = 0; x < whole.width(); ++x) {
                if (qAlpha(whole.pixel(x, y)) != 0)
                    expected |= QRect(x, y, 1, 1);
            }
        }
        QCOMPARE(project.text_layer_pixels(*layer).bounds, expected);

        const QImage full = project.composite(0);
        // The whole canvas, a piece in the middle, two opposite corners, and the ink's box grown
        // by one pixel on each side, where a part cut too tightly would lose the edge of a glyph.
        for (const QRect& part : {QRect(0, 0, 200, 100), QRect(37, 21, 90, 41), QRect(0, 0, 23, 17),
                                  QRect(150, 60, 50, 40), expected.adjusted(-1, -1, 1, 1)}) {
            if (part.intersected(full.rect()).isEmpty())
                continue;
            // The renderer cuts a part to the canvas, so the expected piece is cut the same way.
            // Ink starting at x 0, for example, gives a part starting at -1.
            const QRect inside = part.intersected(full.rect());
            QCOMPARE(project.composite(0, 1.0, part), full.copy(inside));
        }
    }

    // A keystroke patches where the text's pixels changed: the box of the pixels in which the
    // drawings before and after differ, whatever the edit moved.
    void text_pixels_changed_where_the_drawings_differ_data()
    {
        // The rows cover ink that is added, removed and moved. A space at the end of left-aligned
        // text changes no pixel, so its box stays empty.
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("alignment");
        QTest::newRow("a letter added") << "Hello" << "Hellog" << "Left";
        QTest::newRow("a kerned pair") << "Wa" << "WAV" << "Left";
        QTest::newRow("centred text moves") << "Centre" << "Centred" << "Center";
        QTest::newRow("a line added") << "one" << "one\ntwo" << "Left";
        QTest::newRow("a space at the end") << "same" << "same " << "Left";
        QTest::newRow("all taken away") << "gone" << "" << "Left";
        QTest::newRow("typed into nothing") << "" << "new" << "Right";
    }
    void text_pixels_changed_where_the_drawings_differ()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, alignment);
        RasterProject project(200, 100);
        const QString id = text_layer(project, before)->id;
        project.edit_layer(id, [&](Layer& l) {
            // The position lies between pixels, so glyph edges are partly covered and a box
            // rounded the wrong way would miss them.
            l.text_data.x = 20.4;
            l.text_data.y = 10.6;
            l.text_data.box_width = 150;
            l.text_data.alignment = alignment;
        });
        // Both the pixels and the image are taken before the text is edited, because the layer
        // itself is changed in place.
        const RasterProject::TextPixels old_pixels = project.text_layer_pixels(*project.scene().layer(id));
        const QImage old_image = project.render_text_layer(*project.scene().layer(id));
        project.edit_layer(id, [&](Layer& l) { l.text_data.text = after; });
        const QImage new_image = project.render_text_layer(*project.scene().layer(id));
        QRect expected;
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 200; ++x) {
                if (old_image.pixel(x, y) != new_image.pixel(x, y))
                    expected |= QRect(x, y, 1, 1);
            }
        }
        const RasterProject::TextPixels new_pixels = project.text_layer_pixels(*project.scene().layer(id));
        // Works on the two snapshots alone, without the project. When the drawings are equal the
        // result has to be a null rectangle, like `expected`.
        QCOMPARE(SceneRenderer::text_pixels_changed(old_pixels, new_pixels), expected);
    }

    // Rows give a value as a caller might send it and the value stored after conversion and
    // limiting: " 12.5 " becomes 12.5, and a box width of 10 is raised to 24.
    void update_text_layer_values_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("text") << "text" << QVariant(42) << QVariant("42");
        QTest::newRow("x from text") << "x" << QVariant(" 12.5 ") << QVariant(12.5);
        QTest::newRow("box at least 24") << "box_width" << QVariant(10) << QVariant(24.0);
        QTest::newRow("box height") << "box_height" << QVariant(300) << QVariant(300.0);
        QTest::newRow("empty family") << "font_family" << QVariant("") << QVariant("Arial");
        QTest::newRow("family") << "font_family" << QVariant("Liberation Serif") << QVariant("Liberation Serif");
        QTest::newRow("font size at least 1") << "font_size" << QVariant(0.2) << QVariant(1.0);
        QTest::newRow("letter spacing") << "letter_spacing" << QVariant(-3) << QVariant(-3.0);
        QTest::newRow("line spacing at least 0.25") << "line_spacing" << QVariant(0.1) << QVariant(0.25);
        QTest::newRow("opacity clamped") << "opacity" << QVariant(2) << QVariant(1.0);
        QTest::newRow("alignment title-cased") << "alignment" << QVariant("center") << QVariant("Center");
        // Title-casing makes "Centre", which is not one of the known alignments, so the value
        // falls back to "Left".
        QTest::newRow("misspelt centre") << "alignment" << QVariant("centre") << QVariant("Left");
        QTest::newRow("rotation") << "rotation" << QVariant(-45) << QVariant(-45.0);
        QTest::newRow("scale clamped") << "scale_y" << QVariant(1000) << QVariant(100.0);
        QTest::newRow("colour") << "color" << QVariant("red") << QVariant("#FF0000");
        // Text that names no colour is ignored, and the new layer's own colour remains.
        QTest::newRow("invalid colour kept") << "color" << QVariant("nope") << QVariant("#202020");
    }
    void update_text_layer_values()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, value);
        QFETCH(QVariant, stored);
        RasterProject project(64, 64);
        project.add_text_layer(QPointF(1, 2));
        const Layer* layer = project.scene().layer(project.scene().active_layer_id());
        project.set_modified(false);
        // The entry called "unknown" is passed over: the call still succeeds and the known entry
        // takes effect.
        QVERIFY(project.update_text_layer(layer->id, {{name, value}, {QStringLiteral("unknown"), 1}}));
        const Json json = layer->text_data.to_json();
        // The update uses names such as font_size while the saved form uses fontSize. The table
        // leads from one to the other, so the value is checked as it would be written out.
        const QHash<QString, const char*> keys{
            {"text", "text"},           {"x", "x"},
            {"box_width", "boxWidth"},  {"box_height", "boxHeight"},
            {"font_family", "fontFamily"}, {"font_size", "fontSize"},
            {"letter_spacing", "letterSpacing"}, {"line_spacing", "lineSpacing"},
            {"opacity", "opacity"},     {"alignment", "alignment"},
            {"rotation", "rotation"},   {"scale_y", "scaleY"},
            {"color", "color"}};
        const Json& field = json.at(keys.value(name));
        if (field.is_string())
            QCOMPARE(QString::fromStdString(field.get<std::string>()), stored.toString());
        else
            QCOMPARE(field.get<double>(), stored.toDouble());
        // The flag and the revision go together: an update that alters the layer sets the one and
        // raises the other, and one that alters nothing leaves both.
        QCOMPARE(project.scene().modified, layer->revision > 0);
    }

    // A refusal returns false, while a value of the wrong kind throws. In both cases the layer has
    // to stay as it was.
    void update_text_layer_refusals()
    {
        RasterProject project(64, 64);
        const QString raster = project.scene().layers().front().id;
        QVERIFY(!project.update_text_layer(raster, {{QStringLiteral("text"), QStringLiteral("x")}}));
        QVERIFY(!project.update_text_layer(QStringLiteral("ghost"), {{QStringLiteral("text"), QStringLiteral("x")}}));
        const Layer* layer = text_layer(project, QStringLiteral("Old"));
        const QString id = layer->id;
        const QString gid = project.create_group();
        project.assign_layers_to_group({id}, gid);
        // The lock is on the group, not on the layer, and still stops the update. It is lifted
        // again so that the checks below fail only because of the value.
        project.edit_group(gid, [&](LayerGroup& r) { r.locked = true; });
        QVERIFY(!project.update_text_layer(id, {{QStringLiteral("text"), QStringLiteral("New")}}));
        project.edit_group(gid, [&](LayerGroup& r) { r.locked = false; });

        // A value that is no number changes nothing, not even the entries before it.
        const QImage before = project.render_text_layer(*project.scene().layer(id));
        const int revision = project.scene().layer(id)->revision;
        project.set_modified(false);
        // "text" is acceptable and "x" is not. Text, revision and modified flag all stay, so the
        // values have to be converted before any of them is stored.
        QVERIFY_THROWS_EXCEPTION(ConversionError,
                                 project.update_text_layer(id, {{QStringLiteral("text"), QStringLiteral("New")},
                                                                {QStringLiteral("x"), QStringLiteral("left")}}));
        QCOMPARE(project.scene().layer(id)->text_data.text, QStringLiteral("Old"));
        QCOMPARE(project.scene().layer(id)->revision, revision);
        QVERIFY(!project.scene().modified);

        // A change is seen by the text cache at once.
        QVERIFY(project.update_text_layer(id, {{QStringLiteral("text"), QStringLiteral("New text here")}}));
        QVERIFY(project.scene().modified);
        // Compares pixels, not keys, with the drawing of "Old" cached before the update, so a
        // stale entry would fail here.
        QVERIFY(project.render_text_layer(*project.scene().layer(id)) != before);
    }
};

// The test class with Q_OBJECT is defined in a .cpp, so the code moc generates for it has to be
// included here, after the class.
MORVANE_TEST_MAIN(CompositeTest)
#include "test_composite.moc"
