#pragma once

#include <map>
#include <optional>

#include <QByteArray>
#include <QImage>
#include <QString>

namespace morvane {

// Copied keys on the timeline's clipboard: offset from the first copied key to its PNG bytes,
// no value for a key without a stored drawing.
using KeyCopyPayload = std::map<int, std::optional<QByteArray>>;

// Everything a key carries when it is moved or copied. The stored drawing is either bytes in
// memory or the name of an entry of the saved archive, so that moving keys never reads it.
struct FramePayload {
    std::optional<QByteArray> bytes;
    std::optional<QString> archive_entry;
    QImage image; // null when nothing was decoded
    bool dirty = false;
    bool nonempty = false;
};

struct ExposureRemoval {
    bool ok = false;
    QString message;
    int frame = 0; // the frame to show afterwards
};

struct InbetweenRemoval {
    bool ok = false;
    QString message;
};

} // namespace morvane
