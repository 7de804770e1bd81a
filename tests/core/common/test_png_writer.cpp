/*
 * Checks the PNG writer from two sides over one shared table of images. One test decodes what
 * write_png produced and compares it pixel by pixel with the output of Qt's writer. The other
 * takes the bytes apart into chunks, joins the image data and inflates it as a single zlib stream.
 * Both repeat each image with every entry of BAND_COUNTS, because the split into bands must not
 * change the pixels or break the stream.
 */
#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QtTest>

#include <zlib.h>

#include <random>
#include <vector>

#include "core/common/image.h"
#include "core/common/png_writer.h"
#include "support/test_environment.h"

using namespace morvane;

namespace {

// 1 leaves the image undivided, and 13 does not divide 1080 rows evenly (13 * 83 = 1079), so the
// bands cannot all be equal.
const int BAND_COUNTS[] = {1, 2, 8, 13};

// Straight RGBA pixels as Qt's reader opens the PNG.
QImage decoded(const QByteArray& png)
{
    QImage image;
    if (!image.loadFromData(png, "PNG"))
        return {};
    // Brings both writers to one format: an opaque picture may be stored as RGB by Qt and as RGBA
    // by write_png, and after this step both have alpha 255.
    return image.convertToFormat(QImage::Format_ARGB32);
}

QByteArray qt_png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// First differing pixel, or an empty text.
QString difference(const QImage& got, const QImage& expected)
{
    // Has to come first: the loops run over the size of got and use the same coordinates in
    // expected.
    if (got.size() != expected.size())
        return QStringLiteral("size %1x%2").arg(got.width()).arg(got.height());
    for (int y = 0; y < got.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(got.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        for (int x = 0; x < got.width(); ++x)
            if (a[x] != b[x])
                return QStringLiteral("(%1, %2): %3 instead of %4")
                    .arg(x).arg(y).arg(a[x], 8, 16, QLatin1Char('0')).arg(b[x], 8, 16, QLatin1Char('0'));
    }
    return {};
}

// The seed makes a picture repeatable. Each channel takes the top 8 bits of a number, and
// qPremultiply then brings the colours down to the alpha, as the format demands.
QImage noise(int width, int height, unsigned seed)
{
    QImage image(width, height, argb32());
    std::mt19937 gen(seed);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qPremultiply(qRgba(int(gen() >> 24), int(gen() >> 24), int(gen() >> 24), int(gen() >> 24)));
    }
    return image;
}

// Every colour value a premultiplied pixel can hold at the alphas where un-premultiplying rounds
// on exact halves or near the ends.
QImage edge_alphas()
{
    const int alphas[] = {0, 1, 2, 3, 4, 127, 128, 254, 255};
    QImage image(256, int(std::size(alphas)), argb32());
    for (int row = 0; row < image.height(); ++row) {
        const int a = alphas[row];
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int x = 0; x < 256; ++x) {
            // Stays within 0 to a, since a premultiplied channel may not exceed its alpha. With a
            // = 2 the row repeats 0, 1, 2; with a = 255 each value comes once; with a = 0 all
            // channels are 0.
            const int c = x % (a + 1);
            line[x] = qRgba(c, a - c, (c * 7) % (a + 1), a);
        }
    }
    return image;
}

