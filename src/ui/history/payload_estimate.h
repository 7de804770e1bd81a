#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QString>

#include "core/util/json.h"

namespace morvane {

// The bytes one record holds, walked value by value: image and byte-block sizes, UTF-8 text
// lengths, 64 for every other value, the sums of mappings (keys and values) and lists. A stored
// block reached a second time within one estimate (a tile or a PNG buffer both sides hold)
// adds nothing. One estimate per record.
class PayloadEstimate {
public:
    static constexpr std::size_t OTHER_VALUE_BYTES = 64;

    std::size_t total = 0;

    void other() { total += OTHER_VALUE_BYTES; }
    void key(const char* name);
    void text(const QString& value) { total += static_cast<std::size_t>(value.toUtf8().size()); }
    // A plain value under `name`, where the record writes one.
    void value(const char* name, bool written = true);
    void text(const char* name, const QString& value)
    {
        key(name);
        text(value);
    }
    // The record's "type" key and its kind.
    void kind(const char* name);
    void image(const QImage& value) { block(value.constBits(), value.sizeInBytes()); }
    void bytes(const QByteArray& value) { block(value.constData(), value.size()); }
    void json(const Json& value);
    // "before" and "after", each side weighed by `weigh`.
    template <typename Side, typename Weigh>
    void sides(const Side& before, const Side& after, Weigh weigh)
    {
        key("before");
        weigh(before);
        key("after");
        weigh(after);
    }
    void json_sides(const Json& before, const Json& after)
    {
        sides(before, after, [this](const Json& side) { json(side); });
    }

    // The estimate: `total` and every stored block once.
    std::size_t sum();

private:
    void block(const void* data, qsizetype size)
    {
        // Empty blocks share one static buffer and weigh nothing anyway.
        if (data && size > 0)
            _blocks.emplace_back(data, static_cast<std::size_t>(size));
    }
    // Weighed at the end, once each: a list sorted then keeps an estimate to a few allocations
    // where a set of seen blocks makes one per block.
    std::vector<std::pair<const void*, std::size_t>> _blocks;
};

} // namespace morvane
