#include <cmath>
#include <functional>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include "canvas/canvas_text_editor.h"
#include "canvas/canvas_vocab.h"
#include "canvas_fixtures.h"
#include "core/common/constants.h"
#include "core/common/image.h"
#include "core/project/raster_project.h"
#include "core/util/numeric.h"
#include "canvas/tools/fill_tool.h"
#include "canvas/tools/transform_tool.h"
#include "probe_canvas.h"
#include "support/test_environment.h"

using namespace morvane;
using morvane::testing::ManualClock;
using morvane::testing::ManualRefreshTimer;
using morvane::testing::ProbeCanvas;

namespace {

constexpr int M = 18; // widget margin around the frame at scale 1

QColor blend(QColor under, QColor over, double opacity)
{
    auto mix = [opacity](int a, int b) { return int(round_half_even(a + (b - a) * opacity)); };
    return QColor(mix(under.red(), over.red()), mix(under.green(), over.green()), mix(under.blue(), over.blue()));
}

bool close_to(QColor actual, QColor expected, int tolerance = 3)
{
    return std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance;
}

QString name(QColor c)
{
    return c.name(QColor::HexArgb);
}

void paint_disc(RasterProject& project, int frame, QPointF centre, double radius, QColor colour)
{
    const QString id = project.scene().active_layer().id;
    ImageHandle image = project.edit_image(frame, id);
    {
        QPainter painter(image.get());
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(centre, radius, radius);
    }
    project.mark_dirty(frame, id);
}

void paint_rect(RasterProject& project, int frame, QRect rect, QColor colour)
{
    const QString id = project.scene().active_layer().id;
    ImageHandle image = project.edit_image(frame, id);
    {
        QPainter painter(image.get());
        painter.fillRect(rect, colour);
    }
    project.mark_dirty(frame, id);
}

// `rect` of the active layer's key at `frame` painted in `colour` through a pixel edit of the
// canvas's own, as its tools paint: the canvas leaves the edit's notices to the refreshes asked for.
void paint_own_rect(RasterCanvas& canvas, int frame, const QRect& rect, const QColor& colour)
{
    const CanvasProject& project = canvas.tool_context().project();
    PixelEdit edit = project.begin_edit(frame, project.active_paint_target().id, false);
    {
        QPainter painter(&edit.image());
        painter.fillRect(rect, colour);
    }
    edit.add_dirty(rect);
    edit.close();
}

// The canvas with the switches and caches of its view painting open to the tests.
class ViewCanvas : public ProbeCanvas {
public:
    using ProbeCanvas::ProbeCanvas;
    using RasterCanvas::_ghosted_frame;
    using RasterCanvas::_ghosted_frame_image;
    using RasterCanvas::_keep_view_base;
    using RasterCanvas::_merge_ghosts;
    using RasterCanvas::_view_base;
    using RasterCanvas::_view_base_valid;

    QRegion painted;

protected:
    // Shown, it only records the areas it is asked to repaint; the tests paint it themselves.
    void paintEvent(QPaintEvent* event) override { painted += event->region(); }
};

// Every channel of `actual` lies within `slack` of the range that `reference` spans over the
// (2 r + 1)-square around the same pixel; the count of pixels that do not.
int outside_neighbourhood(const QImage& actual, const QImage& reference, int r, int slack)
{
    int outside = 0;
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb value = actual.pixel(x, y);
            const QRgb exact = reference.pixel(x, y);
            if (value == exact)
                continue;
            int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
            for (int v = std::max(0, y - r); v <= std::min(actual.height() - 1, y + r); ++v) {
                for (int u = std::max(0, x - r); u <= std::min(actual.width() - 1, x + r); ++u) {
                    const QRgb near = reference.pixel(u, v);
                    const int channels[3] = {qRed(near), qGreen(near), qBlue(near)};
                    for (int c = 0; c < 3; ++c) {
                        low[c] = std::min(low[c], channels[c]);
                        high[c] = std::max(high[c], channels[c]);
                    }
                }
            }
            const int channels[3] = {qRed(value), qGreen(value), qBlue(value)};
            for (int c = 0; c < 3; ++c) {
                if (channels[c] < low[c] - slack || channels[c] > high[c] + slack) {
                    ++outside;
                    break;
                }
            }
        }
    }
    return outside;
}

} // namespace

class CanvasRenderTest : public QObject {
    Q_OBJECT

private:
    ManualClock clock;
    std::unique_ptr<RasterProject> project;
    std::unique_ptr<ViewCanvas> canvas;

    QImage render()
    {
        QImage out(canvas->size(), QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::black);
        QPainter painter(&out);
        canvas->paint_canvas(painter, out.rect());
        return out;
    }
    // The widget pixel over frame pixel (x, y), at view scale 1.
    static QColor at(const QImage& image, int x, int y) { return image.pixelColor(x + M, y + M); }

    // Keys on twos from 0 to `last`, each a whole frame of its own hue (frame x 8), stored and
    // not decoded, as an opened project holds them.
    void store_keys_on_twos(int last)
    {
        for (int frame = 0; frame <= last; frame += 2)
            paint_rect(*project, frame, QRect(0, 0, 320, 180), QColor::fromHsv(frame * 8, 255, 255));
        project->commit_all();
        project->evict_all();
    }

private Q_SLOTS:
    void init()
    {
        project = std::make_unique<RasterProject>(320, 180, 24);
        project->set_frame_range(0, 40);
        canvas = std::make_unique<ViewCanvas>(*project, nullptr, CanvasClocks{clock.clock(), clock.clock()});
        canvas->resize(320 + 2 * M, 180 + 2 * M);
        canvas->set_display_overlays(false, false, false, true);
        QCOMPARE(canvas->view_scale(), 1.0);
    }
    void cleanup()
    {
        canvas.reset();
        project.reset();
    }

    void surround_background_and_checkerboard()
    {
        QImage image = render();
        QCOMPARE(name(image.pixelColor(3, 3)), QStringLiteral("#ff202225"));
        QCOMPARE(name(at(image, 0, 0)), QStringLiteral("#ffffffff"));
        QCOMPARE(name(at(image, 319, 179)), QStringLiteral("#ffffffff"));
        QCOMPARE(name(at(image, 320, 40)), QStringLiteral("#ff202225"));

        project->set_background(QColor(0x33, 0x66, 0x99), true);
        canvas->refresh_frame();
        image = render();
        // 12-pixel squares from the frame origin, #EEEEEE first.
        QCOMPARE(name(at(image, 0, 0)), QStringLiteral("#ffeeeeee"));
        QCOMPARE(name(at(image, 11, 11)), QStringLiteral("#ffeeeeee"));
        QCOMPARE(name(at(image, 12, 0)), QStringLiteral("#ffd7d7d7"));
        QCOMPARE(name(at(image, 0, 12)), QStringLiteral("#ffd7d7d7"));
        QCOMPARE(name(at(image, 12, 12)), QStringLiteral("#ffeeeeee"));
        QCOMPARE(name(at(image, -1, 5)), QStringLiteral("#ff202225")); // inside the frame only
        // Zoomed in twice, the squares grow with the view: square (13, 7) is light, (14, 7) dark.
        canvas->zoom = 2.0;
        image = render();
        const auto widget_pixel = [this, &image](double x, double y) {
            const QPointF p = canvas->view_transform().map(QPointF(x, y));
            return name(image.pixelColor(int(p.x()), int(p.y())));
        };
        QCOMPARE(widget_pixel(167.25, 85.25), QStringLiteral("#ffeeeeee"));
        QCOMPARE(widget_pixel(168.25, 85.25), QStringLiteral("#ffd7d7d7"));
    }

