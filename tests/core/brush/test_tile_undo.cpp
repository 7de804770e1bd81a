#include <QGuiApplication>
#include <QPainter>
#include <QtTest>

#include <atomic>
#include <limits>
#include <map>

#include "core/brush/tile_undo.h"
#include "core/common/image.h"
#include "support/test_environment.h"

using namespace morvane;

namespace {

QImage noise_image(int w, int h, quint32 seed)
{
    QImage image(w, h, argb32());
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int a = static_cast<int>(seed >> 24);
            row[x] = qPremultiply(qRgba(x & 255, y & 255, (seed >> 8) & 255, a));
        }
    }
    return image;
}

void paint_disc(QImage& image, QPointF centre, double radius, QColor colour)
{
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(centre, radius, radius);
}

// A stand-in for the project: one image per (frame, layer), created blank or as a copy.
struct FakeProject : RasterEditTarget {
    std::map<std::pair<int, QString>, std::shared_ptr<QImage>> images;
    QImage held;
    int dirty_marks = 0;
    std::shared_ptr<QImage> edit_image(int frame, const QString& layer_id, bool duplicate_held) override
    {
        auto found = images.find({frame, layer_id});
        if (found == images.end())
            found = images
                        .emplace(std::pair{frame, layer_id},
                                 std::make_shared<QImage>(duplicate_held ? held.copy() : empty_image(300, 200)))
                        .first;
        return found->second;
    }
    void clear_frame_key(int frame, const QString& layer_id) override { images.erase({frame, layer_id}); }
    void mark_dirty(int, const QString&) override { ++dirty_marks; }
};

// Noise over the upper half, transparent below: tiles of both kinds.
QImage half_noise_image(QSize size, quint32 seed)
{
    QImage image = noise_image(size.width(), size.height(), seed);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(0, size.height() / 2, size.width(), size.height()), Qt::transparent);
    return image;
}

// An opaque block over the left third of `rect` and translucent noise over the right third, so
// some tiles end in one colour, some blend and some keep their pixels; drawn in the coordinates
// of `origin`, as an edit band paints.
void paint_edit(QPainter& painter, const QRect& rect, QPoint origin)
{
    static const QImage noise = noise_image(1400, 1000, 99);
    painter.translate(-origin);
    painter.fillRect(QRect(rect.left(), rect.top(), rect.width() / 3, rect.height()), QColor(40, 120, 200));
    const QRect right(rect.left() + 2 * rect.width() / 3, rect.top(), rect.width() - 2 * rect.width() / 3, rect.height());
    painter.drawImage(right.topLeft(), noise, QRect(QPoint(0, 0), right.size()));
}

void compare_sides(const TileImageMap& got, const TileImageMap& expected)
{
    QVERIFY(got.keys() == expected.keys());
    for (const auto& [key, tile] : expected)
        QCOMPARE(*got.find(key), tile);
}

} // namespace

