#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

namespace morvane {

// Every file format whose key order or form is fixed is written through this type: keys keep
// insertion order, integral doubles print as "24.0".
using Json = nlohmann::ordered_json;

// Compact form with every non-ASCII character escaped ("\u00e9", surrogate pairs beyond the BMP).
std::string dump_compact_ascii(const Json& value);

// Two-space indented UTF-8 form.
std::string dump_pretty_utf8(const Json& value);

// What a parse may build from outside data. Both bounds are checked while parsing, before the
// values exist: nesting beyond `max_depth` would overflow the stack of every recursive reader
// (and of the value's own copy and comparison), and `max_values` bounds the memory that a small
// text can expand into.
struct JsonLimits {
    int max_depth = 256;
    std::size_t max_values = 4'000'000; // every value, object key and container counts one
};

// Parses UTF-8 JSON text; no value on malformed or non-UTF-8 input, or input beyond `limits`,
// and then `error` (when given) ends a sentence about the text: "is not valid UTF-8 JSON",
// "nests deeper than 256 levels", "holds more than 4000000 values". Time grows linearly with
// the input: object members are indexed while parsing; a repeated key keeps its first place
// and its last value. Never throws, except std::bad_alloc.
std::optional<Json> parse_json(const QByteArray& bytes, QString* error = nullptr, const JsonLimits& limits = {});
std::optional<Json> parse_json(std::string_view text, QString* error = nullptr, const JsonLimits& limits = {});

// Appends a member without looking for an earlier one of the same key (ordered_json's own
// insertion searches the whole object, which makes building n members quadratic). The caller
// guarantees that `key` is new, as when writing the keys of a std::map.
void append_member(Json& object, std::string key, Json value);

inline std::string to_std(const QString& text) { return text.toStdString(); }
inline QString to_qstring(const std::string& text) { return QString::fromStdString(text); }

// Text of a JSON string, or `fallback` for any other JSON type.
QString json_text(const Json& value, const QString& fallback = {});

// A member of a JSON object, or null when `object` is no object or has no such key.
const Json& json_member(const Json& object, std::string_view key);

} // namespace morvane
