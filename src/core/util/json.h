#pragma once

#include <string>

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

// Parses UTF-8 JSON text; no value on malformed or non-UTF-8 input. Never throws.
std::optional<Json> parse_json(const QByteArray& bytes);
std::optional<Json> parse_json(std::string_view text);

inline std::string to_std(const QString& text) { return text.toStdString(); }
inline QString to_qstring(const std::string& text) { return QString::fromStdString(text); }

// Text of a JSON string, or `fallback` for any other JSON type.
QString json_text(const Json& value, const QString& fallback = {});

// A member of a JSON object, or null when `object` is no object or has no such key.
const Json& json_member(const Json& object, std::string_view key);

} // namespace morvane