QImage drawing(int width, int height)
{
    QImage image = empty_image(width, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    std::mt19937 gen(77);
    // 24 random bits over 2^24 give a value from 0 up to but not including 1, so the hue below
    // stays under 359 and the pen's alpha between 40 and 254.
    const auto unit = [&gen] { return double(gen() >> 8) / double(1u << 24); };
    for (int i = 0; i < 30; ++i) {
        QPainterPath path(QPointF(unit() * width, unit() * height));
        for (int j = 0; j < 4; ++j)
            path.cubicTo(QPointF(unit() * width, unit() * height), QPointF(unit() * width, unit() * height),
                         QPointF(unit() * width, unit() * height));
        painter.setPen(QPen(QColor::fromHsv(int(unit() * 359), 200, 160, int(40 + unit() * 215)), 1.0 + unit() * 12.0,
                            Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(250, 200, 120, 90));
    painter.drawEllipse(QPointF(width * 0.4, height * 0.6), width * 0.2, height * 0.25);
    return image;
}

// fill() stores the number as the raw pixel, so the caller has to premultiply it; an opaque colour
// is the same either way.
QImage filled(int width, int height, QRgb premultiplied)
{
    QImage image(width, height, argb32());
    image.fill(premultiplied);
    return image;
}

// Goes through uchar so that bytes from 0x80 up are not sign-extended before the shift.
quint32 be32(const char* p)
{
    const auto* u = reinterpret_cast<const uchar*>(p);
    return quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | quint32(u[3]);
}

struct Chunk {
    QByteArray type;
    QByteArray data;
    // Whether the stored checksum matches the one computed over type and data. The parser only
    // records it and leaves the verdict to the test.
    bool crc_ok = false;
};

// Skips the signature without checking it and stops at the first chunk that does not fit. A
// damaged tail therefore shows up as a last chunk other than IEND, or as bytes that the size sum
// does not account for.
std::vector<Chunk> chunks_of(const QByteArray& png)
{
    std::vector<Chunk> chunks;
    qsizetype at = 8;
    while (at + 12 <= png.size()) {
        const qsizetype length = be32(png.constData() + at);
        if (at + 12 + length > png.size())
            break;
        Chunk chunk;
        chunk.type = png.mid(at + 4, 4);
        chunk.data = png.mid(at + 8, length);
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.constData() + at + 4), uInt(4 + length));
        chunk.crc_ok = crc == be32(png.constData() + at + 8 + length);
        chunks.push_back(chunk);
        at += 12 + length;
    }
    return chunks;
}

} // namespace

class PngWriterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decodes_as_qt_writer_data();
    void decodes_as_qt_writer();
    // Qt Test finds a table by the name of the test, so this forwards to the same rows; the stream
    // test does not fetch compare_size.
    void one_valid_zlib_stream_data() { decodes_as_qt_writer_data(); }
    void one_valid_zlib_stream();
    void null_image_gives_no_bytes();
};

void PngWriterTest::decodes_as_qt_writer_data()
{
    QTest::addColumn<QImage>("image");
    // Set only for the large pictures: 3 percent of a 200-byte file is 6 bytes, less than the 12
    // that one more chunk adds around its data.
    QTest::addColumn<bool>("compare_size");

    QTest::newRow("transparent") << empty_image(64, 48) << false;
    QTest::newRow("opaque") << filled(40, 30, qRgb(200, 10, 90)) << false;
    QTest::newRow("half-transparent flat") << filled(33, 17, qPremultiply(qRgba(255, 128, 1, 129))) << false;
    QTest::newRow("noise, all alphas") << noise(301, 203, 5) << false;
    QTest::newRow("edge alphas, every value") << edge_alphas() << false;
    // At alpha 2 all three colours round to 0 when premultiplied, so this pixel keeps nothing but
    // its alpha.
    QTest::newRow("1x1") << filled(1, 1, qPremultiply(qRgba(10, 20, 30, 2))) << false;
    QTest::newRow("odd width 3") << noise(3, 50, 6) << false;
    QTest::newRow("odd width 1001") << noise(1001, 7, 7) << false;
    // With 3 rows, band counts of 8 and 13 cannot give every band a row.
    QTest::newRow("fewer rows than bands") << noise(77, 3, 8) << false;
    // The row takes 1 + 4 * 9000 = 36001 bytes, more than deflate's 32 KiB window.
    QTest::newRow("wide single row") << noise(9000, 1, 9) << false;
    QTest::newRow("straight ARGB32 input") << noise(64, 64, 10).convertToFormat(QImage::Format_ARGB32) << false;
    QTest::newRow("opaque RGB32 input") << noise(64, 64, 11).convertToFormat(QImage::Format_RGB32) << false;
    QTest::newRow("1920x1080 drawing") << drawing(1920, 1080) << true;
    QTest::newRow("1920x1080 noise, several IDAT chunks") << noise(1920, 1080, 12) << true;
}

