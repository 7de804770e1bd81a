#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

namespace morvane {

// Least-recently-used map bounded by entry count and by bytes (the byte size of each entry is
// given on insertion). Unlike QCache, an entry larger than the byte budget is still kept: the
// newest entry always stays, and older ones are evicted until both bounds hold again.
// An eviction handler, when set, sees every entry just before the cache drops it for room
// (not on explicit remove or clear). Entries the pin check names are never evicted: while they
// alone exceed the bounds the cache stays over them, and the next trim after their release
// evicts them.
template <typename Key, typename Value, typename Hash = std::hash<Key>>
class BoundedCache {
public:
    using EvictHandler = std::function<void(const Key&, Value&)>;
    using PinCheck = std::function<bool(const Key&)>;

    BoundedCache(std::size_t max_count, std::size_t max_bytes)
        : _max_count(max_count), _max_bytes(max_bytes) { }

    BoundedCache(const BoundedCache&) = delete;
    BoundedCache& operator=(const BoundedCache&) = delete;

    void set_evict_handler(EvictHandler handler) { _on_evict = std::move(handler); }
    void set_pin_check(PinCheck pinned) { _pinned = std::move(pinned); }

    // Evicts at once to meet the bounds, for example after a pinned entry was released.
    void trim() { trim(nullptr); }
    bool over_limits() const { return _index.size() > _max_count || _bytes > _max_bytes; }

    // Changes the bounds and evicts at once to meet them.
    void set_limits(std::size_t max_count, std::size_t max_bytes)
    {
        _max_count = max_count;
        _max_bytes = max_bytes;
        trim(nullptr);
    }

    std::size_t max_count() const { return _max_count; }
    std::size_t max_bytes() const { return _max_bytes; }
    std::size_t size() const { return _index.size(); }
    std::size_t bytes() const { return _bytes; }
    bool empty() const { return _index.empty(); }
    bool contains(const Key& key) const { return _index.count(key) != 0; }

    // Inserts or replaces, marks as most recently used; returns the stored value.
    Value& insert(const Key& key, Value value, std::size_t bytes)
    {
        auto found = _index.find(key);
        if (found != _index.end()) {
            Entry& entry = *found->second;
            _bytes -= entry.bytes;
            entry.value = std::move(value);
            entry.bytes = bytes;
            _bytes += bytes;
            _order.splice(_order.begin(), _order, found->second);
        } else {
            _order.push_front(Entry{key, std::move(value), bytes});
            _index.emplace(key, _order.begin());
            _bytes += bytes;
        }
        Entry* newest = &_order.front();
        trim(newest);
        return newest->value;
    }

    // The value, marked as most recently used; null when absent.
    Value* get(const Key& key)
    {
        auto found = _index.find(key);
        if (found == _index.end())
            return nullptr;
        _order.splice(_order.begin(), _order, found->second);
        return &found->second->value;
    }

    // The value without changing the recency order; null when absent.
    Value* peek(const Key& key)
    {
        auto found = _index.find(key);
        return found == _index.end() ? nullptr : &found->second->value;
    }
    const Value* peek(const Key& key) const
    {
        auto found = _index.find(key);
        return found == _index.end() ? nullptr : &found->second->value;
    }

    // Updates the byte size of an entry (after it grew or shrank in place) and trims.
    void resize(const Key& key, std::size_t bytes)
    {
        auto found = _index.find(key);
        if (found == _index.end())
            return;
        _bytes -= found->second->bytes;
        found->second->bytes = bytes;
        _bytes += bytes;
        trim(&*found->second);
    }

    bool remove(const Key& key)
    {
        auto found = _index.find(key);
        if (found == _index.end())
            return false;
        _bytes -= found->second->bytes;
        _order.erase(found->second);
        _index.erase(found);
        return true;
    }

    // Removes every entry for which `predicate(key, value)` holds, without the evict handler.
    template <typename Predicate>
    std::size_t remove_if(Predicate predicate)
    {
        std::size_t removed = 0;
        for (auto it = _order.begin(); it != _order.end();) {
            if (predicate(it->key, it->value)) {
                _bytes -= it->bytes;
                _index.erase(it->key);
                it = _order.erase(it);
                ++removed;
            } else {
                ++it;
            }
        }
        return removed;
    }

    void clear()
    {
        _order.clear();
        _index.clear();
        _bytes = 0;
    }

    // Keys from most to least recently used.
    std::vector<Key> keys() const
    {
        std::vector<Key> result;
        result.reserve(_order.size());
        for (const Entry& entry : _order)
            result.push_back(entry.key);
        return result;
    }

    // The least recently used key for which `pick(key)` holds, without changing the order; null
    // when none does. The key is the cache's own: copy it before removing its entry.
    template <typename Pick>
    const Key* oldest_where(Pick pick) const
    {
        for (auto it = _order.rbegin(); it != _order.rend(); ++it) {
            if (pick(it->key))
                return &it->key;
        }
        return nullptr;
    }

    template <typename Visitor>
    void for_each(Visitor visit)
    {
        for (Entry& entry : _order)
            visit(entry.key, entry.value);
    }

private:
    struct Entry {
        Key key;
        Value value;
        std::size_t bytes;
    };

    // Evicts least recently used entries until both bounds hold; `keep` and pinned entries are
    // never evicted, so the cache may stay over its bounds while they are held.
    void trim(const Entry* keep)
    {
        auto victim = _order.end();
        while (over_limits() && victim != _order.begin()) {
            --victim;
            if (&*victim == keep || (_pinned && _pinned(victim->key)))
                continue;
            if (_on_evict)
                _on_evict(victim->key, victim->value);
            _bytes -= victim->bytes;
            _index.erase(victim->key);
            victim = _order.erase(victim); // the entry after it, already passed over
        }
    }

    std::size_t _max_count;
    std::size_t _max_bytes;
    std::size_t _bytes = 0;
    std::list<Entry> _order;
    std::unordered_map<Key, typename std::list<Entry>::iterator, Hash> _index;
    EvictHandler _on_evict;
    PinCheck _pinned;
};

} // namespace morvane
