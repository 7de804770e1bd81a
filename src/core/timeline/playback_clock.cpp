/*
 * Gives the steady clock's reading in seconds; only differences between readings carry meaning.
 */
#include "core/timeline/playback_clock.h"

#include <chrono>

namespace morvane {

double steady_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace morvane
