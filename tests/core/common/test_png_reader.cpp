/*
 * Holds read_stored_png to the pixels of Qt's own PNG reader. Generated drawings, a sweep over
 * colours and alphas, fixture files and seeded mutants go through both, and wherever the reader
 * answers decoded its image must equal that of qt_decoded. For other answers the fixture test
 * looks at image_from_png instead, which must match Qt after not_handled and be blank after
 * refused. The byte helpers at the top serve the mutant test, which repairs checksums so that
 * damage reaches the code behind them.
 */
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QtTest>

#include <zlib.h>

#include <cstring>
#include <random>

#include "core/common/image.h"
#include "core/common/png_reader.h"
#include "core/common/png_writer.h"
#include "support/drawing_kinds.h"
#include "support/test_environment.h"

using namespace morvane;

// Lets the enum travel through QTest::addColumn and QFETCH. It has to stand at global scope and
// before the first use of the type as a column.
Q_DECLARE_METATYPE(morvane::StoredPngRead)

namespace {

// What the program decoded before it had a reader of its own: Qt's reader, then premultiplied.
QImage qt_decoded(const QByteArray& data, int width, int height)
{
    // The data is set before opening, since QBuffer does not accept new data while it is open.
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setDecideFormatFromContent(false);
    QImage image;
    // A read that fails partway gives the blank fallback and not the rows read so far, the same
    // result that image_from_png is held to.
    if (!reader.read(&image) || image.isNull())
        return empty_image(width, height);
    return image.convertToFormat(argb32());
}

// A file that cannot be opened gives an empty array. Callers need to notice that, because two
// decoders given nothing would both return a blank image and agree.
QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(MORVANE_PNG_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Writes the most significant byte first: 0x01020304 becomes 01 02 03 04. The four bytes must
// already exist in the array.
void put_be32(QByteArray& bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// The cast to quint8 matters for bytes from 0x80 up, which as signed chars would set all the
// higher bits of the sum.
quint32 get_be32(const QByteArray& bytes, qsizetype at)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<quint8>(bytes[at + i]);
    return value;
}

// Rewrites the CRC of every chunk whose length still fits the file, so that a mutant gets past
// the checksums to the parts behind them.
void fix_crcs(QByteArray& png)
{
    // Starts after the 8-byte signature; 12 is the length, type and CRC around a chunk's data. The
    // loop condition keeps the subtraction below from going negative before it is made unsigned.
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const quint32 length = get_be32(png, at);
        if (length > static_cast<quint32>(png.size() - at - 12))
            return;
        // A PNG checksum covers the type and the data but not the length field, hence the start at
        // + 4 and the size length + 4.
        const auto crc = crc32(0, reinterpret_cast<const Bytef*>(png.constData() + at + 4), length + 4);
        put_be32(png, at + 8 + length, static_cast<quint32>(crc));
        at += 12 + length;
    }
}

} // namespace

class PngReaderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stored_drawings_decode_to_qts_pixels();
    void every_colour_and_alpha_premultiplies_as_qt_does();
    void files_of_other_programs_data();
    void files_of_other_programs();
    void target_is_reused_when_it_fits();
    void seeded_mutants_never_differ_from_qt();
};

void PngReaderTest::stored_drawings_decode_to_qts_pixels()
{
    for (int kind = 0; kind < testing::DRAWING_KINDS; ++kind) {
        const QImage drawing = testing::drawing_of_kind(static_cast<testing::DrawingKind>(kind));
        const QByteArray png = png_bytes(drawing);
        QImage ours;
        QCOMPARE(read_stored_png(png, drawing.width(), drawing.height(), ours), StoredPngRead::decoded);
        QVERIFY2(ours == qt_decoded(png, drawing.width(), drawing.height()), qPrintable(QString::number(kind)));
        QVERIFY(ours == drawing); // the writer keeps premultiplied pixels exactly
        QCOMPARE(ours.format(), argb32());
    }
}