    void composite_and_workspace()
    {
        paint_rect(*project, 0, QRect(0, 40, 8, 10), Qt::red);
        canvas->refresh_frame();
        QImage image = render();
        QCOMPARE(name(at(image, 4, 45)), QStringLiteral("#ffff0000"));

        // The camera moves it left out of the frame: shown over the surround, or clipped at the frame.
        project->set_camera_key(0, CameraState{-12.0, 0, 1, 0});
        canvas->refresh_frame();
        image = render();
        QCOMPARE(name(at(image, -8, 45)), QStringLiteral("#ffff0000"));
        QCOMPARE(name(at(image, 2, 45)), QStringLiteral("#ffffffff"));
        canvas->set_display_overlays(false, false, false, false);
        image = render();
        QCOMPARE(name(at(image, -8, 45)), QStringLiteral("#ff202225"));
        QCOMPARE(name(at(image, 2, 45)), QStringLiteral("#ffffffff"));
    }

    void exposed_area_only()
    {
        QImage out(canvas->size(), QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::black);
        QPainter painter(&out);
        canvas->paint_canvas(painter, QRect(M + 10, M + 10, 20, 20));
        painter.end();
        QCOMPARE(name(at(out, 15, 15)), QStringLiteral("#ffffffff"));
        QCOMPARE(name(at(out, 40, 15)), QStringLiteral("#ff000000"));
        QCOMPARE(name(out.pixelColor(2, 2)), QStringLiteral("#ff000000"));
    }

    void gate_overlays()
    {
        QImage plain = render();
        canvas->set_display_overlays(true, false, false, true);
        QImage gated = render();
        // The outline of the frame in the gate colour over whatever it crosses.
        const QColor gate(232, 238, 245);
        bool found = false;
        for (int y = -2; y <= 1; ++y) {
            const QColor under = plain.pixelColor(80 + M, y + M);
            found = found || close_to(at(gated, 80, y), blend(under, gate, 160.0 / 255.0));
        }
        QVERIFY(found);
        QCOMPARE(at(gated, 80, 45), at(plain, 80, 45));

        // The safe-action gate, 5 % in (16 and 9 pixels): dashes along the inset outline.
        canvas->set_display_overlays(false, true, false, true);
        QImage safe = render();
        int dashed = 0;
        for (int x = 20; x < 300; ++x)
            dashed += at(safe, x, 8) != at(plain, x, 8) || at(safe, x, 9) != at(plain, x, 9);
        QVERIFY2(dashed > 40 && dashed < 280, qPrintable(QString::number(dashed)));
        QCOMPARE(at(safe, 80, 4), at(plain, 80, 4));
        QCOMPARE(at(safe, 80, 45), at(plain, 80, 45));

        canvas->set_display_overlays(false, false, true, true);
        QImage grid = render();
        // 320 x 180: step 25; lines at multiples of 25 and axes through the centre.
        QVERIFY(at(grid, 50, 10) != at(plain, 50, 10));
        QVERIFY(at(grid, 75, 10) != at(plain, 75, 10));
        QCOMPARE(at(grid, 62, 10), at(plain, 62, 10));
        QVERIFY(at(grid, 160, 10) != at(plain, 160, 10)); // the axis through the centre
    }

