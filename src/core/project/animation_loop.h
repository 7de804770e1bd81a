#pragma once

#include <optional>

#include <QString>

#include "core/util/json.h"

namespace morvane {

inline constexpr const char* LOOP_CYCLE = "Cycle";
inline constexpr const char* LOOP_PING_PONG = "Ping Pong";

// A span of a transform track repeated for ever after its end.
struct AnimationLoopRecord {
    bool enabled = true;
    int start = 0;
    int end = 0; // inclusive
    QString mode = QString::fromLatin1(LOOP_CYCLE);

    Json to_json() const;
    // No value for anything but an object; a missing start is `default_start`, a missing end
    // the start; any mode but exactly "Ping Pong" reads as "Cycle". Throws ConversionError for
    // a start or end that holds no number.
    static std::optional<AnimationLoopRecord> from_json(const Json& value, int default_start);

    bool operator==(const AnimationLoopRecord&) const = default;
};

// The loop key of a target: "camera", "layer:<id>" or "group:<id>"; the target word is
// lower-cased and any word but "camera" and "group" means a layer.
QString animation_loop_key(const QString& target, const QString& target_id);

// The key naming one layer or one group among the stack's blocks and the loops: "layer:<id>",
// "group:<id>".
QString layer_track_key(const QString& layer_id);
QString group_track_key(const QString& group_id);
// The layer or group id of such a key; no value for any other text.
std::optional<QString> layer_of_track_key(const QString& key);
std::optional<QString> group_of_track_key(const QString& key);

} // namespace morvane