void PngWriterTest::decodes_as_qt_writer()
{
    QFETCH(QImage, image);
    QFETCH(bool, compare_size);
    const QByteArray reference = qt_png(image);
    const QImage expected = decoded(reference);
    // Without this check, a reference that Qt could not write or read would be blamed on
    // write_png.
    QVERIFY(!expected.isNull());
    for (const int bands : BAND_COUNTS) {
        const QByteArray png = write_png(image, bands);
        const QImage got = decoded(png);
        QVERIFY2(!got.isNull(), qPrintable(QStringLiteral("%1 bands: no image").arg(bands)));
        const QString diff = difference(got, expected);
        QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("%1 bands: %2").arg(bands).arg(diff)));
        // Qt's default writer is libpng at the same level with the same filters: a broken filter
        // choice or a badly split stream shows as a larger file.
        if (compare_size)
            QVERIFY2(png.size() <= reference.size() * 1.03,
                     qPrintable(QStringLiteral("%1 bands: %2 bytes against %3")
                                    .arg(bands).arg(png.size()).arg(reference.size())));
    }
    // The plain call and the one with a second argument of 1 may differ in their bytes but not in
    // the decoded pixels.
    QCOMPARE(decoded(png_bytes(image)), expected);
    QCOMPARE(decoded(png_bytes(image, 1)), expected);
}

void PngWriterTest::one_valid_zlib_stream()
{
    QFETCH(QImage, image);
    for (const int bands : BAND_COUNTS) {
        const QString where = QStringLiteral("%1 bands").arg(bands);
        const QByteArray png = write_png(image, bands);
        QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
        const std::vector<Chunk> chunks = chunks_of(png);
        // Header, at least one piece of image data and the end. It also keeps front() and back()
        // below from being called on an empty vector.
        QVERIFY2(chunks.size() >= 3, qPrintable(where));
        QCOMPARE(chunks.front().type, QByteArray("IHDR"));
        QCOMPARE(chunks.back().type, QByteArray("IEND"));
        const QByteArray& header = chunks.front().data;
        QCOMPARE(header.size(), 13);
        QCOMPARE(be32(header.constData()), quint32(image.width()));
        QCOMPARE(be32(header.constData() + 4), quint32(image.height()));
        // The length is given because the bytes contain zeros, at which a plain C string would
        // end.
        QCOMPARE(header.mid(8), QByteArray("\x08\x06\x00\x00\x00", 5)); // 8-bit RGBA, not interlaced

        QByteArray stream;
        qsizetype idat_count = 0;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            QVERIFY2(chunks[i].crc_ok, qPrintable(where + QStringLiteral(": CRC of chunk %1").arg(i)));
            if (i == 0 || i + 1 == chunks.size())
                continue;
            QVERIFY2(chunks[i].type == "IDAT", qPrintable(where + QStringLiteral(": extra chunk ") + chunks[i].type));
            stream += chunks[i].data;
            ++idat_count;
        }
        QCOMPARE(qsizetype(chunks.size()), idat_count + 2);
        // Signature 8, IHDR 12 + 13 = 25, 12 around each IDAT and 12 for the empty IEND. An exact
        // sum leaves no room for bytes between chunks or after the end.
        QCOMPARE(qsizetype(png.size()), 8 + 25 + 12 * idat_count + stream.size() + 12);

        // uncompress checks the Adler-32; the stream must end exactly where the IDAT data does.
        const qsizetype expected_length = qsizetype(image.height()) * (1 + 4 * qsizetype(image.width()));
        // The 16 spare bytes let a slightly overlong stream inflate, so that it shows as a wrong
        // length below and not merely as a zlib error.
        QByteArray raw(expected_length + 16, '\0');
        // Both lengths work in two directions: capacity and input size go in, bytes produced and
        // bytes consumed come out.
        uLongf length = uLongf(raw.size());
        uLong source_length = uLong(stream.size());
        QCOMPARE(uncompress2(reinterpret_cast<Bytef*>(raw.data()), &length,
                             reinterpret_cast<const Bytef*>(stream.constData()), &source_length),
                 Z_OK);
        // If the bands were separate zlib streams laid end to end, inflating would stop after the
        // first and consume less than the whole.
        QCOMPARE(qsizetype(source_length), stream.size());
        QCOMPARE(qsizetype(length), expected_length);
        // Every row begins with its filter type, and PNG defines only 0 to 4.
        for (int y = 0; y < image.height(); ++y)
            QVERIFY2(uchar(raw[y * (1 + 4 * qsizetype(image.width()))]) <= 4,
                     qPrintable(where + QStringLiteral(": filter of row %1").arg(y)));
    }
}

void PngWriterTest::null_image_gives_no_bytes()
{
    // A null image has no rows to share out, so the result has to be empty whatever the band
    // count, 0 included.
    for (const int bands : {0, 1, 8})
        QVERIFY(write_png(QImage(), bands).isEmpty());
}

MORVANE_TEST_MAIN(PngWriterTest)
#include "test_png_writer.moc"
