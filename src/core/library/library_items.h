#pragma once

// What the store and the bundle import share when they make items.

#include <QDateTime>
#include <QString>
#include <QUuid>

#include "core/util/json.h"

namespace morvane::library_items {

// Prefix plus the 32 lower-case hexadecimal digits of a random UUID.
inline QString new_item_id(const char* prefix)
{
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::Id128);
}

// Seconds since the Unix epoch, with a fraction.
inline double now_seconds()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// "group", "layer" or "camera" as given (case included), "layer" for anything else.
inline QString pose_target(const Json& target)
{
    const QString text = json_text(target);
    if (text == QLatin1String("group") || text == QLatin1String("layer") || text == QLatin1String("camera"))
        return text;
    return QStringLiteral("layer");
}

} // namespace morvane::library_items
