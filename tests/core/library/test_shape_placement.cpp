/*
 * Checks the rectangle that place_library_shape() computes from a library item, the size of its
 * picture and the size of the canvas. placement_data() holds one row per rule or odd input, and
 * placement() makes the same call for each. Items are built as Json, so a row can leave a value
 * out or make it null, text, or far too large.
 */
#include <QGuiApplication>
#include <QtTest>

#include "core/library/shape_placement.h"
#include "support/test_environment.h"

using namespace morvane;

// Lets Qt Test carry Json values in a table column. It must stand outside any namespace and before
// the first use of the type in addColumn or QFETCH.
Q_DECLARE_METATYPE(morvane::Json)

class ShapePlacementTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void placement_data()
    {
        QTest::addColumn<Json>("item");
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<QRect>("placed");
        // Puts the metadata into an item that may already have a width and height of its own. The
        // item is taken by value, so each row starts from a fresh one.
        const auto with = [](Json metadata, Json item = Json::object()) {
            item["metadata"] = std::move(metadata);
            return item;
        };
        const QSize hd(1920, 1080);

        // Source and canvas sizes agree, so corner and saved size come through unchanged.
        QTest::newRow("same canvas: the saved corner")
            << with({{"sourceWidth", 1920}, {"sourceHeight", 1080}, {"sourceX", 100}, {"sourceY", 50},
                     {"savedWidth", 40}, {"savedHeight", 30}})
            << QSize(40, 30) << hd << QRect(100, 50, 40, 30);
        // (100 + 20) / 1920 * 960 - 20 = 40; (50 + 15) / 1080 * 540 - 15 = 17.5, to even 18.
        QTest::newRow("half canvas: the relative centre, halves to even")
            << with({{"sourceWidth", 1920}, {"sourceHeight", 1080}, {"sourceX", 100}, {"sourceY", 50},
                     {"savedWidth", 40}, {"savedHeight", 30}})
            << QSize(40, 30) << QSize(960, 540) << QRect(40, 18, 40, 30);
        // A built-in of its source canvas mapped through the centre, not scaled.
        QTest::newRow("built-in centred on a smaller canvas")
            << with({{"sourceWidth", 1920}, {"sourceHeight", 1080}}, {{"width", 320}, {"height", 160}})
            << QSize(320, 160) << QSize(1280, 720) << QRect(480, 280, 320, 160);
        // (100 - 5001) / 2 = -2450.5 goes down to -2451; the centre keeps its place on 100 x 100.
        QTest::newRow("default corner halves down")
            << with({{"sourceWidth", 100}, {"sourceHeight", 100}, {"savedWidth", 5001}, {"savedHeight", 3}})
            << QSize(4096, 3) << QSize(100, 100) << QRect(-2451, 48, 5001, 3);
        // The saved size wins over the smaller stored picture. The shape fills its source canvas,
        // so its centre goes to the canvas centre: 960 - 2500 = -1540 and 540 - 1500 = -960.
        QTest::newRow("imported picture back at its saved size")
            << with({{"sourceWidth", 5000}, {"sourceHeight", 3000}, {"savedWidth", 5000}, {"savedHeight", 3000}})
            << QSize(4096, 2458) << hd << QRect(-1540, -960, 5000, 3000);
        // (100 - 21) / 2 = 39.5 goes down to 39.
        QTest::newRow("no metadata: the image centred")
            << Json::object() << QSize(21, 10) << QSize(100, 100) << QRect(39, 45, 21, 10);
        // A saved size that is present but empty falls back to the picture's 20 x 10 and passes
        // over the item's 77 x 66. The next row shows the other case: with the keys absent, the
        // item's size is used.
        QTest::newRow("zero and empty sizes mean the image's")
            << with({{"savedWidth", 0}, {"savedHeight", ""}}, {{"width", 77}, {"height", 66}})
            << QSize(20, 10) << QSize(100, 100) << QRect(40, 45, 20, 10);
        QTest::newRow("missing saved size takes the item's")
            << with(Json::object(), {{"width", 60}, {"height", 40}}) << QSize(30, 20) << QSize(100, 100)
            << QRect(20, 30, 60, 40);
        // A corner that is null or empty counts as 0; one that is absent would centre the shape at
        // 45.
        QTest::newRow("an empty corner is zero")
            << with({{"sourceX", nullptr}, {"sourceY", ""}}) << QSize(10, 10) << QSize(100, 100)
            << QRect(0, 0, 10, 10);
        // Spaces around a number are ignored, 7.9 is cut to 7, and true counts as 1.
        QTest::newRow("text numbers read leniently")
            << with({{"sourceX", " 12 "}, {"sourceY", "7.9"}, {"savedWidth", "8"}, {"savedHeight", true}})
            << QSize(10, 10) << QSize(100, 100) << QRect(12, 7, 8, 1);
        // Text that is no number acts like an absent key, so the shape is centred: (100 - 10) / 2
        // = 45.
        QTest::newRow("words are missing values")
            << with({{"sourceX", "left"}, {"savedWidth", "wide"}, {"sourceWidth", "nan"}}) << QSize(10, 10)
            << QSize(100, 100) << QRect(45, 45, 10, 10);
        // (-2^24 + 32768) / 65536 * 100 - 32768 = -58318.
        QTest::newRow("huge sizes and corners are bounded")
            << with({{"savedWidth", 1e300}, {"savedHeight", -5}, {"sourceWidth", 1e308}, {"sourceX", -1e300}})
            << QSize(10, 10) << QSize(100, 100) << QRect(-58318, 49, MAX_PLACED_SIDE, 1);
        // The text is ignored and the item's own 4 x 2 is centred on 10 x 10, which gives 3 and 4.
        QTest::newRow("metadata that is no object")
            << Json{{"metadata", "x"}, {"width", 4}, {"height", 2}} << QSize(8, 8) << QSize(10, 10)
            << QRect(3, 4, 4, 2);
    }
    void placement()
    {
        QFETCH(Json, item);
        QFETCH(QSize, image);
        QFETCH(QSize, canvas);
        QFETCH(QRect, placed);
        QCOMPARE(place_library_shape(item, image, canvas), placed);
    }
};

MORVANE_TEST_MAIN(ShapePlacementTest)
#include "test_shape_placement.moc"
