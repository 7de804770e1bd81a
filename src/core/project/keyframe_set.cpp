/*
 * Edits a layer's key frames and raises the revision only when the contents really change, so
 * adding a present frame leaves cached lookups valid.
 */
#include "core/project/keyframe_set.h"

#include <atomic>
#include <stdexcept>

namespace morvane {

std::uint64_t KeyframeSet::next_identity()
{
    static std::atomic<std::uint64_t> counter{0};
    // The atomic increment gives sets made on different threads different numbers, starting at 1.
    return ++counter;
}

KeyframeSet& KeyframeSet::operator=(const KeyframeSet& other)
{
    // Assigning replaces the set: cached lookups must see a new one.
    _frames = other._frames;
    _identity = next_identity();
    // Restarting at 0 cannot revive an old lookup, because the identity is new, even after
    // self-assignment.
    _revision = 0;
    return *this;
}

void KeyframeSet::add(int frame)
{
    if (_frames.insert(frame).second)
        ++_revision;
}

void KeyframeSet::discard(int frame)
{
    if (_frames.erase(frame))
        ++_revision;
}

void KeyframeSet::remove(int frame)
{
    if (!_frames.erase(frame))
        throw std::out_of_range("frame is not a key");
    ++_revision;
}

int KeyframeSet::pop()
{
    if (_frames.empty())
        throw std::out_of_range("pop from an empty key set");
    const int frame = *_frames.begin();
    _frames.erase(_frames.begin());
    ++_revision;
    return frame;
}

void KeyframeSet::clear()
{
    if (!_frames.empty()) {
        _frames.clear();
        ++_revision;
    }
}

} // namespace morvane
