#pragma once

#include <functional>

namespace morvane {

// Seconds on a monotonic high-resolution clock. Playback reads the time only through one, so
// that tests drive it.
using PlaybackClock = std::function<double()>;

// Seconds of the system's steady clock.
double steady_seconds();

} // namespace morvane
