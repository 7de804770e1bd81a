#pragma once

#include <map>
#include <set>
#include <vector>

#include <QString>

#include "core/project/animation_loop.h"
#include "core/project/frame_key.h"
#include "core/project/lazy_frame_store.h"
#include "core/util/json.h"

namespace morvane {

// The complete timeline state of a project, taken before and after every timeline edit.
// PNG buffers are shared with the frame store, so taking one copies mappings only, and
// equality compares shared buffers by identity before it reads any bytes.
struct TimelineSnapshot {
    int fps = 24;
    int frame_start = 0;
    int frame_end = 0;
    int playback_start = 0;
    int playback_end = 0;
    int current_frame = 0;
    QString playback_mode;
    std::map<QString, std::vector<int>> keys; // ascending key frames per layer id
    FrameStoreSnapshot encoded_store;
    std::set<FrameKey> nonempty;
    std::map<int, Json> camera_keys; // states in their JSON form
    QString camera_interpolation;
    std::map<QString, std::map<int, Json>> layer_transform_keys;
    std::map<QString, QString> layer_interpolation;
    std::map<QString, std::map<int, Json>> group_transform_keys;
    std::map<QString, QString> group_interpolation;
    std::map<QString, AnimationLoopRecord> animation_loops;

    friend bool operator==(const TimelineSnapshot&, const TimelineSnapshot&) = default;
};

} // namespace morvane