class TestTileUndo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void capture_bounds_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<bool>("floating");
        QTest::addColumn<int>("tiles");
        QTest::newRow("outside") << QRectF(2000, 10, 30, 30) << false << 0;
        QTest::newRow("negative outside") << QRectF(-50, -50, 40, 40) << true << 0;
        QTest::newRow("two columns") << QRectF(127, 0, 2, 1) << false << 2;
        QTest::newRow("floating two columns") << QRectF(127.5, 0, 1, 1) << true << 2;
        QTest::newRow("last pixel of a tile") << QRectF(0, 0, 128, 128) << false << 1;
        QTest::newRow("clipped to canvas") << QRectF(-100, -100, 5000, 5000) << false << 8 * 5;
        QTest::newRow("empty") << QRectF(10, 10, 0, 0) << true << 0;
        // A rectangle spanned from a drag up and to the left covers the same pixels.
        QTest::newRow("reversed corners") << QRectF(QPointF(300, 200), QPointF(100, 50)) << true << 6;
        // A hairline between pixel edges still lies inside one pixel column.
        QTest::newRow("hairline") << QRectF(128.5, 10, 0, 30) << true << 1;
        // Far beyond the integer range of pixel coordinates on either side.
        QTest::newRow("far right") << QRectF(3e9, 10, 30, 30) << true << 0;
        QTest::newRow("far below") << QRectF(10, 3e9, 30, 30) << true << 0;
        QTest::newRow("far left") << QRectF(-3e9, 10, 30, 30) << true << 0;
        QTest::newRow("far above") << QRectF(10, -3e9, 30, 30) << true << 0;
        QTest::newRow("far across") << QRectF(-3e9, 10, 6e9, 30) << true << 8;
    }
    void capture_bounds()
    {
        QFETCH(QRectF, rect);
        QFETCH(bool, floating);
        QFETCH(int, tiles);
        QImage image = empty_image(1000, 600);
        TileUndo undo(QSize(1000, 600), 3, QStringLiteral("layer_a"), image);
        if (floating)
            undo.capture(rect);
        else
            undo.capture(rect.toAlignedRect());
        QCOMPARE(static_cast<int>(undo.before().size()), tiles);
        if (tiles == 2) {
            QVERIFY(undo.before().contains(TileKey{0, 0}));
            QVERIFY(undo.before().contains(TileKey{1, 0}));
        }
    }

    // A stroke's areas, one after another: each takes only the tiles not taken yet, in the order
    // met, whether it lies inside the block of tiles taken last, inside tiles taken before that,
    // or reaches into new ones by a fraction of a pixel.
    void captures_in_sequence_data()
    {
        QTest::addColumn<QList<QRectF>>("areas");
        QTest::addColumn<QList<QPoint>>("tiles"); // the recorder's tiles afterwards, in order
        QTest::newRow("first area of a stroke") << QList<QRectF>{{200.5, 10.5, 20, 20}} << QList<QPoint>{{1, 0}};
        QTest::newRow("inside the tiles taken") << QList<QRectF>{{100, 100, 60, 60}, {110.25, 120.75, 30, 30}}
                                                << QList<QPoint>{{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        QTest::newRow("a fraction into the next column")
            << QList<QRectF>{{10, 10, 117.5, 20}, {10, 10, 118.0, 20}, {10, 10, 118.01, 20}}
            << QList<QPoint>{{0, 0}, {1, 0}};
        QTest::newRow("down into the next row")
            << QList<QRectF>{{200, 60, 20, 20}, {200, 110, 20, 20}, {200, 128, 20, 20}}
            << QList<QPoint>{{1, 0}, {1, 1}};
        QTest::newRow("back into tiles taken before the last")
            << QList<QRectF>{{10, 10, 20, 20}, {300, 10, 20, 20}, {12, 12, 20, 20}, {130, 10, 150, 20}}
            << QList<QPoint>{{0, 0}, {2, 0}, {1, 0}};
        QTest::newRow("spanned backwards into new tiles")
            << QList<QRectF>{{140, 140, 20, 20}, {QPointF(160, 160), QPointF(120.5, 100)}}
            << QList<QPoint>{{1, 1}, {0, 0}, {1, 0}, {0, 1}};
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("not finite, within the tiles taken or not")
            << QList<QRectF>{{10, 10, 20, 20}, {nan, 12, 5, 5}, {12, 12, nan, 5}, {12, 12, inf, 5}, {-inf, 12, 5, 5},
                             {300, nan, 5, 5}}
            << QList<QPoint>{{0, 0}};
        QTest::newRow("from beyond the canvas edges")
            << QList<QRectF>{{-0.5, -0.5, 10, 10}, {990.5, 590.5, 40, 40}, {-30, 500, 20, 20}}
            << QList<QPoint>{{0, 0}, {7, 4}};
    }
    void captures_in_sequence()
    {
        QFETCH(QList<QRectF>, areas);
        QFETCH(QList<QPoint>, tiles);
        QImage image = noise_image(1000, 600, 8);
        TileUndo undo(image.size(), 0, QStringLiteral("l"), image);
        for (const QRectF& area : areas)
            undo.capture(area);
        std::vector<TileKey> expected;
        for (const QPoint& tile : tiles)
            expected.push_back(TileKey{tile.x(), tile.y()});
        QVERIFY(undo.before().keys() == expected);
        for (const auto& [key, tile] : undo.before())
            QCOMPARE(tile, copy_tile(image, key));
    }

    // A tile of one colour but for a single pixel anywhere in it is kept as its own pixels, not
    // as the shared tile of that colour.
    void one_odd_pixel_keeps_the_tile_data()
    {
        QTest::addColumn<QPoint>("odd"); // within tile (1, 1)
        QTest::newRow("first") << QPoint(128, 128);
        QTest::newRow("end of the first row") << QPoint(255, 128);
        QTest::newRow("start of the last row") << QPoint(128, 255);
        QTest::newRow("last") << QPoint(255, 255);
        QTest::newRow("middle") << QPoint(190, 201);
    }
    void one_odd_pixel_keeps_the_tile()
    {
        QFETCH(QPoint, odd);
        QImage image(400, 300, argb32());
        image.fill(qRgba(30, 60, 90, 255));
        image.setPixel(odd, qRgba(30, 60, 91, 255));
        TileUndo undo(image.size(), 0, QStringLiteral("l"), image);
        undo.capture(QRect(100, 100, 60, 60)); // tiles (0, 0) to (1, 1)
        QCOMPARE(*undo.before().find(TileKey{1, 1}), copy_tile(image, TileKey{1, 1}));
        QCOMPARE(undo.before().find(TileKey{0, 0})->constBits(), undo.before().find(TileKey{1, 0})->constBits());
    }

    void edge_tile_and_restore()
    {
        QImage image = noise_image(1000, 300, 7);
        const QImage original = image.copy();
        TileUndo undo(image.size(), 5, QStringLiteral("layer_b"), image);
        undo.capture(QRect(950, 100, 40, 40));
        const QImage* tile = undo.before().find(TileKey{7, 0});
        QVERIFY(tile);
        QCOMPARE(tile->size(), QSize(128, 128));
        QCOMPARE(tile->format(), argb32());
        QCOMPARE(tile->pixel(1000 - 896, 10), 0u);
        QCOMPARE(tile->pixel(999 - 896, 10), original.pixel(999, 10));

        paint_disc(image, QPointF(970, 112), 12, QColor(10, 200, 30, 180)); // row 1 stays unchanged
        auto command = undo.finish();
        QVERIFY(command);
        QCOMPARE(command->frame, 5);
        QCOMPARE(command->layer, QStringLiteral("layer_b"));
        QVERIFY((command->before.keys() == std::vector<TileKey>{TileKey{7, 0}}));
        QVERIFY((command->after.keys() == std::vector<TileKey>{TileKey{7, 0}}));
        QVERIFY(!command->created_key);
        QVERIFY(!command->has_duplicate_held());
        const QImage painted = image.copy();

        restore_tiles(image, command->before);
        QCOMPARE(image, original);
        restore_tiles(image, command->after);
        QCOMPARE(image, painted);
        QVERIFY(!undo.finish());
    }

    void first_copy_wins_and_unchanged_tiles_drop()
    {
        QImage image = noise_image(400, 300, 11);
        const QImage original = image.copy();
        TileUndo undo(image.size(), 0, QStringLiteral("l"), image);
        undo.capture(QRectF(10, 10, 20, 20));
        paint_disc(image, QPointF(20, 20), 8, Qt::red);
        undo.capture(QRectF(10, 10, 300, 20)); // the first tile again, and two new ones
        paint_disc(image, QPointF(22, 20), 8, Qt::blue);
        // Tile (2, 0) is painted and painted back within the edit.
        const QRgb kept = image.pixel(300, 15);
        image.setPixel(300, 15, qRgba(1, 2, 3, 255));
        image.setPixel(300, 15, kept);
        auto command = undo.finish();
        QVERIFY(command);
        QVERIFY((command->before.keys() == std::vector<TileKey>{TileKey{0, 0}}));
        restore_tiles(image, command->before);
        QCOMPARE(image, original);

        // Painting back to the old value is no change at all.
        TileUndo again(image.size(), 0, QStringLiteral("l"), image);
        again.capture(QRect(0, 0, 5, 5));
        const QRgb old = image.pixel(2, 2);
        image.setPixel(2, 2, qRgba(0, 0, 0, 0));
        image.setPixel(2, 2, old);
        QVERIFY(!again.finish());
    }

    // A recorder goes on after finish() with nothing captured: the same tiles are taken again
    // for the next edit, and areas within tiles taken already cost no new copy.
    void recorder_captures_afresh_after_finish()
    {
        QImage image = noise_image(400, 300, 12);
        TileUndo undo(image.size(), 0, QStringLiteral("l"), image);
        for (int edit = 0; edit < 2; ++edit) {
            const QImage before = image.copy();
            for (int step = 0; step < 6; ++step) {
                undo.capture(QRectF(30 + step, 40, 12, 12));
                paint_disc(image, QPointF(36 + step, 46), 5, edit == 0 ? Qt::red : Qt::blue);
            }
            QCOMPARE(undo.before().size(), std::size_t{1});
            auto command = undo.finish();
            QVERIFY(command);
            QVERIFY((command->before.keys() == std::vector<TileKey>{TileKey{0, 0}}));
            QImage restored = image.copy();
            restore_tiles(restored, command->before);
            QCOMPARE(restored, before);
        }
    }

    // A frame-sized edit, many tiles at once: the record holds exactly the changed tiles, in the
    // order they were captured, and both sides restore the image to the bit, whether the tiles are
    // compared on one thread or side by side.
    void many_tiles_keep_order_and_pixels_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("tiles");
        QTest::newRow("stroke-sized, one thread") << QSize(1000, 600) << 8 * 5;
        QTest::newRow("many tiles") << QSize(1300, 700) << 11 * 6;
        QTest::newRow("frame-sized, side by side") << QSize(1920, 1080) << 15 * 9;
        QTest::newRow("large frame") << QSize(3840, 2160) << 30 * 17;
    }
    void many_tiles_keep_order_and_pixels()
    {
        QFETCH(QSize, size);
        QFETCH(int, tiles);
        QImage image = noise_image(size.width(), size.height(), 5);
        const QImage original = image.copy();
        TileUndo undo(image.size(), 0, QStringLiteral("l"), image);
        undo.capture(QRect(600, 300, 700, 400)); // a block inside first
        undo.capture(image.rect());
        // Every other tile column is painted over; the rest stay as they were.
        std::vector<TileKey> changed;
        for (const TileKey& key : undo.before().keys()) {
            if (key.tile_x % 2 != 0)
                continue;
            changed.push_back(key);
            QPainter painter(&image);
            painter.fillRect(QRect(key.tile_x * 128 + 10, key.tile_y * 128 + 20, 30, 5), QColor(9, 90, 200, 150));
        }
        const QImage painted = image.copy();
        QCOMPARE(static_cast<int>(undo.before().size()), tiles);
        auto command = undo.finish();
        QVERIFY(command);
        QVERIFY(command->before.keys() == changed);
        QVERIFY(command->after.keys() == changed);
        restore_tiles(image, command->before);
        QCOMPARE(image, original);
        restore_tiles(image, command->after);
        QCOMPARE(image, painted);
    }

    // One edit through edit_and_finish leaves the image and gives the record that capturing, the
    // same painting and finish give, however the area falls into bands and whatever was captured
    // before.
    void banded_edit_matches_capture_paint_finish_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QRect>("earlier"); // captured and painted before the edit
        QTest::addColumn<bool>("whole_rows");
        QTest::newRow("a few tiles") << QSize(400, 300) << QRect(30, 40, 200, 100) << QRect() << false;
        QTest::newRow("frame-sized, side by side") << QSize(1300, 700) << QRect(0, 0, 1300, 700) << QRect() << false;
        QTest::newRow("past the canvas edges") << QSize(1300, 700) << QRect(-50, 300, 2000, 900) << QRect() << false;
        QTest::newRow("after an earlier capture") << QSize(1300, 700) << QRect(100, 100, 1100, 500)
                                                  << QRect(0, 0, 300, 200) << false;
        QTest::newRow("nothing painted") << QSize(1300, 700) << QRect(5000, 0, 10, 10) << QRect() << false;
        QTest::newRow("whole rows, frame-sized") << QSize(1300, 700) << QRect(0, 0, 1300, 700) << QRect() << true;
        QTest::newRow("whole rows, off the tile grid") << QSize(1300, 700) << QRect(70, 50, 1100, 600)
                                                       << QRect(0, 0, 300, 200) << true;
    }
    void banded_edit_matches_capture_paint_finish()
    {
        QFETCH(QSize, size);
        QFETCH(QRect, rect);
        QFETCH(QRect, earlier);
        QFETCH(bool, whole_rows);
        const QImage original = half_noise_image(size, 21);
        const auto start = [&](QImage& image, TileUndo& undo) {
            if (earlier.isEmpty())
                return;
            undo.capture(earlier);
            paint_disc(image, earlier.center(), 40, QColor(200, 200, 20, 160));
        };

        QImage plain = original.copy();
        TileUndo plain_undo(size, 2, QStringLiteral("l"), plain);
        start(plain, plain_undo);
        plain_undo.capture(rect);
        {
            QPainter painter(&plain);
            paint_edit(painter, rect, QPoint(0, 0));
        }
        const std::optional<RasterUndoCommand> expected = plain_undo.finish();

        QImage banded = original.copy();
        TileUndo banded_undo(size, 2, QStringLiteral("l"), banded);
        start(banded, banded_undo);
        std::atomic<int> outside{0};
        const QRect paintable = rect.intersected(banded.rect());
        std::atomic<int> partial_rows{0};
        const auto edit = [&](QImage& view, const QRect& band) {
            if (view.size() != band.size() || !rect.contains(band) || !banded.rect().contains(band))
                ++outside;
            if (band.left() != paintable.left() || band.right() != paintable.right())
                ++partial_rows;
            QPainter painter(&view);
            paint_edit(painter, rect, band.topLeft());
        };
        const std::optional<RasterUndoCommand> got = banded_undo.edit_and_finish(
            rect, edit, {}, whole_rows ? TileUndo::Bands::whole_rows : TileUndo::Bands::tile_runs);
        QCOMPARE(outside.load(), 0);
        if (whole_rows)
            QCOMPARE(partial_rows.load(), 0);
        QCOMPARE(banded, plain);
        QCOMPARE(got.has_value(), expected.has_value());
        if (!got)
            return;
        compare_sides(got->before, expected->before);
        compare_sides(got->after, expected->after);
        QCOMPARE(got->frame, 2);
        QVERIFY(!banded_undo.finish());
        restore_tiles(banded, got->before);
        QCOMPARE(banded, original);
    }

    // Tiles of one value share their image within a record; the record still undoes and redoes
    // to the bit, and later painting of the image leaves it as it was.
    void one_valued_tiles_undo_and_redo_exactly()
    {
        QImage image = half_noise_image(QSize(1000, 600), 4); // rows of transparent tiles below
        const QImage original = image.copy();
        TileUndo undo(image.size(), 0, QStringLiteral("l"), image);
        const QRect rect(0, 200, 1000, 400); // down to the edge tiles, which reach past the image
        const std::optional<RasterUndoCommand> command = undo.edit_and_finish(rect, [](QImage& view, const QRect&) {
            QPainter painter(&view);
            painter.fillRect(view.rect(), QColor(10, 200, 90));
        });
        QVERIFY(command);
        const QImage painted = image.copy();
        const QImage* first = command->before.find(TileKey{0, 4});
        const QImage* second = command->before.find(TileKey{5, 3});
        QVERIFY(first && second);
        QCOMPARE(first->constBits(), second->constBits());
        QCOMPARE(command->after.find(TileKey{0, 3})->constBits(), command->after.find(TileKey{6, 3})->constBits());
        // The edge tiles reach past the image: their own pixels there stay transparent.
        QCOMPARE(command->after.find(TileKey{2, 4})->pixel(5, 127), 0u);
        QCOMPARE(command->after.find(TileKey{2, 4})->pixel(5, 10), painted.pixel(261, 522));

        QPainter(&image).fillRect(rect, Qt::black); // painting after the record leaves it as it was
        restore_tiles(image, command->before);
        QCOMPARE(image, original);
        restore_tiles(image, command->after);
        QCOMPARE(image, painted);
        restore_tiles(image, command->before);
        QCOMPARE(image, original);
    }

    void apply_both_directions()
    {
        FakeProject project;
        project.held = noise_image(300, 200, 3);
        QImage& image = *project.edit_image(4, QStringLiteral("ink"), true);
        const QImage before = image.copy();
        TileUndo undo(QSize(300, 200), 4, QStringLiteral("ink"), image);
        undo.capture(QRect(100, 100, 80, 40));
        paint_disc(image, QPointF(140, 120), 18, Qt::black);
        auto command = undo.finish();
        QVERIFY(command);
        const QImage after = image.copy();
        command->created_key = true;
        command->duplicate_held = true;

        apply_raster_undo(*command, false, project);
        QVERIFY(project.images.empty());
        apply_raster_undo(*command, true, project);
        QCOMPARE(*project.images.at({4, QStringLiteral("ink")}), after);

        // A record that did not create its key writes the before side back.
        command->created_key = false;
        apply_raster_undo(*command, false, project);
        QCOMPARE(*project.images.at({4, QStringLiteral("ink")}), before);
        QCOMPARE(project.dirty_marks, 2);
    }
};

MORVANE_TEST_MAIN(TestTileUndo)
#include "test_tile_undo.moc"
