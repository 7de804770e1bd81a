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

void PayloadEstimate::image(const QImage& value)
{
    if (first_time(value.constBits()))
        total += static_cast<std::size_t>(std::max<qsizetype>(0, value.sizeInBytes()));
}

void PayloadEstimate::bytes(const QByteArray& value)
{
    if (first_time(value.constData()))
        total += static_cast<std::size_t>(value.size());
}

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

bool PayloadEstimate::first_time(const void* block)
{
    // Empty blocks share one static buffer and weigh nothing anyway.
    return block != nullptr && _seen.insert(block).second;
}

} // namespace morvane
