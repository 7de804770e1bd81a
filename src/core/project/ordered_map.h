/*
 * Keeps key-value pairs in a linked list, which holds their order, and in a hash index that maps
 * each key to its list node. Insertions, erasures and clearing touch both containers, so that they
 * hold the same keys; lookups go through the index while iteration walks the list. List iterators
 * stay valid when other nodes come and go, which is what lets the index store them. Map equality
 * compares values through same_value, whose byte-array overload can skip reading shared buffers.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QByteArray>

namespace morvane {

// Values compared for map equality; shared byte buffers are equal without reading them.
template <typename V>
bool same_value(const V& a, const V& b)
{
    return a == b;
}
inline bool same_value(const QByteArray& a, const QByteArray& b)
{
    // The sizes must be compared first: two arrays can start at the same address and still have
    // different lengths.
    if (a.size() != b.size())
        return false;
    return a.constData() == b.constData() || a == b;
}

// A hash map that iterates in insertion order; replacing a value keeps its place.
template <typename K, typename V>
class InsertionOrderedMap {
public:
    using value_type = std::pair<K, V>;
    using const_iterator = typename std::list<value_type>::const_iterator;

    InsertionOrderedMap() = default;
    // A copied index would hold iterators into the other map's list, so it is rebuilt from the
    // copied items.
    InsertionOrderedMap(const InsertionOrderedMap& other) : _items(other._items) { reindex(); }
    InsertionOrderedMap& operator=(const InsertionOrderedMap& other)
    {
        if (this != &other) {
            _items = other._items;
            reindex();
        }
        return *this;
    }
    // Moving a list hands over its nodes, so the moved index still points at the right ones and
    // needs no rebuild.
    InsertionOrderedMap(InsertionOrderedMap&&) noexcept = default;
    InsertionOrderedMap& operator=(InsertionOrderedMap&&) noexcept = default;

    std::size_t size() const { return _index.size(); }
    bool empty() const { return _index.empty(); }
    bool contains(const K& key) const { return _index.count(key) != 0; }
    const_iterator begin() const { return _items.begin(); }
    const_iterator end() const { return _items.end(); }

    // Null when the key is absent. The pointer leads into the list node, so it must not be used
    // after the key is erased or the map is cleared or assigned; set() on the same key changes the
    // value behind it.
    const V* find(const K& key) const
    {
        const auto found = _index.find(key);
        return found == _index.end() ? nullptr : &found->second->second;
    }

    void set(const K& key, V value)
    {
        const auto found = _index.find(key);
        if (found != _index.end()) {
            found->second->second = std::move(value);
            return;
        }
        _items.emplace_back(key, std::move(value));
        _index.emplace(key, std::prev(_items.end()));
    }

    bool erase(const K& key)
    {
        const auto found = _index.find(key);
        if (found == _index.end())
            return false;
        // The node goes first, while the index entry that locates it still exists. `key` is not
        // read after the lookup, so it may refer to the key inside the erased node.
        _items.erase(found->second);
        _index.erase(found);
        return true;
    }

    void clear()
    {
        _items.clear();
        _index.clear();
    }

    std::vector<K> keys() const
    {
        std::vector<K> result;
        result.reserve(_items.size());
        for (const value_type& item : _items)
            result.push_back(item.first);
        return result;
    }

    // Equal as mappings: the same keys with equal values, in any order.
    friend bool operator==(const InsertionOrderedMap& a, const InsertionOrderedMap& b)
    {
        // Keys are unique, so with equal sizes it is enough to find each key of one map in the
        // other.
        if (a.size() != b.size())
            return false;
        for (const value_type& item : a._items) {
            const V* other = b.find(item.first);
            if (!other || !same_value(item.second, *other))
                return false;
        }
        return true;
    }

private:
    void reindex()
    {
        _index.clear();
        _index.reserve(_items.size());
        for (auto it = _items.begin(); it != _items.end(); ++it)
            _index.emplace(it->first, it);
    }

    std::list<value_type> _items;
    std::unordered_map<K, typename std::list<value_type>::iterator> _index;
};

} // namespace morvane
