/*
 * Tests the shared helpers: constant tables, blank images, PNG decoding and encoding, generated
 * ids, colour text and the settings store. Qt Test calls a slot ending in _data first, then runs
 * its partner once for each row of that table. The image tests rest on one contract: bytes that
 * cannot be decoded become a transparent image of the size the caller passed, so they pass a
 * fallback size that differs from the picture's own. The settings test depends on order, as it
 * writes through plain QSettings first and then expects ApplicationSettings to find the same
 * values.
 */
#include <QBuffer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <set>

#include "core/common/constants.h"
#include "core/common/image.h"
#include "core/common/settings.h"
#include "support/test_environment.h"
#include "support/test_images.h"

using namespace morvane;

namespace {

// Compares whole 32-bit pixels with zero, so a pixel of alpha 0 with leftover colour fails too.
// The cast needs a 32-bit format, and an image without rows passes, which is why callers check
// size and format first.
bool all_transparent(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] != 0)
                return false;
    }
    return true;
}

} // namespace

class CommonTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void constant_tables();
    void empty_image_sizes_data();
    void empty_image_sizes();
    void png_round_trip_keeps_premultiplied_pixels();
    void png_fallbacks_data();
    void png_fallbacks();
    void png_keeps_its_own_size();
    void png_bytes_of_null_image();
    void ids();
    void colour_text_data();
    void colour_text();
    void settings_store();
};

void CommonTest::constant_tables()
{
    QCOMPARE(QString::fromLatin1(APP_NAME), QStringLiteral("Morvane 2D"));
    QCOMPARE(QString::fromLatin1(APP_VERSION), QStringLiteral("3.4.273"));
    QCOMPARE(PROJECT_PRESETS.size(), std::size_t(12));
    // Entries are checked by index, so inserting or reordering presets fails here even when the
    // names stay the same.
    QCOMPARE(QString::fromLatin1(PROJECT_PRESETS[3].name), QStringLiteral("2K 2560 x 1440"));
    QCOMPARE(PROJECT_PRESETS[4].width, 3840);
    QCOMPARE(QString::fromLatin1(PROJECT_PRESETS.back().name), QStringLiteral("Custom"));
    QCOMPARE(QString::fromLatin1(BLEND_MODES[3]), QStringLiteral("Overlay"));
    QCOMPARE(QString::fromLatin1(LAYER_FILTERS[7]), QStringLiteral("Line Sharpen"));
    QCOMPARE(QString::fromLatin1(EXPORT_CODECS[6].encoder), QStringLiteral("mpeg4"));
    QCOMPARE(QString::fromLatin1(EXPORT_CODECS.back().label), QStringLiteral("H.265 - AMD AMF"));
    // 48 * 1024 * 1024 bytes; the next value is 192 * 1024 * 1024.
    QCOMPARE(CRITICAL_UNDO_BYTES, std::size_t(50331648));
    QCOMPARE(LOW_MEMORY_DECODED_CACHE_BYTES, std::size_t(201326592));
}

void CommonTest::empty_image_sizes_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("normal") << 10 << 20 << QSize(10, 20);
    // Each side is raised to at least 1 on its own, because a QImage with a side of 0 would be
    // null.
    QTest::newRow("zero and negative") << 0 << -5 << QSize(1, 1);
    QTest::newRow("one side") << 7 << 0 << QSize(7, 1);
}

void CommonTest::empty_image_sizes()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QSize, expected);
    const QImage image = empty_image(width, height);
    QCOMPARE(image.size(), expected);
    QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
    QVERIFY(all_transparent(image));
}

void CommonTest::png_round_trip_keeps_premultiplied_pixels()
{
    QImage image = empty_image(32, 16);
    image.setPixel(3, 4, qPremultiply(qRgba(255, 0, 0, 255)));
    // Half-transparent blue premultiplies to blue 128. PNG stores straight colour, so this pixel
    // is divided by its alpha on writing and multiplied again on reading; hence the tolerance of 1
    // on blue below, while alpha must come back exactly.
    image.setPixel(5, 6, qPremultiply(qRgba(0, 0, 255, 128)));
    const QByteArray png = png_bytes(image);
    QVERIFY(png.startsWith("\x89PNG"));
    const QImage back = image_from_png(png, 1, 1);
    QCOMPARE(back.format(), argb32());
    QCOMPARE(back.size(), QSize(32, 16));
    QCOMPARE(back.pixel(3, 4), image.pixel(3, 4));
    QCOMPARE(qAlpha(back.pixel(5, 6)), 128);
    QVERIFY(qAbs(qBlue(back.pixel(5, 6)) - qBlue(image.pixel(5, 6))) <= 1);
}

void CommonTest::png_fallbacks_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("oversized");
    const QByteArray good = png_bytes(empty_image(40, 40));
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("truncated") << good.left(good.size() / 2) << false;
    // 33 bytes are the 8-byte signature and the whole IHDR chunk (4 length, 4 type, 13 data, 4
    // CRC): the size is known but there is no image data.
    QTest::newRow("header only") << good.left(33) << false;
    QTest::newRow("not a png") << QByteArray("GIF89a this is not a drawing") << false;
    QTest::newRow("JPEG magic") << QByteArray("\xff\xd8\xff\xe0 garbage") << false;
    QTest::newRow("declared 100000 x 100000") << morvane::testing::png_with_declared_size(100000, 100000) << true;
    // Only 90000 pixels, so a limit on the area alone would let this one through; the length of a
    // side counts as well.
    QTest::newRow("declared 9000 x 10") << morvane::testing::png_with_declared_size(9000, 10) << true;
    QTest::newRow("declared 3841 x 1") << morvane::testing::png_with_declared_size(3841, 1) << true;
    QTest::newRow("declared 8192 x 8192 pixels") << morvane::testing::png_with_declared_size(8192, 8192) << true;
    // Undecodable, but not because of its size, so the flag has to end up false.
    QTest::newRow("declared zero") << morvane::testing::png_with_declared_size(0, 0) << false;
}

