/*
 * Adds up the bytes of a record: names and plain values go straight into a running total, while
 * stored blocks are listed and counted once by sum().
 */
#include "ui/history/payload_estimate.h"

#include <algorithm>
#include <cstring>

namespace morvane {

void PayloadEstimate::key(const char* name) { total += std::strlen(name); }

void PayloadEstimate::value(const char* name, bool written)
{
    if (written) {
        key(name);
        other();
    }
}

void PayloadEstimate::kind(const char* name)
{
    key("type");
    total += std::strlen(name);
}

// Recurses through objects and lists, counting names and string lengths, and 64 for other values.
// {"x": [1, "ab"]} gives 1 + 64 + 2 = 67.
void PayloadEstimate::json(const Json& value)
{
    if (value.is_object()) {
        for (const auto& [name, item] : value.items()) {
            total += name.size();
            json(item);
        }
    } else if (value.is_array()) {
        for (const Json& item : value)
            json(item);
    } else if (value.is_string()) {
        total += value.get_ref<const std::string&>().size();
    } else {
        other();
    }
}

std::size_t PayloadEstimate::sum()
{
    // Sorting brings equal addresses together, which std::unique needs, as it only drops
    // neighbours.
    std::sort(_blocks.begin(), _blocks.end());
    const auto same_block = [](const auto& a, const auto& b) { return a.first == b.first; };
    _blocks.erase(std::unique(_blocks.begin(), _blocks.end(), same_block), _blocks.end());
    std::size_t blocks = 0;
    for (const auto& [data, size] : _blocks)
        blocks += size;
    return total + blocks;
}

} // namespace morvane
