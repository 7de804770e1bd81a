#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include <QString>

#include "core/animation/transform_state.h"
#include "core/project/animation_loop.h"
#include "core/util/errors.h"
#include "core/util/json.h"
#include "core/util/numeric.h"

namespace morvane {

// A track as a JSON object: frame as decimal text -> state JSON, frames ascending.
template <typename State>
Json track_to_json(const std::map<int, State>& track)
{
    Json out = Json::object();
    for (const auto& [frame, state] : track)
        append_member(out, std::to_string(frame), state.to_json()); // frames are unique: no search
    return out;
}

// A frame key given as whole-number text, clamped to +-1e9; digits too many for 64 bits still
// name a frame (far outside any range). No value for any other text.
inline std::optional<int> read_frame_key(const QString& text)
{
    constexpr std::int64_t limit = 1000000000;
    if (const auto frame = read_integer(text))
        return static_cast<int>(clamp<std::int64_t>(*frame, -limit, limit));
    const QString t = text.trimmed();
    const bool signed_text = t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-'));
    const qsizetype first = signed_text ? 1 : 0;
    if (first == t.size())
        return std::nullopt;
    for (qsizetype i = first; i < t.size(); ++i) {
        if (t[i] < QLatin1Char('0') || t[i] > QLatin1Char('9'))
            return std::nullopt;
    }
    return static_cast<int>(t.startsWith(QLatin1Char('-')) ? -limit : limit);
}

// Anything but an object reads as an empty track. Throws ConversionError for a frame key that
// is no whole number or a state that does not read.
template <typename State>
std::map<int, State> track_from_json(const Json& value)
{
    std::map<int, State> track;
    if (!value.is_object())
        return track;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const auto frame = read_frame_key(QString::fromStdString(it.key()));
        if (!frame)
            throw ConversionError(QStringLiteral("A key frame is not a number: ") + QString::fromStdString(it.key()));
        State state = State::from_json(it.value());
        if (track.empty() || track.rbegin()->first < *frame)
            track.emplace_hint(track.end(), *frame, std::move(state)); // written ascending: no search
        else
            track[*frame] = std::move(state);
    }
    return track;
}

inline Json loops_to_json(const std::map<QString, AnimationLoopRecord>& loops)
{
    Json out = Json::object();
    for (const auto& [key, record] : loops)
        out[to_std(key)] = record.to_json();
    return out;
}

// Entries that are not objects are skipped.
inline std::map<QString, AnimationLoopRecord> loops_from_json(const Json& value, int default_start)
{
    std::map<QString, AnimationLoopRecord> loops;
    if (!value.is_object())
        return loops;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (auto record = AnimationLoopRecord::from_json(it.value(), default_start))
            loops[QString::fromStdString(it.key())] = *record;
    }
    return loops;
}

} // namespace morvane
