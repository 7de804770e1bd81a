#pragma once

// Files of a folder the program keeps for itself (thumbnail caches) that other programs may
// have planted things in: a FIFO, a link to a device or to a user's file, a huge sparse file.
// Reading opens only regular files, without waiting and within a cap; writing never follows a
// link and leaves either the whole new file or nothing.

#include <optional>

#include <QByteArray>
#include <QString>

namespace morvane {

// The bytes of the regular file `name` in `folder`. None (a cache miss) when the folder or the
// name is a link or not what it should be (a FIFO, a device, a folder), when the file is larger
// than `cap` bytes, or when it cannot be read. Never blocks on a special file, never throws.
std::optional<QByteArray> read_cache_file(const QString& folder, const QString& name, qint64 cap) noexcept;

// Writes `bytes` as `name` in `folder` (which must be a real folder, not a link to one): into an
// exclusive temporary file there, checked to hold every byte and forced to disk, then renamed
// over the name, so that whatever was planted at the name (a link, dangling or not) is replaced
// and never written through. False when anything failed (a full disk included); no file of the
// program's is left behind then. Never throws.
bool write_cache_file(const QString& folder, const QString& name, const QByteArray& bytes) noexcept;

} // namespace morvane
