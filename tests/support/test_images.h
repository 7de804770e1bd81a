#pragma once

#include <QBuffer>
#include <QByteArray>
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

} // namespace morvane::testing