void PngReaderTest::every_colour_and_alpha_premultiplies_as_qt_does()
{
    // 256 x 256 straight pixels: the colour channels run through every value at every alpha, in
    // rows of a width that leaves a tail for the scalar loop.
    QImage straight(257, 256, QImage::Format_ARGB32);
    // The row is the alpha, 0 to 255. Along x, red rises, green falls and blue steps by 7, which
    // being odd meets all 256 values too; column 256 wraps round to the values of column 0.
    for (int y = 0; y < straight.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(straight.scanLine(y));
        for (int x = 0; x < straight.width(); ++x)
            line[x] = qRgba(x & 0xff, 255 - (x & 0xff), (x * 7) & 0xff, y);
    }
    const QByteArray png = write_png(straight, 1); // straight pixels are stored as they are
    QImage ours;
    QCOMPARE(read_stored_png(png, straight.width(), straight.height(), ours), StoredPngRead::decoded);
    QVERIFY(ours == qt_decoded(png, straight.width(), straight.height()));
}

void PngReaderTest::files_of_other_programs_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("width");
    QTest::addColumn<StoredPngRead>("path");
    QTest::addColumn<bool>("refused");
    const auto ours = StoredPngRead::decoded;
    const auto qt = StoredPngRead::not_handled;
    // Written as the program writes, by Python.
    QTest::newRow("RGBA, every filter") << "rgba_filters.png" << 40 << ours << false;
    QTest::newRow("RGB, every filter") << "rgb_filters.png" << 40 << ours << false;
    QTest::newRow("image data in many chunks") << "rgba_split_idat.png" << 40 << ours << false;
    // The file is 40 wide and 41 is asked for: the reader leaves a mismatch to Qt, and
    // image_from_png then returns the picture at its own size.
    QTest::newRow("not the canvas size") << "rgba_filters.png" << 41 << qt << false;
    // Odd and damaged files, by Python.
    QTest::newRow("text chunk") << "rgba_text_chunk.png" << 40 << qt << false;
    QTest::newRow("gamma chunk") << "rgba_gamma.png" << 40 << qt << false;
    QTest::newRow("bad CRC of an ancillary chunk") << "bad_crc_text.png" << 40 << qt << false;
    QTest::newRow("bad CRC of the image data") << "bad_crc_idat.png" << 40 << qt << false;
    QTest::newRow("truncated") << "truncated.png" << 40 << qt << false;
    QTest::newRow("no IEND") << "no_iend.png" << 40 << qt << false;
    QTest::newRow("image data short of the rows") << "short_data.png" << 40 << qt << false;
    QTest::newRow("unknown filter type") << "bad_filter.png" << 40 << qt << false;
    // Unlike not_handled, refused is final: the file is not passed on to Qt, and the caller gets
    // the blank image.
    QTest::newRow("inflate bomb") << "inflate_bomb.png" << 40 << StoredPngRead::refused << true;
    // By ImageMagick.
    QTest::newRow("palette") << "palette.png" << 40 << qt << false;
    QTest::newRow("grey") << "grey.png" << 40 << qt << false;
    QTest::newRow("grey and alpha") << "grey_alpha.png" << 40 << qt << false;
    QTest::newRow("16-bit RGBA") << "rgba16.png" << 40 << qt << false;
    QTest::newRow("interlaced") << "interlaced.png" << 40 << qt << false;
    QTest::newRow("RGBA with ancillary chunks") << "magick_rgba.png" << 40 << qt << false;
    // Who wrote a file makes no difference; without extra chunks the reader takes it itself.
    QTest::newRow("plain RGBA") << "magick_rgba_plain.png" << 40 << ours << false;
    QTest::newRow("plain RGB") << "magick_rgb_plain.png" << 40 << ours << false;
}

