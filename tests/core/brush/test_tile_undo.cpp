#include <QGuiApplication>
#include <QPainter>
#include <QtTest>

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

    // A frame-sized edit, many tiles at once: the record holds exactly the changed tiles, in the
    // order they were captured, and both sides restore the image to the bit.
    void many_tiles_keep_order_and_pixels()
    {
        QImage image = noise_image(1300, 700, 5);
        const QImage original = image.copy();
        TileUndo undo(image.size(), 0, QStringLiteral("l"), image);
        undo.capture(QRect(600, 300, 700, 400)); // the lower right first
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
        QCOMPARE(static_cast<int>(undo.before().size()), 11 * 6);
        auto command = undo.finish();
        QVERIFY(command);
        QVERIFY(command->before.keys() == changed);
        QVERIFY(command->after.keys() == changed);
        restore_tiles(image, command->before);
        QCOMPARE(image, original);
        restore_tiles(image, command->after);
        QCOMPARE(image, painted);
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
