/*
 * Orders, compares and hashes drawing keys by frame and layer together, so that they can serve in
 * both sorted and hashed containers.
 */
#pragma once

#include <cstddef>
#include <functional>

#include <QHash>
#include <QString>

namespace morvane {

// Addresses one drawing: a frame number of one layer.
struct FrameKey {
    int frame = 0;
    QString layer_id;

    friend bool operator==(const FrameKey& a, const FrameKey& b)
    {
        return a.frame == b.frame && a.layer_id == b.layer_id;
    }
    friend bool operator<(const FrameKey& a, const FrameKey& b)
    {
        // Frame decides first: (3, "b") sorts before (4, "a"), so one frame's keys lie together.
        return a.frame != b.frame ? a.frame < b.frame : a.layer_id < b.layer_id;
    }
};

} // namespace morvane

template <>
struct std::hash<morvane::FrameKey> {
    std::size_t operator()(const morvane::FrameKey& key) const noexcept
    {
        return qHash(key.layer_id, static_cast<std::size_t>(key.frame) * 0x9E3779B97F4A7C15ull);
    }
};
