/*
 * Reads and writes the loop of a transform track as JSON, and builds and takes apart the text keys
 * that name a layer or a group. Reading fills in what is missing and forces frame numbers into a
 * fixed range, but refuses a start or end that is no number. Loop keys for layers and groups come
 * from the same builders as the track keys, so the two kinds always match.
 */
#include "core/project/animation_loop.h"

#include <cmath>
#include <cstdint>

#include "core/util/errors.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

// Fits a 32-bit int with room to spare: even the sum of two clamped frames, 2000000000, does not
// overflow.
constexpr std::int64_t FRAME_LIMIT = 1000000000;

// Numbers beyond 64 bits are still numbers: they clamp like any other; a number that is not
// finite takes the fallback.
int read_frame(const Json& object, const char* key, int fallback)
{
    if (!object.contains(key))
        return fallback;
    const Json& value = object[key];
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d))
            return fallback;
        // The clamp works on the double, before the cast, because casting a double that is out of
        // range for int is undefined. 12.9 gives 12, -12.9 gives -12 and 1e300 gives 1000000000.
        return static_cast<int>(clamp(std::trunc(d), -static_cast<double>(FRAME_LIMIT), static_cast<double>(FRAME_LIMIT)));
    }
    // Unsigned values may exceed the signed 64-bit range, so large ones are settled here and never
    // reach read_integer.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(FRAME_LIMIT))
        return static_cast<int>(FRAME_LIMIT);
    const auto number = read_integer(value);
    if (!number)
        throw ConversionError(QStringLiteral("The value of \"%1\" is not a number").arg(QLatin1String(key)));
    return static_cast<int>(clamp<std::int64_t>(*number, -FRAME_LIMIT, FRAME_LIMIT));
}

} // namespace

Json AnimationLoopRecord::to_json() const
{
    Json out = Json::object();
    out["enabled"] = enabled;
    out["start"] = start;
    out["end"] = end;
    out["mode"] = to_std(mode);
    return out;
}

std::optional<AnimationLoopRecord> AnimationLoopRecord::from_json(const Json& value, int default_start)
{
    if (!value.is_object())
        return std::nullopt;
    AnimationLoopRecord record;
    record.enabled = value.contains("enabled") ? json_truthy(value["enabled"]) : true;
    record.start = read_frame(value, "start", default_start);
    // Must follow the start, which is its fallback: {"start": 12} gives 12 to 12, a loop of one
    // frame as the end is inclusive.
    record.end = read_frame(value, "end", record.start);
    record.mode = json_text(json_member(value, "mode")) == QLatin1String(LOOP_PING_PONG)
        ? QString::fromLatin1(LOOP_PING_PONG)
        : QString::fromLatin1(LOOP_CYCLE);
    return record;
}

QString animation_loop_key(const QString& target, const QString& target_id)
{
    const QString word = target.toLower();
    if (word == QLatin1String("camera"))
        return QStringLiteral("camera");
    if (word == QLatin1String("group"))
        return group_track_key(target_id);
    return layer_track_key(target_id);
}

namespace {

const QString LAYER_PREFIX = QStringLiteral("layer:");
const QString GROUP_PREFIX = QStringLiteral("group:");

std::optional<QString> id_after(const QString& key, const QString& prefix)
{
    if (!key.startsWith(prefix))
        return std::nullopt;
    // "layer:7" gives "7"; a bare "layer:" gives an empty id, not a missing value. The prefix has
    // to match in case.
    return key.mid(prefix.size());
}

} // namespace

QString layer_track_key(const QString& layer_id) { return LAYER_PREFIX + layer_id; }
QString group_track_key(const QString& group_id) { return GROUP_PREFIX + group_id; }
std::optional<QString> layer_of_track_key(const QString& key) { return id_after(key, LAYER_PREFIX); }
std::optional<QString> group_of_track_key(const QString& key) { return id_after(key, GROUP_PREFIX); }

} // namespace morvane
