#pragma once

#include <random>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>

namespace morvane::testing {

inline quint32 png_crc32(const char* data, qsizetype size)
{
    quint32 crc = 0xffffffffu;
    for (qsizetype i = 0; i < size; ++i) {
        crc ^= static_cast<quint8>(data[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A crafted PNG whose header, with a valid checksum, declares a size its data does not hold.
inline QByteArray png_with_declared_size(quint32 width, quint32 height)
{
    QImage small(4, 4, QImage::Format_ARGB32);
    small.fill(Qt::transparent);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "PNG");
    const auto put_be32 = [&png](int at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xff);
    };
    // IHDR: length at 8, type at 12, width at 16, height at 20, CRC of type + data at 29.
    put_be32(16, width);
    put_be32(20, height);
    put_be32(29, png_crc32(png.constData() + 12, 17));
    return png;
}

// A PNG of opaque noise: it does not compress, so an archive stores its bytes as they are.
inline QByteArray noise_png(int width, int height, unsigned seed)
{
    QImage noise(width, height, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 gen(seed);
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = gen() | 0xff000000u;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "PNG");
    return png;
}

// Changes one byte of the file at `path` inside where it stores `stored` (bytes an archive
// holds as they are, such as noise_png()), so that the entry's checksum no longer matches.
// False when the file does not hold them or cannot be written.
inline bool damage_stored_bytes(const QString& path, const QByteArray& stored)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const qsizetype at = bytes.indexOf(stored.mid(stored.size() / 2, 64));
    if (at <= 0)
        return false;
    bytes[at + 7] = char(bytes[at + 7] ^ 0x5a);
    return file.seek(0) && file.write(bytes) == bytes.size();
}

} // namespace morvane::testing
