/*
 * Checks how shape thumbnails are sized and how they are kept on disk between calls. The fit tests
 * call fit_into() alone. The others put a real store and a cache folder side by side in a
 * temporary directory, ask for a thumbnail, and then remove the shape's file or plant a false
 * cached picture to see which of the two served the answer.
 */
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

#include "core/library/shape_thumbnails.h"
#include "core/library/user_library_store.h"
#include "library_fixtures.h"
#include "support/test_environment.h"

using namespace morvane;
using namespace morvane::testing;

class ShapeThumbnailsTest : public QObject {
    Q_OBJECT

private:
    // Wider than tall, so a square picture is limited by the height of 82.
    static constexpr QSize BOX{112, 82};

private Q_SLOTS:
    void fit_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("fitted");
        QTest::newRow("wide") << QSize(4096, 1024) << QSize(112, 28);
        // 82 / 4000 * 100 = 2.05, which gives 2.
        QTest::newRow("tall") << QSize(100, 4000) << QSize(2, 82);
        // The scaled height would be 112 / 4096, about 0.03, and is raised to 1, as an image
        // without height would be null.
        QTest::newRow("a sliver keeps a pixel") << QSize(4096, 1) << QSize(112, 1);
        QTest::newRow("zero sides count as one") << QSize(0, 0) << QSize(82, 82);
        // The smaller factor decides: 112 / 20 = 5.6 against 82 / 10 = 8.2, so the result is 112 x
        // 56.
        QTest::newRow("small grows") << QSize(20, 10) << QSize(112, 56);
    }
    void fit()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, fitted);
        QCOMPARE(fit_into(size, BOX), fitted);
    }

    void kept_picture_serves_until_the_shape_is_saved_again()
    {
        QTemporaryDir dir;
        UserLibraryStore store(dir.filePath("library"));
        const QString cache = dir.filePath("thumbs");
        const ShapeThumbnails thumbnails(cache);
        const Json item = store.save_shape("Red", solid(400, 200, Qt::red));

        const QImage first = thumbnails.thumbnail(store, item, BOX);
        // 400 x 200 is limited by its width: 112 / 400 * 200 = 56.
        QCOMPARE(first.size(), QSize(112, 56));
        QCOMPARE(first.pixel(50, 20), qRgb(255, 0, 0));
        const QString name = ShapeThumbnails::cache_name(item, BOX);
        QVERIFY(QFile::exists(QDir(cache).filePath(name)));

        // The shape's own file is not read again while the kept picture is there.
        const QString file = QDir(store.shapes_dir()).filePath(text(item["file"]));
        // With the source gone, a red pixel can come from nowhere but the cache.
        QVERIFY(QFile::remove(file));
        QCOMPARE(thumbnails.thumbnail(store, item, BOX).pixel(50, 20), qRgb(255, 0, 0));

        // Saved again, even within the same second, the item misses the kept picture.
        Json resaved = item;
        // The time of saving is part of the cache name, down to a thousandth of a second.
        resaved["updated"] = item["updated"].get<double>() + 0.001;
        QVERIFY(ShapeThumbnails::cache_name(resaved, BOX) != name);
        // A null image is the proof here: the old picture was not reused, and the source needed
        // for a new one is gone.
        QVERIFY(thumbnails.thumbnail(store, resaved, BOX).isNull());
    }

    void damaged_or_planted_pictures_are_made_again_data()
    {
        QTest::addColumn<QByteArray>("planted");
        QTest::newRow("not a picture") << QByteArray("garbage");
        // A valid PNG, but at 400 x 400 it cannot be a thumbnail for this box. Its blue also tells
        // it apart from the green shape.
        QImage huge(400, 400, QImage::Format_ARGB32_Premultiplied);
        huge.fill(Qt::blue);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        huge.save(&buffer, "PNG");
        QTest::newRow("larger than the icon") << png;
        // Sixty bytes keep the PNG signature and header but not the whole picture data, so the
        // file starts out like a good one.
        QTest::newRow("cut short") << png.left(60);
    }
    void damaged_or_planted_pictures_are_made_again()
    {
        QFETCH(QByteArray, planted);
        QTemporaryDir dir;
        UserLibraryStore store(dir.filePath("library"));
        const QString cache = dir.filePath("thumbs");
        // No thumbnail has been asked for yet, so the folder must be made before planting a file
        // in it.
        QVERIFY(QDir().mkpath(cache));
        const Json item = store.save_shape("Green", solid(82, 82, Qt::green));
        // The planted file needs the very name that the lookup will use; under another name it
        // would be ignored and the test would prove nothing.
        write_bytes(QDir(cache).filePath(ShapeThumbnails::cache_name(item, BOX)), planted);

        const QImage image = ShapeThumbnails(cache).thumbnail(store, item, BOX);
        QCOMPARE(image.size(), QSize(82, 82));
        QCOMPARE(image.pixel(40, 40), qRgb(0, 255, 0));
    }

    void items_without_a_stored_file_have_none()
    {
        QTemporaryDir dir;
        UserLibraryStore store(dir.filePath("library"));
        const ShapeThumbnails thumbnails(dir.filePath("thumbs"));
        Json climbing = Json::object();
        climbing["file"] = "../../etc/passwd";
        QVERIFY(ShapeThumbnails::cache_name(climbing, BOX).isEmpty());
        QVERIFY(thumbnails.thumbnail(store, climbing, BOX).isNull());
        // A well-formed file name, but no such file in the store. It does get a cache name, unlike
        // the item above, and the last check shows that the failed attempt leaves nothing in the
        // cache.
        Json missing = index_entry("shape_x", 1.0, hex_name(7));
        QVERIFY(thumbnails.thumbnail(store, missing, BOX).isNull());
        QVERIFY(!QFile::exists(QDir(dir.filePath("thumbs")).filePath(ShapeThumbnails::cache_name(missing, BOX))));
    }
};

MORVANE_TEST_MAIN(ShapeThumbnailsTest)
#include "test_shape_thumbnails.moc"
