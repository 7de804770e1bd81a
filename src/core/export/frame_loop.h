#pragma once

#include <functional>

#include <QImage>

namespace morvane {

// What an export's frame loop asks of its caller, all on the caller's thread: the frame's image,
// whether the user has cancelled, and a word after each frame taken back in order (progress and
// an event pass).
struct FrameLoop {
    std::function<QImage(int frame)> render;
    std::function<bool()> cancelled = [] { return false; };
    std::function<void(int frame)> done = [](int) { };
};

} // namespace morvane
