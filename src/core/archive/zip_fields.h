#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>

#include "core/util/errors.h"

namespace morvane::zip_fields {

// The writer's extra field of zeros, which pads a local header so that a copy lands aligned;
// readers skip fields they do not know.
constexpr std::uint16_t PADDING_FIELD = 0xD935;

// Little-endian fields of zip headers. A value too large for its field throws ArchiveError
// instead of wrapping: a wrapped length makes readers misplace everything behind it.
inline void put16(QByteArray& out, std::uint64_t value)
{
    if (value > 0xFFFF)
        throw ArchiveError(QStringLiteral("Writing the archive failed: %1 does not fit a 16-bit header field").arg(value));
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
}

inline void put32(QByteArray& out, std::uint64_t value)
{
    if (value > 0xFFFFFFFFu)
        throw ArchiveError(QStringLiteral("Writing the archive failed: %1 does not fit a 32-bit header field").arg(value));
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

inline void put64(QByteArray& out, std::uint64_t value)
{
    put32(out, value & 0xFFFFFFFFu);
    put32(out, value >> 32);
}

} // namespace morvane::zip_fields
