#pragma once

#include <cstdint>
#include <initializer_list>
#include <set>
#include <vector>

namespace morvane {

// The exact key frames of one layer. Every change of the contents adds exactly 1 to
// `revision()`; `identity()` is a serial number no other set of this run shares, so cached
// lookups are valid only for the same identity and revision. A copy is a new set: new
// identity, revision 0.
class KeyframeSet {
public:
    using const_iterator = std::set<int>::const_iterator;

    KeyframeSet() : _identity(next_identity()) { }
    KeyframeSet(std::initializer_list<int> frames) : _frames(frames), _identity(next_identity()) { }
    template <typename Range>
    explicit KeyframeSet(const Range& frames) : _frames(frames.begin(), frames.end()), _identity(next_identity())
    {
    }
    KeyframeSet(const KeyframeSet& other) : _frames(other._frames), _identity(next_identity()) { }
    KeyframeSet& operator=(const KeyframeSet& other);

    std::uint64_t identity() const { return _identity; }
    std::uint64_t revision() const { return _revision; }

    bool contains(int frame) const { return _frames.count(frame) != 0; }
    std::size_t size() const { return _frames.size(); }
    bool empty() const { return _frames.empty(); }
    const_iterator begin() const { return _frames.begin(); }
    const_iterator end() const { return _frames.end(); }
    const std::set<int>& frames() const { return _frames; }
    std::vector<int> sorted() const { return {_frames.begin(), _frames.end()}; }

    void add(int frame);
    void discard(int frame);
    // Throws std::out_of_range for a frame that is not present.
    void remove(int frame);
    // Removes and returns the lowest frame; throws std::out_of_range when empty.
    int pop();
    void clear();

    template <typename Range>
    void update(const Range& frames)
    {
        change([&](std::set<int>& s) { s.insert(frames.begin(), frames.end()); });
    }
    void update(std::initializer_list<int> frames) { update<std::initializer_list<int>>(frames); }

    template <typename Range>
    void difference_update(const Range& frames)
    {
        change([&](std::set<int>& s) {
            for (const int frame : frames)
                s.erase(frame);
        });
    }
    void difference_update(std::initializer_list<int> frames) { difference_update<std::initializer_list<int>>(frames); }

    template <typename Range>
    void intersection_update(const Range& frames)
    {
        const std::set<int> keep(frames.begin(), frames.end());
        change([&](std::set<int>& s) { std::erase_if(s, [&](int frame) { return keep.count(frame) == 0; }); });
    }
    void intersection_update(std::initializer_list<int> frames)
    {
        intersection_update<std::initializer_list<int>>(frames);
    }

    template <typename Range>
    void symmetric_difference_update(const Range& frames)
    {
        const std::set<int> other(frames.begin(), frames.end());
        change([&](std::set<int>& s) {
            for (const int frame : other) {
                if (!s.erase(frame))
                    s.insert(frame);
            }
        });
    }

    friend bool operator==(const KeyframeSet& a, const KeyframeSet& b) { return a._frames == b._frames; }

private:
    static std::uint64_t next_identity();

    template <typename Mutation>
    void change(Mutation mutate)
    {
        std::set<int> after = _frames;
        mutate(after);
        if (after != _frames) {
            _frames = std::move(after);
            ++_revision;
        }
    }

    std::set<int> _frames;
    std::uint64_t _identity;
    std::uint64_t _revision = 0;
};

} // namespace morvane