    void grid_steps_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<double>("step");
        QTest::newRow("1920x1080") << QSize(1920, 1080) << 68.0;
        QTest::newRow("1280x720") << QSize(1280, 720) << 45.0;
        QTest::newRow("small side below 408") << QSize(4000, 407) << 25.0;
        QTest::newRow("portrait") << QSize(1080, 1920) << 68.0;
    }
    void grid_steps()
    {
        QFETCH(QSize, frame);
        QFETCH(double, step);
        QCOMPARE(grid_step(frame.width(), frame.height()), step);
    }

    void brush_ring()
    {
        canvas->set_brush_size(20);
        morvane::testing::send_mouse(canvas.get(), QEvent::MouseMove, QPointF(100.5, 60.5), Qt::NoButton);
        QImage image = render();
        // Radius 20 x 1 x 0.5 = 10 widget pixels; antialiased, so near the ring colour.
        QVERIFY2(close_to(image.pixelColor(110, 60), QColor(0xF3, 0xC8, 0x4B), 50), qPrintable(name(image.pixelColor(110, 60))));
        QCOMPARE(name(image.pixelColor(100, 60)), QStringLiteral("#ffffffff"));
        QCOMPARE(name(image.pixelColor(105, 60)), QStringLiteral("#ffffffff"));
        // The camera's zoom widens it.
        project->set_camera_key(0, CameraState{0, 0, 1.5, 0});
        image = render();
        QVERIFY(close_to(image.pixelColor(115, 60), QColor(0xF3, 0xC8, 0x4B), 50));
        project->set_camera_key(0, CameraState{});
        // Not while playing, nor in another tool; still while scrubbing.
        canvas->set_scrubbing(true);
        QVERIFY(close_to(render().pixelColor(110, 60), QColor(0xF3, 0xC8, 0x4B), 50));
        canvas->set_scrubbing(false);
        canvas->set_playback(true);
        QCOMPARE(name(render().pixelColor(110, 60)), QStringLiteral("#ffffffff"));
        canvas->set_playback(false);
        canvas->set_tool_mode(TOOL_FILL);
        QCOMPARE(name(render().pixelColor(110, 60)), QStringLiteral("#ffffffff"));
    }

    void onion_ghosts_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("filled") << "filled";
        QTest::newRow("line") << "line";
    }
    void onion_ghosts()
    {
        QFETCH(QString, mode);
        // Earlier keys at 2, 5 and 8, later keys at 12 and 14, each a disc of its own place.
        const QList<QPair<int, int>> discs{{2, 20}, {5, 50}, {8, 80}, {12, 110}, {14, 140}};
        for (const auto& [frame, x] : discs)
            paint_disc(*project, frame, QPointF(x, 45), 8, Qt::black);
        project->set_current_frame(10);
        project->blank_key();
        canvas->set_onion_config(3, 2, 0.5, 0.4, "#FF0000", "#0000FF", mode);
        canvas->refresh_frame();
        const QImage image = render();
        const QColor white(Qt::white);
        const QList<double> expected{0.5 * 0.5184, 0.5 * 0.72, 0.5, 0.4, 0.4 * 0.72};
        for (int i = 0; i < discs.size(); ++i) {
            const int x = discs[i].second;
            const QColor tint = i < 3 ? QColor(Qt::red) : QColor(Qt::blue);
            if (mode == "filled") {
                QVERIFY2(close_to(at(image, x, 45), blend(white, tint, expected[i])), qPrintable(name(at(image, x, 45))));
            } else {
                // A ring: the middle stays clear, the rim carries the tint.
                QCOMPARE(name(at(image, x, 45)), QStringLiteral("#ffffffff"));
                bool rim = false;
                for (int dx = 6; dx <= 10; ++dx)
                    rim = rim || close_to(at(image, x + dx, 45), blend(white, tint, expected[i]));
                QVERIFY2(rim, qPrintable(QString::number(i)));
            }
        }
        QCOMPARE(canvas->_onion_cache.size(), std::size_t(5));

        // Earlier ghosts switched off: none of them, whatever the count.
        canvas->set_onion_config(4, 2, 0.5, 0.4, "#FF0000", "#0000FF", mode, false, true);
        const QImage later_only = render();
        for (const int x : {20, 50, 80})
            for (int dx = -10; dx <= 10; ++dx)
                QCOMPARE(name(at(later_only, x + dx, 45)), QStringLiteral("#ffffffff"));
        canvas->set_onion_enabled(false);
        QCOMPARE(name(at(render(), 110, 45)), QStringLiteral("#ffffffff"));
        QVERIFY(canvas->_onion_cache.empty());
    }

    // The ghosts reach the view in one draw with the frame, merged under the composite at frame
    // resolution. Where one ghost pixel lies under the whole smoothing footprint, that shows what
    // drawing the ghosts and then the frame shows; along the edges of the ghosts' half-scale
    // pixels the smooth stretch blends two of them where the unsmoothed draw picks one, so there a
    // pixel lies between what the direct paint shows next to it.
    void merged_ghosts_paint_as_the_paint_order_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("rotation");
        QTest::newRow("filled, zoomed and rotated") << "filled" << 1.37 << 15.0;
        QTest::newRow("line, zoomed and rotated") << "line" << 1.37 << 15.0;
        QTest::newRow("line, zoomed out and rotated") << "line" << 0.6 << 200.0;
        QTest::newRow("filled, frame pixel for widget pixel") << "filled" << 1.0 << 0.0;
        QTest::newRow("line, frame pixel for widget pixel") << "line" << 1.0 << 0.0;
    }
    void merged_ghosts_paint_as_the_paint_order()
    {
        QFETCH(QString, mode);
        QFETCH(double, zoom);
        QFETCH(double, rotation);
        for (const auto& [frame, x] : QList<QPair<int, int>>{{2, 60}, {5, 90}, {8, 120}, {12, 150}, {14, 180}})
            paint_disc(*project, frame, QPointF(x, 80), 30, QColor(20, 40, 60));
        project->set_current_frame(10);
        project->blank_key();
        // The frame's own drawing, antialiased and half transparent in part, over the ghosts.
        {
            ImageHandle image = project->edit_image(10, project->scene().active_layer().id);
            QPainter painter(image.get());
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(QPen(QColor(200, 30, 30), 5));
            painter.setBrush(QColor(30, 90, 200, 120));
            painter.drawEllipse(QPointF(130, 90), 50, 40);
        }
        project->mark_dirty(10, project->scene().active_layer().id);
        canvas->set_onion_config(3, 2, 0.7, 0.6, "#FF0000", "#0000FF", mode);
        canvas->zoom = zoom;
        canvas->view_rotation = rotation;
        canvas->refresh_frame();

        canvas->_merge_ghosts = false;
        const QImage direct = render();
        canvas->_merge_ghosts = true;
        const QImage merged = render();
        QVERIFY(!canvas->_ghosted_frame.isNull());
        if (zoom == 1.0 && rotation == 0.0) {
            // Nothing is smoothed: the same pixels but for rounding.
            QCOMPARE(outside_neighbourhood(merged, direct, 0, 1), 0);
        } else {
            // A ghost pixel spans 2 x zoom widget pixels; the smoothing reaches one frame pixel.
            QCOMPARE(outside_neighbourhood(merged, direct, 3, 2), 0);
            int differing = 0;
            for (int y = 0; y < merged.height(); ++y)
                for (int x = 0; x < merged.width(); ++x)
                    differing += merged.pixel(x, y) != direct.pixel(x, y);
            QVERIFY2(differing > 0, "the direct paint was not the one compared");
        }
    }

    // A partial refresh patches the merged frame in its rectangle; the result is the merged frame
    // made afresh from the patched composite.
    void partial_refresh_patches_the_merged_frame()
    {
        paint_disc(*project, 0, QPointF(60, 60), 30, Qt::black);
        project->set_current_frame(4);
        project->blank_key();
        canvas->set_onion_config(1, 0, 0.5, 0.5, "#FF0000", "#0000FF", "filled");
        canvas->refresh_frame();
        render();
        const qint64 made = canvas->_ghosted_frame.cacheKey();
        QVERIFY(made != 0);

        paint_own_rect(*canvas, 4, QRect(50, 50, 20, 20), QColor(0, 200, 0, 128));
        canvas->refresh_region(QRectF(50, 50, 20, 20));
        canvas->tool_context().flush_refresh();
        const QImage patched = canvas->_ghosted_frame.copy();
        const QImage shown = render();
        // Written in place (a cache key keeps its image's serial number in its upper half) and
        // not made again by the paint.
        QCOMPARE(canvas->_ghosted_frame.cacheKey() >> 32, made >> 32);
        canvas->_ghosted_frame = QImage();
        QCOMPARE(patched, canvas->_ghosted_frame_image());
        QVERIFY(close_to(at(shown, 60, 60), blend(blend(Qt::white, Qt::red, 0.5), QColor(0, 200, 0), 128.0 / 255.0)));
    }

    // Paints draw the view under the overlays from a picture kept since an earlier paint. After
    // each kind of change the next paint must show what painting the view afresh shows, pixel for
    // pixel, over the whole widget or a part of it.
    void kept_view_base_paints_as_the_direct_paint()
    {
        paint_disc(*project, 2, QPointF(60, 60), 25, QColor(20, 40, 60));
        paint_disc(*project, 8, QPointF(200, 90), 25, QColor(20, 40, 60));
        project->set_current_frame(5);
        project->blank_key();
        paint_rect(*project, 5, QRect(100, 40, 60, 50), QColor(200, 60, 20, 200));
        canvas->set_onion_config(2, 2, 0.5, 0.5, "#FF0000", "#0000FF", "filled");
        canvas->set_display_overlays(true, true, false, true);
        canvas->zoom = 1.37;
        canvas->view_rotation = 15.0;
        canvas->refresh_frame();
        const auto paint = [&](bool keep, const QRect& exposed, qreal ratio) {
            QImage screen(canvas->size() * ratio, QImage::Format_ARGB32_Premultiplied);
            screen.setDevicePixelRatio(ratio);
            screen.fill(QColor(1, 2, 3));
            canvas->_keep_view_base = keep;
            QPainter painter(&screen);
            canvas->paint_canvas(painter, exposed);
            painter.end();
            canvas->_keep_view_base = true;
            return screen;
        };
        paint(true, canvas->rect(), 1.0);
        QVERIFY(!canvas->_view_base_valid); // the first paint of a view keeps nothing
        paint(true, canvas->rect(), 1.0);
        QVERIFY(canvas->_view_base_valid);
        const qint64 kept = canvas->_view_base.cacheKey();
        QCOMPARE(paint(true, canvas->rect(), 1.0), paint(false, canvas->rect(), 1.0));
        QCOMPARE(canvas->_view_base.cacheKey(), kept); // drawn again as it was, not repainted

        const auto dab = [&](QRect area, QColor colour) {
            paint_own_rect(*canvas, project->scene().current_frame(), area, colour);
            canvas->refresh_region(area);
            canvas->tool_context().flush_refresh();
        };
        const auto type = [&](const QString& text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
            QCoreApplication::sendEvent(canvas->text_editor(), &press);
        };
        // Zoomed in on the square of the dab shown in part, a fill there repaints what the widget
        // showed only where the canvas asks for it, and patches the kept picture in place.
        const auto zoomed_fill = [&] {
            const QRectF square(140, 70, 9, 9);
            canvas->zoom = 16.0;
            canvas->pan += QPointF(0.5 * canvas->width(), 0.5 * canvas->height())
                - canvas->view_transform().map(square.center());
            paint(true, canvas->rect(), 1.0);
            QImage screen = paint(true, canvas->rect(), 1.0);
            QVERIFY(canvas->_view_base_valid);
            const qint64 kept_base = canvas->_view_base.cacheKey();
            canvas->show();
            QVERIFY(QTest::qWaitForWindowExposed(canvas.get()));
            QCoreApplication::processEvents();
            canvas->painted = QRegion();
            canvas->tool<FillTool>().request_fill(QList<QPointF>{square.center()}, QColor(30, 60, 220));
            QTRY_VERIFY_WITH_TIMEOUT(!canvas->tool<FillTool>().busy(), 20000);
            QTRY_VERIFY(!canvas->painted.isEmpty());
            canvas->hide();
            QPainter painter(&screen);
            for (const QRect& part : canvas->painted)
                canvas->paint_canvas(painter, part);
            painter.end();
            QVERIFY2(canvas->_view_base_valid && canvas->_view_base.cacheKey() >> 32 == kept_base >> 32,
                     "the kept picture was made again");
            QVERIFY2(screen == paint(false, canvas->rect(), 1.0), "old pixels left around the fill");
        };
        struct Step {
            const char* name;
            std::function<void()> change;
            QRect exposed; // all of the widget when empty
            qreal ratio = 1.0;
            bool kept = true; // a picture is kept after the paint
        };
        const std::vector<Step> steps = {
            {"zoom", [&] { canvas->zoom = 1.9; }, {}},
            {"pan", [&] { canvas->pan = QPointF(23, -11); }, {}},
            {"view rotation", [&] { canvas->view_rotation = 40.0; }, {}},
            {"mirrored view", [&] { canvas->view_flip_x = true; }, {}},
            {"resize", [&] { canvas->resize(340, 250); }, {}},
            {"device pixel ratio", [] {}, {}, 2.0},
            {"back to one", [] {}, {}},
            {"dab", [&] { dab(QRect(110, 50, 12, 12), QColor(20, 200, 40)); }, {}},
            {"dab shown in part", [&] { dab(QRect(140, 70, 9, 9), QColor(240, 240, 40)); }, QRect(90, 80, 60, 50)},
            {"fill at a high zoom", zoomed_fill, {}},
            {"onion settings", [&] { canvas->set_onion_config(2, 2, 0.3, 0.7, "#00FF00", "#FF00FF", "line"); },
             {}},
            {"onion off", [&] { canvas->set_onion_enabled(false); }, {}},
            {"onion on", [&] { canvas->set_onion_enabled(true); }, {}},
            {"ghost's key edited", [&] { paint_disc(*project, 8, QPointF(220, 120), 20, Qt::black); },
             {}},
            {"a key added beside", [&] {
                 project->set_current_frame(3);
                 project->blank_key();
                 paint_rect(*project, 3, QRect(10, 120, 40, 30), Qt::black);
                 project->set_current_frame(5);
             },
             {}},
            {"frame's pixels edited", [&] { paint_rect(*project, 5, QRect(20, 20, 30, 30), Qt::blue); },
             {}},
            {"other frame", [&] { project->set_current_frame(6); }, {}},
            {"background colour", [&] { project->set_background(QColor(90, 120, 150)); }, {}},
            {"transparent background", [&] { project->set_background(QColor(90, 120, 150), true); },
             {}},
            {"camera", [&] { project->set_camera_key(0, CameraState{-30.0, 10.0, 1.2, 5.0}); },
             {}},
            {"workspace off", [&] { canvas->set_display_overlays(true, true, false, false); }, {}},
            {"gates off", [&] { canvas->set_display_overlays(false, false, false, false); }, {}},
            {"gates and grid", [&] { canvas->set_display_overlays(true, true, true, true); }, {}},
            {"gates without grid", [&] { canvas->set_display_overlays(true, true, false, true); },
             {}},
            {"zoomed far out", [&] { canvas->zoom = 0.3; }, {}},
            {"playback", [&] {
                 canvas->set_playback(true);
                 paint(true, canvas->rect(), 1.0);
                 project->set_current_frame(5);
                 canvas->set_playback(false);
             },
             {}},
            {"caches released", [&] { canvas->release_preview_caches(); }, {}},
            // Not made for a part: the part is painted directly.
            {"part exposed after a change", [&] { canvas->zoom = 1.2; }, QRect(40, 60, 90, 70), 1.0, false},
            {"project swap", [&] {
                 auto other = std::make_unique<RasterProject>(320, 180, 24);
                 paint_rect(*other, 0, QRect(30, 30, 80, 60), Qt::darkGreen);
                 canvas->set_project(*other);
                 canvas->set_project(*project);
             },
             {}},
        };
        for (const Step& step : steps) {
            step.change();
            const QRect exposed = step.exposed.isEmpty() ? canvas->rect() : step.exposed;
            // The paint after the change, and the next one, which keeps a picture when the
            // first did not and the whole widget is shown.
            for (int time = 0; time < 2; ++time) {
                const QImage with_kept = paint(true, exposed, step.ratio);
                // A kept picture is drawn whole, so its part shows what a whole paint shows there.
                const bool drawn_whole = canvas->_view_base_valid;
                const QImage direct = paint(false, drawn_whole ? canvas->rect() : exposed, step.ratio);
                const QRect pixels(exposed.topLeft() * step.ratio, exposed.size() * step.ratio);
                QVERIFY2(with_kept.copy(pixels) == direct.copy(pixels), step.name);
            }
            QVERIFY2(canvas->_view_base_valid == step.kept, step.name);
        }
        // A dab repaints only its rows into the kept picture.
        canvas->zoom = 1.37;
        paint(true, canvas->rect(), 1.0);
        paint(true, canvas->rect(), 1.0);
        QVERIFY(canvas->_view_base_valid);
        dab(QRect(60, 60, 8, 8), Qt::red);
        QCOMPARE(paint(true, canvas->rect(), 1.0), paint(false, canvas->rect(), 1.0));
        QVERIFY(canvas->_view_base_valid); // made again, it would have waited for a second paint
        // A dab after a paint that kept nothing: the next whole paint finds the view as the last
        // one left it but for the patch, and keeps a picture.
        canvas->zoom = 1.5;
        paint(true, canvas->rect(), 1.0);
        QVERIFY(!canvas->_view_base_valid);
        dab(QRect(70, 64, 8, 8), Qt::green);
        const QImage after_dab = paint(true, canvas->rect(), 1.0);
        QVERIFY(canvas->_view_base_valid);
        QCOMPARE(after_dab, paint(false, canvas->rect(), 1.0));
        // Keystrokes into a text layer's open editor patch the kept picture in place too (the
        // ghosts, which may show the text, are made again after each).
        canvas->set_onion_enabled(false);
        QVERIFY(project->add_text_layer(QPointF(40, 30)));
        QVERIFY(canvas->edit_active_text());
        paint(true, canvas->rect(), 1.0);
        paint(true, canvas->rect(), 1.0);
        QVERIFY(canvas->_view_base_valid);
        const qint64 before_typing = canvas->_view_base.cacheKey();
        for (const QString& text : {QStringLiteral("W"), QStringLiteral("x")}) {
            type(text);
            const QImage typed = paint(true, canvas->rect(), 1.0);
            QVERIFY(canvas->_view_base_valid && canvas->_view_base.cacheKey() >> 32 == before_typing >> 32);
            QCOMPARE(typed, paint(false, canvas->rect(), 1.0));
        }
    }

    void ghost_opacities()
    {
        QCOMPARE(onion_pre_ghost_opacity(1.0, 0, 3), 0.72 * 0.72);
        QCOMPARE(onion_pre_ghost_opacity(1.0, 2, 3), 1.0);
        QCOMPARE(onion_pre_ghost_opacity(0.3, 0, 1), 0.3);
        QCOMPARE(onion_post_ghost_opacity(0.18, 0), 0.18);
        QCOMPARE(onion_post_ghost_opacity(1.0, 3), 0.72 * 0.72 * 0.72);
    }

    void proxies_during_playback()
    {
        project->set_background(QColor(0x33, 0x66, 0x99), true);
        paint_rect(*project, 0, QRect(40, 20, 40, 40), Qt::red);
        canvas->refresh_frame();
        QCOMPARE(name(at(render(), 2, 2)), QStringLiteral("#ffeeeeee"));
        canvas->set_playback(true);
        const QImage image = render();
        // The proxy always carries the background colour.
        QCOMPARE(name(at(image, 2, 2)), QStringLiteral("#ff336699"));
        QCOMPARE(name(at(image, 60, 40)), QStringLiteral("#ffff0000"));
        QCOMPARE(canvas->_proxy_cache.size(), std::size_t(1));
        const QImage proxy = canvas->_proxy_image(0);
        QCOMPARE(proxy.size(), QSize(160, 90)); // half size under normal memory
        // The paint was reported to the governor as interactive.
        QVERIFY(canvas->performance_governor().under_budget_streak() > 0);
    }

    // Frames that show one composite keep one proxy image, counted once; the frames sharing it go
    // with the frame that counts it.
    void frames_showing_one_composite_share_a_proxy()
    {
        paint_rect(*project, 0, QRect(40, 20, 40, 40), Qt::red);
        paint_rect(*project, 4, QRect(10, 10, 20, 20), Qt::blue);
        canvas->set_playback(true);
        for (int frame = 0; frame < 5; ++frame)
            canvas->_proxy_image(frame);
        const std::size_t one = std::size_t(canvas->_proxy_image(0).sizeInBytes());
        QCOMPARE(canvas->_proxy_cache.size(), std::size_t(5));
        QCOMPARE(canvas->_proxy_cache.bytes(), 2 * one); // frames 0 to 3 hold one drawing
        QCOMPARE(canvas->_proxy_image(3).cacheKey(), canvas->_proxy_image(1).cacheKey());

        canvas->invalidate(3); // a frame that shares: only it goes
        QCOMPARE(canvas->_proxy_cache.size(), std::size_t(4));
        QCOMPARE(canvas->_proxy_cache.bytes(), 2 * one);
        canvas->invalidate(0); // the frame that counts the image: the others sharing it go too
        QCOMPARE(canvas->_proxy_cache.size(), std::size_t(1));
        QCOMPARE(canvas->_proxy_cache.bytes(), one);
        QVERIFY(canvas->_proxy_cache.contains(ProxyCacheKey{4, 500}));
        // Made again, frame 1 counts the image and frame 2 shares it.
        canvas->_proxy_image(1);
        canvas->_proxy_image(2);
        QCOMPARE(canvas->_proxy_cache.size(), std::size_t(3));
        QCOMPARE(canvas->_proxy_cache.bytes(), 2 * one);
    }

    void proxy_scales_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("low_memory");
        QTest::addColumn<bool>("scrubbing");
        QTest::addColumn<double>("scale");
        QTest::newRow("normal playback") << QSize(1920, 1080) << "normal" << false << false << 0.5;
        QTest::newRow("normal scrubbing") << QSize(1920, 1080) << "normal" << false << true << 0.42;
        QTest::newRow("low memory") << QSize(1920, 1080) << "normal" << true << true << 0.35;
        QTest::newRow("constrained") << QSize(1920, 1080) << "constrained" << true << false << 0.3;
        QTest::newRow("critical") << QSize(1920, 1080) << "critical" << false << false << 0.22;
    }
    void proxy_scales()
    {
        QFETCH(QSize, frame);
        QFETCH(QString, level);
        QFETCH(bool, low_memory);
        QFETCH(bool, scrubbing);
        QFETCH(double, scale);
        RasterProject big(frame.width(), frame.height(), 24);
        big.set_memory_pressure(level);
        big.set_low_memory_mode(low_memory);
        ProbeCanvas view(big, nullptr, CanvasClocks{clock.clock(), clock.clock()});
        view.set_scrubbing(scrubbing);
        QCOMPARE(view._interactive_proxy_scale(), scale);
        // At the lowest quality the governor's factor is 0.681, within 0.18..0.6.
        for (int i = 0; i < 12; ++i)
            view.performance_governor().record_viewport_paint(500, true);
        QCOMPARE(view.performance_governor().proxy_quality(), 0.42);
        QCOMPARE(view._interactive_proxy_scale(), std::max(0.18, scale * 0.681));
    }

    void large_frames_get_smaller_proxies_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("scale");
        QTest::newRow("below 4 MP") << 1920 << 2000 << 0.5;
        QTest::newRow("4 MP") << 2000 << 2000 << 0.4;
        QTest::newRow("8 MP") << 4000 << 2000 << 0.3;
        QTest::newRow("12 MP") << 4000 << 3000 << 0.24;
    }
    void large_frames_get_smaller_proxies()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, scale);
        QCOMPARE(size_capped_proxy_scale(0.5, width, height), scale);
        QCOMPARE(size_capped_proxy_scale(0.22, width, height), 0.22);
    }

    void critical_memory_bounds_the_caches()
    {
        project->set_memory_pressure(QString::fromLatin1(PRESSURE_CRITICAL));
        for (int frame = 0; frame < 5; ++frame)
            canvas->_proxy_image(frame);
        QCOMPARE(canvas->_proxy_cache.size(), std::size_t(2));
        QCOMPARE(canvas->_proxy_cache.keys().front().frame, 4);
        for (int frame = 0; frame < 5; ++frame)
            paint_disc(*project, frame * 2, QPointF(10, 10), 4, Qt::black);
        project->set_current_frame(9);
        canvas->set_onion_config(4, 4, 0.5, 0.5, "red", "blue");
        render();
        QCOMPARE(canvas->_onion_cache.size(), std::size_t(3));
        QCOMPARE(preview_cache_limits(QString::fromLatin1(PRESSURE_CRITICAL), false, false).prewarm_request, 1);
    }

    void prewarm_queue()
    {
        project->set_current_frame(3);
        canvas->set_scrubbing(true);
        canvas->prewarm_proxy({4, 5});
        QVERIFY(canvas->_proxy_prewarm_queue.empty());
        canvas->set_scrubbing(false);

        canvas->set_playback(true);
        // A fresh governor allows 3 of the 5 requested frames; the current frame is skipped.
        canvas->prewarm_proxy({3, 4, 5, 6, 7, 8});
        QCOMPARE(std::vector<int>(canvas->_proxy_prewarm_queue.begin(), canvas->_proxy_prewarm_queue.end()),
                 (std::vector<int>{4, 5, 6}));
        QVERIFY(canvas->_proxy_prewarm_timer->isActive());
        canvas->prewarm_proxy({5, 6, 7, 8});
        canvas->prewarm_proxy({9, 10, 11});
        canvas->prewarm_proxy({12, 13});
        // Each call adds frames until the queue holds the allowed 3; it never holds more than 6.
        QCOMPARE(std::vector<int>(canvas->_proxy_prewarm_queue.begin(), canvas->_proxy_prewarm_queue.end()),
                 (std::vector<int>{4, 5, 6, 7, 9, 12}));
        canvas->prewarm_proxy({14});
        QCOMPARE(std::vector<int>(canvas->_proxy_prewarm_queue.begin(), canvas->_proxy_prewarm_queue.end()),
                 (std::vector<int>{5, 6, 7, 9, 12, 14}));
        QCOMPARE(canvas->_proxy_prewarm_pending, (std::set<int>{5, 6, 7, 9, 12, 14}));

        // One proxy per tick, then the governor's slice before the next.
        canvas->_proxy_prewarm_timer->stop();
        canvas->_prewarm_next_proxy();
        QCOMPARE(canvas->_proxy_prewarm_queue.size(), std::size_t(5));
        QVERIFY(canvas->_proxy_cache.contains(ProxyCacheKey{5, 500}));
        QVERIFY(canvas->_proxy_prewarm_timer->isActive());
        QCOMPARE(canvas->_proxy_prewarm_timer->interval(), 25);
        canvas->_prewarm_next_proxy(); // too early: waits again, builds nothing
        QCOMPARE(canvas->_proxy_prewarm_queue.size(), std::size_t(5));
        clock.advance(25);
        canvas->_prewarm_next_proxy();
        QCOMPARE(canvas->_proxy_prewarm_queue.size(), std::size_t(4));

        // Governor says no frames at all: nothing is queued.
        for (int i = 0; i < 12; ++i)
            canvas->performance_governor().record_viewport_paint(500, true);
        canvas->_proxy_prewarm_queue.clear();
        canvas->_proxy_prewarm_pending.clear();
        canvas->prewarm_proxy({20, 21});
        QVERIFY(canvas->_proxy_prewarm_queue.empty());

        // A tick that finds playback stopped empties the queue.
        canvas->_proxy_prewarm_queue = {30, 31};
        canvas->_proxy_prewarm_pending = {30, 31};
        canvas->set_playback(false);
        canvas->_proxy_prewarm_queue = {30, 31};
        canvas->_prewarm_next_proxy();
        QVERIFY(canvas->_proxy_prewarm_queue.empty());
    }

    // The drawings of a coming frame are decoded ahead only while its proxy is not kept at the
    // scale shown: a second cycle of a loop decodes nothing.
    void kept_proxies_need_no_decodes_ahead()
    {
        store_keys_on_twos(8);
        canvas->set_playback(true);
        const int scale = round_to_int(canvas->_interactive_proxy_scale() * 1000.0);
        canvas->_proxy_cache.insert({4, scale}, QImage(2, 2, QImage::Format_ARGB32_Premultiplied), 16);
        canvas->_proxy_cache.insert({6, 100}, QImage(2, 2, QImage::Format_ARGB32_Premultiplied), 16);
        canvas->prewarm_proxy({2, 4, 6});
        project->wait_for_decodes_ahead();
        QCOMPARE(project->store().decodes_ahead(), std::size_t(2)); // the keys at 2 and 6
        QVERIFY(project->frame_ready(2) && project->frame_ready(6) && !project->frame_ready(4));
        canvas->_proxy_cache.insert({2, scale}, QImage(2, 2, QImage::Format_ARGB32_Premultiplied), 16);
        canvas->_proxy_cache.insert({6, scale}, QImage(2, 2, QImage::Format_ARGB32_Premultiplied), 16);
        canvas->prewarm_proxy({2, 4, 6});
        QCOMPARE(project->store().decodes_ahead(), std::size_t(0));
        canvas->set_playback(false);
    }

    // While scrubbing, the drawings of the frames the scrub heads for are decoded on workers:
    // both ways before the first step, then only those of the steps ahead, and none after it.
    void scrubbing_decodes_the_frames_ahead()
    {
        store_keys_on_twos(40);
        const DrawingStore& store = project->store();

        project->set_current_frame(20);
        canvas->set_scrubbing(true);
        render();
        project->wait_for_decodes_ahead();
        // Frames 14..26 show the keys 14..26; the key on show is decoded already.
        QCOMPARE(store.decodes_ahead(), std::size_t(6));
        for (const int frame : {14, 15, 25, 26})
            QVERIFY(project->frame_ready(frame));
        QVERIFY(!project->frame_ready(28));

        project->set_current_frame(18); // a step of two backwards
        render();
        project->wait_for_decodes_ahead();
        QCOMPARE(store.decodes_ahead(), std::size_t(6)); // keys 6..16
        for (const int frame : {6, 16})
            QVERIFY(project->frame_ready(frame));
        QVERIFY(!project->frame_ready(22));
        QVERIFY(!project->frame_ready(4));
        render(); // the same frame again asks for nothing new
        QCOMPARE(store.decodes_ahead(), std::size_t(6));

        project->set_current_frame(16);
        const QImage shown = render();
        QCOMPARE(name(at(shown, 100, 100)), name(QColor::fromHsv(16 * 8, 255, 255)));

        canvas->set_scrubbing(false);
        QCOMPARE(store.decodes_ahead(), std::size_t(0));
    }

    // A drawing decoded ahead of the scrub is shown only while its key still holds what was
    // decoded; the changes come before the decode is waited for.
    void scrub_shows_no_stale_decode_ahead_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("shown"); // the hue of frame 24 after the change, as a key
        QTest::newRow("nothing") << "nothing" << 24;
        QTest::newRow("the drawing stored anew") << "stored" << 41;
        QTest::newRow("the key moved away") << "moved" << 22;
        QTest::newRow("the drawings replaced") << "replaced" << 41;
    }
    void scrub_shows_no_stale_decode_ahead()
    {
        QFETCH(QString, change);
        QFETCH(int, shown);
        const QString id = project->scene().active_layer().id;
        store_keys_on_twos(40);
        project->set_current_frame(20);
        canvas->set_scrubbing(true);
        render();
        project->set_current_frame(22);
        render(); // frame 24 on the way

        QImage other = empty_image(320, 180);
        other.fill(QColor::fromHsv(41 * 8, 255, 255));
        if (change == u"stored") {
            project->set_frame_encoded(24, id, png_bytes(other));
        } else if (change == u"moved") {
            project->move_keys({24}, 1, id);
        } else if (change == u"replaced") {
            LazyFrameStore stored;
            std::set<FrameKey> drawn;
            for (int frame = 0; frame <= 40; frame += 2) {
                stored.set(FrameKey{frame, id}, png_bytes(other));
                drawn.insert(FrameKey{frame, id});
            }
            project->load_drawings(std::move(stored), drawn);
        }
        project->set_current_frame(24);
        QCOMPARE(name(at(render(), 100, 100)), name(QColor::fromHsv(shown * 8, 255, 255)));
    }

    // A project swapped in mid-scrub starts its own scrub ahead; the outgoing one keeps nothing.
    void project_swap_mid_scrub_drops_the_decodes_ahead()
    {
        store_keys_on_twos(40);
        project->set_current_frame(20);
        canvas->set_scrubbing(true);
        render();
        QVERIFY(project->store().decodes_ahead() > 0);

        RasterProject next(320, 180, 24);
        next.set_frame_range(0, 40);
        paint_rect(next, 4, QRect(0, 0, 320, 180), Qt::blue);
        next.commit_all();
        next.evict_all();
        canvas->set_project(next);
        QCOMPARE(project->store().decodes_ahead(), std::size_t(0));
        next.set_current_frame(3);
        render();
        QVERIFY(next.store().decodes_ahead() == 1); // the key at 4, one step either way
        next.set_current_frame(4);
        QCOMPARE(name(at(render(), 100, 100)), QStringLiteral("#ff0000ff"));
        canvas->set_project(*project);
    }

    void refresh_coalesces_into_one_patch()
    {
        paint_rect(*project, 0, QRect(0, 0, 4, 4), Qt::blue);
        paint_rect(*project, 3, QRect(0, 0, 4, 4), Qt::blue); // the key at 0 holds over 1 and 2
        const auto refresh = std::make_shared<ManualRefreshTimer>();
        canvas = std::make_unique<ViewCanvas>(*project, nullptr, CanvasClocks{clock.clock(), clock.clock(), refresh});
        canvas->resize(320 + 2 * M, 180 + 2 * M);
        canvas->set_display_overlays(false, false, false, true);
        canvas->refresh_frame();
        for (int frame = 0; frame < 4; ++frame)
            canvas->_proxy_cache.insert({frame, 500}, QImage(2, 2, QImage::Format_ARGB32_Premultiplied), 16);
        canvas->_onion_cache.insert({0, "#D94B50", "line"}, QImage(2, 2, QImage::Format_ARGB32_Premultiplied), 16);

        // Two dabs of the canvas's own tool on opposite sides, and an edit of the tool that it
        // does not report.
        paint_own_rect(*canvas, 0, QRect(2, 2, 6, 6), Qt::red);
        canvas->refresh_region(QRectF(1.5, 1.5, 7, 7));
        QCOMPARE(refresh->interval(), BRUSH_REFRESH_INTERVAL_MS);
        QVERIFY(canvas->tool_context().refresh_pending() && refresh->starts() == 1);
        paint_own_rect(*canvas, 0, QRect(150, 80, 6, 6), Qt::red);
        canvas->refresh_region(QRectF(150, 80, 6, 6));
        QCOMPARE(refresh->starts(), 1); // still the wait the first dab started
        paint_own_rect(*canvas, 0, QRect(80, 40, 4, 4), Qt::green);
        QCOMPARE(canvas->pending_refresh(), QRectF(1.5, 1.5, 154.5, 84.5));
        // Outside the frame: ignored.
        canvas->refresh_region(QRectF(-20, -20, 5, 5));
        QCOMPARE(canvas->pending_refresh(), QRectF(1.5, 1.5, 154.5, 84.5));

        refresh->fire();
        QVERIFY(!canvas->tool_context().refresh_pending() && refresh->starts() == 1);
        QVERIFY(canvas->pending_refresh().isEmpty());
        const QImage& composite = canvas->composite();
        QCOMPARE(name(composite.pixelColor(0, 0)), QStringLiteral("#ff0000ff"));
        QCOMPARE(name(composite.pixelColor(3, 3)), QStringLiteral("#ffff0000"));
        QCOMPARE(name(composite.pixelColor(153, 83)), QStringLiteral("#ffff0000"));
        // The union rectangle covered the unreported edit, so the patch shows it too.
        QCOMPARE(name(composite.pixelColor(81, 41)), QStringLiteral("#ff00ff00"));
        // The previews of every frame that shows the painted key are gone, also later frames of
        // its hold; the next key keeps its proxy.
        for (int frame = 0; frame < 3; ++frame)
            QVERIFY(!canvas->_proxy_cache.contains(ProxyCacheKey{frame, 500}));
        QVERIFY(canvas->_onion_cache.empty());
        QVERIFY(canvas->_proxy_cache.contains(ProxyCacheKey{3, 500}));
    }

    void patch_or_full_refresh_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<bool>("full");
        QTest::newRow("plain layer") << "none" << false;
        QTest::newRow("multiply blend") << "multiply" << true;
        QTest::newRow("filter") << "filter" << true;
        QTest::newRow("layer transform") << "transform" << true;
        QTest::newRow("group transform") << "group" << true;
        QTest::newRow("composite of another frame") << "frame" << true;
    }
    void patch_or_full_refresh()
    {
        QFETCH(QString, condition);
        QFETCH(bool, full);
        const QString id = project->scene().active_layer().id;
        project->edit_layer(id, [&](Layer& layer) {
            if (condition == "multiply")
                layer.blend_mode = QStringLiteral("Multiply");
            if (condition == "filter")
                layer.filter_name = QStringLiteral("Blur");
        });
        if (condition == "transform")
            project->set_layer_transform_key(id, 0, LayerTransformState{0, 0, 1, 1, 0, 0.5});
        if (condition == "group") {
            project->add_layer();
            const QString group_id = project->create_group();
            project->assign_layers_to_group({project->scene().active_layer().id}, group_id);
            project->set_group_transform_key(group_id, 0, LayerTransformState{0, 0, 1, 1, 0.5, 1});
            project->set_active_layer(id);
        }
        canvas->refresh_frame();
        if (condition == "frame")
            canvas->_composite_frame = 7;
        paint_own_rect(*canvas, 0, QRect(10, 10, 4, 4), Qt::black);
        paint_own_rect(*canvas, 0, QRect(100, 60, 4, 4), Qt::black); // not reported
        canvas->refresh_region(QRectF(10, 10, 4, 4));
        canvas->tool_context().flush_refresh();
        QCOMPARE(canvas->composite_frame(), 0);
        QVERIFY(canvas->composite().pixelColor(11, 11).alpha() > 0);
        // Only a full recomposite shows the edit that was not reported.
        QCOMPARE(canvas->composite().pixelColor(101, 61).alpha() > 0, full);
    }

    void caches_follow_the_change_notice()
    {
        paint_rect(*project, 0, QRect(0, 0, 4, 4), Qt::blue);
        paint_rect(*project, 6, QRect(0, 0, 4, 4), Qt::blue);
        project->set_current_frame(2); // held from the key at 0
        canvas->set_onion_enabled(false); // the stand-in ghosts below are not to be drawn
        canvas->refresh_frame();
        const auto fill_previews = [this] {
            for (int frame = 0; frame < 8; ++frame) {
                canvas->_proxy_cache.insert({frame, 500}, QImage(2, 2, QImage::Format_ARGB32_Premultiplied), 16);
                canvas->_onion_cache.insert({frame, "#D94B50", "line"}, QImage(2, 2, QImage::Format_ARGB32_Premultiplied), 16);
            }
        };
        const auto proxies = [this] {
            QList<int> frames;
            for (const ProxyCacheKey& key : canvas->_proxy_cache.keys())
                frames << key.frame;
            std::sort(frames.begin(), frames.end());
            return frames;
        };
        fill_previews();

        // An edit from outside the canvas (as the history applies one) of the key at 0: every
        // frame that shows it loses its previews, and the composite of the current frame follows.
        paint_rect(*project, 0, QRect(40, 40, 4, 4), Qt::red);
        QCOMPARE(proxies(), (QList<int>{6, 7}));
        QCOMPARE(canvas->_onion_cache.size(), std::size_t(2));
        QCOMPARE(name(at(render(), 41, 41)), QStringLiteral("#ffff0000"));
        QCOMPARE(canvas->composite_frame(), 2);

        // An edit of a key the current frame does not show keeps the composite.
        fill_previews();
        const QImage before = canvas->composite();
        paint_rect(*project, 6, QRect(60, 60, 4, 4), Qt::red);
        QCOMPARE(proxies(), (QList<int>{0, 1, 2, 3, 4, 5}));
        QCOMPARE(canvas->composite().cacheKey(), before.cacheKey());

        // A new key at the current frame: the frame now shows an empty drawing.
        fill_previews();
        project->blank_key();
        QCOMPARE(proxies(), (QList<int>{0, 1, 6, 7}));
        QCOMPARE(name(at(render(), 41, 41)), QStringLiteral("#ffffffff"));
        // Taking it away again: frames 2..5 show the key at 0 once more.
        fill_previews();
        project->clear_frame_key(2, project->scene().active_layer().id);
        QCOMPARE(proxies(), (QList<int>{0, 1, 6, 7}));
        QCOMPARE(name(at(render(), 41, 41)), QStringLiteral("#ffff0000"));

        // Layer records, settings and structure may change every frame.
        fill_previews();
        project->set_background(QColor(Qt::black));
        QVERIFY(canvas->_proxy_cache.empty() && canvas->_onion_cache.empty());
        QCOMPARE(name(at(render(), 100, 100)), QStringLiteral("#ff000000"));
        fill_previews();
        project->edit_layer(project->scene().active_layer().id, [](Layer& layer) { layer.opacity = 0.5; });
        QVERIFY(canvas->_proxy_cache.empty());

        // After a swap the outgoing project's notices reach the canvas no more.
        RasterProject outgoing(320, 180, 24);
        canvas->set_project(outgoing);
        canvas->set_project(*project);
        fill_previews();
        outgoing.set_background(QColor(Qt::red));
        QCOMPARE(canvas->_proxy_cache.size(), std::size_t(8));
    }

    void scrubbing_drops_a_pending_patch()
    {
        canvas->refresh_frame();
        canvas->refresh_region(QRectF(1, 1, 4, 4));
        canvas->set_scrubbing(true);
        QVERIFY(canvas->pending_refresh().isEmpty());
        QVERIFY(!canvas->tool_context().refresh_pending());
        // Refreshing while scrubbing repaints without compositing.
        project->set_current_frame(4);
        canvas->refresh_frame();
        QCOMPARE(canvas->composite_frame(), 0);
    }

    void invalidation()
    {
        for (int frame = 0; frame < 4; ++frame) {
            canvas->_proxy_cache.insert({frame, 500}, QImage(2, 2, QImage::Format_ARGB32_Premultiplied), 16);
            canvas->_proxy_cache.insert({frame, 420}, QImage(2, 2, QImage::Format_ARGB32_Premultiplied), 16);
            canvas->_onion_cache.insert({frame, "#D94B50", "line"}, QImage(2, 2, QImage::Format_ARGB32_Premultiplied), 16);
        }
        canvas->invalidate(2);
        QCOMPARE(canvas->_proxy_cache.size(), std::size_t(6));
        QCOMPARE(canvas->_onion_cache.size(), std::size_t(3));
        QVERIFY(!canvas->_proxy_cache.contains(ProxyCacheKey{2, 420}));

        // A change notice of a key held over frames 1..3 drops exactly those.
        CanvasChange change;
        change.frames = {{1, 3}};
        canvas->_on_project_change(change);
        QCOMPARE(canvas->_proxy_cache.size(), std::size_t(2));
        QCOMPARE(canvas->_onion_cache.size(), std::size_t(1));

        canvas->invalidate();
        QVERIFY(canvas->_proxy_cache.empty() && canvas->_onion_cache.empty());

        canvas->_proxy_cache.insert({0, 500}, QImage(2, 2, QImage::Format_ARGB32_Premultiplied), 16);
        // A transform drag under way holds its lifted pixels.
        project->edit_image(0, project->scene().active_layer().id);
        canvas->set_tool_mode(TOOL_TRANSFORM);
        const TransformTool& transform = canvas->tool<TransformTool>();
        canvas->tool(ToolId::transform).press(ToolPointer{QPointF(5, 5)});
        QVERIFY(!transform.preview_image().isNull());
        canvas->release_preview_caches();
        QVERIFY(canvas->_proxy_cache.empty());
        QVERIFY(!transform.preview_image().isNull());
        canvas->set_playback(true);
        canvas->release_preview_caches(true);
        QVERIFY(!transform.preview_image().isNull());
        canvas->set_playback(false);
        canvas->release_preview_caches(true);
        QVERIFY(transform.preview_image().isNull());
    }
};

MORVANE_TEST_MAIN_WITH(QApplication, CanvasRenderTest)
#include "test_canvas_render.moc"