void CommonTest::png_fallbacks()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, oversized);
    // Starts as the opposite of the expected value, so the call has to write the flag in both
    // cases; leaving it alone fails the comparison.
    bool refused_for_size = !oversized;
    const QImage image = image_from_png(data, 10, 20, &refused_for_size);
    QCOMPARE(refused_for_size, oversized);
    QCOMPARE(image.size(), QSize(10, 20));
    QCOMPARE(image.format(), argb32());
    QVERIFY(all_transparent(image));
}

void CommonTest::png_keeps_its_own_size()
{
    QImage image(300, 200, QImage::Format_RGB32); // another format converts on decode
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(image.save(&buffer, "PNG"));
    // The size passed here is only the fallback; a picture that decodes keeps its own 300 x 200.
    const QImage back = image_from_png(bytes, 1920, 1080);
    QCOMPARE(back.size(), QSize(300, 200));
    QCOMPARE(back.format(), argb32());
    QCOMPARE(back.pixel(10, 10), qRgb(0, 255, 0));
}

void CommonTest::png_bytes_of_null_image()
{
    QVERIFY(png_bytes(QImage()).isEmpty());
}

void CommonTest::ids()
{
    static const QRegularExpression shape(QStringLiteral("^layer_[0-9a-f]{12}$"));
    std::set<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = new_id(QStringLiteral("layer_"));
        // 6 characters of prefix and 12 hex digits. The length check also catches a trailing
        // newline, which the $ of the pattern would let pass.
        QCOMPARE(id.size(), 18);
        QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
        // insert reports false in second when the id was already in the set, so a repeat among the
        // 200 fails.
        QVERIFY(seen.insert(id).second);
    }
    QVERIFY(new_id(QStringLiteral("group_")).startsWith(QStringLiteral("group_")));
}

void CommonTest::colour_text_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("lower hex") << QStringLiteral("#ff8000") << QStringLiteral("#FF8000");
    // Qt reads eight digits as #AARRGGBB, so the leading 80 is the alpha and the colour is FF8000.
    QTest::newRow("alpha dropped") << QStringLiteral("#80FF8000") << QStringLiteral("#FF8000");
    QTest::newRow("short form") << QStringLiteral("#f00") << QStringLiteral("#FF0000");
    QTest::newRow("keyword") << QStringLiteral("red") << QStringLiteral("#FF0000");
    QTest::newRow("empty") << QString() << QStringLiteral("#202020");
    QTest::newRow("no colour") << QStringLiteral("not a colour") << QStringLiteral("#202020");
    // Without the # the text can only be a colour name, and there is none like it, so the default
    // is returned.
    QTest::newRow("missing hash") << QStringLiteral("ff8000") << QStringLiteral("#202020");
}

void CommonTest::colour_text()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(_valid_color(value, QStringLiteral("#202020")), expected);
    // The JSON overload has to agree with the text one; a null or a number in place of a string
    // gives the default, as the next two lines check.
    QCOMPARE(_valid_color(Json(value.toStdString()), QStringLiteral("#202020")), expected);
    QCOMPARE(_valid_color(Json(), QStringLiteral("#202020")), QStringLiteral("#202020"));
    QCOMPARE(_valid_color(Json(255), QStringLiteral("#202020")), QStringLiteral("#202020"));
}

void CommonTest::settings_store()
{
    // What the program stored before the format was named explicitly: Qt's native format for
    // organisation and application, which is an INI file on Linux.
    {
        QSettings earlier(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Morvane"),
                          QStringLiteral("Morvane2D"));
        earlier.setValue(QStringLiteral("view/showGrid"), true);
        earlier.setValue(QStringLiteral("secondaryColor"), QStringLiteral("#80FF0000"));
        earlier.sync();
#if defined(Q_OS_LINUX)
        // The values written above are found again only if both names lead to the same file.
        QCOMPARE(application_settings_file(), earlier.fileName());
#endif
    }
    {
        ApplicationSettings settings;
        QCOMPARE(settings.format(), QSettings::IniFormat);
        QCOMPARE(settings.fileName(), application_settings_file());
        // Has to come before clear() below: it makes sure that the store about to be emptied lies
        // in the test's sandbox and is not the user's own.
        QVERIFY(settings.fileName().startsWith(testing::sandbox_folder() + QStringLiteral("/config/")));
        QCOMPARE(settings.value(QStringLiteral("view/showGrid")).toBool(), true);
        QCOMPARE(settings.value(QStringLiteral("secondaryColor")).toString(), QStringLiteral("#80FF0000"));
        settings.clear();
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }

    // The user's configuration folder, as the environment names it.
    QTemporaryDir elsewhere;
    const testing::EnvironmentOverride config("XDG_CONFIG_HOME", elsewhere.path());
    // The path is worked out anew on each call: the same function gave the sandbox path earlier in
    // this test.
    QCOMPARE(application_settings_file(), elsewhere.path() + QStringLiteral("/Morvane/Morvane2D.conf"));
    {
        // There is no sync() here, so the value has to be on disk by the time the handle is
        // destroyed at the end of the block.
        ApplicationSettings settings;
        settings.setValue(QStringLiteral("lowMemory"), true);
    }
    QVERIFY(QFile::exists(elsewhere.path() + QStringLiteral("/Morvane/Morvane2D.conf")));
}

MORVANE_TEST_MAIN(CommonTest)
#include "test_common.moc"