void PngReaderTest::files_of_other_programs()
{
    QFETCH(QString, name);
    QFETCH(int, width);
    QFETCH(StoredPngRead, path);
    QFETCH(bool, refused);
    const QByteArray png = fixture(name);
    QVERIFY(!png.isEmpty());
    QImage target;
    QCOMPARE(read_stored_png(png, width, 30, target), path);
    const QImage decoded = image_from_png(png, width, 30);
    if (refused) {
        QCOMPARE(decoded, empty_image(width, 30));
    } else {
        QCOMPARE(decoded, qt_decoded(png, width, 30));
        QCOMPARE(decoded.format(), argb32());
    }
}

void PngReaderTest::target_is_reused_when_it_fits()
{
    const QByteArray png = fixture(QStringLiteral("rgba_filters.png"));
    QImage target(40, 30, argb32());
    const uchar* bits = target.constBits();
    QCOMPARE(read_stored_png(png, 40, 30, target), StoredPngRead::decoded);
    // The same address means that the pixels were written into the caller's buffer and no new one
    // was allocated.
    QCOMPARE(target.constBits(), bits);
    QCOMPARE(target, qt_decoded(png, 40, 30));

    // A target shared with another image is left to it: the other keeps its pixels.
    const QImage shared = target;
    QImage blank = empty_image(40, 30);
    // Copying a QImage shares its pixels until one side writes, so a reader that wrote without
    // detaching would change blank as well.
    QImage other = blank;
    QCOMPARE(read_stored_png(png, 40, 30, other), StoredPngRead::decoded);
    QCOMPARE(blank, empty_image(40, 30));
    QCOMPARE(other, shared);
}

void PngReaderTest::seeded_mutants_never_differ_from_qt()
{
    QImage drawing = testing::sample_drawing(48, 32);
    // A valid premultiplied pixel, as no channel exceeds the alpha of 40.
    drawing.setPixel(3, 3, qRgba(10, 20, 30, 40)); // some translucency
    const QByteArray stored = png_bytes(drawing);
    // The seed is fixed and the generator's sequence is laid down by the C++ standard, so a mutant
    // number in a failure message can be reproduced.
    std::mt19937 gen(3401);
    int ours = 0;
    for (int i = 0; i < 3000; ++i) {
        QByteArray mutant = stored;
        // The top two bits give 0 to 3, so each mutant gets 1 to 4 edits.
        const int edits = 1 + static_cast<int>(gen() >> 30);
        for (int e = 0; e < edits; ++e) {
            const auto at = static_cast<qsizetype>((gen() >> 8) % static_cast<quint32>(mutant.size()));
            switch (gen() >> 30) {
            case 0: mutant[at] = static_cast<char>(gen() >> 24); break;
            case 1: mutant[at] = static_cast<char>(mutant[at] ^ (1 << (gen() >> 29))); break;
            // Keeps at least one byte, because the next edit takes its position modulo the size
            // and would otherwise divide by zero.
            case 2: mutant.truncate(std::max<qsizetype>(at, 1)); break;
            default: mutant.insert(at, static_cast<char>(gen() >> 24)); break;
            }
        }
        // About half the mutants get valid checksums again; the rest keep stale ones and exercise
        // the checks themselves.
        if (gen() >> 31)
            fix_crcs(mutant);
        QImage target;
        const StoredPngRead path = read_stored_png(mutant, 48, 32, target);
        // Any other answer is acceptable for a damaged file. image_from_png still runs on every
        // mutant, and there it only has to return.
        if (path == StoredPngRead::decoded) {
            ++ours;
            QVERIFY2(target == qt_decoded(mutant, 48, 32), qPrintable(QStringLiteral("mutant %1").arg(i)));
        }
        (void)image_from_png(mutant, 48, 32);
    }
    QVERIFY(ours > 0); // some mutants changed only what the pixels do not depend on
}

MORVANE_TEST_MAIN(PngReaderTest)
#include "test_png_reader.moc"
